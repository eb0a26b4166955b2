// Comb separation: shrinking, handle candidates, two-node teeth along the
// handle's boundary grown greedily, a shrunk estimate of the violation and
// an exact check on the customers; blossom handles only when that finds
// nothing.
//
// The heuristic follows the comb separation of Lysgaard, Letchford and
// Eglese ("A new branch-and-cut algorithm for the capacitated vehicle
// routing problem", Math. Programming 100, 2004). Whatever the heuristics
// choose, a comb becomes a cut only after its right-hand side has been
// recounted on the customers, found odd, and its teeth found to meet on one
// side of the handle at most, so that every cut is valid.
#include "routing/capcuts/CombSeparation.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "routing/capcuts/CombTeeth.h"
#include "routing/capcuts/CutPool.h"
#include "routing/capcuts/GraphUtilities.h"
#include "routing/capcuts/NodeListTable.h"
#include "routing/capcuts/SeparationSupport.h"

namespace vorlan {

namespace comb_separation_detail {

using rcc_support::OwnedTable;

// Owns the pool for the lifetime of a scope. Copying is deleted because the destructor frees the
// pool, and a copy would free the same one a second time.
struct OwnedPool {
  CutPool* pool = nullptr;
  explicit OwnedPool(std::int32_t dimension) { CUTPOOL_Create(&pool, dimension); }
  OwnedPool(const OwnedPool&) = delete;
  OwnedPool& operator=(const OwnedPool&) = delete;
  ~OwnedPool() { CUTPOOL_Free(&pool); }
};

// Both ends of the interval count as inside, so with tolerance 0.01 the values 0.99 and 1.01 are
// meant to match a target of 1, up to rounding.
bool within(double value, double target, double tolerance) {
  return target - tolerance <= value && value <= target + tolerance;
}

void joinNodes(NodeListTable* merge, std::int32_t a, std::int32_t b) {
  LTAB_Append(merge, a, b);
  LTAB_Append(merge, b, a);
}

// Components of the merge graph with their demands and the support values
// between them (Y[c][c] inside c).
struct ComponentView {
  std::int32_t count = 0;
  // Number of the component that holds node n + 1. Merges never pick this component as a partner,
  // so the depot stays alone in it and serves only to confirm merges of others.
  std::int32_t depot = 0;
  std::vector<std::int32_t> componentOf;
  std::vector<double> demand;
  // Symmetric between different components, while the diagonal counts each edge inside a component
  // once.
  std::vector<std::vector<double>> y;
};

// Rebuilds the view from scratch for the present components. Edges are read from the row of their
// smaller endpoint, so the loop over the customers also meets the depot edges (the depot is n + 1)
// and never reads a demand for the depot. Example: an edge 2-5 of value 0.4 between components 1
// and 3 adds 0.4 to y[1][3] and to y[3][1]; with both ends in component 1 it adds 0.4 once to
// y[1][1].
void viewComponents(const NodeListTable* support, std::int32_t n, const double* demands, double* const* x,
                    const NodeListTable* components, std::int32_t count, ComponentView& view) {
  view.count = count;
  view.componentOf.assign(static_cast<std::size_t>(n) + 2, 0);
  for (std::int32_t c = 1; c <= count; ++c) {
    const NodeListRow& row = components->rows[c];
    for (std::int32_t p = 1; p <= row.primarySize; ++p) view.componentOf[row.primary[p]] = c;
  }
  view.depot = view.componentOf[n + 1];
  view.demand.assign(static_cast<std::size_t>(count) + 1, 0.0);
  view.y.assign(static_cast<std::size_t>(count) + 1, std::vector<double>(static_cast<std::size_t>(count) + 1, 0.0));
  // Stamped with the row number i instead of a flag, so it needs no clearing between rows; 0 is
  // free because rows start at 1.
  std::vector<std::int32_t> seen(static_cast<std::size_t>(n) + 2, 0);
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::int32_t ci = view.componentOf[i];
    view.demand[ci] += demands[i];
    const NodeListRow& row = support->rows[i];
    for (std::int32_t p = 1; p <= row.primarySize; ++p) {
      const std::int32_t j = row.primary[p];
      if (j <= i || j > n + 1 || seen[j] == i) continue;  // a repeated edge counts once
      seen[j] = i;
      const std::int32_t cj = view.componentOf[j];
      view.y[ci][cj] += x[i][j];
      if (ci != cj) view.y[cj][ci] += x[i][j];
    }
  }
}

// Whether component l may confirm a merge of components of the given
// demand: any customer component, the depot only when tight and the merged
// demand stays below the least route load.
bool mayConfirm(const ComponentView& view, std::int32_t l, bool depotTight, double demand, double minimumRouteLoad) {
  // The demand test is strict: with a least route load of 40, a merged demand of 35 lets a tight
  // depot confirm and 40 does not.
  return l != view.depot || (depotTight && demand < minimumRouteLoad);
}

// Looks for customer components j and w with value 1 between them and a third component l with
// value 1 to the two together, so that the three hold a value of 2 between them. Example: y[j][w]
// = 1, y[j][l] = 0.6 and y[w][l] = 0.4 merge j and w, but not l. It returns at the first hit
// because the merge makes the view out of date; the caller must rebuild it before searching again.
bool mergeFirstPair(const ComponentView& view, const NodeListTable* components, bool depotTight,
                    double minimumRouteLoad, double eps, NodeListTable* merge) {
  const std::int32_t count = view.count;
  for (std::int32_t j = 1; j <= count; ++j) {
    if (j == view.depot) continue;
    for (std::int32_t w = j + 1; w <= count; ++w) {
      if (w == view.depot || !within(view.y[j][w], 1.0, eps)) continue;
      const double demand = view.demand[j] + view.demand[w];
      for (std::int32_t l = 1; l <= count; ++l) {
        if (l == j || l == w || !within(view.y[j][l] + view.y[w][l], 1.0, eps)) continue;
        if (!mayConfirm(view, l, depotTight, demand, minimumRouteLoad)) continue;
        // One member of each side is enough, since the members of a component are already
        // connected in the merge graph.
        joinNodes(merge, components->rows[j].primary[1], components->rows[w].primary[1]);
        return true;
      }
    }
  }
  return false;
}

// The same idea for three customer components: value 2 among them and value 1 from them to a
// fourth. Example: 0.7 + 0.7 + 0.6 inside, and 0.5 + 0.2 + 0.3 to l, merge i, k and w. As with
// pairs, one merge ends the search because the view no longer fits.
bool mergeFirstTriangle(const ComponentView& view, const NodeListTable* components, bool depotTight,
                        double minimumRouteLoad, double eps, NodeListTable* merge) {
  const std::int32_t count = view.count;
  const auto& y = view.y;
  for (std::int32_t i = 1; i <= count; ++i) {
    if (i == view.depot) continue;
    for (std::int32_t k = i + 1; k <= count; ++k) {
      if (k == view.depot || y[i][k] < eps) continue;
      for (std::int32_t w = k + 1; w <= count; ++w) {
        // All three pairs must carry some value. Values of 1, 1 and 0 also add up to 2 but are
        // passed over here.
        if (w == view.depot || y[i][w] < eps || y[k][w] < eps) continue;
        if (!within(y[i][k] + y[i][w] + y[k][w], 2.0, eps)) continue;
        const double demand = view.demand[i] + view.demand[k] + view.demand[w];
        for (std::int32_t l = 1; l <= count; ++l) {
          if (l == i || l == k || l == w || !within(y[i][l] + y[k][l] + y[w][l], 1.0, eps)) continue;
          if (!mayConfirm(view, l, depotTight, demand, minimumRouteLoad)) continue;
          const std::int32_t first = components->rows[i].primary[1];
          joinNodes(merge, components->rows[k].primary[1], first);
          joinNodes(merge, components->rows[w].primary[1], first);
          return true;
        }
      }
    }
  }
  return false;
}

// Positions 1..k of key ordered by descending key.
std::vector<std::int32_t> orderDescending(const std::vector<double>& key) {
  // Slot 0 is a placeholder on both sides and stays out of the sort. Example: keys {0, 0.3, 0.9,
  // 0.5} give the order {0, 2, 3, 1}.
  std::vector<std::int32_t> index(key.size(), 0);
  for (std::size_t e = 1; e < key.size(); ++e) index[e] = static_cast<std::int32_t>(e);
  SORT_IndexByKeyDescending(index.data(), key.data(), static_cast<std::int32_t>(key.size()) - 1);
  return index;
}

// The comb search's state for evaluating one handle with its teeth.
class CombEvaluator {
 public:
  CombEvaluator(const NodeListTable* support, std::int32_t n, double* const* x, const double* demands, double capacity,
                const CombShrinkResult& shrink, const CombShrunkGraph& graph, std::int32_t maxCuts, double eps,
                CutPool* pool)
      : support_(support),
        n_(n),
        x_(x),
        demands_(demands),
        capacity_(capacity),
        shrink_(shrink),
        graph_(graph),
        maxCuts_(maxCuts),
        eps_(eps),
        pool_(pool),
        handle_(static_cast<std::size_t>(shrink.superNodes) + 1, 0) {}

