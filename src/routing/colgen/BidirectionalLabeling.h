// The exact pricing of the column generation for one truck type: a bucket
// labeling over ng-paths that finds the route of minimum reduced cost,
// reports every strict improvement on the way and, when it ran to the end,
// reports that minimum as a proven bound.
//
// Three modes, fixed at construction:
// - bidirectional: forward labels from the source stay at or below the
//   midpoint of the first main resource, backward labels from the sink stop
//   once they are at or below it, and complete paths join a forward and a
//   backward label through one arc;
// - symmetric (symmetric costs, no time windows): forward labels only,
//   stopping once past the midpoint; a complete path joins two forward
//   labels, the second read backwards, so it starts and ends at the source;
// - lateness (a lateness budget outside symmetric mode): free forward
//   labels only, which run to the sink and carry their lateness.
//
// Components of the bucket graph are processed in topological order (the
// backward side in reverse order, interleaved with the forward side). Once
// a component is finished, its buckets receive no more labels, so the
// region minima fixed then (smallest cost in a bucket and in every bucket
// below it, above it for the backward side) prune the dominance searches
// of later components. Joins are tried when a component is finished, with
// every label of the opposite side known at that time; a pair missed then
// is tried when the other label's component is finished.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "routing/colgen/BucketGraph.h"
#include "routing/colgen/Labels.h"
#include "routing/colgen/OneDirectionalLabeling.h"
#include "routing/colgen/PricingBitset.h"

namespace vorlan {

class RcspBidirectionalLabeling {
public:
  // graph, rc and cuts are not owned and must outlive the labeling; the
  // ng-neighbourhoods (one bitset over the vertices per vertex) are copied.
  // cuts may be null (no cut priced).
  RcspBidirectionalLabeling(const RcspBucketGraph& graph, bool symmetric, RcspCostMatrix rc,
                            const std::vector<PricingBitset>& ngNeighbourhoods, const PricingCutTables* cuts);

  RcspBidirectionalLabeling(const RcspBidirectionalLabeling&) = delete;
  RcspBidirectionalLabeling& operator=(const RcspBidirectionalLabeling&) = delete;

  // Lateness budget (0: none, the default) and the cost change per unit of
  // lateness, applied as -weight; set before solve. A positive budget
  // outside symmetric mode selects the lateness mode.
  void setMaxLateness(double value) noexcept { owner_.maxLateness = value; }
  void setLatenessWeight(double value) noexcept { owner_.latenessWeight = value; }

  // Runs the labeling. Every strictly improving path goes to newPath (the
  // run stops when enoughPaths then answers true): pricing vertices from
  // the source to the sink, or back to the source for a symmetric join; tick is called once per
  // processed bucket, every 64 labels extended or joined inside a bucket,
  // and once after every pair of components, and stops the run when it
  // answers true. Only a run that reached its end calls
  // finalBound, with the minimum reduced cost over the ng-routes (+infinity
  // when there is none). Always returns true.
  bool solve(RcspFullCallback& callback);

  // The best path of the last run (pricing vertices) and its reduced cost;
  // +infinity and empty when none was found.
  double best() const noexcept { return best_; }
  const std::vector<std::int32_t>& bestRoute() const noexcept { return bestRoute_; }

  bool symmetric() const noexcept { return owner_.symmetric; }
  double maxLateness() const noexcept { return owner_.maxLateness; }
  double latenessWeight() const noexcept { return owner_.latenessWeight; }
  bool latenessMode() const noexcept { return !owner_.symmetric && owner_.maxLateness > 0; }
  // Labels built and kept by the last run, per direction.
  std::size_t forwardLabelCount() const noexcept { return forward_.storage.size(); }
  std::size_t backwardLabelCount() const noexcept { return backward_.storage.size(); }

private:
  // One direction's labels and bucket tables, [vertex][bucket] or
  // [vertex]. Positions of a bucket's list below its extended count hold
  // labels already extended, the others wait. Bucket and vertex minima are
  // +infinity at start and never rise (removed labels leave them as they
  // are); region minima are -infinity until the bucket's component is
  // finished.
  struct Tables {
    std::vector<std::unique_ptr<RcspBidirLabel>> storage;
    std::vector<std::vector<std::vector<RcspBidirLabel*>>> buckets;
    std::vector<std::vector<std::uint64_t>> extended;
    std::vector<std::vector<double>> bucketMin;
    std::vector<double> vertexMin;
    std::vector<std::vector<double>> regionMin;
  };

