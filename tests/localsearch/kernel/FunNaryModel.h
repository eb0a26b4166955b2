// A kernel model for the tests of the function folds: one fold of every
// handler class for each lambda over each collection. Collections: a set
// and a list over 0 .. 7, a range [a, b) of two integer decisions, an
// array of three integer decisions, the union of the set and a second set
// over 0 .. 7, and the union of the set and the array. Lambdas: x => A[x] and x => A[x + 1],
// A an array of ten integer decisions (array lookups), x => x * x and
// x => x - c with c an integer decision (not lookups), and two with
// inexact float results: x => 0.1 * x and the lookup x => B[x], B an array
// of ten float decisions.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "localsearch/kernel/FoldOracleSupport.h"
#include "localsearch/kernel/functions/NodeFunNary.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/collections/NodeSetVar.h"
#include "localsearch/kernel/SortModel.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"

namespace vorlan::testing_fun_nary {

using namespace testing_sort;
using namespace fold_oracle_support;

inline NodeKind kindOf(std::uint32_t c) {
  static const NodeKind kinds[] = {kind::kFunSum, kind::kFunSum, kind::kFunProduct, kind::kFunMin,
                                   kind::kFunMax, kind::kFunAnd, kind::kFunOr,      kind::kFunXor};
  return kinds[c];
}

inline Row foldRow(std::uint32_t c, NodeIndex collection, NodeIndex function) {
  const std::uint8_t type = c >= kAnd ? kBool : c == kIntSum ? kInt : kFloat;
  return Row{kindOf(c), type, c >= kAnd ? 0 : -kInf, c >= kAnd ? 1 : kInf, {collection, function}};
}

inline constexpr std::uint32_t kArrayLength = 10;

enum : NodeIndex {
  kSet, kList, kA, kB, kRange, kX0, kX1, kX2, kDecisionArray,
  kSet2, kUnionSets, kUnionSetArray,
  kY0,                                   // kY0 .. kY0 + 9: the elements of A
  kArrayA = kY0 + kArrayLength,
  kP1, kAtP1, kF1,                       // x => A[x]
  kP2, kOne, kP2Plus1, kAtP2Plus1, kF2,  // x => A[x + 1]
  kP3, kSquare, kF3,                     // x => x * x
  kP4, kC, kP4MinusC, kF4,               // x => x - c
  kP5, kTenthP5, kF5,                    // x => 0.1 * x
  kZ0,                                   // kZ0 .. kZ0 + 9: the elements of B
  kArrayB = kZ0 + kArrayLength,
  kP6, kAtP6, kF6,                       // x => B[x]
  kNbInputs
};

inline constexpr std::array<NodeIndex, 6> kCollections = {kSet,           kList,      kRange,
                                                          kDecisionArray, kUnionSets, kUnionSetArray};
inline bool isUnion(NodeIndex c) { return c == kUnionSets || c == kUnionSetArray; }
inline constexpr std::array<NodeIndex, 6> kFunctions = {kF1, kF2, kF3, kF4, kF5, kF6};

// The lambdas whose folds round: their values are compared with the
// handler's own fold from scratch, not with a plain fold.
inline bool isInexact(NodeIndex f) { return f == kF5 || f == kF6; }
inline bool isLookup(NodeIndex f) { return f == kF1 || f == kF2 || f == kF6; }

inline const char* collectionName(NodeIndex c) {
  switch (c) {
    case kSet: return "set";
    case kList: return "list";
    case kRange: return "range";
    case kUnionSets: return "union of two sets";
    case kUnionSetArray: return "union of a set and an array";
    default: return "array of decisions";
  }
}

inline const char* functionName(NodeIndex f) {
  switch (f) {
    case kF1: return "x => A[x]";
    case kF2: return "x => A[x + 1]";
    case kF3: return "x => x * x";
    case kF4: return "x => x - c";
    case kF5: return "x => 0.1 * x";
    default: return "x => B[x]";
  }
}

// The fold of class c of lambda #l over collection #k.
inline NodeIndex foldNode(std::size_t k, std::size_t l, std::uint32_t c) {
  return kNbInputs + static_cast<NodeIndex>((k * kFunctions.size() + l) * kNbClasses + c);
}

inline std::vector<Row> inputRows() {
  std::vector<Row> rows(kNbInputs, Row{kind::kConstant});
  rows[kSet] = Row{kind::kSet, kInt, 0, 0, {}, {}, 0, 8};
  rows[kList] = Row{kind::kList, kInt, 0, 0, {}, {}, 0, 8};
  rows[kA] = Row{kind::kInteger, kInt, -3, 12};
  rows[kB] = Row{kind::kInteger, kInt, -3, 12};
  rows[kRange] = Row{kind::kRange, kInt, -kInf, kInf, {kA, kB}};
  for (NodeIndex x : {kX0, kX1, kX2}) rows[x] = Row{kind::kInteger, kInt, -3, 11};
  rows[kDecisionArray] = Row{kind::kArray, kInt, -kInf, kInf, {kX0, kX1, kX2}};
  rows[kSet2] = Row{kind::kSet, kInt, 0, 0, {}, {}, 0, 8};
  rows[kUnionSets] = Row{kind::kUnion, kInt, 0, 7, {kSet, kSet2}};
  rows[kUnionSetArray] = Row{kind::kUnion, kInt, -3, 11, {kSet, kDecisionArray}};
  std::vector<NodeIndex> elements;
  for (NodeIndex j = 0; j < kArrayLength; ++j) {
    rows[kY0 + j] = Row{kind::kInteger, kInt, -2, 3};
    elements.push_back(kY0 + j);
  }
  rows[kArrayA] = Row{kind::kArray, kInt, -kInf, kInf, elements};
  rows[kP1] = Row{kind::kFunArg, kInt};
  rows[kAtP1] = Row{kind::kAt, kInt, -kInf, kInf, {kArrayA, kP1}};
  rows[kF1] = Row{kind::kFunction, kInt, -kInf, kInf, {kP1, kAtP1}};
  rows[kP2] = Row{kind::kFunArg, kInt};
  rows[kOne] = Row{kind::kConstant, kInt, 1, 1, {}, {}, 1};
  rows[kP2Plus1] = Row{kind::kScalarSum, kInt, -kInf, kInf, {kP2, kOne}, {1, 1}};
  rows[kAtP2Plus1] = Row{kind::kAt, kInt, -kInf, kInf, {kArrayA, kP2Plus1}};
  rows[kF2] = Row{kind::kFunction, kInt, -kInf, kInf, {kP2, kAtP2Plus1}};
  rows[kP3] = Row{kind::kFunArg, kInt};
  rows[kSquare] = Row{kind::kProduct, kInt, -kInf, kInf, {kP3, kP3}, {}, 1};
  rows[kF3] = Row{kind::kFunction, kInt, -kInf, kInf, {kP3, kSquare}};
  rows[kP4] = Row{kind::kFunArg, kInt};
  rows[kC] = Row{kind::kInteger, kInt, 0, 2};
  rows[kP4MinusC] = Row{kind::kScalarSum, kInt, -kInf, kInf, {kP4, kC}, {1, -1}};
  rows[kF4] = Row{kind::kFunction, kInt, -kInf, kInf, {kP4, kP4MinusC}};
  rows[kP5] = Row{kind::kFunArg, kInt};
  rows[kTenthP5] = Row{kind::kScalarSum, kFloat, -kInf, kInf, {kP5}, {0.1}};
  rows[kF5] = Row{kind::kFunction, kFloat, -kInf, kInf, {kP5, kTenthP5}};
  std::vector<NodeIndex> floats;
  for (NodeIndex j = 0; j < kArrayLength; ++j) {
    rows[kZ0 + j] = Row{kind::kFloat, kFloat, -1, 1};
    floats.push_back(kZ0 + j);
  }
  rows[kArrayB] = Row{kind::kArray, kFloat, -kInf, kInf, floats};
  rows[kP6] = Row{kind::kFunArg, kInt};
  rows[kAtP6] = Row{kind::kAt, kFloat, -kInf, kInf, {kArrayB, kP6}};
  rows[kF6] = Row{kind::kFunction, kFloat, -kInf, kInf, {kP6, kAtP6}};
  return rows;
}

// The handler class of the fold of class c of a lambda: a float lambda is
// summed as floats.
inline std::uint32_t handlerClass(NodeIndex function, std::uint32_t c) {
  return isInexact(function) && c == kIntSum ? kDoubleSum : c;
}

inline std::vector<Row> foldRows() {
  std::vector<Row> rows = inputRows();
  for (NodeIndex collection : kCollections) {
    for (NodeIndex function : kFunctions) {
      for (std::uint32_t c = 0; c < kNbClasses; ++c) rows.push_back(foldRow(handlerClass(function, c), collection, function));
    }
  }
  return rows;
}

struct FunNaryModel : SortModel {
  explicit FunNaryModel(const std::vector<Row>& rows = foldRows(), const std::vector<NodeIndex>& failable = {})
      : SortModel(rows, failable) {}

