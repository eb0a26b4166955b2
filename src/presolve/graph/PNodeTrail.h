// Saves node states before tentative reasoning and puts them back after.
//
// Presolve code that assumes a value (for an argument, a condition),
// propagates and reads the effect saves every node it may touch first:
// bounds, failable flag and a copy of the domain. restore() puts all of it
// back, telling the graph's DomainListeners of every bound or failability
// change. Each node is saved at most once (a hash set guards the entries),
// so saving inside a propagation loop stays cheap.
//
// A trail holds node handles: it is valid until the graph is compacted or
// permuted.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "presolve/PNode.h"

namespace vorlan {

class PDomain;
class PSubDagRanker;

class PNodeTrail {
public:
  PNodeTrail() = default;
  PNodeTrail(const PNodeTrail&) = delete;
  PNodeTrail& operator=(const PNodeTrail&) = delete;
  PNodeTrail(PNodeTrail&&) noexcept = default;
  PNodeTrail& operator=(PNodeTrail&&) noexcept = default;
  ~PNodeTrail();

  // Saves the node unless it is in the trail already; true when saved now.
  bool save(PNode node);
  // Saves every node the ranker has ranked, level by level from level 0,
  // in the ranker's order.
  void saveRanked(const PSubDagRanker& ranker);
  // Puts every saved node back, in save order: bounds (rounded inward to
  // integers unless the node is double), failable flag (notifying on a
  // change) and domain contents. The trail keeps its entries.
  void restore();

  std::size_t size() const noexcept { return entries_.size(); }

private:
  struct Entry {
    PNode node;
    double lower;
    double upper;  // an empty pair as [1, -1]
    bool failable;
    std::unique_ptr<PDomain> domain;  // a copy, or null
  };

  std::vector<Entry> entries_;
  std::unordered_set<std::uint32_t> saved_;
};

}  // namespace vorlan
