#include "localsearch/collections/patterns/TypedCollectionPatterns.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "model/NodeKinds.h"
#include "presolve/PNode.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PNodeList.h"

namespace vorlan {

namespace typed_collection_patterns_detail {

// count(distinct(C, F)) with C a set or list decision: C and F.
struct DistinctCount {
  PNode collection;
  PNode function;
};

std::optional<DistinctCount> distinctCountOf(const PNode& node) {
  if (node.type() != kind::kCount || node.operandCount() != 1) return std::nullopt;
  const PNode distinct = node.operand(0);
  if (distinct.type() != kind::kFunDistinct || distinct.operandCount() != 2) return std::nullopt;
  const PNode collection = distinct.operand(0);
  if (collection.type() != kind::kList && collection.type() != kind::kSet) return std::nullopt;
  return DistinctCount{collection, distinct.operand(1)};
}

// count(C): the size of the collection itself.
bool isSizeOf(const PNode& node, const PNode& collection) {
  return node.type() == kind::kCount && node.operandCount() == 1 && node.operand(0).index == collection.index;
}

bool isComparison(NodeKind k) {
  return k == kind::kEq || k == kind::kLeq || k == kind::kLt || k == kind::kGeq || k == kind::kGt;
}

// The kind of `a op b` read as `b op' a`.
NodeKind mirrored(NodeKind k) {
  if (k == kind::kLeq) return kind::kGeq;
  if (k == kind::kLt) return kind::kGt;
  if (k == kind::kGeq) return kind::kLeq;
  if (k == kind::kGt) return kind::kLt;
  return k;
}

// The domain of the count, [lower, upper], as the graph bounds it.
std::pair<double, double> domainOf(const PNode& count) {
  const DoubleInterval b = count.getBounds();
  return {b.lo, b.hi};
}

// The domain narrowed by `count op k` (integer valued: strict comparisons
// move the bound by one).
std::pair<double, double> narrowed(std::pair<double, double> domain, NodeKind op, double k) {
  auto& [lower, upper] = domain;
  if (op == kind::kEq) {
    lower = std::max(lower, k);
    upper = std::min(upper, k);
  } else if (op == kind::kLeq) {
    upper = std::min(upper, std::floor(k));
  } else if (op == kind::kLt) {
    upper = std::min(upper, std::ceil(k) - 1);
  } else if (op == kind::kGeq) {
    lower = std::max(lower, std::ceil(k));
  } else if (op == kind::kGt) {
    lower = std::max(lower, std::floor(k) + 1);
  }
  return domain;
}

// The comparison `count op other` (count on the left) states all
// different when `other` is count(C) and the op forces equality (the
// number of distinct types never exceeds the size).
bool statesAllDifferent(NodeKind op, const PNode& other, const PNode& collection) {
  if (!isSizeOf(other, collection)) return false;
  return op == kind::kEq || op == kind::kGeq;
}

}  // namespace typed_collection_patterns_detail

TypedCollectionConstraints detectTypeClasses(PDag& graph) {
  namespace d = typed_collection_patterns_detail;
  TypedCollectionConstraints out;
  for (std::uint32_t i = 0; i < graph.nodeCount(); ++i) {
    const PNode node = graph.node(i);
    if (node.isMarkedForRemoval()) continue;
    if (!node.isConstraint() || !d::isComparison(node.type()) || node.operandCount() != 2) continue;
    for (std::uint32_t side = 0; side < 2; ++side) {
      const PNode count = node.operand(side);
      const std::optional<d::DistinctCount> c = d::distinctCountOf(count);
      if (!c) continue;
      const PNode other = node.operand(1 - side);
      const NodeKind op = side == 0 ? node.type() : d::mirrored(node.type());
      if (d::statesAllDifferent(op, other, c->collection)) {
        const auto [lower, upper] = d::domainOf(count);
        out.add(c->collection.index, lower, upper, c->function.index, true);
        break;
      }
      if (other.type() == kind::kConstant) {
        const auto [lower, upper] = d::narrowed(d::domainOf(count), op, other.value());
        out.add(c->collection.index, lower, upper, c->function.index, false);
        break;
      }
    }
  }
  return out;
}

}  // namespace vorlan
