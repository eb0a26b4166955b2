/*
 * Turns pair weights read from the model graph into one symmetric matrix for each family with a
 * record, and answers nearest-point and medoid queries on those matrices. run() drives the path:
 * the two detections append to weightsByFamily_, keyed by family node, and run() then sums the
 * records into cells. Same-collection terms are detected first, because a pair sum passes over a
 * family that already has a record. The queries take a position f in `matrices`, which indexOf()
 * gives for a family node, not the node number itself.
 */
#include "localsearch/collections/groups/DistanceMatrixClustering.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <utility>

#include "core/TraceContext.h"
#include "localsearch/collections/structure/CollectionSlot.h"
#include "localsearch/collections/patterns/FindPatterns.h"
#include "localsearch/kernel/dag/Dag.h"
#include "model/NodeKinds.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace distance_matrix_clustering {

bool isEqualityKind(NodeKind k) { return k == kind::kEq || k == kind::kDoubleEq || k == kind::kIntervalEq; }

// Gives -1 when the node has no domain size data, which pointCountOf() tells apart from a known
// size of 0.
std::int64_t domainSizeOf(const PDag& g, std::uint32_t node) {
  const auto* data = dynamic_cast<const DomainSizeDataSet*>(g.dataSet(node));
  return data == nullptr ? -1 : data->domainSize;
}

// function(arg, body) with a boolean or integer argument: the argument and
// the body.
bool functionParts(const PDag& g, std::uint32_t node, std::uint32_t& arg, std::uint32_t& body) {
  if (g.type(node) != kind::kFunction) return false;
  const PNodeList& ops = g.operands(node);
  if (ops.size() != 2 || !isIntegralArgument(g, ops[0])) return false;
  arg = ops[0];
  body = ops[1];
  return true;
}

// One element read of a constant table: the table and its index operands,
// outermost first (a[x][y] written as at(at(a, x), y) reads like at(a, x, y)).
struct ElementRead {
  std::uint32_t table = 0;
  std::vector<std::uint32_t> indices;
};

// An array qualifies by its kind alone; whether its elements are constants is only found out when
// elementAt() reads them.
bool isTableKind(NodeKind k) {
  return k == kind::kConstArray || k == kind::kCompactArray || k == kind::kArrayOfArrays || k == kind::kArray;
}

// Works from the outside in: for at(at(a, x), y) the recursion first returns table a with indices
// {x}, then y is appended, giving {x, y}. Appending after the recursion is what keeps the
// outermost index first. A read whose innermost operand is not a table kind gives nothing.
std::optional<ElementRead> elementRead(const PDag& g, std::uint32_t node) {
  if (g.type(node) != kind::kAt) return std::nullopt;
  const PNodeList& ops = g.operands(node);
  if (ops.size() < 2) return std::nullopt;
  ElementRead read;
  if (g.type(ops[0]) == kind::kAt) {
    std::optional<ElementRead> inner = elementRead(g, ops[0]);
    if (!inner) return std::nullopt;
    read = std::move(*inner);
  } else if (isTableKind(g.type(ops[0]))) {
    read.table = ops[0];
  } else {
    return std::nullopt;
  }
  for (std::size_t k = 1; k < ops.size(); ++k) read.indices.push_back(ops[k]);
  return read;
}

// The element of the table at the given index values, nothing when one is
// outside the table or not a constant.
std::optional<double> elementAt(const PDag& g, std::uint32_t table, const std::vector<std::int64_t>& at) {
  // Goes down one level for each index. With at = {1, 2} on an array of constant arrays, index 1
  // selects the row node and index 2 the number inside it. An empty index list gives nothing.
  std::uint32_t node = table;
  for (std::size_t k = 0; k < at.size(); ++k) {
    const std::int64_t i = at[k];
    if (i < 0) return std::nullopt;
    const NodeKind kindOf = g.type(node);
    const bool last = k + 1 == at.size();
    if (kindOf == kind::kConstArray || kindOf == kind::kCompactArray) {
      const PNode array = const_cast<PDag&>(g).node(node);
      // A constant array holds numbers, not nodes, so it can only serve the last index; an index
      // left over means the read is deeper than the table.
      if (!last || static_cast<std::uint64_t>(i) >= array.nbValues()) return std::nullopt;
      return array.valueAt(static_cast<std::uint64_t>(i));
    }
    if (kindOf != kind::kArrayOfArrays && kindOf != kind::kArray) return std::nullopt;
    const PNodeList& rows = g.operands(node);
    if (static_cast<std::uint64_t>(i) >= rows.size()) return std::nullopt;
    node = rows[static_cast<std::uint32_t>(i)];
    if (last) {
      // Too few indices end on a row instead of a number, and that is refused here too.
      if (g.type(node) != kind::kConstant) return std::nullopt;
      return g.value(node);
    }
  }
  return std::nullopt;
}

}  // namespace distance_matrix_clustering

