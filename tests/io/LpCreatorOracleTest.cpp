// Random programs recorded into LpLsCreator, built, and evaluated at random
// points by the model's own evaluator, against the same program computed
// directly from what was recorded: every row's activity and every
// comparison (ranges and indicators included), the objective, the bounds of
// every decision and the value of every general constraint's function.
//
// Coefficients and point coordinates are dyadic and small, so the sums are
// exact in any order and the comparisons are compared exactly; only the
// transcendental functions get a relative tolerance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "io/DocumentTestSolver.h"
#include "io/LpCreator.h"
#include "model/BModel.h"
#include "model/BSolution.h"

namespace vorlan {
namespace lp_creator_oracle_test {

// Stands for no bound on a free result variable, and for no constant in Min (as plus infinity) and
// Max (as minus infinity), where it leaves the minimum or maximum of the operands unchanged.
constexpr double kInf = std::numeric_limits<double>::infinity();

// One product of a sum. Both x and y index Program::variables; a negative y marks a linear term,
// which sumOf and describe test with y >= 0.
struct Term {
  double coefficient;
  std::int32_t x;
  std::int32_t y = -1;  // quadratic when set
};

struct Variable {
  std::int32_t type;
  double lower;
  double upper;
};

// One constraint as drawn. comparisons reads sense 0 as equality, 1 as at least and 2 as at most;
// rows of sense lpsense::kFree are left out before it is called. The sign of range matters only
// for sense 0, and range and indicator count only when their flags are set.
struct Row {
  std::int32_t sense;
  double rhs;
  bool ranged;
  double range;
  bool indicated;
  LpIndicator indicator;
  std::vector<Term> linear;
  std::vector<Term> quadratic;
};

// The general constraints the oracle draws; the result is a free variable.
enum class Form { Min, Max, Or, And, Norm0, Norm1, Norm2, NormInf, Abs, Pwl, Poly, Pow, Exp, Expa, Log, Loga,
                  Logistic, Sin, Cos, Tan };
// Indexed by the numeric value of Form, so the two lists must keep the same order. That order also
// carries meaning elsewhere: the forms up to NormInf take operand lists, and the test expects the
// built constraints sorted by it.
const char* const kFormNames[] = {"min", "max", "or", "and", "norm0", "norm1", "norm2", "norminf", "abs", "pwl",
                                  "poly", "pow", "exp", "expa", "log", "loga", "logistic", "sin", "cos", "tan"};

// One constraint of the kind result = function(operands). Pwl pairs xs with ys as breakpoints,
// while Poly leaves xs empty and pairs ys, as coefficients, with powers.
struct General {
  Form form;
  std::vector<std::int32_t> operands;  // the argument first for one-argument forms
  std::int32_t result;
  // Unbounded for a Min or Max without a constant, and 0 for the forms that take no number.
  double number;  // the constant, exponent or base
  std::vector<double> xs, ys;
  std::vector<std::uint32_t> powers;
};

struct Program {
  std::vector<Variable> variables;
  std::vector<Row> rows;
  std::vector<Term> objectiveLinear;
  std::vector<Term> objectiveQuadratic;
  double objectiveConstant = 0;
  std::int32_t sense = 0;
  std::vector<General> generals;
};

// Seventeen significant digits identify a double exactly, so a printed failure can be replayed
// with the same values. The longest such text has 24 characters, which fits the buffer.
std::string number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// Writes the whole program as text for failure messages, with the v, r and g names that record
// gives to the model, so that a message can be matched with the built expressions.
std::string describe(const Program& p) {
  std::ostringstream out;
  for (std::size_t j = 0; j < p.variables.size(); ++j) {
    const Variable& v = p.variables[j];
    out << "v" << j << " type " << v.type << " [" << number(v.lower) << ", " << number(v.upper) << "]\n";
  }
  const auto terms = [&](const std::vector<Term>& ts) {
    for (const Term& t : ts) {
      out << " + " << number(t.coefficient) << " v" << t.x;
      if (t.y >= 0) out << " v" << t.y;
    }
  };
  for (std::size_t i = 0; i < p.rows.size(); ++i) {
    const Row& r = p.rows[i];
    out << "r" << i << " sense " << r.sense << " rhs " << number(r.rhs);
    if (r.ranged) out << " range " << number(r.range);
    if (r.indicated) out << " if v" << r.indicator.variable << " = " << r.indicator.value;
    out << ":";
    terms(r.linear);
    terms(r.quadratic);
    out << "\n";
  }
  out << (p.sense == 1 ? "maximize" : "minimize") << " " << number(p.objectiveConstant);
  terms(p.objectiveLinear);
  terms(p.objectiveQuadratic);
  out << "\n";
  for (std::size_t g = 0; g < p.generals.size(); ++g) {
    const General& gc = p.generals[g];
    out << "g" << g << ": v" << gc.result << " = " << kFormNames[static_cast<int>(gc.form)] << "(";
    for (const std::int32_t x : gc.operands) out << " v" << x;
    out << " ; " << number(gc.number);
    // Only Pwl fills xs and only Poly fills powers, so at most one of these two loops prints
    // anything for a given constraint.
    for (std::size_t k = 0; k < gc.xs.size(); ++k) out << " (" << number(gc.xs[k]) << "," << number(gc.ys[k]) << ")";
    for (std::size_t k = 0; k < gc.powers.size(); ++k) out << " " << number(gc.ys[k]) << "^" << gc.powers[k];
    out << ")\n";
  }
  return out.str();
}

// Draws the programs and the points; one generator per seed.
class Generator {
public:
  // The program and then its points come from one sequence of draws, so adding, removing or
  // reordering a draw changes everything that follows it for the same seed.
  explicit Generator(std::uint32_t seed) : random_(seed) {}

  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
  // A multiple of 1/8 in [lo, hi], both multiples of 1/8.
  double eighth(double lo, double hi) {
    // Draws whole eighths and divides, which is exact in binary: eighth(0.125, 3) picks an integer
    // from 1 to 24 and so returns 0.125 to 3.
    return uniform(static_cast<int>(lo * 8), static_cast<int>(hi * 8)) / 8.0;
  }
  // Coefficients from the cached range, beyond it, 0 and 1.
  double coefficient() {
    // Half of the draws fall to the default case, within -10 to 10; case 2 reaches -275 to 275.
    // All are multiples of 1/4, so with coordinates in eighths up to 4 a quadratic term is a
    // multiple of 1/256 no larger than 4400, and sums of a few such terms stay exact in a double.
    switch (uniform(0, 5)) {
      case 0: return 1.0;
      case 1: return 0.0;
      case 2: return uniform(-1100, 1100) / 4.0;  // some beyond 256 in absolute value
      default: return uniform(-40, 40) / 4.0;
    }
  }

