// Task windows: bounds on the start of the task of value k that depend on
// the collection of a family holding k, written with find(F, k) as an index
// into constant arrays (start + duration[find(F, k)] <= deadline[...],
// start >= release[...]) or into a decision array whose elements stand for
// the start. Per collection of the family the pass works out a release, a
// deadline or nothing; a negative deadline forbids the task on that
// collection.
//
// Soundness rules kept here:
//   - a comparison with a constant bound side takes the constant alone as
//     its bound (the task side's own bounds are not added to it);
//   - a task expression that is the root itself is bounded by its own upper
//     bound, whatever the order of its operands;
//   - a base without a finite bound (2^63 - 1), or bound arithmetic leaving
//     the 64-bit range, imposes nothing;
//   - quotients are rounded down for deadlines and up for releases, also
//     when negative.
#include <cmath>
#include <limits>
#include <vector>

#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/linearization/IndexExpressions.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/scheduling/SchedulingDetection.h"
#include "presolve/scheduling/SchedulingPatterns.h"

namespace vorlan {
namespace scheduling_window_detail {

namespace sp = scheduling_patterns;

constexpr std::int64_t kNoBound = std::numeric_limits<std::int64_t>::max();
constexpr int kRelease = 0;
constexpr int kDeadline = 1;
constexpr int kNothing = 2;

struct TaskWindowMatch {
  PNode family;           // slot 1
  PNode value;            // slot 2
  PNode collectionIndex;  // slot 3
  PNode decision;         // slot 4
  PNode taskData;         // slot 5
  PNode taskSide;         // slot 6
  PNode boundData;        // slot 7
  PNode boundSide;        // slot 8
  PNode constraint;       // slot 9
  int binding = -1;
  std::vector<std::int64_t> bounds;
  std::vector<int> lists;
  std::vector<int> kinds;
  std::int64_t coefficient = 1;
  std::vector<std::int64_t> coefficients;
  std::int64_t offset = 0;
  std::vector<std::int64_t> offsets;
  std::vector<PNode> elements;
  // The value of the collection index for each family operand.
  std::vector<std::int64_t> positions;
};

bool isDecision(PNode n) { return n.type() == kind::kBoolean || n.type() == kind::kInteger; }
bool isIntNode(PNode n) { return n.subValueType() != subvalue::kFloat; }

// The collection number of the family's operand i, -1 when it has none.
int collectionIndexOfMember(const SchedulingDetectionContext& context, const TaskWindowMatch& m, std::uint32_t i) {
  return context.collectionIndexOf(m.family.operand(i));
}

// The collection number of the first family operand that has one, -1 when
// none has.
int firstRegisteredCollection(const SchedulingDetectionContext& context, const TaskWindowMatch& m) {
  for (std::uint32_t i = 0; i < m.family.operandCount(); ++i) {
    const int c = collectionIndexOfMember(context, m, i);
    if (c != -1) return c;
  }
  return -1;
}

bool isStrict(NodeKind k) { return k == kind::kGt || k == kind::kLt; }
bool isGreater(NodeKind k) { return k == kind::kGeq || k == kind::kGt; }

// Whether the task expression is the root's first operand.
bool taskOnTheLeft(const TaskWindowMatch& m) {
  if (m.constraint == m.taskSide) return true;
  if (m.constraint.operandCount() == 0) return false;
  const PNode first = m.constraint.operand(0);
  return (!m.taskSide.isEmpty() && first == m.taskSide) || (!m.decision.isEmpty() && first == m.decision);
}

// +1 when a strict root says the task expression is greater than the bound
// side, -1 when it says it is smaller, 0 for a root that is not strict.
std::int64_t strictnessOffset(const TaskWindowMatch& m) {
  const NodeKind k = m.constraint.type();
  if (!isStrict(k)) return 0;
  const bool greater = (k == kind::kGt) == taskOnTheLeft(m);
  return greater ? 1 : -1;
}

// The factor of the start in a scalar sum, product or sum.
std::int64_t startFactor(PNode e, PNode start) {
  if (e == start) return 1;
  switch (e.type()) {
    case kind::kScalarSum:
      for (std::uint32_t i = 0; i < e.operandCount(); ++i)
        if (e.operand(i) == start) return i < e.coefficientCount() ? e.getIntCoefficient(i) : 0;
      return 0;
    case kind::kProduct:
      return e.getIntValue();
    default:
      return 1;
  }
}

class WindowValidation {
public:
  WindowValidation(const SchedulingDetectionContext& context, TaskWindowMatch& m) : context_(context), m_(m) {}

