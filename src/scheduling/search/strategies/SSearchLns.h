// The large-neighbourhood search of a scheduling task. One run is one
// iteration: back to the root, the positional network rebuilt from the
// incumbent, a learned fragment released, everything else tied back to the
// incumbent, optional restrictions of the objective and of the kept
// variables, then a single greedy dive by a learned selector. Every learner
// consulted in the iteration is rewarded 10 when the dive improved the
// incumbent and 0 otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scheduling/search/SDive.h"
#include "scheduling/search/SExecutor.h"
#include "scheduling/search/decisions/SFragment.h"
#include "scheduling/search/strategies/SLearner.h"
#include "scheduling/search/decisions/SPositionalNetwork.h"
#include "scheduling/search/decisions/SRestriction.h"
#include "scheduling/search/SSearch.h"
#include "scheduling/search/selection/SSelector.h"

namespace vorlan {
class RandomGenerator;
class SModel;
class SObjectiveCut;
class SObjectiveValues;
}  // namespace vorlan

namespace vorlan::scheduling {

// The objective-cut step of an iteration: a learned demand on the first
// objective level that can still improve.
class SObjectiveRestrict {
 public:
  // 0 adds nothing to the cut in force, 1 demands a strict improvement, 2
  // an improvement by a random share of the room left.
  enum class CutType : std::uint8_t { keep = 0, strict = 1, random = 2 };

  // Creates cutTypeLearner and appends it to learners.
  SObjectiveRestrict(SPosNetwork* network, SModel* model, SLearnerList& learners);

  // The first level below levelCount whose room by the bounds exceeds 1e-6,
  // or levelCount when there is none (or no bounds record).
  std::uint32_t firstOpenLevel(const SObjectiveValues* bounds) const;
  // Chooses the cut kind and posts it on the first open level; nothing is
  // posted for kind 0 or when no level has room (the choice stays pending).
  void apply(const SObjectiveValues* bounds);

  SPosNetwork* network;
  SModel* model;
  RandomGenerator* rng;
  SLearner<CutType>* cutTypeLearner = nullptr;
  // Null for a model without objective cut.
  SObjectiveCut* cut;
  std::uint32_t levelCount;
};

// "<=", "<" and "<<".
const char* learnerItemText(SObjectiveRestrict::CutType type) noexcept;

class SSearchLns final : public SSearch {
 public:
  explicit SSearchLns(const SSearchArgs& args);
  // Members go in reverse order: restriction data, fragments, selectors,
  // network, executor, and the learners last, so that nothing outlives a
  // learner it points to.
  ~SSearchLns() override = default;

  // One iteration; always true (the search never runs out of work).
  bool run() override;
  const char* tag() const override { return "lns"; }
  // The fragment, the cut kind and the restrictions of the iteration under
  // way, as in "window[0.3,0.05][< objsum fixitv] ". Only while
  // currentFragment is set.
  std::string describe() const override;

  // Every learner of the search, its fragments and its restriction objects,
  // in creation order; all are rewarded together after each iteration.
  SLearnerList learners;
  std::unique_ptr<SExecutor> executor;
  SDiveContext dive;
  std::unique_ptr<SPosNetwork> network;
  // 15 to 24 lexicographic selectors over shared evaluators.
  std::vector<std::unique_ptr<SSelector>> selectors;
  // The usable fragments, in construction order.
  std::vector<std::unique_ptr<SFragment>> fragments;
  SLearner<unsigned>* fragmentLearner = nullptr;
  SLearner<unsigned>* selectorLearner = nullptr;
  SObjectiveRestrict objectiveRestrict;
  SLandscapeRestrict landscapeRestrict;
  SObjectiveSumRestrict objectiveSumRestrict;
  SIncumbentRestrict incumbentRestrict;
  // The fragment of the iteration under way; null between iterations.
  SFragment* currentFragment = nullptr;

 private:
  void buildFragments();
  void buildSelectors();
  // Steps between fixing the kept part and the dive; the model is in
  // conflict afterwards when they failed.
  void restrict(const SSolution& incumbent);
  void restrictObjectiveSum(const SSolution& incumbent);
  void rewardAll(double reward);
};

}  // namespace vorlan::scheduling