  Program program() {
    Program p;
    // Fixed before the general constraints append their result variables. Terms and operands are
    // drawn below n, so no row, objective or general constraint ever reads a result.
    const int n = uniform(2, 6);
    for (int j = 0; j < n; ++j) {
      Variable v;
      v.type = std::vector<std::int32_t>{lpvar::kContinuous, lpvar::kInteger, lpvar::kBinary}[uniform(0, 2)];
      if (v.type == lpvar::kBinary) {
        v.lower = 0;
        v.upper = 1;
      } else {
        // The lower bound is at most 0 and the upper at least 0, so 0 is in every domain and an
        // integer variable keeps a whole value even with bounds such as -0.125 and 0.875. The
        // limits of -4 and 4 are also what the Pwl breakpoints must cover.
        v.lower = eighth(-4, 0);
        v.upper = eighth(0, 4);
      }
      p.variables.push_back(v);
    }
    std::vector<std::int32_t> binaries;
    for (int j = 0; j < n; ++j) {
      if (p.variables[j].type == lpvar::kBinary) binaries.push_back(j);
    }
    const auto terms = [&](int count, bool quadratic) {
      std::vector<Term> ts;
      for (int k = 0; k < count; ++k) {
        // Variables are drawn independently, so a sum may name one variable several times and a
        // quadratic term may be a square. The built model has to add such repeats up. The braces
        // also fix the order of the three draws from left to right.
        ts.push_back(Term{coefficient(), uniform(0, n - 1), quadratic ? uniform(0, n - 1) : -1});
      }
      return ts;
    };
    const int m = uniform(0, 6);
    for (int i = 0; i < m; ++i) {
      Row r;
      r.sense = uniform(0, 3);
      r.rhs = chance(0.2) ? 0.0 : coefficient();
      r.ranged = chance(0.4);
      // A ranged row may have range 0, which comparisons turns into a single equality whatever the
      // sense, and a negative range, whose meaning depends on the sense.
      r.range = r.ranged ? (chance(0.2) ? 0.0 : uniform(-40, 40) / 4.0) : 0.0;
      // Testing binaries first matters: the index draw below needs a non-empty list.
      r.indicated = !binaries.empty() && chance(0.3);
      r.indicator = LpIndicator{r.indicated ? binaries[uniform(0, static_cast<int>(binaries.size()) - 1)] : -1,
                                chance(0.5)};
      r.linear = terms(uniform(0, 4), false);
      r.quadratic = terms(chance(0.4) ? uniform(1, 3) : 0, true);
      p.rows.push_back(r);
    }
    p.objectiveLinear = terms(uniform(0, 4), false);
    p.objectiveQuadratic = terms(chance(0.4) ? uniform(1, 3) : 0, true);
    p.objectiveConstant = chance(0.5) ? coefficient() : 0.0;
    p.sense = uniform(0, 1);

    const int generals = uniform(0, 4);
    for (int g = 0; g < generals; ++g) {
      General gc;
      // The upper limit is the value of the last enumerator, Tan; a form added to the enum is
      // drawn only once this limit grows with it.
      gc.form = static_cast<Form>(uniform(0, 19));
      // Or and And take binary operands only, and drawing an index from an empty list would be the
      // invalid range 0 to -1, so such a draw becomes Abs.
      if ((gc.form == Form::Or || gc.form == Form::And) && binaries.empty()) gc.form = Form::Abs;
      gc.number = 0;
      const bool list = gc.form <= Form::NormInf;
      if (list) {
        // Min, Max and NormInf get at least one operand. The other list forms may get none, which
        // tests their empty results: 0 for Or, 1 for And, and for Norm0, Norm1 and Norm2 what the
        // constant alone gives.
        const int k = uniform(gc.form == Form::NormInf || gc.form <= Form::Max ? 1 : 0, 3);
        for (int i = 0; i < k; ++i) {
          gc.operands.push_back(gc.form == Form::Or || gc.form == Form::And
                                    ? binaries[uniform(0, static_cast<int>(binaries.size()) - 1)]
                                    : uniform(0, n - 1));
        }
      } else {
        // Exactly one argument, over its whole domain: Log and Loga also get 0 and negative
        // values, whose infinite and NaN results close compares.
        gc.operands.push_back(uniform(0, n - 1));
      }
      switch (gc.form) {
        case Form::Min: gc.number = chance(0.5) ? kInf : coefficient(); break;
        case Form::Max: gc.number = chance(0.5) ? -kInf : coefficient(); break;
        case Form::Norm0: gc.number = uniform(0, 2); break;
        case Form::Norm1:
        case Form::Norm2:
        case Form::NormInf: gc.number = chance(0.5) ? 0.0 : uniform(0, 40) / 4.0; break;
        // Whole exponents keep the power defined for negative arguments.
        case Form::Pow: gc.number = uniform(0, 3); break;
        // Bases from 0.25 to 3 are positive, so the power is defined for negative and fractional
        // arguments.
        case Form::Expa: gc.number = uniform(1, 12) / 4.0; break;
        // No base is 1, whose logarithm of 0 would be the divisor in generalValue; 0.5 covers a
        // base with a negative logarithm.
        case Form::Loga: gc.number = std::vector<double>{2, 10, 0.5, 3}[uniform(0, 3)]; break;
        case Form::Pwl: {
          // Breakpoints that cover every value of the argument, [-4, 4].
          double x = -4;
          gc.xs.push_back(x);
          gc.ys.push_back(coefficient());
          while (x < 4) {
            // The step is at least 1/8 and x is below 4 here, so the breakpoints strictly increase
            // and the loop ends at exactly 4. From 3.5 a step of 2 is clamped to 4. generalValue
            // divides by the gaps between breakpoints and relies on none being zero.
            x = std::min(4.0, x + eighth(0.125, 3));
            gc.xs.push_back(x);
            gc.ys.push_back(coefficient());
          }
          break;
        }
        case Form::Poly: {
          // With no terms the polynomial is 0. Powers may repeat, and power 0 adds a constant.
          const int k = uniform(0, 4);
          for (int i = 0; i < k; ++i) {
            gc.ys.push_back(coefficient());
            gc.powers.push_back(static_cast<std::uint32_t>(uniform(0, 3)));
          }
          break;
        }
        default: break;
      }
      // The result: a new free continuous variable.
      gc.result = static_cast<std::int32_t>(p.variables.size());
      p.variables.push_back(Variable{lpvar::kContinuous, -kInf, kInf});
      p.generals.push_back(gc);
    }
    return p;
  }

