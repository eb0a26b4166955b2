#include "nonlinear/DffExternalFunction.h"

#include <cmath>
#include <exception>
#include <limits>
#include <ostream>

#include "core/Errors.h"
#include "core/Interrupt.h"
#include "core/TraceContext.h"
#include "model/BArguments.h"
#include "model/BDynamicArray.h"
#include "model/BModel.h"
#include "presolve/datasets/NativeDataSet.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace {

BDynamicArguments argumentsOf(std::span<const double> values) {
  BDynamicArguments arguments;
  arguments.reserve(static_cast<std::uint32_t>(values.size()));
  for (double x : values) arguments.addDouble(x);
  return arguments;
}

// Counts a caught failure and traces it.
void report(const std::string& message) {
  ExternalFunctionFailures& failures = externalFunctionFailures();
  ++failures.count;
  failures.lastMessage = message;
  if (std::ostream* out = trace(TraceChannel::Nlp, 1)) {
    *out << "External function evaluation failed: " << message << '\n' << std::flush;
  }
}

}  // namespace

ExternalFunctionFailures& externalFunctionFailures() noexcept {
  static thread_local ExternalFunctionFailures failures;
  return failures;
}

std::optional<DffExternalFunction> DffExternalFunction::fromNode(PNode node) {
  if (node.type() != kind::kExternal || node.subValueType() != subvalue::kFloat) return std::nullopt;
  const auto* data = dynamic_cast<const NativeDataSet<double>*>(node.dataSet());
  if (data == nullptr) return std::nullopt;
  const auto* function = dynamic_cast<const BExternalFunctionData<double>*>(data->function);
  if (function == nullptr || function->gradient() == nullptr) return std::nullopt;
  return DffExternalFunction(function, data->failable, data->bounds.lo, data->bounds.hi);
}

std::string DffExternalFunction::name() const {
  const BModel* model = function_->model();
  if (model == nullptr) return "#" + std::to_string(function_->expression());
  return model->displayName(function_->expression());
}

double DffExternalFunction::evaluateValue(std::span<const double> arguments) const {
  const BDynamicArguments list = argumentsOf(arguments);
  const double result = function_->evaluateDouble(&list);
  if (std::isnan(result)) {
    if (!nanAllowed_) throw BuilderError("External function returned NaN when it wasn't allowed.");
    return result;
  }
  if (upper_ < lower_ || result < lower_ || result > upper_) {
    throw BuilderError("External function returned a value that wasn't within its bounds.");
  }
  return result;
}

void DffExternalFunction::evaluateGradient(std::span<const double> arguments, std::vector<double>& out) const {
  const BDynamicArguments list = argumentsOf(arguments);
  BDoubleDynamicArray gradient(false);
  clearInterrupt();
  function_->gradient()(function_->optimizer(), &list, &gradient, function_->userData());
  if (gradient.count() != arguments.size()) {
    // The size check comes before the interruption: a host that stops with
    // a half-filled gradient still reports the contract it broke.
    throw BuilderError("Output size provided for gradient of function " + name() + " is invalid: " +
                       std::to_string(arguments.size()) + " was expected but " + std::to_string(gradient.count()) +
                       " was provided.");
  }
  throwIfInterrupted();
  out.assign(gradient.values().begin(), gradient.values().end());
}

double DffExternalFunction::guardedValue(std::span<const double> arguments) const {
  try {
    return evaluateValue(arguments);
  } catch (const InterruptionError&) {
    throw;
  } catch (const std::exception& e) {
    report(e.what());
  } catch (...) {
    report("External function " + name() + " threw an unknown exception.");
  }
  return std::numeric_limits<double>::quiet_NaN();
}

bool DffExternalFunction::guardedGradient(std::span<const double> arguments, std::vector<double>& out) const {
  try {
    // Where the function has no value it has no derivative either, whatever
    // its gradient callback answers.
    if (!std::isnan(evaluateValue(arguments))) {
      evaluateGradient(arguments, out);
      return true;
    }
  } catch (const InterruptionError&) {
    throw;
  } catch (const std::exception& e) {
    report(e.what());
  } catch (...) {
    report("Gradient of external function " + name() + " threw an unknown exception.");
  }
  out.assign(arguments.size(), std::numeric_limits<double>::quiet_NaN());
  return false;
}

}  // namespace vorlan
