// The undo log of the mixed-integer nonlinear presolve.
//
// Every presolve change that alters the set of variables, or cuts the link
// between a variable and the rest of the model, pushes one record. The
// stack works in two directions:
// - postsolve maps a point of the presolved model back to the model as it
//   was before the presolve, applying the records' postsolve steps from the
//   last record to the first; the vector grows and shrinks as the records
//   dictate;
// - pushForward maps a start point of the original model into the presolved
//   one, applying the forward steps from the first record to the last, and
//   computes the values the forward steps leave unknown (NaN).
//
// Records check nothing: a NaN or infinite value propagates through their
// arithmetic. A record is never modified after it was pushed; the stack
// owns its records and copying a stack clones every record.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace vorlan {

class FactoredModel;

class DepresolveAction {
public:
  DepresolveAction() = default;
  DepresolveAction(const DepresolveAction&) = default;
  DepresolveAction& operator=(const DepresolveAction&) = default;
  virtual ~DepresolveAction() = default;

  // A new record with the same contents.
  virtual std::unique_ptr<DepresolveAction> clone() const = 0;
  // Values of the model after the change -> values of the model before it.
  virtual void postsolve(std::vector<double>& values) const = 0;
  // Values of the model before the change -> values after it; nothing by
  // default.
  virtual void presolve(std::vector<double>& values) const;
  // True when the forward step leaves unknown values to be computed.
  virtual bool needsCompletion() const { return false; }
  // Log text, lines separated by newlines.
  virtual std::string describe() const = 0;
};

class PostsolveStack {
public:
  PostsolveStack() = default;
  PostsolveStack(const PostsolveStack& other);
  PostsolveStack& operator=(const PostsolveStack& other);
  PostsolveStack(PostsolveStack&&) noexcept = default;
  PostsolveStack& operator=(PostsolveStack&&) noexcept = default;
  ~PostsolveStack() = default;

  void push(std::unique_ptr<DepresolveAction> record);
  // Moves every record of `other` to the end of this stack, in order.
  void append(PostsolveStack&& other);
  std::size_t size() const noexcept { return records_.size(); }
  bool empty() const noexcept { return records_.empty(); }
  const DepresolveAction& operator[](std::size_t i) const { return *records_[i]; }

  // Rounds the values of the variables `model` (the presolved model) marks
  // integer to floor(v + 0.5 + 1e-6), then applies every record's
  // postsolve step, last record first.
  void postsolve(const FactoredModel& model, std::vector<double>& values) const;

  // postsolve, then evaluates the mapped point on `original` (the model as
  // it was before the presolve): bounds, integrality and every row and
  // relation within `tolerance` (relative to max(1, the row's scale)).
  // Returns whether the mapped point is feasible there; a caller publishes
  // only such points, whatever the presolved model said of the point.
  bool postsolveChecked(const FactoredModel& model, FactoredModel& original, std::vector<double>& values,
                        double tolerance) const;

  // Applies every record's forward step, first record first, or-ing their
  // needsCompletion answers into `force`; when `force` ends true the
  // solution is completed (false when that fails, the solution then being
  // left as the forward steps made it). Finally clamps every value into
  // the model's current bounds and returns true.
  bool pushForward(FactoredModel& model, std::vector<double>& solution, bool force) const;

  // Computes the values `solution` lacks (NaN) by fixing the known ones in
  // the model's domain and propagating. Succeeds only when the propagation
  // fixes every variable; the solution is then replaced by the fixed
  // values. The model's bounds, objective bounds and consistency flag are
  // restored on every exit; a failure leaves the solution unchanged.
  static bool completeSolution(FactoredModel& model, std::vector<double>& solution);

private:
  std::vector<std::unique_ptr<DepresolveAction>> records_;
};

// Whether `point` (one value per variable of `model`) lies in the model's
// bounds, takes whole values on its integer variables and satisfies every
// row and relation: equalities and relations with |residual| <= tolerance
// * max(1, scale), inequalities with residual <= tolerance * max(1, scale),
// scale being the constraint's violation scale at the point.
bool isFeasiblePoint(FactoredModel& model, const std::vector<double>& point, double tolerance);

// Every value clamped into [lower, upper] of its variable; NaN stays NaN.
void clampVectorToBox(std::vector<double>& values, const std::vector<double>& lower,
                      const std::vector<double>& upper);

}  // namespace vorlan
