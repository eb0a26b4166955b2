// The random-evaluation search: constructive dives ranking the decisions by
// their earliest start, ties broken by a weighted sum of noisy priority
// rules. Each dive redraws the weight of one rule; a learner chooses which
// rule from the gains the earlier redraws of that rule brought.
#include <utility>

#include "core/RandomGenerator.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/search/strategies/SSearchSimu.h"

namespace vorlan::scheduling {

namespace {

constexpr double kRandomEvalNoise = 0.05;

}  // namespace

SSearchRandomEval::SSearchRandomEval(const SSearchArgs& args, std::uint64_t iterations)
    : SSearch(args),
      executor(createExecutor(*args.model)),
      learner(args.rng, {}, 0.03, 0.01, 1e-12, 1e-9, 5),
      remaining(static_cast<std::int64_t>(iterations > INT64_MAX ? INT64_MAX : iterations)) {
  dive.model = model;
  dive.search = this;
  const bool lazy = hasOption(SSearchArgs::kLazyPropagation);
  const bool optional = (model->rootFlags & SModel::kHasOptionalIntervals) != 0;
  std::vector<SEvaluatorPtr> rules{makeEvaluatorEndMax(), makeEvaluatorLengthMin()};
  if (!lazy && !model->lengthSums.empty()) rules.push_back(makeEvaluatorLengthMax());
  if (optional) rules.push_back(makeEvaluatorPresenceSlack());
  for (SEvaluatorPtr& rule : rules) {
    SEvaluatorPtr arm = makeEvaluatorRandomize(std::move(rule), rng, kRandomEvalNoise);
    arms.push_back(lazy ? makeEvaluatorFreeze(std::move(arm)) : std::move(arm));
  }
  armWeights.assign(arms.size(), 0.0);
  for (unsigned i = 0; i < arms.size(); ++i) learner.add(i);
}

bool SSearchRandomEval::run() {
  const unsigned arm = learner.choose();
  armWeights[arm] = 1.1 * drawUnitFloat(*rng) - 0.1;
  SEvaluatorPtr first = makeEvaluatorStartMin();
  if (hasOption(SSearchArgs::kLazyPropagation)) first = makeEvaluatorFreeze(std::move(first));
  SEvaluatorPtr second = makeEvaluatorScalarSum(&armWeights, arms);
  std::unique_ptr<SSelector> selector = createLexicoSelector({std::move(first), std::move(second)});
  const SDiveResult result = runDive(dive, *selector, *executor, solutionStore, true);
  noteDiveResult(*this, result);
  // Only an improving dive has a gain: the arm earns what it improved.
  learner.reward(dive.gain);
  return remaining-- != 0;
}

}  // namespace vorlan::scheduling
