/*
 * Checks the floats repair in three layers: the LP solver wrapper, the listener that starts
 * repairs during move evaluation, and the holder of the nonlinear sub-model. LP tests build a
 * small matrix by hand, load it, then select or solve an objective and read the outcome back from
 * the facade. Objective 0 is the sum of violations and objective k >= 1 is slot k - 1 of the
 * matrix. Kernel tests write rows children first, turn them into a kernel and drive a Dag through
 * set, evaluate, commit and rollback. A host double shares its flags, counters and tick callbacks
 * with the code under test, so a test can steer a run from inside it.
 */
#include "localsearch/floatsrepair/FloatsRepairSolving.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "algorithms/mipsolver/MipSolverException.h"
#include "localsearch/floatsrepair/FloatsRepairLpModel.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/rules/PreEvalListenerCallback.h"
#include "model/NodeKinds.h"
#include "solver/parameters/BParameters.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/moves/BuiltKernel.h"

namespace vorlan::floats_repair_solving_test {

using mipsolver::BoundKind;
using testing_moves::KernelSpec;
using testing_moves::Row;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint8_t kBool = KernelDag::kBooleanType;
constexpr std::uint8_t kInt = KernelDag::kIntegerType;
constexpr std::uint8_t kDouble = KernelDag::kFloatType;

// The rows as a finalised kernel model, one priority level per objective;
// every set row gets a domain of 3 values.
KernelDag kernelOf(const KernelSpec& spec) {
  KernelDagBuilder b;
  // Each row appends one entry to the per-node columns, so index i means the same node in all of
  // them. A column left out for one row would shift the entries of the nodes after it.
  for (NodeIndex i = 0; i < spec.rows.size(); ++i) {
    const Row& row = spec.rows[i];
    b.kinds.push_back(row.kind);
    b.valueTypes.push_back(row.valueType);
    b.lowerBounds.push_back(row.lo);
    b.upperBounds.push_back(row.hi);
    b.children.emplace_back();
    for (const NodeIndex c : row.children) b.children.back().push_back(c);
    b.coefficients.emplace_back();
    for (const double x : row.coefficients) b.coefficients.back().push_back(x);
    b.constantValues.push_back(row.constant);
    b.changedBits.push_back(0);
    b.keepMarks.push_back(0);
    std::unique_ptr<NodeStructure> structure;
    if (row.kind == kind::kSet) {
      auto set = std::make_unique<NodeSetStructure>();
      set->node = i;
      set->domainSize = 3;
      set->minSize = 0;
      set->maxSize = 3;
      structure = std::move(set);
    }
    // Pushed for rows of other kinds too, as a null pointer, to keep the structures aligned with
    // the node indices.
    b.structures.push_back(std::move(structure));
  }
  b.failable.resize(static_cast<std::uint32_t>(spec.rows.size()));
  b.constraints = spec.constraints;
  b.objectives = spec.objectives;
  b.objectiveDirections = spec.directions;
  // At least one level per objective, even when the spec asks for fewer: a spec with two
  // objectives and nbPriorities 1 gets 2 levels.
  b.nbPriorities = std::max<std::uint32_t>(spec.nbPriorities, static_cast<std::uint32_t>(spec.objectives.size()));
  return KernelDag(std::move(b));
}

// A repairer stand-in: flags set by the test, counters of the calls.
class TestHost final : public FloatsRepairHost {
public:
  bool repair() override {
    // Counted before the hook runs, so the hook already sees its own call in the counter. The hook
    // is optional, and calling an empty std::function would throw, hence the test before the call.
    ++repairs;
    if (onRepair) onRepair();
    return true;
  }
  void onCommit() override { ++commits; }
  void onRollback() override { ++rollbacks; }
  bool stopRequested() const noexcept override { return stop; }
  bool rebuildRequested() const noexcept override { return rebuild; }
  // Raises the same flag that rebuildRequested reads. Nothing in the host clears it again, so a
  // test that needs a lowered flag starts from a new host.
  void requestRebuild() noexcept override { rebuild = true; }
  std::vector<PreEvalListenerCallback*>& tickCallbacks() noexcept override { return ticks; }
  void touchColumn(std::int32_t column) override { touched.insert(column); }
  FloatsRepairMipSolver* mipSolver() const noexcept override { return solver; }

