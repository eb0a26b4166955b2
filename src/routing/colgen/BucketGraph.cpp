// Construction of the pricing bucket graph and the resource extension
// functions the labels call.
//
// The main resources are the tightest ones (largest mean consumption over
// their range) because they separate labels best: labels in different
// buckets of a tight resource rarely dominate each other, so the buckets
// cut the dominance work. The components of the bucket graph, found by an
// iterative Tarjan search over the incoming arcs, give the order in which
// the labelings process buckets: every bucket arc leads to the same or a
// later component.
#include "routing/colgen/BucketGraph.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace vorlan {

namespace bucket_graph_detail {

// Keeps the capacity step positive when the range is a single point, and puts the upper bound
// itself just inside the last bucket instead of on its far edge.
constexpr double kCapacityStepMargin = 0.0001;

bool isMainKind(RcspResourceKind kind) noexcept {
  return kind == RcspResourceKind::time || kind == RcspResourceKind::capacity;
}

// Position along a dimension of nb buckets of the scaled offset x; offsets
// that are not finite or not positive fall into the end buckets.
std::uint32_t clampedPosition(double x, std::uint32_t nb) noexcept {
  // Written as a negated test so that NaN lands here too: a zero step divides 0 by 0 in bucketOf,
  // and x <= 0 would let the result through to the cast.
  if (!(x > 0)) return 0;
  const double last = static_cast<double>(nb - 1);
  const double t = std::trunc(x);
  // The comparison is made in double because casting infinity or a huge offset to an unsigned
  // integer is undefined. With nb = 5, an x of 2.9 gives 2 and an x of 7.3 gives 4. nb must be at
  // least 1, or nb - 1 wraps.
  return t >= last ? nb - 1 : static_cast<std::uint32_t>(t);
}

}  // namespace bucket_graph_detail

RcspBucketGraph::RcspBucketGraph(std::uint32_t vertexCount, std::uint32_t bucketCount,
                                 const std::vector<RcspResourceSpec>& profile)
    : vertexCount_(vertexCount), bucketCount_(bucketCount) {
  // The order matters: buildResources moves the main resources to the front and sets mainCount_,
  // the bucket counts depend on that, the steps divide by the counts, the arcs call bucketOf,
  // which reads the steps, and the components walk the finished inArcs_.
  buildResources(profile);
  computeBucketCounts();
  computeBucketSteps();
  computeMidpoint();
  buildBucketArcs();
  computeComponents();
}

double RcspBucketGraph::meanConsumption(const RcspResource& r) const {
  const std::uint32_t n = vertexCount_;
  double mean = 0;
  if (!r.consumption.empty() && n > 0) {
    double sum = 0;
    for (std::uint32_t v = 0; v < n; ++v) sum += r.consumption[v];
    mean += sum / n;
  }
  // With n <= 2 there is no customer, and the divisor n * (n - 2) would be zero or use a wrapped n
  // - 2.
  if (!r.arcConsumption.empty() && n > 2) {
    double sum = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      if (i == sink_) continue;
      for (std::uint32_t j = 0; j < n; ++j) {
        // Skips what a route with customers cannot drive: loops, returns to the source and the
        // direct trip from source to sink. Their matrix entries therefore have no influence on the
        // mean.
        if (j == i || j == source_ || (i == source_ && j == sink_)) continue;
        sum += r.arcConsumption[i][j];
      }
    }
    mean += sum / (static_cast<double>(n) * static_cast<double>(n - 2));
  }
  return mean;
}

double RcspBucketGraph::tightness(const RcspResource& r) const {
  double range = r.limit;
  // For time the limit says little, so the range runs from the earliest useful departure to the
  // latest useful return. With one customer of window [10, 20], 4 from the source and 5 to the
  // sink, and depots open over [0, 100], it is min(100, 25) - max(0, 6) = 19.
  if (r.kind == RcspResourceKind::time) {
    double minStart = std::numeric_limits<double>::infinity();
    double maxEnd = 0;
    for (std::uint32_t v = 0; v < vertexCount_; ++v) {
      if (v == source_ || v == sink_) continue;
      minStart = std::min(minStart, r.lower[v] - r.arcUse(source_, v));
      maxEnd = std::max(maxEnd, r.arcUse(v, sink_) + r.upper[v]);
    }
    const double earliest = std::max(r.lower[source_], minStart);
    const double latest = std::min(r.upper[sink_], maxEnd);
    range = latest - earliest;
  }
  return meanConsumption(r) / range;
}