  // Marks the handle's super nodes and computes x(delta(H)) on the shrunk
  // graph.
  void setHandle(const std::int32_t* nodes, std::int32_t size) {
    // Flags of the previous handle must go first, because one evaluator serves all handles in
    // turn. The input list is 1-based, while handleNodes_ is 0-based.
    std::fill(handle_.begin(), handle_.end(), 0);
    handleNodes_.assign(nodes + 1, nodes + 1 + size);
    for (std::int32_t v : handleNodes_) handle_[v] = 1;
    // The sum runs over all super nodes outside the handle, the depot's included.
    handleBoundary_ = 0.0;
    for (std::int32_t v : handleNodes_)
      for (std::int32_t u = 1; u <= shrink_.superNodes; ++u)
        if (!handle_[u]) handleBoundary_ += shrink_.shrunk[v][u];
  }

  // The pointer stays valid for the evaluator's life since the vector is never resized, but its
  // contents change with each setHandle.
  const unsigned char* handle() const { return handle_.data(); }
  double handleBoundary() const { return handleBoundary_; }
  bool done() const { return cuts_ >= maxCuts_; }
  std::int32_t cuts() const { return cuts_; }
  double largestViolation() const { return largest_; }

  // Grows the teeth, estimates the comb on the shrunk graph and, when it
  // may be violated, checks it on the customers and adds it. Returns
  // whether a cut was added.
  bool evaluate(CombTeethTable& teeth) {
    // setHandle must have run for the handle these teeth belong to, as its flags and boundary are
    // read here. The teeth are passed on to be reshaped, so a caller needs a fresh table for each
    // handle.
    const std::int32_t t = teeth.count;
    // The comb is violated when sumC + 1 exceeds sumB plus the handle's boundary. With a gain c -
    // b of at most one per tooth, a boundary of t + 1 rules that out, for instance 4 with three
    // teeth.
    if (t < 3 || handleBoundary_ >= t + 1) return false;
    std::int32_t sumC = 0;
    double sumB = 0.0;
    for (std::int32_t j = 1; j <= t; ++j) {
      double b = 0.0;
      std::int32_t c = 0;
      COMB_ShapeTooth(graph_, handle_.data(), teeth, j, &b, &c);
      // Example: with t = 3 and a boundary of 3.2, a first tooth with c = 2 and b = 1.9 gives 2.2
      // >= 2 + 0.1, and the comb is dropped before the other two teeth are shaped.
      sumC += c;
      sumB += b;
      // Even a gain of one per remaining tooth cannot make it violated.
      if (handleBoundary_ - 1.0 >= (t - j) + (sumC - sumB)) return false;
    }
    // The last pass of the loop has already compared the full sums without a tolerance; this adds
    // the odd parity and a margin of eps. Example: sumC = 7, sumB = 5.0 and a boundary of 2.8
    // compare 8 - eps with 7.8 and go on to the exact check.
    if (sumC % 2 == 0 || !(sumC + 1 - eps_ > sumB + handleBoundary_)) return false;
    return checkOnCustomers(teeth);
  }

