/*
 * Rates the variables of a search node by how much a split on them promises, picks a split value
 * for each and learns pseudo-costs from the gains observed. computeScores does the work for a
 * node: it collects integer infeasibilities, relation violations and relaxation or row gaps in
 * vectors indexed by variable, has computePoints derive the split values, then merges the measures
 * into totals and scores. It also keeps the point and bounds it was given, and the short forms of
 * pseudoCostEstimate and updatePseudoCost read these, so they refer to the node scored last. The
 * pseudo-costs are not reset between nodes.
 */
#include "nonlinear/minlp/branching/BranchingScores.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/relations/OddPowerRelation.h"
#include "nonlinear/factored/relations/PiecewiseRelation.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/factored/relations/TrigoRelation.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/minlp/relaxations/ConvexRelaxation.h"

namespace vorlan {
namespace branching_scores {

// The share of a continuous variable's first range below which its score
// fades (see computeScores).
constexpr double kSliverShare = 1e-2;

constexpr double kInf = std::numeric_limits<double>::infinity();
// As a split value NaN means that the variable has none; computeScores gives such a variable the
// score zero.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Measures at or below this count as zero.
constexpr double kNegligible = 1.5e-8;
// Bounds closer than this (relatively) are split at their midpoint.
constexpr double kNarrowRelative = 2.23e-16 * 10;
// Pseudo-cost observations are capped here.
constexpr double kMaxPseudoCost = 1e32;

// (x - y) / max(1, |x|, |y|), +-1 for infinite arguments.
double relativeDifference(double x, double y) noexcept {
  // Infinite arguments are settled first because the quotient below would be inf / inf, a NaN. For
  // finite ones, 8 and 6 give 2 / 8 = 0.25.
  if (x == kInf || y == -kInf) return 1.0;
  if (x == -kInf || y == kInf) return -1.0;
  return (x - y) / std::max({1.0, std::fabs(x), std::fabs(y)});
}

// The test has no tolerance: 3 passes, 3 + 1e-9 does not. NaN fails, being unequal to itself.
bool isIntegral(double x) noexcept { return x == std::floor(x + 0.5); }

// The Euclidean norm of a quadratic function's coefficients.
double coefficientNorm(const SparseQuadraticFunction& q) noexcept {
  // The constant stays out: the norm scales a row's violation, and a shift of the row must not
  // change that scale.
  double s = 0.0;
  for (std::uint64_t t = 0; t < q.nbLinear; ++t) s += q.linearCoefficients[t] * q.linearCoefficients[t];
  for (std::uint64_t t = 0; t < q.nbQuadratic; ++t) s += q.quadCoefficients[t] * q.quadCoefficients[t];
  return std::sqrt(s);
}

double quadraticValue(const SparseQuadraticFunction& q, const std::vector<double>& x) noexcept {
  const CompensatedPair terms = q.evaluate(x);
  // The rounding error is added last, after the sum and the constant have cancelled, as adding it
  // to a large sum first could lose it again.
  return (terms.sum + q.constant) + terms.error;
}

// The relation's violation at x, booked on its variables through its own
// operation; the unary relations book on the result too when they are
// one-to-one over the node's range of their argument.
template <class R>
void book(const R& relation, BranchingStatistics& booking, const std::vector<double>& x, const std::vector<double>&,
          const std::vector<double>&) {
  relation.recordViolation(booking, x);
}
// Overload resolution prefers this exact match to the template, which is how unary relations get
// the node's bounds. A type derived from UnaryRelation would pick the template instead.
void book(const UnaryRelation& relation, BranchingStatistics& booking, const std::vector<double>& x,
          const std::vector<double>& lower, const std::vector<double>& upper) {
  relation.recordViolation(booking, x, lower, upper);
}

// The variables a relation books on must exist in the model.
bool inside(const BinaryConstraint& r, std::uint64_t n) noexcept { return r.argument < n && r.result < n; }
bool inside(const BilinearRelation& r, std::uint64_t n) noexcept {
  return r.result < n && r.factor1 < n && r.factor2 < n;
}
template <class R>
bool insideExtremum(const R& r, std::uint64_t n) noexcept {
  if (r.result >= n) return false;
  // One operand out of range rejects the whole relation; an empty operand list passes.
  for (const std::uint64_t v : r.operands) {
    if (v >= n) return false;
  }
  return true;
}
bool inside(const MinRelation& r, std::uint64_t n) noexcept { return insideExtremum(r, n); }
bool inside(const MaxRelation& r, std::uint64_t n) noexcept { return insideExtremum(r, n); }

// The reduction of the secant gap of a c x^2 term when [l, u] is split at
// h = (1 - w) m + w (l + u) / 2, m the relaxation value.
double secantReduction(double c, double m, double l, double u, double w) noexcept {
  // With c = 1, l = 0, u = 4, m = 1 and w = 0.5 the split is at h = 1.5. The gap at m falls from 1
  // * 3 = 3 to 1 * 0.5 = 0.5, a reduction of 2.5.
  const double h = (1.0 - w) * m + w * (0.5 * l + 0.5 * u);
  const double before = -c * (m - l) * (m - u);
  // The gap that remains is taken over the part that still contains m, [h, u] when m lies above h
  // and [l, h] otherwise.
  const double after = m > h ? -c * (m - h) * (m - u) : -c * (m - l) * (m - h);
  return before - after;
}

void checkSize(const std::vector<double>& v, std::uint64_t n, const char* name) {
  // Longer vectors are accepted; the entries past n are ignored.
  if (v.size() < n) {
    throw std::invalid_argument(std::string("BranchingScores::computeScores: ") + name + " holds " +
                                std::to_string(v.size()) + " values for " + std::to_string(n) + " variables");
  }
}

// Lends the node's bounds to the model's bound vectors (which the
// relaxation rows read) for the lifetime of the object.
class LentBounds {
public:
  LentBounds(FactoredDomain& domain, const std::vector<double>& lower, const std::vector<double>& upper,
             std::vector<double>& savedLower, std::vector<double>& savedUpper) noexcept
      : domain_(domain), savedLower_(savedLower), savedUpper_(savedUpper) {
    const std::size_t n = domain.lowerBounds.size();
    // Nothing is lent when both vectors are the model's own, since the bounds are already in
    // place, or when the sizes do not fit. The save buffers come from the caller with their full
    // size, so lending allocates nothing, and they must stay untouched until the destructor has
    // run.
    active_ = (&lower != &domain.lowerBounds || &upper != &domain.upperBounds) && savedLower.size() == n &&
              savedUpper.size() == n && domain.upperBounds.size() == n && lower.size() >= n && upper.size() >= n;
    if (!active_) return;
    std::copy(domain.lowerBounds.begin(), domain.lowerBounds.end(), savedLower.begin());
    std::copy(domain.upperBounds.begin(), domain.upperBounds.end(), savedUpper.begin());
    std::copy(lower.begin(), lower.begin() + static_cast<std::ptrdiff_t>(n), domain.lowerBounds.begin());
    std::copy(upper.begin(), upper.begin() + static_cast<std::ptrdiff_t>(n), domain.upperBounds.begin());
  }
  ~LentBounds() {
    // Restoring in the destructor also covers an exception thrown while the bounds are lent. An
    // inactive object saved nothing, so it must not write the buffers back.
    if (!active_) return;
    std::copy(savedLower_.begin(), savedLower_.end(), domain_.lowerBounds.begin());
    std::copy(savedUpper_.begin(), savedUpper_.end(), domain_.upperBounds.begin());
  }
  LentBounds(const LentBounds&) = delete;
  LentBounds& operator=(const LentBounds&) = delete;

private:
  FactoredDomain& domain_;
  std::vector<double>& savedLower_;
  std::vector<double>& savedUpper_;
  bool active_ = false;
};

}  // namespace branching_scores

BranchingScores::BranchingScores(const BbContext& context) : context_(context), booking_(0) {
  if (context_.model == nullptr) throw std::invalid_argument("BranchingScores: the context holds no model");
  // The model is checked first because the parameters may come from it. The assignment changes
  // this object's own copy of the context, not the caller's.
  if (context_.parameters == nullptr) context_.parameters = context_.model->parameters;
  if (context_.parameters == nullptr) throw std::invalid_argument("BranchingScores: the context holds no parameters");
  n_ = context_.model->nbVariables;
  if (context_.model->domain.lowerBounds.size() < n_ || context_.model->domain.upperBounds.size() < n_ ||
      context_.model->domain.integer.size() < n_ || context_.model->domain.nonzero.size() < n_) {
    throw std::invalid_argument("BranchingScores: the model's domain does not cover its variables");
  }
  // This has to come before the slots are assigned, which read the representatives. The booking
  // record is rebuilt below because it was constructed with size 0 before n_ was known.
  buildSupport();
  booking_ = BranchingStatistics(n_);
  // Variables with a common representative share one slot, so their relation violations add up in
  // one place.
  for (std::uint64_t v = 0; v < n_; ++v) booking_.slotOfVariable[v] = representative[v];
  point.assign(n_, branching_scores::kNaN);
  rootWidth_.resize(n_);
  // The widths are taken once, from the bounds the model holds at construction. The object must
  // therefore be built before those bounds are narrowed, or the fading in computeScores would
  // measure against too small a range.
  for (std::uint64_t v = 0; v < n_; ++v) {
    rootWidth_[v] = context_.model->domain.upperBounds[v] - context_.model->domain.lowerBounds[v];
  }
  score.assign(n_, 0.0);
  intInf.assign(n_, 0.0);
  gapNoSolver.assign(n_, 0.0);
  total.assign(n_, 0.0);
  violSum.assign(n_, 0.0);
  violMin.assign(n_, 0.0);
  violMax.assign(n_, 0.0);
  relaxGap.assign(n_, 0.0);
  secantGain.assign(n_, 0.0);
  downCount.assign(n_, 0);
  upCount.assign(n_, 0);
  // The costs start at the neutral 1. The first averaged observation replaces that value entirely,
  // since updatePseudoCost weighs the old cost by the number of earlier observations, which is 0.
  downObj.assign(n_, 1.0);
  upObj.assign(n_, 1.0);
  downInt.assign(n_, 1.0);
  upInt.assign(n_, 1.0);
  // NaN until computeScores has run, so an estimate asked for too early comes out as NaN instead
  // of a plausible number.
  lastX_.assign(n_, branching_scores::kNaN);
  lastLower_.assign(n_, branching_scores::kNaN);
  lastUpper_.assign(n_, branching_scores::kNaN);
  savedLower_.assign(n_, 0.0);
  savedUpper_.assign(n_, 0.0);
}

BranchingScores::~BranchingScores() = default;

double BranchingScores::midpoint(double lower, double upper) noexcept {
  const double m = (lower + upper) / 2;
  // The sum of two large finite bounds can overflow: 1e308 and 1.5e308 add up to infinity, while
  // the halves give 1.25e308. A half-infinite domain keeps its infinite midpoint and a free one
  // gets NaN.
  if (std::isinf(m) && std::isfinite(lower) && std::isfinite(upper)) return 0.5 * lower + 0.5 * upper;
  return m;
}

bool BranchingScores::isSplittable(double lower, double upper) noexcept {
  const double m = midpoint(lower, upper);
  // False for a fixed variable, for two adjacent floating-point numbers, whose midpoint rounds to
  // an end, and for a domain with an infinite bound. An integer domain [3, 4] passes with 3.5.
  return lower < m && m < upper;
}

void BranchingScores::addViolation(std::uint64_t variable, double value) noexcept {
  if (variable >= n_) return;
  const std::uint64_t r = representative[variable];
  violSum[r] += value;
  // A NaN is stored and then stays, as later comparisons with it fail; computeScores deals with it
  // when it forms the totals. That method also clears these vectors when it starts, so values
  // added before the call do not count.
  if (value > violMax[r] || std::isnan(value)) violMax[r] = value;
  if (value < violMin[r] || std::isnan(value)) violMin[r] = value;
}

void BranchingScores::computeScores(const std::vector<double>& x, std::uint64_t l0, const std::vector<double>& lower,
                                    const std::vector<double>& upper) {
  branching_scores::checkSize(x, n_, "the point");
  branching_scores::checkSize(lower, n_, "the lower bounds");
  branching_scores::checkSize(upper, n_, "the upper bounds");
  const FactoredDomain& domain = context_.model->domain;
  const NlpParameters& parameters = *context_.parameters;
  // These copies give the short pseudo-cost methods the node's data after the caller's vectors
  // have changed.
  std::copy(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n_), lastX_.begin());
  std::copy(lower.begin(), lower.begin() + static_cast<std::ptrdiff_t>(n_), lastLower_.begin());
  std::copy(upper.begin(), upper.begin() + static_cast<std::ptrdiff_t>(n_), lastUpper_.begin());

