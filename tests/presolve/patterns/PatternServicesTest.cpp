#include "presolve/patterns/PatternServices.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "presolve/graph/PDag.h"

namespace vorlan {
namespace pattern_services_test {

TEST(PatternServicesTest, IntConstantValueOfReadsIntegerConstantsOnly) {
  PDag dag;
  EXPECT_EQ(intConstantValueOf(dag.addIntConstant(-7)), -7);
  EXPECT_EQ(intConstantValueOf(dag.addNode(kind::kInteger, subvalue::kInt)), INT64_MIN);
}

}  // namespace pattern_services_test
}  // namespace vorlan
