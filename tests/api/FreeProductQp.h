// The nonconvex QP free_qp in LP format, whose product has a free factor:
// maximise 3x - 4z + w/2 + x^2/2 + xy over four rows, y free. The optimum
// is 61.5625 at x = 6.75, y = 2.875, z = 0.375, w = 1.25.
#pragma once

namespace vorlan::test {

inline constexpr const char* kFreeProductLp =
    "Maximize\n"
    " obj: 3 x - 4 z + 0.5 w + [ x ^ 2 + 2 x * y ] / 2\n"
    "Subject To\n"
    " c1: x + y + z <= 10\n"
    " c2: x - y >= -2.5\n"
    " c3: x + w <= 8\n"
    " c4: y + 3 z = 4\n"
    "Bounds\n"
    " 0 <= x <= 40\n"
    " y free\n"
    "End\n";
inline constexpr double kFreeProductOptimum = 61.5625;

}  // namespace vorlan::test
