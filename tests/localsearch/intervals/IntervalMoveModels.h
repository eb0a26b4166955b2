// Kernel models of interval decisions for the interval move tests: n
// interval decisions with their domains (nodes 0 .. n - 1), one presence
// reader per decision, sums of chosen presences with their bounds (the
// alternatives of the tests), and as objective a sum of every presence and
// a constant (so that it is no alternative itself).
// The search context over such a model comes with everything the interval
// moves are built on: fixed fields, a generator, a targeting manager
// (without modules unless one is added) and the interval move structure.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/intervals/IntervalFamilies.h"
#include "localsearch/intervals/IntervalMoveFixedFields.h"
#include "localsearch/intervals/FixedIntervalProposal.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/IntervalModel.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/intervals/NodeInterval.h"
#include "localsearch/moves/Modifier.h"
#include "localsearch/moves/targeting/TargetingManager.h"
#include "model/NodeKinds.h"

namespace vorlan::interval_move_models {

using testing_interval::Domain;
using testing_interval::kInf;

// A sum over the presences of the listed intervals (indices into the
// model's intervals), with the sum node's bounds; a bound that cuts the
// count of members comes with its constraint (sum >= lo, sum <= hi).
struct SumSpec {
  std::vector<std::uint32_t> members;
  double lo = 0;
  double hi = kInf;
};

struct ModelSpec {
  std::vector<Domain> intervals;
  std::vector<SumSpec> sums;
};

// An optional interval of fixed length over [lo, hi].
inline Domain optionalFixed(double lo, double hi, double length) {
  Domain d;
  d.start = {lo, hi - length};
  d.end = {lo + length, hi};
  d.length = {length, length};
  return d;
}

inline std::string describe(const ModelSpec& spec) {
  std::ostringstream os;
  for (std::size_t i = 0; i < spec.intervals.size(); ++i) {
    const Domain& d = spec.intervals[i];
    os << "interval " << i << ": start [" << d.start.lo << ", " << d.start.hi << "], end [" << d.end.lo << ", "
       << d.end.hi << "], length [" << d.length.lo << ", " << d.length.hi << "], presence mode " << d.presenceMode
       << '\n';
  }
  for (const SumSpec& s : spec.sums) {
    os << "sum [" << s.lo << ", " << s.hi << "] of presences";
    for (const std::uint32_t m : s.members) os << ' ' << m;
    os << '\n';
  }
  return os.str();
}

struct BuiltSpec {
  testing_interval::Spec spec;
  std::vector<NodeIndex> sums;  // node of each SumSpec
};

inline BuiltSpec buildSpec(const ModelSpec& model) {
  using testing_interval::Row;
  BuiltSpec built;
  auto& rows = built.spec.rows;
  const auto n = static_cast<NodeIndex>(model.intervals.size());
  for (NodeIndex i = 0; i < n; ++i) {
    rows.push_back(Row{kind::kInterval});
    built.spec.domains[i] = model.intervals[i];
  }
  for (NodeIndex i = 0; i < n; ++i) rows.push_back(Row{kind::kPresence, {i}, testing_interval::kBool, 0, 1});
  for (const SumSpec& s : model.sums) {
    Row sum{kind::kSum, {}, testing_interval::kInt, s.lo, s.hi};
    for (const std::uint32_t m : s.members) sum.children.push_back(n + m);
    const auto node = static_cast<NodeIndex>(rows.size());
    built.sums.push_back(node);
    rows.push_back(sum);
    // The bounds of a node are implied ones: constraints must stand for
    // them, so that a state outside them is infeasible, not inconsistent.
    // They read a twin sum of loose bounds, which the tightened bounds of
    // the sum under test cannot decide.
    const auto bound = [&](NodeKind comparison, double x) {
      const auto zero = static_cast<NodeIndex>(rows.size());
      rows.push_back(testing_interval::constant(0));
      // The constant operand keeps the twin from being an alternative.
      Row twin{kind::kSum, sum.children, testing_interval::kInt, 0, static_cast<double>(s.members.size())};
      twin.children.push_back(zero);
      const auto twinNode = static_cast<NodeIndex>(rows.size());
      rows.push_back(twin);
      const auto constant = static_cast<NodeIndex>(rows.size());
      rows.push_back(testing_interval::constant(x));
      built.spec.constraints.push_back(static_cast<NodeIndex>(rows.size()));
      rows.push_back(Row{comparison, {twinNode, constant}, testing_interval::kBool, 0, 1});
    };
    if (s.lo > 0) bound(kind::kGeq, s.lo);
    if (s.hi < static_cast<double>(s.members.size())) bound(kind::kLeq, s.hi);
  }
  // The constant operand keeps the objective from being an alternative.
  const auto zero = static_cast<NodeIndex>(rows.size());
  rows.push_back(testing_interval::constant(0));
  Row all{kind::kSum, {zero}, testing_interval::kInt, 0, static_cast<double>(n)};
  for (NodeIndex i = 0; i < n; ++i) all.children.push_back(n + i);
  built.spec.objective = static_cast<NodeIndex>(rows.size());
  rows.push_back(all);
  return built;
}

// The proposal the tests register as an optimisation module.
using IntervalProposalModule = fixed_interval_proposal::FixedProposal<TargetingOptimModule>;

// The search context over a model and the interval move structure on it.
// Every optional interval starts absent (the decision default).
class Context {
public:
  Context(const ModelSpec& model, std::uint32_t seed)
      : built_(buildSpec(model)),
        kernel_(testing_interval::kernelOf(built_.spec)),
        dag_(*kernel_, nullptr, DagSettings{}),
        fields_(*kernel_),
        random_(seed),
        targeting_(dag_, random_),
        structure_(std::make_unique<IntervalMoveStructure>(dag_, fields_, random_, targeting_)) {}

