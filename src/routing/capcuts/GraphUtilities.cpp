/*
 * Turns an edge list into adjacency lists plus a dense matrix, splits such a graph into components
 * or blocks, and measures how far a customer set violates its rounded capacity inequality. Both
 * decompositions are depth-first searches that keep their frames in a vector instead of recursing,
 * so a long path cannot exhaust the call stack. They write each result into a row of the caller's
 * table, opened through openRow. SET_Violation combines SET_InsideX and SET_VehicleCount, and the
 * four sorts differ only in the comparison they pass to one quicksort.
 */
#include "routing/capcuts/GraphUtilities.h"

#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "routing/capcuts/CutPool.h"
#include "routing/capcuts/NodeListTable.h"

namespace vorlan {

namespace graphutilities_detail {

// A caller's work array, or one owned here when the caller passed none.
template <typename T>
class WorkArray {
 public:
  // Memory owned here starts zeroed, but an array passed in may hold values from an earlier call,
  // so users must initialise what they read.
  WorkArray(T* given, std::int32_t n) : data_(given) {
    if (data_ == nullptr) {
      owned_.assign(static_cast<std::size_t>(n) + 1, T{});
      data_ = owned_.data();
    }
  }
  T& operator[](std::int32_t i) { return data_[i]; }

 private:
  T* data_;
  std::vector<T> owned_;
};

// Row `row` of `table` emptied for a new component or block; the table grows
// (doubling) when it has too few rows.
void openRow(NodeListTable* table, std::int32_t row) {
  if (row > table->n) {
    // Doubling starts from at least 1, since an empty table would otherwise stay at 0 forever. A
    // table of 3 rows asked for row 4 grows to 6.
    std::int32_t rows = table->n > 0 ? table->n : 1;
    while (rows < row) rows *= 2;
    LTAB_Resize(table, rows);
  }
  table->rows[row].primarySize = 0;
}

// One frame of the depth-first searches: the node, its parent in the search
// tree (blocks only) and the position of the next neighbour to look at.
struct DfsFrame {
  std::int32_t node;
  std::int32_t parent;
  // It is advanced before a child is entered, so when the child is finished the scan resumes at
  // the neighbour after it.
  std::int32_t position;
};

// Flags over 1..n of the set S given as flags or as a list.
std::vector<unsigned char> setFlags(std::int32_t n, std::int32_t size, const std::int32_t* list) {
  std::vector<unsigned char> flags(static_cast<std::size_t>(n > 0 ? n : 0) + 1, 0);
  for (std::int32_t i = 1; i <= size; ++i) {
    // Entries outside 1..n are dropped, which keeps the write inside the vector, and a repeated
    // node sets the same flag again.
    if (list[i] >= 1 && list[i] <= n) flags[list[i]] = 1;
  }
  return flags;
}

// The quicksort shared by the four sorts. `before(x, y)` tells whether the
// element x belongs strictly before y. In a range the first element is the
// pivot; a scan from the right for an element that belongs before it and a
// scan from the left for one that belongs after it alternate, each exchanging
// the element found with the pivot, until they meet at the pivot's final
// place. The smaller part is sorted next and the larger one waits on the
// stack, so 52 ranges are more than any 32-bit size needs.
template <typename T, typename Before>
void quickSort(T* a, std::int32_t k, Before before) {
  constexpr int kStackRanges = 52;
  std::int32_t stackLo[kStackRanges];
  std::int32_t stackHi[kStackRanges];
  int depth = 0;
  std::int32_t lo = 1;
  std::int32_t hi = k;
  while (true) {
    if (lo < hi) {
      // This index follows the pivot element as it is exchanged. For 3, 1, 2 the right scan finds
      // 2 and swaps, giving 2, 1, 3 with the pivot at position 3; the left scan then meets it
      // there, leaving 1..2 to sort.
      std::int32_t pivot = lo;
      std::int32_t left = lo;
      std::int32_t right = hi;
      while (true) {
        while (right > pivot && !before(a[right], a[pivot])) --right;
        if (right == pivot) break;
        std::swap(a[right], a[pivot]);
        pivot = right;
        while (left < pivot && !before(a[pivot], a[left])) ++left;
        if (left == pivot) break;
        std::swap(a[left], a[pivot]);
        pivot = left;
      }
      const std::int32_t leftSize = pivot - lo;
      const std::int32_t rightSize = hi - pivot;
      // Going on with the smaller part at least halves the working range for each range put on the
      // stack, which keeps the depth near 31 at worst. Continuing with the larger part could
      // overflow the fixed arrays on sorted input.
      if (rightSize >= leftSize) {
        stackLo[depth] = pivot + 1;
        stackHi[depth] = hi;
        hi = pivot - 1;
      } else {
        stackLo[depth] = lo;
        stackHi[depth] = pivot - 1;
        lo = pivot + 1;
      }
      ++depth;
    } else {
      // Ranges of one or no element end up here, so k of 0 or 1 returns without touching the
      // array.
      if (depth == 0) return;
      --depth;
      lo = stackLo[depth];
      hi = stackHi[depth];
    }
  }
}

}  // namespace graphutilities_detail

void GRAPH_SupportGraph(std::int32_t n, std::int32_t m, const std::int32_t* tails, const std::int32_t* heads,
                        const double* values, NodeListTable** graph, double*** matrix) {
  if (n < 0) throw std::invalid_argument("The support graph needs a non-negative number of customers.");
  // All edges are checked before anything is allocated, because their ends are used directly as
  // row and column indexes below.
  for (std::int32_t i = 1; i <= m; ++i) {
    if (tails[i] < 1 || tails[i] > n + 1 || heads[i] < 1 || heads[i] > n + 1) {
      throw std::invalid_argument("Support-graph edge " + std::to_string(i) + " (" + std::to_string(tails[i]) + ", " +
                                  std::to_string(heads[i]) + ") has an end outside nodes 1.." +
                                  std::to_string(n + 1) + ".");
    }
  }
  // Indexes run from the unused 0 to the depot n + 1, so 3 customers need a 5 x 5 matrix.
  const auto dimension = static_cast<std::uint32_t>(n) + 2;
  double** x = MemGetDoubleMatrix(dimension, dimension);
  bool complete = x != nullptr;
  // The flag stops the loop at the first null row and also keeps a null matrix from being
  // dereferenced.
  for (std::uint32_t row = 0; complete && row < dimension; ++row) complete = x[row] != nullptr;
  if (!complete) {
    MemReleaseMatrix(x, dimension);
    throw std::bad_alloc();
  }
  // The helpers return uncleared memory, so pairs without an edge need their 0 written explicitly.
  for (std::uint32_t row = 0; row < dimension; ++row) {
    for (std::uint32_t column = 0; column < dimension; ++column) x[row][column] = 0.0;
  }
  NodeListTable* table = nullptr;
  // The outputs are assigned after this block, so a throw frees both structures and leaves the
  // caller's pointers unchanged.
  try {
    LTAB_Create(&table, n + 1);
    for (std::int32_t i = 1; i <= m; ++i) {
      LTAB_Append(table, tails[i], heads[i]);
      LTAB_Append(table, heads[i], tails[i]);
      x[tails[i]][heads[i]] = values[i];
      x[heads[i]][tails[i]] = values[i];
    }
  } catch (...) {
    LTAB_Free(&table);
    MemReleaseMatrix(x, dimension);
    throw;
  }
  *graph = table;
  *matrix = x;
}

std::int32_t GRAPH_Components(const NodeListTable* graph, NodeListTable* components, std::int32_t* count,
                              std::int32_t n, unsigned char* onStackArray, std::int32_t* numberArray,
                              std::int32_t* lowArray, std::int32_t* nodeStackArray) {
  using graphutilities_detail::DfsFrame;
  graphutilities_detail::WorkArray<unsigned char> onStack(onStackArray, n);
  graphutilities_detail::WorkArray<std::int32_t> number(numberArray, n);
  graphutilities_detail::WorkArray<std::int32_t> low(lowArray, n);
  graphutilities_detail::WorkArray<std::int32_t> nodeStack(nodeStackArray, n);
  // Number 0 marks a node as unvisited, and caller-supplied arrays may hold old marks. Low links
  // and the node stack need no clearing because enter writes them before they are read.
  for (std::int32_t v = 1; v <= n; ++v) {
    number[v] = 0;
    onStack[v] = 0;
  }
  std::vector<DfsFrame> frames;
  std::int32_t stackTop = 0;
  std::int32_t counter = 0;
  std::int32_t found = 0;
  auto enter = [&](std::int32_t v) {
    number[v] = low[v] = ++counter;
    nodeStack[++stackTop] = v;
    onStack[v] = 1;
    frames.push_back(DfsFrame{v, 0, 1});
  };
  for (std::int32_t root = 1; root <= n; ++root) {
    if (number[root] != 0) continue;
    enter(root);
    while (!frames.empty()) {
      DfsFrame& frame = frames.back();
      const std::int32_t v = frame.node;
      const NodeListRow& row = graph->rows[v];
      if (frame.position <= row.primarySize) {
        const std::int32_t w = row.primary[frame.position++];
        // A graph with a depot row n + 1 can be searched with n set to the customers; the depot is
        // then skipped and does not join them.
        if (w < 1 || w > n) continue;
        if (number[w] == 0) {
          enter(w);  // invalidates `frame`
        } else if (onStack[w] && number[w] < low[v]) {
          // A node off the stack already belongs to a finished component and must not lower the
          // link. The edge back to the parent is allowed to count: on symmetric lists it gives a
          // child a low link below its own number, so only the root closes a component.
          low[v] = number[w];
        }
        continue;
      }
      frames.pop_back();
      if (!frames.empty()) {
        const std::int32_t parent = frames.back().node;
        // This is the step a recursive version would do on return from the child: the parent
        // inherits the lowest number its subtree reached.
        if (low[v] < low[parent]) low[parent] = low[v];
      }
      if (low[v] != number[v]) continue;
      graphutilities_detail::openRow(components, ++found);
      std::int32_t popped = 0;
      // Everything above v on the stack belongs to its component, and v itself comes out last.
      // With the single edge 1-2 and an isolated node 3, row 1 becomes 2, 1 and row 2 becomes 3.
      do {
        popped = nodeStack[stackTop--];
        onStack[popped] = 0;
        LTAB_Append(components, found, popped);
      } while (popped != v);
    }
  }
  if (count != nullptr) *count = found;
  return found;
}

std::int32_t GRAPH_Blocks(const NodeListTable* graph, NodeListTable* blocks, std::int32_t n, std::int32_t* count) {
  using graphutilities_detail::DfsFrame;
  const auto size = static_cast<std::size_t>(n > 0 ? n : 0) + 1;
  std::vector<std::int32_t> number(size, 0);
  std::vector<std::int32_t> low(size, 0);
  std::vector<std::int32_t> member(size, 0);  // last block that took the node
  // The sum is kept in 64 bits so that it cannot wrap. It bounds the edge stack, since each list
  // entry pushes at most one edge.
  std::int64_t totalLength = 0;
  for (std::int32_t v = 1; v <= n; ++v) totalLength += graph->rows[v].primarySize;
  std::vector<std::pair<std::int32_t, std::int32_t>> edges;  // the edge stack (tail, head)
  edges.reserve(static_cast<std::size_t>(totalLength));
  std::vector<DfsFrame> frames;
  std::int32_t counter = 0;
  std::int32_t found = 0;

  auto take = [&](std::int32_t node) {
    // Block numbers start at 1, so 0 means the node was never taken. Comparing with the current
    // block rather than using a plain flag lets a cut node appear in several blocks.
    if (member[node] == found) return;
    member[node] = found;
    LTAB_Append(blocks, found, node);
  };
  auto closeBlock = [&](std::int32_t v, std::int32_t child) {
    graphutilities_detail::openRow(blocks, ++found);
    // Edges pushed below the child have a tail numbered at least as high as the child. The first
    // edge with a lower tail is the tree edge from v, which ends the loop and is popped
    // separately; edges beneath it belong to blocks still open.
    while (!edges.empty() && number[edges.back().first] >= number[child]) {
      take(edges.back().first);
      take(edges.back().second);
      edges.pop_back();
    }
    if (!edges.empty()) {  // the tree edge v-child
      take(edges.back().first);
      take(edges.back().second);
      edges.pop_back();
    }
    take(v);
    take(child);
  };

  for (std::int32_t root = 1; root <= n; ++root) {
    if (number[root] != 0) continue;
    number[root] = low[root] = ++counter;
    frames.push_back(DfsFrame{root, 0, 1});
    while (!frames.empty()) {
      DfsFrame& frame = frames.back();
      const std::int32_t v = frame.node;
      const NodeListRow& row = graph->rows[v];
      if (frame.position <= row.primarySize) {
        const std::int32_t w = row.primary[frame.position++];
        if (w < 1 || w > n) continue;
        if (number[w] == 0) {
          edges.emplace_back(v, w);
          number[w] = low[w] = ++counter;
          frames.push_back(DfsFrame{w, v, 1});  // invalidates `frame`
        } else if (w != frame.parent && number[w] < number[v]) {
          // An edge to an already numbered node is pushed from its later end only, so the two list
          // entries do not put it on the stack twice. Skipping the parent does the same for tree
          // edges, so a doubled edge still gives one block of two nodes.
          edges.emplace_back(v, w);
          if (number[w] < low[v]) low[v] = number[w];
        }
        continue;
      }
      frames.pop_back();
      // A root has no parent to report to; if it is isolated, no block results.
      if (frames.empty()) continue;
      const std::int32_t parent = frames.back().node;
      if (low[v] < low[parent]) low[parent] = low[v];
      // Nothing below v reaches above the parent, so the parent separates this subtree. On the
      // path 1-2-3 the blocks are 2, 3 and then 1, 2, with node 2 in both. A root satisfies the
      // test for each of its children.
      if (low[v] >= number[parent]) closeBlock(parent, v);
    }
  }
  if (count != nullptr) *count = found;
  return found;
}

std::int32_t SET_VehicleCount(std::int32_t n, const unsigned char* flags, std::int32_t size, const std::int32_t* list,
                              const double* demands, double capacity) {
  double demand = 0.0;
  if (flags != nullptr) {
    for (std::int32_t i = 1; i <= n; ++i) {
      if (flags[i]) demand += demands[i];
    }
  } else {
    for (std::int32_t i = 1; i <= size; ++i) demand += demands[list[i]];
  }
  // A zero demand returns before the capacity is examined, so even an unusable capacity is
  // accepted in that case.
  if (demand == 0.0) return 0;
  // The comparisons are written in negated form so that a NaN capacity or demand fails them too.
  // The upper limit keeps k within 32 bits.
  if (!(capacity > 0.0) || !std::isfinite(capacity) || !(demand / capacity < 2147483647.0)) {
    throw std::invalid_argument("The vehicle count of a set needs a positive finite capacity and a demand within " +
                                std::string("2^31 capacities."));
  }
  std::int32_t k = 1;
  double bound = capacity;
  // The test is strict, so an exact fit needs no extra vehicle: with capacity 10 a demand of 20
  // gives 2, while 25 passes the bounds 10 and 20 and gives 3.
  while (demand > bound) {
    ++k;
    bound += capacity;
  }
  return k;
}

double SET_InsideX(const NodeListTable* graph, double* const* matrix, std::int32_t n, const unsigned char* flags,
                   std::int32_t size, const std::int32_t* list) {
  std::vector<unsigned char> built;
  if (flags == nullptr) {
    built = graphutilities_detail::setFlags(n, size, list);
    flags = built.data();
  }
  double inside = 0.0;
  // Node n can be left out as a first end because the partner must have a higher number and lie
  // within 1..n. Requiring j > i also prevents counting both directions of a symmetric pair.
  for (std::int32_t i = 1; i < n; ++i) {
    if (!flags[i]) continue;
    const NodeListRow& row = graph->rows[i];
    for (std::int32_t p = 1; p <= row.primarySize; ++p) {
      const std::int32_t j = row.primary[p];
      if (j > i && j <= n && flags[j]) inside += matrix[i][j];
    }
  }
  return inside;
}

double SET_Violation(const NodeListTable* graph, double* const* matrix, std::int32_t n, const unsigned char* flags,
                     std::int32_t size, const std::int32_t* list, const double* demands, double capacity) {
  std::int32_t members = size;
  if (flags != nullptr) {
    members = 0;
    for (std::int32_t i = 1; i <= n; ++i) {
      if (flags[i]) ++members;
    }
  }
  const double inside = SET_InsideX(graph, matrix, n, flags, size, list);
  const std::int32_t vehicles = SET_VehicleCount(n, flags, size, list, demands, capacity);
  // A positive result means the inequality is violated. Five customers needing 2 vehicles may hold
  // at most 3 inside, so an inside sum of 4.5 gives 1.5. With zero demand k is 0 and the limit is
  // |S| itself.
  return inside - static_cast<double>(members - vehicles);
}

void SORT_IntsAscending(std::int32_t* values, std::int32_t k) {
  graphutilities_detail::quickSort(values, k, [](std::int32_t x, std::int32_t y) { return x < y; });
}

void SORT_DoublesAscending(double* values, std::int32_t k) {
  graphutilities_detail::quickSort(values, k, [](double x, double y) { return x < y; });
}

void SORT_IndexByKeyAscending(std::int32_t* index, const double* key, std::int32_t k) {
  // Only the index array is reordered; its entries must be valid positions in key. With keys 0.7,
  // 0.2, 0.5 the index 1, 2, 3 becomes 2, 3, 1.
  graphutilities_detail::quickSort(index, k, [key](std::int32_t x, std::int32_t y) { return key[x] < key[y]; });
}

void SORT_IndexByKeyDescending(std::int32_t* index, const double* key, std::int32_t k) {
  graphutilities_detail::quickSort(index, k, [key](std::int32_t x, std::int32_t y) { return key[x] > key[y]; });
}

void PERM_Swap(std::int32_t* perm, std::int32_t* inverse, std::int32_t p, std::int32_t r) {
  if (p == r) return;
  // Both values are read before either position is overwritten. If perm[1] is 4 and perm[3] is 2,
  // swapping 1 and 3 leaves inverse[2] at 1 and inverse[4] at 3, which holds provided the two
  // arrays matched before.
  const std::int32_t atP = perm[p];
  const std::int32_t atR = perm[r];
  perm[p] = atR;
  perm[r] = atP;
  inverse[atR] = p;
  inverse[atP] = r;
}

}  // namespace vorlan
