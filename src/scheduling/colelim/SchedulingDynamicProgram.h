// The dynamic program of the scheduling decision diagram.
//
// Every root-to-terminal path is the job sequence of one resource: open a
// resource (label 1, out of the root only), append jobs (label 2), close
// the resource (label 3), go to the terminal (label 4). States remember the
// resource, the number of jobs appended and the last one, never the set of
// jobs: compiled top down, the program gives the relaxed diagram, in which
// a path may repeat a job or leave out a mandatory one. The flow over the
// diagram covers every job exactly once (one Exactly1FlowConstraint row per
// job, rows 0 to J - 1); a makespan objective adds one makespan row per
// resource (rows J to J + R - 1).
//
// The program also defines the node attributes (SchedulingNodeInfo: the
// jobs on every / some path above and below a node, the earliest and latest
// completion of its last job), their merge rules over arcs and the two arc
// tests. The compile-time filter, the branch views, the conflict refinement
// and the conversion of schedules into paths all apply these rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "diagrams/DiagramPath.h"
#include "diagrams/DiagramRecords.h"
#include "diagrams/DynamicProgram.h"
#include "scheduling/colelim/SchedulingDDProblem.h"
#include "scheduling/colelim/SchedulingState.h"

namespace vorlan::scheduling {

inline constexpr std::int64_t kSchedulingTimeMin = INT64_MIN + 1;  // minus infinity
inline constexpr std::int64_t kSchedulingTimeMax = INT64_MAX;      // plus infinity

// The attributes of one diagram node.
struct SchedulingNodeInfo {
  SchedulingNodeInfo() = default;
  // Four empty sets of nbJobs bits; the times are set by initNodeInfo.
  explicit SchedulingNodeInfo(std::size_t nbJobs)
      : allDown(nbJobs), someDown(nbJobs), allUp(nbJobs), someUp(nbJobs) {}

  SchedulingJobSet allDown;   // jobs on every admitted path from the root to the node
  SchedulingJobSet someDown;  // jobs on at least one such path
  SchedulingJobSet allUp;     // jobs on every admitted path from the node to the terminal
  SchedulingJobSet someUp;    // jobs on at least one such path
  std::int64_t earliestEnd = kSchedulingTimeMin;  // earliest completion of the node's last job
  std::int64_t latestEnd = kSchedulingTimeMax;    // latest completion of the node's last job
};

// Resets a node's attributes for its state. Job states get the identities
// of their merges: allDown and allUp full, someDown and someUp empty,
// earliestEnd plus infinity, latestEnd minus infinity. Other states get
// empty sets, earliestEnd minus infinity and latestEnd plus infinity. The
// sets keep their size (a default-constructed info must be sized first).
void initNodeInfo(const SchedulingState& state, SchedulingNodeInfo& info);

// The makespan row of a resource: the flow solver bounds the cost over the
// resource's job arcs by its min-max objective column. Coefficient and
// bound 0; all behaviour is the solver's.
class SchedulingMakespanConstraint final : public FlowConstraint<SchedulingState, SchedulingLabel> {
 public:
  SchedulingMakespanConstraint() : FlowConstraint(FlowConstraintKind::Makespan, 0.0) {}
  std::int32_t coefficient(const SchedulingState&, std::int32_t, const SchedulingLabel&,
                           const SchedulingState&) const override {
    return 0;
  }
  std::int32_t bound() const override { return 0; }
};

using SchedulingExactly1Constraint = Exactly1FlowConstraint<SchedulingState, SchedulingLabel>;

class SchedulingDynamicProgram final : public AbstractDynamicProgram<SchedulingState, SchedulingLabel>,
                                       public AbstractDynamicProgramFlow<SchedulingState, SchedulingLabel> {
 public:
  // Neither is owned; both outlive the program (the search owns them).
  SchedulingDynamicProgram(const SchedulingProblem& problem, const SchedulingContext& context);
  ~SchedulingDynamicProgram() override;

  // --- the state space --------------------------------------------------

  // Type 0, every field 0, both bounds empty.
  SchedulingState rootState() override;
  // Type 4.
  bool isTerminal(const SchedulingState& state) override;
  // Root: (1, r) for every resource in order. Opened or job state on r with
  // c jobs: while c is below r's member count, (2, j) for every job j in
  // order except the state's last job, jobs without a member on r and jobs
  // whose member is fixed absent; then (3, 0) when c is at least r's
  // mandatory count. Closed: (4, 0). Terminal: nothing. depth is not used.
  void forEachLabel(const SchedulingState& state, const std::function<void(SchedulingLabel)>& visit,
                    unsigned depth) override;
  // The successor state, both bounds empty.
  SchedulingState transition(const SchedulingState& state, SchedulingLabel label) override;
  // 0: the branch views set the arc costs.
  double cost(const SchedulingState& from, SchedulingLabel label, const SchedulingState& to) override;
  // Jobs + 3.
  unsigned nbLayers() override;

  // --- the flow side ----------------------------------------------------

  // 1 for every arc.
  int arcCapacity(const SchedulingState& from, SchedulingLabel label, const SchedulingState& to) override;
  // A job arc (2, j) is in row j and, with a makespan objective, in row
  // J + from.resource. Other arcs are in no row.
  void arcConstraints(const SchedulingState& from, SchedulingLabel label, const SchedulingState& to,
                      const std::function<void(unsigned)>& add) override;
  // J SchedulingExactly1Constraint in job order, then with a makespan
  // objective one SchedulingMakespanConstraint per resource in order.
  // Returns the number created.
  unsigned createConstraints(
      const std::function<unsigned(std::unique_ptr<FlowConstraint<SchedulingState, SchedulingLabel>>)>&
          registerConstraint) override;

  // --- node attributes and arc tests --------------------------------------
  // u, U: the arc's source state and attributes; v, V: its target's. label
  // is the arc's label; release is the start minimum of the job's member on
  // the resource (minus infinity for other labels); deadline the end
  // maximum of u's last job's member (plus infinity when u has no job).

  // The earliest completion of job j through (u, (2, j)): from an opened
  // state max(release, U.earliestEnd) + len, else max(release,
  // U.earliestEnd + setup(u.lastJob, j)) + len, len the member's length
  // minimum; saturating.
  std::int64_t earliestEnd(const SchedulingState& u, const SchedulingNodeInfo& U, SchedulingLabel label,
                           std::int64_t release) const;
  // Top-down merge into a job node v.
  void propagateDown(const SchedulingState& u, const SchedulingNodeInfo& U, SchedulingLabel label,
                     std::int64_t release, const SchedulingState& v, SchedulingNodeInfo& V) const;
  // Bottom-up merge into a job node u.
  void propagateUp(const SchedulingState& v, const SchedulingNodeInfo& V, SchedulingLabel label,
                   std::int64_t deadline, const SchedulingState& u, SchedulingNodeInfo& U) const;
  // The top-down arc test.
  bool admitDown(const SchedulingState& u, const SchedulingNodeInfo& U, SchedulingLabel label) const;
  // The full arc test (it does not apply admitDown's rules).
  bool admit(const SchedulingState& v, const SchedulingNodeInfo& V, SchedulingLabel label, std::int64_t release,
             const SchedulingState& u, const SchedulingNodeInfo& U) const;

  const SchedulingProblem& problem() const { return *problem_; }
  const SchedulingContext& context() const { return *context_; }

 private:
  // The member's length minimum of job j on resource r.
  std::int64_t lengthMin(std::size_t r, std::size_t j) const;

  const SchedulingProblem* problem_;
  const SchedulingContext* context_;
};

}  // namespace vorlan::scheduling
