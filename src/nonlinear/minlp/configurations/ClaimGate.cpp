#include "nonlinear/minlp/configurations/ClaimGate.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <sstream>
#include <vector>

#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/relations/OddPowerRelation.h"
#include "nonlinear/factored/relations/PiecewiseRelation.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/relations/TrigoRelation.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/models/LibraryRowScale.h"

namespace vorlan {

namespace claim_gate {

// The unit roundoff of doubles.
constexpr double kUnitRoundoff = 0x1p-53;
// The largest magnitude below which doubles hold every integer.
constexpr double kExactIntegers = 0x1p53;
// The span of a row's coefficients within which its rounding is that of
// its sum, which a wider primal test of the library holds.
constexpr double kEvenCoefficientSpan = 0x1p10;
// A bound this large stands for no bound (free variables are kept at
// +-factoredMaxBound squared): a row over such a column has no magnitude
// the gate can judge.
constexpr double kUnbounded = 1e30;
// The smallest primal tolerance the LP/MIP library's MIP is given where a
// comparison's big-M asks its own lowered: a hundredth of its own, where
// CLP's simplex still holds rows of big-Ms in the hundreds beside bands of
// 1e-6 (the fixed charge over loads up to 240 runs at 4.2e-9).
constexpr double kPrimalFloor = 1e-9;
// The smallest primal tolerance a column's slip off a bound a branch set
// asks (Judge::keepBoundSlips): that of the integrality tolerance it
// follows, the rows the library receives scaled exactly near 1.
constexpr double kBoundSlipFloor = 1e-10;

double reach(const FactoredDomain& domain, std::uint64_t v) {
  return std::max(std::fabs(domain.lowerBounds[v]), std::fabs(domain.upperBounds[v]));
}

// The largest magnitude of each variable: its bounds', or the range of the
// expression it stands for where that is known and tighter (a model not
// yet presolved leaves the results of its relations free).
std::vector<double> reaches(const FactoredModel& model, const std::vector<double>* known) {
  std::vector<double> out(model.nbVariables);
  for (std::uint64_t v = 0; v < model.nbVariables; ++v) {
    out[v] = reach(model.domain, v);
    if (known != nullptr && v < known->size() && (*known)[v] < out[v]) out[v] = (*known)[v];
  }
  return out;
}

bool integral(double c) { return std::isfinite(c) && c == std::floor(c); }

std::string number(double x) {
  std::ostringstream out;
  out.precision(6);
  out << x;
  return out.str();
}

// The shortest decimal text that reads back as x.
std::string exact(double x) {
  char buffer[32];
  if (x == std::floor(x) && std::fabs(x) < 1e16) {
    std::snprintf(buffer, sizeof buffer, "%.0f", x);
    return buffer;
  }
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buffer, sizeof buffer, "%.*g", precision, x);
    if (std::strtod(buffer, nullptr) == x) break;
  }
  return buffer;
}

// The integer columns and those an equality of integer terms makes
// integral: an equality whose constant and coefficients are integers, every
// column but one integer and that one's coefficient +-1.
std::vector<bool> integerLike(const FactoredModel& model) {
  std::vector<bool> like(model.nbVariables);
  for (std::uint64_t v = 0; v < model.nbVariables; ++v) like[v] = model.domain.integer[v];
  bool grown = true;
  while (grown) {
    grown = false;
    for (const SparseLinearEq& row : model.linearEqs) {
      if (!integral(row.constant)) continue;
      std::uint64_t free = model.nbVariables;
      bool usable = true;
      for (std::uint64_t k = 0; k < row.nbTerms && usable; ++k) {
        const std::uint64_t v = row.indices[k];
        if (!integral(row.coefficients[k])) usable = false;
        if (v >= model.nbVariables || like[v]) continue;
        if (free != model.nbVariables || std::fabs(row.coefficients[k]) != 1.0) usable = false;
        free = v;
      }
      if (usable && free != model.nbVariables) {
        like[free] = true;
        grown = true;
      }
    }
    // The result of a relation that takes integral values at integral
    // operands: the absolute value, the least or largest of integer-like
    // values and an integral constant, the product of two (t = |3000000 x
    // - 2000000 y| over integers).
    const auto known = [&](std::uint64_t v) { return v < model.nbVariables && like[v]; };
    const auto settle = [&](std::uint64_t result, bool integralAtIntegers) {
      if (result < model.nbVariables && !like[result] && integralAtIntegers) {
        like[result] = true;
        grown = true;
      }
    };
    for (const AbsRelation& r : model.absRelations) settle(r.result, known(r.argument));
    const auto extremum = [&](const auto& r) {
      const bool operands = std::all_of(r.operands.begin(), r.operands.end(), known);
      settle(r.result, operands && (!r.hasConstant() || integral(r.constant)));
    };
    for (const MinRelation& r : model.minRelations) extremum(r);
    for (const MaxRelation& r : model.maxRelations) extremum(r);
    for (const BilinearRelation& r : model.bilinearRelations) settle(r.result, known(r.factor1) && known(r.factor2));
  }
  return like;
}

// The dual tolerance of the library's solves of a model whose comparisons
// over continuous values are read within their bands (2e-6 wide at
// magnitude 1). A basis whose reduced costs miss their sign by up to the
// tolerance d has an objective that may pass the relaxation's optimum by d
// times the ranges its columns and rows could still move over: at the
// library's 1e-7 and ranges of a few units that is a band's width, and a
// bound of the search then excludes the points at a band's far end
// (maximize 2x + 0.75 over x <= 0 read within its band, bounded at
// 0.749996 below the optimum 0.75). At 1e-8 such a slip stays within a
// tenth of a band. Lower, the simplex loses its footing on rows that hold
// big-Ms of hundreds beside the bands' millionths (such a model of 18
// columns, feasible, was proven infeasible at 2e-9).
constexpr double kBandDualTolerance = 1e-8;

// The first comparison relation over a continuous argument (defined below).
const ComparisonRelation* bandedComparison(const FactoredModel& model);

// The objective's costs carried through the model's rows as signed prices
// (for the claims gate's judgement of cancelling prices, see
// Judge::judgeCancellingPrices). Each equality defines one of its
// continuous columns (the first not yet defined, whose coefficient is
// nonzero), which is substituted out: a price on it goes whole to the
// row's other columns, -p a_k / a_t each, recursively, down to the
// columns no equality defines (the leaves). The costs so carried give each
// leaf its net cost and the gross of the parts it sums. Then a continuous
// leaf's net price crosses an inequality (one binding at a vertex: the rows
// of the relations' linearizations) to each other column of it, and is
// carried down to the leaves again, up to kHops rows of inequalities in a
// chain.
// Which column an equality defines is a choice of basis, and a chain shows
// its cancellation only where its columns are substituted along it: in
// t = 134087872 b2 beside d = m - 3 b3 - t, whose d the product of an
// iif's binary takes (the iif's value prices d), defining m leaves d a
// leaf where the chain stops, while defining d carries the iif's price
// down to b2 against t's own cost. `lastColumn` takes each equality's last
// such column in place of its first, the other end of its choices.
// The work is bounded (kBudget substitution steps; rows of more than
// kRowTerms terms pass no price): past it nothing more is measured.
class PriceSubstitution {
public:
  PriceSubstitution(const FactoredModel& model, const std::vector<bool>& held, bool lastColumn)
      : model_(model), n_(model.nbVariables), held_(held), definedBy_(n_, nullptr), definedAt_(n_, 0) {
    for (const SparseLinearEq& row : model.linearEqs) {
      if (row.nbTerms > kRowTerms) continue;
      for (std::uint64_t i = 0; i < row.nbTerms; ++i) {
        const std::uint64_t k = lastColumn ? row.nbTerms - 1 - i : i;
        const std::uint64_t v = row.indices[k];
        if (v >= n_ || held[v] || definedBy_[v] != nullptr || row.coefficients[k] == 0.0) continue;
        definedBy_[v] = &row;
        definedAt_[v] = k;
        break;
      }
    }
    net_.assign(n_, 0.0);
    gross_.assign(n_, 0.0);
    reached_.assign(n_, 0.0);
    const SparseQuadraticFunction& f = model.objective;
    for (std::uint64_t k = 0; k < f.nbLinear; ++k) {
      const std::uint64_t v = f.linearVariables[k];
      if (v < n_) carry(v, f.linearCoefficients[k], 0, net_, &gross_);
    }
  }

  // The first leaf at which the net cost and a price crossing to it from
  // another leaf (or the parts of its own net cost) differ by less than
  // ten dual tolerances of their size, but by more than their rounding,
  // over a width whose price reaches the primal tolerance.
  template <class Width>
  std::optional<UndecidedComparison> cancelling(double dual, double primal, const Width& width) const {
    const auto judged = [&](std::uint64_t v, double difference, double size) -> bool {
      const double w = width(v);
      return difference < 10.0 * dual * size && difference > 64.0 * 0x1p-53 * size && difference * w >= primal &&
             w < 1e30;
    };
    for (std::uint64_t v = 0; v < n_; ++v) {
      if (net_[v] != 0.0 && judged(v, std::fabs(net_[v]), gross_[v])) {
        return UndecidedComparison{"x" + std::to_string(v), "its costs, carried through the equalities, sum to " +
                                                                text(net_[v]) + " from parts of " + text(gross_[v]) +
                                                                ", under the dual tolerance relative to them"};
      }
    }
    std::vector<double> price = net_;
    std::vector<std::uint64_t> origin(n_);
    for (std::uint64_t v = 0; v < n_; ++v) origin[v] = v;
    std::vector<bool> fresh(n_);
    for (std::uint64_t v = 0; v < n_; ++v) fresh[v] = net_[v] != 0.0;
    for (int hop = 0; hop < kHops; ++hop) {
      std::vector<double> nextPrice(n_, 0.0);
      std::vector<std::uint64_t> nextOrigin(n_, 0);
      std::vector<bool> nextFresh(n_, false);
      for (const SparseLinearIneq& row : model_.linearIneqs) {
        if (row.nbTerms > kRowTerms) continue;
        for (std::uint64_t i = 0; i < row.nbTerms; ++i) {
          const std::uint64_t vi = row.indices[i];
          const double ai = row.coefficients[i];
          // An integer column the search branches on passes no price across
          // an inequality (a knapsack's items of near ratios are no
          // cancellation).
          if (vi >= n_ || ai == 0.0 || !fresh[vi] || price[vi] == 0.0 || held_[vi]) continue;
          for (std::uint64_t j = 0; j < row.nbTerms; ++j) {
            const std::uint64_t vj = row.indices[j];
            if (j == i || vj >= n_ || row.coefficients[j] == 0.0) continue;
            carry(vj, -price[vi] * row.coefficients[j] / ai, 0, reached_, nullptr);
          }
          if (spent_ > kBudget) return std::nullopt;
          std::vector<std::uint64_t> touched;
          touched.swap(touched_);
          for (const std::uint64_t l : touched) {
            const double q = reached_[l];
            reached_[l] = 0.0;
            if (q == 0.0 || l == origin[vi]) continue;
            if (net_[l] != 0.0 && (net_[l] > 0.0) != (q > 0.0)) {
              const double size = std::max(std::fabs(net_[l]), std::fabs(q));
              if (judged(l, std::fabs(net_[l] + q), size)) {
                return UndecidedComparison{
                    describe(row), "passes x" + std::to_string(l) + " the price " + text(q) + " from the cost of x" +
                                       std::to_string(origin[vi]) + ", against its own " + text(net_[l]) +
                                       ": they differ by " + text(std::fabs(net_[l] + q)) +
                                       ", under the dual tolerance relative to them"};
              }
            }
            if (nextPrice[l] == 0.0 || std::fabs(q) < std::fabs(nextPrice[l])) {
              nextPrice[l] = q;
              nextOrigin[l] = origin[vi];
              nextFresh[l] = true;
            }
          }
        }
      }
      price = std::move(nextPrice);
      origin = std::move(nextOrigin);
      fresh = std::move(nextFresh);
    }
    return std::nullopt;
  }

private:
  static constexpr std::uint64_t kRowTerms = 64;
  static constexpr int kHops = 4;
  static constexpr int kDepth = 16;
  static constexpr std::uint64_t kBudget = 2000000;

  static std::string text(double x) {
    std::ostringstream out;
    out.precision(10);
    out << x;
    return out.str();
  }

