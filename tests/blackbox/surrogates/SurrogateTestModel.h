// Small black-box models for the surrogate-set, manager and constraint
// tests: argument decisions of chosen kinds, one surrogate-enabled double
// host function (a shifted sum of squares that counts its calls), and helpers
// that store evaluations directly in the problem's function.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "blackbox/BbFunction.h"
#include "blackbox/BbPoints.h"
#include "blackbox/BbProblem.h"
#include "model/BArguments.h"
#include "model/BModel.h"
#include "model/BNativeFunctionData.h"
#include "model/OperatorCodes.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace surrogate_test_model {

// sum_i (a_i - centre_i)^2 over the arguments (centre 0 past its end).
struct SquaresHost {
  std::vector<double> centre;
  int calls = 0;

  double value(const std::vector<double>& a) const {
    double total = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const double d = a[i] - (i < centre.size() ? centre[i] : 0.0);
      total += d * d;
    }
    return total;
  }
};

inline double squaresHost(BSolver*, const BArguments* arguments, void* user) {
  auto* host = static_cast<SquaresHost*>(user);
  ++host->calls;
  std::vector<double> a;
  for (std::uint32_t i = 0; i < arguments->count(); ++i) a.push_back(arguments->getDouble(i));
  return host->value(a);
}

// The argument kinds of BbFunction.
enum class Arg { Integer, Float, Boolean };

struct SurrogateModel {
  std::uint32_t node(std::uint8_t code, std::initializer_list<std::uint32_t> operands) {
    const std::uint32_t e = model.createExpression(code);
    for (std::uint32_t o : operands) model.addOperand(e, o);
    return e;
  }
  std::uint32_t real(double x) { return model.doubleConstant(x); }
  std::uint32_t decision(Arg kind, double lo, double hi) {
    switch (kind) {
      case Arg::Integer:
        return node(op::kInt, {model.intConstant(static_cast<std::int64_t>(lo)),
                               model.intConstant(static_cast<std::int64_t>(hi))});
      case Arg::Float: return node(op::kFloat, {real(lo), real(hi)});
      case Arg::Boolean: return node(op::kBool, {});
    }
    return 0;
  }
  // The argument decisions, all within [lo, hi], and the call on them.
  std::uint32_t makeCall(const std::vector<Arg>& kinds, double lo, double hi) {
    auto settings = std::make_unique<BFunctionSettingValues>(ExprType::Double);
    settings->setSurrogateEnabled(true);
    function = model.createDoubleExternalFunction(nullptr, squaresHost, &host, std::move(settings));
    for (Arg kind : kinds) arguments.push_back(decision(kind, lo, hi));
    call = model.createExpression(op::kCall);
    model.addOperand(call, function);
    for (std::uint32_t a : arguments) model.addOperand(call, a);
    return call;
  }
  void minimize(std::uint32_t e) { model.addObjective(e, ObjectiveDirection::Minimize); }
  void constrain(std::uint8_t code, std::uint32_t a, std::uint32_t b) { model.addConstraint(node(code, {a, b})); }

  SquaresHost host;
  BModel model;
  std::uint32_t function = 0;
  std::vector<std::uint32_t> arguments;
  std::uint32_t call = 0;
};

// Stores the evaluation of `coordinates` with return values `values` (valid
// points when all are finite).
inline void addEvaluation(BbProblem& problem, std::vector<double> coordinates, std::vector<double> values) {
  problem.function()->registerEvaluation(FunctionPoint(std::move(coordinates), std::move(values)));
}

// The parameters switching the members of a surrogate set on, in creation
// order, with the names of the members.
inline const char* const kMemberParameters[6] = {"bbRbfGaussianSurrogate",     "bbRbfCubicSurrogate",
                                                 "bbRbfMultiquadricSurrogate", "bbRbfThinPlateSurrogate",
                                                 "bbWeightedKnnSurrogate",     "bbMeanKnnSurrogate"};
inline const char* const kMemberNames[6] = {"RbfGaussian",     "RbfCubic",
                                            "RbfMultiquadric", "RbfThinPlate",
                                            "WeightedKNearestNeighbors", "MeanKNearestNeighbors"};

// Every member off except those named by their parameter.
inline void onlyMembers(BParameters& parameters, std::initializer_list<std::string> enabled) {
  for (const char* name : kMemberParameters) {
    bool on = false;
    for (const std::string& e : enabled) on = on || e == name;
    parameters.setBool(name, on);
  }
}

}  // namespace surrogate_test_model
}  // namespace vorlan
