// The gate of the mixed-integer engine's claims: which rows and relations
// the tolerances in force decide, on small models written row by row — the
// common shapes that must keep their proofs (knapsacks, lot sizing,
// facility location, big-M rows within the tolerances, models without
// integers) beside the shapes whose comparisons cannot be decided (a
// remainder's quotient row under a large coefficient, directly or through
// a column an equality makes integral, a rounding of a value far from 0,
// integer sums past 2^53, relations linking large values), as the model
// stands and as its exact scaling may bring it; and the mark and the trace
// line a refusal leaves.
#include "nonlinear/minlp/configurations/ClaimGate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/LinearExpression.h"
#include "nonlinear/models/LibraryRowScale.h"

namespace vorlan::claim_gate_test {

using Terms = std::vector<QuadraticExpression::LinearTerm>;

struct GateCase {
  const char* name;
  std::function<void(FactoredModel&)> build;
  // Whether the library's MIP, the engine's own search and a judgement of
  // the model before its presolve (its rows as their exact scaling may
  // bring them) decide every comparison.
  bool library;
  bool ownSearch;
  bool unpresolved;
  // A part of the reason the first refusal gives (empty when decided).
  const char* why;
};

void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }

// sum_j w_j x_j <= c over booleans.
void knapsack(FactoredModel& m, const std::vector<double>& weights, double capacity) {
  Terms terms;
  for (const double w : weights) terms.push_back({m.addIntVariable(0.0, 1.0), w});
  m.addLinearIneq(LinearExpression{terms, -capacity});
}

// sum_j w_j x_j <= half the weights, x_j a boolean for even j and a float
// in [0, 1] for odd j, w_j from 1 to 50.
void mixedKnapsack(FactoredModel& m, int n) {
  Terms terms;
  double total = 0.0;
  for (int j = 0; j < n; ++j) {
    const double w = 1.0 + (j * 7919) % 50;
    total += w;
    terms.push_back({j % 2 == 0 ? m.addIntVariable(0.0, 1.0) : m.addFloatVariable(0.0, 1.0), w});
  }
  m.addLinearIneq(LinearExpression{terms, -std::floor(total / 2.0)});
}

// x % 7 over x in [from, from + 3]: x - r - 7 q = 0, q in [quotient,
// quotient + 1].
void remainderBySeven(FactoredModel& m, double from, double quotient) {
  const std::uint64_t x = m.addIntVariable(from, from + 3.0);
  const std::uint64_t r = m.addIntVariable(0.0, 6.0);
  const std::uint64_t q = m.addIntVariable(quotient, quotient + 1.0);
  m.addLinearEq(LinearExpression{Terms{{x, 1.0}, {r, -1.0}, {q, -7.0}}, 0.0});
}

