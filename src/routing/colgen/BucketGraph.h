// The static part of the pricing search for one resource profile: the
// resources with their bounds and consumptions, the one or two main
// resources that span the buckets, the bucket geometry of every vertex, the
// bucket arcs and the strongly connected components of the bucket graph in
// topological order. A graph never changes after it is built; duals and
// cuts reach the labelings separately.
//
// Vertices: 0 is the source depot (start of a route), 1 the sink depot (end
// of a route), c + 2 is customer c.
//
// Buckets: with one main resource the bucket index is the position along
// it; with two main resources of nb0 and nb1 buckets it is x * nb1 + y.
// Forward labels measure their bucket from shiftedLower, backward labels
// from lower. The labelings process the components in order; inside a
// component they use bucketOf and the neighbour functions.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace vorlan {

enum class RcspResourceKind : std::int32_t { time = 0, capacity = 1, incrementalCapacity = 2 };

// What a label is, as far as the resource extension is concerned: the
// midpoint limits depend on it.
enum class RcspLabelType : std::int32_t { forwardFree = 0, forwardSymmetric = 1, forwardHalf = 2, backward = 3 };

// One resource of a profile as the column-generation solver describes it.
// Empty vectors are legal: no bounds (0 and limit) or no consumption.
struct RcspResourceSpec {
  RcspResourceKind kind = RcspResourceKind::capacity;
  double limit = 0;
  std::vector<double> lower;
  std::vector<double> upper;
  std::vector<double> consumption;
  std::vector<std::vector<double>> arcConsumption;
};

// One resource of a graph. lower and upper always have one entry per
// vertex; consumption and arcConsumption may be empty (nothing consumed).
struct RcspResource {
  RcspResourceKind kind = RcspResourceKind::capacity;
  std::vector<double> consumption;
  std::vector<std::vector<double>> arcConsumption;
  double limit = 0;
  std::vector<double> lower;
  std::vector<double> upper;
  std::vector<double> shiftedLower;  // lower + consumption
  std::vector<double> shiftedUpper;  // upper - consumption

  double vertexUse(std::uint32_t v) const noexcept { return consumption.empty() ? 0.0 : consumption[v]; }
  double arcUse(std::uint32_t u, std::uint32_t w) const noexcept {
    return arcConsumption.empty() ? 0.0 : arcConsumption[u][w];
  }
};

using RcspBucketRef = std::pair<std::uint32_t, std::uint32_t>;  // (vertex, bucket)

class RcspBucketGraph {
public:
  // Builds the graph over vertexCount vertices with bucketCount buckets per
  // vertex from the profile's resources (in the profile's order). The
  // profile must hold a resource of kind time or capacity; a profile
  // without one throws std::invalid_argument.
  RcspBucketGraph(std::uint32_t vertexCount, std::uint32_t bucketCount, const std::vector<RcspResourceSpec>& profile);

  RcspBucketGraph(const RcspBucketGraph&) = delete;
  RcspBucketGraph& operator=(const RcspBucketGraph&) = delete;

  // Bucket of a resource vector at vertex v.
  std::uint32_t bucketOf(bool forward, std::uint32_t v, const std::vector<double>& values) const;
  // The buckets one step below (above) along one main dimension, dimension
  // 0 first.
  std::vector<std::uint32_t> lowerNeighbours(std::uint32_t bucket) const;
  std::vector<std::uint32_t> upperNeighbours(std::uint32_t bucket) const;

