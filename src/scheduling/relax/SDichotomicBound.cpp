// Dichotomic bounding of the objective terms.
//
// For a minimised term v with range [lo, hi], a trial restricts v to at most
// mid, lets the engine propagate and asks the relaxations whether the state
// is still consistent (the makespan bound of the last run against the end
// maxes). A refuted trial proves v > mid; a consistent one proves nothing
// but narrows the search to [lo, mid]. The bisection thus ends on the
// smallest value propagation cannot refute, which is a lower bound of the
// term over every solution the objective cut lets through; the cut is made
// non-strict for the time of the search, or the bound would be one of the
// solutions better than the best known.
//
// A trial cut short by a stop or by a limit (the model's stop conflict) is
// neither: its conflict proves nothing and its consistency was not
// established. The term's search then ends with what the completed trials
// proved. Float terms move the lower end past a refuted mid by a relative
// tolerance to end the bisection, but only mid itself is posted: the values
// between were never tried.
#include <cmath>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>

#include "core/NumericHelpers.h"
#include "core/RoundingModeGuard.h"
#include "core/TraceContext.h"
#include "scheduling/engine/variables/SFloatVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/relax/SRelaxationFramework.h"
#include "scheduling/search/SRecognisers.h"
#include "scheduling/search/SSearch.h"

namespace vorlan::scheduling {

std::int64_t dichotomyLowerMid(std::int64_t lo, std::int64_t hi) noexcept {
  const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) + span / 2);
}

std::int64_t dichotomyUpperMid(std::int64_t lo, std::int64_t hi) noexcept {
  const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(hi) - span / 2);
}