const GateCase kCases[] = {
    // Its lattice steps by 1, the greatest common divisor of 999999999 and
    // 5e7, not by its smallest weight: at 1e-6 the weight 999999999 slips by
    // 1000 of them (the library's search lowers its tolerance under them).
    {"a knapsack of booleans with weights from 1e8 to 1e9",
     [](FactoredModel& m) { knapsack(m, {1e8, 3.5e8, 7e8, 999999999.0, 2.5e8}, 1.5e9); }, false, false, false,
     "a whole step (1) of another integer term"},
    {"a knapsack of booleans with weights from 1e8 to 1e9 in steps of 5e7",
     [](FactoredModel& m) { knapsack(m, {1e8, 3.5e8, 7e8, 9.5e8, 2.5e8}, 1.5e9); }, true, true, true, ""},
    {"1000000 z + 3 x + 2 y == 5: a slip of 1 is a whole step of 3 x + 2 y",
     [](FactoredModel& m) {
       const std::uint64_t z = m.addIntVariable(0.0, 1.0);
       const std::uint64_t x = m.addIntVariable(-10.0, 10.0);
       const std::uint64_t y = m.addIntVariable(-10.0, 10.0);
       m.addLinearEq(LinearExpression{Terms{{z, 1e6}, {x, 3.0}, {y, 2.0}}, -5.0});
     },
     false, false, false, "a whole step (1) of another integer term"},
    {"lot sizing with integer quantities up to 1e9 (balance rows)",
     [](FactoredModel& m) {
       std::uint64_t stock = m.addIntVariable(0.0, 1e9);
       for (int t = 0; t < 3; ++t) {
         const std::uint64_t x = m.addIntVariable(0.0, 1e9);
         const std::uint64_t next = m.addIntVariable(0.0, 1e9);
         // stock + x - next = demand.
         m.addLinearEq(LinearExpression{Terms{{stock, 1.0}, {x, 1.0}, {next, -1.0}}, -123456789.0});
         stock = next;
       }
     },
     true, true, true, ""},
    {"facility location: a flow below its capacity times an opening",
     [](FactoredModel& m) {
       const std::uint64_t y = m.addIntVariable(0.0, 1.0);
       Terms terms{{y, -250.0}};
       for (int i = 0; i < 4; ++i) terms.push_back({m.addFloatVariable(0.0, 100.0), 1.0});
       m.addLinearIneq(LinearExpression{terms, 0.0});
     },
     true, true, true, ""},
    {"a remainder's quotient row under a coefficient of 2.8e7",
     [](FactoredModel& m) {
       const std::uint64_t x = m.addIntVariable(0.0, 2.0);
       const std::uint64_t r = m.addIntVariable(-6.0, 0.0);
       const std::uint64_t q = m.addIntVariable(-15852138.0, -7926068.0);
       // (x + 2) * -27741240 - r - 7 q = 0.
       m.addLinearEq(LinearExpression{Terms{{x, -27741240.0}, {r, -1.0}, {q, -7.0}}, -55482480.0});
     },
     false, false, false, "a whole step"},
    {"the same quotient row through a product column an equality makes integral",
     [](FactoredModel& m) {
       const std::uint64_t x = m.addIntVariable(0.0, 2.0);
       const std::uint64_t p = m.addFloatVariable(-110964960.0, -55482480.0);
       const std::uint64_t r = m.addIntVariable(-6.0, 0.0);
       const std::uint64_t q = m.addIntVariable(-15852138.0, -7926068.0);
       m.addLinearEq(LinearExpression{Terms{{x, -27741240.0}, {p, -1.0}}, -55482480.0});
       m.addLinearEq(LinearExpression{Terms{{p, 1.0}, {r, -1.0}, {q, -7.0}}, 0.0});
     },
     false, false, false, "a whole step"},
    {"a remainder of a value near 1e9 by 7 (unit coefficients)",
     [](FactoredModel& m) { remainderBySeven(m, 1e9, 142857142.0); }, true, true, true, ""},
    {"a remainder of a value near 1e12 by 7 (unit coefficients)",
     [](FactoredModel& m) { remainderBySeven(m, 1e12, 142857142857.0); }, false, false, false,
     "past the integrality tolerance"},
    {"a remainder of booleans beside a constant of 7.7e14, by 7",
     [](FactoredModel& m) {
       const std::uint64_t b0 = m.addIntVariable(0.0, 1.0);
       const std::uint64_t b1 = m.addIntVariable(0.0, 1.0);
       const std::uint64_t r = m.addIntVariable(2.0, 5.0);
       const std::uint64_t q = m.addIntVariable(109862588716685.0, 109862588716714.0);
       // 200 (b0 + b1) + r + 7 q = 769038121017200.
       m.addLinearEq(
           LinearExpression{Terms{{b0, 200.0}, {b1, 200.0}, {r, 1.0}, {q, 7.0}}, -769038121017200.0});
     },
     false, false, false, "past the integrality tolerance"},
    {"a remainder of a small value, its quotient at its stand-in bounds",
     [](FactoredModel& m) {
       const std::uint64_t x = m.addIntVariable(0.0, 100.0);
       const std::uint64_t r = m.addIntVariable(0.0, 6.0);
       const std::uint64_t q = m.addIntVariable(-1e15, 1e15);
       m.addLinearEq(LinearExpression{Terms{{x, 1.0}, {r, -1.0}, {q, -7.0}}, 0.0});
     },
     true, true, true, ""},
    {"a floor of a float beside a boolean (the rounding's rows)",
     [](FactoredModel& m) {
       const std::uint64_t v = m.addFloatVariable(-3.0, 3.0);
       const std::uint64_t y = m.addIntVariable(-3.0, 3.0);
       m.addIntVariable(0.0, 1.0);
       // y - v <= 1e-6 + hair, v - y <= 1 - 1e-6 + hair.
       m.addLinearIneq(LinearExpression{Terms{{y, 1.0}, {v, -1.0}}, -(1e-6 + 3e-12)});
       m.addLinearIneq(LinearExpression{Terms{{v, 1.0}, {y, -1.0}}, -(1.0 - 1e-6 + 3e-12)});
       m.windowRows = true;
     },
     false, true, true, "within its band of 1e-06 of an integer"},
    {"a big-M row whose binary moves it by less than a unit",
     [](FactoredModel& m) {
       const std::uint64_t x = m.addIntVariable(0.0, 500000.0);
       const std::uint64_t b = m.addIntVariable(0.0, 1.0);
       m.addLinearIneq(LinearExpression{Terms{{x, 1.0}, {b, -500000.0}}, 0.0});
     },
     true, true, true, ""},
    // x - 1000000 y <= 0 beside x <= C: as written, y within the
    // integrality tolerance of 0 carries a whole unit of x; before the
    // presolve the big-M is judged at the cap C the strengthening brings it
    // to, decided below a unit (and at 999999, where x's own tolerance
    // makes up the rest, not).
    {"a big-M of 1e6 beside a quantity capped at 400000 by a row",
     [](FactoredModel& m) {
       const std::uint64_t x = m.addIntVariable(0.0, 1000000.0);
       const std::uint64_t y = m.addIntVariable(0.0, 1.0);
       m.addLinearIneq(LinearExpression{Terms{{x, 1.0}, {y, -1000000.0}}, 0.0});
       m.addLinearIneq(LinearExpression{Terms{{x, 1.0}}, -400000.0});
     },
     false, false, true, "a whole step"},
    {"a big-M of 1e6 beside a quantity capped at 999999 by a row",
     [](FactoredModel& m) {
       const std::uint64_t x = m.addIntVariable(0.0, 1000000.0);
       const std::uint64_t y = m.addIntVariable(0.0, 1.0);
       m.addLinearIneq(LinearExpression{Terms{{x, 1.0}, {y, -1000000.0}}, 0.0});
       m.addLinearIneq(LinearExpression{Terms{{x, 1.0}}, -999999.0});
     },
     false, false, false, "a whole step"},
    {"a big-M of 1e6 beside a quantity reaching it",
     [](FactoredModel& m) {
       const std::uint64_t x = m.addIntVariable(0.0, 1000000.0);
       const std::uint64_t y = m.addIntVariable(0.0, 1.0);
       m.addLinearIneq(LinearExpression{Terms{{x, 1.0}, {y, -1000000.0}}, 0.0});
     },
     false, false, false, "a whole step"},
    {"a big-M of 4e7 beside a demand the binary's closing meets, capped at 2e5",
     [](FactoredModel& m) {
       // x >= 40000000 (1 - y) - 39800000: at y = 0, x >= 200000.
       const std::uint64_t x = m.addIntVariable(0.0, 200000.0);
       const std::uint64_t y = m.addIntVariable(0.0, 1.0);
       m.addLinearIneq(LinearExpression{Terms{{x, -1.0}, {y, -40000000.0}}, 200000.0});
     },
     false, false, true, "a whole step"},
    {"a big-M row of 4e7 over a boolean",
     [](FactoredModel& m) {
       const std::uint64_t x = m.addIntVariable(39999998.0, 40000000.0);
       const std::uint64_t p = m.addIntVariable(0.0, 40000000.0);
       const std::uint64_t b = m.addIntVariable(0.0, 1.0);
       m.addLinearIneq(LinearExpression{Terms{{p, 1.0}, {b, -40000000.0}}, 0.0});
       m.addLinearIneq(LinearExpression{Terms{{p, -1.0}, {x, 1.0}, {b, 40000000.0}}, -40000000.0});
     },
     false, false, false, "a whole step"},
    {"a rounding of a float near 1e9",
     [](FactoredModel& m) {
       const std::uint64_t v = m.addFloatVariable(1e9 - 1.5, 1e9 + 0.5);
       const std::uint64_t y = m.addIntVariable(1e9 - 2.0, 1e9 + 1.0);
       // round(v): y - v <= 0.5 + 1e-6 + hair, v - y <= 0.5 - 1e-6 + hair.
       m.addLinearIneq(LinearExpression{Terms{{y, 1.0}, {v, -1.0}}, -(0.5 + 1.44e-6)});
       m.addLinearIneq(LinearExpression{Terms{{v, 1.0}, {y, -1.0}}, -(0.5 - 0.56e-6)});
     },
     false, false, false, "rounding error"},
    {"a rounding of a float near 3e6",
     [](FactoredModel& m) {
       const std::uint64_t v = m.addFloatVariable(3e6 - 1.5, 3e6 + 0.5);
       const std::uint64_t y = m.addIntVariable(3e6 - 2.0, 3e6 + 1.0);
       m.addLinearIneq(LinearExpression{Terms{{y, 1.0}, {v, -1.0}}, -(0.5 + 1.25e-6)});
       m.addLinearIneq(LinearExpression{Terms{{v, 1.0}, {y, -1.0}}, -(0.5 - 0.75e-6)});
     },
     true, true, true, ""},
    {"an integer sum past 2^53",
     [](FactoredModel& m) {
       const std::uint64_t x = m.addIntVariable(0.0, 4e15);
       const std::uint64_t y = m.addIntVariable(0.0, 4e15);
       m.addLinearIneq(LinearExpression{Terms{{x, 2.0}, {y, 1.0}}, -1e15});
     },
     false, false, false, "past 2^53"},
    {"a min linking floats near 1e9 beside an integer",
     [](FactoredModel& m) {
       const std::uint64_t a = m.addFloatVariable(1e9 - 1.0, 1e9 + 1.0);
       const std::uint64_t b = m.addFloatVariable(1e9 - 2.0, 1e9 + 3.0);
       const std::uint64_t z = m.addFloatVariable(1e9 - 2.0, 1e9 + 1.0);
       m.addIntVariable(0.0, 3.0);
       MinRelation relation(z, {a, b});
       m.addMinRelation(relation);
     },
     false, false, false, "links values"},
    {"a min linking integers near 1e7",
     [](FactoredModel& m) {
       const std::uint64_t a = m.addIntVariable(1e7, 1e7 + 3.0);
       const std::uint64_t b = m.addIntVariable(1e7 - 2.0, 1e7 + 3.0);
       const std::uint64_t z = m.addIntVariable(1e7 - 2.0, 1e7 + 3.0);
       MinRelation relation(z, {a, b});
       m.addMinRelation(relation);
     },
     false, true, true, "big-M"},
    // Rows of +-1 between integers below 2^53 are exact at every integral
    // point: the magnitude decides nothing, but the library's big-Ms of 3e8
    // within its integrality tolerance let whole units through.
    {"a max linking integers up to 3e8, 6e8 together",
     [](FactoredModel& m) {
       const std::uint64_t a = m.addIntVariable(0.0, 3e8);
       const std::uint64_t b = m.addIntVariable(0.0, 3e8);
       const std::uint64_t z = m.addIntVariable(0.0, 3e8);
       MaxRelation relation(z, {a, b});
       m.addMaxRelation(relation);
     },
     false, true, true, "big-M"},
    {"a max linking a float up to 3e8 beside integers",
     [](FactoredModel& m) {
       const std::uint64_t a = m.addIntVariable(0.0, 3e8);
       const std::uint64_t f = m.addFloatVariable(0.0, 3e8);
       const std::uint64_t z = m.addFloatVariable(0.0, 3e8);
       MaxRelation relation(z, {a, f});
       m.addMaxRelation(relation);
     },
     false, false, false, "links values"},
    // The largest of integers is integral at every point, float or not,
    // and the rows between them are computed exactly; the library's big-M
    // of 3e8 within its fixed integrality tolerance still lets a unit
    // through.
    {"a max of integers up to 3e8 into a float",
     [](FactoredModel& m) {
       const std::uint64_t a = m.addIntVariable(0.0, 3e8);
       const std::uint64_t b = m.addIntVariable(0.0, 3e8);
       const std::uint64_t z = m.addFloatVariable(0.0, 3e8);
       MaxRelation relation(z, {a, b});
       m.addMaxRelation(relation);
     },
     false, true, true, "big-M"},
    // The library receives the row divided by 2^41, its activity near 11.
    {"rows of 1e12 over integers and floats, as the library receives them",
     [](FactoredModel& m) {
       const std::uint64_t x = m.addIntVariable(-1.0, 3.0);
       const std::uint64_t y = m.addFloatVariable(-3.0, 6.0);
       m.addLinearIneq(LinearExpression{Terms{{x, 1e12}, {y, 2.5e12}}, -6.625e12});
     },
     true, true, true, ""},
    // A coefficient of 1e-3 holds the row's scaling back to 2^-9 (it stays
    // at 1e-6 or more): the library receives an activity near 5e10.
    {"a row of 1e12 whose least coefficient holds its scaling back, as handed and as its scaling may bring it",
     [](FactoredModel& m) {
       const std::uint64_t x = m.addIntVariable(-1.0, 3.0);
       const std::uint64_t y = m.addFloatVariable(-3.0, 6.0);
       const std::uint64_t z = m.addFloatVariable(0.0, 1e3);
       m.addLinearIneq(LinearExpression{Terms{{x, 1e12}, {y, 2.5e12}, {z, 1e-3}}, -6.625e12});
     },
     false, false, true, "rounding error"},
    {"a product near 5.4e14 divided by 7.97e11 (a coefficient the library takes for zero)",
     [](FactoredModel& m) {
       const std::uint64_t q = m.addFloatVariable(0.0, 681.0);
       const std::uint64_t p = m.addIntVariable(0.0, 542642863934574.0);
       m.addIntVariable(0.0, 1.0);
       m.addLinearEq(LinearExpression{Terms{{q, -1.0}, {p, 1.2546432174537438e-12}}, 0.0});
     },
     false, false, false, "for zero"},
    {"a coefficient of 1e-12 on a boolean",
     [](FactoredModel& m) {
       const std::uint64_t x = m.addIntVariable(0.0, 10.0);
       const std::uint64_t b = m.addIntVariable(0.0, 1.0);
       m.addLinearIneq(LinearExpression{Terms{{x, 1.0}, {b, 1e-12}}, -5.0});
     },
     true, true, true, ""},
    {"a knapsack of 30,000 booleans and floats with weights up to 50 (only the sum's rounding reaches the tolerance)",
     [](FactoredModel& m) { mixedKnapsack(m, 30000); }, true, true, true, ""},
    // A comparison of a float read within its band (2e-6 at magnitude 1):
    // the library's big-M rows tie the float's distance from the threshold
    // to the binary, which its integrality tolerance lets move by 1e-6.
    // Within a distance of 0.125, what the binary lets through (1.25e-7)
    // already passes the primal tolerance (a binary within the tolerance of
    // 1 buys a miss of the rounded point); within 0.03 it does not.
    {"a float compared at 0 within a distance of 0.125",
     [](FactoredModel& m) {
       const std::uint64_t x = m.addFloatVariable(-0.125, 2e-6);
       m.addComparisonRelation(m.addIntVariable(0.0, 1.0), x, 0, 0.0);
     },
     false, true, true, "a big-M of 0.125 within the integrality tolerance 1e-06 moves its rows past"},
    {"a float compared at 0 within a distance of 0.03",
     [](FactoredModel& m) {
       const std::uint64_t x = m.addFloatVariable(-0.03, 2e-6);
       m.addComparisonRelation(m.addIntVariable(0.0, 1.0), x, 0, 0.0);
     },
     true, true, true, ""},
    {"a float compared at 0 within a distance of 817",
     [](FactoredModel& m) {
       const std::uint64_t x = m.addFloatVariable(-817.5, 817.5);
       m.addComparisonRelation(m.addIntVariable(0.0, 1.0), x, 1, 0.0);
     },
     false, true, true, "past its band"},
    {"an integer compared at 0 within a distance of 817",
     [](FactoredModel& m) {
       const std::uint64_t x = m.addIntVariable(-817.0, 817.0);
       m.addComparisonRelation(m.addIntVariable(0.0, 1.0), x, 1, 0.0);
     },
     true, true, true, ""},
    // The product b x of a binary and a float, as an iif over b writes it:
    // its big-Ms reach the float's magnitudes, whose thousandth of a
    // millionth passes the primal tolerance; over an integer, a miss is a
    // whole unit.
    {"a binary times a float up to 432",
     [](FactoredModel& m) {
       const std::uint64_t x = m.addFloatVariable(-128.0, 432.0);
       const std::uint64_t b = m.addIntVariable(0.0, 1.0);
       m.addBilinearRelation(m.addFloatVariable(-128.0, 432.0), b, x);
     },
     false, true, true, "a big-M of 864 within the integrality tolerance 1e-06 moves its rows past the primal tolerance"},
    {"a binary times an integer up to 432",
     [](FactoredModel& m) {
       const std::uint64_t x = m.addIntVariable(-128.0, 432.0);
       const std::uint64_t b = m.addIntVariable(0.0, 1.0);
       const std::uint64_t z = m.addIntVariable(-128.0, 432.0);
       m.addBilinearRelation(z, b, x);
     },
     true, true, true, ""},
    // A comparison the presolve settled into a bound at its band's edge
    // (|y| != 1e-6 became |y| >= 3e-6): the bound keeps the band's scale.
    {"a float bounded at its band's edge, reaching 2.9e6 band widths",
     [](FactoredModel& m) {
       m.addFloatVariable(3e-6, 5.75);
       m.addIntVariable(0.0, 1.0);
       m.settledBandReach = 2.875e6;
       m.settledBandRelation = "x2 = (x0 == 1e-06)";
     },
     false, true, true, "past the bound at the band's edge"},
    {"a float bounded at its band's edge, reaching 1e5 band widths",
     [](FactoredModel& m) {
       m.addFloatVariable(3e-6, 0.2);
       m.addIntVariable(0.0, 1.0);
       m.settledBandReach = 1e5;
       m.settledBandRelation = "x2 = (x0 == 1e-06)";
     },
     true, true, true, ""},
    // Free columns stand at +-1e64: a row over them binds at its constant,
    // whose rounding decides it (x - y = 8e28 was proven infeasible).
    {"a row over free columns beside a boolean and a constant of 8e28",
     [](FactoredModel& m) {
       const std::uint64_t x = m.addFloatVariable(-1e64, 1e64);
       const std::uint64_t y = m.addFloatVariable(-1e64, 1e64);
       const std::uint64_t b = m.addIntVariable(0.0, 1.0);
       m.addLinearIneq(LinearExpression{Terms{{x, -1.0}, {y, 1.0}, {b, -1.0}}, 8e28});
     },
     false, false, false, "reaches the primal tolerance"},
    {"a row over free columns beside a boolean and a constant of 1e6",
     [](FactoredModel& m) {
       const std::uint64_t x = m.addFloatVariable(-1e64, 1e64);
       const std::uint64_t y = m.addFloatVariable(-1e64, 1e64);
       const std::uint64_t b = m.addIntVariable(0.0, 1.0);
       m.addLinearIneq(LinearExpression{Terms{{x, -1.0}, {y, 1.0}, {b, -1.0}}, 1e6});
     },
     true, true, true, ""},
    {"a model without integers at 1e12",
     [](FactoredModel& m) {
       const std::uint64_t x = m.addFloatVariable(0.0, 1e12);
       const std::uint64_t y = m.addFloatVariable(0.0, 1e12);
       m.addLinearIneq(LinearExpression{Terms{{x, 1.0}, {y, 1.0}}, -1.5e12});
     },
     true, true, true, ""},
};

