/*
 * Checks how a floats repair model is derived from a kernel DAG: first whether it activates, with
 * which solver and what report, then which columns, rows, bounds and objective weights the
 * linearization produces. A test sketches a kernel, builds it, fills the parameters and only then
 * constructs the model, because the status and the LP are read straight after construction. Tests
 * that need numbers go on to set decision values in a Dag, commit it, and wrap it in DagLoadValues
 * tied to the model's matrix. From there they read the current bounds or coefficients, or load a
 * MipSolver and compare its optimum with one worked out by hand. Kernel and parameters are
 * declared before the model, so they outlive it.
 */
#include "localsearch/floatsrepair/FloatsRepairLpModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "localsearch/floatsrepair/CoefficientsContainer.h"
#include "localsearch/floatsrepair/LpModelFixture.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/solution/Solution.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace lp_model_test {

using namespace testing_floatsrepair_lp;

// A boolean b, floats x in [0, 10] and y in [0, 5], x + 2y <= 8 and the
// objective x + 3b minimized: one sum column defined by one row.
struct BaseModel {
  KernelSketch k;
  NodeIndex b, x, y, sum, limit, constraint, objective;
  BaseModel() {
    b = k.boolean();
    x = k.real(0, 10);
    y = k.real(0, 5);
    sum = k.scalarSum({x, y}, {1, 2});
    limit = k.constant(8);
    constraint = k.constraint(kind::kDoubleLeq, sum, limit);
    // Here b appears in the objective but not in the constraint, so the model has a combinatorial
    // decision while its only row stays purely continuous.
    objective = k.scalarSum({x, b}, {1, 3});
    k.objective(objective);
  }
};

// One line of the activation table. The model is held as a factory, so a kernel is built only when
// its case runs, and settings adjusts default-constructed parameters in place. The report is
// compared as a whole string, line breaks and indentation included.
struct ActivationCase {
  const char* name;
  std::function<std::unique_ptr<KernelDag>()> model;
  std::function<void(FloatsRepairParameters&)> settings;
  FloatsRepairActivation status;
  FloatsRepairSolverKind solver;
  std::string report;
};

// The BaseModel is a temporary that dies with this statement; the built kernel is handed to the
// caller, who owns it.
std::unique_ptr<KernelDag> baseKernel() { return BaseModel().k.build(); }

std::unique_ptr<KernelDag> kernelWith(const std::function<void(BaseModel&)>& extend) {
  BaseModel m;
  extend(m);
  return m.k.build();
}

// Leaves the parameters as constructed. With these defaults the repairer is enabled and the
// nonlinear solver may be chosen, as the cases below that expect an NLP show.
void defaults(FloatsRepairParameters&) {}

// Full report expected for the base model. A change to the nodes of BaseModel or to the way rows
// and columns are created can change the three counts at its end.
const std::string kActivatedBase =
    "Floats repairer activated = true\n  solver : LP\n  nb objectives complete = 1\n  objective complete = true\n"
    "  nb variables = 5\n  nb constraints = 1\n  nb non zero = 5";

std::vector<ActivationCase> activationCases() {
  // Values follow the field order of ActivationCase: name, model factory, settings, status, solver
  // kind, report. A case that does not activate still reports a solver, which is the linear one in
  // these rows.
  return {
      {"activated", baseKernel, defaults, FloatsRepairActivation::Activated, FloatsRepairSolverKind::Linear,
       kActivatedBase},
      {"notEnabled", baseKernel, [](FloatsRepairParameters& p) { p.enabled = false; },
       FloatsRepairActivation::NotEnabled, FloatsRepairSolverKind::Linear,
       "Floats repairer activated = false\n  solver : LP\n  The floats repairer is not enabled."},
      {"forbiddenKinds",
       [] {
         return kernelWith([](BaseModel& m) {
           // The external evaluation of x becomes a second objective after x + 3b. The rest of the
           // model is the base one, so this node alone turns the status into ForbiddenKinds.
           const NodeIndex e = m.k.add(kind::kExternalEval, kDbl, 0, 1, {m.x});
           m.k.objective(e);
         });
       },
       defaults, FloatsRepairActivation::ForbiddenKinds, FloatsRepairSolverKind::Linear,
       "Floats repairer activated = false\n  solver : LP\n  There is nodes with forbidden types in the model."},
      {"noFloats",
       [] {
         // Two booleans and their integer sum: there is something to decide but no float to
         // repair.
         KernelSketch k;
         const NodeIndex a = k.boolean(), b = k.boolean();
         k.objective(k.add(kind::kSum, kInt, 0, 2, {a, b}));
         return k.build();
       },
       defaults, FloatsRepairActivation::NoFloats, FloatsRepairSolverKind::Linear,
       "Floats repairer activated = false\n  solver : LP\n  There is no floats in the model."},
      {"noCombinatorial",
       [] {
         // The opposite of the previous case: floats, a constraint and an objective, but no
         // boolean, integer or collection decision.
         KernelSketch k;
         const NodeIndex x = k.real(0, 1), y = k.real(0, 1);
         const NodeIndex s = k.sum({x, y});
         k.constraint(kind::kDoubleLeq, s, k.constant(1));
         k.objective(s);
         return k.build();
       },
       defaults, FloatsRepairActivation::NoCombinatorial, FloatsRepairSolverKind::Linear,
       "Floats repairer activated = false\n  solver : LP\n  There is no combinatorial nodes in the model."},
      {"tooManyNonZeros", baseKernel, [](FloatsRepairParameters& p) { p.nzLimit = 0; },
       FloatsRepairActivation::TooManyNonZeros, FloatsRepairSolverKind::Linear,
       "Floats repairer activated = false\n  solver : LP\n"
       "  The number of non zeros in the LP matrix has exceeded the limit of 0."},
      {"stockOfPlainFloats",
       [] {
         return kernelWith([](BaseModel& m) {
           // Both flows of the stock are bare float decisions, whereas the stock tests further
           // down use a product or a sum as flow. The failure has a status of its own and does not
           // fall back to the nonlinear solver, although the defaults allow it.
           const NodeIndex f = m.k.real(-1, 1), g = m.k.real(-1, 1);
           m.k.stock({f, g}, {0, 0}, {3, 3});
         });
       },
       defaults, FloatsRepairActivation::StockLinearizationFailed, FloatsRepairSolverKind::Linear,
       "Floats repairer activated = false\n  solver : LP\n  The linearization of a stock node failed."},
      {"productOfFloatsWithoutNlp",
       [] {
         return kernelWith([](BaseModel& m) {
           // x * y multiplies two floats, so the constraint has no linear form. With the nonlinear
           // solver disabled this is a failure, and the report names the constraint rather than
           // the product inside it.
           m.k.constraint(kind::kDoubleLeq, m.k.product({m.x, m.y}), m.k.constant(4));
         });
       },
       [](FloatsRepairParameters& p) { p.nlpEnabled = false; }, FloatsRepairActivation::LinearizationFailed,
       FloatsRepairSolverKind::Linear,
       "Floats repairer activated = false\n  solver : LP\n"
       "  The linearization failed at node : Constraint:double_leq [bounds: 0, 1]."},
      {"productOfFloatsWithNlp",
       [] {
         return kernelWith([](BaseModel& m) {
           // Same model as the case above with default settings: the product that stopped the
           // linear form now selects the nonlinear solver. The report then ends after the solver
           // line, without the LP counts.
           m.k.constraint(kind::kDoubleLeq, m.k.product({m.x, m.y}), m.k.constant(4));
         });
       },
       defaults, FloatsRepairActivation::Activated, FloatsRepairSolverKind::Nonlinear,
       "Floats repairer activated = true\n  solver : NLP"},
      {"incompleteFirstObjectiveWithNlp",
       [] {
         KernelSketch k;
         const NodeIndex b = k.boolean(), x = k.real(0, 10), y = k.real(0, 5);
         k.constraint(kind::kDoubleLeq, k.sum({x, y}), k.constant(8));
         // The last argument asks for maximization. Maximizing |x + b| cannot be written as an LP,
         // and since the constraint x + y <= 8 is linear, this objective is what moves the model
         // to the nonlinear solver.
         k.objective(k.add(kind::kAbs, kDbl, 0, kInf, {k.scalarSum({x, b}, {1, 1})}), true);
         return k.build();
       },
       defaults, FloatsRepairActivation::Activated, FloatsRepairSolverKind::Nonlinear,
       "Floats repairer activated = true\n  solver : NLP"},
      {"incompleteObjectiveWithoutNlp",
       [] {
         KernelSketch k;
         const NodeIndex b = k.boolean(), x = k.real(0, 10), y = k.real(0, 5);
         k.constraint(kind::kDoubleLeq, k.sum({x, y}, 1), k.constant(8));
         // The same maximized absolute value, now with the nonlinear solver disabled. An objective
         // that cannot be linearized does not prevent activation: the LP is kept for its
         // constraint and reports zero complete objectives.
         k.objective(k.add(kind::kAbs, kDbl, 0, kInf, {k.scalarSum({x, b}, {1, 1})}), true);
         return k.build();
       },
       [](FloatsRepairParameters& p) { p.nlpEnabled = false; }, FloatsRepairActivation::Activated,
       FloatsRepairSolverKind::Linear,
       "Floats repairer activated = true\n  solver : LP\n  nb objectives complete = 0\n"
       "  objective complete = false\n  nb variables = 5\n  nb constraints = 1\n  nb non zero = 5"},
      {"noConstraints",
       [] {
         KernelSketch k;
         const NodeIndex b = k.boolean(), x = k.real(0, 10);
         // The only constraint is x <= 5b, a single float against a value fixed by the decisions.
         // It turns into a bound on x's column instead of a row, which leaves the LP without any
         // row and gives NoConstraints.
         k.constraint(kind::kDoubleLeq, x, k.add(kind::kProduct, kInt, 0, 5, {b}, {}, 5));
         k.objective(k.scalarSum({x, b}, {1, 1}));
         return k.build();
       },
       defaults, FloatsRepairActivation::NoConstraints, FloatsRepairSolverKind::Linear,
       "Floats repairer activated = false\n  solver : LP\n  There is no constraints in the LP model."},
  };
}

