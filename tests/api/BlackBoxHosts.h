// Host functions of the black-box solves and their models, shared by the
// solve tests and the benchmark: the classic test functions of expensive
// global optimisation, a host that records every call it receives, and the
// model of one surrogate-enabled call of it over float or integer
// decisions, written through the C interface.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "vorlan/vorlan.h"

namespace vorlan::test::bb_hosts {

// ---- Test functions (minimised) ----

// Branin on [-5, 10] x [0, 15]: three global minima of 0.397887, at
// (-pi, 12.275), (pi, 2.275) and (9.42478, 2.475).
inline double branin(const std::vector<double>& x) {
  constexpr double pi = std::numbers::pi;
  const double b = 5.1 / (4 * pi * pi);
  const double c = 5 / pi;
  const double t = 1 / (8 * pi);
  const double u = x[1] - b * x[0] * x[0] + c * x[0] - 6;
  return u * u + 10 * (1 - t) * std::cos(x[0]) + 10;
}
inline constexpr double kBraninMinimum = 0.397887;

// Six-hump camel on [-3, 3] x [-2, 2]: two global minima of -1.0316, at
// (0.0898, -0.7126) and (-0.0898, 0.7126).
inline double sixHumpCamel(const std::vector<double>& x) {
  const double a = x[0] * x[0];
  const double b = x[1] * x[1];
  return (4 - 2.1 * a + a * a / 3) * a + x[0] * x[1] + (-4 + 4 * b) * b;
}
inline constexpr double kCamelMinimum = -1.0316;

// Hartmann on [0, 1]^3 (minimum -3.86278) and [0, 1]^6 (minimum -3.32237).
inline double hartmann3(const std::vector<double>& x) {
  static constexpr double alpha[4] = {1.0, 1.2, 3.0, 3.2};
  static constexpr double a[4][3] = {{3, 10, 30}, {0.1, 10, 35}, {3, 10, 30}, {0.1, 10, 35}};
  static constexpr double p[4][3] = {
      {0.3689, 0.1170, 0.2673}, {0.4699, 0.4387, 0.7470}, {0.1091, 0.8732, 0.5547}, {0.0381, 0.5743, 0.8828}};
  double sum = 0;
  for (int i = 0; i < 4; ++i) {
    double inner = 0;
    for (int j = 0; j < 3; ++j) inner += a[i][j] * (x[j] - p[i][j]) * (x[j] - p[i][j]);
    sum += alpha[i] * std::exp(-inner);
  }
  return -sum;
}
inline constexpr double kHartmann3Minimum = -3.86278;

inline double hartmann6(const std::vector<double>& x) {
  static constexpr double alpha[4] = {1.0, 1.2, 3.0, 3.2};
  static constexpr double a[4][6] = {{10, 3, 17, 3.5, 1.7, 8},
                                     {0.05, 10, 17, 0.1, 8, 14},
                                     {3, 3.5, 1.7, 10, 17, 8},
                                     {17, 8, 0.05, 10, 0.1, 14}};
  static constexpr double p[4][6] = {{0.1312, 0.1696, 0.5569, 0.0124, 0.8283, 0.5886},
                                     {0.2329, 0.4135, 0.8307, 0.3736, 0.1004, 0.9991},
                                     {0.2348, 0.1451, 0.3522, 0.2883, 0.3047, 0.6650},
                                     {0.4047, 0.8828, 0.8732, 0.5743, 0.1091, 0.0381}};
  double sum = 0;
  for (int i = 0; i < 4; ++i) {
    double inner = 0;
    for (int j = 0; j < 6; ++j) inner += a[i][j] * (x[j] - p[i][j]) * (x[j] - p[i][j]);
    sum += alpha[i] * std::exp(-inner);
  }
  return -sum;
}
inline constexpr double kHartmann6Minimum = -3.32237;

// Rosenbrock in any dimension (minimum 0 at (1, ..., 1)).
inline double rosenbrock(const std::vector<double>& x) {
  double sum = 0;
  for (std::size_t i = 0; i + 1 < x.size(); ++i) {
    const double u = x[i + 1] - x[i] * x[i];
    const double v = 1 - x[i];
    sum += 100 * u * u + v * v;
  }
  return sum;
}

// Rastrigin in any dimension on [-5.12, 5.12]^d (minimum 0 at the origin):
// about 11^d local minima on a regular grid.
inline double rastrigin(const std::vector<double>& x) {
  double sum = 10.0 * static_cast<double>(x.size());
  for (const double v : x) sum += v * v - 10.0 * std::cos(2 * std::numbers::pi * v);
  return sum;
}

// ---- A host that records its calls ----

// The values one call returns: a scalar function returns the first.
using HostFunction = std::function<std::vector<double>(const std::vector<double>&)>;

// Every call in order, its arguments and what it returned, and whether it
// came from the thread that built the host. That thread is the one that
// solves: its calls are the solver's own evaluations of a solution (the
// initial one), while the black-box engine calls from its task's thread.
// The records are guarded.
class RecordingHost {
public:
  explicit RecordingHost(HostFunction function)
      : function_(std::move(function)), owner_(std::this_thread::get_id()) {}