  // A point of the domains: integral for integer and binary variables.
  std::vector<double> point(const Program& p) {
    std::vector<double> x;
    for (const Variable& v : p.variables) {
      // Only the result variables have an infinite lower bound, so this test singles them out.
      // They still need an entry, because the test sets one value per decision.
      if (!std::isfinite(v.lower)) {
        x.push_back(0);  // the results of general constraints are not read
      } else if (v.type == lpvar::kContinuous) {
        x.push_back(eighth(v.lower, v.upper));
      } else {
        // Rounds fractional bounds inward, so a domain of -2.5 to 1.25 gives -2 to 1.
        x.push_back(uniform(static_cast<int>(std::ceil(v.lower)), static_cast<int>(std::floor(v.upper))));
      }
    }
    return x;
  }

private:
  std::mt19937 random_;
};

// Replays the program through the creator's calls and builds the model at the end. Variables go
// first and in index order, because the rows, the objective and the general constraints below pass
// program indices straight to the creator, which is right only if it numbers variables in the
// order they were added.
void record(const Program& p, LpCreator& creator) {
  for (std::size_t j = 0; j < p.variables.size(); ++j) {
    const Variable& v = p.variables[j];
    const std::int32_t x = creator.getOrAddVariable("v" + std::to_string(j));
    creator.setVariableType(x, v.type);
    creator.setLowerBound(x, v.lower);
    creator.setUpperBound(x, v.upper);
  }
  for (std::size_t i = 0; i < p.rows.size(); ++i) {
    const Row& r = p.rows[i];
    const std::int32_t c = creator.getOrAddConstraint("r" + std::to_string(i), r.sense);
    creator.setRhs(c, r.rhs);
    if (r.ranged) creator.setRange(c, r.range);
    if (r.indicated) creator.setIndicator(c, r.indicator);
    for (const Term& t : r.linear) creator.addLinearTerm(c, t.coefficient, t.x);
    for (const Term& t : r.quadratic) creator.addQuadraticTerm(c, t.coefficient, t.x, t.y);
  }
  creator.setObjectiveSense(p.sense);
  for (const Term& t : p.objectiveLinear) creator.addObjectiveTerm(t.coefficient, t.x);
  for (const Term& t : p.objectiveQuadratic) creator.addObjectiveQuadraticTerm(t.coefficient, t.x, t.y);
  creator.addObjectiveConstant(p.objectiveConstant);
  for (std::size_t g = 0; g < p.generals.size(); ++g) {
    const General& gc = p.generals[g];
    const LpName name("g" + std::to_string(g));
    // The single argument of the forms from Abs on, which have one operand. The -1 arises only for
    // an empty list form, and those cases pass gc.operands instead.
    const std::int32_t x = gc.operands.empty() ? -1 : gc.operands[0];
    switch (gc.form) {
      case Form::Min: creator.addMinConstraint(gc.operands, gc.result, gc.number, name); break;
      case Form::Max: creator.addMaxConstraint(gc.operands, gc.result, gc.number, name); break;
      case Form::Or: creator.addOrConstraint(gc.operands, gc.result, name); break;
      case Form::And: creator.addAndConstraint(gc.operands, gc.result, name); break;
      case Form::Norm0: creator.addNorm0Constraint(gc.operands, gc.result, gc.number, name); break;
      case Form::Norm1: creator.addNorm1Constraint(gc.operands, gc.result, gc.number, name); break;
      case Form::Norm2: creator.addNorm2Constraint(gc.operands, gc.result, gc.number, name); break;
      case Form::NormInf: creator.addNormInfConstraint(gc.operands, gc.result, gc.number, name); break;
      case Form::Abs: creator.addAbsConstraint(x, gc.result, name); break;
      case Form::Pwl: creator.addPwlConstraint(x, gc.result, gc.xs, gc.ys, name); break;
      case Form::Poly: creator.addPolyConstraint(x, gc.result, gc.ys, gc.powers, name); break;
      case Form::Pow: creator.addPowConstraint(x, gc.result, gc.number, name); break;
      case Form::Exp: creator.addExpConstraint(x, gc.result, name); break;
      case Form::Expa: creator.addExpaConstraint(x, gc.result, gc.number, name); break;
      case Form::Log: creator.addLogConstraint(x, gc.result, name); break;
      case Form::Loga: creator.addLogaConstraint(x, gc.result, gc.number, name); break;
      case Form::Logistic: creator.addLogisticConstraint(x, gc.result, name); break;
      case Form::Sin: creator.addSinConstraint(x, gc.result, name); break;
      case Form::Cos: creator.addCosConstraint(x, gc.result, name); break;
      case Form::Tan: creator.addTanConstraint(x, gc.result, name); break;
    }
  }
  // Comes after all recording; the model that the test reads is closed by then.
  creator.build();
}

// Adds up linear and quadratic terms alike, a linear term taking 1 as its second factor. For
// example, 2.5 times 1.5 times -0.5 adds -1.875. An empty list gives 0.
double sumOf(const std::vector<Term>& terms, const std::vector<double>& x) {
  double total = 0;
  for (const Term& t : terms) total += t.coefficient * x[t.x] * (t.y >= 0 ? x[t.y] : 1.0);
  return total;
}

// The comparisons a row stands for, as (holds at x) in the order built.
std::vector<bool> comparisons(const Row& r, double activity) {
  std::vector<bool> holds;
  const auto eq = [&](double v) { return activity == v; };
  const auto geq = [&](double v) { return activity >= v; };
  const auto leq = [&](double v) { return activity <= v; };
  if (!r.ranged) {
    // Sense 2 is the remaining case here, since free rows never reach this function.
    holds.push_back(r.sense == 0 ? eq(r.rhs) : r.sense == 1 ? geq(r.rhs) : leq(r.rhs));
  } else if (r.range == 0) {
    holds.push_back(eq(r.rhs));
  } else if (r.sense == 1) {
    // An at-least row reaches upward from rhs by the size of the range, and the at-most row below
    // reaches downward. With rhs 3 and range -2, sense 1 means 3 to 5 and sense 2 means 1 to 3.
    holds = {geq(r.rhs), leq(r.rhs + std::fabs(r.range))};
  } else if (r.sense == 2) {
    holds = {leq(r.rhs), geq(r.rhs - std::fabs(r.range))};
  } else if (r.range > 0) {
    // For an equality the sign picks the side: rhs 3 with range 2 means 3 to 5, and with range -2
    // means 1 to 3. The comparison against rhs stays first in both cases, because the test matches
    // results to the model's constraints by position.
    holds = {geq(r.rhs), leq(r.rhs + r.range)};
  } else {
    holds = {leq(r.rhs), geq(r.rhs + r.range)};
  }
  return holds;
}

// Computes the function of a general constraint straight from its definition, without the model,
// as the expected value. Starting each fold from gc.number covers both the constant and an empty
// operand list.
double generalValue(const General& gc, const std::vector<double>& x) {
  std::vector<double> v;
  for (const std::int32_t j : gc.operands) v.push_back(x[j]);
  const double a = v.empty() ? 0.0 : v[0];
  switch (gc.form) {
    case Form::Min: {
      double m = gc.number;  // +inf when absent
      for (const double e : v) m = std::min(m, e);
      return m;
    }
    case Form::Max: {
      double m = gc.number;
      for (const double e : v) m = std::max(m, e);
      return m;
    }
    case Form::Or: return std::any_of(v.begin(), v.end(), [](double e) { return e != 0; }) ? 1 : 0;
    case Form::And: return std::all_of(v.begin(), v.end(), [](double e) { return e != 0; }) ? 1 : 0;
    case Form::Norm0: {
      double s = gc.number;
      for (const double e : v) s += e != 0 ? 1 : 0;
      return s;
    }
    case Form::Norm1: {
      double s = gc.number;
      for (const double e : v) s += std::fabs(e);
      return s;
    }
    case Form::Norm2: {
      double s = gc.number;
      for (const double e : v) s += e * e;
      return std::sqrt(s);
    }
    case Form::NormInf: {
      double m = gc.number;
      for (const double e : v) m = std::max(m, std::fabs(e));
      return m;
    }
    case Form::Abs: return std::fabs(a);
    case Form::Pwl: {
      for (std::size_t k = 1; k < gc.xs.size(); ++k) {
        // Finds the first breakpoint above the argument and interpolates from the one before it.
        // With (-4, 2) and (-1, 8), the argument -2 gives 2 + 6 * 2 / 3 = 6. An argument at the
        // last breakpoint passes the loop and takes the last value.
        if (a < gc.xs[k]) return gc.ys[k - 1] + (gc.ys[k] - gc.ys[k - 1]) * (a - gc.xs[k - 1]) / (gc.xs[k] - gc.xs[k - 1]);
      }
      return gc.ys.back();
    }
    case Form::Poly: {
      double s = 0;
      // std::pow gives 1 for 0 to the power 0, so a term of power 0 counts as its coefficient at 0
      // too.
      for (std::size_t k = 0; k < gc.powers.size(); ++k) s += gc.ys[k] * std::pow(a, gc.powers[k]);
      return s;
    }
    case Form::Pow: return std::pow(a, gc.number);
    case Form::Exp: return std::exp(a);
    case Form::Expa: return std::pow(gc.number, a);
    case Form::Log: return std::log(a);
    case Form::Loga: return std::log(a) / std::log(gc.number);
    case Form::Logistic: return 1 / (1 + std::exp(-a));
    case Form::Sin: return std::sin(a);
    case Form::Cos: return std::cos(a);
    case Form::Tan: return std::tan(a);
  }
  return std::nan("");
}

// Decides NaN and infinite values before subtracting, since the difference of two equal infinities
// is NaN and would fail the comparison. The tolerance is absolute up to an expected size of 1 and
// relative beyond it: 1e-12 at 0.5, 1e-9 at 1000.
bool close(double expected, double actual) {
  if (std::isnan(expected) || std::isnan(actual)) return std::isnan(expected) && std::isnan(actual);
  if (std::isinf(expected) || std::isinf(actual)) return expected == actual;
  return std::fabs(expected - actual) <= 1e-12 * std::max(1.0, std::fabs(expected));
}

TEST(LpCreatorOracleTest, BuiltModelsEvaluateAsTheRecordedPrograms) {
  constexpr int kPrograms = 400;
  constexpr int kPoints = 20;
  int comparisonsChecked = 0;
  int generalsChecked = 0;
  for (int seed = 1; seed <= kPrograms; ++seed) {
    Generator generator(static_cast<std::uint32_t>(seed));
    const Program p = generator.program();
    // Made before recording, so that even a failure while building prints the whole program.
    const std::string instance = "seed " + std::to_string(seed) + "\n" + describe(p);
    DocumentTestSolver solver;
    {
      LpLsCreator creator(solver);
      try {
        record(p, creator);
      } catch (const VorlanError& error) {
        ADD_FAILURE() << error.what() << "\n" << instance;
        // A program that the creator refuses counts as a failure, but the remaining seeds still
        // run.
        continue;
      }
    }
    BModel& model = solver.model();
    ASSERT_TRUE(model.closed()) << instance;

    // Bounds of the decisions.
    ASSERT_EQ(model.decisions().size(), p.variables.size()) << instance;
    for (std::size_t j = 0; j < p.variables.size(); ++j) {
      const Variable& v = p.variables[j];
      const std::uint32_t e = model.decisions()[j];
      ASSERT_EQ(model.expressionWithName("v" + std::to_string(j)), e) << instance;
      if (v.type == lpvar::kBinary) {
        // A binary decision carries no bound operands, so there is nothing further to compare.
        EXPECT_EQ(model.operandCount(e), 0u) << instance;
        continue;
      }
      ASSERT_EQ(model.operandCount(e), 2u) << instance;
      const double lower = model.constantAsDouble(model.operandAt(e, 0));
      const double upper = model.constantAsDouble(model.operandAt(e, 1));
      if (v.type == lpvar::kInteger) {
        // The model holds the integer bounds rounded inward: -2.5 becomes -2 and 1.25 becomes 1.
        // Continuous bounds must come through unchanged, infinite ones included.
        EXPECT_EQ(lower, std::ceil(v.lower)) << "v" << j << "\n" << instance;
        EXPECT_EQ(upper, std::floor(v.upper)) << "v" << j << "\n" << instance;
      } else {
        EXPECT_EQ(lower, v.lower) << "v" << j << "\n" << instance;
        EXPECT_EQ(upper, v.upper) << "v" << j << "\n" << instance;
      }
    }

    BSolution solution(model);
    for (int k = 0; k < kPoints; ++k) {
      const std::vector<double> x = generator.point(p);
      // One solution object serves all points of a program; setting every decision again leaves no
      // value from the previous point.
      for (std::size_t j = 0; j < x.size(); ++j) solution.setNumber(model.decisions()[j], x[j]);
      std::string at = "at";
      for (const double e : x) at += " " + number(e);

      // Rows, in index order, the free ones left out.
      std::size_t position = 0;
      for (std::size_t i = 0; i < p.rows.size(); ++i) {
        const Row& r = p.rows[i];
        const std::uint32_t first = model.expressionWithName("r" + std::to_string(i));
        // A free row must leave no named expression, and it takes no position in the constraint
        // list.
        if (r.sense == lpsense::kFree) {
          EXPECT_EQ(first, kNoExpression) << instance;
          continue;
        }
        const double activity = sumOf(r.linear, x) + sumOf(r.quadratic, x);
        ASSERT_NE(first, kNoExpression) << "r" << i << "\n" << instance;
        // Compared without a tolerance, which holds only while the generator keeps coefficients
        // and coordinates small and dyadic.
        EXPECT_EQ(solution.doubleValue(model.operandAt(first, 0)), activity) << "r" << i << " " << at << "\n"
                                                                              << instance;
        for (const bool holds : comparisons(r, activity)) {
          ASSERT_LT(position, model.constraints().size()) << instance;
          // position runs through the constraint list across rows and general constraints. A
          // ranged row takes two places unless its range is 0, so one extra or missing constraint
          // shifts all later checks.
          const std::uint32_t c = model.constraints()[position++];
          // An indicated row is enforced only when its binary has the wanted value. Otherwise each
          // of its constraints must evaluate to 1, whatever the activity.
          const bool active = !r.indicated || (x[r.indicator.variable] != 0) == r.indicator.value;
          EXPECT_EQ(solution.intValue(c), (active ? holds : true) ? 1 : 0) << "r" << i << " " << at << "\n" << instance;
          ++comparisonsChecked;
        }
      }

      // General constraints follow the rows, each named, list by list (the
      // order of Form), each list in the order recorded.
      std::vector<std::size_t> order(p.generals.size());
      for (std::size_t g = 0; g < order.size(); ++g) order[g] = g;
      // Stability keeps the recorded order within a form: if g0 is Sin, g1 is Min and g2 is Sin,
      // the expected order is g1, g0, g2.
      std::stable_sort(order.begin(), order.end(),
                       [&](std::size_t a, std::size_t b) { return p.generals[a].form < p.generals[b].form; });
      for (const std::size_t g : order) {
        const std::uint32_t e = model.expressionWithName("g" + std::to_string(g));
        ASSERT_NE(e, kNoExpression) << instance;
        ASSERT_LT(position, model.constraints().size()) << instance;
        EXPECT_EQ(model.constraints()[position++], e) << instance;
        EXPECT_EQ(model.operandAt(e, 0), model.decisions()[p.generals[g].result]) << instance;
        const double expected = generalValue(p.generals[g], x);
        // Operand 1 is the function itself. The truth of the constraint is not compared, because
        // its result variable was merely set to 0.
        const double actual = solution.doubleValue(model.operandAt(e, 1));
        EXPECT_TRUE(close(expected, actual)) << "g" << g << " " << at << ": expected " << number(expected)
                                             << ", built " << number(actual) << "\n"
                                             << instance;
        ++generalsChecked;
      }
      // Catches constraints in the model that no recorded row or general constraint accounts for.
      EXPECT_EQ(position, model.constraints().size()) << instance;

      // The objective.
      ASSERT_EQ(model.objectives().size(), 1u) << instance;
      const double objective = sumOf(p.objectiveLinear, x) + sumOf(p.objectiveQuadratic, x) + p.objectiveConstant;
      EXPECT_EQ(solution.doubleValue(model.objectives()[0]), objective) << at << "\n" << instance;
      EXPECT_EQ(model.objectiveDirection(0),
                p.sense == 1 ? ObjectiveDirection::Maximize : ObjectiveDirection::Minimize)
          << instance;
    }
  }
  // The draws reach every kind of case.
  EXPECT_GT(comparisonsChecked, 10000);
  EXPECT_GT(generalsChecked, 5000);
}

}  // namespace lp_creator_oracle_test
}  // namespace vorlan