// Runs each case of the table through the constructor and checks status, solver kind and report,
// then which parts of the model are kept for that outcome.
TEST(FloatsRepairLpModelTest, ActivationStatusAndReport) {
  for (const ActivationCase& c : activationCases()) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<KernelDag> kernel = c.model();
    FloatsRepairParameters parameters;
    // The settings must be applied before the model is constructed, since the status is already
    // decided when the constructor returns.
    c.settings(parameters);
    const FloatsRepairLpModel model(*kernel, parameters);
    EXPECT_EQ(model.status, c.status);
    EXPECT_EQ(model.solverKind, c.solver);
    EXPECT_EQ(model.report(), c.report);
    const bool linear = c.status == FloatsRepairActivation::Activated && c.solver == FloatsRepairSolverKind::Linear;
    // Only an activated linear model keeps its matrix and classification.
    EXPECT_EQ(model.lp != nullptr, linear);
    EXPECT_EQ(model.classification != nullptr, linear);
    // Dependency structures are expected for both solver kinds once the model is activated, unlike
    // the matrix and the classification, which a nonlinear model does not have.
    EXPECT_EQ(model.dependencyStructures != nullptr, c.status == FloatsRepairActivation::Activated);
  }
}

TEST(FloatsRepairLpModelTest, FailingNodeIsTheConstraintThatFailed) {
  BaseModel m;
  // x is divided by the decision b, not by a constant, so the added constraint has no linear form.
  // The base constraint linearizes by itself, which leaves this one as the node to blame.
  const NodeIndex c = m.k.constraint(kind::kDoubleGeq, m.k.add(kind::kDoubleDivide, kDbl, -kInf, kInf, {m.x, m.b}),
                                     m.k.constant(1));
  const auto kernel = m.k.build();
  FloatsRepairParameters parameters;
  parameters.nlpEnabled = false;
  const FloatsRepairLpModel model(*kernel, parameters);
  EXPECT_EQ(model.status, FloatsRepairActivation::LinearizationFailed);
  // The failing node is the constraint that was being linearized, not the division below it. Code
  // that reads failingNode can therefore expect a constraint here.
  EXPECT_EQ(model.failingNode, static_cast<std::int32_t>(c));
}

// ---- createFloatsRepairModel ----------------------------------------------

struct CreateCase {
  const char* name;
  bool withFloats;
  bool enabled;
  std::int32_t nodesLimitOffset;  // added to the kernel's node count
  bool built;
};