  bool run() {
    if (m_.collectionIndex.isEmpty() || m_.family.isEmpty() || m_.value.isEmpty()) return false;
    const PDomain* d = m_.family.domain();
    if (d == nullptr || d->kind() != PDomainKind::CollectionFamily) return false;
    const DoubleInterval g = static_cast<const CollectionFamilyDomain*>(d)->globalOccurrence();
    if (!(g.lo <= g.hi) || !(g.hi <= 1 || g.lo >= 1)) return false;
    if (m_.family.operandCount() == 0) return false;
    collection_ = firstRegisteredCollection(context_, m_);
    if (collection_ == -1) return false;
    const std::int64_t k = m_.value.getIntValue();
    if (k < 0 || std::uint64_t(k) >= context_.groupOfCollection(collection_).bindings.size()) return false;
    for (std::uint32_t i = 0; i < m_.family.operandCount(); ++i) {
      const std::optional<std::int64_t> r = indexValue(m_.collectionIndex, m_.family.operand(i));
      if (!r) return false;
      m_.positions.push_back(*r);
    }
    return elementForm() && resolveTask(k) && offsets() && coefficients() && classify() && computeBounds();
  }

private:
  bool isElementForm() const {
    return !m_.taskSide.isEmpty() && m_.taskSide.type() == kind::kAt && isIntNode(m_.taskSide);
  }

  bool elementForm() {
    if (!isElementForm()) return true;
    for (const std::int64_t r : m_.positions) {
      const std::optional<PNode> e = elementNodeAt(m_.taskSide, PNode{}, m_.collectionIndex, r);
      if (!e) return false;
      m_.elements.push_back(*e);
    }
    return m_.elements.size() >= m_.family.operandCount();
  }

  bool resolveTask(std::int64_t k) {
    m_.binding = context_.bindingOfValue(collection_, k);
    if (m_.binding == -1) return false;
    start_ = context_.tasks[std::size_t(context_.bindings[std::size_t(m_.binding)].task)].start;
    if (!m_.decision.isEmpty()) return m_.decision == start_;
    if (m_.elements.empty()) return false;
    m_.decision = start_;
    for (const PNode e : m_.elements) {
      if (!isIntNode(e)) return false;
      const NodeKind t = e.type();
      if (isDecision(e)) {
        if (e != start_) return false;
      } else if (t == kind::kConstant) {
        if (!sp::isIntConstant(start_) || e.getIntValue() < start_.getIntValue()) return false;
      } else if (t == kind::kProduct || t == kind::kScalarSum || t == kind::kSum) {
        bool holdsStart = false;
        for (const PNode o : e.operands()) holdsStart = holdsStart || o == start_;
        if (!holdsStart) return false;
      } else {
        return false;
      }
    }
    return true;
  }

  // The part of element e that does not depend on the start, for the
  // collection index taking value r.
  std::optional<std::int64_t> elementOffset(PNode e, std::int64_t r) const {
    if (!isIntNode(e)) return std::nullopt;
    if (isDecision(e)) return 0;
    const NodeKind t = e.type();
    if (t == kind::kConstant) return e.getIntValue() - start_.getIntValue();
    if (t != kind::kScalarSum && t != kind::kSum) return std::nullopt;
    if (e.operandCount() == 1) return e.getIntValue();
    if (e.operandCount() != 2) return std::nullopt;
    std::uint32_t other = 0;
    if (e.operand(0) == start_) {
      other = 1;
    } else if (e.operand(1) != start_) {
      return std::nullopt;
    }
    const std::optional<std::int64_t> v = indexValueAt(e.operand(other), PNode{}, m_.collectionIndex, r);
    if (!v) return std::nullopt;
    const std::int64_t factor = t == kind::kScalarSum && other < e.coefficientCount() ? e.getIntCoefficient(other) : 1;
    return checked(__int128(*v) * factor + e.getIntValue());
  }

