#include "presolve/actions/finders/PiecewiseFinder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/NumericHelpers.h"
#include "core/RoundingModeGuard.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternBuilders.h"

namespace vorlan {

namespace {

constexpr double kPiecewiseInf = std::numeric_limits<double>::infinity();

PAndPattern piecewiseTyped(std::vector<NodeKind> kinds) { return PAndPattern(PTypePattern(std::move(kinds))); }

// The rule: a float `if` whose condition tests a decision (slot 1) against
// constants (slots 2 and 3) and whose branches are leaves over it or `if`s.
PAndPattern piecewiseIfPattern() {
  const PAndPattern x = piecewiseTyped({kind::kFloat, kind::kInteger}).withSubMatch(1);
  const PAndPattern c1 = piecewiseTyped({kind::kConstant}).withSubMatch(2);
  const PAndPattern c2 = piecewiseTyped({kind::kConstant}).withSubMatch(3);
  const POrPattern low = eitherOrientationPattern8(x, c1);
  const POrPattern high = eitherOrientationPattern12(x, c2);
  const POrPattern condition(PAndPattern(PTypePattern({kind::kAnd}), PChildrenPattern(low, high)),
                             PAndPattern(PTypePattern({kind::kAnd}), PChildrenPattern(high, low)), high, low);
  const POrPattern branch(piecewiseTyped({kind::kIf}), piecewiseTyped({kind::kConstant}), x,
                          PAndPattern(PTypePattern({kind::kProduct}), PChildrenPattern(x)),
                          PAndPattern(PTypePattern({kind::kSum, kind::kScalarSum}), PChildrenPattern(x)));
  return PAndPattern(PTypePattern({kind::kIf}), PSubValueTypePattern({subvalue::kFloat}),
                     PChildrenPattern(condition, branch, branch), PSubMatchFilter(4));
}

// An entry of the walk down a tree: a node and the closed hull [lo, hi] of
// the region where it gives the value; the region holds hi only when
// hiIncluded (its lower end always belongs to it).
struct PiecewiseEntry {
  PNode node;
  double lo;
  double hi;
  bool hiIncluded;
};

bool piecewiseIsDoubleComparison(PNode c) {
  const NodeKind k = c.type();
  return k == kind::kDoubleGeq || k == kind::kDoubleLeq || k == kind::kDoubleLt || k == kind::kDoubleGt;
}

// How many of the tests of a matched `if` compare doubles, which the
// model reads within its tolerance, and how many tests it has.
std::pair<std::uint32_t, std::uint32_t> piecewiseDoubleTests(PNode condition) {
  if (condition.type() != kind::kAnd) return {piecewiseIsDoubleComparison(condition) ? 1u : 0u, 1u};
  std::uint32_t doubles = 0;
  for (std::uint32_t i = 0; i < condition.operandCount(); ++i) {
    if (piecewiseIsDoubleComparison(condition.operand(i))) ++doubles;
  }
  return {doubles, condition.operandCount()};
}

// The least double t that the model reads as equal to c: x >= c holds from
// there on, and x < c stops holding there (the model reads a >= b as a >= b
// or a within 2e-6 max(1, |a|, |b|) of b, and a < b as a < b outside that
// window). Found by bisection between c and a point below its window; NaN
// where no such point is found.
double piecewiseWindowStart(double c) {
  if (!std::isfinite(c)) return c;
  double outside = c - 4e-6 * std::max(1.0, std::fabs(c));
  for (int k = 0; k < 8 && approxEqual(outside, c, 1e-6); ++k) outside = c - 2.0 * (c - outside);
  if (!std::isfinite(outside) || approxEqual(outside, c, 1e-6)) return std::numeric_limits<double>::quiet_NaN();
  double inside = c;
  // At most 64 halvings separate two doubles.
  for (int k = 0; k < 128 && std::nextafter(outside, kPiecewiseInf) < inside; ++k) {
    const double mid = outside + 0.5 * (inside - outside);
    if (mid <= outside || mid >= inside) break;
    (approxEqual(mid, c, 1e-6) ? inside : outside) = mid;
  }
  return inside;
}

bool piecewiseIsLeaf(NodeKind k) {
  return k == kind::kInteger || k == kind::kFloat || k == kind::kConstant || k == kind::kProduct ||
         k == kind::kScalarSum || k == kind::kSum;
}

}  // namespace

double PiecewiseFinder::evaluateLeaf(PNode leaf, double t) {
  switch (leaf.type()) {
    case kind::kConstant:
      return leaf.value();
    case kind::kSum:
      return t + leaf.value();
    case kind::kScalarSum:
      return (leaf.coefficientCount() >= 1 ? leaf.coefficient(0) : 1.0) * t + leaf.value();
    case kind::kProduct:
      return leaf.value() * t;
    default:
      return t;
  }
}

void PiecewiseFinder::run() {
  std::vector<IfMatch> matches;
  collectIfMatches(matches);
  std::stable_sort(matches.begin(), matches.end(),
                   [](const IfMatch& a, const IfMatch& b) { return a.x.index < b.x.index; });
  std::size_t begin = 0;
  while (begin < matches.size()) {
    std::size_t end = begin + 1;
    while (end < matches.size() && matches[end].x == matches[begin].x) ++end;
    const std::vector<IfMatch> group(matches.begin() + static_cast<std::ptrdiff_t>(begin),
                                     matches.begin() + static_cast<std::ptrdiff_t>(end));
    buildTree(group, matches[begin].x);
    begin = end;
  }
}

void PiecewiseFinder::collectIfMatches(std::vector<IfMatch>& matches) {
  PMatcher matcher(dag_);
  matcher.addRule(piecewiseIfPattern(), [&matches](const PMatcherContext& context) {
    IfMatch match{context.capture(4), context.capture(1), -kPiecewiseInf, kPiecewiseInf};
    if (context.isBound(2)) match.lo = context.capture(2).lower();
    if (context.isBound(3)) match.hi = std::min(match.hi, context.capture(3).upper());
    const auto [doubles, tests] = piecewiseDoubleTests(match.node.operand(0));
    if (doubles != 0) {
      // The regions start where the model's window does, not at the
      // constants: `!(x >= -3)` gives x only below -3.000006. (A test of
      // doubles beside an exact one is left as written.)
      if (doubles != tests) return;
      match.lo = piecewiseWindowStart(match.lo);
      match.hi = piecewiseWindowStart(match.hi);
      if (std::isnan(match.lo) || std::isnan(match.hi)) return;
    }
    matches.push_back(match);
  });
  matcher.matchAll();
}

void PiecewiseFinder::buildTree(const std::vector<IfMatch>& group, PNode x) {
  const DoubleInterval domain = x.getBounds();
  // The outer segments of an unbounded decision would have infinite
  // breakpoints, where the piecewise node has no value.
  if (domain.isEmpty() || std::isinf(domain.lo) || std::isinf(domain.hi)) return;
  std::unordered_set<std::uint32_t> children;
  std::unordered_map<std::uint32_t, const IfMatch*> lookup;
  for (const IfMatch& m : group) {
    children.insert(m.node.operand(1).index);
    children.insert(m.node.operand(2).index);
    lookup.emplace(m.node.index, &m);
  }
  for (const IfMatch& root : group) {
    if (children.count(root.node.index) != 0) continue;
    std::vector<PiecewiseEntry> stack{{root.node, domain.lo, domain.hi, true}};
    std::vector<Piece> pieces;
    bool abandoned = false;
    while (!stack.empty() && !abandoned) {
      const PiecewiseEntry e = stack.back();
      stack.pop_back();
      if (!(e.lo < e.hi || (e.lo == e.hi && e.hiIncluded))) continue;
      if (piecewiseIsLeaf(e.node.type())) {
        pieces.push_back({e.node, e.lo, e.hi});
        continue;
      }
      const auto found = lookup.find(e.node.index);
      if (found == lookup.end()) {
        abandoned = true;
        break;
      }
      const IfMatch& m = *found->second;
      const PNode thenBranch = e.node.operand(1);
      const PNode elseBranch = e.node.operand(2);
      if (std::isnan(m.lo) || std::isnan(m.hi) || !(m.lo < m.hi)) {
        // The test never holds.
        stack.push_back({elseBranch, e.lo, e.hi, e.hiIncluded});
        continue;
      }
      // Then: [lo, hi) within the entry; else: below lo and from hi on.
      stack.push_back({thenBranch, std::max(m.lo, e.lo), std::min(m.hi, e.hi), e.hiIncluded && m.hi > e.hi});
      stack.push_back({elseBranch, e.lo, std::min(m.lo, e.hi), e.hiIncluded && m.lo > e.hi});
      stack.push_back({elseBranch, std::max(m.hi, e.lo), e.hi, e.hiIncluded});
    }
    if (abandoned || pieces.size() < 2) continue;
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.lo < b.lo; });
    buildPiecewise(root.node, x, pieces);
  }
}

bool PiecewiseFinder::buildPiecewise(PNode f, PNode x, std::vector<Piece>& pieces) {
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  std::vector<std::pair<double, double>> points;
  points.reserve(2 * pieces.size());
  for (const Piece& piece : pieces) {
    for (const double t : {piece.lo, piece.hi}) {
      const double y = evaluateLeaf(piece.leaf, t);
      // Interpolation cannot reproduce an infinite or undefined value.
      if (!std::isfinite(y)) return false;
      const std::pair<double, double> point{t, y};
      if (points.empty() || points.back() != point) points.push_back(point);
    }
  }
  if (points.size() < 2) return false;
  const PNode breakpoints = dag_.addNode(kind::kConstArray, subvalue::kFloat);
  const PNode values = dag_.addNode(kind::kConstArray, subvalue::kFloat);
  for (const auto& [t, y] : points) {
    breakpoints.addCoefficient(t);
    values.addCoefficient(y);
  }
  resetNodeContent(f, kind::kPiecewise, subvalue::kFloat, kResetDropOperands | kResetDropValue);
  f.addOperand(breakpoints);
  f.addOperand(values);
  f.addOperand(x);
  return true;
}

}  // namespace vorlan
