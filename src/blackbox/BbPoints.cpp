#include "blackbox/BbPoints.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdio>

namespace vorlan {

namespace {

// Only the leading values are written: points of many arguments would flood
// the log otherwise.
constexpr std::size_t kShownValues = 8;

}  // namespace

std::string pointNumberText(double x) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", x);
  return buffer;
}

Point::~Point() = default;

std::string pointValuesText(const std::vector<double>& values) {
  std::string text = "(";
  const std::size_t shown = values.size() < kShownValues ? values.size() : kShownValues;
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) text += ", ";
    text += pointNumberText(values[i]);
  }
  if (values.size() > kShownValues) text += ", ...";
  text += ")";
  return text;
}

std::string Point::toString() const { return pointValuesText(coordinates); }

std::string FunctionPoint::toString() const {
  return "  Point: " + pointValuesText(coordinates) + "\n  returnValues: " + pointValuesText(returnValues);
}

bool isSamePoint(const Point& a, const Point& b) {
  if (a.coordinates.size() != b.coordinates.size()) return false;
  for (std::size_t j = 0; j < a.coordinates.size(); ++j) {
    const double x = a.coordinates[j];
    const double y = b.coordinates[j];
    // A few ulps of slack: y = x + 1e-6 computed in doubles may lie a hair
    // beyond 1e-6 from x. Written so that a NaN coordinate matches nothing.
    const double slack = 4 * std::numeric_limits<double>::epsilon() * std::max({1.0, std::fabs(x), std::fabs(y)});
    if (!(std::fabs(x - y) <= kSamePointTolerance + slack)) return false;
  }
  return true;
}

const FunctionPoint* findSamePoint(const FunctionPointStore& store, const Point& point) {
  for (const std::unique_ptr<FunctionPoint>& stored : store) {
    if (isSamePoint(*stored, point)) return stored.get();
  }
  return nullptr;
}

}  // namespace vorlan
