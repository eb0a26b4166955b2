/*
 * Checks NodeQuadratizator on small graphs whose forms can be worked out by hand, and its
 * behaviour at limits, stop requests and failing external gradients. Most tests build a graph,
 * hand it to Fixture with a point, call quadratize for the exact pass and the structure, then
 * refresh for the forms at that point, and compare terms through expectForm. Fixture keeps graph,
 * solution and quadratizator together, so moving the point and calling refresh again is enough to
 * get new forms. The valid flag is checked apart from the return code: a pass can end with kDone
 * and still clear it, for example at a kink.
 */
#include "nonlinear/dff/NodeQuadratizator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/DffEvaluator.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/minlp/DffSolution.h"
#include "DffTestBuilder.h"

namespace vorlan {
namespace node_quadratizator_test {

using dff_test_builder::DffTestBuilder;
using N = DffNodeType;
using Form = QuadraticExpression;

// A graph, a point on it evaluated at the given variable values, and a
// quadratizator over the point.
struct Fixture {
  // Members are initialized in declaration order, so dff has to stay declared before solution,
  // which is built from *dff, and params before the body, where setPoint uses it.
  Fixture(std::unique_ptr<LightDff> graph, const std::vector<double>& x, NlpParameters p = {})
      : dff(std::move(graph)), solution(*dff), params(p) {
    setPoint(x);
    // Built last, when the solution already holds evaluated values. As a later member it is also
    // destroyed before the solution and the graph it works on.
    quadratizator = std::make_unique<NodeQuadratizator>(solution, params);
  }
  // Can be called again after construction: it changes the solution in place, and the next refresh
  // reads the new values. Without that refresh the forms still belong to the old point.
  void setPoint(const std::vector<double>& x) {
    for (std::size_t j = 0; j < x.size(); ++j) solution.values[dff->variables[j]] = x[j];
    DffEvaluator evaluator(params, solution);
    evaluator.evaluate();
  }
  std::unique_ptr<LightDff> dff;
  DffSolution solution;
  NlpParameters params;
  std::unique_ptr<NodeQuadratizator> quadratizator;
};

std::string describe(const Form& f) {
  // std::to_string prints six decimals, so a coefficient of 1e-8 reads as 0.000000 in the trace.
  // The text is only for reading failures; the comparison uses the numbers themselves.
  std::string s = "const " + std::to_string(f.constant) + " lin";
  for (const auto& t : f.linearTerms) s += " (" + std::to_string(t.variable) + ", " + std::to_string(t.coefficient) + ")";
  s += " quad";
  for (const auto& q : f.quadraticTerms) {
    s += " (" + std::to_string(q.i) + ", " + std::to_string(q.j) + ", " + std::to_string(q.coefficient) + ")";
  }
  return s;
}

// The form as it must read after normalization: exact coefficients.
void expectForm(const Form& f, const std::vector<Form::LinearTerm>& linear,
                const std::vector<Form::QuadraticTerm>& quadratic) {
  SCOPED_TRACE(describe(f));
  // Compares terms by position, so order counts, and a term with coefficient 0 has to be listed if
  // the form keeps it. The constant is not compared. A failing ASSERT leaves only this helper, and
  // the calling test goes on.
  ASSERT_EQ(f.linearTerms.size(), linear.size());
  for (std::size_t k = 0; k < linear.size(); ++k) {
    EXPECT_EQ(f.linearTerms[k].variable, linear[k].variable);
    EXPECT_DOUBLE_EQ(f.linearTerms[k].coefficient, linear[k].coefficient);
  }
  ASSERT_EQ(f.quadraticTerms.size(), quadratic.size());
  for (std::size_t k = 0; k < quadratic.size(); ++k) {
    EXPECT_EQ(f.quadraticTerms[k].i, quadratic[k].i);
    EXPECT_EQ(f.quadraticTerms[k].j, quadratic[k].j);
    EXPECT_DOUBLE_EQ(f.quadraticTerms[k].coefficient, quadratic[k].coefficient);
  }
}

TEST(NodeQuadratizator, ExactBilinearSumKeepsItsTermAndRefreshesItsGradient) {
  DffTestBuilder b;
  const auto x = b.floatVar();
  const auto y = b.floatVar();
  const auto xy = b.add(N::Prod, {x, y}, {1.0});
  const auto three = b.constant(3.0);
  const auto s = b.add(N::Sum, {xy, three}, {0.0});
  b.objective(s, true);
  Fixture f(b.build(), {2.0, 5.0});
  NodeQuadratizator& q = *f.quadratizator;
  ASSERT_EQ(q.quadratize(), NodeQuadratizator::kDone);
  // The exact form of x y + 3 is just the term x y: the 3 is left out because the form gives a
  // change. There are no linear terms yet, as they depend on the point.
  expectForm(q.exactForm(s), {}, {{0, 1, 1.0}});
  EXPECT_EQ(q.exactForm(s).constant, 0.0);
  ASSERT_EQ(q.refresh(), NodeQuadratizator::kDone);
  // Around (2, 5) the change of x y is (2 + a)(5 + b) - 10 = 5a + 2b + ab, which gives the two
  // linear terms and leaves the bilinear one as it was.
  expectForm(*q.objectiveForm, {{0, 5.0}, {1, 2.0}}, {{0, 1, 1.0}});
  EXPECT_TRUE(q.valid);
  EXPECT_TRUE(q.enabled);
}

// One unary node over x at a point: its Taylor form, and whether it is exact.
struct UnaryCase {
  std::string name;
  // Adds the node under test to a builder, given the id of x, and returns the new node's id. Any
  // constants or arrays it needs are added in the same call.
  std::function<std::uint64_t(DffTestBuilder&, std::uint64_t)> build;
  double x;
  double slope;
  // Half the second derivative, which is the coefficient of the squared change. For the cube at 2
  // that is 6 * 2 / 2 = 6, and for log at 2 it is -0.25 / 2 = -0.125. Zero means that no quadratic
  // term may appear at all.
  double halfCurvature;
  bool valid;
};

TEST(NodeQuadratizator, UnaryTaylorFormsTable) {
  const std::vector<UnaryCase> cases = {
      {"exp at 0", [](DffTestBuilder& b, std::uint64_t x) { return b.add(N::Exp, {x}); }, 0.0, 1.0, 0.5, true},
      {"sqrt at 4", [](DffTestBuilder& b, std::uint64_t x) { return b.add(N::Sqrt, {x}); }, 4.0, 0.25,
       -0.03125 / 2, true},
      {"log at 2", [](DffTestBuilder& b, std::uint64_t x) { return b.add(N::Log, {x}); }, 2.0, 0.5, -0.125, true},
      {"cube at 2",
       [](DffTestBuilder& b, std::uint64_t x) { return b.add(N::Pow, {x, b.constant(3.0)}); }, 2.0, 12.0, 6.0,
       true},
      {"abs at -3", [](DffTestBuilder& b, std::uint64_t x) { return b.add(N::Abs, {x}); }, -3.0, -1.0, 0.0, true},
      {"abs at 0", [](DffTestBuilder& b, std::uint64_t x) { return b.add(N::Abs, {x}); }, 0.0, 1.0, 0.0, false},
      {"pw inside a piece",
       [](DffTestBuilder& b, std::uint64_t x) {
         // The first array holds breakpoints and the second the values there: the slope is (2 - 0)
         // / (1 - 0) = 2 on the first piece and (3 - 2) / (3 - 1) = 0.5 on the second, where x = 2
         // lies.
         return b.add(N::Pw, {b.add(N::CteA, {}, {0, 1, 3}), b.add(N::CteA, {}, {0, 2, 3}), x});
       },
       2.0, 0.5, 0.0, true},
      {"pw at a breakpoint",
       [](DffTestBuilder& b, std::uint64_t x) {
         return b.add(N::Pw, {b.add(N::CteA, {}, {0, 1, 3}), b.add(N::CteA, {}, {0, 2, 3}), x});
       },
       1.0, 2.0, 0.0, false},  // at a breakpoint the earlier piece holds x
      {"variable exponent",
       [](DffTestBuilder& b, std::uint64_t x) { return b.add(N::Pow, {x, b.add(N::Sum, {x}, {1.0})}); }, 2.0,
       0.0, 0.0, false},
  };
  for (const UnaryCase& c : cases) {
    SCOPED_TRACE(c.name);
    DffTestBuilder b;
    const auto x = b.floatVar();
    const auto node = c.build(b, x);
    b.objective(node, true);
    Fixture f(b.build(), {c.x});
    NodeQuadratizator& q = *f.quadratizator;
    ASSERT_EQ(q.quadratize(), NodeQuadratizator::kDone);
    ASSERT_EQ(q.refresh(), NodeQuadratizator::kDone);
    // The flag is checked for each case, also where the form is still defined by convention: abs
    // at 0 gives slope 1 but is not valid, as the function has a kink there.
    EXPECT_EQ(static_cast<bool>(q.valid), c.valid);
    if (c.name == "variable exponent") continue;  // only the flag is asserted
    std::vector<Form::QuadraticTerm> quadratic;
    // An expected zero curvature adds no entry, so the size check in expectForm also proves that
    // abs and the linear pieces produce no quadratic term.
    if (c.halfCurvature != 0.0) quadratic.push_back({0, 0, c.halfCurvature});
    expectForm(*q.objectiveForm, {{0, c.slope}}, quadratic);
  }
}

TEST(NodeQuadratizator, MaxWithTwoAttainingOperandsHalvesBothAndIsNotValid) {
  DffTestBuilder b;
  const auto x = b.floatVar();
  const auto y = b.floatVar();
  // The constant -1e300 is far below both operands, so it never attains the maximum and does not
  // disturb the tie between x and y.
  const auto m = b.add(N::Max, {x, y}, {-1e300});
  b.objective(m, true);
  Fixture f(b.build(), {1.0, 1.0});
  NodeQuadratizator& q = *f.quadratizator;
  ASSERT_EQ(q.quadratize(), NodeQuadratizator::kDone);
  ASSERT_EQ(q.refresh(), NodeQuadratizator::kDone);
  EXPECT_FALSE(q.valid);
  expectForm(*q.objectiveForm, {{0, 0.5}, {1, 0.5}}, {});
  // Moving y to 0.5 breaks the tie. The refresh then sets valid again, so the flag describes the
  // current point and does not stay cleared once it has been.
  f.setPoint({1.0, 0.5});
  ASSERT_EQ(q.refresh(), NodeQuadratizator::kDone);
  EXPECT_TRUE(q.valid);
  expectForm(*q.objectiveForm, {{0, 1.0}}, {});
}

TEST(NodeQuadratizator, ProductWithOneZeroFactorKeepsItsFirstOrderTermAndItsCrossTerms) {
  DffTestBuilder b;
  const auto x = b.floatVar();
  const auto y = b.floatVar();
  const auto z = b.floatVar();
  const auto p = b.add(N::Prod, {x, y, z}, {1.0});
  b.objective(p, true);
  // With x = 0 the product is 0, so dividing it by the factor x would give 0/0. The expected slope
  // of 6 has to come from the other two factors.
  Fixture f(b.build(), {0.0, 2.0, 3.0});
  NodeQuadratizator& q = *f.quadratizator;
  ASSERT_EQ(q.quadratize(), NodeQuadratizator::kDone);
  ASSERT_EQ(q.refresh(), NodeQuadratizator::kDone);
  EXPECT_TRUE(q.valid);
  // d/dx = y z = 6; d/dy = d/dz = 0; cross terms z = 3 for (x, y) and
  // y = 2 for (x, z); (y, z) has the zero factor x.
  expectForm(*q.objectiveForm, {{0, 6.0}, {1, 0.0}, {2, 0.0}}, {{0, 1, 3.0}, {0, 2, 2.0}, {1, 2, 0.0}});
}

TEST(NodeQuadratizator, HugeCoefficientIsStoredAsPlus1e32AndClearsValid) {
  DffTestBuilder b;
  const auto x = b.floatVar();
  const auto e = b.add(N::Exp, {x});
  const auto s = b.add(N::SSum, {e}, {-1e40, 0.0});
  b.objective(s, true);
  Fixture f(b.build(), {0.0});
  NodeQuadratizator& q = *f.quadratizator;
  ASSERT_EQ(q.quadratize(), NodeQuadratizator::kDone);
  ASSERT_EQ(q.refresh(), NodeQuadratizator::kDone);
  EXPECT_FALSE(q.valid);
  // The true slope is -1e40 and the half curvature -5e39. Both are stored as 1e32, so size and
  // sign are lost, and only the cleared valid flag tells a caller not to use the form.
  expectForm(*q.objectiveForm, {{0, 1e32}}, {{0, 0, 1e32}});
}

TEST(NodeQuadratizator, BranchesAndComparisonsThatAreNoConstraintClearValid) {
  for (const N type : {N::If, N::Leq}) {
    SCOPED_TRACE(nodeTypeName(dffCode(type)));
    DffTestBuilder b;
    const auto x = b.floatVar();
    const auto y = b.floatVar();
    const auto e = b.add(N::Exp, {x});
    // The condition is the constant 1, yet the branch still clears valid. The Leq is an operand of
    // a sum here; used as a constraint instead, it gets the form of its operand difference. The
    // exponential has a second user, the sum below.
    const auto node = type == N::If ? b.add(N::If, {b.constant(1.0), e, y}) : b.add(N::Leq, {e, y});
    b.objective(b.add(N::Sum, {node, e}, {0.0}), true);
    Fixture f(b.build(), {0.0, 2.0});
    NodeQuadratizator& q = *f.quadratizator;
    ASSERT_EQ(q.quadratize(), NodeQuadratizator::kDone);
    ASSERT_EQ(q.refresh(), NodeQuadratizator::kDone);
    EXPECT_FALSE(q.valid);
  }
}

TEST(NodeQuadratizator, ConstraintFormsAndTheirVariableCount) {
  DffTestBuilder b;
  const auto x = b.floatVar();
  const auto y = b.floatVar();
  const auto z = b.floatVar();
  const auto e = b.add(N::Exp, {x});
  const auto yz = b.add(N::Prod, {y, z}, {2.0});
  const auto c = b.add(N::Leq, {e, yz});
  b.constraint(c);
  Fixture f(b.build(), {0.0, 1.0, 3.0});
  NodeQuadratizator& q = *f.quadratizator;
  ASSERT_EQ(q.quadratize(), NodeQuadratizator::kDone);
  // Counted over both sides together: x from the exponential, y and z from the product. The count
  // is available after quadratize, before any constraint form is filled.
  EXPECT_EQ(q.maxConstraintVariables, 3u);
  ASSERT_EQ(q.inequalityForms.size(), 1u);
  EXPECT_TRUE(q.inequalityForms[0]->empty());  // released at the end of quadratize
  ASSERT_EQ(q.refresh(), NodeQuadratizator::kDone);
  // exp(x) - 2 y z at (0, 1, 3): gradient (1, -6, -2), Hessian terms.
  expectForm(*q.inequalityForms[0], {{0, 1.0}, {1, -6.0}, {2, -2.0}}, {{0, 0, 0.5}, {1, 2, -2.0}});
}

// A graph that needs a given limit: the case, the limits and the result.
struct LimitCase {
  std::string name;
  // Goes into quadratizatorMaxTermsInMem, while maxDense goes into quadratizatorMaxDenseProd. Each
  // failing case tightens one of them and leaves the other at the value of the first case.
  std::uint64_t maxTerms;
  std::uint64_t maxDense;
  int result;
};

// exp(x0 + x1 + x2) / (x0 + x1): an outer product of a 3-term and of a
// 2-term linear part.
std::unique_ptr<LightDff> limitGraph() {
  DffTestBuilder b;
  const auto x0 = b.floatVar();
  const auto x1 = b.floatVar();
  const auto x2 = b.floatVar();
  const auto s3 = b.add(N::Sum, {x0, x1, x2}, {0.0});
  const auto s2 = b.add(N::Sum, {x0, x1}, {0.0});
  const auto e = b.add(N::Exp, {s3});
  b.objective(b.add(N::Div, {e, s2}), true);
  return b.build();
}

TEST(NodeQuadratizator, LimitsAbortOrPassTable) {
  const std::vector<LimitCase> cases = {
      {"defaults", 50000000, 7000, NodeQuadratizator::kDone},
      {"one term in memory", 1, 7000, NodeQuadratizator::kAborted},
      {"dense product 3 admits the 3-term exponent", 50000000, 3, NodeQuadratizator::kDone},
      {"dense product 2 refuses the 3-term exponent", 50000000, 2, NodeQuadratizator::kAborted},
      {"five terms in memory", 5, 7000, NodeQuadratizator::kAborted},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The limits are set before the Fixture is built, because it takes the parameters by value;
    // changing p afterwards would not reach it.
    NlpParameters p;
    p.quadratizatorMaxTermsInMem = c.maxTerms;
    p.quadratizatorMaxDenseProd = c.maxDense;
    Fixture f(limitGraph(), {0.1, 0.2, 0.3}, p);
    NodeQuadratizator& q = *f.quadratizator;
    // The dense limit is inclusive: the exponent has 3 linear terms, so a limit of 3 passes and a
    // limit of 2 aborts.
    EXPECT_EQ(q.quadratize(), c.result);
    EXPECT_EQ(static_cast<bool>(q.enabled), c.result == NodeQuadratizator::kDone);
    // An abort has to leave nothing behind: no counted terms and no filled form. The object stays
    // disabled, and a later refresh returns kAborted too instead of trying again.
    if (c.result == NodeQuadratizator::kAborted) {
      EXPECT_FALSE(q.valid);
      EXPECT_EQ(q.termCount, 0u);
      for (const Form& form : q.forms) EXPECT_TRUE(form.empty());
      EXPECT_EQ(q.refresh(), NodeQuadratizator::kAborted);
    } else {
      EXPECT_EQ(q.refresh(), NodeQuadratizator::kDone);
      EXPECT_GT(q.peakTermCount, 0u);
      // The memory limit bounds the peak, not just the count at the end, so a finished run must
      // never have held more terms than allowed.
      EXPECT_LE(q.peakTermCount, c.maxTerms);
    }
  }
}

TEST(NodeQuadratizator, StopRequestEndsQuadratizeWithTwo) {
  Fixture f(limitGraph(), {0.1, 0.2, 0.3});
  NodeQuadratizator& q = *f.quadratizator;
  // The request is made before the pass starts and must still be seen by it; quadratize does not
  // begin by forgetting earlier requests.
  q.requestStop();
  EXPECT_EQ(q.quadratize(), NodeQuadratizator::kStopped);
}

TEST(NodeQuadratizator, EmptyExternalGradientThrowsBadFunctionCall) {
  DffTestBuilder b;
  const auto x = b.floatVar();
  const auto ext = b.add(N::Ext);
  const auto call = b.add(N::ExtCall, {ext, x});
  b.objective(call, true);
  auto graph = b.build();
  // Only the value function is set, as the Fixture already evaluates the graph. The gradient
  // remains an empty std::function, and calling one throws std::bad_function_call, which must
  // leave quadratize unhandled.
  graph->externalFunctions[ext].value = [](const std::vector<double>& a) { return 2.0 * a[0]; };
  Fixture f(std::move(graph), {1.0});
  NodeQuadratizator& q = *f.quadratizator;
  EXPECT_THROW((void)q.quadratize(), std::bad_function_call);
}

TEST(NodeQuadratizator, ExternalCallGivesFirstOrderTerms) {
  DffTestBuilder b;
  const auto x = b.floatVar();
  const auto y = b.floatVar();
  const auto ext = b.add(N::Ext);
  const auto call = b.add(N::ExtCall, {ext, x, b.add(N::Prod, {y}, {3.0})});
  b.objective(call, true);
  auto graph = b.build();
  // External functions are looked up by the id of the Ext node, not of the call. They are attached
  // after build and before the graph is moved into the Fixture.
  graph->externalFunctions[ext].value = [](const std::vector<double>& a) { return a[0] * a[1]; };
  graph->externalFunctions[ext].gradient = [](const std::vector<double>& a, std::vector<double>& g) {
    g = {a[1], a[0]};
  };
  Fixture f(std::move(graph), {2.0, 1.0});
  NodeQuadratizator& q = *f.quadratizator;
  ASSERT_EQ(q.quadratize(), NodeQuadratizator::kDone);
  ASSERT_EQ(q.refresh(), NodeQuadratizator::kDone);
  // The arguments are (x, 3y) = (2, 3), so the callback returns the gradient (3, 2). The chain
  // rule gives 3 for x and 2 * 3 = 6 for y. The function has a cross term 3 x y, but an external
  // call contributes first-order terms only.
  expectForm(*q.objectiveForm, {{0, 3.0}, {1, 6.0}}, {});
}

// An objective node that a sum also uses keeps its own form: it is never
// absorbed into the sum.
TEST(NodeQuadratizator, ObjectiveUsedByASumKeepsItsForm) {
  DffTestBuilder b;
  const auto x = b.floatVar();
  const auto y = b.floatVar();
  const auto e = b.add(N::Exp, {x});
  const auto s = b.add(N::Sum, {e, y}, {0.0});
  b.objective(e, true);
  b.constraint(b.add(N::Leq, {s, b.constant(5.0)}));
  Fixture f(b.build(), {0.0, 1.0});
  NodeQuadratizator& q = *f.quadratizator;
  ASSERT_EQ(q.quadratize(), NodeQuadratizator::kDone);
  ASSERT_EQ(q.refresh(), NodeQuadratizator::kDone);
  expectForm(*q.objectiveForm, {{0, 1.0}}, {{0, 0, 0.5}});
  // The constraint s <= 5 gives the form of s - 5. The constant adds no term, and the exponential
  // contributes the same 1 and 0.5 that it has as an objective.
  expectForm(*q.inequalityForms[0], {{0, 1.0}, {1, 1.0}}, {{0, 0, 0.5}});
}

// Asks to stop from its n-th poll on, counting the polls.
class StopAtPoll : public Stoppable::Callback {
public:
  // The owner must outlive this object, so tests declare it after the Fixture that holds the
  // quadratizator.
  StopAtPoll(Stoppable* owner, int stopAt) : Stoppable::Callback(owner), stopAt_(stopAt) {}
  void check() override {
    // Counts before comparing, so stopAt = 1 stops at the first poll. Later polls are still
    // counted, which would show if the owner kept running after the request.
    if (++polls >= stopAt_) stopOwner();
  }
  int polls = 0;

private:
  int stopAt_;
};

// A chain of 100001 nodes over one variable: sums (polynomial, the exact
// pass) or sines (the Taylor pass).
std::unique_ptr<LightDff> longChain(N type) {
  DffTestBuilder b;
  std::uint64_t last = b.floatVar();
  // The length is one more than the polling interval of 100000 nodes, so a pass over the chain
  // reaches one poll inside its loop.
  for (int k = 0; k < 100001; ++k) last = type == N::Sum ? b.add(N::Sum, {last}, {0.5}) : b.add(type, {last});
  b.objective(last, true);
  return b.build();
}

TEST(NodeQuadratizator, LongPassesPollForAStopEvery100000Nodes) {
  struct Case {
    N type;
    int stopAt;
    int polls;
  };
  // Sums: the exact pass polls once after 100000 nodes; sines: the poll
  // before the Taylor pass comes first.
  for (const Case& c : {Case{N::Sum, 1, 1}, Case{N::Sin, 2, 2}}) {
    SCOPED_TRACE(nodeTypeName(dffCode(c.type)));
    // A sum chain is linear and is handled by the exact pass, where poll 1 comes from the loop.
    // For sines poll 1 comes before the Taylor pass and poll 2 inside it, so stopping at 2 shows
    // that the long loop itself polls.
    Fixture f(longChain(c.type), {0.25});
    NodeQuadratizator& q = *f.quadratizator;
    StopAtPoll stop(&q, c.stopAt);
    EXPECT_EQ(q.quadratize(), NodeQuadratizator::kStopped);
    EXPECT_EQ(stop.polls, c.polls);
  }
  Fixture f(longChain(N::Sin), {0.25});
  NodeQuadratizator& q = *f.quadratizator;
  // The threshold of 1000 is never reached, so the run finishes, and the count gives the polls of
  // a complete pass over the sines.
  StopAtPoll never(&q, 1000);
  EXPECT_EQ(q.quadratize(), NodeQuadratizator::kDone);
  EXPECT_EQ(never.polls, 2);
}

TEST(NodeQuadratizator, RefreshBeforeQuadratizeRunsTheExactPassFirst) {
  DffTestBuilder b;
  const auto x = b.floatVar();
  const auto y = b.floatVar();
  b.objective(b.add(N::Sum, {b.add(N::Prod, {x, y}, {1.0}), b.add(N::Exp, {x})}, {0.0}), true);
  Fixture f(b.build(), {0.0, 3.0});
  NodeQuadratizator& q = *f.quadratizator;
  ASSERT_EQ(q.refresh(), NodeQuadratizator::kDone);
  EXPECT_TRUE(q.exactPassDone);
  // At (0, 3) the slope in x is y + exp(0) = 4 and the slope in y is x = 0, which stays in the
  // form as an explicit zero. The bilinear term can only be there if refresh ran the exact pass
  // itself.
  expectForm(*q.objectiveForm, {{0, 4.0}, {1, 0.0}}, {{0, 0, 0.5}, {0, 1, 1.0}});
}

TEST(NodeQuadratizator, ExternalGradientOfTheWrongLengthClearsValidAndGivesNoTerms) {
  DffTestBuilder b;
  const auto x = b.floatVar();
  const auto y = b.floatVar();
  const auto ext = b.add(N::Ext);
  b.objective(b.add(N::ExtCall, {ext, x, y}), true);
  auto graph = b.build();
  graph->externalFunctions[ext].value = [](const std::vector<double>& a) { return a[0] + a[1]; };
  graph->externalFunctions[ext].gradient = [](const std::vector<double>&, std::vector<double>& g) { g = {1.0}; };
  Fixture f(std::move(graph), {1.0, 2.0});
  NodeQuadratizator& q = *f.quadratizator;
  ASSERT_EQ(q.quadratize(), NodeQuadratizator::kDone);
  ASSERT_EQ(q.refresh(), NodeQuadratizator::kDone);
  // The callback returns one entry for two arguments. The single entry is not used for x either:
  // the whole call gives no terms, and since both passes still return kDone, the cleared flag is
  // the only signal.
  EXPECT_FALSE(q.valid);
  EXPECT_TRUE(q.objectiveForm->empty());
}

}  // namespace node_quadratizator_test
}  // namespace vorlan
