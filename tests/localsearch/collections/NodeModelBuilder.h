// Kernel models written node by node for the tests of the detectors that
// read constraint and objective shapes over collections: set and list
// decisions with their descriptors, collection families with their
// partition, disjoint or cover node, constants, arrays, weight functions
// (lambdas v => W[v] over a constant array) and any expression node.
// Constraints and objectives are named after the nodes exist.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_nodes {

inline constexpr std::uint8_t kBool = KernelDag::kBooleanType;
inline constexpr std::uint8_t kInt = KernelDag::kIntegerType;
inline constexpr std::uint8_t kFloat = KernelDag::kFloatType;
inline constexpr double kInf = std::numeric_limits<double>::infinity();

// Every call appends one row and returns its index as the node id, so ids are dense, follow call
// order, and a node's children must be created before it. The builder holds a single model, which
// build() hands over.
class NodeModelBuilder {
public:
  // The id is the row count before the append. Each array indexed by node id grows by exactly one
  // entry here, empty or null where the caller gives nothing; skipping one would shift the data of
  // all later nodes.
  NodeIndex node(NodeKind k, std::uint8_t type, std::vector<NodeIndex> children, std::vector<double> coefficients = {},
                 double constant = 0, double lo = -kInf, double hi = kInf,
                 std::unique_ptr<NodeStructure> structure = nullptr) {
    const auto id = static_cast<NodeIndex>(b_.kinds.size());
    b_.kinds.push_back(k);
    b_.valueTypes.push_back(type);
    b_.lowerBounds.push_back(lo);
    b_.upperBounds.push_back(hi);
    b_.children.emplace_back();
    for (const NodeIndex c : children) b_.children.back().push_back(c);
    b_.coefficients.emplace_back();
    for (const double x : coefficients) b_.coefficients.back().push_back(x);
    b_.constantValues.push_back(constant);
    b_.changedBits.push_back(0);
    b_.keepMarks.push_back(0);
    b_.structures.push_back(std::move(structure));
    return id;
  }

  // The member count may range from 0 to nbValues, so 6 values give sizes 0 to 6.
  NodeIndex collection(bool list, std::uint32_t nbValues) {
    std::unique_ptr<NodeCollectionStructure> s;
    if (list) {
      s = std::make_unique<NodeListStructure>();
    } else {
      s = std::make_unique<NodeSetStructure>();
    }
    // Taken before node() appends the row, this count equals the id node() will return. Appending
    // anything in between would make the structure name the wrong node.
    s->node = static_cast<NodeIndex>(b_.kinds.size());
    s->domainSize = nbValues;
    s->minSize = 0;
    s->maxSize = nbValues;
    return node(list ? kind::kList : kind::kSet, kInt, {}, {}, 0, 0, 0, std::move(s));
  }
  NodeIndex set(std::uint32_t nbValues) { return collection(false, nbValues); }
  NodeIndex list(std::uint32_t nbValues) { return collection(true, nbValues); }

  // A family over the collections; `tie` is kPartition, kDisjoint, kCover,
  // or kCollectionFamily for a family no constraint ties.
  NodeIndex family(std::vector<NodeIndex> members, std::uint32_t nbValues, NodeKind tie) {
    auto s = std::make_unique<NodeCollectionFamilyStructure>();
    // Read before the members are moved into the family's row below.
    const auto k = static_cast<double>(members.size());
    // Bounds on how many members may hold one value. With three members: partition 1 to 1,
    // disjoint 0 to 1, cover 1 to 3, untied 0 to 3.
    s->globalOccurrence = tie == kind::kPartition ? DoubleInterval{1, 1}
                          : tie == kind::kDisjoint ? DoubleInterval{0, 1}
                          : tie == kind::kCover    ? DoubleInterval{1, k}
                                                   : DoubleInterval{0, k};
    s->nbValues = nbValues;
    s->node = static_cast<NodeIndex>(b_.kinds.size());
    const NodeIndex f = node(kind::kCollectionFamily, kInt, std::move(members), {}, 0, 0, 0, std::move(s));
    // The tie is a separate boolean node fixed to 1 and takes the id right after the family, so
    // one call can add two nodes while only the family's id is returned.
    if (tie != kind::kCollectionFamily) constraint(node(tie, kBool, {f}, {}, 0, 1, 1));
    return f;
  }

