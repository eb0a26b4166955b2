// The pattern rules that read collection value relations off the presolve
// graph, and the detection that runs them in three passes and consolidates
// what they record (CollectionValueRelations.h).
//
// The rules, each over a constraint root (c1, c2 the values of two bool or
// int constants; S a list or set; F a collection family; DF a family in
// which every value lies in at most one collection):
//   R1  contains/family_contains(A, c1) op contains/family_contains(B, c2),
//       op a comparison, or the same as an if-then: a membership link;
//   R2  find(DF, c1) == find(DG, c2): one equivalence link per position;
//   R3  contains(S, c1) == contains(S, c2): together in S;
//   R4  the same through one-operand sums with equal constant parts;
//   R5  find(F, c1) == find(F, c2): together in every collection of F;
//   R6  family_contains(F, c1) == family_contains(F, c2): together in F;
//   R7  index_of(L, c1) op index_of(L, c2), alone or under an if on the
//       membership of the earlier value in L, or one such order per r in
//       and(range(lo, hi), r => ...) over constants and reads A[r] of
//       constant arrays: the order, kept per covering family of L, becomes
//       a together relation when every list of the family has it;
//   R8  the same comparisons (the if on either value's membership): an
//       order relation in L;
//   R9  an order between the positions of c1 and c2 in the collections of a
//       family chosen by one-operand sums over contains(S, c1), contains(S,
//       c2), optionally under an if on one of those memberships;
//   R10 an order between positions of c1 and c2 in the collections a
//       family's find chooses, when the values are together in the family's
//       first collection: an order in every collection of the family.
//   R11 contains(S, c1) <= contains(S, c2), or if(contains(S, c1),
//       contains(S, c2), any): kept per covering family of S, together
//       in every collection of the family when every one of them has it.
#pragma once

#include "localsearch/collections/values/CollectionValueRelations.h"
#include "presolve/patterns/Pattern.h"

namespace vorlan {

class PMatcher;
struct PDagTypeCounts;

// A collection_family node whose domain's global occurrence [lo, hi] has
// lo <= hi <= 1: every value lies in at most one collection of the family.
class PDisjointOrPartitionFamilyPattern : public PPattern {
public:
  bool match(const PNode& node, PMatcherContext& context) const override;
  bool canOccur(const PDagTypeCounts&) const override { return true; }
};

// The rule builders: each registers its rules on the matcher, with
// callbacks that record into `relations` (which must outlive the matcher).
void addImplicationRule(PMatcher& matcher, CollectionValueRelations& relations);
void addFamilyFindRule(PMatcher& matcher, CollectionValueRelations& relations);
void addEquivalenceRules(PMatcher& matcher, CollectionValueRelations& relations);
void addListOrderRule(PMatcher& matcher, CollectionValueRelations& relations);
void addImpliedMembershipRule(PMatcher& matcher, CollectionValueRelations& relations);
void addFamilyContainsRule(PMatcher& matcher, CollectionValueRelations& relations);
void addOrderRules(PMatcher& matcher, CollectionValueRelations& relations);
void addFamilyOrderRule(PMatcher& matcher, CollectionValueRelations& relations);

// The three passes and their consolidation over relations.dag (set by the
// caller): links (sorted, unset ones removed), collection relations and
// family orders (then the together classes), order relations (then the
// refinement), and the promotion of orders between certain elements.
void detectValueRelations(CollectionValueRelations& relations);
void detectMembershipLinks(CollectionValueRelations& relations, const PDagTypeCounts& counts);
void detectCollectionRelations(CollectionValueRelations& relations, const PDagTypeCounts& counts);
void buildTogetherClasses(CollectionValueRelations& relations);
void refineOrderings(CollectionValueRelations& relations);

}  // namespace vorlan
