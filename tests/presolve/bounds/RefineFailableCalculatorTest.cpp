#include "presolve/bounds/RefineFailableCalculator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "presolve/Preprocessor.h"
#include "presolve/bounds/BoundsCalculatorState.h"
#include "presolve/bounds/FailabilityEngines.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace refine_failable_calculator_test {

class TextHandler final : public TraceHandler {
public:
  void write(const char* text, std::int32_t length) override { this->text.append(text, static_cast<std::size_t>(length)); }
  std::string text;
};

// The trace lines without their channel tag.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line.size() > 8 ? line.substr(8) : std::string());
  return lines;
}

RefineFailableCalculatorSettings defaults() { return {3, 5, 25, 20'000'000}; }

// A preprocessor over a one-decision model whose graph the tests fill by
// hand.
struct Fixture {
  Fixture() {
    const std::uint32_t x = model.createExpression(op::kInt);
    model.addOperand(x, model.intConstant(0));
    model.addOperand(x, model.intConstant(1));
    model.addObjective(x, ObjectiveDirection::Minimize);
    model.close();
    preprocessor = std::make_unique<Preprocessor>(model);
  }

  PDag& dag() { return preprocessor->pdag(); }

  // Runs the calculator once over the graph as it stands.
  void run(const RefineFailableCalculatorSettings& settings) {
    BoundsCalculatorState state(*preprocessor);
    RefineFailableCalculator(dag(), settings).run(state);
  }

  BModel model;
  std::unique_ptr<Preprocessor> preprocessor;
};

// A node that fails by its own kind: x mod d with x in [0, 10] and d in
// [-1, 1], a divisor that may be 0. Its operands cannot fail.
PNode failingNode(PDag& dag) {
  const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
  const PNode d = dag.addNode(kind::kInteger, subvalue::kInt);
  x.setBounds({0, 10});
  d.setBounds({-1, 1});
  const PNode modulo = dag.addNode(kind::kModulo, subvalue::kInt);
  modulo.addOperand(x);
  modulo.addOperand(d);
  for (const PNode n : {x, d}) n.setFailable(false);
  modulo.setFailable(true);
  return modulo;
}

// A node that cannot fail: an integer decision in [0, 10].
PNode safeNode(PDag& dag) {
  const PNode n = dag.addNode(kind::kInteger, subvalue::kInt);
  n.setBounds({0, 10});
  n.setFailable(false);
  return n;
}

// (x mod d) <= 5: a condition that fails with its operand.
PNode failingCondition(PDag& dag) {
  const PNode comparison = dag.addNode(kind::kLeq, subvalue::kBool);
  comparison.addOperand(failingNode(dag));
  comparison.addOperand(dag.addIntConstant(5));
  comparison.setFailable(true);
  return comparison;
}

// if(c, t, e) over a bool condition c in [0, 1], a decision or one that
// fails; each branch fails by its kind or cannot fail; the `if` is flagged
// failable.
struct IfGraph {
  IfGraph(PDag& dag, bool thenFails, bool elseFails, bool conditionFails = false)
      : condition(conditionFails ? failingCondition(dag) : dag.addNode(kind::kBoolean, subvalue::kBool)),
        thenBranch(thenFails ? failingNode(dag) : safeNode(dag)),
        elseBranch(elseFails ? failingNode(dag) : safeNode(dag)),
        node(dag.addNode(kind::kIf, subvalue::kInt)) {
    condition.setBounds({0, 1});
    condition.setFailable(conditionFails);
    node.addOperand(condition);
    node.addOperand(thenBranch);
    node.addOperand(elseBranch);
    node.setFailable(true);
  }

  PNode condition, thenBranch, elseBranch, node;
};