  template <class Row>
  static std::string describe(const Row& row) {
    std::ostringstream out;
    out.precision(17);
    out << "row";
    for (std::uint64_t k = 0; k < row.nbTerms && k < 24; ++k) {
      out << (k == 0 ? " " : " + ") << row.coefficients[k] << " x" << row.indices[k];
    }
    out << (row.nbTerms > 24 ? " + ..." : "") << " <= " << -row.constant;
    return out.str();
  }

  // Adds the price p on a unit of v to `into`, v substituted out where an
  // equality defines it; `gross` (when given) sums the parts' magnitudes.
  void carry(std::uint64_t v, double p, int depth, std::vector<double>& into, std::vector<double>* gross) const {
    ++spent_;
    const SparseLinearConstraint* row = definedBy_[v];
    if (row == nullptr || depth >= kDepth || spent_ > kBudget) {
      if (&into == &reached_ && into[v] == 0.0) touched_.push_back(v);
      into[v] += p;
      if (gross != nullptr) (*gross)[v] += std::fabs(p);
      return;
    }
    const double at = row->coefficients[definedAt_[v]];
    for (std::uint64_t k = 0; k < row->nbTerms; ++k) {
      const std::uint64_t u = row->indices[k];
      if (k == definedAt_[v] || u >= n_ || row->coefficients[k] == 0.0) continue;
      carry(u, -p * row->coefficients[k] / at, depth + 1, into, gross);
    }
  }

  const FactoredModel& model_;
  std::uint64_t n_;
  std::vector<bool> held_;  // the columns the library holds integral
  std::vector<const SparseLinearConstraint*> definedBy_;
  std::vector<std::uint64_t> definedAt_;
  std::vector<double> net_;    // each leaf's cost, the objective's carried down to it
  std::vector<double> gross_;  // the magnitudes of its parts, summed
  mutable std::uint64_t spent_ = 0;
  // The prices one crossing carries to the leaves, and the leaves touched.
  mutable std::vector<double> reached_;
  mutable std::vector<std::uint64_t> touched_;
};

class Judge {
  // No binary: a relation whose rows hold more than one (heldByIntegralityAlone).
  static constexpr std::uint64_t kNoBinary = std::numeric_limits<std::uint64_t>::max();

public:
  // `integrality`, when given, is the tolerance the judgement starts at in
  // place of the tolerances' own, which stays the one the model was given;
  // `primalCeiling`, when given, the most the library's primal tolerance
  // may be (the rows' rounding is then held under it).
  Judge(const FactoredModel& model, const ClaimGateTolerances& tolerances, const std::vector<double>* known,
        double integrality = 0.0, double primalCeiling = 0.0)
      : model_(model), domain_(model.domain), t_(tolerances), like_(integerLike(model)), reach_(reaches(model, known)),
        integers_(std::any_of(model.domain.integer.begin(), model.domain.integer.end(), [](bool b) { return b; })),
        integrality_(integrality > 0.0 ? std::min(integrality, tolerances.integrality) : tolerances.integrality),
        ceiling_(primalCeiling > 0.0 && primalCeiling < tolerances.primal ? primalCeiling : 0.0) {}

  std::optional<UndecidedComparison> run() {
    for (std::uint64_t v = 0; v < model_.nbVariables; ++v) {
      if (domain_.integer[v] && reach_[v] > kExactIntegers && reach_[v] < kUnbounded) {
        return UndecidedComparison{"x" + std::to_string(v),
                                   "an integer range reaches " + number(reach_[v]) +
                                       ", past 2^53 where doubles skip integers"};
      }
    }
    for (const SparseLinearEq& row : model_.linearEqs) {
      if (auto u = judgeRow(row, true)) return u;
    }
    for (const SparseLinearIneq& row : model_.linearIneqs) {
      if (auto u = judgeRow(row, false)) return u;
    }
    if (auto u = judgeRelations()) return u;
    if (auto u = judgeObjective()) return u;
    if (auto u = judgeIntegerResolution()) return u;
    if (auto u = judgeUnitWeights()) return u;
    if (auto u = judgeCancellingPrices()) return u;
    keepBoundSlips();
    if (auto u = judgeCeiling()) return u;
    return std::nullopt;
  }

  // What the relations leave undecided that their rows, once the
  // library's linearization writes them, no longer show: a big-M's unit or
  // leak within the integrality tolerance, a band, a slip within the
  // primal tolerance, where a relation links a continuous value no
  // equality of integer terms makes integral. Such a value is no term of
  // a row's integer lattice, whose steps bound the slips of the others
  // once the rows are judged (the product of an iif's binary and a
  // difference of multiples of integers is held to a unit there); it
  // takes any slip up, and the point rounded fails the rows of its
  // relation. In max(iif(b4, 37665325 x3, -5285624 x1) - 1.5 x2, 154877184
  // x1), the first operand of halves, the library took the selectors
  // within 2e-13 of integral, the rows of 1.9e8 missed by 1.5e-5 once
  // they were rounded, and the node of the optimum was dropped as
  // infeasible: OPTIMAL a unit short. The rows' rounding, and any row
  // left undecided here, are judged again on the rows; the tolerances the
  // rows lower stand.
  std::optional<UndecidedComparison> runHiddenByRows() {
    for (const SparseLinearEq& row : model_.linearEqs) (void)judgeRow(row, true);
    for (const SparseLinearIneq& row : model_.linearIneqs) (void)judgeRow(row, false);
    hiddenOnly_ = true;
    return judgeRelations();
  }

private:
  // An integer column whose values reach X is computed by the simplex, and
  // held by doubles, to within u X of the point: once u X reaches the
  // integrality tolerance (from about 2^33 at 1e-6) the integrality test of
  // its relaxed values, and the rows' test of the equality that ties it (a
  // remainder's quotient beside a constant of 7.7e14, proven infeasible by
  // the library's cuts), are decided by the rounding. Integers up to 1e9
  // keep their proofs. The reach is the one its rows imply where that is
  // tighter than its bounds: a model before its presolve leaves a
  // quotient's range at its stand-in bounds.
  // A column an equality of integer terms settles (coefficient +-1 beside
  // integer columns: the activity of a knapsack row read from an LP file)
  // is judged at the tolerance the model was given, not at one lowered
  // for the rows' steps: its rounded value is the one the rounding of the
  // other columns gives the row, exactly (within the row's slip, which item
  // 4 holds below a step); a value of it the rounding shows fractional is
  // branched on (a knapsack weight of 1e9 lowers the tolerance to 5e-10,
  // under the 1.6e-7 to which the activity 1.46e9 of its row is held).
  std::optional<UndecidedComparison> judgeIntegerResolution() const {
    if (!integers_) return std::nullopt;
    std::vector<double> implied;
    std::vector<bool> settled;
    for (std::uint64_t v = 0; v < model_.nbVariables; ++v) {
      if (!domain_.integer[v] || domain_.lowerBounds[v] == domain_.upperBounds[v]) continue;
      if (t_.linearizedRelations && receivedContinuous(v)) continue;
      if (!(reach_[v] < kUnbounded) || reach_[v] * kUnitRoundoff < integrality_) continue;
      if (implied.empty()) implied = impliedReaches();
      const double r = implied[v];
      if (!(r * kUnitRoundoff >= integrality_)) continue;
      if (integrality_ < t_.integrality) {
        if (settled.empty()) settled = settledByEquality();
        if (settled[v] && r * kUnitRoundoff < t_.integrality) continue;
      }
      return UndecidedComparison{"x" + std::to_string(v),
                                 "an integer range reaches " + number(r) + ": its values are held to within " +
                                     number(r * kUnitRoundoff) + ", past the integrality tolerance " +
                                     number(integrality_)};
    }
    return std::nullopt;
  }

  // An integer column the presolve found implied (its integrality follows
  // from the others' through the rows) goes to the LP/MIP library as a
  // continuous column: the library tests no value of it for integrality,
  // and its rows are judged as any row of the model (items 2 to 6). The
  // result of iif(9123457 x >= 7345679 y, 9123457 x, 7345679 y) over
  // integers of [0, 60], the product of the comparison's binary and the
  // difference of the two multiples, reaches 2.26e8: held by doubles to
  // 2.5e-8, past the 2.3e-9 its big-Ms lower the tolerance to, it never
  // meets the library's integrality test, and the point of rounded
  // integers the library returns passes the model's own check.
  bool receivedContinuous(std::uint64_t v) const {
    return v < model_.impliedInteger.size() && model_.impliedInteger[v] && !heldByGate(v);
  }

  // An implied integer whose slip decides a row (judgeSlip: the row is
  // decided only at an integrality tolerance under the one the model was
  // given) is held integral by the library from then on: the rows that
  // define it hold it only to the primal tolerance, which no lowered
  // integrality tolerance reaches. In min(floor(5 / 4), b1 b0 3037000500),
  // x4 = b0 b1 and x3 = 3037000500 x4 went to the library continuous: its
  // simplex took x4 = 3.3e-10 past x4 <= b0 at b0 = b1 = 0 (within the
  // primal tolerance), x3 = 1 and the objective's 1 with it; the point was
  // integral, its check (the continuous part solved again with the binaries
  // fixed) gave 0 and the root was closed there, the optimum 1 at b0 = b1 = 1
  // unsearched. Held integral, x4 = 3.3e-10 is branched on at the tolerance
  // the row lowered (3.1e-10). Its reach is then judged as any integer's
  // (judgeIntegerResolution).
  void holdSlipping(std::uint64_t v, bool decidesRow) const {
    if (!decidesRow || !t_.linearizedRelations || v >= model_.nbVariables || heldIntegral(v)) return;
    if (heldByGate_.empty()) heldByGate_.assign(model_.nbVariables, false);
    heldByGate_[v] = true;
  }
  bool heldByGate(std::uint64_t v) const { return v < heldByGate_.size() && heldByGate_[v]; }