  // Integer infeasibility.
  for (std::uint64_t v = 0; v < n_; ++v) {
    const double xi = x[v];
    // The distance to the nearest integer: 2.3 gives min(0.3, 0.7) = 0.3. Continuous and exempt
    // variables get zero.
    intInf[v] = domain.integer[v] && !exempt[v] ? std::min(xi - std::floor(xi), std::ceil(xi) - xi) : 0.0;
  }

  // Relation violations, on the representatives.
  std::fill(violSum.begin(), violSum.end(), 0.0);
  std::fill(violMax.begin(), violMax.end(), 0.0);
  std::fill(violMin.begin(), violMin.end(), branching_scores::kInf);
  bookRelationViolations(x, lower, upper);

  std::fill(relaxGap.begin(), relaxGap.end(), 0.0);
  std::fill(secantGain.begin(), secantGain.end(), 0.0);
  std::fill(gapNoSolver.begin(), gapNoSolver.end(), 0.0);
  // The two sources exclude each other: either relaxGap and secantGain are filled or gapNoSolver
  // is, and the unused ones stay zero in the total.
  if (parameters.bbUseSolvers) {
    bookRelaxationGaps(x, lower, upper);
  } else {
    bookRowGaps(x);
  }

  noCandidate = true;
  maxIntInf = 0.0;
  for (std::uint64_t v = 0; v < n_; ++v) {
    if (intInf[v] > maxIntInf) maxIntInf = intInf[v];
  }
  // When the largest infeasibility is mere rounding noise, dividing by it would blow the noise up
  // to full weight; dividing by 1 keeps it negligible.
  if (!(maxIntInf > branching_scores::kNegligible)) maxIntInf = 1.0;

