/*
 * Checks the text of a sine relation, whose constructor takes the result's index first.
 */
#include "nonlinear/factored/TrigoRelation.h"

#include <gtest/gtest.h>

namespace vorlan {
namespace trigo_relation_test {

TEST(TrigoRelationTest, Text) { EXPECT_EQ(TrigoRelation(1, 0, TrigoRelation::kSin).toString(), "x1 = sin(x0)"); }

}  // namespace trigo_relation_test
}  // namespace vorlan
