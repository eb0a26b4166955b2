// Plain relations read off the presolve graph: differences between two terms
// (the end of interval a is at most the start of interval b, x equals y + 3)
// and bounds of one term (x is at least 5).
//
// Pattern rules run over the graph and append relations at the back of the
// vector of their kind; the graph is then normalised once, so that every
// ordered pair of terms keeps only its strongest relation and every term
// its tightest bounds, optionally filtered, printed for traces and turned
// into a temporal network by its user. It is not updated afterwards.
//
// Terms refer to nodes of one presolve graph and stay valid as long as that
// graph is not compacted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "presolve/PNode.h"

namespace vorlan {

// One side of a relation: a quantity attached to a presolve node.
struct RelationTerm {
  static constexpr std::int32_t kValue = 0;     // the node's own value
  static constexpr std::int32_t kSize = 1;      // the size of the node's value
  static constexpr std::int32_t kStart = 2;     // start of the node's interval
  static constexpr std::int32_t kEnd = 3;       // end of the node's interval
  static constexpr std::int32_t kPresence = 4;  // presence of the node's interval

  std::int32_t kind = kValue;
  PNode node;

  friend bool operator==(const RelationTerm& a, const RelationTerm& b) noexcept {
    return a.kind == b.kind && a.node == b.node;
  }
};

// first + offset <= second (op kLessEq) or first + offset == second (kEqual).
struct DifferenceRelation {
  static constexpr std::int32_t kLessEq = 0;
  static constexpr std::int32_t kEqual = 1;

  RelationTerm first;
  RelationTerm second;
  double offset = 0.0;
  std::int32_t op = kLessEq;
};

// term == value (op kEqual), term <= value (kAtMost), term >= value (kAtLeast).
struct BoundRelation {
  static constexpr std::int32_t kEqual = 0;
  static constexpr std::int32_t kAtMost = 1;
  static constexpr std::int32_t kAtLeast = 2;

  RelationTerm term;
  double value = 0.0;
  std::int32_t op = kEqual;
};

class RelationGraph {
public:
  // Each vector holds relations of one operator only (the one named).
  std::vector<DifferenceRelation> inequalities;  // op kLessEq
  std::vector<DifferenceRelation> equalities;    // op kEqual
  std::vector<BoundRelation> equalBounds;        // op kEqual
  std::vector<BoundRelation> lowerBounds;        // op kAtLeast
  std::vector<BoundRelation> upperBounds;        // op kAtMost

  // Sorts the three bound vectors by term (node index, then kind) and keeps
  // one relation per term: the largest lower bound, the smallest upper
  // bound, the largest fixed value.
  void normalizeBounds();
  // Sorts inequalities and equalities by first term, second term (node
  // index, then kind) and offset descending, and keeps one relation per
  // ordered pair of terms: the one with the largest offset.
  void normalizeDifferences();

  // Removes from `relations` (inequalities or equalities) every relation
  // whose first node is not in `nodeSet` (indexed by node index; indices
  // past its end count as absent), keeping the order of the others.
  static void keepFirstTermsIn(std::vector<DifferenceRelation>& relations, const std::vector<bool>& nodeSet);

  // Bound relations first, difference relations second, one line per group
  // of relations with the same operator, term kinds and node shapes: the
  // group's first relation, then " [+" n " relations]" when it has n more.
  std::string toString() const;
};

// "#index kind( constant, operands ) dataset": the node's short text, its
// constant part (for kinds that carry one), its operand list (shortened
// past six entries) and its data set.
std::string relationNodeText(PNode node);
// The node's text for kValue, else "SIZE(", "START(", "END(" or
// "PRESENCE(" around it.
std::string relationTermText(const RelationTerm& term);
// "term == value", "term <= value" or "term >= value".
std::string relationText(const BoundRelation& relation);
// "first + offset <= second" (" - |offset|" when negative, nothing for 0;
// " == " for an equality).
std::string relationText(const DifferenceRelation& relation);

}  // namespace vorlan
