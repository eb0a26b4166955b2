// The data sets of structure nodes: the constants of a sub-graph that a
// finder folded into one node of a structure kind. The parts of the old
// sub-graph stay as the node's operands; these records hold what the engines
// read besides. The finder creates the node (and with it the default data
// set), casts the node's data set to the class of its kind and fills the
// fields directly.
//
// Every class starts empty: vectors empty, numbers 0, flags false, optionals
// absent, compact array empty. toString is "{ }" for all of them. Doubles
// compare as values (NaN unequal, +0.0 equal to -0.0 and hashing alike).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "presolve/datasets/CompactArray.h"
#include "presolve/datasets/PDataSet.h"

namespace vorlan {

// Stock node: for each operand, in operand order, the bounds it had before
// the stock finder relaxed it (lower 1, upper -1 for empty bounds).
class StockDataSet final : public PDataSet {
public:
  StockDataSet() = default;
  StockDataSet(const StockDataSet&) = default;
  StockDataSet& operator=(const StockDataSet&) = default;

  std::string toString() const override;
  // lowerBounds, upperBounds.
  std::uint64_t hash() const override;
  // Equal vectors.
  bool equals(const PDataSet& other) const override;

  std::vector<double> lowerBounds;
  std::vector<double> upperBounds;
};

// fun_cumulative node: the capacity profile, whether the capacity is an
// expression (firstFlag), the kind code of the comparison with the cumul
// side first (secondFlag, a byte) and the constant added to the cumul side
// (value).
class CumulativeDataSet final : public PDataSet {
public:
  CumulativeDataSet() = default;
  CumulativeDataSet(const CumulativeDataSet&) = default;
  CumulativeDataSet& operator=(const CumulativeDataSet&) = default;

  std::string toString() const override;
  // The profile's hash, secondFlag, value, firstFlag.
  std::uint64_t hash() const override;
  // Same flags, equal value, equal profile runs (prefix sums and bounds not
  // compared).
  bool equals(const PDataSet& other) const override;

  CompactArray<std::int64_t> profile;
  bool firstFlag = false;
  std::uint8_t secondFlag = 0;
  double value = 0;
};

// The transition table of a state node: `rows` holds the transition times
// indexed by state, `indices` its row-index list, `value` a hash of the
// table's content and `flag` whether that hash was computed. `flag` is
// copied but takes part in neither equality nor hashing; of the table only
// `value` enters the hash.
struct StateTable {
  std::vector<std::vector<std::int64_t>> rows;
  std::vector<std::int32_t> indices;
  std::int64_t value = 0;
  bool flag = false;
};

// fun_state node: the transition table, the maximum transition time per
// state (extraValues), the constant states (values), the number of elements
// (firstGroupSize) and of state nodes among the operands (secondGroupSize).
class StateDataSet final : public PDataSet {
public:
  StateDataSet() = default;
  StateDataSet(const StateDataSet&) = default;
  StateDataSet& operator=(const StateDataSet&) = default;

  std::string toString() const override;
  // values, presence of table, table value (when present), presence of
  // extraValues, extraValues (when present), firstGroupSize,
  // secondGroupSize.
  std::uint64_t hash() const override;
  // Same group sizes; same presence of table and, when present, equal value,
  // indices and rows; same presence of extraValues and equal vectors when
  // present; equal values.
  bool equals(const PDataSet& other) const override;

  std::optional<StateTable> table;
  std::optional<std::vector<std::int64_t>> extraValues;
  std::vector<std::int64_t> values;
  std::int64_t firstGroupSize = 0;
  std::int64_t secondGroupSize = 0;
};

// int_cumul node. The group sizes count the entries of the two operand
// groups the finder attached: each entry of the first group is a pair of
// consecutive operands, each of the second one operand.
class IntCumulDataSet final : public PDataSet {
public:
  IntCumulDataSet() = default;
  IntCumulDataSet(const IntCumulDataSet&) = default;
  IntCumulDataSet& operator=(const IntCumulDataSet&) = default;

  std::string toString() const override;
  // firstValues, secondValues, thirdValues, firstGroupSize, secondGroupSize.
  std::uint64_t hash() const override;
  // Same group sizes and equal vectors.
  bool equals(const PDataSet& other) const override;

  std::vector<double> firstValues;
  std::vector<double> secondValues;
  std::vector<double> thirdValues;
  std::int64_t firstGroupSize = 0;
  std::int64_t secondGroupSize = 0;
};

// interval_cumul node. `kind` is the node kind of a matched operand
// (contains when there is none); the group sizes count the entries of the
// two operand groups the finder attached.
class IntervalCumulDataSet final : public PDataSet {
public:
  IntervalCumulDataSet() = default;
  IntervalCumulDataSet(const IntervalCumulDataSet&) = default;
  IntervalCumulDataSet& operator=(const IntervalCumulDataSet&) = default;

  std::string toString() const override;
  // values, kind, firstGroupSize, secondGroupSize.
  std::uint64_t hash() const override;
  // Same group sizes, same kind, equal values.
  bool equals(const PDataSet& other) const override;

  std::vector<double> values;
  std::uint8_t kind = 0;
  std::int64_t firstGroupSize = 0;
  std::int64_t secondGroupSize = 0;
};

// step_cumul node: the heights (firstValues), the comparison codes of the
// terms, the offsets (secondValues), one mark per term or a single bit when
// all marks are equal, the number of positions (firstGroupSize) and of
// variable heights among the operands (secondGroupSize).
class StepCumulDataSet final : public PDataSet {
public:
  StepCumulDataSet() = default;
  StepCumulDataSet(const StepCumulDataSet&) = default;
  StepCumulDataSet& operator=(const StepCumulDataSet&) = default;

  std::string toString() const override;
  // firstGroupSize, secondGroupSize, firstValues, codes, secondValues,
  // marks.
  std::uint64_t hash() const override;
  // Same group sizes and equal vectors (marks: same bit count and bits).
  bool equals(const PDataSet& other) const override;

  std::vector<double> firstValues;
  std::vector<std::uint8_t> codes;
  std::vector<double> secondValues;
  std::vector<bool> marks;
  std::int64_t firstGroupSize = 0;
  std::int64_t secondGroupSize = 0;
};

using StockDataSetManager = TypedDataSetManager<StockDataSet>;
using CumulativeDataSetManager = TypedDataSetManager<CumulativeDataSet>;
using StateDataSetManager = TypedDataSetManager<StateDataSet>;
using IntCumulDataSetManager = TypedDataSetManager<IntCumulDataSet>;
using IntervalCumulDataSetManager = TypedDataSetManager<IntervalCumulDataSet>;
using StepCumulDataSetManager = TypedDataSetManager<StepCumulDataSet>;

}  // namespace vorlan
