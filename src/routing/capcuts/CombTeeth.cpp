// Tooth growth, exact comb evaluation and the blossom handle search.
//
// Teeth grow on the shrunk graph only: a step costs one pass over the
// customer super nodes, and customers are touched only once a comb's
// shrunk estimate says it can be violated. The growth keeps, for every
// pair of teeth, their common nodes on one side of the handle; that is what
// makes the edges between the two parts of each tooth distinct handle
// edges, on which the validity of the comb rests (see CombTeeth.h).
#include "routing/capcuts/CombTeeth.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "routing/capcuts/CutPool.h"
#include "routing/capcuts/MaxFlow.h"
#include "routing/capcuts/NodeListTable.h"
#include "routing/capcuts/SeparationSupport.h"

namespace vorlan {

namespace comb_teeth_detail {

// Vehicles for a part of demand d: 0 for an empty part when floorAtZero,
// otherwise at least 1, and one more for each capacity d exceeds. The
// estimate is exact on the whole-number demands the search works with.
std::int32_t partCount(double d, double capacity, bool floorAtZero) {
  // The empty-part test comes before the capacity test, so a part of no demand counts 0 or 1
  // whatever the capacity is. A capacity that is zero, negative, NaN or infinite then gives one
  // vehicle instead of a meaningless quotient.
  if (d <= 0.0) return floorAtZero ? 0 : 1;
  if (!(capacity > 0.0) || std::isinf(capacity)) return 1;
  // The quotient is clamped to 1..1e9 so the cast to 32 bits cannot overflow. The two loops then
  // settle k by multiplication, which corrects a quotient rounded across a whole number. With
  // capacity 10, a demand of 20 gives 2 and a demand of 21 gives 3.
  const double ratio = std::ceil(d / capacity);
  auto k = static_cast<std::int32_t>(std::min(std::max(ratio, 1.0), 1.0e9));
  while (d > static_cast<double>(k) * capacity) ++k;
  while (k > 1 && d <= static_cast<double>(k - 1) * capacity) --k;
  return k;
}

// The coefficient of a tooth of the given demands, each count either at
// least 1 (a tooth as first built) or 0 for an empty part (a tooth being
// grown, whose counts move with its demands).
std::int32_t coefficientOf(double qIn, double qOut, bool holdsDepot, double total, double capacity, bool floorAtZero) {
  double out = qOut;
  double all = qIn + qOut;
  if (holdsDepot) {
    out = total - qOut;
    all = total - all;
  }
  return partCount(qIn, capacity, floorAtZero) + partCount(out, capacity, floorAtZero) +
         partCount(all, capacity, floorAtZero);
}

bool isOdd(std::int32_t v) { return (v % 2) != 0; }

// Disallows the nodes of tooth i on the other side of the handle than
// `side` (1 inside, 0 outside).
void disallowOtherSide(const CombShrunkGraph& graph, const unsigned char* handle,
                       const std::vector<std::int32_t>& tooth, unsigned char side,
                       std::vector<unsigned char>& allowed) {
  // The bound on u is tested first, so the handle is not read at the depot's super node. The depot
  // needs no entry here because the growth never offers it as a candidate.
  for (std::int32_t u : tooth)
    if (u <= graph.customerSuperNodes && (handle[u] != 0 ? 1 : 0) != side) allowed[u] = 0;
}

// Decodes the teeth of a type-107 extension list into [begin, end) ranges
// of positions; throws std::invalid_argument for a malformed list.
std::vector<std::pair<std::int32_t, std::int32_t>> toothRanges(std::int32_t t, const std::int32_t* extension,
                                                               std::int32_t extensionSize) {
  // Extension entries 1..t are start positions and the nodes follow them. With t = 3, size 9 and
  // starts 4, 6, 8 the ranges are [4, 6), [6, 8) and [8, 10), the last one closed by the list's
  // end.
  if (t < 0 || extensionSize < t || (t > 0 && extension == nullptr))
    throw std::invalid_argument("The comb's extension list is shorter than its number of teeth.");
  std::vector<std::pair<std::int32_t, std::int32_t>> ranges;
  for (std::int32_t j = 1; j <= t; ++j) {
    const std::int32_t begin = extension[j];
    const std::int32_t end = j < t ? extension[j + 1] : extensionSize + 1;
    // A start at or below t would read start positions as nodes, and an end past the list would
    // read beyond it. Equal begin and end pass, which gives a tooth without nodes.
    if (begin <= t || begin > end || end > extensionSize + 1)
      throw std::invalid_argument("Tooth " + std::to_string(j) + " of the comb has invalid start positions.");
    ranges.emplace_back(begin, end);
  }
  return ranges;
}

// Callers use the node as an array index right after this check, so it has to come before the
// access.
void checkNode(std::int32_t v, std::int32_t last, const char* what) {
  if (v < 1 || v > last)
    throw std::invalid_argument(std::string("The comb's ") + what + " holds node " + std::to_string(v) +
                                ", outside 1.." + std::to_string(last) + ".");
}

}  // namespace comb_teeth_detail

// members starts with one unused entry so that tooth j sits at index j. The incidence rows cover
// every super node including the depot's, and the teeth capacity is only a first width, which add
// extends.
CombTeethTable::CombTeethTable(std::int32_t superNodeCount, std::int32_t teethCapacity)
    : superNodes(superNodeCount),
      members(1),
      incidence(static_cast<std::size_t>(superNodeCount) + 1,
                std::vector<unsigned char>(static_cast<std::size_t>(std::max(teethCapacity, 0)) + 1, 0)) {}

void CombTeethTable::add(const std::vector<std::int32_t>& nodes) {
  ++count;
  members.emplace_back();
  // Rows are widened before replace writes column count, so a table may hold more teeth than it
  // was created for. The member list appended just above is empty, which leaves replace nothing to
  // clear.
  for (auto& row : incidence)
    if (row.size() <= static_cast<std::size_t>(count)) row.resize(static_cast<std::size_t>(count) + 1, 0);
  replace(count, nodes);
}

void CombTeethTable::replace(std::int32_t j, const std::vector<std::int32_t>& nodes) {
  // The old members are cleared before the new ones are marked. In the other order, a node in both
  // sets would end up with incidence 0 while still listed as a member.
  for (std::int32_t v : members[j]) incidence[v][j] = 0;
  members[j] = nodes;
  for (std::int32_t v : nodes) incidence[v][j] = 1;
}

std::int32_t COMB_ToothCoefficient(double qIn, double qOut, bool holdsDepot, double totalDemand, double capacity) {
  // A tooth as first built counts each part at least once: qIn 0, qOut 6 and capacity 10 give 1 +
  // 1 + 1 = 3, where the counting used during growth would give 0 + 1 + 1 = 2.
  return comb_teeth_detail::coefficientOf(qIn, qOut, holdsDepot, totalDemand, capacity, false);
}

// Growth does not stop when the slack gets worse. It adds nodes until no candidate is left,
// remembers the length of the best prefix on the way and cuts the list back to it at the end, so
// it can pass through poor shapes to reach a better one.
void COMB_GrowTooth(const CombShrunkGraph& graph, const unsigned char* handle, const CombTeethTable& teeth,
                    std::int32_t j, std::vector<std::int32_t>* prefix, double* boundary, std::int32_t* coefficient) {
  using namespace comb_teeth_detail;
  const std::int32_t s = graph.customerSuperNodes;
  const std::int32_t depot = graph.depotNode();
  const double* const* y = graph.shrunk;
  const double* w = graph.demands;
  const auto nodes = static_cast<std::size_t>(depot) + 1;
  std::vector<unsigned char> inTooth(nodes, 0);
  std::vector<unsigned char> allowed(nodes, 0);
  std::vector<unsigned char> adjacent(nodes, 0);
  std::vector<unsigned char> examined(static_cast<std::size_t>(teeth.count) + 1, 0);
  std::vector<double> toTooth(nodes, 0.0);  // x(v : T)

  // The starting nodes are sorted once and later nodes are only appended, so any prefix at least
  // as long as the start is a complete tooth that was reached during growth.
  std::vector<std::int32_t> order = teeth.members[j];
  std::sort(order.begin(), order.end());
  for (std::int32_t v : order) inTooth[v] = 1;
  const bool holdsDepot = inTooth[depot] != 0;
  for (std::int32_t v = 1; v <= s; ++v) allowed[v] = inTooth[v] ? 0 : 1;
  for (std::int32_t i = 1; i <= teeth.count; ++i) {
    if (i == j) continue;
    const std::vector<std::int32_t>& other = teeth.members[i];
    // Handle nodes of the other teeth are barred whether or not those teeth touch tooth j, so
    // growth cannot add an overlap inside the handle.
    for (std::int32_t u : other)
      if (u <= s && handle[u]) allowed[u] = 0;
    // One shared node is enough to know the side, since two teeth have common nodes on one side of
    // the handle only. A shared depot counts as outside. Teeth marked as examined are skipped when
    // later steps look for new overlaps.
    const auto shared = std::find_if(other.begin(), other.end(), [&](std::int32_t u) { return inTooth[u] != 0; });
    if (shared == other.end()) continue;
    examined[i] = 1;
    disallowOtherSide(graph, handle, other, *shared <= s && handle[*shared] ? 1 : 0, allowed);
  }

  double b = 0.0;
  double qIn = 0.0;
  double qOut = 0.0;
  for (std::int32_t u : order) {
    // The boundary sum runs up to the depot, so edges to it count in b, whereas x(v : T) is kept
    // for customer super nodes only, as only they can join.
    for (std::int32_t v = 1; v <= depot; ++v)
      if (!inTooth[v]) b += y[u][v];
    for (std::int32_t v = 1; v <= s; ++v) toTooth[v] += y[v][u];
    // The depot contributes to b and to x(v : T) but stops here: it has no demand, and its
    // neighbours do not become candidates through it. Otherwise almost any customer on a route's
    // end could join a depot tooth without touching its customers.
    if (u > s) continue;
    if (handle[u])
      qIn += w[u];
    else
      qOut += w[u];
    const NodeListRow& row = graph.superGraph->rows[u];
    for (std::int32_t p = 1; p <= row.primarySize; ++p)
      if (row.primary[p] <= s) adjacent[row.primary[p]] = 1;
  }
  std::int32_t c = coefficientOf(qIn, qOut, holdsDepot, graph.totalDemand, graph.capacity, false);
  std::size_t bestSize = order.size();
  double bestBoundary = b;
  std::int32_t bestCoefficient = c;

  // A first candidate is taken by score only below this limit. When none is below it, the step
  // uses the candidate with the largest x(v : T), so huge values do not end the growth early.
  const double threshold = 2.0 * (s + 2) - graph.tolerance;
  for (;;) {
    std::int32_t chosen = 0;
    double chosenScore = 0.0;
    std::int32_t fallback = 0;
    for (std::int32_t v = 1; v <= s; ++v) {
      if (!allowed[v] || inTooth[v] || !adjacent[v]) continue;
      const double in = handle[v] ? qIn + w[v] : qIn;
      const double out = handle[v] ? qOut : qOut + w[v];
      // Counts may drop to 0 here: once a depot tooth has taken in all the demand, nothing remains
      // outside it to serve.
      const std::int32_t moved = coefficientOf(in, out, holdsDepot, graph.totalDemand, graph.capacity, true);
      // The score is the slack the tooth would have with v added, because edges between v and T
      // leave the boundary on both sides. With b = 4, x(delta(v)) = 2, x(v : T) = 1 and a new
      // coefficient of 3 it is 2 - 2 + 4 - 3 = 1.
      const double score = graph.boundary[v] - 2.0 * toTooth[v] + b - moved;
      // A later candidate must beat the current one by more than the tolerance, so near ties stay
      // with the lower-numbered node and the result does not hinge on rounding.
      if (chosen == 0 ? score < threshold : score < chosenScore - graph.tolerance) {
        chosen = v;
        chosenScore = score;
      }
      if (fallback == 0 || toTooth[v] > toTooth[fallback]) fallback = v;
    }
    // Every step moves one customer super node into the tooth, so the loop ends after at most s
    // steps.
    if (fallback == 0) break;
    const std::int32_t v = chosen != 0 ? chosen : fallback;
    order.push_back(v);
    inTooth[v] = 1;
    // This uses x(v : T) for the tooth without v, and therefore has to agree with the score just
    // computed for v.
    b += graph.boundary[v] - 2.0 * toTooth[v];
    if (handle[v])
      qIn += w[v];
    else
      qOut += w[v];
    c = coefficientOf(qIn, qOut, holdsDepot, graph.totalDemand, graph.capacity, true);
    const NodeListRow& row = graph.superGraph->rows[v];
    for (std::int32_t p = 1; p <= row.primarySize; ++p) {
      const std::int32_t u = row.primary[p];
      if (u > s) continue;
      adjacent[u] = 1;
      toTooth[u] += y[u][v];
    }
    // The added node may be the first one shared with tooth i. From then on that tooth's nodes
    // across the handle are barred, which keeps the common nodes of the pair on one side.
    for (std::int32_t i = 1; i <= teeth.count; ++i) {
      if (i == j || examined[i] || !teeth.contains(i, v)) continue;
      examined[i] = 1;
      disallowOtherSide(graph, handle, teeth.members[i], handle[v] ? 1 : 0, allowed);
    }
    // The first odd coefficient replaces an even start even at a larger slack: b = 6, c = 4 gives
    // way to b = 8, c = 5. Afterwards an odd prefix must improve the slack by more than 0.001, so
    // equal slacks keep the shorter tooth.
    if (isOdd(c) && (b - c < bestBoundary - bestCoefficient - 0.001 || !isOdd(bestCoefficient))) {
      bestSize = order.size();
      bestBoundary = b;
      bestCoefficient = c;
    }
  }
  order.resize(bestSize);
  *prefix = std::move(order);
  *boundary = bestBoundary;
  *coefficient = bestCoefficient;
}

void COMB_ShapeTooth(const CombShrunkGraph& graph, const unsigned char* handle, CombTeethTable& teeth, std::int32_t j,
                     double* boundary, std::int32_t* coefficient) {
  using comb_teeth_detail::isOdd;
  const std::int32_t depot = graph.depotNode();
  std::vector<std::int32_t> first;
  double firstBoundary = 0.0;
  std::int32_t firstCoefficient = 0;
  COMB_GrowTooth(graph, handle, teeth, j, &first, &firstBoundary, &firstCoefficient);

  // Adding the depot next to another depot tooth that already shares a node with tooth j would
  // give the pair a second common node, outside the handle, while the first may lie inside. The
  // growth relies on common nodes being on one side, so such a tooth keeps its first shape.
  bool keepFirst = teeth.contains(j, depot);
  for (std::int32_t i = 1; i <= teeth.count && !keepFirst; ++i) {
    if (i == j || !teeth.contains(i, depot)) continue;
    for (std::int32_t v : teeth.members[j])
      if (teeth.contains(i, v)) keepFirst = true;
  }
  if (!keepFirst) {
    // The second growth starts from the tooth's original nodes, still in the table, and not from
    // the first result.
    std::vector<std::int32_t> withDepot = teeth.members[j];
    withDepot.push_back(depot);
    // The table is changed for the trial because COMB_GrowTooth reads its starting nodes from
    // there. The replace at the end overwrites this entry whichever shape is kept.
    teeth.replace(j, withDepot);
    std::vector<std::int32_t> second;
    double secondBoundary = 0.0;
    std::int32_t secondCoefficient = 0;
    COMB_GrowTooth(graph, handle, teeth, j, &second, &secondBoundary, &secondCoefficient);
    // When both coefficients are even the first shape stays, so the caller can still receive an
    // even coefficient.
    if (isOdd(secondCoefficient) &&
        (secondBoundary - secondCoefficient < firstBoundary - firstCoefficient - graph.tolerance ||
         !isOdd(firstCoefficient))) {
      first = std::move(second);
      firstBoundary = secondBoundary;
      firstCoefficient = secondCoefficient;
    }
  }
  teeth.replace(j, first);
  *boundary = firstBoundary;
  *coefficient = firstCoefficient;
}

double COMB_CrossingSum(const NodeListTable* supportGraph, std::int32_t n, double* const* supportMatrix, std::int32_t t,
                        const std::int32_t* handle, std::int32_t handleSize, const std::int32_t* extension,
                        std::int32_t extensionSize) {
  using namespace comb_teeth_detail;
  const auto ranges = toothRanges(t, extension, extensionSize);
  // Each node owns a run of t + 1 flags, one per set, so the crossings of an edge are found by
  // comparing two runs.
  const auto sets = static_cast<std::size_t>(t) + 1;
  // in[node * sets + k]: node lies in set k (0 the handle, 1..t the teeth).
  std::vector<unsigned char> in((static_cast<std::size_t>(n) + 2) * sets, 0);
  for (std::int32_t p = 1; p <= handleSize; ++p) {
    checkNode(handle[p], n + 1, "handle");
    in[static_cast<std::size_t>(handle[p]) * sets] = 1;
  }
  for (std::int32_t k = 1; k <= t; ++k)
    for (std::int32_t p = ranges[k - 1].first; p < ranges[k - 1].second; ++p) {
      checkNode(extension[p], n + 1, "tooth");
      in[static_cast<std::size_t>(extension[p]) * sets + k] = 1;
    }
  // seen[j] holds the last row i that met j. Rows start at 1 and differ, so the array needs no
  // clearing between them.
  std::vector<std::int32_t> seen(static_cast<std::size_t>(n) + 2, 0);
  double total = 0.0;
  for (std::int32_t i = 1; i <= n; ++i) {
    const NodeListRow& row = supportGraph->rows[i];
    for (std::int32_t p = 1; p <= row.primarySize; ++p) {
      const std::int32_t j = row.primary[p];
      // Taking only j > i counts each edge once. Depot edges are met from the customer's row, so
      // the depot's own row is not read.
      if (j <= i || j > n + 1 || seen[j] == i) continue;
      seen[j] = i;
      // An edge counts once for every set it crosses. If i lies in H and T_1 and j in neither, a
      // value of 0.5 adds 1.0; if j lies in T_1 too, only H is crossed and it adds 0.5.
      std::int32_t crossings = 0;
      for (std::size_t k = 0; k < sets; ++k)
        if (in[static_cast<std::size_t>(i) * sets + k] != in[static_cast<std::size_t>(j) * sets + k]) ++crossings;
      total += supportMatrix[i][j] * crossings;
    }
  }
  return total;
}

std::int32_t COMB_RightHandSide(std::int32_t n, std::int32_t t, const double* demands, double capacity,
                                const std::int32_t* handle, std::int32_t handleSize, const std::int32_t* extension,
                                std::int32_t extensionSize) {
  using namespace comb_teeth_detail;
  const auto ranges = toothRanges(t, extension, extensionSize);
  // Demands and capacity are read through the same units object below; mixing its demands with the
  // raw capacity would give wrong vehicle counts.
  const rcc_support::CapacityUnits units(n, demands, capacity);
  if (!units.usable()) throw std::invalid_argument("The vehicle capacity of a comb must be positive.");
  const double* q = units.demands();
  std::vector<unsigned char> inHandle(static_cast<std::size_t>(n) + 2, 0);
  for (std::int32_t p = 1; p <= handleSize; ++p) {
    // The handle is limited to customers here, whereas teeth may also hold the depot n + 1.
    checkNode(handle[p], n, "handle");
    inHandle[handle[p]] = 1;
  }
  std::vector<unsigned char> inTooth(static_cast<std::size_t>(n) + 2, 0);
  std::int32_t total = 0;
  for (const auto& [begin, end] : ranges) {
    std::fill(inTooth.begin(), inTooth.end(), 0);
    for (std::int32_t p = begin; p < end; ++p) {
      checkNode(extension[p], n + 1, "tooth");
      inTooth[extension[p]] = 1;
    }
    const bool holdsDepot = inTooth[n + 1] != 0;
    // Demand and customer count of T cap H, of the part counted for T \ H
    // and of the part counted for T.
    double demand[3] = {0.0, 0.0, 0.0};
    std::int32_t size[3] = {0, 0, 0};
    for (std::int32_t i = 1; i <= n; ++i) {
      const bool tooth = inTooth[i] != 0;
      // Comparing with holdsDepot complements the last two parts for a depot tooth. With n = 5, H
      // = {1, 2, 3} and tooth {3, 4, depot}, the parts are {3}, then {1, 2, 3, 5} as the customers
      // outside {4}, then {1, 2, 5} as those outside the tooth.
      const bool part[3] = {tooth && inHandle[i], (tooth && !inHandle[i]) != holdsDepot, tooth != holdsDepot};
      for (int k = 0; k < 3; ++k)
        if (part[k]) {
          demand[k] += q[i];
          ++size[k];
        }
    }
    // The customer count is passed beside the demand because a part whose customers all have zero
    // demand still needs a vehicle, while a part without customers needs none.
    for (int k = 0; k < 3; ++k) total += rcc_support::vehicleCount(demand[k], units.capacity(), size[k] > 0);
  }
  return total;
}

namespace comb_teeth_detail {

// Whether the super nodes of `set` (flags[v] == stamp) are connected in the
// super graph.
bool connectedInGraph(const NodeListTable* graph, const std::vector<std::int32_t>& set,
                      const std::vector<std::int32_t>& flags, std::int32_t stamp) {
  if (set.empty()) return false;
  // The search stays on flagged nodes, so the set is connected exactly when as many nodes are
  // reached as it holds. This needs every flagged super node to be in the set.
  std::vector<std::int32_t> reached(flags.size(), 0);
  std::vector<std::int32_t> queue{set.front()};
  reached[set.front()] = 1;
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const NodeListRow& row = graph->rows[queue[head]];
    for (std::int32_t p = 1; p <= row.primarySize; ++p) {
      const std::int32_t u = row.primary[p];
      if (u < static_cast<std::int32_t>(flags.size()) && flags[u] == stamp && !reached[u]) {
        reached[u] = 1;
        queue.push_back(u);
      }
    }
  }
  return queue.size() == set.size();
}

// Capacity in thousandths of a support value, clamped so that huge values
// cannot overflow.
std::int32_t thousandths(double value) {
  // Rounding is downwards, so 0.3337 becomes 333 and anything below 0.001 becomes 0. The negated
  // comparison sends NaN to 0 as well.
  const double scaled = std::floor(1000.0 * value);
  if (!(scaled > 0.0)) return 0;
  return scaled > 1.0e6 ? 1000001 : static_cast<std::int32_t>(scaled);
}

}  // namespace comb_teeth_detail