  // For the library, once its integrality tolerance is lowered (its LPs
  // then go unscaled, see MipSolverBranchAndCut), the simplex holds each
  // reduced cost to its dual tolerance in the column's own units. A row
  // a_i x_i + a_j x_j + ... (an equality, or an inequality where it binds)
  // passes a price p_i on a unit of x_i to a unit of x_j as p_i |a_j / a_i|,
  // and the price goes on through the rows x_j is in: each column's price is
  // the least a chain of rows from the objective's costs gives it (a column
  // with a cost of its own keeps that cost). Under the tolerance (by 10, the
  // room the simplex takes) a continuous x_j is left anywhere on its range,
  // and the bound misses that price times its width. A column reached by
  // several chains is judged at the largest of their prices under the
  // tolerance: the least may come from a chain whose price times the width
  // is nothing (1.4e-16 on x6 beside the 1.3e-8 at which the cost 2 of x2
  // prices it through x6 = 149868589 x2, over a range of 4.5e8). In minimize min(a x,
  // b y) - y under x + y >= 8 over [0, 10], b = 16305229, the row b y - t
  // == 0 prices a unit of t at 6.1e-8: the root stopped at 0 with t at its
  // bound and the solve ended OPTIMAL there, the optimum -10. Through an
  // iif's big-M row the cost 1 of its binary prices a unit of the value
  // (up to 1e7) at 1 / 1.04e7: min(|26476419 x2 + 546508 b3|, iif(b4,
  // 154039 x2, 5197239 x0)) + b4 ended OPTIMAL 1, the optimum 0.
  std::optional<UndecidedComparison> judgeUnitWeights() const {
    if (!t_.linearizedRelations || !integers_ || !(integrality_ < t_.integrality)) return std::nullopt;
    const std::uint64_t n = model_.nbVariables;
    const SparseQuadraticFunction& f = model_.objective;
    std::vector<double> cost(n, 0.0);
    for (std::uint64_t k = 0; k < f.nbLinear; ++k) {
      const std::uint64_t v = f.linearVariables[k];
      if (v < n) cost[v] += f.linearCoefficients[k];
    }
    // Each column's prices, by chains of rows: the least and the largest,
    // and the largest under the tolerance (the one judged: the least may
    // come from a chain whose price times the width is nothing).
    const double dual = libraryDual();
    const double tolerance = 10.0 * dual;
    std::vector<double> least(n, 0.0), most(n, 0.0), small(n, 0.0);
    for (std::uint64_t v = 0; v < n; ++v) {
      const double c = std::fabs(cost[v]);
      least[v] = most[v] = c;
      if (c > 0.0 && c < tolerance) small[v] = c;
    }
    // The row that set each column's judged price, for the reason given.
    std::vector<const SparseLinearConstraint*> through(n, nullptr);
    std::vector<bool> throughEquality(n, false);
    constexpr std::uint64_t kPairedRowTerms = 64;
    const auto offer = [&](std::uint64_t v, double p, const SparseLinearConstraint& row, bool equality) {
      if (!(p > 0.0) || !std::isfinite(p)) return false;
      bool changed = false;
      if (least[v] == 0.0 || p < least[v]) least[v] = p, changed = true;
      if (p > most[v]) most[v] = p, changed = true;
      if (p < tolerance && p > small[v]) {
        small[v] = p;
        through[v] = &row;
        throughEquality[v] = equality;
        changed = true;
      }
      return changed;
    };
    // One pass over a row lengthens every chain by it: a price p_i on x_i
    // gives x_j the price p_i |a_j / a_i|.
    const auto pass = [&](const SparseLinearConstraint& row, bool equality) {
      bool changed = false;
      // A price passes on from a cost or through a continuous column: an
      // integer column the search branches on stops it (x + y >= 48 beside
      // x = 743591 x0 - ... passed a cycle's products of ratios around).
      const auto priced = [&](std::uint64_t k) {
        const std::uint64_t v = row.indices[k];
        return v < n && row.coefficients[k] != 0.0 && least[v] > 0.0 && (cost[v] != 0.0 || !heldIntegral(v));
      };
      if (row.nbTerms <= kPairedRowTerms) {
        for (std::uint64_t i = 0; i < row.nbTerms; ++i) {
          if (!priced(i)) continue;
          const std::uint64_t vi = row.indices[i];
          const double ai = std::fabs(row.coefficients[i]);
          const double prices[] = {least[vi], small[vi], most[vi]};
          for (std::uint64_t j = 0; j < row.nbTerms; ++j) {
            const std::uint64_t vj = row.indices[j];
            if (j == i || vj >= n || row.coefficients[j] == 0.0 || cost[vj] != 0.0) continue;
            const double ratio = std::fabs(row.coefficients[j]) / ai;
            for (const double p : prices) changed = offer(vj, p * ratio, row, equality) || changed;
          }
        }
        return changed;
      }
      // A long row: its least and largest unit prices, the pairs not weighed
      // one by one.
      double lowUnit = std::numeric_limits<double>::infinity(), highUnit = 0.0;
      for (std::uint64_t i = 0; i < row.nbTerms; ++i) {
        if (!priced(i)) continue;
        const double ai = std::fabs(row.coefficients[i]);
        lowUnit = std::min(lowUnit, least[row.indices[i]] / ai);
        highUnit = std::max(highUnit, most[row.indices[i]] / ai);
      }
      if (!(highUnit > 0.0)) return false;
      for (std::uint64_t j = 0; j < row.nbTerms; ++j) {
        const std::uint64_t vj = row.indices[j];
        if (vj >= n || row.coefficients[j] == 0.0 || cost[vj] != 0.0) continue;
        const double a = std::fabs(row.coefficients[j]);
        changed = offer(vj, a * lowUnit, row, equality) || changed;
        changed = offer(vj, a * highUnit, row, equality) || changed;
      }
      return changed;
    };
    constexpr int kChainRows = 8;
    for (int round = 0; round < kChainRows; ++round) {
      bool changed = false;
      for (const SparseLinearEq& row : model_.linearEqs) changed = pass(row, true) || changed;
      for (const SparseLinearIneq& row : model_.linearIneqs) changed = pass(row, false) || changed;
      if (!changed) break;
    }
    for (std::uint64_t v = 0; v < n; ++v) {
      if (through[v] == nullptr || heldIntegral(v)) continue;
      const double p = small[v];
      const double w = width(v);
      if (!(p * w >= t_.primal) || !(w < kUnbounded)) continue;
      if (lowersDual(p / 10.0, [&] { return describe(*through[v], throughEquality[v]); })) continue;
      return UndecidedComparison{describe(*through[v], throughEquality[v]),
                                 "prices a unit of x" + std::to_string(v) + " at " + number(p) +
                                     ", under the dual tolerance " + number(dual) +
                                     " of the library's unscaled simplex, over a range of " + number(w)};
    }
    return std::nullopt;
  }

  // For the library, once its LPs go unscaled (as for judgeUnitWeights):
  // the prices the objective's costs pass along the rows, signed (a row
  // a_i x_i + a_j x_j + ... moves x_i by -a_j / a_i for a unit of x_j),
  // that meet at a column from two costs and nearly cancel there. Its
  // reduced cost is then their difference, which the simplex (and its
  // presolve, whose tests are relative to the costs) reads against their
  // size: a difference under ten dual tolerances of it is taken for zero,
  // and the bound misses it times the column's width. maximize -175
  // (min(2313621 x1, 25291596.5 x1) + 244289956.5 x0 - 2313621 x1) + x1
  // over x1 in [0, 1] leaves x1 the cost 404883676 against the price 175 *
  // 2313621 its min passes back, a difference of 1: the root LP ended at 0
  // and the solve OPTIMAL there, the optimum 1. An equality passes a price
  // whole, to every other column of it at once (the columns it defines are
  // substituted, as a presolve would): iif(b, 204369853 x1, 186453527 x1) -
  // 204369853 x1 + x1 maximized prices x1 at 17916325 beside the
  // -17916326 its product row passes back through t = 204369853 x1 -
  // 186453527 x1, and ended OPTIMAL 0, the optimum 5. A difference within
  // the doubles' rounding of the prices is a cancellation, not a price.
  std::optional<UndecidedComparison> judgeCancellingPrices() const {
    if (!t_.linearizedRelations || !integers_ || !(integrality_ < t_.integrality)) return std::nullopt;
    const std::vector<bool> held = heldIntegralColumns();
    const auto measured = [&](std::uint64_t v) { return width(v); };
    for (const bool lastColumn : {false, true}) {
      const PriceSubstitution prices(model_, held, lastColumn);
      if (auto u = prices.cancelling(libraryDual(), t_.primal, measured)) return u;
    }
    return std::nullopt;
  }

  // The integer columns the objective presses against rows of integer
  // terms, in a model whose rows are all linear: the column's cost pushes
  // it one way, and every row it is in bounds it that way alone, by +-1
  // beside integer columns of integral coefficients and an integral
  // constant (t >= x2 and t >= -x2 under minimize t, the epigraph of
  // |x2|; t >= a x and t >= b y, that of a max). At every optimum of a
  // relaxation the column stands on the largest of those rows' values (or
  // its own bound), so that its rounded value is the one the rounding of
  // the others gives, as for a column an equality settles. A cost within a
  // few dual tolerances of zero presses nothing: the simplex may leave the
  // column anywhere above its rows.
  void pressedAgainstRows(std::vector<bool>& settled) const {
    const bool linear = model_.minRelations.empty() && model_.maxRelations.empty() &&
                        model_.piecewiseRelations.empty() && model_.absRelations.empty() &&
                        model_.unaryRelations.empty() && model_.oddPowerRelations.empty() &&
                        model_.trigoRelations.empty() && model_.bilinearRelations.empty() &&
                        model_.productRelations.empty() && model_.comparisonRelations.empty() &&
                        model_.quadraticEqs.empty() && model_.quadraticIneqs.empty() &&
                        model_.objective.nbQuadratic == 0;
    if (!linear) return;
    std::vector<double> cost(model_.nbVariables, 0.0);
    for (std::uint64_t k = 0; k < model_.objective.nbLinear; ++k) {
      const std::uint64_t v = model_.objective.linearVariables[k];
      if (v < model_.nbVariables) cost[v] += model_.objective.linearCoefficients[k];
    }
    // -1: in an equality, or in a row that does not bound it the way its
    // cost pushes, or beside other terms than integers of integral
    // coefficients; otherwise the count of rows that bound it.
    std::vector<long> rows(model_.nbVariables, 0);
    for (const SparseLinearEq& row : model_.linearEqs) {
      for (std::uint64_t k = 0; k < row.nbTerms; ++k) {
        if (row.indices[k] < model_.nbVariables) rows[row.indices[k]] = -1;
      }
    }
    for (const SparseLinearIneq& row : model_.linearIneqs) {
      // c + sum a_k x_k <= 0: a column of coefficient -1 is bounded below
      // by the others, one of +1 above.
      bool integerTerms = integral(row.constant);
      for (std::uint64_t k = 0; k < row.nbTerms && integerTerms; ++k) {
        const std::uint64_t v = row.indices[k];
        integerTerms = v < model_.nbVariables && domain_.integer[v] && integral(row.coefficients[k]);
      }
      for (std::uint64_t k = 0; k < row.nbTerms; ++k) {
        const std::uint64_t v = row.indices[k];
        if (v >= model_.nbVariables || rows[v] < 0) continue;
        const double a = row.coefficients[k];
        const bool pressed = (cost[v] > 0.0 && a == -1.0) || (cost[v] < 0.0 && a == 1.0);
        rows[v] = integerTerms && pressed ? rows[v] + 1 : -1;
      }
    }
    for (std::uint64_t v = 0; v < model_.nbVariables; ++v) {
      if (domain_.integer[v] && rows[v] > 0 && std::fabs(cost[v]) >= 1e4 * t_.dual && integral(domain_.lowerBounds[v]) &&
          integral(domain_.upperBounds[v])) {
        settled[v] = true;
      }
    }
  }

  // The integer columns an equality settles: its constant and
  // coefficients integers, the column's +-1, every other column integer;
  // then those the objective presses against rows (pressedAgainstRows) and
  // the results of relations over them.
  std::vector<bool> settledByEquality() const {
    std::vector<bool> settled(model_.nbVariables);
    for (const SparseLinearEq& row : model_.linearEqs) {
      if (!integral(row.constant)) continue;
      bool usable = true;
      for (std::uint64_t k = 0; k < row.nbTerms && usable; ++k) {
        const std::uint64_t v = row.indices[k];
        usable = v < model_.nbVariables && domain_.integer[v] && integral(row.coefficients[k]);
      }
      if (!usable) continue;
      for (std::uint64_t k = 0; k < row.nbTerms; ++k) {
        if (std::fabs(row.coefficients[k]) == 1.0) settled[row.indices[k]] = true;
      }
    }
    pressedAgainstRows(settled);
    // So does a relation over such columns, its result the one the
    // operands' rounding gives it: t = |x2| beside x2 = 9123457 x1 -
    // 7345679 x0, both reaching 5.5e8.
    const auto fromRounding = [&](std::uint64_t v) {
      return v < model_.nbVariables && (settled[v] || (domain_.integer[v] && like_[v]));
    };
    bool grown = true;
    while (grown) {
      grown = false;
      const auto settle = [&](std::uint64_t result, bool follows) {
        if (result < model_.nbVariables && domain_.integer[result] && !settled[result] && follows) {
          settled[result] = true;
          grown = true;
        }
      };
      for (const AbsRelation& r : model_.absRelations) settle(r.result, fromRounding(r.argument));
      const auto extremum = [&](const auto& r) {
        settle(r.result, std::all_of(r.operands.begin(), r.operands.end(), fromRounding) &&
                             (!r.hasConstant() || integral(r.constant)));
      };
      for (const MinRelation& r : model_.minRelations) extremum(r);
      for (const MaxRelation& r : model_.maxRelations) extremum(r);
      for (const BilinearRelation& r : model_.bilinearRelations) {
        settle(r.result, fromRounding(r.factor1) && fromRounding(r.factor2));
      }
    }
    return settled;
  }

  // Each variable's reach, or the one its rows imply where that is
  // tighter: a row c + sum a_k x_k <= 0 (or == 0) bounds a_j x_j by -c less
  // the least the other terms take (and, for an equality, by the most), the
  // others within their reaches. One pass over the rows, in doubles: a
  // measure of magnitude, not a bound the model relies on.
  std::vector<double> impliedReaches() const {
    std::vector<double> impliedLo, impliedHi;
    impliedBounds(impliedLo, impliedHi);
    const std::uint64_t n = model_.nbVariables;
    std::vector<double> out(reach_);
    for (std::uint64_t v = 0; v < n; ++v) {
      if (!(impliedLo[v] <= impliedHi[v])) continue;  // an empty range measures nothing
      out[v] = std::min(out[v], std::max(std::fabs(impliedLo[v]), std::fabs(impliedHi[v])));
    }
    return out;
  }