  bool offsets() {
    m_.offset = 0;
    if (m_.taskSide.isEmpty() || m_.taskSide.type() == kind::kProduct) return true;
    if (isElementForm()) {
      for (std::size_t i = 0; i < m_.elements.size() && i < m_.positions.size(); ++i) {
        const std::optional<std::int64_t> o = elementOffset(m_.elements[i], m_.positions[i]);
        if (!o || *o == kNoBound) return false;
        m_.offsets.push_back(*o);
      }
      return true;
    }
    m_.offset = m_.taskSide.getIntValue();
    if (m_.taskSide.operandCount() == 1) return true;
    if (m_.taskSide.operandCount() != 2) return false;
    const std::uint32_t other = m_.taskSide.operand(0) == m_.decision ? 1 : 0;
    const std::int64_t multiplier = m_.taskSide.type() == kind::kScalarSum && isIntNode(m_.taskSide) &&
                                            other < m_.taskSide.coefficientCount()
                                        ? m_.taskSide.getIntCoefficient(other)
                                        : 1;
    for (const std::int64_t r : m_.positions) {
      const std::optional<std::int64_t> v = constantArrayValueAt(m_.taskSide.operand(other), PNode{},
                                                                 m_.collectionIndex, r);
      if (!v) return false;
      const std::optional<std::int64_t> o = checked(__int128(multiplier) * *v);
      if (!o) return false;
      m_.offsets.push_back(*o);
    }
    return true;
  }

  bool coefficients() {
    m_.coefficient = 1;
    if (isElementForm()) {
      for (const PNode e : m_.elements) m_.coefficients.push_back(startFactor(e, start_));
      return true;
    }
    if (!m_.taskSide.isEmpty()) m_.coefficient = startFactor(m_.taskSide, m_.decision);
    return true;
  }

  std::int64_t factorOf(std::size_t l) const {
    return m_.coefficient * (l < m_.coefficients.size() ? m_.coefficients[l] : 1);
  }

  bool classify() {
    const NodeKind rootKind = m_.constraint.type();
    const bool t = !isGreater(rootKind) || m_.constraint == m_.taskSide;
    const bool left = taskOnTheLeft(m_);
    for (std::uint32_t a = 0; a < m_.family.operandCount(); ++a) {
      const __int128 p = __int128(m_.coefficient) * (a < m_.coefficients.size() ? m_.coefficients[a] : 1);
      int k = kNothing;
      if (p != 0) k = left ? int((p <= 0) != t) : int((p > 0) != t);
      m_.lists.push_back(int(a));
      m_.kinds.push_back(k);
    }
    return true;
  }