  bool stop = false;
  bool rebuild = false;
  int repairs = 0;
  int commits = 0;
  int rollbacks = 0;
  std::function<void()> onRepair;
  // Plain pointers that the host does not own: a callback has to outlive the solves that tick it.
  std::vector<PreEvalListenerCallback*> ticks;
  std::set<std::int32_t> touched;
  FloatsRepairMipSolver* solver = nullptr;
};

// Cached values with no dependent term: the LP below has constant entries.
class ConstantValues final : public FloatsRepairLoadValues {
public:
  double sourceValue(NodeIndex) const override { return 0; }
  double elementPresence(NodeIndex, std::uint32_t) const override { return 0; }
  // Both bounds are the descriptor's index, which lets a test choose the value a column is fixed
  // to: index 3 gives [3, 3].
  std::pair<double, double> descriptorBounds(const ColumnBoundDescriptor& d) const override {
    return {static_cast<double>(d.index), static_cast<double>(d.index)};
  }
};

// Columns x, y in [0, 10]; row x + y >= 4 with its violation column v;
// objective slot 0 is x + 2y and, with two objectives, slot 1 is y (the
// objective columns then are z = x + 2y and y itself).
FloatsRepairLpMatrix smallLp(int nbObjectives) {
  FloatsRepairLpMatrix lp;
  // The order of creation settles the numbers the tests rely on: x is column 0, y is 1, the
  // violation column that comes with the row is 2, and z, if built, is 3.
  const std::int32_t x = lp.addColumn(1, 0, 10);
  const std::int32_t y = lp.addColumn(1, 0, 10);
  const std::int32_t row = lp.addConstraintRow(kind::kDoubleGeq);
  lp.addEntry(row, x, MatrixTerm::constant(1));
  lp.addEntry(row, y, MatrixTerm::constant(1));
  lp.rowLower[static_cast<std::size_t>(row)] = 4;
  for (int slot = 0; slot < nbObjectives; ++slot) {
    // The subscript stands alone for its side effect: it creates the slot's coefficient map.
    // Counting a slot without creating it makes the later lookup throw, which
    // ObjectiveLookupFailureGivesFalse provokes on purpose.
    lp.objectiveCoefficients[slot];
    ++lp.nbObjectives;
  }
  if (nbObjectives >= 1) {
    lp.addObjectiveCoefficient(0, x, 1);
    lp.addObjectiveCoefficient(0, y, 2);
  }
  // Slot 0 has two terms and gets a new column z, while slot 1 is y with coefficient 1 and uses
  // y's own column. The adjacency is built after this step, so that it is made from the finished
  // matrix.
  if (nbObjectives >= 2) {
    lp.addObjectiveCoefficient(1, y, 1);
    lp.buildObjectiveColumns();
  }
  lp.buildAdjacency();
  return lp;
}

// A solver over smallLp, configured and loaded, with no descriptors, so the columns keep the
// bounds of the matrix. The member order matters: the solver is constructed from host and lp,
// which must therefore be declared before it and are destroyed after it.
struct LoadedSolver {
  explicit LoadedSolver(int nbObjectives) : lp(smallLp(nbObjectives)), solver(host, lp) {
    host.solver = &solver;
    solver.configure();
    solver.load(values, descriptors);
  }
  TestHost host;
  FloatsRepairLpMatrix lp;
  ConstantValues values;
  std::vector<std::unique_ptr<ColumnBoundDescriptor>> descriptors;
  FloatsRepairMipSolver solver;
};

// The violation column of row 0, the only row of smallLp; at() throws if the matrix has no
// constraint row.
std::int32_t violationColumn(const FloatsRepairLpMatrix& lp) { return lp.violationColumns.at(0); }

// After a load the active objective is 0, the violations, and not slot 0 of the matrix. That is
// why the violation column costs 1 while x costs 0, although slot 0 weighs x by 1. The row has
// only a lower bound, so its kind is Lower.
TEST(FloatsRepairMipSolverTest, LoadPutsTheWholeLpIntoTheFacade) {
  LoadedSolver s(1);
  mipsolver::MipSolver& facade = s.solver.solver();
  ASSERT_EQ(facade.variableCount(), 3);
  ASSERT_EQ(facade.constraintCount(), 1);
  for (std::int32_t c = 0; c < 3; ++c) {
    EXPECT_EQ(facade.getVariableKind(c), BoundKind::Ranged) << c;
    EXPECT_EQ(facade.getVariableLower(c), s.lp.columnLower[static_cast<std::size_t>(c)]) << c;
    EXPECT_EQ(facade.getVariableUpper(c), s.lp.columnUpper[static_cast<std::size_t>(c)]) << c;
  }
  EXPECT_EQ(facade.getConstraintKind(0), BoundKind::Lower);
  EXPECT_EQ(facade.getConstraintLower(0), 4);
  EXPECT_EQ(facade.getCoefficient(0, 0), std::optional<double>(1));
  EXPECT_EQ(facade.getCoefficient(0, 1), std::optional<double>(1));
  EXPECT_EQ(facade.getCoefficient(0, violationColumn(s.lp)), std::optional<double>(1));
  EXPECT_EQ(facade.getObjectiveCoefficient(violationColumn(s.lp)), 1);
  EXPECT_EQ(facade.getObjectiveCoefficient(0), 0);
  EXPECT_EQ(s.solver.currentObjective(), 0);
}

TEST(FloatsRepairMipSolverTest, LoadTakesTheDescriptorsBounds) {
  TestHost host;
  const FloatsRepairLpMatrix lp = smallLp(1);
  FloatsRepairMipSolver solver(host, lp);
  std::vector<std::unique_ptr<ColumnBoundDescriptor>> descriptors;
  descriptors.push_back(std::make_unique<ColumnBoundDescriptor>());
  // Only column 1 has a descriptor: y goes from [0, 10] to [3, 3], and x keeps its upper bound of
  // 10 from the matrix.
  descriptors.back()->column = 1;
  descriptors.back()->index = 3;  // ConstantValues bounds it to [3, 3]
  solver.load(ConstantValues{}, descriptors);
  EXPECT_EQ(solver.solver().getVariableLower(1), 3);
  EXPECT_EQ(solver.solver().getVariableUpper(1), 3);
  EXPECT_EQ(solver.solver().getVariableUpper(0), 10);
}

// One call of setColumnBounds on x, loaded as [0, 10]: the bounds passed, whether the call must
// report a change, and the kind the column must have afterwards.
struct BoundsCase {
  double lower;
  double upper;
  bool changed;
  BoundKind kind;
};

TEST(FloatsRepairMipSolverTest, SetColumnBoundsPushesOnlyChangesAndDerivesTheKind) {
  // The kinds follow from tolerances: 5 and 5 + 1e-7 are close enough to be Fixed, and a magnitude
  // of 1e31 counts as infinite, so {-1e31, 3} is Upper and {1, 1e31} is Lower. A NaN lower bound
  // counts as no lower bound.
  const BoundsCase cases[] = {
      {0, 10, false, BoundKind::Ranged},  // the loaded bounds
      {5, 5, true, BoundKind::Fixed},
      {5, 5 + 1e-7, true, BoundKind::Fixed},
      {-1e31, 3, true, BoundKind::Upper},
      {1, 1e31, true, BoundKind::Lower},
      {-kInf, kInf, true, BoundKind::Free},
      {2, 8, true, BoundKind::Ranged},
      {0, 8, true, BoundKind::Ranged},      // the upper bound alone changed
      {kNaN, 10, true, BoundKind::Upper},  // a NaN differs from everything
  };
  for (const BoundsCase& c : cases) {
    // A new solver for each case, since the expected change is relative to the loaded [0, 10] and
    // not to the bounds of the case before.
    LoadedSolver s(1);
    EXPECT_EQ(s.solver.setColumnBounds(0, c.lower, c.upper), c.changed) << c.lower << " " << c.upper;
    EXPECT_EQ(s.solver.solver().getVariableKind(0), c.kind) << c.lower << " " << c.upper;
    // The second, identical call shows that the first one stored its bounds: it must report no
    // change. NaN is the exception, as it compares unequal even to itself and is reported as
    // changed again.
    if (std::isnan(c.lower)) {
      EXPECT_TRUE(s.solver.setColumnBounds(0, c.lower, c.upper)) << "NaN is never equal";
    } else {
      EXPECT_FALSE(s.solver.setColumnBounds(0, c.lower, c.upper)) << c.lower << " " << c.upper;
    }
  }
  // The violation column is loaded as Ranged over [0, +inf): the same
  // bounds again change nothing, not even the kind (which they would give
  // as Lower).
  LoadedSolver s(1);
  const std::int32_t v = violationColumn(s.lp);
  EXPECT_FALSE(s.solver.setColumnBounds(v, 0, kInf));
  EXPECT_EQ(s.solver.solver().getVariableKind(v), BoundKind::Ranged);
}

TEST(FloatsRepairMipSolverTest, SelectingTheLoadedObjectiveChangesNothing) {
  LoadedSolver s(2);
  mipsolver::MipSolver& facade = s.solver.solver();
  ASSERT_TRUE(s.solver.solve(0));
  ASSERT_EQ(facade.getStatus(), mipsolver::SolveStatus::Optimal);
  s.solver.selectObjective(0);
  // Any change would have reset the result record.
  EXPECT_EQ(facade.getStatus(), mipsolver::SolveStatus::Optimal);
}

// The facade's costs and violation upper bounds under each objective.
struct ObjectiveView {
  std::vector<double> costs;
  // With an upper bound of 0 the violation column is stuck at 0 and x + y >= 4 must really hold;
  // with an infinite one the row can be missed at a cost, as when violations are minimised.
  double violationUpper;
};

ObjectiveView viewOf(const LoadedSolver& s) {
  ObjectiveView view;
  for (std::int32_t c = 0; c < s.lp.nbColumns; ++c) view.costs.push_back(s.solver.solver().getObjectiveCoefficient(c));
  view.violationUpper = s.solver.solver().getVariableUpper(violationColumn(s.lp));
  return view;
}

TEST(FloatsRepairMipSolverTest, ObjectiveSequenceSwitchesCostsAndViolationBounds) {
  // Columns: x 0, y 1, v 2, and with two objectives z 3 (z = x + 2y).
  LoadedSolver one(1);
  const std::int32_t v = violationColumn(one.lp);
  // Objective 1 is slot 0, x + 2y, hence the costs 1 and 2 on the columns themselves. No z column
  // exists with a single objective.
  one.solver.selectObjective(1);
  ObjectiveView view = viewOf(one);
  EXPECT_EQ(view.costs, (std::vector<double>{1, 2, 0})) << "one objective: its own coefficients";
  EXPECT_EQ(view.violationUpper, 0);
  // Going back to objective 0 must undo both effects: the costs of x and y return to 0, and the
  // violation column gets its infinite upper bound back.
  one.solver.selectObjective(0);
  view = viewOf(one);
  EXPECT_EQ(view.costs, (std::vector<double>{0, 0, 1}));
  EXPECT_EQ(view.violationUpper, kInf);

  LoadedSolver two(2);
  ASSERT_EQ(two.lp.objectiveColumns, (std::vector<std::int32_t>{3, 1}));
  two.solver.selectObjective(1);
  EXPECT_EQ(viewOf(two).costs, (std::vector<double>{0, 0, 0, 1})) << "two objectives: the objective columns";
  // The step from 1 to 2 must also clear the cost left on z, otherwise the two objectives would be
  // added up.
  two.solver.selectObjective(2);
  view = viewOf(two);
  EXPECT_EQ(view.costs, (std::vector<double>{0, 1, 0, 0}));
  EXPECT_EQ(view.violationUpper, 0);
  EXPECT_EQ(two.solver.currentObjective(), 2);
  two.solver.selectObjective(0);
  view = viewOf(two);
  EXPECT_EQ(view.costs, (std::vector<double>{0, 0, 1, 0}));
  EXPECT_EQ(view.violationUpper, kInf);
  EXPECT_EQ(v, 2);
}

TEST(FloatsRepairMipSolverTest, SolvesOneObjectiveAfterTheOther) {
  LoadedSolver s(2);
  mipsolver::MipSolver& facade = s.solver.solver();
  ASSERT_TRUE(s.solver.solve(1));
  ASSERT_EQ(facade.getStatus(), mipsolver::SolveStatus::Optimal);
  // x + y >= 4 is met most cheaply by x alone, at cost 1 a unit against 2 for y: x = 4, y = 0 and
  // the objective is 4.
  const double h = facade.getObjectiveValue();
  EXPECT_NEAR(h, 4, 1e-9);
  // Bound objective 1 by its optimum, then minimise y: still y = 0, x = 4.
  const std::int32_t z = s.lp.objectiveColumns[0];
  // The bound z <= 4 keeps the first optimum while the second objective is solved. Together x + 2y
  // <= 4 and x + y >= 4 give y <= 0, so (4, 0) is the only point left, up to tolerances.
  EXPECT_TRUE(s.solver.setColumnBounds(z, facade.getVariableLower(z), h));
  ASSERT_TRUE(s.solver.solve(2));
  EXPECT_NEAR(facade.getVariableValue(0), 4, 1e-9);
  EXPECT_NEAR(facade.getVariableValue(1), 0, 1e-9);
}

// A tick callback that runs a function.
class CallTick final : public PreEvalListenerCallback {
public:
  // The function is held by value, but the lambdas of the tests capture locals by reference, so
  // those locals must still exist when the callback is ticked.
  explicit CallTick(std::function<void()> f) : f_(std::move(f)) {}
  void call() override { f_(); }

private:
  std::function<void()> f_;
};

TEST(FloatsRepairMipSolverTest, FacadeExceptionsDuringSolveMapToTheResult) {
  struct Case {
    std::int32_t code;
    bool result;
  };
  const Case cases[] = {{0, true}, {31, true}, {35, true}, {38, true}, {41, true}, {42, true},
                        {4, false}, {30, false}, {32, false}, {33, false}};
  for (const Case& c : cases) {
    LoadedSolver s(1);
    int calls = 0;
    // The exception starts in a tick, in the middle of the run, and has to come out of solve as a
    // bool chosen by its code. The call counter proves that the tick was reached, so a false
    // result cannot come from a solve that never ran.
    CallTick thrower([&] {
      ++calls;
      throw mipsolver::MipSolverException(c.code);
    });
    s.host.ticks.push_back(&thrower);
    EXPECT_EQ(s.solver.solve(1), c.result) << "code " << c.code;
    EXPECT_GE(calls, 1) << "code " << c.code;
    // The objective is selected before the run starts, so it stays at 1 even when the run fails.
    EXPECT_EQ(s.solver.currentObjective(), 1) << "code " << c.code;
  }
  LoadedSolver s(1);
  // An exception of another type must not escape from solve either; it counts as a failure.
  CallTick other([] { throw std::runtime_error("not the facade's"); });
  s.host.ticks.push_back(&other);
  EXPECT_FALSE(s.solver.solve(1));
}

TEST(FloatsRepairMipSolverTest, ObjectiveLookupFailureGivesFalse) {
  // One objective slot counted but no map for it: the selection throws the
  // out-of-range error of the lookup, and solve reports failure.
  TestHost host;
  FloatsRepairLpMatrix lp = smallLp(0);
  // smallLp(0) creates no slot, so raising the count by hand makes the mismatch. The load still
  // succeeds, as it installs objective 0, which needs no slot.
  lp.nbObjectives = 1;
  FloatsRepairMipSolver solver(host, lp);
  solver.load(ConstantValues{}, {});
  EXPECT_THROW(solver.selectObjective(1), std::out_of_range);
  EXPECT_FALSE(solver.solve(1));
}

// n columns in [0, 10] and the rows x_0 + ... + x_i >= i + 1 with their
// violation columns; objective slot 0 weighs x_j by n - j, so that the dual
// simplex needs several iterations from the slack basis.
FloatsRepairLpMatrix chainLp(std::int32_t n) {
  FloatsRepairLpMatrix lp;
  // The x columns are created before the rows add their violation columns, so x_j is column j.
  for (std::int32_t j = 0; j < n; ++j) lp.addColumn(1, 0, 10);
  lp.objectiveCoefficients[0];
  lp.nbObjectives = 1;
  // The weights make the cost equal to the sum of the rows' left-hand sides, as x_j occurs in n -
  // j rows. The optimum is thus x_j = 1 throughout: for n = 3 the rows reach 1, 2 and 3 and the
  // cost is 6.
  for (std::int32_t j = 0; j < n; ++j) lp.addObjectiveCoefficient(0, j, n - j);
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t row = lp.addConstraintRow(kind::kDoubleGeq);
    for (std::int32_t j = 0; j <= i; ++j) lp.addEntry(row, j, MatrixTerm::constant(1));
    lp.rowLower[static_cast<std::size_t>(row)] = i + 1;
  }
  lp.buildAdjacency();
  return lp;
}