void RcspBucketGraph::buildResources(const std::vector<RcspResourceSpec>& profile) {
  using bucket_graph_detail::isMainKind;
  const std::uint32_t n = vertexCount_;
  for (const RcspResourceSpec& spec : profile) {
    auto r = std::make_unique<RcspResource>();
    r->kind = spec.kind;
    r->consumption = spec.consumption;
    r->arcConsumption = spec.arcConsumption;
    r->limit = spec.limit;
    r->lower = spec.lower.empty() ? std::vector<double>(n, 0.0) : spec.lower;
    r->upper = spec.upper.empty() ? std::vector<double>(n, spec.limit) : spec.upper;
    r->shiftedLower = r->lower;
    r->shiftedUpper = r->upper;
    // lower bounds a value before the vertex's own consumption and upper bounds it after. Hence
    // shiftedLower is the smallest value a forward label can have at v, and shiftedUpper the
    // largest a backward label can have.
    if (!r->consumption.empty()) {
      for (std::uint32_t v = 0; v < n; ++v) {
        r->shiftedLower[v] += r->consumption[v];
        r->shiftedUpper[v] -= r->consumption[v];
      }
    }
    // Taken before the push, so the size is the index this resource is about to get. The swaps
    // below must keep timeResource_ pointing at the same resource.
    if (spec.kind == RcspResourceKind::time) timeResource_ = static_cast<std::int32_t>(resources_.size());
    resources_.push_back(std::move(r));
  }
  resourceCount_ = static_cast<std::uint32_t>(resources_.size());

  double bestValue = -std::numeric_limits<double>::infinity();
  double secondValue = -std::numeric_limits<double>::infinity();
  std::int32_t best = -1;
  std::int32_t second = -1;
  std::int32_t firstCandidate = -1;
  for (std::uint32_t i = 0; i < resourceCount_; ++i) {
    if (!isMainKind(resources_[i]->kind)) continue;
    if (firstCandidate < 0) firstCandidate = static_cast<std::int32_t>(i);
    const double t = tightness(*resources_[i]);
    // One pass keeps the two largest values. The strict comparisons let the earlier resource win a
    // tie, and a NaN tightness fails both tests, so it displaces nothing.
    if (t > bestValue) {
      second = best;
      secondValue = bestValue;
      best = static_cast<std::int32_t>(i);
      bestValue = t;
    } else if (t > secondValue) {
      second = static_cast<std::int32_t>(i);
      secondValue = t;
    }
  }
  if (firstCandidate < 0)
    throw std::invalid_argument("A pricing graph needs a time or capacity resource to span its buckets.");
  // A tightness that compares with nothing (0 / 0) must not leave the graph
  // without its first main resource.
  if (best < 0) best = firstCandidate;

  // The rest of the class finds the main resources by position, at 0 and 1. timeResource_ follows
  // whichever side of the swap it was on.
  std::swap(resources_[0], resources_[static_cast<std::size_t>(best)]);
  if (timeResource_ == best)
    timeResource_ = 0;
  else if (timeResource_ == 0)
    timeResource_ = best;
  if (second >= 0) {
    // The first swap may have moved the second choice. With best = 2 and second = 0, the second
    // choice now sits at 2, so that is the place to swap with 1.
    const std::int32_t at = second == 0 ? best : second;
    std::swap(resources_[1], resources_[static_cast<std::size_t>(at)]);
    if (timeResource_ == at)
      timeResource_ = 1;
    else if (timeResource_ == 1)
      timeResource_ = at;
  }
  mainCount_ = second >= 0 ? 2 : 1;
}

void RcspBucketGraph::computeBucketCounts() {
  if (mainCount_ == 1) {
    bucketsPerMain_ = {bucketCount_};
  } else {
    // Both dimensions get the same count, rounded down: 10 buckets give a 3 by 3 grid, with bucket
    // 9 outside it. bucketCount_ stays 10 and still sizes the arc tables.
    const auto side = static_cast<std::uint32_t>(std::floor(std::sqrt(static_cast<double>(bucketCount_))));
    bucketsPerMain_ = {side, side};
  }
}

