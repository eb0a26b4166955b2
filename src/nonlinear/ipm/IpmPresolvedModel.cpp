/*
 * Turns a source model, or explicit quadratic data, into the reduced problem the iterations work
 * on, and maps points back to the source's variables. The base constructors run reduce, which
 * drops fixed variables and builds the index maps; the derived constructors need those maps to
 * gather their data and compute scale factors. The quadratic model then evaluates from its own
 * scaled copies, while the nonlinear one calls the source at each evaluation and scales the
 * results. Scale factors are set during construction, and the evaluations and the unscale methods
 * must apply them consistently. evaluate runs the virtual evaluation methods in a fixed order and
 * reports the first failure.
 */
#include "nonlinear/ipm/IpmPresolvedModel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "model/ExactSum.h"
#include "nonlinear/RelativeAbsDifference.h"
#include "nonlinear/hooks/Stoppable.h"
#include "nonlinear/ipm/IpmParams.h"
#include "nonlinear/linalg/CompressedColumnMatrix.h"
#include "nonlinear/models/IpmModel.h"

namespace vorlan {

namespace {

constexpr double kPresolvedInf = std::numeric_limits<double>::infinity();
constexpr const char* kQpName = "IpmPresolvedQPModel";
constexpr const char* kConvexQpName = "IpmPresolvedConvexQPModel";
constexpr const char* kNlpName = "IpmPresolvedNlpModel";
// Equilibration of the QP's KKT matrix stops when every row max-norm is
// within this of 1.
constexpr double kEquilibrationTolerance = 0.01;
// The relative fixing tolerance of explicit QP data.
constexpr double kExplicitQpTolerance = 1e-14;

bool allFiniteEntries(const std::vector<double>& values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

bool allFiniteEntries(const IpmVector& v) { return !v.hasNonFinite(); }

[[noreturn]] void refuseModel(const char* modelName, const std::string& what) {
  throw std::invalid_argument(std::string(modelName) + ": " + what + ".");
}

// The lengths are compared first because the loop indexes rows and cols by positions in values.
// The range test lets the constructor use the indices directly in the variable map and the
// right-hand side.
void checkModelTriplets(const SparseTripletMatrix& m, const char* name, std::int64_t nbRows, std::int64_t nbCols) {
  if (m.rows.size() != m.values.size() || m.cols.size() != m.values.size())
    refuseModel(kQpName, std::string("the row, column and value vectors of ") + name + " have different lengths");
  for (std::size_t k = 0; k < m.values.size(); ++k) {
    if (m.rows[k] < 0 || m.rows[k] >= nbRows || m.cols[k] < 0 || m.cols[k] >= nbCols)
      refuseModel(kQpName, std::string("entry ") + std::to_string(k) + " of " + name + " at (" +
                               std::to_string(m.rows[k]) + ", " + std::to_string(m.cols[k]) + ") lies outside its " +
                               std::to_string(nbRows) + " x " + std::to_string(nbCols) + " shape");
    if (!std::isfinite(m.values[k]))
      refuseModel(kQpName, std::string("entry ") + std::to_string(k) + " of " + name + " is not finite");
  }
}

// Magnitudes from kIpmHugeBound upward count as no bound. A NaN fails both comparisons and passes
// through unchanged, which is why reduce tests for NaN before calling this.
double hugeToInfinite(double bound) {
  if (bound <= -kIpmHugeBound) return -kPresolvedInf;
  if (bound >= kIpmHugeBound) return kPresolvedInf;
  return bound;
}

// An empty list gives 0. A NaN entry would be skipped by std::max, so finiteness has to be tested
// beforehand, as computeScaling does.
double largestMagnitude(const std::vector<double>& values) {
  double m = 0.0;
  for (double v : values) m = std::max(m, std::fabs(v));
  return m;
}

}  // namespace

std::string evaluationErrorText(std::int32_t code) {
  switch (code) {
    case kIpmObjectiveEvaluationFailed: return "objective evaluation failed";
    case kIpmConstraintsEvaluationFailed: return "constraints evaluation failed";
    case kIpmGradientEvaluationFailed: return "gradient evaluation failed";
    case kIpmJacobianEvaluationFailed: return "jacobian evaluation failed";
    case kIpmHessianEvaluationFailed: return "hessian evaluation failed";
    default: return "";
  }
}

bool IpmModel::hasUnusableBounds(std::int32_t strict, double tolerance) const {
  const std::vector<double>& lower = lowerBounds();
  const std::vector<double>& upper = upperBounds();
  const std::size_t n = std::min(lower.size(), upper.size());
  for (std::size_t j = 0; j < n; ++j) {
    // A lower bound this high or an upper bound this low leaves no usable value for the variable,
    // whatever strict is.
    if (lower[j] >= kIpmHugeBound || upper[j] <= -kIpmHugeBound) return true;
    // With strict equal to 1, two finite bounds closer than the tolerance also count as unusable:
    // a variable with both bounds at 1 has difference 0 and is reported for any tolerance from 0
    // up.
    if (strict == 1 && std::isfinite(lower[j]) && std::isfinite(upper[j]) &&
        relativeAbsDifference(lower[j], upper[j]) <= tolerance)
      return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Reduction and maps

IpmPresolvedModel::IpmPresolvedModel(std::int64_t nbEqualities, std::int64_t nbInequalities, std::vector<double> lower,
                                     std::vector<double> upper)
    : mE_(nbEqualities), mI_(nbInequalities) {
  // With removal off, variables with equal bounds stay in the problem and huge finite bounds stay
  // finite, because reduce ties the conversion to infinity to the same flag.
  reduce(lower, upper, nullptr, 0.0, false, kQpName);
}

IpmPresolvedModel::IpmPresolvedModel(std::int64_t nbEqualities, std::int64_t nbInequalities, std::vector<double> lower,
                                     std::vector<double> upper, double tolerance, const char* modelName)
    : mE_(nbEqualities), mI_(nbInequalities) {
  reduce(lower, upper, nullptr, tolerance, true, modelName);
}

IpmPresolvedModel::IpmPresolvedModel(IpmModel& source, double tolerance, const char* modelName)
    : mE_(source.nbEqualities()), mI_(source.nbInequalities()), sourceModel_(&source) {
  const auto nSource = static_cast<std::size_t>(source.nbVariables());
  // Checked before reduce, which takes the number of variables from the length of the lower bounds
  // and would not notice a disagreement with nbVariables.
  if (source.lowerBounds().size() != nSource || source.upperBounds().size() != nSource)
    refuseModel(modelName, "the source model has " + std::to_string(nSource) + " variables but " +
                               std::to_string(source.lowerBounds().size()) + " lower and " +
                               std::to_string(source.upperBounds().size()) + " upper bounds");
  reduce(source.lowerBounds(), source.upperBounds(), &source, tolerance, true, modelName);
}

// Kept variables are numbered from 0 in source order; a removed one gets index -1 and its value is
// appended to fixedValues_, also in source order. With three variables and the middle one fixed at
// 5, sourceVariableIndex_ becomes 0, -1, 1 and fixedValues_ holds 5. postsolveDecisions relies on
// this shared order.
void IpmPresolvedModel::reduce(const std::vector<double>& sourceLower, const std::vector<double>& sourceUpper,
                               const IpmModel* source, double tolerance, bool removeFixed, const char* modelName) {
  if (mE_ < 0 || mI_ < 0) refuseModel(modelName, "the numbers of equality and inequality rows must not be negative");
  if (sourceUpper.size() != sourceLower.size())
    refuseModel(modelName, "there are " + std::to_string(sourceLower.size()) + " lower bounds but " +
                               std::to_string(sourceUpper.size()) + " upper bounds");
  const std::size_t nSource = sourceLower.size();
  sourceVariableIndex_.assign(nSource, -1);
  for (std::size_t j = 0; j < nSource; ++j) {
    const std::string var = "variable " + std::to_string(j);
    const double rawLower = sourceLower[j], rawUpper = sourceUpper[j];
    // A NaN bound fixes nothing and bounds nothing: the model is refused.
    if (std::isnan(rawLower) || std::isnan(rawUpper)) refuseModel(modelName, "a bound of " + var + " is NaN");
    if (removeFixed) {
      // A source model decides for itself what counts as fixed; explicit data is judged by its two
      // bounds alone.
      const std::optional<double> fixed =
          source != nullptr ? source->fixedValue(static_cast<std::int32_t>(j), tolerance)
                            : fixedBoundValue(rawLower, rawUpper, tolerance);
      // A fixed value that is not finite is not used: the variable falls through to the bound
      // checks below, which either keep it or refuse the model.
      if (fixed.has_value() && std::isfinite(*fixed)) {
        fixedValues_.push_back(*fixed);
        continue;
      }
    }
    const double l = removeFixed ? hugeToInfinite(rawLower) : rawLower;
    const double u = removeFixed ? hugeToInfinite(rawUpper) : rawUpper;
    // After the conversion this also catches finite lower bounds of at least kIpmHugeBound; the
    // next line does the same for very low upper bounds.
    if (l == kPresolvedInf) refuseModel(modelName, "the lower bound of " + var + " is +inf");
    if (u == -kPresolvedInf) refuseModel(modelName, "the upper bound of " + var + " is -inf");
    if (l > u) refuseModel(modelName, "the lower bound of " + var + " exceeds its upper bound");
    // lower_.size() is the index the variable is about to receive, so this line and the two after
    // it must come before the push_back calls. It also makes both index lists ascending, which
    // code walking them alongside the variables needs.
    sourceVariableIndex_[j] = static_cast<std::int64_t>(lower_.size());
    if (std::isfinite(l)) lowerIndices_.push_back(static_cast<std::int64_t>(lower_.size()));
    if (std::isfinite(u)) upperIndices_.push_back(static_cast<std::int64_t>(lower_.size()));
    lower_.push_back(l);
    upper_.push_back(u);
  }
  n_ = static_cast<std::int64_t>(lower_.size());

  // Full primal layout: n variables, m_I inequality slacks, n lower-bound
  // slacks, n upper-bound slacks. Full multiplier layout: m_E, m_I, n, n.
  const auto nS = static_cast<std::int64_t>(nSource);
  // Positions without a reduced counterpart stay at -1. Take three source variables, the middle
  // one fixed, one inequality and finite lower bounds only. The primal map then has 10 positions:
  // 0 and 2 map to 0 and 1, the inequality slack at 3 maps to 2, and the lower-bound slacks at 4
  // and 6 map to 3 and 4.
  primalMap_.assign(static_cast<std::size_t>(nS + mI_ + 2 * nS), -1);
  multiplierMap_.assign(static_cast<std::size_t>(mE_ + mI_ + 2 * nS), -1);
  for (std::int64_t j = 0; j < nS; ++j) primalMap_[static_cast<std::size_t>(j)] = sourceVariableIndex_[j];
  for (std::int64_t k = 0; k < mI_; ++k) primalMap_[static_cast<std::size_t>(nS + k)] = n_ + k;
  for (std::int64_t i = 0; i < mE_ + mI_; ++i) multiplierMap_[static_cast<std::size_t>(i)] = i;
  // All lower-bound slots are numbered before the first upper-bound slot, matching the vectors
  // made by makeSlacks and makeMultipliers. Within each group the order is that of lowerIndices_
  // or upperIndices_, so entry k of such a list and slot k of its block belong together.
  std::int64_t nextSlack = n_ + mI_;
  std::int64_t nextMultiplier = mE_ + mI_;
  for (std::int64_t j = 0; j < nS; ++j) {
    const std::int64_t r = sourceVariableIndex_[j];
    // The sign test must come first, since -1 is not a valid index into lower_.
    if (r < 0 || !std::isfinite(lower_[r])) continue;
    primalMap_[static_cast<std::size_t>(nS + mI_ + j)] = nextSlack++;
    multiplierMap_[static_cast<std::size_t>(mE_ + mI_ + j)] = nextMultiplier++;
  }
  for (std::int64_t j = 0; j < nS; ++j) {
    const std::int64_t r = sourceVariableIndex_[j];
    if (r < 0 || !std::isfinite(upper_[r])) continue;
    primalMap_[static_cast<std::size_t>(2 * nS + mI_ + j)] = nextSlack++;
    multiplierMap_[static_cast<std::size_t>(mE_ + mI_ + nS + j)] = nextMultiplier++;
  }
}

IpmDecisionsVector IpmPresolvedModel::makeDecisions() const { return IpmDecisionsVector(n_); }

IpmSlacksVector IpmPresolvedModel::makeSlacks() const {
  return IpmSlacksVector(mI_, nbLowerBounded(), nbUpperBounded());
}

IpmMultipliersVector IpmPresolvedModel::makeMultipliers() const {
  return IpmMultipliersVector(mE_, mI_, nbLowerBounded(), nbUpperBounded());
}

IpmSearchDirection IpmPresolvedModel::makeDirection() const {
  return IpmSearchDirection(n_, mE_, mI_, nbLowerBounded(), nbUpperBounded());
}

// Kept variables are 0 and removed ones hold their fixed values; in the example with the middle
// variable fixed at 5 this is (0, 5, 0). Both derived models use it as the reference point for
// reading their source.
IpmDecisionsVector IpmPresolvedModel::expandedZeroPoint() const {
  return postsolveDecisions(makeDecisions());
}

void IpmPresolvedModel::scaleDecisions(IpmDecisionsVector&) const {}

void IpmPresolvedModel::unscaleSlacks(IpmSlacksVector&) const {}

void IpmPresolvedModel::unscaleMultipliers(IpmMultipliersVector&) const {}

// No unscaling happens here, so x must already be in the source's units; postsolveMultipliers, by
// contrast, unscales a copy itself. The cursor into fixedValues_ advances once per removed
// variable and stays aligned because reduce filled the list in the same order.
IpmDecisionsVector IpmPresolvedModel::postsolveDecisions(const IpmDecisionsVector& x) const {
  const auto nS = static_cast<std::uint64_t>(sourceVariableIndex_.size());
  IpmDecisionsVector full(nS);
  std::size_t nextFixed = 0;
  for (std::uint64_t j = 0; j < nS; ++j) {
    const std::int64_t r = sourceVariableIndex_[j];
    full[j] = r >= 0 ? x[static_cast<std::uint64_t>(r)] : fixedValues_[nextFixed++];
  }
  return full;
}

IpmMultipliersVector IpmPresolvedModel::postsolveMultipliers(const IpmMultipliersVector& y) const {
  IpmMultipliersVector unscaled = y;
  unscaleMultipliers(unscaled);
  const auto nS = static_cast<std::uint64_t>(sourceVariableIndex_.size());
  IpmMultipliersVector full(static_cast<std::uint64_t>(mE_), static_cast<std::uint64_t>(mI_), nS, nS);
  for (std::size_t p = 0; p < multiplierMap_.size(); ++p) {
    const std::int64_t r = multiplierMap_[p];
    // Positions for infinite bounds or removed variables have no reduced multiplier and keep the
    // zero the full vector was created with.
    if (r >= 0) full[p] = unscaled[static_cast<std::uint64_t>(r)];
  }
  return full;
}

// Entries of sourceX for removed variables are ignored: the fixed values recorded by reduce
// replace them when the point is mapped back. Scaling comes last because it works on reduced
// indices.
IpmDecisionsVector IpmPresolvedModel::presolveDecisions(const IpmDecisionsVector& sourceX) const {
  IpmDecisionsVector x = makeDecisions();
  for (std::size_t j = 0; j < sourceVariableIndex_.size(); ++j) {
    const std::int64_t r = sourceVariableIndex_[j];
    if (r >= 0) x[static_cast<std::uint64_t>(r)] = sourceX[j];
  }
  scaleDecisions(x);
  return x;
}

IpmSlacksVector IpmPresolvedModel::presolveSlacks(const IpmSlacksVector& sourceSlacks) const {
  IpmSlacksVector s = makeSlacks();
  const std::size_t nS = sourceVariableIndex_.size();
  // The slack part of the full primal layout starts after the n variables;
  // its reduced indices after the n_ kept variables.
  for (std::size_t p = nS; p < primalMap_.size(); ++p) {
    const std::int64_t r = primalMap_[p];
    if (r >= 0) s[static_cast<std::uint64_t>(r - n_)] = sourceSlacks[p - nS];
  }
  return s;
}

IpmMultipliersVector IpmPresolvedModel::presolveMultipliers(const IpmMultipliersVector& sourceMultipliers) const {
  IpmMultipliersVector y = makeMultipliers();
  for (std::size_t p = 0; p < multiplierMap_.size(); ++p) {
    const std::int64_t r = multiplierMap_[p];
    if (r >= 0) y[static_cast<std::uint64_t>(r)] = sourceMultipliers[p];
  }
  return y;
}

SparseTripletMatrix IpmPresolvedModel::presolveJacobian(const SparseTripletMatrix& sourceJacobian) const {
  SparseTripletMatrix out;
  out.nbRows = mE_ + mI_;
  out.nbCols = n_;
  out.reserve(sourceJacobian.entryCount());
  for (std::size_t k = 0; k < sourceJacobian.entryCount(); ++k) {
    const std::int32_t row = sourceJacobian.rows[k];
    const std::int32_t col = sourceJacobian.cols[k];
    // Rows keep their numbers, since the map is the identity on the first mE_ + mI_ positions. The
    // range test drops entries for any further rows, such as bound rows, and keeps the map lookup
    // within its limits.
    if (row < 0 || row >= mE_ + mI_ || multiplierMap_[static_cast<std::size_t>(row)] < 0) continue;
    const std::int64_t c = sourceVariableIndex_[static_cast<std::size_t>(col)];
    // A removed variable is a constant and has no column. Its contribution to the row values is
    // accounted for by evaluating at the point that holds its fixed value, or by the folding in
    // the explicit-data constructor.
    if (c < 0) continue;
    out.add(static_cast<std::int32_t>(multiplierMap_[static_cast<std::size_t>(row)]), static_cast<std::int32_t>(c),
            sourceJacobian.values[k]);
  }
  return out;
}

// An entry touching a removed variable is dropped, because no derivative is taken in that
// direction. The index map is increasing over the kept variables, so an upper triangle stays an
// upper triangle. Duplicates are passed through unmerged.
SparseTripletMatrix IpmPresolvedModel::presolveHessian(const SparseTripletMatrix& sourceHessian) const {
  SparseTripletMatrix out;
  out.nbRows = n_;
  out.nbCols = n_;
  out.reserve(sourceHessian.entryCount());
  for (std::size_t k = 0; k < sourceHessian.entryCount(); ++k) {
    const std::int64_t r = sourceVariableIndex_[static_cast<std::size_t>(sourceHessian.rows[k])];
    const std::int64_t c = sourceVariableIndex_[static_cast<std::size_t>(sourceHessian.cols[k])];
    if (r < 0 || c < 0) continue;
    out.add(static_cast<std::int32_t>(r), static_cast<std::int32_t>(c), sourceHessian.values[k]);
  }
  return out;
}

// Polls closer together than kSpacing return false without asking the stopper, so a request can go
// unseen until a later poll. A null stopper makes the result false throughout.
bool IpmSpacedPoll::stopNow() {
  if (stopper_ == nullptr) return false;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_ < kSpacing) return false;
  last_ = now;
  return stopper_->checkStop();
}

// c and g are always requested, while a null objective, jacobian or hessian skips that part. The
// first non-finite result ends the evaluation with its own code, and outputs further down the
// order keep their former contents, so callers must not read them unless the code is
// kIpmEvaluationOk.
std::int32_t IpmPresolvedModel::evaluate(const IpmDecisionsVector& x, const IpmSlacksVector& s,
                                         const IpmMultipliersVector& y, double* objective, IpmMultipliersVector& c,
                                         IpmDecisionsVector& g, SparseTripletMatrix* jacobian,
                                         SparseTripletMatrix* hessian, IpmStatistics& statistics,
                                         Stoppable* stopper) const {
  IpmSpacedPoll poll(stopper);
  const auto stopped = [&poll] { return poll.stopNow(); };
  if (objective != nullptr) {
    objectiveValue(x, objective);
    if (!std::isfinite(*objective)) return kIpmObjectiveEvaluationFailed;
  }
  constraintValues(x, s, &c);
  if (!allFiniteEntries(c)) return kIpmConstraintsEvaluationFailed;
  if (stopped()) return kIpmEvaluationStopped;
  objectiveGradient(x, g, statistics);
  if (!allFiniteEntries(g)) return kIpmGradientEvaluationFailed;
  if (stopped()) return kIpmEvaluationStopped;
  if (jacobian != nullptr) {
    // The evaluation methods append to the matrix, so without this the entries of the previous
    // point would remain and be counted again; the same holds for the Hessian below.
    jacobian->clear();
    constraintJacobian(x, *jacobian, statistics);
    if (jacobian->hasNonFinite()) return kIpmJacobianEvaluationFailed;
    if (stopped()) return kIpmEvaluationStopped;
  }
  if (hessian != nullptr) {
    hessian->clear();
    lagrangianHessian(x, y, *hessian, statistics);
    if (hessian->hasNonFinite()) return kIpmHessianEvaluationFailed;
  }
  return kIpmEvaluationOk;
}

// ---------------------------------------------------------------------------
// Quadratic programs

IpmPresolvedQPModel::IpmPresolvedQPModel(const SparseTripletMatrix& q, std::vector<double> c, double constant,
                                         const SparseTripletMatrix& a, std::vector<double> b,
                                         std::int64_t nbEqualities, std::int64_t nbInequalities,
                                         std::vector<double> lower, std::vector<double> upper, bool convex, bool scale)
    : IpmPresolvedModel(nbEqualities, nbInequalities, std::move(lower), std::move(upper), kExplicitQpTolerance,
                        kQpName),
      convex_(convex) {
  // The incoming data still covers the removed variables, so sizes and indices are checked against
  // the source count, not the reduced one.
  const std::int64_t nFull = sourceVariableCount();
  const std::int64_t m = nbEqualities + nbInequalities;
  if (static_cast<std::int64_t>(c.size()) != nFull)
    refuseModel(kQpName, "the cost vector has " + std::to_string(c.size()) + " entries for " + std::to_string(nFull) +
                             " variables");
  if (static_cast<std::int64_t>(b.size()) != m)
    refuseModel(kQpName,
                "the right-hand side has " + std::to_string(b.size()) + " entries for " + std::to_string(m) + " rows");
  if (!allFiniteEntries(c)) refuseModel(kQpName, "the cost vector has a non-finite entry");
  if (!std::isfinite(constant)) refuseModel(kQpName, "the constant term is not finite");
  if (!allFiniteEntries(b)) refuseModel(kQpName, "the right-hand side has a non-finite entry");
  checkModelTriplets(q, "Q", nFull, nFull);
  checkModelTriplets(a, "A", m, nFull);

  // The removed variables' terms move into the kept costs, the constant and
  // the right-hand side.
  const IpmDecisionsVector x0 = expandedZeroPoint();
  const std::vector<std::int64_t>& map = sourceVariableIndex();
  const std::int64_t n = nbVariables();
  // Collects the constant part of the objective. A removed variable fixed at 5 with cost 2 adds 10
  // here, while a kept variable's cost is copied to its new position.
  ExactSum folded;
  folded.reset(constant);
  c_.assign(static_cast<std::size_t>(n), 0.0);
  for (std::int64_t j = 0; j < nFull; ++j) {
    if (map[j] >= 0)
      c_[static_cast<std::size_t>(map[j])] = c[j];
    else
      folded.add(c[j] * x0[j]);
  }
  q_.nbRows = n;
  q_.nbCols = n;
  q_.reserve(q.entryCount());
  for (std::size_t k = 0; k < q.entryCount(); ++k) {
    const auto i = static_cast<std::size_t>(q.rows[k]), j = static_cast<std::size_t>(q.cols[k]);
    const double v = q.values[k];
    // Each off-diagonal pair is expected once in Q, standing for v x_i x_j. With x_1 fixed at 5,
    // an entry 3 at (0, 1) becomes a cost of 15 on x_0.
    if (map[i] >= 0 && map[j] >= 0) {
      q_.add(static_cast<std::int32_t>(map[i]), static_cast<std::int32_t>(map[j]), v);
    } else if (map[i] >= 0) {
      c_[static_cast<std::size_t>(map[i])] += v * x0[j];
    } else if (map[j] >= 0) {
      c_[static_cast<std::size_t>(map[j])] += v * x0[i];
    } else {
      // Both variables are constants here. A diagonal entry carries the objective's factor one
      // half: 4 at (1, 1) with x_1 = 5 adds 0.5 * 4 * 25 = 50.
      folded.add((i == j ? 0.5 : 1.0) * v * x0[i] * x0[j]);
    }
  }
  constant_ = folded.value();
  b_ = std::move(b);
  a_.nbRows = m;
  a_.nbCols = n;
  a_.reserve(a.entryCount());
  // A removed column moves to the right-hand side, which is why b_ has to be in place before this
  // loop. The row 2 x_0 + 3 x_1 with right-hand side 20 and x_1 = 5 becomes 2 x_0 with 5.
  for (std::size_t k = 0; k < a.entryCount(); ++k) {
    const auto j = static_cast<std::size_t>(a.cols[k]);
    if (map[j] >= 0)
      a_.add(a.rows[k], static_cast<std::int32_t>(map[j]), a.values[k]);
    else
      b_[static_cast<std::size_t>(a.rows[k])] -= a.values[k] * x0[j];
  }
  // Scaling rewrites these copies and leaves the bounds held by the base class as they are. The
  // evaluation methods below read the copies.
  lowerCopy_ = presolvedLowerBounds();
  upperCopy_ = presolvedUpperBounds();
  // Unit factors keep the scale and unscale methods correct when scaling is not requested or is
  // abandoned.
  columnScale_.assign(static_cast<std::size_t>(n), 1.0);
  rowScale_.assign(static_cast<std::size_t>(m), 1.0);
  if (scale) applyScaling();
}

IpmPresolvedQPModel::IpmPresolvedQPModel(IpmModel& source, double tolerance, bool noScaling)
    : IpmPresolvedQPModel(source, tolerance, noScaling, false) {}

IpmPresolvedQPModel::IpmPresolvedQPModel(IpmModel& source, double tolerance, bool noScaling, bool convex)
    : IpmPresolvedModel(source, tolerance, convex ? kConvexQpName : kQpName), convex_(convex) {
  extractFromSource(noScaling);
}

IpmPresolvedConvexQPModel::IpmPresolvedConvexQPModel(IpmModel& source, double tolerance, bool noScaling)
    : IpmPresolvedQPModel(source, tolerance, noScaling, true) {}

// Reads the quadratic data off a source whose objective must be quadratic and whose rows must be
// linear; one evaluation of each quantity is enough under that condition.
void IpmPresolvedQPModel::extractFromSource(bool noScaling) {
  IpmModel& source = *sourceModel();
  const char* name = convex_ ? kConvexQpName : kQpName;
  const std::int64_t n = nbVariables();
  const std::int64_t m = nbEqualities() + nbInequalities();
  const auto nS = static_cast<std::uint64_t>(sourceVariableCount());
  const auto mE = static_cast<std::uint64_t>(nbEqualities()), mI = static_cast<std::uint64_t>(nbInequalities());
  // The source at the point of the presolved zero point: value, gradient
  // and rows give c0, c and -b; Jacobian and Hessian are constant.
  const IpmDecisionsVector x0 = expandedZeroPoint();
  // The removed variables' terms need no separate folding, because x0 holds their values. For 3
  // x_0 x_1 + 2 x_1 with x_1 fixed at 5, the value at x0 is the constant 10 and the gradient entry
  // of x_0 is its cost 15.
  source.objectiveValue(x0, &constant_);
  IpmDecisionsVector gradient(nS);
  source.objectiveGradient(x0, &gradient);
  IpmMultipliersVector rows(mE, mI, nS, nS);
  source.constraintValues(x0, &rows);
  SparseTripletMatrix sourceJacobian;
  source.jacobian(x0, &sourceJacobian);
  SparseTripletMatrix sourceHessian;
  // Zero multipliers leave the objective's Hessian alone; linear rows would contribute nothing to
  // it in any case.
  source.lagrangianHessian(x0, IpmMultipliersVector(mE, mI, nS, nS), &sourceHessian);

  c_.assign(static_cast<std::size_t>(n), 0.0);
  const std::vector<std::int64_t>& map = sourceVariableIndex();
  for (std::uint64_t j = 0; j < nS; ++j)
    if (map[j] >= 0) c_[static_cast<std::size_t>(map[j])] = gradient[j];
  b_.assign(static_cast<std::size_t>(m), 0.0);
  // The source's rows return A x - b, so with the kept variables at 0 the negated value is the
  // right-hand side that remains after the fixed terms.
  for (std::int64_t i = 0; i < m; ++i) b_[static_cast<std::size_t>(i)] = -rows[static_cast<std::uint64_t>(i)];
  q_ = presolveHessian(sourceHessian);
  a_ = presolveJacobian(sourceJacobian);
  if (!std::isfinite(constant_) || !allFiniteEntries(c_) || !allFiniteEntries(b_) || q_.hasNonFinite() ||
      a_.hasNonFinite())
    refuseModel(name, "the source model's value or derivatives at the reference point are not finite");

  lowerCopy_ = presolvedLowerBounds();
  upperCopy_ = presolvedUpperBounds();
  columnScale_.assign(static_cast<std::size_t>(n), 1.0);
  rowScale_.assign(static_cast<std::size_t>(m), 1.0);
  if (!noScaling) applyScaling();
}

// Equilibrates K = [[Q, A^T], [A, 0]] (upper triangle: Q's entries at
// (min, max), A's entry (k, j) at (j, n + k)); its factors are D then R.
void IpmPresolvedQPModel::applyScaling() {
  const std::int64_t n = nbVariables();
  const std::int64_t m = nbEqualities() + nbInequalities();
  const std::int64_t order = n + m;
  // A model with neither variables nor rows has no matrix to equilibrate.
  if (order == 0) return;
  std::vector<std::int32_t> rows, cols;
  std::vector<double> values;
  rows.reserve(q_.entryCount() + a_.entryCount());
  cols.reserve(q_.entryCount() + a_.entryCount());
  values.reserve(q_.entryCount() + a_.entryCount());
  for (std::size_t k = 0; k < q_.entryCount(); ++k) {
    rows.push_back(std::min(q_.rows[k], q_.cols[k]));
    cols.push_back(std::max(q_.rows[k], q_.cols[k]));
    values.push_back(q_.values[k]);
  }
  for (std::size_t k = 0; k < a_.entryCount(); ++k) {
    rows.push_back(a_.cols[k]);
    cols.push_back(static_cast<std::int32_t>(n + a_.rows[k]));
    values.push_back(a_.values[k]);
  }
  CompressedColumnMatrix kkt(static_cast<std::int32_t>(order), static_cast<std::int32_t>(order),
                             static_cast<std::int64_t>(values.size()), rows.data(), cols.data(), values.data());
  std::vector<double> d(static_cast<std::size_t>(order), 1.0);
  const std::int32_t result = equilibrateSymmetric(kkt, d, kEquilibrationTolerance);
  // So far nothing but local data has been written. Returning here, or on a bad factor just below,
  // leaves the model unscaled with unit factors, not half scaled.
  if (result == 2) return;
  // Factors must be finite and positive because they divide bounds, slacks and multipliers: zero
  // would break the division and a negative one would swap the sense of a bound.
  for (double di : d)
    if (!std::isfinite(di) || di <= 0.0) return;

  for (std::int64_t j = 0; j < n; ++j) columnScale_[static_cast<std::size_t>(j)] = d[static_cast<std::size_t>(j)];
  for (std::int64_t i = 0; i < m; ++i) rowScale_[static_cast<std::size_t>(i)] = d[static_cast<std::size_t>(n + i)];
  // Substitutes x = D x': Q becomes D Q D, c becomes D c, the bounds are divided by D and the rows
  // are multiplied by R. Take factor 2, Q = 1, c = 3 and upper bound 10; they become 4, 6 and 5.
  // At the bound both forms give 50 + 30 = 80, so objective values need no conversion.
  for (std::size_t k = 0; k < q_.entryCount(); ++k)
    q_.values[k] *= columnScale_[static_cast<std::size_t>(q_.rows[k])] * columnScale_[static_cast<std::size_t>(q_.cols[k])];
  for (std::size_t k = 0; k < a_.entryCount(); ++k)
    a_.values[k] *= rowScale_[static_cast<std::size_t>(a_.rows[k])] * columnScale_[static_cast<std::size_t>(a_.cols[k])];
  for (std::size_t j = 0; j < c_.size(); ++j) {
    c_[j] *= columnScale_[j];
    lowerCopy_[j] /= columnScale_[j];
    upperCopy_[j] /= columnScale_[j];
  }
  for (std::size_t i = 0; i < b_.size(); ++i) b_[i] *= rowScale_[i];
}

// Returns A x - b in scaled rows, without slacks. constraintValues adds the slacks, while
// lagrangianValue needs the rows without them.
std::vector<double> IpmPresolvedQPModel::rowValues(const IpmDecisionsVector& x) const {
  std::vector<double> rows(b_.size(), 0.0);
  a_.product(x.values(), rows);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] -= b_[i];
  return rows;
}

void IpmPresolvedQPModel::constraintValues(const IpmDecisionsVector& x, const IpmSlacksVector& s,
                                           IpmMultipliersVector* c) const {
  if (c == nullptr) return;
  const std::vector<double> rows = rowValues(x);
  const std::int64_t mE = nbEqualities(), mI = nbInequalities();
  for (std::int64_t i = 0; i < mE; ++i) (*c)[i] = rows[i];
  // Adding the slack gives inequality rows the form A x - b + s = 0 with s >= 0, that is A x <= b.
  for (std::int64_t i = 0; i < mI; ++i) (*c)[mE + i] = rows[mE + i] + s[i];
  const std::uint64_t lc = c->lowerStart(), uc = c->upperStart();
  const std::uint64_t ls = s.lowerStart(), us = s.upperStart();
  const auto& L = lowerIndices();
  const auto& U = upperIndices();
  // Bounds follow the same convention, so the residual vanishes when the slack equals the distance
  // to the bound: lower bound 2, x = 5 and slack 3 give 2 - 5 + 3 = 0.
  for (std::size_t k = 0; k < L.size(); ++k) (*c)[lc + k] = lowerCopy_[L[k]] - x[L[k]] + s[ls + k];
  for (std::size_t k = 0; k < U.size(); ++k) (*c)[uc + k] = x[U[k]] - upperCopy_[U[k]] + s[us + k];
}

void IpmPresolvedQPModel::objectiveValue(const IpmDecisionsVector& x, double* out) const {
  if (out == nullptr) return;
  ExactSum sum;
  sum.reset(constant_);
  for (std::size_t j = 0; j < c_.size(); ++j) sum.add(c_[j] * x[j]);
  sum.add(0.5 * q_.symmetricQuadraticForm(x.values()));
  *out = sum.value();
}

void IpmPresolvedQPModel::objectiveGradient(const IpmDecisionsVector& x, IpmDecisionsVector& g,
                                            IpmStatistics&) const {
  std::vector<double> qx(c_.size(), 0.0);
  // The product must expand the stored triangle to the full matrix, since the gradient of the
  // halved quadratic form is the whole Q x.
  q_.symmetricProduct(x.values(), qx);
  for (std::size_t j = 0; j < c_.size(); ++j) g[j] = c_[j] + qx[j];
}

void IpmPresolvedQPModel::constraintJacobian(const IpmDecisionsVector&, SparseTripletMatrix& jacobian,
                                             IpmStatistics&) const {
  jacobian.append(a_, 0);
}

void IpmPresolvedQPModel::lagrangianHessian(const IpmDecisionsVector&, const IpmMultipliersVector&,
                                            SparseTripletMatrix& hessian, IpmStatistics&) const {
  // The rows are linear: the Lagrangian's Hessian is Q.
  hessian.append(q_, 0);
}

// Slacks take no part: bound terms use l - x and x - u directly, so a term is zero or negative
// when its multiplier is non-negative and x respects the bound. x and y must be in the scaled
// space, because c_, b_ and the bound copies are.
double IpmPresolvedQPModel::lagrangianValue(const IpmDecisionsVector& x, const IpmMultipliersVector& y) const {
  double f = 0.0;
  objectiveValue(x, &f);
  const std::vector<double> rows = rowValues(x);
  ExactSum sum;
  sum.reset(f);
  for (std::size_t i = 0; i < rows.size(); ++i) sum.add(y[i] * rows[i]);
  const auto& L = lowerIndices();
  const auto& U = upperIndices();
  for (std::size_t k = 0; k < L.size(); ++k) sum.add(y[y.lowerStart() + k] * (lowerCopy_[L[k]] - x[L[k]]));
  for (std::size_t k = 0; k < U.size(); ++k) sum.add(y[y.upperStart() + k] * (x[U[k]] - upperCopy_[U[k]]));
  return sum.value();
}
// Weak duality. For y_I, z_L, z_U >= 0 the dual function
//   d(y) = min over x' of L(x', y)
// bounds the objective of every feasible point from below. L is a convex
// quadratic in x' (Q positive semidefinite) whose gradient at x is
//   r = Q x + c + A_E^T y_E + A_I^T y_I - sum_k z_L,k e_L[k] + sum_k z_U,k e_U[k];
// when r = 0, x minimises L(., y) and d(y) = L(x, y). The final multipliers
// leave a small r, so they are first repaired into a dual-feasible point w:
// negative sign-constrained multipliers are raised to 0, then for each
// variable j the remaining r_j is absorbed by its bound multipliers while
// they stay non-negative (r_j > 0: z_L,j += r_j, or z_U,j -= r_j when
// z_U,j >= r_j; r_j < 0 symmetrically). A variable whose r_j cannot be
// absorbed (a free variable with r_j != 0, or a one-sided one whose
// multiplier is too small) leaves d(w) unproven: the bound is -inf. The
// bound L(x, w) is exact up to the rounding of the sums.
double IpmPresolvedQPModel::optimalBound(const IpmDecisionsVector& x, const IpmMultipliersVector& y) const {
  if (!convex_) return -kPresolvedInf;
  if (x.hasNonFinite() || y.hasNonFinite()) return -kPresolvedInf;
  IpmMultipliersVector w = y;
  // Starts after the equalities, whose multipliers may have either sign, and runs through the
  // inequality, lower-bound and upper-bound blocks.
  for (std::uint64_t k = w.inequalityStart(); k < w.size(); ++k) w[k] = std::max(0.0, w[k]);

  const std::int64_t n = nbVariables();
  IpmDecisionsVector r(static_cast<std::uint64_t>(n));
  // objectiveGradient requires a statistics argument; the quadratic model records nothing in it.
  IpmStatistics unused;
  objectiveGradient(x, r, unused);
  std::vector<double> rowMultipliers(b_.size());
  for (std::size_t i = 0; i < b_.size(); ++i) rowMultipliers[i] = w[i];
  std::vector<double> atw(static_cast<std::size_t>(n), 0.0);
  a_.transposedProduct(rowMultipliers, atw);
  for (std::int64_t j = 0; j < n; ++j) r[j] += atw[j];
  // Gives the position in w of each variable's bound multipliers, with -1 for a missing bound.
  // This lets the repair loop go by variable although the bound blocks are stored by list
  // position.
  std::vector<std::int64_t> lowerSlot(static_cast<std::size_t>(n), -1), upperSlot(static_cast<std::size_t>(n), -1);
  const auto& L = lowerIndices();
  const auto& U = upperIndices();
  for (std::size_t k = 0; k < L.size(); ++k) {
    lowerSlot[L[k]] = static_cast<std::int64_t>(w.lowerStart() + k);
    // Uses the clamped w and not y; otherwise the residual would belong to different multipliers
    // from those passed to lagrangianValue.
    r[L[k]] -= w[w.lowerStart() + k];
  }
  for (std::size_t k = 0; k < U.size(); ++k) {
    upperSlot[U[k]] = static_cast<std::int64_t>(w.upperStart() + k);
    r[U[k]] += w[w.upperStart() + k];
  }
  for (std::int64_t j = 0; j < n; ++j) {
    double rj = r[j];
    if (rj > 0.0) {
      if (lowerSlot[j] >= 0) {
        // Raising z_L is preferred, as it cannot break the sign condition. With an upper bound
        // alone, r_j = 0.3 and z_U = 0.5 the other branch leaves z_U = 0.2; with z_U = 0.1 nothing
        // can absorb the residual and the result is -inf.
        w[lowerSlot[j]] += rj;
        rj = 0.0;
      } else if (upperSlot[j] >= 0 && w[upperSlot[j]] >= rj) {
        w[upperSlot[j]] -= rj;
        rj = 0.0;
      }
    } else if (rj < 0.0) {
      if (upperSlot[j] >= 0) {
        // rj is negative here, so subtracting it raises z_U: r_j = -0.3 and z_U = 0.5 give 0.8.
        // The branch below lowers z_L by adding rj, and so needs z_L of at least 0.3.
        w[upperSlot[j]] -= rj;
        rj = 0.0;
      } else if (lowerSlot[j] >= 0 && w[lowerSlot[j]] >= -rj) {
        w[lowerSlot[j]] += rj;
        rj = 0.0;
      }
    }
    // The test is exact: a remainder of 1e-17 on a free variable already gives -inf. A NaN
    // residual skips both branches and also ends here, because it differs from 0.
    if (rj != 0.0) return -kPresolvedInf;
  }
  const double bound = lagrangianValue(x, w);
  return std::isfinite(bound) ? bound : -kPresolvedInf;
}

// The gap between the objective and the Wolfe dual objective at (x, y):
//   |f(x) - L(x, y)| / max(1, |f(x)|)
//   = |y_E·g(x) + y_I·h(x) + z_L·(l_L - x_L) + z_U·(x_U - u_U)| / max(1, |f(x)|).
// At a primal-feasible, stationary point with non-negative multipliers it
// is the relative complementarity gap, zero exactly at a KKT point. +inf for
// a non-convex model, where it proves nothing.
double IpmPresolvedQPModel::dualityMeasure(const IpmDecisionsVector& x, const IpmMultipliersVector& y) const {
  if (!convex_) return kPresolvedInf;
  double f = 0.0;
  objectiveValue(x, &f);
  // The divisor 1 makes the gap absolute for small objectives. f = 200 and L = 199 give 1 / 200 =
  // 0.005, while f = 0.5 and L = 0.4 give 0.1.
  const double gap = std::fabs(f - lagrangianValue(x, y)) / std::max(1.0, std::fabs(f));
  // Infinite values can subtract to NaN; reporting +inf keeps such a point from looking like a
  // small gap.
  return std::isnan(gap) ? kPresolvedInf : gap;
}

// Inverse of the substitution made in applyScaling: with factor 2, a scaled value of 5 is 10 in
// the source's units. scaleDecisions undoes it exactly up to rounding.
void IpmPresolvedQPModel::unscaleDecisions(IpmDecisionsVector& x) const {
  for (std::size_t j = 0; j < columnScale_.size(); ++j) x[j] *= columnScale_[j];
}

void IpmPresolvedQPModel::scaleDecisions(IpmDecisionsVector& x) const {
  for (std::size_t j = 0; j < columnScale_.size(); ++j) x[j] /= columnScale_[j];
}

// An inequality slack carries its row's factor and is divided by it. A bound slack is a distance
// in x and is converted like x itself, using the factor of the variable that owns the bound.
void IpmPresolvedQPModel::unscaleSlacks(IpmSlacksVector& s) const {
  const auto mE = static_cast<std::size_t>(nbEqualities());
  for (std::uint64_t i = 0; i < s.nbInequalitySlacks(); ++i) s[i] /= rowScale_[mE + i];
  const auto& L = lowerIndices();
  const auto& U = upperIndices();
  for (std::size_t k = 0; k < L.size(); ++k) s[s.lowerStart() + k] *= columnScale_[static_cast<std::size_t>(L[k])];
  for (std::size_t k = 0; k < U.size(); ++k) s[s.upperStart() + k] *= columnScale_[static_cast<std::size_t>(U[k])];
}

// Multipliers convert the opposite way to their constraints, so each product of the two is
// unchanged. With row factor 4, residual 3 is scaled to 12; a scaled multiplier 0.5 becomes 2, and
// 12 * 0.5 = 2 * 3 = 6.
void IpmPresolvedQPModel::unscaleMultipliers(IpmMultipliersVector& y) const {
  for (std::size_t i = 0; i < rowScale_.size(); ++i) y[i] *= rowScale_[i];
  const auto& L = lowerIndices();
  const auto& U = upperIndices();
  for (std::size_t k = 0; k < L.size(); ++k) y[y.lowerStart() + k] /= columnScale_[static_cast<std::size_t>(L[k])];
  for (std::size_t k = 0; k < U.size(); ++k) y[y.upperStart() + k] /= columnScale_[static_cast<std::size_t>(U[k])];
}

// ---------------------------------------------------------------------------
// General nonlinear programs

struct IpmPresolvedNlpModel::Scaling {
  // Multiplies the source's objective; rows holds one factor for each equality and then for each
  // inequality. Bound rows have no factor because the variables are not scaled.
  double objective = 1.0;
  std::vector<double> rows;
};

namespace {

// Steps of the central differences: h for first derivatives, sqrt(h) for
// the mixed second differences.
const double kFirstDifferenceStep = std::cbrt(std::numeric_limits<double>::epsilon());
// With a double epsilon near 2.2e-16 the two steps are about 6.1e-6 and 2.5e-3. Second differences
// are divided by four times the squared step, so the smaller step would magnify rounding errors
// far more. Initialized after kFirstDifferenceStep, on which it depends.
const double kSecondDifferenceStep = std::sqrt(kFirstDifferenceStep);
// Row norms at or above 2^52 are left unscaled.
constexpr double kLargestScaledRowNorm = 4503599627370496.0;

// Keeps the worst value over all evaluations of a run; the sum is the largest of the single
// evaluations' sums, not a running total. Starting from -1, the first check lifts both to at least
// 0, which shows that checking took place.
void raiseChecks(double& largest, double& summed, double newLargest, double newSum) {
  largest = std::max(largest, newLargest);
  summed = std::max(summed, newSum);
}

}  // namespace

IpmPresolvedNlpModel::IpmPresolvedNlpModel(IpmModel& source, double tolerance, bool noScaling, bool noChecks)
    : IpmPresolvedModel(source, tolerance, kNlpName), checkDerivatives_(!noChecks) {
  if (!noScaling) computeScaling();
}

IpmPresolvedNlpModel::~IpmPresolvedNlpModel() = default;

// A null scaling_ means factor 1, so callers need not know whether scaling was skipped or
// abandoned.
double IpmPresolvedNlpModel::objectiveFactor() const noexcept { return scaling_ ? scaling_->objective : 1.0; }

double IpmPresolvedNlpModel::rowFactor(std::int64_t row) const noexcept {
  return scaling_ ? scaling_->rows[static_cast<std::size_t>(row)] : 1.0;
}

// Derives factors from first derivatives at the reference point and keeps them for the model's
// lifetime, so that values from different iterations remain comparable.
void IpmPresolvedNlpModel::computeScaling() {
  IpmModel& source = *sourceModel();
  const auto nS = static_cast<std::uint64_t>(sourceVariableCount());
  const auto mE = static_cast<std::uint64_t>(nbEqualities()), mI = static_cast<std::uint64_t>(nbInequalities());
  const IpmDecisionsVector x0 = expandedZeroPoint();
  IpmMultipliersVector rows(mE, mI, nS, nS);
  source.constraintValues(x0, &rows);
  IpmDecisionsVector gradient(nS);
  source.objectiveGradient(x0, &gradient);
  SparseTripletMatrix sourceJacobian;
  source.jacobian(x0, &sourceJacobian);
  const SparseTripletMatrix jacobian = presolveJacobian(sourceJacobian);
  const std::vector<std::int64_t>& map = sourceVariableIndex();
  // Removed variables are left out: their derivatives play no part in the reduced problem and
  // should neither shrink the factor nor prevent scaling.
  std::vector<double> keptGradient;
  for (std::uint64_t j = 0; j < nS; ++j)
    if (map[j] >= 0) keptGradient.push_back(gradient[j]);
  // Returning with scaling_ still null leaves all factors at 1.
  if (!allFiniteEntries(keptGradient) || jacobian.hasNonFinite()) return;

  const double e = std::sqrt(std::numeric_limits<double>::epsilon());
  auto scaling = std::make_unique<Scaling>();
  // Gradients up to 100 are left alone and larger ones are brought down to 100: a largest entry of
  // 1e4 gives 0.01, one of 50 gives min(1, 2) = 1. A zero gradient divides to infinity and also
  // gives 1. The floor e, about 1.5e-8, keeps the later division by this factor bounded.
  scaling->objective = std::max(e, std::min(1.0, 100.0 / largestMagnitude(keptGradient)));
  std::vector<double> rowNorms(mE + mI, 0.0);
  for (std::size_t k = 0; k < jacobian.entryCount(); ++k) {
    double& norm = rowNorms[static_cast<std::size_t>(jacobian.rows[k])];
    norm = std::max(norm, std::fabs(jacobian.values[k]));
  }
  scaling->rows.assign(mE + mI, 1.0);
  // The same rule per row, using its largest absolute entry. An empty row has norm 0 and keeps
  // factor 1, as do rows beyond the limit. A norm of 1e12 would give 1e-10 and is raised to the
  // floor.
  for (std::size_t k = 0; k < rowNorms.size(); ++k)
    if (rowNorms[k] < kLargestScaledRowNorm) scaling->rows[k] = std::max(e, std::min(1.0, 100.0 / rowNorms[k]));
  scaling_ = std::move(scaling);
}

// Returns the source's own units; callers multiply by objectiveFactor. x holds the kept variables,
// and the fixed ones are put back before the source is called.
double IpmPresolvedNlpModel::sourceObjectiveAt(const IpmDecisionsVector& x) const {
  double f = 0.0;
  sourceModel()->objectiveValue(postsolveDecisions(x), &f);
  return f;
}

// Slacks are left out because they do not depend on x and would cancel in the differences taken
// from these rows.
std::vector<double> IpmPresolvedNlpModel::scaledRowsAt(const IpmDecisionsVector& x) const {
  const auto nS = static_cast<std::uint64_t>(sourceVariableCount());
  const auto mE = static_cast<std::uint64_t>(nbEqualities()), mI = static_cast<std::uint64_t>(nbInequalities());
  IpmMultipliersVector full(mE, mI, nS, nS);
  sourceModel()->constraintValues(postsolveDecisions(x), &full);
  std::vector<double> rows(mE + mI);
  for (std::uint64_t k = 0; k < mE + mI; ++k) rows[k] = full[k] * rowFactor(static_cast<std::int64_t>(k));
  return rows;
}

// Bound terms are omitted: they are linear in x and vanish from the second differences this value
// is used for. y holds scaled multipliers, matching the scaled rows.
double IpmPresolvedNlpModel::scaledLagrangianAt(const IpmDecisionsVector& x, const IpmMultipliersVector& y) const {
  double value = sourceObjectiveAt(x) * objectiveFactor();
  const std::vector<double> rows = scaledRowsAt(x);
  for (std::size_t k = 0; k < rows.size(); ++k) value += y[k] * rows[k];
  return value;
}

void IpmPresolvedNlpModel::constraintValues(const IpmDecisionsVector& x, const IpmSlacksVector& s,
                                            IpmMultipliersVector* c) const {
  if (c == nullptr) return;
  const auto nS = static_cast<std::uint64_t>(sourceVariableCount());
  const auto mE = static_cast<std::uint64_t>(nbEqualities()), mI = static_cast<std::uint64_t>(nbInequalities());
  IpmMultipliersVector full(mE, mI, nS, nS);
  sourceModel()->constraintValues(postsolveDecisions(x), &full);
  const std::vector<std::int64_t>& map = multiplierMap();
  // Compresses the source's full layout, dropping the rows of infinite bounds and removed
  // variables. The source has to fill the bound rows too, because they are read from its result
  // and not recomputed.
  for (std::size_t p = 0; p < map.size(); ++p)
    if (map[p] >= 0) (*c)[static_cast<std::uint64_t>(map[p])] = full[p];
  // Rows are scaled before the slacks are added, because the slacks are already in scaled units.
  // With factor 0.01, a source row of -300 and slack 3 the residual is -3 + 3 = 0; the reverse
  // order would shrink the slack as well.
  for (std::uint64_t k = 0; k < mE + mI; ++k) (*c)[k] *= rowFactor(static_cast<std::int64_t>(k));
  // Slacks follow the order of the multipliers after the equalities, so one offset serves
  // inequalities, lower bounds and upper bounds.
  for (std::uint64_t k = mE; k < c->size(); ++k) (*c)[k] += s[k - mE];
}

void IpmPresolvedNlpModel::objectiveValue(const IpmDecisionsVector& x, double* out) const {
  if (out == nullptr) return;
  *out = sourceObjectiveAt(x) * objectiveFactor();
}

void IpmPresolvedNlpModel::objectiveGradient(const IpmDecisionsVector& x, IpmDecisionsVector& g,
                                             IpmStatistics& statistics) const {
  const auto nS = static_cast<std::uint64_t>(sourceVariableCount());
  IpmDecisionsVector full(nS);
  sourceModel()->objectiveGradient(postsolveDecisions(x), &full);
  const std::vector<std::int64_t>& map = sourceVariableIndex();
  // Entries of removed variables are discarded, and the factor matches objectiveValue so that the
  // two stay consistent.
  for (std::uint64_t j = 0; j < nS; ++j)
    if (map[j] >= 0) g[static_cast<std::uint64_t>(map[j])] = full[j] * objectiveFactor();
  if (!checkDerivatives_) return;

  const double h = kFirstDifferenceStep;
  double largest = 0.0, summed = 0.0;
  IpmDecisionsVector shifted = x;
  // Costs two source evaluations per kept variable. Each coordinate is restored from x and not by
  // adding h back, so rounding does not build up from one variable to the next.
  for (std::uint64_t j = 0; j < x.size(); ++j) {
    shifted[j] = x[j] + h;
    const double plus = sourceObjectiveAt(shifted) * objectiveFactor();
    shifted[j] = x[j] - h;
    const double minus = sourceObjectiveAt(shifted) * objectiveFactor();
    shifted[j] = x[j];
    const double error = std::fabs(g[j] - (plus - minus) / (2.0 * h));
    largest = std::max(largest, error);
    summed += error;
  }
  raiseChecks(statistics.maxGradientFiniteDiffDifference, statistics.maxNorm1GradientFiniteDiffDifference, largest,
              summed);
}

void IpmPresolvedNlpModel::constraintJacobian(const IpmDecisionsVector& x, SparseTripletMatrix& jacobian,
                                              IpmStatistics& statistics) const {
  SparseTripletMatrix full;
  full.reserve(jacobianSizeHint_);
  sourceModel()->jacobian(postsolveDecisions(x), &full);
  // Remembers the largest entry count seen, so later calls can reserve enough room at once; it has
  // no effect on the values.
  jacobianSizeHint_ = std::max(jacobianSizeHint_, full.entryCount());
  SparseTripletMatrix reduced = presolveJacobian(full);
  for (std::size_t k = 0; k < reduced.entryCount(); ++k) reduced.values[k] *= rowFactor(reduced.rows[k]);
  // Appended before the merge below, so the caller receives the entries in the source's order with
  // any duplicates, whether or not checking is on.
  jacobian.append(reduced, 0);
  if (!checkDerivatives_) return;

  // Each entry against the central difference of its row in its column.
  reduced.sortAndMerge();
  const double h = kFirstDifferenceStep;
  double largest = 0.0, summed = 0.0;
  IpmDecisionsVector shifted = x;
  std::vector<std::vector<double>> columnDifferences(x.size());
  for (std::size_t k = 0; k < reduced.entryCount(); ++k) {
    const auto j = static_cast<std::uint64_t>(reduced.cols[k]);
    std::vector<double>& difference = columnDifferences[j];
    // One pair of row evaluations serves all entries of a column, so the cost grows with the
    // number of columns that have entries. The stored vector is non-empty once computed, as an
    // entry implies at least one row.
    if (difference.empty()) {
      shifted[j] = x[j] + h;
      const std::vector<double> plus = scaledRowsAt(shifted);
      shifted[j] = x[j] - h;
      const std::vector<double> minus = scaledRowsAt(shifted);
      shifted[j] = x[j];
      difference.resize(plus.size());
      for (std::size_t r = 0; r < plus.size(); ++r) difference[r] = (plus[r] - minus[r]) / (2.0 * h);
    }
    // Duplicates had to be merged first: the difference estimates the whole derivative at a
    // position, not one of its summands.
    const double error = std::fabs(reduced.values[k] - difference[static_cast<std::size_t>(reduced.rows[k])]);
    largest = std::max(largest, error);
    summed += error;
  }
  raiseChecks(statistics.maxJacobianFiniteDiffDifference, statistics.maxNorm1JacobianFiniteDiffDifference, largest,
              summed);
}

void IpmPresolvedNlpModel::lagrangianHessian(const IpmDecisionsVector& x, const IpmMultipliersVector& y,
                                             SparseTripletMatrix& hessian, IpmStatistics& statistics) const {
  SparseTripletMatrix full;
  full.reserve(hessianSizeHint_);
  // The source expects its own variables and multipliers, so the fixed values are restored and y
  // is unscaled on the way.
  sourceModel()->lagrangianHessian(postsolveDecisions(x), postsolveMultipliers(y), &full);
  hessianSizeHint_ = std::max(hessianSizeHint_, full.entryCount());
  SparseTripletMatrix reduced = presolveHessian(full);
  // Unscaling divided the row multipliers by the objective factor, and this multiplication cancels
  // that while scaling the objective's part. With objective factor 0.1, row factor 0.5 and
  // multiplier 2, the source receives 2 * 0.5 / 0.1 = 10 and the row's Hessian ends up weighted by
  // 10 * 0.1 = 1, which is 2 * 0.5.
  for (double& v : reduced.values) v *= objectiveFactor();
  hessian.append(reduced, 0);
  if (!checkDerivatives_) return;

  // Each entry of the merged triangle against the mixed second difference
  // of the scaled Lagrangian f + y_E g + y_I h.
  reduced.makeUpperTriangle();
  reduced.sortAndMerge();
  const double g = kSecondDifferenceStep;
  double largest = 0.0, summed = 0.0;
  IpmDecisionsVector shifted = x;
  // The shifts are added one after the other so that i == j works too: both land on the same
  // coordinate. Afterwards both coordinates are restored from x.
  auto at = [&](std::uint64_t i, double di, std::uint64_t j, double dj) {
    shifted[i] += di;
    shifted[j] += dj;
    const double value = scaledLagrangianAt(shifted, y);
    shifted[i] = x[i];
    shifted[j] = x[j];
    return value;
  };
  for (std::size_t k = 0; k < reduced.entryCount(); ++k) {
    const auto i = static_cast<std::uint64_t>(reduced.rows[k]);
    const auto j = static_cast<std::uint64_t>(reduced.cols[k]);
    // On the diagonal the two middle terms return to x, up to rounding, and the formula becomes
    // (L(x + 2g) - 2 L(x) + L(x - 2g)) / (4 g^2), the usual second difference with step 2g. Each
    // entry costs four evaluations of the Lagrangian.
    const double difference = (at(i, g, j, g) - at(i, g, j, -g) - at(i, -g, j, g) + at(i, -g, j, -g)) / (4.0 * g * g);
    const double error = std::fabs(reduced.values[k] - difference);
    largest = std::max(largest, error);
    summed += error;
  }
  raiseChecks(statistics.maxHessianFiniteDiffDifference, statistics.maxNorm1HessianFiniteDiffDifference, largest,
              summed);
}

// Undoes the factor applied by objectiveValue: with factor 0.01 a scaled value of 3 stands for
// 300.
double IpmPresolvedNlpModel::sourceObjective(double f) const { return f / objectiveFactor(); }

bool IpmPresolvedNlpModel::isConvex() const { return sourceModel()->isConvex(); }

bool IpmPresolvedNlpModel::isConvexQuadratic() const { return sourceModel()->isConvexQp(); }

bool IpmPresolvedNlpModel::isConvexQuadraticallyConstrained() const { return sourceModel()->isConvexQcqp(); }

// No dual bound is derived for general nonlinear models, and -inf is a lower bound that claims
// nothing.
double IpmPresolvedNlpModel::optimalBound(const IpmDecisionsVector&, const IpmMultipliersVector&) const {
  return -kPresolvedInf;
}

// +inf exceeds any finite tolerance, so a gap test cannot pass on this value.
double IpmPresolvedNlpModel::dualityMeasure(const IpmDecisionsVector&, const IpmMultipliersVector&) const {
  return kPresolvedInf;
}

void IpmPresolvedNlpModel::unscaleDecisions(IpmDecisionsVector&) const {
  // The variables are not scaled.
}

// Dividing the scaled stationarity condition by the objective factor gives the source's condition,
// so all multipliers are divided by sigma and row multipliers also take their row factor. With
// sigma 0.1, a row multiplier of 2 with factor 0.5 becomes 10 and a bound multiplier of 2 becomes
// 20.
void IpmPresolvedNlpModel::unscaleMultipliers(IpmMultipliersVector& y) const {
  if (!scaling_) return;
  const double sigma = scaling_->objective;
  const std::uint64_t rows = y.lowerStart();
  for (std::uint64_t k = 0; k < rows; ++k) y[k] *= scaling_->rows[k] / sigma;
  for (std::uint64_t k = rows; k < y.size(); ++k) y[k] /= sigma;
}

}  // namespace vorlan
