// The constant square matrix of the engine model: transition times between
// the items of a resource or the elements of a list.
//
// Entry (i, j) is the time that must separate the end of item i from the
// start of item j when j directly follows i. Items whose rows and columns
// are identical are merged into classes at construction and only one row and
// one column per class is kept; the index map sends an item to its class.
// Beside the entries the matrix keeps the summaries that bound reasoning
// reads (entry range, smallest off-diagonal entry, per-class incoming and
// outgoing ranges), analyses the triangle inequality, builds its
// shortest-path closure and decides which matrix the propagators may use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scheduling/engine/SConstant.h"
#include "scheduling/engine/variables/SValues.h"

namespace vorlan {

class SConstantMatrix final : public SConstant {
 public:
  // rows: a square table; indexMap (optional): the row of each item. The
  // size is the map's length when there is one, else the number of rows.
  // Throws SError when the rows are not square or a map entry names no row.
  // Merges identical items and computes the summaries.
  SConstantMatrix(SModel& model, const std::vector<std::vector<std::int64_t>>& rows,
                  const std::vector<std::int32_t>& indexMap = {});
  ~SConstantMatrix() override;

  SConstantType constantType() const override { return SConstantType::Matrix; }
  // Short: "M<id>"; verbose: the short form, the padding and the class
  // rows (at most 31 rows of at most 31 entries), the index map first when
  // there is one, and " + SP" once a closure exists.
  std::string print(bool verbose) const override;

  std::int32_t size() const noexcept { return n; }
  // The number of classes (rows of the class matrix).
  std::int32_t classCount() const noexcept { return static_cast<std::int32_t>(rows.size()); }
  bool hasIndexMap() const noexcept { return !indexMap.empty(); }
  // The class of item i (i itself without a map).
  std::int32_t classOf(std::int32_t i) const noexcept {
    return indexMap.empty() ? i : indexMap[static_cast<std::size_t>(i)];
  }
  // Item positions within [0, size()); not checked.
  std::int64_t at(std::int32_t i, std::int32_t j) const noexcept;

  // For each class, its items in ascending order.
  std::vector<std::vector<std::int32_t>> members() const;

  // Per class c, the largest amount by which a detour through c is shorter
  // than the direct transition (0 when none is); computed on the first call.
  // Every amount is +oo when the classes exceed the model's size limit of
  // the analysis (nothing is known then).
  const std::vector<std::int64_t>& triangleViolations();
  // Builds the shortest-path closure (replacing an earlier one), makes it
  // the effective matrix and marks the usability decided.
  void computeClosure();
  // Decides once which matrix the propagators use: this one when the
  // triangle inequality holds, else the closure when the model handles
  // violations and the classes stay within its size limit, else none.
  // True when a matrix is usable.
  bool decideUsability();
  // The first pair of classes (i, j) for which the path i -> r -> j, the
  // amount a spent at r, is shorter than the direct transition, written
  // out; empty when no pair qualifies.
  std::string triangleViolationMessage(std::int32_t r, std::int64_t a) const;

  // True when no detour can be shorter than a direct transition: twice the
  // smallest off-diagonal entry reaches the largest entry and no class of
  // several items has a negative diagonal entry.
  bool triangleHoldsTrivially() const noexcept;

  // Twice v in the value space: undefined stays undefined, a magnitude
  // beyond 2^62 - 1 becomes the infinity of its sign.
  static std::int64_t doubledValue(std::int64_t v) noexcept;
  // By how much the detour of length s undercuts the direct entry z, in the
  // value space: an undefined operand counts as an infinite amount (the
  // inequality cannot be trusted), equal operands (the same infinity
  // included) give 0, and the difference saturates to the infinities.
  static std::int64_t detourExcess(std::int64_t z, std::int64_t s) noexcept;

  // The class matrix: classCount() rows of classCount() entries.
  std::vector<std::vector<std::int64_t>> rows;
  // The class of each item; empty when every item is its own class.
  std::vector<std::int32_t> indexMap;
  // The number of items.
  std::int32_t n;
  // The range of every class entry, diagonal included ([1, -1] when there
  // is none).
  SIntRange valueHull;
  // The smallest entry (c, d) with c != d; +oo when there is none.
  std::int64_t minOffDiagonal = kSPlusInf;
  // Per class c: the entries (d, c), respectively (c, d), with d != c,
  // widened by the diagonal entry when c has several items (then (c, c) is
  // a transition between two distinct items).
  std::vector<SIntRange> incomingRanges;
  std::vector<SIntRange> outgoingRanges;
  // Items per class.
  std::vector<std::int32_t> classWeights;
  // The result of triangleViolations (empty until asked).
  std::vector<std::int64_t> violations;
  // The shortest-path closure, owned; not in the model's object list.
  std::unique_ptr<SConstantMatrix> closure;
  // The matrix the propagators use once the usability is decided: this
  // matrix, its closure, or null (unusable).
  SConstantMatrix* effective = nullptr;
  bool usabilityDecided = false;

 private:
  void analyse();
  void computeTriangleViolations();
  // Whether the model's limit on the triangle analysis is exceeded.
  bool exceedsAnalysisLimit() const noexcept;
};

}  // namespace vorlan
