// Oracle of the LP synchronisation: on seeded random mixed models (booleans,
// an integer, bounded floats, boolean-scaled terms, sums over a set, floats
// bounded by combinatorial values) driven through random moves, commits and
// rollbacks, the LP the updater keeps in the facade must be, after every
// update, the LP a fresh load gives from the values the Dag computes, and
// every successful repair must write the floats that the fresh LP gives
// under the same objective sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "core/RandomGenerator.h"
#include "localsearch/floatsrepair/CoefficientsContainer.h"
#include "localsearch/floatsrepair/FloatsRepairLpModel.h"
#include "localsearch/floatsrepair/FloatsRepairSolving.h"
#include "localsearch/floatsrepair/FloatsRepairUpdater.h"
#include "localsearch/floatsrepair/LpModelFixture.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/rules/PreEvalListenerCallback.h"

namespace vorlan::floats_repair_updater_test {

using namespace testing_floatsrepair_lp;
using mipsolver::MipSolver;
using mipsolver::SolveStatus;

// Solver results are compared loosely because they carry the solver's own tolerances. Coefficients
// come from plain arithmetic on the same values and get a much tighter limit.
constexpr double kSolutionTolerance = 1e-6;
constexpr double kCoefficientTolerance = 1e-9;

// ---- Random models ------------------------------------------------------------

struct OracleKernel {
  std::unique_ptr<KernelDag> kernel;
  std::vector<NodeIndex> booleans, integers, floats;
  // All bits set stands for the absence of a set, because 0 is a valid node index.
  NodeIndex set = ~NodeIndex{0};
  std::string text;  // printed on failure
  bool hasSet() const { return set != ~NodeIndex{0}; }
};

// Builds small models and, in step with the draws, a readable text of each one for failure
// messages. All draws come from one generator in a fixed order, so adding, removing or moving a
// draw changes all the models that follow.
class ModelGenerator {
public:
  explicit ModelGenerator(std::uint32_t seed) : random_(seed) {}

  OracleKernel next() {
    OracleKernel m;
    KernelSketch k;
    // The stream is shared by successive calls, so the previous model's text has to be dropped
    // first.
    text_.str("");
    for (std::uint32_t i = 2 + random_.below(2); i > 0; --i) m.booleans.push_back(k.boolean());
    m.integers.push_back(k.integer(0, 3));
    // The largest low (1) is below the smallest high (4), so any pair drawn gives a float a range
    // that is not empty.
    static constexpr double kLows[] = {-2, 0, 1};
    static constexpr double kHighs[] = {4, 6, 9};
    for (std::uint32_t i = 2 + random_.below(3); i > 0; --i) {
      const double lo = kLows[random_.below(3)];
      const double hi = kHighs[random_.below(3)];
      m.floats.push_back(k.real(lo, hi));
      text_ << "x" << m.floats.back() << " in [" << lo << ", " << hi << "]; ";
    }
    if (random_.below(3) != 0) m.set = k.set(3);
    text_ << "booleans";
    for (NodeIndex b : m.booleans) text_ << " n" << b;
    text_ << ", integer n" << m.integers[0] << " in [0, 3]" << (m.hasSet() ? ", set" : "") << "\n";
    for (std::uint32_t r = 1 + random_.below(3); r > 0; --r) addRow(k, m);
    for (std::uint32_t r = random_.below(3); r > 0; --r) addBound(k, m);
    // One objective, two generic ones, or a float decision (its objective
    // column is then the float's own column) before or after a generic
    // one.
    switch (random_.below(6)) {
      case 0: addObjective(k, m); addObjective(k, m); break;
      case 1: addSingleFloatObjective(k, m); addObjective(k, m); break;
      case 2: addObjective(k, m); addSingleFloatObjective(k, m); break;
      default: addObjective(k, m); break;
    }
    m.kernel = k.build();
    m.text = text_.str();
    return m;
  }

private:
  NodeIndex pick(const std::vector<NodeIndex>& from) {
    return from[random_.below(static_cast<std::uint32_t>(from.size()))];
  }
  double coefficient() {
    static constexpr double kCoefficients[] = {1, -1, 2, -3, 0.5};
    return kCoefficients[random_.below(5)];
  }

  // One float-dependent term: a float, b * x, b * (x + y + c), or, with a
  // set, the sum over its elements i of i * x.
  NodeIndex floatTerm(KernelSketch& k, const OracleKernel& m) {
    // Without a set only the first three shapes can be drawn, so the default case may use m.set
    // unchecked.
    switch (random_.below(m.hasSet() ? 4 : 3)) {
      case 0: {
        const NodeIndex x = pick(m.floats);
        text_ << "x" << x;
        return x;
      }
      case 1: {
        const NodeIndex b = pick(m.booleans), x = pick(m.floats);
        text_ << "n" << b << "*x" << x;
        return k.product({b, x});
      }
      case 2: {
        const NodeIndex b = pick(m.booleans), x = pick(m.floats), y = pick(m.floats);
        const double c = random_.below(3);
        text_ << "n" << b << "*(x" << x << "+x" << y << "+" << c << ")";
        // A sum of two distinct floats is built only when the draws differ; if both give the same
        // float, the product takes it directly.
        return k.product({b, x == y ? x : k.sum({x, y}, c)});
      }
      default: {
        const NodeIndex x = pick(m.floats);
        // A fresh argument and function are created for each such term. The membership of the set
        // decides the coefficient of x: with S = {1, 2} the term is 1 * x + 2 * x = 3 * x, and
        // removing 2 leaves 1 * x.
        const NodeIndex i = k.add(kind::kFunArg, kInt, 0, 3);
        const NodeIndex body = k.product({i, x});
        const NodeIndex f = k.add(kind::kFunction, kDbl, -kInf, kInf, {i, body});
        text_ << "sum(i in S, i*x" << x << ")";
        return k.add(kind::kFunSum, kDbl, -kInf, kInf, {m.set, f});
      }
    }
  }

