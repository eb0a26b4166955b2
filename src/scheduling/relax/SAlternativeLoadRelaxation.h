// The machine load of alternatives: operations that each run on one of
// their eligible machines (a single-choice alternative whose members lie on
// disjunctive resources) keep, all together, at least the least work of
// each operation over its eligible machines on those machines. Spread over
// the machines of a connected group, with the other intervals of those
// machines by their own length, that work gives an energetic test: the
// operations that start at h or later and end by d cannot hold more work
// than fits on min(machines, their number) machines between h and d. At
// the root that is the load bound, max over h of h + ceil(work from h /
// machines); under the dichotomy's trials, with the deadlines the job
// chains propagate, it also takes the chains into account.
//
// The relaxation posts no bound of its own: it refutes trials (and the
// root) whose domains leave some window overloaded.
#pragma once

#include <cstdint>
#include <vector>

#include "scheduling/relax/SRelaxationFramework.h"

namespace vorlan {
class SIntervalVar;
class SModel;
}

namespace vorlan::scheduling {

class SRelaxAlternativeLoad final : public SRelaxation {
 public:
  explicit SRelaxAlternativeLoad(SRelaxManager& manager);

  std::uint8_t boundObjective(SRelaxObjective& objective) override;
  // Reads the groups, then infeasible when the current domains overload a
  // window. The manager may be built at a search node, where alternatives
  // hold fewer members: the groups are read here, after the bounding run's
  // propagation from the root.
  std::uint8_t boundGlobally() override;
  // True until the groups are read.
  bool admitsDomains() const override;
  // The single-choice alternatives and the disjunctive resources of the
  // model as they stand.
  void readGroups();

  // One operation: its master and the members that lie on a resource.
  struct Operation {
    SIntervalVar* master = nullptr;
    std::vector<SIntervalVar*> members;
  };
  // Operations whose members share resources, directly or through others,
  // and the number of those resources.
  struct Group {
    std::vector<Operation> operations;
    std::int64_t machines = 0;
  };
  std::vector<Group> groups;

 private:
  SModel* model_;
};

// Whether the present operations of a group (heads, deadlines and least
// works) overload some window on `machines` machines.
bool overloadsWindow(const std::vector<std::int64_t>& heads, const std::vector<std::int64_t>& deadlines,
                     const std::vector<std::int64_t>& works, std::int64_t machines);

}  // namespace vorlan::scheduling