  // The points depend on violSum, so they can be computed only after the relation violations are
  // booked.
  computePoints(x, lower, upper);

  // The secant gains are brought to the scale of the violations: the
  // fewer violated constraints, the more a gain counts.
  double c = 0.0;
  double b = 0.0;
  for (std::uint64_t v = 0; v < n_; ++v) {
    const double gap = violMax[v] + relaxGap[v];
    if (gap > c) c = gap;
    if (secantGain[v] > b) b = secantGain[v];
  }
  if (c == 0.0) c = 1.0;
  if (b == 0.0) b = 1.0;
  // The factor maps the largest gain to 2c / (l0 + 1), or to epsilonFeas if that is larger. With c
  // = 3, b = 6 and l0 = 2 it is 2 / 6, so a gain of 6 becomes 2.
  const double factor =
      std::max(2.0 / (static_cast<double>(l0) + 1.0) * c, parameters.epsilonFeas) / b;
  for (std::uint64_t v = 0; v < n_; ++v) secantGain[v] *= factor;

  // Totals; a variable that cannot be split keeps no measure.
  maxTotal = 0.0;
  bool anyUnbounded = false;
  for (std::uint64_t v = 0; v < n_; ++v) {
    if (isSplittable(lower[v], upper[v])) {
      noCandidate = false;
    } else {
      intInf[v] = 0.0;
      gapNoSolver[v] = 0.0;
      violSum[v] = 0.0;
      violMin[v] = 0.0;
      violMax[v] = 0.0;
      relaxGap[v] = 0.0;
      secantGain[v] = 0.0;
    }
    // This turns the infinite starting value of a variable without violations into zero. A
    // positive minimum is dropped as well, so only negative ones enter the total.
    violMin[v] = std::min(violMin[v], 0.0);
    // With violSum 5, violMax 3, violMin 2 and no gaps the total is 5 + 0.3 + 0 = 5.3: the sum
    // dominates, and the largest violation tips the balance between similar sums.
    total[v] = gapNoSolver[v] + relaxGap[v] + secantGain[v] + violMax[v] / 10 + violSum[v] + violMin[v] / 10;
    // A relaxation value off its box can make a gap term negative; the
    // measure itself never is.
    if (total[v] < 0.0) total[v] = 0.0;
    // Non-finite totals stay out of the maximum, which divides all of them below.
    if (std::isfinite(total[v])) {
      if (total[v] > maxTotal) maxTotal = total[v];
    } else {
      anyUnbounded = true;
    }
  }
  // With no positive finite total the divisor becomes 1, which avoids 0 / 0 and also serves as the
  // replacement for non-finite totals.
  if (maxTotal == 0.0) maxTotal = 1.0;
  if (anyUnbounded) {
    // A NaN or infinite violation (an overflowing evaluation) ranks with
    // the largest finite one rather than poisoning every score.
    for (std::uint64_t v = 0; v < n_; ++v) {
      if (!std::isfinite(total[v])) total[v] = maxTotal;
    }
  }

