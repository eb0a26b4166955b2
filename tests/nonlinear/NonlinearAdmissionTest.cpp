/*
 * Checks which presolve graphs the two engines switched by the "minlp" and "nlp" parameters
 * accept, and what a refusal looks like: a false answer, a line on the Minlp trace channel or a
 * null DFF. Most tests build a LinearModel, change it through a table entry or directly, and
 * question it with a fresh Parameters object. The checks fall into stages: admission of the graph,
 * its linearity, its size, whether its collections can be linearized, and finally whether a built
 * DFF suits an engine. Expected sizes are recounted here by sizeOf and coefficientsOf, so that the
 * limits are tested exactly at their edge.
 */
#include "nonlinear/NonlinearAdmission.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "model/NodeKinds.h"
#include "nonlinear/dff/LightDff.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDag.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace nonlinear_admission_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Collects whatever the trace channels write into one string, so a test can compare the complete
// log; an empty string shows that nothing was written.
class TextHandler final : public TraceHandler {
public:
  // The text arrives with an explicit length, so the append does not depend on a terminating zero.
  void write(const char* data, std::int32_t length) override { text.append(data, static_cast<std::size_t>(length)); }
  std::string text;
};

// Registers the parameters on construction, so that a test can set them by name at once and
// overrides just the ones it examines.
struct Parameters {
  Parameters() { values.registerParameters(); }
  BParameters values{nullptr};
};

// Equal bounds such as [3, 3] make a fixed decision, which the continuous admission accepts even
// for an integer, while it refuses one in [0, 1].
PNode decision(PDag& dag, NodeKind k, SubValueType s, double lo, double hi) {
  const PNode x = dag.addNode(k, s);
  dag.setBoundColumns(x.index, lo, hi);
  return x;
}

PNode floatVar(PDag& dag, double lo = 0, double hi = 10) {
  return decision(dag, kind::kFloat, subvalue::kFloat, lo, hi);
}

// Links the operands in list order, which matters for divisions and comparisons: {x, 3} reads as x
// / 3 and {3, x} as 3 / x.
PNode nodeOf(PDag& dag, NodeKind k, SubValueType s, std::initializer_list<PNode> operands) {
  const PNode n = dag.addNode(k, s);
  for (PNode o : operands) n.addOperand(o);
  return n;
}

// 2x + 3y (a float scalar_sum) over x, y in [0, 10], minimised, and the
// constraint x + y <= 5: 6 nodes, 6 operand links, 2 coefficients.
struct LinearModel {
  LinearModel() {
    x = floatVar(dag);
    y = floatVar(dag);
    objective = nodeOf(dag, kind::kScalarSum, subvalue::kFloat, {x, y});
    // Coefficients pair with operands by position, 2 with x and 3 with y. The linearity rows below
    // therefore append one coefficient with each term they add to the objective.
    objective.addCoefficient(2);
    objective.addCoefficient(3);
    // The exact range of 2x + 3y over the box: 0 at the lower corner and 2 * 10 + 3 * 10 = 50 at
    // the upper one. The table of admissions overwrites these two bounds to provoke refusals.
    dag.setBoundColumns(objective.index, 0, 50);
    dag.addObjective(objective, 0);
    const PNode sum = nodeOf(dag, kind::kSum, subvalue::kFloat, {x, y});
    const PNode five = dag.addFloatConstant(5);
    constraint = nodeOf(dag, kind::kDoubleLeq, subvalue::kBool, {sum, five});
    dag.addConstraint(constraint);
  }
  // The PNode members are handles into this graph: adding an operand through one of them changes
  // the graph itself. This is why the edits take the whole model by reference.
  PDag dag;
  PNode x, y, objective, constraint;
};

// What admitMinlpModel answers and logs, with "minlp" verbosity 1.
std::pair<bool, std::string> minlpAdmission(const PDag& dag, const BParameters& parameters) {
  // The handler is declared before the context that keeps its address, and the scope comes last.
  // Locals end in reverse order, so the context is uninstalled before the objects it refers to go
  // away.
  TextHandler handler;
  TraceContext context;
  context.channel(TraceChannel::Minlp) = {1, &handler};
  ScopedTraceContext scope(&context);
  const bool admitted = admitMinlpModel(dag, parameters);
  return {admitted, handler.text};
}

