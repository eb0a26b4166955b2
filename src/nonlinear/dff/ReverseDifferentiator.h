// Gradient of one node of a light DFF with respect to the continuous
// variables, by a reverse sweep over the graph.
//
// The caller evaluates the point first (DffEvaluator::evaluate), sets every
// adjoint of the solution to 0 and the adjoint of the output node to its
// seed (the objective's direction sign for an objective gradient), then
// calls backward(). Walking the order backwards, each node passes its
// adjoint on to its operands by the chain rule, so every adjoint is final
// before it is read. `gradient` then holds the adjoint of each Float node at
// its variable number; `differentiable` says whether every node met was
// differentiable at the point (a kink, a rounding, a non-smooth or integral
// node, or a NaN or huge adjoint makes it false).
#pragma once

#include <cstdint>
#include <vector>

namespace vorlan {

class LightDff;
struct DffSolution;

class ReverseDifferentiator {
public:
  // Binds the solution's graph, values and adjoints; `gradient` gets one
  // entry per variable, all 0.
  explicit ReverseDifferentiator(DffSolution& point);

  // Propagates the seeded adjoints. Throws std::bad_function_call on an
  // external function without a gradient callable.
  void backward();

  const LightDff* dff;
  DffSolution* solution;
  const std::vector<double>* values;
  std::vector<double>* adjoints;
  std::vector<double> gradient;  // by variableOfNode
  std::uint8_t differentiable = 1;
  std::vector<double> callArguments;
  std::vector<double> callGradient;

private:
  void propagate(std::uint64_t node);
  void propagateProduct(std::uint64_t node, double a);
  void propagateExtremum(std::uint64_t node, double a, bool scaled);
  void propagatePiecewise(std::uint64_t node, double a);
  void propagateExternalCall(std::uint64_t node, double a);
};

}  // namespace vorlan
