// Small interval models described as values, so that a test can build them
// through the C interface, print them and evaluate them on its own: interval
// decisions (optional or not) over a horizon, set and list decisions over a
// small range, and integer expressions over their starts, ends, lengths and
// presences (sums, products, maxima, comparisons, `or`, `and`, `xor`,
// `not` and `iif`), over interval expressions (the decisions, constant
// windows range(a, b), hulls of intervals, of an array of intervals and of
// the intervals a set selects through an affine index, intersections),
// their counts, equalities and containments, memberships of values in the
// sets, and capacities over time: at every time t of [0, H), the heights of
// the intervals running at t (start <= t < end) sum to at most a constant.
// The evaluation follows the values of the model's operators: an absent
// interval has no start, end or length (undefined), its presence is 0, its
// count 0, and it runs at no time; an undefined operand makes a sum, a
// product, a maximum, a comparison, an `or`, an `and` or a `xor` undefined,
// while `iif` reads its selected branch only. A hull skips its absent
// operands (absent when all are), an intersection is absent when one
// operand is absent or when they share no time, an equality of intervals is
// undefined when either is absent, contains(a, b) is undefined when b is
// absent and 0 when a is absent. A constraint holds when its value is 1.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "vorlan/vorlan.h"

namespace vorlan::test::interval_models {

inline constexpr std::int64_t kUndefined = std::numeric_limits<std::int64_t>::min();

// Integer and boolean kinds first, then the interval-valued ones (Interval
// to Intersection). Start, End, Length and Presence read the decision
// `index` when they have no operand, else the interval expression of their
// operand.
enum class Kind {
  Const,
  Start,
  End,
  Length,
  Presence,
  Sum,
  Max,
  Leq,
  Lt,
  Eq,
  Or,
  Not,
  If,
  Capacity,
  Count,             // count(interval): its length, 0 when absent
  IntervalEq,        // eq(interval, interval)
  IntervalContains,  // contains(interval a, interval b): b within a
  ContainsTime,      // contains(interval, integer)
  And,
  Xor,
  Prod,
  Member,        // contains(set `index`, value `aux`)
  Partition,     // partition of the sets `index` to `index + aux - 1` of range `horizon` (over their array when `swapped`)
  Disjoint,      // disjoint, the same way
  State,         // the intervals of `usages` in the states of their heights, kept `table`[a][b] apart (see below)
  SetCount,      // count(set `index`)
  ListSequence,  // and(range(1, count(L)), i => end(A[L[i - 1]]) + aux <= start(A[L[i]])), L the list `index`
  Intensity,     // sum, and or min (aux 0, 1, 2) over the span of the interval operand of t => P[t], P = table[0]
  FloatLeq,      // the float value of the operand <= `real`
  Float,         // a float function of the operands, by `aux` (FloatFunction)
  AtConst,       // table[0][operand 0], undefined outside the array
  ContainsConst,  // contains(table[0], operand 0), the array a constant one
  ContainsValue,  // contains(collection `index`, operand 0)
  FindValue,      // find(array(collections `index` to `index + coef - 1`), aux): -1 when none holds it
  IndexOfValue,   // index_of(list `index`, aux): -1 when the list lacks it
  CollectionAggregate,  // sum, min or max (aux 0, 1, 2) over the collection `index` of x => table[0][x]
  Interval,      // the interval decision `index`
  Window,        // range(index, aux), the constant interval [index, aux)
  Hull,          // hull(operands)
  HullArray,     // hull(array(operands))
  HullOver,      // hull(set `index`, x => array(operands)[coef * x + aux])
  Intersection,  // intersection(operands)
  ListEnd,       // array(operands)[L[0]] (aux 0) or array(operands)[L[count(L) - 1]] (aux 1), L the list `index`
  AtFind,        // array(operands)[find(array(sets `index` to `index + coef - 1`), aux)]
  ListElement,   // L[0] (aux 0) or L[count(L) - 1] (aux 1), L the list `index`: undefined when L is empty
  FamilyListElement,  // F[find(F, aux)][0], or its last element when `swapped`, F the lists `index` to `index + coef - 1`
};

// One interval's use of a capacity: its height while it runs.
struct Usage {
  int interval = 0;
  std::int64_t height = 1;
};

// How a capacity (or a least level) is written beyond `swapped`: as
// written; as a slack, C - load >= 0 (load - C >= 0 for a least level); as
// an integer strict slack, load - C < 1 (C - load < 1); negated,
// !(load > C) (!(load < C)); each pulse through differences of its times,
// t - start(x) >= 0 && end(x) - t > 0, or negated,
// !(t < start(x) || t >= end(x)) (intervals never absent only); and the
// near-miss load - C < 2 (C - load < 2), a bound one looser, that the
// normal form must not read as load <= C.
enum CapacitySpelling : int {
  kCapacityAsWritten, kCapacitySlack, kCapacityStrictSlack, kCapacityNegated, kCapacityPulseDifferences,
  kCapacityNegatedPulse, kCapacityLooser, kCapacitySpellings
};

// One expression node; `index` is the constant's value, the interval's or
// the set's position or the capacity's bound (`aux` and `coef` as the kinds
// above say). A capacity holds its usages and the end
// H of the times checked; it is written as the lambda
// and(range(0, H), t => sum(height * contains(x, t)) <= C), or with the
// comparison turned round (C >= sum(...)) when `swapped`, and a usage of
// height 1 as a bare contains(x, t) when `bareUnits`. A least level is a
// capacity with `least`: the load is at least C at every time of
// [aux, H), written and(range(aux, H), t => sum(...) >= C), or
// C <= sum(...) when `swapped`.
struct Expr {
  Kind kind = Kind::Const;
  std::int64_t index = 0;
  std::vector<std::shared_ptr<const Expr>> operands;
  std::vector<Usage> usages;
  std::int64_t horizon = 0;
  bool swapped = false;
  bool bareUnits = false;
  bool least = false;
  int spelling = 0;  // a capacity's CapacitySpelling
  std::int64_t aux = 0;
  std::int64_t coef = 1;
  std::vector<std::vector<std::int64_t>> table;  // a state constraint's gaps by (state, state)
  double real = 0;  // a float comparison's bound, a float scale's factor
};
using ExprPtr = std::shared_ptr<const Expr>;

// The float functions of Kind::Float (its `aux`): sqrt, pow(x, 2), abs, sum,
// min and max of the operands, piecewise(xs, ys, x) with xs = table[0] and
// ys = table[1] / 4, real * x, exp, log, cos, sin, pow(x, real), real / x,
// tan, and iif(c, a, b) of a condition c and two float operands.
enum FloatFunction : std::int64_t {
  kFSqrt, kFSquare, kFAbs, kFSum, kFMin, kFMax, kFPiecewise, kFScale, kFExp, kFLog, kFCos, kFSin, kFPower, kFQuotient,
  kFTan, kFIf
};

inline ExprPtr make(Kind kind, std::int64_t index, std::vector<ExprPtr> operands = {}) {
  auto e = std::make_shared<Expr>();
  e->kind = kind;
  e->index = index;
  e->operands = std::move(operands);
  return e;
}
inline ExprPtr constant(std::int64_t v) { return make(Kind::Const, v); }
inline ExprPtr start(int i) { return make(Kind::Start, i); }
inline ExprPtr end(int i) { return make(Kind::End, i); }
inline ExprPtr length(int i) { return make(Kind::Length, i); }
inline ExprPtr presence(int i) { return make(Kind::Presence, i); }
inline ExprPtr sum(std::vector<ExprPtr> terms) { return make(Kind::Sum, 0, std::move(terms)); }
inline ExprPtr max(std::vector<ExprPtr> terms) { return make(Kind::Max, 0, std::move(terms)); }
inline ExprPtr leq(ExprPtr a, ExprPtr b) { return make(Kind::Leq, 0, {std::move(a), std::move(b)}); }
inline ExprPtr lt(ExprPtr a, ExprPtr b) { return make(Kind::Lt, 0, {std::move(a), std::move(b)}); }
inline ExprPtr eq(ExprPtr a, ExprPtr b) { return make(Kind::Eq, 0, {std::move(a), std::move(b)}); }
inline ExprPtr anyOf(std::vector<ExprPtr> terms) { return make(Kind::Or, 0, std::move(terms)); }
inline ExprPtr negation(ExprPtr a) { return make(Kind::Not, 0, {std::move(a)}); }
inline ExprPtr iif(ExprPtr c, ExprPtr a, ExprPtr b) { return make(Kind::If, 0, {std::move(c), std::move(a), std::move(b)}); }
inline ExprPtr interval(int i) { return make(Kind::Interval, i); }
inline ExprPtr window(std::int64_t a, std::int64_t b) {
  auto e = std::make_shared<Expr>();
  e->kind = Kind::Window;
  e->index = a;
  e->aux = b;
  return e;
}
inline ExprPtr startOf(ExprPtr x) { return make(Kind::Start, 0, {std::move(x)}); }
inline ExprPtr endOf(ExprPtr x) { return make(Kind::End, 0, {std::move(x)}); }
inline ExprPtr lengthOf(ExprPtr x) { return make(Kind::Length, 0, {std::move(x)}); }
inline ExprPtr presenceOf(ExprPtr x) { return make(Kind::Presence, 0, {std::move(x)}); }
inline ExprPtr count(ExprPtr x) { return make(Kind::Count, 0, {std::move(x)}); }
inline ExprPtr intervalEq(ExprPtr a, ExprPtr b) { return make(Kind::IntervalEq, 0, {std::move(a), std::move(b)}); }
inline ExprPtr within(ExprPtr outer, ExprPtr inner) {
  return make(Kind::IntervalContains, 0, {std::move(outer), std::move(inner)});
}
inline ExprPtr containsTime(ExprPtr x, ExprPtr t) { return make(Kind::ContainsTime, 0, {std::move(x), std::move(t)}); }
inline ExprPtr allOf(std::vector<ExprPtr> terms) { return make(Kind::And, 0, std::move(terms)); }
inline ExprPtr parity(std::vector<ExprPtr> terms) { return make(Kind::Xor, 0, std::move(terms)); }
inline ExprPtr prod(std::vector<ExprPtr> terms) { return make(Kind::Prod, 0, std::move(terms)); }
inline ExprPtr member(int set, std::int64_t value) {
  auto e = std::make_shared<Expr>();
  e->kind = Kind::Member;
  e->index = set;
  e->aux = value;
  return e;
}
// partition (or disjoint) of `count` consecutive sets from `first`, all
// of range `range`, over their array when `family`.
inline ExprPtr coverage(bool partition, int first, int count, std::int64_t range, bool family) {
  auto e = std::make_shared<Expr>();
  e->kind = partition ? Kind::Partition : Kind::Disjoint;
  e->index = first;
  e->aux = count;
  e->horizon = range;
  e->swapped = family;
  return e;
}
inline ExprPtr hull(std::vector<ExprPtr> intervals) { return make(Kind::Hull, 0, std::move(intervals)); }
inline ExprPtr hullArray(std::vector<ExprPtr> intervals) { return make(Kind::HullArray, 0, std::move(intervals)); }
// hull(set, x => array(elements)[coef * x + offset]); every index the set's
// range reaches must lie in the array.
inline ExprPtr hullOver(int set, std::vector<ExprPtr> elements, std::int64_t coef, std::int64_t offset) {
  auto e = std::make_shared<Expr>();
  e->kind = Kind::HullOver;
  e->index = set;
  e->operands = std::move(elements);
  e->coef = coef;
  e->aux = offset;
  return e;
}
inline ExprPtr intersection(std::vector<ExprPtr> intervals) {
  return make(Kind::Intersection, 0, std::move(intervals));
}
inline bool isIntervalKind(Kind k) { return k >= Kind::Interval; }

inline ExprPtr floatFunction(FloatFunction f, std::vector<ExprPtr> operands) {
  auto e = std::make_shared<Expr>();
  e->kind = Kind::Float;
  e->aux = f;
  e->operands = std::move(operands);
  return e;
}
// A float function of x with a constant (kFScale, kFPower, kFQuotient).
inline ExprPtr floatWith(FloatFunction f, double constant, ExprPtr x) {
  auto e = std::make_shared<Expr>();
  e->kind = Kind::Float;
  e->aux = f;
  e->real = constant;
  e->operands = {std::move(x)};
  return e;
}
inline ExprPtr floatScale(double factor, ExprPtr x) { return floatWith(kFScale, factor, std::move(x)); }
inline ExprPtr floatPiecewise(std::vector<std::int64_t> xs, std::vector<std::int64_t> quarterYs, ExprPtr x) {
  auto e = std::make_shared<Expr>();
  e->kind = Kind::Float;
  e->aux = kFPiecewise;
  e->table = {std::move(xs), std::move(quarterYs)};
  e->operands = {std::move(x)};
  return e;
}
inline ExprPtr floatAtMost(ExprPtr x, double bound) {
  auto e = std::make_shared<Expr>();
  e->kind = Kind::FloatLeq;
  e->real = bound;
  e->operands = {std::move(x)};
  return e;
}
// Element reads and memberships of constant data and collections.
inline ExprPtr atConst(std::vector<std::int64_t> values, ExprPtr index) {
  auto e = std::make_shared<Expr>();
  e->kind = Kind::AtConst;
  e->table = {std::move(values)};
  e->operands = {std::move(index)};
  return e;
}
inline ExprPtr containsConst(std::vector<std::int64_t> values, ExprPtr x) {
  auto e = std::make_shared<Expr>();
  e->kind = Kind::ContainsConst;
  e->table = {std::move(values)};
  e->operands = {std::move(x)};
  return e;
}
inline ExprPtr containsValue(int collection, ExprPtr x) {
  return make(Kind::ContainsValue, collection, {std::move(x)});
}
// find(array(collections first to first + count - 1), value).
inline ExprPtr findValue(int first, int count, std::int64_t value) {
  auto e = std::make_shared<Expr>();
  e->kind = Kind::FindValue;
  e->index = first;
  e->coef = count;
  e->aux = value;
  return e;
}
inline ExprPtr indexOfValue(int list, std::int64_t value) {
  auto e = std::make_shared<Expr>();
  e->kind = Kind::IndexOfValue;
  e->index = list;
  e->aux = value;
  return e;
}
// sum, min or max (which 0, 1, 2) over the collection of x => values[x];
// `values` covers the collection's range.
inline ExprPtr collectionAggregate(int collection, int which, std::vector<std::int64_t> values) {
  auto e = std::make_shared<Expr>();
  e->kind = Kind::CollectionAggregate;
  e->index = collection;
  e->aux = which;
  e->table = {std::move(values)};
  return e;
}
// The aggregates of a constant profile over an interval's span.
enum class Aggregate { Sum = 0, And = 1, Min = 2 };
// sum(x, t => P[t]), and(x, t => P[t]) or min(x, t => P[t]); the profile
// must cover every time x may take.
inline ExprPtr intensity(ExprPtr x, Aggregate aggregate, std::vector<std::int64_t> profile) {
  auto e = std::make_shared<Expr>();
  e->kind = Kind::Intensity;
  e->operands = {std::move(x)};
  e->aux = static_cast<std::int64_t>(aggregate);
  e->table = {std::move(profile)};
  return e;
}
// The element of `elements` at the position of the first of the `count`
// sets from `first` that holds `value` (undefined when none does):
// at(array(elements), find(array(sets), value)).
inline ExprPtr atFind(std::vector<ExprPtr> elements, int first, int count, std::int64_t value) {
  auto e = std::make_shared<Expr>();
  e->kind = Kind::AtFind;
  e->operands = std::move(elements);
  e->index = first;
  e->coef = count;
  e->aux = value;
  return e;
}
// Intervals in states: written pairwise over the array A of the usages'
// intervals and the constant array S of their states (the heights),
//   and(range(0, n), i => and(range(i + 1, n), j => or(S[i] == S[j],
//       end(A[i]) + G[S[i]][S[j]] <= start(A[j]),
//       end(A[j]) + G[S[j]][S[i]] <= start(A[i]))))
// with G the constant matrix `gaps`.
inline ExprPtr states(std::vector<Usage> members, std::vector<std::vector<std::int64_t>> gaps) {
  auto e = std::make_shared<Expr>();
  e->kind = Kind::State;
  e->usages = std::move(members);
  e->table = std::move(gaps);
  return e;
}
inline ExprPtr setCount(int set) { return make(Kind::SetCount, set); }
// The elements of list `list` (of range elements.size()) one after the
// other with `delay` between them.
inline ExprPtr listSequence(int list, std::vector<ExprPtr> elements, std::int64_t delay = 0) {
  auto e = std::make_shared<Expr>();
  e->kind = Kind::ListSequence;
  e->index = list;
  e->operands = std::move(elements);
  e->aux = delay;
  return e;
}
// The interval of the first (or the last) element of list `list`.
inline ExprPtr listEnd(int list, std::vector<ExprPtr> elements, bool last) {
  auto e = std::make_shared<Expr>();
  e->kind = Kind::ListEnd;
  e->index = list;
  e->operands = std::move(elements);
  e->aux = last ? 1 : 0;
  return e;
}
// The first (or the last) element of list `list`.
inline ExprPtr listElement(int list, bool last) {
  auto e = std::make_shared<Expr>();
  e->kind = Kind::ListElement;
  e->index = list;
  e->aux = last ? 1 : 0;
  return e;
}
// The first (or the last) element of the first of the `count` lists from
// `first` that holds `value`: undefined when none does.
inline ExprPtr familyListElement(int first, int count, std::int64_t value, bool last) {
  auto e = std::make_shared<Expr>();
  e->kind = Kind::FamilyListElement;
  e->index = first;
  e->coef = count;
  e->aux = value;
  e->swapped = last;
  return e;
}
inline ExprPtr capacity(std::vector<Usage> usages, std::int64_t bound, std::int64_t horizon, bool swapped = false,
                        bool bareUnits = false) {
  auto e = std::make_shared<Expr>();
  e->kind = Kind::Capacity;
  e->index = bound;
  e->usages = std::move(usages);
  e->horizon = horizon;
  e->swapped = swapped;
  e->bareUnits = bareUnits;
  return e;
}
// A copy of the capacity or least level `c` written in `spelling`.
inline ExprPtr spelled(const ExprPtr& c, CapacitySpelling spelling) {
  auto e = std::make_shared<Expr>(*c);
  e->spelling = spelling;
  return e;
}
// The load of the usages at least `level` at every time of [from, end).
inline ExprPtr leastLevel(std::vector<Usage> usages, std::int64_t level, std::int64_t from, std::int64_t end,
                          bool swapped = false, bool bareUnits = false) {
  auto e = std::make_shared<Expr>(*capacity(std::move(usages), level, end, swapped, bareUnits));
  e->least = true;
  e->aux = from;
  return e;
}

// An interval decision: [start, end) within [lo, hi]; an optional one may
// also be absent.
struct IntervalDecision {
  std::int64_t lo = 0;
  std::int64_t hi = 0;
  bool optional = false;
};

struct Model {
  std::vector<IntervalDecision> intervals;
  std::vector<std::int64_t> sets;  // the range n of each collection decision (values 0 to n - 1)
  std::vector<bool> lists;         // per collection, whether it is a list (a set when missing)
  std::vector<ExprPtr> constraints;
  ExprPtr objective;   // minimised; integer valued
  bool shaped = false;  // drawn with one of the condensed shapes (RandomModel)
  bool constructed = false;  // drawn with states, windows or list sequence bounds (RandomModel)
  bool disjunctive = false;  // drawn as a disjunctive model (RandomModel)
  bool calendar = false;     // drawn as a calendar model (RandomModel)
  bool coupled = false;      // a calendar model with items coupled to resources (RandomModel)
  bool floated = false;      // drawn with float constraints (RandomModel)
  bool elements = false;     // drawn with element reads, memberships and collection aggregates (RandomModel)
};

// An interval's value: absent when end < start.
struct Value {
  std::int64_t start = 0;
  std::int64_t end = -1;
  bool present() const noexcept { return end >= start; }
};

// A set's value: its elements in increasing order.
using SetValue = std::vector<std::int64_t>;
inline const std::vector<SetValue>& noSets() {
  static const std::vector<SetValue> none;
  return none;
}

inline std::string toString(const Expr& e) {
  static const char* const kNames[] = {"",         "start",        "end",       "length",     "presence", "sum",
                                       "max",      "<=",           "<",         "==",         "or",       "not",
                                       "iif",      "",             "count",     "==",         "contains", "contains",
                                       "and",      "xor",          "prod",      "contains",   "partition", "disjoint",
                                       "",         "count",        "",          "",
                                       "",         "",             "",          "",
                                       "",         "",             "",          "",
                                       "",         "range",
                                       "hull",     "hull",         "hull",      "intersection", "",
                                       ""};
  const auto list = [](const std::vector<ExprPtr>& operands) {
    std::string text;
    for (std::size_t k = 0; k < operands.size(); ++k) text += (k ? ", " : "") + toString(*operands[k]);
    return text;
  };
  std::ostringstream out;
  switch (e.kind) {
    case Kind::Const:
      out << e.index;
      break;
    case Kind::Start:
    case Kind::End:
    case Kind::Length:
    case Kind::Presence:
      out << kNames[static_cast<int>(e.kind)] << "(";
      if (e.operands.empty()) {
        out << "i" << e.index;
      } else {
        out << toString(*e.operands[0]);
      }
      out << ")";
      break;
    case Kind::Interval:
      out << "i" << e.index;
      break;
    case Kind::Window:
      out << "range(" << e.index << ", " << e.aux << ")";
      break;
    case Kind::Member:
      out << "contains(s" << e.index << ", " << e.aux << ")";
      break;
    case Kind::HullArray:
      out << "hull(array(" << list(e.operands) << "))";
      break;
    case Kind::FloatLeq:
      out << "(" << toString(*e.operands[0]) << " <= " << e.real << ")";
      break;
    case Kind::AtConst:
    case Kind::ContainsConst: {
      std::string values;
      for (std::size_t k = 0; k < e.table[0].size(); ++k) values += (k ? ", " : "") + std::to_string(e.table[0][k]);
      if (e.kind == Kind::AtConst) {
        out << "[" << values << "][" << toString(*e.operands[0]) << "]";
      } else {
        out << "contains([" << values << "], " << toString(*e.operands[0]) << ")";
      }
      break;
    }
    case Kind::ContainsValue:
      out << "contains(s" << e.index << ", " << toString(*e.operands[0]) << ")";
      break;
    case Kind::FindValue:
      out << "find(array(";
      for (std::int64_t k = 0; k < e.coef; ++k) out << (k ? ", s" : "s") << e.index + k;
      out << "), " << e.aux << ")";
      break;
    case Kind::IndexOfValue:
      out << "index_of(s" << e.index << ", " << e.aux << ")";
      break;
    case Kind::ListElement:
      out << "s" << e.index << (e.aux == 1 ? "[count(s" + std::to_string(e.index) + ") - 1]" : std::string("[0]"));
      break;
    case Kind::FamilyListElement: {
      std::string f = "array(";
      for (std::int64_t k = 0; k < e.coef; ++k) f += (k ? ", s" : "s") + std::to_string(e.index + k);
      f += ")[find(array(" + f.substr(6) + "), " + std::to_string(e.aux) + ")]";
      out << f << (e.swapped ? "[last]" : "[0]");
      break;
    }
    case Kind::CollectionAggregate: {
      static const char* const kAggregates[] = {"sum", "min", "max"};
      out << kAggregates[e.aux] << "(s" << e.index << ", x => [";
      for (std::size_t k = 0; k < e.table[0].size(); ++k) out << (k ? " " : "") << e.table[0][k];
      out << "][x])";
      break;
    }
    case Kind::Float: {
      static const char* const kFunctions[] = {"sqrt", "square", "abs", "sum", "min",   "max", "piecewise",
                                               "scale", "exp",    "log", "cos", "sin",   "pow", "quotient",
                                               "tan",   "iif"};
      out << kFunctions[e.aux] << "(";
      if (e.aux == kFScale || e.aux == kFPower || e.aux == kFQuotient) out << e.real << ", ";
      if (e.aux == kFPiecewise) {
        for (std::size_t k = 0; k < e.table[0].size(); ++k) out << "(" << e.table[0][k] << "," << e.table[1][k] / 4.0 << ") ";
      }
      out << list(e.operands) << ")";
      break;
    }
    case Kind::Intensity: {
      static const char* const kAggregates[] = {"sum", "and", "min"};
      out << kAggregates[e.aux] << "(" << toString(*e.operands[0]) << ", t => [";
      for (std::size_t k = 0; k < e.table[0].size(); ++k) out << (k ? " " : "") << e.table[0][k];
      out << "][t])";
      break;
    }
    case Kind::AtFind:
      out << "array(" << list(e.operands) << ")[find(array(";
      for (std::int64_t k = 0; k < e.coef; ++k) out << (k ? ", s" : "s") << e.index + k;
      out << "), " << e.aux << ")]";
      break;
    case Kind::SetCount:
      out << "count(s" << e.index << ")";
      break;
    case Kind::ListSequence:
      out << "and(range(1, count(s" << e.index << ")), i => end(array(" << list(e.operands) << ")[s" << e.index
          << "[i - 1]]) + " << e.aux << " <= start(array(...)[s" << e.index << "[i]]))";
      break;
    case Kind::ListEnd:
      out << "array(" << list(e.operands) << ")[s" << e.index << (e.aux == 1 ? "[count(s" : "[0]]");
      if (e.aux == 1) out << e.index << ") - 1]]";
      break;
    case Kind::State: {
      out << "states(A = [";
      for (std::size_t k = 0; k < e.usages.size(); ++k) out << (k ? ", i" : "i") << e.usages[k].interval;
      out << "], S = [";
      for (std::size_t k = 0; k < e.usages.size(); ++k) out << (k ? ", " : "") << e.usages[k].height;
      out << "], G = [";
      for (std::size_t a = 0; a < e.table.size(); ++a) {
        out << (a ? ", [" : "[");
        for (std::size_t b = 0; b < e.table[a].size(); ++b) out << (b ? ", " : "") << e.table[a][b];
        out << "]";
      }
      out << "])";
      break;
    }
    case Kind::Partition:
    case Kind::Disjoint: {
      out << kNames[static_cast<int>(e.kind)] << (e.swapped ? "(array(" : "(");
      for (std::int64_t k = 0; k < e.aux; ++k) out << (k ? ", s" : "s") << e.index + k;
      out << (e.swapped ? "))" : ")");
      break;
    }
    case Kind::HullOver:
      out << "hull(s" << e.index << ", x => array(" << list(e.operands) << ")[" << e.coef << " * x + " << e.aux
          << "])";
      break;
    case Kind::Leq:
    case Kind::Lt:
    case Kind::Eq:
    case Kind::IntervalEq:
      out << "(" << toString(*e.operands[0]) << " " << kNames[static_cast<int>(e.kind)] << " "
          << toString(*e.operands[1]) << ")";
      break;
    case Kind::Capacity: {
      std::ostringstream load;
      load << "sum(";
      for (std::size_t k = 0; k < e.usages.size(); ++k) {
        load << (k ? ", " : "");
        if (e.usages[k].height != 1 || !e.bareUnits) load << e.usages[k].height << " * ";
        const int x = e.usages[k].interval;
        if (e.spelling == kCapacityPulseDifferences) {
          load << "(t - start(i" << x << ") >= 0 && end(i" << x << ") - t > 0)";
        } else if (e.spelling == kCapacityNegatedPulse) {
          load << "!(t < start(i" << x << ") || t >= end(i" << x << "))";
        } else {
          load << "contains(i" << x << ", t)";
        }
      }
      load << ")";
      out << "and(range(" << e.aux << ", " << e.horizon << "), t => ";
      const std::string c = std::to_string(e.index);
      const std::string slack = e.least ? load.str() + " - " + c : c + " - " + load.str();
      const std::string excess = e.least ? c + " - " + load.str() : load.str() + " - " + c;
      if (e.spelling == kCapacitySlack) {
        out << (e.swapped ? "0 <= " + slack : slack + " >= 0") << ")";
      } else if (e.spelling == kCapacityStrictSlack || e.spelling == kCapacityLooser) {
        out << excess << " < " << (e.spelling == kCapacityLooser ? 2 : 1) << ")";
      } else if (e.spelling == kCapacityNegated) {
        out << "!(" << load.str() << (e.least ? " < " : " > ") << c << "))";
      } else if (e.swapped) {
        out << e.index << (e.least ? " <= " : " >= ") << load.str() << ")";
      } else {
        out << load.str() << (e.least ? " >= " : " <= ") << e.index << ")";
      }
      break;
    }
    default:
      out << kNames[static_cast<int>(e.kind)] << "(" << list(e.operands) << ")";
  }
  return out.str();
}

inline std::string toString(const Model& m) {
  std::ostringstream out;
  for (std::size_t i = 0; i < m.intervals.size(); ++i) {
    out << "i" << i << (m.intervals[i].optional ? " optional" : "") << " interval in [" << m.intervals[i].lo << ", "
        << m.intervals[i].hi << "]\n";
  }
  for (std::size_t k = 0; k < m.sets.size(); ++k) {
    out << "s" << k << (k < m.lists.size() && m.lists[k] ? " list(" : " set(") << m.sets[k] << ")\n";
  }
  for (const ExprPtr& c : m.constraints) out << "constraint " << toString(*c) << "\n";
  if (m.objective) out << "minimize " << toString(*m.objective) << "\n";
  return out.str();
}

inline std::string toString(const std::vector<Value>& values) {
  std::ostringstream out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    out << "i" << i << " = ";
    if (values[i].present()) {
      out << "[" << values[i].start << ", " << values[i].end << ")";
    } else {
      out << "absent";
    }
    out << (i + 1 < values.size() ? ", " : "");
  }
  return out.str();
}