  // A double comparison that counts as violated when it does not hold.
  NodeIndex constraint(KernelSketch& k, NodeKind comparison, NodeIndex a, NodeIndex b) {
    return k.add(comparison, kBool, 1, 1, {a, b}, {}, 0, true);
  }

  NodeKind comparison() {
    static constexpr NodeKind kComparisons[] = {kind::kDoubleLeq, kind::kDoubleGeq, kind::kDoubleEq};
    static constexpr const char* kTexts[] = {" <= ", " >= ", " == "};
    // Equality is possible in only one draw out of four, and then has one chance in three, so
    // about 1 comparison in 12 is an equality. Frequent equalities would make many models
    // infeasible.
    const std::uint32_t c = random_.below(random_.below(4) == 0 ? 3 : 2);
    text_ << kTexts[c];
    return kComparisons[c];
  }

  void addRow(KernelSketch& k, const OracleKernel& m) {
    std::vector<NodeIndex> children;
    std::vector<double> coefficients;
    // One to three float terms. The coefficient is drawn before its term, and both vectors grow
    // together, so that index i means the same term in each.
    for (std::uint32_t t = 1 + random_.below(3); t > 0; --t) {
      coefficients.push_back(coefficient());
      text_ << (t == 0 ? "" : " + ") << coefficients.back() << "*";
      children.push_back(floatTerm(k, m));
    }
    if (random_.below(2) == 0) {
      coefficients.push_back(coefficient());
      children.push_back(random_.below(2) == 0 ? pick(m.booleans) : m.integers[0]);
      text_ << " + " << coefficients.back() << "*n" << children.back();
    }
    const double constant = static_cast<double>(random_.below(3)) - 1;
    text_ << " + " << constant;
    std::vector<NodeIndex> distinct;
    std::vector<double> weights;
    // A plain float can be drawn more than once and would then be the same child twice. Duplicates
    // are merged by adding their weights: x with 2 and again with -3 becomes x with -1. Weights
    // may cancel to 0, and the child then stays with that weight. The order of first appearance is
    // kept.
    for (std::size_t i = 0; i < children.size(); ++i) {
      const auto it = std::find(distinct.begin(), distinct.end(), children[i]);
      if (it == distinct.end()) {
        distinct.push_back(children[i]);
        weights.push_back(coefficients[i]);
      } else {
        weights[static_cast<std::size_t>(it - distinct.begin())] += coefficients[i];
      }
    }
    const NodeIndex lhs = k.scalarSum(distinct, weights, constant);
    const NodeKind c = comparison();
    NodeIndex rhs;
    // One row in three is compared with the integer, so its right-hand side moves with a decision.
    // The others use a constant from -3 to 9.
    if (random_.below(3) == 0) {
      rhs = m.integers[0];
      text_ << "n" << rhs << "\n";
    } else {
      const double value = static_cast<double>(random_.below(13)) - 3;
      rhs = k.constant(value);
      text_ << value << "\n";
    }
    constraint(k, c, lhs, rhs);
  }

  // factor * x compared with the integer or with a boolean.
  void addBound(KernelSketch& k, const OracleKernel& m) {
    static constexpr double kFactors[] = {1, 2, 0.5};
    const NodeIndex x = pick(m.floats);
    const double factor = kFactors[random_.below(3)];
    // With factor 1 the float itself is compared, and otherwise a product with a constant. Both
    // forms should end up as a bound on x: 2 * x <= n with n = 3 means x <= 1.5.
    const NodeIndex operand = factor == 1 ? x : k.product({x}, factor);
    const NodeIndex n = random_.below(3) == 0 ? pick(m.booleans) : m.integers[0];
    text_ << factor << "*x" << x;
    const NodeKind c = comparison();
    text_ << "n" << n << "\n";
    constraint(k, c, operand, n);
  }

  void addSingleFloatObjective(KernelSketch& k, const OracleKernel& m) {
    const NodeIndex x = pick(m.floats);
    text_ << "minimize x" << x << "\n";
    k.objective(x);
  }

  // Generic weights, so that the optimum of each objective is one vertex.
  void addObjective(KernelSketch& k, const OracleKernel& m) {
    std::vector<NodeIndex> children;
    std::vector<double> weights;
    text_ << "minimize";
    for (NodeIndex x : m.floats) {
      children.push_back(x);
      // The size lies between 0.5 and about 2.13, with either sign. Dividing by 613 gives uneven
      // ratios between weights, so an objective is unlikely to run parallel to an edge of the
      // feasible region and have several optimal vertices.
      weights.push_back((random_.below(2) == 0 ? -1 : 1) * (0.5 + random_.below(1000) / 613.0));
      text_ << " + " << weights.back() << "*x" << x;
    }
    for (NodeIndex b : m.booleans) {
      children.push_back(b);
      weights.push_back(1 + random_.below(3));
    }
    text_ << "\n";
    k.objective(k.scalarSum(children, weights));
  }

