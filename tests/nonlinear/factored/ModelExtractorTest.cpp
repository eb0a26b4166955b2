/*
 * Checks how quadratic expressions are classified by shape, running one table of expressions
 * through every requirement level and then reusing some of its rows for the individual shape
 * predicates.
 */
#include "nonlinear/factored/ModelExtractor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vorlan {
namespace model_extractor_test {

// Linear terms are {variable, coefficient} and quadratic terms {variable, variable, coefficient},
// so {2, 3, 1.0} is the product of variables 2 and 3.
QuadraticExpression makeExpression(double constant, std::vector<QuadraticExpression::LinearTerm> linear,
                                   std::vector<QuadraticExpression::QuadraticTerm> quadratic = {}) {
  QuadraticExpression e;
  e.constant = constant;
  e.linearTerms = std::move(linear);
  e.quadraticTerms = std::move(quadratic);
  return e;
}

TEST(ModelExtractorTest, RequirementLevelsAcceptTheirShapes) {
  struct Case {
    std::string name;
    QuadraticExpression e;
    // Accepted by levels 0 .. 4.
    std::vector<bool> accepted;
  };
  // Levels grow stricter, so a row never turns true again after a false: 2x fails only level 4
  // because of its coefficient, while x + 1 already fails level 3 because of its constant.
  const std::vector<Case> cases = {
      {"constant", makeExpression(3.0, {}), {true, true, true, true, true}},
      {"empty", makeExpression(0.0, {}), {true, true, true, true, true}},
      {"x", makeExpression(0.0, {{2, 1.0}}), {true, true, true, true, true}},
      {"2x", makeExpression(0.0, {{2, 2.0}}), {true, true, true, true, false}},
      {"x + 1", makeExpression(1.0, {{2, 1.0}}), {true, true, true, false, false}},
      {"2x + 1", makeExpression(1.0, {{2, 2.0}}), {true, true, true, false, false}},
      {"x + y", makeExpression(0.0, {{2, 1.0}, {3, 1.0}}), {true, true, false, false, false}},
      {"xy", makeExpression(0.0, {}, {{2, 3, 1.0}}), {true, false, false, false, false}},
      {"x + xy", makeExpression(0.0, {{2, 1.0}}, {{2, 3, 1.0}}), {true, false, false, false, false}},
  };
  for (const Case& c : cases) {
    // The level is also the index into accepted, so each row needs five entries.
    for (std::int16_t level = 0; level <= 4; ++level) {
      EXPECT_EQ(meetsRequirement(c.e, level), c.accepted[level]) << c.name << " at level " << level;
    }
  }
  // These checks pick rows by position; a row inserted earlier in the table shifts them.
  EXPECT_TRUE(isExactlyOneVariable(cases[2].e));
  EXPECT_FALSE(isExactlyOneVariable(cases[3].e));
  EXPECT_TRUE(isScaledVariable(cases[3].e));
  EXPECT_TRUE(isShiftedScaledVariable(cases[5].e));
  EXPECT_FALSE(isShiftedScaledVariable(cases[6].e));
  EXPECT_TRUE(isAffineExpression(cases[6].e));
  EXPECT_FALSE(isAffineExpression(cases[7].e));
}

}  // namespace model_extractor_test
}  // namespace vorlan
