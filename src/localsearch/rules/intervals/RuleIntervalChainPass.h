// The interval chain passes of rule detection: a loop over a range whose
// body keeps, for every argument value, the interval read at one list
// position before the interval read at another, for instance
//   and(1...count(L), i => end(T[L[i - 1]]) + S[L[i - 1]][L[i]] <= start(T[L[i]])),
// becomes one RuleIntervalLeqChain through RuleIntervalLeqChainDetector;
// the same precedence in an `or` with both elements run as one batch,
//   or(precedence, and(start(A) == start(B), end(A) == end(B)[, G[L[i - 1]] == G[L[i]]])),
// one RuleIntervalLeqOrEqChain through RuleIntervalLeqOrEqChainDetector,
// whose batch keys are the constants of G when the batch compares them.
//
// Both passes match a "fun_and" that must hold, over a "range" and a
// one-argument "function"; the precedence is read by
// GraphIntervalChainReader in the written forms the presolve leaves:
// before(P, Q); P <= Q, P < Q (and Q >= P, Q > P) and P == Q (or Q == P)
// where P is a time point, or an integer sum of one time point, constants
// and at most one setup term, and Q a time point; an equality whose later
// element is written first is turned round. A time point is the "start" or "end" of an
// interval read through a list element: at_interval(A, at(L, e)) over an
// interval array A, or at(A, at(L, e)) over an array of intervals. A setup
// term is an integer constant table indexed by two elements of the list
// (S[L[e1]][L[e2]]) or by one. Both terms read the same list and the same
// intervals. The batch's two equalities are between two of the start, the
// end and the length of the same two intervals.
//
// A third pass reads a setup that pauses over a calendar,
//   and(end(A) <= start(B), sum(range(end(A), start(B)), t => C[t]) >= d),
// (in either order; the work also as d <= sum, or strict) into one
// RuleIntervalLeqSuspendedChain through
// RuleIntervalLeqSuspendedChainDetector: the presolve makes the work a
// compact_array_sum over the window from the end of A to the start of B,
// and the delay d is an integer constant or a setup table read at the two
// elements, S[L[e1]][L[e2]] or S[L[e1]]. The precedence has no constant
// of its own; it may carry the setup table, end(A) + S <= start(B), when
// the delay is that same table.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "localsearch/rules/intervals/RuleIntervalChainDetection.h"

namespace vorlan {

struct RuleDetectionContext;

class GraphIntervalChainReader final : public IntervalChainMatchReader {
public:
  // With `batches`, a match is the `or` of the batch pass and the chain
  // needs its batch (slot 30) to be one. With `suspended`, a match is the
  // `and` of the suspended pass: the chain needs its suspension (slots 26
  // to 28) to count the work over the window between its two intervals,
  // and a setup table of the delay becomes the chain's matrix term.
  explicit GraphIntervalChainReader(bool batches = false, bool suspended = false)
      : batches_(batches), suspended_(suspended) {}

  std::optional<IntervalChainMatch> readChain(const PMatcherContext& match) const override;
  std::optional<std::int64_t> readOffset(const PMatcherContext& match) const override;
  // The single entry of the offset without a setup term; with one, entry
  // (a, b) is minus the offset and the term's value for list values a and
  // b, the bound of end(A) - start(B) the rules read.
  std::optional<ConstantMatrix> readSetupMatrix(const PMatcherContext& match, const IntervalChainMatch& chain,
                                                std::int64_t offset) const override;
  // The constant G[v] of every list value v, from the batch operand
  // G[L[e1]] == G[L[e2]] over the chain's two elements.
  std::optional<std::vector<std::uint32_t>> readBatchData(const PMatcherContext& match, PNode batch,
                                                          const IntervalChainMatch& chain) const override;

private:
  bool batches_;
  bool suspended_;
};

// Run a pass over the context's graph, appending the chains it finds to
// the detected rules.
void detectIntervalLeqChainRules(RuleDetectionContext& context);
void detectIntervalLeqSuspendedChainRules(RuleDetectionContext& context);
void detectIntervalLeqOrEqChainRules(RuleDetectionContext& context);

}  // namespace vorlan
