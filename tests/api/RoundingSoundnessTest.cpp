// The soundness oracle over one float rounded: floor, ceil or round of x,
// of 2x or of x + 0.5, x a float over a box whose ends lie on integers,
// off them (on quarters, on halves, within the rounding tolerance of an
// integer), below 0 and above, each solved by the mixed-integer engine
// alone and by the default engines.
//
// The objective table minimises and maximises the rounded value. It never
// decreases with x, so the true optimum lies at an end of the box; it is
// worked out here with the model's rounding (floor(v + 1e-6),
// ceil(v - 1e-6), floor(v + 0.5 + 1e-6)) and must agree with the brute
// force of the library's own evaluation, whose grid holds both ends and
// the points where the operand meets an integer or a half within the
// tolerance. Every claim must hold against that optimum: an OPTIMAL status
// at it, no bound past it, every value read back the model's value at the
// returned point; the engine alone proves every optimum itself.
//
// The constraint table holds the rounded value at its top (at least its
// value at the box's upper end, x minimised) or at its bottom (at most its
// value at the lower end, x maximised), with inconsistency proofs
// published: the optimum is the first or the last double of x that the
// model's rounding admits, found by bisection over the doubles and added
// to the brute force's grid. No solve may report the feasible model
// INCONSISTENT, no bound may pass that optimum, and an OPTIMAL status
// stands within the gap limit of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/ClaimOracle.h"
#include "api/SoundnessOracle.h"
#include "api/SoundnessTableModels.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace rounding_soundness_test {

enum class Operand { Plain, Doubled, PlusHalf };

struct Box {
  double lo;
  double hi;
};

struct RoundedFloatCase {
  int op;  // VN_OPERATOR_FLOOR, VN_OPERATOR_CEIL or VN_OPERATOR_ROUND
  Operand operand;
  Box box;
  bool maximize;
};

constexpr double kTolerance = 1e-6;  // the model's rounding tolerance

double operandValue(Operand operand, double x) {
  switch (operand) {
    case Operand::Plain: return x;
    case Operand::Doubled: return 2 * x;
    case Operand::PlusHalf: return x + 0.5;
  }
  return x;
}

// The model's rounding of v.
double rounded(int op, double v) {
  if (op == VN_OPERATOR_FLOOR) return std::floor(v + kTolerance);
  if (op == VN_OPERATOR_CEIL) return std::ceil(v - kTolerance);
  return std::floor((v + 0.5) + kTolerance);
}

double trueOptimum(const RoundedFloatCase& c) {
  return rounded(c.op, operandValue(c.operand, c.maximize ? c.box.hi : c.box.lo));
}

// Whether the optimum's operand lies at its rounding's tie: the doubles'
// shifted sum is an integer that the exact sum, in rationals, does not
// reach, so that the value rests on the rounding alone and a published
// point there moves one double off it.
bool optimumAtItsTie(const RoundedFloatCase& c) {
  const double v = operandValue(c.operand, c.maximize ? c.box.hi : c.box.lo);
  const claims::Rational t = claims::exact(kTolerance);
  claims::Rational shifted = claims::exact(v);
  if (c.op == VN_OPERATOR_CEIL) {
    shifted -= t;
  } else {
    shifted += c.op == VN_OPERATOR_FLOOR ? t : claims::Rational(claims::fraction(1, 2) + t);
  }
  mpz_class exactRounding;
  if (c.op == VN_OPERATOR_CEIL) {
    mpz_cdiv_q(exactRounding.get_mpz_t(), shifted.get_num_mpz_t(), shifted.get_den_mpz_t());
  } else {
    mpz_fdiv_q(exactRounding.get_mpz_t(), shifted.get_num_mpz_t(), shifted.get_den_mpz_t());
  }
  return claims::exact(rounded(c.op, v)) != claims::Rational(exactRounding);
}

std::string toString(const RoundedFloatCase& c) {
  const char* name = c.op == VN_OPERATOR_FLOOR ? "floor" : c.op == VN_OPERATOR_CEIL ? "ceil" : "round";
  const char* operand = c.operand == Operand::Plain ? "x" : c.operand == Operand::Doubled ? "2x" : "x + 0.5";
  return std::string(c.maximize ? "maximize " : "minimize ") + name + "(" + operand + "), x in [" +
         soundness::numberText(c.box.lo) + ", " + soundness::numberText(c.box.hi) + "]";
}

void PrintTo(const RoundedFloatCase& c, std::ostream* os) { *os << toString(c); }