namespace sdichotomic_bound {

bool isInfinite(std::int64_t v) { return v >= kSPlusInf || v <= kSMinusInf; }

// A double as a stream writes it by default.
std::string floatText(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

}  // namespace sdichotomic_bound

bool SRelaxManager::interrupted() const {
  return model->stopRequested != 0 || (model->conflict != nullptr && model->conflict == model->stopConflict);
}

void SRelaxManager::termPrologue() {
  SObjectiveCut& cut = *model->objectiveCut;
  savedStrict_ = cut.strict;
  cut.strict = 0;
  model->propagateFromScratch(true);
}

void SRelaxManager::termEpilogue() {
  SObjectiveCut& cut = *model->objectiveCut;
  cut.strict = savedStrict_;
  // The next propagation from scratch applies the cut non-strictly, saves
  // that state as the root and then applies it strictly again.
  if (savedStrict_ != 0) cut.pending = 1;
}

void SRelaxManager::traceBound(std::size_t term, bool lower, const std::string& value) const {
  std::ostream* os = trace(TraceChannel::Scheduling, 5);
  if (os == nullptr) return;
  *os << (search != nullptr ? search->header() : std::string());
  if (model->objective->terms.size() == 1) {
    *os << (lower ? " dichotomy, obj >= " : " dichotomy, obj <= ");
  } else {
    *os << " dichotomy, obj#" << term + 1 << (lower ? " >= " : " <= ");
  }
  *os << value << std::endl;
}

bool SRelaxManager::dichotomyIntegerMin(std::size_t term, SIntegerVar* v, std::int64_t& bound) {
  if (interrupted()) return false;
  std::int64_t lo = v->getMin();
  std::int64_t hi = v->getMax();
  if (sdichotomic_bound::isInfinite(lo) || sdichotomic_bound::isInfinite(hi)) {
    bound = lo;
    return true;
  }
  if (!isConsistent()) {
    // No schedule at all: any bound holds; one past the domain says so.
    bound = hi + 1;
    return true;
  }
  while (lo < hi) {
    const std::int64_t mid = dichotomyLowerMid(lo, hi);
    if (trialObserver) trialObserver(term, static_cast<double>(mid));
    v->setMax(mid);
    if (interrupted()) break;
    if (model->conflict == nullptr && isConsistent()) {
      hi = mid;
    } else {
      lo = mid + 1;
      model->propagateFromScratch(true);
      if (interrupted()) break;
    }
  }
  bound = lo;
  return true;
}

bool SRelaxManager::dichotomyIntegerMaxTerm(std::size_t term, SIntegerVar* v, std::int64_t& bound) {
  if (interrupted()) return false;
  std::int64_t lo = v->getMin();
  std::int64_t hi = v->getMax();
  if (sdichotomic_bound::isInfinite(lo) || sdichotomic_bound::isInfinite(hi)) {
    bound = hi;
    return true;
  }
  if (!isConsistent()) {
    bound = lo - 1;
    return true;
  }
  while (lo < hi) {
    const std::int64_t mid = dichotomyUpperMid(lo, hi);
    if (trialObserver) trialObserver(term, static_cast<double>(mid));
    v->setMin(mid);
    if (interrupted()) break;
    if (model->conflict == nullptr && isConsistent()) {
      lo = mid;
    } else {
      hi = mid - 1;
      model->propagateFromScratch(true);
      if (interrupted()) break;
    }
  }
  bound = hi;
  return true;
}

bool SRelaxManager::dichotomyFloat(std::size_t term, SFloatVar* v, bool maximise, double& bound) {
  if (interrupted()) return false;
  double lo = v->getMin();
  double hi = v->getMax();
  // What the refuted trials proved, apart from the tolerance steps.
  double proved = maximise ? hi : lo;
  if (std::isinf(lo) || std::isinf(hi)) {
    bound = proved;
    return true;
  }
  while (hi > lo) {
    if (approxEqual(lo, hi, tolerance)) break;
    const double mid = (hi + lo) / 2;
    if (trialObserver) trialObserver(term, mid);
    if (maximise) {
      v->setMin(mid);
    } else {
      v->setMax(mid);
    }
    if (interrupted()) break;
    if (model->conflict == nullptr && isConsistent()) {
      if (maximise) {
        lo = mid;
      } else {
        hi = mid;
      }
      continue;
    }
    const double step = std::max(1.0, std::fabs(mid)) * tolerance;
    if (maximise) {
      hi = mid - step;
      proved = std::min(proved, mid);
    } else {
      lo = mid + step;
      proved = std::max(proved, mid);
    }
    model->propagateFromScratch(true);
    if (interrupted()) break;
  }
  bound = proved;
  return true;
}

std::int64_t SRelaxManager::dichotomyIntegerMax(SIntegerVar* term) {
  std::int64_t b = term->getMax();
  dichotomyIntegerMaxTerm(0, term, b);
  return b;
}

bool SRelaxManager::dichotomy(SObjectiveValues& values) {
  const RoundingModeGuard rounding(RoundingModeGuard::kDownward);
  const bool strong = (model->options & SModel::kStrongPropagation) != 0;
  model->options = static_cast<std::uint8_t>(model->options | SModel::kStrongPropagation);
  if ((model->options & SModel::kStrongPropagatorsAdded) == 0) {
    model->addStrongPropagators();
    model->options = static_cast<std::uint8_t>(model->options | SModel::kStrongPropagatorsAdded);
  }
  bool changed = false;
  const SObjective& o = *model->objective;
  const auto n = static_cast<std::uint32_t>(o.terms.size());
  for (std::uint32_t i = 0; i < n; ++i) {
    const bool maximise = o.directions[i] == 1;
    termPrologue();
    if (SIntegerVar* v = asIntegerVar(o.terms[i])) {
      std::int64_t b = 0;
      if (!maximise && dichotomyIntegerMin(i, v, b)) {
        if (v->getMin() < b) traceBound(i, true, std::to_string(b));
        changed |= values.setLowerBound(i, sRelaxLowerAsDouble(b));
      } else if (maximise && dichotomyIntegerMaxTerm(i, v, b)) {
        if (v->getMax() > b) traceBound(i, false, std::to_string(b));
        changed |= values.setUpperBound(i, sRelaxUpperAsDouble(b));
      }
    } else if (SFloatVar* x = asFloatVar(o.terms[i])) {
      double b = 0.0;
      if (dichotomyFloat(i, x, maximise, b)) {
        if (maximise) {
          traceBound(i, false, sdichotomic_bound::floatText(b));
          changed |= values.setUpperBound(i, b);
        } else {
          if (b > x->getMin()) traceBound(i, true, sdichotomic_bound::floatText(b));
          changed |= values.setLowerBound(i, b);
        }
      }
    }
    termEpilogue();
  }
  if (!strong) model->options = static_cast<std::uint8_t>(model->options & ~SModel::kStrongPropagation);
  return changed;
}

}  // namespace vorlan::scheduling