  const KernelDag& kernel() const { return *kernel_; }
  Dag& dag() { return dag_; }
  const IntervalMoveFixedFields& fields() const { return fields_; }
  RandomGenerator& random() { return random_; }
  TargetingManager& targeting() { return targeting_; }
  IntervalMoveStructure& structure() { return *structure_; }
  // Node of the i-th sum of the model.
  NodeIndex sum(std::size_t i) const { return built_.sums[i]; }

  const NodeInterval& interval(NodeIndex node) const { return intervalValueOf(dag_, node); }
  // Makes the listed intervals present (their default window) and the
  // other optional ones absent, then evaluates and commits.
  void commitPresent(const std::vector<NodeIndex>& present) {
    for (NodeIndex i = 0; i < kernel_->nbNodes; ++i) {
      if (kernel_->kind[i] != kind::kInterval || !fields_.isOptionalInterval(i)) continue;
      const bool wanted = std::find(present.begin(), present.end(), i) != present.end();
      const NodeInterval& v = interval(i);
      dag_.setIntervalValue(i, v.tentativeStart(), v.tentativeEnd(), wanted);
    }
    evaluate();
    dag_.commit();
  }
  void evaluate() { dag_.evaluateUpToLevel(EvaluationRequest{kernel_->nbPriorities, false}); }
  // The tentatively present intervals among `nodes`.
  std::uint32_t presentAmong(const std::vector<NodeIndex>& nodes) const {
    std::uint32_t count = 0;
    for (const NodeIndex n : nodes) count += interval(n).tentativePresent() ? 1 : 0;
    return count;
  }

private:
  BuiltSpec built_;
  std::unique_ptr<KernelDag> kernel_;
  Dag dag_;
  IntervalMoveFixedFields fields_;
  RandomGenerator random_;
  TargetingManager targeting_;
  std::unique_ptr<IntervalMoveStructure> structure_;
};

}  // namespace vorlan::interval_move_models