// One row: a change applied to a fresh LinearModel and the expected answers of both admissions. A
// nonempty log text goes with a refusal by the mixed-integer admission, an empty one with its
// acceptance.
struct AdmissionCase {
  std::string name;
  std::function<void(LinearModel&)> edit;
  bool minlp;
  std::string minlpLog;  // without the channel tag
  bool nlp;
};

TEST(NonlinearAdmissionTest, AdmissionTable) {
  // The extreme-value rows depend on whether the whole range lies at or beyond 1e32 in magnitude:
  // [1e32, 1e33] is refused, while [-inf, -9e31] still reaches -9e31 and passes. The crossed range
  // [2e32, -2e32] passes as well. These rows concern the mixed-integer engine alone; the
  // continuous one admits them. A missing objective or a non-finite coefficient on a float node
  // stops both engines.
  const std::vector<AdmissionCase> cases = {
      {"linear float model", [](LinearModel&) {}, true, "", true},
      {"two objectives",
       [](LinearModel& m) {
         // A second objective is acceptable to the mixed-integer engine but not to the continuous
         // one.
         const PNode second = nodeOf(m.dag, kind::kSum, subvalue::kFloat, {m.x, m.y});
         m.dag.addObjective(second, 1);
       },
       true, "", false},
      {"no objective", [](LinearModel& m) { m.dag.mutableObjectives().clear(); }, false, "abort due to no objectives",
       false},
      {"objective bounds [2e32, inf]", [](LinearModel& m) { m.dag.setBoundColumns(m.objective.index, 2e32, kInf); },
       false, "abort due to extreme optimal value", true},
      {"objective bounds [1e32, 1e33]", [](LinearModel& m) { m.dag.setBoundColumns(m.objective.index, 1e32, 1e33); },
       false, "abort due to extreme optimal value", true},
      {"objective bounds [-inf, -1e32]", [](LinearModel& m) { m.dag.setBoundColumns(m.objective.index, -kInf, -1e32); },
       false, "abort due to extreme optimal value", true},
      {"objective bounds [-inf, -9e31]", [](LinearModel& m) { m.dag.setBoundColumns(m.objective.index, -kInf, -9e31); },
       true, "", true},
      {"empty objective bounds [2e32, -2e32]",
       [](LinearModel& m) { m.dag.setBoundColumns(m.objective.index, 2e32, -2e32); }, true, "", true},
      {"NaN coefficient on a float node",
       [](LinearModel& m) { m.dag.mutableCoefficients(m.objective.index)[1] = kNaN; }, false,
       "abort due to nan coefficients", false},
      {"infinite coefficient on a float node",
       [](LinearModel& m) { m.dag.mutableCoefficients(m.objective.index)[0] = -kInf; }, false,
       "abort due to nan coefficients", false},
      {"NaN coefficient on an integer node",
       [](LinearModel& m) {
         // Fixed to [3, 3] so that the integer decision itself gives the continuous engine no
         // reason to refuse; with [0, 1] the row could not show that a NaN on an integer node is
         // ignored.
         const PNode i = decision(m.dag, kind::kInteger, subvalue::kInt, 3, 3);
         const PNode s = nodeOf(m.dag, kind::kScalarSum, subvalue::kInt, {i});
         s.addCoefficient(kNaN);
       },
       true, "", true},
      {"integer decision fixed to [3, 3]",
       [](LinearModel& m) { m.objective.addOperand(decision(m.dag, kind::kInteger, subvalue::kInt, 3, 3)); }, true, "",
       true},
      {"integer decision in [0, 1]",
       [](LinearModel& m) { m.objective.addOperand(decision(m.dag, kind::kInteger, subvalue::kInt, 0, 1)); }, true, "",
       false},
      {"boolean decision in [0, 1]",
       [](LinearModel& m) { m.objective.addOperand(decision(m.dag, kind::kBoolean, subvalue::kBool, 0, 1)); }, true, "",
       false},
      {"boolean decision fixed to [1, 1]",
       [](LinearModel& m) { m.objective.addOperand(decision(m.dag, kind::kBoolean, subvalue::kBool, 1, 1)); }, true, "",
       true},
      {"a list decision", [](LinearModel& m) { m.dag.addNode(kind::kList, subvalue::kInt); }, true, "", false},
      {"a black-box evaluation", [](LinearModel& m) { nodeOf(m.dag, kind::kBlackBoxEval, subvalue::kFloat, {m.x}); },
       true, "", false},
  };
  // Each row gets its own model and parameters, so an edit cannot influence the next row.
  for (const AdmissionCase& c : cases) {
    SCOPED_TRACE(c.name);
    LinearModel m;
    c.edit(m);
    Parameters p;
    const auto [admitted, log] = minlpAdmission(m.dag, p.values);
    EXPECT_EQ(admitted, c.minlp);
    // The comparison covers the tag and the line end, so a second message after the expected one
    // would fail the row too.
    EXPECT_EQ(log, c.minlpLog.empty() ? "" : "<minlp> " + c.minlpLog + "\n");
    EXPECT_EQ(admitNlpModel(m.dag, p.values), c.nlp);
    // Only the refusal of the mixed-integer admission is written.
    TextHandler handler;
    // Verbosity 3 on both channels, above the 1 used by minlpAdmission, lets messages of a more
    // detailed level show up as well.
    TraceContext context;
    context.channel(TraceChannel::Minlp) = {3, &handler};
    context.channel(TraceChannel::Nlp) = {3, &handler};
    // This scope lasts to the end of the row, so the DFF creations below run inside it. The text
    // is compared before them, so whatever they write has no effect on the check.
    ScopedTraceContext scope(&context);
    admitNlpModel(m.dag, p.values);
    EXPECT_EQ(handler.text, "");
    // A refused model has no DFF (an admitted one may still not suit the
    // engine's DFF, see below).
    if (!c.nlp) {
      EXPECT_EQ(createNlpDff(m.dag, p.values), nullptr);
    }
    if (!c.minlp) {
      EXPECT_EQ(createMinlpDff(m.dag, p.values), nullptr);
    }
  }
}

