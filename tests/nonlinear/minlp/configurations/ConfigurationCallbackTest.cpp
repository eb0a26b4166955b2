// The callbacks that connect the configurations, the factored model, the
// solution handler, the branch and bound and the MIP solver to the
// objective queue: every event reaches the queue's callbacks, every
// registration ends with the callback's scope, outside solutions are
// presolved into the configuration's model, and a MIP solver stopped early
// forwards only the bounds it proved.
#include "nonlinear/minlp/search/MinlpSolverQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../../models/LpMipTestSupport.h"
#include "core/RandomGenerator.h"
#include "../heuristics/HeuristicTestSupport.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/minlp/search/BranchAndBoundCallback.h"
#include "nonlinear/minlp/DffObjectiveContext.h"
#include "nonlinear/minlp/DffSolution.h"
#include "nonlinear/minlp/MinlpCallback.h"
#include "nonlinear/minlp/MinlpSolver.h"
#include "nonlinear/minlp/MipBoundCallback.h"
#include "nonlinear/minlp/search/ModelQueueCallbacks.h"
#include "nonlinear/minlp/heuristics/SolutionHandler.h"
#include "nonlinear/minlp/presolve/PostsolveStack.h"
#include "nonlinear/models/LpMipDffModels.h"
#include "nonlinear/solvers/LpMipSolvers.h"

namespace vorlan::configuration_callback_test {

using Lines = std::vector<std::string>;

// Infinity is the neutral start for the minima taken over best values and cutoffs: with no
// callback to ask, the answer stays infinite.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The streams' default formatting decides the text the event checks compare with: -6.0 gives
// "[-6]", 3.5 gives "[3.5]" and infinity "[inf]". Changing the precision or the separators would
// break those expected strings.
std::string describe(const std::vector<double>& values) {
  std::ostringstream out;
  out << '[';
  for (std::size_t i = 0; i < values.size(); ++i) out << (i == 0 ? "" : ", ") << values[i];
  out << ']';
  return out.str();
}

// The solver side of the queue: fixed answers, every event logged.
class ScriptedSolver final : public MinlpSolverQueue::Callback {
public:
  // Registration starts here and ends in the destructor, so the queue has to outlive this object.
  explicit ScriptedSolver(MinlpSolverQueue& queue) : queue_(&queue) { queue_->addCallback(this); }
  ~ScriptedSolver() override { queue_->removeCallback(this); }

  bool shouldStop() override {
    events.push_back("shouldStop");
    return stopAnswer;
  }
  void stop(std::uint32_t reason) override { events.push_back("stop " + std::to_string(reason)); }
  double bestValue() override {
    events.push_back("bestValue");
    return best;
  }
  double cutoff() override {
    events.push_back("cutoff");
    return cut;
  }
  void newDualBound(double x) override {
    events.push_back("bound " + describe({x}));
    bounds.push_back(x);
  }
  // The event is logged before the null check, so a request without a place for the values still
  // shows in the log.
  void copyBestObjectiveValues(std::vector<double>* values) override {
    events.push_back("copy");
    if (values != nullptr) *values = bestObjectives;
  }
  bool hasPrimal() override {
    events.push_back("hasPrimal");
    return primal;
  }
  void newIncumbent() override { events.push_back("incumbent"); }
  // `out` is written only when an offer is set. Without one the caller's old content stays, so a
  // test that finds it emptied has seen somebody else clear it.
  void requestSolution(const std::vector<double>& targets, std::optional<std::vector<double>>& out) override {
    events.push_back("request " + describe(targets));
    if (offer) out = offer;
  }

