// Small presolve graphs of scheduling models written by hand, for the tests
// of the scheduling detection's checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/graph/PDag.h"

namespace vorlan::scheduling_test {

// Builds presolve nodes directly in one dag, mostly through a builder bound to it. Constants,
// variables and collections come first, because the operator helpers take handles of nodes that
// already exist and combine them into arrays, comparisons and functions. Of these helpers, forAll
// alone posts its node as a constraint; a test posts other conditions through dag itself.
struct Graph {
  static constexpr SubValueType kI = subvalue::kInt;
  static constexpr SubValueType kB = subvalue::kBool;

  PDag dag;
  // Members are initialized in declaration order, so dag must stay declared above b.
  rewrite_test::Builder b{dag};

  PNode c(std::int64_t v) { return dag.addIntConstant(v); }
  PNode var(std::int64_t lo = 0, std::int64_t hi = 20) {
    // Variables, lists and sets number their names from the same count: with two names held by the
    // builder, the next variable is x2.
    return b.integer("x" + std::to_string(b.names.size()), double(lo), double(hi));
  }
  std::vector<PNode> vars(std::size_t n, std::int64_t lo = 0, std::int64_t hi = 20) {
    std::vector<PNode> xs;
    for (std::size_t k = 0; k < n; ++k) xs.push_back(var(lo, hi));
    return xs;
  }
  PNode list(std::int64_t n) { return rewrite_test::namedList(b, "L" + std::to_string(b.names.size()), n); }
  PNode set(std::int64_t n) {
    return b.named(addCollectionDecision(dag, kind::kSet, n), "S" + std::to_string(b.names.size()));
  }
  // A list whose size is fixed to its n values.
  PNode fullList(std::int64_t n) {
    const PNode l = list(n);
    // The cast is unchecked and relies on list() giving the node a CollectionDomain. For n = 3 the
    // count range becomes [3, 3].
    static_cast<CollectionDomain*>(l.domain())->restrictCount(l, {double(n), double(n)});
    return l;
  }
  // Boolean nodes must pass kB, since the value type defaults to integer.
  PNode op(NodeKind k, const std::vector<PNode>& operands, SubValueType s = kI) { return b.op(k, s, operands); }
  PNode sum(const std::vector<PNode>& operands, std::int64_t constant = 0) {
    return b.op(kind::kSum, kI, operands, double(constant), {});
  }
  PNode scalarSum(const std::vector<PNode>& operands, const std::vector<double>& coefficients,
                  std::int64_t constant = 0) {
    return b.op(kind::kScalarSum, kI, operands, double(constant), coefficients);
  }
  PNode product(const std::vector<PNode>& operands, std::int64_t factor = 1) {
    // The factor takes the argument that carries the constant in sum(), so its neutral default is
    // 1, not 0.
    return b.op(kind::kProduct, kI, operands, double(factor), {});
  }
  PNode array(const std::vector<PNode>& elements) { return op(kind::kArray, elements); }
  PNode constArray(const std::vector<std::int64_t>& values) {
    const PNode a = addConstArray(dag, kI, values);
    // This node does not come from b.op, so it is finished here explicitly.
    rewrite_test::Builder::finish(a);
    return a;
  }
  PNode matrix(const std::vector<std::vector<std::int64_t>>& rows) {
    std::vector<PNode> r;
    for (const auto& row : rows) r.push_back(constArray(row));
    return op(kind::kArrayOfArrays, r);
  }
  PNode at(PNode array, PNode i) { return op(kind::kAt, {array, i}); }
  PNode at(PNode array, PNode i, PNode j) { return op(kind::kAt, {array, i, j}); }
  PNode cmp(NodeKind k, PNode x, PNode y) { return op(k, {x, y}, kB); }
  PNode both(PNode x, PNode y) { return op(kind::kAnd, {x, y}, kB); }
  PNode arg() { return dag.addNode(kind::kFunArg, kI); }
  // The body must use the same arg() node that is passed as argument, which goes in as operand 0.
  // The node is typed integer even when its body is boolean.
  PNode function(PNode argument, PNode body) {
    const PNode f = dag.addNode(kind::kFunction, kI);
    f.addOperand(argument);
    f.addOperand(body);
    return f;
  }
  // The end is excluded: range(c(0), c(5)) covers 0 to 4.
  PNode range(PNode start, PNode end) { return op(kind::kRange, {start, end}); }
  PNode count(PNode l) { return op(kind::kCount, {l}); }
  PNode family(const std::vector<PNode>& collections) { return op(kind::kCollectionFamily, collections); }
  // A fun_and over the range posted as a constraint.
  PNode forAll(PNode range, PNode function) {
    const PNode n = op(kind::kFunAnd, {range, function}, kB);
    dag.addConstraint(n);
    return n;
  }
  PNode funSum(PNode collection, PNode function) { return op(kind::kFunSum, {collection, function}); }
};

}  // namespace vorlan::scheduling_test