  // Scores; only candidates whose domain can be split score.
  anyPositive = false;
  std::uint64_t topPriority = 0;
  for (std::uint64_t v = 0; v < n_; ++v) {
    // Either measure alone is enough for a positive score, and both together reinforce each other:
    // an infeasibility of 0.3 out of 0.5 and a total of 2 out of 4 give 1.6 * 1.5 - 1 = 1.4.
    double s = (intInf[v] / maxIntInf + 1.0) * (total[v] / maxTotal + 1.0) - 1.0;
    // The negated comparison also sends a NaN score to zero.
    if (!candidate[v] || std::isnan(point[v]) || !(s > 0.0)) s = 0.0;
    // A continuous variable already split down to a sliver of its first
    // range seldom leaves much of a relaxation gap: splitting it again makes
    // a chain of nodes that all keep their parent's bound. Its score fades
    // with its width, so that the wider variables of the gap get split.
    if (s > 0.0 && !context_.model->domain.integer[v] && rootWidth_[v] > 0.0 && std::isfinite(rootWidth_[v])) {
      // For a first range of 100 the fading starts below a width of 1: a width of 0.25 leaves a
      // quarter of the score, a width of 5 all of it.
      s *= std::min(1.0, (upper[v] - lower[v]) / (branching_scores::kSliverShare * rootWidth_[v]));
    }
    score[v] = s;
    if (s > 0.0) {
      anyPositive = true;
      topPriority = std::max(topPriority, priority[v]);
    }
  }
  // A second pass is needed because the top priority is known only after all scores are. It counts
  // positively scored variables alone, so at least one of them keeps its score and anyPositive
  // stays true.
  if (anyPositive) {
    for (std::uint64_t v = 0; v < n_; ++v) {
      if (score[v] > 0.0 && priority[v] < topPriority) score[v] = 0.0;
    }
  }
}

