// The fast pricing of the column generation: forward labelings from the
// source over the buckets of a pricing graph that produce routes to the
// sink with their reduced costs.
//
// The heuristic mode keeps one label per bucket, the cheapest; the full
// mode keeps every label that no label of the same or a lower bucket
// dominates on cost and resources. Both keep elementary paths and ignore
// cut states, lateness and visited sets in dominance, so neither proves
// that no improving route exists (the bidirectional labeling does).
//
// Every label reaching the sink yields a route, whatever its reduced cost:
// the caller filters. After a complete run the routes are ascending by
// reduced cost; a run stopped by the callback leaves them unsorted and the
// caller must not use them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "routing/colgen/BucketGraph.h"
#include "routing/colgen/Labels.h"
#include "routing/colgen/PricingBitset.h"

namespace vorlan {

// What a labeling asks its caller while it runs: tick is called once per
// processed bucket (and every 64 labels extended inside one) and returns
// true to stop the labeling.
class RcspTickCallback {
public:
  virtual ~RcspTickCallback() = default;
  virtual bool tick() = 0;
};

// The callback of the exact labeling: it also receives the improving paths
// (pricing vertices from the source to the sink) with their reduced costs,
// the final bound when the labeling completes, and may let the labeling
// stop early once enough paths are known.
class RcspFullCallback : public RcspTickCallback {
public:
  virtual void newPath(const std::vector<std::int32_t>& path, double reducedCost) = 0;
  virtual void finalBound(double value) = 0;
  virtual bool enoughPaths() = 0;
};

// A route found by a labeling: pricing vertices from the source to the
// sink and its reduced cost (cut penalties and lateness included).
struct RcspRoute {
  std::vector<std::int32_t> vertices;
  double reducedCost = 0;
};

class RcspBucketLabeling {
public:
  // The labeling of one truck type for the current duals. Nothing is
  // owned: graph, rc and cuts (null: no cuts) must outlive the labeling.
  // maxLateness is 0 when lateness is not priced.
  RcspBucketLabeling(const RcspBucketGraph& graph, RcspCostMatrix rc, const PricingCutTables* cuts,
                     double maxLateness, double latenessWeight);
  RcspBucketLabeling(const RcspBucketLabeling&) = delete;
  RcspBucketLabeling& operator=(const RcspBucketLabeling&) = delete;

  // One label per bucket. Expects a fresh labeling. Returns true when the
  // callback stopped the run.
  bool runHeuristic(RcspTickCallback& callback);
  // Every non-dominated label; clears earlier labels and routes first.
  // Returns true when the callback stopped the run.
  bool runFull(RcspTickCallback& callback);

  const std::vector<RcspRoute>& routes() const noexcept { return routes_; }
  // Every label built by the last run, in order of creation (the root
  // first).
  std::size_t storedLabelCount() const noexcept { return storage_.size(); }

private:
  // The first open bucket of a component, scanning from its start; false
  // when every bucket of it is settled.
  bool nextOpenBucket(const std::vector<RcspBucketRef>& component, RcspBucketRef& out) const;
  bool processComponentOneLabel(const std::vector<RcspBucketRef>& component, RcspTickCallback& callback);
  void reset();
  bool processComponent(const std::vector<RcspBucketRef>& component, RcspTickCallback& callback);
  // Whether a label of bucket b of vertex v, or of a bucket below it, has
  // a cost at most x and resources at most values.
  bool isDominated(double x, const std::vector<double>& values, std::uint32_t v, std::uint32_t b,
                   PricingBitset& seen) const;
  // Removes the labels of bucket (w, c) that m dominates.
  void removeDominatedBy(const RcspLabel& m, std::uint32_t w, std::uint32_t c);
  void sortRoutes();

  const RcspBucketGraph* graph_;
  RcspLabelOwner owner_;  // graph, rc, cut tables and lateness as the labels read them
  std::vector<std::vector<RcspLabel*>> bucketLabel_;                 // heuristic: [vertex][bucket]
  std::vector<std::vector<std::vector<RcspLabel*>>> bucketLabels_;  // full: [vertex][bucket]
  std::vector<std::vector<std::uint64_t>> extendedCount_;
  std::vector<std::vector<double>> bucketMin_;
  std::vector<std::vector<double>> regionMin_;
  std::vector<PricingBitset> settled_;
  std::vector<RcspRoute> routes_;
  std::vector<std::unique_ptr<RcspLabel>> storage_;
};

}  // namespace vorlan
