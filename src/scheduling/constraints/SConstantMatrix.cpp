// Construction, class merging, summaries and the triangle analysis of the
// constant matrix.
//
// Items are merged when both their row and their column agree: such items
// are interchangeable for every transition, so the propagators scan one row
// per class. Candidates are found with one hash per item (row and column
// folded together); full comparisons run only between equal hashes.
//
// Every sum and difference of entries runs in the engine's value space
// (saturating at the infinity sentinels), so a huge or infinite entry never
// wraps around into a small one.
#include "scheduling/constraints/SConstantMatrix.h"

#include <algorithm>
#include <sstream>

#include "scheduling/engine/SError.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

// The 64-bit hash combination of Boost (murmur-style mixing).
static std::uint64_t matrixHashFold(std::uint64_t h, std::int64_t v) noexcept {
  // The mixing depends on order, so the same entries in another order fold to a different chain.
  // The entry is cast to unsigned first because the products are meant to wrap, which signed
  // arithmetic may not do. Equal hashes are only a filter; analyse still compares the entries.
  constexpr std::uint64_t kMul = 0xc6a4a7935bd1e995ULL;
  std::uint64_t t = static_cast<std::uint64_t>(v) * kMul;
  t ^= t >> 47;
  t *= kMul;
  h ^= t;
  h *= kMul;
  return h + 0xe6546b64ULL;
}

// The first value replaces an empty range instead of widening it: taking min and max of 5 against
// the empty [1, -1] would give [1, 5] and keep a bound no entry has.
static void matrixWiden(SIntRange& range, std::int64_t v) noexcept {
  if (range.empty()) {
    range = {v, v};
  } else {
    range.min = std::min(range.min, v);
    range.max = std::max(range.max, v);
  }
}

// The item count n is fixed here from the arguments, before any merging, so it keeps counting
// items after analyse has shrunk rows to one per class.
SConstantMatrix::SConstantMatrix(SModel& model, const std::vector<std::vector<std::int64_t>>& rowsIn,
                                 const std::vector<std::int32_t>& map)
    : SConstant(model),
      rows(rowsIn),
      indexMap(map),
      n(static_cast<std::int32_t>(map.empty() ? rowsIn.size() : map.size())) {
  // Both checks must pass before analyse runs, since it indexes rows by column number and by map
  // entry without testing bounds.
  const std::size_t count = rows.size();
  for (const auto& row : rows) {
    if (row.size() != count) {
      throw SError("A constant matrix must be square: a row of " + std::to_string(row.size()) +
                   " entries in a matrix of " + std::to_string(count) + " rows.");
    }
  }
  // Several items may name the same row, and a row may be named by none; only entries outside the
  // table are refused.
  for (std::int32_t e : indexMap) {
    if (e < 0 || static_cast<std::size_t>(e) >= count) {
      throw SError("The index map of a constant matrix names row " + std::to_string(e) + " of a matrix of " +
                   std::to_string(count) + " rows.");
    }
  }
  analyse();
}

SConstantMatrix::~SConstantMatrix() = default;