void BranchingScores::bookRelationViolations(const std::vector<double>& x, const std::vector<double>& lower,
                                             const std::vector<double>& upper) {
  // The booking record is reused from node to node and has to be emptied first. A slot nobody
  // books keeps its infinities, which lose the comparisons below and leave violMax and violMin as
  // they were.
  std::fill(booking_.violationSum.begin(), booking_.violationSum.end(), 0.0);
  std::fill(booking_.maxViolation.begin(), booking_.maxViolation.end(), -branching_scores::kInf);
  std::fill(booking_.minViolation.begin(), booking_.minViolation.end(), branching_scores::kInf);
  const std::uint64_t n = n_;
  const auto visit = [&](const auto& relations) {
    for (const auto& r : relations) {
      // A relation that names a variable outside the model is skipped as a whole, so that it
      // cannot book out of range.
      if (branching_scores::inside(r, n)) branching_scores::book(r, booking_, x, lower, upper);
    }
  };
  const FactoredModel& model = *context_.model;
  model.visitRelationKinds(visit);
  // The booking record's slots are the representatives already.
  for (std::uint64_t v = 0; v < n_; ++v) {
    violSum[v] += booking_.violationSum[v];
    const double high = booking_.maxViolation[v];
    if (high > violMax[v] || std::isnan(high)) violMax[v] = high;
    const double low = booking_.minViolation[v];
    if (low < violMin[v] || std::isnan(low)) violMin[v] = low;
  }
}

void BranchingScores::bookRelaxationGaps(const std::vector<double>& x, const std::vector<double>& lower,
                                         const std::vector<double>& upper) {
  const double w = context_.parameters->branchingBissectionWeight;
  const auto addSecant = [&](std::uint64_t j, double c) {
    if (j >= n_ || c == 0.0) return;
    const double gain = branching_scores::secantReduction(c, x[j], lower[j], upper[j], w);
    // An infinite bound makes the gain infinite or NaN; dropping it keeps one such term from
    // spoiling the scale that computeScores derives from the largest gain.
    if (std::isfinite(gain)) secantGain[representative[j]] += gain;
  };
  // The squares y = x^2 of the model, relaxed by their secant over x's box.
  for (const UnaryRelation& r : context_.model->unaryRelations) {
    if (r.kind == static_cast<std::int16_t>(UnaryKind::Square) && r.argument < n_ && r.result < n_) {
      addSecant(r.argument, 1.0);
    }
  }
  ConvexRelaxation* relaxation = context_.relaxation;
  // The secant gains of the squares are booked by now, so they count even without a relaxation.
  if (relaxation == nullptr) return;
  std::fill(booking_.scores.begin(), booking_.scores.end(), 0.0);
  {
    // The relaxation is brought to the node's box (its weights and the
    // bound-dependent rows are those of the box last solved, which need not
    // be this node's), then read over it.
    branching_scores::LentBounds lent(context_.model->domain, lower, upper, savedLower_, savedUpper_);
    // This must run while the bounds are lent, since the rows are read for the node's box below.
    // At the end of the block the model gets its own bounds back, but the relaxation is not
    // updated again here and stays at the node's box.
    relaxation->updateForBounds();
    // The perturbation terms a (x - L)(x - U) of the quadratic relaxations
    // and of the objective's: each is the secant of a x^2.
    const auto addPerturbation = [&](const SparseQuadraticRelaxation& row) {
      if (row.function == nullptr) return;
      const std::uint64_t count =
          std::min<std::uint64_t>(row.function->nbQuadraticVariables, row.perturbation.size());
      for (std::uint64_t p = 0; p < count; ++p) {
        if (p < row.function->variables.size()) addSecant(row.function->variables[p], row.perturbation[p]);
      }
    };
    for (const SparseQuadraticRelaxation& row : relaxation->quadraticRelaxations) addPerturbation(row);
    addPerturbation(relaxation->objective.relaxation);
    // The relaxation rows' gaps.
    for (const SparseQuadraticRelaxation& row : relaxation->quadraticRelaxations) {
      // Rows without a function, not prepared or with too few perturbation entries are passed over
      // instead of being evaluated on incomplete data.
      if (row.function != nullptr && row.function->prepared &&
          row.perturbation.size() >= row.function->nbQuadraticVariables) {
        row.recordViolation(booking_, x);
      }
    }
  }
  for (std::uint64_t v = 0; v < n_; ++v) relaxGap[v] += booking_.scores[v];
}