TEST(FloatsRepairMipSolverTest, TickInterruptsTheRunOnAStopOrARebuildRequest) {
  const FloatsRepairLpMatrix lp = chainLp(30);
  {
    // The reference run without interruption. It must tick more than twice, or stopping at the
    // second tick below would prove nothing.
    TestHost host;
    FloatsRepairMipSolver solver(host, lp);
    solver.configure();
    solver.load(ConstantValues{}, {});
    int calls = 0;
    CallTick count([&] { ++calls; });
    host.ticks = {&count};
    ASSERT_TRUE(solver.solve(1));
    ASSERT_GT(calls, 2) << "the run needs several iterations";
  }
  for (const bool stop : {true, false}) {
    TestHost host;
    FloatsRepairMipSolver solver(host, lp);
    solver.configure();
    solver.load(ConstantValues{}, {});
    int calls = 0;
    CallTick request([&] {
      // The conditional yields the flag itself, so one lambda raises stop in the first round and
      // rebuild in the second. An exact count of 2 afterwards means that no tick followed the one
      // that raised the flag.
      if (++calls == 2) (stop ? host.stop : host.rebuild) = true;
    });
    host.ticks = {&request};
    // The facade reports the interruption (code 32): the solve failed.
    EXPECT_FALSE(solver.solve(1)) << stop;
    EXPECT_EQ(calls, 2) << stop;
    EXPECT_NE(solver.solver().getStatus(), mipsolver::SolveStatus::Optimal) << stop;
  }
}