void COMB_BlossomHandles(const CombShrunkGraph& graph, const unsigned char* marks, CutPool* pool) {
  using namespace comb_teeth_detail;
  const std::int32_t s = graph.customerSuperNodes;
  const std::int32_t depot = graph.depotNode();
  const double* const* y = graph.shrunk;
  std::vector<std::int32_t> tails{0};
  std::vector<std::int32_t> heads{0};
  for (std::int32_t v = 1; v <= s; ++v) {
    const NodeListRow& row = graph.superGraph->rows[v];
    for (std::int32_t p = 1; p <= row.primarySize; ++p) {
      const std::int32_t u = row.primary[p];
      // Edges between customers are taken once, from the lower end. Depot edges have the customer
      // as tail, so the depot is never a tail and keeps an even label.
      if ((v < u && u <= s) || (u == depot && marks[v] == 1)) {
        tails.push_back(v);
        heads.push_back(u);
      }
    }
  }
  const auto edges = static_cast<std::int32_t>(tails.size()) - 1;
  // Edge k becomes network node depot + k, after the super nodes. A split edge needs up to four
  // arcs and an unsplit depot edge two, which gives the arc bound below.
  const std::int32_t total = depot + edges;
  rcc_support::OwnedNetwork owned(total, 4 * edges + 2 * s);
  MaxFlowNetwork* network = owned.network;
  MXF_ResetNodes(network);
  MXF_SetNodeListSize(network, total);
  MXF_ResetArcs(network);

  std::vector<unsigned char> odd(static_cast<std::size_t>(total) + 1, 0);
  auto putEdge = [network](std::int32_t a, std::int32_t b, double capacity) {
    MXF_PutArc(network, a, b, capacity);
    MXF_PutArc(network, b, a, capacity);
  };
  for (std::int32_t k = 1; k <= edges; ++k) {
    const std::int32_t v = tails[k];
    const std::int32_t u = heads[k];
    const std::int32_t e = depot + k;
    // Each edge flips the label of its edge node and of its tail. The labels in a node set
    // therefore sum to an odd number exactly when an odd number of edges have tail and edge node
    // on different sides.
    odd[e] = 1;
    odd[v] ^= 1;
    const std::int32_t c = thousandths(y[v][u]);
    // The tail side gets 1 - x and the head side x, so x = 0.7 gives 300 and 700. Values above one
    // are capped at 1000 on the head side, and links of capacity zero are left out.
    if (c <= 1000) {
      if (c < 1000) putEdge(v, e, 1000 - c);
      if (c > 0) putEdge(u, e, c);
    } else {
      putEdge(u, e, 1000);
    }
  }
  const NodeListRow& depotRow = graph.superGraph->rows[depot];
  for (std::int32_t p = 1; p <= depotRow.primarySize; ++p) {
    const std::int32_t v = depotRow.primary[p];
    // Nodes marked 1 already have their depot edge split above. The others are joined to the depot
    // directly, without an edge node and so without a possible tooth.
    if (v > s || marks[v] == 1) continue;
    const std::int32_t c = thousandths(y[depot][v]);
    if (c > 0) putEdge(depot, v, c);
  }
  MXF_AddReverseArcs(network);
  std::vector<double> cutValues(static_cast<std::size_t>(total) + 1, 0.0);
  std::vector<std::int32_t> parents(static_cast<std::size_t>(total) + 1, 0);
  MXF_CutTree(network, depot, cutValues.data(), parents.data());

  std::vector<std::vector<std::int32_t>> children(static_cast<std::size_t>(total) + 1);
  for (std::int32_t x = 1; x <= total; ++x)
    if (x != depot) children[parents[x]].push_back(x);
  // Membership is stamped with the subtree's root d instead of being cleared for each one. Stamps
  // start at 0, which no root uses.
  std::vector<std::int32_t> inSubtree(static_cast<std::size_t>(total) + 1, 0);
  std::vector<std::int32_t> inTooth(static_cast<std::size_t>(depot) + 1, 0);
  std::vector<std::int32_t> subtree;
  std::vector<std::int32_t> handleNodes{0};
  std::vector<std::int32_t> pairs{0};
  for (std::int32_t d = 1; d <= total; ++d) {
    if (d == depot) continue;
    // The tree is rooted at the depot, so the subtree below d is the side of that tree cut without
    // the depot, and a handle taken from it holds customers only.
    subtree.assign(1, d);
    inSubtree[d] = d;
    for (std::size_t head = 0; head < subtree.size(); ++head)
      for (std::int32_t child : children[subtree[head]]) {
        if (inSubtree[child] == d) continue;  // a malformed tree must not loop
        inSubtree[child] = d;
        subtree.push_back(child);
      }
    std::int32_t oddCount = 0;
    std::vector<std::int32_t> handle;
    for (std::int32_t x : subtree) {
      oddCount += odd[x];
      if (x <= s) handle.push_back(x);
    }
    // Edge nodes count for the parity but do not enter the handle, so the size test sees customer
    // super nodes alone.
    if (oddCount % 2 == 0 || handle.size() <= 2) continue;
    if (!connectedInGraph(graph.superGraph, handle, inSubtree, d)) continue;
    pairs.assign(1, 0);
    for (std::int32_t k = 1; k <= edges; ++k) {
      const std::int32_t v = tails[k];
      const std::int32_t u = heads[k];
      const bool tailIn = inSubtree[v] == d;
      // A tooth is an edge that leaves the handle with its edge node on the head's side, that is,
      // one cut at its 1 - x link. Edges near value one are cheap to cut there.
      if ((inSubtree[depot + k] == d) == tailIn || (inSubtree[u] == d) == tailIn) continue;
      // Of several edges meeting at a customer super node the first in edge order becomes the
      // tooth. The depot is not stamped, so teeth may share it.
      if (inTooth[v] == d || (u != depot && inTooth[u] == d)) continue;
      inTooth[v] = d;
      if (u != depot) inTooth[u] = d;
      pairs.push_back(v);
      pairs.push_back(u);
    }
    const auto teeth = static_cast<std::int32_t>(pairs.size() - 1) / 2;
    // An odd cut does not guarantee an odd number of teeth: parity also counts edges with both
    // ends on one side and the edge node on the other, and overlapping edges were dropped. The
    // count is therefore tested again.
    if (teeth < 3 || teeth % 2 == 0) continue;
    handleNodes.assign(1, 0);
    handleNodes.insert(handleNodes.end(), handle.begin(), handle.end());
    const auto size = static_cast<std::int32_t>(handle.size());
    // The record holds super nodes, not customers. A handle of 4 with 3 teeth is stored with an
    // extension of 6 nodes and right-hand side 4 + 1 = 5; both lists carry an unused element 0.
    CUTPOOL_AddWithExtension(pool, kCutBlossomComb, 0, size, handleNodes.data(), 2 * teeth, pairs.data(),
                             static_cast<double>(size + (teeth - 1) / 2));
  }
}

}  // namespace vorlan
