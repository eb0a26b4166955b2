// The exact reading of a model's comparisons at a point: sums, products and
// scalar products of doubles compared without rounding, where the doubles'
// own evaluation rounds both ways (0.1 + 0.2 reads as 0.30000000000000004,
// 3 * 0.3333333333333333 as 1); a constraint of another form, or a value
// past the doubles' exact range, is undecided and never holds.
#include "model/ExactComparisons.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/BDecisions.h"
#include "model/ModelTestSupport.h"

namespace vorlan {
namespace exact_comparisons_test {

// The operands a case's constraint reads: float decisions x, y, z in
// [-1e13, 1e13] and an integer decision n in [0, 10], in this order.
struct Operands {
  std::uint32_t x, y, z, n;
};

// One row of the table: how to build the constraint, the point to read it at, and the answer
// expected from meetsComparisonsExactly. A false in holds covers two outcomes that the function
// does not tell apart, a comparison that is violated and one that is undecided.
struct ExactCase {
  const char* label;
  std::function<std::uint32_t(ModelBuilder&, const Operands&)> constraint;
  double x, y, z;
  std::int64_t n;
  bool holds;
};

TEST(ExactComparisonsTest, EachComparisonIsReadOnTheExactValuesOfItsSides) {
  using B = ModelBuilder;
  using O = Operands;
  // Builds a sum node over the given terms. The table's lambdas capture this helper by reference,
  // so it has to stay alive as long as the cases are run.
  const auto sum = [](B& b, std::initializer_list<std::uint32_t> terms) { return b.node(op::kSum, terms); };
  const std::vector<ExactCase> cases = {
      {"0.1 + 0.2 is not 0.30000000000000004",
       [&](B& b, const O& o) { return b.node(op::kEq, {sum(b, {o.x, o.y}), b.real(0.30000000000000004)}); }, 0.1,
       0.2, 0, 0, false},
      {"0.1 + 0.2 exceeds 0.3",
       [&](B& b, const O& o) { return b.node(op::kGt, {sum(b, {o.x, o.y}), b.real(0.3)}); }, 0.1, 0.2, 0, 0, true},
      {"2 x is 1 at 0.5",
       [](B& b, const O& o) { return b.node(op::kEq, {b.node(op::kProd, {b.real(2), o.x}), b.real(1)}); }, 0.5, 0, 0,
       0, true},
      {"3 x is below 1 at 0.3333333333333333",
       [](B& b, const O& o) { return b.node(op::kGeq, {b.node(op::kProd, {b.real(3), o.x}), b.real(1)}); },
       0.3333333333333333, 0, 0, 0, false},
      {"3 x <= 1 at 0.3333333333333333",
       [](B& b, const O& o) { return b.node(op::kLeq, {b.node(op::kProd, {b.real(3), o.x}), b.real(1)}); },
       0.3333333333333333, 0, 0, 0, true},
      {"terms that cancel to 2^-14 whatever their order",
       [&](B& b, const O& o) { return b.node(op::kEq, {sum(b, {o.x, o.y, o.z}), b.real(0)}); }, -317375727219.93036,
       -952127181659.79102, 1269502908879.7214, 0, false},
      {"their difference from 2^-14",
       [&](B& b, const O& o) {
         // The exact sum is 2^-14, so subtracting 2^-14 leaves zero and the equality holds, while
         // the row above compares the same sum with 0 and fails. Doubles lose this remainder: x +
         // y is about -1.27e12, where neighbouring doubles lie 2^-12 apart, and z is a multiple of
         // 2^-12 too, so adding in the written order cannot give 2^-14.
         return b.node(op::kEq, {b.node(op::kSub, {sum(b, {o.x, o.y, o.z}), b.real(0x1p-14)}), b.real(0)});
       },
       -317375727219.93036, -952127181659.79102, 1269502908879.7214, 0, true},
      {"a strict comparison at its side", [](B& b, const O& o) { return b.node(op::kLt, {o.x, b.real(0.5)}); }, 0.5, 0,
       0, 0, false},
      {"scalar product of constants and decisions",
       [](B& b, const O& o) {
         // Gives 2 * 0.25 + 2 * 0.25 = 1. Each factor and partial result is exact in binary, so
         // the equality holds without any rounding.
         const std::uint32_t product =
             b.node(op::kScalar, {b.node(op::kArray, {b.real(2), b.real(2)}), b.node(op::kArray, {o.x, o.y})});
         return b.node(op::kEq, {product, b.real(1)});
       },
       0.25, 0.25, 0, 0, true},
      {"an integer times 0.1",
       [](B& b, const O& o) {
         // In doubles 3 * 0.1 rounds to 0.30000000000000004 and the equality would hold. The exact
         // product of 3 and the double nearest to 0.1 lies slightly below that constant, so the
         // expected answer is false.
         return b.node(op::kEq, {b.node(op::kProd, {o.n, b.real(0.1)}), b.real(0.30000000000000004)});
       },
       0, 0, 0, 3, false},
      {"a product past the doubles",
       [](B& b, const O& o) {
         // Mathematically the product is -1e600, which is below 1e308, yet the row expects false:
         // a magnitude that no double can represent leaves the comparison undecided.
         return b.node(op::kLeq, {b.node(op::kProd, {o.x, b.real(1e300), b.real(1e300)}), b.real(1e308)});
       },
       -1, 0, 0, 0, false},
      {"an operator it does not read",
       [](B& b, const O& o) { return b.node(op::kEq, {b.node(op::kSqrt, {o.x}), b.real(0.5)}); }, 0.25, 0, 0, 0, false},
  };
  for (const ExactCase& c : cases) {
    SCOPED_TRACE(c.label);
    ModelBuilder b;
    // A braced list is evaluated from left to right, so the decisions are created in the order x,
    // y, z, n. The indices 0 to 3 used below rely on that order.
    const Operands o{b.floatDecision(-1e13, 1e13), b.floatDecision(-1e13, 1e13), b.floatDecision(-1e13, 1e13),
                     b.intDecision(0, 10)};
    b.model.addConstraint(c.constraint(b, o));
    b.close();
    BDecisions values(b.model);
    values.setDoubleChecked(0, c.x);
    values.setDoubleChecked(1, c.y);
    values.setDoubleChecked(2, c.z);
    values.setIntChecked(3, c.n);
    // Marks all four decisions as defined, including those that the row's constraint does not read
    // and that hold a plain 0.
    for (std::uint32_t i = 0; i < 4; ++i) values.setDefined(i, true);
    EXPECT_EQ(meetsComparisonsExactly(b.model, values), c.holds);
  }
}

// The walk asks the stop between expressions and gives up when it answers.
TEST(ExactComparisonsTest, AStopLeavesTheComparisonsUndecided) {
  ModelBuilder b;
  const std::uint32_t x = b.floatDecision(0, 1);
  std::vector<std::uint32_t> terms;
  // Each term is a product node of its own, which gives the walk thousands of expressions to
  // visit. At x = 1 the sum is exactly 5000, so the constraint holds with equality.
  for (int i = 0; i < 5000; ++i) terms.push_back(b.node(op::kProd, {b.real(1), x}));
  b.model.addConstraint(b.node(op::kLeq, {b.node(op::kSum, terms), b.real(5000)}));
  b.close();
  BDecisions values(b.model);
  values.setDoubleChecked(0, 1.0);
  values.setDefined(0, true);
  // Without a stop the comparison is met, so the false expected below can only come from the stop.
  EXPECT_TRUE(meetsComparisonsExactly(b.model, values));
  int asked = 0;
  // Answers true the first time it is asked. The counter then proves that the walk did consult the
  // stop.
  EXPECT_FALSE(meetsComparisonsExactly(b.model, values, [&asked] { return ++asked > 0; }));
  EXPECT_GT(asked, 0);
}

}  // namespace exact_comparisons_test
}  // namespace vorlan