// Groups equal rows into classes, rewrites rows and indexMap in terms of classes, then derives the
// summaries from the reduced table. The summaries read classWeights and the compacted rows, so
// they have to come last.
void SConstantMatrix::analyse() {
  const std::size_t count = rows.size();
  // Without a map each row stands for one item. With a map, a row weighs as many items as name it,
  // so an unnamed row contributes 0 and its class can end up with weight 0.
  std::vector<std::int32_t> rowWeight(count, indexMap.empty() ? 1 : 0);
  for (std::int32_t e : indexMap) ++rowWeight[static_cast<std::size_t>(e)];

  // Classes in creation order: hash and representative row.
  std::vector<std::uint64_t> classHash;
  std::vector<std::size_t> representative;
  std::vector<std::int32_t> classOfRow(count, 0);
  classWeights.clear();
  for (std::size_t j = 0; j < count; ++j) {
    std::uint64_t h = 0;
    for (std::int64_t v : rows[j]) h = matrixHashFold(h, v);
    for (std::size_t r = 0; r < count; ++r) h = matrixHashFold(h, rows[r][j]);
    // The current class count serves as the "no match" mark; it is also the number the new class
    // receives if the search leaves it untouched.
    std::size_t found = classHash.size();
    for (std::size_t l = 0; l < classHash.size() && found == classHash.size(); ++l) {
      if (classHash[l] != h) continue;
      const std::size_t rep = representative[l];
      if (rows[j] != rows[rep]) continue;
      bool sameColumn = true;
      for (std::size_t r = 0; r < count && sameColumn; ++r) sameColumn = rows[r][j] == rows[r][rep];
      if (sameColumn) found = l;
    }
    if (found == classHash.size()) {
      classHash.push_back(h);
      representative.push_back(j);
      classWeights.push_back(0);
    }
    classOfRow[j] = static_cast<std::int32_t>(found);
    classWeights[found] += rowWeight[j];
  }

  const std::size_t k = representative.size();
  // With no two rows alike the table and the map stay as given, so an empty map keeps meaning that
  // item and class numbers coincide.
  if (k < count) {
    if (indexMap.empty()) {
      indexMap = classOfRow;
    } else {
      // Composes the two mappings, item to row and row to class: a map {2, 1, 2} with row classes
      // {0, 1, 0} becomes {0, 1, 0}.
      for (std::int32_t& e : indexMap) e = classOfRow[static_cast<std::size_t>(e)];
    }
    std::vector<std::vector<std::int64_t>> compact(k, std::vector<std::int64_t>(k));
    for (std::size_t c = 0; c < k; ++c) {
      // Any member could supply the entry, because members of a class agree on their full rows and
      // columns. For the same reason the diagonal entry of a merged class equals the transition
      // between two different members.
      for (std::size_t d = 0; d < k; ++d) compact[c][d] = rows[representative[c]][representative[d]];
    }
    rows = std::move(compact);
  }

  valueHull = {};
  minOffDiagonal = kSPlusInf;
  incomingRanges.assign(k, SIntRange{});
  outgoingRanges.assign(k, SIntRange{});
  for (std::size_t c = 0; c < k; ++c) {
    SIntRange in;
    SIntRange out;
    for (std::size_t d = 0; d < k; ++d) {
      const std::int64_t v = rows[c][d];
      matrixWiden(valueHull, v);
      if (d == c) continue;
      minOffDiagonal = std::min(minOffDiagonal, v);
      matrixWiden(in, rows[d][c]);
      matrixWiden(out, v);
    }
    // A class of one item, or of none, never follows itself, so its diagonal entry stays out of
    // these ranges, although valueHull has already taken it in.
    if (classWeights[c] > 1) {
      matrixWiden(in, rows[c][c]);
      matrixWiden(out, rows[c][c]);
    }
    incomingRanges[c] = in;
    outgoingRanges[c] = out;
  }
}

// Takes item positions, not class numbers; code that already holds class numbers must read rows
// directly, or the map would be applied twice.
std::int64_t SConstantMatrix::at(std::int32_t i, std::int32_t j) const noexcept {
  if (!indexMap.empty()) {
    i = indexMap[static_cast<std::size_t>(i)];
    j = indexMap[static_cast<std::size_t>(j)];
  }
  return rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
}

std::vector<std::vector<std::int32_t>> SConstantMatrix::members() const {
  std::vector<std::vector<std::int32_t>> result(rows.size());
  for (std::int32_t i = 0; i < n; ++i) result[static_cast<std::size_t>(classOf(i))].push_back(i);
  return result;
}

// The undefined mark is tested before the magnitude so that it passes through instead of turning
// into an infinity, and the range tests precede the product so that 2 * v cannot overflow.
std::int64_t SConstantMatrix::doubledValue(std::int64_t v) noexcept {
  constexpr std::int64_t kHalfRange = (std::int64_t{1} << 62) - 1;
  if (v == kSUndefined || v == 0) return v;
  if (v > kHalfRange) return kSPlusInf;
  if (v < -kHalfRange) return kSMinusInf;
  return 2 * v;
}

// Equality is tested before subtracting so that two equal infinities give 0. A positive result
// means the detour is shorter: z = 10 and s = 7 give 3.
std::int64_t SConstantMatrix::detourExcess(std::int64_t z, std::int64_t s) noexcept {
  if (z == kSUndefined || s == kSUndefined) return kSPlusInf;
  if (z == s) return 0;
  return subIntValues(z, s);
}

bool SConstantMatrix::triangleHoldsTrivially() const noexcept {
  // A detour that stays inside a class of several items costs its diagonal
  // entry on top of the direct one: a negative diagonal undercuts it.
  for (std::size_t c = 0; c < rows.size(); ++c) {
    if (classWeights[c] > 1 && rows[c][c] < 0) return false;
  }
  // Two legs cost at least twice the smallest off-diagonal entry. With a smallest entry of 4 and a
  // largest of 8 no detour can win; with a largest of 9 the test fails and the full analysis has
  // to decide.
  return doubledValue(minOffDiagonal) >= valueHull.max;
}

// A negative limit counts as 0, which then excludes every matrix that has at least one class.
bool SConstantMatrix::exceedsAnalysisLimit() const noexcept {
  return classCount() > std::max<std::int32_t>(model->maxSizeTriangleIneqCheck, 0);
}