 private:
  // Expands the super nodes of the handle and teeth into their original nodes and recounts both
  // sides there. The cut reaches the pool only from here, so the shrunk estimate never decides
  // alone.
  bool checkOnCustomers(const CombTeethTable& teeth) {
    const std::int32_t t = teeth.count;
    // The braces make one element of value 0, the unused slot that keeps the list 1-based; the
    // nodes follow from index 1.
    std::vector<std::int32_t> handle{0};
    for (std::int32_t v : handleNodes_)
      handle.insert(handle.end(), shrink_.members[v].begin(), shrink_.members[v].end());
    // The list starts with t header entries, entry j being the index at which the nodes of tooth j
    // begin. Example: three teeth of 2, 2 and 3 nodes have headers 4, 6 and 8 and nodes in 4..10,
    // so extensionSize is 10. A tooth ends just before the next one starts, the last one at
    // extensionSize.
    std::vector<std::int32_t> extension(static_cast<std::size_t>(t) + 1, 0);
    for (std::int32_t j = 1; j <= t; ++j) {
      extension[j] = static_cast<std::int32_t>(extension.size());
      for (std::int32_t v : teeth.members[j])
        extension.insert(extension.end(), shrink_.members[v].begin(), shrink_.members[v].end());
    }
    const auto handleSize = static_cast<std::int32_t>(handle.size()) - 1;
    const auto extensionSize = static_cast<std::int32_t>(extension.size()) - 1;
    const std::int32_t vehicles =
        COMB_RightHandSide(n_, t, demands_, capacity_, handle.data(), handleSize, extension.data(), extensionSize);
    // The rounding to N + 1 needs an odd N; teeth meeting on both sides of
    // the handle could share a handle edge between their parts.
    if (vehicles % 2 == 0 || !teethMeetOnOneSide(teeth)) return false;
    const double left =
        COMB_CrossingSum(support_, n_, x_, t, handle.data(), handleSize, extension.data(), extensionSize);
    // An odd count of 7 gives a right-hand side of 8.
    const double right = 1.0 + vehicles;
    if (!(left < right - eps_)) return false;
    CUTPOOL_AddWithExtension(pool_, kCutComb, t, handleSize, handle.data(), extensionSize, extension.data(), right);
    // The counter behind done() and the largest violation change only for a cut that passed every
    // check, so they describe added cuts alone.
    largest_ = std::max(largest_, right - left);
    ++cuts_;
    return true;
  }

