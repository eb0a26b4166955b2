// A kernel model with one aggregate of every class over each of several
// collections, for the tests of the aggregate handlers: a set and a list
// over 0 .. 7, a range [a, b) of two integer decisions, an array of three
// integer decisions, an array of two float decisions and a constant float
// array.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "localsearch/kernel/FamilyModel.h"
#include "localsearch/kernel/FoldOracleSupport.h"

namespace vorlan::testing_aggregate {

using namespace testing_family;
using namespace fold_oracle_support;

inline NodeKind kindOf(std::uint32_t c) {
  static const NodeKind kinds[] = {kind::kAggregateSum, kind::kAggregateSum, kind::kAggregateProduct,
                                   kind::kAggregateMin, kind::kAggregateMax, kind::kAggregateAnd,
                                   kind::kAggregateOr,  kind::kAggregateXor};
  return kinds[c];
}

inline Row aggregateRow(std::uint32_t c, NodeIndex collection) {
  const NodeKind k = kindOf(c);
  if (c >= kAnd) return boolRow(k, {collection});
  return Row{k, c == kIntSum ? kInt : kFloat, -1e18, 1e18, {collection}};
}

enum : NodeIndex {
  kSet, kList, kA, kB, kRange, kX0, kX1, kX2, kIntArray, kF0, kF1, kFloatArray, kConstArray, kNbInputs
};

inline constexpr std::array<NodeIndex, 6> kCollections = {kSet, kList, kRange, kIntArray, kFloatArray, kConstArray};
inline constexpr double kConstants[] = {1, 0.5, 1, -0.0, 2};

inline const char* collectionName(NodeIndex c) {
  switch (c) {
    case kSet: return "set";
    case kList: return "list";
    case kRange: return "range";
    case kIntArray: return "array of integers";
    case kFloatArray: return "array of floats";
    default: return "constant array";
  }
}

// The aggregate of class c over the k-th collection of kCollections.
inline NodeIndex aggregateNode(std::size_t k, std::uint32_t c) {
  return kNbInputs + static_cast<NodeIndex>(k) * kNbClasses + c;
}

inline std::vector<Row> aggregateRows() {
  std::vector<Row> rows(kNbInputs, Row{kind::kConstant});
  rows[kSet] = setRow(8);
  rows[kList] = listRow(8);
  rows[kA] = intRow(-10, 20);
  rows[kB] = intRow(-10, 20);
  rows[kRange] = Row{kind::kRange, kInt, 0, 0, {kA, kB}};
  rows[kX0] = intRow(-3, 3);
  rows[kX1] = intRow(-3, 3);
  rows[kX2] = intRow(-3, 3);
  rows[kIntArray] = Row{kind::kArray, kInt, -3, 3, {kX0, kX1, kX2}};
  rows[kF0] = Row{kind::kFloat, kFloat, -4, 4};
  rows[kF1] = Row{kind::kFloat, kFloat, -4, 4};
  rows[kFloatArray] = Row{kind::kArray, kFloat, -4, 4, {kF0, kF1}};
  rows[kConstArray] = Row{kind::kConstArray, kFloat, -0.0, 2, {}, {std::begin(kConstants), std::end(kConstants)}};
  for (NodeIndex collection : kCollections) {
    for (std::uint32_t c = 0; c < kNbClasses; ++c) rows.push_back(aggregateRow(c, collection));
  }
  return rows;
}

struct AggregateModel : Model {
  AggregateModel() : Model(aggregateRows()) {}

  // The current elements of a collection input, in its order.
  std::vector<double> elements(NodeIndex collection) const {
    std::vector<double> out;
    switch (collection) {
      case kSet:
      case kList:
        for (std::int64_t v : content(collection)) out.push_back(static_cast<double>(v));
        break;
      case kRange: {
        const double a = dag->tValue(kA), b = dag->tValue(kB);
        for (double x = a; x < b; ++x) out.push_back(x);
        break;
      }
      case kIntArray:
        for (NodeIndex x : {kX0, kX1, kX2}) out.push_back(dag->tValue(x));
        break;
      case kFloatArray:
        for (NodeIndex x : {kF0, kF1}) out.push_back(dag->tValue(x));
        break;
      default:
        out.assign(std::begin(kConstants), std::end(kConstants));
    }
    return out;
  }

  void evaluate() const { dag->evaluateUpToLevel({kernel->nbPriorities, false}); }
};

}  // namespace vorlan::testing_aggregate