  std::vector<double> call(const std::vector<double>& arguments) {
    std::vector<double> values = function_(arguments);
    if (reading_) return values;
    std::lock_guard<std::mutex> lock(mutex_);
    arguments_.push_back(arguments);
    values_.push_back(values);
    fromEngine_.push_back(std::this_thread::get_id() != owner_);
    return values;
  }

  // While one lives, calls are answered but not recorded: a solution
  // computes the values of the call on demand, so a test reading them
  // makes calls of its own, which are not the engine's.
  class Reading {
  public:
    explicit Reading(RecordingHost& host) : host_(host) { host_.reading_ = true; }
    ~Reading() { host_.reading_ = false; }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

  private:
    RecordingHost& host_;
  };

  // The arguments of the calls from another thread than the owner's.
  std::vector<std::vector<double>> engineArguments() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::vector<double>> engine;
    for (std::size_t i = 0; i < arguments_.size(); ++i) {
      if (fromEngine_[i]) engine.push_back(arguments_[i]);
    }
    return engine;
  }

  std::size_t calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return arguments_.size();
  }
  std::vector<std::vector<double>> arguments() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return arguments_;
  }
  std::vector<std::vector<double>> values() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
  }
  const HostFunction& function() const { return function_; }

private:
  HostFunction function_;
  mutable std::mutex mutex_;
  std::vector<std::vector<double>> arguments_;
  std::vector<std::vector<double>> values_;
  std::thread::id owner_;
  std::vector<bool> fromEngine_;
  std::atomic<bool> reading_{false};
};

inline std::vector<double> readArguments(VnArguments* arguments) {
  std::vector<double> x;
  const int count = vn_arguments_count(arguments);
  for (int i = 0; i < count; ++i) {
    x.push_back(vn_arguments_type(arguments, i) == VN_TYPE_DOUBLE
                    ? vn_arguments_get_double(arguments, i)
                    : static_cast<double>(vn_arguments_get_int(arguments, i)));
  }
  return x;
}

inline double scalarTrampoline(VnOptimizer*, VnArguments* arguments, void* data) {
  return static_cast<RecordingHost*>(data)->call(readArguments(arguments)).front();
}

inline void arrayTrampoline(VnOptimizer*, VnArguments* arguments, VnArray* result, void* data) {
  for (const double v : static_cast<RecordingHost*>(data)->call(readArguments(arguments))) {
    vn_array_add_double(result, v);
  }
}

// ---- The model of one call ----

struct Box {
  double lower = 0;
  double upper = 1;
  bool integral = false;
};