std::vector<RoundedFloatCase> cases() {
  static constexpr Box kBoxes[] = {
      {0, 2}, {-1, 2.25}, {-2.5, 1}, {0.25, 2.75}, {-3, -1}, {-1.75, -0.5}, {-1 + 5e-7, 2 - 5e-7}};
  std::vector<RoundedFloatCase> all;
  for (const int op : {VN_OPERATOR_FLOOR, VN_OPERATOR_CEIL, VN_OPERATOR_ROUND}) {
    for (const Operand operand : {Operand::Plain, Operand::Doubled, Operand::PlusHalf}) {
      for (const Box& box : kBoxes) {
        for (const bool maximize : {false, true}) all.push_back({op, operand, box, maximize});
      }
    }
  }
  return all;
}

// The x where the operand meets each integer and each half of its range,
// exactly and one tolerance either side: the points where the model's
// rounding steps.
std::vector<double> breakpoints(const RoundedFloatCase& c) {
  const double a = operandValue(c.operand, c.box.lo);
  const double b = operandValue(c.operand, c.box.hi);
  std::vector<double> points;
  for (double k = std::floor(a) - 1; k <= std::ceil(b) + 1; k += 0.5) {
    for (const double v : {k - kTolerance, k, k + kTolerance}) {
      switch (c.operand) {
        case Operand::Plain: points.push_back(v); break;
        case Operand::Doubled: points.push_back(v / 2); break;
        case Operand::PlusHalf: points.push_back(v - 0.5); break;
      }
    }
  }
  return points;
}

std::unique_ptr<soundness::ModelRecord> writeModel(VnOptimizer* o, const RoundedFloatCase& c) {
  auto m = std::make_unique<soundness::TableModel>(o);
  const int x = m->real(c.box.lo, c.box.hi, breakpoints(c));
  int operand = x;
  std::string text = "x0";
  if (c.operand == Operand::Doubled) {
    operand = vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, 2), x);
    text = "prod(2, x0)";
  } else if (c.operand == Operand::PlusHalf) {
    operand = vn_create_expression_2(o, VN_OPERATOR_SUM, x, vn_create_double_constant(o, 0.5));
    text = "sum(x0, 0.5)";
  }
  const char* name = c.op == VN_OPERATOR_FLOOR ? "floor" : c.op == VN_OPERATOR_CEIL ? "ceil" : "round";
  m->objective(vn_create_expression_1(o, c.op, operand), true, c.maximize, std::string(name) + "(" + text + ")");
  return m;
}

struct SolveMode {
  const char* label;
  bool minlpAlone;
};

void PrintTo(const SolveMode& m, std::ostream* os) { *os << m.label; }

// What the table's own optimum adds to the brute force: the two agree, an
// OPTIMAL status stands at the optimum, and the bound never passes it.
std::vector<std::string> optimumFailures(const RoundedFloatCase& c, const soundness::Outcome& outcome) {
  std::vector<std::string> failures;
  const double optimum = trueOptimum(c);
  const auto text = [](long double v) { return soundness::numberText(static_cast<double>(v)); };
  if (outcome.optimum.size() != 1 || outcome.optimum[0] != optimum) {
    failures.push_back("the brute force misses the optimum " + text(optimum));
    return failures;
  }
  if (outcome.returned.size() != 1 || outcome.bounds.size() != 1) {
    failures.push_back("no objective read back");
    return failures;
  }
  if (outcome.solveStatus == VN_SOLUTION_STATUS_OPTIMAL && outcome.returned[0] != optimum) {
    failures.push_back("OPTIMAL at " + text(outcome.returned[0]) + " where the optimum is " + text(optimum));
  }
  if (outcome.solveStatus != VN_SOLUTION_STATUS_FEASIBLE && outcome.solveStatus != VN_SOLUTION_STATUS_OPTIMAL) {
    failures.push_back("status " + std::to_string(outcome.solveStatus) + " on a feasible model");
  }
  const long double bound = outcome.bounds[0];
  if (c.maximize ? bound < optimum : bound > optimum) {
    failures.push_back("the bound " + text(bound) + " cuts off the optimum " + text(optimum));
  }
  return failures;
}

class RoundingSoundnessTest : public ScratchFolderApiTest, public ::testing::WithParamInterface<SolveMode> {
protected:
  std::filesystem::path scratchRoot() const override { return soundness::scratchRoot(); }
};

