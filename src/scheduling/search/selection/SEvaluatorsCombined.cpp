// The evaluators built over others (weighted sum, negation, freezing, noise)
// and the evaluators that read a guide table of the search master.
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>

#include "core/RandomGenerator.h"
#include "scheduling/search/decisions/SDec.h"
#include "scheduling/search/decisions/SDecGraph.h"
#include "scheduling/search/selection/SEvaluator.h"
#include "scheduling/search/SSearchMaster.h"

namespace vorlan::scheduling {

// Wraps evaluators in others and scores decisions from guide ranges. A wrapper passes init down to
// what it holds, so one call on the outermost object prepares the whole tree, and a NaN from
// inside comes out as NaN. Freezing replaces live scores by a table filled at init, while the
// noise wrapper keeps a score range that can widen with each use. The guided scores read the
// table, not the current domain.
static constexpr double kCombinedInf = std::numeric_limits<double>::infinity();
static constexpr double kCombinedNaN = std::numeric_limits<double>::quiet_NaN();
// Scores beyond this magnitude are not exact integers any more and are kept
// out of the recorded range.
static constexpr double kCombinedRecordLimit = 4503599627370495.0;

double SEvaluatorScalarSum::evaluate(const SDec& d) {
  double sum = 0.0;
  // Needs at least as many coefficients as terms. Weights 2 and 0.5 with scores 3 and 4 give 6 + 2
  // = 8. A weight of 0 does not silence a term whose score is NaN or infinite, as the product is
  // NaN.
  for (std::size_t i = 0; i < terms.size(); ++i) sum += (*coefficients)[i] * terms[i]->evaluate(d);
  return sum;
}

void SEvaluatorScalarSum::init(SDecGraph& graph) {
  for (const auto& t : terms) t->init(graph);
}

std::string SEvaluatorScalarSum::toString() const {
  std::ostringstream os;
  os << "(";
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (i > 0) os << " + ";
    os << (*coefficients)[i] << "*" << terms[i]->toString();
  }
  os << ")";
  return os.str();
}

// The negation reverses the monotonicity and drops the normalized bit.
static std::uint8_t combinedOppFlags(const SEvaluatorPtr& inner) {
  std::uint8_t f = 0;
  // A static inner evaluator has both bits and keeps both. Scores in [0, 1] would turn into [-1,
  // 0], hence no normalized bit.
  if ((inner->flags & SEvaluator::kNonDecreasing) != 0) f |= SEvaluator::kNonIncreasing;
  if ((inner->flags & SEvaluator::kNonIncreasing) != 0) f |= SEvaluator::kNonDecreasing;
  return f;
}

// The base is initialized before inner, so the flags are read before the pointer is moved away.
// The pointer must not be null.
SEvaluatorOpp::SEvaluatorOpp(SEvaluatorPtr in) noexcept : SEvaluator(combinedOppFlags(in)), inner(std::move(in)) {}

// NaN stays NaN and still ranks last, but infinities swap ends: an absent interval, last under
// "smin", comes first under its negation.
double SEvaluatorOpp::evaluate(const SDec& d) { return -inner->evaluate(d); }

void SEvaluatorOpp::init(SDecGraph& graph) { inner->init(graph); }

std::string SEvaluatorOpp::toString() const { return "-" + inner->toString(); }

double SEvaluatorFreeze::evaluate(const SDec& d) {
  return d.index < frozen.size() ? frozen[d.index] : kCombinedNaN;
}

void SEvaluatorFreeze::init(SDecGraph& graph) {
  // The inner init has to run first, because freezing evaluates at once: an inner random evaluator
  // would otherwise have no generator or still hold the keys of the last dive.
  inner->init(graph);
  freeze(graph);
}

void SEvaluatorFreeze::freeze(SDecGraph& graph) {
  frozen.assign(graph.decisions.size(), kCombinedNaN);
  for (const auto& d : graph.decisions) {
    if (d->index >= frozen.size()) frozen.resize(static_cast<std::size_t>(d->index) + 1, kCombinedNaN);
    // Every decision is scored here, asked for or not. One whose index is not met in this loop
    // scores NaN until the next freeze.
    frozen[d->index] = inner->evaluate(*d);
  }
}

std::string SEvaluatorFreeze::toString() const { return "freeze(" + inner->toString() + ")"; }

void SNormalizableEvaluator::init(SDecGraph& graph) { inner->init(graph); }

void SNormalizableEvaluator::record(double v) noexcept {
  if (std::isnan(v) || std::isinf(v) || std::fabs(v) > kCombinedRecordLimit) return;
  seenCount += 1.0;
  // The starting pair 1 and -1 is inverted and marks an empty range; the first value then sets
  // both ends.
  if (seenMin > seenMax) {
    seenMin = v;
    seenMax = v;
  } else {
    if (v < seenMin) seenMin = v;
    if (v > seenMax) seenMax = v;
  }
}