// The cheap sufficient test goes first, so a large matrix that passes it gets exact zeros rather
// than the "unknown" infinities. Otherwise the cost is cubic in the number of classes, hence the
// limit.
void SConstantMatrix::computeTriangleViolations() {
  const std::size_t k = rows.size();
  if (triangleHoldsTrivially()) {
    violations.assign(k, 0);
    return;
  }
  if (exceedsAnalysisLimit()) {
    violations.assign(k, kSPlusInf);
    return;
  }
  violations.assign(k, 0);
  for (std::size_t i = 0; i < k; ++i) {
    // A class with a single item cannot appear twice on a path, so triples that would repeat it
    // are skipped. A class of several items may repeat, its diagonal then being a real transition.
    const bool singleI = classWeights[i] <= 1;
    for (std::size_t j = 0; j < k; ++j) {
      if (singleI && j == i) continue;
      const bool singleJ = classWeights[j] <= 1;
      for (std::size_t d = 0; d < k; ++d) {
        if ((singleI && d == i) || (singleJ && d == j)) continue;
        const std::int64_t v = detourExcess(rows[j][d], addIntValues(rows[j][i], rows[i][d]));
        if (v > violations[i]) violations[i] = v;
      }
    }
  }
}

// The size of the vector is the cache mark: it matches the class count only after a computation.
// Changing rows afterwards without clearing violations would leave stale amounts.
const std::vector<std::int64_t>& SConstantMatrix::triangleViolations() {
  if (violations.size() != rows.size()) computeTriangleViolations();
  return violations;
}

void SConstantMatrix::computeClosure() {
  const std::size_t k = rows.size();
  std::vector<std::vector<std::int64_t>> shortest = rows;
  // Shortest paths by in-place relaxation: the intermediate class i must stay the outermost loop,
  // so that each pass builds on paths through the classes handled before it.
  for (std::size_t i = 0; i < k; ++i) {
    const bool singleI = classWeights[i] <= 1;
    for (std::size_t j = 0; j < k; ++j) {
      if (singleI && j == i) continue;
      const bool singleJ = classWeights[j] <= 1;
      for (std::size_t d = 0; d < k; ++d) {
        if ((singleI && d == i) || (singleJ && d == j)) continue;
        const std::int64_t s = addIntValues(shortest[j][i], shortest[i][d]);
        if (s < shortest[j][d]) shortest[j][d] = s;
      }
    }
  }
  // The closure is built from class rows with the same index map, and its constructor merges
  // again. Classes that became alike are joined, so its class numbers may differ from the ones
  // here; item positions remain valid for both.
  closure = std::make_unique<SConstantMatrix>(*model, shortest, indexMap);
  effective = closure.get();
  usabilityDecided = true;
}

bool SConstantMatrix::decideUsability() {
  if (usabilityDecided) return effective != nullptr;
  usabilityDecided = true;
  const std::vector<std::int64_t>& amounts = triangleViolations();
  // When the size limit was exceeded the amounts are all infinite, so this is false and the branch
  // below leaves no usable matrix.
  const bool holds =
      triangleHoldsTrivially() || std::all_of(amounts.begin(), amounts.end(), [](std::int64_t v) { return v == 0; });
  if (holds) {
    effective = this;
  } else if (exceedsAnalysisLimit() || (model->options & SModel::kHandleTriangularInequality) == 0) {
    effective = nullptr;
  } else if (effective == nullptr) {
    computeClosure();
  }
  return effective != nullptr;
}

// The numbers r, i and j are classes, not items. With x = 3, y = 4, a = 1 and a direct entry z =
// 10 the path costs 8, so the pair is reported; an r outside the classes gives an empty text.
std::string SConstantMatrix::triangleViolationMessage(std::int32_t r, std::int64_t a) const {
  const std::int32_t k = classCount();
  if (r < 0 || r >= k) return {};
  const auto& through = rows[static_cast<std::size_t>(r)];
  for (std::int32_t i = 0; i < k; ++i) {
    const auto& from = rows[static_cast<std::size_t>(i)];
    for (std::int32_t j = 0; j < k; ++j) {
      if (j == i) continue;
      const std::int64_t x = from[static_cast<std::size_t>(r)];
      const std::int64_t y = through[static_cast<std::size_t>(j)];
      const std::int64_t z = from[static_cast<std::size_t>(j)];
      if (detourExcess(z, addIntValues(addIntValues(x, y), a)) <= 0) continue;
      std::ostringstream text;
      text << "constant matrix " << print(false) << " does not satisfy triangle inequality: " << i << " -(" << x
           << ")-> " << r << "(" << a << ")" << " -(" << y << ")-> " << j << " shorter than " << i << " -(" << z
           << ")-> " << j;
      return text.str();
    }
  }
  return {};
}

}  // namespace vorlan