  // True when the run reached its end, false when it was stopped.
  bool run(RcspFullCallback& callback);
  void reset();
  void storeRoot(bool forward);
  // Each returns true when the run must stop.
  bool processForwardComponent(const std::vector<RcspBucketRef>& component, RcspFullCallback& callback);
  bool processBackwardComponent(const std::vector<RcspBucketRef>& component, RcspFullCallback& callback);
  // Extends every waiting label of bucket (v, b), those added meanwhile
  // included.
  bool extendBucket(bool forward, std::uint32_t v, std::uint32_t b, RcspFullCallback& callback);
  // Fixes the region minimum of (v, b) and tries the joins of its labels
  // with the labels of the other side (of the same side in symmetric mode).
  bool finishBucket(bool forward, std::uint32_t v, std::uint32_t b, RcspFullCallback& callback);
  // Whether a label of bucket b of v, or of a bucket below it (above it for
  // the backward side), dominates m; seen marks the buckets visited.
  bool isForwardDominated(const RcspBidirLabel& m, std::uint32_t v, std::uint32_t b, PricingBitset& seen) const;
  bool isBackwardDominated(const RcspBidirLabel& m, std::uint32_t v, std::uint32_t b, PricingBitset& seen) const;
  bool isDominatedIn(bool forward, const RcspBidirLabel& m, std::uint32_t v, std::uint32_t b,
                     PricingBitset& seen) const;
  // Drops from bucket (w, c) every label m dominates.
  void removeDominated(bool forward, const RcspBidirLabel& m, std::uint32_t w, std::uint32_t c);
  // Keep m in bucket (w, c); a label reaching the other depot is offered as
  // a complete path.
  bool storeForward(RcspBidirLabel&& m, std::uint32_t w, std::uint32_t c, RcspFullCallback& callback);
  bool storeBackward(RcspBidirLabel&& m, std::uint32_t w, std::uint32_t c, RcspFullCallback& callback);
  RcspBidirLabel* keep(Tables& t, RcspBidirLabel&& m, std::uint32_t w, std::uint32_t c);
  // Offers the path of f alone (f at the sink), of b alone (b at the
  // source) or of f joined to b; a strict improvement becomes the best path
  // and is reported. True when the callback then has enough paths.
  bool offerPath(const RcspBidirLabel* f, const RcspBidirLabel* b, RcspFullCallback& callback);

  Tables& tables(bool forward) noexcept { return forward ? forward_ : backward_; }
  const Tables& tables(bool forward) const noexcept { return forward ? forward_ : backward_; }

  const RcspBucketGraph* graph_;
  std::vector<PricingBitset> ngNeighbourhoods_;
  // What the labels read: graph, rc, cuts, lateness, ng-neighbourhoods,
  // mode and, as bestCost, the best reduced cost found so far (equal to
  // best_ at all times).
  RcspLabelOwner owner_;
  Tables forward_;
  Tables backward_;
  double best_ = std::numeric_limits<double>::infinity();
  std::vector<std::int32_t> bestRoute_;
  // Bucket neighbours, computed once: the dominance searches go down for
  // the forward side and up for the backward side.
  std::vector<std::vector<std::uint32_t>> lowerNeighbours_;
  std::vector<std::vector<std::uint32_t>> upperNeighbours_;
};

}  // namespace vorlan