  // The bounds of impliedReaches: each integer variable's range within its
  // reach, tightened by one pass over the rows.
  void impliedBounds(std::vector<double>& impliedLo, std::vector<double>& impliedHi) const {
    const std::uint64_t n = model_.nbVariables;
    std::vector<double> lo(n), hi(n);
    for (std::uint64_t v = 0; v < n; ++v) {
      lo[v] = std::max(domain_.lowerBounds[v], -reach_[v]);
      hi[v] = std::min(domain_.upperBounds[v], reach_[v]);
    }
    impliedLo = lo;
    impliedHi = hi;
    const auto bound = [&](const SparseLinearConstraint& row, bool equality) {
      // The least and the most of the row's terms, with the count of
      // unbounded ends, so that each term's own share can be taken out.
      double least = 0.0, most = 0.0;
      int leastOpen = 0, mostOpen = 0;
      for (std::uint64_t k = 0; k < row.nbTerms; ++k) {
        const std::uint64_t v = row.indices[k];
        if (v >= n) return;
        const double a = row.coefficients[k];
        const double low = a >= 0.0 ? a * lo[v] : a * hi[v];
        const double high = a >= 0.0 ? a * hi[v] : a * lo[v];
        if (std::fabs(low) < kUnbounded) least += low; else ++leastOpen;
        if (std::fabs(high) < kUnbounded) most += high; else ++mostOpen;
      }
      for (std::uint64_t k = 0; k < row.nbTerms; ++k) {
        const std::uint64_t v = row.indices[k];
        const double a = row.coefficients[k];
        if (a == 0.0 || !domain_.integer[v]) continue;
        const double low = a >= 0.0 ? a * lo[v] : a * hi[v];
        const double high = a >= 0.0 ? a * hi[v] : a * lo[v];
        const bool lowOpen = !(std::fabs(low) < kUnbounded);
        const bool highOpen = !(std::fabs(high) < kUnbounded);
        // a x_v <= -c - (least of the others).
        if (leastOpen - (lowOpen ? 1 : 0) == 0) {
          const double top = -row.constant - (least - (lowOpen ? 0.0 : low));
          if (a > 0.0) impliedHi[v] = std::min(impliedHi[v], top / a);
          if (a < 0.0) impliedLo[v] = std::max(impliedLo[v], top / a);
        }
        // a x_v >= -c - (most of the others), for an equality.
        if (equality && mostOpen - (highOpen ? 1 : 0) == 0) {
          const double bottom = -row.constant - (most - (highOpen ? 0.0 : high));
          if (a > 0.0) impliedLo[v] = std::max(impliedLo[v], bottom / a);
          if (a < 0.0) impliedHi[v] = std::min(impliedHi[v], bottom / a);
        }
      }
    };
    for (const SparseLinearEq& row : model_.linearEqs) bound(row, true);
    for (const SparseLinearIneq& row : model_.linearIneqs) bound(row, false);
  }

  // The magnitude by which the binary of term `k` of an inequality moves
  // the row once the presolve has strengthened its coefficient (its
  // "COEF" pass reduces the largest coefficient of a binary to the most by
  // which the row's other terms can violate it): the row's largest
  // activity above 0, over the ranges its rows imply, where that is less
  // than the coefficient. The row x - 1000000 y <= 0 beside x <= 400000
  // becomes x - 400000 y <= 0, whose y within the integrality tolerance
  // moves it by 0.4, short of x's unit. Only for a model before its
  // presolve: the searches judge the rows they receive, strengthened or
  // not, again.
  template <class Row>
  double strengthenedCoefficient(const Row& row, std::uint64_t k, double largestCoefficient) const {
    const double a = std::fabs(row.coefficients[k]);
    const std::uint64_t y = row.indices[k];
    if (!t_.rowsScaledExactly || a < largestCoefficient || !domain_.isBinary(y) || !std::isfinite(row.constant)) {
      return a;
    }
    if (impliedLo_.empty()) impliedBounds(impliedLo_, impliedHi_);
    double most = row.constant;
    for (std::uint64_t j = 0; j < row.nbTerms; ++j) {
      const std::uint64_t v = row.indices[j];
      if (v >= model_.nbVariables) return a;
      const double c = row.coefficients[j];
      const double lo = j == k ? 0.0 : impliedLo_[v];
      const double hi = j == k ? 1.0 : impliedHi_[v];
      if (!(lo <= hi)) return a;
      const double high = c >= 0.0 ? c * hi : c * lo;
      if (!(std::fabs(high) < kUnbounded)) return a;
      most += high;
    }
    return std::min(a, std::max(0.0, most));
  }

  // "row <terms> == <value>" (or "<="), every number exact.
  template <class Row>
  static std::string describe(const Row& row, bool equality) {
    // A row of many terms is named by its first ones and its size.
    constexpr std::uint64_t kNamedTerms = 24;
    std::string out = "row";
    for (std::uint64_t k = 0; k < row.nbTerms; ++k) {
      if (k == kNamedTerms) {
        out += " + ... (" + std::to_string(row.nbTerms) + " terms)";
        break;
      }
      const double a = row.coefficients[k];
      out += (k == 0 ? (a < 0 ? " -" : " ") : (a < 0 ? " - " : " + "));
      if (std::fabs(a) != 1.0) out += exact(std::fabs(a)) + " ";
      out += "x" + std::to_string(row.indices[k]);
    }
    return out + (equality ? " == " : " <= ") + exact(row.constant == 0.0 ? 0.0 : -row.constant);
  }

  // The width of a column's values: its bounds', or twice its reach where
  // that is tighter.
  double width(std::uint64_t v) const {
    return std::min(domain_.upperBounds[v] - domain_.lowerBounds[v], 2.0 * reach_[v]);
  }

  template <class Row>
  std::optional<UndecidedComparison> judgeRow(const Row& row, bool equality) const {
    if (std::isnan(row.constant) || row.nbTerms == 0) return std::nullopt;
    double activity = std::fabs(row.constant);
    bool exact = integral(row.constant);
    bool bounded = std::isfinite(row.constant);
    double largestIntegerCoefficient = 0.0;
    double largestCoefficient = 0.0;
    double smallestCoefficient = std::numeric_limits<double>::infinity();
    for (std::uint64_t k = 0; k < row.nbTerms; ++k) {
      const std::uint64_t v = row.indices[k];
      if (v >= model_.nbVariables) continue;
      const double a = std::fabs(row.coefficients[k]);
      const double r = reach_[v];
      if (a != 0.0 && a <= t_.negligibleCoefficient && !(a * r < t_.primal)) {
        return UndecidedComparison{describe(row, equality), "the LP/MIP library takes the coefficient " + number(a) +
                                                                " of x" + std::to_string(v) + " for zero, a term of up to " +
                                                                number(a * r)};
      }
      if (!(r < kUnbounded)) {
        bounded = false;
      } else {
        activity += a * r;
      }
      if (a != 0.0) {
        largestCoefficient = std::max(largestCoefficient, a);
        smallestCoefficient = std::min(smallestCoefficient, a);
      }
      if (domain_.integer[v]) largestIntegerCoefficient = std::max(largestIntegerCoefficient, a);
      if (!like_[v] || !integral(a)) exact = false;
    }
    // A row over a column without bound is judged by its constant alone:
    // at a point where it binds its terms sum to the constant, whose
    // rounding they carry whatever else they reach (its bounded terms'
    // ranges may be stand-ins, an unbounded integer's 2^63). x - y + b >=
    // 8e28 over free x and y went to the library unjudged, and its simplex,
    // whose test of the row at a point is decided by a rounding of 1e13,
    // proved the feasible model (x - y = 8e28) infeasible.
    if (!bounded) activity = std::fabs(row.constant);
    if (bounded || !exact) {
      if (bounded && exact) {
        if (activity > kExactIntegers) {
          return UndecidedComparison{describe(row, equality), "integer activity up to " + number(activity) +
                                                        ", past 2^53 where its sums are not exact"};
        }
      } else if (integers_ && (!t_.rowsScaledExactly || largestIntegerCoefficient > 0.0)) {
        // The row's units: those the scaling may still bring it to, or
        // those the library receives it in.
        const double scale = t_.rowsScaledExactly             ? largestIntegerCoefficient
                             : t_.rowsAsTheLibraryScalesThem ? 1.0 / libraryRowScale(row.coefficients, row.constant)
                                                             : 1.0;
        const double error = static_cast<double>(row.nbTerms + 1) * kUnitRoundoff * activity / scale;
        // A row whose coefficients span more than 2^10 is one the
        // library's simplex solves at its own accuracy, not the sum's: a
        // wider test does not bring its points back.
        const bool evenCoefficients = largestCoefficient <= kEvenCoefficientSpan * smallestCoefficient;
        const double resolution = evenCoefficients ? 3.0 * kUnitRoundoff * activity / scale : t_.primal;
        if (!holdsRounding(error, resolution, [&] { return describe(row, equality); })) {
          return UndecidedComparison{describe(row, equality), "activity up to " + number(activity) + ": its rounding error " +
                                                        number(error) + " reaches the primal tolerance " +
                                                        number(t_.primal) + raiseText(resolution)};
        }
      }
    }
    return judgeSlip(row, equality, largestCoefficient);
  }

  // The lattice step of integer coefficients: their greatest common
  // divisor, over the coefficients in units of the smallest power of two
  // that makes them all whole (0.5 x + 0.75 y steps by 0.25); 0 when no
  // such units within 2^53 exist.
  static double latticeStep(const std::vector<double>& coefficients) {
    double unit = 1.0;
    const auto whole = [&](double u) {
      return std::all_of(coefficients.begin(), coefficients.end(),
                         [u](double a) { return integral(a / u) && a / u <= kExactIntegers; });
    };
    while (!whole(unit)) {
      unit *= 0.5;
      if (unit < 0x1p-40) return 0.0;
    }
    std::uint64_t g = 0;
    for (const double a : coefficients) {
      std::uint64_t b = static_cast<std::uint64_t>(a / unit);
      while (b != 0) {
        const std::uint64_t r = g % b;
        g = b;
        b = r;
      }
    }
    return static_cast<double>(g) * unit;
  }

