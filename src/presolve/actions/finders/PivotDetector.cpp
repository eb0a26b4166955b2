/*
 * Turns linear equations known to hold into definitions of decision variables. Equality nodes
 * fixed at 1, then sums whose bounds coincide, are flattened into candidates meaning "weighted
 * terms plus a constant equals 0". Rounds of decreasing strictness pick in each candidate at most
 * one variable, the pivot, which is rewritten in place as an expression of the other terms.
 * pivotOf_ links the chosen pivots to their candidates, and both the choice and the cycle check
 * read it, so a pivot is recorded at once although its node changes only after the round.
 */
#include "presolve/actions/finders/PivotDetector.h"

#include <algorithm>
#include <cmath>

#include "core/NumericHelpers.h"
#include "core/RoundingModeGuard.h"
#include "model/NodeKinds.h"
#include "presolve/IntervalArithmetic.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PNodeArgumentMap.h"

namespace vorlan {

namespace {

// Integers up to this magnitude are exact doubles: an integer equation
// whose weights or constant exceed it is not used.
constexpr double kPivotExactIntegerLimit = 9007199254740992.0;  // 2^53

std::uint64_t pivotAbs(std::int64_t x) noexcept {
  // Negating in unsigned arithmetic keeps INT64_MIN defined: it gives 2^63.
  return x < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(x) : static_cast<std::uint64_t>(x);
}

// gcd(|a|, |b|), with gcd(0, x) = |x|.
std::int64_t pivotGcd(std::int64_t a, std::int64_t b) noexcept {
  std::uint64_t x = pivotAbs(a);
  std::uint64_t y = pivotAbs(b);
  while (y != 0) {
    const std::uint64_t r = x % y;
    x = y;
    y = r;
  }
  // Only 2^63, from operands that are INT64_MIN or 0, exceeds the range and is clamped.
  return x > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(x);
}

// NaN and the infinities fail the magnitude test.
bool isPivotIntegral(double x) noexcept { return std::fabs(x) <= kPivotExactIntegerLimit && x == std::floor(x); }

// The enclosure of -c / a; empty for a NaN operand.
DoubleInterval singletonQuotient(double c, double a) {
  if (std::isnan(c) || std::isnan(a)) return DoubleInterval::empty();
  return divideDoubleIntervals({-c, -c}, {a, a});
}

}  // namespace

PivotDetector::~PivotDetector() = default;

void PivotDetector::run() {
  // Downward rounding covers the whole run; applyPivot switches to nearest for the numbers it
  // stores.
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  pivotOf_.assign(dag_->nodeCount(), nullptr);
  collectCandidates();
  if (level_ != 0 && !candidates_.empty()) {
    // A to C run once each, whatever they find. D takes an arbitrary eligible term, so it comes
    // last, and repeats until a pass chooses nothing; this ends because each successful pass gives
    // another candidate its pivot.
    for (const Round round : {Round::A, Round::B, Round::C}) {
      (void)runRound(round);
      applyPendingPivots();
    }
    if (level_ >= 2) {
      while (runRound(Round::D)) applyPendingPivots();
    }
  }
  // pivotOf_ and pending_ hold bare pointers into the candidates, so they are emptied along with
  // them.
  candidates_.clear();
  pending_ = {};
  pivotOf_ = {};
  visited_ = {};
  marked_ = {};
  stack_ = {};
}

void PivotDetector::collectCandidates() {
  if (level_ <= 0) return;
  const PNodeArgumentMap arguments(*dag_);
  // Points to a local map, valid only during collection; keepCandidate needs it.
  arguments_ = &arguments;
  const std::uint32_t n = dag_->nodeCount();
  for (std::uint32_t i = 0; i < n; ++i) {
    const PNode node = dag_->node(i);
    if (node.isFailable()) continue;
    const NodeKind k = node.type();
    if ((k == kind::kEq || k == kind::kDoubleEq) && node.lower() == 1 && node.upper() == 1) {
      addEquationCandidate(node);
    } else if ((k == kind::kSum || k == kind::kScalarSum) && node.lower() == node.upper()) {
      addFixedSumCandidate(node);
    }
  }
  arguments_ = nullptr;
  // Equations (source 1) get their pivots before fixed sums (source 2); the stable sort keeps node
  // order within each, so the choices are repeatable.
  std::stable_sort(candidates_.begin(), candidates_.end(),
                   [](const auto& a, const auto& b) { return a->source < b->source; });
}

void PivotDetector::addEquationCandidate(PNode node) {
  auto c = std::make_unique<PivotCandidate>();
  c->isInteger = node.type() == kind::kEq;
  c->source = 1;
  PNode p = node.operand(0);
  PNode q = node.operand(1);
  // With sides of different kinds, the order of the kinds and not the written order decides which
  // side is negated, so both spellings give the same candidate.
  if (p.type() > q.type()) std::swap(p, q);
  addTerms(*c, p, 1);
  addTerms(*c, q, -1);
  keepCandidate(std::move(c), node);
}

void PivotDetector::addFixedSumCandidate(PNode node) {
  auto c = std::make_unique<PivotCandidate>();
  const SubValueType s = node.subValueType();
  c->isInteger = s == subvalue::kBool || s == subvalue::kInt;
  c->source = 2;
  addTerms(*c, node, 1);
  // A sum x + y + 2 fixed at 7 gives the constant 2 - 7 = -5, that is x + y - 5 = 0.
  c->constantTerm -= node.lower();
  keepCandidate(std::move(c), node);
}

// Drops the whole candidate if one term or number is unfit. An integer equation needs integral
// weights and constant within 2^53 and only bool or int terms.
void PivotDetector::keepCandidate(std::unique_ptr<PivotCandidate> c, PNode equation) {
  // Terms of a lambda's body would leave it.
  if (arguments_->dependsOnArgument(equation)) return;
  if (!std::isfinite(c->constantTerm) || (c->isInteger && !isPivotIntegral(c->constantTerm))) return;
  for (std::size_t j = 0; j < c->terms.size(); ++j) {
    const PNode t = c->terms[j];
    const double a = c->coefficients[j];
    if (t.isFailable() || !std::isfinite(a)) return;
    if (c->isInteger) {
      const SubValueType s = t.subValueType();
      if (!isPivotIntegral(a) || (s != subvalue::kBool && s != subvalue::kInt)) return;
    }
  }
  if (isInfeasibleSingleton(*c)) return;
  candidates_.push_back(std::move(c));
}

// Flattens one level only: a sum nested in a sum, or a product of several operands, stays a single
// opaque term.
void PivotDetector::addTerms(PivotCandidate& c, PNode node, double factor) {
  switch (node.type()) {
    case kind::kConstant:
      c.constantTerm += node.value() * factor;
      break;
    case kind::kSum:
      c.constantTerm += node.value() * factor;
      for (std::uint32_t i = 0; i < node.operandCount(); ++i) addTerm(c, node.operand(i), factor);
      break;
    case kind::kScalarSum:
      c.constantTerm += node.value() * factor;
      for (std::uint32_t i = 0; i < node.operandCount(); ++i) {
        // A missing weight becomes NaN, which makes keepCandidate reject the equation.
        const double w = i < node.coefficientCount() ? node.coefficient(i) : std::nan("");
        addTerm(c, node.operand(i), w * factor);
      }
      break;
    case kind::kProduct:
      if (node.operandCount() == 1) {
        addTerm(c, node.operand(0), node.value() * factor);
        break;
      }
      addTerm(c, node, factor);
      break;
    default:
      addTerm(c, node, factor);
      break;
  }
}

void PivotDetector::addTerm(PivotCandidate& c, PNode term, double coefficient) {
  c.coefficients.push_back(coefficient);
  // Repeated terms are not merged; x + x yields two entries.
  c.terms.push_back(term);
  if (c.isInteger) c.gcd = pivotGcd(c.gcd, toInt64Saturated(coefficient));
}

bool PivotDetector::isInfeasibleSingleton(const PivotCandidate& c) const {
  if (c.terms.size() != 1) return false;
  const DoubleInterval q = singletonQuotient(c.constantTerm, c.coefficients[0]);
  const DoubleInterval b = c.terms[0].getBounds();
  if (q.isEmpty() || b.isEmpty() || !q.intersects(b)) return true;
  // A value that is not exactly a double cannot be written as the constant.
  return !q.isPoint();
}

bool PivotDetector::isBlocked(PNode term) const {
  return term.index < pivotOf_.size() && pivotOf_[term.index] != nullptr;
}

bool PivotDetector::isEligible(const PivotCandidate& c, std::size_t j) const {
  const PNode t = c.terms[j];
  const double a = c.coefficients[j];
  if (isBlocked(t) || a == 0) return false;
  if (t.type() != (c.isInteger ? kind::kInteger : kind::kFloat)) return false;
  if (std::find(c.excluded.begin(), c.excluded.end(), t) != c.excluded.end()) return false;
  if (!c.isInteger) return true;
  // The pivot's weight must divide all other weights and the constant, or the expression would not
  // be integral. In 2x + 4y - 6 = 0 the gcd is 2, so x qualifies (x = -2y + 3) and y does not;
  // with -5 the gcd is 1 and neither does.
  const std::int64_t g = pivotGcd(c.gcd, toInt64Saturated(c.constantTerm));
  return static_cast<std::int64_t>(pivotAbs(toInt64Saturated(a))) == g;
}

std::int64_t PivotDetector::pick(const PivotCandidate& c, Round round) const {
  std::vector<std::size_t> eligible;
  for (std::size_t j = 0; j < c.terms.size(); ++j) {
    // One term that is already a pivot rules out the equation for every round.
    if (isBlocked(c.terms[j])) return -1;
    if (isEligible(c, j)) eligible.push_back(j);
  }
  if (eligible.empty()) return -1;
  // The only eligible term satisfying `test`, or -1.
  const auto single = [&](auto test) -> std::int64_t {
    std::int64_t found = -1;
    for (const std::size_t j : eligible) {
      if (!test(c.coefficients[j])) continue;
      if (found >= 0) return -1;
      found = static_cast<std::int64_t>(j);
    }
    return found;
  };
  switch (round) {
    case Round::A:
      return eligible.size() == 1 ? static_cast<std::int64_t>(eligible[0]) : -1;
    case Round::B: {
      // In x + y - z = 0 with all three eligible, two weights equal 1, so the search falls to -1
      // and finds z, giving z = x + y.
      const std::int64_t plus = single([](double a) { return a == 1; });
      return plus >= 0 ? plus : single([](double a) { return a == -1; });
    }
    case Round::C: {
      const std::int64_t positive = single([](double a) { return a > 0; });
      return positive >= 0 ? positive : single([](double a) { return a < 0; });
    }
    case Round::D:
      return static_cast<std::int64_t>(eligible.back());
  }
  return -1;
}

bool PivotDetector::runRound(Round round) {
  bool chosen = false;
  for (const auto& c : candidates_) {
    if (!c->pivot.isEmpty()) continue;
    const std::int64_t j = pick(*c, round);
    if (j >= 0 && choosePivot(*c, c->terms[static_cast<std::size_t>(j)])) chosen = true;
  }
  return chosen;
}

bool PivotDetector::choosePivot(PivotCandidate& c, PNode v) {
  if (wouldCreateCycle(c, v)) {
    // The exclusion lasts, so later rounds try other terms.
    c.excluded.push_back(v);
    return false;
  }
  c.pivot = v;
  pivotOf_[v.index] = &c;
  pending_.push_back(&c);
  return true;
}

// Searches from the other terms for v; reaching it means v would be defined through itself. A
// second occurrence of v in its own equation counts too, so a repeated variable is never chosen.
bool PivotDetector::wouldCreateCycle(const PivotCandidate& c, PNode v) {
  visited_.resize(dag_->nodeCount(), false);
  // Resets only the marks of the previous search, not the whole table.
  for (const std::uint32_t i : marked_) visited_[i] = false;
  marked_.clear();
  stack_.clear();
  // Pushes the terms of `candidate` but the first occurrence of `skip`.
  const auto pushTerms = [this](const PivotCandidate& candidate, PNode skip) {
    bool skipped = false;
    for (const PNode t : candidate.terms) {
      if (!skipped && t == skip) {
        skipped = true;
        continue;
      }
      stack_.push_back(t);
    }
  };
  pushTerms(c, v);
  while (!stack_.empty()) {
    const PNode node = stack_.back();
    stack_.pop_back();
    if (visited_[node.index]) continue;
    visited_[node.index] = true;
    marked_.push_back(node.index);
    if (node == v) return true;
    // A pivot chosen in this round still has its old operands, so its equation is followed
    // instead.
    if (isBlocked(node)) {
      // The pivot will be (or is) the expression of its equation's terms.
      pushTerms(*pivotOf_[node.index], node);
      continue;
    }
    for (std::uint32_t i = 0; i < node.operandCount(); ++i) stack_.push_back(node.operand(i));
  }
  return false;
}

void PivotDetector::applyPendingPivots() {
  for (PivotCandidate* c : pending_) {
    if (!c->pivot.isEmpty()) applyPivot(*c);
  }
  pending_.clear();
}

void PivotDetector::applyPivot(const PivotCandidate& c) {
  const PNode v = c.pivot;
  const SubValueType type = c.isInteger ? subvalue::kInt : subvalue::kFloat;
  std::size_t p = 0;
  while (!(c.terms[p] == v)) ++p;
  const double ap = c.coefficients[p];
  if (c.terms.size() == 1) {
    const DoubleInterval q = singletonQuotient(c.constantTerm, ap);
    // The quotient is a single point that met the variable's bounds, as isInfeasibleSingleton
    // checked at collection.
    v.resetToFloatConstant(type, std::max(v.lower(), q.lo));
    return;
  }
  std::vector<PNode> others;
  std::vector<double> weights;
  double constant = 0;
  {
    // The expression's weights and constant as the model computes them.
    RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
    const double b = -ap;
    for (std::size_t j = 0; j < c.terms.size(); ++j) {
      // Skipping each occurrence of v loses nothing, since wouldCreateCycle admits only variables
      // that occur once.
      if (c.terms[j] == v) continue;
      others.push_back(c.terms[j]);
      // For integer equations the division is exact, because isEligible made the pivot's weight a
      // divisor. From x - y - 3 = 0 with pivot x, b is -1, the weight of y is 1 and the constant
      // 3.
      weights.push_back(c.coefficients[j] / b);
    }
    // Adding 0.0 turns -0.0 into +0.0 only because rounding is to nearest here; rounding downward
    // would keep the sign.
    constant = c.constantTerm / b + 0.0;  // no negative zero
  }
  const bool unitWeights = std::all_of(weights.begin(), weights.end(), [](double e) { return e == 1; });
  const NodeKind k = unitWeights ? kind::kSum : kind::kScalarSum;
  // The variable's own node is rewritten, so its users read the expression without being relinked.
  resetNodeWith(v, k, type, [&] {
    v.addOperands(others);
    if (!unitWeights) v.appendCoefficients(weights);
    dag_->setValue(v.index, constant);
  });
}

}  // namespace vorlan