  // The defaults describe a solver with nothing found yet: no stop, infinite best value and
  // cutoff, no primal and no offer. A test overrides just the answers it checks.
  bool stopAnswer = false;
  double best = kInf;
  double cut = kInf;
  bool primal = false;
  std::vector<double> bestObjectives;
  std::optional<std::vector<double>> offer;
  Lines events;
  // The bounds are kept as numbers beside the text log, so tests can compare them exactly or with
  // a tolerance, free of the rounding in describe.
  std::vector<double> bounds;

private:
  MinlpSolverQueue* queue_;
};

// Keeps every text its owner traces.
class Sink final : public Traceable::Callback {
public:
  // The base class gets the owner and does the linking; the tests find the owner's texts in
  // `lines` without a further registration call.
  explicit Sink(Traceable& owner) : Traceable::Callback(&owner) {}
  void trace(const std::string& text) override { lines.push_back(text); }
  // The prefix shows which overload was called. A callback that turned a character text into a
  // std::string on the way would lose it and fail the comparison.
  void trace(const char* text) override { lines.push_back(std::string("chars:") + text); }
  Lines lines;
};

// A configuration whose stages do nothing, so the events in the log come from the calls a test
// makes. Its name is part of the expected "Enabling" and "Disabling" lines.
class PlainConfiguration final : public MinlpConfiguration {
public:
  using MinlpConfiguration::MinlpConfiguration;
  std::string name() const override { return "Minlp linear"; }
  void initialize() override {}
  void build() override {}
  void solve() override {}
};

// The presolved model of heuristic_test_support::knapsackDff as a
// configuration holds it: b0, b1, b2 in {0, 1}, y in {0, ..., 3}; with
// `tightened` its presolve added b0 + y <= 3.
std::unique_ptr<FactoredModel> presolvedModel(NlpParameters& parameters, bool tightened) {
  // The variable order matters: b0, b1, b2 get the indices 0 to 2 and y gets 3, the same order as
  // dff->variables, on which the queue's variable map relies.
  auto model = std::make_unique<FactoredModel>(parameters);
  for (int i = 0; i < 3; ++i) model->addIntVariable(0.0, 1.0);
  model->addIntVariable(0.0, 3.0);
  // The row reads 1*x0 + 1*x3 - 3 <= 0. The point (1, 0, 0, 3) used by the tests gives 1 + 3 - 3 =
  // 1 and violates it, though it lies within the variable bounds.
  if (tightened) model->addLinearIneq2(1.0, 0, 1.0, 3, -3.0);
  model->finalize();
  return model;
}

// A queue over the knapsack DFF with the scripted solver and a trace sink,
// and one configuration with its model and solution handler.
struct QueueSetup {
  explicit QueueSetup(bool tightened = false)
      : dff(heuristic_test_support::knapsackDff()), working(*dff), handlerPoint(*dff), random(3) {
    objective.dff = dff.get();
    objective.objectiveIndex = 0;
    objective.objectiveNode = dff->objectives[0];
    objective.objectiveBounds.assign(dff->nbObjectives, 0.0);
    queue = std::make_unique<MinlpSolverQueue>(context, random, working, objective, nullptr);
    // The solver side and the sink attach right after the queue exists, before the configuration
    // is built, so later events find both listeners in place.
    solver = std::make_unique<ScriptedSolver>(*queue);
    sink = std::make_unique<Sink>(*queue);
    configuration = std::make_unique<PlainConfiguration>(presolvedModel(context.parameters, tightened));
    // The configuration must already be stored in its member, because model() reaches the factored
    // model through it.
    configuration->setSolutionHandler(std::make_unique<SolutionHandler>(
        model(), objective, handlerPoint, postsolve, context.statistics));
    // Entry i is the DFF node of model variable i, widened to 64 bits. With it a point given per
    // DFF node can be turned into one value per model variable.
    std::vector<std::uint64_t> map(dff->variables.begin(), dff->variables.end());
    queue->setVariableMap(map);
  }
  ~QueueSetup() {
    // The configuration's callbacks and the sink go before the queue.
    sink.reset();
    // The solver's destructor calls removeCallback on the queue, so it has to run while the queue
    // is alive.
    solver.reset();
    configuration.reset();
  }

  // Valid only while the configuration holds its model; a test that releases the model has to use
  // the released pointer instead.
  FactoredModel& model() { return *configuration->factoredModel(); }
  SolutionHandler& handler() { return *configuration->solutionHandler(); }
  // One value per DFF node, `variables` on the variable nodes in order.
  std::vector<double> dffPoint(const std::vector<double>& variables) const {
    // Nodes that are not variables keep zero. For {1, 0, 0, 3} the nodes dff->variables[0] and
    // dff->variables[3] get 1 and 3. The argument must not be longer than dff->variables.
    std::vector<double> point(dff->nbNodes, 0.0);
    for (std::size_t i = 0; i < variables.size(); ++i) point[dff->variables[i]] = variables[i];
    return point;
  }

  // The declaration order is also the construction order: `working` and `handlerPoint` are built
  // from *dff, so it comes first, and the queue follows the objects its constructor receives, so
  // it is destroyed before them.
  std::unique_ptr<LightDff> dff;
  MinlpContext context;
  DffObjectiveContext objective;
  DffSolution working;
  DffSolution handlerPoint;
  RandomGenerator random;
  PostsolveStack postsolve;
  std::unique_ptr<MinlpSolverQueue> queue;
  std::unique_ptr<ScriptedSolver> solver;
  std::unique_ptr<Sink> sink;
  std::unique_ptr<PlainConfiguration> configuration;
};

// How many registrations each object served holds.
struct Registrations {
  // The tests fill these by position, so reordering the fields would silently change what their
  // expected values mean.
  std::size_t stop, trace, configuration, primal, dual, handler;
  bool operator==(const Registrations&) const = default;
};

Registrations registrations(QueueSetup& s) {
  // Both base classes of the model offer a callbacks() list, so the qualifiers choose between the
  // stop and the trace registrations.
  FactoredModel& m = s.model();
  return {m.Stoppable::callbacks().size(), m.Traceable::callbacks().size(), s.configuration->callbacks().size(),
          m.primalCallbacks.size(),        m.dualCallbacks.size(),          s.handler().callbacks.size()};
}

// Lets a failed comparison print the named counts instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Registrations& r) {
  return out << "{stop " << r.stop << ", trace " << r.trace << ", configuration " << r.configuration << ", primal "
             << r.primal << ", dual " << r.dual << ", handler " << r.handler << "}";
}

// --- ConfigurationCallback ----------------------------------------------------------