// The first case meets all conditions and each of the others breaks exactly one of them, so a
// wrong result points at the condition concerned.
TEST(FloatsRepairLpModelTest, CreateBuildsOnlyWithFloatsEnabledAndBelowTheNodeLimit) {
  const CreateCase cases[] = {
      {"built", true, true, 1, true},
      {"noFloat", false, true, 1, false},
      {"disabled", true, false, 1, false},
      {"nodeCountAtTheLimit", true, true, 0, false},
  };
  for (const CreateCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<KernelDag> kernel;
    if (c.withFloats) {
      kernel = baseKernel();
    } else {
      KernelSketch k;
      const NodeIndex a = k.boolean(), b = k.boolean();
      k.objective(k.add(kind::kSum, kInt, 0, 2, {a, b}));
      kernel = k.build();
    }
    BParameters parameters{nullptr};
    parameters.registerParameters();
    parameters.setBool("floatsRepairEnabled", c.enabled);
    // The limit is taken relative to the real node count, so the test does not depend on how many
    // nodes the sketch creates. With n nodes, a limit of n + 1 builds and a limit of n does not:
    // the count must be strictly below the limit.
    parameters.setInt("floatsRepairNodesLimit", static_cast<std::int32_t>(kernel->nbNodes) + c.nodesLimitOffset);
    // This value and the file name below are read back from the bundle, to show that solver
    // parameters are carried over into the floats repair parameters.
    parameters.setInt("floatsRepairNzLimit", 77);
    parameters.setString("dumpFloatsRepairLpFile", "repair.lp");
    const FloatsRepairModelBundle bundle = createFloatsRepairModel(*kernel, parameters);
    // Model, parameters and root solution come together or not at all; a caller may test one of
    // them to know about the others.
    EXPECT_EQ(bundle.model != nullptr, c.built);
    EXPECT_EQ(bundle.parameters != nullptr, c.built);
    EXPECT_EQ(bundle.rootSolution != nullptr, c.built);
    if (c.built) {
      EXPECT_EQ(bundle.parameters->nzLimit, 77);
      EXPECT_EQ(bundle.parameters->dumpLpFile, "repair.lp");
      // The addresses are compared, not the contents: the model refers to the parameters object
      // owned by the bundle instead of keeping a copy, so those parameters have to live as long as
      // the model does.
      EXPECT_EQ(&bundle.model->parameters, bundle.parameters.get());
      EXPECT_EQ(bundle.model->status, FloatsRepairActivation::Activated);
    }
  }
}

// ---- Linearization ----------------------------------------------------------

const ColumnBoundDescriptor* descriptorOfNode(const FloatsRepairLpModel& model, NodeIndex node) {
  // Linear scan returning the first descriptor whose node matches, or null when the node has none,
  // hence the ASSERT_NE at the callers before the pointer is used. The descriptor still belongs to
  // the model and must not be kept beyond it.
  for (const auto& d : model.columnBoundDescriptors) {
    if (d->node == node) return d.get();
  }
  return nullptr;
}

// A float x compared with an integer decision y, in several shapes; a
// second constraint w + z <= 5 gives the LP its one row.
struct BoundCase {
  const char* name;
  NodeKind comparison;
  double factor;  // 0: x itself, else a one-child product of this factor
  bool floatFirst;
  // Which sides of x's column the comparison should bound. A negative factor swaps them: -2x >= y
  // means x <= -0.5y, an upper bound, while an equality sets both sides.
  bool lower;
  bool upper;
  // Multiplier that turns y into the bound on x, which is the inverse of the operand's factor: 2x
  // >= y gives x >= 0.5y.
  double expectedFactor;
};

// Covers both operand orders, both signs of the factor, and strict comparisons, which are expected
// to give the same bound as their non-strict counterparts.
TEST(FloatsRepairLinearizationTest, FloatComparedWithFixedValueBecomesColumnBound) {
  const BoundCase cases[] = {
      {"x <= y", kind::kDoubleLeq, 0, true, false, true, 1},
      {"x < y", kind::kDoubleLt, 0, true, false, true, 1},
      {"2x >= y", kind::kDoubleGeq, 2, true, true, false, 0.5},
      {"-2x >= y", kind::kDoubleGeq, -2, true, false, true, -0.5},
      {"y <= x", kind::kDoubleLeq, 0, false, true, false, 1},
      {"y > -2x", kind::kDoubleGt, -2, false, true, false, -0.5},
      {"x == y", kind::kDoubleEq, 0, true, true, true, 1},
  };
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    KernelSketch k;
    const NodeIndex y = k.integer(0, 5);
    const NodeIndex x = k.real(-10, 10);
    const NodeIndex operand = c.factor == 0 ? x : k.product({x}, c.factor);
    // Operand order matters as much as the operator: x <= y bounds x from above, y <= x bounds it
    // from below. For y > -2x, dividing by -2 gives x > -0.5y, again a lower bound.
    c.floatFirst ? k.constraint(c.comparison, operand, y) : k.constraint(c.comparison, y, operand);
    const NodeIndex w = k.real(0, 4), z = k.real(0, 4);
    const NodeIndex five = k.constant(5);
    // Without this second constraint the LP would have no row and the status would be
    // NoConstraints, as in the activation table.
    k.constraint(kind::kDoubleLeq, k.sum({w, z}), five);
    k.objective(k.sum({x, w}));
    const auto kernel = k.build();
    const FloatsRepairParameters parameters;
    const FloatsRepairLpModel model(*kernel, parameters);
    ASSERT_EQ(model.status, FloatsRepairActivation::Activated);
    // The single row belongs to w + z <= 5, so the comparison between x and y added none.
    EXPECT_EQ(model.lp->nbRows, 1);
    const ColumnBoundDescriptor* d = descriptorOfNode(model, x);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->column, model.columnOfNode[x]);
    // Comparing whole vectors also checks the side that should stay empty, where the factor loops
    // below have nothing to visit.
    EXPECT_EQ(d->lowerNodes, c.lower ? std::vector<NodeIndex>{y} : std::vector<NodeIndex>{});
    EXPECT_EQ(d->upperNodes, c.upper ? std::vector<NodeIndex>{y} : std::vector<NodeIndex>{});
    for (double f : d->lowerFactors) EXPECT_DOUBLE_EQ(f, c.expectedFactor);
    for (double f : d->upperFactors) EXPECT_DOUBLE_EQ(f, c.expectedFactor);
    // Both fixed operands count as bound nodes: y, which bounds x directly, and the constant 5,
    // which bounds the sum w + z. The comparison depends on order, and y's constraint comes first.
    EXPECT_EQ(model.boundNodes, (std::vector<std::int32_t>{static_cast<std::int32_t>(y), static_cast<std::int32_t>(five)}));
    // The decision y lists the descriptor, x its own.
    EXPECT_NE(std::find(model.descriptorsOf(y).begin(), model.descriptorsOf(y).end(), d), model.descriptorsOf(y).end());
    EXPECT_NE(std::find(model.descriptorsOf(x).begin(), model.descriptorsOf(x).end(), d), model.descriptorsOf(x).end());
  }
}

