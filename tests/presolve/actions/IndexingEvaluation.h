// A small evaluator of presolve graphs with arrays, matrices, functions and
// their aggregates, for the oracles of the indexing and aggregate rewrites.
// Written from the meaning of the kinds: an array value is the list of its
// elements (a const_array's in its coefficients), at(A, i, j, ...) indexes
// level by level and fails outside, range(a, b) holds a .. b - 1, a
// function of one argument is applied by binding its fun_arg, a function
// array holds the function's values at the collection's elements, and the
// aggregates fold the elements (every failure of an element fails them).
// A failure is a NaN scalar.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"

namespace vorlan::indexing_evaluation {

inline constexpr double kFail = std::numeric_limits<double>::quiet_NaN();

struct Value {
  double scalar = kFail;
  bool isArray = false;
  std::vector<Value> elements;
  bool failed() const { return !isArray && std::isnan(scalar); }
};

class Evaluator {
public:
  // decisions: model index -> value.
  explicit Evaluator(std::map<std::uint32_t, double> decisions) : decisions_(std::move(decisions)) {}

  Value of(PNode n) {
    using namespace kind;
    const NodeKind k = n.type();
    if (k == kBoolean || k == kInteger || k == kFloat) return scalar(decisions_.at(n.modelIndex()));
    if (k == kFunArg) return arguments_.at(n.index);
    if (k == kConstant) return scalar(n.value());
    if (k == kConstArray) {
      Value v;
      v.isArray = true;
      for (const double c : n.coefficients()) v.elements.push_back(scalar(c));
      return v;
    }
    if (k == kArrayOfArrays || k == kArray || k == kCollectionFamily) {
      Value v;
      v.isArray = true;
      for (const PNode o : n.operands()) v.elements.push_back(of(o));
      return v;
    }
    if (k == kRange) {
      const Value a = of(n.operand(0));
      const Value b = of(n.operand(1));
      if (a.failed() || b.failed()) return scalar(kFail);
      Value v;
      v.isArray = true;
      for (double x = a.scalar; x < b.scalar; ++x) v.elements.push_back(scalar(x));
      return v;
    }
    if (k == kAt || k == kAtArrayOfArrays || k == kAtScalarArray) {
      Value v = of(n.operand(0));
      for (std::uint32_t i = 1; i < n.operandCount(); ++i) {
        const Value index = of(n.operand(i));
        if (!v.isArray || index.failed() || index.scalar < 0 || index.scalar >= static_cast<double>(v.elements.size()))
          return scalar(kFail);
        Value next = v.elements[static_cast<std::size_t>(index.scalar)];
        v = next;
      }
      return v;
    }
    if (k == kFunArray || k == kPureFunArray) {
      const Value c = of(n.operand(0));
      if (!c.isArray) return scalar(kFail);
      Value v;
      v.isArray = true;
      for (const Value& e : c.elements) v.elements.push_back(apply(n.operand(1), e));
      return v;
    }
    if (k == kSum || k == kProduct || k == kLeq || k == kEq) {
      std::vector<double> xs;
      for (const PNode o : n.operands()) {
        const Value x = of(o);
        if (x.failed()) return scalar(kFail);
        xs.push_back(x.scalar);
      }
      if (k == kLeq) return scalar(xs[0] <= xs[1] ? 1 : 0);
      if (k == kEq) return scalar(xs[0] == xs[1] ? 1 : 0);
      double r = n.value();
      for (const double x : xs) r = k == kSum ? r + x : r * x;
      return scalar(r);
    }
    const int fold = foldOf(k);
    if (fold >= 0) {
      std::vector<double> xs;
      if (isAggregate(k)) {
        const Value a = of(n.operand(0));
        if (!a.isArray) return scalar(kFail);
        for (const Value& e : a.elements) xs.push_back(e.scalar);
      } else {
        const Value c = of(n.operand(0));
        if (!c.isArray) return scalar(kFail);
        for (const Value& e : c.elements) xs.push_back(apply(n.operand(1), e).scalar);
      }
      return scalar(foldValues(fold, xs));
    }
    throw std::logic_error("no test evaluation for kind " + std::string(kernelKindName(k)));
  }

private:
  static Value scalar(double x) {
    Value v;
    v.scalar = x;
    return v;
  }

  Value apply(PNode function, const Value& argument) {
    arguments_[function.operand(0).index] = argument;
    return of(function.operand(function.operandCount() - 1));
  }

  static bool isAggregate(NodeKind k) {
    using namespace kind;
    return k == kAggregateSum || k == kAggregateProduct || k == kAggregateMin || k == kAggregateMax ||
           k == kAggregateAnd || k == kAggregateOr || k == kAggregateXor;
  }

  // 0 sum, 1 product, 2 min, 3 max, 4 and, 5 or, 6 xor; -1 for the others.
  static int foldOf(NodeKind k) {
    using namespace kind;
    if (k == kFunSum || k == kAggregateSum) return 0;
    if (k == kFunProduct || k == kAggregateProduct) return 1;
    if (k == kFunMin || k == kAggregateMin) return 2;
    if (k == kFunMax || k == kAggregateMax) return 3;
    if (k == kFunAnd || k == kAggregateAnd) return 4;
    if (k == kFunOr || k == kAggregateOr) return 5;
    if (k == kFunXor || k == kAggregateXor) return 6;
    return -1;
  }

  static double foldValues(int fold, const std::vector<double>& xs) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    double r = fold == 1 || fold == 4 ? 1 : fold == 2 ? kInf : fold == 3 ? -kInf : 0;
    for (const double x : xs) {
      if (std::isnan(x)) return kFail;
      switch (fold) {
        case 0: r += x; break;
        case 1: r *= x; break;
        case 2: r = std::min(r, x); break;
        case 3: r = std::max(r, x); break;
        case 4: r = (r != 0 && x != 0) ? 1 : 0; break;
        case 5: r = (r != 0 || x != 0) ? 1 : 0; break;
        default: r = (r != 0) != (x != 0) ? 1 : 0; break;
      }
    }
    return r;
  }

  std::map<std::uint32_t, double> decisions_;
  std::map<std::uint32_t, Value> arguments_;  // fun_arg node index -> bound value
};

}  // namespace vorlan::indexing_evaluation
