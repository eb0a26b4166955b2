#include "localsearch/moves/BoolMoveFixedFields.h"

#include <gtest/gtest.h>

#include "localsearch/moves/BuiltKernel.h"

namespace vorlan {
namespace bool_move_fixed_fields_test {

using testing_moves::buildKernel;
using testing_moves::KernelSpec;

// Whatever the switch, the constraint table is built over the model, and
// it stays empty and disabled while constraint tracking is unavailable.
TEST(BoolMoveFixedFieldsTest, KeepsTheSwitchAndAnEmptyTableOverTheModel) {
  KernelSpec spec;
  spec.rows = {{kind::kBoolean, KernelDag::kBooleanType, 0, 1}, {kind::kBoolean, KernelDag::kBooleanType, 0, 1},
               {kind::kSum, KernelDag::kIntegerType, 0, 2, {0, 1}}};
  const KernelDag kernel = buildKernel(spec);
  for (const bool advanced : {false, true}) {
    const BoolMoveFixedFields fields(kernel, advanced);
    EXPECT_EQ(fields.advancedMovesEnabled(), advanced);
    EXPECT_EQ(&fields.kernel(), &kernel);
    EXPECT_EQ(&fields.constraintTable().kernel(), &kernel);
    EXPECT_FALSE(fields.constraintTable().enabled());
    EXPECT_EQ(fields.constraintTable().nbNodes(), 0u);
  }
}

}  // namespace
}  // namespace vorlan