// The admitted float model becomes a DFF of one node per graph node for
// both engines.
TEST(NonlinearAdmissionTest, AnAdmittedModelBecomesADff) {
  LinearModel m;
  Parameters p;
  const std::unique_ptr<LightDff> nlp = createNlpDff(m.dag, p.values);
  const std::unique_ptr<LightDff> minlp = createMinlpDff(m.dag, p.values);
  // Fatal checks, because the lines below dereference both pointers.
  ASSERT_NE(nlp, nullptr);
  ASSERT_NE(minlp, nullptr);
  EXPECT_EQ(nlp->nbNodes, m.dag.nodeCount());
  EXPECT_EQ(minlp->nbNodes, m.dag.nodeCount());
  EXPECT_EQ(nlp->nbObjectives, 1u);
  EXPECT_EQ(nlp->nbConstraints, 1u);
  // Comparing with the empty text instead of testing a flag makes a failure print the violation
  // that was found.
  EXPECT_EQ(nlp->invariantViolation(), "");
  EXPECT_EQ(minlp->isLp, 1);
  EXPECT_TRUE(minlpDffApplicable(minlp.get(), p.values));
  // A linear program is left to the mixed-integer engine's simplex, unless
  // that engine stays out or the interior point is asked for.
  EXPECT_FALSE(nlpDffApplicable(nlp.get(), p.values));
  // Values of the two engine switches: 0 turns an engine off, 1 is the normal choice and 2 forces
  // it.
  struct Switches {
    std::int64_t nlp;
    std::int64_t minlp;
    bool applicable;
  };
  // For this linear program, "nlp" 2 or "minlp" 0 hands the work to the continuous engine. With
  // "nlp" 0 that engine stays out even though the other one is off too.
  for (const Switches& s : {Switches{1, 1, false}, Switches{2, 1, true}, Switches{1, 0, true}, Switches{0, 0, false}}) {
    SCOPED_TRACE(testing::Message() << "nlp " << s.nlp << ", minlp " << s.minlp);
    Parameters q;
    q.values.setInt("nlp", s.nlp);
    q.values.setInt("minlp", s.minlp);
    EXPECT_EQ(nlpDffApplicable(nlp.get(), q.values), s.applicable);
  }
}

