/*
 * Runs small points through the records that undo presolve steps and compares the result with a
 * listed one. Each table row pairs a factory with an input and an expected output; a loop builds
 * the record, lets it change a copy of the point in place, and compares. Postsolve takes a point
 * of the reduced model back to the earlier variables, and presolve carries a point the other way.
 * The completion test reuses the postsolve table, while the description test has rows of its own.
 * The tables are rebuilt on each call, so the tests share no record.
 */
#include "nonlinear/minlp/presolve/DepresolveActions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace vorlan {
namespace depresolve_actions_test {

// Stands for an absent bound. Rows where the record falls back on a bound pass a finite one
// instead: log of 0 with lower bound -3 must give -3, and the inverse exp of 0 with lower bound -7
// must give -7.
constexpr double kInf = std::numeric_limits<double>::infinity();
// As an input, marks a slot the record has to fill, so a missed write shows up as a mismatch with
// the expected number. As an expected value, it means that the record has nothing to give: a
// variable that was removed, an unknown kind code, or a min over a NaN operand.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Values = std::vector<double>;
using Factory = std::function<std::unique_ptr<DepresolveAction>()>;

// Uses the stream's default six significant digits, which is coarser than sameValues. An input of
// 1 + 1e-12 prints as 1, so a failure message can show two points that look equal but differ in
// their last bits.
std::string show(const Values& v) {
  std::ostringstream out;
  out << '(';
  for (std::size_t i = 0; i < v.size(); ++i) out << (i ? ", " : "") << v[i];
  out << ')';
  return out.str();
}

// Bit for bit, NaN equal to NaN.
bool sameValues(const Values& a, const Values& b) {
  // Some records change the length of the point, so the size is part of the result: the reorderer
  // that kept x0 and x2 of four variables must turn two values into four.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // This has to come before the byte comparison, because two NaNs may differ in sign or payload
    // bits and memcmp would then report a difference.
    if (std::isnan(a[i]) && std::isnan(b[i])) continue;
    // There is no tolerance, and 0.0 and -0.0 count as different. An expected 0 in a row therefore
    // means positive zero, and a change in the order of floating-point operations in a record can
    // fail a row.
    if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0) return false;
  }
  return true;
}

// f = constant + sum a x + sum q x x, terms as given.
SparseQuadraticFunction quadratic(double constant, std::vector<std::uint64_t> lv, std::vector<double> lc,
                                  std::vector<std::uint64_t> q1, std::vector<std::uint64_t> q2,
                                  std::vector<double> qc) {
  // Each coefficient belongs to the variable, or pair of variables, at the same position, so the
  // lists must match in length; nothing here checks that. The call quadratic(-4, {0, 1}, {2, 3},
  // {0}, {2}, {1}) gives -4 + 2 x0 + 3 x1 + x0 x2.
  SparseQuadraticFunction f;
  f.constant = constant;
  // The count is read before the vector is moved from, since a moved-from vector has no guaranteed
  // size.
  f.nbLinear = lv.size();
  f.linearVariables = std::move(lv);
  f.linearCoefficients = std::move(lc);
  // Taken before the move of q1 for the same reason as the linear count.
  f.nbQuadratic = q1.size();
  f.quadFirst = std::move(q1);
  f.quadSecond = std::move(q2);
  f.quadCoefficients = std::move(qc);
  return f;
}

// Record is named by the caller and the argument types are deduced. A bare braced list cannot be
// deduced, which is why the rows spell out the vector types, and the integers carry the width the
// constructors take.
template <class Record, class... Args>
Factory make(Args... args) {
  // The lambda owns copies of the arguments and hands them on as const values, so it can be called
  // again after the row's temporaries are gone, and each call starts a new record from the same
  // data.
  return [=]() -> std::unique_ptr<DepresolveAction> { return std::make_unique<Record>(args...); };
}

// One row of a mapping table. The meaning of the two points depends on the direction: for
// postsolve the input belongs to the reduced model and the expected point to the earlier one, for
// presolve it is the reverse. Their lengths may differ, and the name serves only to identify the
// row in a failure message.
struct MapCase {
  const char* name;
  Factory record;
  Values in;
  Values expected;
};

