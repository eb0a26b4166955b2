// Oracle of the floats-repair LP: on seeded random linear mixed models, with
// the combinatorial decisions fixed at random, the LP loaded from the
// model's matrix (with the values the Dag computes) must have the optimum
// of the original model's LP written directly with those values fixed,
// and every LP solution it calls feasible must satisfy every constraint
// once written into the Dag.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "core/RandomGenerator.h"
#include "localsearch/floatsrepair/FloatsRepairLpModel.h"
#include "localsearch/floatsrepair/LpModelFixture.h"
#include "localsearch/kernel/dag/Dag.h"

namespace vorlan {
namespace lp_model_oracle_test {

using namespace testing_floatsrepair_lp;
using mipsolver::BoundKind;
using mipsolver::MipSolver;
using mipsolver::SolveStatus;

// Collection: the sum over the values e of the set S of table[e] + x_e.
enum class TermKind { Float, Switched, Scaled, Integer, Boolean, Collection };

// The meaning of a, b and c depends on kind, and a Collection term reads none of them. For
// example, {Scaled, 2, 1, 0, 3, 1} stands for 2 * b1 * (x0 + x3 + 1).
struct Term {
  TermKind kind;
  double coefficient;
  int a = 0;  // the float, switched float, integer or boolean; the boolean of a scaled term
  int b = 0;  // the two floats of a scaled term b_a * (x_b + x_c + constant)
  int c = 0;
  double constant = 0;
};

// The sum of the terms plus constant, compared with a right-hand side. The generator fills both
// rhsInteger and rhs, and rhsIsInteger decides which one is read.
struct RowSpec {
  std::vector<Term> terms;
  double constant = 0;
  NodeKind comparison = kind::kDoubleLeq;
  bool rhsIsInteger = false;
  int rhsInteger = 0;
  double rhs = 0;
};

// factor * x compared with an integer decision.
struct BoundSpec {
  int x;
  double factor;
  NodeKind comparison;
  // When false the integer stands on the left, as in n <= factor * x, which bounds the float from
  // the other side.
  bool floatFirst;
  int integer;
};

// A switched float enters rows and objective only multiplied by its boolean. Scaled terms, bounds
// and the set draw on plain floats, for which boolean is not read.
struct FloatSpec {
  double lo, hi;
  bool switched;
  int boolean;  // the factor of a switched float
};

// The single description from which buildKernel and solveDirect each derive their own form of the
// problem. Plain floats come before switched ones in floats, so a value e of the set is at once an
// index into table and the index of the float x_e.
struct OracleModel {
  int nbBooleans = 0;
  int nbIntegers = 0;
  std::vector<FloatSpec> floats;
  std::vector<RowSpec> rows;
  std::vector<BoundSpec> bounds;
  std::vector<Term> objective;
  bool hasSet = false;
  std::vector<double> table;  // one value per plain float, the set's domain
};

const char* comparisonText(NodeKind k) {
  switch (k) {
    case kind::kDoubleLeq: return "<=";
    case kind::kDoubleGeq: return ">=";
    default: return "==";
  }
}

std::string termText(const Term& t) {
  std::ostringstream os;
  os << t.coefficient << "*";
  switch (t.kind) {
    case TermKind::Float: os << "x" << t.a; break;
    case TermKind::Switched: os << "(switched x" << t.a << ")"; break;
    case TermKind::Scaled: os << "b" << t.a << "*(x" << t.b << " + x" << t.c << " + " << t.constant << ")"; break;
    case TermKind::Integer: os << "n" << t.a; break;
    case TermKind::Boolean: os << "b" << t.a; break;
    case TermKind::Collection: os << "sum(e in S: table[e] + x_e)"; break;
  }
  return os.str();
}

// Printed with a failure, so it has to hold enough to rebuild the instance by hand.
std::string describe(const OracleModel& m) {
  std::ostringstream os;
  os << m.nbBooleans << " booleans, " << m.nbIntegers << " integers in [0, 3]\n";
  if (m.hasSet) {
    os << "S a set over the plain floats' indices, table";
    for (double v : m.table) os << " " << v;
    os << "\n";
  }
  for (std::size_t j = 0; j < m.floats.size(); ++j) {
    const FloatSpec& f = m.floats[j];
    os << "x" << j << " in [" << f.lo << ", " << f.hi << "]";
    if (f.switched) os << " switched by b" << f.boolean;
    os << "\n";
  }
  for (const RowSpec& r : m.rows) {
    // Each term ends with a plus sign because the row's constant follows the last one.
    for (const Term& t : r.terms) os << termText(t) << " + ";
    os << r.constant << " " << comparisonText(r.comparison) << " ";
    if (r.rhsIsInteger) {
      os << "n" << r.rhsInteger << "\n";
    } else {
      os << r.rhs << "\n";
    }
  }
  for (const BoundSpec& b : m.bounds) {
    if (b.floatFirst) {
      os << b.factor << "*x" << b.x << " " << comparisonText(b.comparison) << " n" << b.integer << "\n";
    } else {
      os << "n" << b.integer << " " << comparisonText(b.comparison) << " " << b.factor << "*x" << b.x << "\n";
    }
  }
  os << "minimize";
  for (const Term& t : m.objective) os << " + " << termText(t);
  return os.str();
}

// One random stream feeds the whole sequence of models, so adding, removing or reordering a draw
// changes the models that follow. Draws inside braces keep a fixed order, since braced
// initializers are evaluated from left to right.
class OracleGenerator {
public:
  explicit OracleGenerator(std::uint32_t seed) : random_(seed) {}