  // Compares every pair of teeth and fails when one pair shares a super node inside the handle and
  // another outside it. Example: with 2 in the handle and 7 outside, teeth {2, 7, 9} and {2, 7}
  // fail, while {2, 7} and {7, 9} pass. Testing super nodes is enough because the handle and the
  // teeth are unions of whole super nodes.
  bool teethMeetOnOneSide(const CombTeethTable& teeth) const {
    for (std::int32_t i = 1; i <= teeth.count; ++i)
      for (std::int32_t k = i + 1; k <= teeth.count; ++k) {
        bool inside = false;
        bool outside = false;
        for (std::int32_t v : teeth.members[i]) {
          if (!teeth.contains(k, v)) continue;
          if (handle_[v])
            inside = true;
          else
            outside = true;
        }
        if (inside && outside) return false;
      }
    return true;
  }

  const NodeListTable* support_;
  std::int32_t n_;
  double* const* x_;
  const double* demands_;
  double capacity_;
  // Held by reference like graph_, so both objects must outlive the evaluator.
  const CombShrinkResult& shrink_;
  const CombShrunkGraph& graph_;
  std::int32_t maxCuts_;
  double eps_;
  CutPool* pool_;
  std::vector<unsigned char> handle_;
  std::vector<std::int32_t> handleNodes_;
  double handleBoundary_ = 0.0;
  std::int32_t cuts_ = 0;
  double largest_ = 0.0;
};

// Teeth from the tooth edges (by descending value) that cross the handle:
// an odd number of at least 3, cut short at weak edges.
void scanTeeth(const std::vector<std::int32_t>& order, const std::vector<std::int32_t>& tails,
               const std::vector<std::int32_t>& heads, const std::vector<double>& keys, const unsigned char* handle,
               CombTeethTable& teeth) {
  std::vector<std::int32_t> chosen;
  // Slot 0 of the order is the placeholder, hence the start at 1.
  for (std::size_t p = 1; p < order.size(); ++p) {
    const std::int32_t e = order[p];
    const auto t = static_cast<std::int32_t>(chosen.size());
    // Stopping is allowed only at an odd count. With an even count the scan goes on, even over
    // weak edges, to find a partner for the last tooth.
    if (t >= 3 && t % 2 == 1 && keys[e] <= 0.5) break;
    // An edge with both ends on the same side of the handle cannot be a tooth.
    if ((handle[tails[e]] != 0) == (handle[heads[e]] != 0)) continue;
    chosen.push_back(e);
    const auto now = static_cast<std::int32_t>(chosen.size());
    // Beyond three, teeth come in pairs that must be worth more than 1 together. Example: 0.9,
    // 0.8, 0.6 are followed by 0.55 and 0.4; the pair sums to 0.95, so both are taken back and
    // three teeth remain.
    if (now > 3 && now % 2 == 1 && keys[chosen[now - 1]] + keys[chosen[now - 2]] <= 1.0) {
      chosen.resize(chosen.size() - 2);
      break;
    }
  }
  // The edges may run out at an even count; the weakest tooth is then dropped, turning four into
  // three. Fewer than three teeth are left as they are and rejected by evaluate.
  if (chosen.size() > 3 && chosen.size() % 2 == 0) chosen.pop_back();
  for (std::int32_t e : chosen) teeth.add({tails[e], heads[e]});
}

}  // namespace comb_separation_detail