// Order matters inside some records. The duplicates row sets x0 from x1 and then x2 from x0,
// giving 7 in each; the other order would copy the NaN of x0 into x2. The two-variable row
// computes x1 = 2 * 5 + 1 = 11, clamps it to 4, and only then x2 = -4, so the clamped value is the
// one passed on. The sub-sum row splits 7 = 2 x1 + x2 by filling x1 to its bound 3, worth 6, and
// leaving 1 for x2.
std::vector<MapCase> postsolveCases() {
  using Entry = PivotTwoVars::Entry;
  // For the pivot on -4 + 2 x0 + 3 x1 + x0 x2, the point x0 = 2, x2 = 3 leaves 6 + 3 x1 = 0, so x1
  // = -2, or -1 when that is the lower bound. The integral row solves 3 + 2 x1 = 0 and expects
  // -1.5 to become -1, not -2. Inverse comparisons that are false choose a bound: the lower for
  // >=, the upper for <=, and for == 3 one that differs from 3, so [3, 9] gives 9 and [1, 9] gives
  // 1.
  return {
      {"new variable drops the last value", make<NewVariableCleaner>(std::uint64_t{3}), {1, 2, 3, 4}, {1, 2, 3}},
      {"fixer sets listed entries",
       make<VariablesFixer>(std::vector<std::uint64_t>{1, 3}, Values{5, -2}), {0, 0, 0, 0}, {0, 5, 0, -2}},
      {"reorderer with a kept list", make<VariablesReorderer>(std::vector<std::uint64_t>{0, 2}, false,
                                                              std::uint64_t{4}, std::uint64_t{2}),
       {1.5, 2.5}, {1.5, kNaN, 2.5, kNaN}},
      {"reorderer of a middle variable", make<VariablesReorderer>(std::vector<std::uint64_t>{0, 2, 3}, false,
                                                                  std::uint64_t{4}, std::uint64_t{3}),
       {7, 8, 9}, {7, kNaN, 8, 9}},
      {"identity reorderer", make<VariablesReorderer>(std::vector<std::uint64_t>{}, true, std::uint64_t{4},
                                                      std::uint64_t{2}),
       {1, 2}, {1, 2, kNaN, kNaN}},
      {"permuter", make<VariablesPermuter>(std::vector<std::uint64_t>{2, 0, 1}), {10, 20, 30}, {30, 10, 20}},
      {"duplicates in list order",
       make<DuplicatesHandler>(std::vector<std::uint64_t>{0, 2}, std::vector<std::uint64_t>{1, 0}),
       {kNaN, 7, kNaN}, {7, 7, 7}},
      {"sub sum fills the smaller capacity first",
       make<SubSumDesaggregator>(std::uint64_t{0}, 0.0, 40.0, std::vector<std::uint64_t>{1, 2}, Values{2, 1},
                                 Values{0, 0}, Values{3, 10}),
       {7, kNaN, kNaN}, {7, 3, 1}},
      {"sub sum at its starting sum keeps the near-zero values",
       make<SubSumDesaggregator>(std::uint64_t{0}, -5.0, 5.0, std::vector<std::uint64_t>{1, 2}, Values{1, 1},
                                 Values{1, -4}, Values{3, -1}),
       {0, kNaN, kNaN}, {0, 1, -1}},
      {"sub sum downwards through a negative ratio",
       make<SubSumDesaggregator>(std::uint64_t{0}, -5.0, 5.0, std::vector<std::uint64_t>{1, 2}, Values{-1, 1},
                                 Values{0, 0}, Values{5, 5}),
       {-3, kNaN, kNaN}, {-3, 3, 0}},
      {"sub sum clamps the last member",
       make<SubSumDesaggregator>(std::uint64_t{0}, 0.0, 100.0, std::vector<std::uint64_t>{1}, Values{1}, Values{0},
                                 Values{4}),
       {9, kNaN}, {9, 4}},
      {"solution modifier leaves postsolve alone",
       make<SolutionModifier>(std::function<void(Values&)>([](Values& v) { v[0] = 99; })), {1, 2}, {1, 2}},
      {"pivot quadratic", make<PivotQuadratic>(quadratic(-4, {0, 1}, {2, 3}, {0}, {2}, {1}), std::uint64_t{1},
                                               -10.0, 10.0, false),
       {2, kNaN, 3}, {2, -2, 3}},
      {"pivot quadratic clamped", make<PivotQuadratic>(quadratic(-4, {0, 1}, {2, 3}, {0}, {2}, {1}),
                                                       std::uint64_t{1}, -1.0, 10.0, false),
       {2, kNaN, 3}, {2, -1, 3}},
      {"pivot quadratic rounded when integral",
       make<PivotQuadratic>(quadratic(0, {0, 1}, {1, 2}, {}, {}, {}), std::uint64_t{1}, -10.0, 10.0, true),
       {3, kNaN}, {3, -1}},
      {"unary exp", make<PivotUnary>(std::uint64_t{0}, std::uint64_t{1}, false, std::int16_t{0}, -kInf, kInf, 0.0,
                                     false),
       {0, kNaN}, {0, 1}},
      {"unary log of 0 gives the lower bound",
       make<PivotUnary>(std::uint64_t{0}, std::uint64_t{1}, false, std::int16_t{1}, -3.0, kInf, 0.0, false),
       {0, kNaN}, {0, -3}},
      {"unary sqrt", make<PivotUnary>(std::uint64_t{0}, std::uint64_t{1}, false, std::int16_t{2}, 0.0, kInf, 0.0,
                                      false),
       {9, kNaN}, {9, 3}},
      {"unary square", make<PivotUnary>(std::uint64_t{0}, std::uint64_t{1}, false, std::int16_t{3}, 0.0, kInf, 0.0,
                                        false),
       {-3, kNaN}, {-3, 9}},
      {"unary power", make<PivotUnary>(std::uint64_t{0}, std::uint64_t{1}, false, std::int16_t{4}, -kInf, kInf, 3.0,
                                       false),
       {2, kNaN}, {2, 8}},
      {"unary unknown kind", make<PivotUnary>(std::uint64_t{0}, std::uint64_t{1}, false, std::int16_t{9}, -kInf,
                                              kInf, 3.0, false),
       {2, 5}, {2, kNaN}},
      {"inverse exp", make<PivotUnary>(std::uint64_t{0}, std::uint64_t{1}, true, std::int16_t{0}, -kInf, kInf, 0.0,
                                       false),
       {kNaN, 1}, {0, 1}},
      {"inverse exp of 0 gives the lower bound",
       make<PivotUnary>(std::uint64_t{0}, std::uint64_t{1}, true, std::int16_t{0}, -7.0, kInf, 0.0, false),
       {kNaN, 0}, {-7, 0}},
      {"inverse log", make<PivotUnary>(std::uint64_t{0}, std::uint64_t{1}, true, std::int16_t{1}, 0.0, kInf, 0.0,
                                       false),
       {kNaN, 0}, {1, 0}},
      {"inverse sqrt", make<PivotUnary>(std::uint64_t{0}, std::uint64_t{1}, true, std::int16_t{2}, 0.0, kInf, 0.0,
                                        false),
       {kNaN, 3}, {9, 3}},
      {"inverse square, negative bounds",
       make<PivotUnary>(std::uint64_t{0}, std::uint64_t{1}, true, std::int16_t{3}, -5.0, -1.0, 0.0, false),
       {kNaN, 4}, {-2, 4}},
      {"inverse square, positive bounds",
       make<PivotUnary>(std::uint64_t{0}, std::uint64_t{1}, true, std::int16_t{3}, 0.0, 5.0, 0.0, false),
       {kNaN, 4}, {2, 4}},
      {"inverse square just outside the bounds keeps the positive root",
       make<PivotUnary>(std::uint64_t{0}, std::uint64_t{1}, true, std::int16_t{3}, 2.0 + 1e-12, 5.0, 0.0, false),
       {kNaN, 4}, {2, 4}},
      {"inverse square far outside takes the negative root",
       make<PivotUnary>(std::uint64_t{0}, std::uint64_t{1}, true, std::int16_t{3}, 3.0, 5.0, 0.0, false),
       {kNaN, 4}, {-2, 4}},
      {"inverse power with 1/e = 2 squares",
       make<PivotUnary>(std::uint64_t{0}, std::uint64_t{1}, true, std::int16_t{4}, 0.0, kInf, 0.5, false),
       {kNaN, 3}, {9, 3}},
      {"inverse power", make<PivotUnary>(std::uint64_t{0}, std::uint64_t{1}, true, std::int16_t{4}, 0.0, kInf, 2.0,
                                         false),
       {kNaN, 9}, {3, 9}},
      {"trigo cos", make<PivotTrigo>(std::uint64_t{0}, std::uint64_t{1}, false, std::int16_t{0}, -kInf, kInf),
       {0, kNaN}, {0, 1}},
      {"trigo sin", make<PivotTrigo>(std::uint64_t{0}, std::uint64_t{1}, false, std::int16_t{1}, -kInf, kInf),
       {0, kNaN}, {0, 0}},
      {"trigo tan", make<PivotTrigo>(std::uint64_t{0}, std::uint64_t{1}, false, std::int16_t{2}, -kInf, kInf),
       {0, kNaN}, {0, 0}},
      {"trigo unknown kind", make<PivotTrigo>(std::uint64_t{0}, std::uint64_t{1}, false, std::int16_t{3}, -kInf,
                                              kInf),
       {0, 2}, {0, kNaN}},
      {"inverse sin in the bounds",
       make<PivotTrigo>(std::uint64_t{0}, std::uint64_t{1}, true, std::int16_t{1}, -1.0, 1.0), {kNaN, 0}, {0, 0}},
      {"inverse sin of a value just above 1 reads as 1",
       make<PivotTrigo>(std::uint64_t{0}, std::uint64_t{1}, true, std::int16_t{1}, 0.0, 3.0), {kNaN, 1 + 1e-12},
       {1.5707963267948966, 1 + 1e-12}},
      {"inverse cos of a value just below -1 reads as -1",
       make<PivotTrigo>(std::uint64_t{0}, std::uint64_t{1}, true, std::int16_t{0}, 0.0, 4.0), {kNaN, -1 - 1e-12},
       {3.141592653589793, -1 - 1e-12}},
      {"odd power", make<PivotPower>(std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1}, false), {-2, kNaN},
       {-2, -8}},
      {"odd root of a negative value", make<PivotPower>(std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{0}, true),
       {kNaN, -5}, {-5, -5}},
      {"odd root of 0", make<PivotPower>(std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{2}, true), {kNaN, 0},
       {0, 0}},
      {"product", make<PivotProduct>(std::uint64_t{0}, std::uint64_t{1}, 2.0, -kInf, kInf), {4, kNaN}, {4, 0.5}},
      {"product at 0 takes the midpoint", make<PivotProduct>(std::uint64_t{0}, std::uint64_t{1}, 2.0, 1.0, 3.0),
       {0, kNaN}, {0, 2}},
      {"bilinear product", make<PivotBilinear>(std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{2}, false),
       {kNaN, 3, -2}, {-6, 3, -2}},
      {"bilinear division", make<PivotBilinear>(std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{2}, true),
       {kNaN, 3, -2}, {-1.5, 3, -2}},
      {"abs", make<PivotAbs>(std::uint64_t{0}, std::uint64_t{1}, false, 0.0, kInf, false), {-3, kNaN}, {-3, 3}},
      {"inverse abs inside", make<PivotAbs>(std::uint64_t{0}, std::uint64_t{1}, true, 0.0, 5.0, false), {kNaN, 3},
       {3, 3}},
      {"inverse abs outside", make<PivotAbs>(std::uint64_t{0}, std::uint64_t{1}, true, -5.0, -1.0, false),
       {kNaN, 3}, {-3, 3}},
      {"comparison", make<PivotComparison>(std::uint64_t{0}, std::uint64_t{1}, std::uint16_t{0}, 3.0, false, -kInf,
                                           kInf),
       {4, kNaN}, {4, 1}},
      {"comparison false", make<PivotComparison>(std::uint64_t{0}, std::uint64_t{1}, std::uint16_t{1}, 3.0, false,
                                                 -kInf, kInf),
       {4, kNaN}, {4, 0}},
      {"inverse comparison true", make<PivotComparison>(std::uint64_t{0}, std::uint64_t{1}, std::uint16_t{1}, 3.0,
                                                        true, -9.0, 9.0),
       {kNaN, 1}, {3, 1}},
      {"inverse comparison not boolean", make<PivotComparison>(std::uint64_t{0}, std::uint64_t{1},
                                                               std::uint16_t{0}, 3.0, true, -9.0, 9.0),
       {kNaN, 0.5}, {kNaN, 0.5}},
      {"inverse >= false", make<PivotComparison>(std::uint64_t{0}, std::uint64_t{1}, std::uint16_t{0}, 3.0, true,
                                                 -9.0, 9.0),
       {kNaN, 0}, {-9, 0}},
      {"inverse <= false", make<PivotComparison>(std::uint64_t{0}, std::uint64_t{1}, std::uint16_t{1}, 3.0, true,
                                                 -9.0, 9.0),
       {kNaN, 0}, {9, 0}},
      {"inverse == false at the lower bound", make<PivotComparison>(std::uint64_t{0}, std::uint64_t{1},
                                                                    std::uint16_t{2}, 3.0, true, 3.0, 9.0),
       {kNaN, 0}, {9, 0}},
      {"inverse == false", make<PivotComparison>(std::uint64_t{0}, std::uint64_t{1}, std::uint16_t{2}, 3.0, true,
                                                 1.0, 9.0),
       {kNaN, 0}, {1, 0}},
      {"inverse of an unknown kind", make<PivotComparison>(std::uint64_t{0}, std::uint64_t{1}, std::uint16_t{5},
                                                           3.0, true, 1.0, 9.0),
       {kNaN, 0}, {kNaN, 0}},
      {"min with its constant", make<PivotMin>(MinRelation(0, {1, 2}, 2.0)), {kNaN, 7, 3}, {2, 7, 3}},
      {"min of the operands", make<PivotMin>(MinRelation(0, {1, 2}, 5.0)), {kNaN, 7, 3}, {3, 7, 3}},
      {"min with a NaN operand", make<PivotMin>(MinRelation(0, {1, 2}, 5.0)), {0, kNaN, 3}, {kNaN, kNaN, 3}},
      {"max of the operands", make<PivotMax>(MaxRelation(0, {1, 2}, -5.0)), {kNaN, 7, 3}, {7, 7, 3}},
      {"max with its constant", make<PivotMax>(MaxRelation(0, {1, 2}, 9.0)), {kNaN, 7, 3}, {9, 7, 3}},
      {"piecewise", make<PivotPiecewise>(PiecewiseRelation(1, 0, {0, 1, 2}, {0, 2, 0})), {0.5, kNaN}, {0.5, 1}},
      {"two vars", make<PivotTwoVars>(std::vector<Entry>{{1, 0, 2, 1, -10, 4}}), {1, kNaN}, {1, 3}},
      {"two vars clamped, in order",
       make<PivotTwoVars>(std::vector<Entry>{{1, 0, 2, 1, -10, 4}, {2, 1, -1, 0, -kInf, kInf}}), {5, kNaN, kNaN},
       {5, 4, -4}},
  };
}