  // An integer column whose coefficient times the integrality tolerance
  // reaches a whole step of the row's other integer terms. In a row of
  // integer terms only the step is their lattice's, the greatest common
  // divisor of their coefficients, the slipping one's with them (3 x + 2 y
  // steps by 1, not 2: 1000000 z + 3 x + 2 y == 5 at z = 1e-6 holds
  // 3 x + 2 y = 4, which the rounding of z leaves 1 short); a row with
  // continuous terms, or of other coefficients, steps by the smallest of
  // them. A term whose whole range moves the row by less than
  // the primal tolerance takes no step the row's test sees: the slip lands
  // on the row's other terms as it would without it (x0 - 2.76e-9 x1 + ...
  // == 0, x1 in [-1, 1], is judged as x0 + ... == 0, whose other steps are
  // 0.5 and more). A binary's coefficient is the one the presolve may
  // strengthen it to.
  // Beside the slipping column a second one slips too, by its own
  // integrality tolerance, and the row by the primal one: a big-M of 999999
  // beside x <= 999999 takes y = 1e-6 with x = 0.999999, both integral by
  // the test, which the rounding turns into x = 1 at y = 0; the second is
  // the next largest integer coefficient, at least the step.
  // Where the tolerances allow it (`integralityFloor`), the integrality
  // tolerance is lowered under the step instead: a knapsack weight of 1e9
  // beside a weight of 1 is decided at 5e-10.
  template <class Row>
  std::optional<UndecidedComparison> judgeSlip(const Row& row, bool equality, double largestCoefficient) const {
    double largest = 0.0;
    double second = 0.0;
    std::uint64_t slipping = model_.nbVariables;
    std::vector<double> steps;
    double smallest = std::numeric_limits<double>::infinity();
    bool others = false;
    bool mixed = false;
    // The row's constant with its fixed columns' terms, where every
    // coefficient stays as written (a strengthened one moves the constant
    // too): the bound the integer terms' lattice is measured from.
    double offset = std::isfinite(row.constant) ? row.constant : std::numeric_limits<double>::quiet_NaN();
    for (std::uint64_t k = 0; k < row.nbTerms; ++k) {
      const std::uint64_t v = row.indices[k];
      if (v < model_.nbVariables && !like_[v] && std::fabs(row.coefficients[k]) * width(v) >= t_.primal) mixed = true;
      if (v >= model_.nbVariables || !like_[v]) continue;
      const double a = equality ? std::fabs(row.coefficients[k]) : strengthenedCoefficient(row, k, largestCoefficient);
      if (a != std::fabs(row.coefficients[k])) offset = std::numeric_limits<double>::quiet_NaN();
      if (domain_.lowerBounds[v] == domain_.upperBounds[v]) offset += row.coefficients[k] * domain_.lowerBounds[v];
      if (a == 0.0) continue;
      const bool slips = domain_.integer[v] && domain_.lowerBounds[v] != domain_.upperBounds[v];
      if (slips && a > largest) {
        second = largest;
        largest = a;
        slipping = v;
      } else if (slips && a > second) {
        second = a;
      }
      if (std::fabs(row.coefficients[k]) * width(v) < t_.primal) continue;
      steps.push_back(a);
      smallest = std::min(smallest, a);
    }
    if (slipping == model_.nbVariables) return std::nullopt;
    // The slipping column's own term is no other term: the row needs one.
    for (std::uint64_t k = 0; k < row.nbTerms && !others; ++k) {
      const std::uint64_t v = row.indices[k];
      if (v >= model_.nbVariables || v == slipping || !like_[v]) continue;
      others = std::fabs(row.coefficients[k]) * width(v) >= t_.primal && row.coefficients[k] != 0.0;
    }
    if (!others) return std::nullopt;
    // A row with continuous terms has no lattice: its integer terms are
    // judged by the smallest of their steps. Their greatest common divisor
    // would be that of coefficients the presolve strengthens to fractions
    // (a facility's fixed charge 5800 to 4166.0166621 beside 3500 and 2500,
    // a common divisor of 9e-12), which no slip passes.
    // The lattice is measured from the row's bound: a rounded point fails
    // the row only where its activity reaches the first lattice value past
    // the bound, which a bound off the coefficients' lattice brings nearer
    // than a whole step (-547030550 x0 - 1095872576 x1 <= -8219950059 steps
    // by 2 and misses its bound by 1 at x1 = 8, which 9.1e-10 of x1 buys: at
    // the tolerance 1.18e-9 that step of 2 allowed, the library took x1 = 8
    // + 9.1e-10 for integral, its point rounded failed the row and the
    // feasible model was proven infeasible). An equality also counts the
    // last lattice value within the bound. Only that distance counts, not a
    // common divisor with the bound: 435 x0 + 797 x1 + ... <= 1500.009 is
    // failed only at 1501, 0.991 past it.
    const double coefficientLattice = mixed ? 0.0 : latticeStep(steps);
    double lattice = coefficientLattice;
    if (lattice > 0.0 && std::isfinite(offset) && offset != 0.0) {
      const double bound = -offset;
      const double within = lattice * std::floor(bound / lattice);
      const double up = within + lattice - bound;
      const double down = bound - within;
      const double toBound = equality && down > 0.0 ? std::min(down, up) : up;
      if (toBound > 0.0 && toBound < lattice) lattice = toBound;
    }
    const double step = lattice > 0.0 ? std::min(lattice, smallest) : smallest;
    const double secondSlip = std::max(second, step);
    // The library holds the row, divided by its exact power of two, to its
    // primal tolerance: in the row's own units that is the tolerance over
    // the factor (0.052 on a row of 1e9 beside 1, brought to 1907 beside
    // 1.9e-6).
    const double primal = t_.rowsAsTheLibraryScalesThem || t_.rowsScaledExactly
                              ? t_.primal / libraryRowScale(row.coefficients, row.constant)
                              : t_.primal;
    holdSlipping(slipping, (largest + secondSlip) * t_.integrality + primal >= step);
    noteBoundSlip((step - primal) / (largest + secondSlip), row, equality);
    const auto where = [&] { return describe(row, equality); };
    if ((largest + secondSlip) * integrality_ + primal >= step) {
      if (step > primal && lowersIntegrality((step - primal) / (largest + secondSlip), where)) return std::nullopt;
      return UndecidedComparison{describe(row, equality),
                                 "x" + std::to_string(slipping) + " within the integrality tolerance " +
                                     number(integrality_) + " moves the row by " + number(largest * integrality_) +
                                     ", a whole step (" + number(step) + ") of another integer term"};
    }
    if (!mixed || !t_.linearizedRelations) return std::nullopt;
    // Beside continuous terms, the slip is theirs to take: a point within
    // the tolerance of integral moves them by it once rounded. Where the
    // integer terms' own lattice steps by more than the primal tolerance,
    // a slip under that step leaves them where the other rows want them
    // on the lattice's values (the kink of an abs at 0); a slip past it
    // moves them a whole step off, which the relaxation bought at no cost.
    // maximize -1.5 x1 - |134005418 x1 - 134005417.5 x2 ... - 134005418
    // x0|: the integer terms step by 0.5, and the library took x2 = 1 +
    // 3.7e-9 for integral with the abs at 0, its point rounded at 0.5, and
    // closed the root there, 1 where 1.5 is the optimum at x2 = 0. A
    // lattice no finer than the primal tolerance is no step any value
    // reads (the presolve's fixed charges strengthened to fractions have a
    // common divisor of 9e-12). The row's own test takes no part: the
    // continuous terms, not its residual, take the slip.
    const double integerLattice = latticeStep(steps);
    if (!(integerLattice > t_.primal) || !(integerLattice < step)) return std::nullopt;
    const double latticeSlip = std::max(second, integerLattice);
    noteBoundSlip(integerLattice / (largest + latticeSlip), row, equality);
    if ((largest + latticeSlip) * integrality_ < integerLattice) return std::nullopt;
    if (lowersIntegrality(integerLattice / (largest + latticeSlip), where)) return std::nullopt;
    return UndecidedComparison{describe(row, equality),
                               "x" + std::to_string(slipping) + " within the integrality tolerance " +
                                   number(integrality_) + " moves the row by " + number(largest * integrality_) +
                                   ", a whole step (" + number(integerLattice) +
                                   ") of its integer terms' lattice, which its continuous terms take up"};
  }

  // The objective, in a model with integers: its value at a point is
  // computed to within its rounding error (n + 1) u A (A its activity, the
  // sum of |c| and of every term's largest magnitude); a term whose whole
  // range stays below that error is one the objective cannot resolve: the
  // bounds the search derives from the objective's values (slices of its
  // range probed, a cutoff) then fix the term's columns by the rounding,
  // not by the model. An objective of integer terms computed exactly
  // (activity up to 2^53) is decided.
  std::optional<UndecidedComparison> judgeObjective() const {
    const SparseQuadraticFunction& f = model_.objective;
    if (!integers_ || std::isnan(f.constant)) return std::nullopt;
    double activity = std::fabs(f.constant);
    bool exact = integral(f.constant);
    double smallestRange = std::numeric_limits<double>::infinity();
    std::uint64_t smallest = model_.nbVariables;
    for (std::uint64_t k = 0; k < f.nbLinear; ++k) {
      const std::uint64_t v = f.linearVariables[k];
      if (v >= model_.nbVariables) continue;
      const double a = std::fabs(f.linearCoefficients[k]);
      if (!(reach_[v] < kUnbounded)) return std::nullopt;
      activity += a * reach_[v];
      if (!like_[v] || !integral(a)) exact = false;
      // A column whose range lies within the primal tolerance of its own
      // magnitude is fixed for every test of the library: what a cutoff
      // cuts of it no row can tell (a propagation under a reached value
      // leaves an overtime column 1.4e-14 wide at 72).
      const double width = domain_.upperBounds[v] - domain_.lowerBounds[v];
      if (width <= t_.primal * std::max(1.0, reach_[v])) continue;
      const double range = a * width;
      if (range > 0.0 && range < smallestRange) {
        smallestRange = range;
        smallest = v;
      }
    }
    for (std::uint64_t k = 0; k < f.nbQuadratic; ++k) {
      const std::uint64_t i = f.quadFirst[k];
      const std::uint64_t j = f.quadSecond[k];
      if (i >= model_.nbVariables || j >= model_.nbVariables) continue;
      if (!(reach_[i] < kUnbounded) || !(reach_[j] < kUnbounded)) return std::nullopt;
      activity += std::fabs(f.quadCoefficients[k]) * reach_[i] * reach_[j];
      exact = false;
    }
    if ((exact && activity <= kExactIntegers) || smallest == model_.nbVariables) return std::nullopt;
    const double error = static_cast<double>(f.nbLinear + f.nbQuadratic + 1) * kUnitRoundoff * activity;
    if (!(error < smallestRange)) {
      return UndecidedComparison{"the objective", "activity up to " + number(activity) + ": its rounding error " +
                                                      number(error) + " reaches the whole range " +
                                                      number(smallestRange) + " of its term in x" +
                                                      std::to_string(smallest)};
    }
    return std::nullopt;
  }

  // Whether the search the tolerances stand for holds v to integral
  // values: an integer column, except, for the LP/MIP library, one the
  // presolve found implied, which the library receives as a continuous
  // column and may take at any fraction. In iif(b0 && b1, x2, x3), the
  // product x6 = x4 x5 of the binary x4 and the implied integer x5 = x2 -
  // x3 of 3037000496 to 3037000502 went to the library over continuous x5
  // and x6: the simplex bought 6 units of x6 with x4 1.98e-9 past its
  // bound (within the primal tolerance, inside which the library reads x4
  // as integral), the point rounded back to x4 = 1 fell 6 units short and
  // the node was closed at it, 3 below the optimum, and the solve ended
  // OPTIMAL there.
  bool heldIntegral(std::uint64_t v) const {
    if (!domain_.integer[v]) return false;
    return !t_.linearizedRelations || v >= model_.impliedInteger.size() || !model_.impliedInteger[v] ||
           heldByGate(v);
  }
  // The dual tolerance the library's simplex is given for the model: the
  // tolerances', or the smaller one the band of a comparison asks (which
  // gateClaims keeps in the model for the library's solves).
  double libraryDual() const {
    double d = t_.dual;
    if (model_.libraryDualTolerance > 0.0) d = std::min(d, model_.libraryDualTolerance);
    if (loweredDual_ > 0.0) d = std::min(d, loweredDual_);
    if ((bandedComparison(model_) != nullptr || model_.windowRows) && d > kBandDualTolerance) d = kBandDualTolerance;
    return d;
  }
  std::vector<bool> heldIntegralColumns() const {
    std::vector<bool> held(model_.nbVariables);
    for (std::uint64_t v = 0; v < model_.nbVariables; ++v) held[v] = heldIntegral(v);
    return held;
  }

  // The magnitudes a relation links: its values' reaches and the constant
  // `c`, the two largest of them, and whether one is an unfixed continuous
  // value; `bounded` false when one is unbounded (nothing is judged then).
  struct Linked {
    double largest = 0.0;
    double second = 0.0;
    bool bounded = true;
    bool continuous = false;
  };
  Linked linked(const std::vector<std::uint64_t>& values, double c) const {
    Linked l;
    l.largest = std::isfinite(c) ? std::fabs(c) : 0.0;
    for (const std::uint64_t v : values) {
      if (v >= model_.nbVariables) continue;
      const double r = reach_[v];
      if (!(r < kUnbounded)) {
        l.bounded = false;
        return l;
      }
      l.continuous = l.continuous || (!heldIntegral(v) && domain_.lowerBounds[v] != domain_.upperBounds[v]);
      if (r > l.largest) {
        l.second = l.largest;
        l.largest = r;
      } else if (r > l.second) {
        l.second = r;
      }
    }
    return l;
  }

  // Whether the rows a relation's relaxation writes over `values` are
  // computed exactly at every integral point: every value integer-like, of
  // integral bounds (the big-Ms and secants are bound differences), and the
  // rows' activity, `activity` at most, below 2^53. The caller says whether
  // the relation's rows have integral coefficients at integral bounds.
  bool exactRows(const std::vector<std::uint64_t>& values, double activity) const {
    if (!(activity < kExactIntegers)) return false;
    for (const std::uint64_t v : values) {
      if (v >= model_.nbVariables || !like_[v] || !integral(domain_.lowerBounds[v]) ||
          !integral(domain_.upperBounds[v]) || !(reach_[v] < kUnbounded)) {
        return false;
      }
    }
    return true;
  }

