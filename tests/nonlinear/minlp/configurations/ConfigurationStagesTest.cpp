// The stages that choose the configurations of an objective, driven over a
// queue with hand-built configurations and a scripted branch and bound:
// every pruning rule with its exact trace line, the budgets of the shared
// branch and bound and the best-bound comparison.
#include "nonlinear/minlp/configurations/ConfigurationStages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/dff/HandBuiltDff.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/QuadraticExpression.h"
#include "nonlinear/factored/sparse/SparseQuadraticFunction.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/minlp/search/BranchAndBound.h"
#include "nonlinear/minlp/relaxations/ConvexRelaxation.h"
#include "nonlinear/minlp/DffObjectiveContext.h"
#include "nonlinear/minlp/DffSolution.h"
#include "nonlinear/minlp/MinlpCallback.h"
#include "nonlinear/minlp/MinlpSolver.h"
#include "nonlinear/minlp/presolve/PostsolveStack.h"
#include "nonlinear/minlp/presolve/Presolver.h"

namespace vorlan::configuration_stages_test {

using Lines = std::vector<std::string>;
using ModelShape = std::function<void(FactoredModel&)>;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

// The solver side of the queue: records the stop reasons and, like the
// solver, answers every later stop question with true.
class QueueRecorder final : public MinlpSolverQueue::Callback {
public:
  bool shouldStop() override { return stopRequested; }
  void stop(std::uint32_t reason) override {
    reasons.push_back(reason);
    stopRequested = true;
  }
  double bestValue() override { return best; }
  double cutoff() override { return kInf; }
  void newDualBound(double) override {}
  void copyBestObjectiveValues(std::vector<double>*) override {}
  bool hasPrimal() override { return false; }
  void newIncumbent() override {}
  void requestSolution(const std::vector<double>&, std::optional<std::vector<double>>&) override {}

  std::vector<std::uint32_t> reasons;
  bool stopRequested = false;
  double best = kInf;  // the value of the best point known
};

// Every trace text of the queue, in one event log with the searches' runs.
class TraceLog final : public Traceable::Callback {
public:
  TraceLog(Traceable& owner, Lines& events) : Traceable::Callback(&owner), events_(&events) {}
  void trace(const std::string& text) override { events_->push_back(text); }
  void trace(const char* text) override { events_->push_back(text); }

private:
  Lines* events_;
};

// A linear or quadratic configuration over a hand-built model, with a
// chosen cost, quota and root solve.
class FakeConfiguration final : public MinlpConfiguration {
public:
  FakeConfiguration(std::string name, std::unique_ptr<FactoredModel> model, Lines& events)
      : MinlpConfiguration(std::move(model)), name_(std::move(name)), events_(&events) {}

  std::string name() const override { return name_; }
  void initialize() override {}
  void build() override {}
  void solve() override {
    events_->push_back("solve " + name_);
    if (onSolve) onSolve(*this);
  }
  double costEstimate() const override { return cost; }
  std::uint64_t nodeQuota() const override { return quota; }

  // The relaxation of the kind: linear-only for the linear one.
  void relax(NlpParameters& parameters) {
    auto relaxation = std::make_unique<ConvexRelaxation>(*factoredModel(), parameters, name_ == "Minlp linear");
    relaxation->build();
    relaxation->updateForBounds();
    setConvexRelaxation(std::move(relaxation));
  }

  double cost = 0.0;
  std::uint64_t quota = kUnlimited;
  std::function<void(FakeConfiguration&)> onSolve;

private:
  std::string name_;
  Lines* events_;
};

// A search that logs every run and follows a script: the bound it proves
// on run r (1-based) and the run on which it ends with `endCode`.
class ScriptedSearch final : public BranchAndBound {
public:
  ScriptedSearch(std::string name, Lines& events) : name_(std::move(name)), events_(&events) {}

  std::uint32_t run(std::uint64_t budget) override {
    ++runs;
    events_->push_back(name_ + " runs " + std::to_string(budget));
    if (bound) {
      for (Callback* callback : callbacks()) callback->newBound(bound(runs));
    }
    return runs == endRun ? endCode : kBudgetReached;
  }
  void finish() override { events_->push_back(name_ + " finishes"); }