inline std::string toString(const std::vector<Value>& values, const std::vector<SetValue>& sets) {
  std::ostringstream out;
  out << toString(values);
  for (std::size_t k = 0; k < sets.size(); ++k) {
    out << ", s" << k << " = {";
    for (std::size_t j = 0; j < sets[k].size(); ++j) out << (j ? ", " : "") << sets[k][j];
    out << "}";
  }
  return out.str();
}

// The summed height of a capacity's usages whose interval runs at time t
// (present, start <= t < end).
inline std::int64_t loadAt(const Expr& e, const std::vector<Value>& values, std::int64_t t) {
  std::int64_t load = 0;
  for (const Usage& u : e.usages) {
    const Value& v = values[static_cast<std::size_t>(u.interval)];
    if (v.present() && v.start <= t && t < v.end) load += u.height;
  }
  return load;
}

// An interval expression's value: undefined, or [start, end), absent when
// end < start.
struct IntervalValue {
  bool undefined = false;
  std::int64_t start = 0;
  std::int64_t end = -1;
  bool present() const noexcept { return !undefined && end >= start; }
};
inline constexpr std::int64_t kPlusInfinity = std::numeric_limits<std::int64_t>::max();
inline constexpr std::int64_t kMinusInfinity = std::numeric_limits<std::int64_t>::min() + 1;

inline std::int64_t evaluate(const Expr& e, const std::vector<Value>& values, const std::vector<SetValue>& sets);
inline double evaluateFloat(const Expr& e, const std::vector<Value>& values, const std::vector<SetValue>& sets);

// The value of an interval-valued expression (kinds Interval to
// Intersection).
inline IntervalValue evaluateInterval(const Expr& e, const std::vector<Value>& values,
                                      const std::vector<SetValue>& sets) {
  const auto hullOf = [](const std::vector<IntervalValue>& parts) {
    IntervalValue h{false, kPlusInfinity, kMinusInfinity};
    for (const IntervalValue& v : parts) {
      if (v.undefined) return IntervalValue{true, 0, 0};
      if (!v.present()) continue;
      h.start = std::min(h.start, v.start);
      h.end = std::max(h.end, v.end);
    }
    return h;
  };
  switch (e.kind) {
    case Kind::Interval: {
      const Value& v = values[static_cast<std::size_t>(e.index)];
      return IntervalValue{false, v.start, v.end};
    }
    case Kind::Window:
      return IntervalValue{false, e.index, e.aux};
    case Kind::Hull:
    case Kind::HullArray: {
      std::vector<IntervalValue> parts;
      for (const ExprPtr& o : e.operands) parts.push_back(evaluateInterval(*o, values, sets));
      return hullOf(parts);
    }
    case Kind::HullOver: {
      std::vector<IntervalValue> parts;
      for (const std::int64_t x : sets[static_cast<std::size_t>(e.index)]) {
        parts.push_back(evaluateInterval(*e.operands[static_cast<std::size_t>(e.coef * x + e.aux)], values, sets));
      }
      return hullOf(parts);
    }
    case Kind::AtFind: {
      for (std::int64_t k = 0; k < e.coef; ++k) {
        const SetValue& s = sets[static_cast<std::size_t>(e.index + k)];
        if (std::find(s.begin(), s.end(), e.aux) != s.end()) {
          return evaluateInterval(*e.operands[static_cast<std::size_t>(k)], values, sets);
        }
      }
      return IntervalValue{true, 0, 0};
    }
    case Kind::ListEnd: {
      const SetValue& l = sets[static_cast<std::size_t>(e.index)];
      if (l.empty()) return IntervalValue{true, 0, 0};
      const std::int64_t item = e.aux == 1 ? l.back() : l.front();
      return evaluateInterval(*e.operands[static_cast<std::size_t>(item)], values, sets);
    }
    case Kind::Intersection: {
      IntervalValue r{false, kMinusInfinity, kPlusInfinity};
      for (const ExprPtr& o : e.operands) {
        const IntervalValue v = evaluateInterval(*o, values, sets);
        if (v.undefined) return IntervalValue{true, 0, 0};
        if (!v.present()) return IntervalValue{false, kPlusInfinity, kMinusInfinity};
        r.start = std::max(r.start, v.start);
        r.end = std::min(r.end, v.end);
      }
      return r;
    }
    default:
      return IntervalValue{true, 0, 0};
  }
}

