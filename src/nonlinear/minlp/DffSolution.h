// A point of a light DFF: one value per node and one adjoint per node.
//
// The evaluator writes the node values in place (the caller first writes the
// variable values), and the reverse sweep of the differentiator accumulates
// the adjoints next to them. The graph is not owned and must outlive the
// point; both vectors have exactly one entry per node of the graph.
#pragma once

#include <vector>

namespace vorlan {

class LightDff;

struct DffSolution {
  // Both vectors sized to the graph's node count, every entry 0.
  explicit DffSolution(const LightDff& graph);

  const LightDff* dff;
  std::vector<double> values;
  std::vector<double> adjoints;
};

}  // namespace vorlan
