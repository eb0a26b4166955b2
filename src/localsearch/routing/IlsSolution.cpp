/*
 * Holds the routes as node sequences with their arc lengths and running loads, and replaces the
 * full content of each route a change touches. A commit tells the listeners first, then composes
 * the new contents from the old routes, then installs them. The onRouteChanges() methods below
 * therefore work from the change itself: they date the routes, maintain the set of empty ones and
 * collect the customers worth examining again.
 */
#include "localsearch/routing/IlsSolution.h"

#include <algorithm>
#include <utility>

namespace vorlan {

// Each route starts empty: two depot nodes, the one arc between them and two zero loads. Nodes are
// linked by address, so the elements of customers_ and routes_ must stay in place afterwards.
IlsSolution::IlsSolution(const IlsData& data, const IlsDistance& distance)
    : data_(&data), distance_(&distance), customers_(data.customerCount), routes_(data.routeCount) {
  for (std::uint32_t i = 0; i < data.customerCount; ++i) customers_[i] = IlsNode{i, 0, nullptr, false};
  const double loop = distance.distance(data.depot, data.depot);
  for (std::uint32_t r = 0; r < data.routeCount; ++r) {
    IlsRoute& route = routes_[r];
    route.id = r;
    route.start = IlsNode{data.depot, 0, &route, true};
    route.end = IlsNode{data.depot, 1, &route, true};
    route.nodes = {&route.start, &route.end};
    route.arcs = {loop};
    route.loads = {0.0, 0.0};
  }
}

void IlsSolution::removeListener(IlsCommitListener& listener) {
  const auto it = std::find(listeners_.begin(), listeners_.end(), &listener);
  if (it != listeners_.end()) listeners_.erase(it);
}

// loads[p] is the demand up to and including position p, and the closing depot repeats the total:
// demands 3 and 5 give 0, 3, 8, 8.
void IlsSolution::computeLoads(Content& content) const {
  const std::size_t m = content.nodes.size();
  content.loads.assign(m, 0.0);
  for (std::size_t p = 1; p + 1 < m; ++p) {
    content.loads[p] = content.loads[p - 1] + data_->demands[content.nodes[p]->id];
  }
  if (m >= 2) content.loads[m - 1] = content.loads[m - 2];
}

void IlsSolution::install(IlsRoute& route, Content&& content) {
  const std::size_t old = route.nodes.size();
  for (std::size_t p = 1; p + 1 < old; ++p) {
    IlsNode* node = route.nodes[p];
    // A customer that moved to a route installed earlier in the same commit already points there.
    // Without this test, installing its old route afterwards would detach it again.
    if (node->route == &route) {
      node->route = nullptr;
      node->position = 0;
    }
  }
  const auto m = static_cast<std::uint32_t>(content.nodes.size());
  for (std::uint32_t p = 0; p < m; ++p) {
    content.nodes[p]->route = &route;
    content.nodes[p]->position = p;
  }
  route.nodes = std::move(content.nodes);
  route.arcs = std::move(content.arcs);
  route.loads = std::move(content.loads);
}

void IlsSolution::applyChanges(const RouteChanges& changes) {
  // Must come before the routes are replaced, because the segments refer to positions in the old
  // ones.
  for (IlsCommitListener* listener : listeners_) listener->onRouteChanges(changes);
  // All new contents are built before the first install, since a change to one route may read
  // segments of another route in the same commit.
  std::vector<Content> contents(changes.size());
  for (std::size_t c = 0; c < changes.size(); ++c) {
    Content& content = contents[c];
    content.nodes.reserve(changes[c].newLength());
    for (const RouteSegment& s : changes[c].segments) {
      if (s.length() == 0) continue;
      // Only the joints between segments need a distance; arcs inside a segment are copied. Two
      // segments of two nodes each give one copied arc apiece and one joint, 3 arcs for 4 nodes.
      if (!content.nodes.empty()) content.arcs.push_back(distance_->distance(content.nodes.back()->id, s.first()->id));
      // A segment given by a node stands for that node alone and has no inner arc.
      if (s.node != nullptr) {
        content.nodes.push_back(s.node);
        continue;
      }
      for (std::uint32_t p = s.begin; p < s.end; ++p) content.nodes.push_back(s.route->nodes[p]);
      for (std::uint32_t p = s.begin; p + 1 < s.end; ++p) content.arcs.push_back(s.route->arcs[p]);
    }
    computeLoads(content);
  }
  for (std::size_t c = 0; c < changes.size(); ++c) install(*changes[c].route, std::move(contents[c]));
}

// The values index customers_ directly, so each must lie in 0 to customerCount - 1. Listeners are
// not told.
void IlsSolution::buildRoute(std::uint32_t r, const std::vector<std::int64_t>& customers) {
  IlsRoute& route = routes_[r];
  Content content;
  content.nodes.reserve(customers.size() + 2);
  content.nodes.push_back(&route.start);
  for (const std::int64_t c : customers) content.nodes.push_back(&customers_[static_cast<std::size_t>(c)]);
  content.nodes.push_back(&route.end);
  for (std::size_t p = 0; p + 1 < content.nodes.size(); ++p) {
    content.arcs.push_back(distance_->distance(content.nodes[p]->id, content.nodes[p + 1]->id));
  }
  computeLoads(content);
  install(route, std::move(content));
}

std::vector<std::int64_t> IlsSolution::routeCustomers(std::uint32_t r) const {
  const IlsRoute& route = routes_[r];
  std::vector<std::int64_t> out;
  for (std::size_t p = 1; p + 1 < route.nodes.size(); ++p) out.push_back(route.nodes[p]->id);
  return out;
}

// All routes of one commit get the same new count, which exceeds every stamp set before it. A
// customer stamped at 4 fails the test of IlsMove::unchangedSince() against a route changed at 5,
// and passes once it is stamped at 5.
void IlsUpdateHistoryStructure::onRouteChanges(const RouteChanges& changes) {
  ++changeCount;
  for (const RouteChange& change : changes) lastChange[change.route->id] = changeCount;
}

// Keeps the addresses of `allowed` and `rng`, so both must outlive the selector. A route beyond
// the end of `allowed` counts as not allowed.
IlsSelectorStructure::IlsSelectorStructure(const IlsSolution& solution, const std::vector<bool>& allowed,
                                           RandomGenerator& rng)
    : allowed_(&allowed), rng_(&rng) {
  const auto count = static_cast<std::uint32_t>(solution.routes().size());
  emptyRoutes_.reset(count);
  for (std::uint32_t r = 0; r < count; ++r) {
    if (r < allowed.size() && allowed[r] && solution.routes()[r].size() == 2) emptyRoutes_.insert(r);
  }
}

void IlsSelectorStructure::onRouteChanges(const RouteChanges& changes) {
  for (const RouteChange& change : changes) {
    const std::uint32_t r = change.route->id;
    // Length 2 means only the depot ends remain. The new length is read from the change because
    // the route still has its old content.
    if (change.newLength() == 2 && r < allowed_->size() && (*allowed_)[r]) {
      emptyRoutes_.insert(r);
    } else {
      emptyRoutes_.remove(r);
    }
  }
}

std::optional<std::uint32_t> IlsSelectorStructure::pickEmptyRoute() {
  const std::uint32_t top = emptyRoutes_.top();
  // Leaves before the draw, so an empty set consumes no random number.
  if (top == 0) return std::nullopt;
  return emptyRoutes_.item(rng_->below(top));
}

void IlsPromisingStructure::consider(const IlsNode* node) {
  // The depot test comes first because the depot's id is not a customer index. The mark keeps a
  // customer from being listed twice.
  if (node->isDepot || marked[node->id]) return;
  marked[node->id] = true;
  promising.push_back(node->id);
}

// Only the ends of a segment can get a new neighbour; customers inside it keep both. Putting 7
// between 2 and 3 marks 2, 7 and 3.
void IlsPromisingStructure::onRouteChanges(const RouteChanges& changes) {
  for (const RouteChange& change : changes) {
    for (const RouteSegment& s : change.segments) {
      if (s.length() == 0) continue;
      consider(s.first());
      consider(s.last());
    }
  }
}

}  // namespace vorlan