// Follows b * x, a float switched on and off by a boolean. The product needs no column of its own:
// x's column stands for the product, and its bounds depend on b.
TEST(FloatsRepairLinearizationTest, SwitchedProductSharesTheFloatColumn) {
  KernelSketch k;
  const NodeIndex b = k.boolean();
  const NodeIndex x = k.real(1, 6);
  const NodeIndex p = k.product({b, x}, 1);
  const NodeIndex z = k.real(0, 20);
  k.constraint(kind::kDoubleLeq, k.scalarSum({p, z}, {3, 1}), k.constant(10));
  k.objective(k.scalarSum({z, p}, {-1, -1}));
  const auto kernel = k.build();
  const FloatsRepairParameters parameters;
  const FloatsRepairLpModel model(*kernel, parameters);
  ASSERT_EQ(model.status, FloatsRepairActivation::Activated);
  EXPECT_EQ(model.classifyProduct(p), FloatsRepairProductClass::Switched);
  const std::int32_t column = model.columnOfNode[x];
  EXPECT_EQ(model.columnOfNode[p], column);
  // x itself lies in [1, 6], but the column must also be able to hold 0 for b = 0, so its static
  // range is widened to [0, 6].
  EXPECT_EQ(model.lp->columnLower[static_cast<std::size_t>(column)], 0);
  EXPECT_EQ(model.lp->columnUpper[static_cast<std::size_t>(column)], 6);
  EXPECT_NE(std::find(model.floatColumnPairs.begin(), model.floatColumnPairs.end(), std::make_pair(column, x)),
            model.floatColumnPairs.end());
  const ColumnBoundDescriptor* d = model.descriptorOfColumn[static_cast<std::size_t>(column)];
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->node, x);
  EXPECT_EQ(d->lowerNodes, std::vector<NodeIndex>{b});
  // The factors are x's own bounds, each multiplied by the value of b: the column lies between 1 *
  // b and 6 * b.
  EXPECT_EQ(d->lowerFactors, std::vector<double>{1});
  EXPECT_EQ(d->upperNodes, std::vector<NodeIndex>{b});
  EXPECT_EQ(d->upperFactors, std::vector<double>{6});

  // b = 0 fixes the column at 0, b = 1 gives it x's bounds.
  for (double bValue : {0.0, 1.0}) {
    Dag dag(*kernel, nullptr, DagSettings{});
    dag.setScalarValue(b, bValue);
    // The value of b is set and committed before DagLoadValues reads the DAG, and a new Dag is
    // made for each value so that nothing remains from the previous round.
    dag.commit();
    DagLoadValues values(dag);
    values.setMatrix(*model.lp);
    std::vector<double> lower, upper;
    model.lp->currentColumnBounds(values, model.columnBoundDescriptors, lower, upper);
    EXPECT_EQ(lower[static_cast<std::size_t>(column)], bValue == 0 ? 0 : 1);
    EXPECT_EQ(upper[static_cast<std::size_t>(column)], bValue == 0 ? 0 : 6);
  }
}

// Here the constraint is 2b(x + y + 3) <= 4. Since b multiplies a whole sum, it cannot be
// expressed through the bounds of one column as in the switched case, so the matrix coefficients
// depend on b instead.
TEST(FloatsRepairLinearizationTest, BooleanScaledSumCarriesTheBooleanOnItsEntries) {
  KernelSketch k;
  const NodeIndex b = k.boolean();
  const NodeIndex x = k.real(0, 6), y = k.real(0, 6);
  const NodeIndex inner = k.sum({x, y}, 3);
  const NodeIndex q = k.product({b, inner}, 2);
  const NodeIndex c = k.constraint(kind::kDoubleLeq, q, k.constant(4));
  k.objective(k.sum({x, y}));
  const auto kernel = k.build();
  const FloatsRepairParameters parameters;
  const FloatsRepairLpModel model(*kernel, parameters);
  ASSERT_EQ(model.status, FloatsRepairActivation::Activated);
  EXPECT_EQ(model.classifyProduct(q), FloatsRepairProductClass::BooleanScaled);
  ASSERT_EQ(model.lp->nbRows, 1);
  const FloatsRepairLpMatrix& lp = *model.lp;
  // A row with only an upper side. The constant of the inner sum is not moved into the limit,
  // which stays 4, because its contribution of 6b changes with b.
  EXPECT_EQ(lp.rowKind[0], FloatsRepairLpMatrix::kRowUpper);
  EXPECT_EQ(lp.rowUpper[0], 4);
  // x and y carry 2 * b; the constant 3 of the sum carries 6 * b on a
  // column fixed at 1.
  std::vector<std::int32_t> boolColumns;
  for (const auto& [key, terms] : lp.entries) {
    // Keeps the entries made of one term that depends on a node's value; entries of another shape
    // are not part of this check.
    if (terms.size() == 1 && terms[0].kind == MatrixTerm::kNodeValue) {
      EXPECT_EQ(terms[0].node, b);
      boolColumns.push_back(key.second);
      // The column for the constant is recognized by its bounds [1, 1], since x and y range over
      // [0, 6]. Its coefficient is 2 * 3 = 6, against 2 for the floats.
      const bool unit = lp.columnLower[static_cast<std::size_t>(key.second)] == 1 &&
                        lp.columnUpper[static_cast<std::size_t>(key.second)] == 1;
      EXPECT_DOUBLE_EQ(terms[0].coefficient, unit ? 6 : 2) << termsText(terms);
    }
  }
  ASSERT_EQ(boolColumns.size(), 3u);
  // The three entries are grouped under one coefficient for b, so from that single record a change
  // of b leads to all the matrix entries it affects.
  EXPECT_EQ(model.binaryCoefficients->size(), 1u);
  EXPECT_EQ(model.binaryCoefficients->coefficient(0).node, b);
  EXPECT_EQ(model.binaryCoefficients->coefficient(0).entries.size(), 3u);

  // At b = 1 the loaded row reads 2x + 2y + 6 <= 4 (so violated by 2 at
  // best), at b = 0 it reads 0 <= 4.
  for (double bValue : {0.0, 1.0}) {
    Dag dag(*kernel, nullptr, DagSettings{});
    dag.setScalarValue(b, bValue);
    dag.commit();
    DagLoadValues values(dag);
    values.setMatrix(lp);
    mipsolver::MipSolver solver;
    loadLp(model, values, solver);
    // Each violation column costs 1 and nothing else has a weight, so the optimum measures how far
    // the row must be broken. At b = 1 the best choice is x = y = 0, which leaves 6 against 4,
    // hence 2.
    for (std::int32_t v : lp.violationColumns) solver.setObjectiveCoefficient(v, 1);
    solver.Optimize();
    ASSERT_EQ(solver.getStatus(), mipsolver::SolveStatus::Optimal);
    EXPECT_NEAR(solver.getObjectiveValue(), bValue == 0 ? 0 : 2, 1e-7);
  }
  (void)c;
}

TEST(FloatsRepairLinearizationTest, DivisionByConstantScalesAndFixedOperandGetsFixedColumn) {
  KernelSketch k;
  const NodeIndex y = k.integer(0, 5);
  const NodeIndex x = k.real(0, 10);
  // Dividing by the constant 4 is linear and scales x by 1/4. The divisor has to be constant; a
  // division by a decision fails to linearize in the FailingNode test.
  const NodeIndex quarter = k.add(kind::kDoubleDivide, kDbl, -kInf, kInf, {x, k.constant(4)});
  k.constraint(kind::kDoubleLeq, k.sum({quarter, k.real(0, 1)}), y);
  k.objective(x, true);
  const auto kernel = k.build();
  const FloatsRepairParameters parameters;
  const FloatsRepairLpModel model(*kernel, parameters);
  ASSERT_EQ(model.status, FloatsRepairActivation::Activated);
  // The sum compared with y gets a column bounded by y and a defining row.
  const FloatsRepairLpMatrix& lp = *model.lp;
  ASSERT_EQ(lp.nbRows, 1);
  EXPECT_DOUBLE_EQ(constantCoefficient(lp, 0, model.columnOfNode[x]), 0.25);
  // Only y is a bound node. The divisor 4 is absorbed into the coefficient 0.25 and does not bound
  // anything.
  EXPECT_EQ(model.boundNodes, std::vector<std::int32_t>{static_cast<std::int32_t>(y)});
  EXPECT_EQ(model.objectiveComplete, true);
  // x is maximized, yet its stored weight is -1: objectives are kept in minimization form, so the
  // sign is flipped when the direction is maximization.
  EXPECT_DOUBLE_EQ(lp.objectiveCoefficients.at(0).at(model.columnOfNode[x]), -1);
}