void RcspBucketGraph::computeBucketSteps() {
  steps_.assign(vertexCount_, std::vector<double>(mainCount_, 0.0));
  bool haveTimeMean = false;
  double timeMean = 0;
  for (std::uint32_t v = 0; v < vertexCount_; ++v) {
    for (std::uint32_t k = 0; k < mainCount_; ++k) {
      const RcspResource& r = *resources_[k];
      const double lo = r.shiftedLower[v];
      const double hi = r.upper[v];
      const double nb = static_cast<double>(bucketsPerMain_[k]);
      if (r.kind == RcspResourceKind::capacity) {
        // Where lo > hi no forward label can meet the bounds, and 1.0 merely keeps the divisor in
        // bucketOf positive.
        steps_[v][k] = lo > hi ? 1.0 : (hi + bucket_graph_detail::kCapacityStepMargin - lo) / nb;
      } else if (hi > lo) {
        // Dividing by nb - 1 reserves the last bucket for values from hi upwards, including late
        // labels, which bucketOf clamps there. With lo = 10, hi = 50 and 5 buckets the step is 10:
        // 49 falls in bucket 3 and 50 in bucket 4. The max covers a single bucket.
        steps_[v][k] = (hi - lo) / std::max(1.0, nb - 1);
      } else {
        // A window without width gives no step of its own, so the mean consumption stands in. It
        // is computed on first need and kept, because it scans the whole arc matrix.
        if (!haveTimeMean) {
          timeMean = meanConsumption(r);
          haveTimeMean = true;
        }
        steps_[v][k] = timeMean;
      }
    }
  }
}

void RcspBucketGraph::computeMidpoint() {
  const RcspResource& r = *resources_[0];
  // Without customers there are no windows to average.
  if (r.kind == RcspResourceKind::capacity || vertexCount_ <= 2) {
    midpoint_ = (r.lower[source_] + r.upper[sink_]) / 2;
    return;
  }
  // The result is the average centre of the customers' windows. Windows [0, 10] and [20, 40] sum
  // to 70, and with n = 4 the divisor is 4, giving 17.5.
  double sum = 0;
  for (std::uint32_t v = 0; v < vertexCount_; ++v)
    if (v != source_ && v != sink_) sum += r.upper[v] + r.lower[v];
  const double n = static_cast<double>(vertexCount_);
  midpoint_ = sum / (source_ == sink_ ? 2 * n - 2 : 2 * n - 4);
}

std::uint32_t RcspBucketGraph::bucketOf(bool forward, std::uint32_t v, const std::vector<double>& values) const {
  std::uint32_t position[2] = {0, 0};
  for (std::uint32_t k = 0; k < mainCount_; ++k) {
    const RcspResource& r = *resources_[k];
    // The reference is the lowest value the direction can reach at v, so that its labels start
    // from position 0. Both directions share the same steps, but the same values can get different
    // bucket numbers.
    const double ref = forward ? r.shiftedLower[v] : r.lower[v];
    position[k] = bucket_graph_detail::clampedPosition((values[k] - ref) / steps_[v][k], bucketsPerMain_[k]);
  }
  // values must follow the order of resources_, not that of the profile. In a 3 by 3 grid,
  // positions 2 and 1 give bucket 2 * 3 + 1 = 7.
  return mainCount_ == 1 ? position[0] : position[0] * bucketsPerMain_[1] + position[1];
}

std::vector<std::uint32_t> RcspBucketGraph::lowerNeighbours(std::uint32_t bucket) const {
  std::vector<std::uint32_t> out;
  if (mainCount_ == 1) {
    if (bucket > 0) out.push_back(bucket - 1);
    return out;
  }
  const std::uint32_t nb1 = bucketsPerMain_[1];
  // With a bucket count that is not a square, the buckets past the grid
  // hold no label (bucketOf never returns them) and have no neighbours.
  if (bucket >= bucketsPerMain_[0] * nb1) return out;
  // Undoes the index formula of bucketOf. With nb1 = 3, bucket 7 is x = 2, y = 1, and its lower
  // neighbours are 4 and 6.
  const std::uint32_t x = bucket / nb1;
  const std::uint32_t y = bucket % nb1;
  if (x > 0) out.push_back((x - 1) * nb1 + y);
  // Without the test on y, bucket 6 would get 5 as a neighbour, which is the end of the previous
  // row and not one step below.
  if (y > 0) out.push_back(x * nb1 + y - 1);
  return out;
}

