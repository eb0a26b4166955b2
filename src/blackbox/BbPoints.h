// The points the black-box optimizer exchanges.
//
//   Point           coordinates only
//   FunctionPoint   a point in function space (one coordinate per argument
//                   of the expensive call, in operand order) with the values
//                   the function returned there
//   SolutionPoint   a point in solution space (one coordinate per decision of
//                   the model, in decision order) with its assessed status
//
// Integer and boolean values are stored as doubles in both spaces. A
// FunctionPointStore keeps evaluated points in evaluation order; a stored
// point is never modified, so every evaluation survives a later failure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vorlan {

// Two points are the same when every coordinate differs by at most this much
// (an absolute tolerance per coordinate).
inline constexpr double kSamePointTolerance = 1e-6;

class Point {
public:
  Point() = default;
  explicit Point(std::vector<double> coordinates) : coordinates(std::move(coordinates)) {}
  Point(const Point&) = default;
  Point& operator=(const Point&) = default;
  Point(Point&&) noexcept = default;
  Point& operator=(Point&&) noexcept = default;
  virtual ~Point();

  // "(" + the first min(n, 8) coordinates in general notation with six
  // significant digits, separated by ", " + ", ..." when n > 8 + ")".
  std::string toString() const;

  std::vector<double> coordinates;
};

class FunctionPoint : public Point {
public:
  FunctionPoint() = default;
  explicit FunctionPoint(std::vector<double> coordinates, std::vector<double> returnValues = {})
      : Point(std::move(coordinates)), returnValues(std::move(returnValues)) {}
  // The other point's coordinates with one return value.
  FunctionPoint(const Point& point, double value) : Point(point.coordinates), returnValues{value} {}

  // "  Point: " + the coordinates + "\n  returnValues: " + the return
  // values, both in the form of Point::toString.
  std::string toString() const;

  // One value per return slot of the function, in slot order; empty while
  // the point is not evaluated.
  std::vector<double> returnValues;
};

// Solution statuses of a SolutionPoint.
inline constexpr std::int32_t kPointNotAssessed = 0;
inline constexpr std::int32_t kPointFeasible = 1;
inline constexpr std::int32_t kPointInfeasible = 2;

class SolutionPoint : public Point {
public:
  SolutionPoint() = default;
  explicit SolutionPoint(std::vector<double> coordinates, std::int32_t status = kPointNotAssessed)
      : Point(std::move(coordinates)), status(status) {}

  // kPointNotAssessed, kPointFeasible or kPointInfeasible.
  std::int32_t status = kPointNotAssessed;
};

// Owned evaluated points in evaluation order.
using FunctionPointStore = std::vector<std::unique_ptr<FunctionPoint>>;

// x in general notation with six significant digits ("1.5", "1e-07",
// "inf", "nan").
std::string pointNumberText(double x);

// "(" + values as Point::toString writes coordinates + ")".
std::string pointValuesText(const std::vector<double>& values);

// Whether a and b have the same length and every pair of coordinates differs
// by at most kSamePointTolerance.
bool isSamePoint(const Point& a, const Point& b);

// The first point of `store` that is the same as `point`, or null.
const FunctionPoint* findSamePoint(const FunctionPointStore& store, const Point& point);

}  // namespace vorlan