void BranchingScores::bookRowGaps(const std::vector<double>& x) {
  FactoredModel& model = *context_.model;
  const auto spread = [&](const auto& variables, std::uint64_t count, double violation, double norm) {
    // A satisfied row leaves here. A NaN violation is unequal to zero and goes on, which makes the
    // totals of its variables NaN; computeScores then ranks them with the largest finite total.
    if (!(violation != 0.0)) {
      if (!std::isnan(violation)) return;
    }
    // Dividing by the norm makes rows of different scale comparable. Each variable gets the full
    // quotient, not a part of it: a violation of 10 with norm 5 books 2 on every variable of the
    // row.
    const double share = violation / (norm == 0.0 ? 1.0 : norm);
    for (std::uint64_t k = 0; k < count; ++k) {
      if (variables[k] < n_) gapNoSolver[variables[k]] += share;
    }
  };
  for (const SparseLinearEq& row : model.linearEqs) {
    spread(row.indices, row.nbTerms, std::fabs(row.SparseLinearFunction::evaluate(x)), row.coefficientNorm());
  }
  for (const SparseLinearIneq& row : model.linearIneqs) {
    const double value = row.SparseLinearFunction::evaluate(x);
    // An inequality is violated by its positive part, so a value of -3 books nothing. The NaN test
    // is needed because std::max(0.0, NaN) returns 0 and would hide a failed evaluation.
    spread(row.indices, row.nbTerms, std::isnan(value) ? value : std::max(0.0, value), row.coefficientNorm());
  }
  const auto quadraticRow = [&](const SparseQuadraticFunction& q, bool equality) {
    const double value = branching_scores::quadraticValue(q, x);
    const double violation = equality ? std::fabs(value) : (std::isnan(value) ? value : std::max(0.0, value));
    const double norm = branching_scores::coefficientNorm(q);
    // Each distinct variable once: the prepared variable list when there is
    // one, else the terms (a variable in several terms counts each time).
    if (q.prepared) {
      spread(q.variables, std::min<std::uint64_t>(q.nbVariables, q.variables.size()), violation, norm);
    } else {
      spread(q.linearVariables, q.nbLinear, violation, norm);
      spread(q.quadFirst, q.nbQuadratic, violation, norm);
      spread(q.quadSecond, q.nbQuadratic, violation, norm);
    }
  };
  for (const SparseQuadraticEq& row : model.quadraticEqs) quadraticRow(row, true);
  for (const SparseQuadraticIneq& row : model.quadraticIneqs) quadraticRow(row, false);
}

