#include "nonlinear/factored/relations/ComparisonWindow.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "nonlinear/dff/DffEvaluator.h"
#include "nonlinear/dff/LightDff.h"

namespace vorlan {

namespace comparison_window {

constexpr double kSlack = 2e-6;
// Room left inside the window, at most a twentieth of it: the LP/MIP
// solver's primal tolerance (1e-8, absolute) with a factor of ten, and the
// rounding of sums at the scale of the row.
constexpr double kSolverRoom = 1e-7;
constexpr double kRoundingRoom = 1e-12;
constexpr double kLargestRoomShare = 0.05;
// Relative widening of the reach for the rounding of its own product.
constexpr double kReachHair = 1.0 + 1e-9;

double rangeMagnitude(const LightDff& dff, std::uint64_t node) noexcept {
  const double m = std::max(std::fabs(dff.lower[node]), std::fabs(dff.upper[node]));
  return std::isnan(m) ? std::numeric_limits<double>::infinity() : m;
}

}  // namespace comparison_window

double comparisonWindow(double scale, double leftMagnitude, double rightMagnitude) noexcept {
  using namespace comparison_window;
  if (std::isnan(scale)) return 0.0;
  const double smaller = std::min(leftMagnitude, rightMagnitude);
  if (!(smaller < std::numeric_limits<double>::infinity())) return std::numeric_limits<double>::infinity();
  const double window = kSlack * std::max({1.0, scale, smaller});
  const double room = std::min(kLargestRoomShare * window, kSolverRoom + kRoundingRoom * std::max({1.0, scale, smaller}));
  return window - room;
}

double comparisonReach(double scale, double leftMagnitude, double rightMagnitude) noexcept {
  using namespace comparison_window;
  if (std::isnan(scale)) return 0.0;
  const double smaller = std::min(leftMagnitude, rightMagnitude);
  if (!(smaller < std::numeric_limits<double>::infinity())) return std::numeric_limits<double>::infinity();
  return kSlack * std::max({1.0, scale, smaller / (1.0 - kSlack)}) * kReachHair;
}

double comparisonRelativeFactor(bool reach) noexcept {
  using namespace comparison_window;
  return 1.0 - kSlack * (reach ? kReachHair : 1.0);
}

namespace comparison_window {

// The scale and the operands' range magnitudes of a DFF comparison node;
// false when the node is no tolerant comparison (Eq, Leq, Geq of two
// operands, not both integers).
bool operandsOf(const LightDff& dff, std::uint64_t node, double& scale, double& left, double& right) noexcept {
  using T = DffNodeType;
  const T type = static_cast<T>(dff.nodeType(node));
  if (type != T::Eq && type != T::Leq && type != T::Geq) return false;
  if (dff.nbOperands(node) != 2) return false;
  const std::uint64_t a = dff.operand(node, 0);
  const std::uint64_t b = dff.operand(node, 1);
  if (dff.isIntegerNode(a) && dff.isIntegerNode(b)) return false;
  scale = std::max(comparisonScale(dff, a), comparisonScale(dff, b));
  left = rangeMagnitude(dff, a);
  right = rangeMagnitude(dff, b);
  return true;
}

}  // namespace comparison_window

double comparisonWindow(const LightDff& dff, std::uint64_t node) noexcept {
  double scale = 1.0, left = 0.0, right = 0.0;
  if (!comparison_window::operandsOf(dff, node, scale, left, right)) return 0.0;
  return comparisonWindow(scale, left, right);
}

double comparisonReach(const LightDff& dff, std::uint64_t node) noexcept {
  double scale = 1.0, left = 0.0, right = 0.0;
  if (!comparison_window::operandsOf(dff, node, scale, left, right)) return 0.0;
  return comparisonReach(scale, left, right);
}

}  // namespace vorlan