class ClaimGateTest : public ::testing::TestWithParam<GateCase> {};

TEST_P(ClaimGateTest, DecidesAsTheTolerancesInForceAllow) {
  const GateCase& c = GetParam();
  NlpParameters parameters;
  FactoredModel model(parameters);
  c.build(model);
  const std::optional<UndecidedComparison> library = findUndecidedComparison(model, libraryTolerances());
  const std::optional<UndecidedComparison> own = findUndecidedComparison(model, ownSearchTolerances(model));
  const std::optional<UndecidedComparison> unpresolved = findUndecidedComparison(model, unpresolvedTolerances(model));
  EXPECT_EQ(!library, c.library) << (library ? library->where + ": " + library->why : "decided");
  EXPECT_EQ(!own, c.ownSearch) << (own ? own->where + ": " + own->why : "decided");
  EXPECT_EQ(!unpresolved, c.unpresolved) << (unpresolved ? unpresolved->where + ": " + unpresolved->why : "decided");
  const std::optional<UndecidedComparison>& first = library ? library : own ? own : unpresolved;
  if (first) {
    EXPECT_NE(first->why.find(c.why), std::string::npos) << first->why;
    EXPECT_FALSE(first->where.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ClaimGateTest, ::testing::ValuesIn(kCases));

// Collects the lines a model traces.
class Lines final : public Traceable::Callback {
public:
  explicit Lines(Traceable& owner) : Traceable::Callback(&owner) {}
  void trace(const std::string& text) override { text_ += text; }
  void trace(const char* text) override { text_ += text; }
  const std::string& text() const { return text_; }

private:
  std::string text_;
};

TEST(ClaimGateMarkTest, ARefusalMarksTheModelAndTracesTheRowOnceAtLevelTwo) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  const std::uint64_t x = model.addIntVariable(0.0, 2.0);
  const std::uint64_t r = model.addIntVariable(-6.0, 0.0);
  const std::uint64_t q = model.addIntVariable(-15852138.0, -7926068.0);
  model.addLinearEq(LinearExpression{Terms{{x, -27741240.0}, {r, -1.0}, {q, -7.0}}, -55482480.0});
  Lines lines(model);
  model.setTraceLevel(1);
  EXPECT_FALSE(gateClaims(model, libraryTolerances(), "test model"));
  EXPECT_TRUE(model.restricted);
  EXPECT_TRUE(lines.text().empty()) << lines.text();
  model.restricted = false;
  model.setTraceLevel(2);
  EXPECT_FALSE(gateClaims(model, libraryTolerances(), "test model"));
  EXPECT_TRUE(model.restricted);
  // One line: the stage, the row with its terms and why.
  const std::string& text = lines.text();
  EXPECT_EQ(text.find("No claim from the test model: row "), 0u) << text;
  EXPECT_NE(text.find("row -27741240 x0 - x1 - 7 x2 == 55482480: x0 within"), std::string::npos) << text;
  EXPECT_NE(text.find("a whole step (1) of another integer term"), std::string::npos) << text;
  EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
  // A model already marked is not traced again.
  EXPECT_FALSE(gateClaims(model, libraryTolerances(), "test model"));
  EXPECT_EQ(lines.text(), text);
}

// A row whose sum alone reaches the primal tolerance raises the library's
// tolerance over twice its rounding, names the row once at level 2, and
// leaves the model's claims standing; a row the doubles cannot resolve is
// not helped by it.
TEST(ClaimGateMarkTest, ALongRowRaisesTheLibraryToleranceOverItsRounding) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  mixedKnapsack(model, 30000);
  Lines lines(model);
  model.setTraceLevel(2);
  EXPECT_TRUE(gateClaims(model, libraryTolerances(), "test model"));
  EXPECT_FALSE(model.restricted);
  // 30,001 roundings of an activity of about 1.15e6 (the weights' sum and
  // the capacity).
  const double error = 30001.0 * 0x1p-53 * model.linearIneqs[0].constant * -3.0;
  EXPECT_GT(model.libraryPrimalTolerance, 1e-7);
  EXPECT_NEAR(model.libraryPrimalTolerance, 2.0 * error, 0.01 * error);
  const std::string& text = lines.text();
  EXPECT_EQ(text.find("The LP/MIP library's primal tolerance is raised to "), 0u) << text;
  EXPECT_NE(text.find(" for the test model: row "), std::string::npos) << text;
  EXPECT_NE(text.find(" + ... (30000 terms) <= "), std::string::npos) << text;
  EXPECT_EQ(text.find('\n'), text.size() - 1) << text;

  FactoredModel far(parameters);
  const std::uint64_t v = far.addFloatVariable(1e9 - 1.5, 1e9 + 0.5);
  const std::uint64_t y = far.addIntVariable(1e9 - 2.0, 1e9 + 1.0);
  far.addLinearIneq(LinearExpression{Terms{{y, 1.0}, {v, -1.0}}, -(0.5 + 1.44e-6)});
  EXPECT_FALSE(gateClaims(far, libraryTolerances(), "test model"));
  EXPECT_TRUE(far.restricted);
  EXPECT_EQ(far.libraryPrimalTolerance, 0.0);
}