TEST(NonlinearAdmissionTest, MinlpSizeRefusalIsLoggedAndSkippedAboveOne) {
  LinearModel m;
  // x * y makes the model nonlinear: "minlpSizeLimit" applies.
  const PNode product = nodeOf(m.dag, kind::kProduct, subvalue::kFloat, {m.x, m.y});
  // The graph now has 7 nodes and 9 links: the product adds one node, its own two links and the
  // link from the objective.
  m.objective.addOperand(product);
  m.objective.addCoefficient(1);
  Parameters p;
  // The size 7 + 9 = 16 exceeds 10, so the refusal comes from the size and not from the content of
  // the model.
  p.values.setInt("minlpSizeLimit", 10);
  EXPECT_EQ(minlpAdmission(m.dag, p.values), std::make_pair(false, std::string("<minlp> abort due to problem size\n")));
  EXPECT_EQ(createMinlpDff(m.dag, p.values), nullptr);
  // The limit of 10 is still in place; forcing the engine is what lets the same graph through,
  // without a log line.
  p.values.setInt("minlp", 2);
  EXPECT_EQ(minlpAdmission(m.dag, p.values), std::make_pair(true, std::string()));
  EXPECT_NE(createMinlpDff(m.dag, p.values), nullptr);
}

// One row: a term added to the objective or a further constraint, and whether isLinearModel should
// still answer true.
struct LinearityCase {
  std::string name;
  std::function<void(LinearModel&)> edit;
  bool linear;
};

TEST(NonlinearAdmissionTest, LinearModelTable) {
  const std::vector<LinearityCase> cases = {
      {"sums and a leq constraint", [](LinearModel&) {}, true},
      {"3 / x",
       [](LinearModel& m) {
         // The variable is the denominator, so this is not linear. The next row swaps the operands
         // and gets x times a fixed 1/3.
         m.objective.addOperand(nodeOf(m.dag, kind::kDoubleDivide, subvalue::kFloat, {m.dag.addFloatConstant(3), m.x}));
         m.objective.addCoefficient(1);
       },
       false},
      {"x / 3",
       [](LinearModel& m) {
         m.objective.addOperand(nodeOf(m.dag, kind::kDoubleDivide, subvalue::kFloat, {m.x, m.dag.addFloatConstant(3)}));
         m.objective.addCoefficient(1);
       },
       true},
      {"x / exp(2)",
       [](LinearModel& m) {
         // No decision lies below exp(2), so it is a fixed divisor although it is not a constant
         // node. The row exp(x) shows that the operator itself is not linear over a variable.
         const PNode e = nodeOf(m.dag, kind::kDoubleExp, subvalue::kFloat, {m.dag.addFloatConstant(2)});
         m.objective.addOperand(nodeOf(m.dag, kind::kDoubleDivide, subvalue::kFloat, {m.x, e}));
         m.objective.addCoefficient(1);
       },
       true},
      {"exp(x)",
       [](LinearModel& m) {
         m.objective.addOperand(nodeOf(m.dag, kind::kDoubleExp, subvalue::kFloat, {m.x}));
         m.objective.addCoefficient(1);
       },
       false},
      {"2 * x",
       [](LinearModel& m) {
         // A product stays linear while at most one factor varies: 2 * x passes here and x * y
         // fails in the next row.
         m.objective.addOperand(nodeOf(m.dag, kind::kProduct, subvalue::kFloat, {m.dag.addFloatConstant(2), m.x}));
         m.objective.addCoefficient(1);
       },
       true},
      {"x * y",
       [](LinearModel& m) {
         m.objective.addOperand(nodeOf(m.dag, kind::kProduct, subvalue::kFloat, {m.x, m.y}));
         m.objective.addCoefficient(1);
       },
       false},
      {"a constraint read by another expression",
       [](LinearModel& m) {
         // As a root constraint x + y <= 5 is linear. Read by the objective, it becomes a 0/1
         // value that jumps where the sum passes 5, which no linear term expresses.
         m.objective.addOperand(m.constraint);
         m.objective.addCoefficient(1);
       },
       false},
      {"a comparison, not a constraint, in the objective",
       [](LinearModel& m) {
         m.objective.addOperand(nodeOf(m.dag, kind::kDoubleLeq, subvalue::kBool, {m.x, m.y}));
         m.objective.addCoefficient(1);
       },
       false},
      {"an eq constraint over integers",
       [](LinearModel& m) {
         const PNode i = decision(m.dag, kind::kInteger, subvalue::kInt, 0, 4);
         // The decision ranges over the integers 0 to 4, so linear here does not mean continuous:
         // integer linear models count too.
         const PNode eq = nodeOf(m.dag, kind::kEq, subvalue::kBool, {i, m.dag.addIntConstant(2)});
         m.dag.addConstraint(eq);
       },
       true},
      {"a strict constraint",
       [](LinearModel& m) {
         // Both sides are linear, yet the strict comparison is not accepted, unlike the leq
         // constraint of the base model.
         m.dag.addConstraint(nodeOf(m.dag, kind::kDoubleLt, subvalue::kBool, {m.x, m.y}));
       },
       false},
      {"a boolean decision as a constraint",
       [](LinearModel& m) { m.dag.addConstraint(decision(m.dag, kind::kBoolean, subvalue::kBool, 0, 1)); }, false},
  };
  for (const LinearityCase& c : cases) {
    SCOPED_TRACE(c.name);
    LinearModel m;
    c.edit(m);
    EXPECT_EQ(isLinearModel(m.dag), c.linear);
  }
}

