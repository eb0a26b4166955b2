/*
 * Reads constant graph nodes into dense tables of doubles and caches them by node index and size.
 * Each lookup tries its own map first, then copies the node's elements one by one into a new
 * table, which goes into the owning vector before the map gets a raw pointer to it. A read that
 * meets one missing element yields null and caches nothing, so the same request reads the node
 * again next time.
 */
#include "presolve/routing/ConstantArrayStore.h"

#include <optional>

#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace constant_array_store_detail {

// Element i of a readable array node, or nothing when the node has no
// constant value there.
std::optional<double> storeElementAt(PNode array, std::uint64_t i) {
  const NodeKind k = array.type();
  if (k == kind::kConstArray || k == kind::kCompactArray) {
    if (i >= array.nbValues()) return std::nullopt;
    return array.valueAt(i);
  }
  if (k == kind::kArray) {
    // The bound is checked before the index is narrowed to 32 bits.
    if (i >= array.operandCount()) return std::nullopt;
    const PNode x = array.operand(static_cast<std::uint32_t>(i));
    // Only the element asked for is tested: five operands whose last is not constant still give a
    // table for n = 4, but none for n = 5.
    if (x.type() != kind::kConstant) return std::nullopt;
    return x.value();
  }
  return std::nullopt;
}

// Element (i, j) of a matrix node (an array of readable rows).
std::optional<double> storeElementAt(PNode matrix, std::uint32_t i, std::uint32_t j) {
  const NodeKind k = matrix.type();
  if (k != kind::kArrayOfArrays && k != kind::kArray) return std::nullopt;
  if (i >= matrix.operandCount()) return std::nullopt;
  return storeElementAt(matrix.operand(i), j);
}

// Fills a table of `count` values from value(i); null when one is missing.
template <class Value>
std::unique_ptr<ConstantTable> readStoreTable(std::uint32_t size, std::size_t count, Value value) {
  auto table = std::make_unique<ConstantTable>();
  table->size = size;
  table->values.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::optional<double> v = value(i);
    // A single gap drops the whole table, so callers never see a partly filled one. With a count
    // of 0 nothing is read and the result is an empty table, not null.
    if (!v) return nullptr;
    table->values.push_back(*v);
  }
  return table;
}

}  // namespace constant_array_store_detail

const ConstantTable* ConstantArrayStore::keep(std::unique_ptr<ConstantTable> table) {
  if (table == nullptr) return nullptr;
  // Growth of the vector moves the unique_ptrs, not the tables they point to, so earlier handles
  // stay valid.
  owned_.push_back(std::move(table));
  return owned_.back().get();
}

ConstantTable* ConstantArrayStore::zeros(std::uint32_t size, std::size_t count) {
  auto table = std::make_unique<ConstantTable>();
  table->size = size;
  table->values.assign(count, 0.0);
  owned_.push_back(std::move(table));
  return owned_.back().get();
}

ConstantTable* ConstantArrayStore::newVector(std::uint32_t n) { return zeros(n, n); }

// Widening before the product keeps it from wrapping at 32 bits: n = 70000 needs 4.9 billion
// entries.
ConstantTable* ConstantArrayStore::newMatrix(std::uint32_t n) { return zeros(n, static_cast<std::size_t>(n) * n); }

const ConstantTable* ConstantArrayStore::matrixValues(PNode node, std::uint32_t n) {
  if (node.isEmpty()) return nullptr;
  const Key key{node.index, n};
  if (const auto it = matrices_.find(key); it != matrices_.end()) return it->second;
  const ConstantTable* table = keep(constant_array_store_detail::readStoreTable(n, static_cast<std::size_t>(n) * n, [&](std::size_t k) {
    // Flat index k is split row-major: with n = 3, k = 5 reads row 1, column 2. For n = 0 this
    // never runs, so there is no division by zero.
    return constant_array_store_detail::storeElementAt(node, static_cast<std::uint32_t>(k / n), static_cast<std::uint32_t>(k % n));
  }));
  if (table != nullptr) matrices_.emplace(key, table);
  return table;
}

const ConstantTable* ConstantArrayStore::arrayValues(PNode node, std::uint32_t n) {
  if (node.isEmpty()) return nullptr;
  const auto it = arrays_.find(node.index);
  // Reuse by size is possible because a prefix of an array is itself valid; a matrix has stride n
  // and needs an exact match.
  if (it != arrays_.end() && it->second->size >= n) return it->second;
  const ConstantTable* table =
      keep(constant_array_store_detail::readStoreTable(n, n, [&](std::size_t i) { return constant_array_store_detail::storeElementAt(node, static_cast<std::uint64_t>(i)); }));
  // Reached only on success, so a failed larger request leaves the smaller table in the map for
  // later calls.
  if (table != nullptr) arrays_[node.index] = table;  // the smaller table stays alive for its holders
  return table;
}

const ConstantTable* ConstantArrayStore::depotRowValues(PNode node, std::uint32_t n) {
  if (node.isEmpty()) return nullptr;
  const Key key{node.index, n};
  if (const auto it = depotRows_.find(key); it != depotRows_.end()) return it->second;
  // Needs a row at index n, hence at least n + 1 rows, though only its first n elements are read.
  const ConstantTable* table = keep(
      constant_array_store_detail::readStoreTable(n, n, [&](std::size_t i) { return constant_array_store_detail::storeElementAt(node, n, static_cast<std::uint32_t>(i)); }));
  if (table != nullptr) depotRows_.emplace(key, table);
  return table;
}

const ConstantTable* ConstantArrayStore::depotColumnValues(PNode node, std::uint32_t n) {
  if (node.isEmpty()) return nullptr;
  const Key key{node.index, n};
  if (const auto it = depotColumns_.find(key); it != depotColumns_.end()) return it->second;
  // Each of the first n rows must reach index n, so rows of length n give null.
  const ConstantTable* table = keep(
      constant_array_store_detail::readStoreTable(n, n, [&](std::size_t i) { return constant_array_store_detail::storeElementAt(node, static_cast<std::uint32_t>(i), n); }));
  if (table != nullptr) depotColumns_.emplace(key, table);
  return table;
}

void ConstantArrayStore::clear() {
  // The maps hold raw pointers into the owned tables, so they must be emptied together with them.
  matrices_.clear();
  arrays_.clear();
  depotRows_.clear();
  depotColumns_.clear();
  owned_.clear();
}

}  // namespace vorlan