TEST(ClaimGateMarkTest, AFloatReadWithinItsBandLowersTheLibraryDualTolerance) {
  NlpParameters parameters;
  FactoredModel banded(parameters);
  const std::uint64_t x = banded.addFloatVariable(-0.03, 0.03);
  banded.addComparisonRelation(banded.addIntVariable(0.0, 1.0), x, 0, 0.0);
  Lines lines(banded);
  banded.setTraceLevel(2);
  EXPECT_TRUE(gateClaims(banded, libraryTolerances(), "test model"));
  EXPECT_FALSE(banded.restricted);
  EXPECT_EQ(banded.libraryDualTolerance, 1e-8);
  EXPECT_NE(lines.text().find("The LP/MIP library's dual tolerance is lowered to 1e-08 for the test model: relation "),
            std::string::npos)
      << lines.text();

  // Integers compared, or no comparison at all: the library's own.
  FactoredModel integral(parameters);
  const std::uint64_t n = integral.addIntVariable(-3.0, 3.0);
  integral.addComparisonRelation(integral.addIntVariable(0.0, 1.0), n, 1, 0.0);
  EXPECT_TRUE(gateClaims(integral, libraryTolerances(), "test model"));
  EXPECT_EQ(integral.libraryDualTolerance, 0.0);

  // The rows of a rounding of a float (x - y <= 1e-6 for ceil): the same
  // scale without a comparison, for the own search (the library decides
  // no such rows).
  FactoredModel rounded(parameters);
  const std::uint64_t f = rounded.addFloatVariable(-0.5, 1.0);
  const std::uint64_t y = rounded.addIntVariable(-2.0, 2.0);
  rounded.addLinearIneq(LinearExpression{Terms{{f, 1.0}, {y, -1.0}}, -1e-6});
  rounded.windowRows = true;
  Lines roundedLines(rounded);
  rounded.setTraceLevel(2);
  EXPECT_TRUE(gateClaims(rounded, ownSearchTolerances(rounded), "test model"));
  EXPECT_EQ(rounded.libraryDualTolerance, 1e-8);
  EXPECT_NE(roundedLines.text().find("for the test model: the rows of a rounding of a float are read within its band"),
            std::string::npos)
      << roundedLines.text();
}

// The library's search lowers its integrality tolerance under a row's
// step where a big coefficient within its own would slip by a whole one:
// the model is decided at the largest such tolerance (its slips and the
// primal tolerance stay under the step), down to a floor of 1e-10, with the
// own search's tolerance and the fixed one of the library left to refuse.
// x0, x1 over [0, 60], x2 = 9123457 x1 - 7345679 x0 (integral) and t (x3)
// over t >= x2, t >= -x2, the objective `cost` t.
void absEpigraph(FactoredModel& m, double cost) {
  const std::uint64_t x0 = m.addIntVariable(0.0, 60.0);
  const std::uint64_t x1 = m.addIntVariable(0.0, 60.0);
  const std::uint64_t x2 = m.addIntVariable(-7345679.0 * 60.0, 9123457.0 * 60.0);
  const std::uint64_t t = m.addIntVariable(0.0, 9123457.0 * 60.0);
  m.addLinearEq(LinearExpression{Terms{{x0, -7345679.0}, {x1, 9123457.0}, {x2, -1.0}}, 0.0});
  m.addLinearIneq(LinearExpression{Terms{{x2, 1.0}, {t, -1.0}}, 0.0});
  m.addLinearIneq(LinearExpression{Terms{{x2, -1.0}, {t, -1.0}}, 0.0});
  QuadraticExpression objective;
  objective.linearTerms = {{t, cost}};
  m.objective.assign(objective);
}

struct LoweredCase {
  const char* name;
  std::function<void(FactoredModel&)> build;
  // The largest coefficient and the second slip beside it, and the step
  // they must stay under (0: the model stays undecided).
  double largest;
  double second;
  double step;
  // A part of the refusal's reason, for a model left undecided.
  const char* why;
};

void PrintTo(const LoweredCase& c, std::ostream* os) { *os << c.name; }

const LoweredCase kLoweredCases[] = {
    {"a knapsack weight of 1e9 beside weights of 1 and 7",
     [](FactoredModel& m) { knapsack(m, {1e9, 7.0, 1.0, 3e8}, 6e8); }, 1e9, 3e8, 1.0, ""},
    {"3000000 x - t == 0, t a float the equality makes integral, beside t >= 1",
     [](FactoredModel& m) {
       const std::uint64_t x = m.addIntVariable(0.0, 100.0);
       const std::uint64_t t = m.addFloatVariable(0.0, 3e8);
       m.addLinearEq(LinearExpression{Terms{{x, 3e6}, {t, -1.0}}, 0.0});
       m.addLinearIneq(LinearExpression{Terms{{t, -1.0}}, 1.0});
     },
     3e6, 1.0, 1.0, ""},
    {"44560523 x2 - 44560523 x1 - x0 == 44560520: a branch leaves x1 off its bound within the primal tolerance",
     [](FactoredModel& m) {
       const std::uint64_t x0 = m.addIntVariable(1.0, 5.0);
       const std::uint64_t x1 = m.addIntVariable(0.0, 4.0);
       const std::uint64_t x2 = m.addIntVariable(1.0, 5.0);
       m.addLinearEq(LinearExpression{Terms{{x0, -1.0}, {x1, -44560523.0}, {x2, 44560523.0}}, -44560520.0});
     },
     44560523.0, 44560523.0, 1.0, ""},
    {"1000000 z + 3 x + 2 y == 5 (its lattice steps by 1)",
     [](FactoredModel& m) {
       const std::uint64_t z = m.addIntVariable(0.0, 1.0);
       const std::uint64_t x = m.addIntVariable(-10.0, 10.0);
       const std::uint64_t y = m.addIntVariable(-10.0, 10.0);
       m.addLinearEq(LinearExpression{Terms{{z, 1e6}, {x, 3.0}, {y, 2.0}}, -5.0});
     },
     1e6, 3.0, 1.0, ""},
    // Its coefficients share the divisor 2, its bound is odd: at x1 = 8 the
    // row misses it by 1, which 9.1e-10 of x1 buys.
    {"-547030550 x0 - 1095872576 x1 <= -8219950059, a bound 1 from its lattice of step 2",
     [](FactoredModel& m) {
       const std::uint64_t x0 = m.addIntVariable(-1.0, 0.0);
       const std::uint64_t x1 = m.addIntVariable(0.0, 10.0);
       m.addLinearIneq(LinearExpression{Terms{{x0, -547030550.0}, {x1, -1095872576.0}}, 8219950059.0});
     },
     1095872576.0, 547030550.0, 1.0, ""},
    {"a weight of 1e11 beside a weight of 1: its tolerance would pass under the floor",
     [](FactoredModel& m) { knapsack(m, {1e11, 1.0}, 5e10); }, 0.0, 0.0, 0.0, "a whole step (1)"},
    {"a weight of 1e9 beside an integer of 1e8 no equality settles",
     [](FactoredModel& m) {
       const std::uint64_t b = m.addIntVariable(0.0, 1.0);
       const std::uint64_t n = m.addIntVariable(0.0, 1e8);
       m.addLinearIneq(LinearExpression{Terms{{b, 1e9}, {n, 1.0}}, -1.5e9});
     },
     0.0, 0.0, 0.0, "past the integrality tolerance"},
    {"a weight of 1e9 in the row an activity of 1.5e9 is settled by",
     [](FactoredModel& m) {
       const std::uint64_t b = m.addIntVariable(0.0, 1.0);
       const std::uint64_t c = m.addIntVariable(0.0, 1.0);
       const std::uint64_t a = m.addIntVariable(0.0, 1.5e9);
       m.addLinearEq(LinearExpression{Terms{{b, 1e9}, {c, 5e8}, {a, -1.0}}, 0.0});
       m.addLinearIneq(LinearExpression{Terms{{a, 1.0}}, -1.2e9});
     },
     1e9, 5e8, 1.0, ""},
    // minimize t over t >= x2 and t >= -x2, x2 = 9123457 x1 - 7345679 x0
    // over [0, 60]: the epigraph of |x2| as the presolve leaves it, t an
    // integer reaching 5.5e8 (held to 6.1e-8 by doubles, past the lowered
    // tolerance 5.7e-8) that the objective presses against the rows.
    {"an integer the objective presses against t >= x2, t >= -x2 beside x2 = 9123457 x1 - 7345679 x0",
     [](FactoredModel& m) { absEpigraph(m, 1.0); }, 9123457.0, 7345679.0, 1.0, ""},
    {"the same with t's cost of the other sign: nothing presses it on its rows",
     [](FactoredModel& m) { absEpigraph(m, -1.0); }, 0.0, 0.0, 0.0, "past the integrality tolerance"},
    // t an integer the presolve found implied: the library receives it as a
    // continuous column and tests none of its values for integrality, so
    // that its reach past what the lowered tolerance resolves decides
    // nothing (the product of an iif's binary and a x - b y, reaching 2.3e8
    // beside big-Ms of 4e8, is such a column).
    {"the same with t an implied integer, which the library receives as a continuous column",
     [](FactoredModel& m) {
       absEpigraph(m, -1.0);
       m.impliedInteger[3] = true;
     },
     9123457.0, 7345679.0, 1.0, ""},
    {"the same with t also in an equality, 2 t - s == 0",
     [](FactoredModel& m) {
       absEpigraph(m, 1.0);
       const std::uint64_t s = m.addIntVariable(0.0, 2.0 * 9123457.0 * 60.0);
       m.addLinearEq(LinearExpression{Terms{{3, 2.0}, {s, -1.0}}, 0.0});
     },
     0.0, 0.0, 0.0, "past the integrality tolerance"},
};

class ClaimGateLoweredTest : public ::testing::TestWithParam<LoweredCase> {};