std::vector<std::uint32_t> RcspBucketGraph::upperNeighbours(std::uint32_t bucket) const {
  std::vector<std::uint32_t> out;
  if (mainCount_ == 1) {
    if (bucket + 1 < bucketCount_) out.push_back(bucket + 1);
    return out;
  }
  const std::uint32_t nb1 = bucketsPerMain_[1];
  if (bucket >= bucketsPerMain_[0] * nb1) return out;
  const std::uint32_t x = bucket / nb1;
  const std::uint32_t y = bucket % nb1;
  if (x + 1 < bucketsPerMain_[0]) out.push_back((x + 1) * nb1 + y);
  // The mirror of the test in lowerNeighbours: at the end of a row, bucket + 1 already belongs to
  // the next x.
  if (y + 1 < nb1) out.push_back(x * nb1 + y + 1);
  return out;
}

void RcspBucketGraph::buildBucketArcs() {
  const std::uint32_t n = vertexCount_;
  outArcs_.assign(n, std::vector<std::vector<RcspBucketRef>>(bucketCount_));
  inArcs_.assign(n, std::vector<std::vector<RcspBucketRef>>(bucketCount_));
  std::vector<double> corner(mainCount_);
  std::vector<double> value(mainCount_);
  const std::uint32_t nb1 = mainCount_ == 2 ? bucketsPerMain_[1] : 1;
  for (std::uint32_t v = 0; v < n; ++v) {
    for (std::uint32_t c = 0; c < bucketCount_; ++c) {
      // These arcs stay at the vertex and lead to higher buckets. They matter for the customer
      // arcs below, which record just the lowest bucket an extension reaches: labels above the
      // corner may land higher, and those buckets follow through these arcs.
      for (const std::uint32_t d : upperNeighbours(c)) {
        outArcs_[v][c].emplace_back(v, d);
        inArcs_[v][d].emplace_back(v, c);
      }
      const std::uint32_t coordinate[2] = {mainCount_ == 1 ? c : c / nb1, c % nb1};
      for (std::uint32_t k = 0; k < mainCount_; ++k)
        corner[k] = coordinate[k] * steps_[v][k] + resources_[k]->shiftedLower[v];
      // Placed after the upward arcs, so the sink's buckets are still linked among themselves
      // although no route continues from there.
      if (v == sink_) continue;
      for (std::uint32_t j = 0; j < n; ++j) {
        if (j == v || j == source_) continue;
        bool reachable = true;
        for (std::uint32_t k = 0; k < mainCount_ && reachable; ++k) {
          const RcspResource& r = *resources_[k];
          // Extends the bucket's lowest corner. Take one main resource, shiftedLower 10 and step
          // 10 at v: bucket 2 has corner 30. An arc of 5 to j with lower 20 and consumption 3
          // gives max(20, 35) + 3 = 38. With step 10 at j, (38 - 23) / 10 = 1.5, so the arc leads
          // to bucket 1.
          value[k] = std::max(r.lower[j], corner[k] + r.arcUse(v, j)) + r.vertexUse(j);
          // Time is exempt because some forward labels may arrive late; dropping the arc would
          // leave their move out of the component order. For other resources, a corner that does
          // not fit means that nothing in the bucket fits.
          if (static_cast<std::int32_t>(k) != timeResource_ && value[k] > r.upper[j]) reachable = false;
        }
        if (!reachable) continue;
        const std::uint32_t u = bucketOf(true, j, value);
        outArcs_[v][c].emplace_back(j, u);
        inArcs_[j][u].emplace_back(v, c);
      }
    }
  }
}