  NodeIndex constant(double v, std::uint8_t type = kInt) { return node(kind::kConstant, type, {}, {}, v, v, v); }
  // The values are stored in the row's coefficients. Both bounds start from 0, so the interval
  // always includes it: {3, 5} gives 0 to 5 and {-2, -1} gives -2 to 0.
  NodeIndex constArray(std::vector<double> values, std::uint8_t type = kInt) {
    double lo = 0;
    double hi = 0;
    for (const double v : values) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    return node(kind::kConstArray, type, {}, std::move(values), 0, lo, hi);
  }
  NodeIndex contains(NodeIndex c, NodeIndex v) { return node(kind::kContains, kBool, {c, v}, {}, 0, 0, 1); }
  NodeIndex familyContains(NodeIndex f, NodeIndex v) {
    return node(kind::kFamilyContains, kBool, {f, v}, {}, 0, 0, 1);
  }
  NodeIndex count(NodeIndex c) { return node(kind::kCount, kInt, {c}, {}, 0, 0, kInf); }
  NodeIndex intersection(NodeIndex a, NodeIndex b) { return node(kind::kIntersection, kInt, {a, b}, {}, 0, 0, 0); }
  NodeIndex sum(std::vector<NodeIndex> terms, std::uint8_t type = kInt, double constant = 0) {
    return node(kind::kSum, type, std::move(terms), {}, constant);
  }
  // Coefficients pair with terms by position; the lengths are not checked here.
  NodeIndex scalarSum(std::vector<NodeIndex> terms, std::vector<double> coefficients, double constant = 0) {
    return node(kind::kScalarSum, kInt, std::move(terms), std::move(coefficients), constant);
  }
  // The result may be 0 or 1; the comparison is imposed only once its id is passed to
  // constraint().
  NodeIndex compare(NodeKind k, NodeIndex a, NodeIndex b) { return node(k, kBool, {a, b}, {}, 0, 0, 1); }

  // v => weights[v] over the values 0 .. size - 1.
  NodeIndex weightFunction(const std::vector<double>& weights, bool isFloat = false) {
    const std::uint8_t type = isFloat ? kFloat : kInt;
    double hi = 0;
    for (const double w : weights) hi = std::max(hi, w);
    const NodeIndex array = node(kind::kConstArray, type, {}, weights, 0, 0, hi);
    const NodeIndex parameter =
        node(kind::kFunArg, kInt, {}, {}, 0, 0, static_cast<double>(weights.size()));
    const NodeIndex lookup = node(kind::kAt, type, {array, parameter}, {}, 0, 0, hi);
    return node(kind::kFunction, type, {parameter, lookup}, {}, 0, 0, hi);
  }
  // fun_sum(collection, function) <= capacity, a constraint.
  NodeIndex weightSum(NodeIndex collection, NodeIndex function, double capacity, bool isFloat = false) {
    const NodeIndex s =
        node(kind::kFunSum, isFloat ? kFloat : kInt, {collection, function}, {}, 0, 0, capacity);
    constraint(s);
    return s;
  }

  // The node must already exist, because its mark is overwritten in place.
  void constraint(NodeIndex n) {
    b_.keepMarks[n] = 1;
    b_.constraints.push_back(n);
  }
  void objective(NodeIndex n) {
    b_.objectives.push_back(n);
    b_.objectiveDirections.push_back(0);
  }

  std::unique_ptr<KernelDag> build() {
    // At least one priority even without an objective; three objectives give three.
    b_.nbPriorities = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(b_.objectives.size()));
    // Sized here in one step, when the number of rows is final.
    b_.failable.resize(static_cast<std::uint32_t>(b_.kinds.size()));
    // Moves the rows out, so this must be the last call on the builder.
    return std::make_unique<KernelDag>(std::move(b_));
  }

private:
  KernelDagBuilder b_;
};

}  // namespace vorlan::testing_nodes