// The value of `e` under `values` (and the sets' values), kUndefined when
// it has none.
inline std::int64_t evaluate(const Expr& e, const std::vector<Value>& values, const std::vector<SetValue>& sets) {
  const auto& ops = e.operands;
  const auto operand = [&](std::size_t k) { return evaluate(*ops[k], values, sets); };
  const auto intervalOperand = [&](std::size_t k) { return evaluateInterval(*ops[k], values, sets); };
  switch (e.kind) {
    case Kind::Const:
      return e.index;
    case Kind::Start:
    case Kind::End:
    case Kind::Length: {
      IntervalValue v;
      if (ops.empty()) {
        const Value& d = values[static_cast<std::size_t>(e.index)];
        v = IntervalValue{false, d.start, d.end};
      } else {
        v = intervalOperand(0);
      }
      if (!v.present()) return kUndefined;
      return e.kind == Kind::Start ? v.start : e.kind == Kind::End ? v.end : v.end - v.start;
    }
    case Kind::Presence: {
      if (ops.empty()) return values[static_cast<std::size_t>(e.index)].present() ? 1 : 0;
      const IntervalValue v = intervalOperand(0);
      return v.undefined ? kUndefined : v.present() ? 1 : 0;
    }
    case Kind::Count: {
      const IntervalValue v = intervalOperand(0);
      return v.undefined ? kUndefined : v.present() ? v.end - v.start : 0;
    }
    case Kind::IntervalEq: {
      const IntervalValue a = intervalOperand(0);
      const IntervalValue b = intervalOperand(1);
      if (!a.present() || !b.present()) return kUndefined;
      return a.start == b.start && a.end == b.end ? 1 : 0;
    }
    case Kind::IntervalContains: {
      const IntervalValue a = intervalOperand(0);
      const IntervalValue b = intervalOperand(1);
      if (a.undefined || b.undefined || !b.present()) return kUndefined;
      if (!a.present()) return 0;
      return a.start <= b.start && b.end <= a.end ? 1 : 0;
    }
    case Kind::ContainsTime: {
      const IntervalValue a = intervalOperand(0);
      const std::int64_t t = operand(1);
      if (a.undefined || t == kUndefined) return kUndefined;
      return a.start <= t && t < a.end ? 1 : 0;
    }
    case Kind::Member: {
      const SetValue& v = sets[static_cast<std::size_t>(e.index)];
      return std::find(v.begin(), v.end(), e.aux) != v.end() ? 1 : 0;
    }
    case Kind::Partition:
    case Kind::Disjoint: {
      // Each value of the sets' common range in exactly one set (at most
      // one for disjoint).
      std::vector<int> counts(static_cast<std::size_t>(e.horizon), 0);
      for (std::int64_t k = 0; k < e.aux; ++k) {
        for (const std::int64_t v : sets[static_cast<std::size_t>(e.index + k)]) ++counts[static_cast<std::size_t>(v)];
      }
      const bool partition = e.kind == Kind::Partition;
      return std::all_of(counts.begin(), counts.end(), [&](int c) { return partition ? c == 1 : c <= 1; }) ? 1 : 0;
    }
    case Kind::Sum:
    case Kind::Max:
    case Kind::Prod: {
      if (ops.empty()) return e.kind == Kind::Sum ? 0 : e.kind == Kind::Prod ? 1 : kUndefined;
      std::int64_t acc = e.kind == Kind::Sum ? 0 : e.kind == Kind::Prod ? 1 : kMinusInfinity;
      for (std::size_t k = 0; k < ops.size(); ++k) {
        const std::int64_t v = operand(k);
        if (v == kUndefined) return kUndefined;
        acc = e.kind == Kind::Sum ? acc + v : e.kind == Kind::Prod ? acc * v : std::max(acc, v);
      }
      return acc;
    }
    case Kind::Leq:
    case Kind::Lt:
    case Kind::Eq: {
      const std::int64_t a = operand(0);
      const std::int64_t b = operand(1);
      if (a == kUndefined || b == kUndefined) return kUndefined;
      return e.kind == Kind::Leq ? a <= b : e.kind == Kind::Lt ? a < b : a == b;
    }
    case Kind::Or:
    case Kind::And:
    case Kind::Xor: {
      std::int64_t acc = e.kind == Kind::And ? 1 : 0;
      for (std::size_t k = 0; k < ops.size(); ++k) {
        const std::int64_t v = operand(k);
        if (v == kUndefined) return kUndefined;
        if (e.kind == Kind::Or && v == 1) acc = 1;
        if (e.kind == Kind::And && v == 0) acc = 0;
        if (e.kind == Kind::Xor) acc = (acc + v) % 2;
      }
      return acc;
    }
    case Kind::Not: {
      const std::int64_t v = operand(0);
      return v == kUndefined ? kUndefined : v == 0 ? 1 : 0;
    }
    case Kind::If: {
      const std::int64_t c = operand(0);
      if (c == kUndefined) return kUndefined;
      return operand(c == 1 ? 1 : 2);
    }
    case Kind::Capacity: {
      // The near-miss spelling bounds one looser.
      const std::int64_t looser = e.spelling == kCapacityLooser ? 1 : 0;
      for (std::int64_t t = e.aux; t < e.horizon; ++t) {
        const std::int64_t load = loadAt(e, values, t);
        if (e.least ? load < e.index - looser : load > e.index + looser) return 0;
      }
      return 1;
    }
    case Kind::FloatLeq: {
      const double v = evaluateFloat(*ops[0], values, sets);
      return std::isnan(v) ? kUndefined : v <= e.real ? 1 : 0;
    }
    case Kind::AtConst: {
      const std::int64_t i = operand(0);
      const std::vector<std::int64_t>& a = e.table[0];
      if (i == kUndefined || i < 0 || i >= static_cast<std::int64_t>(a.size())) return kUndefined;
      return a[static_cast<std::size_t>(i)];
    }
    case Kind::ContainsConst: {
      const std::int64_t x = operand(0);
      if (x == kUndefined) return kUndefined;
      return std::find(e.table[0].begin(), e.table[0].end(), x) != e.table[0].end() ? 1 : 0;
    }
    case Kind::ContainsValue: {
      const std::int64_t x = operand(0);
      if (x == kUndefined) return kUndefined;
      const SetValue& v = sets[static_cast<std::size_t>(e.index)];
      return std::find(v.begin(), v.end(), x) != v.end() ? 1 : 0;
    }
    case Kind::FindValue:
      for (std::int64_t k = 0; k < e.coef; ++k) {
        const SetValue& v = sets[static_cast<std::size_t>(e.index + k)];
        if (std::find(v.begin(), v.end(), e.aux) != v.end()) return k;
      }
      return -1;
    case Kind::IndexOfValue: {
      const SetValue& v = sets[static_cast<std::size_t>(e.index)];
      const auto it = std::find(v.begin(), v.end(), e.aux);
      return it == v.end() ? -1 : static_cast<std::int64_t>(it - v.begin());
    }
    case Kind::ListElement: {
      const SetValue& v = sets[static_cast<std::size_t>(e.index)];
      if (v.empty()) return kUndefined;
      return e.aux == 1 ? v.back() : v.front();
    }
    case Kind::FamilyListElement: {
      for (std::int64_t k = 0; k < e.coef; ++k) {
        const SetValue& v = sets[static_cast<std::size_t>(e.index + k)];
        if (std::find(v.begin(), v.end(), e.aux) != v.end()) return e.swapped ? v.back() : v.front();
      }
      return kUndefined;
    }
    case Kind::CollectionAggregate: {
      const SetValue& v = sets[static_cast<std::size_t>(e.index)];
      if (e.aux == 0) {
        std::int64_t acc = 0;
        for (const std::int64_t x : v) acc += e.table[0][static_cast<std::size_t>(x)];
        return acc;
      }
      if (v.empty()) return kUndefined;
      std::int64_t acc = e.table[0][static_cast<std::size_t>(v[0])];
      for (const std::int64_t x : v) {
        const std::int64_t y = e.table[0][static_cast<std::size_t>(x)];
        acc = e.aux == 1 ? std::min(acc, y) : std::max(acc, y);
      }
      return acc;
    }
    case Kind::SetCount:
      return static_cast<std::int64_t>(sets[static_cast<std::size_t>(e.index)].size());
    case Kind::Intensity: {
      // An absent interval spans no time, like an empty one: the sum is
      // 0, the and holds and the minimum is undefined.
      IntervalValue x = intervalOperand(0);
      if (x.undefined) return kUndefined;
      if (!x.present()) x.end = x.start;
      const std::vector<std::int64_t>& p = e.table[0];
      std::int64_t acc = e.aux == 0 ? 0 : e.aux == 1 ? 1 : kPlusInfinity;
      for (std::int64_t t = x.start; t < x.end; ++t) {
        if (t < 0 || t >= static_cast<std::int64_t>(p.size())) return kUndefined;
        const std::int64_t v = p[static_cast<std::size_t>(t)];
        if (e.aux == 0) acc += v;
        if (e.aux == 1 && v == 0) acc = 0;
        if (e.aux == 2) acc = std::min(acc, v);
      }
      return e.aux == 2 && x.end == x.start ? kUndefined : acc;
    }
    case Kind::ListSequence: {
      // An undefined comparison makes the and undefined; a false one
      // makes it 0 only if no later one is undefined.
      const SetValue& l = sets[static_cast<std::size_t>(e.index)];
      std::int64_t acc = 1;
      for (std::size_t k = 1; k < l.size(); ++k) {
        const IntervalValue a = evaluateInterval(*ops[static_cast<std::size_t>(l[k - 1])], values, sets);
        const IntervalValue b = evaluateInterval(*ops[static_cast<std::size_t>(l[k])], values, sets);
        if (!a.present() || !b.present()) return kUndefined;
        if (a.end + e.aux > b.start) acc = 0;
      }
      return acc;
    }
    case Kind::State: {
      const std::size_t n = e.usages.size();
      std::int64_t acc = 1;
      for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
          const std::int64_t si = e.usages[i].height;
          const std::int64_t sj = e.usages[j].height;
          const Value& a = values[static_cast<std::size_t>(e.usages[i].interval)];
          const Value& b = values[static_cast<std::size_t>(e.usages[j].interval)];
          if (!a.present() || !b.present()) return kUndefined;
          if (si == sj) continue;
          const auto gap = [&](std::int64_t x, std::int64_t y) {
            return e.table[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
          };
          if (a.end + gap(si, sj) > b.start && b.end + gap(sj, si) > a.start) acc = 0;
        }
      }
      return acc;
    }
    default:
      return kUndefined;  // an interval-valued kind has no integer value
  }
}

inline std::int64_t evaluate(const Expr& e, const std::vector<Value>& values) { return evaluate(e, values, noSets()); }

// The float value of an expression: a float function's, or an integer
// expression's as a double; NaN when undefined. Evaluated as the model's
// evaluator does, in double.
inline double evaluateFloat(const Expr& e, const std::vector<Value>& values, const std::vector<SetValue>& sets) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (e.kind != Kind::Float) {
    const std::int64_t v = evaluate(e, values, sets);
    return v == kUndefined ? nan : static_cast<double>(v);
  }
  if (e.aux == kFIf) {
    const std::int64_t c = evaluate(*e.operands[0], values, sets);
    if (c == kUndefined) return nan;
    return evaluateFloat(*e.operands[c == 1 ? 1 : 2], values, sets);
  }
  std::vector<double> x;
  for (const ExprPtr& op : e.operands) {
    x.push_back(evaluateFloat(*op, values, sets));
    if (std::isnan(x.back())) return nan;
  }
  switch (e.aux) {
    case kFSqrt:
      return x[0] < 0 ? nan : std::sqrt(x[0]);
    case kFSquare:
      return x[0] * x[0];
    case kFAbs:
      return std::fabs(x[0]);
    case kFSum: {
      double acc = 0;
      for (const double v : x) acc += v;
      return acc;
    }
    case kFMin:
      return *std::min_element(x.begin(), x.end());
    case kFMax:
      return *std::max_element(x.begin(), x.end());
    case kFPiecewise: {
      // Linear between breakpoints, the later point winning at a repeated
      // one, constant beyond the ends.
      const std::vector<std::int64_t>& xs = e.table[0];
      const std::vector<std::int64_t>& ys = e.table[1];
      double c = static_cast<double>(xs[0]);
      double d = static_cast<double>(ys[0]) / 4;
      if (x[0] <= c) return d;
      for (std::size_t i = 0; i < xs.size(); ++i) {
        const double xi = static_cast<double>(xs[i]);
        const double yi = static_cast<double>(ys[i]) / 4;
        if (x[0] < xi) return ((yi - d) * (x[0] - c)) / (xi - c) + d;
        c = xi;
        d = yi;
      }
      return d;
    }
    case kFExp:
      return std::exp(x[0]);
    case kFLog:
      return std::log(x[0]);
    case kFCos:
      return std::cos(x[0]);
    case kFSin:
      return std::sin(x[0]);
    case kFPower:
      return std::pow(x[0], e.real);
    case kFQuotient:
      return e.real / x[0];
    case kFTan:
      return std::tan(x[0]);
    default:
      return e.real * x[0];
  }
}

// Whether every constraint holds and the objective has a value.
inline bool isFeasible(const Model& m, const std::vector<Value>& values,
                       const std::vector<SetValue>& sets = noSets()) {
  for (const ExprPtr& c : m.constraints) {
    if (evaluate(*c, values, sets) != 1) return false;
  }
  return !m.objective || evaluate(*m.objective, values, sets) != kUndefined;
}

// The model built through the C interface: the expression of each interval
// decision, of each set decision, of each constraint and of the objective.
struct Built {
  std::vector<int> intervals;
  std::vector<int> constraints;
  int objective = -1;
  std::vector<int> sets;
};