inline std::vector<Box> floatBoxes(const std::vector<std::pair<double, double>>& bounds) {
  std::vector<Box> boxes;
  for (const auto& [lower, upper] : bounds) boxes.push_back({lower, upper, false});
  return boxes;
}

struct CallModel {
  std::vector<int> decisions;
  int function = -1;
  int call = -1;
  std::vector<int> returns;  // the call itself, or at(call, k) for each returned slot used
};

// Decisions over `boxes`, a surrogate-enabled double function (an array
// function returning `slots` values when `slots` > 0) called once on
// them, and the objective: the call, or its slot 0, minimised. The slots
// after the first are only read, not constrained: the caller adds its
// constraints on them.
inline CallModel writeCallModel(VnOptimizer* o, RecordingHost& host, const std::vector<Box>& boxes,
                                int evaluationLimit, int slots = 0) {
  CallModel m;
  for (const Box& b : boxes) {
    m.decisions.push_back(
        b.integral ? vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, std::llround(b.lower)),
                                            vn_create_int_constant(o, std::llround(b.upper)))
                   : vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, b.lower),
                                            vn_create_double_constant(o, b.upper)));
  }
  m.function = slots > 0 ? vn_create_double_array_external_function(o, arrayTrampoline, &host)
                         : vn_create_double_external_function(o, scalarTrampoline, &host);
  VnAttributes* attributes = vn_expr_attrs(o, m.function);
  vn_attrs_set_bool(attributes, "surrogateEnabled", true);
  vn_attrs_set_int(attributes, "evaluationLimit", evaluationLimit);
  std::vector<int> operands{m.function};
  operands.insert(operands.end(), m.decisions.begin(), m.decisions.end());
  m.call = vn_create_expression_n(o, VN_OPERATOR_CALL, operands.data(), static_cast<int>(operands.size()));
  if (slots > 0) {
    for (int k = 0; k < slots; ++k) {
      m.returns.push_back(vn_create_expression_2(o, VN_OPERATOR_AT, m.call, vn_create_int_constant(o, k)));
    }
  } else {
    m.returns.push_back(m.call);
  }
  vn_add_objective(o, m.returns.front(), VN_OBJECTIVE_MINIMIZE);
  return m;
}

// The parameters that keep a black-box solve short and reproducible: the
// inner solves run the interior-point solver alone with `innerIterations`
// iterations at most, the seed is fixed and the log silent. Every
// surrogate keeps its default (all on).
inline void setShortInnerSolves(VnOptimizer* o, int seed, int innerIterations = 30) {
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "seed", seed);
  vn_attrs_set_int(params, "nbThreads", 1);
  vn_attrs_set_int(params, "timeLimit", 60);
  vn_attrs_set_int(params, "bbInnerSolverChoiceForReproducibility", 3);
  vn_attrs_set_int(params, "bbMaxIterForReproducibleSolver", innerIterations);
}

// The decision values of a solution, in decision order.
inline std::vector<double> solutionPoint(VnSolution* solution, const CallModel& m, const std::vector<Box>& boxes) {
  std::vector<double> x;
  for (std::size_t i = 0; i < m.decisions.size(); ++i) {
    x.push_back(boxes[i].integral ? static_cast<double>(vn_solution_int_value(solution, m.decisions[i]))
                                  : vn_solution_double_value(solution, m.decisions[i]));
  }
  return x;
}

// The double value of `expr` in the solution, read without recording the
// calls the reading makes.
inline double readValue(RecordingHost& host, VnSolution* solution, int expr) {
  RecordingHost::Reading reading(host);
  return vn_solution_double_value(solution, expr);
}

inline std::string pointText(const std::vector<double>& x) {
  std::string text = "(";
  for (std::size_t i = 0; i < x.size(); ++i) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", x[i]);
    text += (i > 0 ? ", " : "") + std::string(buffer);
  }
  return text + ")";
}

}  // namespace vorlan::test::bb_hosts
