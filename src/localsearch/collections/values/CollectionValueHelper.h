// Questions the moves and repairs working with value alternatives
// (ValueAlternatives.h: a collection or a family of collections holding
// between a lower and an upper bound of a set of values) ask of the
// tentative solution: which of a record's values are present, how many,
// whether one more may enter a collection, how many collections of a
// family hold a value; and, for list moves rewriting a segment, the
// replacement values a segment could take from the records and, when the
// lists partition their values, the displaced values put back.
//
// A record's node is a set or list decision or a collection family; a
// value is present in a family when some child holds it (a value past a
// child's value count is held by none). Draws use the move structure's
// generator.
//
// A light object over the collection move structure (its generator,
// candidate picker and collection record); not shared between threads.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class CollectionVarMoveStructure;
class ListInsertionHelper;
struct AlternativeSet;

// A run of positions of a list decision.
struct ValueSegment {
  NodeIndex list = 0;
  std::uint32_t start = 0;
  std::uint32_t length = 0;
};

class CollectionValueHelper {
public:
  explicit CollectionValueHelper(CollectionVarMoveStructure& structure) noexcept : structure_(&structure) {}

  // Each value of the record, in order, into present or absent.
  void splitByMembership(const AlternativeSet& record, std::vector<std::uint32_t>& present,
                         std::vector<std::uint32_t>& absent) const;
  void splitByContent(const AlternativeSet& record, std::vector<std::uint32_t>& present,
                      std::vector<std::uint32_t>& absent) const;
  // lowerBound <= present values <= upperBound.
  bool isWithinBounds(const AlternativeSet& record) const;
  // The children of the family holding the value.
  std::uint32_t holderCount(NodeIndex family, std::uint32_t value) const;
  std::uint32_t presentCount(const AlternativeSet& record) const;
  // True without the alternatives' value index; else every record naming
  // (collection, value) has fewer present values than its upper bound.
  bool canAddValue(NodeIndex collection, std::uint32_t value) const;
  // One proposal per position of the segment: a value absent from a
  // random record naming the position's current value, or the current
  // value itself when the record gives none or the value is in `target`,
  // held twice in `family` (-1: none), excluded from the list or proposed
  // for an earlier position of the segment.
  void proposeSegmentValues(const ValueSegment& segment, std::int64_t family, std::vector<std::int64_t>& out,
                            NodeIndex target) const;
  // -1 for a collection nothing links; else a random collection family of
  // its partition rows, or of its cover rows when it has none.
  std::int64_t pickPartnerCollection(NodeIndex collection) const;
  // Before the segment of a list of `family` takes the new values
  // (values[length - 1 - k] for its k-th position), every new value held
  // by exactly one list E of the family leaves E, and the value the
  // segment gives up at that position takes its place in E; E is
  // activated in the candidate picker. A position keeping its value is
  // left alone. The edits go through `editor`, the list editor of the move
  // structure over these lists.
  void restoreDisplacedValues(NodeIndex family, const ValueSegment& segment, std::span<const std::int64_t> values,
                              ListInsertionHelper& editor) const;

private:
  bool isPresent(NodeIndex node, std::uint32_t value) const;
  std::int64_t valueAt(NodeIndex list, std::uint32_t position) const;

  CollectionVarMoveStructure* structure_;
};

}  // namespace vorlan
