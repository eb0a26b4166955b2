// Oracles for the relations of the factored model, one table of relation
// kinds shared by every check so that each new kind joins them all:
// - propagation soundness: random boxes are propagated (bounds under
//   rounding toward +infinity, as the search runs it, and signs); every
//   exactly feasible point drawn inside the original box must lie inside
//   the propagated box, and a box with a feasible point must stay
//   consistent;
// - relaxation validity: every row a relation writes holds at feasible
//   points of the box it was written for;
// - derivatives: gradients and Hessians equal central finite differences
//   of the residual, and every storage form of the derivatives (triples,
//   dense, sparse values through a pattern, products, accumulators) agrees
//   with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/model/FactoredConstraint.h"
#include "nonlinear/factored/model/FactoredDomain.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/relations/OddPowerRelation.h"
#include "nonlinear/factored/relations/PiecewiseRelation.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/sparse/SparsityPattern.h"
#include "nonlinear/factored/relations/TrigoRelation.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/minlp/relaxations/RelaxationRowLists.h"

namespace vorlan {
namespace factored_constraint_oracle_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
using Rng = std::mt19937_64;

// Entry v of all four vectors describes variable v, so they must have the same length. Ends may be
// infinite. The layout follows the four FactoredDomain members that makeDomain fills and boxOf
// reads back.
struct Box {
  std::vector<double> lo, hi;
  std::vector<bool> integer, nonzero;
};

// The distribution is built anew for each draw, so no state hides outside rng, and a fixed seed
// fixes the whole sequence.
double uniform(Rng& rng, double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }
bool chance(Rng& rng, double p) { return std::bernoulli_distribution(p)(rng); }

// v rounded to 20 significant bits: products of two such numbers are exact.
double snap(double v) {
  // frexp gives nothing useful to round for 0, infinities and NaN, so they pass through unchanged;
  // callers rely on NaN surviving as the mark of a failed draw.
  if (v == 0 || !std::isfinite(v)) return v;
  int e = 0;
  const double m = std::frexp(v, &e);
  // Scales the mantissa, which lies in [0.5, 1), to an integer of 20 bits, rounds it and scales
  // back. For 0.3, m = 0.6 and e = -1: 629145.6 becomes 629146, and the result is about
  // 0.30000019. The relative change is at most 2^-20.
  return std::ldexp(std::round(std::ldexp(m, 20)), e - 20);
}

std::string boxText(const Box& box) {
  std::ostringstream out;
  // Seventeen significant digits identify a double uniquely, so a printed box can be typed back in
  // to repeat a failure.
  out.precision(17);
  for (std::size_t v = 0; v < box.lo.size(); ++v) {
    out << "x" << v << " [" << box.lo[v] << ", " << box.hi[v] << "]" << (box.integer[v] ? " int" : "")
        << (box.nonzero[v] ? " nonzero" : "") << "; ";
  }
  return out.str();
}

std::string pointText(const std::vector<double>& point) {
  std::ostringstream out;
  out.precision(17);
  for (std::size_t v = 0; v < point.size(); ++v) out << "x" << v << " = " << point[v] << "; ";
  return out.str();
}

std::unique_ptr<FactoredDomain> makeDomain(const Box& box) {
  auto d = std::make_unique<FactoredDomain>();
  d->lowerBounds = box.lo;
  d->upperBounds = box.hi;
  d->integer = box.integer;
  d->nonzero = box.nonzero;
  return d;
}

// The inverse of makeDomain for bounds and flags. The consistent flag has no place in a Box, so
// checkSound reads it from the domain itself.
Box boxOf(const FactoredDomain& d) { return {d.lowerBounds, d.upperBounds, d.integer, d.nonzero}; }

bool inBox(const Box& box, const std::vector<double>& point) {
  for (std::size_t v = 0; v < point.size(); ++v) {
    const double x = point[v];
    // No tolerance: a feasible point cut off by one rounding step counts as lost. Written as a
    // negated conjunction so that a NaN coordinate is rejected too.
    if (!(box.lo[v] <= x && x <= box.hi[v])) return false;
    if (box.integer[v] && x != std::round(x)) return false;
    if (box.nonzero[v] && x == 0) return false;
  }
  return true;
}

// The part of a variable's range that values are drawn from.
struct Range {
  double lo, hi;
};
// Clipping to [-1024, 1024] gives infinite ranges finite ends to draw between. A box wholly beyond
// the clip comes out reversed, for example [2000, inf] as lo = 2000 and hi = 1024, which drawValue
// reports as empty.
Range drawRange(const Box& box, std::uint64_t v) { return {std::max(box.lo[v], -1024.0), std::min(box.hi[v], 1024.0)}; }

// A value of variable v inside [a, b] (an end now and then), snapped, or
// rounded for an integer variable; NaN when [a, b] is empty.
double drawValue(const Box& box, std::uint64_t v, double a, double b, Rng& rng) {
  // The wanted range [a, b] is cut by the variable's own range first, so callers pass infinite
  // ends for "anywhere in the box".
  a = std::max(a, drawRange(box, v).lo);
  b = std::min(b, drawRange(box, v).hi);
  if (!(a <= b)) return std::numeric_limits<double>::quiet_NaN();
  // One draw in ten lands on an end, where propagation errors of a single rounding step show; a
  // continuous draw would hardly hit one.
  double x = chance(rng, 0.1) ? (chance(rng, 0.5) ? a : b) : uniform(rng, a, b);
  // Rounding or snapping can push x out of [a, b]: an integer variable asked for a value in [0.4,
  // 0.6] gets 0 or 1. Callers therefore still have to test the finished point with inBox.
  x = box.integer[v] ? std::round(x) : snap(x);
  return x;
}

// One random interval: finite, touching 0, half-infinite, free, a point or
// wide; integer variables get integer ends.
void randomInterval(Rng& rng, double& lo, double& hi, bool integer) {
  // Ten equally likely kinds, seven of them finite. Callers that need finite bounds redraw until
  // they get one of those seven, so their loops end quickly.
  const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
  double a = snap(uniform(rng, -8, 8)), b = snap(uniform(rng, -8, 8));
  if (a > b) std::swap(a, b);
  switch (kind) {
    case 0:
    case 1:
    case 2:
      lo = a, hi = b;
      break;
    case 3:
      // Adding 0.5 keeps the interval wider than a point even when b is 0; the next case does the
      // same on the negative side.
      lo = 0, hi = std::fabs(b) + 0.5;
      break;
    case 4:
      lo = -std::fabs(a) - 0.5, hi = 0;
      break;
    case 5:
      lo = a, hi = kInf;
      break;
    case 6:
      lo = -kInf, hi = b;
      break;
    case 7:
      lo = -kInf, hi = kInf;
      break;
    case 8:
      lo = hi = chance(rng, 0.5) ? 0.0 : a;
      break;
    default:
      lo = -1000, hi = 1000;
      break;
  }
  // Infinite ends pass through ceil and floor unchanged. An interval without an integer becomes a
  // point: [0.2, 0.7] gives ceil 1 and floor 0, then [1, 1], so the box never starts out reversed.
  if (integer) {
    lo = std::ceil(lo);
    hi = std::floor(hi);
    if (lo > hi) hi = lo;
  }
}

// One row of the table that the tests loop over. The functions capture their roles and shapes by
// value, so a row stays valid after the factory that built it returns. Factories fill the first
// five members and overwrite the defaulted ones afterwards when the relation needs it.
struct RelationKind {
  std::string name;
  // Also the length of each box vector and each point of this kind; the roles must be exactly the
  // indices 0 to nbVariables - 1.
  std::uint64_t nbVariables;
  // Builds a new relation on each call, so values cached inside a relation by one check cannot
  // leak into the next.
  std::function<std::unique_ptr<FactoredConstraint>()> make;
  // A random box; finite asks for finite bounds only.
  std::function<Box(Rng&, bool finite)> randomBox;
  // A point satisfying the relation exactly, inside the box; false when the
  // draw failed.
  std::function<bool(const Box&, Rng&, std::vector<double>&)> drawFeasible;
  // The residual is smooth in every variable (a step is not).
  bool differentiable = true;
  // propagateSigns can tighten some random boxes.
  bool signRules = true;
  // Moves a random derivative point into the relation's domain (unset: any
  // point of [-4, 4]^n will do).
  std::function<void(Rng&, std::vector<double>&)> derivativePoint = nullptr;
};

// z = x * y over variables (x, y, z) = roles.
struct BilinearRoles {
  std::uint64_t x, y, z;
};

// The factors are drawn first because half of the result ranges are placed around a product taken
// from the factor box.
Box bilinearBox(Rng& rng, bool finite, BilinearRoles r) {
  Box box{std::vector<double>(3), std::vector<double>(3), std::vector<bool>(3), std::vector<bool>(3)};
  for (const std::uint64_t v : {r.x, r.y}) {
    box.integer[v] = chance(rng, 0.2);
    box.nonzero[v] = chance(rng, 0.15);
    do {
      randomInterval(rng, box.lo[v], box.hi[v], box.integer[v]);
    } while (finite && !(std::isfinite(box.lo[v]) && std::isfinite(box.hi[v])));
  }
  box.integer[r.z] = chance(rng, 0.15);
  const int zKind = std::uniform_int_distribution<int>(0, 9)(rng);
  if (zKind < 5) {
    // Around the product of a point of the factor box, so that the result
    // box cuts into the factors' range.
    const double x0 = drawValue(box, r.x, -kInf, kInf, rng);
    const double y0 = drawValue(box, r.y, -kInf, kInf, rng);
    // The centre falls back to 0 when a draw fails. For x0 = 2 and y0 = 3, z0 = 6 and w = 7, so
    // the result range starts in [2.5, 6] and ends in [6, 9.5]: wide enough to hold the point,
    // narrow enough to tighten the factors.
    const double z0 = std::isnan(x0) || std::isnan(y0) ? 0.0 : x0 * y0;
    const double w = std::fabs(z0) + 1;
    box.lo[r.z] = z0 - uniform(rng, 0, 0.5) * w;
    box.hi[r.z] = z0 + uniform(rng, 0, 0.5) * w;
  } else if (zKind == 5) {
    // A result fixed at 0 needs a zero factor, so together with nonzero flags it can make the box
    // infeasible, a case propagation should detect as well.
    box.lo[r.z] = box.hi[r.z] = 0;
  } else {
    do {
      randomInterval(rng, box.lo[r.z], box.hi[r.z], false);
    } while (finite && !(std::isfinite(box.lo[r.z]) && std::isfinite(box.hi[r.z])));
  }
  // The maximum keeps the rounded range nonempty: [2.2, 2.8] becomes lo = 3 and floor 2, which is
  // lifted to 3.
  if (box.integer[r.z]) {
    box.lo[r.z] = std::ceil(box.lo[r.z]);
    box.hi[r.z] = std::max(box.lo[r.z], std::floor(box.hi[r.z]));
  }
  return box;
}

bool drawBilinear(const Box& box, Rng& rng, std::vector<double>& point, BilinearRoles r) {
  point.assign(3, 0.0);
  // Strategy 0 ignores the result range and often misses a narrow one; strategies 1 and 2 fix one
  // factor and solve for the other, so that narrow result boxes still yield points.
  const int strategy = std::uniform_int_distribution<int>(0, 2)(rng);
  double x = 0, y = 0;
  if (strategy == 0) {
    x = drawValue(box, r.x, -kInf, kInf, rng);
    y = drawValue(box, r.y, -kInf, kInf, rng);
  } else {
    // One factor first, the other inside the quotient of the result box.
    const std::uint64_t first = strategy == 1 ? r.x : r.y, second = strategy == 1 ? r.y : r.x;
    const double f = drawValue(box, first, -kInf, kInf, rng);
    if (std::isnan(f)) return false;
    double a = -kInf, b = kInf;
    // With f = 0 the product is 0 whatever the other factor is, so that one stays unrestricted and
    // the division is avoided.
    if (f != 0) {
      a = box.lo[r.z] / f;
      b = box.hi[r.z] / f;
      // Dividing by a negative factor reverses the ends: z in [2, 6] with f = -2 gives -1 and -3,
      // swapped into [-3, -1].
      if (f < 0) std::swap(a, b);
    }
    const double s = drawValue(box, second, a, b, rng);
    (strategy == 1 ? x : y) = f;
    (strategy == 1 ? y : x) = s;
  }
  if (std::isnan(x) || std::isnan(y)) return false;
  point[r.x] = x;
  point[r.y] = y;
  point[r.z] = x * y;
  // fma returns the rounding error of x * y, so points whose product is not exact are dropped; a
  // rounded z would not satisfy the relation exactly. inBox then checks the result range, which
  // strategy 0 has not looked at, and repeats the factor checks after rounding.
  return std::fma(x, y, -point[r.z]) == 0 && inBox(box, point);
}

RelationKind bilinearKind(const std::string& name, BilinearRoles r) {
  // The constructor takes the result variable first and the two factors after it, while the roles
  // list the factors first.
  return {name, 3, [r] { return std::make_unique<BilinearRelation>(r.z, r.x, r.y); },
          [r](Rng& rng, bool finite) { return bilinearBox(rng, finite, r); },
          [r](const Box& box, Rng& rng, std::vector<double>& point) { return drawBilinear(box, rng, point, r); }};
}

// z = min(c, operands) or z = max(c, operands); c infinite when absent.
struct ExtremumRoles {
  bool isMin;
  std::vector<std::uint64_t> operands;
  std::uint64_t z;
  double c;
};

double extremumOf(const ExtremumRoles& r, const std::vector<double>& point) {
  // Starting from c covers both forms: an absent constant is +infinity for min and -infinity for
  // max, which changes nothing, while min with c = 1.5 over operands 3 and 2 gives 1.5.
  double m = r.c;
  for (const std::uint64_t x : r.operands) m = r.isMin ? std::min(m, point[x]) : std::max(m, point[x]);
  return m;
}

Box extremumBox(Rng& rng, bool finite, const ExtremumRoles& r) {
  // The operands and the result together use the indices 0 to n - 1, with the result at any of
  // these places.
  const std::size_t n = r.operands.size() + 1;
  Box box{std::vector<double>(n), std::vector<double>(n), std::vector<bool>(n), std::vector<bool>(n)};
  for (const std::uint64_t v : r.operands) {
    box.integer[v] = chance(rng, 0.2);
    box.nonzero[v] = chance(rng, 0.1);
    do {
      randomInterval(rng, box.lo[v], box.hi[v], box.integer[v]);
    } while (finite && !(std::isfinite(box.lo[v]) && std::isfinite(box.hi[v])));
  }
  box.integer[r.z] = chance(rng, 0.15);
  const int zKind = std::uniform_int_distribution<int>(0, 9)(rng);
  if (zKind < 6) {
    // Around the extremum at a point of the operand box, so that the
    // result box cuts into the operands' range.
    std::vector<double> p(n, 0.0);
    bool drawn = true;
    for (const std::uint64_t v : r.operands) {
      // All operands are drawn even after a failure; `drawn` remembers the failure, and the result
      // range is then centred on 0.
      p[v] = drawValue(box, v, -kInf, kInf, rng);
      drawn = drawn && !std::isnan(p[v]);
    }
    const double z0 = drawn ? extremumOf(r, p) : 0.0;
    const double w = std::fabs(z0) + 1;
    box.lo[r.z] = z0 - uniform(rng, 0, 0.5) * w;
    box.hi[r.z] = z0 + uniform(rng, 0, 0.5) * w;
  } else {
    do {
      randomInterval(rng, box.lo[r.z], box.hi[r.z], false);
    } while (finite && !(std::isfinite(box.lo[r.z]) && std::isfinite(box.hi[r.z])));
  }
  if (box.integer[r.z]) {
    box.lo[r.z] = std::ceil(box.lo[r.z]);
    box.hi[r.z] = std::max(box.lo[r.z], std::floor(box.hi[r.z]));
  }
  return box;
}

// Either every operand drawn freely, or z first with one operand (or the
// constant) attaining it and the others beyond it.
bool drawExtremum(const Box& box, Rng& rng, std::vector<double>& point, const ExtremumRoles& r) {
  point.assign(r.operands.size() + 1, 0.0);
  if (chance(rng, 0.4)) {
    for (const std::uint64_t v : r.operands) point[v] = drawValue(box, v, -kInf, kInf, rng);
  } else {
    const double z = drawValue(box, r.z, -kInf, kInf, rng);
    if (std::isnan(z)) return false;
    // Picks who attains the extremum: an index below the operand count names an operand, the count
    // itself names the constant.
    const std::size_t k = std::uniform_int_distribution<std::size_t>(0, r.operands.size())(rng);
    const bool byConstant = k == r.operands.size();
    // The constant can attain the extremum just when the drawn z equals it exactly. With an
    // infinite constant this draw always fails, because drawValue returns finite values or NaN.
    if (byConstant && z != r.c) return false;
    for (std::size_t i = 0; i < r.operands.size(); ++i) {
      const std::uint64_t v = r.operands[i];
      // The chosen operand takes z itself; the others are drawn from [z, inf] for min and from
      // [-inf, z] for max, so that they do not pass it.
      point[v] = i == k ? z : r.isMin ? drawValue(box, v, z, kInf, rng) : drawValue(box, v, -kInf, z, rng);
    }
  }
  for (const std::uint64_t v : r.operands) {
    if (std::isnan(point[v])) return false;
  }
  // The result is recomputed instead of kept as drawn, because the constant or a rounded operand
  // may lie beyond z. For min with c = 1.5 and a drawn z = 3 the point gets 1.5, and inBox decides
  // whether that still fits.
  point[r.z] = extremumOf(r, point);
  return inBox(box, point);
}

RelationKind extremumKind(const std::string& name, const ExtremumRoles& r) {
  // The return type is spelled out because the two branches create pointers to different classes,
  // from which a lambda cannot deduce one type.
  const auto make = [r]() -> std::unique_ptr<FactoredConstraint> {
    if (r.isMin) return std::make_unique<MinRelation>(r.z, r.operands, r.c);
    return std::make_unique<MaxRelation>(r.z, r.operands, r.c);
  };
  return {name, r.operands.size() + 1, make, [r](Rng& rng, bool finite) { return extremumBox(rng, finite, r); },
          [r](const Box& box, Rng& rng, std::vector<double>& point) { return drawExtremum(box, rng, point, r); }};
}

// x * y = c over variables (x, y) = roles.
struct ProductRoles {
  std::uint64_t x, y;
};

Box productBox(Rng& rng, bool finite, ProductRoles r, double c) {
  Box box{std::vector<double>(2), std::vector<double>(2), std::vector<bool>(2), std::vector<bool>(2)};
  for (const std::uint64_t v : {r.x, r.y}) {
    box.integer[v] = chance(rng, 0.2);
    box.nonzero[v] = chance(rng, 0.1);
    do {
      randomInterval(rng, box.lo[v], box.hi[v], box.integer[v]);
    } while (finite && !(std::isfinite(box.lo[v]) && std::isfinite(box.hi[v])));
  }
  // With c = 0 a nonzero x0 would put y at 0 and say nothing more about the box, so both ranges
  // then stay as drawn.
  if (c != 0 && chance(rng, 0.5)) {
    // y's range around c / x0 for a point x0 of x's range, so that the
    // two ranges cut into each other.
    const double x0 = drawValue(box, r.x, -kInf, kInf, rng);
    if (!std::isnan(x0) && x0 != 0) {
      // Replaces the range drawn for y but keeps its flags. For c = 6 and x0 = 2, y0 = 3 and w =
      // 4, so the new range starts in [1, 3] and ends in [3, 5]. It is finite, which also
      // satisfies a caller that asked for finite bounds.
      const double y0 = c / x0, w = std::fabs(y0) + 1;
      box.lo[r.y] = snap(y0 - uniform(rng, 0, 0.5) * w);
      box.hi[r.y] = snap(y0 + uniform(rng, 0, 0.5) * w);
      if (box.integer[r.y]) {
        box.lo[r.y] = std::ceil(box.lo[r.y]);
        box.hi[r.y] = std::max(box.lo[r.y], std::floor(box.hi[r.y]));
      }
    }
  }
  return box;
}

// One factor drawn, the other c divided by it (to nearest, which stays
// inside every outward-rounded enclosure of the quotient).
bool drawProduct(const Box& box, Rng& rng, std::vector<double>& point, ProductRoles r, double c) {
  point.assign(2, 0.0);
  const bool xFirst = chance(rng, 0.5);
  const std::uint64_t first = xFirst ? r.x : r.y, second = xFirst ? r.y : r.x;
  // A zero product needs one factor at exactly 0 and leaves the other free. When the box or a
  // nonzero flag forbids that 0, inBox refuses the point.
  if (c == 0) {
    point[first] = 0;
    point[second] = drawValue(box, second, -kInf, kInf, rng);
  } else {
    point[first] = drawValue(box, first, -kInf, kInf, rng);
    // A zero factor cannot give a nonzero c and would divide by zero. A NaN draw passes this test,
    // makes the quotient NaN as well and is refused below.
    if (point[first] == 0) return false;
    point[second] = c / point[first];
  }
  return !std::isnan(point[0]) && !std::isnan(point[1]) && inBox(box, point);
}

RelationKind productKind(const std::string& name, ProductRoles r, double c) {
  RelationKind kind{name, 2, [r, c] { return std::make_unique<ProductRelation>(r.x, r.y, c); },
                    [r, c](Rng& rng, bool finite) { return productBox(rng, finite, r, c); },
                    [r, c](const Box& box, Rng& rng, std::vector<double>& point) {
                      return drawProduct(box, rng, point, r, c);
                    }};
  // For c = 0 the propagation test still checks the sign rules for soundness, but does not demand
  // that they tighten some boxes.
  kind.signRules = c != 0;
  return kind;
}

// b = (x op c) with b the variable 0 and x the variable 1.
Box comparisonBox(Rng& rng, bool finite, bool integer, double c) {
  Box box{std::vector<double>(2), std::vector<double>(2), {true, integer}, {false, false}};
  // Out of 20 draws, three fix b at 1, three give [-1, 0], one [-1, 2], three [0, 2] and ten the
  // plain [0, 1]. Propagation thus also meets ranges reaching past the two truth values.
  const int bKind = std::uniform_int_distribution<int>(0, 19)(rng);
  box.lo[0] = bKind < 3 ? 1 : bKind < 7 ? -1 : 0;
  box.hi[0] = bKind < 3 ? 1 : bKind < 6 ? 0 : bKind < 10 ? 2 : 1;
  box.hi[0] = std::max(box.hi[0], box.lo[0]);
  const int xKind = std::uniform_int_distribution<int>(0, 9)(rng);
  // The band around c scales with |c| but not below 1: the offsets of up to 4e-6 used below become
  // 1e-5 for c = 2.5 and stay 4e-6 for c = 0.5.
  const double scale = std::max(1.0, std::fabs(c));
  double& lo = box.lo[1];
  double& hi = box.hi[1];
  if (xKind < 5) {
    do {
      randomInterval(rng, lo, hi, false);
    } while (finite && !(std::isfinite(lo) && std::isfinite(hi)));
    // Moves the shared intervals, which are built around 0, so that they lie around the threshold;
    // infinite ends are not changed by the shift.
    lo += c;
    hi += c;
  } else if (xKind < 7) {
    // One end at c, the other on either side.
    lo = hi = c;
    (chance(rng, 0.5) ? lo : hi) += snap(uniform(rng, -4, 4));
  } else {
    // Ends inside or just beyond the tolerance band around c.
    lo = c + uniform(rng, -4e-6, 4e-6) * scale;
    hi = c + uniform(rng, -4e-6, 4e-6) * scale;
    if (chance(rng, 0.5)) hi += uniform(rng, 0, 3);
  }
  // The moved end may have landed on the wrong side of the other one, so the ends are ordered
  // before an integer x rounds them inwards.
  if (lo > hi) std::swap(lo, hi);
  if (integer) {
    lo = std::ceil(lo);
    hi = std::max(lo, std::floor(hi));
  }
  return box;
}

bool drawComparison(const Box& box, Rng& rng, std::vector<double>& point, std::uint16_t op, double c) {
  point.assign(2, 0.0);
  double x = 0;
  if (chance(rng, 0.6)) {
    x = drawValue(box, 1, -kInf, kInf, rng);
  } else if (box.integer[1]) {
    // For an integer x the band holds no value but c itself, so the interesting points are the
    // neighbours: 2, 3 and 4 for c = 3.
    x = std::round(c) + std::uniform_int_distribution<int>(-1, 1)(rng);
  } else {
    // Inside or near the tolerance band around c.
    x = c + uniform(rng, -3e-6, 3e-6) * std::max(1.0, std::fabs(c));
  }
  if (std::isnan(x)) return false;
  point[1] = x;
  // b is whatever evaluateComparison returns for x, so the test carries no second definition of
  // the tolerance band that could disagree near its edge.
  point[0] = evaluateComparison(op, x, c);
  return inBox(box, point);
}

RelationKind comparisonKind(const std::string& name, std::uint16_t op, double c, bool integer) {
  RelationKind kind{name, 2, [op, c] { return std::make_unique<ComparisonRelation>(0, 1, op, c); },
                    [integer, c](Rng& rng, bool finite) { return comparisonBox(rng, finite, integer, c); },
                    [op, c](const Box& box, Rng& rng, std::vector<double>& point) {
                      return drawComparison(box, rng, point, op, c);
                    }};
  // A 0-1 step has no useful finite differences at the jump, so the derivative test skips this
  // kind.
  kind.differentiable = false;
  return kind;
}

// y = |x| and y = cos, sin, tan of x over variables (x, y) = roles.
struct CurveRoles {
  std::uint64_t x, y;
};

constexpr double kPi = 3.141592653589793;

double absOf(double x) { return std::fabs(x); }

Box absBox(Rng& rng, bool finite, CurveRoles r) {
  Box box{std::vector<double>(2), std::vector<double>(2), std::vector<bool>(2), std::vector<bool>(2)};
  box.integer[r.x] = chance(rng, 0.2);
  box.nonzero[r.x] = chance(rng, 0.1);
  do {
    randomInterval(rng, box.lo[r.x], box.hi[r.x], box.integer[r.x]);
  } while (finite && !(std::isfinite(box.lo[r.x]) && std::isfinite(box.hi[r.x])));
  box.integer[r.y] = chance(rng, 0.15);
  if (chance(rng, 0.5)) {
    // Around |x0| for a point x0 of the argument's box.
    const double x0 = drawValue(box, r.x, -kInf, kInf, rng);
    // The result range is centred on |x0|: for x0 = -3, y0 = 3 and the range starts in [0.2, 3]
    // and ends in [3, 5.8]. Near x0 = 0 it can begin below 0, down to -0.7, although no absolute
    // value lies there.
    const double y0 = std::isnan(x0) ? 0.0 : std::fabs(x0);
    box.lo[r.y] = snap(y0 - uniform(rng, 0, 0.7) * (y0 + 1));
    box.hi[r.y] = snap(y0 + uniform(rng, 0, 0.7) * (y0 + 1));
  } else {
    do {
      randomInterval(rng, box.lo[r.y], box.hi[r.y], false);
    } while (finite && !(std::isfinite(box.lo[r.y]) && std::isfinite(box.hi[r.y])));
  }
  if (box.integer[r.y]) {
    box.lo[r.y] = std::ceil(box.lo[r.y]);
    box.hi[r.y] = std::max(box.lo[r.y], std::floor(box.hi[r.y]));
  }
  return box;
}

bool drawAbs(const Box& box, Rng& rng, std::vector<double>& point, CurveRoles r) {
  point.assign(2, 0.0);
  double x;
  if (chance(rng, 0.5)) {
    x = drawValue(box, r.x, -kInf, kInf, rng);
  } else {
    // Starts from the result, limited to y >= 0 because nothing else is an absolute value, and
    // then picks one of the two arguments that give it.
    double y = drawValue(box, r.y, 0, kInf, rng);
    // y comes from its own range and may be fractional; an integer argument needs it rounded,
    // after which inBox checks both ranges again.
    if (box.integer[r.x]) y = std::round(y);
    x = chance(rng, 0.5) ? y : -y;
  }
  if (std::isnan(x)) return false;
  point[r.x] = x;
  point[r.y] = std::fabs(x);
  return inBox(box, point);
}

RelationKind absKind(const std::string& name, CurveRoles r) {
  RelationKind k{name, 2, [r] { return std::make_unique<AbsRelation>(r.y, r.x); },
                 [r](Rng& rng, bool finite) { return absBox(rng, finite, r); },
                 [r](const Box& box, Rng& rng, std::vector<double>& point) { return drawAbs(box, rng, point, r); }};
  // Away from the kink at 0.
  k.derivativePoint = [r](Rng& rng, std::vector<double>& p) {
    // The magnitude stays at 0.05 or more while the difference step is at most 4e-5, so the two
    // evaluation points lie on the same side of 0.
    p[r.x] = (chance(rng, 0.5) ? 1 : -1) * uniform(rng, 0.05, 4);
  };
  return k;
}

double trigoValue(std::int16_t kind, double x) {
  // Any kind other than kCos and kSin is evaluated as a tangent, so a new kind would need a branch
  // here.
  return kind == TrigoRelation::kCos ? std::cos(x) : kind == TrigoRelation::kSin ? std::sin(x) : std::tan(x);
}

// An argument box narrower or wider than a period, around a pole of tan or
// one of the shared random intervals; the result box around the image of
// a point, a random part of [-1.2, 1.2] or a random interval.
Box trigoBox(Rng& rng, bool finite, CurveRoles r, std::int16_t kind) {
  Box box{std::vector<double>(2), std::vector<double>(2), std::vector<bool>(2), std::vector<bool>(2)};
  box.integer[r.x] = chance(rng, 0.15);
  const int xKind = std::uniform_int_distribution<int>(0, 5)(rng);
  // The poles of tan at pi/2 + k pi for k from -3 to 3, that is from about -7.85 to 11.0.
  const double pole = kPi / 2 + kPi * std::uniform_int_distribution<int>(-3, 3)(rng);
  double& lo = box.lo[r.x];
  double& hi = box.hi[r.x];
  if (xKind == 0) {
    lo = snap(uniform(rng, -10, 10));
    // At most 2.5 wide, less than the tangent's period pi, so the argument can lie within one
    // monotone piece or straddle just a few.
    hi = snap(lo + uniform(rng, 0, 2.5));
  } else if (xKind == 1) {
    lo = snap(uniform(rng, -10, 10));
    // About a full period 2 pi or more: sine and cosine then reach both extremes, so the argument
    // range gives no bound on them beyond [-1, 1].
    hi = snap(lo + uniform(rng, 2 * kPi, 25));
  } else if (xKind == 2) {
    lo = snap(pole - uniform(rng, 0, 0.4));
    hi = snap(pole + uniform(rng, 0, 0.4));
  } else if (xKind == 3) {
    // One side of a pole, close to it.
    const double near = std::ldexp(1.0, -std::uniform_int_distribution<int>(4, 40)(rng));
    if (chance(rng, 0.5)) {
      lo = snap(pole - uniform(rng, 0.1, 1.4));
      // This end is not snapped. Its distance from the pole goes down to 2^-40, about 9e-13, while
      // snapping can move a number of this size by far more and carry it across the pole.
      hi = pole - near;
    } else {
      lo = pole + near;
      hi = snap(pole + uniform(rng, 0.1, 1.4));
    }
  } else {
    do {
      randomInterval(rng, lo, hi, false);
    } while (finite && !(std::isfinite(lo) && std::isfinite(hi)));
  }
  if (box.integer[r.x]) {
    lo = std::ceil(lo);
    hi = std::max(lo, std::floor(hi));
  }
  const int yKind = std::uniform_int_distribution<int>(0, 9)(rng);
  if (yKind < 5) {
    const double x0 = drawValue(box, r.x, -kInf, kInf, rng);
    const double y0 = std::isnan(x0) ? 0.0 : trigoValue(kind, x0);
    // The width grows with the value, since tan close to a pole can be huge and a fixed width
    // would be lost in its rounding.
    const double w = std::fabs(y0) + 1;
    box.lo[r.y] = snap(y0 - uniform(rng, 0, 0.8) * w);
    box.hi[r.y] = snap(y0 + uniform(rng, 0, 0.8) * w);
  } else if (yKind < 8) {
    // Reaches beyond [-1, 1], so some result ranges stick out of the image of sine and cosine or
    // miss it altogether.
    double a = snap(uniform(rng, -1.2, 1.2)), b = snap(uniform(rng, -1.2, 1.2));
    if (a > b) std::swap(a, b);
    box.lo[r.y] = a;
    box.hi[r.y] = b;
  } else {
    do {
      randomInterval(rng, box.lo[r.y], box.hi[r.y], false);
    } while (finite && !(std::isfinite(box.lo[r.y]) && std::isfinite(box.hi[r.y])));
  }
  return box;
}

// Half the points from the argument's box, half from the result's box
// through a random branch of the inverse within the argument's range.
bool drawTrigo(const Box& box, Rng& rng, std::vector<double>& point, CurveRoles r, std::int16_t kind) {
  point.assign(2, 0.0);
  double x;
  if (chance(rng, 0.5)) {
    x = drawValue(box, r.x, -kInf, kInf, rng);
  } else {
    const bool tangent = kind == TrigoRelation::kTan;
    const Range yr = drawRange(box, r.y);
    // asin and acos give NaN outside [-1, 1], so the result is cut to that range first; the
    // tangent takes any value. A result range that misses [-1, 1] yields no point.
    const double ya = tangent ? yr.lo : std::max(yr.lo, -1.0), yb = tangent ? yr.hi : std::min(yr.hi, 1.0);
    if (!(ya <= yb)) return false;
    const double y = chance(rng, 0.1) ? (chance(rng, 0.5) ? ya : yb) : uniform(rng, ya, yb);
    double t0 = 0;
    // A value of sine or cosine is taken twice per period, at t and pi - t or at t and -t, and the
    // coin toss reaches both; the tangent takes it once per period pi.
    if (kind == TrigoRelation::kSin) {
      t0 = chance(rng, 0.5) ? std::asin(y) : kPi - std::asin(y);
    } else if (kind == TrigoRelation::kCos) {
      t0 = (chance(rng, 0.5) ? 1 : -1) * std::acos(y);
    } else {
      t0 = std::atan(y);
    }
    const double period = tangent ? kPi : 2 * kPi;
    const Range xr = drawRange(box, r.x);
    // The whole numbers of periods that bring t0 into the argument's range. For x in [0, 10], t0 =
    // 0.5 and period 6.283, kLo = 0 and kHi = 1, so x is 0.5 or about 6.783. kLo > kHi means that
    // this branch misses the range.
    const double kLo = std::ceil((xr.lo - t0) / period), kHi = std::floor((xr.hi - t0) / period);
    if (!(kLo <= kHi)) return false;
    // Taking the floor of a draw up to kHi + 1 gives each whole number the same chance. The draw
    // may round up to kHi + 1 itself, which the minimum on the next line cuts back.
    const double k = std::floor(uniform(rng, kLo, kHi + 1));
    x = t0 + std::min(k, kHi) * period;
    if (box.integer[r.x]) x = std::round(x);
  }
  if (std::isnan(x)) return false;
  point[r.x] = x;
  // The result is computed forward from the final x, because inverting, adding periods and
  // rounding have moved it away from the drawn y. The new value can leave the result range, and
  // inBox then drops the point.
  point[r.y] = trigoValue(kind, x);
  return inBox(box, point);
}

RelationKind trigoKind(const std::string& name, CurveRoles r, std::int16_t kind) {
  RelationKind k{name, 2, [r, kind] { return std::make_unique<TrigoRelation>(r.y, r.x, kind); },
                 [r, kind](Rng& rng, bool finite) { return trigoBox(rng, finite, r, kind); },
                 [r, kind](const Box& box, Rng& rng, std::vector<double>& point) {
                   return drawTrigo(box, rng, point, r, kind);
                 }};
  // The tangent has no sign rule to apply.
  k.signRules = kind != TrigoRelation::kTan;
  if (kind == TrigoRelation::kTan) {
    // At least 0.1 away from the poles, where differences stay accurate.
    k.derivativePoint = [r](Rng& rng, std::vector<double>& p) {
      while (std::fabs(std::remainder(p[r.x] - kPi / 2, kPi)) < 0.1) p[r.x] = uniform(rng, -4, 4);
    };
  }
  return k;
}

// y = f(x) over variables (x, y) = roles. `preimage` gives a t with
// f(t) = y (a random branch where there are two), NaN when there is none;
// x below `domainLo` lies outside the relation's domain; `integerImage`
// says that an integer x gives an integer y.
struct UnaryRoles {
  std::uint64_t x, y;
};
// Describes one curve to the shared unary code: unaryBox and drawUnary take f, the inverse, the
// domain and the integer flag from it, and unaryKind takes the derivative range. A new unary
// relation needs a shape and no drawing code of its own.
struct UnaryShape {
  std::function<double(double)> f;
  std::function<double(double, Rng&)> preimage;
  double domainLo = -kInf;
  bool integerImage = false;
  // Derivative points: |x| in [derivativeLo, derivativeHi], negative too
  // when signed.
  double derivativeLo = 0;
  double derivativeHi = 4;
  bool signedDerivative = true;
};

Box unaryBox(Rng& rng, bool finite, UnaryRoles r, const UnaryShape& shape) {
  Box box{std::vector<double>(2), std::vector<double>(2), std::vector<bool>(2), std::vector<bool>(2)};
  box.integer[r.x] = chance(rng, 0.2);
  box.nonzero[r.x] = chance(rng, 0.1);
  do {
    randomInterval(rng, box.lo[r.x], box.hi[r.x], box.integer[r.x]);
  } while (finite && !(std::isfinite(box.lo[r.x]) && std::isfinite(box.hi[r.x])));
  // An integer result is asked for only where an integer argument guarantees one; with a
  // fractional argument a whole y would turn up by chance and starve the test of points.
  box.integer[r.y] = shape.integerImage && box.integer[r.x] && chance(rng, 0.7);
  const int yKind = std::uniform_int_distribution<int>(0, 9)(rng);
  if (yKind < 5) {
    // Around the image of a point of the argument's box.
    const double x0 = drawValue(box, r.x, shape.domainLo, kInf, rng);
    const double y0 = std::isnan(x0) ? 0.0 : shape.f(x0);
    // A non-finite image, as at the edge of a domain, cannot centre a range; centre 0 and w = 1
    // replace it, so the range starts in [-0.6, 0] and ends in [0, 0.6].
    const double w = std::isfinite(y0) ? std::fabs(y0) + 1 : 1;
    const double c = std::isfinite(y0) ? y0 : 0.0;
    box.lo[r.y] = snap(c - uniform(rng, 0, 0.6) * w);
    box.hi[r.y] = snap(c + uniform(rng, 0, 0.6) * w);
  } else {
    do {
      randomInterval(rng, box.lo[r.y], box.hi[r.y], false);
    } while (finite && !(std::isfinite(box.lo[r.y]) && std::isfinite(box.hi[r.y])));
  }
  if (box.integer[r.y]) {
    box.lo[r.y] = std::ceil(box.lo[r.y]);
    box.hi[r.y] = std::max(box.lo[r.y], std::floor(box.hi[r.y]));
  }
  return box;
}

bool drawUnary(const Box& box, Rng& rng, std::vector<double>& point, UnaryRoles r, const UnaryShape& shape) {
  point.assign(2, 0.0);
  double x;
  if (chance(rng, 0.5)) {
    x = drawValue(box, r.x, shape.domainLo, kInf, rng);
  } else {
    // A result inside its box first, then the argument that gives it.
    const Range yr = drawRange(box, r.y);
    if (!(yr.lo <= yr.hi)) return false;
    const double y = chance(rng, 0.1) ? (chance(rng, 0.5) ? yr.lo : yr.hi) : uniform(rng, yr.lo, yr.hi);
    // NaN here means that no argument gives y, such as log(-2) for the exponential, and is refused
    // together with arguments below the domain.
    x = shape.preimage(y, rng);
    if (box.integer[r.x]) x = std::round(x);
  }
  if (std::isnan(x) || x < shape.domainLo) return false;
  point[r.x] = x;
  // y is recomputed from x, since the inverse is rounded and x may have been rounded to an
  // integer; both changes would leave the drawn y off the curve.
  point[r.y] = shape.f(x);
  // Variables take finite values only; a subnormal value is left out too,
  // since the domain keeps nonzero variables at least the smallest normal
  // double away from 0.
  for (const double v : point) {
    if (!std::isfinite(v) || (v != 0 && std::fabs(v) < std::numeric_limits<double>::min())) return false;
  }
  return inBox(box, point);
}

RelationKind unaryKind(const std::string& name, UnaryRoles r, std::function<std::unique_ptr<FactoredConstraint>()> make,
                       const UnaryShape& shape) {
  // The shape is copied into the closures and the maker is moved in, so temporaries passed by
  // relationKinds may go away.
  RelationKind k{name, 2, std::move(make),
                 [r, shape](Rng& rng, bool finite) { return unaryBox(rng, finite, r, shape); },
                 [r, shape](const Box& box, Rng& rng, std::vector<double>& point) {
                   return drawUnary(box, rng, point, r, shape);
                 }};
  k.derivativePoint = [r, shape](Rng& rng, std::vector<double>& p) {
    // The extra 0.05 keeps the point away from 0 even for shapes whose lower limit is 0; with a
    // limit of 0.25 the magnitude lies in [0.3, 4].
    const double magnitude = uniform(rng, shape.derivativeLo + 0.05, shape.derivativeHi);
    p[r.x] = shape.signedDerivative && chance(rng, 0.5) ? -magnitude : magnitude;
  };
  return k;
}

double randomSign(Rng& rng) { return chance(rng, 0.5) ? 1.0 : -1.0; }

// The unary relation of `kind` (or the power p) between y and x,
// normalized when asked.
std::function<std::unique_ptr<FactoredConstraint>()> makeUnary(UnaryRoles r, UnaryKind kind, bool normalized) {
  return [r, kind, normalized]() -> std::unique_ptr<FactoredConstraint> {
    auto relation = std::make_unique<UnaryRelation>(r.y, r.x, kind);
    // Normalizing may exchange the roles of argument and result. The caller then passes the
    // swapped roles to unaryKind while r here keeps the original ones, as the two normalized rows
    // of the table do with {1, 0} and {0, 1}.
    if (normalized) {
      FactoredDomain none;
      relation->normalize(none);
    }
    return relation;
  };
}

std::function<std::unique_ptr<FactoredConstraint>()> makePower(UnaryRoles r, double p) {
  // Passing a double as the last argument selects the constructor for powers instead of the one
  // for a UnaryKind.
  return [r, p]() -> std::unique_ptr<FactoredConstraint> { return std::make_unique<UnaryRelation>(r.y, r.x, p); };
}

UnaryShape powerShape(double p) {
  const bool integer = p == std::floor(p + 0.5);
  // fmod keeps the sign of p, so comparing with 0 instead of 1 also recognizes negative odd
  // powers: fmod(-3, 2) is -1.
  const bool odd = integer && std::fmod(p, 2.0) != 0;
  UnaryShape shape;
  shape.f = [p](double x) { return UnaryRelation::forwardValue(4, x, p); };
  shape.preimage = [p, odd, integer](double y, Rng& rng) {
    // An odd power keeps the sign of its argument, so the root is taken of |y| and the sign put
    // back; pow of a negative base with a fractional exponent would be NaN.
    if (odd) return (y < 0 ? -1.0 : 1.0) * std::pow(std::fabs(y), 1 / p);
    // For even powers a negative y gives NaN here, which drawUnary takes as "no argument". For p =
    // 4 and y = 16, t = 2 and the sign is tossed, as 2 and -2 both fit; a fractional power keeps
    // the positive root.
    const double t = std::pow(y, 1 / p);
    return integer ? randomSign(rng) * t : t;
  };
  // Fractional powers are defined for x >= 0 only, whereas whole powers accept both signs.
  shape.domainLo = integer ? -kInf : 0.0;
  // Negative powers of integers are fractions, as 2^-2 = 0.25, so an integer result is not
  // promised for them.
  shape.integerImage = integer && p >= 0;
  shape.derivativeLo = 0.25;
  shape.signedDerivative = integer;
  return shape;
}

UnaryShape expShape() {
  UnaryShape exp;
  exp.f = [](double x) { return UnaryRelation::forwardValue(0, x, 0); };
  exp.preimage = [](double y, Rng&) { return std::log(y); };
  return exp;
}

UnaryShape logShape() {
  UnaryShape log;
  log.f = [](double x) { return UnaryRelation::forwardValue(1, x, 0); };
  log.preimage = [](double y, Rng&) { return std::exp(y); };
  // A draw at exactly 0 is allowed by this limit, but its logarithm is infinite and drawUnary
  // drops the point for that.
  log.domainLo = 0;
  log.derivativeLo = 0.25;
  log.signedDerivative = false;
  return log;
}

UnaryShape sqrtShape() {
  // Takes the domain x >= 0 and the derivative range of the logarithm, which suit the root as
  // well, and replaces both functions.
  UnaryShape sqrt = logShape();
  sqrt.f = [](double x) { return UnaryRelation::forwardValue(2, x, 0); };
  // A negative y also gives a valid x, whose root is |y|. Since drawUnary recomputes the result
  // forward, the point stays on the curve and the box check settles the rest.
  sqrt.preimage = [](double y, Rng&) { return y * y; };
  return sqrt;
}

UnaryShape squareShape() {
  UnaryShape square;
  square.f = [](double x) { return x * x; };
  square.preimage = [](double y, Rng& rng) { return randomSign(rng) * std::sqrt(y); };
  square.integerImage = true;
  return square;
}

// x = y^2 written as y = sqrt(x) and normalized: the root y >= 0.
UnaryShape rootShape() {
  // Keeps the square's function and integer rule but drops its negative branch: x = y^2 holds for
  // y = -2 too, yet y = sqrt(x) does not.
  UnaryShape root = squareShape();
  root.preimage = [](double y, Rng&) { return std::sqrt(y); };
  root.domainLo = 0;
  root.derivativeLo = 0.25;
  root.signedDerivative = false;
  return root;
}

RelationKind oddPowerKind(std::uint64_t m) {
  const UnaryRoles r{0, 1};
  // The relation takes m, the formulas take the exponent k: m = 1, 2 and 5 give 3, 5 and 11. The
  // limit 4096^(1/k) set below is then 16, about 5.28 and about 2.13, so it cuts the derivative
  // range under 4 for m = 5 alone.
  const double k = 2.0 * static_cast<double>(m) + 1;
  UnaryShape shape;
  shape.f = [k](double x) { return (x < 0 ? -1.0 : 1.0) * std::pow(std::fabs(x), k); };
  shape.preimage = [k](double y, Rng&) { return (y < 0 ? -1.0 : 1.0) * std::pow(std::fabs(y), 1 / k); };
  shape.integerImage = true;
  shape.derivativeLo = 0.25;
  // Central differences of x^k lose digits to cancellation as x^k grows.
  shape.derivativeHi = std::min(4.0, std::pow(4096.0, 1 / k));
  return unaryKind("odd power m = " + std::to_string(m), r,
                   [r, m]() -> std::unique_ptr<FactoredConstraint> {
                     return std::make_unique<OddPowerRelation>(r.y, r.x, m);
                   },
                   shape);
}
// y = f(x) for a piecewise-linear f over variables (x, y) = roles. The
// breakpoints are small integers whose differences are powers of two and
// the values small dyadic numbers, so that f is exact at many points;
// `integral` says that an integer x gives an integer y.
struct PiecewiseRoles {
  std::uint64_t x, y;
};
// Entry i of both vectors is one corner of the graph, and neighbouring corners are joined by a
// segment. A breakpoint listed twice with two values is a jump.
struct PiecewiseShape {
  std::vector<double> breakpoints, values;
  bool integral = false;
};

// s = a + b exactly.
bool exactSum(double a, double b, double s) {
  // Recovers the rounding error of s: z is the part of b that entered the sum, and the two
  // brackets are what a and b lost. For a = 1, b = 1e-17 and s = 1, z = 0 and 1e-17 is left over,
  // so the sum is not exact. This needs rounding to nearest and arithmetic the compiler does not
  // reorder.
  const double z = s - a;
  return (a - (s - z)) + (b - z) == 0;
}

// f(x) computed as the relation computes it, when that value is exact.
bool exactPiecewiseValue(const PiecewiseShape& shape, double x, double& y) {
  const PiecewiseLinearFunction f(shape.breakpoints, shape.values);
  y = f.evaluate(x);
  if (!std::isfinite(y)) return false;
  const std::vector<double>& bp = shape.breakpoints;
  // Must come before the segment search: its inequalities are strict, so for x on a breakpoint it
  // would find no segment and run off the end of the vector.
  for (std::size_t i = 0; i < bp.size(); ++i) {
    if (bp[i] == x) return true;  // a value of the table
  }
  std::size_t i = 0;
  while (!(bp[i] < x && x < bp[i + 1])) ++i;
  // The interpolation split into its single operations. On the segment from (4, 8) to (8, 24) with
  // x = 5: d = 16, dx = 1, db = 4, p = 16, q = 4, and y = 8 + 4 = 12.
  const double a = bp[i], b = bp[i + 1], fa = shape.values[i], fb = shape.values[i + 1];
  const double d = fb - fa, dx = x - a, db = b - a, p = d * dx, q = p / db;
  // Each operation has to be exact by itself: exactSum covers the differences and the final sum,
  // fma gives the error of the product, and q * db must return p exactly for the quotient. One
  // rounded step rejects the point.
  return exactSum(fb, -fa, d) && exactSum(x, -a, dx) && exactSum(b, -a, db) && std::fma(d, dx, -p) == 0 &&
         std::fma(q, db, -p) == 0 && exactSum(q, fa, y);
}

Box piecewiseBox(Rng& rng, bool finite, PiecewiseRoles r, const PiecewiseShape& shape) {
  Box box{std::vector<double>(2), std::vector<double>(2), std::vector<bool>(2), std::vector<bool>(2)};
  box.integer[r.x] = chance(rng, 0.2);
  box.nonzero[r.x] = chance(rng, 0.1);
  do {
    randomInterval(rng, box.lo[r.x], box.hi[r.x], box.integer[r.x]);
  } while (finite && !(std::isfinite(box.lo[r.x]) && std::isfinite(box.hi[r.x])));
  // As for the unary curves, a whole result is required only where the shape and an integer
  // argument promise it.
  box.integer[r.y] = shape.integral && box.integer[r.x] && chance(rng, 0.7);
  const PiecewiseLinearFunction f(shape.breakpoints, shape.values);
  if (std::uniform_int_distribution<int>(0, 9)(rng) < 6) {
    // Around the value at a point of the argument's box.
    const double x0 = drawValue(box, r.x, shape.breakpoints.front(), shape.breakpoints.back(), rng);
    // An argument box beyond the breakpoints has no value to draw, such as [7, 7.5] when the last
    // breakpoint is 6; the result range is then centred on 0.
    const double y0 = std::isnan(x0) ? 0.0 : f.evaluate(x0);
    const double w = std::fabs(y0) + 1;
    box.lo[r.y] = snap(y0 - uniform(rng, 0, 0.6) * w);
    box.hi[r.y] = snap(y0 + uniform(rng, 0, 0.6) * w);
  } else {
    do {
      randomInterval(rng, box.lo[r.y], box.hi[r.y], false);
    } while (finite && !(std::isfinite(box.lo[r.y]) && std::isfinite(box.hi[r.y])));
  }
  if (box.integer[r.y]) {
    box.lo[r.y] = std::ceil(box.lo[r.y]);
    box.hi[r.y] = std::max(box.lo[r.y], std::floor(box.hi[r.y]));
  }
  return box;
}

// x drawn in the box (a breakpoint now and then), or y first and x where a
// segment crosses it; the point counts when f is exact there.
bool drawPiecewise(const Box& box, Rng& rng, std::vector<double>& point, PiecewiseRoles r,
                   const PiecewiseShape& shape) {
  point.assign(2, 0.0);
  const std::vector<double>& bp = shape.breakpoints;
  double x;
  // Four draws in ten take x from its box, two take a breakpoint and four solve for x from a
  // result. The breakpoint draws matter because corners and jumps are where neighbouring segments
  // have to be combined.
  const int strategy = std::uniform_int_distribution<int>(0, 9)(rng);
  if (strategy < 4) {
    x = drawValue(box, r.x, bp.front(), bp.back(), rng);
  } else if (strategy < 6) {
    x = bp[std::uniform_int_distribution<std::size_t>(0, bp.size() - 1)(rng)];
  } else {
    const Range yr = drawRange(box, r.y);
    if (!(yr.lo <= yr.hi)) return false;
    const double y = chance(rng, 0.1) ? (chance(rng, 0.5) ? yr.lo : yr.hi) : uniform(rng, yr.lo, yr.hi);
    const std::size_t i = std::uniform_int_distribution<std::size_t>(0, bp.size() - 2)(rng);
    const double y0 = shape.values[i], y1 = shape.values[i + 1];
    // Gives up when y does not lie on the chosen segment, when the segment is a jump and has no
    // width, or when it is flat, where the division below would be 0 / 0.
    if (!(std::min(y0, y1) <= y && y <= std::max(y0, y1)) || bp[i] == bp[i + 1] || y0 == y1) return false;
    // Inverse interpolation: on the segment from (4, 8) to (8, 24), y = 12 gives 4 + 4 * (8 - 12)
    // / (8 - 24) = 5. The drawn y is then discarded, and exactPiecewiseValue computes the one
    // belonging to the rounded x.
    x = bp[i] + (bp[i + 1] - bp[i]) * (y0 - y) / (y0 - y1);
    x = box.integer[r.x] ? std::round(x) : snap(x);
  }
  if (std::isnan(x)) return false;
  double y = 0;
  if (!exactPiecewiseValue(shape, x, y)) return false;
  point[r.x] = x;
  point[r.y] = y;
  return inBox(box, point);
}

RelationKind piecewiseKind(const std::string& name, PiecewiseRoles r, const PiecewiseShape& shape) {
  RelationKind k{name, 2,
                 [r, shape]() -> std::unique_ptr<FactoredConstraint> {
                   return std::make_unique<PiecewiseRelation>(r.y, r.x, shape.breakpoints, shape.values);
                 },
                 [r, shape](Rng& rng, bool finite) { return piecewiseBox(rng, finite, r, shape); },
                 [r, shape](const Box& box, Rng& rng, std::vector<double>& point) {
                   return drawPiecewise(box, rng, point, r, shape);
                 }};
  // A piecewise function has no sign rule to apply.
  k.signRules = false;
  return k;
}

// The table behind all the loops over kinds; one more row enters a relation into the propagation,
// relaxation and derivative tests. Several relations appear again with permuted roles, so the
// result variable comes both before and after its arguments, and code that depends on index order
// meets both.
std::vector<RelationKind> relationKinds() {
  return {
      bilinearKind("bilinear z = x0 * x1", {0, 1, 2}),
      bilinearKind("bilinear with factors given in decreasing order", {2, 0, 1}),
      extremumKind("min z = min(x0, x1, x2)", {true, {0, 1, 2}, 3, kInf}),
      extremumKind("min with a constant, result between the operands", {true, {0, 1, 3}, 2, 1.5}),
      extremumKind("min of one operand and a constant", {true, {0}, 1, 0.5}),
      extremumKind("max z = max(x1, x2)", {false, {1, 2}, 0, -kInf}),
      extremumKind("max with an integral constant", {false, {0, 2, 3}, 1, -2}),
      extremumKind("max of one operand and a constant", {false, {1}, 0, 0}),
      productKind("product x0 * x1 = 6", {0, 1}, 6),
      productKind("product x1 * x0 = -2.5", {1, 0}, -2.5),
      productKind("product x0 * x1 = 0.75", {0, 1}, 0.75),
      productKind("product x0 * x1 = 0", {0, 1}, 0),
      comparisonKind("comparison x0 = (x1 >= 2.5)", ComparisonRelation::kGreaterEqual, 2.5, false),
      comparisonKind("comparison x0 = (x1 <= -1.5)", ComparisonRelation::kLessEqual, -1.5, false),
      comparisonKind("comparison x0 = (x1 == 0.5)", ComparisonRelation::kEqual, 0.5, false),
      comparisonKind("comparison x0 = (x1 == -3), x1 continuous", ComparisonRelation::kEqual, -3, false),
      comparisonKind("comparison x0 = (x1 >= 3), x1 integer", ComparisonRelation::kGreaterEqual, 3, true),
      comparisonKind("comparison x0 = (x1 <= -2), x1 integer", ComparisonRelation::kLessEqual, -2, true),
      comparisonKind("comparison x0 = (x1 == 4), x1 integer", ComparisonRelation::kEqual, 4, true),
      absKind("abs", {0, 1}),
      absKind("abs with the result first", {1, 0}),
      trigoKind("cos", {0, 1}, TrigoRelation::kCos),
      trigoKind("sin", {0, 1}, TrigoRelation::kSin),
      trigoKind("sin with the result first", {1, 0}, TrigoRelation::kSin),
      trigoKind("tan", {0, 1}, TrigoRelation::kTan),
      trigoKind("tan with the result first", {1, 0}, TrigoRelation::kTan),
      unaryKind("exp", {0, 1}, makeUnary({0, 1}, UnaryKind::Exp, false), expShape()),
      unaryKind("exp with the result first", {1, 0}, makeUnary({1, 0}, UnaryKind::Exp, false), expShape()),
      unaryKind("log", {0, 1}, makeUnary({0, 1}, UnaryKind::Log, false), logShape()),
      // y = log(x) normalized: x = exp(y), the argument now variable 1.
      unaryKind("log normalized into exp", {1, 0}, makeUnary({0, 1}, UnaryKind::Log, true), expShape()),
      unaryKind("sqrt", {0, 1}, makeUnary({0, 1}, UnaryKind::Sqrt, false), sqrtShape()),
      unaryKind("sqrt normalized into square", {1, 0}, makeUnary({0, 1}, UnaryKind::Sqrt, true), rootShape()),
      unaryKind("square", {0, 1}, makeUnary({0, 1}, UnaryKind::Square, false), squareShape()),
      unaryKind("power 2.5", {0, 1}, makePower({0, 1}, 2.5), powerShape(2.5)),
      unaryKind("power 4", {0, 1}, makePower({0, 1}, 4), powerShape(4)),
      unaryKind("power -2", {0, 1}, makePower({0, 1}, -2), powerShape(-2)),
      unaryKind("power -1.5", {0, 1}, makePower({0, 1}, -1.5), powerShape(-1.5)),
      oddPowerKind(1),
      oddPowerKind(2),
      oddPowerKind(5),
      piecewiseKind("piecewise convex", {0, 1}, {{-8, -4, -2, 0, 1, 3, 4, 8}, {10, 2, 0, 0, 1, 5, 8, 24}, true}),
      piecewiseKind("piecewise concave", {0, 1},
                    {{-8, -4, -2, 0, 1, 3, 4, 8}, {-10, -2, 0, 0, -1, -5, -8, -24}, true}),
      piecewiseKind("piecewise mixed with a rising jump", {0, 1},
                    {{-8, -4, -2, 0, 0, 1, 3, 4, 8}, {0, 4, -2, 1, 3, 3, -1, 0, 0}, false}),
      piecewiseKind("piecewise with a falling jump, result first", {1, 0},
                    {{-6, -2, -2, 2, 6}, {1, -3, 2, 2, -0.5}, false}),
  };
}

// Draws up to `wanted` feasible points of the box (a bounded number of
// attempts) and hands each to `check`, which answers false to stop.
std::uint64_t forFeasiblePoints(const RelationKind& kind, const Box& box, Rng& rng, std::uint64_t wanted,
                                const std::function<bool(const std::vector<double>&)>& check) {
  std::vector<double> point;
  std::uint64_t found = 0;
  // Bounded at 20 attempts per wanted point, so an infeasible box costs a limited time and returns
  // 0. The return value counts points handed to check, including the one on which it stopped.
  for (std::uint64_t attempt = 0; attempt < 20 * wanted && found < wanted; ++attempt) {
    if (!kind.drawFeasible(box, rng, point)) continue;
    ++found;
    if (!check(point)) break;
  }
  return found;
}

// Every feasible point of the original box lies in the propagated one.
bool checkSound(const RelationKind& kind, const std::string& what, const Box& original, const FactoredDomain& after,
                Rng& rng, std::uint64_t& pointsChecked) {
  const Box propagated = boxOf(after);
  bool sound = true;
  // Points come from the original box. Drawing from the propagated one could not reveal a loss,
  // since a point cut off would simply not be drawn.
  pointsChecked += forFeasiblePoints(kind, original, rng, 1000, [&](const std::vector<double>& point) {
    // A single feasible point refutes an inconsistent verdict. The reverse is not tested here: a
    // box that yields no point passes whatever propagation said.
    if (!after.consistent || !inBox(propagated, point)) {
      ADD_FAILURE() << kind.name << ", " << what << ": feasible point " << pointText(point) << "cut off.\n  box "
                    << boxText(original) << "\n  after " << boxText(propagated)
                    << (after.consistent ? "" : "(inconsistent)");
      sound = false;
    }
    // Stops at the first point lost, so that one wrong bound does not print up to a thousand
    // messages.
    return sound;
  });
  return sound;
}

bool changed(const Box& a, const FactoredDomain& b) {
  // Compares bounds exactly, so a change in the last bit counts. A rule that alters nothing but
  // the integer or nonzero flags is not seen as a change.
  return !b.consistent || a.lo != b.lowerBounds || a.hi != b.upperBounds;
}

TEST(FactoredConstraintOracleTest, PropagationKeepsEveryFeasiblePoint) {
  for (const RelationKind& kind : relationKinds()) {
    // Seeding inside the loop makes the boxes of one kind independent of the rows before it, so
    // adding a row does not change the others' draws.
    Rng rng(20261220);
    std::uint64_t points = 0, tightened = 0, signsTightened = 0, inconsistent = 0;
    const int boxes = 400;
    for (int b = 0; b < boxes; ++b) {
      const Box box = kind.randomBox(rng, false);
      // Two domains from the same box, because bounds and signs are judged apart; with a shared
      // one, a fault could not be traced to one of the two methods.
      const auto bounds = makeDomain(box);
      const auto signs = makeDomain(box);
      const std::unique_ptr<FactoredConstraint> relation = kind.make();
      {
        // The upward mode has to end with this block. The sign rules run and the feasible points
        // are drawn in the mode outside, and the exactness test in exactSum does not hold under
        // directed rounding.
        RoundingModeGuard upward(RoundingModeGuard::kUpward);
        // One pass may narrow a variable that lets the next pass narrow another, hence up to four
        // rounds. An inconsistent domain is not propagated further.
        for (int round = 0; round < 4 && bounds->consistent; ++round) relation->tightenBounds(*bounds);
      }
      relation->propagateSigns(*signs);
      tightened += changed(box, *bounds);
      signsTightened += changed(box, *signs);
      inconsistent += !bounds->consistent;
      // The break ends the boxes of this kind but not the test: the counts below are still judged,
      // and the next kind still runs.
      if (!checkSound(kind, "tightenBounds", box, *bounds, rng, points)) break;
      if (!checkSound(kind, "propagateSigns", box, *signs, rng, points)) break;
    }
    // The oracle must have had something to check.
    EXPECT_GT(points, 200000u) << kind.name;
    // At least 101 of the 400 boxes must have tightened, otherwise a propagation that does nothing
    // would pass the soundness check unnoticed.
    EXPECT_GT(tightened, boxes / 4u) << kind.name;
    if (kind.signRules) {
      EXPECT_GT(signsTightened, boxes / 20u) << kind.name;
    }
    // Some boxes must also be proved empty, which shows that the detection of infeasible boxes is
    // exercised.
    EXPECT_GT(inconsistent, 0u) << kind.name;
  }
}

// Row lists ask for tangent rows every other box.
const NlpParameters relaxationParameters;

// Rows mean "sum of terms plus constant <= 0", so a positive value is a violation. The magnitude
// is the largest term, at least 1, and gives the scale of the rounding error when large terms
// cancel.
double rowSlack(const std::vector<double>& point, const Relax2& row, double& magnitude) {
  const double a = row.firstCoef * point[row.firstVar], b = row.secondCoef * point[row.secondVar];
  magnitude = std::max({1.0, std::fabs(a), std::fabs(b), std::fabs(row.constant)});
  return a + b + row.constant;
}

double rowSlack(const std::vector<double>& point, const Relax3& row, double& magnitude) {
  const double a = row.firstCoef * point[row.firstVar], b = row.secondCoef * point[row.secondVar];
  const double c = row.thirdCoef * point[row.thirdVar];
  magnitude = std::max({1.0, std::fabs(a), std::fabs(b), std::fabs(c), std::fabs(row.constant)});
  return a + b + c + row.constant;
}

// Row chooses between the two rowSlack overloads, so lists with two and with three variables share
// this loop.
template <class Row>
bool rowsHold(const std::vector<Row>& rows, const std::vector<double>& point, std::string& failure) {
  for (std::size_t k = 0; k < rows.size(); ++k) {
    double magnitude = 0;
    const double slack = rowSlack(point, rows[k], magnitude);
    // The tolerance follows the size of the terms: for terms near 1e6 a slack of 1e-3 still
    // passes. The negated form makes a NaN slack a failure.
    if (!(slack <= 1e-9 * magnitude)) {
      std::ostringstream out;
      out << "row " << k << " has value " << slack;
      failure = out.str();
      return false;
    }
  }
  return true;
}

TEST(FactoredConstraintOracleTest, RelaxationRowsHoldAtFeasiblePoints) {
  for (const RelationKind& kind : relationKinds()) {
    Rng rng(777);
    std::uint64_t points = 0;
    for (int b = 0; b < 300; ++b) {
      // Finite boxes are requested here, so coefficients and constants can be formed from both
      // bounds of each variable.
      const Box box = kind.randomBox(rng, true);
      const auto domain = makeDomain(box);
      const std::unique_ptr<FactoredConstraint> relation = kind.make();
      RelaxationRowLists lists;
      lists.parameters = &relaxationParameters;
      lists.tangentRows = b % 2 == 1;
      // The reserve call comes first and announces how many rows each list will get; the two add
      // calls then write them. The assertions below demand that count and size agree for each of
      // the four lists, so a miscount in either direction stops the test.
      relation->reserveRelaxation(lists, *domain);
      relation->addRelaxationRows(lists, *domain);
      relation->addBoundRelaxationRows(lists, *domain);
      ASSERT_EQ(lists.staticRelax2Count, lists.staticRelax2.size()) << kind.name << ": " << boxText(box);
      ASSERT_EQ(lists.boundRelax2Count, lists.boundRelax2.size()) << kind.name << ": " << boxText(box);
      ASSERT_EQ(lists.staticRelax3Count, lists.staticRelax3.size()) << kind.name << ": " << boxText(box);
      ASSERT_EQ(lists.boundRelax3Count, lists.boundRelax3.size()) << kind.name << ": " << boxText(box);
      bool ok = true;
      points += forFeasiblePoints(kind, box, rng, 1000, [&](const std::vector<double>& point) {
        std::string failure;
        // The conjunction stops at the first list with a violated row, so the message in failure
        // belongs to that row.
        ok = rowsHold(lists.staticRelax2, point, failure) && rowsHold(lists.boundRelax2, point, failure) &&
             rowsHold(lists.staticRelax3, point, failure) && rowsHold(lists.boundRelax3, point, failure);
        if (!ok) ADD_FAILURE() << kind.name << ": " << failure << " at " << pointText(point) << "\n  box " << boxText(box);
        return ok;
      });
      if (!ok) break;
    }
    EXPECT_GT(points, 100000u) << kind.name;
  }
}

// Each McCormick row is tight at three corners of the factor box: the
// under-estimators z >= Uy x + Ux y - Ux Uy and z >= Ly x + Lx y - Lx Ly
// leave out (Lx, Ly) and (Ux, Uy) respectively, the over-estimators
// z <= Ly x + Ux y - Ux Ly and z <= Uy x + Lx y - Lx Uy leave out (Lx, Uy)
// and (Ux, Ly).
TEST(FactoredConstraintOracleTest, McCormickRowsAreTightAtTheBoxCorners) {
  Rng rng(4242);
  const BilinearRoles r{0, 1, 2};
  for (int b = 0; b < 500; ++b) {
    const Box box = bilinearBox(rng, true, r);
    const auto domain = makeDomain(box);
    // Created directly and not through the kind table, because the test reads binaryFactors, a
    // member of the concrete class.
    BilinearRelation relation(r.z, r.x, r.y);
    RelaxationRowLists lists;
    relation.reserveRelaxation(lists, *domain);
    relation.addRelaxationRows(lists, *domain);
    relation.addBoundRelaxationRows(lists, *domain);
    // With binary factors the four rows are expected in the static list, otherwise in the list of
    // rows that depend on bounds. Their order has to match the table of loose corners below.
    const std::vector<Relax3>& rows = relation.binaryFactors ? lists.staticRelax3 : lists.boundRelax3;
    ASSERT_EQ(rows.size(), 4u);
    const double xs[2] = {box.lo[r.x], box.hi[r.x]}, ys[2] = {box.lo[r.y], box.hi[r.y]};
    // loose[k]: the corner (i, j) where row k need not be tight.
    const int loose[4][2] = {{0, 0}, {1, 1}, {0, 1}, {1, 0}};
    for (int k = 0; k < 4; ++k) {
      for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
          // Example with x in [1, 2] and y in [3, 5]: row 0 says z >= 5x + 2y - 10. It gives 5 at
          // (1, 5) and 6 at (2, 3), the exact products, but 1 at (1, 3), where the product is 3,
          // so that corner is left out.
          if (i == loose[k][0] && j == loose[k][1]) continue;
          std::vector<double> corner(3);
          corner[r.x] = xs[i];
          corner[r.y] = ys[j];
          // z is the product itself, whatever the range of z in the box: tightness belongs to the
          // factor box alone.
          corner[r.z] = xs[i] * ys[j];
          double magnitude = 0;
          const double slack = rowSlack(corner, rows[k], magnitude);
          EXPECT_LE(std::fabs(slack), 1e-12 * magnitude)
              << "row " << k << " at " << pointText(corner) << "\n  box " << boxText(box);
        }
      }
    }
  }
}