void BranchingScores::computePoints(const std::vector<double>& x, const std::vector<double>& lower,
                                    const std::vector<double>& upper) {
  const FactoredDomain& domain = context_.model->domain;
  const double w = context_.parameters->branchingBissectionWeight;
  for (std::uint64_t v = 0; v < n_; ++v) {
    const double l = lower[v];
    const double u = upper[v];
    const double m = midpoint(l, u);
    // No value strictly inside the domain can be offered, so the point is NaN and the variable
    // drops out of the scoring.
    if (!(l < m && m < u)) {
      point[v] = branching_scores::kNaN;
      continue;
    }
    double p = m;
    if (domain.integer[v]) {
      // Off the domain (a relaxation value slightly outside its bounds) the
      // value is brought back first; an integral value moves half a unit
      // towards the midpoint so that both children exclude it.
      double xi = std::isnan(x[v]) ? m : std::clamp(x[v], l, u);
      // On [0, 10] with midpoint 5, a value of 3 becomes 3.5, 8 becomes 7.5 and 5 itself becomes
      // 4.5. A fractional value is kept as it is.
      if (branching_scores::isIntegral(xi)) xi += xi < m ? 0.5 : -0.5;
      p = xi;
    } else if (!(std::fabs(branching_scores::relativeDifference(u, l)) < branching_scores::kNarrowRelative) && !(violSum[v] < branching_scores::kNegligible)) {
      // The weight w pulls the relaxation value towards the midpoint: x = 2, midpoint 6 and w =
      // 0.25 give 1.5 + 1.5 = 3. Very narrow domains and variables without a noticeable violation
      // keep the midpoint.
      p = (1.0 - w) * x[v] + w * m;
    }
    // The last check also catches a NaN or infinite relaxation value, so every point stored here
    // lies strictly inside the domain.
    if (!(l < p && p < u)) p = m;
    point[v] = p;
  }
}

double BranchingScores::objectivePseudoCost(std::uint64_t variable, std::int32_t direction) const noexcept {
  const bool down = direction < 0;
  // The variable's own cost comes first, then the average over the variables observed in this
  // direction, then 1 while nothing has been observed.
  if (variable < n_ && (down ? downCount[variable] : upCount[variable]) > 0) {
    return down ? downObj[variable] : upObj[variable];
  }
  if ((down ? nbDownObserved : nbUpObserved) > 0) return down ? downObjAverage : upObjAverage;
  return 1.0;
}

double BranchingScores::integerPseudoCost(std::uint64_t variable, std::int32_t direction) const noexcept {
  const bool down = direction < 0;
  // The counts are shared with the objective cost. They also grow on observations that leave the
  // integer cost unchanged, so a positive count can still return the starting value 1.
  if (variable < n_ && (down ? downCount[variable] : upCount[variable]) > 0) {
    return down ? downInt[variable] : upInt[variable];
  }
  if ((down ? nbDownObserved : nbUpObserved) > 0) return down ? downIntAverage : upIntAverage;
  return 1.0;
}

double BranchingScores::pseudoCostEstimate(std::uint64_t variable, std::int32_t direction, double value,
                                           double lower, double upper, double relaxationValue,
                                           double totalMeasure) const noexcept {
  if (variable >= n_) return 0.0;
  const bool down = direction < 0;
  const bool integerVariable = context_.model->domain.integer[variable] && !exempt[variable];
  if (down) {
    // The distance is the part of the domain the child loses, widened by the total measure. On [0,
    // 10] with value 4, measure 1 and cost 2, the down child is estimated at (10 - 4 + 1) * 2 = 14
    // and the up child at (4 + 1 - 0) * 2 = 10.
    double estimate = (upper - value + totalMeasure) * objectivePseudoCost(variable, -1);
    // The integer part adds the distance the relaxation value has to move: at 3.3 it is 0.3
    // downwards and 0.7 upwards.
    if (integerVariable) estimate += (relaxationValue - std::floor(relaxationValue)) * integerPseudoCost(variable, -1);
    return estimate;
  }
  double estimate = (value + totalMeasure - lower) * objectivePseudoCost(variable, 1);
  if (integerVariable) estimate += (std::ceil(relaxationValue) - relaxationValue) * integerPseudoCost(variable, 1);
  return estimate;
}

double BranchingScores::pseudoCostEstimate(std::uint64_t variable, std::int32_t direction) const noexcept {
  if (variable >= n_) return 0.0;
  return pseudoCostEstimate(variable, direction, point[variable], lastLower_[variable], lastUpper_[variable],
                            lastX_[variable], total[variable]);
}

void BranchingScores::updatePseudoCost(std::uint64_t variable, std::int32_t direction, double objectiveGain,
                                       double totalMeasure, double integerInfeasibility) {
  if (variable >= n_) return;
  PseudoCostObservation observation;
  observation.variable = variable;
  observation.direction = direction;
  observation.gain = objectiveGain;
  observation.total = totalMeasure;
  observation.integerInfeasibility = integerInfeasibility;
  // The split value, bounds and relaxation value come from the last computeScores, so this form
  // fits only while the node that was branched on is still the last one scored. Otherwise a caller
  // has to fill in the observation itself.
  observation.value = point[variable];
  observation.lower = lastLower_[variable];
  observation.upper = lastUpper_[variable];
  observation.relaxationValue = lastX_[variable];
  updatePseudoCost(observation);
}

