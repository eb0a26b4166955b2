/*
 * Hashes, compares, negates and prints a square matrix stored as rows plus an optional index
 * remap. computeHash must run again after negate or a direct change to rows or remap, because
 * equals reads the stored hash without looking at the hashed flag. The printed form shows the
 * remap and the stored rows separately, not the remapped entries.
 */
#include "core/ConstantMatrix.h"

namespace vorlan {

namespace {

constexpr std::uint64_t kHashMultiplier = 0xc6a4a7935bd1e995ULL;
constexpr int kHashShift = 47;
constexpr std::uint64_t kHashIncrement = 0xe6546b64ULL;
constexpr std::size_t kShownEntries = 31;

// 64-bit hash combination (multiply, xor-shift, multiply).
void combine(std::uint64_t& h, std::uint64_t v) {
  std::uint64_t k = v * kHashMultiplier;
  k ^= k >> kHashShift;
  k *= kHashMultiplier;
  h ^= k;
  h *= kHashMultiplier;
  h += kHashIncrement;
}

// Needs count to be at most values.size(). With 31 values all are printed; with 32, the first 31
// are followed by ", ...".
template <typename T>
void appendValues(std::string& out, const std::vector<T>& values, std::size_t count) {
  const std::size_t shown = count < kShownEntries ? count : kShownEntries;
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(values[i]);
  }
  if (count > kShownEntries) out += ", ...";
}

}  // namespace

ConstantMatrix::ConstantMatrix(std::size_t n) : rows(n, std::vector<std::int64_t>(n, 0)) {}

void ConstantMatrix::computeHash() {
  std::uint64_t h = 0;
  combine(h, remap.empty() ? 0 : 1);
  for (std::uint32_t r : remap) combine(h, r);
  for (const auto& row : rows) {
    for (std::int64_t v : row) combine(h, static_cast<std::uint64_t>(v));
  }
  hash = h;
  hashed = true;
}

bool ConstantMatrix::equals(const ConstantMatrix& other) const {
  // Differing hashes end the test cheaply; equal ones may be a collision, so the contents still
  // decide.
  return hash == other.hash && remap == other.remap && rows == other.rows;
}

void ConstantMatrix::negate() {
  const std::size_t n = rows.size();
  for (auto& row : rows) {
    for (std::size_t j = 0; j < n; ++j) {
      // Unsigned negation: INT64_MIN stays INT64_MIN instead of overflowing.
      row[j] = static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(row[j]));
    }
  }
  hashed = false;
}

std::string ConstantMatrix::toText() const {
  const std::size_t d = remap.empty() ? rows.size() : remap.size();
  if (d == 0) return " constantMatrix()";

  std::string out = " constantMatrix(\n";
  if (!remap.empty()) {
    out += "       [";
    appendValues(out, remap, remap.size());
    out += "],\n";
  }
  const std::size_t n = rows.size();
  out += "       [";
  for (std::size_t r = 0; r < n && r < kShownEntries; ++r) {
    if (r > 0) out += "\n        ";
    out += "[";
    // Passing n as the count relies on the matrix being square.
    appendValues(out, rows[r], n);
    out += "]";
  }
  if (n > kShownEntries) {
    for (int i = 0; i < 3; ++i) out += "\n        ...";
  }
  out += "])";
  return out;
}

}  // namespace vorlan