// Derivatives of the residual by central differences at random interior
// points, and every storage form checked against them.
struct DerivativeOracle {
  // Held by reference, so the relation must outlive the oracle, and each call changes the point at
  // which the relation's cached values stand.
  FactoredConstraint& relation;
  std::uint64_t n;

  std::vector<double> gradient(const std::vector<double>& p) {
    // evaluate and computeDerivatives have to run at p before getGradient, which takes no point
    // and reports the stored derivatives.
    relation.evaluate(p);
    relation.computeDerivatives(p);
    std::vector<std::uint64_t> indices;
    std::vector<double> values;
    relation.getGradient(&indices, &values);
    std::vector<double> g(n, 0.0);
    // Adding instead of assigning merges the contributions of a variable listed more than once;
    // variables not listed keep 0.
    for (std::size_t k = 0; k < indices.size(); ++k) g[indices[k]] += values[k];
    return g;
  }

  // Central differences of f along every coordinate.
  template <class F>
  std::vector<std::vector<double>> differences(const std::vector<double>& p, F f) {
    std::vector<std::vector<double>> columns;
    for (std::uint64_t i = 0; i < n; ++i) {
      // The step grows with the coordinate: 1e-5 up to |p[i]| = 1, and 4e-5 at 4.
      const double h = 1e-5 * std::max(1.0, std::fabs(p[i]));
      std::vector<double> up = p, down = p;
      up[i] += h;
      down[i] -= h;
      const std::vector<double> a = f(up), b = f(down);
      std::vector<double> column(a.size());
      // Divides by the distance between the two points actually used. p[i] + h and p[i] - h are
      // rounded, so 2h would not be quite that distance. Entry k of column i is the derivative of
      // output k with respect to coordinate i.
      for (std::size_t k = 0; k < a.size(); ++k) column[k] = (a[k] - b[k]) / (up[i] - down[i]);
      columns.push_back(column);
    }
    return columns;
  }
};