  RandomGenerator random_;
  std::ostringstream text_;
};

// ---- Values recomputed from the Dag -------------------------------------------

// The LP's node-dependent data read from the Dag's evaluated values, not
// from any cache: the value of each source, the membership of each element,
// the bounds from the values of the bound nodes.
class DagValues final : public FloatsRepairLoadValues {
public:
  // The flag picks which state of the Dag is the reference: the tentative one right after a move's
  // update, the committed one after a load, a commit or a rollback.
  DagValues(const Dag& dag, const FloatsRepairLpModel& model, bool tentative)
      : dag_(dag), model_(model), tentative_(tentative) {}

  double sourceValue(NodeIndex node) const override { return read(node); }
  double elementPresence(NodeIndex node, std::uint32_t position) const override {
    // A node without such a collection counts as having no element present. Membership has two
    // queries, one for the move in progress and one for the committed set.
    const CollectionData<double>* view = collectionDataOf<double>(dag_, node);
    if (view == nullptr) return 0;
    return (tentative_ ? view->containsIndex(position) : view->hasMemberIndex(position)) ? 1.0 : 0.0;
  }
  std::pair<double, double> descriptorBounds(const ColumnBoundDescriptor& d) const override {
    const FloatsRepairLpMatrix& lp = *model_.lp;
    // Starts from the column's fixed bounds and only tightens them: the largest lower bound and
    // the smallest upper bound win. For x in [0, 10] with x <= n, x >= 2 n and n = 2, the result
    // is {4, 2}; crossing bounds are returned as they are. An undefined value leaves the bound
    // alone, because std::max and std::min return their first argument when the comparison with
    // NaN is false.
    double lo = lp.columnLower[static_cast<std::size_t>(d.column)];
    double hi = lp.columnUpper[static_cast<std::size_t>(d.column)];
    for (std::size_t i = 0; i < d.lowerNodes.size(); ++i) lo = std::max(lo, read(d.lowerNodes[i]) * d.lowerFactors[i]);
    for (std::size_t i = 0; i < d.upperNodes.size(); ++i) hi = std::min(hi, read(d.upperNodes[i]) * d.upperFactors[i]);
    return {lo, hi};
  }

private:
  double read(NodeIndex node) const { return tentative_ ? dag_.tValue(node) : dag_.value(node); }

  const Dag& dag_;
  const FloatsRepairLpModel& model_;
  bool tentative_;
};

// The LP in a facade: every entry's coefficient and every column's bounds.
struct LpSnapshot {
  std::vector<double> coefficients;  // in the order of the LP's entries
  std::vector<double> lower, upper;
};

LpSnapshot snapshotOf(const FloatsRepairLpMatrix& lp, const MipSolver& solver) {
  LpSnapshot s;
  for (const auto& entry : lp.entries) {
    // A coefficient the solver does not hold reads as 0, so an absent entry and a zero entry
    // compare equal.
    s.coefficients.push_back(solver.getCoefficient(entry.first.first, entry.first.second).value_or(0.0));
  }
  for (std::int32_t c = 0; c < lp.nbColumns; ++c) {
    s.lower.push_back(solver.getVariableLower(c));
    s.upper.push_back(solver.getVariableUpper(c));
  }
  return s;
}

// The outcome of one objective sequence.
struct SequenceResult {
  // Stays false when a solve fails partway. In that case optima can already hold the objectives
  // solved before the failure, but columns stays empty.
  bool solved = false;
  std::int32_t lastObjective = -1;
  std::vector<double> optima;
  std::vector<double> columns;
};

// The objective sequence of a repair: the violation first when the search
// state violates constraints, then each complete objective bounded by the
// optimum of the ones before.
SequenceResult runSequence(FloatsRepairMipSolver& solver, std::int32_t complete, bool violated) {
  SequenceResult result;
  const FloatsRepairLpMatrix& lp = solver.lp();
  MipSolver& facade = solver.solver();
  // Index 0 is the violation and the complete objectives start at 1. With two objectives the
  // sequence is 1, 2 when nothing is violated and 0, 1, 2 otherwise. Without a complete objective
  // only index 0 is solved.
  std::int32_t k = complete > 0 && !violated ? 1 : 0;
  for (;;) {
    if (!solver.solve(k)) return result;
    const SolveStatus status = facade.getStatus();
    if (status != SolveStatus::Optimal && status != SolveStatus::PrimalFeasible) return result;
    const double h = facade.getObjectiveValue();
    result.optima.push_back(h);
    result.lastObjective = k;
    // Ends after the last objective, or at once when some violation remains: improving an
    // objective is pointless while the constraints cannot all hold. That early end still counts as
    // solved, with lastObjective 0.
    if (k == complete || (k == 0 && h > 1e-6)) break;
    if (k >= 1) {
      const std::int32_t z = lp.objectiveColumns[static_cast<std::size_t>(k - 1)];
      // Caps the column of the objective just solved at its optimum h, so the next objective can
      // only choose among solutions that are as good for this one. The lower bound is passed back
      // unchanged. Objective k has its column at k - 1 because the violation is not in that list.
      solver.setColumnBounds(z, facade.getVariableLower(z), h);
    }
    ++k;
  }
  result.solved = true;
  for (std::int32_t c = 0; c < lp.nbColumns; ++c) result.columns.push_back(facade.getVariableValue(c));
  return result;
}

// A host with nothing to do but answer: the fresh LP's solver.
class IdleHost final : public FloatsRepairHost {
public:
  bool repair() override { return false; }
  void onCommit() override {}
  void onRollback() override {}
  bool stopRequested() const noexcept override { return false; }
  bool rebuildRequested() const noexcept override { return false; }
  void requestRebuild() noexcept override {}
  std::vector<PreEvalListenerCallback*>& tickCallbacks() noexcept override { return ticks_; }
  void touchColumn(std::int32_t) override {}
  FloatsRepairMipSolver* mipSolver() const noexcept override { return nullptr; }

private:
  std::vector<PreEvalListenerCallback*> ticks_;
};

// The repairer under test, reduced to the synchronisation and the solve:
// the listener triggers it, the updater keeps the LP, the objective
// sequence runs on the loaded facade and the floats are written back.
class OracleRepairer final : public FloatsRepairHost {
public:
  OracleRepairer(Dag& dag, const FloatsRepairLpModel& model)
      : dag_(dag), model_(model), solver_(*this, *model.lp), updater_(dag, model) {
    // The order matters: the updater first reads its values from the Dag, the solver then loads
    // them, and only afterwards is the listener created. A callback arriving earlier would reach
    // an updater or a solver that is not ready.
    updater_.initialize();
    solver_.configure();
    solver_.load(updater_);
    listener_ = std::make_unique<FloatsRepairListener>(dag, *this);
  }

