// The compact-array aggregate finder: rewrites sums, minima, maxima,
// conjunctions and disjunctions of a constant table over a range of
// integers into aggregates over compact arrays, which the engines evaluate
// with prefix sums and runs instead of calling the function at every point.
//
// Recognised: fun_sum, fun_min or fun_max (integer values), fun_and or
// fun_or over a non-empty interval-valued node of a function i => A[..]
// whose body indexes a boolean or integer const_array or compact_array
// with the argument as its only free index; the other indices are
// non-negative constants or a find over a family of lists or sets (alone or
// as the single operand of a sum). The node becomes
// compact_array_<agg>(range, selector, C_0, C_1, ...):
//   - without a find, the selector is a new constant 0 and C_0 holds the
//     values of the body for the arguments 0 .. E - 1 (E the largest end
//     of the range);
//   - with a find over a family of F collections, one compact array C_i is
//     built per position i the find can take (0 .. min(hi, F - 1)) and the
//     find itself selects among them. A find that may fail is left alone;
//     its flag is first refined by the local failability rule, since the
//     finder runs before the first failability inference.
// An indexing node whose array already is a compact array reads that array
// directly. Compact arrays are shared through a table kept for the life of
// the action: aggregates that read the same table with the same fixed
// indices at the same argument position use one compact array, extended to
// the largest range end any of them needs.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/actions/PAction.h"

namespace vorlan {

class PDag;

class CompactArrayAggregateFinder final : public PAction<void> {
public:
  explicit CompactArrayAggregateFinder(PDag& dag) : dag_(dag) {}

  void run() override;
  std::string name() const override { return "CompactArrayAggregateFinder"; }

  // The key under which a compact array is shared: the node index of the
  // indexing node's array, the values of the index operands other than the
  // argument (INT64_MIN where undefined), then the argument's operand
  // position (1 for the first index) or -1. `chosen` is the position in the
  // find's family of the collection the find stands for, or -1 for none.
  // The values are kept whole: two indices that differ only above 32 bits
  // read different elements.
  static std::vector<std::int64_t> compactArrayKey(PNode at, PNode argument, std::int64_t chosen);
  // The value of an index operand when the find stands for the collection
  // at position `chosen` of its family (-1: none): a constant its value, a
  // sum its constant plus its operands' values, a find `chosen` (when it is
  // a position of the family), anything else undefined (INT64_MIN).
  static std::int64_t indexValue(PNode index, std::int64_t chosen);

  // Whether a find the pattern took (a family of lists or sets and a
  // constant) may fail, its flags and those of its operands refined first
  // by the local rule of their kinds (which only ever clears them).
  static bool findMayFail(PNode find);

  // The number of compact arrays the table holds.
  std::size_t compactArrayCount() const noexcept { return compactArrays_.size(); }

private:
  struct KeyHash {
    std::size_t operator()(const std::vector<std::int64_t>& key) const noexcept;
  };

  // The compact array of the indexing node `at` (argument `argument`) for
  // the collection at position `chosen`, covering at least the arguments
  // 0 .. end - 1 as far as the table reaches.
  PNode compactArrayFor(PNode at, PNode argument, std::int64_t chosen, std::int64_t end);
  // Appends the values of `at` for the arguments from the array's length
  // up to end - 1.
  static void extend(PNode array, PNode at, PNode argument, std::int64_t chosen, std::int64_t end);

  PDag& dag_;  // not owned
  std::unordered_map<std::vector<std::int64_t>, PNode, KeyHash> compactArrays_;
};

}  // namespace vorlan
