// The oracle's own reading of the set operators of a generated model: every
// expression the set family writes over set decisions is also kept as a term
// of a small table that the oracle evaluates by itself at each point of the
// brute force, so that the library's evaluator is checked on these operators
// instead of being trusted.
//
// A set value is a bit mask of its members (universes hold at most 5 values).
// A list value is its sequence of items, with the mask of the same members,
// so that the operators blind to order (count, sums and extrema over the
// members, membership) read lists as they read sets.
// Terms come in creation order: a term's operands are earlier terms. Leaves
// are set decisions (read from the point), constants, and scalar
// expressions whose value is read from the library (the scalar decisions,
// and the scalar sub-expressions the scalar generator drew, which the rest
// of the oracle checks).
//
// The values follow the library's documented semantics: an undefined
// operand makes a count, a comparison, a sum or a membership test
// undefined; a sum over an empty set is 0, its minimum or maximum undefined;
// an array of sets read out of its range is undefined; find answers -1 when
// no set holds the value; partition, disjoint and cover count, for every
// value of the shared universe, the sets holding it.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "vorlan/vorlan.h"

namespace vorlan::test::soundness {

enum class TermOp {
  Set,           // a set decision: slot is its index among the set decisions
  Scalar,        // a scalar expression read from the library
  Constant,      // data[0]
  Count,         // count(set)
  Fold,          // code: sum, min or max of the members, or of data[v] when data holds weights
  Union,         // union(a, b)
  Intersection,  // intersection(a, b)
  At,            // at(array of sets, index): operand 0 the index, then the sets
  Find,          // find(array of sets, value): operand 0 the value, then the sets
  Contains,      // contains(set, value)
  Coverage,      // code: partition, disjoint or cover over the sets, universe data[0]
  Compare,       // code: a comparison operator of two scalars
  Linear,        // sum of data[k] * operand k
  Not,           // not(a)
  List,          // a list decision: slot is its index among the list decisions
  ListAt,        // at(list, index): the item at that position
  IndexOf,       // index_of(list, value): its position, -1 when absent
  TableAt,       // at(constant table, i) or at(table, i, j): data the table, code its row length (0: one row)
  DistinctCount,  // count(distinct(set, lambda(v): at(data, v))): the distinct data values of the members
};

struct Term {
  TermOp op;
  int expr;
  bool collection;  // a set value
  bool integral;    // a boolean or integer value (when not a collection)
  std::vector<int> operands;
  std::vector<double> data;
  int code = 0;
  int slot = -1;
  std::string text;
};

// The value of a term: a set mask or a number, either possibly undefined.
struct TermValue {
  bool defined = false;
  long double number = 0;
  std::uint32_t mask = 0;
  std::vector<int> items;  // a list's sequence
};

inline TermValue definedNumber(long double v) { return {true, v, 0, {}}; }
inline TermValue definedMask(std::uint32_t m) { return {true, 0, m, {}}; }

inline TermValue definedList(const std::vector<int>& items) {
  std::uint32_t mask = 0;
  for (const int v : items) mask |= 1u << v;
  return {true, 0, mask, items};
}

// Evaluates every term at one point: `masks` are the set decisions' values,
// `lists` the list decisions', `readScalar(expr)` the library's value of a
// scalar leaf.
inline std::vector<TermValue> evaluateTerms(const std::vector<Term>& terms, const std::vector<std::uint32_t>& masks,
                                            const std::function<TermValue(const Term&)>& readScalar,
                                            const std::vector<std::vector<int>>& lists = {}) {
  std::vector<TermValue> values;
  values.reserve(terms.size());
  const auto at = [&](const Term& t, std::size_t k) -> const TermValue& {
    return values[static_cast<std::size_t>(t.operands[k])];
  };
  const auto allDefined = [&](const Term& t) {
    for (std::size_t k = 0; k < t.operands.size(); ++k) {
      if (!at(t, k).defined) return false;
    }
    return true;
  };
  for (const Term& t : terms) {
    TermValue v{};
    switch (t.op) {
      case TermOp::Set: v = definedMask(masks[static_cast<std::size_t>(t.slot)]); break;
      case TermOp::Scalar: v = readScalar(t); break;
      case TermOp::Constant: v = definedNumber(t.data[0]); break;
      case TermOp::Count:
        if (allDefined(t)) v = definedNumber(std::popcount(at(t, 0).mask));
        break;
      case TermOp::Fold: {
        if (!allDefined(t)) break;
        const std::uint32_t m = at(t, 0).mask;
        if (m == 0) {
          if (t.code == VN_OPERATOR_SUM) v = definedNumber(0);
          break;
        }
        long double r = t.code == VN_OPERATOR_SUM ? 0 : t.code == VN_OPERATOR_MIN ? INFINITY : -INFINITY;
        for (int e = 0; e < 32; ++e) {
          if ((m >> e & 1u) == 0) continue;
          const long double x = t.data.empty() ? e : t.data[static_cast<std::size_t>(e)];
          r = t.code == VN_OPERATOR_SUM ? r + x : t.code == VN_OPERATOR_MIN ? std::min(r, x) : std::max(r, x);
        }
        v = definedNumber(r);
        break;
      }
      case TermOp::Union:
        if (allDefined(t)) v = definedMask(at(t, 0).mask | at(t, 1).mask);
        break;
      case TermOp::Intersection:
        if (allDefined(t)) v = definedMask(at(t, 0).mask & at(t, 1).mask);
        break;
      case TermOp::At: {
        if (!allDefined(t)) break;
        const long double i = at(t, 0).number;
        if (i >= 0 && i < static_cast<long double>(t.operands.size() - 1)) v = at(t, static_cast<std::size_t>(i) + 1);
        break;
      }
      case TermOp::Find: {
        if (!allDefined(t)) break;
        const long double x = at(t, 0).number;
        v = definedNumber(-1);
        for (std::size_t k = 1; k < t.operands.size() && x >= 0 && x < 32; ++k) {
          if ((at(t, k).mask >> static_cast<int>(x) & 1u) != 0) {
            v = definedNumber(static_cast<long double>(k - 1));
            break;
          }
        }
        break;
      }
      case TermOp::Contains: {
        if (!allDefined(t)) break;
        const long double x = at(t, 1).number;
        v = definedNumber(x >= 0 && x < 32 && (at(t, 0).mask >> static_cast<int>(x) & 1u) != 0 ? 1 : 0);
        break;
      }
      case TermOp::Coverage: {
        if (!allDefined(t)) break;
        bool holds = true;
        for (int e = 0; e < static_cast<int>(t.data[0]); ++e) {
          int holders = 0;
          for (std::size_t k = 0; k < t.operands.size(); ++k) holders += (at(t, k).mask >> e & 1u) != 0 ? 1 : 0;
          holds = holds && (t.code == VN_OPERATOR_PARTITION ? holders == 1
                            : t.code == VN_OPERATOR_DISJOINT ? holders <= 1
                                                             : holders >= 1);
        }
        v = definedNumber(holds ? 1 : 0);
        break;
      }
      case TermOp::Compare: {
        if (!allDefined(t)) break;
        const long double a = at(t, 0).number;
        const long double b = at(t, 1).number;
        const bool r = t.code == VN_OPERATOR_EQ    ? a == b
                       : t.code == VN_OPERATOR_NEQ ? a != b
                       : t.code == VN_OPERATOR_LEQ ? a <= b
                       : t.code == VN_OPERATOR_GEQ ? a >= b
                       : t.code == VN_OPERATOR_LT  ? a < b
                                                   : a > b;
        v = definedNumber(r ? 1 : 0);
        break;
      }
      case TermOp::Linear: {
        if (!allDefined(t)) break;
        long double r = 0;
        for (std::size_t k = 0; k < t.operands.size(); ++k) r += t.data[k] * at(t, k).number;
        v = definedNumber(r);
        break;
      }
      case TermOp::Not:
        if (allDefined(t)) v = definedNumber(at(t, 0).number == 0 ? 1 : 0);
        break;
      case TermOp::List: v = definedList(lists[static_cast<std::size_t>(t.slot)]); break;
      case TermOp::ListAt: {
        if (!allDefined(t)) break;
        const std::vector<int>& items = at(t, 0).items;
        const long double i = at(t, 1).number;
        if (i >= 0 && i < static_cast<long double>(items.size())) v = definedNumber(items[static_cast<std::size_t>(i)]);
        break;
      }
      case TermOp::IndexOf: {
        if (!allDefined(t)) break;
        const std::vector<int>& items = at(t, 0).items;
        const long double x = at(t, 1).number;
        v = definedNumber(-1);
        for (std::size_t k = 0; k < items.size(); ++k) {
          if (items[k] == x) v = definedNumber(static_cast<long double>(k));
        }
        break;
      }
      case TermOp::TableAt: {
        if (!allDefined(t)) break;
        const long double rows = t.code == 0 ? 1 : static_cast<long double>(t.data.size() / static_cast<std::size_t>(t.code));
        const long double columns = t.code == 0 ? static_cast<long double>(t.data.size()) : t.code;
        const long double i = t.operands.size() == 1 ? 0 : at(t, 0).number;
        const long double j = at(t, t.operands.size() - 1).number;
        if (i >= 0 && i < rows && j >= 0 && j < columns) {
          v = definedNumber(t.data[static_cast<std::size_t>(i * columns + j)]);
        }
        break;
      }
      case TermOp::DistinctCount: {
        if (!allDefined(t)) break;
        std::vector<double> seen;
        for (std::size_t e = 0; e < t.data.size() && e < 32; ++e) {
          if ((at(t, 0).mask & (1u << e)) == 0) continue;
          if (std::find(seen.begin(), seen.end(), t.data[e]) == seen.end()) seen.push_back(t.data[e]);
        }
        v = definedNumber(static_cast<long double>(seen.size()));
        break;
      }
    }
    values.push_back(v);
  }
  return values;
}

// "{0, 2}" for the mask 0b101.
// "[2, 0, 1]".
inline std::string itemsText(const std::vector<int>& items) {
  std::string text = "[";
  for (std::size_t k = 0; k < items.size(); ++k) text += (k > 0 ? ", " : "") + std::to_string(items[k]);
  return text + "]";
}

inline std::string maskText(std::uint32_t mask) {
  std::string text = "{";
  for (int e = 0; e < 32; ++e) {
    if ((mask >> e & 1u) != 0) text += (text.size() > 1 ? ", " : "") + std::to_string(e);
  }
  return text + "}";
}

// Writes set expressions into an optimizer and their terms into a table at
// once. Each function returns the index of the new term.
class SetTermWriter {
public:
  SetTermWriter(VnOptimizer* o, std::vector<Term>& terms) : o_(o), terms_(terms) {}