// ---------------------------------------------------------------------------
// ClusteringMatrices

std::int64_t ClusteringMatrices::indexOf(std::uint32_t familyNode) const noexcept {
  for (std::size_t f = 0; f < families.size(); ++f) {
    if (families[f] == familyNode) return static_cast<std::int64_t>(f);
  }
  return -1;
}

// c must be a point of the family, as it selects the row. The k = 1 answer is c without a look at
// the row; for larger k, c competes through its own diagonal cell like any other point. With row
// {0, 5, 2, 7} and k = 2 the result is points 0 and 2.
std::vector<std::int64_t> ClusteringMatrices::closestPoints(std::size_t f, std::int64_t c, std::int64_t k) const {
  const std::vector<std::vector<double>>& matrix = matrices[f];
  const auto n = static_cast<std::int64_t>(matrix.size());
  std::vector<std::int64_t> out;
  if (k <= 0) return out;
  if (k >= n) {
    for (std::int64_t p = 0; p < n; ++p) out.push_back(p);
    return out;
  }
  if (k == 1) {
    out.push_back(c);
    return out;
  }
  const std::vector<double>& row = matrix[static_cast<std::size_t>(c)];
  std::vector<std::pair<double, std::int64_t>> pairs;
  pairs.reserve(static_cast<std::size_t>(n));
  for (std::int64_t p = 0; p < n; ++p) pairs.emplace_back(row[static_cast<std::size_t>(p)], p);
  // By distance, then by point; a NaN distance ranks after every number.
  const auto before = [](const std::pair<double, std::int64_t>& a, const std::pair<double, std::int64_t>& b) {
    const bool aNan = std::isnan(a.first);
    const bool bNan = std::isnan(b.first);
    if (aNan != bNan) return bNan;
    if (!aNan && a.first != b.first) return a.first < b.first;
    return a.second < b.second;
  };
  // Here 1 < k < n, so the position k - 1 is inside the vector. The selection needs a consistent
  // order, which plain < on doubles would not give with NaN present; the point number settles
  // equal distances, so the chosen set is fully determined.
  std::nth_element(pairs.begin(), pairs.begin() + (k - 1), pairs.end(), before);
  for (std::int64_t q = 0; q < k; ++q) out.push_back(pairs[static_cast<std::size_t>(q)].second);
  return out;
}

// Compares all pairs of the kept points, so the time grows with the square of the sample; a point
// given twice counts twice in each sum. With cells (0,1) = 1, (0,2) = 4, (1,2) = 2 and a zero
// diagonal, the sums are 5, 3 and 6, and point 1 is returned.
std::int32_t ClusteringMatrices::medoidOf(std::size_t f, std::span<const std::int32_t> sample) const {
  const std::vector<std::vector<double>>& matrix = matrices[f];
  const auto n = static_cast<std::int64_t>(matrix.size());
  std::vector<std::int32_t> points;
  points.reserve(sample.size());
  for (const std::int32_t x : sample) {
    if (x >= 0 && x < n) points.push_back(x);
  }
  if (points.empty()) return -1;
  double best = std::numeric_limits<double>::infinity();
  std::int32_t medoid = points.front();
  for (const std::int32_t x : points) {
    const std::vector<double>& row = matrix[static_cast<std::size_t>(x)];
    double sum = 0;
    for (const std::int32_t y : points) sum += row[static_cast<std::size_t>(y)];
    // The strict comparison keeps the earlier point on a tie, so the order of the sample matters.
    if (sum < best) {
      best = sum;
      medoid = x;
    }
  }
  return medoid;
}

