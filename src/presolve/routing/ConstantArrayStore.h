// Owner of the numeric value tables read from the constant nodes of a
// presolve graph: distance matrices, per-customer arrays and the depot row
// and column of a matrix whose last index is the depot.
//
// A table is evaluated once per node (and size) and shared by every user
// that asks for it: the detector's route records, the routing models built
// from them and the task all point into the same tables. Tables are never
// moved or freed while the store lives, so a handle obtained once stays
// valid until the store is destroyed or emptied, even when a later request
// builds a larger table for the same node.
//
// A node is readable when it is a constant array (const_array or
// compact_array) or an array of constant scalars; a matrix is an array of
// arrays (or an array) whose rows are readable. A request whose node is
// absent, or not readable for the size asked, gives a null handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "presolve/PNode.h"

namespace vorlan {

// A dense table of doubles. `size` is n: the length of an array table, the
// number of rows and the row length of a matrix table, whose entry (i, j)
// is values[i * size + j].
struct ConstantTable {
  std::uint32_t size = 0;
  std::vector<double> values;

  const double* data() const noexcept { return values.data(); }
  double operator[](std::uint32_t i) const noexcept { return values[i]; }
  double at(std::uint32_t i, std::uint32_t j) const noexcept {
    return values[static_cast<std::size_t>(i) * size + j];
  }
  double& at(std::uint32_t i, std::uint32_t j) noexcept { return values[static_cast<std::size_t>(i) * size + j]; }
};

class ConstantArrayStore {
public:
  ConstantArrayStore() = default;
  ConstantArrayStore(const ConstantArrayStore&) = delete;
  ConstantArrayStore& operator=(const ConstantArrayStore&) = delete;

  // The n x n values of the matrix node: entry (i, j) is the value at row
  // i, column j. Exactly n x n, row-major with stride n: a matrix is kept
  // per size, so a model of n customers never reads a table laid out for
  // another n.
  const ConstantTable* matrixValues(PNode node, std::uint32_t n);
  // The first n values of the array node. The table is rebuilt when a
  // larger n is asked and reused otherwise, so its size may exceed n; its
  // first n values are those asked for.
  const ConstantTable* arrayValues(PNode node, std::uint32_t n);
  // The n values of row n of the matrix node: the values at (n, i), i from
  // 0 to n - 1 (the legs from a depot numbered n to every customer).
  const ConstantTable* depotRowValues(PNode node, std::uint32_t n);
  // The n values of column n of the matrix node: the values at (i, n), i
  // from 0 to n - 1 (the legs from every customer back to the depot).
  const ConstantTable* depotColumnValues(PNode node, std::uint32_t n);

  // Tables the caller computes itself (a cost table derived from several
  // arrays, say) but that must live as long as the tables read from the
  // graph, since models point into both alike. They are never looked up:
  // each call appends a new table, owned by the store like the others.
  //
  // n values, value i being f(i).
  template <class F>
  const ConstantTable* vectorFromFunction(std::uint32_t n, F&& f) {
    ConstantTable* table = newVector(n);
    for (std::uint32_t i = 0; i < n; ++i) table->values[i] = static_cast<double>(f(i));
    return table;
  }
  // n zeros, or n x n zeros (row-major with stride n), for the caller to fill.
  ConstantTable* newVector(std::uint32_t n);
  ConstantTable* newMatrix(std::uint32_t n);

  // Frees every table; handles obtained before are invalid afterwards.
  void clear();
  // Number of tables built so far (every size of every node, and every
  // table made by the caller).
  std::size_t tableCount() const noexcept { return owned_.size(); }

private:
  struct Key {
    std::uint32_t node;
    std::uint32_t n;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept {
      return std::hash<std::uint64_t>()((static_cast<std::uint64_t>(k.node) << 32) | k.n);
    }
  };

  const ConstantTable* keep(std::unique_ptr<ConstantTable> table);
  ConstantTable* zeros(std::uint32_t size, std::size_t count);

  // Every table ever built, in building order; the maps below point into it.
  std::vector<std::unique_ptr<ConstantTable>> owned_;
  std::unordered_map<Key, const ConstantTable*, KeyHash> matrices_;
  std::unordered_map<std::uint32_t, const ConstantTable*> arrays_;  // the largest table per node
  std::unordered_map<Key, const ConstantTable*, KeyHash> depotRows_;
  std::unordered_map<Key, const ConstantTable*, KeyHash> depotColumns_;
};

}  // namespace vorlan
