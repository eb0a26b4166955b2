// The iterated local search's own copy of the routes of a capacitated
// vehicle routing model: per route its node sequence (depot start,
// customers, depot end), the arc lengths between consecutive nodes and the
// cumulative loads, so that a neighbourhood move reads its gain and its
// capacity test in a few lookups. Customers are 0 .. n - 1, the id n
// stands for the depot.
//
// Every modification is a set of RouteChange, each the new content of one
// route as a concatenation of runs of the current routes and single nodes,
// applied at once by applyChanges; observers (IlsCommitListener) see each
// set before it is applied: the modification history of the routes, the
// empty routes that may be opened, and the customers worth examining.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/routing/IlsFixedFields.h"

namespace vorlan {

// Arc lengths between node ids (customers, or n for the depot).
class IlsDistance {
public:
  virtual ~IlsDistance() = default;
  virtual double distance(std::uint32_t from, std::uint32_t to) const = 0;
};

struct IlsRoute;

struct IlsNode {
  std::uint32_t id = 0;
  std::uint32_t position = 0;  // in its route's sequence, 0 when in no route
  IlsRoute* route = nullptr;
  bool isDepot = false;
};

struct IlsRoute {
  std::uint32_t id = 0;
  IlsNode start;
  IlsNode end;
  std::vector<IlsNode*> nodes;  // start, customers, end
  std::vector<double> arcs;     // arcs[p]: nodes[p] -> nodes[p + 1]
  std::vector<double> loads;    // loads[p]: demand of positions 1 .. p; last = total

  std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(nodes.size()); }
  double load() const noexcept { return loads.back(); }
};

// A run {route, begin, end} of the nodes at positions begin .. end - 1 of a
// route before the change, or a single node when `node` is set.
struct RouteSegment {
  IlsRoute* route = nullptr;
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  IlsNode* node = nullptr;

  static RouteSegment run(IlsRoute& r, std::uint32_t b, std::uint32_t e) { return RouteSegment{&r, b, e, nullptr}; }
  static RouteSegment single(IlsNode& n) { return RouteSegment{nullptr, 0, 0, &n}; }
  std::uint32_t length() const noexcept { return node != nullptr ? 1 : end - begin; }
  IlsNode* first() const noexcept { return node != nullptr ? node : route->nodes[begin]; }
  IlsNode* last() const noexcept { return node != nullptr ? node : route->nodes[end - 1]; }
};

struct RouteChange {
  IlsRoute* route = nullptr;
  std::vector<RouteSegment> segments;

  std::uint32_t newLength() const noexcept {
    std::uint32_t total = 0;
    for (const RouteSegment& s : segments) total += s.length();
    return total;
  }
};

using RouteChanges = std::vector<RouteChange>;

class IlsCommitListener {
public:
  virtual ~IlsCommitListener() = default;
  // Called with the whole set before anything changes.
  virtual void onRouteChanges(const RouteChanges& changes) = 0;
};

class IlsSolution {
public:
  // Every route empty: [start, end], one arc of length distance(n, n),
  // loads [0, 0].
  IlsSolution(const IlsData& data, const IlsDistance& distance);
  IlsSolution(const IlsSolution&) = delete;
  IlsSolution& operator=(const IlsSolution&) = delete;

  const IlsData& data() const noexcept { return *data_; }
  const IlsDistance& distance() const noexcept { return *distance_; }
  std::vector<IlsNode>& customers() noexcept { return customers_; }
  const std::vector<IlsNode>& customers() const noexcept { return customers_; }
  std::vector<IlsRoute>& routes() noexcept { return routes_; }
  const std::vector<IlsRoute>& routes() const noexcept { return routes_; }

  void addListener(IlsCommitListener& listener) { listeners_.push_back(&listener); }
  void removeListener(IlsCommitListener& listener);
  std::size_t listenerCount() const noexcept { return listeners_.size(); }

  // Notifies the listeners, builds every new content from the routes as
  // they were, then installs them in the order of the set.
  void applyChanges(const RouteChanges& changes);
  // The route becomes start, the given customers in order, end.
  void buildRoute(std::uint32_t route, const std::vector<std::int64_t>& customers);
  // The customers of a route in visiting order.
  std::vector<std::int64_t> routeCustomers(std::uint32_t route) const;

private:
  struct Content {
    std::vector<IlsNode*> nodes;
    std::vector<double> arcs;
    std::vector<double> loads;
  };
  void computeLoads(Content& content) const;
  void install(IlsRoute& route, Content&& content);

  const IlsData* data_;
  const IlsDistance* distance_;
  std::vector<IlsNode> customers_;
  std::vector<IlsRoute> routes_;
  std::vector<IlsCommitListener*> listeners_;
};

// How many change sets were applied, and when each route last changed.
class IlsUpdateHistoryStructure final : public IlsCommitListener {
public:
  explicit IlsUpdateHistoryStructure(std::uint32_t routeCount) : lastChange(routeCount, 0) {}
  void onRouteChanges(const RouteChanges& changes) override;

  std::uint32_t changeCount = 0;
  std::vector<std::uint32_t> lastChange;
};

// The allowed routes that are empty, drawn at random.
class IlsSelectorStructure final : public IlsCommitListener {
public:
  // Starts from the identity with no route listed, then lists every
  // allowed route that has only its depot ends, in route order.
  IlsSelectorStructure(const IlsSolution& solution, const std::vector<bool>& allowed, RandomGenerator& rng);
  void onRouteChanges(const RouteChanges& changes) override;
  // A uniform draw among the listed routes; none when there is none (no
  // draw is made then).
  std::optional<std::uint32_t> pickEmptyRoute();
  const IndexedPermutation& emptyRoutes() const noexcept { return emptyRoutes_; }

private:
  const std::vector<bool>* allowed_;
  RandomGenerator* rng_;
  IndexedPermutation emptyRoutes_;
};

// The customers next to a junction of a changed route, or moved alone,
// each listed once, in the order they were met.
class IlsPromisingStructure final : public IlsCommitListener {
public:
  explicit IlsPromisingStructure(std::uint32_t customerCount) : marked(customerCount, false) {}
  void onRouteChanges(const RouteChanges& changes) override;

  std::vector<bool> marked;
  std::vector<std::uint32_t> promising;

private:
  void consider(const IlsNode* node);
};

}  // namespace vorlan
