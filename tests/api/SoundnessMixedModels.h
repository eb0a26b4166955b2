// The mixed family of the soundness oracle: small linear models of boolean
// and float decisions, whose true optimum the oracle computes exactly.
//
// MixedModel keeps what it writes into an optimizer as plain linear data
// (each constraint a row lower <= sum of coefficient * decision <= upper,
// the objective a minimised sum of such terms) and its text, so that the
// checks evaluate a returned point by themselves instead of trusting the
// library's evaluator. Models are written by hand through its public
// methods, or drawn from a seed by RandomMixedModel:
//  - fixed-charge transports and min-cost flows on 2 to 5 nodes: float arc
//    flows in [0, U] (U integral or a binary fraction), flow conservation
//    as equality sums (a transport's sources as supply limits), some arcs
//    switched by a boolean (x <= U b, sometimes with a least flow x >= t b),
//    sometimes a cardinality limit on the switches, costs c x + f b;
//  - facilities: floats in [0, cap_j] with x_j <= cap_j y_j, one or two
//    demand rows (a sum at least, or exactly, a demand), fixed plus
//    variable costs;
//  - free floats over wider ranges, compared with each other, with the
//    other floats and with booleans (f1 + 2 f2 <= 7.5, f3 >= f1 - 1), with
//    costs of either sign; on their own or added to the two forms above.
// A model holds at most kMaxBooleans booleans. exactOptimum enumerates every
// boolean vector and solves the LP of the floats it leaves through the
// LP/MIP facade, keeping the best.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "vorlan/vorlan.h"

namespace vorlan::test::soundness {

// The shortest text that reads back as the same double.
inline std::string mixedNumberText(double x) {
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  char buffer[32];
  if (x == std::floor(x) && std::fabs(x) < 1e15) {
    std::snprintf(buffer, sizeof buffer, "%.0f", x + 0.0);  // 20, not 2e+01; 0, not -0
    return buffer;
  }
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buffer, sizeof buffer, "%.*g", precision, x);
    if (std::strtod(buffer, nullptr) == x) break;
  }
  return buffer;
}

// A decision of a mixed model: a boolean, or a float over [lower, upper].
struct MixedDecision {
  int expr;
  bool boolean;
  double lower;
  double upper;
  std::string name;
};

// coefficient * decision `index` (an index among the model's decisions).
struct MixedTerm {
  std::size_t index;
  double coefficient;
};

// op(sum of `left`, sum of `right` + k) as written in `text`, which is
// lower <= sum of `terms` <= upper.
struct MixedRow {
  int expr;
  std::vector<MixedTerm> terms;
  double lower;
  double upper;
  std::string text;
  int op;
  std::vector<MixedTerm> left;
  std::vector<MixedTerm> right;
  double k;
};

// The exact optimum of a mixed model: whether some boolean vector leaves a
// feasible LP, the best value and the point reaching it, how many vectors
// were enumerated and how many were feasible; a failure of the facade, if
// any (the optimum is then unknown).
struct MixedOptimum {
  bool feasible = false;
  double value = std::numeric_limits<double>::infinity();
  std::vector<double> point;
  long long nbVectors = 0;
  long long nbFeasibleVectors = 0;
  std::string failure;
};

class MixedModel {
public:
  static constexpr int kMaxBooleans = 8;

  explicit MixedModel(VnOptimizer* o) : o_(o) {}
  // The checks hold the random models through this base.
  virtual ~MixedModel() = default;
  MixedModel(const MixedModel&) = delete;
  MixedModel& operator=(const MixedModel&) = delete;

  const std::vector<MixedDecision>& decisions() const { return decisions_; }
  const std::vector<MixedRow>& rows() const { return rows_; }
  const std::vector<MixedTerm>& objectiveTerms() const { return objective_; }
  int objectiveExpr() const { return objectiveExpr_; }
  int nbBooleans() const { return nbBooleans_; }
  std::string text() const { return text_.str(); }