  NodeSetVar& setVar() const { return static_cast<NodeSetVar&>(dag->handler(kSet)); }
  NodeListVar& listVar() const { return static_cast<NodeListVar&>(dag->handler(kList)); }
  std::vector<double> setMembers(NodeIndex set) const {
    std::vector<double> out;
    const auto& s = static_cast<NodeSetVar&>(dag->handler(set));
    for (std::uint32_t v = 0; v < s.domainSize(); ++v) {
      if (s.isTentativeMember(v)) out.push_back(v);
    }
    return out;
  }

  // The collection input is undefined now: a range with a NaN bound, or a
  // present one (start not above end) with an infinite bound.
  bool undefinedNow(NodeIndex collection) const {
    if (collection != kRange) return false;
    const double a = dag->tValue(kA), b = dag->tValue(kB);
    return std::isnan(a) || std::isnan(b) || (!(a > b) && (std::isinf(a) || std::isinf(b)));
  }

  // The current elements of a collection input, in its order (a union's
  // ascending, each once).
  std::vector<double> elements(NodeIndex collection) const {
    std::vector<double> out;
    switch (collection) {
      case kSet:
      case kSet2:
        out = setMembers(collection);
        break;
      case kUnionSets:
      case kUnionSetArray: {
        std::set<double> values;
        for (double x : elements(kSet)) values.insert(x);
        for (double x : elements(collection == kUnionSets ? kSet2 : kDecisionArray)) values.insert(x);
        out.assign(values.begin(), values.end());
        break;
      }
      case kList:
        for (std::uint32_t p = 0; p < listVar().tentativeLength(); ++p) out.push_back(listVar().tentativeElementAt(p));
        break;
      case kRange:
        for (double x = dag->tValue(kA); x < dag->tValue(kB); ++x) out.push_back(x);
        break;
      default:
        for (NodeIndex x : {kX0, kX1, kX2}) out.push_back(dag->tValue(x));
    }
    return out;
  }