  bool repair() override {
    ++repairs;
    updated = updater_.update(*this);
    // Taken before the solve, because the objective sequence changes column bounds and the
    // snapshot must show only what the update did.
    afterUpdate = snapshotOf(*model_.lp, solver_.solver());
    // Read before any float is written back, since those writes may repair constraints. The test
    // hands this flag to the fresh LP so that both sequences start at the same objective.
    solvedWithViolation = dag_.commitEngine().nbViolatedConstraints() != 0;
    // Cleared first, so a repair that stops at the next line does not leave the previous repair's
    // result for the test to read.
    result = SequenceResult{};
    if (!updated || !solveOnRepair) return false;
    result = runSequence(solver_, model_.nbCompleteObjectives, solvedWithViolation);
    if (!result.solved) return false;
    for (const auto& [column, node] : model_.floatColumnPairs) {
      const double v = result.columns[static_cast<std::size_t>(column)];
      if (std::isnan(v)) continue;
      // The solver may overshoot a bound by its tolerance, so the value is clamped to the node's
      // own range before it becomes a decision. The test clamps the reference the same way.
      dag_.setScalarValue(node, std::clamp(v, dag_.kernel().minBound[node], dag_.kernel().maxBound[node]));
    }
    return true;
  }
  void onCommit() override { updater_.onCommit(*this); }
  void onRollback() override { updater_.onRollback(*this); }
  bool stopRequested() const noexcept override { return stop; }
  bool rebuildRequested() const noexcept override { return rebuild; }
  void requestRebuild() noexcept override { rebuild = true; }
  std::vector<PreEvalListenerCallback*>& tickCallbacks() noexcept override { return ticks_; }
  void touchColumn(std::int32_t column) override { touched.push_back(column); }
  FloatsRepairMipSolver* mipSolver() const noexcept override { return &solver_; }

  FloatsRepairUpdater& updater() { return updater_; }
  FloatsRepairMipSolver& solver() { return solver_; }