// A failing branch keeps the `if` failable by the local rule, so only the
// if-engine can clear the flag.
TEST(RefineFailableCalculatorTest, AnIfWithAFixedConditionTakesTheFailabilityOfItsBranch) {
  struct Case {
    const char* name;
    DoubleInterval condition;
    bool conditionFails, thenFails, elseFails;
    std::int64_t ifCreditMultiplier;
    bool failableAfter;
  };
  const Case cases[] = {
      {"fixed to 1, safe then-branch", {1, 1}, false, false, true, 5, false},
      {"fixed to 1, failing then-branch", {1, 1}, false, true, false, 5, true},
      {"fixed to 0, safe else-branch", {0, 0}, false, true, false, 5, false},
      {"fixed to 0, failing else-branch", {0, 0}, false, false, true, 5, true},
      {"undecided condition", {0, 1}, false, false, true, 5, true},
      {"failing condition", {1, 1}, true, false, true, 5, true},
      {"no if credit", {1, 1}, false, false, true, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    IfGraph g(f.dag(), c.thenFails, c.elseFails, c.conditionFails);
    g.condition.setBounds(c.condition);
    RefineFailableCalculatorSettings settings = defaults();
    settings.ifEngineCreditMultiplier = c.ifCreditMultiplier;
    f.run(settings);
    EXPECT_EQ(g.node.isFailable(), c.failableAfter);
    EXPECT_EQ(g.condition.isFailable(), c.conditionFails);
    EXPECT_EQ(g.thenBranch.isFailable(), c.thenFails);
    EXPECT_EQ(g.elseBranch.isFailable(), c.elseFails);
  }
}

TEST(RefineFailableCalculatorTest, AClearedFlagQueuesTheNodeAndItsParents) {
  Fixture f;
  IfGraph g(f.dag(), false, true);
  g.condition.setBounds({1, 1});
  const PNode sum = f.dag().addNode(kind::kSum, subvalue::kInt);
  sum.addOperand(g.node);
  sum.setFailable(false);
  BoundsCalculatorState state(*f.preprocessor);
  RefineFailableCalculator(f.dag(), defaults()).run(state);
  ASSERT_FALSE(g.node.isFailable());
  std::vector<std::uint32_t> queued;
  while (!state.queueEmpty()) queued.push_back(state.pop());
  EXPECT_EQ(queued, (std::vector<std::uint32_t>{g.node.index, sum.index}));
}

// at(array(x, y), i): without at credit nothing is proven, and an index
// that may fail keeps the access failable whatever the credit.
TEST(RefineFailableCalculatorTest, AnArrayAccessStaysFailableWithoutProof) {
  struct Case {
    const char* name;
    std::int64_t atMaxCredit;
    bool indexFails;
  };
  const Case cases[] = {
      {"no at credit", 0, false},
      {"failing index", 20'000'000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    PDag& dag = f.dag();
    const PNode array = dag.addNode(kind::kArray, subvalue::kInt);
    array.addOperand(safeNode(dag));
    array.addOperand(safeNode(dag));
    array.setFailable(false);
    const PNode index = c.indexFails ? failingNode(dag) : safeNode(dag);
    index.setBounds({0, 2});
    const PNode at = dag.addNode(kind::kAt, subvalue::kInt);
    at.addOperand(array);
    at.addOperand(index);
    at.setFailable(true);
    RefineFailableCalculatorSettings settings = defaults();
    settings.atEngineMaxCredit = c.atMaxCredit;
    f.run(settings);
    EXPECT_TRUE(at.isFailable());
  }
}

// The sweep goes bottom-up and ends at the first node that admits no value
// although it cannot fail, and between two nodes once a stop is requested:
// the `if` above is left as it was.
TEST(RefineFailableCalculatorTest, AnInconsistentNodeOrAStopEndsTheSweep) {
  for (const bool byStop : {false, true}) {
    SCOPED_TRACE(byStop ? "stop requested" : "inconsistent node");
    Fixture f;
    const PNode empty = safeNode(f.dag());
    if (!byStop) empty.setBounds(DoubleInterval::empty());
    IfGraph g(f.dag(), false, true);
    g.condition.setBounds({1, 1});
    std::atomic<bool> stop{byStop};
    f.preprocessor->setStopFlag(&stop);
    f.run(defaults());
    EXPECT_TRUE(g.node.isFailable());
  }
}

// Weighted size of the if graph with a failing else-branch:
// 1 + 1 + (1 + 1 + 3) + (1 + 3) = 11.
TEST(RefineFailableCalculatorTest, TheCreditsAreTracedAtVerbosityFour) {
  struct Case {
    std::int32_t verbosity;
    std::int64_t atMaxCredit;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {4, 100, {"", "AtFailableEngine max credit = 100", "IfFailableEngine max credit = 55"}},
      {4, -1, {"", "AtFailableEngine max credit = 275", "IfFailableEngine max credit = 55"}},
      {3, 100, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verbosity);
    Fixture f;
    IfGraph g(f.dag(), false, true);
    BoundsCalculatorState state(*f.preprocessor);
    RefineFailableCalculatorSettings settings = defaults();
    settings.atEngineMaxCredit = c.atMaxCredit;
    TextHandler handler;
    TraceContext context;
    context.channel(TraceChannel::Preprocessing) = {c.verbosity, &handler};
    ScopedTraceContext installed(&context);
    RefineFailableCalculator(f.dag(), settings).run(state);
    EXPECT_EQ(linesOf(handler.text), c.lines);
  }
}

// A flag is cleared only on proof and never set: x mod d may fail exactly
// when d may be 0.
TEST(RefineFailableCalculatorTest, TheNodeQuestionsClearAFlagOnlyOnProof) {
  struct Case {
    const char* name;
    DoubleInterval divisor;
    bool flagged;
    bool failableAfter;
  };
  const Case cases[] = {
      {"divisor may be 0", {-1, 1}, true, true},
      {"divisor never 0", {1, 2}, true, false},
      {"not flagged", {-1, 1}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const PNode modulo = failingNode(f.dag());
    modulo.operand(1).setBounds(c.divisor);
    modulo.setFailable(c.flagged);
    FailabilityInferenceContext context;
    context.ifCredit = context.atCredit = 1'000;
    modulo.refreshFailability(&context);
    modulo.updateFailableByKind();
    modulo.refreshFailability(nullptr);
    EXPECT_EQ(modulo.isFailable(), c.failableAfter);
  }
}

}  // namespace
}  // namespace vorlan