  const Term& operator[](int t) const { return terms_[static_cast<std::size_t>(t)]; }

  // A set decision over 0 .. universe - 1, the slot-th of the model.
  int set(int universe, int slot, const std::string& name) {
    const int expr = vn_create_expression_1(o_, VN_OPERATOR_SET, vn_create_int_constant(o_, universe));
    return add({TermOp::Set, expr, true, false, {}, {static_cast<double>(universe)}, 0, slot, name});
  }

  // A scalar expression already written, read from the library.
  int scalar(int expr, const std::string& text, bool integral) {
    return add({TermOp::Scalar, expr, false, integral, {}, {}, 0, -1, text});
  }

  int constant(std::int64_t v) {
    return add({TermOp::Constant, vn_create_int_constant(o_, v), false, true, {}, {static_cast<double>(v)}, 0, -1,
                std::to_string(v)});
  }

  int count(int s) { return write(TermOp::Count, VN_OPERATOR_COUNT, "count", {s}, false, true); }

  // sum, min or max of the members of s.
  int fold(int op, int s) {
    Term t = make(TermOp::Fold, op, foldName(op), {s}, false, true);
    t.code = op;
    return add(std::move(t));
  }

  // sum, min or max over s of lambda(v): at(weights, v), the weights
  // integers or doubles; the lambda's argument and body are not terms.
  int weightedFold(int op, int s, const std::vector<double>& weights, bool doubles, const std::string& name) {
    int array = -1;
    std::string text = "[";
    if (doubles) {
      array = vn_create_double_const_array(o_, weights.data(), static_cast<int>(weights.size()));
    } else {
      std::vector<std::int64_t> ints(weights.begin(), weights.end());
      array = vn_create_int_const_array(o_, ints.data(), static_cast<int>(ints.size()));
    }
    for (std::size_t k = 0; k < weights.size(); ++k) {
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%g", weights[k]);
      text += (k > 0 ? ", " : "") + std::string(buffer);
    }
    const int argument = vn_create_expression(o_, VN_OPERATOR_ARGUMENT);
    const int body = vn_create_expression_2(o_, VN_OPERATOR_AT, array, argument);
    const int lambda = vn_create_expression_2(o_, VN_OPERATOR_LAMBDA_FUNCTION, argument, body);
    const int expr = vn_create_expression_2(o_, op, (*this)[s].expr, lambda);
    return add({TermOp::Fold, expr, false, !doubles, {s}, weights, op, -1,
                std::string(foldName(op)) + "(" + (*this)[s].text + ", lambda(" + name + "): at(" + text + "], " +
                    name + "))"});
  }

