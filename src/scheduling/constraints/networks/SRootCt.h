// The root constraint of an engine model.
//
// Closing creates it after every other object exists; it sorts last in the
// order of first propagations, so it runs once the whole model has been
// attached and first-propagated. Its first propagation reasons over the
// whole model in three passes, each with its own size limit or budget:
//   1. energetic precedences: the energy that the precedence ancestors of an
//      interval spend on disjunctive resources and cumul functions raises
//      its start minimum;
//   2. lengths: the longest paths of the precedence network between the
//      two ends of an interval narrow its length;
//   3. non-overlap orientations: the ranked part of each disjunctive
//      sequence becomes a chain of arcs, and a pair that some constraint
//      forbids to overlap, with one end proved after the other's start,
//      gets the precedence that follows.
// It keeps no state, has no listeners and prints nothing in the model
// listing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/engine/SObject.h"

namespace vorlan {

class SRootCt final : public SConstraint {
 public:
  // Above this many intervals the energetic pass does not run.
  static constexpr std::size_t kEnergeticIntervalLimit = 1000;
  // Above this many candidates the length pass does not run.
  static constexpr std::size_t kLengthCandidateLimit = 1000000;

  explicit SRootCt(SModel& owner) noexcept;

  int classCode() const override { return 2; }
  int priorityBucket() const override { return 0; }
  bool isDynamic() const override { return false; }
  // The empty text in both forms: the listing has no line for it.
  std::string print(bool verbose) const override;
  void attach() override {}
  // The three passes, in order; a conflict met by one does not stop the
  // next (the setters record it on the model).
  void initialPropagation() override;
  void delayedPropagation() override { initialPropagation(); }

  // The passes, public for the tests; each answers whether it ran (passed
  // its size limits and preconditions).
  bool propagateEnergeticPrecedences();
  bool propagateLengths();
  bool orientNonOverlaps();
  // The arcs of the ranked part of every disjunctive sequence (no
  // propagation).
  void chainRankedIntervals();

  // Number of first propagations run (closing runs exactly one).
  std::uint32_t runs = 0;
};

namespace root_ct {

// Weights that turn a cumul resource into one where tasks running together
// never weigh more than the returned capacity: given lengths L, heights H
// and capacity c, false when no reformulation applies (fewer than two
// tasks; two tasks that fit together; three or more whose three tallest
// fit together); otherwise weights in {0, 1, 2} and the capacity (1 for
// two tasks, 2 for more). Energy L[i] * W[i] then counts against it.
bool computeCliqueWeights(const std::vector<std::int64_t>& lengths, const std::vector<std::int64_t>& heights,
                          std::int64_t capacity, std::vector<std::int64_t>& weights, std::int64_t& newCapacity);

}  // namespace root_ct

}  // namespace vorlan