TEST(FloatsRepairMipSolverTest, TickCallsTheCallbacksInOrderAndAStopFailsTheSolve) {
  LoadedSolver s(1);
  std::vector<int> order;
  CallTick first([&] { order.push_back(1); });
  CallTick second([&] {
    order.push_back(2);
    // Raised by the last callback of the first tick, so both callbacks have run by the time the
    // request can take effect.
    s.host.stop = true;
  });
  s.host.ticks = {&first, &second};
  EXPECT_FALSE(s.solver.solve(1)) << "a stop requested during the solve fails it";
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order[0], 1);
  EXPECT_EQ(order[1], 2);
}

// ---- Listener -------------------------------------------------------------

// b (boolean), x (float in [0, 10]), c (integer in [0, 3]), objective b + x + c.
KernelDag listenerKernel() {
  // Nodes 0, 1 and 2 are the decisions and node 3 their sum, whose upper bound of 14 is 1 + 10 +
  // 3.
  KernelSpec spec;
  spec.rows = {
      {kind::kBoolean, kBool, 0, 1},
      {kind::kFloat, kDouble, 0, 10},
      {kind::kInteger, kInt, 0, 3},
      {kind::kSum, kDouble, 0, 14, {0, 1, 2}},
  };
  spec.objectives = {3};
  spec.directions = {0};
  return kernelOf(spec);
}

