/*
 * Checks that a scoped change of the floating-point rounding mode takes effect, nests, and ends
 * with its scope. The tests divide at run time under each mode, map mode codes to the fenv
 * constants, and compare logarithms taken inside and outside a changed mode. They expect to start
 * in round-to-nearest.
 */
#include "core/RoundingModeGuard.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>

namespace vorlan {
namespace rounding_mode_guard_test {

// Kept out of the optimiser's reach so the division happens at run time.
volatile double one = 1.0;
volatile double three = 3.0;

double third() { return one / three; }

TEST(RoundingModeGuardTest, SwitchesAndRestoresTheMode) {
  const double nearest = third();
  double up = 0.0, down = 0.0;
  {
    RoundingModeGuard upward(RoundingModeGuard::kUpward);
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
    up = third();
    {
      RoundingModeGuard downward(RoundingModeGuard::kDownward);
      down = third();
    }
    // The inner guard puts back the mode it found, which is upward here and not the default.
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
  }
  EXPECT_EQ(up, std::nextafter(down, 1.0));  // 1/3 lies strictly between them
  EXPECT_TRUE(nearest == up || nearest == down);
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
  EXPECT_EQ(third(), nearest);
}

TEST(RoundingModeGuardTest, ModeCodes) {
  struct Case {
    std::uint32_t mode;
    int fenv;
  };
  // 0x1234 has neither 0x2000 nor 0x4000 set, so it selects nearest despite its other bits.
  const Case cases[] = {
      {0x0000, FE_TONEAREST}, {0x2000, FE_DOWNWARD}, {0x4000, FE_UPWARD},
      {0x6000, FE_TOWARDZERO}, {0x1234, FE_TONEAREST},
  };
  for (const Case& c : cases) {
    RoundingModeGuard guard(c.mode);
    EXPECT_EQ(std::fegetround(), c.fenv) << std::hex << c.mode;
  }
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

TEST(RoundingModeGuardTest, ControlledLogIgnoresTheCallersMode) {
  volatile double x = 10.0;
  const double outside = fpControlledLog(x);
  {
    RoundingModeGuard up(RoundingModeGuard::kUpward);
    EXPECT_EQ(fpControlledLog(x), outside);
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
  }
  EXPECT_EQ(fpControlledLog(0.0), -HUGE_VAL);
  EXPECT_TRUE(std::isnan(fpControlledLog(-1.0)));
}

}  // namespace
}  // namespace vorlan
