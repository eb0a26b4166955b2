// The black-box optimization loop: initialization, then one candidate per
// iteration chosen by the mode rules, each evaluation registered at once so
// that an error of the host function or of a later step loses nothing.
#include "blackbox/BbOptimizer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>
#include <utility>

#include "blackbox/BbDiversifiers.h"
#include "blackbox/BbInitializers.h"
#include "blackbox/BbSearchBox.h"
#include "blackbox/surrogates/SurrogateConstraints.h"
#include "blackbox/surrogates/SurrogateManager.h"
#include "core/Errors.h"
#include "core/TraceContext.h"
#include "model/BModel.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {

// --- the iteration manager ---

namespace {

// A try never goes beyond this many random diversifications in one
// iteration: the last mode rule fires while tries <= kMaxTriesBeforeStop.
constexpr std::uint32_t kMaxTriesBeforeStop = 50;

// The inner min keeps the unsigned subtraction from wrapping when the budget is below the points
// needed. With a budget of 100, 20 points needed and a factor of 0.5 the result is 40; with a
// budget of 10 the product is 0 and so is the result.
std::uint32_t reductionPeriodOf(std::uint32_t budget, std::uint32_t pointsNeeded, double reductionIteration) {
  const double product = static_cast<double>(budget - std::min(budget, pointsNeeded)) * reductionIteration;
  // A NaN or negative factor would make the conversion undefined.
  if (!(product > 0.0)) return 0;
  // Converting a double beyond the range of the target type is undefined, so large products
  // saturate first.
  if (product >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(product);
}

}  // namespace

BbIterationManager::BbIterationManager() {
  // Each rule tests its condition and, when it holds, sets the mode and the
  // tries of the new try; the order of the list is the order of the table.
  modeRules.emplace_back([this] {
    if (objectiveOnFunction || tries != 0) return false;
    mode = BbMode::CONSTRAINED_OPTIMIZE;
    tries = 1;
    return true;
  });
  // With a period of 5, iterations 0 to 3 begin here and iteration 4 falls to the next rule. With
  // a period of 1 the remainder is always 0, which equals period - 1, so this rule does not fire.
  modeRules.emplace_back([this] {
    if (!objectiveOnFunction || tries != 0 || iteration % diversificationPeriod == diversificationPeriod - 1)
      return false;
    mode = BbMode::OPTIMIZE;
    tries = 1;
    return true;
  });
  modeRules.emplace_back([this] {
    if (!objectiveOnFunction || tries != 0 || iteration % diversificationPeriod != diversificationPeriod - 1)
      return false;
    mode = BbMode::GLOBAL_DIVERSIFY;
    tries = 1;
    return true;
  });
  // Needs tries at exactly 1, so it runs right after the first try of an iteration has failed, and
  // once at most.
  modeRules.emplace_back([this] {
    if (!localDiversifierAvailable || !objectiveOnFunction || tries != 1) return false;
    mode = BbMode::LOCAL_DIVERSIFY;
    tries = 2;
    return true;
  });
  // Reached with tries of at least 1, as the first three rules cover 0. Without a local
  // diversifier it fires for tries 1 to 50, giving 50 random tries; after a local one it starts at
  // 2 and gives 49. At 51 no rule is left and nextMode returns STOP.
  modeRules.emplace_back([this] {
    if (tries > kMaxTriesBeforeStop) return false;
    mode = BbMode::RANDOM_DIVERSIFY;
    tries += 1;
    return true;
  });
  boxRules.emplace_back([this] {
    if (reduced || iteration == 0) return false;
    // The test for 0 comes first because a remainder by zero is undefined.
    if (reductionPeriod != 0 && iteration % reductionPeriod != 0) return false;
    reduced = true;
    return true;
  });
}

// Delegates so that the rules are installed once; configure sets the fields they read and leaves
// the lists alone, so calling it again adds no duplicate rule.
BbIterationManager::BbIterationManager(bool objectiveOnFunction, bool localDiversifierAvailable,
                                       std::uint32_t budget, std::uint32_t pointsNeeded, double reductionIteration,
                                       std::int64_t diversificationPeriod)
    : BbIterationManager() {
  configure(objectiveOnFunction, localDiversifierAvailable, budget, pointsNeeded, reductionIteration,
            diversificationPeriod);
}

void BbIterationManager::configure(bool objectiveOnFunctionValue, bool localDiversifierAvailableValue,
                                   std::uint32_t budget, std::uint32_t pointsNeeded, double reductionIteration,
                                   std::int64_t diversificationPeriodValue) {
  objectiveOnFunction = objectiveOnFunctionValue;
  localDiversifierAvailable = localDiversifierAvailableValue;
  iteration = 0;
  tries = 0;
  mode = BbMode::STOP;
  reductionPeriod = reductionPeriodOf(budget, pointsNeeded, reductionIteration);
  reduced = false;
  // The rules take the iteration modulo the period: a period of 0 (or less)
  // is read as 1, a global diversification at the start of every iteration.
  diversificationPeriod = static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(diversificationPeriodValue, 1, std::numeric_limits<std::uint32_t>::max()));
  newSolutionRegistered = false;
}