  // Resource extension from u to w (backward: the path goes w then u) of
  // the label's values; an empty result means infeasible. Empty values
  // stand for a root at w.
  std::vector<double> extendResources(RcspLabelType type, std::uint32_t u, std::uint32_t w,
                                      const std::vector<double>& values) const;
  // Forward extension where the time resource may exceed its upper bound
  // by at most budget.
  std::vector<double> extendResourcesWithLateness(RcspLabelType type, std::uint32_t u, std::uint32_t w,
                                                  const std::vector<double>& values, double budget) const;
  // Forward extension into out without an upper bound on time; false at
  // the first resource out of its bounds.
  bool extendFeasible(std::uint32_t u, std::uint32_t w, const std::vector<double>& values,
                      std::vector<double>& out) const;
  // The feasibility test of extendResources without building the vector;
  // forwardFree labels have no upper bound on time (lateness is tested
  // apart). values must not be empty.
  bool canExtend(RcspLabelType type, std::uint32_t u, std::uint32_t w, const std::vector<double>& values) const;
  // Excess over w's upper bound of the time resource when leaving u at
  // time x; 0 without a time resource.
  double latenessAt(std::uint32_t u, std::uint32_t w, double x) const;

  // Read access.
  std::uint32_t vertexCount() const noexcept { return vertexCount_; }
  std::uint32_t source() const noexcept { return source_; }
  std::uint32_t sink() const noexcept { return sink_; }
  std::uint32_t bucketCount() const noexcept { return bucketCount_; }
  std::uint32_t resourceCount() const noexcept { return resourceCount_; }
  std::int32_t timeResource() const noexcept { return timeResource_; }
  std::uint32_t mainCount() const noexcept { return mainCount_; }
  const RcspResource& resource(std::uint32_t i) const noexcept { return *resources_[i]; }
  const std::vector<std::unique_ptr<RcspResource>>& resources() const noexcept { return resources_; }
  const std::vector<std::uint32_t>& bucketsPerMain() const noexcept { return bucketsPerMain_; }
  const std::vector<std::vector<double>>& steps() const noexcept { return steps_; }
  double midpoint() const noexcept { return midpoint_; }
  const std::vector<std::vector<std::vector<RcspBucketRef>>>& outArcs() const noexcept { return outArcs_; }
  const std::vector<std::vector<std::vector<RcspBucketRef>>>& inArcs() const noexcept { return inArcs_; }
  const std::vector<std::vector<RcspBucketRef>>& components() const noexcept { return components_; }

  // Mean consumption over the vertices and the arcs of a route, the
  // numerator of a resource's tightness.
  double meanConsumption(const RcspResource& r) const;
  // Mean consumption over the range the resource may take; larger is
  // tighter.
  double tightness(const RcspResource& r) const;

private:
  void buildResources(const std::vector<RcspResourceSpec>& profile);
  void computeBucketCounts();
  void computeBucketSteps();
  void computeMidpoint();
  void buildBucketArcs();
  void computeComponents();
  // Forward value of resource i at w after u, before any bound test.
  double forwardValue(std::uint32_t i, std::uint32_t u, std::uint32_t w, double x) const noexcept;
  double backwardValue(std::uint32_t i, std::uint32_t u, std::uint32_t w, double x) const noexcept;
  // The midpoint and bound tests shared by the extension functions; the
  // time resource's upper bound is raised by timeSlack. Appends the values
  // to out when it is given.
  bool checkExtension(RcspLabelType type, bool backward, std::uint32_t u, std::uint32_t w,
                      const std::vector<double>& values, double timeSlack, bool midpointOnValues,
                      std::vector<double>* out) const;
  std::vector<double> rootResources(bool backward, std::uint32_t w) const;

  std::uint32_t vertexCount_ = 0;
  std::uint32_t source_ = 0;
  std::uint32_t sink_ = 1;
  std::uint32_t bucketCount_ = 0;
  std::uint32_t resourceCount_ = 0;
  std::int32_t timeResource_ = -1;
  std::uint32_t mainCount_ = 1;
  std::vector<std::unique_ptr<RcspResource>> resources_;  // main resources at 0 (and 1)
  std::vector<std::uint32_t> bucketsPerMain_;
  std::vector<std::vector<double>> steps_;  // [vertex][main]
  double midpoint_ = 0;
  std::vector<std::vector<std::vector<RcspBucketRef>>> outArcs_;  // [vertex][bucket]
  std::vector<std::vector<std::vector<RcspBucketRef>>> inArcs_;   // [vertex][bucket]
  std::vector<std::vector<RcspBucketRef>> components_;           // topological order
};

}  // namespace vorlan
