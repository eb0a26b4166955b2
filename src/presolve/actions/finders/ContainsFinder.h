// The contains finder: rewrites indirect membership tests into the
// membership kinds the engines handle directly.
//
// Recognised, with IX = index_of(C, v) over a list or set C and FD =
// find(F, v) over a collection family F, v a boolean or integer expression:
//  - IX >= 0, IX > -1, IX != -1 (either way round, integer or double
//    comparison), or not(IX < 0 / IX <= -1 / IX == -1), become contains(C, v);
//    the negated forms become not(contains(C, v)); the same over FD gives
//    family_contains(F, v);
//  - FD == c (FD != c), c a non-negative integer constant below F's number of
//    collections, becomes contains(K_c, v) (its negation), K_c the collection
//    at position c, when F has one collection or is known to be disjoint;
//  - over a family of exactly one collection C, family_contains(F, v)
//    becomes contains(C, v) and find(F, v) becomes contains(C, v) - 1;
//  - or(...) whose operands are all contains / family_contains of one value
//    over collections of one universe size becomes family_contains over a
//    new family of those collections (at least two).
// Only the constants 0 and -1 are recognised in the comparisons. Every
// rewrite resets the matched root in place, so it keeps its roles, parents
// and bounds.
#pragma once

#include <string>

#include "presolve/actions/PAction.h"

namespace vorlan {

class PDag;

class ContainsFinder final : public PAction<void> {
public:
  explicit ContainsFinder(PDag& dag) : dag_(dag) {}

  void run() override;
  std::string name() const override { return "ContainsFinder"; }

private:
  // The comparisons of index_of and find results; every match is recorded
  // first, then the rewrites run rule by rule.
  void rewriteComparisons();
  // family_contains and find over a family of one collection.
  void rewriteSingleCollectionFamilies();
  // Disjunctions of memberships of one value.
  void mergeDisjunctions();

  PDag& dag_;  // not owned
};

}  // namespace vorlan
