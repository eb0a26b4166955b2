// The pivot detector: eliminates decisions through the linear equations the
// graph states outright, one Gaussian pivot step per equation.
//
// An equation is a required eq or double_eq (bounds [1, 1], not failable)
// or a sum or scalar_sum whose bounds fix its value. Read one level deep
// (constants fold into c; the operands of a sum, of a scalar_sum and the
// single factor of a product become terms), it is
//
//   sum_j a_j * t_j + c = 0.
//
// For each equation one decision term v = t_p may be chosen as the pivot;
// v is then rewritten in place into what the equation gives for it:
//
//   a single term          v := the constant -c / a_p
//   other terms, weights   v := sum(other terms) + c / b          all e_j = 1
//   e_j = a_j / b, b = -a_p v := scalar_sum(e_j * t_j) + c / b    otherwise
//
// Every use of v now reads the other terms; the equation stays, as an
// identity, and v keeps its bounds, which its restriction marks record
// where the expression does not imply them. A rewritten decision is tagged
// by the preprocessor's decision listener, so that its value is read back
// from the expression.
//
// Choice of pivots. A term is blocked when it is already some equation's
// pivot: an equation with a blocked term is never used again. A term is
// eligible when it is not blocked, not excluded, has a non-zero weight and
// is a float decision (float equation) or an integer decision (integer
// equation: eq, or a fixed sum of integral type; booleans are never
// pivots) whose weight divides every other weight and the constant, so that
// the expression stays integral. Rounds over the equations, in order
// (equalities first, then fixed sums, each in node order):
//   A  exactly one eligible term;
//   B  exactly one eligible term weighted +1, else exactly one weighted -1;
//   C  exactly one eligible term of positive weight, else of negative;
//   D  (level 2 and above, repeated while it chooses) the last eligible term.
// A choice that would make v depend on itself (through the other terms,
// their operands, or pivots chosen but not applied yet) puts v in the
// equation's excluded list instead. The pivots of a round are applied at its
// end.
//
// Equations are not used when they mention a lambda argument (their terms
// would leave the lambda), when a term may fail, or when a weight or the
// constant is not finite (and, for an integer equation, not an integer of at
// most 2^53 in magnitude). A single-term equation whose value is outside the
// term's bounds, or not exactly a double, is left alone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/actions/PAction.h"

namespace vorlan {

class PDag;
class PNodeArgumentMap;

// One linear equation sum_j coefficients[j] * terms[j] + constantTerm = 0.
struct PivotCandidate {
  bool isInteger = false;
  // Greatest common divisor of the integer weights added so far (0 at the
  // start; kept for integer equations only).
  std::int64_t gcd = 0;
  double constantTerm = 0;
  std::vector<double> coefficients;  // parallel to terms
  std::vector<PNode> terms;          // in the order added
  std::vector<PNode> excluded;       // decisions whose choice would close a cycle
  PNode pivot;                       // empty until chosen
  std::int32_t source = 0;           // 1 equality comparison, 2 fixed sum
};

class PivotDetector final : public PAction<void> {
public:
  explicit PivotDetector(PDag& dag, std::int32_t level = 1) : dag_(&dag), level_(level) {}
  ~PivotDetector() override;

  void run() override;
  std::string name() const override { return "PivotDetector"; }

  std::int32_t level() const noexcept { return level_; }
  void setLevel(std::int32_t level) noexcept { level_ = level; }

private:
  enum class Round : std::uint8_t { A, B, C, D };

  void collectCandidates();
  void addEquationCandidate(PNode node);
  void addFixedSumCandidate(PNode node);
  // Appends the candidate unless no pivot of it could ever be applied.
  void keepCandidate(std::unique_ptr<PivotCandidate> candidate, PNode equation);
  void addTerms(PivotCandidate& candidate, PNode node, double factor);
  void addTerm(PivotCandidate& candidate, PNode term, double coefficient);
  bool isInfeasibleSingleton(const PivotCandidate& candidate) const;
  bool isBlocked(PNode term) const;
  bool isEligible(const PivotCandidate& candidate, std::size_t j) const;
  // Runs one round over the candidates; returns whether it chose a pivot.
  bool runRound(Round round);
  // The term the round picks among the eligible ones, or -1.
  std::int64_t pick(const PivotCandidate& candidate, Round round) const;
  bool choosePivot(PivotCandidate& candidate, PNode v);
  bool wouldCreateCycle(const PivotCandidate& candidate, PNode v);
  void applyPendingPivots();
  void applyPivot(const PivotCandidate& candidate);

  PDag* dag_;  // not owned
  std::int32_t level_;
  // Scratch of the cycle search: visited marks, the indices marked, the
  // depth-first stack.
  std::vector<bool> visited_;
  std::vector<std::uint32_t> marked_;
  std::vector<PNode> stack_;
  // Per node at the start of the run: the candidate whose pivot it is.
  std::vector<PivotCandidate*> pivotOf_;
  std::vector<std::unique_ptr<PivotCandidate>> candidates_;
  std::vector<PivotCandidate*> pending_;
  const PNodeArgumentMap* arguments_ = nullptr;  // during collectCandidates
};

}  // namespace vorlan