  // count(distinct(s, lambda(v): at(values, v))), the values integers.
  int distinctCount(int s, const std::vector<double>& values, const std::string& name) {
    std::vector<std::int64_t> ints(values.begin(), values.end());
    const int array = vn_create_int_const_array(o_, ints.data(), static_cast<int>(ints.size()));
    std::string text = "[";
    for (std::size_t k = 0; k < ints.size(); ++k) text += (k > 0 ? ", " : "") + std::to_string(ints[k]);
    const int argument = vn_create_expression(o_, VN_OPERATOR_ARGUMENT);
    const int body = vn_create_expression_2(o_, VN_OPERATOR_AT, array, argument);
    const int lambda = vn_create_expression_2(o_, VN_OPERATOR_LAMBDA_FUNCTION, argument, body);
    const int distinct = vn_create_expression_2(o_, VN_OPERATOR_DISTINCT, (*this)[s].expr, lambda);
    const int expr = vn_create_expression_1(o_, VN_OPERATOR_COUNT, distinct);
    return add({TermOp::DistinctCount, expr, false, true, {s}, values, 0, -1,
                "count(distinct(" + (*this)[s].text + ", lambda(" + name + "): at(" + text + "], " + name + ")))"});
  }

  int unionOf(int a, int b) { return write(TermOp::Union, VN_OPERATOR_UNION, "union", {a, b}, true, false); }
  int intersection(int a, int b) {
    return write(TermOp::Intersection, VN_OPERATOR_INTERSECTION, "intersection", {a, b}, true, false);
  }

