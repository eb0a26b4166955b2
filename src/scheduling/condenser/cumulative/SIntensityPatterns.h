// The readers of the family-indexed intensity recognisers, shared with the
// passes that read the same forms over other intervals (the coupled item
// intervals of the couplings recogniser). Defined in SIntensityPasses.cpp.
//
// A family-indexed form is an aggregate of a profile over an interval, or a
// profile read at the interval's start, end or length, where the profile
// and the compared bound are chosen per member of a collection family by
// find(F, v): compact_array_<agg>(I, find(F, v) or 0, P...) or
// at(R, find(F, v), X), compared with at(D, find(F, v)).
#pragma once

#include <cstdint>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/PNode.h"

namespace vorlan {

class SCondenser;

namespace intensity_passes {

// A bool or int constant; the same holding the value v.
bool isIntConstant(PNode n);
bool isIntConstantOf(PNode n, std::int64_t v);
// An interval-valued node whose domain says it is never absent.
bool isPresentInterval(PNode n);
// A bool or int const_array or compact_array.
bool isConstantIntegerArray(PNode n);
// The intensity kind of a compact-array reduction (sum, min, max of bool or
// int value, and, or of bool value); false for any other node.
bool aggregateKindOf(PNode a, std::uint8_t& kind);
// find(F, v) with F a collection family and v an integer constant.
bool isFamilyFind(PNode s);
// Every value lies in exactly one member of the family (its global
// occurrence range is [1, 1]).
bool occursExactlyOnce(PNode family);

// What a family-indexed match names: the interval I, the attribute X (the
// reads only), the selector S (null with the constant 0 in its place), the
// aggregate A (or the at read), the sums around A and E, the element read E
// and the relation of A to E.
struct FamilyMatch {
  PNode interval;
  PNode attribute;
  PNode selector;
  PNode aggregate;
  PNode aggregateSum;
  PNode element;
  PNode elementSum;
  std::uint8_t relation = kind::kEq;
  bool compared = false;
};

// compact_array_<agg>(I, S or 0, profiles...) that cannot fail, I never
// absent, the profiles compact arrays of bool or int values (not negative
// for a sum).
bool matchFamilyAggregate(PNode a, FamilyMatch& m);
// at(R, S, X) of a constant integer table that cannot fail, or a read of one
// whose indices are S and an expression of X, X the start, end or length of
// a never-absent interval.
bool matchFamilyAt(PNode a, FamilyMatch& m);
// at(D, S): a read of a constant integer array at the selector.
bool isElementAt(PNode e, PNode selector);

using AggregateMatcher = bool (*)(PNode, FamilyMatch&);
// A comparison (either orientation) of the matched aggregate, alone or in
// a one-operand integer sum, with an element read at the aggregate's
// selector, alone or in such a sum.
bool matchFamilyComparison(PNode c, AggregateMatcher aggregate, FamilyMatch& m);

// The range the comparison allows the aggregate when the selector holds
// member k, for k in 0 .. n - 1; the aggregate's own bounds without a
// comparison. Empty ranges read [1, -1].
bool rangesByMember(const FamilyMatch& m, std::int64_t n, std::vector<std::int64_t>& lo,
                    std::vector<std::int64_t>& hi);

// The constant function of read A for every member k in 0 .. n - 1 (the
// selector held at k), over [0, horizon) of the attribute.
bool familyRowFunctionsOf(SCondenser& condenser, PNode a, PNode interval, PNode attribute, PNode selector,
                          std::int64_t n, std::vector<std::uint32_t>& functions);

}  // namespace intensity_passes
}  // namespace vorlan