std::vector<std::vector<double>> denseOf(const DenseMatrix& m) {
  std::vector<std::vector<double>> rows(m.dimension, std::vector<double>(m.dimension));
  for (std::uint64_t i = 0; i < m.dimension; ++i) {
    for (std::uint64_t j = 0; j < m.dimension; ++j) rows[i][j] = m.at(i, j);
  }
  return rows;
}

// The symmetric matrix of pattern entries and their sparse values (one
// triangle, diagonal at half value).
std::vector<std::vector<double>> fromPattern(const SparsityPattern& pattern, const std::vector<double>& values,
                                             std::uint64_t n) {
  std::vector<std::vector<double>> m(n, std::vector<double>(n, 0.0));
  for (std::size_t k = 0; k < pattern.entries().size(); ++k) {
    const auto& e = pattern.entries()[k];
    // A diagonal entry stores half its value and is doubled, an off-diagonal one stands for both
    // mirror places: 3 at (1, 1) becomes 6, while 2 at (0, 1) becomes 2 at (0, 1) and at (1, 0).
    // Repeated positions add up.
    if (e.row == e.column) {
      m[e.row][e.row] += 2 * values[k];
    } else {
      m[e.row][e.column] += values[k];
      m[e.column][e.row] += values[k];
    }
  }
  return m;
}

