// The parameters, the solution and the statistics of an optimizer, as seen
// by programs: objects of the classes vorlan.VnParam, vorlan.VnSolution and
// vorlan.VnStatistics.
//
// Each holds a counted reference to its optimizer's VHandle and a pointer
// to the solver-owned object it shows (the parameter attributes, the best
// solution, the statistics attributes); the solver keeps those objects for
// its whole life, so the pointers stay good while the handle holds the
// solver. Every member checks the handle first ("Cannot call this method on
// an object that is no longer valid." once the optimizer is gone), then
// forwards to the checked operations, whose state rules and messages reach
// the program unchanged.
//
// The optimizer object creates each of them once, with the solver object
// fetched through the checked access of its own state rule
// (apiCheckedParameters, apiCheckedBestSolution, apiCheckedStatistics), and
// keeps it.
#pragma once

#include <cstdint>

#include "modeler/runtime/Value.h"

namespace vorlan {

class BAttributes;
class BSolution;
class VClass;
class VHandle;
class VNode;

// vorlan.VnParam: typed parameter properties, the objective thresholds (a
// read-write view), the log file name, free-form parameters by name and
// the parameters' text.
class VParam final : public Reference {
public:
  // Count 0; counts its class and the handle.
  static VParam* create(VClass& cls, VHandle& handle, BAttributes* parameters);
  static void destroy(Reference* object);

  VHandle& handle() const noexcept { return *handle_; }
  // The parameter attributes; throwInvalidObject once the handle is closed.
  BAttributes* parameters() const;

  // Accessors of the objectiveThresholds view: the objective count, the
  // threshold of objective `position` (an integer for boolean and integer
  // objectives, a double for double ones) and its assignment.
  std::int32_t objectiveCount();
  Value thresholdAt(std::int32_t position);
  void setThreshold(std::int32_t position, const Value& value);

private:
  VParam(VClass& cls, VHandle& handle, BAttributes* parameters) noexcept;
  ~VParam();

  VHandle* handle_;           // counted
  BAttributes* parameters_;   // owned by the solver
};

// vorlan.VnSolution: status, objective bounds and gaps, clear, and the
// value of any expression (getValue / setValue, as its `value` member).
class VSolution final : public Reference {
public:
  // Count 0; counts its class and the handle. `solution` may be null (clear
  // then refuses it as the checked operations do).
  static VSolution* create(VClass& cls, VHandle& handle, BSolution* solution);
  static void destroy(Reference* object);

  VHandle& handle() const noexcept { return *handle_; }
  // The solution; throwInvalidObject once the handle is closed.
  BSolution* solution() const;

  // Accessors of the objectiveBounds and objectiveGaps views.
  std::int32_t objectiveCount();
  Value boundAt(std::int32_t position);
  Value gapAt(std::int32_t position);

private:
  VSolution(VClass& cls, VHandle& handle, BSolution* solution) noexcept;
  ~VSolution();

  VHandle* handle_;       // counted
  BSolution* solution_;   // owned by the solver
};

// vorlan.VnStatistics: no member of its own; every statistic is read by
// name, with "." or "[ ]".
class VStatistics final : public Reference {
public:
  // Count 0; counts its class and the handle.
  static VStatistics* create(VClass& cls, VHandle& handle, BAttributes* statistics);
  static void destroy(Reference* object);

  VHandle& handle() const noexcept { return *handle_; }
  // The statistics attributes; throwInvalidObject once the handle is closed.
  BAttributes* statistics() const;

private:
  VStatistics(VClass& cls, VHandle& handle, BAttributes* statistics) noexcept;
  ~VStatistics();

  VHandle* handle_;          // counted
  BAttributes* statistics_;  // owned by the solver
};

// The `value` member of vorlan.VnExpression, shared with getValue and
// setValue of vorlan.VnSolution (defined with the expression's members,
// ExpressionMembers.cpp). Both use the expression's own optimizer and its
// best solution.
// The value of the expression, by its type: an integer (booleans as 0 or
// 1), a double, a new VnArray, a new VnCollection or a new Range (count 0).
Value expressionValue(const VNode& node);
// Sets the value of the decision `node` (after bumping the handle's
// generation): integers, doubles, maps (collections) and ranges (intervals).
void assignExpressionValue(const VNode& node, const Value& value);

}  // namespace vorlan