TEST(FloatsRepairLinearizationTest, FixedTermInARowIsAColumnFixedAtItsValue) {
  KernelSketch k;
  const NodeIndex y = k.integer(0, 5);
  const NodeIndex x = k.real(0, 10), z = k.real(0, 10);
  // x - z compared with a fixed sum 2y + 1: the row holds a column for it.
  const NodeIndex fixedSum = k.add(kind::kScalarSum, kInt, 1, 11, {y}, {2}, 1);
  // The row reads x - z + (2y + 1) = 0, where only x and z are free for the LP. The last term
  // depends on y alone and is known once the decisions are set.
  k.constraint(kind::kDoubleEq, k.scalarSum({x, z, fixedSum}, {1, -1, 1}), k.constant(0));
  k.objective(k.sum({x, z}));
  const auto kernel = k.build();
  const FloatsRepairParameters parameters;
  const FloatsRepairLpModel model(*kernel, parameters);
  ASSERT_EQ(model.status, FloatsRepairActivation::Activated);
  const ColumnBoundDescriptor* d = descriptorOfNode(model, fixedSum);
  ASSERT_NE(d, nullptr);
  // The same node is listed on both sides, so the lower and upper bound always take the same value
  // and the column cannot move.
  EXPECT_EQ(d->lowerNodes, std::vector<NodeIndex>{fixedSum});
  EXPECT_EQ(d->upperNodes, std::vector<NodeIndex>{fixedSum});
  Dag dag(*kernel, nullptr, DagSettings{});
  dag.setScalarValue(y, 3);
  dag.commit();
  DagLoadValues values(dag);
  values.setMatrix(*model.lp);
  std::vector<double> lower, upper;
  model.lp->currentColumnBounds(values, model.columnBoundDescriptors, lower, upper);
  // With y = 3 the fixed sum is 2 * 3 + 1 = 7, and both bounds follow it.
  EXPECT_EQ(lower[static_cast<std::size_t>(d->column)], 7);
  EXPECT_EQ(upper[static_cast<std::size_t>(d->column)], 7);
}

// An absolute value can be replaced by a column a with a >= t and a >= -t. This equals |t| only if
// the objective pushes a down, so minimization gives a complete objective and maximization gives
// none.
TEST(FloatsRepairLinearizationTest, AbsoluteValueInMinimizedObjectiveGetsThreeRows) {
  for (const bool maximize : {false, true}) {
    SCOPED_TRACE(maximize ? "maximized" : "minimized");
    KernelSketch k;
    const NodeIndex b = k.boolean();
    const NodeIndex x = k.real(5, 10);
    const NodeIndex shifted = k.scalarSum({x}, {1}, -3);
    const NodeIndex a = k.add(kind::kAbs, kDbl, 0, kInf, {shifted});
    // The limit is 20b. It is loose at b = 1, because x plus a float of at most 1 never exceeds
    // 11.
    k.constraint(kind::kDoubleLeq, k.sum({x, k.real(0, 1)}), k.add(kind::kProduct, kInt, 0, 20, {b}, {}, 20));
    k.objective(a, maximize);
    const auto kernel = k.build();
    FloatsRepairParameters parameters;
    // Disabled so that the maximized round stays a linear model with an incomplete objective; with
    // the default settings such a first objective selects the nonlinear solver.
    parameters.nlpEnabled = false;
    const FloatsRepairLpModel model(*kernel, parameters);
    ASSERT_EQ(model.status, FloatsRepairActivation::Activated);
    EXPECT_EQ(model.objectiveComplete, !maximize);
    EXPECT_EQ(model.nbCompleteObjectives, maximize ? 0 : 1);
    EXPECT_EQ(model.lp->nbObjectives, maximize ? 0 : 1);
    // The maximized round ends here, as its LP has no objective to inspect or optimize.
    if (maximize) continue;
    // |x - 3| with x in [5, 10]: three rows, and the optimum 2.
    EXPECT_EQ(model.lp->nbRows, 4);
    // The equality row fits a definition of the shifted value x - 3, and the two lower rows fit
    // the pair of inequalities on the absolute value. The fourth row comes from the constraint.
    EXPECT_EQ(model.lp->rowKind[0], FloatsRepairLpMatrix::kRowEquality);
    EXPECT_EQ(model.lp->rowKind[1], FloatsRepairLpMatrix::kRowLower);
    EXPECT_EQ(model.lp->rowKind[2], FloatsRepairLpMatrix::kRowLower);
    const std::int32_t absColumn = model.columnOfNode[a];
    EXPECT_DOUBLE_EQ(model.lp->objectiveCoefficients.at(0).at(absColumn), 1);
    Dag dag(*kernel, nullptr, DagSettings{});
    // At b = 0 the constraint would demand x <= 0, which conflicts with x >= 5. Setting b to 1
    // lets all rows hold, so the optimum reflects only |x - 3|.
    dag.setScalarValue(b, 1);
    dag.commit();
    DagLoadValues values(dag);
    values.setMatrix(*model.lp);
    mipsolver::MipSolver solver;
    loadLp(model, values, solver);
    for (const auto& [column, weight] : model.lp->objectiveCoefficients.at(0)) {
      solver.setObjectiveCoefficient(column, weight);
    }
    solver.Optimize();
    ASSERT_EQ(solver.getStatus(), mipsolver::SolveStatus::Optimal);
    EXPECT_NEAR(solver.getObjectiveValue(), 2, 1e-7);
    // The smallest value is reached at x's lower bound, where |5 - 3| = 2.
    EXPECT_NEAR(solver.getVariableValue(model.columnOfNode[x]), 5, 1e-7);
  }
}