inline int build(VnOptimizer* o, const Expr& e, const std::vector<int>& intervals,
                 const std::vector<int>& sets = std::vector<int>()) {
  const auto sub = [&](std::size_t k) { return build(o, *e.operands[k], intervals, sets); };
  const auto all = [&] {
    std::vector<int> operands;
    for (std::size_t k = 0; k < e.operands.size(); ++k) operands.push_back(sub(k));
    return operands;
  };
  const auto nary = [&](VnOperator op) {
    std::vector<int> operands = all();
    return vn_create_expression_n(o, op, operands.data(), static_cast<int>(operands.size()));
  };
  const auto read = [&](VnOperator op) {
    return vn_create_expression_1(o, op, e.operands.empty() ? intervals[static_cast<std::size_t>(e.index)] : sub(0));
  };
  switch (e.kind) {
    case Kind::Const:
      return vn_create_int_constant(o, e.index);
    case Kind::Start:
      return read(VN_OPERATOR_START);
    case Kind::End:
      return read(VN_OPERATOR_END);
    case Kind::Length:
      return read(VN_OPERATOR_LENGTH);
    case Kind::Presence:
      return read(VN_OPERATOR_PRESENCE);
    case Kind::Count:
      return vn_create_expression_1(o, VN_OPERATOR_COUNT, sub(0));
    case Kind::Sum:
      return nary(VN_OPERATOR_SUM);
    case Kind::Max:
      return nary(VN_OPERATOR_MAX);
    case Kind::Prod:
      return nary(VN_OPERATOR_PROD);
    case Kind::Or:
      return nary(VN_OPERATOR_OR);
    case Kind::And:
      return nary(VN_OPERATOR_AND);
    case Kind::Xor:
      return nary(VN_OPERATOR_XOR);
    case Kind::Hull:
      return nary(VN_OPERATOR_HULL);
    case Kind::Intersection:
      return nary(VN_OPERATOR_INTERSECTION);
    case Kind::HullArray:
      return vn_create_expression_1(o, VN_OPERATOR_HULL, nary(VN_OPERATOR_ARRAY));
    case Kind::HullOver: {
      const int array = nary(VN_OPERATOR_ARRAY);
      const int x = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
      int index = x;
      if (e.coef == -1) {
        index = vn_create_expression_2(o, VN_OPERATOR_SUB, vn_create_int_constant(o, e.aux), x);
      } else {
        if (e.coef != 1) index = vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, e.coef), x);
        if (e.aux != 0) index = vn_create_expression_2(o, VN_OPERATOR_SUM, index, vn_create_int_constant(o, e.aux));
      }
      const int body = vn_create_expression_2(o, VN_OPERATOR_AT, array, index);
      return vn_create_expression_2(o, VN_OPERATOR_HULL, sets[static_cast<std::size_t>(e.index)],
                                    vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, x, body));
    }
    case Kind::Interval:
      return intervals[static_cast<std::size_t>(e.index)];
    case Kind::Window:
      return vn_create_expression_2(o, VN_OPERATOR_RANGE, vn_create_int_constant(o, e.index),
                                    vn_create_int_constant(o, e.aux));
    case Kind::Member:
      return vn_create_expression_2(o, VN_OPERATOR_CONTAINS, sets[static_cast<std::size_t>(e.index)],
                                    vn_create_int_constant(o, e.aux));
    case Kind::Partition:
    case Kind::Disjoint: {
      const VnOperator op = e.kind == Kind::Partition ? VN_OPERATOR_PARTITION : VN_OPERATOR_DISJOINT;
      std::vector<int> operands(sets.begin() + e.index, sets.begin() + e.index + e.aux);
      if (e.swapped) {
        return vn_create_expression_1(
            o, op, vn_create_expression_n(o, VN_OPERATOR_ARRAY, operands.data(), static_cast<int>(operands.size())));
      }
      return vn_create_expression_n(o, op, operands.data(), static_cast<int>(operands.size()));
    }
    case Kind::Leq:
      return vn_create_expression_2(o, VN_OPERATOR_LEQ, sub(0), sub(1));
    case Kind::Lt:
      return vn_create_expression_2(o, VN_OPERATOR_LT, sub(0), sub(1));
    case Kind::Eq:
    case Kind::IntervalEq:
      return vn_create_expression_2(o, VN_OPERATOR_EQ, sub(0), sub(1));
    case Kind::IntervalContains:
    case Kind::ContainsTime:
      return vn_create_expression_2(o, VN_OPERATOR_CONTAINS, sub(0), sub(1));
    case Kind::Not:
      return vn_create_expression_1(o, VN_OPERATOR_NOT, sub(0));
    case Kind::If:
      return vn_create_expression_3(o, VN_OPERATOR_IF, sub(0), sub(1), sub(2));
    case Kind::Capacity: {
      const int t = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
      const auto zero = [&] { return vn_create_int_constant(o, 0); };
      const auto minus = [&](int a, int b) { return vn_create_expression_2(o, VN_OPERATOR_SUB, a, b); };
      std::vector<int> terms;
      for (const Usage& u : e.usages) {
        const int x = intervals[static_cast<std::size_t>(u.interval)];
        int runs = vn_create_expression_2(o, VN_OPERATOR_CONTAINS, x, t);
        if (e.spelling == kCapacityPulseDifferences) {
          runs = vn_create_expression_2(
              o, VN_OPERATOR_AND,
              vn_create_expression_2(o, VN_OPERATOR_GEQ, minus(t, vn_create_expression_1(o, VN_OPERATOR_START, x)), zero()),
              vn_create_expression_2(o, VN_OPERATOR_GT, minus(vn_create_expression_1(o, VN_OPERATOR_END, x), t), zero()));
        } else if (e.spelling == kCapacityNegatedPulse) {
          runs = vn_create_expression_1(
              o, VN_OPERATOR_NOT,
              vn_create_expression_2(o, VN_OPERATOR_OR,
                                     vn_create_expression_2(o, VN_OPERATOR_LT, t, vn_create_expression_1(o, VN_OPERATOR_START, x)),
                                     vn_create_expression_2(o, VN_OPERATOR_GEQ, t, vn_create_expression_1(o, VN_OPERATOR_END, x))));
        }
        terms.push_back(u.height == 1 && e.bareUnits
                            ? runs
                            : vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, u.height), runs));
      }
      const int load = vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
      const int bound = vn_create_int_constant(o, e.index);
      // A least level compares the other way round: its slack is load - C.
      const VnOperator boundFirst = e.least ? VN_OPERATOR_LEQ : VN_OPERATOR_GEQ;
      const VnOperator loadFirst = e.least ? VN_OPERATOR_GEQ : VN_OPERATOR_LEQ;
      const int slack = e.least ? minus(load, bound) : minus(bound, load);
      const int excess = e.least ? minus(bound, load) : minus(load, bound);
      int body = 0;
      switch (e.spelling) {
        case kCapacitySlack:
          body = e.swapped ? vn_create_expression_2(o, VN_OPERATOR_LEQ, zero(), slack)
                           : vn_create_expression_2(o, VN_OPERATOR_GEQ, slack, zero());
          break;
        case kCapacityStrictSlack:
        case kCapacityLooser:
          body = vn_create_expression_2(o, VN_OPERATOR_LT, excess,
                                        vn_create_int_constant(o, e.spelling == kCapacityLooser ? 2 : 1));
          break;
        case kCapacityNegated:
          body = vn_create_expression_1(
              o, VN_OPERATOR_NOT, vn_create_expression_2(o, e.least ? VN_OPERATOR_LT : VN_OPERATOR_GT, load, bound));
          break;
        default:
          body = e.swapped ? vn_create_expression_2(o, boundFirst, bound, load)
                           : vn_create_expression_2(o, loadFirst, load, bound);
      }
      const int lambda = vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, t, body);
      const int range = vn_create_expression_2(o, VN_OPERATOR_RANGE, vn_create_int_constant(o, e.aux),
                                               vn_create_int_constant(o, e.horizon));
      return vn_create_expression_2(o, VN_OPERATOR_AND, range, lambda);
    }
    case Kind::SetCount:
      return vn_create_expression_1(o, VN_OPERATOR_COUNT, sets[static_cast<std::size_t>(e.index)]);
    case Kind::FloatLeq:
      return vn_create_expression_2(o, VN_OPERATOR_LEQ, sub(0), vn_create_double_constant(o, e.real));
    case Kind::AtConst:
    case Kind::ContainsConst: {
      const std::vector<std::int64_t>& a = e.table[0];
      const int array = vn_create_int_const_array(o, a.data(), static_cast<int>(a.size()));
      return vn_create_expression_2(o, e.kind == Kind::AtConst ? VN_OPERATOR_AT : VN_OPERATOR_CONTAINS, array, sub(0));
    }
    case Kind::ContainsValue:
      return vn_create_expression_2(o, VN_OPERATOR_CONTAINS, sets[static_cast<std::size_t>(e.index)], sub(0));
    case Kind::FindValue: {
      std::vector<int> family(sets.begin() + e.index, sets.begin() + e.index + e.coef);
      const int f = vn_create_expression_n(o, VN_OPERATOR_ARRAY, family.data(), static_cast<int>(family.size()));
      return vn_create_expression_2(o, VN_OPERATOR_FIND, f, vn_create_int_constant(o, e.aux));
    }
    case Kind::IndexOfValue:
      return vn_create_expression_2(o, VN_OPERATOR_INDEXOF, sets[static_cast<std::size_t>(e.index)],
                                    vn_create_int_constant(o, e.aux));
    case Kind::ListElement: {
      const int l = sets[static_cast<std::size_t>(e.index)];
      const int position =
          e.aux == 1 ? vn_create_expression_2(o, VN_OPERATOR_SUB, vn_create_expression_1(o, VN_OPERATOR_COUNT, l),
                                              vn_create_int_constant(o, 1))
                     : vn_create_int_constant(o, 0);
      return vn_create_expression_2(o, VN_OPERATOR_AT, l, position);
    }
    case Kind::FamilyListElement: {
      std::vector<int> family(sets.begin() + e.index, sets.begin() + e.index + e.coef);
      const int f = vn_create_expression_n(o, VN_OPERATOR_ARRAY, family.data(), static_cast<int>(family.size()));
      const int found = vn_create_expression_2(o, VN_OPERATOR_FIND, f, vn_create_int_constant(o, e.aux));
      const int position =
          e.swapped ? vn_create_expression_2(o, VN_OPERATOR_SUB,
                                                 vn_create_expression_1(o, VN_OPERATOR_COUNT, vn_create_expression_2(o, VN_OPERATOR_AT, f, found)),
                                                 vn_create_int_constant(o, 1))
                        : vn_create_int_constant(o, 0);
      const int read[] = {f, found, position};
      return vn_create_expression_n(o, VN_OPERATOR_AT, read, 3);
    }
    case Kind::CollectionAggregate: {
      const std::vector<std::int64_t>& a = e.table[0];
      const int array = vn_create_int_const_array(o, a.data(), static_cast<int>(a.size()));
      const int x = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
      const int f = vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, x, vn_create_expression_2(o, VN_OPERATOR_AT, array, x));
      const VnOperator op = e.aux == 0 ? VN_OPERATOR_SUM : e.aux == 1 ? VN_OPERATOR_MIN : VN_OPERATOR_MAX;
      return vn_create_expression_2(o, op, sets[static_cast<std::size_t>(e.index)], f);
    }
    case Kind::Float:
      switch (e.aux) {
        case kFSqrt:
          return vn_create_expression_1(o, VN_OPERATOR_SQRT, sub(0));
        case kFSquare:
          return vn_create_expression_2(o, VN_OPERATOR_POW, sub(0), vn_create_int_constant(o, 2));
        case kFAbs:
          return vn_create_expression_1(o, VN_OPERATOR_ABS, sub(0));
        case kFSum:
          return nary(VN_OPERATOR_SUM);
        case kFMin:
          return nary(VN_OPERATOR_MIN);
        case kFMax:
          return nary(VN_OPERATOR_MAX);
        case kFPiecewise: {
          std::vector<double> xs, ys;
          for (const std::int64_t v : e.table[0]) xs.push_back(static_cast<double>(v));
          for (const std::int64_t v : e.table[1]) ys.push_back(static_cast<double>(v) / 4);
          const int xa = vn_create_double_const_array(o, xs.data(), static_cast<int>(xs.size()));
          const int ya = vn_create_double_const_array(o, ys.data(), static_cast<int>(ys.size()));
          return vn_create_expression_3(o, VN_OPERATOR_PIECEWISE, xa, ya, sub(0));
        }
        case kFExp:
          return vn_create_expression_1(o, VN_OPERATOR_EXP, sub(0));
        case kFLog:
          return vn_create_expression_1(o, VN_OPERATOR_LOG, sub(0));
        case kFCos:
          return vn_create_expression_1(o, VN_OPERATOR_COS, sub(0));
        case kFSin:
          return vn_create_expression_1(o, VN_OPERATOR_SIN, sub(0));
        case kFPower:
          return vn_create_expression_2(o, VN_OPERATOR_POW, sub(0), vn_create_double_constant(o, e.real));
        case kFQuotient:
          return vn_create_expression_2(o, VN_OPERATOR_DIV, vn_create_double_constant(o, e.real), sub(0));
        case kFTan:
          return vn_create_expression_1(o, VN_OPERATOR_TAN, sub(0));
        case kFIf:
          return vn_create_expression_3(o, VN_OPERATOR_IF, sub(0), sub(1), sub(2));
        default:
          return vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_double_constant(o, e.real), sub(0));
      }
    case Kind::Intensity: {
      const std::vector<std::int64_t>& p = e.table[0];
      const int profile = vn_create_int_const_array(o, p.data(), static_cast<int>(p.size()));
      const int t = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
      const int f = vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, t,
                                           vn_create_expression_2(o, VN_OPERATOR_AT, profile, t));
      const VnOperator op = e.aux == 0 ? VN_OPERATOR_SUM : e.aux == 1 ? VN_OPERATOR_AND : VN_OPERATOR_MIN;
      return vn_create_expression_2(o, op, sub(0), f);
    }
    case Kind::AtFind: {
      const int array = nary(VN_OPERATOR_ARRAY);
      std::vector<int> family(sets.begin() + e.index, sets.begin() + e.index + e.coef);
      const int f = vn_create_expression_n(o, VN_OPERATOR_ARRAY, family.data(), static_cast<int>(family.size()));
      return vn_create_expression_2(o, VN_OPERATOR_AT, array,
                                    vn_create_expression_2(o, VN_OPERATOR_FIND, f, vn_create_int_constant(o, e.aux)));
    }
    case Kind::ListSequence: {
      const int l = sets[static_cast<std::size_t>(e.index)];
      const int array = nary(VN_OPERATOR_ARRAY);
      const int i = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
      const int previous = vn_create_expression_2(
          o, VN_OPERATOR_AT, l, vn_create_expression_2(o, VN_OPERATOR_SUM, i, vn_create_int_constant(o, -1)));
      const int next = vn_create_expression_2(o, VN_OPERATOR_AT, l, i);
      int end = vn_create_expression_1(o, VN_OPERATOR_END, vn_create_expression_2(o, VN_OPERATOR_AT, array, previous));
      if (e.aux != 0) end = vn_create_expression_2(o, VN_OPERATOR_SUM, end, vn_create_int_constant(o, e.aux));
      const int body = vn_create_expression_2(
          o, VN_OPERATOR_LEQ, end,
          vn_create_expression_1(o, VN_OPERATOR_START, vn_create_expression_2(o, VN_OPERATOR_AT, array, next)));
      const int range = vn_create_expression_2(o, VN_OPERATOR_RANGE, vn_create_int_constant(o, 1),
                                               vn_create_expression_1(o, VN_OPERATOR_COUNT, l));
      return vn_create_expression_2(o, VN_OPERATOR_AND, range,
                                    vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, i, body));
    }
    case Kind::ListEnd: {
      const int l = sets[static_cast<std::size_t>(e.index)];
      const int array = nary(VN_OPERATOR_ARRAY);
      const int position =
          e.aux == 1 ? vn_create_expression_2(o, VN_OPERATOR_SUB, vn_create_expression_1(o, VN_OPERATOR_COUNT, l),
                                              vn_create_int_constant(o, 1))
                     : vn_create_int_constant(o, 0);
      return vn_create_expression_2(o, VN_OPERATOR_AT, array, vn_create_expression_2(o, VN_OPERATOR_AT, l, position));
    }
    case Kind::State: {
      const int n = static_cast<int>(e.usages.size());
      std::vector<int> members;
      std::vector<std::int64_t> stateValues;
      for (const Usage& u : e.usages) {
        members.push_back(intervals[static_cast<std::size_t>(u.interval)]);
        stateValues.push_back(u.height);
      }
      const int array = vn_create_expression_n(o, VN_OPERATOR_ARRAY, members.data(), n);
      const int statesArray = vn_create_int_const_array(o, stateValues.data(), n);
      std::vector<int> rows;
      for (const auto& row : e.table) {
        rows.push_back(vn_create_int_const_array(o, row.data(), static_cast<int>(row.size())));
      }
      const int gaps = vn_create_expression_n(o, VN_OPERATOR_ARRAY, rows.data(), static_cast<int>(rows.size()));
      const int i = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
      const int j = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
      const int si = vn_create_expression_2(o, VN_OPERATOR_AT, statesArray, i);
      const int sj = vn_create_expression_2(o, VN_OPERATOR_AT, statesArray, j);
      const int ai = vn_create_expression_2(o, VN_OPERATOR_AT, array, i);
      const int aj = vn_create_expression_2(o, VN_OPERATOR_AT, array, j);
      const auto before = [o, gaps](int a, int b, int sa, int sb) {
        const int delayed = vn_create_expression_2(o, VN_OPERATOR_SUM, vn_create_expression_1(o, VN_OPERATOR_END, a),
                                                   vn_create_expression_3(o, VN_OPERATOR_AT, gaps, sa, sb));
        return vn_create_expression_2(o, VN_OPERATOR_LEQ, delayed, vn_create_expression_1(o, VN_OPERATOR_START, b));
      };
      const int body = vn_create_expression_3(o, VN_OPERATOR_OR, vn_create_expression_2(o, VN_OPERATOR_EQ, si, sj),
                                              before(ai, aj, si, sj), before(aj, ai, sj, si));
      const int inner = vn_create_expression_2(
          o, VN_OPERATOR_AND,
          vn_create_expression_2(o, VN_OPERATOR_RANGE,
                                 vn_create_expression_2(o, VN_OPERATOR_SUM, i, vn_create_int_constant(o, 1)),
                                 vn_create_int_constant(o, n)),
          vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, j, body));
      return vn_create_expression_2(
          o, VN_OPERATOR_AND,
          vn_create_expression_2(o, VN_OPERATOR_RANGE, vn_create_int_constant(o, 0), vn_create_int_constant(o, n)),
          vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, i, inner));
    }
  }
  return -1;
}

