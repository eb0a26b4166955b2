// A model holding one expression of every operator, built through any
// builder that offers the creation functions of the C interface, so that the
// same model is built through the exports and through the checked
// operations.
//
// A Builder provides, each returning the new expression's index:
//   integer(int64_t), real(double), intArray(values), doubleArray(values),
//   doubleFunction() (an external function returning doubles), and
//   node(op, operands) (an expression with its operands).
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "vorlan/vorlan.h"

namespace vorlan::test {

// One expression of the model and what it must show.
struct BuiltExpression {
  const char* label;
  int index;
  int op;
  // Expression indices in operand order, duplicates kept. Empty for constants and constant arrays,
  // whose values go to the builder instead of being operands.
  std::vector<int> operands;
  bool decision;
  int type;  // the VnType code once the model is closed
};

// The names of the operators by code ("" for the unassigned code 50), as
// display names and messages show them.
inline const char* const kOperatorNames[66] = {
    "bool", "float", "const", "sum", "sub", "prod", "max", "min", "eq", "neq", "geq", "leq", "gt", "lt", "iif",
    "not", "and", "or", "xor", "abs", "dist", "div", "mod", "array", "at", "scalar", "ceil", "floor", "round",
    "sqrt", "log", "exp", "pow", "cos", "sin", "tan", "int", "piecewise", "list", "count", "indexOf", "partition",
    "disjoint", "externalFunction", "call", "lambdaFunction", "argument", "range", "contains", "set", "", "cover",
    "find", "sort", "interval", "start", "end", "length", "distinct", "intersection", "hull", "stepArray",
    "constArray", "union", "optionalInterval", "presence"};

// Expressions inside a lambda function have the types of the lambda's calls;
// their type is not checked.
inline constexpr int kTypeOfTheCall = -1;

// The record of what buildEveryOperatorModel created, against which a built model can be compared.
// Entries follow creation order, but not every expression has one: helper constants such as 10 and
// 20 go to the builder unrecorded, so a position in the vector is not an expression index.
struct EveryOperatorModel {
  std::vector<BuiltExpression> expressions;
  int cost = -1;    // minimised
  int profit = -1;  // maximised