// Recounts the size that the limits are compared with, one per node and one per operand link. The
// untouched LinearModel gives 6 + 6 = 12.
std::uint64_t sizeOf(const PDag& dag) {
  std::uint64_t size = dag.nodeCount();
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) size += dag.operands(i).size();
  return size;
}

// Totals the coefficients over the whole graph; the untouched LinearModel gives 2, both from its
// objective.
std::uint64_t coefficientsOf(const PDag& dag) {
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) total += dag.coefficients(i).size();
  return total;
}

// The size is nodes + operand links; coefficients may reach 10 times the
// limit.
TEST(NonlinearAdmissionTest, SizeLimitsAreInclusive) {
  LinearModel m;
  // x * y in the objective: nonlinear, so "minlpSizeLimit" applies.
  m.objective.addOperand(nodeOf(m.dag, kind::kProduct, subvalue::kFloat, {m.x, m.y}));
  // The nine links are now three from the objective and two each from the product, the sum and the
  // constraint.
  m.objective.addCoefficient(1);
  ASSERT_EQ(sizeOf(m.dag), 7u + 9u);
  ASSERT_FALSE(isLinearModel(m.dag));
  Parameters p;
  // Moves the limits of both engines together, so that each pair of checks below tests the same
  // number on both.
  const auto setLimits = [&p](std::int32_t limit) {
    p.values.setInt("nlpSizeLimit", limit);
    p.values.setInt("minlpSizeLimit", limit);
  };
  // A limit equal to the size passes and 15, one less, refuses.
  setLimits(16);
  EXPECT_TRUE(withinNlpSizeLimit(m.dag, p.values));
  EXPECT_TRUE(withinMinlpSizeLimit(m.dag, p.values));
  setLimits(15);
  EXPECT_FALSE(withinNlpSizeLimit(m.dag, p.values));
  EXPECT_FALSE(withinMinlpSizeLimit(m.dag, p.values));
  p.values.setInt("nlp", 2);
  p.values.setInt("minlp", 2);
  EXPECT_TRUE(withinNlpSizeLimit(m.dag, p.values));
  EXPECT_TRUE(withinMinlpSizeLimit(m.dag, p.values));
  // Back to the normal setting. With both engines still forced, the coefficient checks below would
  // pass for any count.
  p.values.setInt("nlp", 1);
  p.values.setInt("minlp", 1);

  // A constant carrying coefficients up to 10 times the limit of 17.
  const PNode c = m.dag.addFloatConstant(1);
  // The constant adds one node and no link, which takes the size from 16 to 17.
  ASSERT_EQ(sizeOf(m.dag), 17u);
  // The loop below adds one coefficient at a time and counts those already on the objective, so it
  // stops at exactly 10 * 17 = 170.
  setLimits(17);
  while (coefficientsOf(m.dag) < 170) c.addCoefficient(1);
  EXPECT_TRUE(withinNlpSizeLimit(m.dag, p.values));
  EXPECT_TRUE(withinMinlpSizeLimit(m.dag, p.values));
  // The 171st coefficient leaves the size at 17, so the coefficient count alone causes the
  // refusal.
  c.addCoefficient(1);
  EXPECT_FALSE(withinNlpSizeLimit(m.dag, p.values));
  EXPECT_FALSE(withinMinlpSizeLimit(m.dag, p.values));
}