// Repeats a single merge and a full recount until neither rule applies. It ends because each merge
// joins at least two customer components and nothing is ever split. Triangles are tried only when
// no pair fits. The last pass merges nothing, so the view and the component table agree when the
// result is built from them.
void COMB_Shrink(const NodeListTable* supportGraph, std::int32_t n, const double* demands, double minimumRouteLoad,
                 bool depotTight, double* const* supportMatrix, double tolerance, CombShrinkResult* result) {
  using namespace comb_separation_detail;
  OwnedTable merge(n + 1);
  OwnedTable components(n + 1);
  ComponentView view;
  for (;;) {
    // The component rows are filled anew in each pass; those of the pass before must not remain.
    LTAB_ClearPrimary(components.table);
    const std::int32_t count =
        GRAPH_Components(merge.table, components.table, nullptr, n + 1, nullptr, nullptr, nullptr, nullptr);
    viewComponents(supportGraph, n, demands, supportMatrix, components.table, count, view);
    if (mergeFirstPair(view, components.table, depotTight, minimumRouteLoad, tolerance, merge.table)) continue;
    if (mergeFirstTriangle(view, components.table, depotTight, minimumRouteLoad, tolerance, merge.table)) continue;
    break;
  }

  // Customer components keep their order as super nodes 1..S - 1.
  const std::int32_t superNodes = view.count;
  // Renumbers the components so that the depot comes last. Example: with four components and the
  // depot in number 2, components 1, 3 and 4 become super nodes 1, 2 and 3, and component 2
  // becomes super node 4.
  std::vector<std::int32_t> superOfComponent(static_cast<std::size_t>(view.count) + 1, 0);
  std::int32_t next = 0;
  for (std::int32_t c = 1; c <= view.count; ++c)
    if (c != view.depot) superOfComponent[c] = ++next;
  superOfComponent[view.depot] = superNodes;
  const auto size = static_cast<std::size_t>(superNodes) + 1;
  result->superNodes = superNodes;
  result->superNodeOf.assign(static_cast<std::size_t>(n) + 2, 0);
  result->members.assign(size, {});
  result->demands.assign(size, 0.0);
  result->boundary.assign(size, 0.0);
  result->shrunk.assign(size, std::vector<double>(size, 0.0));
  for (std::int32_t c = 1; c <= view.count; ++c) {
    const std::int32_t v = superOfComponent[c];
    const NodeListRow& row = components.table->rows[c];
    // Members are stored 0-based, unlike the table rows they come from, so they can be walked with
    // plain iterators.
    result->members[v].assign(row.primary + 1, row.primary + 1 + row.primarySize);
    for (std::int32_t p = 1; p <= row.primarySize; ++p) result->superNodeOf[row.primary[p]] = v;
    result->demands[v] = view.demand[c];
    for (std::int32_t e = 1; e <= view.count; ++e) result->shrunk[v][superOfComponent[e]] = view.y[c][e];
  }
  // The boundary is the row sum without the diagonal, since the diagonal holds value inside the
  // super node.
  for (std::int32_t v = 1; v <= superNodes; ++v)
    for (std::int32_t u = 1; u <= superNodes; ++u)
      if (u != v) result->boundary[v] += result->shrunk[v][u];
}

