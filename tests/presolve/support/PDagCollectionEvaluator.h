// A plain evaluator of a presolve graph with collections and functions, for
// oracles: given a value for every scalar decision node and every list or
// set decision node (by model expression index), it computes the value of
// each node, a number, a collection (a list of integers) or nothing (an
// undefined value, or a node without a value of its own: a function, a
// family, a function argument outside any application).
//
// It knows the scalar kinds of PDagTestEvaluator and the collection kinds:
// list and set decisions, const_array (read as a collection of its
// coefficients), range [a, b), count, contains, family_contains, index_of,
// find, at over constant arrays and lists, intersection, union, partition,
// disjoint and cover over a collection_family, the member of a family at an
// index (at_list, at_set), at over an integer compact_array, the
// compact-array aggregates (sum, min, max, and, or of the elements of the
// selected compact array at the positions of an integer range), the folds fun_sum,
// fun_product, fun_min, fun_max, fun_and, fun_or and fun_xor of a function
// over a collection or range, the reads M[i][j] of an array_of_arrays of
// const_array rows, and list_adj_sum(r, l, f): the sum over i in r of f
// applied to l[i], ..., l[i + k - 1] for a function of k arguments,
// undefined when one of those positions lies outside l. A function is
// applied by evaluating its body with its arguments bound. A node of any other kind makes evaluate() throw
// UnknownKind, so that an oracle can count the model as skipped.
//
// It is written from the meaning of the kinds, not from the presolve code:
// a set's elements ascending, a list's in their order; union and
// intersection give ascending sets; min and max folds over an empty
// collection have no value, sum, or and xor give 0, product and and give 1;
// any undefined element or function value makes a fold undefined.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/graph/PDag.h"

namespace vorlan::pdag_collection_evaluator {

// A node kind the evaluator has no rule for.
class UnknownKind : public std::logic_error {
public:
  using std::logic_error::logic_error;
};

struct CValue {
  bool defined = false;
  bool collection = false;
  double scalar = 0;
  std::vector<std::int64_t> items;

  static CValue none() { return {}; }
  static CValue of(double x) {
    if (std::isnan(x)) return {};
    CValue v;
    v.defined = true;
    v.scalar = x;
    return v;
  }
  static CValue ofItems(std::vector<std::int64_t> values) {
    CValue v;
    v.defined = true;
    v.collection = true;
    v.items = std::move(values);
    return v;
  }
  bool isScalar() const { return defined && !collection; }
};

inline std::string text(const CValue& v) {
  if (!v.defined) return "undefined";
  if (!v.collection) {
    const double r = std::round(v.scalar);
    return r == v.scalar ? std::to_string(static_cast<std::int64_t>(r)) : std::to_string(v.scalar);
  }
  std::string s = "[";
  for (std::size_t i = 0; i < v.items.size(); ++i) s += (i ? ", " : "") + std::to_string(v.items[i]);
  return s + "]";
}

class PDagCollectionEvaluator {
public:
  using Scalars = std::unordered_map<std::uint32_t, double>;
  using Collections = std::unordered_map<std::uint32_t, std::vector<std::int64_t>>;

  PDagCollectionEvaluator(const PDag& dag, const Scalars& scalars, const Collections& collections)
      : dag_(dag), scalars_(scalars), collections_(collections) {}

  // The value of every node outside any function application.
  std::vector<CValue> evaluate() {
    Frame top;
    top.cache.assign(dag_.nodeCount(), std::nullopt);
    std::vector<CValue> out;
    out.reserve(dag_.nodeCount());
    for (std::uint32_t i = 0; i < dag_.nodeCount(); ++i) out.push_back(eval(i, top));
    return out;
  }

  static bool isDecisionKind(NodeKind k) noexcept {
    return k == kind::kBoolean || k == kind::kInteger || k == kind::kFloat || k == kind::kList || k == kind::kSet;
  }

private:
  struct Frame {
    std::unordered_map<std::uint32_t, double> arguments;  // fun_arg node -> value
    std::vector<std::optional<CValue>> cache;
  };

  [[noreturn]] void unknown(std::uint32_t i) const {
    throw UnknownKind("no rule for node " + std::to_string(i) + " of kind " + kernelKindName(dag_.type(i)));
  }

  CValue eval(std::uint32_t i, Frame& frame) {
    if (frame.cache[i]) return *frame.cache[i];
    CValue v = compute(i, frame);
    frame.cache[i] = v;
    return v;
  }