// m bounds the quadratic cost of medoidOf() on large sets. The generator is used only when the set
// holds more than m values, so smaller sets leave the random sequence untouched.
std::int32_t ClusteringMatrices::sampledMedoid(std::size_t f, const Dag& dag, NodeIndex s, RandomGenerator& random,
                                               std::uint32_t m) const {
  std::vector<std::int32_t> values;
  forEachCollectionMember(dag, s, [&values](std::uint32_t v) { values.push_back(static_cast<std::int32_t>(v)); });
  const auto size = static_cast<std::uint32_t>(values.size());
  if (m < size) {
    std::vector<std::uint32_t> positions(m);
    random.sampleDistinct(size, m, positions);
    // Sorted positions keep the values in the order of the member walk, so ties in medoidOf() do
    // not depend on the order of the draw.
    std::sort(positions.begin(), positions.end());
    std::vector<std::int32_t> sample;
    sample.reserve(positions.size());
    for (const std::uint32_t p : positions) sample.push_back(values[p]);
    return medoidOf(f, sample);
  }
  return medoidOf(f, values);
}

// ---------------------------------------------------------------------------
// DistanceMatrixClustering

bool DistanceMatrixClustering::isUsableFamily(std::uint32_t node) const {
  const PDag& g = *dag_;
  if (g.type(node) != kind::kCollectionFamily || g.operands(node).size() < 2) return false;
  if (const auto* domain = dynamic_cast<const CollectionFamilyDomain*>(g.domain(node))) {
    // An upper bound of at most 1 says that no point can occur in two collections. The second test
    // rejects an empty interval, whose bounds say nothing about occurrences.
    const DoubleInterval occurrence = domain->globalOccurrence();
    if (occurrence.hi <= 1 && occurrence.hi >= occurrence.lo) return true;
  }
  // A partition or disjoint constraint over the family says the same before
  // the domains have narrowed.
  for (const std::uint32_t p : g.storedParents(node)) {
    const NodeKind k = g.type(p);
    if ((k == kind::kPartition || k == kind::kDisjoint) && g.testFlag(p, PNodeFlag::Constraint)) return true;
  }
  return false;
}

// The size is looked up on the family first, then on its first collection when the family has
// none. An unknown or non-positive size becomes 0, which leads to an empty matrix, and a size
// above 32 bits is capped.
std::uint32_t DistanceMatrixClustering::pointCountOf(std::uint32_t family) const {
  const PDag& g = *dag_;
  std::int64_t n = distance_matrix_clustering::domainSizeOf(g, family);
  if (n < 0 && !g.operands(family).empty()) n = distance_matrix_clustering::domainSizeOf(g, g.operands(family)[0]);
  if (n <= 0) return 0;
  return n > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<std::uint32_t>(n);
}

std::vector<std::uint32_t> DistanceMatrixClustering::disjointFamiliesOf(std::uint32_t collection) {
  std::vector<std::uint32_t> out;
  const PNodeList& parents = dag_->parents(collection);
  const std::vector<std::uint32_t> walk(parents.begin(), parents.end());
  for (const std::uint32_t p : walk) {
    if (isUsableFamily(p)) out.push_back(p);
  }
  return out;
}

std::int64_t DistanceMatrixClustering::findFamily(std::uint32_t node) const { return constantFindFamily(*dag_, node); }