  // Switches and records for the tests: stop and solveOnRepair are set from outside, rebuild is
  // raised by requestRebuild and lowered only by a test, and the rest describe the latest repair.
  // The exceptions are repairs and touched, which accumulate over the whole life of the object.
  bool stop = false;
  bool rebuild = false;
  bool solveOnRepair = true;
  int repairs = 0;
  bool updated = false;
  bool solvedWithViolation = false;
  LpSnapshot afterUpdate;
  SequenceResult result;
  std::vector<std::int32_t> touched;

private:
  Dag& dag_;
  const FloatsRepairLpModel& model_;
  // Mutable because mipSolver is const in the interface but hands out a pointer through which the
  // solver can be changed.
  mutable FloatsRepairMipSolver solver_;
  FloatsRepairUpdater updater_;
  // Declared after the solver and the updater, so it is destroyed before both and cannot call into
  // them once they are gone.
  std::unique_ptr<FloatsRepairListener> listener_;
  std::vector<PreEvalListenerCallback*> ticks_;
};

// Differences between the LP in a snapshot and the LP of a fresh load from
// `values`; the violation columns' upper bounds follow the selected
// objective and are left out.
std::string lpDifferences(const FloatsRepairLpModel& model, const LpSnapshot& s, const FloatsRepairLoadValues& values) {
  const FloatsRepairLpMatrix& lp = *model.lp;
  std::vector<std::int32_t> rows, columns;
  std::vector<double> coefficients;
  lp.currentCoefficients(values, rows, columns, coefficients);
  std::vector<double> lower, upper;
  lp.currentColumnBounds(values, model.columnBoundDescriptors, lower, upper);
  std::ostringstream out;
  // Relies on currentCoefficients giving the entries in the order of lp.entries, which is the
  // order used by the snapshot. Expected values within the tolerance of 0 are taken as 0, so
  // rounding left over from a sum does not appear as a coefficient.
  for (std::size_t e = 0; e < coefficients.size(); ++e) {
    const double expected = std::fabs(coefficients[e]) <= kCoefficientTolerance ? 0.0 : coefficients[e];
    if (std::fabs(s.coefficients[e] - expected) > kCoefficientTolerance) {
      out << "entry (" << rows[e] << ", " << columns[e] << "): " << s.coefficients[e] << " instead of " << expected
          << "\n";
    }
  }
  std::vector<bool> violation(lower.size(), false);
  for (std::int32_t v : lp.violationColumns) violation[static_cast<std::size_t>(v)] = true;
  for (std::size_t c = 0; c < lower.size(); ++c) {
    // Bounds are compared exactly, unlike coefficients: both sides should be the same maximum or
    // minimum of the same products, with no accumulated rounding. For a violation column only the
    // upper bound is skipped, and its lower bound still counts.
    if (s.lower[c] != lower[c]) out << "column " << c << " lower " << s.lower[c] << " instead of " << lower[c] << "\n";
    if (!violation[c] && s.upper[c] != upper[c]) {
      out << "column " << c << " upper " << s.upper[c] << " instead of " << upper[c] << "\n";
    }
  }
  return out.str();
}

// One random change of 1 to 3 decisions; the set sometimes gains an
// element and loses it again within the move.
void randomChange(RandomGenerator& random, Dag& dag, const OracleKernel& m, std::ostringstream& log) {
  for (std::uint32_t k = 1 + random.below(3); k > 0; --k) {
    // Draws 3 and 4 both flip an element, so with a set two changes in five touch it. Without one
    // the default case cannot be reached.
    switch (random.below(m.hasSet() ? 5 : 3)) {
      case 0: {
        const NodeIndex b = m.booleans[random.below(static_cast<std::uint32_t>(m.booleans.size()))];
        dag.setScalarValue(b, 1.0 - dag.tValue(b));
        log << " n" << b << "=" << dag.tValue(b);
        break;
      }
      case 1:
        dag.setScalarValue(m.integers[0], random.below(4));
        log << " n" << m.integers[0] << "=" << dag.tValue(m.integers[0]);
        break;
      case 2: {
        const NodeIndex x = m.floats[random.below(static_cast<std::uint32_t>(m.floats.size()))];
        // Draws -2 to 8 in whole steps, then clamps to the float's range. Since the ranges start
        // at -2, 0 or 1, several draws land exactly on a bound.
        dag.setScalarValue(x, std::clamp(random.below(11) - 2.0, dag.kernel().minBound[x], dag.kernel().maxBound[x]));
        log << " x" << x << "=" << dag.tValue(x);
        break;
      }
      default: {
        const std::uint32_t e = random.below(3);
        dag.flipSetElement(m.set, e);
        log << " flip " << e;
        break;
      }
    }
  }
}

// Relative above 1 and absolute below, as in 1e-3 for a reference of 1000 and 1e-6 for 0.2. A NaN
// on either side makes the comparison false, so it shows up as a mismatch.
bool sameValue(double a, double b) { return std::fabs(a - b) <= kSolutionTolerance * std::max(1.0, std::fabs(b)); }

// For each accepted model the LP is checked at three moments: after the initial load, after a
// move's update against the tentative values, and after the commit or rollback against the
// committed ones. When a repair ran, its result is also compared with a new solver loaded from
// scratch.
TEST(FloatsRepairUpdaterOracleTest, LoadedLpFollowsTheDagAndRepairsMatchAFreshLp) {
  ModelGenerator generator(20261228);
  int models = 0, repaired = 0, comparedFloats = 0, withSet = 0;
  int withBinary = 0, withVariadic = 0, withDescriptors = 0, withTwoObjectives = 0;
  // Draws that do not activate a linear repair are skipped, and the attempt limit keeps the loop
  // finite if too few qualify. The check on 60 models after the loop then fails.
  for (int attempt = 0; attempt < 400 && models < 60; ++attempt) {
    OracleKernel m = generator.next();
    FloatsRepairParameters parameters;
    parameters.nlpEnabled = false;
    const FloatsRepairLpModel model(*m.kernel, parameters);
    if (model.status != FloatsRepairActivation::Activated || model.solverKind != FloatsRepairSolverKind::Linear) {
      continue;
    }
    ++models;
    if (m.hasSet()) ++withSet;
    if (model.binaryCoefficients->size() > 0) ++withBinary;
    if (model.variadicCoefficients->size() > 0) ++withVariadic;
    if (!model.columnBoundDescriptors.empty()) ++withDescriptors;
    if (model.nbCompleteObjectives >= 2) ++withTwoObjectives;
    // Seeded by the attempt, so the moves of one model do not depend on how many moves earlier
    // models made.
    RandomGenerator random(static_cast<std::uint32_t>(1000 + attempt));
    Dag dag(*m.kernel, nullptr, DagSettings{});
    std::ostringstream log;
    for (NodeIndex b : m.booleans) dag.setScalarValue(b, random.below(2));
    dag.setScalarValue(m.integers[0], random.below(4));
    if (m.hasSet() && random.below(2) == 0) dag.flipSetElement(m.set, random.below(3));
    // Committed before the repairer exists, so the initial load reads this state and the
    // comparison below can use committed values.
    dag.commit();
    OracleRepairer repairer(dag, model);
    {
      const DagValues committed(dag, model, false);
      const std::string d = lpDifferences(model, snapshotOf(*model.lp, repairer.solver().solver()), committed);
      ASSERT_TRUE(d.empty()) << "initial load\n" << m.text << d;
    }
    for (int move = 0; move < 40; ++move) {
      log << "\nmove " << move << ":";
      randomChange(random, dag, m, log);
      // The count before the evaluation tells whether it triggered a repair. It may not, and then
      // the fields of the repairer still describe an older move and must not be compared.
      const int repairsBefore = repairer.repairs;
      // One move in eight is committed or rolled back without being evaluated here, so the updater
      // also has to follow a commit or rollback that no move update prepared.
      const bool evaluate = random.below(8) != 0;
      if (evaluate) dag.evaluateUpToLevel({m.kernel->nbPriorities, false});
      if (repairer.repairs > repairsBefore) {
        ASSERT_TRUE(repairer.updated) << m.text << log.str();
        const DagValues tentative(dag, model, true);
        // By now the repair has written the floats back, so this comparison also relies on the
        // LP's data not depending on any float.
        const std::string d = lpDifferences(model, repairer.afterUpdate, tentative);
        ASSERT_TRUE(d.empty()) << "after the move update\n" << m.text << log.str() << "\n" << d;
        // The fresh LP under the same objective sequence.
        IdleHost idle;
        // Uses an idle host, so nothing done by the reference solve reaches the repairer under
        // test. The host is declared first because the solver refers to it.
        FloatsRepairMipSolver fresh(idle, *model.lp);
        fresh.configure();
        fresh.load(tentative, model.columnBoundDescriptors);
        const SequenceResult expected = runSequence(fresh, model.nbCompleteObjectives, repairer.solvedWithViolation);
        const SequenceResult& got = repairer.result;
        ASSERT_EQ(got.solved, expected.solved) << m.text << log.str();
        if (got.solved) {
          ++repaired;
          ASSERT_EQ(got.lastObjective, expected.lastObjective) << m.text << log.str();
          // Both sequences started at the same index and reached the same last objective, so the
          // two lists of optima have the same length and can share the index.
          for (std::size_t i = 0; i < got.optima.size(); ++i) {
            ASSERT_TRUE(sameValue(got.optima[i], expected.optima[i]))
                << "objective " << i << ": " << got.optima[i] << " vs " << expected.optima[i] << "\n"
                << m.text << log.str();
          }
          // With generic weights a real objective has one optimal vertex;
          // the violation alone does not fix the floats.
          if (expected.lastObjective >= 1) {
            ++comparedFloats;
            for (const auto& [column, node] : model.floatColumnPairs) {
              const double v = std::clamp(expected.columns[static_cast<std::size_t>(column)], m.kernel->minBound[node],
                                          m.kernel->maxBound[node]);
              ASSERT_TRUE(sameValue(dag.tValue(node), v))
                  << "float n" << node << ": " << dag.tValue(node) << " vs " << v << "\n"
                  << m.text << log.str();
            }
          }
        }
      }
      if (evaluate && m.hasSet() && random.below(4) == 0) {
        // The set changes again after the update saw it: an element the
        // update counted as added may be gone by the commit.
        const std::uint32_t e = random.below(3);
        // Such a flip can also cancel one made by the move: an element added before the update and
        // removed here must leave no trace in the coefficients after the commit.
        dag.flipSetElement(m.set, e);
        log << " flip after the update " << e;
      }
      const bool commit = random.below(2) == 0;
      log << (commit ? " commit" : " rollback");
      if (commit) {
        dag.commit();
      } else {
        dag.rollback();
      }
      const DagValues committed(dag, model, false);
      // The solver is read again here, not the snapshot taken in the repair, because the commit or
      // rollback has changed the LP since. The reference is the committed state in both cases.
      const std::string d = lpDifferences(model, snapshotOf(*model.lp, repairer.solver().solver()), committed);
      ASSERT_TRUE(d.empty()) << "after the " << (commit ? "commit" : "rollback") << "\n"
                             << m.text << log.str() << "\n"
                             << d;
    }
    // No stop was requested in this test, so nothing should have given up on its incremental work.
    EXPECT_FALSE(repairer.rebuild);
  }
  // The draws cover every kind of dependent data.
  EXPECT_EQ(models, 60);
  // These minimums show that the draws really reach each kind of data. They depend on the seed, on
  // the order of draws and on which models are accepted, so a change to the generator may move
  // them.
  EXPECT_GE(withSet, 20);
  EXPECT_GE(withBinary, 40);
  EXPECT_GE(withVariadic, 20);
  EXPECT_GE(withDescriptors, 40);
  EXPECT_GE(withTwoObjectives, 15);
  EXPECT_GE(repaired, 1000);
  EXPECT_GE(comparedFloats, 500);
}


// ---- Directed cases -----------------------------------------------------------

// x in [0, 10], y in [0, 10], booleans b, c = not b, an integer n of [0, 3],
// a = t[n] over the boolean table t = [1, 0, 1] (undefined for n = 3), and
// the rows 2 a x + 3 b x + 4 c y <= 20 and x <= n (a bound), x >= 2 n.
struct DirectedModel {
  // The row's coefficient of x is 2 a + 3 b and that of y is 4 c, so x depends on two sources at
  // once. The checks use EXPECT because the fatal ASSERT macros return from the function, which a
  // constructor does not allow.
  DirectedModel() {
    x = k.real(0, 10);
    y = k.real(0, 10);
    b = k.boolean();
    n = k.integer(0, 3);
    c = k.add(kind::kNot, kBool, 0, 1, {b});
    const NodeIndex table = k.add(kind::kConstArray, kBool, 0, 1, {}, {1, 0, 1});
    // Reading the table at n gives a = 1, 0, 1 for n = 0, 1, 2. The range of n goes one past the
    // table, so n = 3 gives an undefined a, which the NaN test needs.
    a = k.add(kind::kAt, kBool, 0, 1, {table, n});
    const NodeIndex lhs = k.scalarSum({k.product({a, x}), k.product({b, x}), k.product({c, y})}, {2, 3, 4});
    k.add(kind::kDoubleLeq, kBool, 1, 1, {lhs, k.constant(20)}, {}, 0, true);
    k.add(kind::kDoubleLeq, kBool, 1, 1, {x, n}, {}, 0, true);
    k.add(kind::kDoubleGeq, kBool, 1, 1, {x, k.product({n}, 2)}, {}, 0, true);
    // Minimizing -x - y pushes both floats up until a row or a bound stops them.
    k.objective(k.scalarSum({x, y}, {-1, -1}));
    kernel = k.build();
    parameters.nlpEnabled = false;
    model = std::make_unique<FloatsRepairLpModel>(*kernel, parameters);
    EXPECT_EQ(model->status, FloatsRepairActivation::Activated);
    EXPECT_EQ(model->solverKind, FloatsRepairSolverKind::Linear);
    for (const NodeIndex source : {a, b, c}) {
      EXPECT_NE(model->binaryCoefficients->coefficientOfNode[source], BinaryCoefficientsContainer::kNoCoefficient)
          << "the source n" << source << " scales an entry";
    }
  }
  // The coefficient of column `node` in the first row, as loaded.
  double coefficient(const MipSolver& solver, NodeIndex node) const {
    // Row 0 is the first constraint added, the one with the three products. A missing entry reads
    // as 0, which is also the value when the sources scaling it are 0.
    return solver.getCoefficient(0, model->columnOfNode[node]).value_or(0.0);
  }
  double cachedSource(const FloatsRepairUpdater& updater, NodeIndex node) const {
    // Valid only for a node registered as a source, since any other has no position in the cached
    // values. The constructor checks this for a, b and c.
    return updater.binarySourceValues()[model->binaryCoefficients->coefficientOfNode[node]];
  }