TEST_P(RoundingSoundnessTest, EveryClaimOnARoundedFloatHoldsAgainstTheTrueOptimum) {
  soundness::Settings settings;
  settings.folder = folder_.string();
  settings.nbThreads = 1;
  settings.iterationLimit = 300;
  settings.minlpAlone = GetParam().minlpAlone;
  settings.timeLimit = 10;  // a guard only: each solve of these models ends well before
  const std::vector<RoundedFloatCase> table = cases();
  int optimal = 0;
  int atTies = 0;
  for (const RoundedFloatCase& c : table) {
    const soundness::Outcome outcome =
        soundness::SoundnessCheck([&](VnOptimizer* o) { return writeModel(o, c); }, settings).run();
    if (optimumAtItsTie(c)) {
      ++atTies;
    } else {
      optimal += outcome.solveStatus == VN_SOLUTION_STATUS_OPTIMAL ? 1 : 0;
    }
    std::vector<std::string> failures = outcome.failures;
    for (const std::string& f : optimumFailures(c, outcome)) failures.push_back(f);
    std::string text;
    for (const std::string& f : failures) text += "  " + f + "\n";
    EXPECT_TRUE(failures.empty()) << toString(c) << " (" << GetParam().label << "), optimum "
                                  << soundness::numberText(trueOptimum(c)) << ":\n"
                                  << outcome.text << text;
  }
  // Each of these models is a single rounding of one float: the engine
  // alone proves its optimum, exactly at the box's end, but where the
  // doubles' reading there rests on a tie (floor(2x) at x = 1.9999995 reads
  // 4, the exact sum 1.4e-16 short of 4): that point moves off the tie.
  EXPECT_EQ(atTies, 1);
  if (GetParam().minlpAlone) {
    EXPECT_EQ(optimal, static_cast<int>(table.size()) - atTies);
  }
  expectNoError();
}

// --- The constraint table ---

struct ConstrainedCase {
  int op;
  Operand operand;
  Box box;
  bool atLeastTop;  // op(...) >= its value at hi, x minimised; else op(...) <= its value at lo, x maximised
};

std::string toString(const ConstrainedCase& c) {
  const RoundedFloatCase rounding{c.op, c.operand, c.box, c.atLeastTop};
  const std::string text = toString(rounding);
  const std::size_t from = text.find(' ') + 1;
  const std::size_t to = text.find(", x in");
  const double limit = trueOptimum(rounding);
  return (c.atLeastTop ? "minimize x subject to " : "maximize x subject to ") + text.substr(from, to - from) +
         (c.atLeastTop ? " >= " : " <= ") + soundness::numberText(limit) + text.substr(to);
}

void PrintTo(const ConstrainedCase& c, std::ostream* os) { *os << toString(c); }

std::vector<ConstrainedCase> constrainedCases() {
  std::vector<ConstrainedCase> all;
  for (const RoundedFloatCase& c : cases()) all.push_back({c.op, c.operand, c.box, c.maximize});
  return all;
}

// The rounded value's limit: its value at the box's upper end for a lower
// limit, at the lower end for an upper one.
double limitOf(const ConstrainedCase& c) { return trueOptimum({c.op, c.operand, c.box, c.atLeastTop}); }

bool admitted(const ConstrainedCase& c, double x) {
  const double r = rounded(c.op, operandValue(c.operand, x));
  return c.atLeastTop ? r >= limitOf(c) : r <= limitOf(c);
}

// The first double of the box the constraint admits (atLeastTop) or the
// last one: the admitted x form one interval that holds the box's end on
// the constraint's side, and the bisection runs over the doubles between.
double constrainedOptimum(const ConstrainedCase& c) {
  double in = c.atLeastTop ? c.box.hi : c.box.lo;  // admitted
  double out = c.atLeastTop ? c.box.lo : c.box.hi;
  if (admitted(c, out)) return out;
  for (;;) {
    const double middle = in + (out - in) / 2;
    if (middle == in || middle == out) break;
    (admitted(c, middle) ? in : out) = middle;
  }
  return in;
}