  OracleModel next() {
    OracleModel m;
    // As below(n) yields 0 to n - 1, a model has 2 or 3 booleans, 1 or 2 integers, 2 to 4 plain
    // floats and up to 2 switched ones.
    m.nbBooleans = 2 + static_cast<int>(random_.below(2));
    m.nbIntegers = 1 + static_cast<int>(random_.below(2));
    const int nbPlain = 2 + static_cast<int>(random_.below(3));
    const int nbSwitched = static_cast<int>(random_.below(3));
    static constexpr double kLows[] = {-3, 0, 1};
    static constexpr double kHighs[] = {4, 8};
    for (int j = 0; j < nbPlain; ++j) {
      m.floats.push_back({kLows[random_.below(3)], kHighs[random_.below(2)], false, 0});
    }
    for (int j = 0; j < nbSwitched; ++j) {
      // The lower bound is -2 or 0, so the range contains 0, the value of the product when the
      // boolean is 0. A plain float may start at 1 instead.
      m.floats.push_back({random_.below(2) == 0 ? -2.0 : 0.0, kHighs[random_.below(2)], true, boolean(m)});
    }
    // row and pick read these two lists, so they must describe the current model before the first
    // row is drawn.
    plain_.clear();
    switched_.clear();
    for (int j = 0; j < static_cast<int>(m.floats.size()); ++j) (m.floats[j].switched ? switched_ : plain_).push_back(j);
    m.hasSet = random_.below(2) == 1;
    static constexpr double kTable[] = {-1, 0, 1.5, 2};
    if (m.hasSet) {
      for (int j = 0; j < nbPlain; ++j) m.table.push_back(kTable[random_.below(4)]);
    }

    const int nbRows = 1 + static_cast<int>(random_.below(3));
    for (int r = 0; r < nbRows; ++r) m.rows.push_back(row(m));
    const int nbBounds = static_cast<int>(random_.below(3));
    static constexpr double kFactors[] = {1, 2, -2, 0.5};
    static constexpr NodeKind kComparisons[] = {kind::kDoubleLeq, kind::kDoubleGeq, kind::kDoubleEq};
    for (int i = 0; i < nbBounds; ++i) {
      // The inner draw admits equality one time in four, and then it is one of three choices, so
      // about one bound in twelve is an equality. The others are split between the two
      // inequalities.
      m.bounds.push_back({pick(plain_), kFactors[random_.below(4)], kComparisons[random_.below(random_.below(4) == 0 ? 3 : 2)],
                          random_.below(2) == 0, static_cast<int>(random_.below(static_cast<std::uint32_t>(m.nbIntegers)))});
    }
    for (int j : plain_) m.objective.push_back({TermKind::Float, coefficient(), j});
    for (int j : switched_) m.objective.push_back({TermKind::Switched, coefficient(), j});
    // An integer decision is a constant once its value is fixed, so the optimum can match only if
    // constants are counted on both sides.
    m.objective.push_back({TermKind::Integer, 1, static_cast<int>(random_.below(static_cast<std::uint32_t>(m.nbIntegers)))});
    return m;
  }

private:
  // Needs a non-empty list. The calls pass plain_, which has at least two floats.
  int pick(const std::vector<int>& from) { return from[random_.below(static_cast<std::uint32_t>(from.size()))]; }
  int boolean(const OracleModel& m) { return static_cast<int>(random_.below(static_cast<std::uint32_t>(m.nbBooleans))); }
  double coefficient() {
    static constexpr double kCoefficients[] = {1, -1, 2, -3, 0.5};
    return kCoefficients[random_.below(5)];
  }