// A rule changes the state only when it fires, so those that refuse before it leave tries and mode
// as they were.
BbMode BbIterationManager::nextMode() {
  for (const auto& rule : modeRules)
    if (rule()) return mode;
  mode = BbMode::STOP;
  return mode;
}

bool BbIterationManager::boxRuleFires() {
  bool fired = false;
  // The rule is called before fired is read: with the operands swapped, the short circuit would
  // skip the remaining rules once one had fired.
  for (const auto& rule : boxRules) fired = rule() || fired;
  return fired;
}

void BbIterationManager::endIteration() {
  iteration += 1;
  // Back at 0, the rules for the first try of an iteration can fire again. The mode is kept, and
  // so is reduced, which lets the box rule fire once per configuration.
  tries = 0;
  newSolutionRegistered = false;
}

// --- the solution record ---

std::string BbSolutionRecord::text() const {
  // The largest double takes 309 digits before the point in "%f", so a value with its sign and six
  // decimals fits the buffer. A count of -1, the mark of an empty record, would print as
  // 4294967295.
  std::string out = "New solution registered\n  Solution point: ";
  out += point.toString();
  out += "\n  Solution value: (";
  char buffer[512];
  for (std::size_t i = 0; i < objectiveValues.size(); ++i) {
    if (i != 0) out += ", ";
    std::snprintf(buffer, sizeof buffer, "%f", objectiveValues[i]);
    out += buffer;
  }
  out += ")\n  Nb violations: ";
  out += std::to_string(static_cast<std::uint32_t>(violationCount));
  return out;
}

// --- the optimizer ---

namespace {

// Called from the constructor's initializer list, so a model without a function is refused before
// the other parts are built. The function() accessors dereference the pointer without a test and
// rely on this.
std::unique_ptr<BbProblem> blackBoxProblemOf(const BModel& userModel) {
  auto problem = std::make_unique<BbProblem>(userModel);
  if (problem->function() == nullptr)
    throw VorlanError("The black-box optimizer needs a model that calls a surrogate-enabled external function.");
  return problem;
}

// An objective that is not a return value of the function has kBbNone as its slot; one real slot
// is enough to make the loop use the OPTIMIZE rules.
bool someObjectiveOnFunction(const BbFunction& function) {
  return std::any_of(function.objectiveSlot.begin(), function.objectiveSlot.end(),
                     [](std::uint32_t slot) { return slot != kBbNone; });
}

// Gives null for STOP, which must not be streamed; findCandidate handles that mode before it asks
// for the text.
const char* tryText(BbMode mode) {
  switch (mode) {
    case BbMode::CONSTRAINED_OPTIMIZE: return "Try CONSTRAINED_OPTIMIZE...";
    case BbMode::OPTIMIZE: return "Try OPTIMIZE...";
    case BbMode::GLOBAL_DIVERSIFY: return "Try GLOBAL_DIVERSIFY...";
    case BbMode::LOCAL_DIVERSIFY: return "Try LOCAL_DIVERSIFY...";
    case BbMode::RANDOM_DIVERSIFY: return "Try RANDOM_DIVERSIFY...";
    case BbMode::STOP: break;
  }
  return nullptr;
}

}  // namespace

