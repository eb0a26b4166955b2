// Small interval models described as values, so that a test can build them
// through the C interface, print them and evaluate them on its own: interval
// decisions (optional or not) over a horizon, and integer expressions over
// their starts, ends, lengths and presences (sums, maxima, comparisons,
// `or`, `not` and `iif`), and capacities over time: at every time t of
// [0, H), the heights of the intervals running at t (start <= t < end) sum
// to at most a constant. The evaluation follows the values of the model's
// operators: an absent interval has no start, end or length (undefined),
// its presence is 0 and it runs at no time; an undefined operand makes a
// sum, a maximum, a comparison or an `or` undefined, while `iif` reads its
// selected branch only. A constraint holds when its value is 1.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "vorlan/vorlan.h"

namespace vorlan::test::interval_models {

inline constexpr std::int64_t kUndefined = std::numeric_limits<std::int64_t>::min();

enum class Kind { Const, Start, End, Length, Presence, Sum, Max, Leq, Lt, Eq, Or, Not, If, Capacity };

// One interval's use of a capacity: its height while it runs.
struct Usage {
  int interval = 0;
  std::int64_t height = 1;
};

// One expression node; `index` is the constant's value, the interval's
// position or the capacity's bound. A capacity holds its usages and the end
// H of the times checked; it is written as the lambda
// and(range(0, H), t => sum(height * contains(x, t)) <= C), or with the
// comparison turned round (C >= sum(...)) when `swapped`, and a usage of
// height 1 as a bare contains(x, t) when `bareUnits`.
struct Expr {
  Kind kind = Kind::Const;
  std::int64_t index = 0;
  std::vector<std::shared_ptr<const Expr>> operands;
  std::vector<Usage> usages;
  std::int64_t horizon = 0;
  bool swapped = false;
  bool bareUnits = false;
};
using ExprPtr = std::shared_ptr<const Expr>;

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

// An interval decision: [start, end) within [lo, hi]; an optional one may
// also be absent.
struct IntervalDecision {
  std::int64_t lo = 0;
  std::int64_t hi = 0;
  bool optional = false;
};

struct Model {
  std::vector<IntervalDecision> intervals;
  std::vector<ExprPtr> constraints;
  ExprPtr objective;  // minimised; integer valued
};

// An interval's value: absent when end < start.
struct Value {
  std::int64_t start = 0;
  std::int64_t end = -1;
  bool present() const noexcept { return end >= start; }
};

inline std::string toString(const Expr& e) {
  static const char* const kNames[] = {"",    "start", "end", "length", "presence", "sum", "max",
                                       "<=",  "<",     "==",  "or",     "not",      "iif"};
  std::ostringstream out;
  switch (e.kind) {
    case Kind::Const:
      out << e.index;
      break;
    case Kind::Start:
    case Kind::End:
    case Kind::Length:
    case Kind::Presence:
      out << kNames[static_cast<int>(e.kind)] << "(i" << e.index << ")";
      break;
    case Kind::Leq:
    case Kind::Lt:
    case Kind::Eq:
      out << "(" << toString(*e.operands[0]) << " " << kNames[static_cast<int>(e.kind)] << " "
          << toString(*e.operands[1]) << ")";
      break;
    case Kind::Capacity: {
      std::ostringstream load;
      load << "sum(";
      for (std::size_t k = 0; k < e.usages.size(); ++k) {
        load << (k ? ", " : "");
        if (e.usages[k].height != 1 || !e.bareUnits) load << e.usages[k].height << " * ";
        load << "contains(i" << e.usages[k].interval << ", t)";
      }
      load << ")";
      out << "and(range(0, " << e.horizon << "), t => ";
      if (e.swapped) {
        out << e.index << " >= " << load.str() << ")";
      } else {
        out << load.str() << " <= " << e.index << ")";
      }
      break;
    }
    default: {
      out << kNames[static_cast<int>(e.kind)] << "(";
      for (std::size_t k = 0; k < e.operands.size(); ++k) out << (k ? ", " : "") << toString(*e.operands[k]);
      out << ")";
    }
  }
  return out.str();
}

inline std::string toString(const Model& m) {
  std::ostringstream out;
  for (std::size_t i = 0; i < m.intervals.size(); ++i) {
    out << "i" << i << (m.intervals[i].optional ? " optional" : "") << " interval in [" << m.intervals[i].lo << ", "
        << m.intervals[i].hi << "]\n";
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

// The value of `e` under `values`, kUndefined when it has none.
inline std::int64_t evaluate(const Expr& e, const std::vector<Value>& values) {
  const auto& ops = e.operands;
  switch (e.kind) {
    case Kind::Const:
      return e.index;
    case Kind::Start:
    case Kind::End:
    case Kind::Length: {
      const Value& v = values[static_cast<std::size_t>(e.index)];
      if (!v.present()) return kUndefined;
      return e.kind == Kind::Start ? v.start : e.kind == Kind::End ? v.end : v.end - v.start;
    }
    case Kind::Presence:
      return values[static_cast<std::size_t>(e.index)].present() ? 1 : 0;
    case Kind::Sum:
    case Kind::Max: {
      if (ops.empty()) return e.kind == Kind::Sum ? 0 : kUndefined;
      std::int64_t acc = e.kind == Kind::Sum ? 0 : std::numeric_limits<std::int64_t>::min() + 1;
      for (const ExprPtr& o : ops) {
        const std::int64_t v = evaluate(*o, values);
        if (v == kUndefined) return kUndefined;
        acc = e.kind == Kind::Sum ? acc + v : std::max(acc, v);
      }
      return acc;
    }
    case Kind::Leq:
    case Kind::Lt:
    case Kind::Eq: {
      const std::int64_t a = evaluate(*ops[0], values);
      const std::int64_t b = evaluate(*ops[1], values);
      if (a == kUndefined || b == kUndefined) return kUndefined;
      return e.kind == Kind::Leq ? a <= b : e.kind == Kind::Lt ? a < b : a == b;
    }
    case Kind::Or: {
      std::int64_t acc = 0;
      for (const ExprPtr& o : ops) {
        const std::int64_t v = evaluate(*o, values);
        if (v == kUndefined) return kUndefined;
        if (v != 0) acc = 1;
      }
      return acc;
    }
    case Kind::Not: {
      const std::int64_t v = evaluate(*ops[0], values);
      return v == kUndefined ? kUndefined : v == 0 ? 1 : 0;
    }
    case Kind::If: {
      const std::int64_t c = evaluate(*ops[0], values);
      if (c == kUndefined) return kUndefined;
      return evaluate(*ops[c == 1 ? 1 : 2], values);
    }
    case Kind::Capacity: {
      for (std::int64_t t = 0; t < e.horizon; ++t) {
        if (loadAt(e, values, t) > e.index) return 0;
      }
      return 1;
    }
  }
  return kUndefined;
}

// Whether every constraint holds and the objective has a value.
inline bool isFeasible(const Model& m, const std::vector<Value>& values) {
  for (const ExprPtr& c : m.constraints) {
    if (evaluate(*c, values) != 1) return false;
  }
  return !m.objective || evaluate(*m.objective, values) != kUndefined;
}

// The model built through the C interface: the expression of each interval
// decision, of each constraint and of the objective.
struct Built {
  std::vector<int> intervals;
  std::vector<int> constraints;
  int objective = -1;
};

inline int build(VnOptimizer* o, const Expr& e, const std::vector<int>& intervals) {
  const auto sub = [&](std::size_t k) { return build(o, *e.operands[k], intervals); };
  const auto all = [&] {
    std::vector<int> operands;
    for (std::size_t k = 0; k < e.operands.size(); ++k) operands.push_back(sub(k));
    return operands;
  };
  switch (e.kind) {
    case Kind::Const:
      return vn_create_int_constant(o, e.index);
    case Kind::Start:
      return vn_create_expression_1(o, VN_OPERATOR_START, intervals[static_cast<std::size_t>(e.index)]);
    case Kind::End:
      return vn_create_expression_1(o, VN_OPERATOR_END, intervals[static_cast<std::size_t>(e.index)]);
    case Kind::Length:
      return vn_create_expression_1(o, VN_OPERATOR_LENGTH, intervals[static_cast<std::size_t>(e.index)]);
    case Kind::Presence:
      return vn_create_expression_1(o, VN_OPERATOR_PRESENCE, intervals[static_cast<std::size_t>(e.index)]);
    case Kind::Sum: {
      std::vector<int> operands = all();
      return vn_create_expression_n(o, VN_OPERATOR_SUM, operands.data(), static_cast<int>(operands.size()));
    }
    case Kind::Max: {
      std::vector<int> operands = all();
      return vn_create_expression_n(o, VN_OPERATOR_MAX, operands.data(), static_cast<int>(operands.size()));
    }
    case Kind::Or: {
      std::vector<int> operands = all();
      return vn_create_expression_n(o, VN_OPERATOR_OR, operands.data(), static_cast<int>(operands.size()));
    }
    case Kind::Leq:
      return vn_create_expression_2(o, VN_OPERATOR_LEQ, sub(0), sub(1));
    case Kind::Lt:
      return vn_create_expression_2(o, VN_OPERATOR_LT, sub(0), sub(1));
    case Kind::Eq:
      return vn_create_expression_2(o, VN_OPERATOR_EQ, sub(0), sub(1));
    case Kind::Not:
      return vn_create_expression_1(o, VN_OPERATOR_NOT, sub(0));
    case Kind::If:
      return vn_create_expression_3(o, VN_OPERATOR_IF, sub(0), sub(1), sub(2));
    case Kind::Capacity: {
      const int t = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
      std::vector<int> terms;
      for (const Usage& u : e.usages) {
        const int runs =
            vn_create_expression_2(o, VN_OPERATOR_CONTAINS, intervals[static_cast<std::size_t>(u.interval)], t);
        terms.push_back(u.height == 1 && e.bareUnits
                            ? runs
                            : vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, u.height), runs));
      }
      const int load = vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
      const int bound = vn_create_int_constant(o, e.index);
      const int body = e.swapped ? vn_create_expression_2(o, VN_OPERATOR_GEQ, bound, load)
                                 : vn_create_expression_2(o, VN_OPERATOR_LEQ, load, bound);
      const int lambda = vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, t, body);
      const int range = vn_create_expression_2(o, VN_OPERATOR_RANGE, vn_create_int_constant(o, 0),
                                               vn_create_int_constant(o, e.horizon));
      return vn_create_expression_2(o, VN_OPERATOR_AND, range, lambda);
    }
  }
  return -1;
}