TEST(FloatsRepairListenerTest, RegistersInTheThreeListsAndLeavesThemInOrder) {
  const KernelDag kernel = listenerKernel();
  Dag dag(kernel, nullptr, DagSettings{});
  TestHost host;
  CommitEngine& engine = dag.commitEngine();
  // The engine may already have commit listeners of its own, so positions in this list are checked
  // relative to its initial size.
  const std::size_t commits = engine.commitListeners().size();
  // Held by pointer so that it can be destroyed before the second listener. Removal from the front
  // is the harder case: the later registration must survive it.
  auto first = std::make_unique<FloatsRepairListener>(dag, host);
  FloatsRepairListener second(dag, host);
  ASSERT_EQ(engine.commitListeners().size(), commits + 2);
  // The listener is registered under three base types, and the address of a base part can differ
  // from that of the object; the cast gives the pointer the list really holds.
  EXPECT_EQ(engine.commitListeners()[commits], static_cast<CommitListener*>(first.get()));
  EXPECT_EQ(engine.rollbackListeners().back(), static_cast<RollbackListener*>(&second));
  EXPECT_EQ(engine.evalListeners().back(), static_cast<EvalListener*>(&second));
  first.reset();
  ASSERT_EQ(engine.commitListeners().size(), commits + 1);
  EXPECT_EQ(engine.commitListeners().back(), static_cast<CommitListener*>(&second));
  EXPECT_EQ(engine.rollbackListeners(), std::vector<RollbackListener*>{&second});
  EXPECT_EQ(engine.evalListeners(), std::vector<EvalListener*>{&second});
}

