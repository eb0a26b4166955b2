#include "scheduling/relax/SAlternativeLoadRelaxation.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <numeric>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/UnionFind.h"
#include "scheduling/constraints/disjunctive/SDisjointBaseCt.h"
#include "scheduling/constraints/intervals/SAlternativeCt.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SIntervalVar.h"

namespace vorlan::scheduling {

namespace salternative_load {

// a + b, saturated.
std::int64_t plus(std::int64_t a, std::int64_t b) {
  const __int128 s = static_cast<__int128>(a) + b;
  if (s > INT64_MAX) return INT64_MAX;
  if (s < INT64_MIN) return INT64_MIN;
  return static_cast<std::int64_t>(s);
}

}  // namespace salternative_load

bool overloadsWindow(const std::vector<std::int64_t>& heads, const std::vector<std::int64_t>& deadlines,
                     const std::vector<std::int64_t>& works, std::int64_t machines) {
  const std::size_t n = heads.size();
  if (n == 0 || machines <= 0) return false;
  std::vector<std::size_t> byDeadline(n);
  std::iota(byDeadline.begin(), byDeadline.end(), std::size_t{0});
  std::sort(byDeadline.begin(), byDeadline.end(),
            [&deadlines](std::size_t a, std::size_t b) { return deadlines[a] < deadlines[b]; });
  std::vector<std::int64_t> distinctHeads(heads);
  std::sort(distinctHeads.begin(), distinctHeads.end());
  distinctHeads.erase(std::unique(distinctHeads.begin(), distinctHeads.end()), distinctHeads.end());
  for (const std::int64_t h : distinctHeads) {
    __int128 work = 0;
    std::int64_t count = 0;
    for (const std::size_t i : byDeadline) {
      if (heads[i] < h) continue;
      work += works[i];
      ++count;
      const std::int64_t d = deadlines[i];
      // Within [h, d), the operations counted run on min(machines, count)
      // machines at most.
      const __int128 room = static_cast<__int128>(std::min(machines, count)) * (static_cast<__int128>(d) - h);
      if (work > room) return true;
    }
  }
  return false;
}

SRelaxAlternativeLoad::SRelaxAlternativeLoad(SRelaxManager& manager) : model_(manager.model) {}

void SRelaxAlternativeLoad::readGroups() {
  groups.clear();
  SModel& model = *model_;
  // The resources of each interval.
  std::unordered_map<const SIntervalVar*, std::vector<std::size_t>> resourcesOf;
  for (std::size_t r = 0; r < model.disjoints.size(); ++r) {
    for (SIntervalVar* a : static_cast<SDisjointBaseCt*>(model.disjoints[r])->intervals) resourcesOf[a].push_back(r);
  }
  if (resourcesOf.empty()) return;
  std::vector<Operation> operations;
  std::vector<std::size_t> firstResource;
  UnionFind parts(static_cast<std::uint32_t>(model.disjoints.size()));
  // Each operation's work is counted on the member that runs it: a member
  // that two alternatives share (a master carried twice, say) would count
  // twice, so an alternative that shares an interval with one taken before
  // is left out.
  std::unordered_set<const SIntervalVar*> taken;
  for (SConstraint* c : model.alternatives) {
    auto* alternative = dynamic_cast<SSimpleAlternativeCt*>(c);
    if (alternative == nullptr || alternative->master == nullptr) continue;
    if (taken.count(alternative->master) != 0) continue;
    Operation op;
    op.master = alternative->master;
    std::size_t first = SIZE_MAX;
    bool everyMemberOnAResource = true;
    // The members of the root state (read after the manager's propagation
    // from scratch), absent ones included: the test skips those.
    for (SIntervalVar* b : alternative->members) {
      if (b == nullptr) continue;
      if (taken.count(b) != 0 || b == op.master) {
        everyMemberOnAResource = false;
        break;
      }
      const auto it = resourcesOf.find(b);
      if (it == resourcesOf.end()) {
        // The operation may run off every resource: its work loads none.
        everyMemberOnAResource = false;
        break;
      }
      op.members.push_back(b);
      for (const std::size_t r : it->second) {
        if (first == SIZE_MAX) first = r;
        parts.unite(static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(r));
      }
    }
    if (!everyMemberOnAResource || op.members.empty()) continue;
    taken.insert(op.master);
    for (const SIntervalVar* b : op.members) taken.insert(b);
    operations.push_back(std::move(op));
    firstResource.push_back(first);
  }
  // The other intervals of the resources (an operation with one eligible
  // machine, say) load them by their own length whenever present.
  for (std::size_t r = 0; r < model.disjoints.size(); ++r) {
    for (SIntervalVar* a : static_cast<SDisjointBaseCt*>(model.disjoints[r])->intervals) {
      if (a == nullptr || taken.count(a) != 0) continue;
      taken.insert(a);
      Operation op;
      op.master = a;
      op.members.push_back(a);
      for (const std::size_t q : resourcesOf.at(a)) parts.unite(static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(q));
      operations.push_back(std::move(op));
      firstResource.push_back(r);
    }
  }
  std::map<std::size_t, std::size_t> groupOf;
  for (std::size_t i = 0; i < operations.size(); ++i) {
    const std::size_t root = parts.find(static_cast<std::uint32_t>(firstResource[i]));
    const auto [it, added] = groupOf.emplace(root, groups.size());
    if (added) groups.emplace_back();
    groups[it->second].operations.push_back(std::move(operations[i]));
  }
  for (std::size_t r = 0; r < model.disjoints.size(); ++r) {
    const auto it = groupOf.find(parts.find(static_cast<std::uint32_t>(r)));
    if (it != groupOf.end()) ++groups[it->second].machines;
  }
}

std::uint8_t SRelaxAlternativeLoad::boundObjective(SRelaxObjective&) { return srelaxstatus::kNothing; }

std::uint8_t SRelaxAlternativeLoad::boundGlobally() {
  readGroups();
  if (groups.empty()) return srelaxstatus::kNothing;
  return admitsDomains() ? srelaxstatus::kDone : srelaxstatus::kInfeasible;
}

bool SRelaxAlternativeLoad::admitsDomains() const {
  std::vector<std::int64_t> heads;
  std::vector<std::int64_t> deadlines;
  std::vector<std::int64_t> works;
  for (const Group& group : groups) {
    heads.clear();
    deadlines.clear();
    works.clear();
    for (const Operation& op : group.operations) {
      const SIntervalVar* a = op.master;
      if (!a->isPresent()) continue;
      std::int64_t work = INT64_MAX;
      for (const SIntervalVar* b : op.members) {
        if (!b->isAbsent()) work = std::min(work, b->domain.lengthMin);
      }
      // Every member absent: the alternative fails on its own.
      if (work == INT64_MAX) continue;
      work = std::max(work, a->domain.lengthMin);
      if (work <= 0) continue;
      heads.push_back(a->domain.startMin);
      deadlines.push_back(a->domain.endMax);
      works.push_back(work);
    }
    if (overloadsWindow(heads, deadlines, works, group.machines)) return false;
  }
  return true;
}

}  // namespace vorlan::scheduling
