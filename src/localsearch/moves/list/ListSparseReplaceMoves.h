// MoveListSparseReplace cuts a segment out of a route and puts in its
// place a new path of about the same number of values, found by a search
// over the candidate lists of the route's distance. Every arc of the new
// path is a candidate arc no longer than the whole cost of the removed
// segment, which keeps the search to a few arcs per value: the move serves
// the distances whose values are all known without evaluating the model
// (a constant matrix, possibly sparse, read pair by pair; the candidate
// lists then hold the defined arcs).
//
// One attempt:
// 1. A non-empty variable-size list L, one of its link nodes (a partition,
//    disjoint or cover node holding it) and the family F that node
//    constrains, whose first list must be served by a distance; up to 10
//    draws of that list's distance for one that checks pairs directly and
//    has candidate lists.
// 2. A segment of L of at most half its length (anywhere in its free
//    zone); an empty segment at the head is drawn again, unbounded, up to
//    10 times; a segment at the head starts one later instead (one value
//    shorter), so that every segment has a value before it. The value
//    after it is -1 at the end of the list. The segment costs the arcs
//    from the value before it, through its values, to the value after it.
// 3. A target length: the segment's length times a factor uniform in
//    [0.5, 1.5), rounded up.
// 4. A path from the value before the segment, through values that may
//    enter L (a value of the segment, or one that no member of L's
//    partition and disjoint families holds and that L neither forbids nor
//    holds elsewhere), of at least the target length, closed by the arc to
//    the value after the segment:
//    - beam search (mode 0, "MoveListSparseReplaceS"): the beam starts
//      with the empty path; each path of the beam offers itself closed
//      when it is long enough and its closing arc is within the segment's
//      cost, then its extensions by the candidates of its last value in
//      candidate order, three results per path at most; a closed path
//      becomes the best one only when strictly cheaper than the best so
//      far (the first of equally cheap paths stays); the 10 cheapest
//      extensions form the next beam; the search stops when the beam is
//      empty or holds no path cheaper than the best;
//    - randomized search (mode 1, "MoveListSparseReplaceR"): the next beam
//      grows by random paths of the current one, each extended by the
//      first acceptable candidate walked from a random offset, up to 10
//      paths or m failed attempts in a row; the first path long enough
//      whose closing arc is shorter than the segment's cost is the result.
//      m is `attempts`, or the family's number of values when `attempts`
//      is 0 or above it.
// 5. The segment's values leave L and the path's values enter it at the
//    segment's start, in order.
//
// apply returns true when L changed and false, with L as it was,
// otherwise (a path equal to the segment changes nothing). The path's cost
// is not compared with the segment's: the evaluation decides. It never
// commits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "localsearch/collections/structure/CollectionLinkTables.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class CandidateLists;
class Dag;
class DistanceFixedFields;
class HeuristicPulsar;
class ListMoveStructure;
class NodeCollectionFamily;
class RandomGenerator;

// A path of values from the value before a segment; its cost is the sum of
// its arcs from that value, and, once closed, of the arc to the value after
// the segment.
struct SparsePath {
  std::vector<std::uint32_t> values;
  double cost = 0.0;
};

// The two searches over the candidate lists of one distance.
class SparsePathSearch {
public:
  static constexpr std::uint32_t kBeamWidth = 10;
  static constexpr std::uint32_t kChildrenPerNode = 3;

  struct Problem {
    std::int64_t before = 0;  // the value before the segment
    std::int64_t after = -1;  // the value after it, -1 at the end of the list
    double segmentCost = 0.0;
    std::uint32_t target = 0;  // the least number of values of a closed path
  };
  // Whether a value not yet in the path may join it.
  using Acceptable = std::function<bool(std::uint32_t)>;

  // Everything must outlive the search.
  SparsePathSearch(Dag& dag, const DistanceFixedFields& distance, const CandidateLists& candidates,
                   RandomGenerator& random)
      : dag_(&dag), distance_(&distance), candidates_(&candidates), random_(&random) {}

  // The cheapest closed path the beam meets, none when it closes none.
  std::optional<SparsePath> beam(const Problem& problem, const Acceptable& acceptable, HeuristicPulsar* pulsar);
  // The first closed path the random walks meet, none when they die out;
  // `limit` bounds the candidates one extension looks at and the failed
  // extensions in a row.
  std::optional<SparsePath> randomized(const Problem& problem, std::uint32_t limit, const Acceptable& acceptable,
                                       HeuristicPulsar* pulsar);

private:
  double closingArc(const SparsePath& path, const Problem& problem) const;
  std::int64_t lastOf(const SparsePath& path, const Problem& problem) const noexcept {
    return path.values.empty() ? problem.before : static_cast<std::int64_t>(path.values.back());
  }
  void pulse(HeuristicPulsar* pulsar);

  Dag* dag_;
  const DistanceFixedFields* distance_;
  const CandidateLists* candidates_;
  RandomGenerator* random_;
  std::uint32_t visits_ = 0;
};

class MoveListSparseReplace final : public Move {
public:
  enum Mode : std::int32_t { kBeam = 0, kRandomized = 1 };
  static constexpr std::uint32_t kDistanceDraws = 10;
  static constexpr std::uint32_t kSegmentDraws = 10;

  // What the last attempt chose, up to where it got.
  struct Attempt {
    NodeIndex list = 0;
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    // The segment was drawn at the head and starts one later.
    bool movedFromHead = false;
    std::int64_t before = 0;
    std::int64_t after = -1;
    double segmentCost = 0.0;
    std::uint32_t target = 0;
    std::uint32_t familySize = 0;
    std::vector<std::uint32_t> segment;
    // The search ran; `path` is its result.
    bool searched = false;
    std::optional<SparsePath> path;
  };

  MoveListSparseReplace(std::string name, int weight, ListMoveStructure& structure, std::int32_t mode,
                        std::int32_t attempts);
  bool apply(HeuristicPulsar* pulsar) override;

  // A list decision at the optimized priority level, a distance in the
  // routing structure and a variable link in the collection record.
  static bool isApplicable(ListMoveStructure& structure);

  std::int32_t mode() const noexcept { return mode_; }
  std::int32_t attempts() const noexcept { return attempts_; }
  const Attempt& lastAttempt() const noexcept { return attempt_; }

private:
  // Step 1; sets list, family size, distance and candidates.
  bool pickListAndDistance(NodeIndex& list, const DistanceFixedFields*& distance, const CandidateLists*& candidates);
  // Step 2.
  bool pickSegment(NodeIndex list, const DistanceFixedFields& distance);
  bool acceptable(NodeIndex list, std::uint32_t value) const;

  ListMoveStructure* structure_;
  std::int32_t mode_;
  std::int32_t attempts_;
  CollectionLinkTables links_;
  Attempt attempt_;
  // The partition families of the current list.
  std::vector<const NodeCollectionFamily*> partitionFamilies_;
  // Per value, whether it lies in the current segment (cleared after use).
  std::vector<char> inSegment_;
};

// "MoveListSparseReplaceS": the beam search, 100 attempts whatever the
// factory's setting.
std::unique_ptr<MoveListSparseReplace> buildMoveListSparseReplaceS(std::string name, int weight,
                                                                   ListMoveStructure& structure);
// "MoveListSparseReplaceR": the randomized search with the factory's
// "moveListSparseReplaceAttempts".
std::unique_ptr<MoveListSparseReplace> buildMoveListSparseReplaceR(std::string name, int weight,
                                                                   ListMoveStructure& structure,
                                                                   std::int32_t attempts);

}  // namespace vorlan
