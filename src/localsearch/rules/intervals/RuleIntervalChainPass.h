// The interval leq chain pass of rule detection: a loop over a range whose
// body keeps, for every argument value, the interval read at one list
// position before the interval read at another, for instance
//   and(1...count(L), i => end(T[L[i - 1]]) + s <= start(T[L[i]])),
// becomes one RuleIntervalLeqChain through RuleIntervalLeqChainDetector.
//
// The pass matches a "fun_and" that must hold, over a "range" and a
// one-argument "function"; the body is read by GraphIntervalChainReader in
// the written forms the presolve leaves: before(P, Q); P <= Q, P < Q (and
// Q >= P, Q > P) where P is a time point, or an integer sum of one time
// point and constants, and Q a time point. A time point is the "start" or
// "end" of an interval read through a list element: at_interval(A, at(L,
// e)) over an interval array A, or at(A, at(L, e)) over an array of
// intervals. Both terms read the same list and the same intervals. Setup
// matrices, suspended delays and batches are not read: such bodies give no
// rule.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "localsearch/rules/intervals/RuleIntervalChainDetection.h"

namespace vorlan {

struct RuleDetectionContext;

class GraphIntervalChainReader final : public IntervalChainMatchReader {
public:
  std::optional<IntervalChainMatch> readChain(const PMatcherContext& match) const override;
  std::optional<std::int64_t> readOffset(const PMatcherContext& match) const override;
  // The single entry of the offset: these bodies have no matrix term.
  std::optional<ConstantMatrix> readSetupMatrix(const PMatcherContext& match, const IntervalChainMatch& chain,
                                                std::int64_t offset) const override;
  std::optional<std::vector<std::uint32_t>> readBatchData(const PMatcherContext& match, PNode batch,
                                                          const IntervalChainMatch& chain) const override;
};

// Runs the pass over the context's graph, appending the chains it finds to
// the detected rules.
void detectIntervalLeqChainRules(RuleDetectionContext& context);

}  // namespace vorlan