void RcspBucketGraph::computeComponents() {
  // Nodes are numbered vertex * bucketCount_ + bucket, so with 10 buckets node 27 is bucket 7 of
  // vertex 2. The product must fit in 32 bits and stay below kUnvisited. An explicit call stack is
  // used because a search path can be as long as the number of nodes.
  const std::uint32_t nodes = vertexCount_ * bucketCount_;
  constexpr std::uint32_t kUnvisited = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> index(nodes, kUnvisited);
  std::vector<std::uint32_t> low(nodes, 0);
  std::vector<std::uint32_t> component(nodes, kUnvisited);
  std::vector<bool> onStack(nodes, false);
  std::vector<std::uint32_t> stack;
  // Call stack of the depth-first search: node and position in its list of
  // predecessors.
  std::vector<std::pair<std::uint32_t, std::size_t>> calls;
  std::uint32_t nextIndex = 0;
  std::uint32_t nextComponent = 0;
  const auto predecessors = [this](std::uint32_t node) -> const std::vector<RcspBucketRef>& {
    return inArcs_[node / bucketCount_][node % bucketCount_];
  };
  for (std::uint32_t root = 0; root < nodes; ++root) {
    if (index[root] != kUnvisited) continue;
    calls.emplace_back(root, 0);
    index[root] = low[root] = nextIndex++;
    stack.push_back(root);
    onStack[root] = true;
    while (!calls.empty()) {
      const std::uint32_t node = calls.back().first;
      const std::vector<RcspBucketRef>& preds = predecessors(node);
      if (calls.back().second < preds.size()) {
        // The position advances before a new call is pushed, so the search resumes at the next
        // predecessor. preds refers into inArcs_ and stays valid when calls grows.
        const RcspBucketRef& p = preds[calls.back().second++];
        const std::uint32_t next = p.first * bucketCount_ + p.second;
        if (index[next] == kUnvisited) {
          index[next] = low[next] = nextIndex++;
          stack.push_back(next);
          onStack[next] = true;
          calls.emplace_back(next, 0);
        } else if (onStack[next]) {
          // A visited node that is off the stack belongs to a finished component and must not
          // lower this value, or separate components would merge.
          low[node] = std::min(low[node], index[next]);
        }
        continue;
      }
      calls.pop_back();
      // Does what a recursive call would do on return: the caller inherits the lowest index its
      // predecessor reached.
      if (!calls.empty()) low[calls.back().first] = std::min(low[calls.back().first], low[node]);
      // The node reached nothing older, so it and everything above it on the stack form one
      // component. Following incoming arcs closes the components of all predecessors first, which
      // is why the numbers are already in topological order.
      if (low[node] == index[node]) {
        std::uint32_t member = 0;
        do {
          member = stack.back();
          stack.pop_back();
          onStack[member] = false;
          component[member] = nextComponent;
        } while (member != node);
        ++nextComponent;
      }
    }
  }
  components_.assign(nextComponent, {});
  for (std::uint32_t node = 0; node < nodes; ++node)
    components_[component[node]].emplace_back(node / bucketCount_, node % bucketCount_);
}

double RcspBucketGraph::forwardValue(std::uint32_t i, std::uint32_t u, std::uint32_t w, double x) const noexcept {
  const RcspResource& r = *resources_[i];
  // Arriving below the lower bound means waiting until it. The vertex's consumption is added
  // afterwards, so the value is the one on leaving w.
  return std::max(r.lower[w], x + r.arcUse(u, w)) + r.vertexUse(w);
}

double RcspBucketGraph::backwardValue(std::uint32_t i, std::uint32_t u, std::uint32_t w, double x) const noexcept {
  const RcspResource& r = *resources_[i];
  // The arc is read from w to u because w comes first in the route. With upper 50, x = 40, an arc
  // of 6 and consumption 3, the result is min(50, 34) - 3 = 31, the latest value at which w can
  // begin.
  return std::min(r.upper[w], x - r.arcUse(w, u)) - r.vertexUse(w);
}

