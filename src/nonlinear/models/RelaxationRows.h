// The two- and three-variable rows of the linear relaxation:
// a1 x1 + a2 x2 (+ a3 x3) + c <= 0.
#pragma once

#include <cmath>
#include <cstdint>

namespace vorlan {

// The scale of a relaxation row: max(1, |c|).
inline double relaxationRowScale(double c) noexcept {
  const double magnitude = std::fabs(c);
  return magnitude < 1.0 ? 1.0 : magnitude;
}

struct Relax2 {
  std::uint64_t x1 = 0;
  std::uint64_t x2 = 0;
  double a1 = 0.0;
  double a2 = 0.0;
  double c = 0.0;

  double scale() const noexcept { return relaxationRowScale(c); }
};

struct Relax3 {
  std::uint64_t x1 = 0;
  std::uint64_t x2 = 0;
  std::uint64_t x3 = 0;
  double a1 = 0.0;
  double a2 = 0.0;
  double a3 = 0.0;
  double c = 0.0;

  double scale() const noexcept { return relaxationRowScale(c); }
};

}  // namespace vorlan
