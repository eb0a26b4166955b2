// Small presolve graphs built by hand for the tests of the pair and
// precedence recognisers: intervals, their time points, sums, differences,
// collections and families, and a precedence end(A) + delay <= start(B)
// written in one of its many forms.
#pragma once

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/Interval.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace precedence_graphs {

// --- Building graphs by hand ---

inline PNode node(PDag& dag, NodeKind k, SubValueType s, const std::vector<PNode>& operands, DoubleInterval bounds) {
  const PNode n = dag.addNode(k, s);
  for (const PNode o : operands) n.addOperand(o);
  n.setBounds(bounds);
  dag.setFailableFlag(n.index, false);
  return n;
}

inline PNode boolNode(PDag& dag, NodeKind k, const std::vector<PNode>& operands) {
  return node(dag, k, subvalue::kBool, operands, {0, 1});
}

inline PNode interval(PDag& dag, bool optional) {
  const PNode n = dag.addNode(kind::kInterval, subvalue::kInt);
  dag.setFailableFlag(n.index, false);
  if (!optional) dynamic_cast<IntervalDomain&>(*n.domain()).requirePresent(n);
  return n;
}

inline PNode fixedInterval(PDag& dag, std::int64_t start, std::int64_t end) {
  const PNode n = interval(dag, false);
  auto& d = dynamic_cast<IntervalDomain&>(*n.domain());
  d.restrictStart(n, {double(start), double(start)});
  d.restrictEnd(n, {double(end), double(end)});
  return n;
}

inline PNode endOf(PDag& dag, PNode x) { return node(dag, kind::kEnd, subvalue::kInt, {x}, {-1e18, 1e18}); }
inline PNode startOf(PDag& dag, PNode x) { return node(dag, kind::kStart, subvalue::kInt, {x}, {-1e18, 1e18}); }

// An integer sum of the operands with constant part c.
inline PNode sum(PDag& dag, const std::vector<PNode>& operands, double c) {
  const PNode n = node(dag, kind::kSum, subvalue::kInt, operands, {-1e18, 1e18});
  dag.setValue(n.index, c);
  return n;
}

// The integer scalar sum x - y + c (the operands in the order given by xFirst).
inline PNode difference(PDag& dag, PNode x, PNode y, double c, bool xFirst) {
  const PNode n = dag.addNode(kind::kScalarSum, subvalue::kInt);
  if (xFirst) {
    n.addOperand(x), n.addCoefficient(1), n.addOperand(y), n.addCoefficient(-1);
  } else {
    n.addOperand(y), n.addCoefficient(-1), n.addOperand(x), n.addCoefficient(1);
  }
  n.setBounds({-HUGE_VAL, HUGE_VAL});
  dag.setFailableFlag(n.index, false);
  dag.setValue(n.index, c);
  return n;
}

inline PNode collection(PDag& dag, NodeKind k, std::int64_t n) {
  const PNode c = dag.addNode(k, subvalue::kInt);
  dynamic_cast<DomainSizeDataSet&>(*c.dataSet()).domainSize = n;
  dynamic_cast<DecisionCollectionDomain&>(*c.domain()).init(n);
  dag.setFailableFlag(c.index, false);
  return c;
}

inline PNode family(PDag& dag, std::int64_t lists, std::int64_t universe) {
  std::vector<PNode> members;
  for (std::int64_t i = 0; i < lists; ++i) members.push_back(collection(dag, kind::kList, universe));
  const PNode f = dag.addNode(kind::kCollectionFamily, subvalue::kInt);
  for (const PNode m : members) f.addOperand(m);
  dag.setFailableFlag(f.index, false);
  return f;
}

inline PNode constArray(PDag& dag, const std::vector<std::int64_t>& values) {
  const PNode n = dag.addNode(kind::kConstArray, subvalue::kInt);
  for (const std::int64_t v : values) n.addCoefficient(double(v));
  dag.setFailableFlag(n.index, false);
  return n;
}

// --- Precedence forms: end(A) + delay <= start(B) written in many ways ---

enum class Shape { Before, Plain, Shifted, StartMinusEnd, EndMinusStart };

struct Form {
  Shape shape = Shape::Plain;
  bool strict = false;
  bool swapped = false;   // the comparison written the other way round
  bool asDouble = false;  // the double_ comparison kinds
  bool diffFirst = true;  // order of the scalar sum's operands
  std::int64_t c = 0;     // constant part of the sum or difference
  std::int64_t k = 0;     // the constant a difference is compared with

  std::string text() const {
    std::ostringstream os;
    os << "shape " << int(shape) << (strict ? " strict" : "") << (swapped ? " swapped" : "")
       << (asDouble ? " double" : "") << (diffFirst ? "" : " diffLast") << " c " << c << " k " << k;
    return os.str();
  }
};

inline NodeKind comparisonKind(bool lessSide, bool strict, bool asDouble) {
  if (lessSide) {
    if (strict) return asDouble ? kind::kDoubleLt : kind::kLt;
    return asDouble ? kind::kDoubleLeq : kind::kLeq;
  }
  if (strict) return asDouble ? kind::kDoubleGt : kind::kGt;
  return asDouble ? kind::kDoubleGeq : kind::kGeq;
}

// `lhs less rhs`, written as less(lhs, rhs) or, swapped, greater(rhs, lhs).
inline PNode ordered(PDag& dag, PNode lhs, PNode rhs, const Form& f) {
  if (!f.swapped) return boolNode(dag, comparisonKind(true, f.strict, f.asDouble), {lhs, rhs});
  return boolNode(dag, comparisonKind(false, f.strict, f.asDouble), {rhs, lhs});
}

inline PNode precedence(PDag& dag, PNode a, PNode b, const Form& f) {
  const PNode endA = endOf(dag, a);
  const PNode startB = startOf(dag, b);
  switch (f.shape) {
    case Shape::Before:
      return boolNode(dag, kind::kBefore, {a, b});
    case Shape::Plain:
      return ordered(dag, endA, startB, f);
    case Shape::Shifted:
      return ordered(dag, sum(dag, {endA}, double(f.c)), startB, f);
    case Shape::StartMinusEnd:
      // k < D or k <= D, D = start(B) - end(A) + c.
      return ordered(dag, dag.addIntConstant(f.k), difference(dag, startB, endA, double(f.c), f.diffFirst), f);
    case Shape::EndMinusStart:
      // D < k or D <= k, D = end(A) - start(B) + c.
      return ordered(dag, difference(dag, endA, startB, double(f.c), f.diffFirst), dag.addIntConstant(f.k), f);
  }
  return {};
}

}  // namespace precedence_graphs
}  // namespace vorlan