// The order of construction matters: the surrogates take the box, the diversifiers take the
// surrogates, and the iteration manager needs the initial point count and the diversifier indices.
// The one generator is passed to all the builders by reference.
BbOptimizer::BbOptimizer(const BModel& userModel, const BParameters& parameters)
    : parameters_(&parameters),
      problem_(blackBoxProblemOf(userModel)),
      generator_(static_cast<std::uint32_t>(parameters.getInt("seed"))) {
  problem_->interrupt().setThreads(parameters.getInt("nbThreads"));
  searchBox_ = std::make_unique<BbSearchBox>(*problem_, generator_.stateWord());
  searchBox_->reset();
  record_.violationCount = -1;

  surrogates_ = std::make_unique<SurrogateManager>(*problem_, *searchBox_, parameters, generator_);
  initialPointsNeeded_ = surrogates_->pointsNeeded();
  BbDiversifierList list = buildDiversifiers(*problem_, *searchBox_, parameters, *surrogates_, generator_);
  diversifiers_ = std::move(list.diversifiers);
  globalDiversifier_ = list.globalIndex;
  localDiversifier_ = list.localIndex;
  initializers_ = buildInitializers(*problem_, parameters, generator_);

  // Equal indices mean that there is no separate local diversifier, which turns the local rule
  // off.
  iterationManager_.configure(someObjectiveOnFunction(function()), globalDiversifier_ != localDiversifier_,
                              function().evaluationBudget, initialPointsNeeded_,
                              parameters.getDouble("bbSearchSpaceReductionIteration"),
                              parameters.getInt("bbDiversificationPeriod"));
  // The floor of 1 is applied while the value is still signed; a negative one would otherwise
  // become a huge unsigned count, and 0 would make every OPTIMIZE try empty.
  maxSurrogateTries_ =
      static_cast<std::uint32_t>(std::max<std::int32_t>(1, parameters.getInt("bbMaxSurrogatesOptimizationTries")));
}

BbOptimizer::~BbOptimizer() = default;

void BbOptimizer::run() {
  // When too few points are found this raises the stop, so the main loop ends at its first test
  // without fitting anything.
  initialize();
  mainLoop();
}

// Imported points raise the limit instead of using up the budget: with a budget of 100 and 10
// imports, the count may reach 110. The sum is made in 64 bits so that it cannot wrap.
bool BbOptimizer::budgetSpent() const {
  const BbFunction& f = function();
  return std::uint64_t{f.evaluatedCount()} >= std::uint64_t{f.evaluationBudget} + f.importedCount;
}

// The status is tested first, so a candidate that is not feasible is neither converted nor looked
// up.
bool BbOptimizer::isNewCandidate(const SolutionPoint& candidate) const {
  return candidate.status == kPointFeasible && !function().isAlreadyEvaluated(problem_->toFunctionPoint(candidate));
}

bool BbOptimizer::surrogatesFitted() const {
  return std::all_of(surrogates_->sets().begin(), surrogates_->sets().end(),
                     [](const std::unique_ptr<SurrogateSet>& set) { return set->hasCurrent(); });
}

void BbOptimizer::callIterationCallbacks() {
  for (const auto& callback : iterationCallbacks_) callback();
}