TEST(FloatsRepairListenerTest, RepairsOncePerGrowthOfTheMoveAndResetsAtCommitAndRollback) {
  const KernelDag kernel = listenerKernel();
  Dag dag(kernel, nullptr, DagSettings{});
  TestHost host;
  FloatsRepairListener listener(dag, host);
  // The repair writes the float: that decision must not trigger another.
  host.onRepair = [&] { dag.setScalarValue(1, 2.5); };
  const EvaluationRequest request{kernel.nbPriorities, false};

  dag.setScalarValue(0, 1);
  dag.evaluateUpToLevel(request);
  EXPECT_EQ(host.repairs, 1);
  // The size is 2 because it is taken after the repair, which added the float to the boolean. Had
  // it been taken before, as 1, the next evaluation would see growth and repair again.
  EXPECT_EQ(listener.moveSizeAtLastRepair(), 2u);
  dag.evaluateUpToLevel(request);  // the float's change is evaluated without a repair
  EXPECT_EQ(host.repairs, 1);
  dag.setScalarValue(2, 3);
  dag.evaluateUpToLevel(request);
  EXPECT_EQ(host.repairs, 2);
  dag.commit();
  EXPECT_EQ(host.commits, 1);
  EXPECT_EQ(listener.moveSizeAtLastRepair(), 0u);

  host.onRepair = nullptr;
  // One decision is fewer than the last move had, yet it triggers a repair, since the commit set
  // the reference size back to 0. With the hook removed the repair adds nothing, and the recorded
  // size is 1.
  dag.setScalarValue(2, 1);
  dag.evaluateUpToLevel(request);
  EXPECT_EQ(host.repairs, 3);
  EXPECT_EQ(listener.moveSizeAtLastRepair(), 1u);
  dag.rollback();
  EXPECT_EQ(host.rollbacks, 1);
  EXPECT_EQ(listener.moveSizeAtLastRepair(), 0u);
}

// ---- Nonlinear holder -------------------------------------------------------

KernelSpec manyFloats(std::uint32_t count) {
  // The floats are nodes 0 to count - 1, the boolean is node count and the objective sum is node
  // count + 1, bounded by count + 1 as each term is at most 1.
  KernelSpec spec;
  std::vector<NodeIndex> children;
  for (NodeIndex i = 0; i < count; ++i) {
    spec.rows.push_back({kind::kFloat, kDouble, 0, 1});
    children.push_back(i);
  }
  spec.rows.push_back({kind::kBoolean, kBool, 0, 1});
  children.push_back(count);
  spec.rows.push_back({kind::kSum, kDouble, 0, count + 1.0, children});
  spec.objectives = {count + 1};
  spec.directions = {0};
  return spec;
}

