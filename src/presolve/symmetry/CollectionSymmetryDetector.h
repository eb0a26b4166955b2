// Classes of interchangeable collection decisions.
//
// The detector partitions the list decisions, or the set decisions, of a
// presolve graph into classes of collections that play the same role in the
// model. Two collections share a class when a synchronised breadth-first
// walk from each of them meets, step by step, equivalent nodes connected in
// the same way: equal kind, number type, constant, coefficients, priority
// level and data set, the same operand and parent counts, and the same
// positions of already visited nodes. A node met at one frontier position
// by every member of a class (the sum over all their counts, say) is shared:
// it is not walked further. A parent shared by two members of a class must
// be commutative, and must weigh both alike when it carries coefficients.
//
// The walk of a class goes on until one member has nothing left to expand
// (the class is then reported as it stands), until the class is no larger
// than the minimum class size, or until the exploration count (node
// comparisons made) reaches the exploration limit; in the last two cases
// each member of the class is reported alone. The result is a list of
// classes of node indices; the graph is only read (its stale parent lists
// may be rebuilt). Work is traced on channel "ls" at verbosity 2.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/graph/PDagLevels.h"

namespace vorlan {

class BParameters;
class PDag;

struct CollectionSymmetrySettings {
  bool enabled = true;
  // Node comparisons allowed to one detection; 0 means no limit.
  std::uint64_t explorationLimit = 7000000;
  // Classes of at most this share of the collections (rounded, at least
  // one collection) are not explored.
  double relMinClassSize = 0.005;

  // "collectionSymmetriesDetectionEnabled", "...ExplorationLimit" (widened
  // with its sign, so a negative limit is as good as none) and
  // "...RelMinClassSize".
  static CollectionSymmetrySettings fromParameters(const BParameters& parameters);
};

using CollectionClasses = std::vector<std::vector<std::uint32_t>>;

class CollectionSymmetryDetector {
public:
  // Runs the detection over the nodes of kind `collectionKind` (list or
  // set) of `dag`, which must outlive the detector.
  CollectionSymmetryDetector(PDag& dag, const BParameters& parameters, NodeKind collectionKind);
  CollectionSymmetryDetector(PDag& dag, const CollectionSymmetrySettings& settings, NodeKind collectionKind);
  ~CollectionSymmetryDetector();
  CollectionSymmetryDetector(const CollectionSymmetryDetector&) = delete;
  CollectionSymmetryDetector& operator=(const CollectionSymmetryDetector&) = delete;

  // The classes found, each a list of collection node indices; empty when
  // the detection is disabled or the graph has no such collection.
  const CollectionClasses& classes() const noexcept { return result_; }
  CollectionClasses takeClasses() noexcept { return std::move(result_); }

  // Node comparisons made by the detection.
  std::uint64_t explorationCount() const noexcept { return explorationCount_; }
  // The limit in force (the largest value when there is none).
  std::uint64_t explorationLimit() const noexcept { return explorationLimit_; }
  std::uint64_t minClassSize() const noexcept { return minClassSize_; }
  bool limitReached() const noexcept { return limitReached_; }

  struct Member;
  struct Class;

private:
  void detect();
  void groupInitially(const std::vector<std::uint32_t>& collections);
  void runPasses();
  void printSummary(std::uint64_t collectionCount) const;
  // Moves a final class to the result and returns true; false when the
  // class stays in work.
  bool finalizeClass(Class& c);
  void finalizeClasses();

  // Fills m's frontier from its queue front and tells whether its step
  // matches the one of reference r.
  bool stepMatches(Member& m, const Member& r);
  // Whether a and b, both expanded, took the same step (their frontiers
  // are left alone).
  bool sameStep(const Member& a, const Member& b);
  std::uint64_t stepHash(const Member& m) const;
  std::uint64_t signatureHash(std::uint32_t node) const;
  bool areEquivalentNodes(std::uint32_t a, std::uint32_t b);
  // The parent rule of both walks: parent p (met unvisited from x and y)
  // may be shared by x and y only when it is commutative and weighs both
  // alike.
  bool sharedParentAllows(std::uint32_t p, std::uint32_t x, std::uint32_t y) const;

  void expand(Class& c, std::vector<std::unique_ptr<Class>>& splitOff);
  // Returns the classes c splits into (the first takes c's place), or
  // nothing when it does not split.
  std::vector<std::unique_ptr<Class>> refine(Class& c) const;
  void advance(Class& c) const;

  PDag& dag_;
  PDagObjectiveLevels levels_;
  NodeKind kind_;
  std::uint64_t explorationLimit_ = std::numeric_limits<std::uint64_t>::max();
  double relMinClassSize_ = 0;
  std::uint64_t minClassSize_ = 1;
  bool limitReached_ = false;
  std::uint64_t explorationCount_ = 0;
  std::vector<std::unique_ptr<Member>> members_;
  std::vector<std::unique_ptr<Class>> working_;
  CollectionClasses result_;
};

}  // namespace vorlan