// Covers postsolve both on a record and on its clone. Expectations rather than assertions are
// used, so one failing row does not hide the ones after it.
TEST(DepresolveActionsTest, EveryRecordKindMapsBackExactly) {
  for (const MapCase& c : postsolveCases()) {
    // The record is built here and not in the table, so a row holds only data and the record lives
    // for one pass of the loop.
    const auto record = c.record();
    // Postsolve overwrites its argument and may resize it. The row's input has to stay intact for
    // the failure message and for the clone's run.
    Values v = c.in;
    record->postsolve(v);
    EXPECT_TRUE(sameValues(v, c.expected)) << c.name << ": " << show(c.in) << " -> " << show(v) << ", expected "
                                           << show(c.expected);
    // A clone maps the same way.
    Values w = c.in;
    // The clone is taken after the record has already been used, so this also requires postsolve
    // to leave the record's own data as it was. It starts from a fresh copy of the input; running
    // it on v would feed it slots that are already filled.
    record->clone()->postsolve(w);
    EXPECT_TRUE(sameValues(w, c.expected)) << c.name << " (clone): " << show(w);
  }
}

// Rows for the direction from the earlier variables to the reduced ones. The permuter with list
// {2, 0, 1} sends value i to position list[i], so {10, 20, 30} becomes {20, 30, 10}; the postsolve
// of the same list reads position list[i] back into slot i and undoes it. The sub sum computes 2 *
// 3 - 1 * 1 = 5 for the merged variable and leaves its members in place.
std::vector<MapCase> forwardCases() {
  // The last two rows pin down that presolve does nothing for a fixer or a bilinear pivot, so the
  // point must come out unchanged. The solution modifier is the opposite: its function runs here
  // and sets slot 0 to 99, while its postsolve row expects the point untouched.
  return {
      {"new variable appends NaN", make<NewVariableCleaner>(std::uint64_t{2}), {1, 2}, {1, 2, kNaN}},
      {"reorderer keeps the listed values", make<VariablesReorderer>(std::vector<std::uint64_t>{0, 2}, false,
                                                                     std::uint64_t{4}, std::uint64_t{2}),
       {1, 2, 3, 4}, {1, 3}},
      {"identity reorderer truncates", make<VariablesReorderer>(std::vector<std::uint64_t>{}, true,
                                                                std::uint64_t{4}, std::uint64_t{2}),
       {1, 2, 3, 4}, {1, 2}},
      {"permuter", make<VariablesPermuter>(std::vector<std::uint64_t>{2, 0, 1}), {10, 20, 30}, {20, 30, 10}},
      {"sub sum", make<SubSumDesaggregator>(std::uint64_t{0}, 0.0, 40.0, std::vector<std::uint64_t>{1, 2},
                                            Values{2, -1}, Values{0, 0}, Values{3, 10}),
       {kNaN, 3, 1}, {5, 3, 1}},
      {"solution modifier", make<SolutionModifier>(std::function<void(Values&)>([](Values& v) { v[0] = 99; })),
       {1, 2}, {99, 2}},
      {"fixer has no forward step",
       make<VariablesFixer>(std::vector<std::uint64_t>{0}, Values{5}), {1, 2}, {1, 2}},
      {"pivots have no forward step",
       make<PivotBilinear>(std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{2}, false), {1, 2, 3}, {1, 2, 3}},
  };
}