TEST(ConfigurationCallbackTest, EveryPartReachesTheQueue) {
  QueueSetup s;
  // Set before the configuration is enabled, so that the level is in force when the "Enabling"
  // line, the first one expected in the sink, is traced.
  s.queue->setTraceLevel(2);
  // This makes it the one active configuration, which is why its retirement at the end leaves none
  // and stops the queue.
  s.queue->enableConfiguration(s.configuration.get());
  // The answers differ from each other, so a best value forwarded where the cutoff belongs would
  // show as 7 instead of 9.
  s.solver->best = 7.0;
  s.solver->cut = 9.0;
  s.solver->primal = true;
  s.solver->bestObjectives = {-6.0};
  ConfigurationCallback link(*s.configuration, *s.queue);
  FactoredModel& model = s.model();

  // Stop part: the model's flag rises only once the queue should stop.
  EXPECT_FALSE(model.checkStop());
  s.solver->stopAnswer = true;
  // The stop is asked anew on the second call rather than remembered, hence two "shouldStop"
  // events in the log.
  EXPECT_TRUE(model.checkStop());
  // Trace part: both forms, unchanged.
  model.trace(std::string("string line\n"));
  model.trace("character line\n");
  // Primal and dual parts.
  ASSERT_EQ(model.primalCallbacks.size(), 1u);
  EXPECT_EQ(model.primalCallbacks[0]->bestPrimalValue(), 7.0);
  // The model's tracked value comes from the queue's cutoff, not from its best value: this call
  // adds the "cutoff" event.
  EXPECT_EQ(model.minTrackedValue(), 9.0);
  model.notifyObjectiveLowerBound(3.5);
  // Solution handler part.
  ASSERT_EQ(s.handler().callbacks.size(), 1u);
  SolutionHandler::Callback& listener = *s.handler().callbacks[0];
  // The handler's listener asks the queue again, which gives the second "bestValue" event after
  // the bound.
  EXPECT_EQ(listener.bestValue(), 7.0);
  EXPECT_TRUE(listener.hasPrimal());
  std::vector<double> best;
  listener.bestObjectiveValues(best);
  EXPECT_EQ(best, (std::vector<double>{-6.0}));
  listener.onNewIncumbent();
  // Configuration part: a retirement disables the configuration; the last
  // one stops the queue with the mapped code.
  s.configuration->retire("linear is better");
  EXPECT_TRUE(s.queue->activeConfigurations().empty());

  // The whole log is compared, so a missing, repeated or reordered query fails as well as a wrong
  // answer.
  EXPECT_EQ(s.solver->events, (Lines{"shouldStop", "shouldStop", "bestValue", "cutoff", "bound [3.5]", "bestValue",
                                     "hasPrimal", "copy", "incumbent", "stop 4"}));
  EXPECT_EQ(s.sink->lines, (Lines{"Enabling Minlp linear config\n", "string line\n", "chars:character line\n",
                                  "Disabling Minlp linear config : linear is better\n"}));
}

TEST(ConfigurationCallbackTest, StopCodesBecomeQueueReasons) {
  // (configuration stop code, queue reason)
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> cases = {{0, 0}, {1, 2}, {2, 5}, {3, 1}, {4, 4},
                                                                      {7, 4}};
  for (const auto& [code, reason] : cases) {
    QueueSetup s;
    ConfigurationCallback link(*s.configuration, *s.queue);
    // The setup is new for every pair, so the log holds just this stop. Code 2, for example, must
    // arrive as "stop 5", while the codes 4 and 7 both arrive as reason 4.
    s.configuration->notifyStop(code);
    EXPECT_EQ(s.solver->events, (Lines{"stop " + std::to_string(reason)})) << "code " << code;
  }
}

// Stages that create one configuration whose initialization runs a step
// (by default: stop with a code).
class StoppingStages final : public MinlpQueueStages {
public:
  using Step = std::function<void(Configuration&)>;

  StoppingStages(NlpParameters& parameters, std::uint32_t code) : parameters_(&parameters), code_(code) {}

  // The step runs inside initialize(), so the stop arrives while the queue is initializing the
  // configuration, not while it is being built or enabled.
  class Stopper final : public MinlpConfiguration {
  public:
    Stopper(std::unique_ptr<FactoredModel> model, Step step)
        : MinlpConfiguration(std::move(model)), step_(std::move(step)) {}
    std::string name() const override { return "Minlp linear"; }
    void initialize() override { step_(*this); }
    void build() override {}
    void solve() override {}

  private:
    Step step_;
  };

  void buildConfigurations(MinlpSolverQueue& queue) override {
    const std::uint32_t code = code_;
    // A step set by the test replaces the default one. The default captures a copy of the code
    // instead of the stages object, so the configuration does not depend on the stages once it is
    // created.
    Step step = onInitialize ? onInitialize : Step([code](Configuration& c) { c.notifyStop(code); });
    auto configuration = std::make_unique<Stopper>(presolvedModel(*parameters_, false), std::move(step));
    // The raw pointer is taken before the move, because the unique_ptr is null afterwards while
    // enableConfiguration still needs the object.
    Configuration* raw = configuration.get();
    queue.setLinearConfiguration(std::move(configuration));
    queue.enableConfiguration(raw);
  }
  // The remaining stages are empty because the runs that use this class are stopped from the
  // configuration's initialization.
  void classifyAfterInit(MinlpSolverQueue&) override {}
  void classifyAfterBuild(MinlpSolverQueue&) override {}
  void solveRoots(MinlpSolverQueue&) override {}
  void runBranchAndBound(MinlpSolverQueue&) override {}
  std::unique_ptr<Configuration> convertToMipConfiguration(std::unique_ptr<MinlpConfiguration>) override {
    return nullptr;
  }

