// Pairwise weights between the points of collection families, found on the
// presolve graph before the local search starts, and the geometric queries
// the set moves ask of them.
//
// Some models split points 0 .. n - 1 over the collections of a family in
// which each point lies in at most one collection, and reward or penalise
// the pairs that share a collection, in either form:
//   - same-collection terms: a sum or scalar sum of eq(find(F, a),
//     find(F, b)) with constant points a and b, each term weighted by its
//     coefficient (1 in a plain sum);
//   - pair sums: fun_sum(C, i => fun_sum(C, j => M[i][j])) over a
//     collection C of the family, M a constant table read at i and j (other
//     indices constant).
// Each family that such terms use gets one symmetric n by n matrix: cell
// (i, j) is the sum of the weights found for the pair in either order, so a
// pair sum over a table M gives M + M transposed, and a term with i = j
// adds twice its weight to the diagonal. A same-collection term whose point
// lies outside [0, n) names no point and is skipped. A family gets its
// matrix from the first detection that reaches it: a pair sum over a family
// that already has terms adds nothing.
//
// At "ls" verbosity 2 and above the detection writes
// "--- Distance matrix clustering ---" and one line per family when some
// family has a record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class Dag;
class PDag;

// One weighted pair found in the model.
struct ClusteringWeight {
  std::uint32_t family = 0;
  double weight = 0;
  std::int64_t i = 0;
  std::int64_t j = 0;
};

// The matrices of the detection: matrices[f] is the n by n matrix of the
// family node families[f] (row r: the weights from point r to every point).
struct ClusteringMatrices {
  std::vector<std::vector<std::vector<double>>> matrices;
  std::vector<std::uint32_t> families;

  bool empty() const noexcept { return matrices.empty(); }
  std::uint32_t pointCount(std::size_t f) const noexcept { return static_cast<std::uint32_t>(matrices[f].size()); }
  // The index of the family node in `families`, -1 when it has no matrix.
  std::int64_t indexOf(std::uint32_t familyNode) const noexcept;

  // The k points closest to c in family f: every point in increasing order
  // when k >= n, c alone when k = 1, else the k smallest (distance, point)
  // pairs of row c (c included), by a linear-time selection, in the order
  // the selection leaves them. Nothing for k <= 0.
  std::vector<std::int64_t> closestPoints(std::size_t f, std::int64_t c, std::int64_t k) const;
  // The medoid of the given points: the first x whose sum over the points
  // y of cell (x, y) is strictly the smallest; a NaN sum never wins; the
  // first point when no sum is below +infinity; -1 when `sample` holds no
  // point of the family (points outside [0, n) are ignored).
  std::int32_t medoidOf(std::size_t f, std::span<const std::int32_t> sample) const;
  // The medoid of the current value of set (or list) decision s over a
  // sample of at most m of its values: m distinct positions drawn when the
  // set holds more, taken in increasing order; every value otherwise.
  // -1 (no medoid) when the set yields no value.
  std::int32_t sampledMedoid(std::size_t f, const Dag& dag, NodeIndex s, RandomGenerator& random,
                             std::uint32_t m) const;
};

class DistanceMatrixClustering {
public:
  explicit DistanceMatrixClustering(PDag& dag) : dag_(&dag) {}

  // Both detections, then the matrices, moved into `out` (which is
  // replaced).
  void run(ClusteringMatrices& out);
  void detectSameCollectionTerms();
  void detectPairSums();
  // The families among the parents of a collection node whose points lie
  // in at most one collection each, in parent order.
  std::vector<std::uint32_t> disjointFamiliesOf(std::uint32_t collection);
  // Whether a family node qualifies: a collection family of at least two
  // collections, each point in at most one of them.
  bool isUsableFamily(std::uint32_t node) const;
  // The number of points of a family node.
  std::uint32_t pointCountOf(std::uint32_t family) const;

  struct FamilyRecord {
    std::uint32_t family = 0;
    std::vector<ClusteringWeight> weights;
  };
  const std::map<std::uint32_t, FamilyRecord>& records() const noexcept { return weightsByFamily_; }

private:
  void addSameCollectionTerms(std::uint32_t root);
  void addPairSumMatrix(std::uint32_t collection, std::uint32_t i1, std::uint32_t i2, std::uint32_t element);
  // The family node of find(F, c) with F usable and c a boolean or integer
  // constant, -1 otherwise.
  std::int64_t findFamily(std::uint32_t node) const;

  PDag* dag_;
  std::map<std::uint32_t, FamilyRecord> weightsByFamily_;
};

}  // namespace vorlan
