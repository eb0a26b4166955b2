#include "localsearch/moves/scalar/BoolMoveFixedFields.h"

#include <gtest/gtest.h>

#include "localsearch/moves/BuiltKernel.h"

namespace vorlan {
namespace bool_move_fixed_fields_test {

using testing_moves::buildKernel;
using testing_moves::KernelSpec;

// Whatever the switch, the constraint table is made over the model; it is
// enabled and filled only when the advanced moves are on.
TEST(BoolMoveFixedFieldsTest, KeepsTheSwitchAndFillsTheTableOnlyWhenOn) {
  KernelSpec spec;
  spec.rows = {{kind::kBoolean, KernelDag::kBooleanType, 0, 1},
               {kind::kBoolean, KernelDag::kBooleanType, 0, 1},
               {kind::kLeq, KernelDag::kBooleanType, 0, 1, {0, 1}}};
  spec.constraints = {2};
  const KernelDag kernel = buildKernel(spec);
  for (const bool advanced : {false, true}) {
    const BoolMoveFixedFields fields(kernel, advanced);
    EXPECT_EQ(fields.advancedMovesEnabled(), advanced);
    EXPECT_EQ(&fields.kernel(), &kernel);
    EXPECT_EQ(&fields.constraintTable().kernel(), &kernel);
    EXPECT_EQ(fields.constraintTable().enabled(), advanced);
    EXPECT_EQ(fields.constraintTable().nbNodes(), advanced ? 3u : 0u);
  }
}

}  // namespace
}  // namespace vorlan