  // The expressions whose type is boolean, to be constraints.
  std::vector<int> booleans() const {
    // Selection is by expected type alone, so the constant 0 and the bool decision are included,
    // while the eq inside the third lambda is left out because its type is kTypeOfTheCall.
    std::vector<int> result;
    for (const BuiltExpression& e : expressions) {
      if (e.type == VN_TYPE_BOOL) result.push_back(e.index);
    }
    return result;
  }
  std::set<int> operators() const {
    std::set<int> codes;
    for (const BuiltExpression& e : expressions) codes.insert(e.op);
    return codes;
  }
};

// Operands must exist before the expression that uses them, which fixes much of the order below.
// Braced lists are evaluated left to right, so two builders receive the same calls in the same
// sequence.
template <class Builder>
EveryOperatorModel buildEveryOperatorModel(Builder& b) {
  EveryOperatorModel m;
  auto add = [&m](const char* label, int index, int op, std::vector<int> operands, bool decision, int type) {
    m.expressions.push_back({label, index, op, std::move(operands), decision, type});
    return index;
  };
  auto node = [&](const char* label, int op, std::vector<int> operands, int type) {
    // The builder gets the operands before they are moved into the record; moving first would hand
    // it an empty list.
    const int e = b.node(op, operands);
    return add(label, e, op, std::move(operands), false, type);
  };
  auto decision = [&](const char* label, int op, std::vector<int> operands, int type) {
    const int e = b.node(op, operands);
    return add(label, e, op, std::move(operands), true, type);
  };
  // x -> body(x), the argument created first.
  auto lambda = [&](const char* label, auto body) {
    // The body records its own entries between the argument and the function, and its result
    // becomes the function's second operand.
    const int x = node("argument", VN_OPERATOR_ARGUMENT, {}, kTypeOfTheCall);
    const int result = body(x);
    return node(label, VN_OPERATOR_LAMBDA_FUNCTION, {x, result}, VN_TYPE_FUNCTION);
  };

  // The integer constant 0 is expected to close as boolean, while 3 closes as int. c0 still serves
  // as the lower bound of int, float and interval decisions.
  const int c0 = add("const 0", b.integer(0), VN_OPERATOR_CONST, {}, false, VN_TYPE_BOOL);
  const int c3 = add("const 3", b.integer(3), VN_OPERATOR_CONST, {}, false, VN_TYPE_INT);
  const int c10 = b.integer(10);
  const int c20 = b.integer(20);
  const int half = add("const 0.5", b.real(0.5), VN_OPERATOR_CONST, {}, false, VN_TYPE_DOUBLE);

  const int flag = decision("bool", VN_OPERATOR_BOOL, {}, VN_TYPE_BOOL);
  const int x = decision("int", VN_OPERATOR_INT, {c0, c10}, VN_TYPE_INT);
  const int y = decision("int with negative values", VN_OPERATOR_INT, {b.integer(-5), b.integer(5)}, VN_TYPE_INT);
  const int f = decision("float", VN_OPERATOR_FLOAT, {c0, b.real(2.5)}, VN_TYPE_DOUBLE);
  const int task = decision("interval", VN_OPERATOR_INTERVAL, {c0, c20}, VN_TYPE_INTERVAL);
  const int option = decision("optionalInterval", VN_OPERATOR_OPTIONAL_INTERVAL, {c0, c20}, VN_TYPE_INTERVAL);
  const int list1 = decision("list", VN_OPERATOR_LIST, {c3}, VN_TYPE_COLLECTION);
  const int list2 = decision("second list", VN_OPERATOR_LIST, {c3}, VN_TYPE_COLLECTION);
  const int set1 = decision("set", VN_OPERATOR_SET, {b.integer(4)}, VN_TYPE_COLLECTION);
  const int set2 = decision("second set", VN_OPERATOR_SET, {b.integer(4)}, VN_TYPE_COLLECTION);

  const int ramp = add("constArray", b.intArray({2, 5}), VN_OPERATOR_CONST_ARRAY, {}, false, VN_TYPE_ARRAY);
  const int weights =
      add("double constArray", b.doubleArray({0.5, 1.5}), VN_OPERATOR_CONST_ARRAY, {}, false, VN_TYPE_ARRAY);
  const int xy = node("array", VN_OPERATOR_ARRAY, {x, y}, VN_TYPE_ARRAY);
  const int lists = node("array of lists", VN_OPERATOR_ARRAY, {list1, list2}, VN_TYPE_ARRAY);
  const int sets = node("array of sets", VN_OPERATOR_ARRAY, {set1, set2}, VN_TYPE_ARRAY);
  const int span = node("range", VN_OPERATOR_RANGE, {c0, c3}, VN_TYPE_INTERVAL);
  const int square =
      lambda("lambdaFunction", [&](int i) { return node("prod", VN_OPERATOR_PROD, {i, i}, kTypeOfTheCall); });
  // Built from a range and a function instead of listed elements: the function maps i = 2 to 4.
  node("array of a lambda", VN_OPERATOR_ARRAY, {span, square}, VN_TYPE_ARRAY);
  const int steps = node("stepArray", VN_OPERATOR_STEP_ARRAY, {ramp, b.intArray({7, 9})}, VN_TYPE_ARRAY);
  const int twice =
      lambda("second lambdaFunction", [&](int v) { return node("sum", VN_OPERATOR_SUM, {v, v}, kTypeOfTheCall); });
  const int external =
      add("externalFunction", b.doubleFunction(), VN_OPERATOR_EXTERNAL_FUNCTION, {}, false, VN_TYPE_FUNCTION);
  // The body refers to x, a decision created outside the function, so the or below asks whether
  // some i of span equals x.
  const int isX = lambda("third lambdaFunction", [&](int i) {
    return node("eq", VN_OPERATOR_EQ, {i, x}, kTypeOfTheCall);
  });
  node("or", VN_OPERATOR_OR, {span, isX}, VN_TYPE_BOOL);
  // With x in 0..10 and y in -5..5, the bounds alone put the sum between 0 - 5 + 3 = -2 and 10 + 5
  // + 3 = 18.
  m.cost = node("sum of three", VN_OPERATOR_SUM, {x, y, c3}, VN_TYPE_INT);
  m.profit = node("piecewise", VN_OPERATOR_PIECEWISE, {ramp, weights, f}, VN_TYPE_DOUBLE);

  node("sub", VN_OPERATOR_SUB, {f, x}, VN_TYPE_DOUBLE);
  node("prod of decisions", VN_OPERATOR_PROD, {x, y}, VN_TYPE_INT);
  node("max", VN_OPERATOR_MAX, {f, b.real(1.5)}, VN_TYPE_DOUBLE);
  node("min", VN_OPERATOR_MIN, {xy}, VN_TYPE_INT);
  const int same = node("eq of decisions", VN_OPERATOR_EQ, {x, y}, VN_TYPE_BOOL);
  node("neq", VN_OPERATOR_NEQ, {task, option}, VN_TYPE_BOOL);
  node("geq", VN_OPERATOR_GEQ, {f, half}, VN_TYPE_BOOL);
  node("leq", VN_OPERATOR_LEQ, {x, b.integer(8)}, VN_TYPE_BOOL);
  node("gt", VN_OPERATOR_GT, {x, y}, VN_TYPE_BOOL);
  node("lt", VN_OPERATOR_LT, {y, b.integer(4)}, VN_TYPE_BOOL);
  // One branch is int and the other double, so the result is double.
  node("iif", VN_OPERATOR_IF, {flag, x, f}, VN_TYPE_DOUBLE);
  node("not", VN_OPERATOR_NOT, {flag}, VN_TYPE_BOOL);
  node("and", VN_OPERATOR_AND, {node("array of booleans", VN_OPERATOR_ARRAY, {flag, same}, VN_TYPE_ARRAY)},
       VN_TYPE_BOOL);
  // flag occurs three times and must stay three operands. Two of them cancel, leaving flag xor
  // same: flag = 1 and same = 0 give 1.
  node("xor", VN_OPERATOR_XOR, {flag, flag, same, flag}, VN_TYPE_BOOL);
  node("abs", VN_OPERATOR_ABS, {y}, VN_TYPE_INT);
  node("dist", VN_OPERATOR_DIST, {x, y}, VN_TYPE_INT);
  // Division is double even for two integers, 7 / 4 being 1.75, while mod below stays int: 7 mod 3
  // = 1.
  node("div", VN_OPERATOR_DIV, {x, b.integer(4)}, VN_TYPE_DOUBLE);
  node("mod", VN_OPERATOR_MOD, {x, c3}, VN_TYPE_INT);
  node("at", VN_OPERATOR_AT, {xy, b.integer(1)}, VN_TYPE_INT);
  // The scalar product 2x + 5y is int because both arrays hold integers; x = 1 and y = -1 give -3.
  node("scalar", VN_OPERATOR_SCALAR, {ramp, xy}, VN_TYPE_INT);
  node("ceil", VN_OPERATOR_CEIL, {f}, VN_TYPE_INT);
  node("floor", VN_OPERATOR_FLOOR, {f}, VN_TYPE_INT);
  node("round", VN_OPERATOR_ROUND, {f}, VN_TYPE_INT);
  // x starts at 0, so its root is real over the whole domain; y, which reaches -5, would not do.
  node("sqrt", VN_OPERATOR_SQRT, {x}, VN_TYPE_DOUBLE);
  node("log", VN_OPERATOR_LOG, {f}, VN_TYPE_DOUBLE);
  node("exp", VN_OPERATOR_EXP, {f}, VN_TYPE_DOUBLE);
  node("pow", VN_OPERATOR_POW, {f, b.integer(2)}, VN_TYPE_DOUBLE);
  node("cos", VN_OPERATOR_COS, {f}, VN_TYPE_DOUBLE);
  node("sin", VN_OPERATOR_SIN, {f}, VN_TYPE_DOUBLE);
  node("tan", VN_OPERATOR_TAN, {f}, VN_TYPE_DOUBLE);
  node("count", VN_OPERATOR_COUNT, {list1}, VN_TYPE_INT);
  node("indexOf", VN_OPERATOR_INDEXOF, {list1, b.integer(2)}, VN_TYPE_INT);
  node("partition", VN_OPERATOR_PARTITION, {list1, list2}, VN_TYPE_BOOL);
  node("disjoint", VN_OPERATOR_DISJOINT, {set1, set2}, VN_TYPE_BOOL);
  // The first operand of a call is the function and the rest are its arguments. The type follows
  // the function: double here, int below, where twice gives y + y, so -6 for y = -3.
  node("call of an external function", VN_OPERATOR_CALL, {external, x, f}, VN_TYPE_DOUBLE);
  node("call of a lambda", VN_OPERATOR_CALL, {twice, y}, VN_TYPE_INT);
  node("contains", VN_OPERATOR_CONTAINS, {steps, x}, VN_TYPE_BOOL);
  node("cover", VN_OPERATOR_COVER, {sets}, VN_TYPE_BOOL);
  node("find", VN_OPERATOR_FIND, {lists, b.integer(2)}, VN_TYPE_INT);
  // Sorting a list yields an array, whereas distinct below turns an array into a collection.
  node("sort", VN_OPERATOR_SORT, {list1}, VN_TYPE_ARRAY);
  node("start", VN_OPERATOR_START, {task}, VN_TYPE_INT);
  node("end", VN_OPERATOR_END, {option}, VN_TYPE_INT);
  node("length", VN_OPERATOR_LENGTH, {task}, VN_TYPE_INT);
  node("distinct", VN_OPERATOR_DISTINCT, {xy}, VN_TYPE_COLLECTION);
  node("intersection", VN_OPERATOR_INTERSECTION, {task, option}, VN_TYPE_INTERVAL);
  node("hull", VN_OPERATOR_HULL, {task, option}, VN_TYPE_INTERVAL);
  node("union", VN_OPERATOR_UNION, {set1, set2}, VN_TYPE_COLLECTION);
  node("presence", VN_OPERATOR_PRESENCE, {option}, VN_TYPE_BOOL);
  return m;
}

}  // namespace vorlan::test
