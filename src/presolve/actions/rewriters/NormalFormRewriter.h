// The normal form of comparisons and negations that every recogniser reads.
//
// Users write one test in many ways: a load against a capacity as
// `cap - load >= 0`, `0 <= cap - load` or `-load >= -cap`, a pulse half as
// `t - start(T) >= 0`, a pulse as `!(t < start(T) || t >= end(T))`. The
// recognisers match one side on which each term sits; this rewrite brings
// every such spelling to that form, in place, so that the matchers and the
// duplicates removal see one node whatever the user wrote:
//
// - A comparison whose sides gather terms of both signs (a side a sum or
//   scalar sum with a negative coefficient, the other side a term, a sum or
//   a constant) is read as e op 0, e = a - b for `a <= b`, `a < b`,
//   `a == b`, `a != b` and e = b - a for `a >= b`, `a > b`, and rewritten
//   as a difference against 0 when e has terms of both signs and no
//   constant: `L op R`, the terms of positive weight in e on the left,
//   those of negative weight on the right with their weights negated, op
//   `<=`, `<`, `==` or `!=`. With a constant, a sum of two or more negated terms
//   against a constant is read the way round (`6 - a - b >= 0` and
//   `-a - b >= -6` are `a + b <= 6`); mixed signs and terms on both sides
//   (`x + 2y - z <= 4`, `c - s >= 3`, `length(x) >= 6 - y`, the forms the
//   linear rules, the precedences with delays and the bounds of one term
//   read) stay as written. On integer terms (integer or
//   boolean operands, integral weights and constant) a strict comparison
//   whose constant is one off becomes the non-strict one without constant:
//   `load - cap < 1` is `load <= cap`. Float comparisons are moved only in
//   the exact cases, two terms of weights 1 and -1 and no constant, or one
//   term of weight 1 or -1 against one constant, where `a - b >= 0` and
//   `b <= a` agree for every pair of doubles (`a - b + 3 >= 3` does not:
//   3 rounds a small difference away); any other float comparison with a
//   difference is left as written and named at trace level 2.
// - A factor common to both sides is divided out first, so that a
//   comparison times a constant reads as the comparison itself
//   (`2 * (cap - load) >= 0` is `load <= cap`): on integer terms and
//   weights the gcd of the weights, an inequality's constant rounded the
//   way the integers allow (`2a <= 2b + 3` is `a <= b + 1`), an equality
//   only where the gcd divides its constant. Weights and constants on a
//   lattice of binary fractions over integer or boolean terms (50.5 is
//   101 / 2) read as the integer comparison of the values times 2^s when
//   the doubles compute every value exactly (each side below 2^53 steps),
//   so a strict comparison is tightened exactly (`load < 101` over
//   weights 50.5 is `count <= 1`); any other strict float comparison
//   stays strict. Float weights lose only a power of two of at least 2
//   that every weight and constant divides exactly; a factor that would
//   round (3, 1/2 on floats) stays and is named at trace level 2.
// - A delay between two time points, p - q + c op 0, reads as the
//   precedence `p + c <= q` wherever its constant stands
//   (`start(b) - end(a) - 2 >= 0`, `start(b) - 2 >= end(a)`); a delay of
//   1 is `p < q`, an equality keeps its delay positive, and the forms the
//   precedence readers take (`start(b) >= end(a) + 2`) stay.
// - An equality of two booleans, one of them a boolean decision, written
//   with a negation on either side, `1 - b`, `iif(b, 0, 1)` or `!=`, reads
//   `u == v` or `u == !v`, the decision negated (`!presence(T) == skip`
//   and `presence(T) != skip` are `presence(T) == !skip`).
// - A term that cancels out is kept when its evaluation may fail (a time
//   point of an optional interval): the comparison stays as written.
// - A negation of a comparison becomes the opposite comparison on the same
//   operands (`!(a < b)` is `a >= b`), a double negation of a boolean its
//   operand, a negation of an or the and of the negated operands, pushed
//   down the same way, and an or of negations the negation of the and
//   (De Morgan both ways: a conjunction of tests, as pulses are, and the
//   nand `!(a && b)` the recognisers read).
// - In a gathered side, start(x) + length(x) is end(x).
//
// Nodes are rewritten in place (resetNodeWith), so their parents, roles and
// bounds stay; new sides are new nodes with bounds from their operands.
// Nothing else changes: the final check of a solution reads the user's
// model, never this graph.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/PNode.h"
#include "presolve/actions/PAction.h"

namespace vorlan {

class PDag;

class NormalFormRewriter final : public PAction<void> {
public:
  explicit NormalFormRewriter(PDag& dag) noexcept : dag_(&dag) {}

  void run() override;
  std::string name() const override { return "NormalFormRewriter"; }

  // Nodes rewritten by the last run.
  std::uint32_t nbRewritten() const noexcept { return nbRewritten_; }

  // One weighted term of a linear side.
  struct Term {
    PNode node;
    double weight;
  };

private:
  // Rewrites the comparison in place when its terms sit on both sides of
  // their signs or share a factor; true when it did.
  bool gatherComparison(PNode comparison);
  // Rewrites an equality or disequality of two booleans, one of them a
  // boolean decision, written with a negation, 1 - b or != as u == v or
  // u == !v; true when it did.
  bool gatherEquivalence(PNode comparison);
  // Resets `comparison` in place as lhs k rhs.
  void rewriteComparison(PNode comparison, NodeKind k, PNode lhs, PNode rhs);
  // Rewrites a negation in place (opposite comparison, De Morgan, double
  // negation replaced by its operand); true when it did.
  bool pushNegation(PNode negation);
  // Rewrites an or of negations in place as the negation of the and.
  bool gatherNegations(PNode disjunction);
  // Replaces start(x) and length(x) of one weight in `side` by end(x).
  void foldEnds(std::vector<Term>& side);
  // The negation of `operand` as a node: the inner operand of a negation of
  // a boolean, the opposite comparison, or a new negation.
  PNode negated(PNode operand);
  // A side of weighted terms plus a constant as one node: the term itself
  // (weight 1, no constant), a sum, or a scalar sum.
  PNode buildSide(const std::vector<Term>& terms, double constant, bool integral);

  PDag* dag_;  // not owned
  std::uint32_t nbRewritten_ = 0;
};

}  // namespace vorlan