TEST(NonlinearAdmissionTest, LinearModelsTakeTheirOwnMinlpLimit) {
  // A linear continuous model of 100 nodes and links: "minlpSizeLimit" 10
  // does not apply to it, "minlpLPSizeLimit" does.
  PDag dag;
  const PNode sum = dag.addNode(kind::kSum, subvalue::kFloat);
  for (int k = 0; k < 49; ++k) sum.addOperand(floatVar(dag));
  dag.addObjective(sum, 0);
  // An unread constant that rounds the size up: one sum, 49 variables and this node make 51 nodes,
  // plus 49 links.
  dag.addFloatConstant(0);
  ASSERT_EQ(sizeOf(dag), 100u);  // 51 nodes + 49 links
  ASSERT_TRUE(isLinearModel(dag));
  Parameters p;
  p.values.setInt("minlpSizeLimit", 10);
  EXPECT_TRUE(withinMinlpSizeLimit(dag, p.values));
  // The limit for continuous linear models is inclusive as well: 99 refuses a size of 100 and 100
  // accepts it.
  p.values.setInt("minlpLPSizeLimit", 99);
  EXPECT_FALSE(withinMinlpSizeLimit(dag, p.values));
  p.values.setInt("minlpLPSizeLimit", 100);
  EXPECT_TRUE(withinMinlpSizeLimit(dag, p.values));
  // An integer decision switches to "minlpMILPSizeLimit".
  p.values.setInt("minlpMILPSizeLimit", 100);
  // One more node and one more link take the size from 100 to 102.
  sum.addOperand(decision(dag, kind::kInteger, subvalue::kInt, 0, 3));
  ASSERT_EQ(sizeOf(dag), 102u);
  EXPECT_FALSE(withinMinlpSizeLimit(dag, p.values));
  // The limit for continuous linear models is still 100, below the size of 102. Passing now shows
  // that the integer decision really changed which limit applies.
  p.values.setInt("minlpMILPSizeLimit", 102);
  EXPECT_TRUE(withinMinlpSizeLimit(dag, p.values));
}

// 10 times a limit of 1e9 (or of the largest 32-bit limit) does not wrap:
// a small integer linear model is admitted.
TEST(NonlinearAdmissionTest, TenTimesALargeLimitDoesNotWrap) {
  // Both values fit in 32 bits but their tenfold does not: in 32-bit arithmetic 10 * 2147483647
  // would wrap to -10, which any coefficient count exceeds.
  for (const std::int32_t limit : {1000000000, 2147483647}) {
    SCOPED_TRACE(limit);
    LinearModel m;
    // The open integer range makes this an integer linear model, so that "minlpMILPSizeLimit" is
    // the limit that applies.
    m.objective.addOperand(decision(m.dag, kind::kInteger, subvalue::kInt, 0, 5));
    m.objective.addCoefficient(4);
    ASSERT_TRUE(isLinearModel(m.dag));
    Parameters p;
    // A limit of 1 would refuse this graph, so the admission below also shows that the nonlinear
    // limit is not consulted.
    p.values.setInt("minlpSizeLimit", 1);
    p.values.setInt("minlpMILPSizeLimit", limit);
    p.values.setInt("nlpSizeLimit", limit);
    EXPECT_TRUE(withinMinlpSizeLimit(m.dag, p.values));
    EXPECT_EQ(minlpAdmission(m.dag, p.values), std::make_pair(true, std::string()));
    EXPECT_NE(createMinlpDff(m.dag, p.values), nullptr);
    EXPECT_TRUE(withinNlpSizeLimit(m.dag, p.values));
  }
}

// The number of values of a list is kept in its data set and not in the bound columns, hence the
// cast. The cast is unchecked and relies on the list kind carrying a DomainSizeDataSet.
PNode listOver(PDag& dag, std::int64_t n) {
  const PNode list = dag.addNode(kind::kList, subvalue::kInt);
  static_cast<DomainSizeDataSet*>(list.dataSet())->domainSize = n;
  return list;
}