// A start point moves through the same records as a solution, only in the other direction. The new
// variable gets NaN here because the earlier point holds no value for it.
TEST(DepresolveActionsTest, ForwardStepsCarryStartValues) {
  for (const MapCase& c : forwardCases()) {
    const auto record = c.record();
    Values v = c.in;
    // Works in place and may change the length: the reorderer shrinks four values to two, and the
    // new variable's record grows two to three.
    record->presolve(v);
    EXPECT_TRUE(sameValues(v, c.expected)) << c.name << ": " << show(c.in) << " -> " << show(v);
  }
}

// Walks the postsolve rows only for their records; the points are not used.
TEST(DepresolveActionsTest, OnlyTheNewVariableRecordAsksForCompletion) {
  for (const MapCase& c : postsolveCases()) {
    const auto record = c.record();
    // The cast on a pointer yields null for a record of another type, so no exception is involved.
    // A class derived from NewVariableCleaner would also count as new.
    const bool isNew = dynamic_cast<const NewVariableCleaner*>(record.get()) != nullptr;
    // The equality checks both directions: it fails if the new variable's record does not ask for
    // completion, and also if another record in the table does.
    EXPECT_EQ(record->needsCompletion(), isNew) << c.name;
  }
}

// The expected text is an owned string rather than a literal pointer, because some rows build it
// at run time from manyText or from the toString of a relation.
struct DescribeCase {
  Factory record;
  std::string expected;
};