// With several objectives the LP has one column per objective, so that each can be addressed as a
// single variable. An existing column is reused when it already equals the objective in
// minimization form; otherwise a new column and a defining row are added.
TEST(FloatsRepairLinearizationTest, TwoObjectivesGetObjectiveColumns) {
  KernelSketch k;
  const NodeIndex b = k.boolean();
  const NodeIndex x = k.real(0, 10), y = k.real(0, 10);
  k.constraint(kind::kDoubleGeq, k.sum({x, y}), k.add(kind::kProduct, kInt, 0, 4, {b}, {}, 4));
  k.objective(x);
  k.objective(k.scalarSum({x, y}, {1, 2}), true);
  const auto kernel = k.build();
  const FloatsRepairParameters parameters;
  const FloatsRepairLpModel model(*kernel, parameters);
  ASSERT_EQ(model.status, FloatsRepairActivation::Activated);
  const FloatsRepairLpMatrix& lp = *model.lp;
  EXPECT_EQ(model.nbCompleteObjectives, 2);
  ASSERT_EQ(lp.objectiveColumns.size(), 2u);
  // A single positive weight keeps the column; -(x + 2y) gets z and a row.
  EXPECT_EQ(lp.objectiveColumns[0], model.columnOfNode[x]);
  const std::int32_t z = lp.objectiveColumns[1];
  // The new column is free in both directions, because its value is imposed by its row and not by
  // bounds of its own.
  EXPECT_TRUE(std::isinf(lp.columnLower[static_cast<std::size_t>(z)]));
  EXPECT_TRUE(std::isinf(lp.columnUpper[static_cast<std::size_t>(z)]));
  // The defining row is the last one added. It reads -z - x - 2y = 0, that is z = -(x + 2y), and
  // minimizing z maximizes x + 2y.
  const std::int32_t row = lp.nbRows - 1;
  EXPECT_DOUBLE_EQ(constantCoefficient(lp, row, z), -1);
  EXPECT_DOUBLE_EQ(constantCoefficient(lp, row, model.columnOfNode[x]), -1);
  EXPECT_DOUBLE_EQ(constantCoefficient(lp, row, model.columnOfNode[y]), -2);
  // z occurs in its defining row and in no other.
  EXPECT_EQ(lp.rowsOfColumn[static_cast<std::size_t>(z)], std::set<std::int32_t>{row});
}

TEST(FloatsRepairLinearizationTest, TwoFixedBoundsOnOneSumBothHold) {
  // Two fixed bounds on one sum (a constant above, y below): both hold in
  // the LP, so its optimum follows y.
  KernelSketch k;
  const NodeIndex y = k.integer(0, 9);
  const NodeIndex x = k.real(0, 10), w = k.real(0, 10);
  const NodeIndex s = k.sum({x, w});
  // The weight 0.5 on x makes the optimum unique: with s limited to y, the best choice is x = 0
  // and w = y, for a value of -y.
  k.objective(k.scalarSum({s, x}, {-1, 0.5}));
  const NodeIndex outer = k.sum({s, k.real(0, 1)});
  k.constraint(kind::kDoubleLeq, outer, k.constant(30));
  k.constraint(kind::kDoubleLeq, s, y);
  const auto kernel = k.build();
  const FloatsRepairParameters parameters;
  const FloatsRepairLpModel model(*kernel, parameters);
  ASSERT_EQ(model.status, FloatsRepairActivation::Activated);
  for (double yValue : {2.0, 7.0}) {
    Dag dag(*kernel, nullptr, DagSettings{});
    dag.setScalarValue(y, yValue);
    dag.commit();
    DagLoadValues values(dag);
    values.setMatrix(*model.lp);
    mipsolver::MipSolver solver;
    loadLp(model, values, solver);
    // The objective set below puts no cost on violation columns, so violations are ruled out
    // beforehand; otherwise the bound could be broken for free.
    forbidViolations(model, solver);
    for (const auto& [column, weight] : model.lp->objectiveCoefficients.at(0)) {
      solver.setObjectiveCoefficient(column, weight);
    }
    solver.Optimize();
    ASSERT_EQ(solver.getStatus(), mipsolver::SolveStatus::Optimal);
    const double xs = solver.getVariableValue(model.columnOfNode[x]);
    const double ws = solver.getVariableValue(model.columnOfNode[w]);
    EXPECT_LE(xs + ws, yValue + 1e-7);
    // For y = 2 the optimum is -2 and for y = 7 it is -7. If only the limit of 30 held, x = w = 10
    // would give -20 + 5 = -15 in both rounds.
    EXPECT_NEAR(solver.getObjectiveValue(), -yValue, 1e-7);
  }
}

TEST(FloatsRepairLinearizationTest, StockLevelZeroOfAProductIsTiedToTheProduct) {
  // Level 0 is 2x (a one-child product), level 1 adds y; the levels stay in
  // [0, 6]. Maximizing x must stop at 3.
  KernelSketch k;
  const NodeIndex b = k.boolean();
  const NodeIndex x = k.real(0, 10), y = k.real(-2, 2);
  const NodeIndex twice = k.product({x}, 2);
  const NodeIndex flow1 = k.sum({y});
  const NodeIndex stock = k.stock({twice, flow1}, {0, 0}, {6, 6});
  // At b = 1 this limit is 20, while x + y is at most 12, so only the stock can hold x back.
  k.constraint(kind::kDoubleLeq, k.sum({y, x}), k.add(kind::kProduct, kInt, 0, 20, {b}, {}, 20));
  k.objective(x, true);
  const auto kernel = k.build();
  const FloatsRepairParameters parameters;
  const FloatsRepairLpModel model(*kernel, parameters);
  ASSERT_EQ(model.status, FloatsRepairActivation::Activated);
  const FloatsRepairLpMatrix& lp = *model.lp;
  // Row 0 is level 0: -L0 + 2x = 0 with a level column of its own.
  const std::int32_t xColumn = model.columnOfNode[x];
  EXPECT_DOUBLE_EQ(constantCoefficient(lp, 0, xColumn), 2);
  std::int32_t levelColumn = -1;
  for (const auto& [key, terms] : lp.entries) {
    // Looks in row 0 for the entry with coefficient -1. Violation columns are skipped because one
    // of them could carry the same coefficient and be mistaken for the level.
    if (key.first == 0 && constantCoefficient(lp, 0, key.second) == -1 &&
        std::find(lp.violationColumns.begin(), lp.violationColumns.end(), key.second) == lp.violationColumns.end()) {
      levelColumn = key.second;
    }
  }
  ASSERT_GE(levelColumn, 0);
  // Level and x need separate columns: the level is bounded by [0, 6], x by [0, 10], and they
  // differ by the factor 2.
  EXPECT_NE(levelColumn, xColumn);
  EXPECT_EQ(lp.columnLower[static_cast<std::size_t>(levelColumn)], 0);
  EXPECT_EQ(lp.columnUpper[static_cast<std::size_t>(levelColumn)], 6);
  EXPECT_TRUE(model.nodeHasColumn.test(stock));

  Dag dag(*kernel, nullptr, DagSettings{});
  dag.setScalarValue(b, 1);
  dag.commit();
  DagLoadValues values(dag);
  values.setMatrix(lp);
  mipsolver::MipSolver solver;
  loadLp(model, values, solver);
  forbidViolations(model, solver);
  for (const auto& [column, weight] : lp.objectiveCoefficients.at(0)) solver.setObjectiveCoefficient(column, weight);
  solver.Optimize();
  ASSERT_EQ(solver.getStatus(), mipsolver::SolveStatus::Optimal);
  // Level 0 allows 2x <= 6, so x stops at 3. Level 1 does not cut deeper, since y can be 0 or
  // negative there. Without the tie between level and product, x could rise to 10.
  EXPECT_NEAR(solver.getVariableValue(xColumn), 3, 1e-7);
}