  // A relation linking `values`, of whose rows each is a two-term row of
  // two of them (and the constant `c`). `exact`: its rows are computed
  // exactly at every integral point (exactRows), so that their magnitude
  // alone decides nothing against them, as for integer rows (item 2).
  std::optional<UndecidedComparison> judgeLinked(const std::string& what, const std::vector<std::uint64_t>& values,
                                                 double c, bool exact = false) const {
    const Linked l = linked(values, c);
    if (!l.bounded) return std::nullopt;
    const double largest = l.largest;
    const double activity = largest + l.second;
    const double error = 3.0 * kUnitRoundoff * activity;
    if (integers_ && error >= t_.primal && !exact && !hiddenOnly_) {
      return UndecidedComparison{what, "links values up to " + number(largest) + ": the rounding error " +
                                           number(error) + " of its rows reaches the primal tolerance " +
                                           number(t_.primal)};
    }
    if (t_.linearizedRelations && largest * integrality_ >= 1.0 &&
        !lowersIntegrality(1.0 / largest, [&] { return what; })) {
      return UndecidedComparison{what, "links values up to " + number(largest) +
                                           ": a big-M of that size within the integrality tolerance " +
                                           number(integrality_) + " lets a whole unit through"};
    }
    return std::nullopt;
  }

  // The same whole unit let through by the primal tolerance: an integer
  // column a branch fixed at its bound is left off it by the simplex within
  // that tolerance, and the library's integrality test reads it at its
  // bound (a big-M of 1e8 turns 1e-7 into 10 units).
  std::optional<UndecidedComparison> judgeUnitSlip(const std::string& what, const std::vector<std::uint64_t>& values,
                                                   double c) const {
    if (!t_.linearizedRelations || !integers_) return std::nullopt;
    const Linked l = linked(values, c);
    if (!l.bounded || !(l.largest * libraryPrimal() >= 1.0)) return std::nullopt;
    if (lowersPrimal(1.0 / l.largest, [&] { return what; })) return std::nullopt;
    return UndecidedComparison{what, "links values up to " + number(l.largest) +
                                         ": a big-M of that size within the primal tolerance " +
                                         number(libraryPrimal()) + " lets a whole unit through" + slipText()};
  }

  // The rows the library's linearization writes for a relation linking
  // `values` (and the constant `c`), one of them continuous, hold big-Ms up
  // to the two largest magnitudes together: a binary the library takes as
  // integral within its integrality tolerance moves them by that much
  // times the tolerance. Where that passes the primal tolerance, a node
  // whose relaxation buys a small miss of the rounded binary (a continuous
  // value may miss by any amount) is taken as integral, the library's check
  // of the rounded point fails and the node is dropped unsearched (b = 1
  // missing a bound by 4.6e-6, which a big-M of 432 buys at b = 1 -
  // 1.06e-8, left the model proven infeasible). Over integers alone a miss
  // is a whole unit, which the rule above keeps.
  // `binary`, a comparison's result, is the one binary its rows hold: the
  // tolerance is lowered under the leak only where that binary is held by
  // the library's integrality test alone (heldByIntegralityAlone); the
  // selectors of a min or max, which their choice row ties, never are.
  std::optional<UndecidedComparison> judgeLeak(const std::string& what, const std::vector<std::uint64_t>& values,
                                               double c, std::uint64_t binary = kNoBinary) const {
    if (!t_.linearizedRelations || !integers_) return std::nullopt;
    const Linked l = linked(values, c);
    const double largest = l.largest;
    const double activity = largest + l.second;
    if (!l.bounded || !l.continuous) return std::nullopt;
    const auto where = [&] { return what; };
    const bool held = heldByIntegralityAlone(binary);
    if (activity * integrality_ >= t_.primal && !(held && lowersIntegrality(t_.primal / activity, where))) {
      return UndecidedComparison{what, "links values up to " + number(largest) + ": a big-M of " + number(activity) +
                                           " within the integrality tolerance " + number(integrality_) +
                                           " moves its rows past the primal tolerance " + number(t_.primal)};
    }
    // A comparison's binary the library fixed by a branch slips off its
    // bound by the primal tolerance; its big-M must keep that slip under
    // the comparison's band.
    if (binary == kNoBinary || binary >= model_.nbVariables) return std::nullopt;
    const double band = toleranceSlack(c, 1e-6);
    if (activity * libraryPrimal() < band || (held && lowersPrimal(band / activity, where))) return std::nullopt;
    return UndecidedComparison{what, "links values up to " + number(largest) + ": a big-M of " + number(activity) +
                                         " within the primal tolerance " + number(libraryPrimal()) +
                                         " moves its value past its band " + number(band) + slipText()};
  }

  // Whether the library holds the binary `v` to an integer by its
  // integrality test alone: v is the result of one relation (the
  // comparison whose big-Ms are judged), the operand of none, and in no
  // row. A row ties it to its other terms and holds only their sum, to the
  // primal tolerance: in x4 + x5 == 1 (the two sides of max(b, x) != x,
  // their rows d >= 2e-6 - 64.000002 (1 - x5) and d <= -2e-6 + 136 (1 -
  // x4)), the library's simplex left x5 at 1 - 3.1e-8 with x4 at 0, read
  // x5 as integral once its branch fixed it (its bound, too, is held to the
  // primal tolerance), and the big-M bought d = 0 across the band; the
  // point rounded was infeasible and the node was dropped with the
  // optimum 0.999998 (maximize x bounded at -1e-6), whatever the
  // integrality tolerance, which that binary never meets. The choice row
  // of a min or max ties its selectors the same way. Such a binary slips by
  // the primal tolerance, and a leak or band that asks a smaller slip is
  // not decided by lowering the tolerance.
  bool heldByIntegralityAlone(std::uint64_t v) const {
    if (v >= model_.nbVariables || !domain_.integer[v]) return false;
    if (uses_.empty()) uses_ = countUses();
    return uses_[v] == 1;
  }

  // How many rows and relations name each variable (a relation's result
  // and its operands, a row's terms, each counted once per row or
  // relation).
  std::vector<std::uint32_t> countUses() const {
    const std::uint64_t n = model_.nbVariables;
    std::vector<std::uint32_t> uses(n, 0);
    std::vector<std::uint64_t> seen(n, 0);
    std::uint64_t stamp = 0;
    const auto count = [&](std::uint64_t v) {
      if (v < n && seen[v] != stamp) {
        seen[v] = stamp;
        ++uses[v];
      }
    };
    for (const SparseLinearEq& row : model_.linearEqs) {
      ++stamp;
      for (std::uint64_t k = 0; k < row.nbTerms; ++k) count(row.indices[k]);
    }
    for (const SparseLinearIneq& row : model_.linearIneqs) {
      ++stamp;
      for (std::uint64_t k = 0; k < row.nbTerms; ++k) count(row.indices[k]);
    }
    const auto quadratic = [&](const SparseQuadraticFunction& row) {
      ++stamp;
      for (std::uint64_t k = 0; k < row.nbLinear; ++k) count(row.linearVariables[k]);
      for (std::uint64_t k = 0; k < row.nbQuadratic; ++k) {
        count(row.quadFirst[k]);
        count(row.quadSecond[k]);
      }
    };
    for (const SparseQuadraticEq& row : model_.quadraticEqs) quadratic(row);
    for (const SparseQuadraticIneq& row : model_.quadraticIneqs) quadratic(row);
    const auto extremum = [&](const auto& r) {
      ++stamp;
      count(r.result);
      for (const std::uint64_t v : r.operands) count(v);
    };
    for (const MinRelation& r : model_.minRelations) extremum(r);
    for (const MaxRelation& r : model_.maxRelations) extremum(r);
    const auto binary = [&](const BinaryConstraint& r) {
      ++stamp;
      count(r.argument);
      count(r.result);
    };
    for (const PiecewiseRelation& r : model_.piecewiseRelations) binary(r);
    for (const AbsRelation& r : model_.absRelations) binary(r);
    for (const UnaryRelation& r : model_.unaryRelations) binary(r);
    for (const OddPowerRelation& r : model_.oddPowerRelations) binary(r);
    for (const TrigoRelation& r : model_.trigoRelations) binary(r);
    for (const ProductRelation& r : model_.productRelations) binary(r);
    for (const ComparisonRelation& r : model_.comparisonRelations) binary(r);
    for (const BilinearRelation& r : model_.bilinearRelations) {
      ++stamp;
      count(r.factor1);
      count(r.factor2);
      count(r.result);
    }
    return uses;
  }

  // A comparison relation over a continuous value, linearized: its big-M
  // rows tie the value's distance from the threshold to the binary, so that
  // a binary the library takes as integral within its integrality
  // tolerance moves the value by that tolerance times the distance. Where
  // that reaches the relation's band (2e-6 at magnitude 1), the library
  // reads either side anywhere, and its cuts, cut from rows of such
  // scales, exclude points of the model (a band of 2e-6 beside a distance
  // of 817 was proven infeasible).
  std::optional<UndecidedComparison> judgeBand(const ComparisonRelation& r) const {
    if (!t_.linearizedRelations || r.argument >= model_.nbVariables || domain_.integer[r.argument]) {
      return std::nullopt;
    }
    const double lo = domain_.lowerBounds[r.argument];
    const double hi = domain_.upperBounds[r.argument];
    const double distance = std::max(std::fabs(lo - r.threshold), std::fabs(hi - r.threshold));
    if (!std::isfinite(distance)) return std::nullopt;
    const double band = toleranceSlack(r.threshold, 1e-6);
    const auto where = [&] { return "relation " + r.toString(); };
    const bool held = heldByIntegralityAlone(r.result);
    if (distance * integrality_ >= band && !(held && lowersIntegrality(band / distance, where))) {
      return UndecidedComparison{"relation " + r.toString(),
                                 "a big-M of " + number(distance) + " within the integrality tolerance " +
                                     number(integrality_) + " moves its value past its band " + number(band)};
    }
    if (distance * libraryPrimal() < band || (held && lowersPrimal(band / distance, where))) return std::nullopt;
    return UndecidedComparison{"relation " + r.toString(),
                               "a big-M of " + number(distance) + " within the primal tolerance " +
                                   number(libraryPrimal()) + " moves its value past its band " + number(band) +
                                   slipText()};
  }

  // A comparison the presolve settled into a bound of its continuous value
  // at the band's edge: the bound keeps the band's scale, and the big-Ms
  // of the relations that compute the value, of its reach, move it past the
  // bound as they would move the comparison's own rows (an absolute value
  // bounded 3e-6 from 0, computed through big-Ms of 10, let the library
  // prove the optimum's side infeasible).
  std::optional<UndecidedComparison> judgeSettledBand() const {
    if (!t_.linearizedRelations || !integers_ || !(model_.settledBandReach * integrality_ >= 1.0)) {
      return std::nullopt;
    }
    return UndecidedComparison{"relation " + model_.settledBandRelation + ", settled by the presolve",
                               "its value reaches " + number(model_.settledBandReach) +
                                   " widths of its band from the threshold: a big-M of that reach within the "
                                   "integrality tolerance " +
                                   number(integrality_) + " moves it past the bound at the band's edge"};
  }

  // The rows of a rounding of a continuous value (floor, ceil, round) hold
  // it within its band (1e-6) of the rounding's integer: the library's
  // integrality tolerance moves that integer, or a binary of a big-M that
  // computes the value, across the whole band. A node whose relaxation
  // sits there is taken as integral, its point fails the library's own
  // check once rounded and the node is dropped unsearched; the cuts the
  // library derives from rows at the band's scale cut feasible points off
  // (a floor of an iif over a binary proven at 35 below its optimum).
  std::optional<UndecidedComparison> judgeWindowRows() const {
    if (!t_.linearizedRelations || !integers_ || !model_.windowRows) return std::nullopt;
    return UndecidedComparison{"the rows of a rounding of a continuous value",
                               "they hold it within its band of 1e-06 of an integer, which the integrality "
                               "tolerance " +
                                   number(integrality_) + " moves across"};
  }

