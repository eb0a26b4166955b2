// Membership conditions: a constraint that value v must be, or must not be,
// an element of a list, written with contains or index_of and a comparison
// with a constant, as the expression itself, its negation or a bound on it.
#include <vector>

#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/scheduling/SchedulingDetection.h"
#include "presolve/scheduling/SchedulingPatterns.h"

namespace vorlan {
namespace scheduling_membership_detail {

namespace sp = scheduling_patterns;

// The matcher callbacks fill the three nodes and leave both indices at -1. Only resolve sets them,
// and it keeps a match only when both were found, so the later casts to std::uint32_t never see a
// negative number.
struct MembershipMatch {
  PNode constraint;
  PNode list;
  PNode value;
  int collection = -1;
  int binding = -1;
};

// Members are initialised in declaration order and each builds on earlier ones: the captures, then
// the two accesses, then in and out, then their negations, then the two roots. Moving a member
// above one it uses would read an unconstructed pattern.
struct MembershipPatterns {
  // Slots 1 and 2 are read back by number in the callbacks of detectMembershipConditions, so both
  // places must change together.
  PAndPattern list = sp::captured(sp::kinds({kind::kList}), 1);
  PAndPattern value = sp::captured(sp::intConstant(), 2);
  PAndPattern idx = sp::node(kind::kIndexOf, list, value);
  PAndPattern con = sp::node(kind::kContains, list, value);
  // v is in L.
  PAndPattern in{PTrueFilter(),
                 POrPattern(con, sp::equalsConstant(con, 1), sp::atLeastConstant(con, 1), sp::aboveConstant(con, 0),
                            sp::differsFromConstant(con, 0), sp::atLeastConstant(idx, 0),
                            sp::aboveConstant(idx, -1), sp::differsFromConstant(idx, -1))};
  // v is not in L.
  PAndPattern out{PTrueFilter(),
                  POrPattern(sp::equalsConstant(con, 0), sp::atMostConstant(con, 0), sp::belowConstant(con, 1),
                             sp::differsFromConstant(con, 1), sp::atMostConstant(idx, -1),
                             sp::belowConstant(idx, 0), sp::equalsConstant(idx, -1))};
  // Negating one side gives the other: not(index_of(L, 3) = -1) says that 3 is in L.
  PAndPattern notOut = sp::node(kind::kNot, out);
  PAndPattern notIn = sp::node(kind::kNot, in);

  // index_of(L, v) whose integer bounds are exactly [0, n - 1], n the
  // list's domain size ([1, -1] for n = 0).
  PAndPattern idxInRange{idx, PLambdaPatternWithoutMatcher([](PNode n) {
                           // An unknown domain size becomes -1 and fails the next test, since the
                           // full index range cannot then be told.
                           const std::int64_t size =
                               SchedulingDetectionContext::domainSizeOf(n.operand(0)).value_or(-1);
                           if (size < 0) return false;
                           const Int64Interval b = sp::intBounds(n);
                           if (size == 0) return b.isEmpty();
                           // With n = 4 the bounds must be [0, 3]. A lower bound of -1 would still
                           // allow the value to be absent, and a tighter range says more than
                           // membership, so neither matches.
                           return b.lo == 0 && b.hi == size - 1;
                         })};

  // A condition holds either as a constraint or through bounds fixed to [1, 1]. An absence test
  // fixed to [0, 0] is false, which again means the value is in the list.
  PAndPattern rootIn{PTrueFilter(),
                     POrPattern(sp::asConstraint(in), sp::withIntBounds(in, 1, 1), sp::asConstraint(notOut),
                                sp::withIntBounds(notOut, 1, 1), sp::withIntBounds(out, 0, 0), idxInRange)};
  // The mirror of rootIn, with in and out exchanged. An index fixed to -1 states absence directly.
  PAndPattern rootOut{PTrueFilter(),
                      POrPattern(sp::asConstraint(out), sp::withIntBounds(out, 1, 1), sp::asConstraint(notIn),
                                 sp::withIntBounds(notIn, 1, 1), sp::withIntBounds(in, 0, 0),
                                 sp::withIntBounds(idx, -1, -1))};
};

// Keeps the matches whose value names a binding of the list's collection.
void resolve(const SchedulingDetectionContext& context, std::vector<MembershipMatch>& matches) {
  // Survivors are collected apart and keep their matching order.
  std::vector<MembershipMatch> kept;
  for (MembershipMatch& m : matches) {
    const std::int64_t v = m.value.getIntValue();
    if (v < 0) continue;
    const std::optional<std::int64_t> n = SchedulingDetectionContext::domainSizeOf(m.list);
    // Valid values are 0 to n - 1, so for n = 5 the value 5 is dropped, and for n = 0 every value
    // is.
    if (!n || v >= *n) continue;
    m.collection = context.collectionIndexOf(m.list);
    if (m.collection == -1) continue;
    // This lookup needs the collection index, so it must follow the check above it.
    m.binding = context.bindingOfValue(m.collection, v);
    if (m.binding == -1) continue;
    kept.push_back(m);
  }
  matches = std::move(kept);
}

}  // namespace scheduling_membership_detail

// Relies on collections and bindings already recorded in the context, because resolve only looks
// them up and adds none. Matches that fail to resolve are left out without an error. All
// must-be-in conditions are appended before the must-be-out ones.
void detectMembershipConditions(SchedulingDetectionContext& context) {
  using namespace scheduling_membership_detail;
  const MembershipPatterns p;
  std::vector<MembershipMatch> in, out;
  PMatcher matcher(*context.dag, context.typeCounts);
  matcher.addRule(p.rootIn,
                  [&in](const PMatcherContext& m) { in.push_back({m.root, m.capture(1), m.capture(2)}); });
  matcher.addRule(p.rootOut,
                  [&out](const PMatcherContext& m) { out.push_back({m.root, m.capture(1), m.capture(2)}); });
  matcher.matchAll();
  resolve(context, in);
  resolve(context, out);
  for (const MembershipMatch& m : in)
    context.membershipConditions.push_back(
        {m.constraint, std::uint32_t(m.collection), std::uint32_t(m.binding), kMustBeIn});
  for (const MembershipMatch& m : out)
    context.membershipConditions.push_back(
        {m.constraint, std::uint32_t(m.collection), std::uint32_t(m.binding), kMustBeOut});
}

}  // namespace vorlan