  // A's current element at position k; NaN outside.
  double arrayAt(double k) const {
    if (!(k >= 0 && k < kArrayLength)) return kNaN;
    return dag->tValue(kY0 + static_cast<NodeIndex>(k));
  }

  // The lambda, written out.
  double apply(NodeIndex function, double x) const {
    switch (function) {
      case kF1: return arrayAt(x);
      case kF2: return arrayAt(x + 1);
      case kF3: return x * x;
      case kF4: return x - dag->tValue(kC);
      case kF5: return 0.1 * x;
      default: return x >= 0 && x < kArrayLength ? dag->tValue(kZ0 + static_cast<NodeIndex>(x)) : kNaN;
    }
  }

  // The position index a lookup fold over `elements` holds.
  static std::map<std::int64_t, std::map<std::int64_t, std::uint32_t>> indexOf(NodeIndex function,
                                                                             const std::vector<double>& elements) {
    std::map<std::int64_t, std::map<std::int64_t, std::uint32_t>> out;
    for (double x : elements) {
      const auto e = static_cast<std::int64_t>(x);
      ++out[function == kF2 ? e + 1 : e][e];
    }
    return out;
  }

  // The function computing `root` from the model's decisions.
  CompiledSubDagFunction& compiled(NodeIndex root) const {
    SubDagFunctionBuilderFromParams builder(*kernel);
    builder.reset();
    builder.markDecisions();
    builder.addRoot(root);
    const std::unique_ptr<SubDagFunctionDefinition> definition = builder.makeDefinition();
    return *dag->subDagContext().getOrCompileSubDagFunction(*definition);
  }
};

// The handler of a fold node, by class.
template <class T, class C>
NodeFunNary<T, C>& foldHandler(const FunNaryModel& m, NodeIndex node) {
  return static_cast<NodeFunNary<T, C>&>(m.dag->handler(node));
}

// The position index of the fold node of class c, as an ordered map.
inline std::map<std::int64_t, std::map<std::int64_t, std::uint32_t>> heldIndex(const FunNaryModel& m, NodeIndex node,
                                                                              std::uint32_t c) {
  std::map<std::int64_t, std::map<std::int64_t, std::uint32_t>> out;
  auto copy = [&out](const auto& index) {
    for (const auto& [position, entries] : index) {
      for (const auto& [element, count] : entries) out[position][element] = count;
    }
  };
  switch (c) {
    case kIntSum: copy(foldHandler<long long, SumCumulator<long long>>(m, node).positionIndex()); break;
    case kDoubleSum: copy(foldHandler<double, SumCumulator<double>>(m, node).positionIndex()); break;
    case kProduct: copy(foldHandler<double, ProductIncrementalCumulator>(m, node).positionIndex()); break;
    case kMin: copy(foldHandler<double, MinCumulator>(m, node).positionIndex()); break;
    case kMax: copy(foldHandler<double, MaxCumulator>(m, node).positionIndex()); break;
    case kAnd: copy(foldHandler<double, AndCumulator>(m, node).positionIndex()); break;
    case kOr: copy(foldHandler<double, OrCumulator>(m, node).positionIndex()); break;
    default: copy(foldHandler<double, XorCumulator>(m, node).positionIndex()); break;
  }
  return out;
}

// How the last evaluation of the fold node of class c went: 0 a full fold,
// 1 from the collection's changes, 2 through the array lookups.
inline int lastPathOf(const FunNaryModel& m, NodeIndex node, std::uint32_t c) {
  auto path = [](const auto& h) { return static_cast<int>(h.lastPath()); };
  switch (c) {
    case kIntSum: return path(foldHandler<long long, SumCumulator<long long>>(m, node));
    case kDoubleSum: return path(foldHandler<double, SumCumulator<double>>(m, node));
    case kProduct: return path(foldHandler<double, ProductIncrementalCumulator>(m, node));
    case kMin: return path(foldHandler<double, MinCumulator>(m, node));
    case kMax: return path(foldHandler<double, MaxCumulator>(m, node));
    case kAnd: return path(foldHandler<double, AndCumulator>(m, node));
    case kOr: return path(foldHandler<double, OrCumulator>(m, node));
    default: return path(foldHandler<double, XorCumulator>(m, node));
  }
}

// The handler's own fold from scratch.
inline double computeTValue(const FunNaryModel& m, NodeIndex node, std::uint32_t c) {
  Node& h = m.dag->handler(node);
  if (c == kIntSum) return static_cast<NodeValue<long long>&>(h).computeTValue(*m.dag, node);
  return static_cast<NodeValue<double>&>(h).computeTValue(*m.dag, node);
}

}  // namespace vorlan::testing_fun_nary