bool RcspBucketGraph::checkExtension(RcspLabelType type, bool backward, std::uint32_t u, std::uint32_t w,
                                     const std::vector<double>& values, double timeSlack, bool midpointOnValues,
                                     std::vector<double>* out) const {
  // These tests look at the label before extension, so one step across the midpoint is allowed. A
  // value equal to the midpoint is still extended forward but not backward.
  if (midpointOnValues) {
    if (type == RcspLabelType::forwardSymmetric && values[0] > midpoint_) return false;
    if (type == RcspLabelType::backward && midpoint_ >= values[0]) return false;
  }
  for (std::uint32_t i = 0; i < resourceCount_; ++i) {
    const RcspResource& r = *resources_[i];
    const double v = backward ? backwardValue(i, u, w, values[i]) : forwardValue(i, u, w, values[i]);
    // forwardHalf is judged on the extended value instead, so its labels do not cross the
    // midpoint. This holds even when midpointOnValues is false.
    if (i == 0 && type == RcspLabelType::forwardHalf && v > midpoint_) return false;
    if (backward) {
      if (v < r.lower[w] || v > r.shiftedUpper[w]) return false;
    } else {
      const double upper = static_cast<std::int32_t>(i) == timeResource_ ? r.upper[w] + timeSlack : r.upper[w];
      if (v < r.shiftedLower[w] || v > upper) return false;
    }
    // A failure at a later resource leaves the earlier values in out, so callers that treat an
    // empty vector as infeasible must clear it.
    if (out != nullptr) out->push_back(v);
  }
  return true;
}

std::vector<double> RcspBucketGraph::rootResources(bool backward, std::uint32_t w) const {
  std::vector<double> out;
  out.reserve(resourceCount_);
  // A root starts at the loosest value of its direction. No bounds or midpoint are tested here.
  for (const auto& r : resources_) out.push_back(backward ? r->shiftedUpper[w] : r->shiftedLower[w]);
  return out;
}

std::vector<double> RcspBucketGraph::extendResources(RcspLabelType type, std::uint32_t u, std::uint32_t w,
                                                     const std::vector<double>& values) const {
  const bool backward = type == RcspLabelType::backward;
  // Empty has two meanings: a root on input and infeasible on output. A caller must therefore test
  // a result before extending it again, or a failed label would restart as a root at w.
  if (values.empty()) return rootResources(backward, w);
  std::vector<double> out;
  out.reserve(resourceCount_);
  if (!checkExtension(type, backward, u, w, values, 0.0, true, &out)) out.clear();
  return out;
}

std::vector<double> RcspBucketGraph::extendResourcesWithLateness(RcspLabelType type, std::uint32_t u, std::uint32_t w,
                                                                 const std::vector<double>& values,
                                                                 double budget) const {
  if (values.empty()) return rootResources(false, w);
  std::vector<double> out;
  out.reserve(resourceCount_);
  // The label's own value is not held against the midpoint here. The budget widens the time bound
  // alone, and the other resources keep theirs.
  if (!checkExtension(type, false, u, w, values, budget, false, &out)) out.clear();
  return out;
}

bool RcspBucketGraph::canExtend(RcspLabelType type, std::uint32_t u, std::uint32_t w,
                                const std::vector<double>& values) const {
  // The infinite slack makes this wider than extendResources for forwardFree: a late label passes
  // here, while extendResources, which uses no slack, returns an empty vector for it.
  const double slack = type == RcspLabelType::forwardFree ? std::numeric_limits<double>::infinity() : 0.0;
  return checkExtension(type, type == RcspLabelType::backward, u, w, values, slack, true, nullptr);
}

bool RcspBucketGraph::extendFeasible(std::uint32_t u, std::uint32_t w, const std::vector<double>& values,
                                     std::vector<double>& out) const {
  out.clear();
  for (std::uint32_t i = 0; i < resourceCount_; ++i) {
    const RcspResource& r = *resources_[i];
    const double v = forwardValue(i, u, w, values[i]);
    // Stored before the tests, so after a false return out ends with the value that failed and is
    // not a complete label. No midpoint applies in this function.
    out.push_back(v);
    if (v < r.shiftedLower[w]) return false;
    if (static_cast<std::int32_t>(i) != timeResource_ && v > r.upper[w]) return false;
  }
  return true;
}

double RcspBucketGraph::latenessAt(std::uint32_t u, std::uint32_t w, double x) const {
  if (timeResource_ < 0) return 0.0;
  const RcspResource& r = *resources_[static_cast<std::size_t>(timeResource_)];
  // The same formula as forwardValue. With x = 40, an arc of 12 and consumption 4, the value is 56
  // if lower is at most 52; an upper bound of 50 then gives a lateness of 6.
  const double start = std::max(r.lower[w], x + r.arcUse(u, w)) + r.vertexUse(w);
  return start > r.upper[w] ? start - r.upper[w] : 0.0;
}

}  // namespace vorlan