  // A new boolean b<k>, or float x<k> over [lower, upper]; returns its
  // index among the decisions.
  std::size_t addBoolean() {
    const std::string name = "b" + std::to_string(nbBooleans_++);
    decisions_.push_back({vn_create_expression(o_, VN_OPERATOR_BOOL), true, 0, 1, name});
    text_ << name << " = bool()\n";
    return decisions_.size() - 1;
  }
  std::size_t addFloat(double lower, double upper) {
    const std::string name = "x" + std::to_string(nbFloats_++);
    const int expr = vn_create_expression_2(o_, VN_OPERATOR_FLOAT, constant(lower), constant(upper));
    decisions_.push_back({expr, false, lower, upper, name});
    text_ << name << " = float(" << mixedNumberText(lower) << ", " << mixedNumberText(upper) << ")\n";
    return decisions_.size() - 1;
  }

  // The constraint op(sum of `left`, sum of `right` + k), op one of leq,
  // geq and eq; k is left out of the written right side when it is 0 and
  // the side has terms.
  void relation(int op, const std::vector<MixedTerm>& left, const std::vector<MixedTerm>& right, double k) {
    k += 0.0;  // a demand of -0 is written 0
    const Written l = sumOf(left, 0, false);
    const Written r = sumOf(right, k, true);
    const char* name = op == VN_OPERATOR_LEQ ? "leq" : op == VN_OPERATOR_GEQ ? "geq" : "eq";
    const int operands[] = {l.expr, r.expr};
    const int expr = vn_create_expression_n(o_, op, operands, 2);
    vn_add_constraint(o_, expr);
    MixedRow row{expr, left, -kInf, kInf, std::string(name) + "(" + l.text + ", " + r.text + ")", op, left, right, k};
    for (const MixedTerm& t : right) row.terms.push_back({t.index, -t.coefficient});
    if (op != VN_OPERATOR_LEQ) row.lower = k;
    if (op != VN_OPERATOR_GEQ) row.upper = k;
    rows_.push_back(row);
    text_ << "constraint " << row.text << "\n";
  }

  // minimize the sum of the terms (its only objective).
  void minimize(const std::vector<MixedTerm>& terms) {
    const Written f = sumOf(terms, 0, false);
    vn_add_objective(o_, f.expr, VN_OBJECTIVE_MINIMIZE);
    objective_ = terms;
    objectiveExpr_ = f.expr;
    text_ << "minimize " << f.text << "\n";
  }

  // The row's value at `point` (one value per decision).
  static double rowValue(const MixedRow& row, const std::vector<double>& point) { return sumAt(row.terms, point); }

  // Whether the row holds at `point` within the tolerance of the library's
  // comparisons of doubles: its two sides agree up to 2e-6 of the largest
  // of 1, their magnitudes and the constant written in a sum of a side,
  // where the comparison itself fails. Its sides' values are stored in
  // `sides`.
  static bool holds(const MixedRow& row, const std::vector<double>& point, std::pair<double, double>* sides) {
    const double l = sumAt(row.left, point);
    const double r = sumAt(row.right, point) + row.k;
    *sides = {l, r};
    const bool exact = row.op == VN_OPERATOR_LEQ ? l <= r : row.op == VN_OPERATOR_GEQ ? l >= r : l == r;
    // The library sums in its own order: a hair of rounding is allowed.
    const double written = row.right.empty() ? 0 : std::fabs(row.k);
    return exact || std::fabs(l - r) <= 2e-6 * (1 + 1e-9) * std::max({1.0, written, std::fabs(l), std::fabs(r)});
  }

  static double sumAt(const std::vector<MixedTerm>& terms, const std::vector<double>& point) {
    double value = 0;
    for (const MixedTerm& t : terms) value += t.coefficient * point[t.index];
    return value;
  }

  double objectiveValue(const std::vector<double>& point) const {
    double value = 0;
    for (const MixedTerm& t : objective_) value += t.coefficient * point[t.index];
    return value;
  }

  // "b0 = 1, x0 = 2.5, ..."
  std::string pointText(const std::vector<double>& point) const {
    std::string text;
    for (std::size_t i = 0; i < decisions_.size(); ++i) {
      text += (i > 0 ? ", " : "") + decisions_[i].name + " = " + mixedNumberText(point[i]);
    }
    return text;
  }

  // Every boolean vector, each with the LP of the floats it leaves.
  MixedOptimum exactOptimum() const;

protected:
  static constexpr double kInf = std::numeric_limits<double>::infinity();

  struct Written {
    int expr;
    std::string text;
  };