// Builds candidates in two passes over the same edge order. The first joins groups of super nodes
// edge by edge and stores each joined group; the second adds the edges to a growing graph and
// stores the block that each new edge lies in. The depot's super node is left out, so no handle
// contains it.
void COMB_Handles(const NodeListTable* superGraph, std::int32_t s, const double* const* shrunk, NodeListTable* handles,
                  std::int32_t limit, std::int32_t* count) {
  std::vector<std::int32_t> tails{0};
  std::vector<std::int32_t> heads{0};
  std::vector<double> keys{0.0};
  for (std::int32_t v = 1; v <= s; ++v) {
    const NodeListRow& row = superGraph->rows[v];
    for (std::int32_t p = 1; p <= row.primarySize; ++p) {
      const std::int32_t u = row.primary[p];
      if (u <= v || u > s) continue;
      tails.push_back(v);
      heads.push_back(u);
      // The key is the distance from 0.5, so the most fractional edges come first: 0.45 has key
      // 0.05 and goes ahead of 0.9 with key 0.4.
      keys.push_back(std::fabs(shrunk[v][u] - 0.5));
    }
  }
  const auto edges = static_cast<std::int32_t>(keys.size()) - 1;
  std::vector<std::int32_t> order(keys.size(), 0);
  for (std::int32_t e = 1; e <= edges; ++e) order[e] = e;
  SORT_IndexByKeyAscending(order.data(), keys.data(), edges);

  std::int32_t found = 0;
  std::vector<std::int32_t> label(static_cast<std::size_t>(s) + 1, 0);
  for (std::int32_t v = 1; v <= s; ++v) label[v] = v;
  std::vector<std::int32_t> group{0};
  for (std::int32_t p = 1; p <= edges && found < limit; ++p) {
    const std::int32_t e = order[p];
    const std::int32_t from = label[tails[e]];
    const std::int32_t to = label[heads[e]];
    if (from == to) continue;
    group.assign(1, 0);
    // The relabelling must come before the test for the group, or the nodes that carried the old
    // label would be missing from it.
    for (std::int32_t v = 1; v <= s; ++v) {
      if (label[v] == from) label[v] = to;
      if (label[v] == to) group.push_back(v);
    }
    // Slot 0 is the placeholder, so this asks for at least three super nodes. No search for
    // duplicates is needed here: each joined group is larger than the groups it came from and
    // disjoint from the others.
    if (group.size() > 3)
      LTAB_StoreSet(handles, ++found, static_cast<std::int32_t>(group.size()) - 1, group.data(), false);
  }

  rcc_support::OwnedTable grown(s);
  rcc_support::OwnedTable blocks(s);
  std::vector<unsigned char> flags(static_cast<std::size_t>(s) + 1, 0);
  for (std::int32_t p = 1; p <= edges && found < limit; ++p) {
    const std::int32_t e = order[p];
    // Edges enter one at a time and the blocks are recomputed after each, so every stage of the
    // growth can offer a handle.
    comb_separation_detail::joinNodes(grown.table, tails[e], heads[e]);
    LTAB_ClearPrimary(blocks.table);
    const std::int32_t blockCount = GRAPH_Blocks(grown.table, blocks.table, s, nullptr);
    for (std::int32_t b = 1; b <= blockCount; ++b) {
      const NodeListRow& row = blocks.table->rows[b];
      if (row.primarySize <= 2) continue;
      const std::int32_t* first = row.primary + 1;
      const std::int32_t* last = row.primary + 1 + row.primarySize;
      // Only the block holding both ends of the new edge is of interest. Two nodes share at most
      // one block, which is why the loop can stop after it. If the new edge is a bridge, its block
      // has two nodes and gives no handle.
      if (std::find(first, last, tails[e]) == last || std::find(first, last, heads[e]) == last) continue;
      std::int32_t sum = 0;
      for (const std::int32_t* v = first; v != last; ++v) {
        flags[*v] = 1;
        sum += *v;
      }
      // The search also covers the groups of the first pass. The flags are cleared right after it,
      // whether or not the set is stored, because the next block reuses them.
      const bool stored = LTAB_HasSet(handles, found, flags.data(), 1, row.primarySize, sum);
      for (const std::int32_t* v = first; v != last; ++v) flags[*v] = 0;
      if (!stored) LTAB_StoreSet(handles, ++found, row.primarySize, row.primary, false);
      break;
    }
  }
  *count = found;
}

