#include "nonlinear/models/RelaxationRows.h"

#include <gtest/gtest.h>

#include <vector>

namespace vorlan {
namespace relaxation_rows_test {

TEST(RelaxationRowsTest, RelaxationRowScale) {
  struct Case {
    double c, scale;
  };
  const std::vector<Case> cases = {{-0.25, 1}, {-40, 40}, {0, 1}, {1, 1}, {0.999, 1}, {2.5, 2.5}, {-1e300, 1e300}};
  for (const Case& c : cases) {
    Relax2 two;
    two.c = c.c;
    Relax3 three;
    three.c = c.c;
    EXPECT_EQ(two.scale(), c.scale) << c.c;
    EXPECT_EQ(three.scale(), c.scale) << c.c;
  }
}

}  // namespace relaxation_rows_test
}  // namespace vorlan