  int constant(double v) {
    if (v == std::floor(v) && std::fabs(v) < 1e15) return vn_create_int_constant(o_, static_cast<std::int64_t>(v));
    return vn_create_double_constant(o_, v);
  }

  // c * decision, as the modeler writes it: the decision alone for 1.
  Written termOf(const MixedTerm& t) {
    const MixedDecision& d = decisions_[t.index];
    if (t.coefficient == 1) return {d.expr, d.name};
    const int operands[] = {constant(t.coefficient), d.expr};
    return {vn_create_expression_n(o_, VN_OPERATOR_PROD, operands, 2),
            "prod(" + mixedNumberText(t.coefficient) + ", " + d.name + ")"};
  }

  // The sum of the terms and of k (when `withConstant` and k is not 0, or
  // when there is nothing else); the one operand alone.
  Written sumOf(const std::vector<MixedTerm>& terms, double k, bool withConstant) {
    std::vector<int> exprs;
    std::vector<std::string> texts;
    for (const MixedTerm& t : terms) {
      const Written w = termOf(t);
      exprs.push_back(w.expr);
      texts.push_back(w.text);
    }
    if (withConstant && (k != 0 || terms.empty())) {
      exprs.push_back(constant(k));
      texts.push_back(mixedNumberText(k));
    }
    if (exprs.size() == 1) return {exprs[0], texts[0]};
    std::string text = "sum(";
    for (std::size_t i = 0; i < texts.size(); ++i) text += (i > 0 ? ", " : "") + texts[i];
    return {vn_create_expression_n(o_, VN_OPERATOR_SUM, exprs.data(), static_cast<int>(exprs.size())), text + ")"};
  }

  VnOptimizer* o_;
  std::vector<MixedDecision> decisions_;
  std::vector<MixedRow> rows_;
  std::vector<MixedTerm> objective_;
  int objectiveExpr_ = -1;
  int nbBooleans_ = 0;
  int nbFloats_ = 0;
  std::ostringstream text_;
};

inline MixedOptimum MixedModel::exactOptimum() const {
  using mipsolver::BoundKind;
  MixedOptimum optimum;
  std::vector<std::size_t> booleans;
  std::vector<std::int32_t> column(decisions_.size(), -1);
  mipsolver::MipSolver lp;
  for (std::size_t i = 0; i < decisions_.size(); ++i) {
    if (decisions_[i].boolean) {
      booleans.push_back(i);
      continue;
    }
    column[i] = lp.variableCount();
    lp.addVariables(1);
    lp.setVariableKind(column[i], decisions_[i].lower == decisions_[i].upper ? BoundKind::Fixed : BoundKind::Ranged);
    lp.setVariableLower(column[i], decisions_[i].lower);
    lp.setVariableUpper(column[i], decisions_[i].upper);
  }
  for (const MixedTerm& t : objective_) {
    if (column[t.index] >= 0) {
      lp.setObjectiveCoefficient(column[t.index], lp.getObjectiveCoefficient(column[t.index]) + t.coefficient);
    }
  }
  // The rows over floats go to the LP, their boolean part moved into the
  // bounds for each vector; the rows over booleans alone are read directly.
  std::vector<std::int32_t> lpRow(rows_.size(), -1);
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    std::vector<std::int32_t> columns;
    std::vector<double> values;
    for (const MixedTerm& t : rows_[r].terms) {
      if (column[t.index] < 0) continue;
      const auto at = std::find(columns.begin(), columns.end(), column[t.index]);
      if (at != columns.end()) {
        values[static_cast<std::size_t>(at - columns.begin())] += t.coefficient;
        continue;
      }
      columns.push_back(column[t.index]);
      values.push_back(t.coefficient);
    }
    if (columns.empty()) continue;
    const double lower = rows_[r].lower;
    const double upper = rows_[r].upper;
    const BoundKind kind = lower == upper       ? BoundKind::Fixed
                           : std::isinf(lower) ? BoundKind::Upper
                           : std::isinf(upper) ? BoundKind::Lower
                                                : BoundKind::Ranged;
    lpRow[r] = lp.constraintCount();
    lp.addConstraint(static_cast<std::int32_t>(columns.size()), columns.data(), values.data(), kind, lower, upper);
  }
  const long long nbVectors = 1LL << booleans.size();
  for (long long mask = 0; mask < nbVectors; ++mask) {
    std::vector<double> point(decisions_.size(), 0.0);
    for (std::size_t k = 0; k < booleans.size(); ++k) point[booleans[k]] = static_cast<double>(mask >> k & 1);
    ++optimum.nbVectors;
    bool possible = true;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      double fixed = 0;  // the booleans' part
      for (const MixedTerm& t : rows_[r].terms) {
        if (column[t.index] < 0) fixed += t.coefficient * point[t.index];
      }
      if (lpRow[r] < 0) {
        possible = possible && fixed >= rows_[r].lower - 1e-9 && fixed <= rows_[r].upper + 1e-9;
        continue;
      }
      if (!std::isinf(rows_[r].lower)) lp.setConstraintLower(lpRow[r], rows_[r].lower - fixed);
      if (!std::isinf(rows_[r].upper)) lp.setConstraintUpper(lpRow[r], rows_[r].upper - fixed);
    }
    if (!possible) continue;
    try {
      lp.Optimize();
    } catch (const mipsolver::MipSolverException& e) {
      optimum.failure = std::string("the LP of the floats failed with code ") + std::to_string(e.code()) + ": " +
                        e.what() + " at " + pointText(point);
      return optimum;
    }
    const mipsolver::SolveStatus status = lp.getStatus();
    if (status == mipsolver::SolveStatus::Infeasible) continue;
    if (status != mipsolver::SolveStatus::Optimal) {
      optimum.failure = "the LP of the floats ended with status " + std::to_string(static_cast<int>(status)) +
                        " at " + pointText(point);
      return optimum;
    }
    ++optimum.nbFeasibleVectors;
    for (std::size_t i = 0; i < decisions_.size(); ++i) {
      if (column[i] >= 0) point[i] = lp.getVariableValue(column[i]);
    }
    const double value = objectiveValue(point);
    if (!optimum.feasible || value < optimum.value) {
      optimum.feasible = true;
      optimum.value = value;
      optimum.point = point;
    }
  }
  return optimum;
}