TEST(FloatsRepairLinearizationTest, StockLevelZeroOfAChildWithAColumnKeepsItsBounds) {
  // Two stocks start from the same sum s = x: the second's level 0 must
  // still hold s within its own bounds [0, 2].
  KernelSketch k;
  const NodeIndex b = k.boolean();
  const NodeIndex x = k.real(0, 10);
  const NodeIndex s = k.sum({x});
  k.stock({s}, {0}, {10});
  // This stock meets a sum that already serves the first one. Its tighter range must still be
  // applied, in addition to [0, 10].
  k.stock({s}, {0}, {2});
  k.constraint(kind::kDoubleLeq, k.sum({x, k.real(0, 1)}), k.add(kind::kProduct, kInt, 0, 20, {b}, {}, 20));
  k.objective(x, true);
  const auto kernel = k.build();
  const FloatsRepairParameters parameters;
  const FloatsRepairLpModel model(*kernel, parameters);
  ASSERT_EQ(model.status, FloatsRepairActivation::Activated);
  Dag dag(*kernel, nullptr, DagSettings{});
  dag.setScalarValue(b, 1);
  dag.commit();
  DagLoadValues values(dag);
  values.setMatrix(*model.lp);
  mipsolver::MipSolver solver;
  loadLp(model, values, solver);
  forbidViolations(model, solver);
  for (const auto& [column, weight] : model.lp->objectiveCoefficients.at(0)) solver.setObjectiveCoefficient(column, weight);
  solver.Optimize();
  ASSERT_EQ(solver.getStatus(), mipsolver::SolveStatus::Optimal);
  // The second stock gives x <= 2. If its bounds were dropped because s was already handled, the
  // maximum would be 10.
  EXPECT_NEAR(solver.getVariableValue(model.columnOfNode[x]), 2, 1e-7);
}

// fun_sum(collection, function(i, i * x)) <= 7.
struct FunctionSumModel {
  KernelSketch k;
  NodeIndex b, x, list, sumNode;
  // With overRange false the function is summed over the list itself; with true it is summed over
  // range(2, count(list)). All else is the same, so the two tests differ only in the collection.
  explicit FunctionSumModel(bool overRange) {
    b = k.boolean();
    x = k.real(0, 10);
    list = k.list(5);
    NodeIndex collection = list;
    if (overRange) {
      const NodeIndex count = k.add(kind::kCount, kInt, 0, 5, {list});
      collection = k.add(kind::kRange, kInt, 0, 0, {k.constant(2, kInt), count});
    }
    const NodeIndex i = k.add(kind::kFunArg, kInt, 0, 5);
    const NodeIndex body = k.add(kind::kProduct, kDbl, -kInf, kInf, {i, x}, {}, 1);
    // The function node takes its argument first and its body second; the body i * x refers to
    // that same argument node.
    const NodeIndex f = k.add(kind::kFunction, kDbl, -kInf, kInf, {i, body});
    sumNode = k.add(kind::kFunSum, kDbl, -kInf, kInf, {collection, f});
    k.constraint(kind::kDoubleLeq, sumNode, k.constant(7));
    k.objective(k.scalarSum({x, b}, {-1, 1}));
  }
};