void BranchingScores::updatePseudoCost(const PseudoCostObservation& o) {
  const std::uint64_t j = o.variable;
  if (j >= n_) return;
  const double s = o.total;
  const double f = o.integerInfeasibility;
  // With both measures zero the gain cannot be shared out between the two costs, since the shares
  // s / (s + f) and f / (f + s) would be 0 / 0.
  if (!(s != 0.0 || f != 0.0)) return;
  // A negative or NaN gain is ignored without being counted. A child closed at the start needs no
  // gain, as its branch below does not use one.
  if (!o.closedAtStart && !(o.gain >= 0.0)) return;
  const bool down = o.direction < 0;
  std::uint64_t& count = down ? downCount[j] : upCount[j];
  double& objectiveCost = down ? downObj[j] : upObj[j];
  double& integerCost = down ? downInt[j] : upInt[j];
  std::uint64_t& observed = down ? nbDownObserved : nbUpObserved;
  double& objectiveAverage = down ? downObjAverage : upObjAverage;
  double& integerAverage = down ? downIntAverage : upIntAverage;
  // The old costs are kept because the averages at the end are corrected by the change in this
  // variable's cost.
  const double oldObjective = objectiveCost;
  const double oldInteger = integerCost;
  const double nj = static_cast<double>(count);

  if (o.closedAtStart) {
    const double depth = static_cast<double>(std::max<std::uint64_t>(o.depth, 1));
    // A closed child has no measurable gain, so the cost is raised by a share of the average that
    // shrinks with depth: an average of 2 at depth 3 adds 2 / 9. Depth 0 counts as 1 to avoid a
    // division by zero.
    objectiveCost += (observed > 0 ? objectiveAverage : 1.0) / (depth * depth);
    integerCost += (observed > 0 ? integerAverage : 1.0) / (depth * depth);
  } else {
    // This is the same distance as in pseudoCostEstimate, so that cost times distance gives back a
    // gain. The two formulas have to change together.
    const double width = down ? o.upper - o.value + s : o.value + s - o.lower;
    if (s > 0.0 && width > 0.0) {
      // The objective cost takes the share s / (s + f) of the gain: s = 3, f = 1, gain 8 and width
      // 2 give 0.75 * 8 / 2 = 3. With one earlier observation of cost 1 the new mean is 2. An
      // infinite quotient ends at the cap, and so does a NaN, since std::min then returns its
      // first argument.
      const double p = std::min(branching_scores::kMaxPseudoCost, s / (s + f) * o.gain / width);
      objectiveCost = std::max(0.0, (nj * oldObjective + p) / (nj + 1.0));
    }
    const double xs = o.relaxationValue;
    if (context_.model->domain.integer[j] && !exempt[j] && std::isfinite(xs) && xs != std::floor(xs)) {
      // The value is known to be fractional here, so phi is positive and can divide. The integer
      // cost takes the other share of the gain: f = 1, s = 3, gain 8 and phi = 0.5 give 0.25 * 8 /
      // 0.5 = 4.
      const double phi = down ? xs - std::floor(xs) : std::ceil(xs) - xs;
      const double p = std::min(branching_scores::kMaxPseudoCost, f / (f + s) * o.gain / phi);
      integerCost = (nj * oldInteger + p) / (nj + 1.0);
    }
  }

  // The averages run over the variables observed in this direction.
  if (count == 0) {
    ++observed;
    const double k = static_cast<double>(observed);
    // A variable seen for the first time in this direction joins the running mean: an average of 2
    // over three variables and a new cost of 6 give 2 + 4 / 4 = 3.
    objectiveAverage += (objectiveCost - objectiveAverage) / k;
    integerAverage += (integerCost - integerAverage) / k;
  } else {
    const double k = static_cast<double>(observed);
    // A variable already in the mean shifts it by its own change: with four variables, a cost
    // rising from 4 to 6 raises the average by 0.5.
    objectiveAverage += (objectiveCost - oldObjective) / k;
    integerAverage += (integerCost - oldInteger) / k;
  }
  // The count may rise only now, because the test above uses zero to recognise a first
  // observation.
  ++count;
  ++(down ? nbDownUpdates : nbUpUpdates);
}

}  // namespace vorlan