  KernelSketch k;
  NodeIndex x, y, b, n, c, a;
  // Declared before the model, which is built from it, so the model is destroyed first.
  std::unique_ptr<KernelDag> kernel;
  FloatsRepairParameters parameters;
  std::unique_ptr<FloatsRepairLpModel> model;
};

TEST(FloatsRepairUpdaterTest, ANaNSourceNeverReachesTheSolver) {
  DirectedModel m;
  Dag dag(*m.kernel, nullptr, DagSettings{});
  dag.setScalarValue(m.n, 0);  // a = 1
  dag.commit();
  OracleRepairer repairer(dag, *m.model);
  // Keeps the floats as they are, so the test observes the synchronisation alone.
  repairer.solveOnRepair = false;
  const MipSolver& solver = repairer.solver().solver();
  ASSERT_DOUBLE_EQ(m.coefficient(solver, m.x), 2);

  dag.setScalarValue(m.n, 3);  // a is undefined
  dag.evaluateUpToLevel({m.kernel->nbPriorities, false});
  ASSERT_TRUE(std::isnan(dag.tValue(m.a)));
  EXPECT_FALSE(repairer.updated) << "the move update reports the undefined source";
  // The cache keeps a = 1 and the entry stays at 2 * 1 + 3 * 0 = 2. A NaN stored here would spread
  // to any later value computed from it.
  EXPECT_EQ(m.cachedSource(repairer.updater(), m.a), 1);
  EXPECT_DOUBLE_EQ(m.coefficient(solver, m.x), 2);
  dag.commit();  // the commit update refuses it too
  EXPECT_EQ(m.cachedSource(repairer.updater(), m.a), 1);
  EXPECT_DOUBLE_EQ(m.coefficient(solver, m.x), 2);

  dag.setScalarValue(m.n, 1);  // a = 0
  dag.evaluateUpToLevel({m.kernel->nbPriorities, false});
  EXPECT_TRUE(repairer.updated);
  EXPECT_EQ(m.cachedSource(repairer.updater(), m.a), 0);
  // The entry goes from 2 to 2 * 0 = 0 even though the committed value in between was undefined,
  // because the cache still held a number.
  EXPECT_DOUBLE_EQ(m.coefficient(solver, m.x), 0);
  dag.rollback();
  // The committed source is undefined: the rollback keeps the last number.
  EXPECT_EQ(m.cachedSource(repairer.updater(), m.a), 0);
  EXPECT_DOUBLE_EQ(m.coefficient(solver, m.x), 0);
  EXPECT_FALSE(repairer.rebuild);
  // A fresh load over an undefined committed source loads 0 for it.
  FloatsRepairUpdater fresh(dag, *m.model);
  fresh.initialize();
  EXPECT_EQ(m.cachedSource(fresh, m.a), 0);
}

TEST(FloatsRepairUpdaterTest, EachSourceMovesItsOwnEntries) {
  // b and c = not b both scale entries: a flip of b moves the entry of x by
  // 3 and that of y by -4.
  DirectedModel m;
  Dag dag(*m.kernel, nullptr, DagSettings{});
  dag.setScalarValue(m.n, 1);  // a = 0
  dag.commit();
  OracleRepairer repairer(dag, *m.model);
  repairer.solveOnRepair = false;
  const MipSolver& solver = repairer.solver().solver();
  ASSERT_DOUBLE_EQ(m.coefficient(solver, m.x), 0);
  ASSERT_DOUBLE_EQ(m.coefficient(solver, m.y), 4);
  dag.setScalarValue(m.b, 1);
  dag.evaluateUpToLevel({m.kernel->nbPriorities, false});
  EXPECT_DOUBLE_EQ(m.coefficient(solver, m.x), 3);
  EXPECT_DOUBLE_EQ(m.coefficient(solver, m.y), 0);
  const std::vector<std::int32_t> columns = {m.model->columnOfNode[m.x], m.model->columnOfNode[m.y]};
  // Only membership is checked, so other columns, repeats and any order are accepted in the list.
  for (const std::int32_t column : columns) {
    EXPECT_NE(std::find(repairer.touched.begin(), repairer.touched.end(), column), repairer.touched.end()) << column;
  }
}

TEST(FloatsRepairUpdaterTest, AMoveWithoutDecisionsLeavesTheLpAlone) {
  DirectedModel m;
  Dag dag(*m.kernel, nullptr, DagSettings{});
  dag.commit();
  OracleRepairer repairer(dag, *m.model);
  const LpSnapshot before = snapshotOf(*m.model->lp, repairer.solver().solver());
  // Called directly, without an evaluation to trigger it. Having nothing to change counts as
  // success, so the update returns true, touches no column and leaves the LP exactly equal.
  EXPECT_TRUE(repairer.updater().update(repairer));
  EXPECT_TRUE(repairer.touched.empty());
  const LpSnapshot after = snapshotOf(*m.model->lp, repairer.solver().solver());
  EXPECT_EQ(after.coefficients, before.coefficients);
  EXPECT_EQ(after.lower, before.lower);
  EXPECT_EQ(after.upper, before.upper);
}

TEST(FloatsRepairUpdaterTest, CrossingBoundsArePassedAsTheyAre) {
  // n = 3: x <= 3 and x >= 6.
  DirectedModel m;
  Dag dag(*m.kernel, nullptr, DagSettings{});
  dag.commit();
  OracleRepairer repairer(dag, *m.model);
  repairer.solveOnRepair = false;
  dag.setScalarValue(m.n, 2);
  dag.evaluateUpToLevel({m.kernel->nbPriorities, false});
  const std::int32_t column = m.model->columnOfNode[m.x];
  const MipSolver& solver = repairer.solver().solver();
  // With n = 2 the lower bound is max(0, 2 * 2) = 4 and the upper bound min(10, 2) = 2. The update
  // neither swaps nor merges them, which leaves it to the solve to find that no value of x fits.
  EXPECT_EQ(solver.getVariableLower(column), 4);
  EXPECT_EQ(solver.getVariableUpper(column), 2);
  EXPECT_EQ(solver.getVariableKind(column), mipsolver::BoundKind::Ranged);
}

TEST(FloatsRepairUpdaterTest, AStopEndsTheUpdateAndAsksForARebuild) {
  DirectedModel m;
  Dag dag(*m.kernel, nullptr, DagSettings{});
  dag.setScalarValue(m.n, 1);
  dag.commit();
  OracleRepairer repairer(dag, *m.model);
  repairer.solveOnRepair = false;
  // Raised only after the repairer is built, so the initial load is complete and the stop hits the
  // update of the next move.
  repairer.stop = true;
  dag.setScalarValue(m.b, 1);
  dag.evaluateUpToLevel({m.kernel->nbPriorities, false});
  EXPECT_FALSE(repairer.updated);
  EXPECT_TRUE(repairer.rebuild);
  EXPECT_TRUE(repairer.touched.empty()) << "the walk stops before its first entry";
  // Lowered by hand so that the check after the rollback sees a new request and not the one from
  // the move.
  repairer.rebuild = false;
  dag.rollback();
  EXPECT_TRUE(repairer.rebuild) << "the rollback update stops too";
}

}  // namespace vorlan::floats_repair_updater_test
