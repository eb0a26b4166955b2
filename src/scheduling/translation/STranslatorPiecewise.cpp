// Translation of the model's piecewise-linear functions: the engine function
// interned once per distinct pair of breakpoint and value lists, and its
// value at an integer or float argument.
#include <cmath>
#include <cstdint>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {

namespace translator_piecewise {

// Copies the array's coefficients into a vector of its own, because both the validity test and the
// interning work on vectors. The caller has checked the node is a constant array before this reads
// it.
std::vector<double> constantValues(PNode array) {
  const auto values = array.coefficients();
  return std::vector<double>(values.begin(), values.end());
}

// What the engine function accepts: as many values as breakpoints, at
// least two, breakpoints that are numbers and never decrease.
bool isFunction(const std::vector<double>& xs, const std::vector<double>& ys) {
  // At least two points are needed to define one segment.
  if (xs.size() != ys.size() || xs.size() < 2) return false;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    // The NaN test has to be explicit: a comparison with NaN is false, so a NaN breakpoint would
    // pass the order test. Equal neighbours are accepted: {0, 5, 5, 10} passes, {0, 5, 4} does
    // not.
    if (std::isnan(xs[i]) || (i > 0 && xs[i] < xs[i - 1])) return false;
  }
  return true;
}

}  // namespace translator_piecewise

SConstantPiecewise* SchedulingTranslator::constantPiecewiseFor(const std::vector<double>& xs,
                                                               const std::vector<double>& ys) {
  const std::uint32_t index = condenser_.internPiecewise(xs, ys);
  // An index equal to the table size means the pair has just been interned, so its engine function
  // is appended at that position. With three functions stored, a known pair gives 0 to 2 and a new
  // one gives 3.
  if (index == enginePiecewises_.size()) enginePiecewises_.push_back(model().createConstantPiecewise(xs, ys));
  return enginePiecewises_[index];
}

SFloatVar* SchedulingTranslator::translatePiecewise(PNode node) {
  if (node.operandCount() != 3) return nullptr;
  const PNode breakpoints = node.operand(0);
  const PNode values = node.operand(1);
  const PNode x = node.operand(2);
  if (breakpoints.type() != kind::kConstArray || values.type() != kind::kConstArray) return nullptr;
  const std::vector<double> xs = translator_piecewise::constantValues(breakpoints);
  const std::vector<double> ys = translator_piecewise::constantValues(values);
  if (!translator_piecewise::isFunction(xs, ys)) return nullptr;
  SConstantPiecewise* f = constantPiecewiseFor(xs, ys);
  SFloatVar* y = nullptr;
  const bool integral = x.subValueType() == subvalue::kBool || x.subValueType() == subvalue::kInt;
  if (integral && nodeValueTypeOf(x.type()) == NodeValueType::Scalar) {
    SObject* object = integerVarOf(x);
    // integerVarOf returns the first object that is not a float variable, whatever it is, so the
    // type is checked before the cast.
    if (object == nullptr || object->category() != SCategory::Variable ||
        static_cast<SVar*>(object)->type() != SVarType::Integer) {
      return nullptr;
    }
    y = model().createAtConstantPiecewise(f, static_cast<SIntegerVar*>(object));
  } else {
    SFloatVar* v = floatVarOf(x);
    if (v == nullptr) return nullptr;
    // An absent argument gets the model's shared absent float instead of a new view.
    y = v->isAbsent() ? static_cast<SFloatVar*>(model().absentFloat) : model().createFloatAtConstantPiecewise(f, v);
  }
  y->setPresent();
  return y;
}

}  // namespace vorlan
