// Succession conditions: when values A and B are both in a list, B comes
// (or does not come) directly after A. Written as an implication from "both
// are in" to index_of(L, B) = index_of(L, A) + 1 (or its negation), in the
// usual shapes: or, if, not over and, counts of memberships.
#include <vector>

#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/scheduling/SchedulingDetection.h"
#include "presolve/scheduling/SchedulingPatterns.h"

namespace vorlan {
namespace scheduling_succession_detail {

namespace sp = scheduling_patterns;

// Finds root constraints that make B directly follow A in a list, or forbid it, and turns them
// into succession conditions on the context. SuccessionPatterns gives two mirrored rules, and the
// matcher fills one vector of matches per rule. resolve() then looks up the collection and the two
// bindings and drops a match where a lookup fails; the survivors are recorded. The three indices
// stay -1 until resolve() sets them, so nothing may read them earlier.
struct SuccessionMatch {
  PNode constraint;
  PNode list;
  PNode first;
  PNode second;
  int collection = -1;
  int firstBinding = -1;
  int secondBinding = -1;
};

const std::vector<NodeKind> kEqualities = {kind::kEq, kind::kDoubleEq, kind::kIntervalEq};
const std::vector<NodeKind> kDifferences = {kind::kNeq, kind::kDoubleNeq};

// The memberships of one value (slot 2 for A, 3 for B).
struct ValuePatterns {
  PAndPattern in;
  PAndPattern out;

  // A value that is not in the list has index -1 and contains 0, so each spelling below tests one
  // of these two. The slot is the number under which detectSuccessionConditions() reads the value
  // back.
  ValuePatterns(const PAndPattern& list, std::uint32_t slot) {
    const PAndPattern value = sp::captured(sp::intConstant(), slot);
    const PAndPattern idx = sp::node(kind::kIndexOf, list, value);
    const PAndPattern con = sp::node(kind::kContains, list, value);
    in = PAndPattern(PTrueFilter(), POrPattern(con, sp::equalsConstant(con, 1), sp::differsFromConstant(con, 0),
                                               sp::differsFromConstant(idx, -1), sp::atLeastConstant(idx, 0),
                                               sp::aboveConstant(idx, -1)));
    // The complement of in: contains is 0 or 1 and an index is at least -1, so con != 1 means con
    // = 0 and idx < 0 means idx = -1.
    out = PAndPattern(PTrueFilter(),
                      POrPattern(sp::node(kind::kNot, con), sp::equalsConstant(con, 0), sp::differsFromConstant(con, 1),
                                 sp::equalsConstant(idx, -1), sp::atMostConstant(idx, -1), sp::belowConstant(idx, 0)));
    index = idx;
  }
  PAndPattern index;
};

// Members are initialised in declaration order and later ones are built from earlier ones: list,
// then a and b, then next, sin and sout, then both, then notBoth. A member moved above one it uses
// would read it before it is constructed.
struct SuccessionPatterns {
  PAndPattern list = sp::captured(sp::kinds({kind::kList}), 1);
  ValuePatterns a{list, 2};
  ValuePatterns b{list, 3};
  // Both forms say the same: with A at 3 and B at 4, 4 = 3 + 1 and 3 = 4 - 1. The equation alone
  // also holds when A is absent and B comes first (0 = -1 + 1), so root() accepts it only together
  // with the memberships.
  PAndPattern next{PTrueFilter(), POrPattern(sp::eitherOrder(kEqualities, b.index, sp::shifted(a.index, 1)),
                                             sp::eitherOrder(kEqualities, a.index, sp::shifted(b.index, -1)))};
  PAndPattern notNext{PTrueFilter(), POrPattern(sp::eitherOrder(kDifferences, b.index, sp::shifted(a.index, 1)),
                                                sp::eitherOrder(kDifferences, a.index, sp::shifted(b.index, -1)))};
  // With A in and B out, sin and sout are both 1; both values are in exactly when sin = 2 and sout
  // = 0.
  PAndPattern sin = sumOf(a.in, b.in);
  PAndPattern sout = sumOf(a.out, b.out);
  // The last shape says that at least one value is in and that the two memberships are equal.
  // Memberships (1, 0) fail the equality and (0, 0) fail the or, which leaves (1, 1).
  PAndPattern both{
      PTrueFilter(),
      POrPattern(sp::aboveConstant(sin, 1), sp::equalsConstant(sin, 2), sp::atLeastConstant(sin, 2),
                 sp::belowConstant(sout, 1), sp::atMostConstant(sout, 0), sp::equalsConstant(sout, 0),
                 PAndPattern(sp::kinds({kind::kAnd}), PUnorderedChildrenPattern(a.in, b.in)),
                 PAndPattern(sp::kinds({kind::kAnd}),
                             PUnorderedChildrenPattern(PAndPattern(PTrueFilter(), POrPattern(a.in, b.in)),
                                                       PAndPattern(PTrueFilter(),
                                                                   sp::eitherOrder(kEqualities, a.in, b.in)))))};
  PAndPattern notBoth{PTrueFilter(),
                      POrPattern(sp::node(kind::kNot, both), sp::atMostConstant(sin, 1), sp::differsFromConstant(sin, 2),
                                 sp::belowConstant(sin, 2), sp::atLeastConstant(sout, 1), sp::aboveConstant(sout, 0),
                                 sp::differsFromConstant(sout, 0),
                                 PAndPattern(sp::kinds({kind::kOr}), PUnorderedChildrenPattern(a.out, b.out)))};