TEST(FloatsRepairNlpRepairTest, AModelWithMoreThanAThousandFloatsIsNotUsable) {
  struct Case {
    std::uint32_t floats;
    FloatsRepairNlpUnusable reason;
  };
  // The two sides of the limit: 1000 floats are still accepted, 1001 are not. The boolean does not
  // count towards it, or the second case would fail too.
  const Case cases[] = {{1001, FloatsRepairNlpUnusable::TooLarge}, {1000, FloatsRepairNlpUnusable::None}};
  BParameters parameters(nullptr);
  for (const Case& c : cases) {
    const KernelDag kernel = kernelOf(manyFloats(c.floats));
    Dag dag(kernel, nullptr, DagSettings{});
    const FloatsRepairNlpRepair holder(dag, parameters);
    EXPECT_EQ(holder.subModel().unusableReason(), c.reason) << c.floats;
    // Whatever the sub-model, the interior-point path is not reachable
    // from local search.
    EXPECT_FALSE(holder.usable()) << c.floats;
  }
  const KernelDag kernel = kernelOf(manyFloats(1001));
  Dag dag(kernel, nullptr, DagSettings{});
  FloatsRepairNlpRepair holder(dag, parameters);
  // On a sub-model that is too large, solve returns false and leaves no values, and the node
  // mapping stays empty.
  EXPECT_FALSE(holder.solve());
  EXPECT_TRUE(holder.solvedValues().empty());
  EXPECT_TRUE(holder.subModel().dffToKernel().empty());
}

TEST(FloatsRepairNlpRepairTest, MoreThanAThousandConstraintsAreNotUsable) {
  KernelSpec spec;
  spec.rows = {{kind::kFloat, kDouble, 0, 10}, {kind::kBoolean, kBool, 0, 1}};
  for (std::uint32_t i = 0; i < 1001; ++i) {
    // The thresholds 0, 0.01, ..., 10 make 1001 different constraints on a single float, so the
    // limit on floats cannot be what rejects the model.
    spec.rows.push_back({kind::kConstant, kDouble, i * 0.01, i * 0.01, {}, {}, i * 0.01});
    // Here size() - 1 is read before the push and names the constant just added; on the next line
    // it names the comparison itself. In the first round these are nodes 2 and 3.
    spec.rows.push_back({kind::kDoubleGeq, kBool, 1, 1, {0, static_cast<NodeIndex>(spec.rows.size() - 1)}});
    spec.constraints.push_back(static_cast<NodeIndex>(spec.rows.size() - 1));
  }
  spec.rows.push_back({kind::kSum, kDouble, 0, 11, {0, 1}});
  spec.objectives = {static_cast<NodeIndex>(spec.rows.size() - 1)};
  spec.directions = {0};
  const KernelDag kernel = kernelOf(spec);
  Dag dag(kernel, nullptr, DagSettings{});
  const FloatsRepairNlpRepair holder(dag, BParameters(nullptr));
  EXPECT_EQ(holder.subModel().unusableReason(), FloatsRepairNlpUnusable::TooLarge);
}

// b (boolean), k (integer), x (float), s (set of 3 values), c = count(s),
// the objective x + b + k + c.
KernelSpec mixedWithSet() {
  // The bounds of the sum follow from its terms: at least 0 + 0 - 2 + 0 = -2 and at most 10 + 1 +
  // 5 + 3 = 19.
  KernelSpec spec;
  spec.rows = {
      {kind::kBoolean, kBool, 0, 1},
      {kind::kInteger, kInt, -2, 5},
      {kind::kFloat, kDouble, 0, 10},
      {kind::kSet, kInt, 0, 0},
      {kind::kCount, kInt, 0, 3, {3}},
      {kind::kSum, kDouble, -2, 19, {2, 0, 1, 4}},
  };
  spec.objectives = {5};
  spec.directions = {0};
  return spec;
}