  bool computeBounds() {
    std::int64_t a = 0, factor = 1;
    const PNode side = m_.boundSide;
    if (!side.isEmpty()) {
      switch (side.type()) {
        case kind::kConstant:
        case kind::kSum:
          a = side.getIntValue();
          break;
        case kind::kProduct:
          factor = side.getIntValue();
          break;
        case kind::kScalarSum:
          a = side.getIntValue();
          factor = side.coefficientCount() > 0 ? side.getIntCoefficient(0) : 1;
          break;
        default:
          break;
      }
    }
    const std::int64_t g = strictnessOffset(m_);
    for (std::size_t i = 0; i < m_.lists.size(); ++i) {
      const std::size_t l = std::size_t(m_.lists[i]);
      if (m_.kinds[i] == kNothing) {
        m_.bounds.push_back(kNoBound);
        continue;
      }
      const std::optional<std::int64_t> base = baseOf(l, m_.kinds[i]);
      if (!base) return false;
      if (*base == kNoBound) {
        // No finite bound on this side: nothing is imposed.
        m_.kinds[i] = kNothing;
        m_.bounds.push_back(kNoBound);
        continue;
      }
      const __int128 d = __int128(*base) * factor + a + g - m_.offset -
                         (l < m_.offsets.size() ? m_.offsets[l] : std::int64_t(0));
      const __int128 m = __int128(m_.coefficient) * (l < m_.coefficients.size() ? m_.coefficients[l] : 1);
      __int128 q = d / m;
      const bool inexact = q * m != d;
      // Round down for a deadline, up for a release.
      if (inexact && m_.kinds[i] == kRelease && (d < 0) == (m < 0)) q += 1;
      if (inexact && m_.kinds[i] == kDeadline && (d < 0) != (m < 0)) q -= 1;
      const std::optional<std::int64_t> bound = checked(q);
      if (!bound || *bound == kNoBound) {
        m_.kinds[i] = kNothing;
        m_.bounds.push_back(kNoBound);
        continue;
      }
      m_.bounds.push_back(*bound);
    }
    return true;
  }

  // The base of entry l of kind k: the bound data for the collection, the
  // constant bound side's 0 (the constant itself is added by the caller),
  // or the task expression's own bound. kNoBound when that bound is not
  // finite; nullopt makes the match invalid.
  std::optional<std::int64_t> baseOf(std::size_t l, int k) const {
    if (!m_.boundData.isEmpty()) {
      const std::optional<std::int64_t> r = indexValue(m_.collectionIndex, m_.family.operand(std::uint32_t(l)));
      if (!r) return std::nullopt;
      const std::optional<std::int64_t> b = constantArrayValueAt(m_.boundData, PNode{}, m_.collectionIndex, *r);
      if (!b) return std::nullopt;
      if (*b == kNoBound) return kNoBound;
      if (*b < 0) return std::nullopt;
      return *b;
    }
    if (!m_.boundSide.isEmpty()) return 0;
    const PNode own = m_.taskSide.isEmpty() ? m_.decision : m_.taskSide;
    // A root that is the task expression bounds it from above.
    const bool upper = k == kDeadline || own == m_.constraint;
    const double lo = own.lower(), hi = own.upper();
    double x = upper ? hi : lo;
    if (!(lo <= hi)) x = upper ? -1 : 1;
    if (x <= -9223372036854775808.0) return std::nullopt;
    if (x >= 9223372036854775808.0) return kNoBound;
    const std::int64_t b = upper ? std::int64_t(std::floor(x + 1e-6)) : std::int64_t(std::ceil(x - 1e-6));
    if (b < 0) return std::nullopt;
    return b;
  }

  static std::optional<std::int64_t> checked(__int128 x) {
    if (x > std::numeric_limits<std::int64_t>::max() || x < -std::numeric_limits<std::int64_t>::max())
      return std::nullopt;
    return std::int64_t(x);
  }

  const SchedulingDetectionContext& context_;
  TaskWindowMatch& m_;
  int collection_ = -1;
  PNode start_;
};

struct WindowPatterns {
  PAndPattern family = sp::captured(sp::kinds({kind::kCollectionFamily}), 1);
  PAndPattern value = sp::captured(sp::intConstant(), 2);
  PAndPattern find = sp::node(kind::kFind, family, value);
  PAndPattern collection = sp::captured(POrPattern(find, PAndPattern(sp::integerKinds({kind::kSum}),
                                                                     PChildrenPattern(find))),
                                        3);
  PAndPattern decision = sp::captured(sp::intDecision(), 4);
  PAndPattern weightedDecision{
      PTrueFilter(),
      POrPattern(sp::intDecision(),
                 PAndPattern(sp::integerKinds({kind::kProduct}), PChildrenPattern(sp::intDecision())),
                 PAndPattern(sp::integerKinds({kind::kSum, kind::kScalarSum}), PChildrenPattern(sp::intDecision())))};

