// A plain evaluator of a presolve graph over the scalar kinds, for oracles:
// given a value for every decision node (by model expression index), it
// computes every node's value bottom-up, an undefined value (a failure) as
// std::nullopt. It knows the scalar kinds that conversion and the
// preprocessing actions produce; a node of any other kind makes evaluate()
// throw std::logic_error naming the kind, so that an oracle meeting a new
// kind says so instead of passing silently.
//
// It is written from the meaning of the kinds, not from the presolve code:
// a constant addend in the value column of sums and of xor, a constant
// factor in that of products, a constant operand in that of min and max
// (an infinity when there is none), coefficients of scalar sums, minima and
// maxima (1 where missing), const_array values in the coefficient column,
// C's remainder for modulo.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"

namespace vorlan::pdag_test_evaluator {

using Value = std::optional<double>;

class PDagTestEvaluator {
public:
  explicit PDagTestEvaluator(const PDag& dag) : dag_(dag) {}

  // The value of every node with the decision nodes set from `decisions`
  // (model expression index -> value); a decision node without an entry
  // makes it throw std::logic_error.
  std::vector<Value> evaluate(const std::unordered_map<std::uint32_t, double>& decisions) const {
    std::vector<Value> values(dag_.nodeCount());
    std::vector<char> done(dag_.nodeCount(), 0);
    for (std::uint32_t i = 0; i < dag_.nodeCount(); ++i) visit(i, decisions, values, done);
    return values;
  }

  static bool isDecisionKind(NodeKind k) noexcept {
    return k == kind::kBoolean || k == kind::kInteger || k == kind::kFloat;
  }

private:
  // Depth-first, iterative: graphs from random models are shallow, but an
  // action may build long chains.
  void visit(std::uint32_t root, const std::unordered_map<std::uint32_t, double>& decisions, std::vector<Value>& values,
             std::vector<char>& done) const {
    std::vector<std::uint32_t> stack{root};
    while (!stack.empty()) {
      const std::uint32_t i = stack.back();
      if (done[i] == 2) {
        stack.pop_back();
        continue;
      }
      if (done[i] == 0) {
        done[i] = 1;
        for (std::uint32_t k = 0; k < dag_.operands(i).size(); ++k) {
          const std::uint32_t x = dag_.operands(i)[k];
          if (done[x] != 2) stack.push_back(x);
        }
        continue;
      }
      stack.pop_back();
      values[i] = compute(i, decisions, values);
      done[i] = 2;
    }
  }

  double coefficient(std::uint32_t i, std::uint32_t k) const {
    const auto& c = dag_.coefficients(i);
    return k < c.size() ? c[k] : 1.0;
  }

  Value compute(std::uint32_t i, const std::unordered_map<std::uint32_t, double>& decisions,
                const std::vector<Value>& values) const {
    const NodeKind k = dag_.type(i);
    const auto& ops = dag_.operands(i);
    const auto arg = [&](std::uint32_t n) -> Value { return values[ops[n]]; };
    // Every operand defined, in order; nullopt as soon as one is not.
    std::vector<double> x;
    const auto all = [&]() {
      x.clear();
      for (std::uint32_t n = 0; n < ops.size(); ++n) {
        const Value v = arg(n);
        if (!v) return false;
        x.push_back(*v);
      }
      return true;
    };
    const double own = dag_.value(i);
    const auto defined = [](double v) -> Value { return std::isnan(v) ? Value{} : Value{v}; };
    switch (k) {
      case kind::kBoolean:
      case kind::kInteger:
      case kind::kFloat: {
        const auto it = decisions.find(dag_.modelIndex(i));
        if (it == decisions.end()) {
          throw std::logic_error("decision node " + std::to_string(i) + " of model expression " +
                                 std::to_string(dag_.modelIndex(i)) + " has no value");
        }
        return it->second;
      }
      case kind::kConstant:
        return defined(own);
      case kind::kSum: {
        if (!all()) return {};
        double s = own;
        for (double v : x) s += v;
        return defined(s);
      }
      case kind::kScalarSum: {
        if (!all()) return {};
        double s = own;
        for (std::uint32_t n = 0; n < x.size(); ++n) s += coefficient(i, n) * x[n];
        return defined(s);
      }
      case kind::kStock: {  // the last level: the sum of every increment
        if (!all()) return {};
        double s = 0;
        for (double v : x) s += v;
        return defined(s);
      }
      case kind::kProduct: {
        if (!all()) return {};
        double p = own;
        for (double v : x) p *= v;
        return defined(p);
      }
      case kind::kMin:
      case kind::kMax: {
        if (!all()) return {};
        double m = own;
        for (double v : x) m = k == kind::kMin ? std::min(m, v) : std::max(m, v);
        return defined(m);
      }
      case kind::kScalarMin:
      case kind::kScalarMax: {
        if (!all()) return {};
        double m = own;
        for (std::uint32_t n = 0; n < x.size(); ++n) {
          const double t = coefficient(i, n) * x[n];
          m = k == kind::kScalarMin ? std::min(m, t) : std::max(m, t);
        }
        return defined(m);
      }
      case kind::kXor: {
        if (!all()) return {};
        double s = own;
        for (double v : x) s += v;
        return std::fmod(s, 2.0);
      }
      case kind::kAnd:
      case kind::kOr: {
        if (!all()) return {};
        bool r = k == kind::kAnd;
        for (double v : x) r = k == kind::kAnd ? (r && v != 0) : (r || v != 0);
        return r ? 1.0 : 0.0;
      }
      case kind::kNot:
        if (!all()) return {};
        return x[0] == 0 ? 1.0 : 0.0;
      case kind::kAbs:
        if (!all()) return {};
        return std::fabs(x[0]);
      case kind::kDistance:
        if (!all()) return {};
        return std::fabs(x[0] - x[1]);
      case kind::kModulo: {
        if (!all()) return {};
        const auto a = static_cast<std::int64_t>(x[0]);
        const auto b = static_cast<std::int64_t>(x[1]);
        if (b == 0) return {};
        return static_cast<double>(a % b);
      }
      case kind::kEq:
      case kind::kNeq:
      case kind::kLeq:
      case kind::kLt:
      case kind::kGeq:
      case kind::kGt: {
        if (!all()) return {};
        const double a = x[0], b = x[1];
        const bool r = k == kind::kEq    ? a == b
                       : k == kind::kNeq ? a != b
                       : k == kind::kLeq ? a <= b
                       : k == kind::kLt  ? a < b
                       : k == kind::kGeq ? a >= b
                                         : a > b;
        return r ? 1.0 : 0.0;
      }
      case kind::kIf: {
        const Value c = arg(0);
        if (!c) return {};
        return *c != 0 ? arg(1) : arg(2);
      }
      case kind::kConstArray:
        return {};  // an array has no scalar value: at reads its coefficients
      case kind::kAt: {
        const std::uint32_t a = ops[0];
        if (dag_.type(a) != kind::kConstArray || ops.size() != 2) break;
        const Value index = arg(1);
        if (!index) return {};
        const auto& c = dag_.coefficients(a);
        if (*index < 0 || *index >= static_cast<double>(c.size())) return {};
        return defined(c[static_cast<std::size_t>(*index)]);
      }
      default:
        break;
    }
    throw std::logic_error("the test evaluator has no rule for node " + std::to_string(i) + " of kind " +
                           std::to_string(static_cast<int>(k)));
  }

  const PDag& dag_;
};

}  // namespace vorlan::pdag_test_evaluator