// The decisions alone, then the constraints and the objective.
inline Built buildDecisions(VnOptimizer* o, const Model& m) {
  Built built;
  for (const IntervalDecision& d : m.intervals) {
    built.intervals.push_back(vn_create_expression_2(o, d.optional ? VN_OPERATOR_OPTIONAL_INTERVAL : VN_OPERATOR_INTERVAL,
                                                     vn_create_int_constant(o, d.lo), vn_create_int_constant(o, d.hi)));
  }
  for (std::size_t k = 0; k < m.sets.size(); ++k) {
    const bool list = k < m.lists.size() && m.lists[k];
    built.sets.push_back(
        vn_create_expression_1(o, list ? VN_OPERATOR_LIST : VN_OPERATOR_SET, vn_create_int_constant(o, m.sets[k])));
  }
  return built;
}

inline Built build(VnOptimizer* o, const Model& m) {
  Built built = buildDecisions(o, m);
  for (const ExprPtr& c : m.constraints) {
    const int expr = build(o, *c, built.intervals, built.sets);
    vn_add_constraint(o, expr);
    built.constraints.push_back(expr);
  }
  if (m.objective) {
    built.objective = build(o, *m.objective, built.intervals, built.sets);
    vn_add_objective(o, built.objective, VN_OBJECTIVE_MINIMIZE);
  }
  return built;
}

// The intervals' values in a solution (an absent one reads as [0, -1)).
inline std::vector<Value> read(VnSolution* solution, const Built& built) {
  std::vector<Value> values;
  for (const int interval : built.intervals) {
    const VnInterval v = vn_solution_interval_value(solution, interval);
    values.push_back(Value{v.start, v.end});
  }
  return values;
}

// The collections' values in a solution: a list's in its order, a set's
// in increasing order.
inline std::vector<SetValue> readSets(VnSolution* solution, const Built& built, const Model& m) {
  std::vector<SetValue> sets;
  for (std::size_t k = 0; k < built.sets.size(); ++k) {
    SetValue v;
    VnCollection* c = vn_solution_collection_value(solution, built.sets[k]);
    for (int j = 0; c != nullptr && j < vn_collection_count(c); ++j) v.push_back(vn_collection_get(c, j));
    if (k >= m.lists.size() || !m.lists[k]) std::sort(v.begin(), v.end());
    sets.push_back(std::move(v));
  }
  return sets;
}

// Every subset of 0 to n - 1, each in increasing order.
inline std::vector<SetValue> subsetsOf(std::int64_t n) {
  std::vector<SetValue> subsets;
  for (std::uint32_t bits = 0; bits < (1u << n); ++bits) {
    SetValue v;
    for (std::int64_t k = 0; k < n; ++k) {
      if ((bits >> k) & 1u) v.push_back(k);
    }
    subsets.push_back(std::move(v));
  }
  return subsets;
}

// Every ordering of every subset of 0 to n - 1.
inline std::vector<SetValue> sequencesOf(std::int64_t n) {
  std::vector<SetValue> sequences;
  for (SetValue v : subsetsOf(n)) {
    do {
      sequences.push_back(v);
    } while (std::next_permutation(v.begin(), v.end()));
  }
  return sequences;
}

inline bool isList(const Model& m, std::size_t k) { return k < m.lists.size() && m.lists[k]; }

// Calls `visit` with every assignment of the intervals' values (each
// present one [s, e) with lo <= s <= e <= hi, optional ones also absent)
// and of the collections' values (every subset of each range, in every
// order for a list); the total count is the product of the per-decision
// counts.
template <class Visit>
void forEachAssignment(const Model& m, Visit&& visit) {
  std::vector<std::vector<SetValue>> setChoices;
  for (std::size_t k = 0; k < m.sets.size(); ++k) {
    setChoices.push_back(isList(m, k) ? sequencesOf(m.sets[k]) : subsetsOf(m.sets[k]));
  }
  std::vector<SetValue> sets(m.sets.size());
  std::vector<std::size_t> setAt(m.sets.size(), 0);
  const auto visitSets = [&](const std::vector<Value>& values) {
    for (;;) {
      for (std::size_t k = 0; k < sets.size(); ++k) sets[k] = setChoices[k][setAt[k]];
      visit(values, sets);
      std::size_t k = 0;
      while (k < setAt.size() && ++setAt[k] == setChoices[k].size()) setAt[k++] = 0;
      if (k == setAt.size()) return;
    }
  };
  std::vector<std::vector<Value>> choices;
  for (const IntervalDecision& d : m.intervals) {
    std::vector<Value> c;
    if (d.optional) c.push_back(Value{0, -1});
    for (std::int64_t s = d.lo; s <= d.hi; ++s) {
      for (std::int64_t e = s; e <= d.hi; ++e) c.push_back(Value{s, e});
    }
    choices.push_back(std::move(c));
  }
  std::vector<Value> values(m.intervals.size());
  std::vector<std::size_t> at(m.intervals.size(), 0);
  if (choices.empty()) {
    visitSets(values);
    return;
  }
  for (;;) {
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = choices[i][at[i]];
    visitSets(values);
    std::size_t i = 0;
    while (i < at.size() && ++at[i] == choices[i].size()) at[i++] = 0;
    if (i == at.size()) return;
  }
}

inline double assignmentCount(const Model& m) {
  double count = 1;
  for (const IntervalDecision& d : m.intervals) {
    const double width = static_cast<double>(d.hi - d.lo + 1);
    count *= width * (width + 1) / 2 + (d.optional ? 1 : 0);
  }
  for (std::size_t k = 0; k < m.sets.size(); ++k) {
    count *= static_cast<double>(isList(m, k) ? sequencesOf(m.sets[k]).size() : subsetsOf(m.sets[k]).size());
  }
  return count;
}

// A small random interval model drawn from a seed: 2 to 5 intervals (some
// optional) over short horizons, lengths fixed or bounded, release dates
// and deadlines, precedences with delays (end(a) + d <= start(b)), pairs
// kept apart by two comparisons (their `or`, or their sum at least 1), sums
// of lengths, at least one optional interval present, and an objective:
// the latest end, the sum of the ends, or either plus the count of absent
// optional intervals. Some models (one in three unless the draw is told
// another share) also get one or two capacities over time: two or more of
// their intervals with heights 1 to 3 under a bound below their total
// height, checked over [0, H) with H the latest deadline or, for some, a
// little before it. The
// reads of an optional interval are guarded by its presence (iif) where
// the draw says so, and left bare elsewhere (a bare read of an absent
// interval is undefined, which violates its constraint). The horizons keep
// the number of assignments at most kMaxAssignments.
inline constexpr double kMaxAssignments = 250000;

//
// A share of the models (none unless the draw is told one) start from two
// or three intervals and then get, from a draw of their own, one of the
// shapes the scheduling condenser gathers, with the operators they use (the
// other models are those the draw gives without shapes):
// - a master interval and two or three optional members tied to it by
//   interval equalities under their presence (written in four ways), with
//   their count equal to the master's presence, to 1, at most or at least
//   1, or read in the objective, and their presences weighted there;
// - a hull of two or three optional members (variadic or over an array),
//   mostly at most one of them present, read by its count or its end;
// - tasks spread over two set (or list) decisions, the machines: the sets a
//   partition of the tasks (or disjoint, over their array or not) now and
//   then, the number of sets holding a task equal to its presence (or to
//   1, or twice its presence), a length per machine and the tasks of one
//   machine kept apart;
// - the hull of the intervals a set (or list) selects through an ascending,
//   descending or strided index, their presences tied to the memberships
//   (equal to, implied by, or neither);
// - implications, equivalences and exclusions between presences (leq, or,
//   sum equal to or at most 1, eq with a negation, not(and), xor, iif),
//   and a read of one interval guarded by the presence of an equivalent
//   one;
// and, each with a moderate chance, bounded overlaps of two intervals or
// of an interval and a window, containments of an interval in another and
// of a time, interval equalities denied, conjunctions of comparisons,
// integer conditionals, weighted presence sums and reads of optional
// intervals with a default in the objective. Added intervals and sets
// narrow the horizons until the assignments are again at most
// kMaxAssignments.
//
// Another share (none unless the draw is told one), from a draw of its own
// after everything else, gets one or two of the constructs the scheduling
// engine posts as state, within and sequence-bound constraints:
// - two to four fixed intervals each in a constant state of two or three,
//   written pairwise with a random gap matrix (Kind::State);
// - the start (mostly), end or length of an interval kept in a union of
//   windows, written as an or of an equality, a closed range and a lower
//   bound, as contains(range(a, b), x) alone or in an or, or as an affine
//   bound k * x + b against a constant (either way round, or both);
// - a machine list over two or three intervals, its elements one after
//   the other, its memberships equal to the presences (or required, or
//   free), bounds on the first element's start or end and the last one's
//   end or start, guarded by the list being non-empty unless it must hold
//   every task, and the last end read in the objective now and then.
class RandomModel {
public:
  // Whether a model is disjunctive (disjunctivePercent) is drawn from a
  // stream of its own, and such a model wholly from it: a seed drawn
  // without them draws the model it drew before.
  // So is whether a model is a calendar model (calendarPercent), drawn
  // after the disjunctive one. The float constraints of the default
  // family's models (floatPercent) come from a stream of their own too,
  // drawn after everything else, and so do the element reads, memberships
  // and collection aggregates (elementPercent), drawn after the floats.
  explicit RandomModel(std::uint32_t seed, int capacityPercent = 33, int shapesPercent = 0, int constructsPercent = 0,
                       int disjunctivePercent = 0, int calendarPercent = 0, int floatPercent = 0,
                       int elementPercent = 0)
      : random_(seed),
        shapes_(seed ^ 0x5bd1e995u),
        constructs_(seed ^ 0x27d4eb2fu),
        disjunctive_(seed ^ 0x165667b1u),
        calendar_(seed ^ 0x4cf5ad43u),
        floats_(seed ^ 0x7feb352du),
        elements_(seed ^ 0x68e31da4u),
        floatFunctions_(seed ^ 0x2545f491u),
        capacityPercent_(capacityPercent),
        shapesPercent_(shapesPercent),
        constructsPercent_(constructsPercent),
        disjunctivePercent_(disjunctivePercent),
        calendarPercent_(calendarPercent),
        floatPercent_(floatPercent),
        elementPercent_(elementPercent) {}