void DistanceMatrixClustering::detectSameCollectionTerms() {
  PDag& g = *dag_;
  // Parent lists are read by the usability test.
  for (std::uint32_t node = 0; node < g.nodeCount(); ++node) (void)g.parents(node);
  for (std::uint32_t node = 0; node < g.nodeCount(); ++node) {
    const NodeKind k = g.type(node);
    if (k != kind::kSum && k != kind::kScalarSum) continue;
    bool matched = false;
    // One matching term is enough to hand over the whole sum, as addSameCollectionTerms() goes
    // through every operand again. This first look is wider than the second, which keeps only kEq
    // terms over a usable family. The test f0 >= 0 is needed because two operands that are no such
    // finds both give -1 and would compare equal.
    for (const std::uint32_t z : g.operands(node)) {
      if (!distance_matrix_clustering::isEqualityKind(g.type(z)) || g.operands(z).size() != 2) continue;
      const std::int64_t f0 = findFamily(g.operands(z)[0]);
      const std::int64_t f1 = findFamily(g.operands(z)[1]);
      if (f0 >= 0 && f0 == f1) {
        matched = true;
        break;
      }
    }
    if (matched) addSameCollectionTerms(node);
  }
}

// Records one weight for each term that passes, ignoring the other operands of the sum. For a
// scalar sum with coefficient 3 on eq(find(F, 2), find(F, 5)), the record of F gains weight 3 for
// the pair (2, 5). Points are not checked against the family size here; run() does that.
void DistanceMatrixClustering::addSameCollectionTerms(std::uint32_t root) {
  const PDag& g = *dag_;
  const PNodeList& ops = g.operands(root);
  const bool scalar = g.type(root) == kind::kScalarSum;
  const PCoeffList& coefficients = g.coefficients(root);
  for (std::uint32_t k = 0; k < ops.size(); ++k) {
    const std::uint32_t z = ops[k];
    if (g.type(z) != kind::kEq || g.operands(z).size() != 2) continue;
    const std::uint32_t a = g.operands(z)[0];
    const std::uint32_t b = g.operands(z)[1];
    const std::int64_t family = findFamily(a);
    if (family < 0 || family != findFamily(b) || !isUsableFamily(static_cast<std::uint32_t>(family))) continue;
    double weight = 1;
    if (scalar) {
      // Operands and coefficients are matched by position, so a term without a coefficient has no
      // known weight.
      if (k >= coefficients.size()) continue;
      weight = coefficients[k];
    }
    const auto f = static_cast<std::uint32_t>(family);
    // Creates the record on first use and extends it afterwards, so terms from several sums over
    // one family add up.
    FamilyRecord& record = weightsByFamily_[f];
    record.family = f;
    record.weights.push_back({f, weight, static_cast<std::int64_t>(g.value(g.operands(a)[1])),
                              static_cast<std::int64_t>(g.value(g.operands(b)[1]))});
  }
}

// Matches the shape from the outside in, and each step relies on the one before: outer sum, its
// function, inner sum over the very same collection node, its function, then the table read. Any
// mismatch skips the node without touching the records.
void DistanceMatrixClustering::detectPairSums() {
  PDag& g = *dag_;
  const std::uint32_t count = g.nodeCount();
  for (std::uint32_t node = 0; node < count; ++node) {
    if (g.type(node) != kind::kFunSum) continue;
    const PNodeList& outer = g.operands(node);
    if (outer.size() != 2) continue;
    const std::uint32_t collection = outer[0];
    if (g.type(collection) != kind::kList && g.type(collection) != kind::kSet) continue;
    std::uint32_t i1 = 0;
    std::uint32_t inner = 0;
    if (!distance_matrix_clustering::functionParts(g, outer[1], i1, inner)) continue;
    if (g.type(inner) != kind::kFunSum || g.operands(inner).size() != 2 || g.operands(inner)[0] != collection) continue;
    std::uint32_t i2 = 0;
    std::uint32_t element = 0;
    if (!distance_matrix_clustering::functionParts(g, g.operands(inner)[1], i2, element)) continue;
    // The two arguments must be separate nodes, or the read could not tell the row from the
    // column.
    if (i1 == i2) continue;
    const std::optional<distance_matrix_clustering::ElementRead> read =
        distance_matrix_clustering::elementRead(g, element);
    if (!read) continue;
    std::uint32_t seen1 = 0;
    std::uint32_t seen2 = 0;
    bool shape = true;
    // Each argument must index the table exactly once and any other index must be an integral
    // constant. M[i][j] and M[2][j][i] pass, while M[i][i] fails because i is seen twice and j
    // never.
    for (const std::uint32_t x : read->indices) {
      if (x == i1) {
        ++seen1;
      } else if (x == i2) {
        ++seen2;
      } else if (!isIntegralConstant(g, x)) {
        shape = false;
      }
    }
    if (!shape || seen1 != 1 || seen2 != 1) continue;
    addPairSumMatrix(collection, i1, i2, element);
  }
}