TEST(FloatsRepairLinearizationTest, FunctionSumIsUnrolledOverEveryPosition) {
  FunctionSumModel m(false);
  const auto kernel = m.k.build();
  const FloatsRepairParameters parameters;
  const FloatsRepairLpModel model(*kernel, parameters);
  ASSERT_EQ(model.status, FloatsRepairActivation::Activated);
  // Entries are keyed by row, then column. The whole function sum lands in one entry, because each
  // element of the list multiplies the same float x.
  const auto it = model.lp->entries.find({0, model.columnOfNode[m.x]});
  ASSERT_NE(it, model.lp->entries.end());
  std::vector<std::uint32_t> positions;
  for (const MatrixTerm& t : it->second) {
    EXPECT_EQ(t.kind, MatrixTerm::kElementValue);
    EXPECT_EQ(t.node, m.list);
    // The element's value is also its multiplier in i * x, so the term for position p has
    // coefficient p, and 0 keeps a term despite its coefficient of 0.
    EXPECT_DOUBLE_EQ(t.coefficient, static_cast<double>(t.position)) << termsText(it->second);
    positions.push_back(t.position);
  }
  EXPECT_EQ(positions, (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(model.variadicCoefficients->size(), 5u);

  // With L holding 1 and 3 the row reads (1 + 3) x <= 7.
  Dag dag(*kernel, nullptr, DagSettings{});
  dag.commit();
  DagLoadValues values(dag);
  values.setMatrix(*model.lp);
  // The list's content is supplied directly to the loaded values instead of through the DAG. Terms
  // whose element is absent count for nothing, which leaves 1 + 3 = 4.
  values.contents[m.list] = {1, 3};
  std::vector<std::int32_t> rows, columns;
  std::vector<double> coefficients;
  model.lp->currentCoefficients(values, rows, columns, coefficients);
  for (std::size_t e = 0; e < rows.size(); ++e) {
    if (rows[e] == 0 && columns[e] == model.columnOfNode[m.x]) {
      EXPECT_DOUBLE_EQ(coefficients[e], 4);
    }
  }
}

// fun_sum(S, function(i, a[i])) >= 1 with a = [x0, n, x2], n an integer
// decision: the fixed element gets a column fixed at n's value.
TEST(FloatsRepairLinearizationTest, FixedArrayElementGetsAFixedColumn) {
  KernelSketch k;
  const NodeIndex x0 = k.real(0, 3), n = k.integer(0, 5), x2 = k.real(0, 3);
  const NodeIndex set = k.set(3);
  const NodeIndex array = k.add(kind::kArray, kDbl, 0, 5, {x0, n, x2});
  const NodeIndex i = k.add(kind::kFunArg, kInt, 0, 3);
  const NodeIndex element = k.add(kind::kAt, kDbl, 0, 5, {array, i});
  const NodeIndex f = k.add(kind::kFunction, kDbl, -kInf, kInf, {i, element});
  k.constraint(kind::kDoubleGeq, k.add(kind::kFunSum, kDbl, -kInf, kInf, {set, f}), k.constant(1));
  k.objective(k.sum({x0, x2}));
  const auto kernel = k.build();
  FloatsRepairParameters parameters;
  // With the nonlinear solver disabled, a failed linearization would show up as
  // LinearizationFailed and could not pass as an activated nonlinear model.
  parameters.nlpEnabled = false;
  const FloatsRepairLpModel model(*kernel, parameters);
  ASSERT_EQ(model.status, FloatsRepairActivation::Activated);
  const ColumnBoundDescriptor* d = descriptorOfNode(model, n);
  ASSERT_NE(d, nullptr);
  // Having n on both sides fixes the column at n's value, so the matrix entry only has to say
  // whether the element is taken.
  EXPECT_EQ(d->lowerNodes, std::vector<NodeIndex>{n});
  EXPECT_EQ(d->upperNodes, std::vector<NodeIndex>{n});
  const auto it = model.lp->entries.find({0, d->column});
  ASSERT_NE(it, model.lp->entries.end());
  ASSERT_EQ(it->second.size(), 1u);
  // n is element 1 of the array, so its column counts with weight 1 exactly when the set contains
  // 1. The row then receives n's current value from the fixed column.
  EXPECT_EQ(it->second[0], MatrixTerm::elementValue(1, set, 1));
}

// A sum over range(2, count(L)) runs over positions below L's size, not
// over L's values: weighting position p by the presence of value p in L
// would be wrong (L = [4] gives an empty range but holds 4), so the
// linearization refuses it.
TEST(FloatsRepairLinearizationTest, FunctionSumOverARangeToACountIsNotLinearized) {
  FunctionSumModel m(true);
  const auto kernel = m.k.build();
  FloatsRepairParameters parameters;
  parameters.nlpEnabled = false;
  const FloatsRepairLpModel model(*kernel, parameters);
  EXPECT_EQ(model.status, FloatsRepairActivation::LinearizationFailed);
  // The function sum is used by the constraint alone, so its first parent is that constraint,
  // which is again the node reported for the failure.
  EXPECT_EQ(model.failingNode, static_cast<std::int32_t>(kernel->parentsOf(m.sumNode)[0]));
}

// fun_sum(S, function(i, c[i] + x[i])) <= 9 with c a constant (or compact)
// array and x an array of floats.
TEST(FloatsRepairLinearizationTest, ConstantArrayElementScalesAUnitColumn) {
  const std::vector<double> c = {1.5, 2, -1, 4};
  // Both rounds describe the same four values; only the storage of the array differs, and with it
  // the expected outcome.
  for (const bool compact : {false, true}) {
    SCOPED_TRACE(compact ? "compact array" : "constant array");
    KernelSketch k;
    const NodeIndex b = k.boolean();
    std::vector<NodeIndex> xs;
    for (int j = 0; j < 4; ++j) xs.push_back(k.real(0, 3));
    const NodeIndex set = k.set(4);
    NodeIndex table;
    if (compact) {
      auto runs = std::make_unique<NodeCompactArrayStructure>();
      runs->runs = {{0, 1.5}, {1, 2}, {2, -1}, {3, 4}, {4, 0}};
      // The run structure is moved into the node, so the local pointer is empty after this call.
      table = k.add(kind::kCompactArray, kDbl, -1, 4, {}, {}, 0, false, std::move(runs));
    } else {
      table = k.add(kind::kConstArray, kDbl, -1, 4, {}, c);
    }
    const NodeIndex floats = k.add(kind::kArray, kDbl, 0, 3, xs);
    const NodeIndex i = k.add(kind::kFunArg, kInt, 0, 4);
    const NodeIndex ci = k.add(kind::kAt, kDbl, -1, 4, {table, i});
    const NodeIndex xi = k.add(kind::kAt, kDbl, 0, 3, {floats, i});
    const NodeIndex body = k.sum({ci, xi});
    const NodeIndex f = k.add(kind::kFunction, kDbl, -kInf, kInf, {i, body});
    const NodeIndex total = k.add(kind::kFunSum, kDbl, -kInf, kInf, {set, f});
    k.constraint(kind::kDoubleLeq, total, k.constant(9));
    k.objective(k.scalarSum({xs[0], xs[1], xs[2], xs[3], b}, {-1, -1, -1, -1, 1}));
    const auto kernel = k.build();
    FloatsRepairParameters parameters;
    parameters.nlpEnabled = false;
    const FloatsRepairLpModel model(*kernel, parameters);
    if (compact) {
      EXPECT_EQ(model.status, FloatsRepairActivation::LinearizationFailed);
      // The compact array is not linearized, so there is no matrix to look at in this round.
      continue;
    }
    ASSERT_EQ(model.status, FloatsRepairActivation::Activated);
    const FloatsRepairLpMatrix& lp = *model.lp;
    std::int32_t unit = -1;
    for (std::int32_t col = 0; col < lp.nbColumns; ++col) {
      // The unit column is found by its bounds [1, 1], which no x can have, as they range over [0,
      // 3].
      if (lp.columnLower[static_cast<std::size_t>(col)] == 1 && lp.columnUpper[static_cast<std::size_t>(col)] == 1) {
        unit = col;
      }
    }
    ASSERT_GE(unit, 0);
    const auto it = lp.entries.find({0, unit});
    ASSERT_NE(it, lp.entries.end());
    // The constants of all four positions gather on the one unit column, one term per position,
    // while each x keeps its own column.
    ASSERT_EQ(it->second.size(), 4u);
    for (const MatrixTerm& t : it->second) {
      EXPECT_EQ(t.kind, MatrixTerm::kElementValue);
      EXPECT_EQ(t.node, set);
      // The term for position p is weighted by c[p], for instance -1 at position 2, and counts
      // only when the set contains p.
      EXPECT_DOUBLE_EQ(t.coefficient, c[t.position]);
    }
    EXPECT_EQ(model.variadicCoefficients->size(), 4u);

    // With S = {1, 3}: the row reads 2 + 4 + x1 + x3 <= 9.
    Dag dag(*kernel, nullptr, DagSettings{});
    dag.commit();
    DagLoadValues values(dag);
    values.setMatrix(lp);
    // The set is given as {1, 3}, so the unit column receives c[1] + c[3] = 2 + 4 = 6.
    values.contents[set] = {1, 3};
    std::vector<std::int32_t> rows, columns;
    std::vector<double> coefficients;
    lp.currentCoefficients(values, rows, columns, coefficients);
    for (std::size_t e = 0; e < rows.size(); ++e) {
      if (rows[e] != 0) continue;
      if (columns[e] == unit) {
        EXPECT_DOUBLE_EQ(coefficients[e], 6);
      }
      for (std::size_t j = 0; j < xs.size(); ++j) {
        if (columns[e] == model.columnOfNode[xs[j]]) {
          // Elements 1 and 3 are in the set, so x1 and x3 weigh 1; an entry for x0 or x2 has to
          // read 0.
          EXPECT_DOUBLE_EQ(coefficients[e], j == 1 || j == 3 ? 1 : 0);
        }
      }
    }
  }
}

}  // namespace lp_model_test
}  // namespace vorlan
