// The large-neighbourhood search. Each iteration explores one neighbourhood
// of the incumbent by a single greedy descent, without backtracking and
// without a budget of its own: the neighbourhood's size and shape adapt only
// through bandit learners (which fragment, how much of it, which restriction,
// which cut, which priority rule), all rewarded with the outcome of the
// dive. The restore to the root at the start of every iteration drops all
// the previous iteration posted, so no manual undo is needed.
#include "scheduling/search/strategies/SSearchLns.h"

#include <utility>

#include "core/RoundingModeGuard.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/decisions/SDecGraph.h"
#include "scheduling/search/selection/SEvaluator.h"
#include "scheduling/search/SSearchMaster.h"

namespace vorlan::scheduling {

namespace lns_detail {

// The learner settings of the search: the two index learners adapt faster
// than the parameter learners.
constexpr double kIndexLearningRate = 0.2;
constexpr double kParameterLearningRate = 0.03;
constexpr double kExplorationRate = 0.01;
constexpr double kResetThreshold = 1e-12;
constexpr double kResetFloor = 1e-9;
constexpr std::uint32_t kWarmupRounds = 5;
// The reward of an iteration whose dive improved the incumbent.
constexpr double kImprovementReward = 10.0;
// Room below which an objective level counts as closed.
constexpr double kRoomTolerance = 1e-6;

template <class T>
SLearner<T>* ownLearner(SLearnerList& owner, RandomGenerator* rng, std::vector<T> values, double rate) {
  auto learner = std::make_unique<SLearner<T>>(rng, std::move(values), rate, kExplorationRate, kResetThreshold,
                                               kResetFloor, kWarmupRounds);
  SLearner<T>* raw = learner.get();
  owner.push_back(std::move(learner));
  return raw;
}

std::vector<unsigned> indexValues(std::size_t n) {
  std::vector<unsigned> values(n);
  for (std::size_t i = 0; i < n; ++i) values[i] = static_cast<unsigned>(i);
  return values;
}

// Builds a restriction object that registers its learners in a plain list
// and hands those learners to the owning list, in their order, once it is
// built. The object is returned as a prvalue: it is built in place.
template <class Make>
auto withOwnedLearners(SLearnerList& owner, Make&& make) {
  struct Adopt {
    SLearnerList& owner;
    std::vector<SLearnerBase*> raw;
    ~Adopt() {
      for (SLearnerBase* learner : raw) owner.emplace_back(learner);
    }
  } adopt{owner, {}};
  return make(adopt.raw);
}

// True when the learner holds exactly one pending choice and it is true.
bool choseTrueOnce(const SLearner<bool>* learner) {
  return learner != nullptr && learner->pending.size() == 1 && learner->items[learner->pending[0]];
}

// A uniform draw in [0, 1) rounded to single precision.
double drawSingle(RandomGenerator& rng) {
  const std::uint64_t state = rng.next();
  const double u = static_cast<double>((state * 2147483647ULL) >> 32) / 2147483647.0;
  return static_cast<double>(static_cast<float>(u));
}

// Sets the model's defer-propagation flag for a scope: changes only queue
// their variables until the scope ends, on every exit path.
class DeferScope {
 public:
  explicit DeferScope(SModel& model) noexcept : model_(model) { model_.setFlag(SModel::kSuspended); }
  ~DeferScope() { model_.clearFlag(SModel::kSuspended); }
  DeferScope(const DeferScope&) = delete;
  DeferScope& operator=(const DeferScope&) = delete;