TEST(FloatsRepairNlpRepairTest, FixedValuesHoldExactlyTheScalarCombinatorialVariables) {
  const KernelDag kernel = kernelOf(mixedWithSet());
  Dag dag(kernel, nullptr, DagSettings{});
  dag.setScalarValue(0, 1);
  dag.setScalarValue(1, 4);
  dag.commit();
  dag.setScalarValue(1, -1);  // tentative, at the optimised level
  FloatsRepairNlpRepair holder(dag, BParameters(nullptr));
  FloatsRepairNlpSubModel& sub = holder.subModel();
  ASSERT_TRUE(sub.usable());
  // b, k, the set and the count reading it (a leaf: the sub-model has no
  // count) are its integer variables; the set is no scalar and gets no
  // fixed value, nor any placeholder pair.
  EXPECT_EQ(sub.nbIntegerVariables(), 4u);
  sub.collectFixedValues();
  // Fixed values are keyed by sub-model nodes, so they are mapped back to kernel nodes to be
  // compared. The integer k gives its tentative -1 and not the committed 4, and the count is 0
  // because the set was never filled.
  std::vector<std::pair<NodeIndex, double>> fixed;
  for (const auto& [dffNode, value] : sub.fixedValues()) fixed.emplace_back(sub.dffToKernel()[dffNode], value);
  EXPECT_EQ(fixed, (std::vector<std::pair<NodeIndex, double>>{{0, 1}, {1, -1}, {4, 0}}));
  for (const auto& [dffNode, value] : sub.fixedValues()) {
    EXPECT_NE(sub.variableIndex()[dffNode], FloatsRepairNlpSubModel::kNotVariable);
  }
}

TEST(FloatsRepairNlpRepairTest, FixedValuesReadCommittedValuesAboveTheOptimisedLevel) {
  // A second objective over a decision j of its own: j sits at the level
  // of that objective, above the first objective's.
  KernelSpec spec = mixedWithSet();
  // mixedWithSet ends at node 5, so j becomes node 6 and its sum, the second objective, node 7.
  spec.rows.push_back({kind::kInteger, kInt, 0, 9});
  spec.rows.push_back({kind::kSum, kDouble, 0, 9, {6}});
  spec.objectives = {5, 7};
  spec.directions = {0, 0};
  const KernelDag kernel = kernelOf(spec);
  ASSERT_EQ(kernel.priority[6], 2u);
  ASSERT_EQ(kernel.priority[1], 1u);
  Dag dag(kernel, nullptr, DagSettings{});
  dag.setScalarValue(1, 4);
  dag.setScalarValue(6, 4);
  dag.commit();
  dag.setScalarValue(1, 2);
  dag.setScalarValue(6, 7);
  // From here on level 2 is above the optimised one. So k, at level 1, is read as its tentative 2,
  // while j, at level 2, is read as its committed 4 and not as 7.
  dag.setOptimizedPriority(1);
  FloatsRepairNlpRepair holder(dag, BParameters(nullptr));
  FloatsRepairNlpSubModel& sub = holder.subModel();
  sub.collectFixedValues();
  std::vector<std::pair<NodeIndex, double>> fixed;
  for (const auto& [dffNode, value] : sub.fixedValues()) fixed.emplace_back(sub.dffToKernel()[dffNode], value);
  EXPECT_EQ(fixed, (std::vector<std::pair<NodeIndex, double>>{{0, 0}, {1, 2}, {6, 4}, {4, 0}}));
}

TEST(FloatsRepairNlpRepairTest, ObjectiveBoundFollowsTheCommittedObjective) {
  // Direction 0 minimises, so the committed value 4 is an upper bound for the objective; direction
  // 1 maximises and makes it a lower bound. While a constraint is violated, the objective is left
  // unbounded on both sides.
  struct Case {
    std::int32_t direction;
    bool violated;
    std::pair<double, double> bounds;
  };
  // Committed: b = 1, x = 3, so b + x = 4; constraint x <= 2 when violated.
  const Case cases[] = {
      {0, false, {-kInf, 4}},
      {1, false, {4, kInf}},
      {0, true, {-kInf, kInf}},
  };
  for (const Case& c : cases) {
    KernelSpec spec;
    spec.rows = {
        {kind::kBoolean, kBool, 0, 1},
        {kind::kFloat, kDouble, 0, 10},
        {kind::kSum, kDouble, 0, 11, {0, 1}},
        {kind::kConstant, kDouble, c.violated ? 2.0 : 10.0, c.violated ? 2.0 : 10.0, {}, {},
         c.violated ? 2.0 : 10.0},
        {kind::kDoubleLeq, kBool, 1, 1, {1, 3}},
    };
    spec.constraints = {4};
    spec.objectives = {2};
    spec.directions = {c.direction};
    const KernelDag kernel = kernelOf(spec);
    Dag dag(kernel, nullptr, DagSettings{});
    dag.setScalarValue(0, 1);
    dag.setScalarValue(1, 3);
    dag.commit();
    // Makes sure the case is set up as meant: x = 3 satisfies x <= 10 and breaks x <= 2.
    ASSERT_EQ(dag.commitEngine().nbViolatedConstraints() != 0, c.violated);
    const FloatsRepairNlpRepair holder(dag, BParameters(nullptr));
    EXPECT_EQ(holder.objectiveBounds(), c.bounds) << c.direction << " " << c.violated;
  }
}

}  // namespace vorlan::floats_repair_solving_test
