// One iteration of the iterated local search on IlsSolution: a random
// cluster of 1 to 25 customers is removed (ruin), put back by cheapest
// insertion next to their neighbours (recreate), then the customers the
// changes touched are improved by passes of classic routing neighbourhoods
// restricted to neighbour lists: relocation of a chain of one or two
// customers, exchange of chains between two routes and exchange of route
// tails. Whether the result is kept is the caller's decision.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/routing/IlsSolution.h"

namespace vorlan {

// Called once per local-search pass; may end the search by throwing.
class IlsTicker {
public:
  virtual ~IlsTicker() = default;
  virtual void tick() = 0;
};

// Whether v improves: below 0 beyond the tolerance.
bool ilsImproving(double v) noexcept;
// Whether v is better than w beyond the tolerance.
bool ilsBetter(double v, double w) noexcept;

class IlsMove {
public:
  IlsMove(const IlsData& data, const IlsDistance& distance, const std::vector<std::vector<IlsNeighbour>>& neighbours)
      : data_(&data), distance_(&distance), neighbourLists_(&neighbours), stamps_(data.customerCount, 0) {}
  virtual ~IlsMove() = default;
  // The first improving change found around customer c, or none; the
  // solution is not changed.
  virtual std::optional<RouteChanges> findImprovement(IlsNode& c) = 0;

  // Points the move at one run's structures and clears its stamps.
  void startRun(IlsUpdateHistoryStructure& history, IlsSelectorStructure& selector, IlsSolution& solution);
  void stamp(std::uint32_t customer) noexcept { stamps_[customer] = history_->changeCount; }

protected:
  double d(const IlsNode* a, const IlsNode* b) const { return distance_->distance(a->id, b->id); }
  double d(std::uint32_t a, std::uint32_t b) const { return distance_->distance(a, b); }
  double cap(const IlsRoute& r) const { return data_->capacities[r.id]; }
  // Neighbour u's route unchanged since c was last examined.
  bool unchangedSince(std::uint32_t c, const IlsRoute& u) const {
    return stamps_[c] >= history_->lastChange[u.id];
  }

  const IlsData* data_;
  const IlsDistance* distance_;
  const std::vector<std::vector<IlsNeighbour>>* neighbourLists_;
  IlsUpdateHistoryStructure* history_ = nullptr;
  IlsSelectorStructure* selector_ = nullptr;
  IlsSolution* solution_ = nullptr;
  std::vector<std::uint32_t> stamps_;
};

// Moves the chain of k customers starting at c within its route, into
// another route or into an empty route.
class IlsRelocate final : public IlsMove {
public:
  IlsRelocate(const IlsData& data, const IlsDistance& distance,
              const std::vector<std::vector<IlsNeighbour>>& neighbours, std::uint32_t k)
      : IlsMove(data, distance, neighbours), k_(k) {}
  std::optional<RouteChanges> findImprovement(IlsNode& c) override;

private:
  std::uint32_t k_;
};

// Exchanges the chain of k1 customers starting at c with a chain of k2
// customers starting at a neighbour in another route.
class IlsExchangeInter final : public IlsMove {
public:
  IlsExchangeInter(const IlsData& data, const IlsDistance& distance,
                   const std::vector<std::vector<IlsNeighbour>>& neighbours, std::uint32_t k1, std::uint32_t k2)
      : IlsMove(data, distance, neighbours), k1_(k1), k2_(k2) {}
  std::optional<RouteChanges> findImprovement(IlsNode& c) override;

private:
  std::uint32_t k1_;
  std::uint32_t k2_;
};

// Exchanges what follows c in its route with what follows a neighbour in
// another route.
class IlsSwapTails final : public IlsMove {
public:
  using IlsMove::IlsMove;
  std::optional<RouteChanges> findImprovement(IlsNode& c) override;
};

class IlsPerturbation {
public:
  IlsPerturbation(const IlsData& data, const IlsDistance& distance,
                  const std::vector<std::vector<IlsNeighbour>>& neighbours)
      : data_(&data), distance_(&distance), neighbourLists_(&neighbours) {}

  void setSelector(IlsSelectorStructure* selector) noexcept { selector_ = selector; }
  // Removes a cluster of customers from their routes; returns them in
  // removal order.
  std::vector<IlsNode*> ruin(IlsSolution& solution, RandomGenerator& rng);
  // Inserts them in order; false at the first one without a position.
  bool recreate(IlsSolution& solution, const std::vector<IlsNode*>& removed);
  // The cheapest (route, position) for the customer, or none.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> bestInsertion(IlsSolution& solution, const IlsNode& v);

  std::uint32_t minRemoved = 1;
  std::uint32_t maxRemoved = 25;

private:
  const IlsData* data_;
  const IlsDistance* distance_;
  const std::vector<std::vector<IlsNeighbour>>* neighbourLists_;
  IlsSelectorStructure* selector_ = nullptr;
};

class IlsEngine {
public:
  IlsEngine(const IlsData& data, const IlsDistance& distance,
            const std::vector<std::vector<IlsNeighbour>>& neighbours, std::int32_t maxPasses);

  // One iteration; true when it completed, false when a removed customer
  // found no position. `changedRoutes` gets the routes changed during the
  // run, also when the ticker throws.
  bool run(IlsSolution& solution, RandomGenerator& rng, IlsTicker& ticker, const std::vector<bool>& allowedRoutes,
           std::vector<bool>& changedRoutes);
  bool iterate(IlsSolution& solution, RandomGenerator& rng, IlsTicker& ticker, IlsPromisingStructure& promising,
               IlsUpdateHistoryStructure& history);

  std::int32_t maxPasses() const noexcept { return maxPasses_; }
  std::size_t moveCount() const noexcept { return moves_.size(); }
  IlsPerturbation& perturbation() noexcept { return perturbation_; }

private:
  const IlsData* data_;
  IlsPerturbation perturbation_;
  std::vector<std::unique_ptr<IlsMove>> moves_;
  std::int32_t maxPasses_;
};

}  // namespace vorlan