  Model draw() {
    if (disjunctivePercent_ > 0) {
      rng_ = &disjunctive_;
      if (chance(disjunctivePercent_)) {
        Model d = drawDisjunctive();
        rng_ = &random_;
        return d;
      }
    }
    if (calendarPercent_ > 0) {
      rng_ = &calendar_;
      if (chance(calendarPercent_)) {
        Model c = drawCalendar();
        rng_ = &random_;
        return c;
      }
    }
    Model m;
    rng_ = &shapes_;
    const bool shaped = shapesPercent_ > 0 && chance(shapesPercent_);
    rng_ = &random_;
    // A shaped model adds intervals of its own: fewer to start from.
    const int n = pick(2, shaped ? 3 : 5);
    for (int i = 0; i < n; ++i) {
      const std::int64_t lo = pick(0, 2);
      m.intervals.push_back({lo, lo + pick(3, 9), chance(30)});
    }
    while (assignmentCount(m) > kMaxAssignments) {
      auto widest = std::max_element(m.intervals.begin(), m.intervals.end(), [](const auto& a, const auto& b) {
        return a.hi - a.lo < b.hi - b.lo;
      });
      --widest->hi;
    }
    m_ = &m;
    for (int i = 0; i < n; ++i) {
      const auto width = static_cast<int>(m.intervals[static_cast<std::size_t>(i)].hi - m.intervals[static_cast<std::size_t>(i)].lo);
      const std::int64_t p = pick(1, std::clamp(width / 2, 1, 3));
      switch (pick(0, 3)) {
        case 0:
        case 1:
          m.constraints.push_back(guarded(i, eq(length(i), constant(p))));
          break;
        case 2:
          m.constraints.push_back(guarded(i, leq(constant(p), length(i))));
          break;
        default:
          break;
      }
      if (chance(30)) m.constraints.push_back(guarded(i, leq(constant(pick(1, 3)), start(i))));
      if (chance(20)) m.constraints.push_back(guarded(i, leq(end(i), constant(m.intervals[i].hi - pick(0, 2)))));
    }
    for (int k = pick(0, n - 1); k > 0; --k) {
      const int a = pick(0, n - 1);
      const int b = pick(0, n - 1);
      if (a == b) continue;
      const ExprPtr before = chance(50) ? leq(end(a), start(b)) : leq(sum({end(a), constant(pick(0, 2))}), start(b));
      m.constraints.push_back(guarded(a, guarded(b, before)));
    }
    for (int a = 0; a < n; ++a) {
      for (int b = a + 1; b < n; ++b) {
        if (!chance(35)) continue;
        const ExprPtr before = leq(end(a), start(b));
        const ExprPtr after = leq(end(b), start(a));
        const ExprPtr apart = chance(50) ? anyOf({before, after}) : leq(constant(1), sum({before, after}));
        m.constraints.push_back(guarded(a, guarded(b, apart)));
      }
    }
    if (n >= 2 && chance(30)) {
      m.constraints.push_back(guarded(0, guarded(1, leq(constant(pick(2, 6)), sum({length(0), length(1)})))));
    }
    std::vector<ExprPtr> presences;
    for (int i = 0; i < n; ++i) {
      if (m.intervals[static_cast<std::size_t>(i)].optional) presences.push_back(presence(i));
    }
    if (!presences.empty() && chance(60)) m.constraints.push_back(leq(constant(1), sum(presences)));
    std::vector<ExprPtr> ends;
    for (int i = 0; i < n; ++i) ends.push_back(valueOr(i, end(i), 0));
    ExprPtr objective = chance(60) ? max(ends) : sum(ends);
    if (!presences.empty() && chance(70)) {
      std::vector<ExprPtr> terms{objective};
      for (const ExprPtr& p : presences) terms.push_back(negation(eq(p, constant(1))));
      objective = sum(terms);
    }
    m.objective = objective;
    // Drawn last, so that the other parts of a seed's model stay those it
    // drew without capacities.
    if (capacityPercent_ > 0 && chance(capacityPercent_)) {
      for (int r = pick(1, 2); r > 0; --r) m.constraints.push_back(drawCapacity());
    }
    if (shaped) {
      rng_ = &shapes_;
      drawShapes(m);
      rng_ = &random_;
    }
    // From a stream of its own, after everything else: a seed drawn
    // without them draws the model it drew before.
    if (constructsPercent_ > 0) {
      rng_ = &constructs_;
      if (chance(constructsPercent_)) drawConstructs(m);
      rng_ = &random_;
    }
    if (floatPercent_ > 0) {
      rng_ = &floats_;
      if (chance(floatPercent_)) drawFloats(m);
      rng_ = &random_;
    }
    if (elementPercent_ > 0) {
      rng_ = &elements_;
      if (chance(elementPercent_)) drawElements(m);
      rng_ = &random_;
    }
    m_ = nullptr;
    return m;
  }

private:
  // One or two collections of one range, 2 or 3 (both sets, or both lists), and
  // two to four constraints reading them or constant arrays, each guarded
  // by the presences of the intervals it reads: a constant array read at an
  // interval's start, bounding its length (the array sometimes shorter
  // than the start's range, so that a read may be undefined); a length
  // read from an array at a collection's count; an end within a constant
  // array of allowed values; a start bound that holds when a collection
  // contains a value, or a membership of an interval's length tied to
  // another's presence; find over the two collections of a value at most a
  // position (-1: none holds it); index_of of a value in a list at most a
  // position; the sum of constant costs over a collection at most a bound,
  // or, when the collection is not empty, its minimum or maximum against a
  // length. Half of the models add the sum of costs over a collection, or
  // an array read at its count, to the objective. Half of the models with
  // lists then require the first or the last element of one to be a value
  // (or not to be it), nothing else keeping the list from being empty; half
  // of those with two lists require (or forbid) a value to be the first or
  // the last element of the first list holding it. The intervals shrink
  // until the assignments are at most kMaxAssignments.
  void drawElements(Model& m) {
    m.elements = true;
    const int n = static_cast<int>(m.intervals.size());
    m.lists.resize(m.sets.size(), false);
    const int first = static_cast<int>(m.sets.size());
    const int collections = pick(1, 2);
    const bool lists = chance(40);
    const std::int64_t universe = pick(2, 3);
    for (int c = 0; c < collections; ++c) {
      m.sets.push_back(universe);
      m.lists.push_back(lists);
    }
    while (assignmentCount(m) > kMaxAssignments) {
      auto widest = std::max_element(m.intervals.begin(), m.intervals.end(), [](const auto& a, const auto& b) {
        return a.hi - a.lo < b.hi - b.lo;
      });
      if (widest->hi <= widest->lo + 1) break;
      --widest->hi;
    }
    const auto range = [&](int c) { return m.sets[static_cast<std::size_t>(c)]; };
    const auto values = [&](std::int64_t size, int lo, int hi) {
      std::vector<std::int64_t> a(static_cast<std::size_t>(size));
      for (std::int64_t& v : a) v = pick(lo, hi);
      return a;
    };
    for (int k = pick(2, 4); k > 0; --k) {
      const int i = pick(0, n - 1);
      const int j = pick(0, n - 1);
      const int c = first + pick(0, collections - 1);
      const std::int64_t hi = m.intervals[static_cast<std::size_t>(i)].hi;
      switch (pick(0, 7)) {
        case 0: {
          const std::int64_t size = chance(80) ? hi + 1 : pick(1, static_cast<int>(hi));
          m.constraints.push_back(guarded(i, leq(atConst(values(size, 0, 3), start(i)), length(i))));
          break;
        }
        case 1:
          m.constraints.push_back(guarded(i, eq(length(i), atConst(values(range(c) + 1, 1, 3), setCount(c)))));
          break;
        case 2: {
          std::vector<std::int64_t> allowed;
          for (std::int64_t t = 0; t <= hi; ++t) {
            if (chance(60)) allowed.push_back(t);
          }
          if (allowed.empty()) allowed.push_back(hi);
          m.constraints.push_back(guarded(i, containsConst(allowed, end(i))));
          break;
        }
        case 3: {
          const std::int64_t v = pick(0, static_cast<int>(range(c)) - 1);
          m.constraints.push_back(guarded(i, iif(member(c, v), leq(constant(pick(1, 3)), start(i)), constant(1))));
          break;
        }
        case 4:
          m.constraints.push_back(guarded(i, guarded(j, eq(containsValue(c, length(i)), presence(j)))));
          break;
        case 5:
          if (collections == 2) {
            const std::int64_t v = pick(0, static_cast<int>(universe) - 1);
            m.constraints.push_back(leq(findValue(first, 2, v), constant(pick(-1, 0))));
          } else {
            m.constraints.push_back(leq(constant(pick(0, 1)), sum({containsValue(c, constant(pick(0, 2))), setCount(c)})));
          }
          break;
        case 6:
          if (lists) {
            const std::int64_t v = pick(0, static_cast<int>(range(c)) - 1);
            m.constraints.push_back(leq(indexOfValue(c, v), constant(pick(0, 1))));
          } else {
            m.constraints.push_back(leq(collectionAggregate(c, 0, values(range(c), -1, 4)), constant(pick(1, 5))));
          }
          break;
        default: {
          const int which = pick(0, 2);
          const ExprPtr aggregate = collectionAggregate(c, which, values(range(c), 0, 4));
          if (which == 0) {
            m.constraints.push_back(leq(aggregate, constant(pick(1, 6))));
          } else {
            const ExprPtr compared = which == 1 ? leq(aggregate, length(i)) : leq(length(i), aggregate);
            m.constraints.push_back(guarded(i, iif(lt(constant(0), setCount(c)), compared, constant(1))));
          }
          break;
        }
      }
    }
    if (chance(50)) {
      const int c = first + pick(0, collections - 1);
      const ExprPtr cost = chance(60) ? collectionAggregate(c, 0, values(range(c), 0, 3))
                                      : atConst(values(range(c) + 1, 0, 4), setCount(c));
      m.objective = sum({m.objective, cost});
    }
    if (lists && chance(50)) {
      const int c = first + pick(0, collections - 1);
      const ExprPtr read = eq(listElement(c, chance(50)), constant(pick(0, static_cast<int>(universe) - 1)));
      m.constraints.push_back(chance(70) ? read : negation(read));
    }
    if (lists && collections == 2 && chance(50)) {
      const std::int64_t w = pick(0, static_cast<int>(universe) - 1);
      const ExprPtr read = eq(familyListElement(first, 2, w, chance(50)), constant(w));
      m.constraints.push_back(chance(70) ? read : negation(read));
    }
  }


  // One or two float constraints over the intervals' attributes, each
  // guarded by the presences of the intervals it reads: a float function
  // (a square root of a shifted start, the square of a scaled lateness of
  // the end, an absolute scaled deviation of the start, a piecewise price
  // of the end or a scaled length; a third of them instead an exponential
  // of a scaled shifted length, a scaled logarithm of a shifted start, a
  // scaled cosine or sine of half a start or end, half an end to the power
  // 1.5 or 2.5, a constant over a shifted start, the tangent of a quarter
  // of a start, or a conditional between a scaled length and a scaled end
  // on the start's position), or the sum, minimum or
  // maximum of two or three of them, at most a bound in quarters.
  void drawFloats(Model& m) {
    m.floated = true;
    const int n = static_cast<int>(m.intervals.size());
    for (int k = pick(1, 2); k > 0; --k) {
      std::vector<int> read;
      const auto term = [&]() -> ExprPtr {
        const int i = pick(0, n - 1);
        read.push_back(i);
        const int hi = static_cast<int>(m.intervals[static_cast<std::size_t>(i)].hi);
        switch (pick(0, 4)) {
          case 0:
            return floatFunction(kFSqrt, {sum({start(i), constant(pick(0, 2))})});
          case 1:
            return floatFunction(kFSquare, {floatScale(0.5 * pick(1, 3), sum({end(i), constant(-pick(1, hi))}))});
          case 2:
            return floatFunction(kFAbs, {floatScale(0.25 * pick(1, 6), sum({start(i), constant(-pick(0, hi))}))});
          case 3: {
            std::vector<std::int64_t> xs{0, pick(1, std::max(1, hi - 1)), hi};
            std::vector<std::int64_t> ys{pick(0, 16), pick(0, 16), pick(0, 16)};
            return floatPiecewise(xs, ys, end(i));
          }
          default:
            return floatScale(0.25 * pick(1, 8), length(i));
        }
      };
      // A third of the terms give way to a transcendental function, a
      // fractional power or a quotient of an attribute, drawn from a stream
      // of their own so that the terms above are drawn as before.
      const auto drawTerm = [&]() -> ExprPtr {
        ExprPtr t = term();
        rng_ = &floatFunctions_;
        if (chance(33)) {
          const int i = read.back();
          const int hi = static_cast<int>(m.intervals[static_cast<std::size_t>(i)].hi);
          switch (pick(0, 7)) {
            case 0:
              t = floatFunction(kFExp, {floatScale(0.25 * pick(1, 3), sum({length(i), constant(-pick(0, hi))}))});
              break;
            case 1:
              t = floatScale(0.5 * pick(2, 6), floatFunction(kFLog, {sum({start(i), constant(pick(1, 3))})}));
              break;
            case 2:
              t = floatScale(pick(1, 4), floatFunction(kFCos, {floatScale(0.5, start(i))}));
              break;
            case 3:
              t = floatScale(pick(1, 4), floatFunction(kFSin, {floatScale(0.5, end(i))}));
              break;
            case 4:
              t = floatWith(kFPower, 0.5 + pick(1, 2), floatScale(0.5, end(i)));
              break;
            case 5:
              t = floatWith(kFQuotient, pick(2, 12), sum({start(i), constant(1)}));
              break;
            case 6:
              t = floatFunction(kFTan, {floatScale(0.25, start(i))});
              break;
            default:
              t = floatFunction(kFIf, {leq(start(i), constant(pick(0, hi))), floatScale(0.25 * pick(1, 8), length(i)),
                                       floatScale(0.25 * pick(1, 8), end(i))});
              break;
          }
        }
        rng_ = &floats_;
        return t;
      };
      ExprPtr f = drawTerm();
      if (chance(50)) {
        std::vector<ExprPtr> terms{f, drawTerm()};
        if (chance(40)) terms.push_back(drawTerm());
        const int which = pick(0, 2);
        f = floatFunction(which == 0 ? kFSum : which == 1 ? kFMin : kFMax, terms);
      }
      ExprPtr c = floatAtMost(f, 0.25 * pick(2, 24));
      std::sort(read.begin(), read.end());
      read.erase(std::unique(read.begin(), read.end()), read.end());
      for (const int i : read) c = guarded(i, c);
      m.constraints.push_back(c);
    }
  }