  RowSpec row(const OracleModel& m) {
    RowSpec r;
    // One float-dependent term at least, each float and switched float once.
    std::vector<int> floatsLeft = plain_;
    std::vector<int> switchedLeft = switched_;
    const int nbTerms = 1 + static_cast<int>(random_.below(4));
    bool floatDependent = false;
    bool collection = false;
    // Goes on past nbTerms until a term depends on a float. Until then no plain float has been
    // taken, so cases 0 and 1 can still supply one and the loop cannot get stuck.
    for (int t = 0; t < nbTerms || !floatDependent; ++t) {
      if (m.hasSet && !collection && random_.below(4) == 0) {
        r.terms.push_back({TermKind::Collection, coefficient()});
        collection = floatDependent = true;
        continue;
      }
      switch (random_.below(5)) {
        case 0: case 1:
          // This leaves the switch, not the loop: the turn is used up and no term is added.
          if (floatsLeft.empty()) break;
          r.terms.push_back({TermKind::Float, coefficient(), take(floatsLeft)});
          floatDependent = true;
          break;
        case 2:
          if (switchedLeft.empty()) break;
          r.terms.push_back({TermKind::Switched, coefficient(), take(switchedLeft)});
          floatDependent = true;
          break;
        case 3:
          r.terms.push_back({TermKind::Scaled, coefficient(), boolean(m), pick(plain_), pick(plain_),
                             static_cast<double>(random_.below(3))});
          // Both picks may return the same float, which gives b * (2x + constant) with a constant
          // from 1 to 3 instead of 0 to 2.
          if (r.terms.back().b == r.terms.back().c) r.terms.back().constant += 1;
          floatDependent = true;
          break;
        default:
          r.terms.push_back(random_.below(2) == 0
                                ? Term{TermKind::Integer, coefficient(), static_cast<int>(random_.below(static_cast<std::uint32_t>(m.nbIntegers)))}
                                : Term{TermKind::Boolean, coefficient(), boolean(m)});
          break;
      }
    }
    r.constant = static_cast<double>(random_.below(3)) - 1;
    static constexpr NodeKind kComparisons[] = {kind::kDoubleLeq, kind::kDoubleGeq, kind::kDoubleEq};
    r.comparison = kComparisons[random_.below(3)];
    r.rhsIsInteger = random_.below(3) == 0;
    r.rhsInteger = static_cast<int>(random_.below(static_cast<std::uint32_t>(m.nbIntegers)));
    // The right-hand side ranges from -4 to 8 and the row's constant from -1 to 1.
    r.rhs = static_cast<double>(random_.below(13)) - 4;
    return r;
  }