void DistanceMatrixClustering::addPairSumMatrix(std::uint32_t collection, std::uint32_t i1, std::uint32_t i2,
                                                std::uint32_t element) {
  // A collection may have several qualifying families, and each gets its own record. The element
  // must already have passed elementRead(), whose result is dereferenced unchecked below.
  const std::vector<std::uint32_t> families = disjointFamiliesOf(collection);
  const PDag& g = *dag_;
  const distance_matrix_clustering::ElementRead read = *distance_matrix_clustering::elementRead(g, element);
  for (const std::uint32_t family : families) {
    // An existing record wins, so a second pair sum, for instance over another collection of the
    // same family, does not count the table again.
    const auto [it, inserted] = weightsByFamily_.try_emplace(family);
    if (!inserted) continue;
    FamilyRecord& record = it->second;
    record.family = family;
    const std::uint32_t n = pointCountOf(family);
    std::vector<std::int64_t> at(read.indices.size(), 0);
    std::vector<double> row(n, 0);
    bool failed = false;
    for (std::uint32_t r = 0; r < n && !failed; ++r) {
      for (std::uint32_t c = 0; c < n && !failed; ++c) {
        for (std::size_t k = 0; k < read.indices.size(); ++k) {
          const std::uint32_t x = read.indices[k];
          // Places the points by argument, not by position: for M[j][i] with r = 1 and c = 2, the
          // index values are {2, 1}. Constant indices keep their own value.
          at[k] = x == i1 ? r : x == i2 ? c : static_cast<std::int64_t>(g.value(x));
        }
        const std::optional<double> value = distance_matrix_clustering::elementAt(g, read.table, at);
        if (!value) {
          failed = true;
        } else {
          row[c] = *value;
        }
      }
      // A row that cannot be read whole is not added.
      if (failed) break;
      // Weights enter the record only once their row is complete. Rows added before a failure
      // stay: when row 3 cannot be read, rows 0 to 2 still count.
      for (std::uint32_t c = 0; c < n; ++c) record.weights.push_back({family, row[c], r, c});
    }
  }
}

// Starts from an empty map, so a repeated run does not add the weights twice. The families come
// out in increasing node number, the order of the map, and families and matrices are pushed in
// step so that one position serves both.
void DistanceMatrixClustering::run(ClusteringMatrices& out) {
  weightsByFamily_.clear();
  detectSameCollectionTerms();
  detectPairSums();
  ClusteringMatrices result;
  std::ostream* os = weightsByFamily_.empty() ? nullptr : trace(TraceChannel::Ls, 2);
  if (os != nullptr) *os << "--- Distance matrix clustering ---" << std::endl;
  for (const auto& [family, record] : weightsByFamily_) {
    const std::uint32_t n = pointCountOf(family);
    result.families.push_back(family);
    std::vector<std::vector<double>> matrix(n, std::vector<double>(n, 0.0));
    for (const ClusteringWeight& w : record.weights) {
      // A point outside the family names no cell.
      if (w.i < 0 || w.j < 0 || w.i >= n || w.j >= n) continue;
      // Writing both cells keeps the matrix symmetric. Weight 3 for (2, 5) and weight 1 for (5, 2)
      // leave 4 in each of the two cells; weight 3 for (4, 4) hits the same cell twice and leaves
      // 6.
      matrix[static_cast<std::size_t>(w.i)][static_cast<std::size_t>(w.j)] += w.weight;
      matrix[static_cast<std::size_t>(w.j)][static_cast<std::size_t>(w.i)] += w.weight;
    }
    result.matrices.push_back(std::move(matrix));
    if (os != nullptr) {
      *os << "collection_family #" << family << "\t" << dag_->operands(family).size() << " collections\t" << n
          << " points" << std::endl;
    }
  }
  out = std::move(result);
}

}  // namespace vorlan