std::unique_ptr<soundness::ModelRecord> writeConstrainedModel(VnOptimizer* o, const ConstrainedCase& c) {
  auto m = std::make_unique<soundness::TableModel>(o);
  std::vector<double> special = breakpoints({c.op, c.operand, c.box, c.atLeastTop});
  const double optimum = constrainedOptimum(c);
  special.push_back(optimum);
  special.push_back(std::nextafter(optimum, (c.atLeastTop ? -1 : 1) * std::numeric_limits<double>::infinity()));
  const int x = m->real(c.box.lo, c.box.hi, special);
  int operand = x;
  std::string text = "x0";
  if (c.operand == Operand::Doubled) {
    operand = vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, 2), x);
    text = "prod(2, x0)";
  } else if (c.operand == Operand::PlusHalf) {
    operand = vn_create_expression_2(o, VN_OPERATOR_SUM, x, vn_create_double_constant(o, 0.5));
    text = "sum(x0, 0.5)";
  }
  const char* name = c.op == VN_OPERATOR_FLOOR ? "floor" : c.op == VN_OPERATOR_CEIL ? "ceil" : "round";
  const int r = vn_create_expression_1(o, c.op, operand);
  const auto limit = static_cast<std::int64_t>(limitOf(c));
  const int bound = vn_create_expression_2(o, c.atLeastTop ? VN_OPERATOR_GEQ : VN_OPERATOR_LEQ, r,
                                           vn_create_int_constant(o, limit));
  m->constrain(bound, std::string(name) + "(" + text + (c.atLeastTop ? ") >= " : ") <= ") + std::to_string(limit));
  m->objective(x, false, !c.atLeastTop, "x0");
  return m;
}

std::vector<std::string> constrainedFailures(const ConstrainedCase& c, const soundness::Outcome& outcome) {
  std::vector<std::string> failures;
  const double optimum = constrainedOptimum(c);
  const auto text = [](long double v) { return soundness::numberText(static_cast<double>(v)); };
  if (outcome.closeStatus == VN_SOLUTION_STATUS_INCONSISTENT || outcome.solveStatus == VN_SOLUTION_STATUS_INCONSISTENT) {
    failures.push_back("INCONSISTENT, yet x0 = " + text(optimum) + " is feasible");
  }
  if (outcome.returned.size() != 1 || outcome.bounds.size() != 1) return failures;
  const long double bound = outcome.bounds[0];
  const bool maximize = !c.atLeastTop;
  if (maximize ? bound < optimum : bound > optimum) {
    failures.push_back("the bound " + text(bound) + " cuts off the optimum " + text(optimum));
  }
  const long double gap = 1e-4L * std::max(1.0L, std::fabs(static_cast<long double>(optimum)));
  if (outcome.solveStatus == VN_SOLUTION_STATUS_OPTIMAL &&
      (maximize ? outcome.returned[0] < optimum - gap : outcome.returned[0] > optimum + gap)) {
    failures.push_back("OPTIMAL at " + text(outcome.returned[0]) + " where the optimum is " + text(optimum));
  }
  return failures;
}

TEST_P(RoundingSoundnessTest, ARoundedFloatHeldAtAnEndOfItsRangeIsNeverProvenInconsistent) {
  soundness::Settings settings;
  settings.folder = folder_.string();
  settings.nbThreads = 1;
  settings.iterationLimit = 300;
  settings.minlpAlone = GetParam().minlpAlone;
  settings.stopOnInconsistency = true;
  settings.timeLimit = 10;  // a guard only
  const std::vector<ConstrainedCase> table = constrainedCases();
  int optimal = 0;
  for (const ConstrainedCase& c : table) {
    const soundness::Outcome outcome =
        soundness::SoundnessCheck([&](VnOptimizer* o) { return writeConstrainedModel(o, c); }, settings).run();
    optimal += outcome.solveStatus == VN_SOLUTION_STATUS_OPTIMAL ? 1 : 0;
    std::vector<std::string> failures = outcome.failures;
    for (const std::string& f : constrainedFailures(c, outcome)) failures.push_back(f);
    std::string text;
    for (const std::string& f : failures) text += "  " + f + "\n";
    EXPECT_TRUE(failures.empty()) << toString(c) << " (" << GetParam().label << "), optimum x0 = "
                                  << soundness::numberText(constrainedOptimum(c)) << ":\n"
                                  << outcome.text << text;
  }
  // The engine alone proves each of these optima too.
  if (GetParam().minlpAlone) {
    EXPECT_EQ(optimal, static_cast<int>(table.size()));
  }
  expectNoError();
}

INSTANTIATE_TEST_SUITE_P(Engines, RoundingSoundnessTest,
                         ::testing::Values(SolveMode{"minlpAlone", true}, SolveMode{"defaults", false}),
                         [](const ::testing::TestParamInfo<SolveMode>& info) { return std::string(info.param.label); });

}  // namespace rounding_soundness_test
}  // namespace vorlan::test
