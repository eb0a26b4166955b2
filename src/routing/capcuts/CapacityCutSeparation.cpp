// Rounded capacity separation: component cuts first, then shrinking and
// the set heuristics, every heuristic set checked exactly on the unshrunk
// support graph.
//
// Shrinking follows the usual practice of capacity-cut separators for the
// CVRP (Lysgaard, Letchford and Eglese, "A new branch-and-cut algorithm for
// the capacitated vehicle routing problem", Math. Programming 100, 2004):
// customers joined by edges of value one, open pairs of value one, open
// triangles of value two and sets of earlier tight cuts are contracted, so
// the heuristics work on few super nodes.
#include "routing/capcuts/CapacityCutSeparation.h"

#include <algorithm>
#include <vector>

#include "routing/capcuts/CapacitySetHeuristics.h"
#include "routing/capcuts/CutPool.h"
#include "routing/capcuts/GraphUtilities.h"
#include "routing/capcuts/NodeListTable.h"
#include "routing/capcuts/SeparationSupport.h"

namespace vorlan {

namespace rcc_separation_detail {

using rcc_support::OwnedMatrix;
using rcc_support::OwnedTable;

// Adds edges a - b and b - a to the merge graph.
void joinNodes(NodeListTable* merge, std::int32_t a, std::int32_t b) {
  LTAB_Append(merge, a, b);
  LTAB_Append(merge, b, a);
}

// Super node of every node 1..n + 1 from the component rows 1..C (the
// depot is super node C + 1).
void mapSuperNodes(const NodeListTable* components, std::int32_t count, std::int32_t n, std::vector<std::int32_t>& superOf) {
  // The component table rows hold original customer numbers, so this inverts them: a row 2 holding
  // customers 4 and 7 gives superOf[4] = superOf[7] = 2.
  for (std::int32_t c = 1; c <= count; ++c) {
    const NodeListRow& row = components->rows[c];
    for (std::int32_t i = 1; i <= row.primarySize; ++i) superOf[row.primary[i]] = c;
  }
  // The merge graph is searched over customers 1..n only, so the depot is in no component row and
  // gets the number just after the last one.
  superOf[n + 1] = count + 1;
}

// Y over super nodes 1..C + 1 from X: Y[c][c] inside c, Y[c][e] between.
void accumulateShrunkMatrix(const NodeListTable* support, double** x, std::int32_t n, std::int32_t count,
                            const std::vector<std::int32_t>& superOf, double** y) {
  // The same matrix is refilled in each shrinking round with a smaller count, so the block in use
  // must be cleared first. Entries beyond count + 1 keep values of earlier rounds and must not be
  // read.
  for (std::int32_t c = 1; c <= count + 1; ++c)
    for (std::int32_t e = 1; e <= count + 1; ++e) y[c][e] = 0.0;
  for (std::int32_t i = 1; i <= n; ++i) {
    const NodeListRow& row = support->rows[i];
    for (std::int32_t p = 1; p <= row.primarySize; ++p) {
      const std::int32_t j = row.primary[p];
      // Each edge is taken from its lower endpoint only, which counts it once. Depot edges pass
      // the test because n + 1 exceeds every customer, and they end up in row and column count +
      // 1.
      if (j <= i) continue;
      const std::int32_t si = superOf[i];
      const std::int32_t sj = superOf[j];
      y[si][sj] += x[i][j];
      // An edge inside one super node must not be mirrored, or the diagonal would hold twice the
      // inside value. With edges of 0.5 and 1.0 inside c, y[c][c] is 1.5.
      if (si != sj) y[sj][si] += x[i][j];
    }
  }
}

// Pair rule: every pair of open super nodes of value about one is joined.
bool mergeOpenPairs(const NodeListTable* components, std::int32_t count, const std::vector<unsigned char>& open,
                    double** y, NodeListTable* merge) {
  bool any = false;
  for (std::int32_t c = 1; c <= count; ++c) {
    if (!open[c]) continue;
    for (std::int32_t e = c + 1; e <= count; ++e) {
      // Joins only extend the merge graph; y and the components stay as they were until the next
      // round. A chain c - e, e - f of two such pairs therefore becomes one super node of three
      // parts at the next component search.
      if (!open[e] || y[c][e] < 0.999) continue;
      // The merge graph is defined on customers, not on super nodes, so the first customer of each
      // row stands for its whole component.
      joinNodes(merge, components->rows[c].primary[1], components->rows[e].primary[1]);
      any = true;
    }
  }
  return any;
}

// Triangle rule: the first open triple of value about two is joined.
bool mergeFirstTriangle(const NodeListTable* components, std::int32_t count, const std::vector<unsigned char>& open,
                        double** y, NodeListTable* merge) {
  for (std::int32_t c = 1; c <= count; ++c) {
    if (!open[c]) continue;
    for (std::int32_t e = c + 1; e <= count; ++e) {
      if (!open[e] || y[c][e] <= 0.01) continue;
      for (std::int32_t f = e + 1; f <= count; ++f) {
        if (!open[f] || y[c][f] <= 0.01 || y[e][f] <= 0.01) continue;
        // For example, values 0.7, 0.7 and 0.6 add up to 2.0 and join the triple, though none of
        // the three reaches the 0.999 of the pair rule.
        if (y[c][e] + y[c][f] + y[e][f] < 1.999) continue;
        const std::int32_t first = components->rows[c].primary[1];
        joinNodes(merge, components->rows[e].primary[1], first);
        joinNodes(merge, components->rows[f].primary[1], first);
        // One triangle per round: the join changes the values between super nodes, so other
        // triples have to be judged on a freshly accumulated matrix.
        return true;
      }
    }
  }
  return false;
}

// Tight-set rule: a tight earlier set that is still about one route and
// spans several open super nodes is contracted into one.
bool mergeTightSets(const NodeListTable* components, std::int32_t count, const std::vector<unsigned char>& open,
                    const NodeListTable* tightSets, std::int32_t tightCount, const std::vector<double>& tightInside,
                    std::int32_t n, const std::vector<std::int32_t>& superOf, NodeListTable* merge) {
  bool any = false;
  std::vector<std::int32_t> touched;
  std::vector<unsigned char> seen(static_cast<std::size_t>(count) + 2, 0);
  for (std::int32_t t = 1; t <= tightCount; ++t) {
    const NodeListRow& row = tightSets->rows[t];
    // A single path through s customers has inside value s - 1. A set of 4 customers with inside
    // value 2.995 leaves 0.005 and qualifies; with 2.9 it leaves 0.1 and is passed over.
    if (row.primarySize - tightInside[t] - 1.0 > 0.01) continue;
    touched.clear();
    bool allOpen = true;
    for (std::int32_t p = 1; p <= row.primarySize; ++p) {
      const std::int32_t customer = row.primary[p];
      if (customer < 1 || customer > n) continue;
      const std::int32_t s = superOf[customer];
      if (seen[s]) continue;
      seen[s] = 1;
      touched.push_back(s);
      if (!open[s]) allOpen = false;
    }
    // Only the marks this set made are cleared, so the cost follows the size of the set and not
    // the number of super nodes.
    for (std::int32_t s : touched) seen[s] = 0;
    // A set already within one super node has nothing left to join. Reporting it as a merge would
    // make the loop in RCC_Shrink repeat without end, since the component count would no longer
    // fall.
    if (touched.size() < 2 || !allOpen) continue;
    const std::int32_t first = components->rows[touched[0]].primary[1];
    for (std::size_t k = 1; k < touched.size(); ++k) joinNodes(merge, components->rows[touched[k]].primary[1], first);
    any = true;
  }
  return any;
}

// Checks the customer set list[1..size] exactly; adds it as a cut when
// violated by at least `tolerance` (sorting the list ascending) and raises
// *largest. Returns the violation.
double checkCustomerSet(const NodeListTable* support, double** x, std::int32_t n,
                        const rcc_support::CapacityUnits& units, std::int32_t* list, std::int32_t size,
                        double tolerance, double* largest, CutPool* newCuts) {
  // The inequality tested is x(E(S)) <= |S| - k(S). For 5 customers that need 2 trucks and have
  // inside value 3.4, the right-hand side is 3 and the violation 0.4.
  const std::int32_t vehicles = units.vehicleCountOf(list, size, false);
  const double inside = SET_InsideX(support, x, n, nullptr, size, list);
  const double rhs = static_cast<double>(size - vehicles);
  const double violation = inside - rhs;
  *largest = std::max(*largest, violation);
  if (violation >= tolerance) {
    // This reorders the caller's array in place, and only when a cut is added. Callers must not
    // rely on the order of the list after the call.
    SORT_IntsAscending(list, size);
    CUTPOOL_Add(newCuts, kCutRoundedCapacity, 0, size, list, rhs);
  }
  return violation;
}

// Whether the integral support values show a single route through every
// customer whose capacity inequality fails (the one overload the component
// cuts leave alone).
bool allCustomersOverloaded(const NodeListTable* support, double** x, std::int32_t n,
                            const rcc_support::CapacityUnits& units) {
  std::vector<std::int32_t> all(static_cast<std::size_t>(n) + 1, 0);
  for (std::int32_t i = 1; i <= n; ++i) all[i] = i;
  const std::int32_t vehicles = units.vehicleCountOf(all.data(), n, false);
  const double inside = SET_InsideX(support, x, n, nullptr, n, all.data());
  // A single route through all customers has inside value n - 1, so it fails as soon as two trucks
  // are needed: with n = 6 and 2 trucks, 5 - 4 = 1.
  return inside - (n - vehicles) >= 0.01;
}

}  // namespace rcc_separation_detail

// Removes the depot, splits the customers into connected components and tests the capacity
// inequality on each component, on the complement of each and on the union of those without a
// depot edge. Demands and inside values are summed once per component, so the complements and the
// union need only additions and subtractions. Returns the number of records the pool gained; their
// node lists are not sorted here.
std::int32_t RCC_ComponentCuts(NodeListTable* supportGraph, std::int32_t n, const double* demands, double capacity,
                               double** supportMatrix, CutPool* newCuts) {
  using rcc_support::vehicleCount;
  rcc_support::OwnedTable components(n + 1);
  NodeListRow& depotRow = supportGraph->rows[n + 1];
  const std::int32_t depotListSize = depotRow.primarySize;
  // The depot's row is emptied in the caller's graph for the duration of the search, so that
  // customers are not connected merely by sharing the depot. Its size must be restored on every
  // way out, including an exception, because the row is read again below and by later steps of
  // RCC_Separate.
  depotRow.primarySize = 0;
  std::int32_t count = 0;
  try {
    count = GRAPH_Components(supportGraph, components.table, nullptr, n + 1, nullptr, nullptr, nullptr, nullptr);
  } catch (...) {
    depotRow.primarySize = depotListSize;
    throw;
  }
  depotRow.primarySize = depotListSize;
  // One of the components is the depot's, so at least two customer components need a count of 3.
  // With fewer there is no split to exploit.
  if (count <= 2) return 0;

  std::vector<std::int32_t> componentOf(static_cast<std::size_t>(n) + 2, 0);
  std::int32_t depotComponent = 0;
  for (std::int32_t c = 1; c <= count; ++c) {
    const NodeListRow& row = components.table->rows[c];
    for (std::int32_t p = 1; p <= row.primarySize; ++p) componentOf[row.primary[p]] = c;
  }
  depotComponent = componentOf[n + 1];
  std::vector<double> demand(static_cast<std::size_t>(count) + 1, 0.0);
  std::vector<double> inside(static_cast<std::size_t>(count) + 1, 0.0);
  double insideAll = 0.0;
  double demandAll = 0.0;
  for (std::int32_t i = 1; i <= n; ++i) {
    demand[componentOf[i]] += demands[i];
    demandAll += demands[i];
    const NodeListRow& row = supportGraph->rows[i];
    for (std::int32_t p = 1; p <= row.primarySize; ++p) {
      const std::int32_t j = row.primary[p];
      // Depot edges are left out because x(E(S)) covers only edges between customers of the set.
      if (j > i && j <= n) inside[componentOf[i]] += supportMatrix[i][j];
    }
  }
  for (std::int32_t c = 1; c <= count; ++c) insideAll += inside[c];

  const std::int32_t before = newCuts->size;
  std::vector<std::int32_t> list(static_cast<std::size_t>(n) + 1, 0);
  for (std::int32_t c = 1; c <= count; ++c) {
    if (c == depotComponent) continue;
    const NodeListRow& row = components.table->rows[c];
    const std::int32_t size = row.primarySize;
    const std::int32_t k = vehicleCount(demand[c], capacity, true);
    // A component of 4 customers that needs 2 trucks may hold at most 2 inside; an inside value of
    // 3 gives a violation of 1 and a cut.
    if (inside[c] - (size - k) >= 0.01) CUTPOOL_Add(newCuts, kCutRoundedCapacity, 0, size, row.primary, size - k);
    // With only two customer components the complement of one is the other, which this loop tests
    // anyway. Complements add something new from three customer components on.
    if (count >= 4) {
      const std::int32_t kOut = vehicleCount(demandAll - demand[c], capacity, true);
      const std::int32_t rhs = n - size - kOut;
      // No customer edge joins two components, so the inside value of the complement is the total
      // less this component's. With n = 10, a component of 3 and 2 trucks for the rest, the
      // right-hand side is 10 - 3 - 2 = 5.
      if ((insideAll - inside[c]) - rhs >= 0.01) {
        std::int32_t outside = 0;
        for (std::int32_t i = 1; i <= n; ++i)
          if (componentOf[i] != c) list[++outside] = i;
        CUTPOOL_Add(newCuts, kCutRoundedCapacity, 0, outside, list.data(), rhs);
      }
    }
  }

  // Two components with a depot edge and two without, plus the depot's own, make five.
  if (count >= 5) {
    std::vector<unsigned char> attached(static_cast<std::size_t>(count) + 1, 0);
    for (std::int32_t p = 1; p <= depotRow.primarySize; ++p) {
      const std::int32_t j = depotRow.primary[p];
      if (j >= 1 && j <= n) attached[componentOf[j]] = 1;
    }
    std::int32_t attachedCount = 0;
    std::int32_t unattachedCount = 0;
    for (std::int32_t c = 1; c <= count; ++c) {
      if (c == depotComponent) continue;
      if (attached[c]) ++attachedCount;
      else ++unattachedCount;
    }
    // A single unattached component was tested by itself above, and with a single attached one the
    // union is that component's complement, also tested above. Only two or more on both sides give
    // a new set.
    if (attachedCount >= 2 && unattachedCount >= 2) {
      std::int32_t size = 0;
      double unionDemand = 0.0;
      double unionInside = 0.0;
      for (std::int32_t c = 1; c <= count; ++c) {
        if (c == depotComponent || attached[c]) continue;
        const NodeListRow& row = components.table->rows[c];
        for (std::int32_t p = 1; p <= row.primarySize; ++p) list[++size] = row.primary[p];
        unionDemand += demand[c];
        unionInside += inside[c];
      }
      const std::int32_t k = vehicleCount(unionDemand, capacity, true);
      if (unionInside - (size - k) >= 0.01) CUTPOOL_Add(newCuts, kCutRoundedCapacity, 0, size, list.data(), size - k);
    }
  }
  return newCuts->size - before;
}

// Contracts customers into super nodes in rounds: find the components of the merge graph,
// accumulate the matrix over them, then let the first rule that applies add joins. Every repeated
// round follows a join of at least two different super nodes, so the count falls each time and the
// loop ends. On return shrunkMatrix matches the final super nodes, with inside values on its
// diagonal and the depot at index superNodeCount + 1.
void RCC_Shrink(NodeListTable* supportGraph, std::int32_t n, double** supportMatrix, double** shrunkMatrix,
                NodeListTable* tightSets, std::int32_t tightCount, NodeListTable* shrunkGraph, NodeListTable* members,
                std::int32_t* superNodeCount) {
  using namespace rcc_separation_detail;
  OwnedTable merge(n + 1);
  OwnedTable components(n + 1);
  for (std::int32_t i = 1; i <= n; ++i) {
    const NodeListRow& row = supportGraph->rows[i];
    for (std::int32_t p = 1; p <= row.primarySize; ++p) {
      const std::int32_t j = row.primary[p];
      // The bound j <= n keeps depot edges out of the merge graph, so the depot is never
      // contracted with a customer, whatever the value of the edge.
      if (j > i && j <= n && supportMatrix[i][j] >= 0.999) joinNodes(merge.table, i, j);
    }
  }
  // Inside values of the tight sets never change from round to round.
  std::vector<double> tightInside(static_cast<std::size_t>(std::max(tightCount, 0)) + 1, 0.0);
  std::vector<std::int32_t> clipped;
  for (std::int32_t t = 1; t <= tightCount; ++t) {
    const NodeListRow& row = tightSets->rows[t];
    // Set lists are indexed from 1, so slot 0 is a filler and the size passed below is one less
    // than the vector's.
    clipped.assign(1, 0);
    for (std::int32_t p = 1; p <= row.primarySize; ++p)
      if (row.primary[p] >= 1 && row.primary[p] <= n) clipped.push_back(row.primary[p]);
    tightInside[t] = SET_InsideX(supportGraph, supportMatrix, n, nullptr, static_cast<std::int32_t>(clipped.size()) - 1,
                                 clipped.data());
  }

  std::vector<std::int32_t> superOf(static_cast<std::size_t>(n) + 2, 0);
  std::vector<unsigned char> open(static_cast<std::size_t>(n) + 2, 0);
  std::int32_t count = 0;
  for (;;) {
    LTAB_ClearPrimary(components.table);
    count = GRAPH_Components(merge.table, components.table, nullptr, n, nullptr, nullptr, nullptr, nullptr);
    mapSuperNodes(components.table, count, n, superOf);
    accumulateShrunkMatrix(supportGraph, supportMatrix, n, count, superOf, shrunkMatrix);
    // A super node is open while its inside value does not exceed that of a single path, size - 1,
    // by 0.01 or more. Three customers with inside value 2.0 are open (2.01 > 2.0), with 2.5 they
    // are closed, and a single customer is open. The merge rules use open super nodes only.
    for (std::int32_t c = 1; c <= count; ++c)
      open[c] = components.table->rows[c].primarySize - 1 + 0.01 > shrunkMatrix[c][c] ? 1 : 0;
    // The rules run in a fixed order, and each success starts a new round. The triangle rule thus
    // sees a matrix without open pairs of 0.999 or more, and the tight sets are tried only when
    // both other rules find nothing.
    if (mergeOpenPairs(components.table, count, open, shrunkMatrix, merge.table)) continue;
    if (mergeFirstTriangle(components.table, count, open, shrunkMatrix, merge.table)) continue;
    if (tightCount > 0 && mergeTightSets(components.table, count, open, tightSets, tightCount, tightInside, n,
                                         superOf, merge.table))
      continue;
    break;
  }

  LTAB_ClearPrimary(shrunkGraph);
  LTAB_ClearPrimary(members);
  // Both orders of each pair are visited, so the shrunk graph is symmetric and includes the depot
  // as node count + 1. Code that walks its rows has to skip that node when it wants customers
  // only.
  for (std::int32_t c = 1; c <= count + 1; ++c)
    for (std::int32_t e = 1; e <= count + 1; ++e)
      if (e != c && shrunkMatrix[c][e] >= 0.0001) LTAB_Append(shrunkGraph, c, e);
  for (std::int32_t c = 1; c <= count; ++c) {
    const NodeListRow& row = components.table->rows[c];
    LTAB_SetPrimary(members, row.primary, c, row.primarySize);
  }
  const std::int32_t depot[2] = {0, n + 1};
  LTAB_SetPrimary(members, depot, count + 1, 1);
  *superNodeCount = count;
}

// Runs in stages: component cuts, which end the call if there are any; the integrality test;
// shrinking; flow search and greedy growth on super nodes; then, if there is room, the search
// based on earlier cuts. The heuristics only propose sets. A set becomes a cut only after
// checkCustomerSet has evaluated it on the original customers.
void RCC_Separate(std::int32_t n, const double* demands, double capacity, std::int32_t m, const std::int32_t* tails,
                  const std::int32_t* heads, const double* values, const CutPool* earlierCuts, std::int32_t maxCuts,
                  double integralityTolerance, double violationTolerance, unsigned char* integralAndFeasible,
                  double* largestViolation, CutPool* newCuts) {
  using namespace rcc_separation_detail;
  *integralAndFeasible = 0;
  *largestViolation = 0.0;
  const rcc_support::CapacityUnits units(n, demands, capacity);
  if (!units.usable()) return;
  const double* q = units.demands();
  const double cap = units.capacity();

  OwnedTable support;
  OwnedMatrix x;
  x.rows = static_cast<std::uint32_t>(n) + 2;
  GRAPH_SupportGraph(n, m, tails, heads, values, &support.table, &x.matrix);
  // The pool may already hold records on entry. Those from this slot on belong to this call, which
  // the component branch and the final feasibility check both rely on.
  const std::int32_t before = newCuts->size;

  // Overloaded components, their complements and the union of the free
  // components settle the call.
  if (RCC_ComponentCuts(support.table, n, q, cap, x.matrix, newCuts) > 0) {
    // The component cuts arrive unsorted and without a reported violation, so both are supplied
    // here. The integral flag stays 0 on this path, as a capacity inequality is known to fail.
    for (std::int32_t slot = before; slot < newCuts->size; ++slot) {
      CutRecord* record = newCuts->slots[slot];
      SORT_IntsAscending(record->nodeList, record->nodeListSize);
      const std::int32_t k = units.vehicleCountOf(record->nodeList, record->nodeListSize, false);
      const double inside = SET_InsideX(support.table, x.matrix, n, nullptr, record->nodeListSize, record->nodeList);
      *largestViolation = std::max(*largestViolation, inside - (record->nodeListSize - k));
    }
    return;
  }

  const double eps = integralityTolerance;
  bool integral = true;
  for (std::int32_t i = 1; i <= n && integral; ++i) {
    const NodeListRow& row = support.table->rows[i];
    for (std::int32_t p = 1; p <= row.primarySize; ++p) {
      const std::int32_t j = row.primary[p];
      if (j < i) continue;
      const double v = x.matrix[i][j];
      // Values within the tolerance of 0, 1 or 2 count as integral; 2 is the value of a depot edge
      // used by a route with one customer. With a tolerance of 0.01, 0.5 fails and 1.995 passes.
      if ((eps <= v && v <= 1.0 - eps) || (1.0 + eps <= v && v <= 2.0 - eps)) {
        integral = false;
        break;
      }
    }
  }
  // One component through all customers escapes the component cuts; an
  // integral solution is only reported feasible when that route fits.
  if (integral && !allCustomersOverloaded(support.table, x.matrix, n, units)) *integralAndFeasible = 1;

  // Keeps the tables at one row or more even when maxCuts is zero or negative.
  const std::int32_t rows = std::max(maxCuts, 1);
  OwnedTable tight;
  std::int32_t tightCount = 0;
  if (earlierCuts != nullptr) CUTPOOL_TightCapacitySets(earlierCuts, &tight.table, &tightCount);
  OwnedTable shrunk(n + 1);
  OwnedTable members(n + 1);
  OwnedMatrix y(static_cast<std::uint32_t>(n) + 2, static_cast<std::uint32_t>(n) + 2);
  std::int32_t superCount = 0;
  RCC_Shrink(support.table, n, x.matrix, y.matrix, tight.table, tightCount, shrunk.table, members.table, &superCount);
  LTAB_Free(&tight.table);

  std::vector<double> w(static_cast<std::size_t>(n) + 2, 0.0);
  std::vector<std::int32_t> b(static_cast<std::size_t>(n) + 2, 0);
  std::vector<double> d(static_cast<std::size_t>(n) + 2, 0.0);
  // Each super node carries its customer count, its inside value and its total demand, which is
  // what the heuristics need to evaluate a capacity inequality without going back to the
  // customers. Demands come from units, to agree with the capacity passed beside them.
  for (std::int32_t c = 1; c <= superCount; ++c) {
    const NodeListRow& row = members.table->rows[c];
    b[c] = row.primarySize;
    d[c] = y.matrix[c][c];
    for (std::int32_t p = 1; p <= row.primarySize; ++p) w[c] += q[row.primary[p]];
  }

  OwnedTable found(rows);
  std::int32_t foundCount = 0;
  // The flow search is given half of the limit, for example 3 when maxCuts is 7, while the greedy
  // growth below gets the full limit and continues from the same count.
  RCC_FlowSearch(shrunk.table, superCount, w.data(), cap, b.data(), y.matrix, maxCuts / 2, 3, &foundCount,
                 found.table);
  for (std::int32_t r = 1; r <= foundCount; ++r) {
    const NodeListRow& row = found.table->rows[r];
    std::int32_t signature[2] = {0, 0};
    // The sum of the super node numbers does not depend on their order, so equal sets have equal
    // signatures: {2, 5, 7} and {7, 2, 5} both give 14.
    for (std::int32_t p = 1; p <= row.primarySize; ++p) signature[1] += row.primary[p];
    LTAB_SetSecondary(found.table, signature, r, 1);
  }
  {
    OwnedTable sequences;
    // The growth starts with the flow sets as its earlier sequences, hence the copy and the count
    // taken from foundCount. The table is then enlarged by one row per super node. It is needed
    // only for this step, so it lives in its own block.
    LTAB_Copy(found.table, &sequences.table);
    LTAB_Resize(sequences.table, rows + superCount);
    std::int32_t sequenceCount = foundCount;
    RCC_GreedyGrow(shrunk.table, superCount, w.data(), cap, b.data(), d.data(), y.matrix, &foundCount, &sequenceCount,
                   found.table, sequences.table, maxCuts);
  }

  // Exact check of every super-node set on the customers.
  OwnedTable customerSets(rows);
  std::vector<std::int32_t> customers(static_cast<std::size_t>(n) + 1, 0);
  for (std::int32_t r = 1; r <= foundCount; ++r) {
    const NodeListRow& row = found.table->rows[r];
    std::int32_t size = 0;
    for (std::int32_t p = 1; p <= row.primarySize; ++p) {
      const NodeListRow& member = members.table->rows[row.primary[p]];
      // Replaces each super node by its customers. Super nodes are disjoint, so no customer is
      // listed twice and n slots suffice.
      for (std::int32_t t = 1; t <= member.primarySize; ++t) customers[++size] = member.primary[t];
    }
    checkCustomerSet(support.table, x.matrix, n, units, customers.data(), size, violationTolerance, largestViolation,
                     newCuts);
    // Every set is stored, violated or not, under the row number it has in found. Rows
    // 1..foundCount are thus filled when the pool search receives the table along with that count.
    LTAB_StoreSet(customerSets.table, r, size, customers.data(), false);
  }
  if (foundCount < maxCuts && earlierCuts != nullptr) {
    std::int32_t setCount = foundCount;
    RCC_PoolSetSearch(shrunk.table, n, superCount, w.data(), cap, b.data(), d.data(), members.table, y.matrix,
                      violationTolerance, earlierCuts, &setCount, maxCuts, customerSets.table);
    // Rows up to foundCount were checked in the loop above; starting there again would add their
    // cuts a second time.
    for (std::int32_t r = foundCount + 1; r <= setCount; ++r) {
      const NodeListRow& row = customerSets.table->rows[r];
      // The check may sort the list it is given, so it works on a copy and the row in the table
      // keeps its order.
      for (std::int32_t p = 1; p <= row.primarySize; ++p) customers[p] = row.primary[p];
      checkCustomerSet(support.table, x.matrix, n, units, customers.data(), row.primarySize, violationTolerance,
                       largestViolation, newCuts);
    }
  }
  // A violated set contradicts a feasible integral solution.
  if (newCuts->size > before) *integralAndFeasible = 0;
}

}  // namespace vorlan