void BbOptimizer::initialize() {
  BbFunction& f = function();
  searchBox_->reset();
  iterationManager_.newSolutionRegistered = false;
  // Every initializer is prepared up front, including those that may be reached only after the
  // earlier ones give up.
  for (const auto& initializer : initializers_) initializer->prepare();
  callIterationCallbacks();

  // The test is on valid points in the store, so valid points imported before the run count
  // towards the need and invalid evaluations do not.
  while (f.validPoints.size() < initialPointsNeeded_ && !initializers_.empty()) {
    // Failures are counted in a row. A failure budget of 10 lets 10 pass, and the eleventh moves
    // on to the next initializer; if this was the last one, the phase ends.
    const bool exhausted = initializerFailures_ > initializers_[currentInitializer_]->failureBudget;
    if (exhausted && currentInitializer_ + 1 == initializers_.size()) break;
    if (stopped() || budgetSpent()) break;
    if (exhausted) {
      ++currentInitializer_;
      initializerFailures_ = 0;
    }
    BbInitializer& initializer = *initializers_[currentInitializer_];
    const SolutionPoint s = initializer.nextPoint();
    // A point proposed as the run was stopped is not worth a call of the
    // host, which is the expensive part.
    if (stopped()) break;
    if (isNewCandidate(s)) {
      const std::uint32_t invalid = evaluateCandidate(s);
      logIteration("Initialization: " + initializer.name);
      // An invalid evaluation counts as a failure just as a rejected proposal does; a valid one
      // starts the count again.
      initializerFailures_ = invalid != 0 ? initializerFailures_ + 1 : 0;
    } else {
      ++initializerFailures_;
    }
    // Cleared after the log, which reads it. An invalid evaluation does not touch the flag, so if
    // left set it would make the next log print the same solution again.
    iterationManager_.newSolutionRegistered = false;
    callIterationCallbacks();
  }

  if (f.validPoints.size() < initialPointsNeeded_) {
    if (auto* os = trace(TraceChannel::Bb, 1)) {
      *os << (f.evaluationBudget < initialPointsNeeded_ ? "Resolution stopped (evaluation limit reached)"
                                                        : "Resolution stopped (not enough initial points found)")
          << std::endl;
    }
    stop();
  }
}

void BbOptimizer::mainLoop() {
  BbFunction& f = function();
  while (!stopped()) {
    // Returns without raising the stop, so stopped() need not be true after a run that used up its
    // budget.
    if (budgetSpent()) return;
    // A firing without a best point spends the rule without shrinking.
    if (iterationManager_.boxRuleFires() && f.bestIndex != kBbNone)
      searchBox_->reduce(parameters_->getDouble("bbSearchSpaceReductionFactor"));

    // One selection of points serves all the sets; a set whose minimum is above its size is not
    // refitted in this iteration.
    const std::vector<const FunctionPoint*> points = surrogates_->selectFitPoints();
    for (const auto& set : surrogates_->sets())
      if (set->minPoints <= points.size()) set->fitAndRank(points);

    const SolutionPoint candidate = findCandidate();
    // Once stopped the host is not called again: its calls are the
    // expensive part of the run.
    if (!stopped() && isNewCandidate(candidate)) evaluateCandidate(candidate);
    // The margin follows the evaluation just registered and thus takes effect in the next
    // iteration. The log must come before endIteration, which clears the new-solution flag it
    // reads.
    adaptMargin();
    logMode();

    iterationManager_.endIteration();
    callIterationCallbacks();
  }
}

void BbOptimizer::adaptMargin() {
  const BbFunction& f = function();
  // An invalid evaluation leaves both streaks alone, so it neither extends nor breaks them.
  if (f.lastInvalid != 0) return;
  SurrogateConstraints& c = surrogates_->constraints();
  if (f.lastViolated == 0) {
    c.violatedStreak = 0;
    c.satisfiedStreak += 1;
    // The streak restarts after a move, so the next one needs a full period again. With a period
    // of 3 and a margin of 0.1, three satisfied evaluations give 0.05 and three more give 0.025. A
    // period of 1 or less moves the margin every time.
    if (static_cast<std::int64_t>(c.satisfiedStreak) >= c.period) {
      c.margin = c.margin / 2;
      c.satisfiedStreak = 0;
    }
  } else {
    c.satisfiedStreak = 0;
    c.violatedStreak += 1;
    if (static_cast<std::int64_t>(c.violatedStreak) >= c.period) {
      // From 0.025 with an initial margin of 0.1, successive moves give 0.05, then 0.1, and the
      // min holds it there.
      c.margin = std::min(2 * c.margin, c.initialMargin);
      c.violatedStreak = 0;
    }
  }
}