  // A disjunctive model: 3 present intervals in [0, 5] of fixed lengths (1
  // or 2), sometimes released late, on one machine list holding them all or
  // on two lists of two and one, their elements one after the other (with a
  // setup delay of 1 now and then), now and then a precedence between two of
  // them, and a weighted sum of completions or of tardiness (w * max(0,
  // end - due)) minimised. The windows shrink until the assignments are at
  // most kMaxAssignments.
  Model drawDisjunctive() {
    Model m;
    m.disjunctive = true;
    m_ = &m;
    const int n = 3;
    const int machines = chance(35) ? 2 : 1;
    std::vector<std::int64_t> lengths;
    for (int i = 0; i < n; ++i) {
      m.intervals.push_back({0, 5, false});
      lengths.push_back(pick(1, 2));
    }
    std::vector<int> order(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), *rng_);
    for (int i = 0; i < n; ++i) {
      m.constraints.push_back(eq(length(i), constant(lengths[static_cast<std::size_t>(i)])));
      if (chance(25)) m.constraints.push_back(leq(constant(pick(1, 2)), start(i)));
    }
    int first = 0;
    for (int k = 0; k < machines; ++k) {
      const int tasks = machines == 1 ? n : k == 0 ? 2 : 1;
      const int list = static_cast<int>(m.sets.size());
      m.sets.push_back(tasks);
      m.lists.resize(m.sets.size(), false);
      m.lists.back() = true;
      std::vector<ExprPtr> elements;
      for (int c = 0; c < tasks; ++c) {
        elements.push_back(interval(order[static_cast<std::size_t>(first + c)]));
        if (chance(80)) m.constraints.push_back(member(list, c));
      }
      first += tasks;
      m.constraints.push_back(eq(setCount(list), constant(tasks)));
      m.constraints.push_back(listSequence(list, elements, chance(30) ? 1 : 0));
    }
    if (chance(30)) {
      const int a = pick(0, n - 1);
      int b = pick(0, n - 2);
      if (b >= a) ++b;
      m.constraints.push_back(leq(end(a), start(b)));
    }
    const bool tardiness = chance(50);
    std::vector<ExprPtr> terms;
    for (int i = 0; i < n; ++i) {
      const std::int64_t weight = pick(1, 4);
      ExprPtr completion = end(i);
      if (tardiness) {
        const std::int64_t due = m.intervals[static_cast<std::size_t>(i)].lo + lengths[static_cast<std::size_t>(i)] + pick(0, 3);
        completion = max({constant(0), sum({end(i), constant(-due)})});
      }
      terms.push_back(weight == 1 ? completion : prod({constant(weight), completion}));
    }
    m.objective = sum(terms);
    while (assignmentCount(m) > kMaxAssignments) {
      auto widest = std::max_element(m.intervals.begin(), m.intervals.end(), [](const auto& a, const auto& b) {
        return a.hi - a.lo < b.hi - b.lo;
      });
      --widest->hi;
    }
    m_ = nullptr;
    return m;
  }

  // A calendar model: 1 to 3 tasks (some optional) of fixed lengths 1 to 3
  // over [0, H], H from 6 to 8, a 0/1 calendar and an efficiency profile
  // of values 0 to 2 over [0, H), and per task (under its presence, mostly)
  // one condition on its span: the calendar open all along it,
  // and(I, t => C[t]); the calendar's sum over it at least its length;
  // the efficiency's minimum over it at least 1 or 2; or the efficiency's
  // sum over it at least an amount of work. Pairs of tasks are kept apart
  // now and then. Most models get energy limits per bucket: the horizon
  // cut into buckets of width 2 or 3, and for some buckets the sum over a
  // few tasks of height x count(intersection(bucket, task)) at most a
  // limit below the largest such sum. Some models also get two resource
  // intervals and two sets holding two items, a partition of the items;
  // item c runs as the resource interval at(array(R0, R1), find(array(S0,
  // S1), c)), released at a date and at least a length long, and the
  // resources work only while the calendar is open now and then. The
  // objective is the latest end or the sum of the ends (0 for an absent
  // task), plus the count of absent tasks, plus the items' ends. The
  // windows shrink until the assignments are at most kMaxAssignments.
  Model drawCalendar() {
    Model m;
    m.calendar = true;
    m_ = &m;
    const std::int64_t horizon = pick(6, 8);
    std::vector<std::int64_t> open;
    std::vector<std::int64_t> efficiency;
    for (std::int64_t t = 0; t < horizon; ++t) {
      open.push_back(chance(30) ? 0 : 1);
      efficiency.push_back(pick(0, 2));
    }
    const bool coupled = chance(35);
    m.coupled = coupled;
    const int n = coupled ? pick(1, 2) : pick(2, 3);
    std::vector<std::int64_t> lengths;
    for (int i = 0; i < n; ++i) m.intervals.push_back({0, horizon, chance(35)});
    const auto x = [](int i) { return interval(i); };
    for (int i = 0; i < n; ++i) {
      const std::int64_t p = pick(1, 3);
      lengths.push_back(p);
      m.constraints.push_back(guarded(i, eq(length(i), constant(p))));
      if (chance(30)) m.constraints.push_back(guarded(i, leq(constant(pick(1, 3)), start(i))));
      switch (pick(0, 4)) {
        case 0:
        case 1:
          m.constraints.push_back(guarded(i, intensity(x(i), Aggregate::And, open)));
          break;
        case 2:
          m.constraints.push_back(guarded(i, leq(length(i), intensity(x(i), Aggregate::Sum, open))));
          break;
        case 3:
          m.constraints.push_back(guarded(i, leq(constant(pick(1, 2)), intensity(x(i), Aggregate::Min, efficiency))));
          break;
        default:
          m.constraints.push_back(guarded(i, leq(constant(pick(static_cast<int>(p), static_cast<int>(2 * p))),
                                                 intensity(x(i), Aggregate::Sum, efficiency))));
      }
    }
    for (int a = 0; a < n; ++a) {
      for (int b = a + 1; b < n; ++b) {
        if (!chance(40)) continue;
        m.constraints.push_back(guarded(a, guarded(b, anyOf({leq(end(a), start(b)), leq(end(b), start(a))}))));
      }
    }
    if (chance(75)) {
      const std::int64_t width = pick(2, 3);
      for (std::int64_t a = 0; a < horizon; a += width) {
        const std::int64_t b = std::min(horizon, a + width);
        if (!chance(65)) continue;
        std::vector<ExprPtr> terms;
        std::int64_t most = 0;
        for (int i = 0; i < n; ++i) {
          if (!chance(80)) continue;
          const std::int64_t h = pick(1, 2);
          const ExprPtr common = chance(50) ? intersection({window(a, b), x(i)}) : intersection({x(i), window(a, b)});
          terms.push_back(h == 1 && chance(50) ? count(common) : prod({constant(h), count(common)}));
          most += h * std::min(lengths[static_cast<std::size_t>(i)], b - a);
        }
        if (terms.empty() || most < 2) continue;
        m.constraints.push_back(leq(sum(terms), constant(pick(1, static_cast<int>(most - 1)))));
      }
    }
    std::vector<ExprPtr> ends;
    std::vector<ExprPtr> absent;
    for (int i = 0; i < n; ++i) {
      ends.push_back(valueOr(i, end(i), 0));
      if (optional(i)) absent.push_back(negation(eq(presence(i), constant(1))));
    }
    if (coupled) {
      const int r0 = static_cast<int>(m.intervals.size());
      for (int r = 0; r < 2; ++r) {
        m.intervals.push_back({0, horizon, false});
        if (chance(40)) m.constraints.push_back(intensity(x(r0 + r), Aggregate::And, open));
      }
      const int first = static_cast<int>(m.sets.size());
      const int items = 2;
      m.sets.push_back(items);
      m.sets.push_back(items);
      m.constraints.push_back(coverage(true, first, 2, items, chance(50)));
      for (int c = 0; c < items; ++c) {
        const ExprPtr item = atFind({x(r0), x(r0 + 1)}, first, 2, c);
        m.constraints.push_back(leq(constant(pick(0, 2)), startOf(item)));
        m.constraints.push_back(leq(constant(pick(1, 2)), lengthOf(item)));
        ends.push_back(endOf(item));
      }
    }
    std::vector<ExprPtr> terms{chance(50) ? max(ends) : sum(ends)};
    terms.insert(terms.end(), absent.begin(), absent.end());
    m.objective = terms.size() == 1 ? terms[0] : sum(terms);
    while (assignmentCount(m) > kMaxAssignments) {
      auto widest = std::max_element(m.intervals.begin(), m.intervals.end(), [](const auto& a, const auto& b) {
        return a.hi - a.lo < b.hi - b.lo;
      });
      if (widest->hi == widest->lo) break;
      --widest->hi;
    }
    m_ = nullptr;
    return m;
  }

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(*rng_); }
  bool chance(int percent) { return pick(0, 99) < percent; }
  bool optional(int i) const { return m_->intervals[static_cast<std::size_t>(i)].optional; }

  // `c`, or iif(presence(i), c, 1) for an optional interval when the draw
  // guards it.
  ExprPtr guarded(int i, ExprPtr c) {
    if (!optional(i) || chance(25)) return c;
    return iif(presence(i), std::move(c), constant(1));
  }
  // The value read, or `otherwise` when an optional interval is absent.
  ExprPtr valueOr(int i, ExprPtr v, std::int64_t otherwise) {
    if (!optional(i)) return v;
    return iif(presence(i), std::move(v), constant(otherwise));
  }

  // Two or more of the intervals, their heights, and a bound at least the
  // largest height (each interval fits alone) and below the total (the
  // constraint binds).
  ExprPtr drawCapacity() {
    const int n = static_cast<int>(m_->intervals.size());
    std::vector<Usage> usages;
    while (usages.size() < 2) {
      usages.clear();
      for (int i = 0; i < n; ++i) {
        if (chance(65)) usages.push_back({i, pick(1, 3)});
      }
    }
    std::int64_t tallest = 0;
    std::int64_t total = 0;
    for (const Usage& u : usages) {
      tallest = std::max(tallest, u.height);
      total += u.height;
    }
    const std::int64_t bound = pick(static_cast<int>(tallest), static_cast<int>(std::max(tallest, total - 1)));
    std::int64_t horizon = 0;
    for (const IntervalDecision& d : m_->intervals) horizon = std::max(horizon, d.hi);
    if (chance(30)) horizon -= pick(1, 3);
    const bool swapped = chance(35);
    const bool bareUnits = chance(50);
    // The spelling follows from what was drawn, so that the draws of the
    // models after this one stay as they were; the pulses through start
    // and end only over intervals never absent.
    int spelling = static_cast<int>((bound * 7 + horizon * 3 + static_cast<std::int64_t>(usages.size())) %
                                    (kCapacitySpellings + 1));
    if (spelling == kCapacitySpellings) spelling = kCapacityAsWritten;
    const bool mandatory = std::none_of(usages.begin(), usages.end(), [&](const Usage& u) { return optional(u.interval); });
    if ((spelling == kCapacityPulseDifferences || spelling == kCapacityNegatedPulse) && !mandatory) {
      spelling = kCapacityAsWritten;
    }
    auto e = std::make_shared<Expr>(*capacity(std::move(usages), bound, horizon, swapped, bareUnits));
    e->spelling = spelling;
    return e;
  }

  // --- the condensed shapes and their operators ---

  int nIntervals() const { return static_cast<int>(m_->intervals.size()); }

  // A new optional interval over `window`, its length at most a constant
  // under its presence now and then.
  int addOptional(Model& m, const IntervalDecision window) {
    m.intervals.push_back({window.lo, window.hi, true});
    const int k = nIntervals() - 1;
    const auto width = static_cast<int>(window.hi - window.lo);
    if (chance(40)) {
      m.constraints.push_back(
          iif(presence(k), leq(length(k), constant(pick(1, std::clamp(width / 2, 1, 3)))), constant(1)));
    }
    return k;
  }

  // Whether `c` fixes or bounds the length of interval i, guarded or not.
  static bool boundsLength(const Expr& c, int i) {
    const Expr* e = &c;
    if (e->kind == Kind::If && e->operands[0]->kind == Kind::Presence) e = e->operands[1].get();
    if (e->kind != Kind::Eq && e->kind != Kind::Leq) return false;
    for (const ExprPtr& o : e->operands) {
      if (o->kind == Kind::Length && o->operands.empty() && o->index == i) return true;
    }
    return false;
  }
  // The length of interval i follows what the shape makes of it: the
  // draw's own bounds on it go.
  static void freeLength(Model& m, int i) {
    m.constraints.erase(std::remove_if(m.constraints.begin(), m.constraints.end(),
                                       [i](const ExprPtr& c) { return boundsLength(*c, i); }),
                        m.constraints.end());
  }

  // Whether `e` reads interval i.
  static bool mentions(const Expr& e, int i) {
    if ((e.kind == Kind::Interval || ((e.kind == Kind::Start || e.kind == Kind::End || e.kind == Kind::Length ||
                                       e.kind == Kind::Presence) &&
                                      e.operands.empty())) &&
        e.index == i) {
      return true;
    }
    for (const Usage& u : e.usages) {
      if (u.interval == i) return true;
    }
    return std::any_of(e.operands.begin(), e.operands.end(), [i](const ExprPtr& o) { return mentions(*o, i); });
  }

  // Two or three optional intervals other than `master`: some of the model
  // (the draw's relations between them and the master go), new ones over
  // the master's window for the rest. The master's length follows them.
  std::vector<int> members(Model& m, int master) {
    const int wanted = pick(2, 3);
    freeLength(m, master);
    std::vector<int> chosen;
    for (int i = 0; i < nIntervals() && static_cast<int>(chosen.size()) < wanted; ++i) {
      if (i == master || !optional(i) || !chance(60)) continue;
      chosen.push_back(i);
      m.constraints.erase(std::remove_if(m.constraints.begin(), m.constraints.end(),
                                         [&](const ExprPtr& c) { return mentions(*c, i) && mentions(*c, master); }),
                          m.constraints.end());
    }
    const IntervalDecision window = m.intervals[static_cast<std::size_t>(master)];
    while (static_cast<int>(chosen.size()) < wanted) chosen.push_back(addOptional(m, window));
    return chosen;
  }

  std::vector<ExprPtr> presencesOf(const std::vector<int>& intervals) {
    std::vector<ExprPtr> terms;
    for (const int i : intervals) terms.push_back(presence(i));
    return terms;
  }

  // Σ w_k · presence(k), with a constant now and then.
  ExprPtr weightedPresences(const std::vector<int>& intervals) {
    std::vector<ExprPtr> terms;
    for (const int i : intervals) terms.push_back(prod({constant(pick(-3, 6)), presence(i)}));
    if (chance(40)) terms.push_back(constant(pick(-2, 4)));
    return sum(terms);
  }

  void addToObjective(Model& m, ExprPtr term) { m.objective = sum({m.objective, std::move(term)}); }

  // A bound on how many of `intervals` are present: equal to the presence
  // of `master`, equal to 1, at most or at least 1; or their count read in
  // the objective.
  void drawCardinality(Model& m, const std::vector<int>& intervals, int master) {
    const ExprPtr held = sum(presencesOf(intervals));
    switch (pick(0, 5)) {
      case 0:
      case 1:
        m.constraints.push_back(chance(50) ? eq(held, presence(master)) : eq(presence(master), held));
        break;
      case 2:
        m.constraints.push_back(chance(50) ? eq(held, constant(1)) : eq(constant(1), held));
        break;
      case 3:
        m.constraints.push_back(leq(held, constant(1)));
        break;
      case 4:
        m.constraints.push_back(leq(constant(1), held));
        break;
      default:
        addToObjective(m, held);
    }
  }

  // member equals master whenever it is present (the last form, by start
  // and end, is one the synchronisation does not gather).
  ExprPtr tie(int master, int member) {
    const int form = pick(0, 19);
    if (form < 7) return iif(presence(member), intervalEq(interval(master), interval(member)), constant(1));
    if (form < 12) {
      return iif(allOf({presence(master), presence(member)}), intervalEq(interval(master), interval(member)),
                 constant(1));
    }
    if (form < 17) return anyOf({negation(presence(member)), intervalEq(interval(member), interval(master))});
    return iif(presence(member), allOf({eq(start(master), start(member)), eq(end(member), end(master))}),
               constant(1));
  }

  void drawSynchronisation(Model& m) {
    const int master = pick(0, nIntervals() - 1);
    const std::vector<int> group = members(m, master);
    for (const int k : group) {
      m.constraints.push_back(tie(master, k));
      // The implication the condenser asks to tell the master, mostly
      // stated.
      if (optional(master) && chance(80)) m.constraints.push_back(leq(presence(k), presence(master)));
    }
    drawCardinality(m, group, master);
    if (chance(50)) addToObjective(m, weightedPresences(group));
  }

  void drawHullMaster(Model& m) {
    const std::vector<int> group = members(m, pick(0, nIntervals() - 1));
    std::vector<ExprPtr> operands;
    for (const int k : group) operands.push_back(interval(k));
    const ExprPtr h = chance(60) ? hull(operands) : hullArray(operands);
    if (chance(75)) {
      m.constraints.push_back(chance(50) ? leq(sum(presencesOf(group)), constant(1))
                                         : eq(sum(presencesOf(group)), constant(1)));
    }
    switch (pick(0, 2)) {
      case 0:
        addToObjective(m, count(h));
        break;
      case 1:
        m.constraints.push_back(iif(presenceOf(h), leq(endOf(h), constant(pick(3, 9))), constant(1)));
        addToObjective(m, iif(presenceOf(h), endOf(h), constant(0)));
        break;
      default:
        m.constraints.push_back(leq(constant(pick(1, 3)), count(h)));
    }
    if (chance(40)) addToObjective(m, weightedPresences(group));
  }

  // Tasks on two machines, each machine a set of task numbers.
  void drawMachines(Model& m) {
    const int tasks = std::min(nIntervals(), pick(2, 3));
    const int first = static_cast<int>(m.sets.size());
    const bool lists = chance(40);
    for (int k = 0; k < 2; ++k) {
      m.sets.push_back(tasks);
      m.lists.resize(m.sets.size(), false);
      m.lists.back() = lists;
    }
    // Every task on one machine, or on at most one, the memberships of a
    // task then counted or not.
    const int cover = pick(0, 9);
    if (cover < 4) m.constraints.push_back(coverage(cover < 3, first, 2, tasks, chance(50)));
    for (int c = 0; c < tasks; ++c) {
      freeLength(m, c);
      std::vector<ExprPtr> on;
      for (int k = 0; k < 2; ++k) on.push_back(member(first + k, c));
      const ExprPtr held = sum(on);
      if (cover < 4 && chance(50)) continue;
      switch (pick(0, 5)) {
        case 0:
        case 1:
          m.constraints.push_back(eq(held, presence(c)));
          break;
        case 2:
        case 3:
          m.constraints.push_back(eq(presence(c), held));
          break;
        case 4:
          m.constraints.push_back(eq(held, constant(1)));
          break;
        default:
          m.constraints.push_back(eq(held, prod({constant(2), presence(c)})));
      }
      for (int k = 0; k < 2; ++k) {
        if (chance(70)) {
          m.constraints.push_back(iif(member(first + k, c), eq(length(c), constant(pick(1, 3))), constant(1)));
        }
      }
    }
    for (int k = 0; k < 2; ++k) {
      for (int a = 0; a < tasks; ++a) {
        for (int b = a + 1; b < tasks; ++b) {
          if (!chance(70)) continue;
          m.constraints.push_back(iif(allOf({member(first + k, a), member(first + k, b)}),
                                      anyOf({leq(end(a), start(b)), leq(end(b), start(a))}), constant(1)));
        }
      }
    }
    if (chance(40)) {
      std::vector<ExprPtr> costs;
      for (int c = 0; c < tasks; ++c) {
        for (int k = 0; k < 2; ++k) costs.push_back(prod({constant(pick(0, 4)), member(first + k, c)}));
      }
      addToObjective(m, sum(costs));
    }
  }

  // hull(S, x => T[coef * x + offset]) over the model's intervals.
  void drawSetHull(Model& m) {
    const int range = std::min(nIntervals(), pick(2, 3));
    const int set = static_cast<int>(m.sets.size());
    m.sets.push_back(range);
    m.lists.resize(m.sets.size(), false);
    m.lists.back() = chance(40);
    std::vector<int> order(static_cast<std::size_t>(nIntervals()));
    for (int i = 0; i < nIntervals(); ++i) order[static_cast<std::size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), *rng_);
    std::int64_t coef = 1;
    std::int64_t offset = 0;
    std::vector<int> array(order.begin(), order.begin() + range);
    switch (pick(0, 3)) {
      case 0:
      case 1:
        break;
      case 2:
        coef = -1;
        offset = range - 1;
        break;
      default:
        coef = 2;
        offset = pick(0, 1);
        array.clear();
        for (int k = 0; k < 2 * range; ++k) array.push_back(order[static_cast<std::size_t>(k % nIntervals())]);
    }
    std::vector<ExprPtr> elements;
    for (const int i : array) elements.push_back(interval(i));
    for (int x = 0; x < range; ++x) {
      const int h = array[static_cast<std::size_t>(coef * x + offset)];
      if (!optional(h)) continue;
      const int relation = pick(0, 9);
      if (relation < 5) m.constraints.push_back(eq(member(set, x), presence(h)));
      if (relation >= 5 && relation < 8) m.constraints.push_back(leq(member(set, x), presence(h)));
    }
    const ExprPtr h = hullOver(set, elements, coef, offset);
    switch (pick(0, 2)) {
      case 0:
        addToObjective(m, count(h));
        break;
      case 1:
        m.constraints.push_back(iif(presenceOf(h), leq(lengthOf(h), constant(pick(2, 7))), constant(1)));
        addToObjective(m, iif(presenceOf(h), startOf(h), constant(pick(0, 3))));
        break;
      default:
        m.constraints.push_back(leq(constant(pick(1, 4)), count(h)));
    }
  }

  // One relation between the presences of a and b; true when it makes them
  // equivalent.
  bool drawPresenceRelation(Model& m, int a, int b) {
    const ExprPtr pa = presence(a);
    const ExprPtr pb = presence(b);
    switch (pick(0, 9)) {
      case 0:
        m.constraints.push_back(leq(pa, pb));
        return false;
      case 1:
        m.constraints.push_back(anyOf({pa, pb}));
        return false;
      case 2:
        m.constraints.push_back(eq(sum({pa, pb}), constant(1)));
        return false;
      case 3:
        m.constraints.push_back(leq(sum({pa, pb}), constant(1)));
        return false;
      case 4:
        m.constraints.push_back(eq(pa, negation(pb)));
        return false;
      case 5:
        m.constraints.push_back(negation(allOf({pa, pb})));
        return false;
      case 6:
        m.constraints.push_back(parity({pa, pb}));
        return false;
      case 7:
        m.constraints.push_back(iif(pa, pb, constant(1)));
        return false;
      default:
        m.constraints.push_back(eq(pa, pb));
        return true;
    }
  }

  void drawImplications(Model& m) {
    std::vector<int> optionals;
    for (int i = 0; i < nIntervals(); ++i) {
      if (optional(i)) optionals.push_back(i);
    }
    while (optionals.size() < 2) {
      optionals.push_back(addOptional(m, m.intervals[static_cast<std::size_t>(pick(0, nIntervals() - 1))]));
    }
    for (int r = pick(1, 3); r > 0; --r) {
      std::shuffle(optionals.begin(), optionals.end(), *rng_);
      const int a = optionals[0];
      const int b = optionals[1];
      if (!drawPresenceRelation(m, a, b)) continue;
      // A read of a guarded by the presence of b.
      if (chance(50)) {
        addToObjective(m, iif(presence(b), sum({end(a), constant(pick(0, 3))}), constant(pick(0, 8))));
      } else {
        addToObjective(m, iif(negation(presence(b)), constant(pick(-1, 4)), length(a)));
      }
    }
  }

  // The operators on their own, each now and then.
  void drawOperators(Model& m) {
    const int n = nIntervals();
    const auto two = [&] {
      const int a = pick(0, n - 1);
      int b = pick(0, n - 2);
      if (b >= a) ++b;
      return std::pair<int, int>(a, b);
    };
    if (chance(30)) {
      const auto [a, b] = two();
      const ExprPtr overlap = count(intersection({interval(a), interval(b)}));
      if (chance(50)) {
        m.constraints.push_back(leq(overlap, constant(pick(0, 2))));
      } else {
        addToObjective(m, overlap);
      }
    }
    if (chance(25)) {
      const int a = pick(0, n - 1);
      const std::int64_t from = pick(0, 5);
      const ExprPtr w = window(from, from + pick(1, 3));
      const ExprPtr overlap = count(chance(50) ? intersection({interval(a), w}) : intersection({w, interval(a)}));
      m.constraints.push_back(guarded(a, leq(constant(1), overlap)));
    }
    if (chance(25)) {
      const auto [a, b] = two();
      m.constraints.push_back(guarded(a, guarded(b, within(interval(a), interval(b)))));
    }
    if (chance(20)) {
      const int a = pick(0, n - 1);
      const ExprPtr runs = containsTime(interval(a), constant(pick(1, 5)));
      m.constraints.push_back(guarded(a, chance(50) ? runs : negation(runs)));
    }
    if (chance(20)) {
      const auto [a, b] = two();
      m.constraints.push_back(guarded(a, guarded(b, negation(intervalEq(interval(a), interval(b))))));
    }
    if (chance(20)) {
      const auto [a, b] = two();
      m.constraints.push_back(
          guarded(a, guarded(b, allOf({leq(start(a), start(b)), lt(constant(0), length(b))}))));
    }
    if (chance(25)) {
      const auto [a, b] = two();
      addToObjective(m, iif(lt(valueOr(a, end(a), 0), constant(pick(2, 6))), constant(pick(0, 3)),
                            valueOr(b, start(b), pick(0, 4))));
    }
    std::vector<int> optionals;
    for (int i = 0; i < n; ++i) {
      if (optional(i)) optionals.push_back(i);
    }
    if (!optionals.empty() && chance(30)) {
      const ExprPtr weighted = weightedPresences(optionals);
      if (chance(50)) {
        addToObjective(m, weighted);
      } else {
        m.constraints.push_back(leq(weighted, constant(pick(0, 6))));
      }
    }
    if (!optionals.empty() && chance(30)) {
      const int i = optionals[static_cast<std::size_t>(pick(0, static_cast<int>(optionals.size()) - 1))];
      addToObjective(m, chance(50) ? iif(presence(i), sum({end(i), constant(pick(0, 3))}), constant(pick(0, 9)))
                                   : iif(negation(presence(i)), constant(pick(-1, 5)), length(i)));
    }
  }

  void drawShapes(Model& m) {
    m.shaped = true;
    switch (pick(0, 4)) {
      case 0:
        drawSynchronisation(m);
        break;
      case 1:
        drawHullMaster(m);
        break;
      case 2:
        drawMachines(m);
        break;
      case 3:
        drawSetHull(m);
        break;
      default:
        drawImplications(m);
    }
    drawOperators(m);
    while (assignmentCount(m) > kMaxAssignments) {
      auto widest = std::max_element(m.intervals.begin(), m.intervals.end(), [](const auto& a, const auto& b) {
        return a.hi - a.lo < b.hi - b.lo;
      });
      if (widest->hi == widest->lo) break;
      --widest->hi;
    }
  }

  // --- states, windows and list sequence bounds ---

  // A fixed interval added for a construct: over [lo, lo + 3 .. 6], its
  // length 1 or 2.
  int addFixed(Model& m) {
    const std::int64_t lo = pick(0, 2);
    m.intervals.push_back({lo, lo + pick(3, 6), false});
    const int k = nIntervals() - 1;
    m.constraints.push_back(eq(length(k), constant(pick(1, 2))));
    return k;
  }

  // Two to four non-optional intervals, each in a constant state of two
  // or three, and a random gap matrix (0 on the diagonal, 0 to 3 off it).
  void drawStates(Model& m) {
    std::vector<int> fixed;
    for (int i = 0; i < nIntervals(); ++i) {
      if (!optional(i)) fixed.push_back(i);
    }
    std::shuffle(fixed.begin(), fixed.end(), *rng_);
    const int wanted = pick(2, 4);
    if (static_cast<int>(fixed.size()) > wanted) fixed.resize(static_cast<std::size_t>(wanted));
    while (fixed.size() < 2) fixed.push_back(addFixed(m));
    const int nbStates = pick(2, 3);
    std::vector<Usage> members;
    for (const int i : fixed) members.push_back({i, pick(0, nbStates - 1)});
    std::vector<std::vector<std::int64_t>> gaps(static_cast<std::size_t>(nbStates),
                                                std::vector<std::int64_t>(static_cast<std::size_t>(nbStates), 0));
    for (std::size_t a = 0; a < gaps.size(); ++a) {
      for (std::size_t b = 0; b < gaps.size(); ++b) gaps[a][b] = a == b ? 0 : pick(0, 3);
    }
    m.constraints.push_back(states(std::move(members), std::move(gaps)));
    if (chance(40)) {
      std::vector<ExprPtr> ends;
      for (const int i : fixed) ends.push_back(end(i));
      addToObjective(m, max(ends));
    }
  }

  // An attribute of interval i (mostly its start) kept in a union of
  // windows, written as an or of comparisons (an equality, a closed range
  // as two bounds, a lower bound), as contains(range(a, b), x) alone or in
  // an or, or as an affine bound k * x + b compared with a constant.
  ExprPtr drawWindow(int i) {
    const IntervalDecision& d = m_->intervals[static_cast<std::size_t>(i)];
    const int attribute = pick(0, 9);
    const ExprPtr x = attribute < 6 ? start(i) : attribute < 9 ? end(i) : length(i);
    const std::int64_t base = attribute < 9 ? d.lo : 0;
    const std::int64_t span = std::max<std::int64_t>(2, d.hi - d.lo);
    switch (pick(0, 2)) {
      case 0: {
        const std::int64_t at = base + pick(0, 1);
        const std::int64_t from = at + pick(1, 2);
        const std::int64_t to = from + pick(0, 2);
        const std::int64_t after = to + pick(2, static_cast<int>(span));
        std::vector<ExprPtr> parts{eq(x, constant(at)), allOf({leq(constant(from), x), leq(x, constant(to))})};
        if (chance(70)) parts.push_back(leq(constant(after), x));
        std::shuffle(parts.begin(), parts.end(), *rng_);
        return anyOf(parts);
      }
      case 1: {
        const std::int64_t from = base + pick(0, 2);
        const std::int64_t to = from + pick(1, 3);
        const ExprPtr first = containsTime(window(from, to), x);
        if (chance(50)) return first;
        const std::int64_t later = to + pick(1, 3);
        return anyOf({first, containsTime(window(later, later + pick(1, 4)), x)});
      }
      default: {
        static constexpr std::int64_t kCoefficients[] = {1, 2, 3, -1, -2};
        const std::int64_t k = kCoefficients[pick(0, 4)];
        const std::int64_t b = pick(-3, 3);
        const std::int64_t target = base + pick(0, static_cast<int>(span));
        const ExprPtr affine = sum({prod({constant(k), x}), constant(b)});
        const std::int64_t bound = k * target + b;
        const ExprPtr upper = chance(50) ? leq(affine, constant(bound)) : leq(constant(-bound), negationOf(affine));
        const ExprPtr lower = leq(constant(k * (base + pick(0, 1)) + b), affine);
        // k < 0 turns the bounds round; both are read the same.
        if (chance(35)) return allOf({lower, upper});
        return chance(50) ? upper : lower;
      }
    }
  }
  // -(e) as -1 * e.
  static ExprPtr negationOf(ExprPtr e) { return prod({constant(-1), std::move(e)}); }

  void drawWindows(Model& m) {
    for (int r = pick(1, 2); r > 0; --r) {
      const int i = pick(0, nIntervals() - 1);
      m.constraints.push_back(guarded(i, drawWindow(i)));
    }
  }

  // A machine list over two or three of the intervals, its elements one
  // after the other (with a delay now and then), the memberships tied to
  // the presences or left free, and bounds on the first element's start
  // and the last one's end (or the other attributes), guarded by the
  // list being non-empty unless it holds every task.
  void drawSequence(Model& m) {
    const int tasks = std::min(nIntervals(), pick(2, 3));
    std::vector<int> order(static_cast<std::size_t>(nIntervals()));
    for (int i = 0; i < nIntervals(); ++i) order[static_cast<std::size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), *rng_);
    order.resize(static_cast<std::size_t>(tasks));
    const int list = static_cast<int>(m.sets.size());
    m.sets.push_back(tasks);
    m.lists.resize(m.sets.size(), false);
    m.lists.back() = true;
    std::vector<ExprPtr> elements;
    for (const int i : order) elements.push_back(interval(i));
    bool full = true;
    for (int c = 0; c < tasks; ++c) {
      const int i = order[static_cast<std::size_t>(c)];
      if (optional(i)) {
        full = false;
        m.constraints.push_back(chance(50) ? eq(member(list, c), presence(i)) : eq(presence(i), member(list, c)));
      } else if (chance(70)) {
        m.constraints.push_back(member(list, c));
      } else {
        full = false;
      }
    }
    if (full && chance(50)) m.constraints.push_back(eq(setCount(list), constant(tasks)));
    m.constraints.push_back(listSequence(list, elements, chance(25) ? pick(1, 2) : 0));
    const auto guard = [&](ExprPtr c) {
      if (full && chance(50)) return c;
      return iif(chance(70) ? lt(constant(0), setCount(list)) : leq(constant(1), setCount(list)), std::move(c),
                 constant(1));
    };
    const ExprPtr first = listEnd(list, elements, false);
    const ExprPtr last = listEnd(list, elements, true);
    std::int64_t latest = 0;
    for (const int i : order) latest = std::max(latest, m.intervals[static_cast<std::size_t>(i)].hi);
    for (int r = pick(1, 2); r > 0; --r) {
      switch (pick(0, 5)) {
        case 0:
        case 1:
          m.constraints.push_back(guard(leq(constant(pick(1, 3)), startOf(first))));
          break;
        case 2:
        case 3:
          m.constraints.push_back(guard(leq(endOf(last), constant(latest - pick(0, 3)))));
          break;
        case 4:
          m.constraints.push_back(guard(lt(startOf(last), constant(latest - pick(1, 3)))));
          break;
        default:
          m.constraints.push_back(guard(leq(constant(pick(2, 4)), endOf(first))));
      }
    }
    if (chance(40)) addToObjective(m, iif(lt(constant(0), setCount(list)), endOf(last), constant(0)));
  }

  void drawConstructs(Model& m) {
    m.constructed = true;
    for (int r = chance(30) ? 2 : 1; r > 0; --r) {
      switch (pick(0, 2)) {
        case 0:
          drawStates(m);
          break;
        case 1:
          drawWindows(m);
          break;
        default:
          drawSequence(m);
      }
    }
    while (assignmentCount(m) > kMaxAssignments) {
      auto widest = std::max_element(m.intervals.begin(), m.intervals.end(), [](const auto& a, const auto& b) {
        return a.hi - a.lo < b.hi - b.lo;
      });
      if (widest->hi == widest->lo) break;
      --widest->hi;
    }
  }

  std::mt19937 random_;
  std::mt19937 shapes_;        // the shapes' own draw
  std::mt19937 constructs_;    // the draw of states, windows and sequence bounds
  std::mt19937 disjunctive_;   // whether a model is disjunctive, and its draw
  std::mt19937 calendar_;      // whether a model is a calendar model, and its draw
  std::mt19937 floats_;        // whether a model has float constraints, and their draw
  std::mt19937 elements_;      // whether a model has element reads and memberships, and their draw
  std::mt19937 floatFunctions_;  // whether a float term is an exponential, logarithm, cosine, sine, power or quotient
  std::mt19937* rng_ = &random_;
  int capacityPercent_;
  int shapesPercent_;
  int constructsPercent_;
  int disjunctivePercent_;
  int calendarPercent_;
  int floatPercent_;
  int elementPercent_;
  Model* m_ = nullptr;
};