  // A constant integer array indexed by the collection (and constants).
  PAndPattern data(std::uint32_t slot) const {
    const IndexedAccessPattern access(
        nullptr, copyPattern(sp::intConstant()), {copyPattern(collection)},
        copyPattern(PLambdaPatternWithoutMatcher([](PNode n) { return isConstantIntArray(n); })));
    return sp::captured(access, slot);
  }
  // A decision array indexed by the collection: one element per collection
  // standing for the start.
  IndexedAccessPattern perCollection() const {
    return IndexedAccessPattern(copyPattern(weightedDecision), copyPattern(sp::intConstant()),
                                {copyPattern(collection)});
  }

  PAndPattern taskSide() const {
    const PTypeAndSubValueTypePattern sums = sp::integerKinds({kind::kSum, kind::kScalarSum});
    const PAndPattern sumWithData(sums, POrPattern(PChildrenPattern(decision), PUnorderedChildrenPattern(decision, data(5))));
    return sp::captured(POrPattern(PAndPattern(sp::kinds({kind::kProduct}), PChildrenPattern(decision)),
                                   perCollection(), sumWithData),
                        6);
  }

  PAndPattern root() const {
    const PAndPattern side = taskSide();
    const PAndPattern qx(PTrueFilter(), POrPattern(decision, side));
    const PAndPattern bound = data(7);
    const PAndPattern qy = sp::captured(
        POrPattern(sp::intConstant(), bound,
                   PAndPattern(sp::integerKinds({kind::kSum, kind::kScalarSum}), PChildrenPattern(bound)),
                   PAndPattern(sp::integerKinds({kind::kProduct}), PChildrenPattern(bound))),
        8);
    const PAndPattern cmp =
        PAndPattern(sp::kinds({kind::kGeq, kind::kLeq, kind::kGt, kind::kLt}), PUnorderedChildrenPattern(qx, qy));
    // A task expression whose own upper bound carries the constraint.
    const PLambdaPatternWithoutMatcher boundedAbove([](PNode n) { return (n.restrictionMarks() & 2) != 0; });
    return sp::captured(POrPattern(sp::holds(cmp), sp::holds(side), PAndPattern(side, boundedAbove)), 9);
  }
};

}  // namespace scheduling_window_detail

void detectTaskWindows(SchedulingDetectionContext& context) {
  using namespace scheduling_window_detail;
  const WindowPatterns p;
  std::vector<TaskWindowMatch> matches;
  PMatcher matcher(*context.dag, context.typeCounts);
  matcher.addRule(p.root(), [&matches](const PMatcherContext& m) {
    TaskWindowMatch w;
    w.family = m.capture(1);
    w.value = m.capture(2);
    w.collectionIndex = m.capture(3);
    w.decision = m.capture(4);
    w.taskData = m.capture(5);
    w.taskSide = m.capture(6);
    w.boundData = m.capture(7);
    w.boundSide = m.capture(8);
    w.constraint = m.capture(9);
    matches.push_back(std::move(w));
  });
  matcher.matchAll();
  for (TaskWindowMatch& m : matches) {
    if (!WindowValidation(context, m).run()) continue;
    TaskWindow window;
    window.binding = m.binding;
    window.constraint = m.constraint;
    std::vector<MembershipCondition> forbidden;
    for (std::size_t i = 0; i < m.lists.size(); ++i) {
      const int c = collectionIndexOfMember(context, m, std::uint32_t(m.lists[i]));
      if (c == -1) continue;
      if (m.kinds[i] == kRelease) {
        window.releases.emplace_back(c, m.bounds[i]);
      } else if (m.kinds[i] == kDeadline) {
        if (m.bounds[i] >= 0) {
          window.deadlines.emplace_back(c, m.bounds[i]);
        } else {
          forbidden.push_back({m.constraint, std::uint32_t(c), std::uint32_t(m.binding), kMustBeOut});
        }
      }
    }
    context.taskWindows.push_back(std::move(window));
    for (const MembershipCondition& f : forbidden) context.membershipConditions.push_back(f);
  }
}

}  // namespace vorlan