void BbOptimizer::logMode() {
  // The mode is that of the last try, so the line names the search that gave the candidate, not
  // the tries that failed before it.
  switch (iterationManager_.mode) {
    case BbMode::CONSTRAINED_OPTIMIZE: logIteration("Constrained Optimization"); break;
    case BbMode::OPTIMIZE: logIteration("Optimization: " + surrogates_->describe()); break;
    case BbMode::GLOBAL_DIVERSIFY:
      logIteration("Diversification (global): " + diversifiers_[globalDiversifier_]->name());
      break;
    case BbMode::LOCAL_DIVERSIFY:
      logIteration("Diversification (local): " + diversifiers_[localDiversifier_]->name());
      break;
    case BbMode::RANDOM_DIVERSIFY: logIteration("Diversification (random)"); break;
    case BbMode::STOP:
      // Bypasses logIteration, as no point was found and the last stored one would be printed a
      // second time.
      if (auto* os = trace(TraceChannel::Bb, 1)) *os << "Stop asked (no new point found)" << std::endl;
      break;
  }
}

// Ends because each call of nextMode either raises tries, which the rules bound, or returns STOP.
// A try that is skipped for want of a fit leaves the candidate as it was, and the loop goes on to
// the next rule.
SolutionPoint BbOptimizer::findCandidate() {
  SolutionPoint candidate;
  for (;;) {
    if (stopped() || isNewCandidate(candidate)) return candidate;
    const BbMode mode = iterationManager_.nextMode();
    if (mode == BbMode::STOP) {
      stop();
      // Goes back to the test at the top, which now sees the stop and returns the last candidate;
      // the caller checks the stop again before evaluating it.
      continue;
    }
    if (auto* os = trace(TraceChannel::Bb, 3)) *os << tryText(mode) << std::endl;
    // The surrogate modes need a fitted surrogate for every return slot; a
    // slot whose members all failed their last fit leaves those tries empty
    // so that the random diversifications follow.
    const bool fitted = surrogatesFitted();
    switch (mode) {
      case BbMode::RANDOM_DIVERSIFY:
        // With constraints in the model copy a plain random point could violate them, so the point
        // comes from an inner solve; without any, a draw from the box is enough.
        if (!problem_->modelCopy().constraints().empty())
          candidate = randomDiversifyInner(*problem_, *searchBox_, *parameters_);
        else
          candidate = searchBox_->randomSolutionPoint();
        break;
      case BbMode::LOCAL_DIVERSIFY:
        if (fitted) candidate = diversifiers_[localDiversifier_]->diversify();
        break;
      case BbMode::GLOBAL_DIVERSIFY:
        if (fitted) candidate = diversifiers_[globalDiversifier_]->diversify();
        break;
      case BbMode::CONSTRAINED_OPTIMIZE:
        if (fitted) {
          SolutionPoint r = surrogates_->constraints().constrainedOptimize(false);
          // The second solve is paid for only when the first gives no feasible point. Its result
          // is kept whatever its status, and the test at the top of the loop judges it.
          if (r.status != kPointFeasible) r = surrogates_->constraints().constrainedOptimize(true);
          candidate = std::move(r);
        }
        break;
      case BbMode::OPTIMIZE:
        if (fitted) candidate = optimizeSurrogates(std::move(candidate));
        break;
      case BbMode::STOP: break;
    }
  }
}

SolutionPoint BbOptimizer::optimizeSurrogates(SolutionPoint candidate) {
  const BbFunction& f = function();
  // The first objective that is a return value decides whose ranking is walked; the sets of other
  // slots keep their current member.
  const auto first = std::find_if(f.objectiveSlot.begin(), f.objectiveSlot.end(),
                                  [](std::uint32_t slot) { return slot != kBbNone; });
  if (first == f.objectiveSlot.end()) return candidate;
  SurrogateSet& set = surrogates_->set(*first);
  // With five ranked surrogates and a limit of 3, the attempts use the current one and then the
  // next two.
  const std::size_t attempts = std::min<std::size_t>(set.ranking.size(), maxSurrogateTries_);
  for (std::size_t a = 0; a < attempts; ++a) {
    // The test comes before each attempt, so the result of the last one is returned unchecked and
    // findCandidate tests it.
    if (stopped() || isNewCandidate(candidate)) break;
    if (a > 0) set.advanceRank();  // the next-best surrogate; stays on the last
    if (auto* os = trace(TraceChannel::Bb, 3))
      *os << "Trying to find a new candidate optimizing " << surrogates_->describe() << std::endl;
    SolutionPoint r = surrogates_->optimize(false);
    // Without constraint nodes there is nothing to soften, so the second solve is skipped.
    if (r.status != kPointFeasible && !problem_->constraintNodes().empty()) {
      if (auto* os = trace(TraceChannel::Bb, 3)) *os << "Try OPTIMIZE with SOFT_CONSTRAINT..." << std::endl;
      r = surrogates_->optimize(true);
    }
    candidate = std::move(r);
  }
  return candidate;
}