TEST_P(ClaimGateLoweredTest, TheLibrarySearchIsDecidedUnderTheRowsSteps) {
  const LoweredCase& c = GetParam();
  NlpParameters parameters;
  FactoredModel model(parameters);
  c.build(model);
  EXPECT_TRUE(findUndecidedComparison(model, libraryTolerances()));
  EXPECT_TRUE(findUndecidedComparison(model, ownSearchTolerances(model)));
  Lines lines(model);
  model.setTraceLevel(2);
  const bool decided = gateClaims(model, librarySearchTolerances(), "test model");
  EXPECT_EQ(decided, c.step > 0.0) << lines.text();
  EXPECT_EQ(model.restricted, !decided);
  if (!decided) {
    EXPECT_EQ(model.libraryIntegralityTolerance, 0.0);
    EXPECT_EQ(model.libraryPrimalCeiling, 0.0);
    EXPECT_NE(lines.text().find(c.why), std::string::npos) << lines.text();
    return;
  }
  const double t = model.libraryIntegralityTolerance;
  // The primal tolerance in the units of the row that asked it (each
  // case's first equality, else its inequality), which the library receives
  // divided by its exact power of two.
  const double primal = model.linearEqs.empty()
                            ? 1e-7 / libraryRowScale(model.linearIneqs[0].coefficients, model.linearIneqs[0].constant)
                            : 1e-7 / libraryRowScale(model.linearEqs[0].coefficients, model.linearEqs[0].constant);
  EXPECT_GE(t, 1e-10);
  EXPECT_LT((c.largest + c.second) * t + primal, c.step) << t;
  // Within a hair of the largest such tolerance.
  EXPECT_GT((c.largest + c.second) * t * 1.01 + primal, c.step) << t;
  // A column a branch bounds is left off its bound within the primal
  // tolerance and read at it: the library's MIP takes a primal tolerance
  // under the step too.
  const double p = model.libraryPrimalCeiling > 0.0 ? model.libraryPrimalCeiling : 1e-7;
  EXPECT_GE(p, 1e-10);
  EXPECT_LT((c.largest + c.second) * std::max(t, p) + primal, c.step) << p;
  EXPECT_EQ(lines.text().find("The LP/MIP library's integrality tolerance is lowered to "), 0u) << lines.text();
  EXPECT_NE(lines.text().find(" for the test model: row "), std::string::npos) << lines.text();
  // A later stage starts at the kept tolerance and keeps it.
  EXPECT_TRUE(gateClaims(model, librarySearchTolerances(), "later stage"));
  EXPECT_EQ(model.libraryIntegralityTolerance, t);
}

INSTANTIATE_TEST_SUITE_P(Rows, ClaimGateLoweredTest, ::testing::ValuesIn(kLoweredCases));

// A row of integer terms beside a continuous one, which takes up their
// slip: a x0 - b x2 - 3 u == a, u a float (of thirds, no column the
// equality makes integral). Their lattice's step (the common
// divisor of a and b) over the two largest coefficients is the most the
// library's integrality tolerance may be: past it a point taken for
// integral moves u, once rounded, a whole step off the lattice (a =
// 134005418, b = 134005417.5: x2 = 1 + 3.7e-9 with u = 0 rounds to 3 u =
// 0.5). The engine's own search, which checks every point against the
// model, and a lattice no finer than the primal tolerance (fixed charges
// the presolve strengthened to fractions) are left as they were.
struct LatticeCase {
  double a;
  double b;
  double lattice;  // 0: no tolerance is asked
};

void PrintTo(const LatticeCase& c, std::ostream* os) { *os << c.a << " x0 - " << c.b << " x2 - 3 u"; }

class ClaimGateLatticeTest : public ::testing::TestWithParam<LatticeCase> {};

TEST_P(ClaimGateLatticeTest, AContinuousTermTakesNoSlipPastTheIntegerTermsLattice) {
  const LatticeCase& c = GetParam();
  NlpParameters parameters;
  FactoredModel model(parameters);
  const std::uint64_t x0 = model.addIntVariable(0.0, 4.0);
  const std::uint64_t x2 = model.addIntVariable(-1.0, 2.0);
  const std::uint64_t u = model.addFloatVariable(-1e9, 1e9);
  model.addLinearEq(LinearExpression{Terms{{x0, c.a}, {x2, -c.b}, {u, -3.0}}, -c.a});
  EXPECT_FALSE(findUndecidedComparison(model, ownSearchTolerances(model)));
  EXPECT_EQ(findUndecidedComparison(model, libraryTolerances()).has_value(), c.lattice > 0.0);
  Lines lines(model);
  model.setTraceLevel(2);
  ASSERT_TRUE(gateClaims(model, librarySearchTolerances(), "test model")) << lines.text();
  const double t = model.libraryIntegralityTolerance;
  if (!(c.lattice > 0.0)) {
    EXPECT_EQ(t, 0.0) << lines.text();
    return;
  }
  EXPECT_GE(t, 1e-10);
  EXPECT_LT((c.a + c.b) * t, c.lattice) << t;
  EXPECT_GT((c.a + c.b) * t * 1.01, c.lattice) << t;
  EXPECT_NE(lines.text().find("integrality tolerance is lowered to"), std::string::npos) << lines.text();
}

const LatticeCase kLatticeCases[] = {
    {134005418.0, 134005417.5, 0.5},
    {134005418.0, 134005417.0, 1.0},
    // Slips of 1400 under a lattice of 2e8, and of 9.3e-3 under one of 100.
    {8e8, 6e8, 0.0},
    {5800.0, 3500.0, 0.0},
    // No common divisor above the primal tolerance.
    {4166.0166621, 3500.0, 0.0},
};

INSTANTIATE_TEST_SUITE_P(Multiples, ClaimGateLatticeTest, ::testing::ValuesIn(kLatticeCases));

// A row of integer terms is failed by a rounded point only at the first
// lattice value past its bound: 435 x0 + 797 x1 + 32 x2 + 234 x3 <=
// 1500.009 (a row of the COIN-OR sample nw460 after its presolve) is failed
// only at 1501, 0.991 past the bound, which the library's own tolerance
// keeps; the common divisor of its coefficients and its bound (2^-38)
// would have refused the model's claims. The same row at 1500.5 and 1500 is
// decided the same way.
TEST(ClaimGateStagesTest, AFractionalBoundOfAnIntegerRowIsJudgedByTheDistanceToItsNextValue) {
  for (const double capacity : {1500.009, 1500.5, 1500.0}) {
    SCOPED_TRACE(capacity);
    NlpParameters parameters;
    FactoredModel model(parameters);
    knapsack(model, {435.0, 797.0, 32.0, 234.0}, capacity);
    Lines lines(model);
    model.setTraceLevel(2);
    EXPECT_TRUE(gateClaims(model, librarySearchTolerances(), "test model")) << lines.text();
    EXPECT_FALSE(model.restricted);
    EXPECT_EQ(model.libraryIntegralityTolerance, 0.0) << lines.text();
  }
}

// z = b y, b a boolean, y a float of [0, Y]: the linearization writes big-M
// rows of Y, which a b within the integrality tolerance of 0 moves by Y
// times it. Once they are rows the leak no longer shows (z - Y b <= 0 is a
// row as any), so that the judgement before the linearization refuses the
// library's claims where no tolerance above the floor holds the leak under
// the primal tolerance (Y of 4e7, as a price chain's product of an iif's
// binary and a difference of multiples), and leaves y an integer alone
// (no point of the node rounded moves a continuous value).
TEST(ClaimGateStagesTest, ALeakTheLinearizationHidesRefusesTheLibrarysClaimsBeforeIt) {
  for (const bool continuous : {true, false}) {
    NlpParameters parameters;
    FactoredModel model(parameters);
    const std::uint64_t b = model.addIntVariable(0.0, 1.0);
    const std::uint64_t y = continuous ? model.addFloatVariable(0.0, 4e7) : model.addIntVariable(0.0, 10.0);
    model.addBilinearRelation(continuous ? model.addFloatVariable(0.0, 4e7) : model.addIntVariable(0.0, 10.0), b, y);
    ClaimGateTolerances relations = librarySearchTolerances();
    relations.rowsScaledExactly = true;
    EXPECT_EQ(findUndecidedComparison(model, relations).has_value(), continuous);
    Lines lines(model);
    model.setTraceLevel(2);
    keepRelationsIntegrality(model, relations, "test model before its linearization");
    EXPECT_EQ(model.restricted, continuous) << lines.text();
    if (continuous) {
      EXPECT_EQ(lines.text().find("No claim from the test model before its linearization: relation "), 0u)
          << lines.text();
    }
  }
}

// A comparison of a float, linearized by the library, whose big-M (the
// float's reach) within the integrality tolerance 1e-6 moves it past its
// band: the tolerance is lowered under the band and the leak where the
// comparison's binary is held by the library's integrality test alone,
// and the model refused where a row or another relation ties the binary,
// which then slips by the primal tolerance. Each model holds an integer
// (a facility's trucks: load <= 40 trucks).
struct RelationLoweredCase {
  const char* name;
  // Adds what ties the comparison's binary z (none for the first case).
  std::function<void(FactoredModel&, std::uint64_t z, std::uint64_t load)> tie;
  bool lowered;
  const char* why;  // a part of the refusal's trace line
};

const RelationLoweredCase kRelationLoweredCases[] = {
    {"z = (load <= 0), z in no row (f (load > 0) in the objective)",
     [](FactoredModel&, std::uint64_t, std::uint64_t) {}, true, ""},
    {"the same with z + w == 1, w = (load >= 1e-5)",
     [](FactoredModel& m, std::uint64_t z, std::uint64_t load) {
       const std::uint64_t w = m.addIntVariable(0.0, 1.0);
       m.addComparisonRelation(w, load, ComparisonRelation::kGreaterEqual, 1e-5);
       m.addLinearEq(LinearExpression{Terms{{z, 1.0}, {w, 1.0}}, -1.0});
     },
     false, "past its band"},
    {"the same with z in a row of another float, y <= 5 z",
     [](FactoredModel& m, std::uint64_t z, std::uint64_t) {
       const std::uint64_t y = m.addFloatVariable(0.0, 5.0);
       m.addLinearIneq(LinearExpression{Terms{{y, 1.0}, {z, -5.0}}, 0.0});
     },
     false, "past its band"},
    {"the same with z an operand of max(z, y)",
     [](FactoredModel& m, std::uint64_t z, std::uint64_t) {
       const std::uint64_t y = m.addIntVariable(0.0, 1.0);
       MaxRelation relation(m.addIntVariable(0.0, 1.0), {z, y});
       m.addMaxRelation(relation);
     },
     false, "past its band"},
    {"the same with z a factor of z y",
     [](FactoredModel& m, std::uint64_t z, std::uint64_t) {
       const std::uint64_t y = m.addFloatVariable(0.0, 1.0);
       m.addBilinearRelation(m.addFloatVariable(0.0, 1.0), z, y);
     },
     false, "past its band"},
    // max(b, x) over x in [-72, 64]: the selectors of its linearization are
    // tied by their choice row, whatever else the model holds.
    {"the same beside max(b, x), x in [-72, 64]",
     [](FactoredModel& m, std::uint64_t, std::uint64_t) {
       const std::uint64_t b = m.addIntVariable(0.0, 1.0);
       const std::uint64_t x = m.addFloatVariable(-72.0, 64.0);
       MaxRelation relation(m.addFloatVariable(0.0, 64.0), {b, x});
       m.addMaxRelation(relation);
     },
     false, "moves its rows past the primal tolerance"},
    // The primal tolerance lowered under the band (4.2e-9) no longer holds
    // the rounding of a row of floats up to 2e7 (1.7e-8, under the
    // library's own 1e-7).
    {"z in no row, beside w1 + w2 <= 3e7 over floats of [0, 2e7]",
     [](FactoredModel& m, std::uint64_t, std::uint64_t) {
       const std::uint64_t w1 = m.addFloatVariable(0.0, 2e7);
       const std::uint64_t w2 = m.addFloatVariable(0.0, 2e7);
       m.addLinearIneq(LinearExpression{Terms{{w1, 1.0}, {w2, 1.0}}, -3e7});
     },
     false, "which the rounding error"},
};

