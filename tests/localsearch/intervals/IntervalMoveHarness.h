// A search context over a kernel model of interval decisions with what the
// interval k-, swap and share moves are built on (fixed fields, targeting
// manager, move structure), and a targeting module that proposes one fixed
// interval decision, value and part.
//
// Models are written as interval windows with their domains, end-before-
// start links with delays, sums of lengths bounded above, and an objective
// summing every end (every node failable, so that an absent interval's
// readers violate nothing).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/intervals/IntervalFamilies.h"
#include "localsearch/intervals/IntervalMoveFixedFields.h"
#include "localsearch/intervals/FixedIntervalProposal.h"
#include "localsearch/intervals/PresenceChain.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/IntervalModel.h"
#include "localsearch/kernel/intervals/NodeInterval.h"
#include "localsearch/moves/targeting/TargetingManager.h"
#include "model/NodeKinds.h"

namespace vorlan::interval_move_harness {

using testing_interval::Domain;
using testing_interval::kInf;
using testing_interval::Row;
using testing_interval::Spec;

constexpr std::int32_t kPresent = NodeIntervalStructure::kAlwaysPresent;
constexpr std::int32_t kAbsent = NodeIntervalStructure::kAlwaysAbsent;
constexpr std::int32_t kOptional = NodeIntervalStructure::kOptional;

struct Window {
  double start;
  double end;
  bool present;
};

struct IntervalSpec {
  Domain domain;
  Window initial;
};

// end(before) + delay <= start(after).
struct Link {
  std::uint32_t before;
  std::uint32_t after;
  double delay;
};

// The sum of the lengths of `members` is at most `bound`.
struct LengthSum {
  std::vector<std::uint32_t> members;
  double bound;
};

struct IntervalModelSpec {
  std::vector<IntervalSpec> intervals;
  std::vector<Link> links = {};
  std::vector<LengthSum> lengthSums = {};
  // An always violated constraint, so that the targeting manager asks its
  // feasibility modules.
  bool violated = false;
};

inline std::string text(double x) {
  std::ostringstream os;
  os << x;
  return os.str();
}

inline std::string describe(const IntervalModelSpec& m) {
  std::ostringstream os;
  for (std::size_t i = 0; i < m.intervals.size(); ++i) {
    const IntervalSpec& s = m.intervals[i];
    os << "interval " << i << ": start [" << s.domain.start.lo << ", " << s.domain.start.hi << "] end ["
       << s.domain.end.lo << ", " << s.domain.end.hi << "] length [" << s.domain.length.lo << ", "
       << s.domain.length.hi << "] mode " << s.domain.presenceMode << " initial [" << s.initial.start << ", "
       << s.initial.end << ") " << (s.initial.present ? "present" : "absent") << "\n";
  }
  for (const Link& l : m.links) os << "end(" << l.before << ") + " << l.delay << " <= start(" << l.after << ")\n";
  for (const LengthSum& s : m.lengthSums) {
    os << "sum of lengths of";
    for (std::uint32_t x : s.members) os << " " << x;
    os << " <= " << s.bound << "\n";
  }
  return os.str();
}

// Interval i is node i of the kernel model.
inline Spec kernelSpec(const IntervalModelSpec& m) {
  Spec spec;
  const auto n = static_cast<NodeIndex>(m.intervals.size());
  for (NodeIndex i = 0; i < n; ++i) {
    spec.rows.push_back(Row{kind::kInterval});
    spec.domains[i] = m.intervals[i].domain;
  }
  const auto add = [&](Row row) {
    spec.rows.push_back(std::move(row));
    return static_cast<NodeIndex>(spec.rows.size() - 1);
  };
  std::vector<NodeIndex> ends;
  for (NodeIndex i = 0; i < n; ++i) ends.push_back(add(Row{kind::kEnd, {i}}));
  for (const Link& l : m.links) {
    const NodeIndex delay = add(testing_interval::constant(l.delay));
    const NodeIndex lhs = add(Row{kind::kSum, {ends[l.before], delay}});
    const NodeIndex start = add(Row{kind::kStart, {l.after}});
    spec.constraints.push_back(add(Row{kind::kLeq, {lhs, start}, testing_interval::kBool, 1, 1}));
  }
  for (const LengthSum& s : m.lengthSums) {
    Row sum{kind::kSum};
    for (std::uint32_t x : s.members) sum.children.push_back(add(Row{kind::kLength, {x}}));
    const NodeIndex total = add(sum);
    const NodeIndex bound = add(testing_interval::constant(s.bound));
    spec.constraints.push_back(add(Row{kind::kLeq, {total, bound}, testing_interval::kBool, 1, 1}));
  }
  NodeIndex violated = 0;
  if (m.violated) {
    // x <= -1 over an integer decision x of [0, 3].
    const NodeIndex x = add(Row{kind::kInteger, {}, testing_interval::kInt, 0, 3});
    const NodeIndex bound = add(testing_interval::constant(-1));
    violated = add(Row{kind::kLeq, {x, bound}, testing_interval::kBool, 1, 1});
    spec.constraints.push_back(violated);
  }
  Row objective{kind::kSum};
  objective.children = ends;
  spec.objective = add(objective);
  spec = testing_interval::allFailable(spec);
  // A failable constraint with an undefined value is not violated.
  if (m.violated) std::erase(spec.failable, violated);
  return spec;
}

// The proposal the harness registers as a feasibility module.
using FixedIntervalProposal = fixed_interval_proposal::FixedProposal<TargetingFeasibilityModule>;

// The context, built in member order; the initial windows are written and
// committed, the presence chains (when given) filed into the fixed fields,
// then the move structure partitions its families.
class Harness {
public:
  Harness(const IntervalModelSpec& spec, std::uint32_t seed,
          std::optional<std::vector<PresenceChain>> chains = std::nullopt)
      : spec_(spec), model_(kernelSpec(spec)), fields_(*model_.kernel), random_(seed), targeting_(*model_.dag, random_) {
    for (std::uint32_t i = 0; i < spec.intervals.size(); ++i) {
      const Window& w = spec.intervals[i].initial;
      dag().setIntervalValue(i, w.start, w.end, w.present);
    }
    commit();
    if (chains.has_value()) fields_.addPresenceChains(*chains);
    structure_ = std::make_unique<IntervalMoveStructure>(dag(), fields_, random_, targeting_);
  }