  // at(array(sets...), index): the sets share one universe.
  int at(const std::vector<int>& sets, int index) {
    const auto [array, text] = arrayOf(sets);
    std::vector<int> operands = {index};
    operands.insert(operands.end(), sets.begin(), sets.end());
    const int expr = vn_create_expression_2(o_, VN_OPERATOR_AT, array, (*this)[index].expr);
    return add({TermOp::At, expr, true, false, operands, {}, 0, -1, "at(" + text + ", " + (*this)[index].text + ")"});
  }

  int find(const std::vector<int>& sets, int value) {
    const auto [array, text] = arrayOf(sets);
    std::vector<int> operands = {value};
    operands.insert(operands.end(), sets.begin(), sets.end());
    const int expr = vn_create_expression_2(o_, VN_OPERATOR_FIND, array, (*this)[value].expr);
    return add(
        {TermOp::Find, expr, false, true, operands, {}, 0, -1, "find(" + text + ", " + (*this)[value].text + ")"});
  }

  int contains(int s, int value) {
    return write(TermOp::Contains, VN_OPERATOR_CONTAINS, "contains", {s, value}, false, true);
  }

  // partition, disjoint or cover of sets sharing one universe, written as
  // operands or as one array of sets.
  int coverage(int op, const std::vector<int>& sets, bool asArray) {
    const char* name = op == VN_OPERATOR_PARTITION ? "partition" : op == VN_OPERATOR_DISJOINT ? "disjoint" : "cover";
    const double universe = (*this)[sets[0]].data[0];
    if (asArray) {
      const auto [array, text] = arrayOf(sets);
      const int expr = vn_create_expression_1(o_, op, array);
      return add({TermOp::Coverage, expr, false, true, sets, {universe}, op, -1, std::string(name) + "(" + text + ")"});
    }
    Term t = make(TermOp::Coverage, op, name, sets, false, true);
    t.data = {universe};
    t.code = op;
    return add(std::move(t));
  }

  int compare(int op, const char* name, int a, int b) {
    Term t = make(TermOp::Compare, op, name, {a, b}, false, true);
    t.code = op;
    return add(std::move(t));
  }

  // sum of coefficient * term, written as sum(prod(c, t)...), a coefficient
  // 1 without its product.
  int linear(const std::vector<std::pair<std::int64_t, int>>& terms) {
    std::vector<int> exprs;
    std::vector<int> operands;
    std::vector<double> coefficients;
    std::string text = "sum(";
    bool integral = true;
    for (const auto& [c, t] : terms) {
      const Term& term = (*this)[t];
      integral = integral && term.integral;
      operands.push_back(t);
      coefficients.push_back(static_cast<double>(c));
      text += (exprs.empty() ? "" : ", ");
      if (c == 1) {
        exprs.push_back(term.expr);
        text += term.text;
      } else {
        exprs.push_back(vn_create_expression_2(o_, VN_OPERATOR_PROD, vn_create_int_constant(o_, c), term.expr));
        text += "prod(" + std::to_string(c) + ", " + term.text + ")";
      }
    }
    const int expr = vn_create_expression_n(o_, VN_OPERATOR_SUM, exprs.data(), static_cast<int>(exprs.size()));
    return add({TermOp::Linear, expr, false, integral, operands, coefficients, 0, -1, text + ")"});
  }