class ClaimGateRelationLoweredTest : public ::testing::TestWithParam<RelationLoweredCase> {};

TEST_P(ClaimGateRelationLoweredTest, TheToleranceIsLoweredUnderABandOnlyForABinaryNoRowTies) {
  const RelationLoweredCase& c = GetParam();
  NlpParameters parameters;
  FactoredModel model(parameters);
  const std::uint64_t load = model.addFloatVariable(0.0, 240.0);
  const std::uint64_t trucks = model.addIntVariable(0.0, 6.0);
  model.addLinearIneq(LinearExpression{Terms{{load, 1.0}, {trucks, -40.0}}, 0.0});
  const std::uint64_t z = model.addIntVariable(0.0, 1.0);
  model.addComparisonRelation(z, load, ComparisonRelation::kLessEqual, 0.0);
  c.tie(model, z, load);
  // At the library's own tolerance the band is passed.
  EXPECT_TRUE(findUndecidedComparison(model, libraryTolerances()));
  Lines lines(model);
  model.setTraceLevel(2);
  const bool decided = gateClaims(model, librarySearchTolerances(), "test model");
  EXPECT_EQ(decided, c.lowered) << lines.text();
  EXPECT_EQ(model.restricted, !decided);
  if (!decided) {
    EXPECT_EQ(model.libraryIntegralityTolerance, 0.0);
    EXPECT_NE(lines.text().find(c.why), std::string::npos) << lines.text();
    return;
  }
  // Under both the band (1e-6 at 0) over the load's reach and the primal
  // tolerance over the big-M's, within a hair of the larger.
  const double t = model.libraryIntegralityTolerance;
  EXPECT_GE(t, 1e-10);
  EXPECT_LT(240.0 * t, toleranceSlack(0.0, 1e-6));
  EXPECT_LT(240.0 * t, 1e-7);
  EXPECT_GT(240.0 * t * 1.01, 1e-7) << t;
  EXPECT_NE(lines.text().find("relation x2 = (x0 <= 0)"), std::string::npos) << lines.text();
  // A branch fixes z at its bound, the simplex leaves it off by the primal
  // tolerance, and the library's integrality test reads it at the bound:
  // the library's MIP takes a primal tolerance under the band over the
  // big-M too (4.2e-9), within a hair of it and above the floor of 1e-9.
  const double p = model.libraryPrimalCeiling;
  EXPECT_GE(p, 1e-9);
  EXPECT_LT(240.0 * p, toleranceSlack(0.0, 1e-6));
  EXPECT_GT(240.0 * p * 1.01, toleranceSlack(0.0, 1e-6)) << p;
  EXPECT_NE(lines.text().find("primal tolerance is lowered to"), std::string::npos) << lines.text();
}

INSTANTIATE_TEST_SUITE_P(Ties, ClaimGateRelationLoweredTest, ::testing::ValuesIn(kRelationLoweredCases));

// t = |x2| over x2 = 400000 x1 - 300000 x0, of both signs, x0 and x1
// over [0, 1400], before the presolve: the own search's secant of the abs
// has a fractional slope whose rounding at 5.6e8 reaches the primal
// tolerance, while the library's linearization writes rows of integral
// coefficients, exact at every integral point. The model every
// configuration is cloned from is decided (the own search's
// configurations judge their secants again); the own search's own
// judgment refuses.
TEST(ClaimGateStagesTest, AnAbsOfBothSignsOverIntegersLeavesItsSecantToTheOwnSearch) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  const std::uint64_t x0 = model.addIntVariable(0.0, 1400.0);
  const std::uint64_t x1 = model.addIntVariable(0.0, 1400.0);
  const std::uint64_t x2 = model.addFloatVariable(-3e5 * 1400.0, 4e5 * 1400.0);
  const std::uint64_t t = model.addFloatVariable(0.0, 4e5 * 1400.0);
  model.addLinearEq(LinearExpression{Terms{{x0, -3e5}, {x1, 4e5}, {x2, -1.0}}, 0.0});
  model.addAbsRelation(t, x2);
  const std::optional<UndecidedComparison> own = findUndecidedComparison(model, ownSearchTolerances(model));
  ASSERT_TRUE(own);
  EXPECT_NE(own->why.find("links values up to"), std::string::npos) << own->why;
  const std::optional<UndecidedComparison> extracted = findUndecidedComparison(model, extractedTolerances(model));
  EXPECT_FALSE(extracted) << extracted->where << ": " << extracted->why;
  // A float beside the integers leaves the abs's rows inexact for every
  // search.
  FactoredModel floats(parameters);
  const std::uint64_t y0 = floats.addIntVariable(0.0, 1400.0);
  const std::uint64_t f = floats.addFloatVariable(0.0, 1400.0);
  const std::uint64_t y2 = floats.addFloatVariable(-3e5 * 1400.0, 4e5 * 1400.0);
  const std::uint64_t u = floats.addFloatVariable(0.0, 4e5 * 1400.0);
  floats.addLinearEq(LinearExpression{Terms{{y0, -3e5}, {f, 4e5}, {y2, -1.0}}, 0.0});
  floats.addAbsRelation(u, y2);
  EXPECT_TRUE(findUndecidedComparison(floats, extractedTolerances(floats)));
}

// The product x4 = x0 x3 of a binary and the difference x3 = x1 - x2 of
// two integers near m (iif(b0 && b1, x2, x3) as the presolve leaves it):
// over integer columns the library holds at integral values the big-M rows
// are decided under a lowered tolerance; where the presolve found x3 and x4
// implied, the library receives them as continuous columns, and a binary
// within its tolerances buys any fraction of them (x0 1.98e-9 past its
// bound bought 6 units of x4 at m = 3037000496, and the node closed at the
// point rounded back, 3 below the optimum). Over integer columns the same
// slip of b, fixed at 0 by a branch and left 1e-7 off its bound by the
// simplex, buys m 1e-7 whole units of x4, which the library's integrality
// test reads beside b at 0: the primal tolerance is lowered to 1 / m, down
// to its floor of 1e-9, and past it (m of 3e9 and more) the model is
// refused. The own search, which branches on the relation, keeps the
// claims either way.
struct ImpliedProductCase {
  double m;
  bool implied;
};

void PrintTo(const ImpliedProductCase& c, std::ostream* os) {
  *os << "m = " << c.m << (c.implied ? ", implied" : ", integer columns");
}

class ClaimGateImpliedProductTest : public ::testing::TestWithParam<ImpliedProductCase> {};

TEST_P(ClaimGateImpliedProductTest, TheLibraryReadsAnImpliedIntegerAsAContinuousLink) {
  const ImpliedProductCase& c = GetParam();
  NlpParameters parameters;
  FactoredModel model(parameters);
  const std::uint64_t b = model.addIntVariable(0.0, 1.0);
  const std::uint64_t x1 = model.addIntVariable(-1.0, 2.0);
  const std::uint64_t x2 = model.addIntVariable(-c.m - 4.0, -c.m - 1.0);
  const std::uint64_t x3 = model.addIntVariable(c.m - 1.0, c.m + 6.0);
  const std::uint64_t x4 = model.addIntVariable(0.0, c.m + 6.0);
  model.addLinearEq(LinearExpression{Terms{{x1, 1.0}, {x2, -1.0}, {x3, -1.0}}, 0.0});
  model.addBilinearRelation(x4, b, x3);
  QuadraticExpression objective;
  objective.linearTerms = {{x2, -1.0}, {x4, -1.0}};
  model.objective.assign(objective);
  model.impliedInteger[x3] = c.implied;
  model.impliedInteger[x4] = c.implied;
  const std::optional<UndecidedComparison> library = findUndecidedComparison(model, librarySearchTolerances());
  if (c.implied) {
    ASSERT_TRUE(library);
    EXPECT_EQ(library->where.rfind("relation ", 0), 0u) << library->where;
    EXPECT_NE(library->why.find("moves its rows past the primal tolerance"), std::string::npos) << library->why;
  } else if (c.m * 1e-9 >= 1.0) {
    ASSERT_TRUE(library);
    EXPECT_EQ(library->where, "relation x4 = x0 * x3");
    EXPECT_NE(library->why.find("within the primal tolerance 1e-07 lets a whole unit through"), std::string::npos)
        << library->why;
  } else {
    EXPECT_FALSE(library) << library->where << ": " << library->why;
  }
  const std::optional<UndecidedComparison> own = findUndecidedComparison(model, ownSearchTolerances(model));
  EXPECT_FALSE(own) << own->where << ": " << own->why;
  if (c.implied || c.m * 1e-9 >= 1.0) return;
  // Decided, the library's MIP takes a primal tolerance under which b's
  // slip buys less than a unit (its own 1e-7 where m stays under 1e7).
  ASSERT_TRUE(gateClaims(model, librarySearchTolerances(), "test model"));
  if (c.m * 1e-7 < 1.0) {
    EXPECT_EQ(model.libraryPrimalCeiling, 0.0);
  } else {
    EXPECT_GE(model.libraryPrimalCeiling, 1e-9);
    EXPECT_LT(c.m * model.libraryPrimalCeiling, 1.0);
  }
}