  // The constant 0 keeps out sums with an added constant: x + y + 1 > 1 already holds with one
  // value in, so it must not be read as "both are in".
  static PAndPattern sumOf(const PAndPattern& x, const PAndPattern& y) {
    return PAndPattern(sp::integerKinds({kind::kSum}), PConstantPattern<std::int64_t>(0), PUnorderedChildrenPattern(x, y));
  }

  // The root patterns of relation p, q being its opposite.
  PAndPattern root(const PAndPattern& p, const PAndPattern& q) const {
    const PAndPattern one(sp::intConstant(), PNodeIntConstantPattern(1));
    // The one forbidden situation: both values are in and q holds. It is true when the condition
    // is broken, so root() uses it only negated or with its bounds fixed at 0.
    const PAndPattern viol(PTrueFilter(),
                           POrPattern(PAndPattern(sp::kinds({kind::kAnd}), PUnorderedChildrenPattern(both, q)),
                                      PAndPattern(sp::kinds({kind::kAnd}), PUnorderedChildrenPattern(a.in, b.in, q))));
    const PTypeAndSubValueTypePattern ifNode = sp::integerKinds({kind::kIf});
    // Each shape fails only where both values are in and p does not hold. The last two ifs state
    // the contrapositive: "if q then notBoth else 1" is false only when q holds and both are in.
    const PAndPattern impl(
        PTrueFilter(),
        POrPattern(PAndPattern(sp::kinds({kind::kOr}), PUnorderedChildrenPattern(notBoth, p)),
                   PAndPattern(sp::kinds({kind::kOr}), PUnorderedChildrenPattern(a.out, b.out, p)),
                   PAndPattern(ifNode, PChildrenPattern(both, p, one)),
                   PAndPattern(ifNode, PChildrenPattern(notBoth, one, p)),
                   PAndPattern(ifNode, PChildrenPattern(q, notBoth, one)),
                   PAndPattern(ifNode, PChildrenPattern(p, one, notBoth)), sp::node(kind::kNot, viol)));
    return PAndPattern(
        PTrueFilter(),
        POrPattern(sp::asConstraint(impl), sp::asConstraint(sp::equalsConstant(impl, 1)),
                   sp::asConstraint(sp::differsFromConstant(impl, 0)), sp::withIntBounds(impl, 1, 1),
                   sp::withIntBounds(sp::node(kind::kNot, impl), 0, 0), sp::withIntBounds(viol, 0, 0)));
  }
};

void resolve(const SchedulingDetectionContext& context, std::vector<SuccessionMatch>& matches) {
  std::vector<SuccessionMatch> kept;
  for (SuccessionMatch& m : matches) {
    const std::int64_t a = m.first.getIntValue(), b = m.second.getIntValue();
    // Values of a list run from 0 to n - 1: with n = 5, the value 5 is dropped below just as -1 is
    // here. The unsigned casts at recording rely on this.
    if (a < 0 || b < 0) continue;
    const std::optional<std::int64_t> n = SchedulingDetectionContext::domainSizeOf(m.list);
    if (!n || a >= *n || b >= *n) continue;
    m.collection = context.collectionIndexOf(m.list);
    if (m.collection == -1) continue;
    m.firstBinding = context.bindingOfValue(m.collection, a);
    m.secondBinding = context.bindingOfValue(m.collection, b);
    // Both bindings are needed. A -1 let through here would be recorded as the unsigned number
    // 4294967295.
    if (m.firstBinding == -1 || m.secondBinding == -1) continue;
    kept.push_back(m);
  }
  matches = std::move(kept);
}

}  // namespace scheduling_succession_detail

void detectSuccessionConditions(SchedulingDetectionContext& context) {
  using namespace scheduling_succession_detail;
  const SuccessionPatterns p;
  std::vector<SuccessionMatch> follow, notFollow;
  // The returned callback keeps a reference to the vector, so follow and notFollow must outlive
  // matchAll().
  const auto recorder = [](std::vector<SuccessionMatch>& into) {
    return [&into](const PMatcherContext& m) { into.push_back({m.root, m.capture(1), m.capture(2), m.capture(3)}); };
  };
  PMatcher matcher(*context.dag, context.typeCounts);
  matcher.addRule(p.root(p.next, p.notNext), recorder(follow));
  // The same shapes with the roles swapped: here the violation is that both values are in and B
  // does come directly after A.
  matcher.addRule(p.root(p.notNext, p.next), recorder(notFollow));
  matcher.matchAll();
  resolve(context, follow);
  resolve(context, notFollow);
  const auto record = [&context](const std::vector<SuccessionMatch>& matches, int kind) {
    for (const SuccessionMatch& m : matches)
      context.successionConditions.push_back({m.constraint, std::uint32_t(m.collection),
                                              std::uint32_t(m.first.getIntValue()), std::uint32_t(m.firstBinding),
                                              std::uint32_t(m.second.getIntValue()), std::uint32_t(m.secondBinding),
                                              kind});
  };
  record(follow, kMustFollow);
  record(notFollow, kMustNotFollow);
}

}  // namespace vorlan
