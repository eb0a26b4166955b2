// The mixed-integer environment on closed models: how its preprocessing
// ends (a DFF, a linearization that gave up, an action that threw), what
// it keeps of the linearization, and whether it applies by its parameters.
#include "api/CheckedOptimizers.h"
#include "api/EngineRegistration.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ActionProgress.h"
#include "core/TraceContext.h"
#include "model/BModel.h"
#include "model/BObjectiveBounds.h"
#include "model/OperatorCodes.h"
#include "nonlinear/DffPreprocessingState.h"
#include "nonlinear/MinlpEnvironment.h"
#include "nonlinear/MinlpLinearization.h"
#include "nonlinear/MinlpSearchTask.h"
#include "nonlinear/NonlinearAdmission.h"
#include "nonlinear/dff/LightDff.h"
#include "presolve/Preprocessor.h"
#include "presolve/actions/linearizations/LinearizationState.h"
#include "presolve/actions/PAction.h"
#include "presolve/actions/PActionError.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"
#include "solver/Environment.h"
#include "solver/PreprocessingPlan.h"
#include "solver/tasks/SolverTask.h"

namespace vorlan {
namespace minlp_environment_test {

// Collects what the "minlp" and "pp" channels write, each line without its
// tag.
class ChannelRecorder final {
public:
  explicit ChannelRecorder(std::int32_t verbosity) {
    context_.channel(TraceChannel::Minlp) = {verbosity, &minlp_};
    context_.channel(TraceChannel::Preprocessing) = {verbosity, &pp_};
  }
  TraceContext* context() { return &context_; }
  std::vector<std::string> minlpLines() const { return minlp_.lines(); }
  std::vector<std::string> ppLines() const { return pp_.lines(); }

private:
  class Handler final : public TraceHandler {
  public:
    void write(const char* data, std::int32_t length) override { text.append(data, static_cast<std::size_t>(length)); }
    std::vector<std::string> lines() const {
      std::vector<std::string> out;
      std::istringstream in(text);
      for (std::string line; std::getline(in, line);) out.push_back(line.size() >= 8 ? line.substr(8) : line);
      return out;
    }
    std::string text;
  };
  TraceContext context_;
  Handler minlp_;
  Handler pp_;
};

// A member of the group "Linearization" that gives up.
class GivingUp final {
public:
  explicit GivingUp(PDag& /*dag*/) {}
  void run(LinearizationState& state) { state.markFailed(true); }
  std::string name() const { return "GivingUp"; }
};

// A member that throws an Error with `message`.
template <class Error>
class Throwing final {
public:
  Throwing(PDag& /*dag*/, std::string message) : message_(std::move(message)) {}
  void run(LinearizationState& /*state*/) { throw Error(message_); }
  std::string name() const { return "Throwing"; }

private:
  std::string message_;
};

// A member that records links, triples and routing counts in the state.
class Linking final {
public:
  explicit Linking(PDag& dag) : dag_(&dag) {}
  void run(LinearizationState& state) {
    state.links()[7] = {0, 1};
    // Two scheduling literals of a list of expression 7: value 2 is in it,
    // 0 precedes 1.
    state.schedulingData().addLiteralLink(dag_->node(0), 7, 2);
    state.schedulingData().addOrderLink(dag_->node(1), 7, 0, 1);
    state.triples() = {{2, 3, 4}, {9, 8, 7}};
    state.routingCounts() = {4, 5, 6};
  }
  std::string name() const { return "Linking"; }

private:
  PDag* dag_;
};

// 3-item 0-1 knapsack: weights 2, 3, 2, values 3, 2, 4, capacity 4
// (optimum 7).
void buildKnapsack(BModel& m) {
  const std::int64_t weights[] = {2, 3, 2};
  const std::int64_t values[] = {3, 2, 4};
  const std::uint32_t weight = m.createExpression(op::kSum);
  const std::uint32_t value = m.createExpression(op::kSum);
  for (int i = 0; i < 3; ++i) {
    const std::uint32_t x = m.createExpression(op::kBool);
    for (const auto& [sum, factor] : {std::pair{weight, weights[i]}, std::pair{value, values[i]}}) {
      const std::uint32_t product = m.createExpression(op::kProd);
      m.addOperand(product, m.intConstant(factor));
      m.addOperand(product, x);
      m.addOperand(sum, product);
    }
  }
  const std::uint32_t leq = m.createExpression(op::kLeq);
  m.addOperand(leq, weight);
  m.addOperand(leq, m.intConstant(4));
  m.addConstraint(leq);
  m.addObjective(value, ObjectiveDirection::Maximize);
}

enum class Kind { Lp, Milp, Nonlinear };

const char* nameOf(Kind k) {
  switch (k) {
    case Kind::Lp:
      return "LP";
    case Kind::Milp:
      return "MILP";
    case Kind::Nonlinear:
      return "nonlinear";
  }
  return "?";
}

// x in [0, 10] and y in [0, 10] (an integer for the MILP) with x + y >= 1,
// minimising x + 2y; the nonlinear model minimises x y instead.
void buildSmallModel(BModel& m, Kind k) {
  const std::uint32_t x = m.createExpression(op::kFloat);
  m.addOperand(x, m.doubleConstant(0));
  m.addOperand(x, m.doubleConstant(10));
  const std::uint32_t y = m.createExpression(k == Kind::Milp ? op::kInt : op::kFloat);
  m.addOperand(y, k == Kind::Milp ? m.intConstant(0) : m.doubleConstant(0));
  m.addOperand(y, k == Kind::Milp ? m.intConstant(10) : m.doubleConstant(10));
  const std::uint32_t sum = m.createExpression(op::kSum);
  m.addOperand(sum, x);
  m.addOperand(sum, y);
  const std::uint32_t geq = m.createExpression(op::kGeq);
  m.addOperand(geq, sum);
  m.addOperand(geq, m.doubleConstant(1));
  m.addConstraint(geq);
  std::uint32_t objective = 0;
  if (k == Kind::Nonlinear) {
    objective = m.createExpression(op::kProd);
    m.addOperand(objective, x);
    m.addOperand(objective, y);
  } else {
    const std::uint32_t twice = m.createExpression(op::kProd);
    m.addOperand(twice, m.doubleConstant(2));
    m.addOperand(twice, y);
    objective = m.createExpression(op::kSum);
    m.addOperand(objective, x);
    m.addOperand(objective, twice);
  }
  m.addObjective(objective, ObjectiveDirection::Minimize);
}

MinlpEnvironment& minlpEnvironmentOf(BCorvane& solver) {
  for (const std::unique_ptr<Environment>& owned : solver.environments()) {
    if (auto* e = dynamic_cast<MinlpEnvironment*>(owned.get())) return *e;
  }
  throw std::logic_error("no mixed-integer environment");
}

// A closed solver of the knapsack and a common preprocessor of its model
// (the common actions run) to preprocess again with other action lists.
struct ClosedKnapsack {
  ClosedKnapsack() : optimizer(apiCheckedCreateOptimizer()), solver(dynamic_cast<BCorvane&>(*optimizer)) {
    registerEngines();
    buildKnapsack(solver.model());
    solver.close();
    common = std::make_unique<Preprocessor>(solver.model());
    common->convert(ConversionRequest{});
    common->appendActions(commonPreprocessingPlan(solver.parameters()));
    ActionProgress progress;
    common->run(progress);
  }
  MinlpEnvironment& environment() const { return minlpEnvironmentOf(solver); }

