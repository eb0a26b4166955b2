// The three set heuristics of rounded capacity separation on the shrunk
// support graph.
//
// - The flow search writes x(delta(S)) - 2 demand(S) / Q, the slack of the
//   fractional capacity inequality x(delta(S)) >= 2 demand(S) / Q, as the
//   value of an s-t cut whose sink side is S; a minimum cut with a seed
//   forced to the sink side is the most violated fractional set containing
//   it. Rounding up the vehicle count then only needs a completion step.
//   One flow is solved from scratch; every query restores that state and
//   raises a few capacities, so it costs only the extra pushes.
// - The greedy growth adds, from every seed, the neighbour that keeps the
//   estimated violation highest, so it also reaches sets whose fractional
//   inequality holds but whose rounded one fails.
// - The pool-set search starts from the sets of earlier cuts, which the
//   tree's later LP solutions tend to violate again after small changes.
//
// The repeat checks compare set signatures (sums or running sums of member
// numbers) before any member test, so they cost one integer comparison per
// stored set in the common case.
#include "routing/capcuts/CapacitySetHeuristics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "routing/capcuts/CutPool.h"
#include "routing/capcuts/GraphUtilities.h"
#include "routing/capcuts/MaxFlow.h"
#include "routing/capcuts/NodeListTable.h"
#include "routing/capcuts/SeparationSupport.h"

namespace vorlan {

namespace rcc_heuristics_detail {

// Estimated violation threshold of a super-node set.
constexpr double kEstimatedViolation = 0.01;

// k for a demand by repeated addition of Q from Q (at least 1), with the
// bound a = k Q it reached.
struct VehicleBound {
  std::int32_t vehicles = 1;
  double bound = 0.0;
};

VehicleBound vehiclesFor(double demand, double capacity) {
  VehicleBound result{1, capacity};
  if (std::isinf(capacity)) return result;
  while (demand > result.bound) {
    result.bound += capacity;
    ++result.vehicles;
  }
  return result;
}

// Demand, size and inside value of a super-node set given as list[1..k].
struct SetMeasure {
  double demand = 0.0;
  std::int32_t size = 0;
  double inside = 0.0;
};

SetMeasure measureSet(const std::int32_t* list, std::int32_t k, const double* w, const std::int32_t* b,
                      double** y) {
  SetMeasure m;
  for (std::int32_t p = 1; p <= k; ++p) {
    const std::int32_t u = list[p];
    m.demand += w[u];
    m.size += b[u];
    m.inside += y[u][u];
    for (std::int32_t r = p + 1; r <= k; ++r) m.inside += y[u][list[r]];
  }
  return m;
}

bool estimatedViolated(const SetMeasure& m, double capacity) {
  const std::int32_t k = vehiclesFor(m.demand, capacity).vehicles;
  return m.inside - (m.size - k) >= kEstimatedViolation;
}

// The seeded flow network of the flow search and its saved start state.
class SeededCutNetwork {
 public:
  SeededCutNetwork(NodeListTable* graph, std::int32_t c, const double* w, double capacity, double** y)
      : c_(c), owner_(c + 2, 5 * (c + 2)), sourceCap_(static_cast<std::size_t>(c) + 1, 0.0),
        sinkCap_(static_cast<std::size_t>(c) + 1, 0.0) {
    MaxFlowNetwork* net = owner_.network;
    MXF_ResetNodes(net);
    MXF_SetNodeListSize(net, c + 2);
    MXF_ResetArcs(net);
    const std::int32_t s = c + 1;
    const std::int32_t t = c + 2;
    const double inf = std::numeric_limits<double>::infinity();
    // Whole capacities: Q scaled by powers of ten to at least 1000.
    double scaledQ = capacity;
    double factor = 1.0;
    for (int guard = 0; scaledQ < 1000.0 && guard < 400; ++guard) {
      scaledQ *= 10.0;
      factor *= 10.0;
    }
    const bool infinite = std::isinf(scaledQ);
    for (std::int32_t i = 1; i <= c; ++i) {
      const NodeListRow& row = graph->rows[i];
      for (std::int32_t p = 1; p <= row.primarySize; ++p) {
        const std::int32_t j = row.primary[p];
        if (j <= i || j > c) continue;
        const double cap = std::floor(scaledQ * y[i][j] + 1.0);
        MXF_PutArc(net, i, j, cap);
        MXF_PutArc(net, j, i, cap);
      }
    }
    std::vector<double> depotValue(static_cast<std::size_t>(c) + 2, 0.0);
    const NodeListRow& depotRow = graph->rows[c + 1];
    for (std::int32_t p = 1; p <= depotRow.primarySize; ++p) {
      const std::int32_t i = depotRow.primary[p];
      if (i >= 1 && i <= c) depotValue[i] = y[c + 1][i];
    }
    double total = 0.0;
    for (std::int32_t i = 1; i <= c; ++i) {
      const double u = infinite ? scaledQ : scaledQ * depotValue[i] + 1.0 - 2.0 * factor * w[i];
      if (u > 0.0) {
        const double cap = std::floor(u);
        MXF_PutArc(net, s, i, cap);
        MXF_PutArc(net, i, t, 0.0);
        sourceCap_[i] = cap;
        total = std::isinf(cap) ? inf : total + cap;
      } else {
        const double cap = -std::floor(u);
        MXF_PutArc(net, i, t, cap);
        MXF_PutArc(net, s, i, 0.0);
        sinkCap_[i] = cap;
      }
    }
    big_ = infinite ? scaledQ : total + 2.0 * scaledQ;
    MXF_AddReverseArcs(net);
    double flow = 0.0;
    std::int32_t count = 0;
    list_.assign(static_cast<std::size_t>(c) + 3, 0);
    MXF_MaxFlow(net, true, s, t, &flow, true, &count, list_.data());
    MXF_BuildArcIndex(net);
    std::int32_t nodes = 0;
    std::int32_t arcs = 0;
    MXF_GetSizes(net, &nodes, &arcs);
    residuals_.assign(static_cast<std::size_t>(arcs) + 1, 0.0);
    excesses_.assign(static_cast<std::size_t>(nodes) + 1, 0.0);
    MXF_SaveState(net, residuals_.data(), excesses_.data());
  }