// The point is registered straight after the host returns, before any solution bookkeeping. If the
// host throws, nothing is registered and the earlier points stay. lastInvalid is read after the
// registration, so it speaks of this point.
std::uint32_t BbOptimizer::evaluateCandidate(const SolutionPoint& candidate) {
  BbFunction& f = function();
  const FunctionPoint point = problem_->toFunctionPoint(candidate);
  const BBlackBoxArgumentValues arguments(f, point);
  const FunctionPoint evaluated = f.evaluate(point, arguments);
  f.registerEvaluation(evaluated);
  if (f.lastInvalid == 0) {
    // In this case the solution point is rebuilt from the valid point just stored, the last in the
    // store, instead of reusing the candidate's own values.
    if (problem_->recompleteAfterEvaluation())
      registerSolution(problem_->toAssessedSolutionPoint(*f.validPoints.back()));
    else
      registerSolution(candidate);
  }
  return f.lastInvalid;
}

void BbOptimizer::registerSolution(const SolutionPoint& point) {
  const BbFunction& f = function();
  iterationManager_.newSolutionRegistered = false;
  // Must come before bestChanged and the best infeasible point are read below, as it is what
  // brings them up to date with this point.
  problem_->noteEvaluation(point);
  // True when the newest valid point has just become the best: with 8 valid points, bestIndex is
  // 7. The test for an empty store keeps size() - 1 from wrapping.
  if (f.lastViolated == 0 && !f.validPoints.empty() && f.bestIndex == f.validPoints.size() - 1) {
    record_.violationCount = 0;
    record_.objectiveValues = f.bestObjectiveValues;
  } else if (problem_->bestChanged() && problem_->bestInfeasiblePoint() != nullptr) {
    record_.violationCount = static_cast<std::int32_t>(problem_->bestViolationCount());
    record_.objectiveValues = problem_->objectiveValues(*problem_->bestInfeasiblePoint());
  } else {
    // No improvement: the record keeps the earlier solution and the flag stays false, so the log
    // does not announce one.
    return;
  }
  record_.point = SolutionPoint(point.coordinates);
  iterationManager_.newSolutionRegistered = true;
}

void BbOptimizer::importPoint(const FunctionPoint& point, const ImportFunction& importFunction) {
  if (function().isAlreadyEvaluated(point)) return;
  iterationManager_.newSolutionRegistered = false;
  // The import function has to put the point in the stores first, because registerSolution reads
  // the function's last flags and its newest valid point. No budget is tested here.
  if (importFunction(point) == BbFunctionEvaluationResult::VALID)
    registerSolution(problem_->toAssessedSolutionPoint(point));
}

void BbOptimizer::logIteration(const std::string& text) {
  const BbFunction& f = function();
  if (auto* os = trace(TraceChannel::Bb, 2)) *os << text << std::endl;
  // Before the first evaluation the chosen store can be empty, hence the test before back().
  const FunctionPointStore& store = f.lastInvalid != 0 ? f.invalidPoints : f.validPoints;
  if (!store.empty())
    if (auto* os = trace(TraceChannel::Bb, 2)) *os << store.back()->toString() << std::endl;
  if (iterationManager_.newSolutionRegistered)
    if (auto* os = trace(TraceChannel::Bb, 1)) *os << record_.text() << std::endl;
}

}  // namespace vorlan