  std::function<double(std::uint64_t)> bound;
  std::uint64_t endRun = 0;
  std::uint32_t endCode = kGapClosed;
  std::uint64_t runs = 0;

private:
  std::string name_;
  Lines* events_;
};

// Variables of a model: `n` floats in [lo, hi].
ModelShape floats(std::uint64_t n, double lo = 0.0, double hi = 10.0) {
  return [=](FactoredModel& m) {
    for (std::uint64_t j = 0; j < n; ++j) m.addFloatVariable(lo, hi);
  };
}

ModelShape withInteger(ModelShape base) {
  return [base](FactoredModel& m) {
    base(m);
    m.addIntVariable(0.0, 5.0);
  };
}

// The objective sum q_t x_i x_j over the listed terms.
ModelShape withObjective(ModelShape base, std::vector<QuadraticExpression::QuadraticTerm> terms) {
  return [base, terms](FactoredModel& m) {
    base(m);
    QuadraticExpression e;
    e.linearTerms = {{0, 1.0}};
    e.quadraticTerms = terms;
    m.objective = SparseQuadraticFunction(e);
  };
}

ModelShape withLinearRows(ModelShape base, std::uint64_t rows) {
  return [base, rows](FactoredModel& m) {
    base(m);
    for (std::uint64_t r = 0; r < rows; ++r) m.addLinearIneq(LinearExpression{{{0, 1.0}, {1, 2.0}}, -5.0 - r});
  };
}

// The convex objective sum of x_j^2 over the first n variables.
std::vector<QuadraticExpression::QuadraticTerm> squares(std::uint64_t n) {
  std::vector<QuadraticExpression::QuadraticTerm> terms;
  for (std::uint64_t j = 0; j < n; ++j) terms.push_back({j, j, 1.0});
  return terms;
}

// The queue of one objective of a one-node graph, traced at level 2, with
// the stages under test.
struct Bench {
  Bench() {
    objective.dff = &dff;
    queue.emplace(context, random, working, objective, &stages);
    queue->setTraceLevel(2);
    queue->addCallback(&recorder);
    trace.emplace(*queue, events);
  }
  ~Bench() {
    trace.reset();
    queue.reset();
  }

  FakeConfiguration* add(const char* name, const ModelShape& shape, bool relax = false) {
    auto model = std::make_unique<FactoredModel>(context.parameters);
    shape(*model);
    model->finalize();
    auto configuration = std::make_unique<FakeConfiguration>(name, std::move(model), events);
    if (relax) configuration->relax(context.parameters);
    FakeConfiguration* raw = configuration.get();
    if (std::string(name) == "Minlp linear") {
      queue->setLinearConfiguration(std::move(configuration));
    } else {
      queue->setQuadraticConfiguration(std::move(configuration));
    }
    queue->enableConfiguration(raw);
    return raw;
  }
  FakeConfiguration* linear(const ModelShape& shape, bool relax = false) { return add("Minlp linear", shape, relax); }
  FakeConfiguration* quadratic(const ModelShape& shape, bool relax = false) {
    return add("Minlp quadratic", shape, relax);
  }

  // The names of the active configurations, in list order.
  Lines active() const {
    Lines names;
    for (const Configuration* configuration : queue->activeConfigurations()) names.push_back(configuration->name());
    return names;
  }
  // The events without the "Enabling" lines of the set-up.
  Lines log() const {
    Lines lines;
    for (const std::string& line : events) {
      if (line.rfind("Enabling ", 0) != 0) lines.push_back(line);
    }
    return lines;
  }