  std::unique_ptr<BSolver> optimizer;
  BCorvane& solver;
  std::unique_ptr<Preprocessor> common;
};

// The objective bound and infeasibility count an environment exports.
std::pair<std::int64_t, std::uint32_t> boundsOf(const Environment& environment, const BModel& model) {
  BDualBounds bounds(model);
  environment.dualBounds(bounds);
  return {bounds.intCell(0), bounds.infeasibility()};
}

void expectNoLinks(const MinlpEnvironment& e) {
  EXPECT_TRUE(e.stateLinks().empty());
  EXPECT_TRUE(e.triples().empty());
  EXPECT_EQ(e.nbHeterogeneousPb(), 0u);
  EXPECT_EQ(e.nbHomogeneousPb(), 0u);
  EXPECT_EQ(e.nbPermutationPb(), 0u);
}

// The solver hears the engine's own answer; the engine reserves nothing
// and creates one task exactly when it applies, whatever the budget.
void expectOneTaskWhenApplicable(MinlpEnvironment& environment) {
  EXPECT_EQ(environment.isApplicable(), environment.dffApplicable());
  EXPECT_EQ(environment.reservedTasks(), 0u);
  std::vector<std::unique_ptr<SolverTask>> tasks;
  ActionProgress progress;
  environment.createTasks(tasks, progress, 4, 4);
  ASSERT_EQ(tasks.size(), environment.dffApplicable() ? 1u : 0u);
  if (!tasks.empty()) {
    EXPECT_NE(dynamic_cast<MinlpSearchTask*>(tasks[0].get()), nullptr);
  }
}

// The engine's own action list builds the knapsack's DFF, writes its
// convexity and links what the linearization recorded (nothing here).
TEST(MinlpEnvironmentTest, TheOwnActionListBuildsTheDff) {
  ClosedKnapsack k;
  MinlpEnvironment& e = k.environment();
  ChannelRecorder recorder(1);
  {
    ScopedTraceContext scope(recorder.context());
    ActionProgress progress;
    e.preprocess(*k.common, progress);
  }
  ASSERT_NE(e.dff(), nullptr);
  EXPECT_EQ(recorder.minlpLines(), (std::vector<std::string>{"Convexity status of DFF : convex",
                                                             "Convexity status of DFF assuming fixed integers: convex"}));
  EXPECT_EQ(recorder.ppLines().front(), "Run MINLP preprocessing");
  EXPECT_EQ(e.nodeMap().size(), k.solver.model().expressionCount());
  expectNoLinks(e);
  EXPECT_TRUE(e.dffApplicable());
  expectOneTaskWhenApplicable(e);
}

// The lines of `text`.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// "minlpPrintDag": the common graph first, then the private one, the
// convexity statuses and the DFF's report last.
TEST(MinlpEnvironmentTest, PrintDagWritesBothGraphsAndTheReport) {
  ClosedKnapsack k;
  MinlpEnvironment& e = k.environment();
  k.solver.parameters().setBool("minlpPrintDag", true);
  ChannelRecorder recorder(1);
  {
    ScopedTraceContext scope(recorder.context());
    ActionProgress progress;
    e.preprocess(*k.common, progress);
  }
  ASSERT_NE(e.dff(), nullptr);
  std::vector<std::string> head = {"Initial minlpenv PDag :"};
  for (const std::string& line : linesOf(toString(k.common->pdag()))) head.push_back(line);
  head.emplace_back("");  // the dump ends with a line break of its own
  head.emplace_back("Final minlpenv PDag :");
  std::vector<std::string> tail = {"Convexity status of DFF : convex",
                                   "Convexity status of DFF assuming fixed integers: convex"};
  for (const std::string& line : linesOf(e.dff()->report())) tail.push_back(line);
  const std::vector<std::string> lines = recorder.minlpLines();
  ASSERT_GE(lines.size(), head.size() + tail.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
  EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(tail.size()), lines.end()), tail);
}

// A member that gives up: the model is refused after the run, whose
// objective bound is kept; it is the bound of the same run without the
// refusal (a second preprocessor), and holds at the optimum 7.
TEST(MinlpEnvironmentTest, ALinearizationThatGivesUpKeepsTheBound) {
  ClosedKnapsack k;
  MinlpEnvironment& e = k.environment();
  // The engine's own list, then a group that gives up.
  const auto build = [&e](Preprocessor& p, LinearizationExprLinks& links) {
    e.buildLinearizationActions(p, links);
    auto& group = p.addGroup<LinearizationState>("Linearization");
    group.emplace<Linking>();
    group.emplace<GivingUp>();
    group.emplace<ExprLinksReporter>(p, links);
  };
  ChannelRecorder recorder(1);
  {
    ScopedTraceContext scope(recorder.context());
    ActionProgress progress;
    e.preprocessWith(*k.common, progress, build);
  }
  EXPECT_EQ(recorder.minlpLines(), std::vector<std::string>{" aborted due to linearization fail"});
  EXPECT_EQ(e.dff(), nullptr);
  EXPECT_TRUE(e.nodeMap().empty());
  expectNoLinks(e);

  Preprocessor second(k.solver.model());
  k.common->copyTo(second);
  LinearizationExprLinks links(k.solver.model());
  build(second, links);
  ActionProgress progress;
  second.run(progress);
  EXPECT_TRUE(links.failed);
  BDualBounds expected(k.solver.model());
  second.exportBounds(expected);
  const auto [bound, infeasibility] = boundsOf(e, k.solver.model());
  EXPECT_EQ(bound, expected.intCell(0));
  EXPECT_EQ(infeasibility, 0u);
  EXPECT_GE(bound, 7);
  EXPECT_LE(bound, 9);  // all three values
  EXPECT_FALSE(e.dffApplicable());
  expectOneTaskWhenApplicable(e);
}

// A member that throws PActionError with message M: "minlp" and "pp" say
// so, "pp" then writes the summary the run did not (the one a second
// preprocessor stopped by the same error writes), and an empty line. The
// bounds stay as constructed; the engine is out of the solve.
TEST(MinlpEnvironmentTest, AnActionErrorEndsThePreprocessingQuietly) {
  const std::string message = "Sets are too big: it cannot be linearized.";
  const auto build = [&message](Preprocessor& p, LinearizationExprLinks& /*links*/) {
    auto& group = p.addGroup<LinearizationState>("Linearization");
    group.emplace<Linking>();
    group.emplace<Throwing<PActionError>>(message);
  };
  ClosedKnapsack k;
  MinlpEnvironment& e = k.environment();
  ASSERT_NE(e.dff(), nullptr);  // from the close
  ChannelRecorder recorder(1);
  {
    ScopedTraceContext scope(recorder.context());
    ActionProgress progress;
    EXPECT_NO_THROW(e.preprocessWith(*k.common, progress, build));
  }
  EXPECT_EQ(recorder.minlpLines(),
            std::vector<std::string>{" aborted due to linearization throwing an exception: " + message});

  ChannelRecorder summary(1);
  {
    Preprocessor second(k.solver.model());
    k.common->copyTo(second);
    LinearizationExprLinks links(k.solver.model());
    build(second, links);
    ActionProgress progress;
    EXPECT_THROW(second.run(progress), PActionError);
    ScopedTraceContext scope(summary.context());
    second.logRunSummary();
  }
  std::vector<std::string> expected = {"Aborted due to linearization throwing an exception: " + message,
                                       "--- After preprocessing ---"};
  const std::vector<std::string> summaryLines = summary.ppLines();
  ASSERT_FALSE(summaryLines.empty());
  expected.insert(expected.end(), summaryLines.begin(), summaryLines.end());
  expected.emplace_back("");
  const std::vector<std::string> pp = recorder.ppLines();
  ASSERT_GE(pp.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(pp.end() - static_cast<std::ptrdiff_t>(expected.size()), pp.end()), expected);
  EXPECT_EQ(pp.front(), "Run MINLP preprocessing");

  EXPECT_EQ(e.dff(), nullptr);
  EXPECT_TRUE(e.nodeMap().empty());
  expectNoLinks(e);
  const DffPreprocessingState constructed(k.solver.model());
  const auto [bound, infeasibility] = boundsOf(e, k.solver.model());
  EXPECT_EQ(bound, constructed.dualBounds().intCell(0));
  EXPECT_EQ(infeasibility, 0u);
  EXPECT_FALSE(e.dffApplicable());
  expectOneTaskWhenApplicable(e);
}

// Any other error leaves the preprocessing.
TEST(MinlpEnvironmentTest, OtherErrorsReachTheCaller) {
  ClosedKnapsack k;
  ActionProgress progress;
  EXPECT_THROW(k.environment().preprocessWith(*k.common, progress,
                                              [](Preprocessor& p, LinearizationExprLinks& /*links*/) {
                                                p.addGroup<LinearizationState>("Linearization")
                                                    .emplace<Throwing<std::logic_error>>(std::string("broken"));
                                              }),
               std::logic_error);
}

// The state's links, scheduling literals, triples and routing counts reach
// the environment through the reporter; a model it admits gets its DFF.
TEST(MinlpEnvironmentTest, TheLinksOfTheLinearizationAreKept) {
  ClosedKnapsack k;
  MinlpEnvironment& e = k.environment();
  ActionProgress progress;
  e.preprocessWith(*k.common, progress, [](Preprocessor& p, LinearizationExprLinks& links) {
    auto& group = p.addGroup<LinearizationState>("Linearization");
    group.emplace<Linking>();
    group.emplace<ExprLinksReporter>(p, links);
  });
  ASSERT_NE(e.dff(), nullptr);
  EXPECT_EQ(e.stateLinks(), (LinearizationNodeTable{{7, {0, 1}}}));
  using Triple = LinearizationState::Triple;
  EXPECT_EQ(e.triples(), (LinearizationTripleTable{{2, Triple{2, 3, 4}}, {9, Triple{9, 8, 7}}}));
  EXPECT_EQ(e.nbHeterogeneousPb(), 4u);
  EXPECT_EQ(e.nbHomogeneousPb(), 5u);
  EXPECT_EQ(e.nbPermutationPb(), 6u);
  EXPECT_TRUE(e.elementNodes().empty());
  EXPECT_EQ(e.schedulingLinks(),
            (LinearizationLinkTable{{7, {LinearizationLinkEntry{7, {2, 0}}, LinearizationLinkEntry{7, {0, 1, 1}}}}}));
  EXPECT_TRUE(e.routingLinks().empty());
  EXPECT_TRUE(e.permutationLinks().empty());
  EXPECT_TRUE(e.collectionDecisionLinks().empty());
  EXPECT_TRUE(e.schedulingRecords().empty());
  EXPECT_EQ(e.nodeMap().size(), k.solver.model().expressionCount());
}

// Whether the engine applies, by "minlp" and the three size limits, each
// limit at the DFF's size S (within) or S - 1 (beyond). A linear model
// beyond its own limit still passes within "minlpSizeLimit".
TEST(MinlpEnvironmentTest, ApplicabilityFollowsTheFlagsAndTheLimits) {
  struct Row {
    std::int32_t minlp;
    bool lpWithin;
    bool milpWithin;
    bool sizeWithin;
    bool lp;
    bool milp;
    bool nonlinear;
  };
  const std::vector<Row> rows = {
      {1, true, false, false, true, false, false}, {1, false, true, false, true, true, false},
      {1, false, false, true, true, true, true},   {1, false, false, false, false, false, false},
      {1, true, true, true, true, true, true},     {2, false, false, false, true, true, true},
      {0, true, true, true, false, false, false},
  };
  for (const Kind kind : {Kind::Lp, Kind::Milp, Kind::Nonlinear}) {
    SCOPED_TRACE(nameOf(kind));
    std::unique_ptr<BSolver> optimizer(apiCheckedCreateOptimizer());
    registerEngines();
    auto& solver = dynamic_cast<BCorvane&>(*optimizer);
    buildSmallModel(solver.model(), kind);
    solver.close();
    MinlpEnvironment& e = minlpEnvironmentOf(solver);
    ASSERT_NE(e.dff(), nullptr);
    EXPECT_EQ(e.dff()->isLp != 0, kind == Kind::Lp);
    EXPECT_EQ(e.dff()->isLinear != 0, kind != Kind::Nonlinear);
    const auto size = static_cast<std::int64_t>(dffSize(*e.dff()));
    ASSERT_GT(size, 1);
    for (const Row& r : rows) {
      SCOPED_TRACE(testing::Message() << "minlp " << r.minlp << " lp " << r.lpWithin << " milp " << r.milpWithin
                                      << " size " << r.sizeWithin);
      BParameters& parameters = solver.parameters();
      parameters.setInt("minlp", r.minlp);
      parameters.setInt("minlpLPSizeLimit", static_cast<std::int32_t>(r.lpWithin ? size : size - 1));
      parameters.setInt("minlpMILPSizeLimit", static_cast<std::int32_t>(r.milpWithin ? size : size - 1));
      parameters.setInt("minlpSizeLimit", static_cast<std::int32_t>(r.sizeWithin ? size : size - 1));
      const bool expected = kind == Kind::Lp ? r.lp : kind == Kind::Milp ? r.milp : r.nonlinear;
      EXPECT_EQ(e.dffApplicable(), expected);
      expectOneTaskWhenApplicable(e);
    }
  }
}

}  // namespace minlp_environment_test
}  // namespace vorlan
