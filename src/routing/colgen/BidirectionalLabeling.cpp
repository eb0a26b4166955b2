// Exact bucket labeling over ng-paths: label extension component by
// component, dominance searched through the buckets below (above) with the
// region minima of finished components, and joins pruned first by the
// vertex minima and then by the bucket minima of the other side.
#include "routing/colgen/BidirectionalLabeling.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

namespace vorlan {

namespace bidir_labeling_detail {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

inline bool forbidsArc(double rc) noexcept { return std::isinf(rc) && rc > 0; }

// One bucket may hold thousands of labels, each extended to every vertex
// with a dominance search, or joined with every partner: the callback is
// also ticked every this many labels inside a bucket.
constexpr std::uint64_t kLabelsPerTick = 64;

}  // namespace bidir_labeling_detail

RcspBidirectionalLabeling::RcspBidirectionalLabeling(const RcspBucketGraph& graph, bool symmetric, RcspCostMatrix rc,
                                                     const std::vector<PricingBitset>& ngNeighbourhoods,
                                                     const PricingCutTables* cuts)
    : graph_(&graph), ngNeighbourhoods_(ngNeighbourhoods) {
  assert(ngNeighbourhoods_.size() >= graph.vertexCount());
  owner_.graph = graph_;
  owner_.rc = rc;
  owner_.cuts = cuts;
  owner_.ngNeighbourhoods = &ngNeighbourhoods_;
  owner_.symmetric = symmetric;
  const std::uint32_t nb = graph.bucketCount();
  lowerNeighbours_.resize(nb);
  upperNeighbours_.resize(nb);
  for (std::uint32_t b = 0; b < nb; ++b) {
    lowerNeighbours_[b] = graph.lowerNeighbours(b);
    upperNeighbours_[b] = graph.upperNeighbours(b);
  }
}

bool RcspBidirectionalLabeling::solve(RcspFullCallback& callback) {
  best_ = bidir_labeling_detail::kInfinity;
  owner_.bestCost = best_;
  bestRoute_.clear();
  const bool completed = run(callback);
  if (completed) callback.finalBound(best_);
  return true;
}

bool RcspBidirectionalLabeling::run(RcspFullCallback& callback) {
  reset();
  storeRoot(true);
  if (!owner_.symmetric && !(owner_.maxLateness > 0)) storeRoot(false);
  const auto& components = graph_->components();
  const std::size_t k = components.size();
  for (std::size_t i = 0; i < k; ++i) {
    if (processForwardComponent(components[i], callback)) return false;
    if (!owner_.symmetric && processBackwardComponent(components[k - 1 - i], callback)) return false;
    if (callback.tick()) return false;
  }
  return true;
}

void RcspBidirectionalLabeling::reset() {
  const std::uint32_t n = graph_->vertexCount();
  const std::uint32_t nb = graph_->bucketCount();
  for (Tables* t : {&forward_, &backward_}) {
    t->storage.clear();
    t->buckets.assign(n, std::vector<std::vector<RcspBidirLabel*>>(nb));
    t->extended.assign(n, std::vector<std::uint64_t>(nb, 0));
    t->bucketMin.assign(n, std::vector<double>(nb, bidir_labeling_detail::kInfinity));
    t->vertexMin.assign(n, bidir_labeling_detail::kInfinity);
    t->regionMin.assign(n, std::vector<double>(nb, -bidir_labeling_detail::kInfinity));
  }
}

void RcspBidirectionalLabeling::storeRoot(bool forward) {
  const std::uint32_t v = forward ? graph_->source() : graph_->sink();
  RcspBidirLabel root(&owner_, nullptr, v, forward);
  const std::uint32_t b = graph_->bucketOf(forward, v, root.resources);
  Tables& t = tables(forward);
  t.bucketMin[v][b] = root.cost;
  t.vertexMin[v] = root.cost;
  keep(t, std::move(root), v, b);
}

bool RcspBidirectionalLabeling::processForwardComponent(const std::vector<RcspBucketRef>& component,
                                                        RcspFullCallback& callback) {
  const Tables& t = forward_;
  const auto waiting = [&t](const RcspBucketRef& r) { return t.extended[r.first][r.second] < t.buckets[r.first][r.second].size(); };
  // Always the first waiting bucket of the list: a bucket that receives
  // labels after it was processed is processed again.
  for (auto cur = std::find_if(component.begin(), component.end(), waiting); cur != component.end();
       cur = std::find_if(component.begin(), component.end(), waiting)) {
    if (callback.tick()) return true;
    if (extendBucket(true, cur->first, cur->second, callback)) return true;
  }
  for (const RcspBucketRef& r : component)
    if (finishBucket(true, r.first, r.second, callback)) return true;
  return false;
}

bool RcspBidirectionalLabeling::processBackwardComponent(const std::vector<RcspBucketRef>& component,
                                                         RcspFullCallback& callback) {
  const Tables& t = backward_;
  const auto waiting = [&t](const RcspBucketRef& r) { return t.extended[r.first][r.second] < t.buckets[r.first][r.second].size(); };
  for (auto cur = std::find_if(component.rbegin(), component.rend(), waiting); cur != component.rend();
       cur = std::find_if(component.rbegin(), component.rend(), waiting)) {
    if (callback.tick()) return true;
    if (extendBucket(false, cur->first, cur->second, callback)) return true;
  }
  for (auto r = component.rbegin(); r != component.rend(); ++r)
    if (finishBucket(false, r->first, r->second, callback)) return true;
  return false;
}

bool RcspBidirectionalLabeling::extendBucket(bool forward, std::uint32_t v, std::uint32_t b,
                                             RcspFullCallback& callback) {
  const RcspBucketGraph& g = *graph_;
  const std::uint32_t n = g.vertexCount();
  const std::int32_t time = g.timeResource();
  Tables& t = tables(forward);
  // Extensions never go back to v (it is in every memory of its labels),
  // so this list only changes here.
  std::vector<RcspBidirLabel*>& list = t.buckets[v][b];
  std::uint64_t& extended = t.extended[v][b];
  // A route leaves its start depot once and ends at the other one: labels
  // at their end depot are complete and never extended, and nothing goes
  // back to the start depot, whatever the matrix holds for those arcs.
  const std::uint32_t start = forward ? g.source() : g.sink();
  if (v == (forward ? g.sink() : g.source())) {
    extended = list.size();
    return false;
  }
  std::uint64_t done = 0;
  while (extended < list.size()) {
    if (++done % bidir_labeling_detail::kLabelsPerTick == 0 && callback.tick()) return true;
    const RcspBidirLabel* h = list[extended];
    for (std::uint32_t w = 0; w < n; ++w) {
      if (w == start || h->ngMemory.test(w)) continue;
      if (bidir_labeling_detail::forbidsArc(forward ? owner_.rc[h->vertex][w] : owner_.rc[w][h->vertex])) continue;
      if (forward && time >= 0 &&
          g.latenessAt(h->vertex, w, h->resources[static_cast<std::size_t>(time)]) + h->lateness > owner_.maxLateness)
        continue;
      if (!g.canExtend(h->type, h->vertex, w, h->resources)) continue;
      RcspBidirLabel m(&owner_, h, w, forward);
      if (m.resources.size() != g.resourceCount()) continue;
      const std::uint32_t c = g.bucketOf(forward, w, m.resources);
      PricingBitset seen(forward ? c + 1 : g.bucketCount());
      if (forward ? isForwardDominated(m, w, c, seen) : isBackwardDominated(m, w, c, seen)) continue;
      removeDominated(forward, m, w, c);
      if (forward ? storeForward(std::move(m), w, c, callback) : storeBackward(std::move(m), w, c, callback))
        return true;
    }
    ++extended;
  }
  return false;
}

bool RcspBidirectionalLabeling::finishBucket(bool forward, std::uint32_t v, std::uint32_t b,
                                             RcspFullCallback& callback) {
  Tables& t = tables(forward);
  double region = t.bucketMin[v][b];
  for (const std::uint32_t d : forward ? lowerNeighbours_[b] : upperNeighbours_[b])
    region = std::min(region, t.regionMin[v][d]);
  t.regionMin[v][b] = region;

  // Partners: the backward labels for a forward label, the forward labels
  // for a backward label, other forward labels in symmetric mode.
  const Tables& other = tables(owner_.symmetric ? true : !forward);
  const std::uint32_t n = graph_->vertexCount();
  const std::uint32_t nb = graph_->bucketCount();
  const std::vector<RcspBidirLabel*>& list = t.buckets[v][b];
  std::uint64_t done = 0;
  for (const RcspBidirLabel* label : list) {
    if (++done % bidir_labeling_detail::kLabelsPerTick == 0 && callback.tick()) return true;
    for (std::uint32_t j = 0; j < n; ++j) {
      if (label->ngMemory.test(j)) continue;
      const double arc = forward ? owner_.rc[v][j] : owner_.rc[j][v];
      if (bidir_labeling_detail::forbidsArc(arc)) continue;
      const double base = label->cost + arc;
      if (best_ <= base + other.vertexMin[j]) continue;
      for (std::uint32_t k = 0; k < nb; ++k) {
        if (!(best_ > base + other.bucketMin[j][k])) continue;
        for (const RcspBidirLabel* partner : other.buckets[j][k]) {
          const bool stop = forward ? offerPath(label, partner, callback) : offerPath(partner, label, callback);
          if (stop) return true;
        }
      }
    }
  }
  return false;
}

bool RcspBidirectionalLabeling::isForwardDominated(const RcspBidirLabel& m, std::uint32_t v, std::uint32_t b,
                                                   PricingBitset& seen) const {
  return isDominatedIn(true, m, v, b, seen);
}

bool RcspBidirectionalLabeling::isBackwardDominated(const RcspBidirLabel& m, std::uint32_t v, std::uint32_t b,
                                                    PricingBitset& seen) const {
  return isDominatedIn(false, m, v, b, seen);
}

bool RcspBidirectionalLabeling::isDominatedIn(bool forward, const RcspBidirLabel& m, std::uint32_t v,
                                              std::uint32_t b, PricingBitset& seen) const {
  const Tables& t = tables(forward);
  // Nothing in the region is cheap enough (only finished regions have a
  // minimum; unfinished ones hold -infinity).
  if (t.regionMin[v][b] > m.cost) return false;
  seen.set(b);
  if (m.cost >= t.bucketMin[v][b]) {
    for (const RcspBidirLabel* k : t.buckets[v][b])
      if (m.isDominatedBy(*k, forward)) return true;
  }
  for (const std::uint32_t d : forward ? lowerNeighbours_[b] : upperNeighbours_[b])
    if (!seen.test(d) && isDominatedIn(forward, m, v, d, seen)) return true;
  return false;
}

void RcspBidirectionalLabeling::removeDominated(bool forward, const RcspBidirLabel& m, std::uint32_t w,
                                                std::uint32_t c) {
  Tables& t = tables(forward);
  std::vector<RcspBidirLabel*>& list = t.buckets[w][c];
  std::uint64_t& extended = t.extended[w][c];
  const auto dominated = [&m, forward](const RcspBidirLabel* k) { return m.cost <= k->cost && m.dominates(*k, forward); };
  // Waiting part: the last label fills the hole.
  for (std::size_t i = list.size(); i-- > extended;) {
    if (!dominated(list[i])) continue;
    list[i] = list.back();
    list.pop_back();
  }
  // Extended part: the last extended label fills the hole and the last
  // waiting label takes its place, so both parts stay contiguous.
  for (std::uint64_t i = extended; i-- > 0;) {
    if (!dominated(list[i])) continue;
    --extended;
    list[i] = list[extended];
    list[extended] = list.back();
    list.pop_back();
  }
}

RcspBidirLabel* RcspBidirectionalLabeling::keep(Tables& t, RcspBidirLabel&& m, std::uint32_t w, std::uint32_t c) {
  t.storage.push_back(std::make_unique<RcspBidirLabel>(std::move(m)));
  RcspBidirLabel* kept = t.storage.back().get();
  t.buckets[w][c].push_back(kept);
  return kept;
}

bool RcspBidirectionalLabeling::storeForward(RcspBidirLabel&& m, std::uint32_t w, std::uint32_t c,
                                             RcspFullCallback& callback) {
  forward_.bucketMin[w][c] = std::min(forward_.bucketMin[w][c], m.cost);
  forward_.vertexMin[w] = std::min(forward_.vertexMin[w], m.cost);
  const RcspBidirLabel* kept = keep(forward_, std::move(m), w, c);
  return w == graph_->sink() && offerPath(kept, nullptr, callback);
}

bool RcspBidirectionalLabeling::storeBackward(RcspBidirLabel&& m, std::uint32_t w, std::uint32_t c,
                                              RcspFullCallback& callback) {
  backward_.bucketMin[w][c] = std::min(backward_.bucketMin[w][c], m.cost);
  backward_.vertexMin[w] = std::min(backward_.vertexMin[w], m.cost);
  const RcspBidirLabel* kept = keep(backward_, std::move(m), w, c);
  return w == graph_->source() && offerPath(nullptr, kept, callback);
}

bool RcspBidirectionalLabeling::offerPath(const RcspBidirLabel* f, const RcspBidirLabel* b,
                                          RcspFullCallback& callback) {
  if (b == nullptr) {
    if (!(f->cost < best_)) return false;
    best_ = f->cost;
    bestRoute_.clear();
    for (const RcspBidirLabel* l = f; l != nullptr; l = l->parent) bestRoute_.push_back(static_cast<std::int32_t>(l->vertex));
    std::reverse(bestRoute_.begin(), bestRoute_.end());
  } else if (f == nullptr) {
    if (!(b->cost < best_)) return false;
    best_ = b->cost;
    bestRoute_.clear();
    for (const RcspBidirLabel* l = b; l != nullptr; l = l->parent) bestRoute_.push_back(static_cast<std::int32_t>(l->vertex));
  } else {
    const std::uint32_t sink = graph_->sink();
    // A label at its end depot is a complete route; in symmetric mode a
    // label at the source is the root, and joining it closes the route.
    if (f->vertex == sink || b->vertex == (owner_.symmetric ? sink : graph_->source())) return false;
    if (!(best_ > f->cost + owner_.rc[f->vertex][b->vertex] + b->cost)) return false;
    if (!canJoin(*f, *b)) return false;
    best_ = joinedCost(*f, b);
    bestRoute_ = joinedRoute(*f, *b);
  }
  owner_.bestCost = best_;
  callback.newPath(bestRoute_, best_);
  return callback.enoughPaths();
}

}  // namespace vorlan
