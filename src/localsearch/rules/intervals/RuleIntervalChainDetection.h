// Detection of precedence chains between interval decisions, read through
// a list on the presolve graph: a "fun_and" over a "range" whose lambda
// body states, for every argument value v, a precedence between the
// intervals of two elements of a list L, for instance
//   end(T[L[v]]) + M[L[v]][L[v + 1]] <= start(T[L[v + 1]]).
// Three chains: the precedence alone (RuleIntervalLeqChain), the
// precedence or both elements run as one batch (RuleIntervalLeqOrEqChain),
// the precedence with a delay counted on a step function
// (RuleIntervalLeqSuspendedChain).
//
// The pattern of a chain and the readers that take its parts out of a
// match (the list and element-index expressions, the offset, the
// setup-time matrix, the batch keys) are shared with the scheduling
// recognisers; the handlers here read a match through the
// IntervalChainMatchReader interface and its numbered capture slots. The
// leq chain and leq-or-eq chain handlers run in the passes of
// RuleIntervalChainPass.h; the suspended handler waits for the delay
// pattern, and nothing registers it yet.
//
// A handler re-indexes everything by list positions: per argument value v,
// the positions the two terms read and the matrix row and column
// positions. An argument range wider than twice the list's capacity is
// refused before anything is allocated for it. Every failed test drops the
// match silently.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/ConstantMatrix.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/scalar/ChainDetector.h"
#include "presolve/PNode.h"

namespace vorlan {

struct DetectedRules;
struct PMatcherContext;

// What the chain reader finds in a match.
struct IntervalChainMatch {
  PNode list;  // the list decision
  // The element-index expressions of the two at() terms: the list index,
  // an expression of the lambda argument.
  PNode prevIndex;
  PNode nextIndex;
  // Further matched nodes the matrix and batch readers need.
  std::vector<PNode> further;
  // The two list elements at(L, prevIndex) and at(L, nextIndex), when the
  // reader keeps them.
  PNode prevElement;
  PNode nextElement;
  // The list index expressions of the matrix term's row and column
  // elements, when the reader finds them itself; empty, the handlers read
  // them from slots 20 and 21.
  PNode matrixRowIndex;
  PNode matrixColumnIndex;
  // The node each list element reads (its interval), in element order.
  std::vector<PNode> elements;
  std::uint8_t prevType = 0;  // kind "start" or "end" of the first term
  std::uint8_t nextType = 0;  // of the second term
  // The precedence carries the setup term of the match itself (as opposed
  // to a suspension's delay read as the chain's matrix).
  bool precedenceSetup = false;
};

// The match readers of the precedence patterns.
class IntervalChainMatchReader {
public:
  virtual ~IntervalChainMatchReader() = default;
  // The chain of the match; none when it is not a chain through one list.
  virtual std::optional<IntervalChainMatch> readChain(const PMatcherContext& match) const = 0;
  // The constant offset of the precedence; none when it has another form.
  virtual std::optional<std::int64_t> readOffset(const PMatcherContext& match) const = 0;
  // The setup-time matrix of the match, a single entry (the offset) when
  // the precedence has no matrix term; none when it cannot be built.
  virtual std::optional<ConstantMatrix> readSetupMatrix(const PMatcherContext& match,
                                                        const IntervalChainMatch& chain,
                                                        std::int64_t offset) const = 0;
  // The batch key of every element, read from the batch part `batch`.
  virtual std::optional<std::vector<std::uint32_t>> readBatchData(const PMatcherContext& match, PNode batch,
                                                                  const IntervalChainMatch& chain) const = 0;
};

// The capture slots the handlers read.
namespace interval_chain_slots {
inline constexpr std::size_t kRangeStart = 1;
inline constexpr std::size_t kRangeEnd = 2;
inline constexpr std::size_t kComparison = 15;  // the precedence's comparison
inline constexpr std::size_t kOffsetTerm = 18;  // filled when the precedence has offset terms
inline constexpr std::size_t kMatrixRow = 20;   // row index expression of the matrix term
inline constexpr std::size_t kMatrixColumn = 21;
inline constexpr std::size_t kSuspension = 26;          // the compact-array sum of the delay
inline constexpr std::size_t kSuspensionConstant = 27;  // the delay's constant
inline constexpr std::size_t kSuspensionComparison = 28;
inline constexpr std::size_t kBatch = 29;  // the batch part
}  // namespace interval_chain_slots

// What the three handlers share, named after the rule fields they become.
class RuleIntervalChainDetectorBase : public ChainDetectorData {
public:
  static constexpr std::uint32_t kMaxIndexDepth = 10;