// The brute force over every assignment: whether one is feasible, the
// least objective, and an assignment reaching it.
struct Optimum {
  bool feasible = false;
  std::int64_t value = 0;
  std::vector<Value> at;
  std::vector<SetValue> sets;  // with `at`
};

inline Optimum bruteForce(const Model& m) {
  Optimum best;
  forEachAssignment(m, [&](const std::vector<Value>& values, const std::vector<SetValue>& sets) {
    if (!isFeasible(m, values, sets)) return;
    const std::int64_t v = m.objective ? evaluate(*m.objective, values, sets) : 0;
    if (!best.feasible || v < best.value) {
      best.feasible = true;
      best.value = v;
      best.at = values;
      best.sets = sets;
    }
  });
  return best;
}

// Every claim of a finished solve held against the brute force: a
// solution said feasible or optimal satisfies every constraint by the
// library's evaluation and by the model's own, its objective has the value
// it claims, an optimal one reaches the least objective, the objective's
// bound is no better than the optimum, and a model said inconsistent has no
// feasible assignment. Returns the failures, empty when every claim holds.
inline std::vector<std::string> checkClaims(VnOptimizer* o, const Model& m, const Built& built, const Optimum& optimum) {
  std::vector<std::string> failures;
  VnSolution* solution = vn_best_solution(o);
  const VnSolutionStatus status = vn_solution_status(solution);
  const std::string optimumText =
      optimum.feasible ? std::to_string(optimum.value) + " at " + toString(optimum.at, optimum.sets)
                       : std::string("none feasible");
  if (status == VN_SOLUTION_STATUS_INCONSISTENT && optimum.feasible) {
    failures.push_back("said inconsistent, but the brute force finds " + optimumText);
  }
  if (status != VN_SOLUTION_STATUS_FEASIBLE && status != VN_SOLUTION_STATUS_OPTIMAL) return failures;
  const std::vector<Value> values = read(solution, built);
  const std::vector<SetValue> sets = readSets(solution, built, m);
  const std::string at = " at " + toString(values, sets);
  for (std::size_t c = 0; c < m.constraints.size(); ++c) {
    if (vn_solution_is_violated(solution, built.constraints[c])) {
      failures.push_back("the library finds constraint " + std::to_string(c) + " violated" + at);
    }
    if (evaluate(*m.constraints[c], values, sets) != 1) {
      failures.push_back("constraint " + std::to_string(c) + " " + toString(*m.constraints[c]) + " does not hold" + at);
    }
  }
  if (!optimum.feasible) failures.push_back("a solution is claimed, but the brute force finds none feasible");
  if (!m.objective || !optimum.feasible) return failures;
  const std::int64_t claimed = vn_solution_int_value(solution, built.objective);
  const std::int64_t own = evaluate(*m.objective, values, sets);
  if (claimed != own) {
    failures.push_back("objective claimed " + std::to_string(claimed) + ", evaluated " + std::to_string(own) + at);
  }
  if (own < optimum.value) {
    failures.push_back("objective " + std::to_string(own) + " below the optimum " + optimumText + at);
  }
  if (status == VN_SOLUTION_STATUS_OPTIMAL && own != optimum.value) {
    failures.push_back("said optimal with " + std::to_string(own) + ", the optimum is " + optimumText + at);
  }
  const std::int64_t bound = vn_solution_int_objective_bound(solution, 0);
  if (bound > optimum.value) {
    failures.push_back("objective bound " + std::to_string(bound) + " above the optimum " + optimumText);
  }
  return failures;
}

}  // namespace vorlan::test::interval_models