  // Whether a relation over `values` is judged: always, but where only
  // those whose rows hide what they leave undecided are (runHiddenByRows),
  // one that links an unfixed value no equality of integer terms makes
  // integral.
  bool judged(const std::vector<std::uint64_t>& values) const {
    if (!hiddenOnly_) return true;
    return std::any_of(values.begin(), values.end(), [&](std::uint64_t v) {
      return v < model_.nbVariables && !like_[v] && domain_.lowerBounds[v] != domain_.upperBounds[v];
    });
  }

  std::optional<UndecidedComparison> judgeRelations() const {
    // The model's own marks are judged on its rows again.
    if (!hiddenOnly_) {
      if (auto u = judgeSettledBand()) return u;
      if (auto u = judgeWindowRows()) return u;
    }
    // Which relations' rows have integral coefficients at integral bounds
    // and constant (exactRows then decides them): a min or max without a
    // constant (z beside each operand, by +-1, and its big-Ms, the
    // differences of the bounds), or one whose integral constant the
    // linearization writes (the own search's secant of min(x, c) over
    // [L, U] has the slope (c - L) / (U - L)); an abs linearized (+-1 and
    // big-Ms of twice the bounds), or over an argument of one sign (the own
    // search's secant of |x| over [-2e8, 3e8] has the slope 0.2); a
    // comparison of an integer column linearized (its rows read x >= t as
    // x - t >= 0 and x < t as x - t + 1 <= 0 at an integer t, a strict
    // comparison of integers exactly, with big-Ms of the bounds); a product
    // of integer columns (McCormick's rows, and the big-Ms of a binary
    // factor, have the bounds for coefficients), its activity the
    // result's reach and three products of the factors' reaches.
    const bool linearized = t_.linearizedRelations || t_.secantsJudgedApart;
    const auto extremum = [&](const auto& r) -> std::optional<UndecidedComparison> {
      std::vector<std::uint64_t> values = r.operands;
      values.push_back(r.result);
      if (!judged(values)) return std::nullopt;
      const std::string what = "relation " + r.toString();
      double largest = 0.0;
      for (const std::uint64_t v : values) largest = std::max(largest, v < model_.nbVariables ? reach_[v] : 0.0);
      const bool integralRows = !r.hasConstant() || (linearized && integral(r.constant));
      const double activity = 4.0 * std::max(largest, r.hasConstant() ? std::fabs(r.constant) : 0.0);
      const bool exact = integralRows && exactRows(values, activity);
      if (auto u = judgeLinked(what, values, r.constant, exact)) return u;
      return judgeLeak(what, values, r.constant);
    };
    for (const MinRelation& r : model_.minRelations) {
      if (auto u = extremum(r)) return u;
    }
    for (const MaxRelation& r : model_.maxRelations) {
      if (auto u = extremum(r)) return u;
    }
    for (const AbsRelation& r : model_.absRelations) {
      if (!judged({r.argument, r.result})) continue;
      const std::string what = "relation " + r.toString();
      const bool integralRows = r.argument < model_.nbVariables &&
                                (linearized || domain_.lowerBounds[r.argument] >= 0.0 ||
                                 domain_.upperBounds[r.argument] <= 0.0);
      const double activity =
          r.argument < model_.nbVariables && r.result < model_.nbVariables ? 4.0 * (reach_[r.argument] + reach_[r.result]) : 0.0;
      const bool exact = integralRows && exactRows({r.argument, r.result}, activity);
      if (auto u = judgeLinked(what, {r.argument, r.result}, 0.0, exact)) return u;
      if (auto u = judgeLeak(what, {r.argument, r.result}, 0.0)) return u;
      if (auto u = judgeUnitSlip(what, {r.argument, r.result}, 0.0)) return u;
    }
    for (const ComparisonRelation& r : model_.comparisonRelations) {
      if (!judged({r.argument})) continue;
      const std::string what = "relation " + r.toString();
      const bool integralRows = linearized && r.argument < model_.nbVariables && domain_.integer[r.argument] &&
                                std::isfinite(r.threshold);
      const double activity = integralRows ? 4.0 * (reach_[r.argument] + std::fabs(r.threshold) + 1.0) : 0.0;
      const bool exact = integralRows && exactRows({r.argument}, activity);
      if (auto u = judgeLinked(what, {r.argument}, r.threshold, exact)) return u;
      if (auto u = judgeBand(r)) return u;
      if (auto u = judgeLeak(what, {r.argument}, r.threshold, r.result)) return u;
      if (auto u = judgeUnitSlip(what, {r.argument}, r.threshold)) return u;
    }
    for (const BilinearRelation& r : model_.bilinearRelations) {
      const std::string what = "relation " + r.toString();
      const std::vector<std::uint64_t> values = {r.factor1, r.factor2, r.result};
      if (!judged(values)) continue;
      // The factors integer columns: the own search writes McCormick's rows
      // at each node's bounds, which stay integral only for those.
      const bool known = r.factor1 < model_.nbVariables && r.factor2 < model_.nbVariables &&
                         r.result < model_.nbVariables && domain_.integer[r.factor1] && domain_.integer[r.factor2];
      const double activity = known ? reach_[r.result] + 3.0 * reach_[r.factor1] * reach_[r.factor2] : 0.0;
      const bool exact = known && exactRows(values, activity);
      if (auto u = judgeLinked(what, values, 0.0, exact)) return u;
      if (auto u = judgeLeak(what, values, 0.0)) return u;
      if (auto u = judgeUnitSlip(what, values, 0.0)) return u;
    }
    return std::nullopt;
  }

  // Whether the library's primal test can hold a rounding error of
  // `error`: below the primal tolerance; or, where only the sum of many
  // terms reaches it (`resolution`, the rounding of the few operations a
  // single value of the row takes, stays below it), below half the
  // tolerance it may be raised to, which is then asked (twice the error,
  // so that every point the row holds passes the library's test with
  // room). Values the doubles cannot resolve to the tolerance are not
  // helped by a wider test: the engine's propagation and roundings work at
  // the same resolution.
  template <class Where>
  bool holdsRounding(double error, double resolution, const Where& where) const {
    if (error < t_.primal) {
      if (error > heldRounding_) {
        heldRounding_ = error;
        heldRoundingBy_ = where();
      }
      return true;
    }
    if (!(resolution < t_.primal) || !(2.0 * error <= t_.raisablePrimal)) return false;
    if (2.0 * error > raised_) {
      raised_ = 2.0 * error;
      raisedBy_ = where();
    }
    return true;
  }

  std::string raiseText(double resolution) const {
    return t_.raisablePrimal > t_.primal && resolution < t_.primal ? " and exceeds half of " + number(t_.raisablePrimal) + ", the most it may be raised to"
                                         : std::string();
  }

  // Whether the integrality tolerance may be lowered to `needed` (the
  // largest under which the comparison `where` names is decided, which it
  // must stay below): to a hair under it, where that keeps to the floor;
  // the comparisons judged before stay decided, every one of them only
  // easier at a smaller tolerance, and those after are judged at it.
  template <class Where>
  bool lowersIntegrality(double needed, const Where& where) const {
    if (!(t_.integralityFloor > 0.0)) return false;
    const double lowered = needed * (1.0 - 0x1p-10);
    if (!(lowered >= t_.integralityFloor) || !(lowered < integrality_)) return false;
    integrality_ = lowered;
    loweredBy_ = where();
    return true;
  }

  // Whether the library's dual tolerance may be lowered to `needed` (the
  // largest at which the simplex still reads the price the row `where`
  // names as a price, by the room of ten it takes): to a hair under it,
  // down to kBandDualTolerance, where its simplex still holds rows of
  // big-Ms beside bands of millionths. Only the unscaled simplex's
  // (a lowered integrality tolerance) reads the prices so.
  // 3 x0 - 16508317 x1 + 16508317 x2 == 0 priced a unit of the row's
  // defined column at 1.2e-7 over a range of 6.6e7, and had no claim at
  // the library's 1e-7; at 1.2e-8 the price stands.
  template <class Where>
  bool lowersDual(double needed, const Where& where) const {
    if (!(integrality_ < t_.integrality)) return false;
    const double lowered = needed * (1.0 - 0x1p-10);
    if (!(lowered >= kBandDualTolerance)) return false;
    if (lowered < libraryDual()) {
      loweredDual_ = lowered;
      loweredDualBy_ = where();
    }
    return true;
  }

  // The primal tolerance the library's MIP takes: its own, or the ceiling
  // a big-M asked.
  double libraryPrimal() const { return ceiling_ > 0.0 ? ceiling_ : t_.primal; }

  std::string slipText() const {
    return " (a binary a branch fixes is left off its bound by that much), and cannot be lowered past " +
           number(kPrimalFloor);
  }

  // Whether the library's primal tolerance may be lowered to `needed` (the
  // largest under which the comparison `where` names holds the slip of a
  // binary fixed at its bound): to a hair under it, down to the floor. The
  // rows' rounding the judgement let through at the library's own
  // tolerance is judged against it at the end (judgeCeiling).
  template <class Where>
  bool lowersPrimal(double needed, const Where& where, double floor = kPrimalFloor) const {
    const double lowered = needed * (1.0 - 0x1p-10);
    if (!(lowered >= floor)) return false;
    if (lowered < libraryPrimal()) {
      ceiling_ = lowered;
      ceilingBy_ = where();
    }
    return true;
  }

  // A column a branch bounded slips too, for the library's searches: the
  // simplex leaves a basic column off its new bound within the primal
  // tolerance, in the column's own units (the LPs go unscaled once the
  // integrality tolerance is lowered), and the integrality test reads it at
  // the bound. Once the integrality tolerance is under the primal one, a
  // value between the two is branched on, and its branch leaves it where it
  // was: 44560523 (x2 - x1) - x0 == 44560520, x1 in [0, 4] and x0 in [1,
  // 5], took x1 = 4.5e-8 at the root (x0 = 1, the row's unit step bought at
  // 2^-19 of its scale), kept it there under x1 <= 0, closed that node as
  // infeasible when the rounded point missed the row by 3.7e-6, and proved
  // the model infeasible where x1 = 0, x2 = 1, x0 = 3 holds. Each row's
  // slip of integer terms records the most a column may slip by
  // (`needed`, the step less the row's own tolerance over the two largest
  // coefficients), the least of which the primal tolerance is lowered to
  // once the integrality tolerance is.
  // The row is named only where the tolerance is lowered for it.
  template <class Row>
  void noteBoundSlip(double needed, const Row& row, bool equality) const {
    if (!t_.linearizedRelations || !integers_ || !(needed > 0.0) || !(needed < boundSlip_)) return;
    boundSlip_ = needed;
    boundSlipBy_ = [this, &row, equality] { return describe(row, equality); };
  }

  // Lowers the primal tolerance under the least bound slip where the
  // integrality tolerance went under it (a knapsack weight of 1e9 beside
  // weights of 1 asks 7.7e-10). Where that would pass the floor, or under
  // the rounding the rows' tolerance was raised or held for, the library's
  // own tolerance stands as before.
  void keepBoundSlips() const {
    if (!(integrality_ < t_.integrality) || !(boundSlip_ <= libraryPrimal())) return;
    const double lowered = boundSlip_ * (1.0 - 0x1p-10);
    if (!(lowered >= kBoundSlipFloor) || !(lowered > raised_) || !(lowered > heldRounding_)) return;
    lowersPrimal(boundSlip_, boundSlipBy_, kBoundSlipFloor);
  }

