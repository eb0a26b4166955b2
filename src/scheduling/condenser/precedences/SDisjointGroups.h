// Sequences on disjunctive resources written as loops over a list decision,
// and sums of a constant matrix along consecutive list elements.
//
// A loop and(range(k, n), i => end(A[L[i - 1]]) + delay <= start(A[L[i]]))
// that visits every consecutive pair of L says that the intervals of the
// list's values follow one another in list order: it condenses into one
// disjunctive constraint over the optional copies of those intervals (each
// present exactly when its value is in L), with the list itself, an optional
// transition matrix, an optional gap function and, for batches, the group
// of every value. The sum of M[L[i - 1]][L[i]] over the same loop condenses
// into the engine's matrix sum over the list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/ConstantMatrix.h"
#include "presolve/PNode.h"
#include "scheduling/condenser/SCondenser.h"

namespace vorlan {

// No two present intervals of a sequence overlap; in the group form, only
// intervals of different groups are kept apart.
class CPNodeDisjointCt final : public SCondenser::CPNode {
 public:
  CPNodeDisjointCt(std::uint8_t groupForm, std::uint32_t entry, std::int32_t matrix, std::int32_t function,
                   std::int32_t groups);

  std::int32_t kind() const override { return kindCode(CPNodeKind::Disjoint); }
  bool build(SchedulingTranslator& translator) override;
  // "disjoint", or "disjointGroup" when the node has groups.
  std::string toString(const SCondenser& condenser) const override;
  // Reads the sequence of the collection entry: the model node of every
  // interval variable (null ones skipped), then the collection node (when
  // not null). The node keeps its own copy of the entry for the build.
  void addUsedNodes(const SCondenser& condenser);

  std::uint8_t groupForm = 0;
  std::uint32_t entry = 0;
  std::int32_t matrix = -1;    // interned matrix, -1 for none
  std::int32_t function = -1;  // interned step-shaped array, -1 for none
  std::int32_t groups = -1;    // interned integer array of group numbers, -1 for none

 private:
  PNode collection_;
  std::vector<std::uint32_t> intervals_;
};

// The sum of a constant matrix along consecutive elements of a list.
class CPNodeMatrixSumListExpr final : public SCondenser::CPNode {
 public:
  CPNodeMatrixSumListExpr(std::int32_t matrix, PNode root, PNode list);

  std::int32_t kind() const override { return kindCode(CPNodeKind::Generic); }
  bool build(SchedulingTranslator& translator) override;
  // "sum".
  std::string toString(const SCondenser& condenser) const override;

  std::int32_t matrix = -1;  // interned matrix, -1 for none (the sum is 0)
};

// Creates a disjunctive node over collection entry `entry`, records its used
// nodes and appends it to the condenser's nodes.
CPNodeDisjointCt& addDisjointNode(SCondenser& condenser, std::uint8_t groupForm, std::uint32_t entry,
                                  std::int32_t matrix, std::int32_t function, std::int32_t groups);

// A recognised sequence loop, as the readers left it: what the condensing
// steps need to make the node.
struct SListSequence {
  PNode root;                       // the loop, condensed on success
  PNode list;                       // the list L
  std::vector<PNode> intervals;     // the interval of every list value, in value order
  std::optional<ConstantMatrix> transitions;  // the delays between values
  PNode gapArray;                   // the 0/1 array of a gap function, or null
  std::vector<std::int64_t> groups;  // the group of every value, empty without groups
  std::uint8_t groupForm = 0;
};

// The index of a transition matrix for the engine: -1 when it says there is
// no transition (a single row whose first value is 0), else its interned index.
std::int32_t internTransitions(SCondenser& condenser, const ConstantMatrix& matrix);

// The steps after reading: the interval variables of the values, the
// agreement of each value with its interval's presence, the membership
// copies, the sequence entry, the constants and the node. Null, leaving the
// root uncondensed, when the sequence cannot be condensed.
CPNodeDisjointCt* condenseListSequence(SCondenser& condenser, const SListSequence& sequence);

}  // namespace vorlan