double SNormalizableEvaluator::normalize(double v) const noexcept {
  if ((inner->flags & kNormalized) != 0) return v;
  if (seenCount == 0.0) return kCombinedNaN;
  if (seenMax == seenMin) return 0.5;
  // A range of 10 to 30 maps 15 to 5 / 20 = 0.25. A value kept out of the range, such as an
  // infinity, can land outside [0, 1].
  return (v - seenMin) / (seenMax - seenMin);
}

double SEvaluatorRandomize::evaluate(const SDec& d) {
  const double raw = inner->evaluate(d);
  // Recording comes before mapping, so the first recorded score gives 0.5 instead of NaN.
  record(raw);
  const double v = normalize(raw);
  if (std::isnan(v)) return kCombinedNaN;
  // With amplitude 0.1 and a draw of 0.8, g is 0.08: v = 0.5 becomes 0.5 + 0.08 - 0.05 = 0.53, v =
  // 0.05 becomes 0.08 and v = 0.95 becomes 0.92. Near the ends v is replaced, not shifted, which
  // keeps the result from leaving [0, 1].
  const double g = drawUnitFloat(*rng) * amplitude;
  if (v <= amplitude) return g;
  if (v >= 1.0 - amplitude) return 1.0 - g;
  return v + g - amplitude / 2.0;
}

std::string SEvaluatorRandomize::toString() const {
  std::ostringstream os;
  os << "randomize(" << inner->toString() << ", " << amplitude << ")";
  return os.str();
}

std::string SGuidedEvaluator::guideName() const {
  switch (guide->index()) {
    case 0: return "lpguide";
    case 1: return "bdguide";
    case 2: return "olguide";
    default: return "unknown";
  }
}

double SGuidedEvaluatorPresenceMin::evaluate(const SDec& d) {
  if (!d.isInteger() && !d.isFloat() && !d.isInterval()) return kCombinedNaN;
  const auto [lo, hi] = guide->get(d.variable, 0);
  // An inverted range gives no usable bound, so the decision ranks last.
  return lo <= hi ? lo : kCombinedNaN;
}

// The upper end of the guide range of the decision's interval (aspect
// intervalAspect) or integer time point (the value aspect).
static double guidedUpper(const SGuideTable& guide, const SDec& d, std::uint8_t intervalAspect) {
  if (d.isInterval()) {
    const auto [lo, hi] = guide.get(d.variable, intervalAspect);
    return hi >= lo ? hi : -kCombinedInf;
  }
  if (decisionTimePoint(d) != nullptr) {
    const auto [lo, hi] = guide.get(d.variable, 1);
    return hi >= lo ? hi : kCombinedInf;
  }
  return kCombinedNaN;
}

double SGuidedEvaluatorStartMax::evaluate(const SDec& d) { return guidedUpper(*guide, d, 2); }

// Only intervals score differently from the guided start maximum; a time point reads the same
// aspect in both.
double SGuidedEvaluatorEndMax::evaluate(const SDec& d) { return guidedUpper(*guide, d, 3); }

// The coefficients are kept by pointer and must outlive the evaluator.
SEvaluatorPtr makeEvaluatorScalarSum(const std::vector<double>* coefficients, std::vector<SEvaluatorPtr> terms) {
  return std::make_shared<SEvaluatorScalarSum>(coefficients, std::move(terms));
}
SEvaluatorPtr makeEvaluatorOpp(SEvaluatorPtr inner) { return std::make_shared<SEvaluatorOpp>(std::move(inner)); }
SEvaluatorPtr makeEvaluatorFreeze(SEvaluatorPtr inner) {
  return std::make_shared<SEvaluatorFreeze>(std::move(inner));
}
SEvaluatorPtr makeEvaluatorRandomize(SEvaluatorPtr inner, RandomGenerator* rng, double amplitude) {
  return std::make_shared<SEvaluatorRandomize>(std::move(inner), rng, amplitude);
}
// The table is not owned, and scores read through the pointer, so it must outlive the evaluator.
SEvaluatorPtr makeGuidedEvaluatorPresenceMin(SGuideTable* guide) {
  return std::make_shared<SGuidedEvaluatorPresenceMin>(guide);
}
SEvaluatorPtr makeGuidedEvaluatorStartMax(SGuideTable* guide) {
  return std::make_shared<SGuidedEvaluatorStartMax>(guide);
}
SEvaluatorPtr makeGuidedEvaluatorEndMax(SGuideTable* guide) {
  return std::make_shared<SGuidedEvaluatorEndMax>(guide);
}

}  // namespace vorlan::scheduling
