// Cumul expressions: the canonical form, the hash, the text and interning.
#include "scheduling/condenser/cumulative/SCumulExpr.h"

#include <algorithm>
#include <memory>
#include <tuple>
#include <utility>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/Interval.h"

namespace vorlan {

namespace cumul_expr {

// Handles compare by node index, the empty handle first.
int compareHandles(PNode a, PNode b) noexcept {
  // Emptiness is settled before any index is read: two empty handles are equal and a single empty
  // one sorts first, so the order stays consistent for sorting.
  if (a.isEmpty() || b.isEmpty()) return a.isEmpty() == b.isEmpty() ? 0 : (a.isEmpty() ? -1 : 1);
  return a.index < b.index ? -1 : (a.index > b.index ? 1 : 0);
}

// Orders by node, then collection, then element. The element is compared as unsigned, so a
// negative one sorts after all non-negative ones.
int compareKeys(const SCondenser::VarKey& a, const SCondenser::VarKey& b) noexcept {
  if (const int c = compareHandles(a.node, b.node)) return c;
  if (const int c = compareHandles(a.collection, b.collection)) return c;
  const auto ea = static_cast<std::uint32_t>(a.element);
  const auto eb = static_cast<std::uint32_t>(b.element);
  return ea < eb ? -1 : (ea > eb ? 1 : 0);
}

// An empty handle counts as not interval-valued, which makes normalize treat its key as that of a
// value step.
bool isIntervalValued(PNode node) noexcept {
  return !node.isEmpty() && nodeValueTypeOf(node.type()) == NodeValueType::Interval;
}

// Whether coefficient a times the value of `variable` (none: a itself) is
// certainly at least 0.
bool heightNeverNegative(std::int64_t a, PNode variable) {
  if (variable.isEmpty()) return a >= 0;
  // A product with a fixed coefficient is smallest at one end of the range, so two products
  // decide. With a = -2, bounds [-5, -1] give 10 and 2, hence true; bounds [0, 3] give 0 and -6,
  // hence false. Empty bounds or an undefined product prove nothing and give false.
  const Int64Interval bounds = toIntInterval(variable.getBounds());
  if (bounds.isEmpty()) return false;
  const std::int64_t p = multiplyInt64Saturated(a, bounds.lo);
  const std::int64_t q = multiplyInt64Saturated(a, bounds.hi);
  if (p == kIntUndefined || q == kIntUndefined) return false;
  return std::min(p, q) >= 0;
}

std::string intervalText(const SCondenser& condenser, const SCondenser::VarKey& key) {
  if (condenser.hasIntervalVar(key)) {
    const std::uint32_t v = condenser.findIntervalVar(key);
    if (v < condenser.intervalVars.size()) return condenser.intervalVars[v].toString(condenser, false);
  }
  return SCondenser::varKeyToString(key);
}

}  // namespace cumul_expr

// An undefined value stays undefined instead of being negated like an ordinary number.
std::int64_t SCondenser::CumulExpr::negated(std::int64_t v) noexcept {
  if (v == kIntUndefined) return kIntUndefined;
  return -v;  // INT64_MAX and INT64_MIN + 1 are each other's negation
}

// Only the flag bits inside kFlagBits are carried over; any other bit is zero in the copy.
// Assignment follows the same rule.
SCondenser::CumulExpr::CumulExpr(const CumulExpr& other)
    : Var(other),
      node(other.node),
      terms(other.terms),
      hash(other.hash),
      flags(static_cast<std::uint8_t>(other.flags & kFlagBits)) {}

SCondenser::CumulExpr& SCondenser::CumulExpr::operator=(const CumulExpr& other) {
  if (this == &other) return *this;
  Var::operator=(other);
  node = other.node;
  terms = other.terms;
  hash = other.hash;
  flags = static_cast<std::uint8_t>(other.flags & kFlagBits);
  return *this;
}

// Only appends: neither the flags nor the hash are touched, so normalize has to run after the last
// term is added and before the hash or the order of terms is relied on.
void SCondenser::CumulExpr::addTerm(CumulExpr& expr, const VarKey& timeKey, const CumulHeight& height,
                                    std::int64_t offset, CumulTermKind kind) {
  expr.terms.push_back(CumulTerm{timeKey, height, offset, kind});
}

// Key, offset, function and variable come first because they are what normalize groups by, so the
// members of a group end up adjacent. Kind and coefficient only break ties within a group. The
// function index is compared as unsigned, which puts -1, no function, last.
bool SCondenser::CumulExpr::termLess(const CumulTerm& a, const CumulTerm& b) noexcept {
  if (const int c = cumul_expr::compareKeys(a.timeKey, b.timeKey)) return c < 0;
  if (a.offset != b.offset) return a.offset < b.offset;
  const auto fa = static_cast<std::uint32_t>(a.height.function);
  const auto fb = static_cast<std::uint32_t>(b.height.function);
  if (fa != fb) return fa < fb;
  if (const int c = cumul_expr::compareHandles(a.height.variable, b.height.variable)) return c < 0;
  if (a.kind != b.kind) return a.kind < b.kind;
  return a.height.coefficient < b.height.coefficient;
}

void SCondenser::CumulExpr::normalize(CumulExpr& expr) {
  // kHashValid must be cleared here, or computeHash at the end would return early with the old
  // hash. kPositivePulses is assumed and withdrawn by emit at the first term that is not a pulse.
  expr.flags = static_cast<std::uint8_t>((expr.flags & ~(kVariableHeight | kFunctionHeight | kHashValid)) |
                                         kNormalized | kPositivePulses);
  std::vector<CumulTerm> sorted = std::move(expr.terms);
  expr.terms.clear();
  std::sort(sorted.begin(), sorted.end(), &CumulExpr::termLess);
  // Writes one merged term, taking key, offset, variable and function from the group's first
  // member, and updates the flags from what is really written.
  const auto emit = [&expr](const CumulTerm& group, std::int64_t coefficient, CumulTermKind kind) {
    CumulTerm t = group;
    t.height.coefficient = coefficient;
    t.kind = kind;
    if (kind != CumulTermKind::pulse) expr.flags &= static_cast<std::uint8_t>(~kPositivePulses);
    if (!t.height.variable.isEmpty()) expr.flags |= kVariableHeight;
    if (t.height.function != -1) expr.flags |= kFunctionHeight;
    expr.terms.push_back(t);
  };
  // Kind and coefficient are left out on purpose, so that steps and pulses of one interval can be
  // combined.
  const auto sameGroup = [](const CumulTerm& a, const CumulTerm& b) {
    return a.timeKey == b.timeKey && a.offset == b.offset && a.height.variable == b.height.variable &&
           a.height.function == b.height.function;
  };
  for (std::size_t first = 0; first < sorted.size();) {
    std::size_t last = first + 1;
    while (last < sorted.size() && sameGroup(sorted[first], sorted[last])) ++last;
    // A: start steps and pulses; B: end steps minus pulses; C: value steps.
    std::int64_t a = 0;
    // Example: a pulse of 2 and a start step of 1 give a = 3 and b = -2, written as two steps. A
    // start step of 3 and an end step of -3 give a = 3 and b = -3, written as a pulse of 3.
    std::int64_t b = 0;
    std::int64_t c = 0;
    for (std::size_t i = first; i < last; ++i) {
      const std::int64_t k = sorted[i].height.coefficient;
      switch (sorted[i].kind) {
        case CumulTermKind::stepAtStart:
          a = addInt64Saturated(a, k);
          break;
        case CumulTermKind::stepAtEnd:
          b = addInt64Saturated(b, k);
          break;
        case CumulTermKind::stepAtValue:
          c = addInt64Saturated(c, k);
          break;
        // A pulse of k is a step of k at the start and one of -k at the end.
        case CumulTermKind::pulse:
          a = addInt64Saturated(a, k);
          b = addInt64Saturated(b, negated(k));
          break;
      }
    }
    const CumulTerm& group = sorted[first];
    // Relies on value steps being the only kind with a key that is not an interval: just c is
    // written here, and just a and b for intervals.
    if (!cumul_expr::isIntervalValued(group.timeKey.node)) {
      emit(group, c, CumulTermKind::stepAtValue);
    } else if (a == negated(b) && group.offset == 0 &&
               cumul_expr::heightNeverNegative(a, group.height.variable)) {
      // Reached only when the steps cancel, the offset is 0 and the height cannot be negative. A
      // pulse of -2 thus becomes a start step of -2 and an end step of 2, and kPositivePulses is
      // lost.
      emit(group, a, CumulTermKind::pulse);
    } else {
      // A zero start step is dropped only if an end step follows; when both are zero it is kept,
      // so every group leaves at least one term.
      if (!(a == 0 && b != 0)) emit(group, a, CumulTermKind::stepAtStart);
      if (b != 0) emit(group, b, CumulTermKind::stepAtEnd);
    }
    first = last;
  }
  // Has to come last, since the hash covers the final terms and kPositivePulses.
  expr.computeHash();
}

void SCondenser::CumulExpr::computeHash() {
  if (hasFlag(kHashValid)) return;
  // Terms are mixed in sequence, so the same terms in another order generally hash differently;
  // sorting in normalize is what makes equal functions meet.
  std::uint64_t h = hashCombine(0, hasFlag(kPositivePulses) ? 1 : 0);
  for (const CumulTerm& t : terms) {
    h = hashCombine(h, hashVarKey(t.timeKey));
    // Variable and function enter only when present. Collisions are harmless because
    // internCumulExpr also compares the terms.
    std::uint64_t w = static_cast<std::uint64_t>(t.height.coefficient);
    if (!t.height.variable.isEmpty()) w = hashCombine(w, t.height.variable.index);
    if (t.height.function != -1) w = hashCombine(w, static_cast<std::uint64_t>(t.height.function));
    h = hashCombine(h, w);
    h = hashCombine(h, static_cast<std::uint64_t>(t.offset));
    h = hashCombine(h, static_cast<std::uint64_t>(t.kind));
  }
  hash = h;
  flags |= kHashValid;
}

// With no node, coefficient 2, variable index 7 and a start step of x at offset 3, the detailed
// text is "c? sum([2 * int#7 * (start(x) + 3)])".
std::string SCondenser::CumulExpr::toString(const SCondenser& condenser, bool detailed) const {
  std::string s = "c" + (node.isEmpty() ? std::string("?") : std::to_string(node.index));
  if (!detailed) return s;
  s += " sum([";
  for (std::size_t i = 0; i < terms.size(); ++i) {
    const CumulTerm& t = terms[i];
    if (i > 0) s += ", ";
    s += std::to_string(t.height.coefficient);
    if (!t.height.variable.isEmpty()) s += " * int#" + std::to_string(t.height.variable.index);
    if (t.height.function != -1) s += " * cf#" + std::to_string(t.height.function);
    s += " * ";
    if (t.offset != 0) s += "(";
    switch (t.kind) {
      case CumulTermKind::stepAtStart:
        s += "start(" + cumul_expr::intervalText(condenser, t.timeKey) + ")";
        break;
      case CumulTermKind::stepAtEnd:
        s += "end(" + cumul_expr::intervalText(condenser, t.timeKey) + ")";
        break;
      case CumulTermKind::pulse:
        s += cumul_expr::intervalText(condenser, t.timeKey);
        break;
      case CumulTermKind::stepAtValue:
        s += varKeyToString(t.timeKey);
        break;
    }
    if (t.offset != 0) s += " + " + std::to_string(t.offset) + ")";
  }
  return s + "])";
}

// The cheap size and hash tests come first, and terms are compared only on a tie. The stored
// hashes are used as they are, so both sides need theirs computed beforehand. The node takes no
// part: expressions differing only in node are equivalent.
bool CumulExprOrder::operator()(const SCondenser::CumulExpr& a, const SCondenser::CumulExpr& b) const noexcept {
  if (a.terms.size() != b.terms.size()) return a.terms.size() < b.terms.size();
  if (a.hash != b.hash) return a.hash < b.hash;
  const bool pa = a.hasFlag(SCondenser::CumulExpr::kPositivePulses);
  const bool pb = b.hasFlag(SCondenser::CumulExpr::kPositivePulses);
  if (pa != pb) return pb;
  return std::lexicographical_compare(a.terms.begin(), a.terms.end(), b.terms.begin(), b.terms.end(),
                                      &SCondenser::CumulExpr::termLess);
}

// Works on a copy, leaving the caller's expression unchanged. Expressions should be normalized
// first, because terms are compared position by position.
std::uint32_t SCondenser::internCumulExpr(const CumulExpr& expr) {
  CumulExpr candidate(expr);
  candidate.computeHash();
  const bool positive = candidate.hasFlag(CumulExpr::kPositivePulses);
  const auto [first, last] = cumulExprsByHash.equal_range(candidate.hash);
  std::uint32_t found = 0xFFFFFFFFu;
  for (auto it = first; it != last; ++it) {
    const CumulExpr& e = *cumulExprs[it->second];
    // Equal hashes only nominate candidates; flag and terms must match too. The node is not
    // compared, so a match returns the entry with the node it was first stored with. Taking the
    // smallest index makes the result independent of the order within the hash range.
    if (it->second < found && e.hash == candidate.hash && e.terms.size() == candidate.terms.size() &&
        e.hasFlag(CumulExpr::kPositivePulses) == positive && e.terms == candidate.terms) {
      found = it->second;
    }
  }
  if (found != 0xFFFFFFFFu) return found;
  // The index is the position the push_back below fills, so the map entry and the stored
  // expression must be added together.
  const auto index = static_cast<std::uint32_t>(cumulExprs.size());
  cumulExprsByHash.emplace(candidate.hash, index);
  // Stored as const, so the terms cannot change through the table and the hash they are filed
  // under stays right.
  cumulExprs.push_back(std::make_shared<const CumulExpr>(std::move(candidate)));
  return index;
}

}  // namespace vorlan