  double coefficient(std::uint32_t i, std::uint32_t k) const {
    const auto& c = dag_.coefficients(i);
    return k < c.size() ? c[k] : 1.0;
  }

  // The members of a collection_family operand, each evaluated.
  std::optional<std::vector<std::vector<std::int64_t>>> family(std::uint32_t f, Frame& frame) {
    if (dag_.type(f) != kind::kCollectionFamily) unknown(f);
    std::vector<std::vector<std::int64_t>> out;
    for (std::uint32_t c : dag_.operands(f)) {
      const CValue v = eval(c, frame);
      if (!v.defined || !v.collection) return std::nullopt;
      out.push_back(v.items);
    }
    return out;
  }

  // f applied to one argument.
  CValue apply(std::uint32_t f, double x, Frame& frame) { return apply(f, std::vector<double>{x}, frame); }

  // f applied to as many arguments as it takes.
  CValue apply(std::uint32_t f, const std::vector<double>& xs, Frame& frame) {
    const NodeKind k = dag_.type(f);
    const auto& ops = dag_.operands(f);
    if (k != kind::kFunction || ops.size() != xs.size() + 1) unknown(f);
    Frame inner;
    inner.arguments = frame.arguments;
    for (std::size_t a = 0; a < xs.size(); ++a) {
      if (dag_.type(ops[a]) != kind::kFunArg) unknown(f);
      inner.arguments[ops[a]] = xs[a];
    }
    inner.cache.assign(dag_.nodeCount(), std::nullopt);
    return eval(ops[xs.size()], inner);
  }

  // The elements of the indexable operand of a list_adj_sum: a list's or a
  // constant array's.
  std::optional<std::vector<double>> indexable(std::uint32_t a, Frame& frame) {
    if (dag_.type(a) == kind::kConstArray) {
      const auto& c = dag_.coefficients(a);
      return std::vector<double>(c.begin(), c.end());
    }
    if (dag_.type(a) != kind::kList) unknown(a);
    const CValue v = eval(a, frame);
    if (!v.defined || !v.collection) return std::nullopt;
    return std::vector<double>(v.items.begin(), v.items.end());
  }

  static bool isInteger(double x) { return std::isfinite(x) && std::round(x) == x; }

  // Element p of an integer compact_array node; nothing outside it.
  std::optional<double> compactElement(std::uint32_t array, double p) const {
    if (dag_.type(array) != kind::kCompactArray) unknown(array);
    const auto* data = dynamic_cast<const CompactArrayDataSet<std::int64_t>*>(dag_.dataSet(array));
    if (data == nullptr) unknown(array);
    if (!isInteger(p) || p < 0 || p >= static_cast<double>(data->array.length())) return std::nullopt;
    return static_cast<double>(data->array.valueAt(static_cast<std::int64_t>(p)));
  }

