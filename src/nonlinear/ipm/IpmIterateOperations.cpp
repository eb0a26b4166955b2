// Iterate operations of the interior-point method. The slack-multiplier
// pairs (s_k, y[m_E + k]) are the complementarity pairs of the barrier
// problem; every operation here keeps them on the interior side (shift,
// lift of a member whose partner's ratio overflowed, one push away from
// zero late in a run) or measures them.
#include "nonlinear/ipm/IpmIterateOperations.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "nonlinear/linalg/SparseTripletMatrix.h"

namespace vorlan {

// Builds a starting point from a given one, adopts the point of a computed step, and tests or
// measures iterates, all through the arguments with no state kept between calls. A warm start
// copies the given blocks into the model's sizes, floors the pair members at 1 and passes them to
// the shift. After a step, the pair ratios are repaired in the same orientation in which they are
// later divided. The remaining functions read the iterate and report positivity, finiteness, the
// gradient or the mean product.
IpmIterate makeWarmStartIterate(const IpmBlockSizes& sizes, const IpmIterate& given) {
  const std::uint64_t nbSlacks = sizes.nbInequalities + sizes.nbLowerBounds + sizes.nbUpperBounds;
  const std::uint64_t givenEqualities = given.y.nbEqualities();
  if (given.x.size() < sizes.nbDecisions || given.s.size() < nbSlacks ||
      given.y.size() < givenEqualities + given.s.size() || givenEqualities < sizes.nbEqualities)
    throw std::invalid_argument("makeWarmStartIterate: the given point is shorter than the model's blocks.");
  IpmIterate start{IpmDecisionsVector(sizes.nbDecisions),
                   IpmSlacksVector(sizes.nbInequalities, sizes.nbLowerBounds, sizes.nbUpperBounds),
                   IpmMultipliersVector(sizes.nbEqualities, sizes.nbInequalities, sizes.nbLowerBounds,
                                        sizes.nbUpperBounds)};
  for (std::uint64_t k = 0; k < sizes.nbDecisions; ++k) start.x[k] = given.x[k];
  // The order of the arguments matters for NaN: std::max(1.0, NaN) returns 1.0, so a NaN slack
  // starts at 1 too.
  for (std::uint64_t k = 0; k < nbSlacks; ++k) start.s[k] = std::max(1.0, given.s[k]);
  for (std::uint64_t k = 0; k < sizes.nbEqualities; ++k)
    start.y[k] = std::clamp(given.y[k], -kIpmInvEpsHalf, kIpmInvEpsHalf);
  // The given slacks may outnumber the model's; only the model's pairs exist.
  const std::uint64_t pairs = std::min<std::uint64_t>(given.s.size(), nbSlacks);
  // The two offsets differ on purpose. The given point may carry more equality rows than the
  // model, so its bound part is read from its own equality count and written behind the model's.
  for (std::uint64_t k = 0; k < pairs; ++k)
    start.y[sizes.nbEqualities + k] = std::max(1.0, given.y[givenEqualities + k]);
  // Both minima are at least 1 here, so the shift adds eps^(1/4) to each member before the
  // balancing lift.
  shiftStartingPoint(start.s, start.y);
  return start;
}

// Two stages: one constant per side makes all members positive, then a second constant per side
// lifts them in proportion to the products. With s = (-2, 1) and z = (1, 1), deltaS is 3 and s
// becomes (1, 4), while z moves by about 0.0001. The product sum is then about 5, so liftS = 5 /
// (2 * 2) = 1.25 and liftZ = 5 / (2 * 5) = 0.5, giving s = (2.25, 5.25) and z = (1.5, 1.5).
void shiftStartingPoint(IpmSlacksVector& s, IpmMultipliersVector& y) {
  const std::uint64_t count = s.size();
  if (count == 0) return;
  const std::uint64_t offset = y.nbEqualities();
  if (y.size() < offset + count)
    throw std::invalid_argument("shiftStartingPoint: the multipliers do not pair with the slacks.");
  double* sv = s.data();
  double* zv = y.data() + offset;
  double minS = sv[0];
  double minZ = zv[0];
  for (std::uint64_t k = 1; k < count; ++k) {
    minS = std::min(minS, sv[k]);
    minZ = std::min(minZ, zv[k]);
  }
  // The factor 1.5 leaves a negative minimum m at -0.5 * m after the shift. The floor covers a
  // minimum at or just below zero, where -1.5 * m would be too small to move it clear of zero.
  const double deltaS = std::max(kIpmEpsQuarter, -1.5 * minS);
  const double deltaZ = std::max(kIpmEpsQuarter, -1.5 * minZ);
  double product = 0.0;
  double sumS = 0.0;
  double sumZ = 0.0;
  for (std::uint64_t k = 0; k < count; ++k) {
    sv[k] += deltaS;
    zv[k] += deltaZ;
    product += sv[k] * zv[k];
    sumS += sv[k];
    sumZ += zv[k];
  }
  // Both lifts use the sums from before either lift. Those sums are positive after the first
  // shift, so neither division meets a zero.
  const double liftS = product / (2.0 * sumZ);
  const double liftZ = product / (2.0 * sumS);
  for (std::uint64_t k = 0; k < count; ++k) {
    sv[k] += liftS;
    zv[k] += liftZ;
  }
}

void applyIpmStep(IpmDecisionsVector& x, IpmSlacksVector& s, IpmMultipliersVector& y, const IpmStepResult& step,
                  bool& pushDone, double mu, double pushMuThreshold) {
  x = step.iterate.x;
  s = step.iterate.s;
  y = step.iterate.y;
  const std::uint64_t count = s.size();
  const std::uint64_t offset = y.nbEqualities();
  if (y.size() < offset + count)
    throw std::invalid_argument("applyIpmStep: the step's multipliers do not pair with its slacks.");
  double* sv = s.data();
  double* zv = y.data() + offset;
  const std::uint64_t nbInequalities = s.nbInequalitySlacks();
  // Inequality pairs are tested as s/z and bound pairs as z/s, the ratios the KKT matrix puts on
  // its diagonal. The member lifted is therefore the divisor. A 0/0 pair gives NaN, not infinity,
  // and stays as it is.
  for (std::uint64_t k = 0; k < nbInequalities; ++k)
    if (std::fabs(sv[k] / zv[k]) == HUGE_VAL) zv[k] = kIpmEpsThreeQuarters;
  for (std::uint64_t k = nbInequalities; k < count; ++k)
    if (std::fabs(zv[k] / sv[k]) == HUGE_VAL) sv[k] = kIpmEpsThreeQuarters;
  // Each member is tested by itself, so one or both of a pair may move. A slack of 1e-9 becomes
  // about 1.22e-4. The flag is set even if no member was small enough to move.
  if (!pushDone && mu < pushMuThreshold) {
    for (std::uint64_t k = 0; k < count; ++k) {
      if (zv[k] < kIpmEpsHalf) zv[k] += kIpmEpsQuarter;
      if (sv[k] < kIpmEpsHalf) sv[k] += kIpmEpsQuarter;
    }
    pushDone = true;
  }
}

namespace {

bool allFinite(const IpmVector& v) noexcept { return !v.hasNonFinite(); }

bool fail(std::string* message, const char* text) {
  if (message != nullptr) *message = text;
  return false;
}

}  // namespace

bool checkIterate(const IpmDecisionsVector& x, const IpmSlacksVector& s, const IpmMultipliersVector& y,
                  bool initial, std::string* message) {
  // The negated comparison also rejects NaN. A slack of +infinity passes here and is caught by the
  // finiteness test below.
  for (std::uint64_t k = 0; k < s.size(); ++k)
    if (!(s[k] > 0.0)) return fail(message, "primal bounds not strictly satisfied");
  if (initial && !boundMultipliersPositive(y)) return fail(message, "dual bounds not strictly satisfied");
  if (!allFinite(x)) return fail(message, "x has NaN or Inf values");
  if (!allFinite(s)) return fail(message, "s has NaN or Inf values");
  if (!allFinite(y)) return fail(message, "y has NaN or Inf values");
  return true;
}

IpmDecisionsVector lagrangianGradient(const IpmDecisionsVector& g, const SparseTripletMatrix& J,
                                      const IpmMultipliersVector& y, const std::vector<std::int64_t>& L,
                                      const std::vector<std::int64_t>& U) {
  IpmDecisionsVector r = g;
  const std::uint64_t n = r.size();
  const std::uint64_t nbRows = y.nbEqualities() + y.nbInequalities();
  // Row i of J uses y[i] directly because y begins with the equality and inequality blocks.
  // Repeated entries at one position add up.
  for (std::size_t e = 0; e < J.entryCount(); ++e) {
    const auto i = static_cast<std::uint64_t>(J.rows[e]);
    const auto j = static_cast<std::uint64_t>(J.cols[e]);
    if (J.rows[e] < 0 || J.cols[e] < 0 || i >= nbRows || j >= n)
      throw std::invalid_argument("lagrangianGradient: a Jacobian entry lies outside the rows or variables.");
    r[j] += y[i] * J.values[e];
  }
  // Shorter lists are accepted: the k-th list entry takes the k-th multiplier of its block, and
  // surplus multipliers do not contribute. All indices are checked before the first one is used to
  // write.
  if (L.size() > y.nbLowerBounds() || U.size() > y.nbUpperBounds())
    throw std::invalid_argument("lagrangianGradient: more bounded variables than bound multipliers.");
  for (const std::vector<std::int64_t>* list : {&L, &U})
    for (const std::int64_t j : *list)
      if (j < 0 || static_cast<std::uint64_t>(j) >= n)
        throw std::invalid_argument("lagrangianGradient: a bounded-variable index lies outside the variables.");
  for (std::size_t k = 0; k < L.size(); ++k) r[static_cast<std::uint64_t>(L[k])] -= y[y.lowerStart() + k];
  for (std::size_t k = 0; k < U.size(); ++k) r[static_cast<std::uint64_t>(U[k])] += y[y.upperStart() + k];
  return r;
}

double meanComplementarity(const IpmSlacksVector& s, const IpmMultipliersVector& y) {
  const std::uint64_t count = s.size();
  if (count == 0) return 0.0;
  const std::uint64_t offset = y.nbEqualities();
  if (y.size() < offset + count)
    throw std::invalid_argument("meanComplementarity: the multipliers do not pair with the slacks.");
  double sum = 0.0;
  for (std::uint64_t k = 0; k < count; ++k) sum += s[k] * y[offset + k];
  return sum / static_cast<double>(count);
}

bool boundMultipliersPositive(const IpmMultipliersVector& y) {
  // The loop starts behind the equality multipliers, which may have either sign. A NaN counts as
  // not positive.
  for (std::uint64_t k = y.nbEqualities(); k < y.size(); ++k)
    if (!(y[k] > 0.0)) return false;
  return true;
}

}  // namespace vorlan
