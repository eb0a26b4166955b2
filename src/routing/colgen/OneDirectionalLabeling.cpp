// Heuristic and full one-directional bucket labelings.
#include "routing/colgen/OneDirectionalLabeling.h"

#include <algorithm>
#include <limits>

namespace vorlan {

namespace one_dir_labeling_detail {

// Fills the minimum tables in reset(): plus infinity for a bucket without labels, minus infinity
// for a region not yet computed.
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Labels extended between two ticks inside one bucket.
constexpr std::uint64_t kLabelsPerTick = 64;

// Every resource of a is at most the same resource of b.
bool resourcesWithin(const std::vector<double>& a, const std::vector<double>& b) noexcept {
  // Stops at the first resource where a is larger: (3, 5) against (4, 4) fails on the second
  // entry. Equal resources pass, and b must have at least as many entries as a.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] > b[i]) return false;
  return true;
}

// Gives the starting state of settled_, in which no bucket is open. Setting bit by bit leaves the
// unused high bits of the last word at zero.
PricingBitset allSet(std::uint32_t bits) {
  PricingBitset s(bits);
  for (std::uint32_t b = 0; b < bits; ++b) s.set(b);
  return s;
}

}  // namespace one_dir_labeling_detail

RcspBucketLabeling::RcspBucketLabeling(const RcspBucketGraph& graph, RcspCostMatrix rc, const PricingCutTables* cuts,
                                       double maxLateness, double latenessWeight)
    : graph_(&graph) {
  // Labels are built with the address of owner_, so it has to be filled before a run creates the
  // root.
  owner_.graph = &graph;
  owner_.rc = rc;
  owner_.cuts = cuts;
  owner_.maxLateness = maxLateness;
  owner_.latenessWeight = latenessWeight;
}

// Each call rescans from the front, so a bucket reopened early in the component is taken before
// those after it.
bool RcspBucketLabeling::nextOpenBucket(const std::vector<RcspBucketRef>& component, RcspBucketRef& out) const {
  for (const RcspBucketRef& ref : component) {
    if (!settled_[ref.first].test(ref.second)) {
      out = ref;
      return true;
    }
  }
  return false;
}

void RcspBucketLabeling::sortRoutes() {
  // Stable, so routes of equal cost stay in the order in which they were found.
  std::stable_sort(routes_.begin(), routes_.end(),
                   [](const RcspRoute& a, const RcspRoute& b) { return a.reducedCost < b.reducedCost; });
}

bool RcspBucketLabeling::runHeuristic(RcspTickCallback& callback) {
  const RcspBucketGraph& g = *graph_;
  const std::uint32_t nv = g.vertexCount();
  const std::uint32_t nb = g.bucketCount();
  bucketLabel_.assign(nv, std::vector<RcspLabel*>(nb, nullptr));
  settled_.assign(nv, one_dir_labeling_detail::allSet(nb));

  // The root has no predecessor. Its bucket is the one bucket opened by hand; all others open when
  // an extension stores a label in them.
  storage_.push_back(std::make_unique<RcspLabel>(&owner_, nullptr, g.source()));
  RcspLabel* root = storage_.back().get();
  const std::uint32_t b = g.bucketOf(true, g.source(), root->resources);
  bucketLabel_[g.source()][b] = root;
  settled_[g.source()].reset(b);

  // Components are passed once, in the graph's order. A bucket opened in a component already
  // passed is not visited again, so the order has to follow the direction of the extensions.
  for (const auto& component : g.components())
    if (processComponentOneLabel(component, callback)) return true;
  sortRoutes();
  return false;
}

bool RcspBucketLabeling::processComponentOneLabel(const std::vector<RcspBucketRef>& component,
                                                  RcspTickCallback& callback) {
  const RcspBucketGraph& g = *graph_;
  const std::uint32_t nv = g.vertexCount();
  std::vector<double> values;
  RcspBucketRef cur;
  if (!nextOpenBucket(component, cur)) return false;
  for (;;) {
    if (callback.tick()) return true;
    const RcspLabel* l = bucketLabel_[cur.first][cur.second];
    // A bucket opens only when a label is stored in it.
    for (std::uint32_t w = 0; l != nullptr && w < nv; ++w) {
      if (!canExtendTo(*l, w, values)) continue;
      const std::uint32_t u = g.bucketOf(true, w, values);
      RcspLabel*& slot = bucketLabel_[w][u];
      // A cheap test on the arc cost alone avoids building a label that cannot beat the slot. The
      // test after construction repeats it with the cost the label computed for itself.
      if (slot != nullptr && slot->cost <= l->cost + owner_.rc[l->vertex][w]) continue;
      storage_.push_back(std::make_unique<RcspLabel>(&owner_, l, w));
      RcspLabel* m = storage_.back().get();
      if (slot != nullptr && m->cost >= slot->cost) {
        // The rejected label is still the last one stored and nothing points to it yet, so popping
        // it is enough.
        storage_.pop_back();
        continue;
      }
      // The displaced label stays in storage_, because labels extended from it were built with a
      // pointer to it. Reopening the bucket gets the cheaper label extended in its turn.
      slot = m;
      settled_[w].reset(u);
      // Written at once, so a sink bucket improved from 5 to 3 leaves two routes, one for each
      // cost.
      if (w == g.sink()) routes_.push_back({route(*m), m->cost});
    }
    settled_[cur.first].set(cur.second);
    if (!nextOpenBucket(component, cur)) return false;
  }
}

void RcspBucketLabeling::reset() {
  const RcspBucketGraph& g = *graph_;
  const std::uint32_t nv = g.vertexCount();
  const std::uint32_t nb = g.bucketCount();
  storage_.clear();
  routes_.clear();
  bucketLabels_.assign(nv, std::vector<std::vector<RcspLabel*>>(nb));
  settled_.assign(nv, one_dir_labeling_detail::allSet(nb));
  extendedCount_.assign(nv, std::vector<std::uint64_t>(nb, 0));
  // With plus infinity, isDominated skips the scan of an empty bucket for any finite cost. With
  // minus infinity in regionMin_, it never cuts the search short before processComponent has
  // computed the region.
  bucketMin_.assign(nv, std::vector<double>(nb, one_dir_labeling_detail::kInfinity));
  regionMin_.assign(nv, std::vector<double>(nb, -one_dir_labeling_detail::kInfinity));
}

bool RcspBucketLabeling::runFull(RcspTickCallback& callback) {
  const RcspBucketGraph& g = *graph_;
  reset();
  storage_.push_back(std::make_unique<RcspLabel>(&owner_, nullptr, g.source()));
  RcspLabel* root = storage_.back().get();
  const std::uint32_t b = g.bucketOf(true, g.source(), root->resources);
  bucketLabels_[g.source()][b].push_back(root);
  settled_[g.source()].reset(b);

  for (const auto& component : g.components())
    if (processComponent(component, callback)) return true;
  sortRoutes();
  return false;
}

void RcspBucketLabeling::removeDominatedBy(const RcspLabel& m, std::uint32_t w, std::uint32_t c) {
  // Each list has two parts: positions below extendedCount_ are already extended, the rest wait.
  // Removed labels only leave the list; storage_ keeps them for their successors.
  std::vector<RcspLabel*>& list = bucketLabels_[w][c];
  std::uint64_t& extended = extendedCount_[w][c];
  const auto dominated = [&m](const RcspLabel& k) {
    return m.cost <= k.cost && one_dir_labeling_detail::resourcesWithin(m.resources, k.resources);
  };
  // Waiting labels: order among them does not matter.
  for (std::size_t p = list.size(); p-- > extended;) {
    if (!dominated(*list[p])) continue;
    // Going backwards, the last label has already been checked, so moving it into the gap skips
    // none.
    list[p] = list.back();
    list.pop_back();
  }
  // Extended labels: the part below the boundary shrinks by one and the
  // waiting part keeps its place after it.
  for (std::size_t p = static_cast<std::size_t>(extended); p-- > 0;) {
    if (!dominated(*list[p])) continue;
    // With A, B, C extended and D, E waiting, removing A moves C to the front and E into C's old
    // place. The result is C, B extended and E, D waiting.
    --extended;
    list[p] = list[static_cast<std::size_t>(extended)];
    list[static_cast<std::size_t>(extended)] = list.back();
    list.pop_back();
  }
}

bool RcspBucketLabeling::processComponent(const std::vector<RcspBucketRef>& component, RcspTickCallback& callback) {
  const RcspBucketGraph& g = *graph_;
  const std::uint32_t nv = g.vertexCount();
  std::vector<double> values;
  RcspBucketRef cur;
  bool open = nextOpenBucket(component, cur);
  while (open) {
    if (callback.tick()) return true;
    std::vector<RcspLabel*>& here = bucketLabels_[cur.first][cur.second];
    std::uint64_t& extended = extendedCount_[cur.first][cur.second];
    // Extensions never store into the bucket being processed (the vertex
    // is visited), so `here` only changes when this loop appends to it.
    std::uint64_t done = 0;
    // The count survives between visits, so a reopened bucket resumes at its first waiting label
    // and extends nothing twice.
    while (extended < here.size()) {
      // A bucket may hold thousands of labels: ticked inside it too.
      if (++done % one_dir_labeling_detail::kLabelsPerTick == 0 && callback.tick()) return true;
      const RcspLabel* l = here[static_cast<std::size_t>(extended)];
      for (std::uint32_t w = 0; w < nv; ++w) {
        if (!canExtendTo(*l, w, values)) continue;
        // Covers the predecessor's cost and the arc. Testing dominance on it first saves the
        // construction of a label that would be dropped.
        const double bound = l->cost + owner_.rc[l->vertex][w];
        const std::uint32_t c = g.bucketOf(true, w, values);
        // Holds the indices 0 to c, so the lower neighbours of a bucket must have smaller indices
        // than the bucket; set() does not check the range.
        PricingBitset seen(c + 1);
        if (isDominated(bound, values, w, c, seen)) continue;
        auto m = std::make_unique<RcspLabel>(&owner_, l, w);
        // Has to run before the new label is listed, since a label dominates itself under this
        // test. Whatever it removes costs at least as much as the new label, so the minimum below
        // stays exact without a rescan.
        removeDominatedBy(*m, w, c);
        bucketMin_[w][c] = std::min(bucketMin_[w][c], m->cost);
        RcspLabel* stored = m.get();
        storage_.push_back(std::move(m));
        bucketLabels_[w][c].push_back(stored);
        settled_[w].reset(c);
        if (w == g.sink()) routes_.push_back({route(*stored), stored->cost});
      }
      ++extended;
    }
    settled_[cur.first].set(cur.second);
    open = nextOpenBucket(component, cur);
  }
  if (callback.tick()) return true;
  for (const RcspBucketRef& ref : component) {
    double& region = regionMin_[ref.first][ref.second];
    // Minimum over the bucket and everything below it, built from the neighbours' own regions. A
    // neighbour not computed yet still holds minus infinity, which passes on and merely disables
    // the shortcut here.
    region = bucketMin_[ref.first][ref.second];
    for (const std::uint32_t d : g.lowerNeighbours(ref.second)) region = std::min(region, regionMin_[ref.first][d]);
  }
  return false;
}

bool RcspBucketLabeling::isDominated(double x, const std::vector<double>& values, std::uint32_t v, std::uint32_t b,
                                     PricingBitset& seen) const {
  // No label in this bucket or below is cheap enough: with a region minimum of 3, a cost of 2
  // cannot be dominated and the whole search ends.
  if (x < regionMin_[v][b]) return false;
  // Buckets can be reached through several neighbours; the mark keeps each from being searched
  // twice.
  seen.set(b);
  if (x >= bucketMin_[v][b]) {
    // Ties count as dominated, so of two labels with equal cost and resources the one stored first
    // stays.
    for (const RcspLabel* k : bucketLabels_[v][b])
      if (k->cost <= x && one_dir_labeling_detail::resourcesWithin(k->resources, values)) return true;
  }
  for (const std::uint32_t d : graph_->lowerNeighbours(b))
    if (!seen.test(d) && isDominated(x, values, v, d, seen)) return true;
  return false;
}

}  // namespace vorlan
