/*
 * Checks that a class derived from Repairer, reached through a Modifier pointer, reports the name
 * it was built with and the Repairer kind, and that its own apply runs.
 */
#include "localsearch/moves/repair/Repairer.h"

#include <gtest/gtest.h>

#include <memory>

namespace vorlan {
namespace repairer_test {

class TestRepairer final : public Repairer {
public:
  TestRepairer() : Repairer("RepairTest") {}
  bool apply(HeuristicPulsar*) override { return false; }
};

TEST(RepairerTest, IsARepairerModifier) {
  const std::unique_ptr<Modifier> repairer = std::make_unique<TestRepairer>();
  EXPECT_EQ(repairer->name(), "RepairTest");
  EXPECT_EQ(repairer->kind(), ModifierKind::Repairer);
  EXPECT_FALSE(repairer->apply(nullptr));
}

}  // namespace
}  // namespace vorlan
