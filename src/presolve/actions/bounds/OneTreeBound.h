// Bounds on the cheapest and the most expensive Hamiltonian tour of a
// directed graph, by the Lagrangian relaxation of Held and Karp over
// 1-trees ("The traveling-salesman problem and minimum spanning trees",
// Operations Research 18, 1970), with the subgradient schedule of Volgenant
// and Jonker ("A branch and bound algorithm for the symmetric traveling
// salesman problem based on the 1-tree relaxation", EJOR 9, 1982).
//
// A tour through `count` nodes, with its two arcs at one chosen node (the
// special node, count - 1) removed, is a spanning tree of the other nodes
// when arcs are read without direction. So the cheapest such tree plus the
// two cheapest arcs at the special node, to two distinct neighbours, costs
// no more than any tour. Every node carries two penalties, one on its
// entering arcs and one on its leaving arcs; adding them to the arc costs
// adds the same amount to every tour (each node has in- and out-degree 1
// there) and that amount is subtracted again, so any penalties give a valid
// bound. Subgradient steps move the penalties toward a tree whose degrees
// are all 1. The most expensive tour is bounded by the mirror computation:
// the most expensive tree and arcs, the step negated.
//
// Arc costs come from an n x n constant matrix (the rows of an
// array_of_arrays node); nodes at or above n (the dummy node that turns a
// Hamiltonian path into a tour) are joined by arcs of cost 0.
//
// Soundness under floating point: the lower bound is computed entirely
// rounding toward minus infinity, the upper bound entirely rounding toward
// plus infinity (matrix reads included), so each rounded operation moves
// the result away from the true extreme. The penalties and the step need no
// care: any finite penalties give a valid bound; a step that would make a
// penalty NaN or infinite ends the subgradient loop.
//
// Cost: the full arc list has count (count - 1) records and is never sorted
// as a whole (LazyEdgeSorter hands out the arcs in order while Kruskal's
// algorithm needs them); the 250 subgradient steps run over a sparse
// candidate graph: the 20 best out- and in-arcs of every node plus a
// spanning tree in both directions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/RandomGenerator.h"
#include "presolve/PNode.h"

namespace vorlan {

// An arc from -> to at the cost of the moment.
struct TreeEdge {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  double cost = 0;
};

// Minimise: ascending by (cost, to, from). Maximise: the exact reverse.
enum class TreeDirection : std::uint8_t { Minimise, Maximise };

// True when a comes strictly before b in the direction's order. Arcs with
// distinct (from, to) never tie, so the order is total on NaN-free costs.
bool treeEdgeBefore(const TreeEdge& a, const TreeEdge& b, TreeDirection direction) noexcept;

// Hands out the edges of a vector in the direction's order, one at a time,
// by incremental quicksort: a stack of pivot positions (initially the
// length); producing position p partitions the unsorted range from p up to
// the stack top around a random pivot, pushes the pivot's final position,
// and repeats until the top is p, then pops it. Only the ranges that the
// produced positions need get sorted. The pivots come from a generator
// seeded with 1, drawn only for ranges of two edges or more. The vector is
// permuted in place and must outlive the sorter.
class LazyEdgeSorter {
public:
  LazyEdgeSorter(std::vector<TreeEdge>& edges, TreeDirection direction);

  // The next edge in order, or null once all were handed out.
  const TreeEdge* next();

private:
  // Moves the edges before the pivot at `pivot` in front of it, within
  // [lo, hi); returns the pivot's final position.
  std::size_t partition(std::size_t lo, std::size_t hi, std::size_t pivot);

  std::vector<TreeEdge>* edges_;
  TreeDirection direction_;
  std::vector<std::size_t> stack_;
  std::size_t position_ = 0;
  RandomGenerator random_{1};
};

class OneTreeBound {
public:
  static constexpr std::uint32_t kNeighbours = 20;
  static constexpr std::uint32_t kIterations = 250;

  // `matrix`: an array_of_arrays whose n rows (const_array or compact_array)
  // hold n values each, all finite; `count` >= 3 graph nodes, count - 1 the
  // special node. count = n + 1 bounds the Hamiltonian paths over the n
  // matrix nodes (node n is a dummy), count = n their tours. The matrix is
  // read by each bound computation, in its rounding mode.
  OneTreeBound(PNode matrix, std::uint32_t count);

  // At most the cost of the cheapest tour (path). Rounds toward minus
  // infinity; restores the caller's rounding mode.
  double lowerBound();
  // At least the cost of the most expensive tour (path). Rounds toward plus
  // infinity; restores the caller's rounding mode.
  double upperBound();

  // The factor of the step at iteration i of m (Volgenant and Jonker): a
  // parabola through (0, about 1 + 3/(2m)), (1, 1), (m - 1, about 0).
  static double stepFactor(std::uint32_t i, std::uint32_t m) noexcept;

private:
  double bound(TreeDirection direction);
  void readMatrix();
  double cost0(std::uint32_t i, std::uint32_t j) const noexcept {
    return i < n_ && j < n_ ? matrix_[std::size_t{i} * n_ + j] : 0.0;
  }
  double cost(std::uint32_t i, std::uint32_t j) const noexcept { return cost0(i, j) + piIn_[j] + piOut_[i]; }
  // The penalised 1-tree value over `edges`; degrees counted into deg.
  double treeValue(std::vector<TreeEdge>& edges, TreeDirection direction);
  // Kruskal over `edges` at their stored costs, skipping the special node,
  // until count - 2 arcs are accepted or the edges run out; returns the sum
  // of the accepted costs. Each accepted arc raises deg_in and deg_out, or
  // is appended to `accepted` when that is given.
  double kruskal(std::vector<TreeEdge>& edges, TreeDirection direction, std::vector<TreeEdge>* accepted);
  void buildCandidates(TreeDirection direction);
  // One subgradient step of size t on every node's two penalties; false
  // when a penalty stopped being finite.
  bool movePenalties(double t);

  PNode matrixNode_;
  std::uint32_t n_;
  std::uint32_t count_;
  std::uint32_t special_;
  std::vector<double> matrix_;  // row-major n x n, as read in the current direction
  std::vector<TreeEdge> fullEdges_;
  std::vector<TreeEdge> candidates_;
  std::vector<double> piIn_, piOut_, bestPiIn_, bestPiOut_;
  std::vector<std::int32_t> degIn_, degOut_, prevIn_, prevOut_;
};

}  // namespace vorlan