  // A primal tolerance lowered under a big-M must still hold the rows'
  // rounding, and stay above any the rows asked raised.
  std::optional<UndecidedComparison> judgeCeiling() const {
    if (!(ceiling_ > 0.0)) return std::nullopt;
    if (raised_ > ceiling_) {
      return UndecidedComparison{ceilingBy_, "its big-M asks the library's primal tolerance below " + number(ceiling_) +
                                                 ", where " + raisedBy_ + " asks it raised to " + number(raised_)};
    }
    if (heldRounding_ >= ceiling_) {
      return UndecidedComparison{ceilingBy_, "its big-M asks the library's primal tolerance below " + number(ceiling_) +
                                                 ", which the rounding error " + number(heldRounding_) + " of " +
                                                 heldRoundingBy_ + " reaches"};
    }
    return std::nullopt;
  }

public:
  double raised() const { return raised_; }
  // The most the library's primal tolerance may be (0: its own stands).
  double primalCeiling() const { return ceiling_; }
  const std::string& primalCeilingBy() const { return ceilingBy_; }
  const std::string& raisedBy() const { return raisedBy_; }
  // The integrality tolerance the model was judged at: `integrality`, or
  // the one it was lowered to.
  double integrality() const { return integrality_; }
  const std::string& loweredBy() const { return loweredBy_; }
  double loweredDual() const { return loweredDual_; }
  const std::string& loweredDualBy() const { return loweredDualBy_; }
  // The implied integers the library must hold integral (holdSlipping).
  const std::vector<bool>& heldByGate() const { return heldByGate_; }

private:
  const FactoredModel& model_;
  const FactoredDomain& domain_;
  ClaimGateTolerances t_;
  mutable double raised_ = 0.0;
  mutable std::string raisedBy_;
  mutable double heldRounding_ = 0.0;
  mutable std::string heldRoundingBy_;
  std::vector<bool> like_;
  std::vector<double> reach_;
  mutable std::vector<double> impliedLo_;
  mutable std::vector<double> impliedHi_;
  mutable std::vector<std::uint32_t> uses_;
  bool integers_;
  mutable double integrality_;
  mutable std::string loweredBy_;
  mutable double ceiling_;
  mutable std::string ceilingBy_;
  mutable double boundSlip_ = std::numeric_limits<double>::infinity();
  mutable std::function<std::string()> boundSlipBy_;
  // The dual tolerance a price under the library's asked (0: none).
  mutable double loweredDual_ = 0.0;
  mutable std::string loweredDualBy_;
  mutable std::vector<bool> heldByGate_;
  // Only the relations whose rows hide what is undecided are judged
  // (runHiddenByRows).
  bool hiddenOnly_ = false;
};

// The most the library's primal tolerance is raised to over the rows'
// rounding: a thousand times its own, where its simplex still steps
// accurately; the points it then returns are still judged by the model's
// own check, whose windows (2e-6 relative) are far wider at the
// magnitudes that ask it.
constexpr double kRaisablePrimal = 1e-4;


// The smallest integrality tolerance the LP/MIP library's search is given.
// Below it the integrality test of a value is one of the simplex's
// rounding, not of the point: a basic column is computed to within u times
// the basis's condition and the magnitudes of its rows (at 2^-53 and rows of
// 1e6 beside 1, already 1e-10), and doubles hold an integer column's values
// only to within u X, which item 9 then asks to stay below it (integers up
// to 9e5 at 1e-10). A smaller tolerance costs only branching, never a bound.
constexpr double kIntegralityFloor = 1e-10;

// The first comparison relation over a continuous argument: its band
// decides points the library's bounds must keep.
const ComparisonRelation* bandedComparison(const FactoredModel& model) {
  for (const ComparisonRelation& r : model.comparisonRelations) {
    if (r.argument < model.domain.integer.size() && !model.domain.integer[r.argument]) return &r;
  }
  return nullptr;
}

}  // namespace claim_gate

ClaimGateTolerances libraryTolerances() {
  return ClaimGateTolerances{1e-7, 1e-6, 1e-9, true, false, true, claim_gate::kRaisablePrimal, 1e-7};
}

ClaimGateTolerances librarySearchTolerances() {
  ClaimGateTolerances t = libraryTolerances();
  t.integralityFloor = claim_gate::kIntegralityFloor;
  return t;
}

ClaimGateTolerances ownSearchTolerances(const FactoredModel& model) {
  return ClaimGateTolerances{1e-7, std::max(1.5e-8, model.domain.feasibilityTolerance), 1e-9, false, false, true,
                             claim_gate::kRaisablePrimal, 1e-7};
}

ClaimGateTolerances unpresolvedTolerances(const FactoredModel& model) {
  ClaimGateTolerances t = ownSearchTolerances(model);
  t.rowsScaledExactly = true;
  t.rowsAsTheLibraryScalesThem = false;
  return t;
}

ClaimGateTolerances extractedTolerances(const FactoredModel& model) {
  ClaimGateTolerances t = unpresolvedTolerances(model);
  t.integralityFloor = claim_gate::kIntegralityFloor;
  t.secantsJudgedApart = true;
  return t;
}

std::optional<UndecidedComparison> findUndecidedComparison(const FactoredModel& model,
                                                           const ClaimGateTolerances& tolerances,
                                                           const std::vector<double>* knownReaches,
                                                           double* raisedPrimal) {
  claim_gate::Judge judge(model, tolerances, knownReaches);
  std::optional<UndecidedComparison> undecided = judge.run();
  if (raisedPrimal != nullptr) *raisedPrimal = undecided ? 0.0 : judge.raised();
  return undecided;
}

namespace {

// Keeps the primal tolerance the judge lowered for the library's MIP
// (where lower than the one an earlier stage kept), named at trace level 2.
void keepPrimalCeiling(FactoredModel& model, const claim_gate::Judge& judge, const std::string& stage) {
  const double ceiling = judge.primalCeiling();
  if (!(ceiling > 0.0) || (model.libraryPrimalCeiling != 0.0 && !(ceiling < model.libraryPrimalCeiling))) return;
  model.libraryPrimalCeiling = ceiling;
  if (model.traceLevel() >= 2) {
    model.trace("The LP/MIP library's primal tolerance is lowered to " + claim_gate::number(ceiling) + " for the " +
                stage + ": " + judge.primalCeilingBy() +
                ": a column a branch bounds, left off its bound within the primal tolerance and read at it, moves a "
                "row past a whole step or a value past its band through the big-M\n");
  }
}

// Sends the implied integers the judge found deciding a row's slip to the
// library as integer columns (Judge::holdSlipping), named at trace level 2.
void keepHeldIntegers(FactoredModel& model, const claim_gate::Judge& judge, const std::string& stage) {
  const std::vector<bool>& held = judge.heldByGate();
  for (std::uint64_t v = 0; v < held.size() && v < model.impliedInteger.size(); ++v) {
    if (!held[v] || !model.impliedInteger[v]) continue;
    model.impliedInteger[v] = false;
    if (model.traceLevel() >= 2) {
      model.trace("The implied integer x" + std::to_string(v) + " goes to the LP/MIP library as an integer column for the " +
                  stage + ": its slip within the rows that define it would move a row of its by a whole step\n");
    }
  }
}

// The most the library's primal tolerance may be for tolerances of its
// search (0 for the others, whose solves keep their own).
double startingCeiling(const FactoredModel& model, const ClaimGateTolerances& tolerances) {
  return tolerances.integralityFloor > 0.0 && tolerances.linearizedRelations ? model.libraryPrimalCeiling : 0.0;
}

}  // namespace

void keepRelationsIntegrality(FactoredModel& model, const ClaimGateTolerances& tolerances, const std::string& stage) {
  if (!(tolerances.integralityFloor > 0.0)) return;
  claim_gate::Judge judge(model, tolerances, nullptr, model.libraryIntegralityTolerance,
                          startingCeiling(model, tolerances));
  if (judge.run()) {
    // What the relations leave undecided their rows no longer show: the
    // library's claims are refused here.
    claim_gate::Judge relationsJudge(model, tolerances, nullptr, model.libraryIntegralityTolerance,
                                     startingCeiling(model, tolerances));
    if (std::optional<UndecidedComparison> undecided = relationsJudge.runHiddenByRows()) {
      if (!model.restricted && model.traceLevel() >= 2) {
        model.trace("No claim from the " + stage + ": " + undecided->where + ": " + undecided->why + "\n");
      }
      model.restricted = true;
    }
    return;
  }
  keepPrimalCeiling(model, judge, stage);
  keepHeldIntegers(model, judge, stage);
  if (!(judge.integrality() < tolerances.integrality)) return;
  if (model.libraryIntegralityTolerance != 0.0 && !(judge.integrality() < model.libraryIntegralityTolerance)) return;
  model.libraryIntegralityTolerance = judge.integrality();
  if (model.traceLevel() >= 2) {
    model.trace("The LP/MIP library's integrality tolerance is lowered to " + claim_gate::number(judge.integrality()) +
                " for the " + stage + ": " + judge.loweredBy() + ": its big-M rows within the integrality tolerance " +
                claim_gate::number(tolerances.integrality) + " move its values past their band or the primal tolerance\n");
  }
}

bool gateClaims(FactoredModel& model, const ClaimGateTolerances& tolerances, const std::string& stage,
                const std::vector<double>* knownReaches) {
  // A tolerance an earlier stage lowered is the one the library's searches
  // take: the model is judged at it.
  const double start = tolerances.integralityFloor > 0.0 ? model.libraryIntegralityTolerance : 0.0;
  claim_gate::Judge judge(model, tolerances, knownReaches, start, startingCeiling(model, tolerances));
  std::optional<UndecidedComparison> undecided = judge.run();
  // A primal tolerance an earlier stage raised over the rows' rounding
  // cannot be lowered under a big-M.
  const double ceiling = judge.primalCeiling();
  if (!undecided && ceiling > 0.0 && model.libraryPrimalTolerance > ceiling) {
    undecided = UndecidedComparison{judge.primalCeilingBy(), "its big-M asks the library's primal tolerance below " +
                                                                 claim_gate::number(ceiling) + ", raised to " +
                                                                 claim_gate::number(model.libraryPrimalTolerance) +
                                                                 " over the rows' rounding"};
  }
  if (!undecided) {
    if (judge.integrality() < tolerances.integrality &&
        (model.libraryIntegralityTolerance == 0.0 || judge.integrality() < model.libraryIntegralityTolerance)) {
      model.libraryIntegralityTolerance = judge.integrality();
      if (model.traceLevel() >= 2) {
        model.trace("The LP/MIP library's integrality tolerance is lowered to " +
                    claim_gate::number(judge.integrality()) + " for the " + stage + ": " + judge.loweredBy() +
                    ": its coefficients within the integrality tolerance " +
                    claim_gate::number(tolerances.integrality) + " reach a whole step of its integer terms\n");
      }
    }
    keepPrimalCeiling(model, judge, stage);
    keepHeldIntegers(model, judge, stage);
    if (judge.loweredDual() > 0.0 &&
        (model.libraryDualTolerance == 0.0 || judge.loweredDual() < model.libraryDualTolerance)) {
      model.libraryDualTolerance = judge.loweredDual();
      if (model.traceLevel() >= 2) {
        model.trace("The LP/MIP library's dual tolerance is lowered to " + claim_gate::number(judge.loweredDual()) +
                    " for the " + stage + ": " + judge.loweredDualBy() +
                    ": the unscaled simplex reads its price under the dual tolerance " +
                    claim_gate::number(tolerances.dual) + "\n");
      }
    }
    const ComparisonRelation* banded = claim_gate::bandedComparison(model);
    if ((banded != nullptr || model.windowRows) && tolerances.dual > claim_gate::kBandDualTolerance &&
        (model.libraryDualTolerance == 0.0 || model.libraryDualTolerance > claim_gate::kBandDualTolerance)) {
      model.libraryDualTolerance = claim_gate::kBandDualTolerance;
      if (model.traceLevel() >= 2) {
        const std::string what = banded != nullptr
                                     ? "relation " + banded->toString() + " is read within its band"
                                     : std::string("the rows of a rounding of a float are read within its band");
        model.trace("The LP/MIP library's dual tolerance is lowered to " +
                    claim_gate::number(claim_gate::kBandDualTolerance) + " for the " + stage + ": " + what +
                    ", which the dual tolerance " + claim_gate::number(tolerances.dual) + " lets a bound pass\n");
      }
    }
    if (judge.raised() > model.libraryPrimalTolerance) {
      model.libraryPrimalTolerance = judge.raised();
      if (model.traceLevel() >= 2) {
        model.trace("The LP/MIP library's primal tolerance is raised to " + claim_gate::number(judge.raised()) +
                    " for the " + stage + ": " + judge.raisedBy() + ": its rounding reaches the primal tolerance " +
                    claim_gate::number(tolerances.primal) + "\n");
      }
    }
    return true;
  }
  if (!model.restricted && model.traceLevel() >= 2) {
    model.trace("No claim from the " + stage + ": " + undecided->where + ": " + undecided->why + "\n");
  }
  model.restricted = true;
  return false;
}

}  // namespace vorlan