  Dag& dag() { return *model_.dag; }
  const KernelDag& kernel() const { return *model_.kernel; }
  RandomGenerator& random() { return random_; }
  TargetingManager& targeting() { return targeting_; }
  IntervalMoveStructure& structure() { return *structure_; }
  const IntervalMoveFixedFields& fields() const { return fields_; }
  const IntervalModelSpec& spec() const { return spec_; }
  std::uint32_t nbIntervals() const { return static_cast<std::uint32_t>(spec_.intervals.size()); }

  // Every request of the targeting manager answers (decision, value, part).
  void proposeAlways(NodeIndex decision, double value, IntervalPart part, int* requests) {
    targeting_.addFeasibilityModule(std::make_unique<FixedIntervalProposal>(decision, value, part, requests));
  }

  void evaluate() { dag().evaluateUpToLevel(EvaluationRequest{kernel().nbPriorities, false}); }
  void commit() {
    evaluate();
    dag().commit();
  }
  void rollback() { dag().rollback(); }

  Window tentative(NodeIndex i) {
    const NodeInterval& v = intervalValueOf(dag(), i);
    return Window{v.tentativeStart(), v.tentativeEnd(), v.tentativePresent()};
  }
  Window committed(NodeIndex i) {
    const NodeInterval& v = intervalValueOf(dag(), i);
    return Window{v.committedStart(), v.committedEnd(), v.committedPresent()};
  }
  std::vector<Window> tentativeWindows() {
    std::vector<Window> out;
    for (NodeIndex i = 0; i < nbIntervals(); ++i) out.push_back(tentative(i));
    return out;
  }
  std::vector<NodeIndex> modified() { return dag().commitEngine().modifiedDecisions(); }

private:
  IntervalModelSpec spec_;
  testing_interval::Model model_;
  IntervalMoveFixedFields fields_;
  RandomGenerator random_;
  TargetingManager targeting_;
  std::unique_ptr<IntervalMoveStructure> structure_;
};

// The committed-present intervals as the family's present side shows them
// and as the handlers hold them.
inline std::set<NodeIndex> presentSide(Harness& h) {
  const AllIntervalsFamily& family = h.structure().allIntervals();
  std::set<NodeIndex> out;
  for (std::uint32_t i = 0; i < family.presentCount(); ++i) {
    out.insert(family.decisionAt(h.kernel(), family.partition().item(i)));
  }
  return out;
}
inline std::set<NodeIndex> committedPresent(Harness& h) {
  std::set<NodeIndex> out;
  for (NodeIndex i = 0; i < h.nbIntervals(); ++i) {
    if (h.committed(i).present) out.insert(i);
  }
  return out;
}

inline bool sameWindow(const Window& a, const Window& b) {
  return a.start == b.start && a.end == b.end && a.present == b.present;
}

inline std::string text(const Window& w) {
  return "[" + text(w.start) + ", " + text(w.end) + ") " + (w.present ? "present" : "absent");
}

}  // namespace vorlan::interval_move_harness
