// Branching-set candidates: sets grown greedily on the shrunk support graph
// towards a target boundary value, filtered on the customers, plus every
// fractional customer edge as a two-customer set, ranked by closeness to
// the target per unit of demand.
//
// Growth works on super nodes so that edges of value one and tight earlier
// cuts never get split by a candidate. A seed's growth never re-creates a
// set an earlier seed's growth produced: before each step the running sums
// of the earlier sequences name the one node that could complete such a
// set, and that node is skipped for the step.
#include "routing/capcuts/BranchingSets.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "routing/capcuts/CapacityCutSeparation.h"
#include "routing/capcuts/CutPool.h"
#include "routing/capcuts/GraphUtilities.h"
#include "routing/capcuts/NodeListTable.h"
#include "routing/capcuts/SeparationSupport.h"

namespace vorlan {

namespace brset_detail {

using rcc_support::OwnedMatrix;
using rcc_support::OwnedTable;

// A candidate set: its members (super nodes or customers), its boundary
// value and, once expanded, its demand.
struct Candidate {
  std::vector<std::int32_t> members;
  double boundary = 0.0;
  double demand = 0.0;
};

// Marks the node that would make S (positions 1..p - 1) equal to the first
// p members of an earlier seed's sequence (rows 1..earlierSeeds). The flag
// stays set while some earlier sequence's total still exceeds the current
// sum, so that a later step could repeat it.
void BRSET_MarkRepeats(const std::vector<std::int32_t>& inverse, std::int32_t p, std::int32_t regionEnd,
                       std::int32_t c, std::int64_t currentSum, const NodeListTable* sequences,
                       std::int32_t earlierSeeds, std::vector<std::int32_t>& marks, std::int32_t round,
                       bool* keepChecking) {
  *keepChecking = false;
  for (std::int32_t e = 1; e <= earlierSeeds; ++e) {
    const NodeListRow& row = sequences->rows[e];
    if (row.primarySize < 1 || row.secondarySize < row.primarySize) continue;
    if (row.secondary[row.primarySize] > currentSum) *keepChecking = true;
    if (row.primarySize < p) continue;
    const std::int64_t d = row.secondary[p] - currentSum;
    if (d < 1 || d > c || inverse[d] < p || inverse[d] > regionEnd) continue;
    std::int32_t outside = 0;
    std::int32_t outsider = 0;
    bool inRegion = true;
    for (std::int32_t k = 1; k <= p && inRegion; ++k) {
      const std::int32_t v = row.primary[k];
      if (v < 1 || v > c || inverse[v] > regionEnd) {
        inRegion = false;
      } else if (inverse[v] >= p) {
        ++outside;
        outsider = v;
      }
    }
    if (inRegion && outside == 1) marks[outsider] = round;
  }
}

// Greedy growth from every super node towards the target boundary value;
// every grown set of two or more super nodes is a candidate, with its
// boundary value.
std::vector<Candidate> BRSET_Grow(const NodeListTable* shrunkGraph, std::int32_t c, const std::vector<double>& u,
                                  double capacity, double** y, const std::vector<double>& beta, double target,
                                  NodeListTable* sequences) {
  std::vector<Candidate> sets;
  std::vector<std::int32_t> perm(static_cast<std::size_t>(c) + 1, 0);
  std::vector<std::int32_t> inverse(static_cast<std::size_t>(c) + 1, 0);
  for (std::int32_t v = 1; v <= c; ++v) perm[v] = inverse[v] = v;
  std::vector<std::int32_t> marks(static_cast<std::size_t>(c) + 1, 0);
  std::vector<double> toSet(static_cast<std::size_t>(c) + 1, 0.0);
  std::int32_t round = 0;
  for (std::int32_t e = 1; e <= c; ++e) {
    if (inverse[e] != 1) PERM_Swap(perm.data(), inverse.data(), 1, inverse[e]);
    std::int32_t sizeS = 1;
    double demand = u[e];
    double boundary = beta[e];
    std::int64_t sum = e;
    std::int32_t regionEnd = 1;
    const NodeListRow& seedRow = shrunkGraph->rows[e];
    for (std::int32_t p = 1; p <= seedRow.primarySize; ++p) {
      const std::int32_t v = seedRow.primary[p];
      if (v > c || inverse[v] <= regionEnd) continue;
      ++regionEnd;
      PERM_Swap(perm.data(), inverse.data(), regionEnd, inverse[v]);
      toSet[v] = y[e][v];
    }
    bool keepChecking = true;
    bool added = true;
    while (regionEnd > sizeS && added) {
      added = false;
      ++round;
      if (keepChecking)
        BRSET_MarkRepeats(inverse, sizeS + 1, regionEnd, c, sum, sequences, e - 1, marks, round, &keepChecking);
      std::int32_t best = 0;
      double bestScore = 0.0;
      for (std::int32_t pos = sizeS + 1; pos <= regionEnd; ++pos) {
        const std::int32_t v = perm[pos];
        if (marks[v] == round || demand + u[v] > capacity) continue;
        const double score = std::fabs(beta[v] - 2.0 * toSet[v] + boundary - target);
        if (score < 2.0 && (best == 0 || score < bestScore)) {
          best = v;
          bestScore = score;
        }
      }
      if (best == 0) break;
      ++sizeS;
      PERM_Swap(perm.data(), inverse.data(), sizeS, inverse[best]);
      demand += u[best];
      boundary += beta[best] - 2.0 * toSet[best];
      sets.push_back(Candidate{std::vector<std::int32_t>(perm.begin() + 1, perm.begin() + 1 + sizeS), boundary, 0.0});
      const NodeListRow& row = shrunkGraph->rows[best];
      for (std::int32_t p = 1; p <= row.primarySize; ++p) {
        const std::int32_t v = row.primary[p];
        if (v > c) continue;
        if (inverse[v] > regionEnd) {
          ++regionEnd;
          PERM_Swap(perm.data(), inverse.data(), regionEnd, inverse[v]);
          toSet[v] = y[best][v];
        } else if (inverse[v] > sizeS) {
          toSet[v] += y[best][v];
        }
      }
      sum += best;
      added = true;
    }
    LTAB_StoreSet(sequences, e, sizeS, perm.data(), true);
  }
  return sets;
}

// The candidates of the search in rank order, their members customers.
std::vector<Candidate> BRSET_Search(NodeListTable* support, std::int32_t n, const double* demands, double capacity,
                                    double target, double** x, double** y, const CutPool* earlierCuts,
                                    std::int32_t maxSets) {
  OwnedTable tight;
  std::int32_t tightCount = 0;
  if (earlierCuts != nullptr) CUTPOOL_TightCapacitySets(earlierCuts, &tight.table, &tightCount);
  OwnedTable shrunk(n + 1);
  OwnedTable members(n + 1);
  std::int32_t c = 0;
  RCC_Shrink(support, n, x, y, tight.table, tightCount, shrunk.table, members.table, &c);
  LTAB_Free(&tight.table);

  std::vector<std::int32_t> superOf(static_cast<std::size_t>(n) + 2, 0);
  for (std::int32_t s = 1; s <= c + 1; ++s) {
    const NodeListRow& row = members.table->rows[s];
    for (std::int32_t p = 1; p <= row.primarySize; ++p) superOf[row.primary[p]] = s;
  }
  std::vector<double> beta(static_cast<std::size_t>(c) + 2, 0.0);
  std::vector<double> u(static_cast<std::size_t>(c) + 2, 0.0);
  for (std::int32_t i = 1; i <= n; ++i) {
    u[superOf[i]] += demands[i];
    const NodeListRow& row = support->rows[i];
    for (std::int32_t p = 1; p <= row.primarySize; ++p) {
      const std::int32_t j = row.primary[p];
      if (j <= i || superOf[i] == superOf[j]) continue;
      beta[superOf[i]] += x[i][j];
      beta[superOf[j]] += x[i][j];
    }
  }

  OwnedTable sequences(std::max(c, 1));
  std::vector<Candidate> grown = BRSET_Grow(shrunk.table, c, u, capacity, y, beta, target, sequences.table);

  std::vector<Candidate> kept;
  for (Candidate& set : grown) {
    std::vector<std::int32_t> customers;
    for (std::int32_t s : set.members) {
      const NodeListRow& row = members.table->rows[s];
      customers.insert(customers.end(), row.primary + 1, row.primary + 1 + row.primarySize);
    }
    const auto size = static_cast<double>(customers.size());
    if (customers.size() <= 2 || set.boundary < 2.002 || set.boundary > 3.998) continue;
    double inside = 0.0;
    double demand = 0.0;
    for (std::size_t a = 0; a < customers.size(); ++a) {
      demand += demands[customers[a]];
      for (std::size_t b = a + 1; b < customers.size(); ++b) inside += x[customers[a]][customers[b]];
    }
    if (inside < size - 1.999 || inside > size - 1.001) continue;
    kept.push_back(Candidate{std::move(customers), set.boundary, demand});
  }
  for (std::int32_t i = 1; i <= n; ++i) {
    const NodeListRow& row = support->rows[i];
    for (std::int32_t p = 1; p <= row.primarySize; ++p) {
      const std::int32_t j = row.primary[p];
      if (j <= i || j > n) continue;
      const double value = x[i][j];
      if (value < 0.0001 || value > 0.9999) continue;
      kept.push_back(Candidate{{i, j}, 4.0 - 2.0 * value, demands[i] + demands[j]});
    }
  }

  const auto keptCount = static_cast<std::int32_t>(kept.size());
  std::vector<double> score(kept.size() + 1, 0.0);
  std::vector<std::int32_t> order(kept.size() + 1, 0);
  for (std::int32_t k = 1; k <= keptCount; ++k) {
    const Candidate& set = kept[static_cast<std::size_t>(k - 1)];
    score[k] = (std::fabs(set.boundary - target) + 0.0001) / set.demand;
    order[k] = k;
  }
  SORT_IndexByKeyAscending(order.data(), score.data(), keptCount);
  std::vector<Candidate> ranked;
  const std::int32_t returned = std::min(std::max(maxSets, 0), keptCount);
  for (std::int32_t k = 1; k <= returned; ++k) ranked.push_back(std::move(kept[static_cast<std::size_t>(order[k] - 1)]));
  return ranked;
}

// Frees the records of slots 0..size - 1 so that the pool can be refilled
// from slot 0 without losing them.
void emptyPool(CutPool* pool) {
  for (std::int32_t slot = 0; slot < pool->size; ++slot) {
    CutRecord* record = pool->slots[slot];
    if (record == nullptr) continue;
    MemRelease(record->nodeList);
    MemRelease(record->extensionList);
    MemRelease(record->thirdList);
    MemRelease(record->coefficientList);
    MemRelease(record);
    pool->slots[slot] = nullptr;
  }
  pool->size = 0;
}

}  // namespace brset_detail

void BRSET_Separate(std::int32_t n, const double* demands, double capacity, std::int32_t m, const std::int32_t* tails,
                    const std::int32_t* heads, const double* values, const CutPool* earlierCuts, double boundaryTarget,
                    std::int32_t maxSets, CutPool* newSets) {
  using namespace brset_detail;
  const rcc_support::CapacityUnits units(n, demands, capacity);
  if (!units.usable()) {
    emptyPool(newSets);
    return;
  }
  OwnedTable support;
  OwnedMatrix x;
  x.rows = static_cast<std::uint32_t>(n) + 2;
  GRAPH_SupportGraph(n, m, tails, heads, values, &support.table, &x.matrix);
  OwnedMatrix y(static_cast<std::uint32_t>(n) + 2, static_cast<std::uint32_t>(n) + 2);
  std::vector<Candidate> ranked = BRSET_Search(support.table, n, units.demands(), units.capacity(), boundaryTarget,
                                               x.matrix, y.matrix, earlierCuts, maxSets);
  emptyPool(newSets);
  std::vector<std::int32_t> list;
  for (const Candidate& set : ranked) {
    list.assign(1, 0);
    list.insert(list.end(), set.members.begin(), set.members.end());
    CUTPOOL_Add(newSets, kCutBranchingSet, 0, static_cast<std::int32_t>(set.members.size()), list.data(),
                set.boundary);
  }
}

}  // namespace vorlan