  // Read when the configurations are built, so it has to be set before the objective queue is run.
  Step onInitialize;

private:
  NlpParameters* parameters_;
  std::uint32_t code_;
};

// Keeps the solver's trace lines.
class SolverLines final : public MinlpCallback {
public:
  explicit SolverLines(MinlpSolver& solver) : solver_(&solver) { solver_->addCallback(this); }
  ~SolverLines() override { solver_->removeCallback(this); }
  void onTick() override {}
  void onNewSolution() override {}
  void onNewDualBound() override {}
  // The text is copied into a string, so the line stays valid after the call returns.
  void onTrace(const char* text) override { lines.emplace_back(text); }
  void onSolutionRequest(const std::vector<double>&, std::optional<std::vector<double>>&) override {}
  Lines lines;

private:
  MinlpSolver* solver_;
};

TEST(ConfigurationCallbackTest, StopCodeGivesTheObjectiveStatus) {
  // (configuration stop code, objective status)
  const std::vector<std::pair<std::uint32_t, std::string>> cases = {
      {0, "OPT"}, {1, "INCONS"}, {2, "BB_INCONS"}, {3, "TIME"}, {7, "DUAL"}};
  for (const auto& [code, status] : cases) {
    std::unique_ptr<LightDff> dff = heuristic_test_support::knapsackDff();
    MinlpContext context;
    context.parameters.dualStrategy = 1;
    RandomGenerator random(5);
    MinlpSolver solver(*dff, context, random);
    solver.setVerbosity(2);
    // Declared after the solver and therefore destroyed before it, so the destructor can still
    // unregister.
    SolverLines lines(solver);
    StoppingStages stages(context.parameters, code);
    solver.setQueueStages(&stages);
    solver.runObjectiveQueue(0);
    // Together with the mapping of the previous test this covers the way from the code to the
    // status: code 2 becomes queue reason 5 and ends as "BB_INCONS", code 3 becomes reason 1 and
    // ends as "TIME".
    EXPECT_EQ(context.statistics.bb.status, status) << "code " << code;
    // The line is searched for instead of expected at a fixed position, because the run may trace
    // others around it.
    EXPECT_NE(std::find(lines.lines.begin(), lines.lines.end(), "Internal stop received (" + status + ")\n"),
              lines.lines.end())
        << "code " << code;
  }
}

TEST(ConfigurationCallbackTest, InitializationReachesTheSolverThroughItsModel) {
  std::unique_ptr<LightDff> dff = heuristic_test_support::knapsackDff();
  MinlpContext context;
  context.parameters.dualStrategy = 1;
  RandomGenerator random(5);
  MinlpSolver solver(*dff, context, random);
  solver.setVerbosity(2);
  SolverLines lines(solver);
  StoppingStages stages(context.parameters, 0);
  // Starts as true, so the later check for false also proves that the step ran.
  bool stoppedBefore = true;
  stages.onInitialize = [&stoppedBefore](Configuration& c) {
    FactoredModel& model = *c.factoredModel();
    stoppedBefore = model.checkStop();
    model.trace("presolve line\n");
    // A bound proven by the presolve, through the model's dual callbacks.
    model.notifyObjectiveLowerBound(-9.0);
    // Stop code 4 becomes queue reason 4, which the status reports as "DUAL", as code 7 does in
    // the previous test.
    c.notifyStop(4);
  };
  solver.setQueueStages(&stages);
  solver.runObjectiveQueue(0);
  EXPECT_FALSE(stoppedBefore);
  EXPECT_EQ(context.statistics.bb.status, "DUAL");
  // The solver keeps the bound relaxed by the feasibility tolerance, so the expected value goes
  // through the same function instead of being a plain -9.
  EXPECT_EQ(solver.objectiveDualBounds(), (std::vector<double>{relaxedDualBound(-9.0, context.parameters.epsilonFeas)}));
  EXPECT_NE(std::find(lines.lines.begin(), lines.lines.end(), "presolve line\n"), lines.lines.end());
}