const ImpliedProductCase kImpliedProductCases[] = {
    {3037000496.0, true}, {3037000496.0, false}, {4294967297.0, true}, {4294967297.0, false},
    {2e8, true},          {2e8, false},          {1000.0, true},       {1000.0, false},
};

INSTANTIATE_TEST_SUITE_P(Magnitudes, ClaimGateImpliedProductTest, ::testing::ValuesIn(kImpliedProductCases));

// maximize f over f <= t, t == k p, p = b0 b1 (min(c, b1 b0 k) as the
// presolve leaves it, p and t implied integers): the row t == k p is
// decided only at an integrality tolerance under 1 / k, which the library
// applies to p only once it holds p integral; the rows of the product hold
// a continuous p to the primal tolerance, which let p = 3.3e-10 with b0 =
// b1 = 0 buy t = 1 at k = 3037000500. p then goes to the library as an
// integer column; t, whose own slip is a unit's 1e-7, stays continuous. A
// k the tolerance 1e-6 already decides leaves p implied (the library's
// claims then rest on the product's rows at that tolerance, which refuse
// them).
struct HeldProductCase {
  double k;
  bool held;
};

void PrintTo(const HeldProductCase& c, std::ostream* os) { *os << "k = " << c.k << (c.held ? ", held" : ", left"); }

class ClaimGateHeldProductTest : public ::testing::TestWithParam<HeldProductCase> {};

TEST_P(ClaimGateHeldProductTest, AnImpliedIntegerWhoseSlipDecidesARowIsHeldIntegral) {
  const HeldProductCase& c = GetParam();
  NlpParameters parameters;
  FactoredModel model(parameters);
  const std::uint64_t b0 = model.addIntVariable(0.0, 1.0);
  const std::uint64_t b1 = model.addIntVariable(0.0, 1.0);
  const std::uint64_t f = model.addIntVariable(0.0, 1.0);
  const std::uint64_t t = model.addIntVariable(0.0, c.k);
  const std::uint64_t p = model.addIntVariable(0.0, 1.0);
  model.addLinearEq(LinearExpression{Terms{{t, -1.0}, {p, c.k}}, 0.0});
  model.addLinearIneq(LinearExpression{Terms{{f, 1.0}, {t, -1.0}}, 0.0});
  model.addBilinearRelation(p, b0, b1);
  QuadraticExpression objective;
  objective.linearTerms = {{f, -1.0}};
  model.objective.assign(objective);
  for (const std::uint64_t v : {f, t, p}) model.impliedInteger[v] = true;
  Lines lines(model);
  model.setTraceLevel(2);
  const bool decided = gateClaims(model, librarySearchTolerances(), "test model");
  EXPECT_EQ(model.impliedInteger[p], !c.held) << lines.text();
  EXPECT_TRUE(model.impliedInteger[t]);
  EXPECT_TRUE(model.impliedInteger[f]);
  if (!c.held) return;
  ASSERT_TRUE(decided) << lines.text();
  EXPECT_LT(c.k * model.libraryIntegralityTolerance, 1.0);
  EXPECT_NE(lines.text().find("The implied integer x" + std::to_string(p) + " goes to the LP/MIP library as an integer column"),
            std::string::npos)
      << lines.text();
  // A later stage finds it held and keeps it so.
  ASSERT_TRUE(gateClaims(model, librarySearchTolerances(), "later stage"));
  EXPECT_FALSE(model.impliedInteger[p]);
}

const HeldProductCase kHeldProductCases[] = {
    {3037000500.0, true}, {2147483648.0, true}, {4294967296.0, true}, {1e7, true}, {1e4, false}, {100.0, false},
};

INSTANTIATE_TEST_SUITE_P(Magnitudes, ClaimGateHeldProductTest, ::testing::ValuesIn(kHeldProductCases));

// minimize costY y + costT t over t == b y, y an integer of [0, 10] (the
// multiple and the small term of min(a x, b y) - y as the presolve leaves
// them): the row prices a unit of t at costY / b. Where b
// lowers the library's integrality tolerance (its LPs then go unscaled)
// and the price falls under ten dual tolerances over t's range, a t the
// library receives continuous (implied) is left anywhere by its simplex
// and the library's claims are refused; an integer t, a price above the
// tolerances (b of 1e5, which lowers nothing, or the cost on t itself)
// decide.
struct UnitWeightCase {
  const char* name;
  double b;
  double costY;
  double costT;
  bool implied;
  bool refused;
  // The dual tolerance the library's search is given once judged (0: its
  // own): a price under ten of the library's own and above ten of 1e-8
  // lowers it under a tenth of the price.
  double loweredDual = 0.0;
};

void PrintTo(const UnitWeightCase& c, std::ostream* os) { *os << c.name; }

class ClaimGateUnitWeightTest : public ::testing::TestWithParam<UnitWeightCase> {};

TEST_P(ClaimGateUnitWeightTest, TheLibraryPricesAUnitOfAMultipleAboveItsDualTolerance) {
  const UnitWeightCase& c = GetParam();
  NlpParameters parameters;
  FactoredModel model(parameters);
  const std::uint64_t y = model.addIntVariable(0.0, 10.0);
  const std::uint64_t t = model.addIntVariable(0.0, 10.0 * c.b);
  model.addLinearEq(LinearExpression{Terms{{y, c.b}, {t, -1.0}}, 0.0});
  QuadraticExpression objective;
  objective.linearTerms = {{y, c.costY}, {t, c.costT}};
  model.objective.assign(objective);
  model.impliedInteger[t] = c.implied;
  const std::optional<UndecidedComparison> library = findUndecidedComparison(model, librarySearchTolerances());
  EXPECT_EQ(library.has_value(), c.refused) << (library ? library->where + ": " + library->why : std::string());
  if (c.refused && library) {
    EXPECT_NE(library->why.find("prices a unit of x" + std::to_string(t)), std::string::npos) << library->why;
  }
  // The own search refuses such rows for its own reasons (its tolerance
  // is not lowered under the steps), never for this one.
  const std::optional<UndecidedComparison> own = findUndecidedComparison(model, ownSearchTolerances(model));
  if (own) {
    EXPECT_EQ(own->why.find("prices a unit"), std::string::npos) << own->why;
  }
  if (c.refused) return;
  ASSERT_TRUE(gateClaims(model, librarySearchTolerances(), "model"));
  if (c.loweredDual > 0.0) {
    EXPECT_NEAR(model.libraryDualTolerance, c.loweredDual, 1e-3 * c.loweredDual);
  } else {
    EXPECT_EQ(model.libraryDualTolerance, 0.0);
  }
}

const UnitWeightCase kUnitWeightCases[] = {
    {"b = 16305229, cost -1 on y, t implied", 16305229.0, -1.0, 0.0, true, true},
    {"b = 39501732, cost 1 on y, t implied", 39501732.0, 1.0, 0.0, true, true},
    {"b = 3e6, cost -1 on y, t implied (a price of 3.3e-7, the dual tolerance lowered under it)", 3e6, -1.0, 0.0, true,
     false, 1.0 / 3e6 / 10.0 * (1.0 - 0x1p-10)},
    {"b = 16305229, cost -1 on y, t an integer column", 16305229.0, -1.0, 0.0, false, false},
    {"b = 16305229, cost 1 on t itself, t implied", 16305229.0, 0.0, 1.0, true, false},
    {"b = 16305229, cost 100 on y, t implied (a price of 6.1e-6)", 16305229.0, 100.0, 0.0, true, false},
    {"b = 1e5, cost -1 on y, t implied: nothing lowered", 1e5, -1.0, 0.0, true, false},
};

INSTANTIATE_TEST_SUITE_P(Multiples, ClaimGateUnitWeightTest, ::testing::ValuesIn(kUnitWeightCases));

// Prices the objective passes along chains of rows, as the presolve leaves
// the models of a small term beside multiples: y an integer of [0, 10],
// t = b y with b = 16305229 (which lowers the library's integrality
// tolerance, so that its LPs go unscaled), the columns past t implied
// integers the library receives continuous. A unit price under ten dual
// tolerances reached through two rows or through an inequality, and two
// costs whose prices nearly cancel at a column (through an equality, or
// across an inequality), are refused for the library; a price or a
// difference clear of the tolerance, and prices that cancel exactly,
// decide.
struct PriceChainCase {
  const char* name;
  std::function<void(FactoredModel&, std::uint64_t y, std::uint64_t t, QuadraticExpression&)> build;
  bool refused;
  const char* why;  // a part of the refusal's reason
};

void PrintTo(const PriceChainCase& c, std::ostream* os) { *os << c.name; }

class ClaimGatePriceChainTest : public ::testing::TestWithParam<PriceChainCase> {};

constexpr double kChainMultiple = 16305229.0;

// An implied integer column of [lo, hi].
std::uint64_t impliedColumn(FactoredModel& m, double lo, double hi) {
  const std::uint64_t v = m.addIntVariable(lo, hi);
  m.impliedInteger[v] = true;
  return v;
}

TEST_P(ClaimGatePriceChainTest, TheLibraryWeighsThePricesItsRowsPassAlong) {
  const PriceChainCase& c = GetParam();
  NlpParameters parameters;
  FactoredModel model(parameters);
  const std::uint64_t y = model.addIntVariable(0.0, 10.0);
  const std::uint64_t t = impliedColumn(model, 0.0, 10.0 * kChainMultiple);
  model.addLinearEq(LinearExpression{Terms{{y, kChainMultiple}, {t, -1.0}}, 0.0});
  QuadraticExpression objective;
  c.build(model, y, t, objective);
  model.objective.assign(objective);
  const std::optional<UndecidedComparison> library = findUndecidedComparison(model, librarySearchTolerances());
  EXPECT_EQ(library.has_value(), c.refused) << (library ? library->where + ": " + library->why : std::string());
  if (c.refused && library) {
    EXPECT_NE(library->why.find(c.why), std::string::npos) << library->why;
  }
  // The own search branches on the relations and checks its points: no
  // price of these rows refuses its claims (its own tolerance may).
  const std::optional<UndecidedComparison> own = findUndecidedComparison(model, ownSearchTolerances(model));
  if (own) {
    EXPECT_EQ(own->why.find("price"), std::string::npos) << own->why;
    EXPECT_EQ(own->why.find("costs"), std::string::npos) << own->why;
  }
}