  int negation(int a) { return write(TermOp::Not, VN_OPERATOR_NOT, "not", {a}, false, true); }

  // A list decision over 0 .. domain - 1, the slot-th list of the model.
  int list(int domain, int slot, const std::string& name) {
    const int expr = vn_create_expression_1(o_, VN_OPERATOR_LIST, vn_create_int_constant(o_, domain));
    return add({TermOp::List, expr, true, false, {}, {static_cast<double>(domain)}, 0, slot, name});
  }

  int listAt(int l, int index) { return write(TermOp::ListAt, VN_OPERATOR_AT, "at", {l, index}, false, true); }
  int indexOf(int l, int value) {
    return write(TermOp::IndexOf, VN_OPERATOR_INDEXOF, "index_of", {l, value}, false, true);
  }

  // at(table, index) over one row of integers, or at(table, i, j) over the
  // rows of a matrix of `columns` integers each (`table` row after row).
  int tableAt(const std::vector<std::int64_t>& table, int columns, const std::vector<int>& indices) {
    std::vector<int> exprs;
    std::string text = "[";
    if (columns == 0) {
      exprs.push_back(vn_create_int_const_array(o_, table.data(), static_cast<int>(table.size())));
      for (std::size_t k = 0; k < table.size(); ++k) text += (k > 0 ? ", " : "") + std::to_string(table[k]);
    } else {
      std::vector<int> rows;
      const auto width = static_cast<std::size_t>(columns);
      for (std::size_t r = 0; r * width < table.size(); ++r) {
        rows.push_back(vn_create_int_const_array(o_, table.data() + r * width, columns));
        text += r > 0 ? ", [" : "[";
        for (std::size_t k = 0; k < width; ++k) text += (k > 0 ? ", " : "") + std::to_string(table[r * width + k]);
        text += "]";
      }
      exprs.push_back(vn_create_expression_n(o_, VN_OPERATOR_ARRAY, rows.data(), static_cast<int>(rows.size())));
    }
    text = "at(" + text + "]";
    for (const int i : indices) {
      exprs.push_back((*this)[i].expr);
      text += ", " + (*this)[i].text;
    }
    const int expr = vn_create_expression_n(o_, VN_OPERATOR_AT, exprs.data(), static_cast<int>(exprs.size()));
    return add({TermOp::TableAt, expr, false, true, indices, std::vector<double>(table.begin(), table.end()), columns,
                -1, text + ")"});
  }

private:
  static const char* foldName(int op) { return op == VN_OPERATOR_SUM ? "sum" : op == VN_OPERATOR_MIN ? "min" : "max"; }

  int add(Term t) {
    terms_.push_back(std::move(t));
    return static_cast<int>(terms_.size()) - 1;
  }

  // A term of operator `op` over the expressions of `operands`.
  Term make(TermOp termOp, int op, const char* name, const std::vector<int>& operands, bool collection,
            bool integral) {
    std::vector<int> exprs;
    std::string text = std::string(name) + "(";
    for (std::size_t k = 0; k < operands.size(); ++k) {
      exprs.push_back((*this)[operands[k]].expr);
      text += (k > 0 ? ", " : "") + (*this)[operands[k]].text;
    }
    const int expr = vn_create_expression_n(o_, op, exprs.data(), static_cast<int>(exprs.size()));
    return {termOp, expr, collection, integral, operands, {}, 0, -1, text + ")"};
  }

  int write(TermOp termOp, int op, const char* name, const std::vector<int>& operands, bool collection,
            bool integral) {
    return add(make(termOp, op, name, operands, collection, integral));
  }

  std::pair<int, std::string> arrayOf(const std::vector<int>& sets) {
    std::vector<int> exprs;
    std::string text = "array(";
    for (std::size_t k = 0; k < sets.size(); ++k) {
      exprs.push_back((*this)[sets[k]].expr);
      text += (k > 0 ? ", " : "") + (*this)[sets[k]].text;
    }
    return {vn_create_expression_n(o_, VN_OPERATOR_ARRAY, exprs.data(), static_cast<int>(exprs.size())), text + ")"};
  }

  VnOptimizer* o_;
  std::vector<Term>& terms_;
};

}  // namespace vorlan::test::soundness