inline Built build(VnOptimizer* o, const Model& m) {
  Built built;
  for (const IntervalDecision& d : m.intervals) {
    built.intervals.push_back(vn_create_expression_2(o, d.optional ? VN_OPERATOR_OPTIONAL_INTERVAL : VN_OPERATOR_INTERVAL,
                                                     vn_create_int_constant(o, d.lo), vn_create_int_constant(o, d.hi)));
  }
  for (const ExprPtr& c : m.constraints) {
    const int expr = build(o, *c, built.intervals);
    vn_add_constraint(o, expr);
    built.constraints.push_back(expr);
  }
  if (m.objective) {
    built.objective = build(o, *m.objective, built.intervals);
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

// Calls `visit` with every assignment of the intervals' values (each
// present one [s, e) with lo <= s <= e <= hi, optional ones also absent);
// the total count is the product of the per-interval counts.
template <class Visit>
void forEachAssignment(const Model& m, Visit&& visit) {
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
    visit(values);
    return;
  }
  for (;;) {
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = choices[i][at[i]];
    visit(values);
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

class RandomModel {
public:
  explicit RandomModel(std::uint32_t seed, int capacityPercent = 33)
      : random_(seed), capacityPercent_(capacityPercent) {}

  Model draw() {
    Model m;
    const int n = pick(2, 5);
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
    m_ = nullptr;
    return m;
  }

private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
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
    return capacity(std::move(usages), bound, horizon, swapped, bareUnits);
  }

  std::mt19937 random_;
  int capacityPercent_;
  const Model* m_ = nullptr;
};

// The brute force over every assignment: whether one is feasible, the
// least objective, and an assignment reaching it.
struct Optimum {
  bool feasible = false;
  std::int64_t value = 0;
  std::vector<Value> at;
};

inline Optimum bruteForce(const Model& m) {
  Optimum best;
  forEachAssignment(m, [&](const std::vector<Value>& values) {
    if (!isFeasible(m, values)) return;
    const std::int64_t v = m.objective ? evaluate(*m.objective, values) : 0;
    if (!best.feasible || v < best.value) {
      best.feasible = true;
      best.value = v;
      best.at = values;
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
      optimum.feasible ? std::to_string(optimum.value) + " at " + toString(optimum.at) : std::string("none feasible");
  if (status == VN_SOLUTION_STATUS_INCONSISTENT && optimum.feasible) {
    failures.push_back("said inconsistent, but the brute force finds " + optimumText);
  }
  if (status != VN_SOLUTION_STATUS_FEASIBLE && status != VN_SOLUTION_STATUS_OPTIMAL) return failures;
  const std::vector<Value> values = read(solution, built);
  const std::string at = " at " + toString(values);
  for (std::size_t c = 0; c < m.constraints.size(); ++c) {
    if (vn_solution_is_violated(solution, built.constraints[c])) {
      failures.push_back("the library finds constraint " + std::to_string(c) + " violated" + at);
    }
    if (evaluate(*m.constraints[c], values) != 1) {
      failures.push_back("constraint " + std::to_string(c) + " " + toString(*m.constraints[c]) + " does not hold" + at);
    }
  }
  if (!optimum.feasible) failures.push_back("a solution is claimed, but the brute force finds none feasible");
  if (!m.objective || !optimum.feasible) return failures;
  const std::int64_t claimed = vn_solution_int_value(solution, built.objective);
  const std::int64_t own = evaluate(*m.objective, values);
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