// `count` set decisions over 2 values each, both elements free.
void freeSets(PDag& dag, int count) {
  for (int i = 0; i < count; ++i) {
    const PNode s = dag.addNode(kind::kSet, subvalue::kInt);
    static_cast<DomainSizeDataSet*>(s.dataSet())->domainSize = 2;
    // The domain is initialised over the same 2 values as the data set, so each set contributes 2
    // to the sum of set domains tested below.
    dynamic_cast<DecisionCollectionDomain*>(s.domain())->init(2);
  }
}

TEST(NonlinearAdmissionTest, LinearizabilityTable) {
  struct Case {
    std::string name;
    std::function<void(PDag&)> build;
    bool linearizable;
  };
  // For lists the square of the number of values counts: 316 * 316 = 99856 passes the default
  // limit and 317 * 317 = 100489 does not. For sets the default edge lies between 300 and 301.
  const std::vector<Case> cases = {
      {"float model", [](PDag& dag) { floatVar(dag); }, true},
      {"list over 316 values", [](PDag& dag) { listOver(dag, 316); }, true},
      {"list over 317 values", [](PDag& dag) { listOver(dag, 317); }, false},
      {"list over 500 values", [](PDag& dag) { listOver(dag, 500); }, false},
      {"list over 501 values", [](PDag& dag) { listOver(dag, 501); }, false},
      {"300 sets", [](PDag& dag) { freeSets(dag, 300); }, true},
      {"301 sets", [](PDag& dag) { freeSets(dag, 301); }, false},
      {"301 sets and a list over 501 values",
       [](PDag& dag) {
         freeSets(dag, 301);
         listOver(dag, 501);
       },
       false},
      {"black box", [](PDag& dag) { dag.addNode(kind::kBlackBox, subvalue::kFloat); }, false},
      {"array black box", [](PDag& dag) { dag.addNode(kind::kArrayBlackBox, subvalue::kFloat); }, false},
      {"interval that may be absent", [](PDag& dag) { dag.addNode(kind::kInterval, subvalue::kInt); }, false},
      {"interval that is present",
       [](PDag& dag) {
         const PNode i = dag.addNode(kind::kInterval, subvalue::kInt);
         // Fixing the void range to [0, 0] makes the interval present. A new interval may be
         // absent, which the row above shows to be refused.
         static_cast<IntervalDomain*>(i.domain())->restrictVoid(i, {0, 0});
       },
       true},
      {"interval that is absent",
       [](PDag& dag) {
         // Settling the question the other way does not help: an interval known to be absent is
         // refused like an undecided one.
         const PNode i = dag.addNode(kind::kInterval, subvalue::kInt);
         static_cast<IntervalDomain*>(i.domain())->requireAbsent(i);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PDag dag;
    c.build(dag);
    Parameters p;
    EXPECT_EQ(canLinearizeForMinlp(dag, p.values), c.linearizable);
    // Forcing the engine bypasses the limits and the kind checks, so the refused rows turn true as
    // well.
    p.values.setInt("minlp", 2);
    EXPECT_TRUE(canLinearizeForMinlp(dag, p.values));
  }
  // The limits are read: 317 values pass a scheduling limit of 317².
  PDag dag;
  listOver(dag, 317);
  Parameters p;
  // Exactly 100489, the square of the list's 317 values, so this limit is inclusive.
  p.values.setInt("maxSchedulingReformulationSize", 317 * 317);
  EXPECT_TRUE(canLinearizeForMinlp(dag, p.values));
  // The scheduling limit is still satisfied, so the routing limit alone turns the answer.
  p.values.setInt("maxRoutingReformulationSize", 316);
  EXPECT_FALSE(canLinearizeForMinlp(dag, p.values));
  // The set limits are read too.
  PDag sets;
  freeSets(sets, 301);
  // With 301 sets allowed, the sum of their domains, 301 * 2 = 602, is within its default limit.
  p.values.setInt("maxSetReformulationNbSet", 301);
  EXPECT_TRUE(canLinearizeForMinlp(sets, p.values));
  p.values.setInt("maxSetReformulationNbSet", 300);
  EXPECT_FALSE(canLinearizeForMinlp(sets, p.values));
  p.values.setInt("maxSetReformulationNbSet", 301);
  // The number of sets passes again, so 601 against a sum of 602 is the sole reason to refuse; 602
  // then passes.
  p.values.setInt("maxSetReformulationSetDomainsSum", 601);
  EXPECT_FALSE(canLinearizeForMinlp(sets, p.values));
  p.values.setInt("maxSetReformulationSetDomainsSum", 602);
  EXPECT_TRUE(canLinearizeForMinlp(sets, p.values));
  // Both set limits are still met, so this third limit refuses the sets by itself.
  p.values.setInt("variadicOperatorUnrollerMaxRange", 1);
  EXPECT_FALSE(canLinearizeForMinlp(sets, p.values));
}

// A DFF of `nodes` nodes and `links` operand entries, with the class flags.
std::unique_ptr<LightDff> sizedDff(std::uint64_t nodes, std::uint64_t links, bool lp, bool linear) {
  auto dff = std::make_unique<LightDff>();
  // Only the count is set and no node is built, which lets the last check below use more than 2^32
  // nodes without the memory for them.
  dff->nbNodes = nodes;
  dff->operands.assign(links, 0);
  dff->isLp = lp ? 1 : 0;
  dff->isLinear = linear ? 1 : 0;
  return dff;
}

TEST(NonlinearAdmissionTest, DffApplicabilityTable) {
  // One engine value is applied to both switches. At the value 1 a linear DFF goes to the
  // mixed-integer engine alone, so those rows expect false for the continuous one even when the
  // size fits.
  struct Case {
    std::string name;
    std::int32_t engine;  // "minlp" or "nlp"
    std::uint64_t size;
    bool lp, linear;
    bool minlp, nlp;
  };
  // Limits: "minlpSizeLimit" 100, "minlpLPSizeLimit" 300, "minlpMILPSizeLimit"
  // 200, "nlpSizeLimit" 100.
  const std::vector<Case> cases = {
      {"nonlinear at the limit", 1, 100, false, false, true, true},
      {"nonlinear one above", 1, 101, false, false, false, false},
      {"nonlinear one above, engine forced", 2, 101, false, false, true, true},
      {"engine off", 0, 1, true, true, false, false},
      {"LP within its limit", 1, 300, true, true, true, false},
      {"LP above its limit", 1, 301, true, true, false, false},
      {"MILP within its limit", 1, 200, false, true, true, false},
      {"MILP above its limit", 1, 201, false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parameters p;
    p.values.setInt("minlp", c.engine);
    p.values.setInt("nlp", c.engine);
    p.values.setInt("minlpSizeLimit", 100);
    p.values.setInt("minlpLPSizeLimit", 300);
    p.values.setInt("minlpMILPSizeLimit", 200);
    p.values.setInt("nlpSizeLimit", 100);
    // Splits the size between nodes and links, with the odd one going to the links: 101 becomes 50
    // + 51. Counting nodes alone would wrongly let that row pass a limit of 100.
    const std::unique_ptr<LightDff> dff = sizedDff(c.size / 2, c.size - c.size / 2, c.lp, c.linear);
    EXPECT_EQ(dffSize(*dff), c.size);
    EXPECT_EQ(minlpDffApplicable(dff.get(), p.values), c.minlp);
    EXPECT_EQ(nlpDffApplicable(dff.get(), p.values), c.nlp);
    // A refused creation returns null, and passing that on must give a plain no.
    EXPECT_FALSE(minlpDffApplicable(nullptr, p.values));
    EXPECT_FALSE(nlpDffApplicable(nullptr, p.values));
  }
  // Sizes beyond 32 bits compare as 64-bit values.
  Parameters p;
  // Cut to 32 bits, 2^32 + 1 would become 1 and fit the limits.
  const std::unique_ptr<LightDff> big = sizedDff((std::uint64_t{1} << 32) + 1, 0, false, false);
  EXPECT_FALSE(minlpDffApplicable(big.get(), p.values));
  EXPECT_FALSE(nlpDffApplicable(big.get(), p.values));
}

}  // namespace nonlinear_admission_test
}  // namespace vorlan