  CValue compute(std::uint32_t i, Frame& frame) {
    const NodeKind k = dag_.type(i);
    const auto& ops = dag_.operands(i);
    const double own = dag_.value(i);
    // Every operand a defined scalar, in order.
    std::vector<double> x;
    const auto all = [&]() {
      x.clear();
      for (std::uint32_t o : ops) {
        const CValue v = eval(o, frame);
        if (!v.isScalar()) return false;
        x.push_back(v.scalar);
      }
      return true;
    };
    const auto boolean = [](bool b) { return CValue::of(b ? 1.0 : 0.0); };
    switch (k) {
      case kind::kBoolean:
      case kind::kInteger:
      case kind::kFloat: {
        const auto it = scalars_.find(dag_.modelIndex(i));
        if (it == scalars_.end()) throw std::logic_error("decision node " + std::to_string(i) + " has no value");
        return CValue::of(it->second);
      }
      case kind::kList:
      case kind::kSet: {
        const auto it = collections_.find(dag_.modelIndex(i));
        if (it == collections_.end()) throw std::logic_error("collection node " + std::to_string(i) + " has no value");
        std::vector<std::int64_t> items = it->second;
        if (k == kind::kSet) std::sort(items.begin(), items.end());
        return CValue::ofItems(std::move(items));
      }
      case kind::kConstant:
        return CValue::of(own);
      case kind::kFunArg: {
        const auto it = frame.arguments.find(i);
        return it == frame.arguments.end() ? CValue::none() : CValue::of(it->second);
      }
      case kind::kFunction:
      case kind::kCollectionFamily:
      case kind::kArrayOfArrays:
      case kind::kCompactArray:  // read by the nodes that take it
        return CValue::none();
      case kind::kSum:
      case kind::kScalarSum: {
        if (!all()) return {};
        double s = own;
        for (std::uint32_t n = 0; n < x.size(); ++n) s += (k == kind::kScalarSum ? coefficient(i, n) : 1.0) * x[n];
        return CValue::of(s);
      }
      case kind::kProduct: {
        if (!all()) return {};
        double p = own;
        for (double v : x) p *= v;
        return CValue::of(p);
      }
      case kind::kMin:
      case kind::kMax:
      case kind::kScalarMin:
      case kind::kScalarMax: {
        if (!all()) return {};
        const bool scalar = k == kind::kScalarMin || k == kind::kScalarMax;
        const bool isMin = k == kind::kMin || k == kind::kScalarMin;
        double m = own;
        for (std::uint32_t n = 0; n < x.size(); ++n) {
          const double t = (scalar ? coefficient(i, n) : 1.0) * x[n];
          m = isMin ? std::min(m, t) : std::max(m, t);
        }
        return CValue::of(m);
      }
      case kind::kXor: {
        if (!all()) return {};
        double s = own;
        for (double v : x) s += v;
        return CValue::of(std::fmod(s, 2.0));
      }
      case kind::kAnd:
      case kind::kOr: {
        if (!all()) return {};
        bool r = k == kind::kAnd;
        for (double v : x) r = k == kind::kAnd ? (r && v != 0) : (r || v != 0);
        return boolean(r);
      }
      case kind::kNot:
        if (!all()) return {};
        return boolean(x[0] == 0);
      case kind::kAbs:
        if (!all()) return {};
        return CValue::of(std::fabs(x[0]));
      case kind::kDistance:
        if (!all()) return {};
        return CValue::of(std::fabs(x[0] - x[1]));
      case kind::kModulo: {
        if (!all()) return {};
        const auto a = static_cast<std::int64_t>(x[0]);
        const auto b = static_cast<std::int64_t>(x[1]);
        if (b == 0) return {};
        return CValue::of(static_cast<double>(a % b));
      }
      case kind::kEq:
      case kind::kNeq:
      case kind::kLeq:
      case kind::kLt:
      case kind::kGeq:
      case kind::kGt: {
        if (!all()) return {};
        const double a = x[0], b = x[1];
        return boolean(k == kind::kEq    ? a == b
                       : k == kind::kNeq ? a != b
                       : k == kind::kLeq ? a <= b
                       : k == kind::kLt  ? a < b
                       : k == kind::kGeq ? a >= b
                                         : a > b);
      }
      case kind::kIf: {
        const CValue c = eval(ops[0], frame);
        if (!c.isScalar()) return {};
        return eval(c.scalar != 0 ? ops[1] : ops[2], frame);
      }
      case kind::kConstArray: {
        std::vector<std::int64_t> values;
        for (double c : dag_.coefficients(i)) {
          if (!isInteger(c)) return {};  // only integer arrays are read as collections
          values.push_back(static_cast<std::int64_t>(c));
        }
        return CValue::ofItems(std::move(values));
      }
      case kind::kRange: {
        if (!all()) return {};
        if (!isInteger(x[0]) || !isInteger(x[1])) return {};
        if (x[1] - x[0] > 100000) unknown(i);
        std::vector<std::int64_t> values;
        for (auto v = static_cast<std::int64_t>(x[0]); v < static_cast<std::int64_t>(x[1]); ++v) values.push_back(v);
        return CValue::ofItems(std::move(values));
      }
      case kind::kAt:
      case kind::kAtList:
      case kind::kAtSet: {
        if (k == kind::kAt && ops.size() == 3 && dag_.type(ops[0]) == kind::kArrayOfArrays) {
          const CValue row = eval(ops[1], frame);
          const CValue column = eval(ops[2], frame);
          if (!row.isScalar() || !column.isScalar()) return {};
          const auto& rows = dag_.operands(ops[0]);
          if (!isInteger(row.scalar) || row.scalar < 0 || row.scalar >= static_cast<double>(rows.size())) return {};
          const std::uint32_t r = rows[static_cast<std::size_t>(row.scalar)];
          if (dag_.type(r) != kind::kConstArray) unknown(r);
          const auto& c = dag_.coefficients(r);
          if (!isInteger(column.scalar) || column.scalar < 0 || column.scalar >= static_cast<double>(c.size())) return {};
          return CValue::of(c[static_cast<std::size_t>(column.scalar)]);
        }
        if (ops.size() != 2) unknown(i);
        const NodeKind a = dag_.type(ops[0]);
        if (a == kind::kCollectionFamily && k != kind::kAt) {
          const auto f = family(ops[0], frame);
          const CValue index = eval(ops[1], frame);
          if (!f || !index.isScalar()) return {};
          if (index.scalar < 0 || index.scalar >= static_cast<double>(f->size())) return {};
          std::vector<std::int64_t> member = (*f)[static_cast<std::size_t>(index.scalar)];
          if (k == kind::kAtSet) std::sort(member.begin(), member.end());
          return CValue::ofItems(std::move(member));
        }
        if (a == kind::kCompactArray && k == kind::kAt) {
          const CValue index = eval(ops[1], frame);
          if (!index.isScalar()) return {};
          const std::optional<double> e = compactElement(ops[0], index.scalar);
          return e ? CValue::of(*e) : CValue::none();
        }
        if (a == kind::kConstArray) {
          const CValue index = eval(ops[1], frame);
          if (!index.isScalar()) return {};
          const auto& c = dag_.coefficients(ops[0]);
          if (index.scalar < 0 || index.scalar >= static_cast<double>(c.size())) return {};
          return CValue::of(c[static_cast<std::size_t>(index.scalar)]);
        }
        if (a != kind::kList && a != kind::kSet && k == kind::kAt) unknown(i);
        const CValue c = eval(ops[0], frame);
        const CValue index = eval(ops[1], frame);
        if (!c.defined || !c.collection || !index.isScalar()) return {};
        if (index.scalar < 0 || index.scalar >= static_cast<double>(c.items.size())) return {};
        return CValue::of(static_cast<double>(c.items[static_cast<std::size_t>(index.scalar)]));
      }
      case kind::kCount: {
        const CValue c = eval(ops[0], frame);
        if (!c.defined || !c.collection) return {};
        return CValue::of(static_cast<double>(c.items.size()));
      }
      case kind::kContains:
      case kind::kIndexOf: {
        const CValue c = eval(ops[0], frame);
        const CValue v = eval(ops[1], frame);
        if (!c.defined || !c.collection || !v.isScalar()) return {};
        const auto at = std::find_if(c.items.begin(), c.items.end(),
                                     [&](std::int64_t e) { return static_cast<double>(e) == v.scalar; });
        if (k == kind::kContains) return boolean(at != c.items.end());
        return CValue::of(at == c.items.end() ? -1.0 : static_cast<double>(at - c.items.begin()));
      }
      case kind::kFamilyContains:
      case kind::kFind: {
        const auto f = family(ops[0], frame);
        const CValue v = eval(ops[1], frame);
        if (!f || !v.isScalar()) return {};
        for (std::size_t n = 0; n < f->size(); ++n) {
          for (std::int64_t e : (*f)[n]) {
            if (static_cast<double>(e) == v.scalar) {
              return k == kind::kFind ? CValue::of(static_cast<double>(n)) : boolean(true);
            }
          }
        }
        return k == kind::kFind ? CValue::of(-1.0) : boolean(false);
      }
      case kind::kPartition:
      case kind::kDisjoint:
      case kind::kCover: {
        if (ops.size() != 1) unknown(i);
        const auto f = family(ops[0], frame);
        if (!f) return {};
        const std::int64_t n = collectionDomainSizeOf(const_cast<PDag&>(dag_).node(ops[0]));
        std::vector<int> seen(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)), 0);
        bool disjoint = true;
        for (const auto& c : *f) {
          for (std::int64_t e : c) {
            if (e < 0 || e >= n) continue;
            disjoint = disjoint && seen[static_cast<std::size_t>(e)] == 0;
            ++seen[static_cast<std::size_t>(e)];
          }
        }
        const bool covered = std::find(seen.begin(), seen.end(), 0) == seen.end();
        if (k == kind::kDisjoint) return boolean(disjoint);
        if (k == kind::kCover) return boolean(covered);
        return boolean(disjoint && covered);
      }
      case kind::kIntersection:
      case kind::kUnion: {
        std::set<std::int64_t> out;
        for (std::uint32_t n = 0; n < ops.size(); ++n) {
          const CValue c = eval(ops[n], frame);
          if (!c.defined || !c.collection) return {};
          const std::set<std::int64_t> values(c.items.begin(), c.items.end());
          if (k == kind::kUnion || n == 0) {
            out.insert(values.begin(), values.end());
          } else {
            std::set<std::int64_t> common;
            for (std::int64_t e : out) {
              if (values.count(e) != 0) common.insert(e);
            }
            out = std::move(common);
          }
        }
        if (k == kind::kIntersection && ops.size() != 2) unknown(i);
        return CValue::ofItems(std::vector<std::int64_t>(out.begin(), out.end()));
      }
      case kind::kFunSum:
      case kind::kFunProduct:
      case kind::kFunMin:
      case kind::kFunMax:
      case kind::kFunAnd:
      case kind::kFunOr:
      case kind::kFunXor: {
        if (ops.size() != 2) unknown(i);
        const CValue c = eval(ops[0], frame);
        if (!c.defined || !c.collection) return {};
        std::vector<double> terms;
        for (std::int64_t e : c.items) {
          const CValue t = apply(ops[1], static_cast<double>(e), frame);
          if (!t.isScalar()) return {};
          terms.push_back(t.scalar);
        }
        switch (k) {
          case kind::kFunSum: {
            double s = 0;
            for (double t : terms) s += t;
            return CValue::of(s);
          }
          case kind::kFunProduct: {
            double p = 1;
            for (double t : terms) p *= t;
            return CValue::of(p);
          }
          case kind::kFunMin:
          case kind::kFunMax:
            if (terms.empty()) return {};
            return CValue::of(k == kind::kFunMin ? *std::min_element(terms.begin(), terms.end())
                                                 : *std::max_element(terms.begin(), terms.end()));
          case kind::kFunAnd:
            return boolean(std::all_of(terms.begin(), terms.end(), [](double t) { return t != 0; }));
          case kind::kFunOr:
            return boolean(std::any_of(terms.begin(), terms.end(), [](double t) { return t != 0; }));
          default: {
            int odd = 0;
            for (double t : terms) odd ^= t != 0 ? 1 : 0;
            return boolean(odd != 0);
          }
        }
      }
      case kind::kListAdjSum: {
        if (ops.size() != 3 || dag_.type(ops[0]) != kind::kRange || dag_.type(ops[2]) != kind::kFunction) unknown(i);
        const CValue span = eval(ops[0], frame);
        const auto elements = indexable(ops[1], frame);
        if (!span.defined || !span.collection || !elements) return {};
        const std::size_t width = dag_.operands(ops[2]).size() - 1;
        double s = 0;
        for (std::int64_t p : span.items) {
          if (p < 0 || static_cast<std::size_t>(p) + width > elements->size()) return {};
          const std::vector<double> window(elements->begin() + p, elements->begin() + p + static_cast<std::int64_t>(width));
          const CValue t = apply(ops[2], window, frame);
          if (!t.isScalar()) return {};
          s += t.scalar;
        }
        return CValue::of(s);
      }
      case kind::kCompactArraySum:
      case kind::kCompactArrayMin:
      case kind::kCompactArrayMax:
      case kind::kCompactArrayAnd:
      case kind::kCompactArrayOr: {
        if (ops.size() < 3) unknown(i);
        const CValue span = eval(ops[0], frame);
        const CValue selector = eval(ops[1], frame);
        if (!span.defined || !span.collection || !selector.isScalar()) return {};
        if (selector.scalar < 0 || selector.scalar >= static_cast<double>(ops.size() - 2)) return {};
        const std::uint32_t array = ops[2 + static_cast<std::size_t>(selector.scalar)];
        std::vector<double> terms;
        for (std::int64_t p : span.items) {
          const std::optional<double> e = compactElement(array, static_cast<double>(p));
          if (!e) return {};
          terms.push_back(*e);
        }
        switch (k) {
          case kind::kCompactArraySum: {
            double s = 0;
            for (double t : terms) s += t;
            return CValue::of(s);
          }
          case kind::kCompactArrayMin:
          case kind::kCompactArrayMax:
            if (terms.empty()) return {};
            return CValue::of(k == kind::kCompactArrayMin ? *std::min_element(terms.begin(), terms.end())
                                                          : *std::max_element(terms.begin(), terms.end()));
          case kind::kCompactArrayAnd:
            return boolean(std::all_of(terms.begin(), terms.end(), [](double t) { return t != 0; }));
          default:
            return boolean(std::any_of(terms.begin(), terms.end(), [](double t) { return t != 0; }));
        }
      }
      default:
        break;
    }
    unknown(i);
  }

  const PDag& dag_;
  const Scalars& scalars_;
  const Collections& collections_;
};

}  // namespace vorlan::pdag_collection_evaluator