void expectNear(const std::vector<double>& a, const std::vector<double>& b, double tolerance, const std::string& what) {
  // A failed assertion returns from this helper alone, which is enough to keep the loop from
  // reading past the shorter vector; the caller goes on.
  ASSERT_EQ(a.size(), b.size()) << what;
  for (std::size_t k = 0; k < a.size(); ++k) {
    // The tolerance is relative to b for entries above 1 and absolute below, so entries that
    // should be 0 are not held to an exact match.
    EXPECT_NEAR(a[k], b[k], tolerance * std::max(1.0, std::fabs(b[k]))) << what << ", entry " << k;
  }
}

void expectNear(const std::vector<std::vector<double>>& a, const std::vector<std::vector<double>>& b,
                double tolerance, const std::string& what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (std::size_t k = 0; k < a.size(); ++k) expectNear(a[k], b[k], tolerance, what + ", row " + std::to_string(k));
}

void checkDerivatives(const RelationKind& kind, const std::vector<double>& p, double w) {
  const std::unique_ptr<FactoredConstraint> relation = kind.make();
  const std::uint64_t n = kind.nbVariables;
  DerivativeOracle oracle{*relation, n};
  const std::string where = kind.name + " at " + pointText(p);

  // The residual is one number, wrapped into a vector of length 1 so that differences can handle
  // it like a gradient; hence the index [i][0] further down.
  const auto fdGradient = oracle.differences(p, [&](const std::vector<double>& q) {
    return std::vector<double>{relation->evaluate(q)};
  });
  // Differences the relation's own gradient instead of the residual twice, which loses fewer
  // digits. The Hessian check therefore leans on the gradient, which is itself compared with
  // differences of the residual.
  const auto fdHessian = oracle.differences(p, [&](const std::vector<double>& q) { return oracle.gradient(q); });
  // Has to come after both difference runs, which leave the relation at a shifted point. The
  // Hessian and addScaled calls below take no point and read what is stored.
  const std::vector<double> g = oracle.gradient(p);  // leaves the caches at p
  std::vector<std::vector<double>> h(n, std::vector<double>(n, 0.0));
  {
    std::vector<std::uint64_t> rows, columns;
    std::vector<double> values;
    relation->getHessian(&rows, &columns, &values);
    ASSERT_EQ(rows.size(), values.size()) << where;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      EXPECT_LE(rows[k], columns[k]) << where;
      h[rows[k]][columns[k]] += values[k];
      // The triples hold the upper triangle with the diagonal at full value, unlike the sparse
      // values, so an off-diagonal entry is mirrored and a diagonal one is added once.
      if (rows[k] != columns[k]) h[columns[k]][rows[k]] += values[k];
    }
  }
  for (std::uint64_t i = 0; i < n; ++i) {
    EXPECT_NEAR(g[i], fdGradient[i][0], 1e-6 * std::max(1.0, std::fabs(g[i]))) << where << ": d/dx" << i;
    for (std::uint64_t j = 0; j < n; ++j) {
      // fdHessian[j][i] is component i of the gradient differenced along coordinate j. Both
      // triangles are compared, and the tolerance is looser than for the gradient.
      EXPECT_NEAR(h[i][j], fdHessian[j][i], 1e-5 * std::max(1.0, std::fabs(h[i][j])))
          << where << ": d2/dx" << i << "dx" << j;
    }
  }

  // Reference values for all storage forms: w g, w H and w g g^T, the last two flat and row by
  // row. They are built from the derivatives just verified, so the comparisons below can be as
  // tight as 1e-14 instead of the accuracy of differences.
  std::vector<double> wg(n), wh(n * n), wgg(n * n);
  for (std::uint64_t i = 0; i < n; ++i) {
    wg[i] = w * g[i];
    for (std::uint64_t j = 0; j < n; ++j) {
      wh[i * n + j] = w * h[i][j];
      wgg[i * n + j] = w * g[i] * g[j];
    }
  }
  const auto asMatrix = [n](const std::vector<double>& flat) {
    std::vector<std::vector<double>> m(n);
    for (std::uint64_t i = 0; i < n; ++i) m[i].assign(flat.begin() + i * n, flat.begin() + (i + 1) * n);
    return m;
  };

  std::vector<double> plain(n, 0.0);
  relation->addScaledGradientUncompensated(plain, w);
  expectNear(plain, wg, 1e-14, where + ": uncompensated gradient");
  std::vector<CompensatedPair> acc(n);
  relation->addScaledGradient(acc, w);
  std::vector<double> sums(n);
  // A compensated accumulator keeps its rounding error beside the sum; the value it stands for is
  // the two added together.
  for (std::uint64_t i = 0; i < n; ++i) sums[i] = acc[i].sum + acc[i].error;
  expectNear(sums, wg, 1e-14, where + ": compensated gradient");
  std::set<std::uint64_t> support;
  std::vector<std::uint64_t> indices;
  // Passing nullptr for the values asks for the indices alone. The set removes repeats, so
  // nbVariables has to equal the number of distinct variables.
  relation->getGradient(&indices, nullptr);
  support.insert(indices.begin(), indices.end());
  EXPECT_EQ(support.size(), relation->nbVariables()) << where;

  // Starts from zero, since the call adds to the matrix: what it holds afterwards is this
  // relation's contribution alone.
  DenseMatrix dense{n, std::vector<double>(n * n, 0.0)};
  relation->addScaledHessianDense(dense, w);
  expectNear(denseOf(dense), asMatrix(wh), 1e-14, where + ": dense Hessian");
  DenseMatrix penaltyDense{n, std::vector<double>(n * n, 0.0)};
  relation->addScaledPenaltyHessianDense(penaltyDense, w);
  expectNear(denseOf(penaltyDense), asMatrix(wgg), 1e-14, where + ": dense penalty Hessian");

  std::vector<double> v(n);
  // Gives 0.5, -1.25, 3 and 1.25 for the first four indices: distinct, nonzero and of mixed sign,
  // so a swapped index or a dropped term changes the product.
  for (std::uint64_t i = 0; i < n; ++i) v[i] = 0.5 + static_cast<double>(i) * 1.25 - (i % 2 ? 3.0 : 0.0);
  std::vector<double> hv(n, 0.0), ggv(n, 0.0), product(n, 0.0), penaltyProduct(n, 0.0);
  for (std::uint64_t i = 0; i < n; ++i) {
    for (std::uint64_t j = 0; j < n; ++j) {
      // The products are formed from the full matrices, so a product routine that forgets the
      // mirrored half of a symmetric entry is caught.
      hv[i] += wh[i * n + j] * v[j];
      ggv[i] += wgg[i * n + j] * v[j];
    }
  }
  relation->addScaledHessianProduct(v, product, w);
  expectNear(product, hv, 1e-13, where + ": Hessian product");
  relation->addScaledPenaltyHessianProduct(v, penaltyProduct, w);
  expectNear(penaltyProduct, ggv, 1e-13, where + ": penalty Hessian product");

  for (const bool penalty : {false, true}) {
    SparsityPattern pattern;
    if (penalty) {
      relation->addPenaltyHessianPattern(pattern);
    } else {
      relation->addHessianPattern(pattern);
    }
    const std::uint64_t entries = penalty ? relation->nbPenaltyHessianEntries() : relation->nbHessianEntries();
    ASSERT_EQ(pattern.entries().size(), entries) << where;
    // The positions map the k-th pattern entry to the k-th value slot, so values can be matched
    // with the pattern directly. The cursor walks through this list from entry 0.
    std::vector<std::uint64_t> positions(entries);
    for (std::uint64_t k = 0; k < entries; ++k) positions[k] = k;
    std::vector<double> values(entries, 0.0);
    HessianValueCursor cursor{0, &positions, &values};
    if (penalty) {
      relation->addScaledPenaltyHessianValues(cursor, w);
    } else {
      relation->addScaledHessianValues(cursor, w);
    }
    // Writing must move the cursor by exactly the announced number of entries, or a relation that
    // used the same cursor next would write into the wrong slots.
    EXPECT_EQ(cursor.entry, entries) << where;
    // Skipping has to advance a cursor just as far as writing does, so that a relation can be
    // passed over without shifting those after it.
    HessianValueCursor skipped{0, &positions, &values};
    if (penalty) {
      relation->skipPenaltyHessianValues(skipped);
    } else {
      relation->skipHessianValues(skipped);
    }
    EXPECT_EQ(skipped.entry, entries) << where;
    expectNear(fromPattern(pattern, values, n), asMatrix(penalty ? wgg : wh), 1e-14,
               where + (penalty ? ": sparse penalty Hessian" : ": sparse Hessian"));
  }
}

TEST(FactoredConstraintOracleTest, DerivativesMatchFiniteDifferences) {
  for (const RelationKind& kind : relationKinds()) {
    if (!kind.differentiable) continue;
    Rng rng(99);
    for (int t = 0; t < 200; ++t) {
      std::vector<double> p(kind.nbVariables);
      for (double& x : p) x = uniform(rng, -4, 4);
      // Overwrites coordinates outside the relation's domain or too close to a kink or pole; it
      // has to run after the plain draw, which would undo it.
      if (kind.derivativePoint) kind.derivativePoint(rng, p);
      checkDerivatives(kind, p, uniform(rng, -3, 3));
      // Ends the whole test at the first bad point, other kinds included. The check is needed
      // because an assertion that fails in checkDerivatives returns from that function only.
      if (testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace factored_constraint_oracle_test
}  // namespace vorlan