 private:
  SModel& model_;
};

}  // namespace lns_detail

// --- the objective cut of an iteration ----------------------------------------

const char* learnerItemText(SObjectiveRestrict::CutType type) noexcept {
  switch (type) {
    case SObjectiveRestrict::CutType::keep:
      return "<=";
    case SObjectiveRestrict::CutType::strict:
      return "<";
    case SObjectiveRestrict::CutType::random:
      return "<<";
  }
  return "?";
}

SObjectiveRestrict::SObjectiveRestrict(SPosNetwork* net, SModel* m, SLearnerList& learners)
    : network(net),
      model(m),
      rng(&m->randomB),
      cut(m->objectiveCut),
      levelCount(m->objective != nullptr ? static_cast<std::uint32_t>(m->objective->terms.size()) : 0) {
  cutTypeLearner = lns_detail::ownLearner<CutType>(learners, rng, {CutType::keep, CutType::strict, CutType::random},
                                                  lns_detail::kParameterLearningRate);
}

std::uint32_t SObjectiveRestrict::firstOpenLevel(const SObjectiveValues* bounds) const {
  if (cut == nullptr || bounds == nullptr) return levelCount;
  for (std::uint32_t i = 0; i < levelCount; ++i) {
    if (cut->termGap(i, *bounds) > lns_detail::kRoomTolerance) return i;
  }
  return levelCount;
}

void SObjectiveRestrict::apply(const SObjectiveValues* bounds) {
  const CutType kind = cutTypeLearner->choose();
  if (kind == CutType::keep) return;
  const std::uint32_t i = firstOpenLevel(bounds);
  if (i >= levelCount) return;
  if (kind == CutType::strict) {
    cut->restrictTerm(i, true);
    return;
  }
  // An infinite room (no finite bound) gives an infinite or undefined
  // demand, which leaves the level unrestricted.
  const double g = 0.1 * cut->termGap(i, *bounds);
  const double u = lns_detail::drawSingle(*rng);
  cut->restrictTermBy(i, u * g);
}

// --- construction --------------------------------------------------------------

SSearchLns::SSearchLns(const SSearchArgs& args)
    : SSearch(args),
      executor(createExecutor(*model)),
      dive{model, this, 0.0, 1},
      network(std::make_unique<SPosNetwork>(*model)),
      objectiveRestrict(network.get(), model, learners),
      landscapeRestrict(lns_detail::withOwnedLearners(learners, [this](std::vector<SLearnerBase*>& raw) {
        return SLandscapeRestrict(network.get(), model, raw, this);
      })),
      objectiveSumRestrict(lns_detail::withOwnedLearners(learners, [this](std::vector<SLearnerBase*>& raw) {
        return SObjectiveSumRestrict(network.get(), model, raw);
      })),
      incumbentRestrict(lns_detail::withOwnedLearners(learners, [this](std::vector<SLearnerBase*>& raw) {
        return SIncumbentRestrict(network.get(), model, raw);
      })) {
  buildFragments();
  buildSelectors();
}

void SSearchLns::buildFragments() {
  SPosNetwork& net = *network;
  SModel& m = *model;
  fragments.push_back(std::make_unique<SRandomFragment>(net, m, learners));
  fragments.push_back(std::make_unique<STimeWindowFragment>(net, m, learners));
  fragments.push_back(std::make_unique<SSlackFragment>(net, m, learners));
  // The other kinds join only when the structure they read exists, which
  // they tell by having created their learners.
  auto offer = [this](std::unique_ptr<SFragment> fragment) {
    if (fragment->usable()) fragments.push_back(std::move(fragment));
  };
  offer(std::make_unique<SComponentFragment>(net, m, learners));
  offer(std::make_unique<SDisjointFragment>(net, m, learners));
  offer(std::make_unique<SDisjointGroupFragment>(net, m, learners));
  offer(std::make_unique<SIntervalCumulFragment>(net, m, learners));
  offer(std::make_unique<SIntegerCumulFragment>(net, m, learners));
  offer(std::make_unique<SCouplingFragment>(net, m, learners));
  offer(std::make_unique<SStateFragment>(net, m, learners));
  offer(std::make_unique<SPseudoPreemtiveFragment>(net, m, learners));
  offer(std::make_unique<SDisjointBlockFragment>(net, m, learners));
  offer(std::make_unique<SListTransitionFragment>(net, m, learners));
  fragmentLearner = lns_detail::ownLearner<unsigned>(learners, &model->randomB, lns_detail::indexValues(fragments.size()),
                                                     lns_detail::kIndexLearningRate);
}

void SSearchLns::buildSelectors() {
  // One instance of each rule, shared by every selector that uses it; a
  // negated rule is shared the same way.
  const SEvaluatorPtr startMin = makeEvaluatorStartMin();
  const SEvaluatorPtr startMax = makeEvaluatorStartMax();
  const SEvaluatorPtr endMin = makeEvaluatorEndMin();
  const SEvaluatorPtr endMax = makeEvaluatorEndMax();
  const SEvaluatorPtr lengthMin = makeEvaluatorLengthMin();
  const SEvaluatorPtr startSlack = makeEvaluatorStartSlack();
  const SEvaluatorPtr presenceSlack = makeEvaluatorPresenceSlack();
  const SEvaluatorPtr decisionId = makeEvaluatorDecisionId();
  const SEvaluatorPtr decisionDepth = makeEvaluatorDecisionDepth();
  const SEvaluatorPtr random = makeEvaluatorRandom();
  const SEvaluatorPtr isValue = makeEvaluatorIsValue();
  const SEvaluatorPtr oppStartMax = makeEvaluatorOpp(startMax);
  const SEvaluatorPtr oppLengthMin = makeEvaluatorOpp(lengthMin);
  const SEvaluatorPtr oppIsValue = makeEvaluatorOpp(isValue);
  const SEvaluatorPtr oppPresenceSlack = makeEvaluatorOpp(presenceSlack);
  const SEvaluatorPtr oppDecisionId = makeEvaluatorOpp(decisionId);

  const std::vector<std::vector<SEvaluatorPtr>> always = {
      {startMin, endMax, lengthMin},   {startMin, endMax, decisionId},   {startMin, random},
      {startMin, decisionDepth},       {startMin, oppStartMax, lengthMin}, {endMin, startMin},
      {startMin, startMax, random},    {startMin, startMax, decisionId}, {startMin, oppLengthMin, startMax},
      {startMin, decisionDepth, endMin}, {startMin, startMax},           {startMax, startMin},
  };
  const std::vector<std::vector<SEvaluatorPtr>> valueFirst = {
      {oppIsValue, startMin, endMax, lengthMin}, {oppIsValue, startMin, decisionId}, {oppIsValue, endMax, random},
      {oppIsValue, startSlack, random},          {isValue, startMin, endMax},       {isValue, startMin, startMax},
      {isValue, endMax, startMin},
  };
  const std::vector<std::vector<SEvaluatorPtr>> optional = {
      {startMin, presenceSlack, endMax},           {startMin, presenceSlack, lengthMin},
      {startMin, presenceSlack, lengthMin, random}, {startMin, presenceSlack, endMin},
      {oppPresenceSlack, startMin, oppDecisionId},
  };
  const std::vector<std::vector<SEvaluatorPtr>> compulsory = {
      {startMin, endMax}, {startMin, lengthMin}, {startMin, lengthMin, random}};

  auto add = [this](const std::vector<std::vector<SEvaluatorPtr>>& lists) {
    for (const auto& list : lists) selectors.push_back(createLexicoSelector(list));
  };
  add(always);
  if (model->decGraph != nullptr && model->decGraph->hasValueDecisions()) add(valueFirst);
  add((model->rootFlags & SModel::kHasOptionalIntervals) != 0 ? optional : compulsory);
  selectorLearner = lns_detail::ownLearner<unsigned>(learners, &model->randomB, lns_detail::indexValues(selectors.size()),
                                                     lns_detail::kIndexLearningRate);
}

// --- one iteration ---------------------------------------------------------------

std::string SSearchLns::describe() const {
  std::string text = currentFragment != nullptr ? currentFragment->describe() : std::string("-");
  text += '[';
  text += objectiveRestrict.cutTypeLearner->toString(false);
  if (lns_detail::choseTrueOnce(objectiveSumRestrict.applyLearner)) text += " objsum";
  if (lns_detail::choseTrueOnce(landscapeRestrict.applyLearner)) text += " landscp";
  text += incumbentRestrict.describe();
  text += "] ";
  return text;
}

void SSearchLns::rewardAll(double reward) {
  for (const auto& learner : learners) learner->reward(reward);
}

void SSearchLns::restrictObjectiveSum(const SSolution& incumbent) {
  SLearner<bool>* applyLearner = objectiveSumRestrict.applyLearner;
  if (!applyLearner->choose()) return;
  const auto& terms = objectiveSumRestrict.terms;
  SObjectiveCut* cut = model->objectiveCut;
  for (std::uint32_t j = 0; j < terms.size(); ++j) {
    if (terms[j].vars.empty() || cut == nullptr || bounds == nullptr) continue;
    if (cut->termGap(j, *bounds) > lns_detail::kRoomTolerance) {
      objectiveSumRestrict.apply(j, incumbent, objectiveSumRestrict.proportionsLearner->choose());
      return;
    }
  }
  // Every term is at its bound: the choice had no effect and is withdrawn.
  applyLearner->clearPending();
}

void SSearchLns::restrict(const SSolution& incumbent) {
  SModel& m = *model;
  {
    lns_detail::DeferScope defer(m);
    if (m.precNet != nullptr && !m.precNet->network.propagate() && m.conflict == nullptr) m.conflict = m.precNet;
    if (master != nullptr && master->landscape != nullptr && landscapeRestrict.applyLearner->choose()) {
      landscapeRestrict.apply(incumbent, *master->landscape, landscapeRestrict.probabilityLearner->choose());
    }
    restrictObjectiveSum(incumbent);
    objectiveRestrict.apply(bounds);
  }
  m.propagate();
  {
    lns_detail::DeferScope defer(m);
    if (incumbentRestrict.intervalLearner->choose()) {
      const double h = incumbentRestrict.intervalProbabilityLearner->choose();
      if (h != 0.0) incumbentRestrict.fixIntervals(incumbent, h);
    }
    if (m.decGraph != nullptr && m.decGraph->hasValueDecisions() && incumbentRestrict.integerLearner->choose()) {
      incumbentRestrict.fixIntegers(incumbent, incumbentRestrict.integerProbabilityLearner->choose());
    }
  }
  m.propagate();
}

bool SSearchLns::run() {
  if (!hasStatus(kHasSolution) || solutionStore == nullptr) return true;
  RoundingModeGuard guard(RoundingModeGuard::kDownward);
  const SSolution& incumbent = *solutionStore;
  // A root that no longer holds leaves nothing to explore this time.
  if (!model->propagateFromScratch(true)) return true;
  network->build(incumbent);

  // The fragment of the iteration is cleared on every way out.
  struct FragmentScope {
    SFragment*& current;
    ~FragmentScope() { current = nullptr; }
  } scope{currentFragment};
  currentFragment = fragments[fragmentLearner->choose()].get();
  currentFragment->relax(incumbent);
  network->fix();
  restrict(incumbent);
  if (model->conflict != nullptr) {
    rewardAll(0.0);
    return true;
  }

  SSelector& selector = *selectors[selectorLearner->choose()];
  const SDiveResult result = runDive(dive, selector, *executor, solutionStore, false);
  double reward = 0.0;
  if (result == SDiveResult::improved) {
    setStatus(kHasSolution | kImprovedSolution);
    gain = dive.gain;
    reward = lns_detail::kImprovementReward;
  } else if (result == SDiveResult::equivalent) {
    // The dive already stored the schedule, as good as the incumbent: the
    // next iteration starts from it.
    gain = 0.0;
  }
  rewardAll(reward);
  return true;
}

}  // namespace vorlan::scheduling