// Fixes the texts exactly, including the spacing and the absence of a newline at the end. The
// texts use raw indices as x0, x1 and so on, so they can be compared without a model.
TEST(DepresolveActionsTest, DescriptionsNameVariablesAndValues) {
  using Entry = PivotTwoVars::Entry;
  // A list longer than the number of lines the reorderer prints. It keeps x1 to x25 of 26
  // variables and drops x0, so the entry at new position i is i + 1.
  std::vector<std::uint64_t> many(25);
  for (std::uint64_t i = 0; i < many.size(); ++i) many[i] = i + 1;
  std::string manyText;
  // Only the first 20 entries are spelled out, the last being x20 to x19, and the remaining five
  // are replaced by the dots. The permuter behaves differently: with 21 entries its text is
  // expected to be empty, not shortened.
  for (std::uint64_t i = 0; i < 20; ++i) {
    manyText += "Reordered x" + std::to_string(i + 1) + " to x" + std::to_string(i) + "\n";
  }
  // The dots end the text, with no newline after them.
  manyText += "...";
  // This function and the three relations below are named because a row needs them twice, once to
  // build the record and once for toString. Those rows therefore check the prefix and that the
  // record kept the same content, but not the format of the formula itself.
  const SparseQuadraticFunction f = quadratic(-4, {0, 1}, {2, 3}, {0}, {2}, {1});
  const MinRelation minRelation(0, {1, 2}, 5.0);
  const MaxRelation maxRelation(0, {1, 2}, -5.0);
  const PiecewiseRelation piecewise(1, 0, {0, 1, 2}, {0, 2, 0});
  // The inverse flag decides which variable is written: with x2 and x5, false gives x5 = exp(x2)
  // and true gives x2 = log(x5). The third argument n of PivotPower stands for the odd exponent 2n
  // + 1, so 1 prints ^3 and 2 prints ^1/5. In the reorderer, "Removed x2" names the position in
  // the list, while "Reordered x2 to x1" names an entry and then its position. An unknown
  // comparison code prints no operator, so x2 and 3 run together as x23.
  const std::vector<DescribeCase> cases = {
      {make<NewVariableCleaner>(std::uint64_t{7}), "Cleaned x7"},
      {make<VariablesFixer>(std::vector<std::uint64_t>{1, 3}, Values{5, -2.5}), "Fixed x1 to 5\nFixed x3 to -2.5"},
      {make<VariablesReorderer>(std::vector<std::uint64_t>{0, 2, kRemovedVariable}, false, std::uint64_t{4},
                                std::uint64_t{3}),
       "Reordered x0 to x0\nReordered x2 to x1\nRemoved x2"},
      {make<VariablesReorderer>(many, false, std::uint64_t{26}, std::uint64_t{25}), manyText},
      {make<VariablesReorderer>(std::vector<std::uint64_t>{}, true, std::uint64_t{3}, std::uint64_t{2}),
       "Reordered x0 to x0\nReordered x1 to x1"},
      {make<VariablesPermuter>(std::vector<std::uint64_t>{1, 0}), "Permuted x0 to x1\nPermuted x1 to x0"},
      {make<VariablesPermuter>(std::vector<std::uint64_t>(21, 0)), ""},
      {make<DuplicatesHandler>(std::vector<std::uint64_t>{0, 2}, std::vector<std::uint64_t>{1, 0}),
       "Removed the following duplicates :\nx0 replaced by x1\nx2 replaced by x0"},
      {make<SubSumDesaggregator>(std::uint64_t{4}, 0.0, 1.0, std::vector<std::uint64_t>{1, 2, 3, 5},
                                 Values{1, -2.5, 0, -1}, Values{0, 0, 0, 0}, Values{1, 1, 1, 1}),
       "Desaggregating sub sum : x4 = + x1 - 2.5 x2 - 0 x3 - x5"},
      {make<SolutionModifier>(std::function<void(Values&)>([](Values&) {})), "Solution modifier"},
      {make<PivotQuadratic>(f, std::uint64_t{1}, -1.0, 1.0, false), "Pivoted x1 in : " + f.toString()},
      {make<PivotUnary>(std::uint64_t{2}, std::uint64_t{5}, false, std::int16_t{0}, 0.0, 1.0, 0.0, false),
       "Pivoted x5 = exp(x2)"},
      {make<PivotUnary>(std::uint64_t{2}, std::uint64_t{5}, false, std::int16_t{4}, 0.0, 1.0, 3.0, false),
       "Pivoted x5 = pow(x2)"},
      {make<PivotUnary>(std::uint64_t{2}, std::uint64_t{5}, true, std::int16_t{0}, 0.0, 1.0, 0.0, false),
       "Pivoted x2 = log(x5)"},
      {make<PivotUnary>(std::uint64_t{2}, std::uint64_t{5}, true, std::int16_t{3}, 0.0, 1.0, 0.0, false),
       "Pivoted x2 = sqrt(x5)"},
      {make<PivotUnary>(std::uint64_t{2}, std::uint64_t{5}, true, std::int16_t{4}, 0.0, 1.0, 3.0, false),
       "Pivoted x2 = invpow(x5)"},
      {make<PivotUnary>(std::uint64_t{2}, std::uint64_t{5}, false, std::int16_t{8}, 0.0, 1.0, 0.0, false),
       "Pivoted x5 = XXXXXXXXXXX(x2)"},
      {make<PivotTrigo>(std::uint64_t{2}, std::uint64_t{5}, false, std::int16_t{1}, 0.0, 1.0),
       "Pivoted x5 = sin(x2)"},
      {make<PivotTrigo>(std::uint64_t{2}, std::uint64_t{5}, true, std::int16_t{2}, 0.0, 1.0),
       "Pivoted x2 = arctan(x5)"},
      {make<PivotPower>(std::uint64_t{2}, std::uint64_t{5}, std::uint64_t{1}, false), "Pivoted x5 = x2^3"},
      {make<PivotPower>(std::uint64_t{2}, std::uint64_t{5}, std::uint64_t{2}, true), "Pivoted x2 = x5^1/5"},
      {make<PivotProduct>(std::uint64_t{2}, std::uint64_t{5}, 1.5, 0.0, 1.0), "Pivoted x5 = 1.5 / x2"},
      {make<PivotBilinear>(std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{2}, false), "Pivoted x0 = x1 * x2"},
      {make<PivotBilinear>(std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{2}, true), "Pivoted x0 = x1 / x2"},
      {make<PivotAbs>(std::uint64_t{2}, std::uint64_t{5}, false, 0.0, 1.0, false), "Pivoted x5 = |x2|"},
      {make<PivotAbs>(std::uint64_t{2}, std::uint64_t{5}, true, 0.0, 1.0, false), "Pivoted x2 = invabs(x5)"},
      {make<PivotComparison>(std::uint64_t{2}, std::uint64_t{5}, std::uint16_t{0}, 3.5, false, 0.0, 9.0),
       "Pivoted x5 = (x2 >= 3.5)"},
      {make<PivotComparison>(std::uint64_t{2}, std::uint64_t{5}, std::uint16_t{2}, 3.0, true, 0.0, 9.0),
       "Pivoted x2 = inv( ==  3, x5)"},
      {make<PivotComparison>(std::uint64_t{2}, std::uint64_t{5}, std::uint16_t{4}, 3.0, false, 0.0, 9.0),
       "Pivoted x5 = (x23)"},
      {make<PivotMin>(minRelation), "Pivoted " + minRelation.toString()},
      {make<PivotMax>(maxRelation), "Pivoted " + maxRelation.toString()},
      {make<PivotPiecewise>(piecewise), "Pivoted " + piecewise.toString()},
      {make<PivotTwoVars>(std::vector<Entry>{{1, 0, 2, 1, -10, 4}, {3, 2, -0.5, 0, 0, 1}}),
       "Did the following affine changes :\nx1 <- 2 x0 + 1\nx3 <- -0.5 x2 + 0"},
  };
  // The rows have no name, so a failure is identified by the two texts that EXPECT_EQ prints.
  for (const DescribeCase& c : cases) EXPECT_EQ(c.record()->describe(), c.expected);
}

}  // namespace depresolve_actions_test
}  // namespace vorlan
