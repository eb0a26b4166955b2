// The propagation of one trial fixing, as the primal heuristics make them.
#include <algorithm>

#include "core/RoundingModeGuard.h"
#include "nonlinear/factored/FactoredModel.h"
#include "nonlinear/minlp/FBBTStructure.h"

namespace vorlan {

namespace {
namespace fbbt_fixing {

constexpr double kFixingTolerance = 1e-7;

class FixingToleranceScope {
public:
  FixingToleranceScope(FactoredDomain& domain, double tolerance)
      : domain_(domain), saved_(domain.minRelativeChange) {
    domain.minRelativeChange = tolerance;
  }
  ~FixingToleranceScope() { domain_.minRelativeChange = saved_; }
  FixingToleranceScope(const FixingToleranceScope&) = delete;
  FixingToleranceScope& operator=(const FixingToleranceScope&) = delete;

private:
  FactoredDomain& domain_;
  double saved_;
};

}  // namespace fbbt_fixing
}  // namespace

void FBBTStructure::fixAndPropagate(std::uint64_t v, double lo, double hi) {
  FactoredModel& model = *model_;
  work = 0;
  // Variables already popped had their bits cleared by pop(), so only the waiting ones are left,
  // such as those of a run that hit its work limit.
  for (std::size_t i = head_; i < queue_.size(); ++i) queued_[queue_[i]] = false;
  queue_.clear();
  head_ = 0;
  if (!model.domain.consistent) return;
  RoundingModeGuard upward(RoundingModeGuard::kUpward);
  fbbt_fixing::FixingToleranceScope tolerance(model.domain, fbbt_fixing::kFixingTolerance);
  model.prepareQuadraticFunctions();
  {
    // The observer must exist while tighten() runs, as it is what queues v. It ends before run(),
    // which registers its own.
    FBBTCallback observer(*this, model.domain);
    model.domain.tighten(v, lo, hi);
  }
  // With size 100 and 50 variables this is max(1000, 600, 1500) = 1500. If tighten() changed
  // nothing, the queue is empty and run() ends at once.
  workLimit = std::max<std::uint64_t>({1000, 6 * model.size, 30 * model.nbVariables});
  run();
}

}  // namespace vorlan