// The model a seed draws (see the file's comment).
class RandomMixedModel : public MixedModel {
public:
  RandomMixedModel(VnOptimizer* o, std::uint32_t seed) : MixedModel(o), random_(seed) { build(); }

private:
  int draw(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
  bool chance(int percent) { return draw(0, 99) < percent; }
  template <std::size_t N>
  double pick(const double (&values)[N]) {
    return values[static_cast<std::size_t>(draw(0, static_cast<int>(N) - 1))];
  }
  bool roomForBoolean() const { return nbBooleans() < kMaxBooleans; }

  void build() {
    const int form = draw(0, 99);
    if (form < 45) {
      buildFlow();
    } else if (form < 80) {
      buildFacilities();
    }
    if (form >= 80 || chance(35)) addFreeFloats();
    if (costs_.empty()) costs_.push_back({decisions().size() - 1, 1});
    minimize(costs_);
  }

  // Switches float x (over [0, cap]) by a new boolean: x <= cap b, written
  // in one of two forms, sometimes with a least flow x >= t b; the boolean
  // costs `charge`.
  void switchOf(std::size_t x, double cap, double charge) {
    const std::size_t b = addBoolean();
    if (chance(75)) {
      relation(VN_OPERATOR_LEQ, {{x, 1}}, {{b, cap}}, 0);
    } else {
      relation(VN_OPERATOR_LEQ, {{x, 1}, {b, -cap}}, {}, 0);
    }
    if (chance(25)) {
      static constexpr double kLeast[] = {0.5, 1, 1.5, 2};
      relation(VN_OPERATOR_GEQ, {{x, 1}}, {{b, std::min(cap, pick(kLeast))}}, 0);
    }
    if (charge != 0) costs_.push_back({b, charge});
    switches_.push_back(b);
  }

  // sum(switches) <= K (or >= 1) over two switches or more.
  void cardinality() {
    if (switches_.size() < 2 || !chance(35)) return;
    std::vector<MixedTerm> terms;
    for (const std::size_t b : switches_) terms.push_back({b, 1});
    if (chance(75)) {
      relation(VN_OPERATOR_LEQ, terms, {}, draw(1, static_cast<int>(switches_.size()) - 1));
    } else {
      relation(VN_OPERATOR_GEQ, terms, {}, 1);
    }
  }

  void buildFlow() {
    static constexpr double kCapacities[] = {1, 2, 3, 4, 6, 1.5, 2.5, 3.75};
    static constexpr double kCosts[] = {0, 0.5, 1, 1, 2, 3, 5};
    static constexpr double kCharges[] = {1, 2, 4, 6, 8, 2.5};
    static constexpr double kAmounts[] = {1, 1.5, 2, 3, 4, 0.5};
    const int n = draw(2, 5);
    const bool transport = chance(50);
    std::vector<std::pair<int, int>> arcs;
    int nbSources = 0;
    if (transport) {
      nbSources = draw(1, n - 1);
      for (int i = 0; i < nbSources; ++i) {
        for (int j = nbSources; j < n; ++j) arcs.push_back({i, j});
      }
    } else {
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
          if (i != j && chance(45)) arcs.push_back({i, j});
        }
      }
      if (arcs.empty()) arcs.push_back({0, 1});
    }
    std::shuffle(arcs.begin(), arcs.end(), random_);
    arcs.resize(std::min<std::size_t>(arcs.size(), 8));
    text_ << "# " << (transport ? "transport" : "flow") << " on " << n << " nodes\n";
    std::vector<std::size_t> flows;
    for (const auto& [from, to] : arcs) {
      const double cap = pick(kCapacities);
      const std::size_t x = addFloat(0, cap);
      text_ << "# " << decisions()[x].name << " carries " << from << " -> " << to << "\n";
      flows.push_back(x);
      const double cost = pick(kCosts);
      if (cost != 0) costs_.push_back({x, cost});
      if (roomForBoolean() && chance(55)) switchOf(x, cap, pick(kCharges));
    }
    // Balances: out - in = supply at the sources, -demand at the sinks, 0
    // elsewhere; a transport's sources may ship less than their supply.
    std::vector<double> balance(static_cast<std::size_t>(n), 0.0);
    if (transport) {
      double demand = 0;
      for (int j = nbSources; j < n; ++j) {
        balance[static_cast<std::size_t>(j)] = -pick(kAmounts);
        demand -= balance[static_cast<std::size_t>(j)];
      }
      for (int i = 0; i < nbSources; ++i) {
        balance[static_cast<std::size_t>(i)] = i + 1 < nbSources ? std::min(demand, pick(kAmounts)) : demand;
        demand -= balance[static_cast<std::size_t>(i)];
      }
      if (chance(50)) {  // supply limits with some room
        for (int i = 0; i < nbSources; ++i) balance[static_cast<std::size_t>(i)] += draw(0, 2);
      }
    } else {
      const int source = draw(0, n - 1);
      const int sink = (source + draw(1, n - 1)) % n;
      const double amount = pick(kAmounts);
      balance[static_cast<std::size_t>(source)] = amount;
      balance[static_cast<std::size_t>(sink)] = -amount;
    }
    for (int v = 0; v < n; ++v) {
      std::vector<MixedTerm> out;
      std::vector<MixedTerm> in;
      for (std::size_t a = 0; a < arcs.size(); ++a) {
        if (arcs[a].first == v) out.push_back({flows[a], 1});
        if (arcs[a].second == v) in.push_back({flows[a], 1});
      }
      if (out.empty() && in.empty()) continue;  // a node no arc reaches
      const double b = balance[static_cast<std::size_t>(v)];
      const bool source = transport && v < nbSources;
      const int op = source && in.empty() ? VN_OPERATOR_LEQ : VN_OPERATOR_EQ;
      if (out.empty()) {
        relation(op == VN_OPERATOR_LEQ ? VN_OPERATOR_GEQ : op, in, {}, -b);
      } else if (chance(50)) {
        relation(op, out, in, b);
      } else {
        std::vector<MixedTerm> terms = out;
        for (const MixedTerm& t : in) terms.push_back({t.index, -1});
        relation(op, terms, {}, b);
      }
    }
    cardinality();
  }

  void buildFacilities() {
    static constexpr double kCapacities[] = {2, 3, 4, 5, 2.5, 6};
    static constexpr double kCosts[] = {0.5, 1, 1.5, 2, 3, 4};
    static constexpr double kCharges[] = {1, 2, 3, 5, 7, 9};
    const int m = draw(2, 6);
    text_ << "# " << m << " facilities\n";
    std::vector<std::size_t> amounts;
    double total = 0;
    for (int j = 0; j < m; ++j) {
      const double cap = pick(kCapacities);
      const std::size_t x = addFloat(0, cap);
      amounts.push_back(x);
      total += cap;
      costs_.push_back({x, pick(kCosts)});
      switchOf(x, cap, pick(kCharges));
    }
    // Mostly a demand the facilities can meet, sometimes one they cannot.
    const auto demandOf = [&](double most) {
      const double share = chance(10) ? 1.1 : 0.25 * draw(1, 3);
      return std::round(most * share * 2) / 2;
    };
    std::vector<MixedTerm> all;
    for (const std::size_t x : amounts) all.push_back({x, 1});
    relation(chance(70) ? VN_OPERATOR_GEQ : VN_OPERATOR_EQ, all, {}, demandOf(total));
    if (m >= 3 && chance(40)) {
      std::vector<MixedTerm> some;
      double most = 0;
      for (std::size_t j = 0; j < amounts.size(); ++j) {
        if (some.size() < 2 || chance(40)) {
          some.push_back({amounts[j], 1});
          most += decisions()[amounts[j]].upper;
        }
      }
      relation(VN_OPERATOR_GEQ, some, {}, demandOf(most));
    }
    cardinality();
  }

  // 1 to 3 floats over wider ranges, 1 to 3 comparisons among them and the
  // floats already there, sometimes a boolean lifting a bound.
  void addFreeFloats() {
    static constexpr std::pair<double, double> kRanges[] = {{-3, 5.5}, {0, 4}, {-2, 2}, {1, 7.5}, {-1.5, 3}};
    static constexpr double kCoefficients[] = {1, 1, 2, -1, 0.5, 3};
    static constexpr double kCosts[] = {-2, -1, 0.5, 1, 3};
    static constexpr double kLimits[] = {7.5, 2, 4, -1, 0.5, 3};
    std::vector<std::size_t> earlier;
    for (std::size_t i = 0; i < decisions().size(); ++i) {
      if (!decisions()[i].boolean) earlier.push_back(i);
    }
    std::vector<std::size_t> free;
    for (int k = draw(1, 3); k > 0; --k) {
      const auto& [lower, upper] = kRanges[draw(0, static_cast<int>(std::size(kRanges)) - 1)];
      free.push_back(addFloat(lower, upper));
      costs_.push_back({free.back(), pick(kCosts)});
    }
    std::vector<std::size_t> floats = earlier;
    floats.insert(floats.end(), free.begin(), free.end());
    const auto anyFloat = [&] { return floats[static_cast<std::size_t>(draw(0, static_cast<int>(floats.size()) - 1))]; };
    const auto anyFree = [&] { return free[static_cast<std::size_t>(draw(0, static_cast<int>(free.size()) - 1))]; };
    for (int k = draw(1, 3); k > 0; --k) {
      const std::size_t f = anyFree();
      const std::size_t g = anyFloat();
      switch (draw(0, 3)) {
        case 0:  // f + c g <= limit
          if (f == g) {
            relation(VN_OPERATOR_LEQ, {{f, 1}}, {}, pick(kLimits));
          } else {
            relation(VN_OPERATOR_LEQ, {{f, 1}, {g, pick(kCoefficients)}}, {}, pick(kLimits));
          }
          break;
        case 1:  // f >= g - c
          if (f != g) relation(VN_OPERATOR_GEQ, {{f, 1}}, {{g, 1}}, -static_cast<double>(draw(0, 2)));
          break;
        case 2:  // f <= a + k b: a boolean lifts the bound
          if (roomForBoolean()) {
            const std::size_t b = addBoolean();
            relation(VN_OPERATOR_LEQ, {{f, 1}}, {{b, static_cast<double>(draw(1, 4))}}, pick(kLimits) - 2);
            costs_.push_back({b, static_cast<double>(draw(1, 3))});
            break;
          }
          [[fallthrough]];
        default:  // c f + g = limit, over two floats
          if (f != g) relation(VN_OPERATOR_EQ, {{f, pick(kCoefficients)}, {g, 1}}, {}, pick(kLimits));
          break;
      }
    }
  }

  std::mt19937 random_;
  std::vector<MixedTerm> costs_;
  std::vector<std::size_t> switches_;  // the booleans switching floats
};

}  // namespace vorlan::test::soundness