  // Draws without replacement, which keeps a float from appearing twice as a Float term of one
  // row. It may still occur in a scaled term there, since those pick from the full list.
  int take(std::vector<int>& from) {
    const std::uint32_t i = random_.below(static_cast<std::uint32_t>(from.size()));
    const int v = from[i];
    from.erase(from.begin() + i);
    return v;
  }

  RandomGenerator random_;
  std::vector<int> plain_, switched_;
};

// The kernel model of an oracle model and the nodes of its decisions.
struct OracleKernel {
  std::unique_ptr<KernelDag> kernel;
  // Positions match the description: floats[j] is the node of x_j.
  std::vector<NodeIndex> booleans, integers, floats;
  NodeIndex set = 0;  // when the model has one
};

// Creates the decisions first, then the expressions over them, then constraints and objective,
// because a node can be named as a child only once it exists.
OracleKernel buildKernel(const OracleModel& m) {
  OracleKernel out;
  KernelSketch k;
  for (int i = 0; i < m.nbBooleans; ++i) out.booleans.push_back(k.boolean());
  for (int i = 0; i < m.nbIntegers; ++i) out.integers.push_back(k.integer(0, 3));
  for (const FloatSpec& f : m.floats) out.floats.push_back(k.real(f.lo, f.hi));
  // Stays 0 without a set; the generator then draws no Collection term, so it is not used as a
  // node.
  NodeIndex collectionSum = 0;
  if (m.hasSet) {
    std::vector<NodeIndex> plain;
    for (std::size_t j = 0; j < m.table.size(); ++j) plain.push_back(out.floats[j]);
    out.set = k.set(static_cast<std::uint32_t>(m.table.size()));
    const NodeIndex table = k.add(kind::kConstArray, kDbl, -1, 2, {}, m.table);
    // The bounds -3 and 8 enclose the range of any plain float the generator draws, as -1 and 2
    // enclose the table's values.
    const NodeIndex xs = k.add(kind::kArray, kDbl, -3, 8, plain);
    const NodeIndex i = k.add(kind::kFunArg, kInt, 0, static_cast<double>(m.table.size()));
    // The function maps i to table[i] + x_i and the sum applies it to the set's members: S = {0,
    // 2} gives table[0] + x0 + table[2] + x2.
    const NodeIndex body = k.sum({k.add(kind::kAt, kDbl, -1, 2, {table, i}), k.add(kind::kAt, kDbl, -3, 8, {xs, i})});
    const NodeIndex f = k.add(kind::kFunction, kDbl, -kInf, kInf, {i, body});
    collectionSum = k.add(kind::kFunSum, kDbl, -kInf, kInf, {out.set, f});
  }
  // One product per switched float, shared by the rows and the objective that mention it.
  std::map<int, NodeIndex> switchedProducts;
  for (int j = 0; j < static_cast<int>(m.floats.size()); ++j) {
    if (m.floats[j].switched) {
      switchedProducts[j] = k.product({out.booleans[static_cast<std::size_t>(m.floats[j].boolean)], out.floats[static_cast<std::size_t>(j)]});
    }
  }
  auto termNode = [&](const Term& t) -> NodeIndex {
    switch (t.kind) {
      case TermKind::Float: return out.floats[static_cast<std::size_t>(t.a)];
      case TermKind::Switched: return switchedProducts.at(t.a);
      case TermKind::Scaled: {
        const NodeIndex inner = k.sum({out.floats[static_cast<std::size_t>(t.b)], out.floats[static_cast<std::size_t>(t.c)]}, t.constant);
        return k.product({out.booleans[static_cast<std::size_t>(t.a)], inner});
      }
      case TermKind::Integer: return out.integers[static_cast<std::size_t>(t.a)];
      case TermKind::Boolean: return out.booleans[static_cast<std::size_t>(t.a)];
      case TermKind::Collection: return collectionSum;
    }
    return 0;
  };
  // Terms on one node add up: a scalar sum lists each child once.
  auto weightedSum = [&](const std::vector<Term>& terms, double constant) {
    std::map<NodeIndex, double> weights;
    for (const Term& t : terms) weights[termNode(t)] += t.coefficient;
    std::vector<NodeIndex> children;
    std::vector<double> coefficients;
    // Weights that cancel are kept: b0 drawn with 1 and with -1 stays a child with coefficient 0.
    for (const auto& [node, w] : weights) {
      children.push_back(node);
      coefficients.push_back(w);
    }
    return k.scalarSum(children, coefficients, constant);
  };
  for (const RowSpec& r : m.rows) {
    const NodeIndex lhs = weightedSum(r.terms, r.constant);
    const NodeIndex rhs = r.rhsIsInteger ? out.integers[static_cast<std::size_t>(r.rhsInteger)] : k.constant(r.rhs);
    k.constraint(r.comparison, lhs, rhs);
  }
  for (const BoundSpec& b : m.bounds) {
    const NodeIndex x = out.floats[static_cast<std::size_t>(b.x)];
    // With factor 1 the comparison reads the float directly; other factors put a one-child product
    // between them.
    const NodeIndex operand = b.factor == 1 ? x : k.product({x}, b.factor);
    const NodeIndex n = out.integers[static_cast<std::size_t>(b.integer)];
    b.floatFirst ? k.constraint(b.comparison, operand, n) : k.constraint(b.comparison, n, operand);
  }
  k.objective(weightedSum(m.objective, 0));
  out.kernel = k.build();
  return out;
}

// The fixed combinatorial values of one draw.
struct Assignment {
  // Indexed like the decisions of the model. Booleans are 0 or 1 and integers 0 to 3, held as
  // doubles because they go straight into the arithmetic.
  std::vector<double> booleans, integers;
  std::set<std::uint32_t> members;  // of the set S
};

// The optimum means something only when feasible is true.
struct DirectResult {
  bool feasible = false;
  double optimum = 0;  // with the constants of the objective
};

// Moves the constant to the right-hand side and adds what is left as a row. A row without
// variables is decided on the spot: 2 * b * x + 1 <= -1 with b = 0 becomes 0 <= -2 and sets
// trivialViolation. The flag is never reset here, so it gathers the outcome of several calls and
// must start false.
void addDirectRow(MipSolver& s, const std::map<int, double>& weights, double constant, NodeKind comparison,
                  double rhs, bool& trivialViolation) {
  std::vector<std::int32_t> columns;
  std::vector<double> values;
  for (const auto& [j, w] : weights) {
    // An exact comparison is enough: coefficients are multiples of 0.5 and booleans are 0 or 1, so
    // sums that cancel give exactly 0.
    if (w == 0) continue;
    columns.push_back(j);
    values.push_back(w);
  }
  const double bound = rhs - constant;
  if (columns.empty()) {
    const bool holds = comparison == kind::kDoubleLeq   ? 0 <= bound + 1e-9
                       : comparison == kind::kDoubleGeq ? 0 >= bound - 1e-9
                                                        : std::abs(bound) <= 1e-9;
    if (!holds) trivialViolation = true;
    return;
  }
  const BoundKind kindOfRow = comparison == kind::kDoubleLeq   ? BoundKind::Upper
                              : comparison == kind::kDoubleGeq ? BoundKind::Lower
                                                               : BoundKind::Fixed;
  s.addConstraint(static_cast<std::int32_t>(columns.size()), columns.data(), values.data(), kindOfRow, bound, bound);
}

// The original model's LP over the floats with the combinatorial values
// substituted, written straight from the description.
DirectResult solveDirect(const OracleModel& m, const Assignment& a) {
  MipSolver s;
  const auto nbFloats = static_cast<std::int32_t>(m.floats.size());
  // Column j is float j, which lets the keys of the weight maps serve as column indices.
  s.addVariables(nbFloats);
  for (std::int32_t j = 0; j < nbFloats; ++j) {
    s.setVariableLower(j, m.floats[static_cast<std::size_t>(j)].lo);
    s.setVariableUpper(j, m.floats[static_cast<std::size_t>(j)].hi);
    s.setVariableKind(j, BoundKind::Ranged);
  }
  // Adds the terms to the weights and constant passed in, with the combinatorial values
  // substituted. With b1 = 1, 2 * b1 * (x0 + x3 + 1) adds 2 to x0, to x3 and to the constant; with
  // b1 = 0 it leaves zero weights, which addDirectRow drops.
  auto linear = [&](const std::vector<Term>& terms, std::map<int, double>& weights, double& constant) {
    for (const Term& t : terms) {
      switch (t.kind) {
        case TermKind::Float: weights[t.a] += t.coefficient; break;
        case TermKind::Switched:
          weights[t.a] += t.coefficient * a.booleans[static_cast<std::size_t>(m.floats[static_cast<std::size_t>(t.a)].boolean)];
          break;
        case TermKind::Scaled: {
          const double bv = a.booleans[static_cast<std::size_t>(t.a)];
          // Accumulating matters when b equals c: the float then receives the coefficient twice.
          weights[t.b] += t.coefficient * bv;
          weights[t.c] += t.coefficient * bv;
          constant += t.coefficient * bv * t.constant;
          break;
        }
        case TermKind::Integer: constant += t.coefficient * a.integers[static_cast<std::size_t>(t.a)]; break;
        case TermKind::Boolean: constant += t.coefficient * a.booleans[static_cast<std::size_t>(t.a)]; break;
        case TermKind::Collection:
          for (std::uint32_t e : a.members) {
            weights[static_cast<int>(e)] += t.coefficient;
            constant += t.coefficient * m.table[e];
          }
          break;
      }
    }
  };
  bool trivialViolation = false;
  for (const RowSpec& r : m.rows) {
    std::map<int, double> weights;
    double constant = r.constant;
    linear(r.terms, weights, constant);
    const double rhs = r.rhsIsInteger ? a.integers[static_cast<std::size_t>(r.rhsInteger)] : r.rhs;
    addDirectRow(s, weights, constant, r.comparison, rhs, trivialViolation);
  }
  for (const BoundSpec& b : m.bounds) {
    const double n = a.integers[static_cast<std::size_t>(b.integer)];
    NodeKind comparison = b.comparison;
    // With the integer on the left, n <= factor * x is the same as factor * x >= n, so the two
    // inequalities swap. Equality reads the same both ways.
    if (!b.floatFirst && comparison != kind::kDoubleEq) {
      comparison = comparison == kind::kDoubleLeq ? kind::kDoubleGeq : kind::kDoubleLeq;
    }
    addDirectRow(s, {{b.x, b.factor}}, 0, comparison, n, trivialViolation);
  }
  DirectResult result;
  // Rows without variables were not given to the solver, so it could report an optimum although
  // one of them is violated.
  if (trivialViolation) return result;
  std::map<int, double> weights;
  double constant = 0;
  linear(m.objective, weights, constant);
  for (const auto& [j, w] : weights) s.setObjectiveCoefficient(j, w);
  s.Optimize();
  // The floats all have finite bounds, so the LP cannot be unbounded, and a missing optimum is
  // taken as infeasibility.
  if (s.getStatus() != SolveStatus::Optimal) return result;
  result.feasible = true;
  // The solver sees the float terms alone, so the value of the fixed integer is added back.
  result.optimum = s.getObjectiveValue() + constant;
  return result;
}

// The tolerance grows with the operands: around 1000 it is about 0.001. Strict comparisons are
// treated like the non-strict ones, since a solution may lie on the boundary.
bool comparisonHolds(NodeKind k, double a, double b) {
  const double tolerance = 1e-6 * (1 + std::max(std::abs(a), std::abs(b)));
  switch (k) {
    case kind::kDoubleLeq: case kind::kDoubleLt: return a <= b + tolerance;
    case kind::kDoubleGeq: case kind::kDoubleGt: return a >= b - tolerance;
    default: return std::abs(a - b) <= tolerance;
  }
}

// Writes the floats of an LP solution into the Dag and checks every
// constraint and float bound; returns the objective's value.
double checkInDag(const OracleModel& m, const OracleKernel& k, const FloatsRepairLpModel& model, const Assignment& a,
                  const MipSolver& solver, const std::string& where) {
  // A new Dag for each check, so no value of an earlier solution carries over.
  Dag dag(*k.kernel, nullptr, DagSettings{});
  for (std::size_t i = 0; i < k.booleans.size(); ++i) dag.setScalarValue(k.booleans[i], a.booleans[i]);
  for (std::size_t i = 0; i < k.integers.size(); ++i) dag.setScalarValue(k.integers[i], a.integers[i]);
  for (std::uint32_t e : a.members) dag.addSetElement(k.set, e);
  for (const auto& [column, node] : model.floatColumnPairs) {
    const double v = solver.getVariableValue(column);
    EXPECT_GE(v, k.kernel->minBound[node] - 1e-9) << where;
    EXPECT_LE(v, k.kernel->maxBound[node] + 1e-9) << where;
    // The value may exceed a bound by rounding, which the two checks above limit to 1e-9. Clamping
    // then puts a value inside the float's domain into the Dag.
    dag.setScalarValue(node, std::clamp(v, k.kernel->minBound[node], k.kernel->maxBound[node]));
  }
  dag.commit();
  // The constraints are evaluated through the Dag's own node values, not the LP rows, so a wrongly
  // built matrix shows up here even if the LP calls its solution feasible.
  for (NodeIndex c : k.kernel->constraints) {
    const NodeIndex lhs = k.kernel->child(c, 0), rhs = k.kernel->child(c, 1);
    EXPECT_TRUE(comparisonHolds(k.kernel->kind[c], dag.value(lhs), dag.value(rhs)))
        << where << "\nconstraint n" << c << ": " << dag.value(lhs) << " " << comparisonText(k.kernel->kind[c]) << " "
        << dag.value(rhs);
  }
  (void)m;
  return dag.value(k.kernel->objectives[0]);
}

// Builds one LP model per instance and loads it for four draws of combinatorial values, so the
// same model must serve different values. Each draw compares feasibility first and the optimum
// only when there is one.
TEST(FloatsRepairLpModelOracleTest, LpOptimumEqualsTheDirectLpWithCombinatorialValuesFixed) {
  OracleGenerator generator(20261228);
  // The assignments have their own stream, so the sequence of models does not depend on how many
  // values are drawn.
  RandomGenerator draws(77);
  int feasibleDraws = 0, infeasibleDraws = 0;
  for (int instance = 0; instance < 250; ++instance) {
    const OracleModel m = generator.next();
    const OracleKernel k = buildKernel(m);
    FloatsRepairParameters parameters;
    // With this off the linear solver is expected, and the assertions below confirm it before
    // anything is solved.
    parameters.nlpEnabled = false;
    const FloatsRepairLpModel model(*k.kernel, parameters);
    const std::string text = "instance " + std::to_string(instance) + "\n" + describe(m);
    ASSERT_EQ(model.status, FloatsRepairActivation::Activated) << text << "\n" << model.report();
    ASSERT_EQ(model.solverKind, FloatsRepairSolverKind::Linear) << text;
    ASSERT_EQ(model.nbCompleteObjectives, 1) << text;
    for (int draw = 0; draw < 4; ++draw) {
      Assignment a;
      for (int i = 0; i < m.nbBooleans; ++i) a.booleans.push_back(static_cast<double>(draws.below(2)));
      for (int i = 0; i < m.nbIntegers; ++i) a.integers.push_back(static_cast<double>(draws.below(4)));
      for (std::size_t e = 0; e < m.table.size(); ++e) {
        if (draws.below(2) == 1) a.members.insert(static_cast<std::uint32_t>(e));
      }
      std::ostringstream values;
      for (std::size_t i = 0; i < a.booleans.size(); ++i) values << " b" << i << "=" << a.booleans[i];
      for (std::size_t i = 0; i < a.integers.size(); ++i) values << " n" << i << "=" << a.integers[i];
      if (m.hasSet) {
        values << " S={";
        for (std::uint32_t e : a.members) values << " " << e;
        values << " }";
      }
      const std::string where = text + "\nvalues:" + values.str();

      const DirectResult direct = solveDirect(m, a);
      // Holds the combinatorial values alone. The floats are not written, as finding them is the
      // task of the LP.
      Dag dag(*k.kernel, nullptr, DagSettings{});
      for (std::size_t i = 0; i < k.booleans.size(); ++i) dag.setScalarValue(k.booleans[i], a.booleans[i]);
      for (std::size_t i = 0; i < k.integers.size(); ++i) dag.setScalarValue(k.integers[i], a.integers[i]);
      for (std::uint32_t e : a.members) dag.addSetElement(k.set, e);
      dag.commit();
      DagLoadValues loadValues(dag);
      loadValues.setMatrix(*model.lp);
      // The set's members are handed over separately from the matrix.
      if (m.hasSet) loadValues.contents[k.set] = a.members;

      // First the violations alone, as a repair starts.
      MipSolver solver;
      loadLp(model, loadValues, solver);
      // With weight 1 on each violation column the solver minimizes the total violation. The
      // constraints can be met exactly when that total is 0, taken here as at most 1e-7.
      for (std::int32_t v : model.lp->violationColumns) solver.setObjectiveCoefficient(v, 1);
      solver.Optimize();
      const bool repairFeasible = solver.getStatus() == SolveStatus::Optimal && solver.getObjectiveValue() <= 1e-7;
      ASSERT_EQ(repairFeasible, direct.feasible) << where;
      // Without a feasible point there is no optimum to compare, so the second solve is skipped.
      if (!direct.feasible) {
        ++infeasibleDraws;
        continue;
      }
      ++feasibleDraws;
      checkInDag(m, k, model, a, solver, where + "\n(violations minimized)");

      // Then the objective with the rows held exactly.
      forbidViolations(model, solver);
      // The same solver goes on with the rows it has loaded, so the weights of the first solve are
      // taken back before those of the objective are set.
      for (std::int32_t v : model.lp->violationColumns) solver.setObjectiveCoefficient(v, 0);
      for (const auto& [column, weight] : model.lp->objectiveCoefficients.at(0)) {
        solver.setObjectiveCoefficient(column, weight);
      }
      solver.Optimize();
      // The first solve has already found a point without violations, so this one must reach an
      // optimum.
      ASSERT_EQ(solver.getStatus(), SolveStatus::Optimal) << where;
      // The value is read from the Dag, which includes the constant part: with x0 = -2 and n0 = 3,
      // an objective x0 + n0 gives 1 there, as it does in the direct result.
      const double objective = checkInDag(m, k, model, a, solver, where + "\n(objective minimized)");
      EXPECT_NEAR(objective, direct.optimum, 1e-6 * (1 + std::abs(direct.optimum))) << where;
    }
  }
  // Both outcomes occur often enough for the comparison to mean something.
  EXPECT_GT(feasibleDraws, 200);
  // A full run makes 250 * 4 = 1000 draws, and the two counters share them.
  EXPECT_GT(infeasibleDraws, 100);
}

}  // namespace lp_model_oracle_test
}  // namespace vorlan