  virtual ~RuleIntervalChainDetectorBase() = default;
  // Empties what a previous match left.
  virtual void resetMatch();

  // The common start: the chain, its list and capacity, one interval per
  // list element (at least the capacity), the offset.
  bool readChain(const PMatcherContext& match, const IntervalChainMatchReader& reader);
  // The positions per argument value and the setup (a single-entry matrix
  // becomes the setup; with `allowShortcut` the analysis then ends), else
  // the matrix and its row and column positions.
  bool analyseChain(const PMatcherContext& match, const IntervalChainMatchReader& reader, bool allowShortcut);
  // An equality stated with the later element first is turned round.
  void orient(const PMatcherContext& match);
  // The index expressions of the matrix term: the chain's own, else the
  // slots' (empty when neither has one).
  PNode matrixRowIndex(const PMatcherContext& match) const;
  PNode matrixColumnIndex(const PMatcherContext& match) const;
  // The value at argument v of an index expression: the argument itself,
  // constants, sums, weighted sums and products; 0 for any other node;
  // none beyond kMaxIndexDepth levels.
  static std::optional<std::int64_t> indexValue(PNode expression, std::int64_t v, std::uint32_t depth = 0);

  std::int64_t setup = 0;
  std::uint32_t domainSize = 0;
  std::uint8_t prevType = 0;
  std::uint8_t nextType = 0;
  std::vector<NodeIndex> decisions;
  NodeIndex listId = kNone;
  std::vector<std::uint32_t> indicesPrev;
  std::vector<std::uint32_t> indicesNext;
  std::optional<IntervalChainMatch> chain;
  std::optional<std::int64_t> offsetValue;
  IntervalChainMatch matchedNodes;

protected:
  // The matrix's id in the detection's store (-1 read as none).
  static std::uint32_t registerMatrix(std::optional<ConstantMatrix>& matrix, DetectedRules& detected);

private:
  // Appends the value at every argument of [lo, hi) of `expression` (0 for
  // every argument when it is empty) to `out`; false on a negative value
  // or one beyond 32 bits.
  static bool appendPositions(PNode expression, std::int64_t lo, std::int64_t hi, std::vector<std::uint32_t>& out);
};

class RuleIntervalLeqChainDetector final : public RuleIntervalChainDetectorBase {
public:
  // Reads the match and appends one RuleIntervalLeqChain to `detected`;
  // false, appending nothing, when the match is dropped.
  bool handle(const PMatcherContext& match, const IntervalChainMatchReader& reader, DetectedRules& detected);
};

class RuleIntervalLeqSuspendedChainDetector final : public RuleIntervalChainDetectorBase {
public:
  bool handle(const PMatcherContext& match, const IntervalChainMatchReader& reader, DetectedRules& detected);

  bool useOffsets = false;
  NodeIndex compactArray = 0;
};

class RuleIntervalLeqOrEqChainDetector final : public RuleIntervalChainDetectorBase {
public:
  void resetMatch() override;
  bool handle(const PMatcherContext& match, const IntervalChainMatchReader& reader, DetectedRules& detected);

  std::optional<std::vector<std::uint32_t>> keys;
};

}  // namespace vorlan