TEST(ConfigurationCallbackTest, RegistrationsEndWithTheScope) {
  QueueSetup s;
  const Registrations none{0, 0, 0, 0, 0, 0};
  EXPECT_EQ(registrations(s), none);
  {
    ConfigurationCallback outer(*s.configuration, *s.queue);
    EXPECT_EQ(registrations(s), (Registrations{1, 1, 1, 1, 1, 1}));
    FactoredModel& m = s.model();
    // The callback derives from several interfaces, and each list holds a pointer to its own base
    // part. The casts select that part before the addresses are compared.
    EXPECT_EQ(m.Stoppable::callbacks()[0], static_cast<Stoppable::Callback*>(&outer));
    EXPECT_EQ(m.Traceable::callbacks()[0], static_cast<Traceable::Callback*>(&outer));
    EXPECT_EQ(s.configuration->callbacks()[0], static_cast<Configuration::Callback*>(&outer));
    EXPECT_EQ(m.primalCallbacks[0], static_cast<FactoredModel::PrimalCallback*>(&outer));
    EXPECT_EQ(m.dualCallbacks[0], static_cast<FactoredModel::DualCallback*>(&outer));
    EXPECT_EQ(s.handler().callbacks[0], static_cast<SolutionHandler::Callback*>(&outer));
    {
      // A second link to the same pair is allowed and adds its own entry to every list. When it
      // ends, the outer one must remain at index 0, so unregistering has to remove one object and
      // not clear the list.
      ConfigurationCallback inner(*s.configuration, *s.queue);
      EXPECT_EQ(registrations(s), (Registrations{2, 2, 2, 2, 2, 2}));
    }
    EXPECT_EQ(registrations(s), (Registrations{1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(s.configuration->callbacks()[0], static_cast<Configuration::Callback*>(&outer));
    EXPECT_EQ(m.dualCallbacks[0], static_cast<FactoredModel::DualCallback*>(&outer));
  }
  EXPECT_EQ(registrations(s), none);
  // A configuration that gave its model away: only its own list.
  std::unique_ptr<FactoredModel> released = s.configuration->releaseFactoredModel();
  {
    ConfigurationCallback link(*s.configuration, *s.queue);
    EXPECT_EQ(s.configuration->callbacks().size(), 1u);
    // The solution handler stayed with the configuration when the model left, so its part is still
    // linked.
    EXPECT_EQ(s.handler().callbacks.size(), 1u);
    EXPECT_TRUE(released->primalCallbacks.empty());
    EXPECT_TRUE(released->Stoppable::callbacks().empty());
  }
  EXPECT_TRUE(s.configuration->callbacks().empty());
  EXPECT_TRUE(s.handler().callbacks.empty());
}

TEST(ConfigurationCallbackTest, ModelHandedOverWhileLinkedIsStillUnregistered) {
  QueueSetup s;
  std::unique_ptr<FactoredModel> moved;
  {
    ConfigurationCallback link(*s.configuration, *s.queue);
    moved = s.configuration->releaseFactoredModel();
    // The registration moves along with the model, since the object itself stays the same. At the
    // end of the scope the configuration no longer leads to it, so the link must unregister from
    // the model it started with.
    EXPECT_EQ(moved->dualCallbacks.size(), 1u);
  }
  EXPECT_TRUE(moved->Stoppable::callbacks().empty());
  EXPECT_TRUE(moved->Traceable::callbacks().empty());
  EXPECT_TRUE(moved->primalCallbacks.empty());
  EXPECT_TRUE(moved->dualCallbacks.empty());
  // The new configuration takes the model before the assignment destroys the old one, so the old
  // solution handler, which was built on this model, goes while the model is still alive.
  s.configuration = std::make_unique<PlainConfiguration>(std::move(moved));
}

// --- Outside solutions ---------------------------------------------------------------

TEST(ConfigurationCallbackTest, OutsideSolutionIsPresolvedIntoTheConfigurationModel) {
  QueueSetup s;
  // The offer has one value per DFF node, while the expected result has one per model variable. It
  // comes back as four values only if the variable map was applied.
  s.solver->offer = s.dffPoint({1.0, 0.0, 0.0, 3.0});
  ConfigurationCallback link(*s.configuration, *s.queue);
  SolutionHandler::Callback& listener = *s.handler().callbacks[0];
  std::optional<std::vector<double>> out;
  // The single target is passed to the queue as a vector of one element, logged as "[-6]".
  listener.requestSolution(-6.0, &out);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, (std::vector<double>{1.0, 0.0, 0.0, 3.0}));
  // The completion's propagation polls the model's stop, which asks the
  // queue.
  const Lines asked{"request [-6]", "shouldStop"};
  EXPECT_EQ(s.solver->events, asked);
  EXPECT_EQ(s.sink->lines, (Lines{"chars:External solution successfully presolved as FM solution\n"}));

  // No place for the values: nothing is asked.
  listener.requestSolution(-6.0, nullptr);
  EXPECT_EQ(s.solver->events, asked);

  // Nothing offered: the optional is emptied and no line is traced.
  s.solver->offer.reset();
  // `out` still holds the four values of the first request, and the scripted solver leaves it
  // alone without an offer, so the emptying has to happen in the callback.
  listener.requestSolution(kInf, &out);
  EXPECT_FALSE(out.has_value());
  EXPECT_EQ(s.solver->events, (Lines{"request [-6]", "shouldStop", "request [inf]"}));
  EXPECT_EQ(s.sink->lines.size(), 1u);
}

TEST(ConfigurationCallbackTest, OutsideSolutionThePostsolveStackCannotMapIsDropped) {
  QueueSetup s(true);  // b0 + y <= 3 in the configuration's model
  // Here b0 + y is 1 + 3 = 4, above the 3 that the row allows, so the completion in the
  // configuration's model has to fail.
  s.solver->offer = s.dffPoint({1.0, 0.0, 0.0, 3.0});
  ConfigurationCallback link(*s.configuration, *s.queue);
  // Starts with a stale value, so an empty result shows that the failed completion cleared it.
  std::optional<std::vector<double>> out = std::vector<double>{9.0};
  s.handler().callbacks[0]->requestSolution(-6.0, &out);
  EXPECT_FALSE(out.has_value());
  // The "shouldStop" event shows that the point was offered and its propagation begun before it
  // was dropped; the missing trace line shows that no success was reported.
  EXPECT_EQ(s.solver->events, (Lines{"request [-6]", "shouldStop"}));
  EXPECT_TRUE(s.sink->lines.empty());
  // The model's domain is as it was.
  EXPECT_EQ(s.model().domain.upperBounds, (std::vector<double>{1.0, 1.0, 1.0, 3.0}));
  EXPECT_TRUE(s.model().domain.consistent);
}

// --- Single-interface callbacks ------------------------------------------------------

TEST(ConfigurationCallbackTest, ModelLevelCallbacksForwardAndUnregister) {
  QueueSetup s(true);
  s.solver->best = 4.0;
  s.solver->cut = 5.0;
  s.solver->primal = true;
  s.solver->bestObjectives = {-2.0};
  s.solver->offer = s.dffPoint({1.0, 0.0, 0.0, 3.0});
  FactoredModel& model = s.model();
  SolutionHandler& handler = s.handler();
  {
    PrimalCallback primal(model, *s.queue);
    DualCallback dual(model, *s.queue);
    LoggingCallback logging(model, *s.queue);
    SolutionHandlerCallback listener(handler, *s.queue);
    // These four classes cover the trace, primal, dual and handler lists. The stop and
    // configuration lists stay empty, in contrast to ConfigurationCallback, which enters all six.
    EXPECT_EQ(registrations(s), (Registrations{0, 1, 0, 1, 1, 1}));

    EXPECT_EQ(model.primalCallbacks[0]->bestPrimalValue(), 4.0);
    EXPECT_EQ(model.minTrackedValue(), 5.0);
    model.notifyObjectiveLowerBound(-3.0);
    model.trace(std::string("model line\n"));
    model.trace("model text\n");
    EXPECT_EQ(listener.bestValue(), 4.0);
    EXPECT_TRUE(listener.hasPrimal());
    std::vector<double> best;
    handler.callbacks[0]->bestObjectiveValues(best);
    EXPECT_EQ(best, (std::vector<double>{-2.0}));
    handler.callbacks[0]->onNewIncumbent();
    // The queue's answer as it is: no presolve into a model, so the row
    // b0 + y <= 3 that the point violates does not matter, and no line.
    std::optional<std::vector<double>> out;
    handler.callbacks[0]->requestSolution(-6.0, &out);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, (std::vector<double>{1.0, 0.0, 0.0, 3.0}));
    // Without a place for the values the queue is not asked, so the log below ends with a single
    // request.
    handler.callbacks[0]->requestSolution(-6.0, nullptr);
  }
  EXPECT_EQ(registrations(s), (Registrations{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(s.solver->events, (Lines{"bestValue", "cutoff", "bound [-3]", "bestValue", "hasPrimal", "copy",
                                     "incumbent", "request [-6]"}));
  EXPECT_EQ(s.sink->lines, (Lines{"model line\n", "chars:model text\n"}));
}

// --- BranchAndBoundCallback -----------------------------------------------------------

// A search that asks its callbacks the way a branch and bound does.
class ScriptedSearch final : public BranchAndBound {
public:
  struct Answers {
    double best, cutoff;
    bool primal;
  };
  Answers ask() const {
    Answers a{kInf, kInf, false};
    for (Callback* callback : callbacks()) {
      // std::min keeps its first argument when the second is NaN, so this loop would hide a NaN
      // answer. The NaN checks therefore call the link directly.
      a.best = std::min(a.best, callback->bestValue());
      a.cutoff = std::min(a.cutoff, callback->cutoff());
      // The call stands left of the "or", so every callback is asked even after one has answered
      // true, and the logs stay complete.
      a.primal = callback->hasPrimal() || a.primal;
    }
    return a;
  }
  void publish(double x) const {
    for (Callback* callback : callbacks()) callback->newBound(x);
  }
  // These tests never run the search.
  std::uint32_t run(std::uint64_t) override { return kNoEnd; }
  void finish() override {}
};

TEST(ConfigurationCallbackTest, BranchAndBoundWithoutConfigurationCallbacks) {
  QueueSetup s;
  ScriptedSearch search;
  {
    BranchAndBoundCallback link(&search, *s.configuration);
    ASSERT_EQ(search.callbacks().size(), 1u);
    EXPECT_EQ(search.callbacks()[0], &link);
    const ScriptedSearch::Answers a = search.ask();
    EXPECT_EQ(a.best, kInf);
    EXPECT_EQ(a.cutoff, kInf);
    EXPECT_FALSE(a.primal);
    search.publish(2.0);
    // The bound is recorded in the configuration itself, even though no configuration callback is
    // there to pass it on.
    EXPECT_EQ(s.configuration->bestBound(), 2.0);
  }
  EXPECT_TRUE(search.callbacks().empty());
  EXPECT_TRUE(s.solver->events.empty());
  // Without a search there is nothing to register with.
  BranchAndBoundCallback detached(nullptr, *s.configuration);
  // A null search is accepted, and the object still answers with the neutral cutoff.
  EXPECT_EQ(detached.cutoff(), kInf);
}

TEST(ConfigurationCallbackTest, BranchAndBoundAnswersThroughTheConfigurationCallbacks) {
  QueueSetup s;
  QueueSetup other;
  s.solver->best = 8.0;
  s.solver->cut = 9.0;
  other.solver->best = 6.0;
  other.solver->cut = 7.0;
  other.solver->primal = true;
  ScriptedSearch search;
  ConfigurationCallback first(*s.configuration, *s.queue);
  // A second link of the same configuration to another queue.
  ConfigurationCallback second(*s.configuration, *other.queue);
  BranchAndBoundCallback link(&search, *s.configuration);
  const ScriptedSearch::Answers a = search.ask();
  // The smallest answer wins over both links: min(8, 6) = 6 and, for the cutoff, min(9, 7) = 7.
  // For the primal one link saying yes is enough; here only the second does.
  EXPECT_EQ(a.best, 6.0);
  EXPECT_EQ(a.cutoff, 7.0);
  EXPECT_TRUE(a.primal);
  EXPECT_EQ(s.solver->events, (Lines{"bestValue", "cutoff", "hasPrimal"}));

  // Every bound reaches both queues; the configuration keeps the largest.
  search.publish(3.0);
  search.publish(1.0);
  // The weaker bound 1 arrives after 3 and does not lower the stored value, yet both queues below
  // receive it: the callback forwards bounds without filtering them.
  EXPECT_EQ(s.configuration->bestBound(), 3.0);
  EXPECT_EQ(s.solver->bounds, (std::vector<double>{3.0, 1.0}));
  EXPECT_EQ(other.solver->bounds, (std::vector<double>{3.0, 1.0}));
  search.publish(kNaN);
  // A NaN bound is stored too, whereas std::max(3.0, NaN) would have kept the 3.
  EXPECT_TRUE(std::isnan(s.configuration->bestBound()));

  // A NaN cutoff replaces the running value and stays.
  other.solver->cut = kNaN;
  // The first link answers 9 and the second NaN. A plain std::min over the two would return 9, so
  // this fixes how the link treats unordered values.
  EXPECT_TRUE(std::isnan(link.cutoff()));
  other.solver->best = kNaN;
  EXPECT_TRUE(std::isnan(link.bestValue()));
}

// --- MipBoundCallback ------------------------------------------------------------------

// maximise sum v_i x_i with sum w_i x_i <= capacity over binaries, with
// integer weights; its relaxation is fractional at the root.
struct Knapsack {
  std::vector<double> value, weight;
  double capacity = 0.0;
};

Knapsack knapsack(int items) {
  Knapsack k;
  double total = 0.0;
  for (int i = 0; i < items; ++i) {
    // The remainders spread the weights between 1000 and 4700 without a random generator, so every
    // run sees the same instance. Item 1 has 7919 % 101 = 41 and weighs 1000 + 37 * 41 = 2517.
    k.weight.push_back(1000.0 + 37.0 * ((i * 7919) % 101));
    // The values exceed the weights by at most 13 * 16 = 208, so no item is clearly better than
    // another. Item 1 has 104729 % 17 = 9 and is worth 2517 + 117 = 2634.
    k.value.push_back(k.weight.back() + 13.0 * ((i * 104729) % 17));
    total += k.weight.back();
  }
  // Rounded down to an integer, because the dynamic program uses the capacity as an array index.
  k.capacity = std::floor(total / 2);
  return k;
}

std::unique_ptr<LightDff> knapsackGraph(const Knapsack& k) {
  lp_mip_test_support::DffTestBuilder b;
  std::vector<std::uint64_t> x;
  for (std::size_t i = 0; i < k.value.size(); ++i) x.push_back(b.intVar(0, 1));
  b.objective(lp_mip_test_support::linearSum(b, x, k.value, 0), false);
  // With integer weights and binaries the sum is an integer, so adding 0.5 admits no further
  // selection and the optimum of the dynamic program still applies. It keeps rounding errors away
  // from the limit.
  b.constraint(b.add(lp_mip_test_support::N::Leq,
                     {lp_mip_test_support::linearSum(b, x, k.weight, 0), b.constant(k.capacity + 0.5)}));
  return lp_mip_test_support::linear(b.build());
}

// The optimum by dynamic programming over the (integer) capacity.
double knapsackOptimum(const Knapsack& k) {
  const auto capacity = static_cast<std::size_t>(k.capacity);
  // best[c] is the largest value that fits into capacity c with the items seen so far. The zeros
  // allow unused capacity, so the last entry is the answer without a search over smaller fillings.
  std::vector<double> best(capacity + 1, 0.0);
  for (std::size_t i = 0; i < k.value.size(); ++i) {
    const auto w = static_cast<std::size_t>(k.weight[i]);
    // Running downwards keeps best[c - w] at its value from before this item, so an item is taken
    // at most once. The test c <= capacity ends the loop if the unsigned counter wraps below zero,
    // which a weight of zero would cause.
    for (std::size_t c = capacity; c >= w && c <= capacity; --c) best[c] = std::max(best[c], best[c - w] + k.value[i]);
  }
  return best[capacity];
}

// The best objective (minimisation of -value) of the incumbents a MIP
// solver reports.
class Incumbents final : public AbstractSolverFactoredSolutionCallback {
public:
  explicit Incumbents(const Knapsack& k) : k_(&k) {}
  void onFactoredSolution(std::int32_t count, const double* values) override {
    double objective = 0.0;
    // Entries beyond the items are ignored, so additional columns of the solver's model do not
    // enter the objective.
    const auto n = std::min(static_cast<std::size_t>(count), k_->value.size());
    // Subtracting turns the maximised value into minimisation form: taking the items 0 and 1,
    // worth 1000 and 2634, gives -3634. The smallest number is the best incumbent.
    for (std::size_t j = 0; j < n; ++j) objective -= k_->value[j] * values[j];
    best = std::min(best, objective);
  }
  double best = kInf;

private:
  const Knapsack* k_;
};

TEST(ConfigurationCallbackTest, MipSolverStoppedByItsNodeLimitForwardsOnlyProvenBounds) {
  const Knapsack k = knapsack(20);
  const double optimum = -knapsackOptimum(k);  // minimisation form
  NlpParameters parameters;
  // Set before the graph and the solver receive the parameters. One node is meant to leave a gap,
  // which the checks after the run require.
  parameters.nodeLimit = 1;
  lp_mip_test_support::Graph graph(knapsackGraph(k), parameters);
  std::unique_ptr<MIPDffModel> mipModel = makeMIPDffModel(*graph.point, graph.params);
  ASSERT_NE(mipModel, nullptr);
  MIPSolver solver(mipModel.get(), &graph.params);
  Incumbents incumbents(k);
  solver.addCallback(&incumbents);
  QueueSetup s;
  SolverSolution solution = graph.record(false, false);
  {
    // MIP solver -> factored model -> its dual callback -> queue.
    DualCallback dual(s.model(), *s.queue);
    MipBoundCallback bounds(&s.model(), solver);
    EXPECT_EQ(solver.newDualBoundCallbacks().size(), 1u);
    solver.solve(solution, nullptr);
  }
  // The callback has left the solver's list, and the check below shows the same for the model's
  // dual list.
  EXPECT_EQ(solver.newDualBoundCallbacks().size(), 0u);
  EXPECT_TRUE(s.model().dualCallbacks.empty());

  // The run ended with a gap and an incumbent worse than the optimum: as
  // a bound that incumbent would cut the optimum off. Every forwarded
  // bound is at most the optimum.
  ASSERT_EQ(solution.status, kSolverStatusStopped);
  ASSERT_GT(incumbents.best, optimum + 1.0) << "optimum " << optimum;
  // Without this the loop would pass on an empty list and prove nothing.
  ASSERT_FALSE(s.solver->bounds.empty());
  for (const double bound : s.solver->bounds) {
    EXPECT_LE(bound, optimum + 1e-6) << "optimum " << optimum << " incumbent " << incumbents.best;
  }
  EXPECT_LE(solution.dualBound, optimum + 1e-6) << "incumbent " << incumbents.best;
  // Compared exactly: the last bound sent through the chain is the one the solver reports, with no
  // relaxation on the way.
  EXPECT_EQ(s.solver->bounds.back(), solution.dualBound);
}

TEST(ConfigurationCallbackTest, MipBoundCallbackWithoutAModelDropsTheBounds) {
  QueueSetup s;
  lp_mip_test_support::Graph graph(knapsackGraph(knapsack(6)));
  std::unique_ptr<MIPDffModel> mipModel = makeMIPDffModel(*graph.point, graph.params);
  ASSERT_NE(mipModel, nullptr);
  MIPSolver solver(mipModel.get(), &graph.params);
  // Linked for the whole test, so a bound missing from the queue is missing because of the MIP
  // side and not because the model lost its listener.
  DualCallback dual(s.model(), *s.queue);
  {
    MipBoundCallback dropped(nullptr, solver);
    solver.notifyDualBound(-5.0);
    MipBoundCallback forwarded(&s.model(), solver);
    // Both callbacks are registered now, but the one without a model adds nothing, so -4 arrives
    // once.
    solver.notifyDualBound(-4.0);
  }
  solver.notifyDualBound(-3.0);
  // -5 was sent while only the callback without a model was listening, and -3 after both had
  // ended.
  EXPECT_EQ(s.solver->bounds, (std::vector<double>{-4.0}));
}

}  // namespace vorlan::configuration_callback_test