  // The sink side (super nodes only) of a minimum cut with the seeds tied
  // to the sink and the forced nodes to the source, from the saved state.
  std::vector<std::int32_t> sinkSide(const std::vector<std::int32_t>& seeds, const std::vector<std::int32_t>& forced) {
    MaxFlowNetwork* net = owner_.network;
    const std::int32_t s = c_ + 1;
    const std::int32_t t = c_ + 2;
    MXF_RestoreState(net, residuals_.data(), excesses_.data());
    for (std::int32_t v : forced) MXF_ChgArcCap(net, s, v, big_);
    for (std::int32_t v : seeds) MXF_ChgArcCap(net, v, t, big_);
    double flow = 0.0;
    std::int32_t count = 0;
    MXF_MaxFlow(net, false, s, t, &flow, true, &count, list_.data());
    for (std::int32_t v : forced) MXF_ChgArcCap(net, s, v, sourceCap_[v]);
    for (std::int32_t v : seeds) MXF_ChgArcCap(net, v, t, sinkCap_[v]);
    std::vector<std::int32_t> side;
    for (std::int32_t p = 1; p <= count; ++p)
      if (list_[p] >= 1 && list_[p] <= c_) side.push_back(list_[p]);
    return side;
  }

 private:
  std::int32_t c_;
  rcc_support::OwnedNetwork owner_;
  std::vector<double> sourceCap_;
  std::vector<double> sinkCap_;
  double big_ = 0.0;
  std::vector<double> residuals_;
  std::vector<double> excesses_;
  std::vector<std::int32_t> list_;
};

// Whether some stored seed set (rows 1..count) of two or more members
// contains m and none of the forced nodes; each such set forces its seed,
// or its first member other than m when m is its seed.
void forceEarlierSeeds(const NodeListTable* seedSets, std::int32_t count, std::int32_t m,
                       std::vector<unsigned char>& isForced, std::vector<std::int32_t>& forced) {
  for (std::int32_t r = count; r >= 1; --r) {
    const NodeListRow& row = seedSets->rows[r];
    if (row.primarySize < 2) continue;
    bool containsM = false;
    bool touchesForced = false;
    for (std::int32_t p = 1; p <= row.primarySize; ++p) {
      if (row.primary[p] == m) containsM = true;
      if (isForced[row.primary[p]]) touchesForced = true;
    }
    if (!containsM || touchesForced) continue;
    std::int32_t v = row.secondary[1];
    if (v == m) {
      v = 0;
      for (std::int32_t p = 1; p <= row.primarySize && v == 0; ++p)
        if (row.primary[p] != m) v = row.primary[p];
    }
    if (v != 0) {
      isForced[v] = 1;
      forced.push_back(v);
    }
  }
}

// One row of a stored sequence table seen as a signature source.
struct SequenceRow {
  const NodeListRow* row;
  // The running sum of the first p members, or -1 when the signature does
  // not tell it.
  std::int64_t prefixSum(std::int32_t p) const {
    if (row->secondarySize >= p && row->secondarySize == row->primarySize) return row->secondary[p];
    if (row->primarySize == p && row->secondarySize >= 1) return row->secondary[row->secondarySize];
    return -1;
  }
};

// Marks (with `round`) every candidate that would make S (positions
// 1..sizeS) equal to the first sizeS + 1 members of a stored sequence.
// Returns whether a later step could still hit a stored sequence: member
// numbers are positive, so a sequence whose total does not exceed the sum
// of S never matches S plus anything.
bool markGreedyRepeats(const NodeListTable* sequences, std::int32_t count, std::int32_t sizeS, std::int64_t sumS,
                       std::int32_t regionEnd, std::int32_t c, const std::vector<std::int32_t>& inverse,
                       std::vector<std::int32_t>& marks, std::int32_t round) {
  const std::int32_t p = sizeS + 1;
  bool canHit = false;
  for (std::int32_t r = 1; r <= count; ++r) {
    const SequenceRow seq{&sequences->rows[r]};
    if (seq.row->primarySize < p || seq.row->secondarySize < 1) continue;
    if (seq.row->secondary[seq.row->secondarySize] > sumS) canHit = true;
    const std::int64_t prefix = seq.prefixSum(p);
    if (prefix < 0) continue;
    const std::int64_t candidate = prefix - sumS;
    if (candidate < 1 || candidate > c || inverse[candidate] <= sizeS || inverse[candidate] > regionEnd) continue;
    std::int32_t outside = 0;
    std::int32_t outsider = 0;
    bool inRegion = true;
    for (std::int32_t k = 1; k <= p && inRegion; ++k) {
      const std::int32_t v = seq.row->primary[k];
      if (v < 1 || v > c || inverse[v] > regionEnd) {
        inRegion = false;
      } else if (inverse[v] > sizeS) {
        ++outside;
        outsider = v;
      }
    }
    if (inRegion && outside == 1 && outsider == candidate) marks[outsider] = round;
  }
  return canHit;
}

}  // namespace rcc_heuristics_detail

std::int32_t RCC_BestNeighbour(NodeListTable* shrunkGraph, std::int32_t superNodeCount, const double* superDemands,
                               double capacity, double** shrunkMatrix, const unsigned char* memberFlags,
                               const unsigned char* forbiddenFlags) {
  using namespace rcc_heuristics_detail;
  const std::int32_t c = superNodeCount;
  std::vector<double> toSet(static_cast<std::size_t>(c) + 2, 0.0);
  double demand = 0.0;
  for (std::int32_t u = 1; u <= c; ++u) {
    if (memberFlags[u] != 1) continue;
    demand += superDemands[u];
    for (std::int32_t v = 1; v <= c + 1; ++v) toSet[v] += shrunkMatrix[u][v];
  }
  const double bound = vehiclesFor(demand, capacity).bound;
  std::int32_t best = 0;
  for (std::int32_t u = 1; u <= c; ++u) {
    if (memberFlags[u] != 1) continue;
    const NodeListRow& row = shrunkGraph->rows[u];
    for (std::int32_t p = 1; p <= row.primarySize; ++p) {
      const std::int32_t v = row.primary[p];
      if (v > c || memberFlags[v] == 1 || (forbiddenFlags != nullptr && forbiddenFlags[v])) continue;
      if (!(bound < demand + superDemands[v])) continue;
      if (best == 0 || toSet[v] > toSet[best]) best = v;
    }
  }
  return best;
}

void RCC_FlowSearch(NodeListTable* shrunkGraph, std::int32_t superNodeCount, const double* superDemands,
                    double capacity, const std::int32_t* memberCounts, double** shrunkMatrix, std::int32_t limit,
                    std::int32_t rounds, std::int32_t* count, NodeListTable* found) {
  using namespace rcc_heuristics_detail;
  const std::int32_t c = superNodeCount;
  *count = 0;
  if (c <= 0 || rounds <= 0) return;
  rcc_support::OwnedTable seedSets(c * rounds);
  std::int32_t seedSetCount = 0;
  SeededCutNetwork network(shrunkGraph, c, superDemands, capacity, shrunkMatrix);

  std::vector<unsigned char> allowed(static_cast<std::size_t>(c) + 2, 1);
  std::vector<unsigned char> widened(static_cast<std::size_t>(c) + 2, 0);
  std::vector<unsigned char> isForced(static_cast<std::size_t>(c) + 2, 0);
  std::vector<unsigned char> inS(static_cast<std::size_t>(c) + 2, 0);
  std::vector<std::int32_t> forced;
  std::vector<std::int32_t> seeds;
  for (std::int32_t round = 1; round <= rounds; ++round) {
    if (round >= 2 && *count >= limit) return;
    for (std::int32_t m = 1; m <= c; ++m) {
      if (!allowed[m]) continue;
      for (std::int32_t v : forced) isForced[v] = 0;
      forced.clear();
      forceEarlierSeeds(seedSets.table, seedSetCount, m, isForced, forced);
      seeds.assign(1, m);
      if (widened[m]) {
        std::int32_t partner = 0;
        const NodeListRow& row = shrunkGraph->rows[m];
        for (std::int32_t p = 1; p <= row.primarySize; ++p) {
          const std::int32_t v = row.primary[p];
          if (v > c || isForced[v]) continue;
          if (partner == 0 || shrunkMatrix[m][v] > shrunkMatrix[m][partner]) partner = v;
        }
        if (partner == 0) {
          allowed[m] = 0;
          continue;
        }
        seeds.push_back(partner);
      }
      std::vector<std::int32_t> set = network.sinkSide(seeds, forced);
      if (set.empty()) continue;
      for (std::int32_t v : set) inS[v] = 1;

      // Completion: when one more super node could need another vehicle,
      // add the best-tied such neighbours.
      double demand = 0.0;
      for (std::int32_t v : set) demand += superDemands[v];
      const double bound = vehiclesFor(demand, capacity).bound;
      double largestOutside = 0.0;
      for (std::int32_t v = 1; v <= c; ++v)
        if (!inS[v]) largestOutside = std::max(largestOutside, superDemands[v]);
      if (bound < largestOutside + demand) {
        for (;;) {
          const std::int32_t v =
              RCC_BestNeighbour(shrunkGraph, c, superDemands, capacity, shrunkMatrix, inS.data(), isForced.data());
          if (v == 0) break;
          inS[v] = 1;
          set.push_back(v);
        }
      }
      if (set.size() == 1) widened[m] = 1;

      std::vector<std::int32_t> list(set.size() + 1, 0);
      std::copy(set.begin(), set.end(), list.begin() + 1);
      const auto size = static_cast<std::int32_t>(set.size());
      ++seedSetCount;
      LTAB_SetPrimary(seedSets.table, list.data(), seedSetCount, size);
      const std::int32_t signature[2] = {0, m};
      LTAB_SetSecondary(seedSets.table, signature, seedSetCount, 1);
      for (std::int32_t v : set) inS[v] = 0;

      SetMeasure measure = measureSet(list.data(), size, superDemands, memberCounts, shrunkMatrix);
      if (estimatedViolated(measure, capacity)) {
        ++*count;
        LTAB_SetPrimary(found, list.data(), *count, size);
        if (*count >= limit) return;
      }
    }
  }
}

void RCC_GreedyGrow(NodeListTable* shrunkGraph, std::int32_t superNodeCount, const double* superDemands,
                    double capacity, const std::int32_t* memberCounts, const double* insideValues,
                    double** shrunkMatrix, std::int32_t* foundCount, std::int32_t* sequenceCount, NodeListTable* found,
                    NodeListTable* sequences, std::int32_t limit) {
  using namespace rcc_heuristics_detail;
  const std::int32_t c = superNodeCount;
  const double* w = superDemands;
  const std::int32_t* b = memberCounts;
  const double* d = insideValues;
  double** y = shrunkMatrix;
  std::vector<std::int32_t> perm(static_cast<std::size_t>(c) + 1, 0);
  std::vector<std::int32_t> inverse(static_cast<std::size_t>(c) + 1, 0);
  for (std::int32_t v = 1; v <= c; ++v) perm[v] = inverse[v] = v;
  std::vector<std::int32_t> marks(static_cast<std::size_t>(c) + 1, 0);
  std::vector<double> toSet(static_cast<std::size_t>(c) + 1, 0.0);
  std::vector<unsigned char> notSeed(static_cast<std::size_t>(c) + 1, 0);
  for (std::int32_t r = 1; r <= *sequenceCount; ++r) {
    const NodeListRow& row = sequences->rows[r];
    if (row.primarySize == 1 && row.primary[1] >= 1 && row.primary[1] <= c) notSeed[row.primary[1]] = 1;
  }
  std::int32_t round = 0;
  for (std::int32_t j = c; j >= 1; --j) {
    if (*foundCount >= limit) return;
    if (notSeed[j]) continue;
    if (inverse[j] != 1) PERM_Swap(perm.data(), inverse.data(), 1, inverse[j]);
    std::int32_t sizeS = 1;
    double demand = w[j];
    std::int32_t size = b[j];
    double inside = d[j];
    VehicleBound vb = vehiclesFor(demand, capacity);
    std::int64_t sumS = j;
    if (inside - (size - vb.vehicles) >= kEstimatedViolation) {
      ++*foundCount;
      const std::int32_t single[2] = {0, j};
      LTAB_StoreSet(found, *foundCount, 1, single, true);
      continue;
    }
    std::int32_t regionEnd = 1;
    const NodeListRow& seedRow = shrunkGraph->rows[j];
    for (std::int32_t p = 1; p <= seedRow.primarySize; ++p) {
      const std::int32_t v = seedRow.primary[p];
      if (v > c || inverse[v] <= regionEnd) continue;
      ++regionEnd;
      PERM_Swap(perm.data(), inverse.data(), regionEnd, inverse[v]);
      toSet[v] = y[j][v];
    }
    std::int32_t lastFoundRow = 0;
    std::int32_t lastFoundSize = 0;
    std::int32_t lastFoundVehicles = 0;
    bool added = true;
    bool canRepeat = true;
    while (added && regionEnd > sizeS && *foundCount < limit) {
      added = false;
      ++round;
      if (canRepeat)
        canRepeat = markGreedyRepeats(sequences, *sequenceCount, sizeS, sumS, regionEnd, c, inverse, marks, round);
      std::int32_t best = 0;
      double bestScore = 0.0;
      for (std::int32_t pos = sizeS + 1; pos <= regionEnd; ++pos) {
        const std::int32_t v = perm[pos];
        if (marks[v] == round) continue;
        std::int32_t vehicles = vb.vehicles;
        if (w[v] >= vb.bound + 1.0 - demand) {
          double bound = vb.bound;
          while (bound < demand + w[v]) {
            bound += capacity;
            ++vehicles;
          }
        }
        const double score = inside + toSet[v] + d[v] - (size + b[v] - vehicles);
        if (best == 0 || score > bestScore || (b[v] == 1 && score >= kEstimatedViolation && b[best] > 1)) {
          best = v;
          bestScore = score;
        }
      }
      if (best == 0) break;
      ++sizeS;
      PERM_Swap(perm.data(), inverse.data(), sizeS, inverse[best]);
      demand += w[best];
      size += b[best];
      inside += toSet[best] + d[best];
      vb = vehiclesFor(demand, capacity);
      sumS += best;
      if (inside - (size - vb.vehicles) >= kEstimatedViolation) {
        std::int32_t row = 0;
        if (b[best] == 1 && lastFoundRow > 0 && lastFoundSize == sizeS - 1 && vb.vehicles == lastFoundVehicles + 1) {
          row = lastFoundRow;
        } else {
          row = ++*foundCount;
        }
        LTAB_StoreSet(found, row, sizeS, perm.data(), true);
        lastFoundRow = row;
        lastFoundSize = sizeS;
        lastFoundVehicles = vb.vehicles;
      }
      const NodeListRow& row = shrunkGraph->rows[best];
      for (std::int32_t p = 1; p <= row.primarySize; ++p) {
        const std::int32_t u = row.primary[p];
        if (u > c) continue;
        if (inverse[u] > regionEnd) {
          ++regionEnd;
          PERM_Swap(perm.data(), inverse.data(), regionEnd, inverse[u]);
          toSet[u] = y[best][u];
        } else if (inverse[u] > sizeS) {
          toSet[u] += y[best][u];
        }
      }
      added = true;
    }
    ++*sequenceCount;
    LTAB_StoreSet(sequences, *sequenceCount, sizeS, perm.data(), true);
  }
}

void RCC_PoolSetSearch(NodeListTable* shrunkGraph, std::int32_t n, std::int32_t superNodeCount,
                       const double* superDemands, double capacity, const std::int32_t* memberCounts,
                       const double* insideValues, NodeListTable* members, double** shrunkMatrix,
                       double violationTolerance, const CutPool* earlierCuts, std::int32_t* count, std::int32_t limit,
                       NodeListTable* customerSets) {
  (void)shrunkGraph;  // the improvement works on Y alone; the graph keeps the common signature
  const std::int32_t c = superNodeCount;
  const double* w = superDemands;
  const std::int32_t* b = memberCounts;
  const double* d = insideValues;
  double** y = shrunkMatrix;
  if (earlierCuts == nullptr || *count >= limit) return;
  for (std::int32_t v = 1; v <= c; ++v)
    if (w[v] > capacity) return;
  std::vector<std::int32_t> byDemand(static_cast<std::size_t>(c) + 1, 0);
  for (std::int32_t v = 1; v <= c; ++v) byDemand[v] = v;
  SORT_IndexByKeyAscending(byDemand.data(), w, c);
  std::vector<std::int32_t> superOf(static_cast<std::size_t>(n) + 2, 0);
  for (std::int32_t v = 1; v <= c; ++v) {
    const NodeListRow& row = members->rows[v];
    for (std::int32_t p = 1; p <= row.primarySize; ++p) superOf[row.primary[p]] = v;
  }

  std::vector<unsigned char> inS(static_cast<std::size_t>(c) + 1, 0);
  std::vector<double> toSet(static_cast<std::size_t>(c) + 1, 0.0);
  std::vector<std::int32_t> recordNodes;
  std::vector<unsigned char> customerFlags(static_cast<std::size_t>(n) + 2, 0);
  std::vector<std::int32_t> customers(static_cast<std::size_t>(n) + 1, 0);

  for (std::int32_t slot = 0; slot < earlierCuts->size; ++slot) {
    const CutRecord* record = earlierCuts->slots[slot];
    if (record == nullptr || record->typeCode != kCutRoundedCapacity) continue;
    std::fill(inS.begin(), inS.end(), 0);
    recordNodes.clear();
    for (std::int32_t p = 1; p <= record->nodeListSize; ++p) {
      const std::int32_t customer = record->nodeList[p];
      if (customer < 1 || customer > n) continue;
      const std::int32_t v = superOf[customer];
      if (v < 1 || inS[v]) continue;
      inS[v] = 1;
      recordNodes.push_back(v);
    }
    if (recordNodes.empty()) continue;

    double demand = 0.0;
    double inside = 0.0;
    std::int32_t customerCount = 0;
    for (std::int32_t v = 1; v <= c; ++v) {
      toSet[v] = 0.0;
      for (std::int32_t u : recordNodes)
        if (u != v) toSet[v] += y[u][v];
    }
    for (std::size_t p = 0; p < recordNodes.size(); ++p) {
      demand += w[recordNodes[p]];
      customerCount += b[recordNodes[p]];
      inside += d[recordNodes[p]];
      for (std::size_t r = p + 1; r < recordNodes.size(); ++r) inside += y[recordNodes[p]][recordNodes[r]];
    }
    std::int32_t vehicles = 1;
    double bound = capacity;
    while (demand > bound) {
      bound += capacity;
      ++vehicles;
    }
    // Demand that may leave without lowering the vehicle count.
    auto slackDemand = [&]() { return demand - (bound - capacity) - 1.0; };
    auto leave = [&](std::int32_t v) {
      inS[v] = 0;
      demand -= w[v];
      customerCount -= b[v];
      inside -= toSet[v] + d[v];
      for (std::int32_t u = 1; u <= c; ++u)
        if (u != v) toSet[u] -= y[v][u];
    };
    auto join = [&](std::int32_t v) {
      inS[v] = 1;
      demand += w[v];
      customerCount += b[v];
      inside += toSet[v] + d[v];
      for (std::int32_t u = 1; u <= c; ++u)
        if (u != v) toSet[u] += y[v][u];
      while (demand > bound) {
        bound += capacity;
        ++vehicles;
      }
    };

    // Removal sweep over the light members that are weakly tied to S.
    std::int32_t lastRemoved = 0;
    for (std::int32_t k = 1; k <= c; ++k) {
      const std::int32_t v = byDemand[k];
      if (!inS[v]) continue;
      if (w[v] > slackDemand()) break;
      if (toSet[v] <= 0.99) {
        leave(v);
        lastRemoved = v;
      }
    }
    if (lastRemoved != 0) {
      join(lastRemoved);
      std::int32_t weakest = 0;
      double weakestValue = 0.0;
      for (std::int32_t v : recordNodes) {
        if (!inS[v] || w[v] > slackDemand()) continue;
        if (weakest == 0 || toSet[v] < weakestValue) {
          weakest = v;
          weakestValue = toSet[v];
        }
      }
      if (weakest != 0 && weakestValue <= 0.99) leave(weakest);
    }

    // Improvement by single moves; each move raises the set's value by at
    // least 0.01 or drops a member, so the step bound is only a safeguard.
    for (std::int32_t step = 0; step < 4 * c + 16; ++step) {
      std::int32_t entering = 0;
      double enteringValue = -0.1;
      std::int32_t weakest = 0;
      double weakestValue = 2.1;
      for (std::int32_t v = 1; v <= c; ++v) {
        if (!inS[v]) {
          const double value = toSet[v] + (demand + w[v] > bound ? 1.0 : 0.0);
          if (value > enteringValue) {
            entering = v;
            enteringValue = value;
          }
        } else if (w[v] <= slackDemand() && toSet[v] < weakestValue) {
          weakest = v;
          weakestValue = toSet[v];
        }
      }
      if (weakest != 0 && weakestValue <= 0.99) {
        leave(weakest);
        continue;
      }
      if (entering == 0) break;
      if (enteringValue >= 1.01) {
        join(entering);
        continue;
      }
      if (enteringValue >= 0.01 && demand + w[entering] <= bound) {
        std::int32_t swapOut = 0;
        double swapValue = 2.1;
        for (std::int32_t l = 1; l <= c; ++l) {
          if (!inS[l] || w[l] - w[entering] > slackDemand()) continue;
          const double value = toSet[l] + y[entering][l];
          if (value < swapValue) {
            swapOut = l;
            swapValue = value;
          }
        }
        if (swapOut != 0 && enteringValue >= swapValue + 0.01) {
          leave(swapOut);
          join(entering);
          continue;
        }
      }
      break;
    }

    if (customerCount <= 0 || inside - (customerCount - vehicles) < violationTolerance) continue;
    std::int32_t size = 0;
    std::int32_t sum = 0;
    for (std::int32_t v = 1; v <= c; ++v) {
      if (!inS[v]) continue;
      const NodeListRow& row = members->rows[v];
      for (std::int32_t p = 1; p <= row.primarySize; ++p) customers[++size] = row.primary[p];
    }
    SORT_IntsAscending(customers.data(), size);
    for (std::int32_t p = 1; p <= size; ++p) {
      sum += customers[p];
      customerFlags[customers[p]] = 1;
    }
    const bool stored = LTAB_HasSet(customerSets, *count, customerFlags.data(), 1, size, sum);
    for (std::int32_t p = 1; p <= size; ++p) customerFlags[customers[p]] = 0;
    if (stored) continue;
    ++*count;
    LTAB_StoreSet(customerSets, *count, size, customers.data(), false);
    if (*count >= limit) return;
  }
}

}  // namespace vorlan