void COMB_Search(const NodeListTable* supportGraph, std::int32_t n, double capacity, const double* demands,
                 double minimumRouteLoad, double* const* supportMatrix, std::int32_t maxCuts, double tolerance,
                 double* largestViolation, CutPool* newCuts) {
  using namespace comb_separation_detail;
  *largestViolation = 0.0;
  // Written as a negated comparison so that a NaN capacity is turned away too.
  if (maxCuts <= 0 || n < 1 || !(capacity > 0.0)) return;
  const double eps = tolerance;
  double total = 0.0;
  for (std::int32_t i = 1; i <= n; ++i) total += demands[i];
  // The fewest vehicles the demand needs; a depot of that degree is tight.
  double minVehicles =
      std::isinf(capacity) ? (total > 0.0 ? 1.0 : 0.0) : std::max(0.0, std::ceil(total / capacity) - 1.0);
  while (minVehicles * capacity < total) minVehicles += 1.0;
  double depotDegree = 0.0;
  for (std::int32_t j = 1; j <= n; ++j) depotDegree += supportMatrix[n + 1][j];
  // Each vehicle uses two depot edges. Example: a total demand of 250 and capacity 100 start at
  // ceil(2.5) - 1 = 2, are raised to 3 because 200 < 250, and make the depot tight up to a degree
  // of 6 + eps.
  const bool depotTight = depotDegree <= 2.0 * minVehicles + eps;

  CombShrinkResult shrink;
  COMB_Shrink(supportGraph, n, demands, minimumRouteLoad, depotTight, supportMatrix, eps, &shrink);
  const std::int32_t superNodes = shrink.superNodes;
  const std::int32_t s = superNodes - 1;
  const auto& w = shrink.demands;
  std::vector<const double*> rows(static_cast<std::size_t>(superNodes) + 1, nullptr);
  // The rows point into shrink, which must not be resized while the graph or the evaluator is in
  // use.
  for (std::int32_t v = 1; v <= superNodes; ++v) rows[v] = shrink.shrunk[v].data();
  // Only pairs with a value of at least eps become edges, entered in the rows of both ends.
  // Smaller values stay in the matrix and still count in the boundaries.
  OwnedTable superGraph(superNodes);
  for (std::int32_t v = 1; v <= superNodes; ++v)
    for (std::int32_t u = 1; u <= superNodes; ++u)
      if (u != v && shrink.shrunk[v][u] >= eps) LTAB_Append(superGraph.table, v, u);

  CombShrunkGraph graph;
  graph.superGraph = superGraph.table;
  graph.customerSuperNodes = s;
  graph.demands = w.data();
  graph.totalDemand = total;
  graph.capacity = capacity;
  graph.boundary = shrink.boundary.data();
  graph.shrunk = rows.data();
  graph.tolerance = eps;

  // The first pass of COMB_Handles makes at most s - 1 joins, so this limit leaves room for the
  // block handles as well.
  const std::int32_t limit = 2 * s;
  OwnedTable handles(std::max(limit, 1));
  std::int32_t handleCount = 0;
  COMB_Handles(superGraph.table, s, rows.data(), handles.table, limit, &handleCount);

  // Tooth edges, strongest first.
  std::vector<std::int32_t> tails{0};
  std::vector<std::int32_t> heads{0};
  std::vector<double> keys{0.0};
  for (std::int32_t v = 1; v <= s; ++v) {
    const NodeListRow& row = superGraph.table->rows[v];
    for (std::int32_t p = 1; p <= row.primarySize; ++p) {
      const std::int32_t u = row.primary[p];
      // A customer pair must fit in one vehicle: demands 60 and 50 with capacity 100 are left out.
      // A depot edge counts only when the depot is tight and the super node is too light for a
      // route of its own. The test u > v takes each customer pair once.
      const bool keep =
          (u > v && u <= s && w[v] + w[u] <= capacity) || (u == superNodes && w[v] < minimumRouteLoad && depotTight);
      if (!keep) continue;
      tails.push_back(v);
      heads.push_back(u);
      keys.push_back(shrink.shrunk[v][u]);
    }
  }
  const std::vector<std::int32_t> order = orderDescending(keys);

  CombEvaluator evaluator(supportGraph, n, supportMatrix, demands, capacity, shrink, graph, maxCuts, eps, newCuts);
  for (std::int32_t h = 1; h <= handleCount && !evaluator.done(); ++h) {
    const NodeListRow& row = handles.table->rows[h];
    evaluator.setHandle(row.primary, row.primarySize);
    // Teeth are built afresh for each handle, since evaluate changes them. The edge list is
    // shared, and only the choice of crossing edges depends on the handle.
    CombTeethTable teeth(superNodes, static_cast<std::int32_t>(keys.size()));
    scanTeeth(order, tails, heads, keys, evaluator.handle(), teeth);
    evaluator.evaluate(teeth);
  }

  if (evaluator.cuts() == 0) {
    // The mark is 1 under the same condition that admits a depot edge as a tooth above, and 2 for
    // all others, the depot itself included.
    std::vector<unsigned char> marks(static_cast<std::size_t>(superNodes) + 1, 2);
    for (std::int32_t v = 1; v <= s; ++v)
      if (w[v] < minimumRouteLoad && depotTight) marks[v] = 1;
    OwnedPool blossoms(100);
    COMB_BlossomHandles(graph, marks.data(), blossoms.pool);
    for (std::int32_t slot = 0; slot < blossoms.pool->size && !evaluator.done(); ++slot) {
      const CutRecord* record = blossoms.pool->slots[slot];
      // Slots of the pool can be empty and are skipped.
      if (record == nullptr) continue;
      evaluator.setHandle(record->nodeList, record->nodeListSize);
      // Here the extension list is a plain sequence of super-node pairs without headers, unlike
      // the list built for the final cut. Six entries give three teeth, the second of them in
      // entries 3 and 4.
      const std::int32_t t = record->extensionListSize / 2;
      CombTeethTable teeth(superNodes, t);
      for (std::int32_t j = 1; j <= t; ++j) teeth.add({record->extensionList[2 * j - 1], record->extensionList[2 * j]});
      evaluator.evaluate(teeth);
    }
  }
  *largestViolation = evaluator.largestViolation();
}