const PriceChainCase kPriceChainCases[] = {
    // z of [0, 10] under the cost 1, u = 1e5 z and s = 1000 u: a unit of u
    // at 1e-5, of s at 1e-8 (the fixture's t only lowers the tolerance).
    {"two equalities, cost 1 on z",
     [](FactoredModel& m, std::uint64_t, std::uint64_t, QuadraticExpression& f) {
       const std::uint64_t z = m.addIntVariable(0.0, 10.0);
       const std::uint64_t u = impliedColumn(m, 0.0, 1e6);
       const std::uint64_t s = impliedColumn(m, 0.0, 1e9);
       m.addLinearEq(LinearExpression{Terms{{z, 1e5}, {u, -1.0}}, 0.0});
       m.addLinearEq(LinearExpression{Terms{{u, 1000.0}, {s, -1.0}}, 0.0});
       f.linearTerms = {{z, 1.0}};
     },
     true, "at 1e-08"},
    // The same with s - 1000 u <= 0, the row of a relation.
    {"an equality and an inequality, cost -1 on z",
     [](FactoredModel& m, std::uint64_t, std::uint64_t, QuadraticExpression& f) {
       const std::uint64_t z = m.addIntVariable(0.0, 10.0);
       const std::uint64_t u = impliedColumn(m, 0.0, 1e6);
       const std::uint64_t s = impliedColumn(m, 0.0, 1e9);
       m.addLinearEq(LinearExpression{Terms{{z, 1e5}, {u, -1.0}}, 0.0});
       m.addLinearIneq(LinearExpression{Terms{{s, 1.0}, {u, -1000.0}}, 0.0});
       f.linearTerms = {{z, -1.0}};
     },
     true, "at 1e-08"},
    // Priced at 1e-5 through the one row: decided.
    {"one equality, a unit at 1e-5",
     [](FactoredModel& m, std::uint64_t, std::uint64_t, QuadraticExpression& f) {
       const std::uint64_t z = m.addIntVariable(0.0, 10.0);
       const std::uint64_t u = impliedColumn(m, 0.0, 1e6);
       m.addLinearEq(LinearExpression{Terms{{z, 1e5}, {u, -1.0}}, 0.0});
       f.linearTerms = {{z, 1.0}};
     },
     false, ""},
    // s - 1.04e7 z <= 0 (an iif's big-M row) under the cost 1 of its
    // binary z: a unit of s at 9.6e-8.
    {"a big-M row under its binary's cost",
     [](FactoredModel& m, std::uint64_t y, std::uint64_t, QuadraticExpression& f) {
       const std::uint64_t z = m.addIntVariable(0.0, 1.0);
       const std::uint64_t s = m.addFloatVariable(0.0, 1e7);
       m.addLinearIneq(LinearExpression{Terms{{s, 1.0}, {z, -1.04e7}}, 0.0});
       f.linearTerms = {{z, 1.0}, {y, 100.0}};
     },
     true, "prices a unit of x"},
    // 175 t - (175 b + 1) y: the costs sum to -1 on y from parts of 5.7e9.
    {"two costs cancelling through an equality",
     [](FactoredModel&, std::uint64_t y, std::uint64_t t, QuadraticExpression& f) {
       f.linearTerms = {{t, 175.0}, {y, -(175.0 * kChainMultiple + 1.0)}};
     },
     true, "sum to -1"},
    // 175 m - (175 b + 1) y with m <= t: the min passes y the price 175 b.
    {"two costs cancelling across a min's row",
     [](FactoredModel& m, std::uint64_t y, std::uint64_t t, QuadraticExpression& f) {
       const std::uint64_t s = impliedColumn(m, 0.0, 10.0 * kChainMultiple);
       m.addLinearIneq(LinearExpression{Terms{{s, 1.0}, {t, -1.0}}, 0.0});
       f.linearTerms = {{s, 175.0}, {y, -(175.0 * kChainMultiple + 1.0)}};
     },
     true, "they differ by 1"},
    {"two costs differing by 1e5 across a min's row (6e-5 of them)",
     [](FactoredModel& m, std::uint64_t y, std::uint64_t t, QuadraticExpression& f) {
       const std::uint64_t s = impliedColumn(m, 0.0, 10.0 * kChainMultiple);
       m.addLinearIneq(LinearExpression{Terms{{s, 1.0}, {t, -1.0}}, 0.0});
       f.linearTerms = {{s, 175.0}, {y, -(175.0 * kChainMultiple + 1e5)}};
     },
     false, ""},
    // z1 + z2 <= 1 over binaries of the costs 1e8 and -(1e8 + 1): the
    // items' ratios are near, which the search's branching decides.
    {"near ratios across a row of binaries",
     [](FactoredModel& m, std::uint64_t, std::uint64_t, QuadraticExpression& f) {
       const std::uint64_t z1 = m.addIntVariable(0.0, 1.0);
       const std::uint64_t z2 = m.addIntVariable(0.0, 1.0);
       m.addLinearIneq(LinearExpression{Terms{{z1, 1.0}, {z2, 1.0}}, -1.0});
       f.linearTerms = {{z1, 1e8}, {z2, -(1e8 + 1.0)}};
     },
     false, ""},
    // z + k <= 10 and s = 1e8 k: the cost of z reaches s only through the
    // integer k, which the search branches on.
    {"a chain through an integer column",
     [](FactoredModel& m, std::uint64_t, std::uint64_t, QuadraticExpression& f) {
       const std::uint64_t z = m.addIntVariable(0.0, 10.0);
       const std::uint64_t k = m.addIntVariable(0.0, 10.0);
       const std::uint64_t s = impliedColumn(m, 0.0, 1e9);
       m.addLinearIneq(LinearExpression{Terms{{z, 1.0}, {k, 1.0}}, -10.0});
       m.addLinearEq(LinearExpression{Terms{{k, 1e8}, {s, -1.0}}, 0.0});
       f.linearTerms = {{z, 1.0}};
     },
     false, ""},
    // t - y + v under d = u - t and v >= d (the product of an iif's binary
    // and the difference d of its branches): v's cost crosses to d, and
    // only with d substituted does it reach y, at -b against the b - 1 that
    // t's cost and y's own leave it. The equality's first continuous
    // column is u, which leaves d a leaf where the chain stops; its last
    // is d.
    {"two costs cancelling through an equality's last column",
     [](FactoredModel& m, std::uint64_t y, std::uint64_t t, QuadraticExpression& f) {
       const std::uint64_t u = m.addFloatVariable(0.0, 2e7);
       const std::uint64_t d = m.addFloatVariable(-2e7, 2e7);
       const std::uint64_t v = m.addFloatVariable(-2e7, 2e7);
       m.addLinearEq(LinearExpression{Terms{{t, 1.0}, {u, -1.0}, {d, 1.0}}, 0.0});
       m.addLinearIneq(LinearExpression{Terms{{d, 1.0}, {v, -1.0}}, 0.0});
       f.linearTerms = {{t, 1.0}, {y, -1.0}, {v, 1.0}};
     },
     true, "they differ by 1"},
    {"two costs cancelling exactly through an equality",
     [](FactoredModel&, std::uint64_t y, std::uint64_t t, QuadraticExpression& f) {
       f.linearTerms = {{t, 1.0}, {y, -kChainMultiple}};
     },
     false, ""},
    // s = 1000 t under the cost 1 on s itself: its own cost holds it.
    {"two equalities, the cost on the last column",
     [](FactoredModel& m, std::uint64_t, std::uint64_t t, QuadraticExpression& f) {
       const std::uint64_t s = impliedColumn(m, 0.0, 1e4 * kChainMultiple);
       m.addLinearEq(LinearExpression{Terms{{t, 1000.0}, {s, -1.0}}, 0.0});
       f.linearTerms = {{s, 1.0}};
     },
     false, ""},
};

INSTANTIATE_TEST_SUITE_P(Chains, ClaimGatePriceChainTest, ::testing::ValuesIn(kPriceChainCases));

// x % 7 over x in [0, 100] before the presolve: the remainder's variable
// is still free (at the stand-in bounds of a free variable) and the
// quotient at its own stand-in bounds of 1e15. The remainder's known reach
// (its node's range, 6) lets the row imply the quotient's, about 15: the
// model is decided. Without it the quotient is measured at 1e15.
TEST(ClaimGateReachTest, AQuotientIsMeasuredAtTheReachItsRowImpliesWithinTheKnownReaches) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  const std::uint64_t x = model.addIntVariable(0.0, 100.0);
  const std::uint64_t r = model.addIntVariable(-1e60, 1e60);
  const std::uint64_t q = model.addIntVariable(-1e15, 1e15);
  model.addLinearEq(LinearExpression{Terms{{x, 1.0}, {r, -1.0}, {q, -7.0}}, 0.0});
  std::vector<double> known(model.nbVariables, std::numeric_limits<double>::infinity());
  known[r] = 6.0;
  EXPECT_FALSE(findUndecidedComparison(model, unpresolvedTolerances(model), &known));
  const std::optional<UndecidedComparison> unknown = findUndecidedComparison(model, unpresolvedTolerances(model));
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->where, "x" + std::to_string(q));
  EXPECT_NE(unknown->why.find("an integer range reaches 1e+15"), std::string::npos) << unknown->why;
}

TEST(ClaimGateMarkTest, ADecidedModelIsLeftAsItIs) {
  NlpParameters parameters;
  FactoredModel model(parameters);
  knapsack(model, {3.0, 5.0, 7.0}, 10.0);
  Lines lines(model);
  model.setTraceLevel(9);
  EXPECT_TRUE(gateClaims(model, libraryTolerances(), "test model"));
  EXPECT_FALSE(model.restricted);
  EXPECT_TRUE(lines.text().empty());
}

}  // namespace vorlan::claim_gate_test