  LightDff dff = hand_built_dff::handBuiltDff({{DffNodeType::Float, 0.0, 100.0}}, {}, {{0, true}});
  MinlpContext context;
  RandomGenerator random{5};
  DffSolution working{dff};
  DffObjectiveContext objective;
  ConfigurationStages stages;
  QueueRecorder recorder;
  Lines events;
  std::optional<MinlpSolverQueue> queue;
  std::optional<TraceLog> trace;
};

std::string disabling(const std::string& name, const std::string& reason) {
  return "Disabling " + name + " config : " + reason + "\n";
}

// --- After presolve -------------------------------------------------------------

struct ClassCase {
  const char* name;
  ModelShape linear;
  ModelShape quadratic;
  Lines lines;
  Lines survivors;
};

TEST(ConfigurationStagesTest, ClassificationAfterPresolve) {
  const ModelShape nonlinear = withObjective(floats(3), {{0, 1, 1.0}});
  const ModelShape convex = withObjective(floats(3), squares(3));
  const ClassCase cases[] = {
      {"continuous linear model", floats(3), nonlinear, {disabling("Minlp quadratic", "problem is a LP")},
       {"Minlp linear"}},
      {"linear model with an integer", withInteger(floats(3)), nonlinear,
       {disabling("Minlp quadratic", "problem is a MIP")}, {"Minlp linear"}},
      {"continuous convex quadratic model", convex, convex, {disabling("Minlp linear", "problem is a convex QCQP")},
       {"Minlp quadratic"}},
      {"convex quadratic model with an integer", withInteger(convex), withInteger(convex), {},
       {"Minlp linear", "Minlp quadratic"}},
      {"continuous nonconvex model", nonlinear, nonlinear, {}, {"Minlp linear", "Minlp quadratic"}},
  };
  for (const ClassCase& c : cases) {
    Bench bench;
    bench.linear(c.linear);
    bench.quadratic(c.quadratic);
    bench.stages.classifyAfterInit(*bench.queue);
    EXPECT_EQ(bench.log(), c.lines) << c.name;
    EXPECT_EQ(bench.active(), c.survivors) << c.name;
    EXPECT_TRUE(bench.recorder.reasons.empty()) << c.name;
    // The dropped configuration is deleted.
    EXPECT_EQ(bench.queue->linearConfiguration() != nullptr, bench.queue->isActive(bench.queue->linearConfiguration()));
    EXPECT_EQ(bench.queue->quadraticConfiguration() != nullptr,
              bench.queue->isActive(bench.queue->quadraticConfiguration()));
  }
}

// A quadratic model of more than 80,000 variables is dropped unless the
// minlp parameter asks for the nonlinear search. When it was, the convex
// QCQP rule no longer drops the linear configuration: that would leave the
// objective with none.
TEST(ConfigurationStagesTest, TooBigForTheNonlinearSearch) {
  const ModelShape big = withObjective(floats(80001), squares(2));
  const ModelShape small = withObjective(floats(3), squares(3));
  const struct {
    std::int32_t minlp;
    ModelShape quadratic;
    Lines lines;
    Lines survivors;
  } cases[] = {
      {1, big, {disabling("Minlp quadratic", "problem is too big (nvar) for NLP")}, {"Minlp linear"}},
      {2, big, {disabling("Minlp linear", "problem is a convex QCQP")}, {"Minlp quadratic"}},
      {1, small, {disabling("Minlp linear", "problem is a convex QCQP")}, {"Minlp quadratic"}},
  };
  for (const auto& c : cases) {
    Bench bench;
    bench.context.parameters.minlp = c.minlp;
    bench.linear(small);
    bench.quadratic(c.quadratic);
    bench.stages.classifyAfterInit(*bench.queue);
    EXPECT_EQ(bench.log(), c.lines) << c.minlp;
    EXPECT_EQ(bench.active(), c.survivors) << c.minlp;
  }
}

// In fast mode the linear configuration gives way to a MIP solve: with
// dualStrategy 0, or a single objective and a MIP-representable model. As
// the only configuration its drop ends the objective with reason 3
// ("MODEL").
TEST(ConfigurationStagesTest, NoMipInFastMode) {
  const ModelShape mipModel = withInteger(floats(2));
  const ModelShape nonlinear = withObjective(floats(3), {{0, 1, 1.0}});
  const struct {
    const char* name;
    bool fast;
    std::int32_t dualStrategy;
    ModelShape linear;
    bool withQuadratic;
    Lines lines;
    std::vector<std::uint32_t> reasons;
    Lines survivors;
  } cases[] = {
      {"alone, MIP representable", true, 3, mipModel, false, {disabling("Minlp linear", "no mip in fast mode")}, {3},
       {}},
      {"alone, dualStrategy 0", true, 0, nonlinear, false, {disabling("Minlp linear", "no mip in fast mode")}, {3},
       {}},
      {"with a quadratic one", true, 3, mipModel, true, {disabling("Minlp linear", "no mip in fast mode")}, {},
       {"Minlp quadratic"}},
      {"alone, not representable", true, 3, nonlinear, false, {}, {}, {"Minlp linear"}},
      {"not in fast mode", false, 0, mipModel, false, {}, {}, {"Minlp linear"}},
  };
  for (const auto& c : cases) {
    Bench bench;
    bench.context.parameters.fastBoundsMode = c.fast;
    bench.context.parameters.dualStrategy = c.dualStrategy;
    bench.linear(c.linear);
    if (c.withQuadratic) bench.quadratic(nonlinear);
    bench.stages.classifyAfterInit(*bench.queue);
    EXPECT_EQ(bench.log(), c.lines) << c.name;
    EXPECT_EQ(bench.recorder.reasons, c.reasons) << c.name;
    EXPECT_EQ(bench.active(), c.survivors) << c.name;
    EXPECT_EQ(bench.queue->linearConfiguration() == nullptr, c.lines.size() == 1) << c.name;
  }
}

// --- After the relaxations are built -------------------------------------------

TEST(ConfigurationStagesTest, ClassificationAfterBuild) {
  // Q's objective: -x0^2 + x1^2 + x2^2 + x3^2 (its smallest eigenvalue set
  // to -1 below) over variables of range `width`, with a positive square
  // among its rows so that it has quadratic structure.
  const auto illConditioned = [](double width) {
    return [width](FactoredModel& m) {
      withObjective(floats(4, 0.0, width), {{0, 0, -1.0}, {1, 1, 1.0}, {2, 2, 1.0}, {3, 3, 1.0}})(m);
      QuadraticExpression row;
      row.constant = -1.0;
      row.quadraticTerms = {{1, 1, 1.0}};
      m.addQuadraticIneq(row, false);
    };
  };
  const ModelShape product3 = withObjective(floats(3), {{0, 1, 1.0}});
  const ClassCase cases[] = {
      // 2m >= k^2 and m < 1000.
      {"NLP is dense", withObjective(floats(3), {{0, 1, 1.0}}), withObjective(floats(2), {{0, 1, 1.0}}),
       {disabling("Minlp linear", "NLP is dense")}, {"Minlp quadratic"}},
      // 2m < k^2, L linear, Q not convex.
      {"problem is a MILP", floats(3), product3, {disabling("Minlp quadratic", "problem is a MILP")},
       {"Minlp linear"}},
      // L linear, Q convex: no rule applies.
      {"linear and convex", floats(3), withObjective(floats(3), squares(3)), {}, {"Minlp linear", "Minlp quadratic"}},
      // 2m < k^2, L not linear, Q convex with fewer than half of L's
      // variables and rows.
      {"problem is a convex MIQCQP", withLinearRows(withObjective(floats(30), {{0, 1, 1.0}}), 3),
       withObjective(floats(10), squares(10)), {disabling("Minlp linear", "problem is a convex MIQCQP")},
       {"Minlp quadratic"}},
      // e / 4 * s = -1 / 4 * 4e16 = -1e16 < -4.5e15.
      {"ill-conditioned convexification", product3, illConditioned(1e8),
       {disabling("Minlp quadratic", "objective convexification is ill-conditioned")}, {"Minlp linear"}},
      // -1 / 4 * 4e14 = -1e14: kept.
      {"well-conditioned convexification", product3, illConditioned(1e7), {}, {"Minlp linear", "Minlp quadratic"}},
      // Nothing a nonlinear relaxation captures better.
      {"same relaxation", product3, product3,
       {disabling("Minlp quadratic", "LP and NLP models have the same relaxation")}, {"Minlp linear"}},
  };
  for (const ClassCase& c : cases) {
    Bench bench;
    bench.linear(c.linear, true);
    FakeConfiguration* q = bench.quadratic(c.quadratic, true);
    if (std::string(c.name).find("conditioned") != std::string::npos) {
      q->factoredModel()->objective.minEigenvalue = -1.0;
    }
    bench.stages.classifyAfterBuild(*bench.queue);
    EXPECT_EQ(bench.log(), c.lines) << c.name;
    EXPECT_EQ(bench.active(), c.survivors) << c.name;
  }
}

// The sizes that decide the MIQCQP rule are the relaxation row counts:
// with the quadratic relaxation not smaller than half the linear one the
// linear configuration stays.
TEST(ConfigurationStagesTest, ConvexMiqcqpNeedsTheSmallerRelaxation) {
  for (const std::uint64_t quadraticRows : {0, 3}) {
    Bench bench;
    bench.linear(withLinearRows(withObjective(floats(30), {{0, 1, 1.0}}), 3), true);
    bench.quadratic(withLinearRows(withObjective(floats(10), squares(10)), quadraticRows), true);
    bench.stages.classifyAfterBuild(*bench.queue);
    const Lines expected = quadraticRows == 0 ? Lines{disabling("Minlp linear", "problem is a convex MIQCQP")} : Lines{};
    EXPECT_EQ(bench.log(), expected) << quadraticRows;
  }
}

// --- Root solves ----------------------------------------------------------------

TEST(ConfigurationStagesTest, RootSolves) {
  const ModelShape nonlinear = withObjective(floats(3), {{0, 1, 1.0}});
  const struct {
    const char* name;
    bool fast;
    std::uint64_t lpIterations;
    std::int64_t linearSolves;
    Lines lines;
    Lines survivors;
  } cases[] = {
      {"no second config in fast mode", true, 0, 100, {disabling("Minlp quadratic", "no second config in fast mode"),
                                                       "solve Minlp linear"},
       {"Minlp linear"}},
      // Neither root proved a bound: relativeDifference(-inf, -inf) is 1.
      {"linear seems better", false, 1, 6, {"solve Minlp linear", "solve Minlp quadratic",
                                            disabling("Minlp quadratic", "linear seems better")},
       {"Minlp linear"}},
      {"linear not cheap enough", false, 1, 5, {"solve Minlp linear", "solve Minlp quadratic"},
       {"Minlp linear", "Minlp quadratic"}},
  };
  for (const auto& c : cases) {
    Bench bench;
    bench.context.parameters.fastBoundsMode = c.fast;
    bench.context.parameters.totalSimplexIterations = c.lpIterations;
    bench.context.statistics.dual.linsolve = c.linearSolves;
    bench.linear(nonlinear);
    bench.quadratic(nonlinear);
    bench.stages.solveRoots(*bench.queue);
    EXPECT_EQ(bench.log(), c.lines) << c.name;
    EXPECT_EQ(bench.active(), c.survivors) << c.name;
  }
}

// A root solve that ends the objective leaves the other root unsolved; a
// configuration that retires during its root leaves the list.
TEST(ConfigurationStagesTest, RootSolvesEndWithTheObjective) {
  const ModelShape nonlinear = withObjective(floats(3), {{0, 1, 1.0}});
  {
    Bench bench;
    bench.linear(nonlinear)->onSolve = [](FakeConfiguration& c) { c.notifyStop(0); };
    bench.quadratic(nonlinear);
    bench.stages.solveRoots(*bench.queue);
    EXPECT_EQ(bench.log(), Lines{"solve Minlp linear"});
    EXPECT_EQ(bench.recorder.reasons, (std::vector<std::uint32_t>{0}));
  }
  {
    Bench bench;
    bench.linear(nonlinear)->onSolve = [](FakeConfiguration& c) { c.retire("solve ended"); };
    bench.quadratic(nonlinear);
    bench.stages.solveRoots(*bench.queue);
    EXPECT_EQ(bench.log(), (Lines{"solve Minlp linear", disabling("Minlp linear", "solve ended"),
                                  "solve Minlp quadratic"}));
    EXPECT_EQ(bench.active(), Lines{"Minlp quadratic"});
    EXPECT_EQ(bench.queue->linearConfiguration(), nullptr);
    EXPECT_TRUE(bench.recorder.reasons.empty());
  }
}

// --- Branch and bound -------------------------------------------------------------

TEST(ConfigurationStagesTest, BranchingDisabledStops) {
  Bench bench;
  bench.context.parameters.branchingEnabled = false;
  bench.linear(floats(2));
  bench.stages.runBranchAndBound(*bench.queue);
  EXPECT_EQ(bench.recorder.reasons, (std::vector<std::uint32_t>{1}));
  EXPECT_TRUE(bench.log().empty());
}

// Without a search the configurations retire, the gap left open: the
// objective ends with reason 4 ("DUAL").
TEST(ConfigurationStagesTest, NoSearchEndsWithoutClosingTheGap) {
  Bench bench;
  const ModelShape nonlinear = withObjective(floats(3), {{0, 1, 1.0}});
  bench.linear(nonlinear);
  bench.quadratic(nonlinear);
  bench.stages.runBranchAndBound(*bench.queue);
  EXPECT_EQ(bench.log(), (Lines{"Running the branch and bound\n", "No branch and bound search for the Minlp linear config\n",
                                disabling("Minlp linear", "branch and bound not available"),
                                "No branch and bound search for the Minlp quadratic config\n",
                                disabling("Minlp quadratic", "branch and bound not available")}));
  ASSERT_FALSE(bench.recorder.reasons.empty());
  EXPECT_EQ(bench.recorder.reasons.front(), 4u);
  EXPECT_TRUE(bench.queue->activeConfigurations().empty());
  EXPECT_EQ(bench.queue->linearConfiguration(), nullptr);
}

// The runs of the search named `name` that `log` records.
std::uint64_t runsIn(const Lines& log, const std::string& name) {
  const std::string prefix = name + " runs ";
  return static_cast<std::uint64_t>(
      std::count_if(log.begin(), log.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
}

// Searches made by a factory that keeps each one reachable.
struct Searches {
  explicit Searches(Bench& bench) {
    bench.stages.setSearchFactory([this, &bench](MinlpConfiguration& c, bool isExact) {
      auto search = std::make_unique<ScriptedSearch>(c.name() == "Minlp linear" ? "L" : "Q", bench.events);
      if (script) script(c.name(), *search);
      exact.push_back(isExact);
      made.push_back(search.get());
      return search;
    });
  }
  std::function<void(const std::string&, ScriptedSearch&)> script;
  std::vector<bool> exact;
  std::vector<ScriptedSearch*> made;
};

TEST(ConfigurationStagesTest, OneConfigurationSearchesNodeByNode) {
  for (const std::uint64_t lifted : {0, 2}) {
    Bench bench;
    bench.objective.nbLiftedNodes = lifted;
    Searches searches(bench);
    searches.script = [](const std::string&, ScriptedSearch& s) { s.endRun = 3; };
    bench.linear(floats(2));
    bench.stages.runBranchAndBound(*bench.queue);
    EXPECT_EQ(bench.log(), (Lines{"Running the branch and bound\n", "L runs 1", "L runs 1", "L runs 1", "L finishes",
                                  disabling("Minlp linear", "branch and bound finished")}));
    ASSERT_FALSE(bench.recorder.reasons.empty());
    EXPECT_EQ(bench.recorder.reasons.front(), 0u);  // the gap closed
    EXPECT_EQ(searches.exact, std::vector<bool>{lifted == 0});
  }
}

// The linear configuration is 8 times cheaper: it gets 8 nodes per round
// (its quota is unlimited), the quadratic one 1 (its quota). After 50
// rounds on small models the best bounds are compared.
TEST(ConfigurationStagesTest, BudgetsAndTheBestBoundComparison) {
  const struct {
    double linearBound;
    double quadraticBound;
    std::uint64_t lpIterations;
    std::int64_t linearSolves;
    std::string dropped;
  } cases[] = {
      // relativeDifference(100, 10) = 0.9 > 0.5.
      {10.0, 100.0, 0, 0, disabling("Minlp linear", "quadratic is better")},
      {100.0, 10.0, 0, 0, disabling("Minlp quadratic", "linear is better")},
      // Close bounds: linear is better only when it is much cheaper.
      {10.5, 10.0, 1, 3, disabling("Minlp quadratic", "linear is better")},
      {10.5, 10.0, 2, 4, ""},
      {10.0, 10.5, 1, 3, ""},
      {10.0, 10.0, 0, 5, ""},
  };
  for (const auto& c : cases) {
    Bench bench;
    bench.context.parameters.totalSimplexIterations = c.lpIterations;
    bench.context.statistics.dual.linsolve = c.linearSolves;
    Searches searches(bench);
    searches.script = [&c](const std::string& name, ScriptedSearch& s) {
      const double value = name == "Minlp linear" ? c.linearBound : c.quadraticBound;
      s.bound = [value](std::uint64_t) { return value; };
      s.endRun = 60;  // both would end after 60 rounds
    };
    const ModelShape nonlinear = withObjective(floats(3), {{0, 1, 1.0}});
    FakeConfiguration* l = bench.linear(nonlinear);
    l->cost = 2.0;
    FakeConfiguration* q = bench.quadratic(nonlinear);
    q->cost = 16.0;
    q->quota = 1;
    bench.stages.runBranchAndBound(*bench.queue);

    Lines expected{"Running the branch and bound\n"};
    for (int round = 1; round <= 50; ++round) {
      expected.push_back("L runs 8");
      expected.push_back("Q runs 1");
    }
    const std::string what = std::to_string(c.linearBound) + " vs " + std::to_string(c.quadraticBound);
    const Lines log = bench.log();
    ASSERT_GE(log.size(), expected.size()) << what;
    EXPECT_EQ(Lines(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected) << what;
    // The linear search closes the gap on its 60th run, which ends the
    // objective.
    if (c.dropped.empty()) {
      EXPECT_EQ(log[expected.size()], "L runs 8") << what;
      EXPECT_EQ(runsIn(log, "L"), 60u) << what;
      EXPECT_EQ(runsIn(log, "Q"), 59u) << what;
    } else {
      EXPECT_EQ(log[expected.size()], c.dropped) << what;
      // The survivor searches alone, one node per round.
      const bool linearLeft = c.dropped.find("quadratic config") != std::string::npos;
      EXPECT_EQ(log[expected.size() + 1], linearLeft ? "L runs 1" : "Q runs 1") << what;
      // Counted in the log: a dropped configuration's search is gone.
      EXPECT_EQ(runsIn(log, linearLeft ? "L" : "Q"), 60u) << what;
      EXPECT_EQ(runsIn(log, linearLeft ? "Q" : "L"), 50u) << what;
    }
    ASSERT_FALSE(bench.recorder.reasons.empty()) << what;
    EXPECT_EQ(bench.recorder.reasons.front(), 0u) << what;
  }
}

// Models of 1000 nonzeros or more compare after 5 rounds.
TEST(ConfigurationStagesTest, LargeModelsCompareEarlier) {
  Bench bench;
  Searches searches(bench);
  searches.script = [](const std::string& name, ScriptedSearch& s) {
    const double value = name == "Minlp linear" ? 10.0 : 100.0;
    s.bound = [value](std::uint64_t) { return value; };
    s.endRun = 20;
  };
  bench.linear(withObjective(floats(400), {{0, 1, 1.0}}));
  bench.quadratic(withObjective(floats(3), {{0, 1, 1.0}}));
  bench.stages.runBranchAndBound(*bench.queue);
  const Lines log = bench.log();
  const auto drop = std::find(log.begin(), log.end(), disabling("Minlp linear", "quadratic is better"));
  ASSERT_NE(drop, log.end());
  EXPECT_EQ(drop - log.begin(), 1 + 2 * 5);
}

// A search that ends without closing the gap retires its configuration
// and ends the objective with reason 4 ("DUAL"): the other search does not
// run again.
TEST(ConfigurationStagesTest, SearchEndedOpenEndsTheObjective) {
  Bench bench;
  Searches searches(bench);
  searches.script = [](const std::string& name, ScriptedSearch& s) {
    s.endRun = name == "Minlp linear" ? 2 : 4;
    s.endCode = BranchAndBound::kEndedOpen;
  };
  const ModelShape nonlinear = withObjective(floats(3), {{0, 1, 1.0}});
  bench.linear(nonlinear);
  bench.quadratic(nonlinear)->quota = 1;
  bench.stages.runBranchAndBound(*bench.queue);
  EXPECT_EQ(bench.log(), (Lines{"Running the branch and bound\n", "L runs 1", "Q runs 1", "L runs 1", "L finishes",
                                disabling("Minlp linear", "branch and bound finished")}));
  EXPECT_EQ(bench.recorder.reasons, (std::vector<std::uint32_t>{4, 1}));
  EXPECT_EQ(bench.active(), Lines{"Minlp quadratic"});
}

// --- Whole objective solves ----------------------------------------------------------

// A small pure-integer linear program: minimize or maximize c x over
// integers x_j in [lo_j, hi_j] with rows a_i x <= b_i, each row satisfied
// by a drawn point so that the program is feasible.
struct SmallMilp {
  std::vector<double> lower, upper, c;
  std::vector<std::vector<double>> a;
  std::vector<double> b;
  bool minimize = true;
  // The objective's coefficient of x0 x1 (0: a linear program).
  double product = 0.0;

  explicit SmallMilp(std::uint64_t seed, bool withProduct = false) {
    std::mt19937_64 rng(seed);
    const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int n = 3;
    std::vector<double> point;
    for (int j = 0; j < n; ++j) {
      lower.push_back(pick(-2, 0));
      upper.push_back(lower.back() + pick(1, 5));
      c.push_back(pick(-3, 3));
      point.push_back(pick(static_cast<int>(lower.back()), static_cast<int>(upper.back())));
    }
    for (int i = 0; i < 2; ++i) {
      std::vector<double> row;
      double activity = 0.0;
      for (int j = 0; j < n; ++j) {
        row.push_back(pick(-3, 3));
        activity += row.back() * point[j];
      }
      a.push_back(row);
      b.push_back(activity + pick(0, 2));
    }
    minimize = pick(0, 1) == 1;
    if (withProduct) product = pick(1, 3) * (pick(0, 1) == 1 ? 1.0 : -1.0);
  }

  // Every integer point of the box, best objective value of the feasible
  // ones.
  double bruteForce() const {
    double best = minimize ? kInf : -kInf;
    for (double x0 = lower[0]; x0 <= upper[0]; ++x0) {
      for (double x1 = lower[1]; x1 <= upper[1]; ++x1) {
        for (double x2 = lower[2]; x2 <= upper[2]; ++x2) {
          const double x[3] = {x0, x1, x2};
          bool feasible = true;
          for (std::size_t i = 0; i < a.size(); ++i) {
            double activity = 0.0;
            for (int j = 0; j < 3; ++j) activity += a[i][j] * x[j];
            feasible = feasible && activity <= b[i];
          }
          if (!feasible) continue;
          const double value = c[0] * x0 + c[1] * x1 + c[2] * x2 + product * x0 * x1;
          best = minimize ? std::min(best, value) : std::max(best, value);
        }
      }
    }
    return best;
  }

  // Variables 0..2, the product x0 x1 (node 3), the objective SSum 4, then
  // per row its SSum, its constant and the Leq node.
  LightDff graph() const {
    using hand_built_dff::HandNode;
    std::vector<HandNode> nodes;
    for (int j = 0; j < 3; ++j) nodes.push_back({DffNodeType::Int, lower[j], upper[j], {}, {}, true});
    nodes.push_back({DffNodeType::Prod, -1e9, 1e9, {0, 1}, {1.0}});
    nodes.push_back({DffNodeType::SSum, -1e9, 1e9, {0, 1, 2, 3}, {c[0], c[1], c[2], product, 0.0}});
    std::vector<std::uint64_t> constraints;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const std::uint64_t sum = nodes.size();
      nodes.push_back({DffNodeType::SSum, -1e9, 1e9, {0, 1, 2}, {a[i][0], a[i][1], a[i][2], 0.0}});
      nodes.push_back({DffNodeType::Cte, b[i], b[i], {}, {b[i]}});
      constraints.push_back(nodes.size());
      nodes.push_back({DffNodeType::Leq, 0.0, 1.0, {sum, sum + 1}});
    }
    LightDff dff = hand_built_dff::handBuiltDff(nodes, constraints, {{4, minimize}});
    dff.isLinear = product == 0.0 ? 1 : 0;
    dff.isMipRepresentable = product == 0.0 ? 1 : 0;
    return dff;
  }

  std::string describe() const {
    std::ostringstream out;
    out << (minimize ? "min " : "max ") << product << " x0 x1";
    for (int j = 0; j < 3; ++j) out << " " << c[j] << " x" << j;
    for (std::size_t i = 0; i < a.size(); ++i) {
      out << "; ";
      for (int j = 0; j < 3; ++j) out << a[i][j] << " x" << j << " ";
      out << "<= " << b[i];
    }
    for (int j = 0; j < 3; ++j) out << "; x" << j << " in [" << lower[j] << ", " << upper[j] << "]";
    return out.str();
  }
};

// Keeps the solver's trace lines for the failure message.
class SolverTrace final : public MinlpCallback {
public:
  explicit SolverTrace(MinlpSolver& solver) : solver_(&solver) { solver_->addCallback(this); }
  ~SolverTrace() override { solver_->removeCallback(this); }
  void onTick() override {}
  void onNewSolution() override {}
  void onNewDualBound() override {}
  void onTrace(const char* line) override { text += line; }
  void onSolutionRequest(const std::vector<double>&, std::optional<std::vector<double>>&) override {}
  std::string text;

private:
  MinlpSolver* solver_;
};

// The MIP configuration proves the optimum of a small MILP: status "OPT",
// the dual bound and the best value both the brute-force optimum.
TEST(ConfigurationStagesTest, SmallMilpIsSolvedToOptimality) {
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    const SmallMilp milp(seed);
    const LightDff dff = milp.graph();
    MinlpContext context;
    RandomGenerator random(7);
    MinlpSolver solver(dff, context, random);
    solver.setVerbosity(2);
    SolverTrace trace(solver);
    ConfigurationStages stages;
    solver.setQueueStages(&stages);
    solver.runObjectiveQueue(0);
    const double optimum = milp.bruteForce();
    const std::string what = milp.describe() + "\n" + trace.text;
    EXPECT_EQ(context.statistics.bb.status, "OPT") << what;
    ASSERT_EQ(solver.objectiveDualBounds().size(), 1u) << what;
    // The bound is the relaxation's, moved outward by its feasibility
    // tolerance (1e-6 relative).
    EXPECT_NEAR(solver.objectiveDualBounds()[0], optimum, 1e-6 + 1.01e-6 * std::max(1.0, std::fabs(optimum))) << what;
    ASSERT_FALSE(solver.ownBestObjectives().empty()) << what;
    EXPECT_NEAR(solver.ownBestObjectives()[0], optimum, 1e-6) << what;
  }
}

// With a product in the objective the linear and quadratic configurations
// attack it; no branch-and-bound search exists for them, so unless a root
// closes the gap the objective ends "DUAL" with its proven bound, which
// never exceeds the optimum (in minimisation form).
TEST(ConfigurationStagesTest, NonconvexProgramEndsWithAProvenBound) {
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    const SmallMilp program(seed, true);
    const LightDff dff = program.graph();
    MinlpContext context;
    RandomGenerator random(7);
    MinlpSolver solver(dff, context, random);
    solver.setVerbosity(2);
    SolverTrace trace(solver);
    ConfigurationStages stages;
    solver.setQueueStages(&stages);
    solver.runObjectiveQueue(0);
    const double optimum = program.bruteForce();
    const std::string what = program.describe() + "\n" + trace.text;
    const std::string status = context.statistics.bb.status;
    EXPECT_TRUE(status == "OPT" || status == "DUAL") << what;
    ASSERT_EQ(solver.objectiveDualBounds().size(), 1u) << what;
    const double bound = solver.objectiveDualBounds()[0];
    if (program.minimize) {
      EXPECT_LE(bound, optimum + 1e-6) << what;
    } else {
      EXPECT_GE(bound, optimum - 1e-6) << what;
    }
    if (status == "OPT") {
      EXPECT_NEAR(bound, optimum, 1e-6 + 1.01e-6 * std::max(1.0, std::fabs(optimum))) << what;
    }
  }
}

// In fast mode a single-objective MILP is left to a MIP solve elsewhere:
// the objective ends "SKIP_FAST_MODE" without a configuration.
TEST(ConfigurationStagesTest, FastModeSkipsTheMilp) {
  const SmallMilp milp(3);
  const LightDff dff = milp.graph();
  MinlpContext context;
  context.parameters.fastBoundsMode = true;
  RandomGenerator random(7);
  MinlpSolver solver(dff, context, random);
  solver.setVerbosity(2);
  SolverTrace trace(solver);
  ConfigurationStages stages;
  solver.setQueueStages(&stages);
  solver.runObjectiveQueue(0);
  EXPECT_EQ(context.statistics.bb.status, "SKIP_FAST_MODE") << trace.text;
  EXPECT_EQ(trace.text.find("Enabling"), std::string::npos) << trace.text;
}

// The zero propagation runs whether or not a point is known (its points
// are among those the library's claims meet), adding its work to the
// solve's count. Over x0 + x1 + 2 b = 3, x0, x1 in [0, 2] and b binary.
TEST(ConfigurationStagesTest, TheZeroPropagationRunsWithOrWithoutAKnownPoint) {
  for (const double best : {kInf, 7.0}) {
    SCOPED_TRACE(best);
    Bench bench;
    bench.recorder.best = best;
    FactoredModel model(bench.context.parameters);
    model.addFloatVariable(0.0, 2.0);
    model.addFloatVariable(0.0, 2.0);
    model.addIntVariable(0.0, 1.0);
    model.addLinearEq(LinearExpression{{{0, 1.0}, {1, 1.0}, {2, 2.0}}, -3.0});
    QuadraticExpression objective;
    objective.linearTerms = {{0, 1.0}, {1, 1.0}};
    model.objective = SparseQuadraticFunction(objective);
    model.finalize();
    PostsolveStack postsolve;
    std::uint64_t spentTicks = 0;
    ConfigurationStages::runZeroPropagation(*bench.queue, model, postsolve, spentTicks);
    const MinlpStatistics::Primal& primal = bench.context.statistics.primal;
    EXPECT_EQ(primal.zeroPropagRuns, 1);
    EXPECT_EQ(primal.zeroPropagTicks, static_cast<std::int64_t>(spentTicks));
    EXPECT_GT(spentTicks, 0u);
  }
}

// A presolve pass appends its records to the shared stack and carries the
// start point into the presolved model: mapping it back gives the start
// point again. A model already known infeasible is left alone.
TEST(ConfigurationStagesTest, PresolvePassCarriesTheStartPoint) {
  for (const bool consistent : {true, false}) {
    Bench bench;
    FactoredModel model(bench.context.parameters);
    model.addFloatVariable(2.0, 2.0);  // fixed: removed by the presolve
    model.addFloatVariable(0.0, 5.0);
    model.addFloatVariable(0.0, 5.0);
    model.addLinearIneq(LinearExpression{{{0, 1.0}, {1, 1.0}, {2, 1.0}}, -8.0});
    QuadraticExpression objective;
    objective.linearTerms = {{1, -1.0}, {2, -1.0}};  // both held by the row
    model.objective = SparseQuadraticFunction(objective);
    model.finalize();
    model.domain.consistent = consistent;
    PresolvePlan plan;
    PostsolveStack postsolve;
    std::optional<std::vector<double>> start = std::vector<double>{2.0, 3.0, 1.0};
    ConfigurationStages::presolvePass(*bench.queue, model, plan, postsolve, start, PresolvePlan::kMain);
    ASSERT_TRUE(start.has_value()) << consistent;
    if (!consistent) {
      EXPECT_TRUE(postsolve.empty());
      EXPECT_EQ(*start, (std::vector<double>{2.0, 3.0, 1.0}));
      EXPECT_EQ(plan.slots[PresolvePlan::kMain], nullptr);
      continue;
    }
    EXPECT_NE(plan.slots[PresolvePlan::kMain], nullptr);
    EXPECT_FALSE(postsolve.empty());
    EXPECT_LT(model.nbVariables, 3u);
    ASSERT_EQ(start->size(), model.nbVariables);
    std::vector<double> back = *start;
    postsolve.postsolve(model, back);
    // x1 and x2 only occur as x1 + x2, which the presolve may merge and
    // split again: the start maps back to a point of the original that is
    // feasible and at least as good.
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0], 2.0);
    for (std::size_t v = 1; v < 3; ++v) {
      EXPECT_GE(back[v], 0.0);
      EXPECT_LE(back[v], 5.0);
    }
    EXPECT_LE(back[0] + back[1] + back[2], 8.0 + 1e-9);
    EXPECT_LE(-back[1] - back[2], -3.0 - 1.0);
  }
}

}  // namespace vorlan::configuration_stages_test