void COMB_Separate(std::int32_t n, const double* demands, double capacity, double minimumRouteLoad, std::int32_t m,
                   const std::int32_t* tails, const std::int32_t* heads, const double* values, std::int32_t maxCuts,
                   double tolerance, double* largestViolation, CutPool* newCuts) {
  *largestViolation = 0.0;
  // All input checks come before the early return for n = 0, so bad edge values are reported even
  // without customers.
  if (newCuts == nullptr) throw std::invalid_argument("Comb separation needs a cut pool for its results.");
  if (n < 0 || m < 0) throw std::invalid_argument("Comb separation needs non-negative customer and edge counts.");
  for (std::int32_t i = 1; i <= n; ++i)
    if (!std::isfinite(demands[i]) || demands[i] < 0.0)
      throw std::invalid_argument("Customer " + std::to_string(i) + " has an invalid demand for comb separation.");
  for (std::int32_t e = 1; e <= m; ++e)
    if (!std::isfinite(values[e]) || values[e] < 0.0)
      throw std::invalid_argument("Support edge " + std::to_string(e) + " has an invalid value for comb separation.");
  if (n == 0) return;
  const rcc_support::CapacityUnits units(n, demands, capacity);
  // Without usable units the search ends quietly, with no cuts and a largest violation of 0.
  if (!units.usable()) return;
  // The least route load goes to the units of the demands.
  const double scale = units.exact() ? units.capacity() / capacity : 1.0;
  rcc_support::OwnedTable support;
  rcc_support::OwnedMatrix x;
  // Rows run from 0 to n + 1, with 0 unused and n + 1 for the depot.
  x.rows = static_cast<std::uint32_t>(n) + 2;
  GRAPH_SupportGraph(n, m, tails, heads, values, &support.table, &x.matrix);
  // Capacity, demands and the least route load must be in the same units. Example: a capacity of
  // 1.5 held exactly as 15 gives a scale of 10, and a least load of 0.4 becomes 4. The tolerance
  // is not scaled because it applies to edge values.
  COMB_Search(support.table, n, units.capacity(), units.demands(), minimumRouteLoad * scale, x.matrix, maxCuts,
              tolerance, largestViolation, newCuts);
}

}  // namespace vorlan
