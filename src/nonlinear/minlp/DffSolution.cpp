/*
 * Ties a new point to its graph and zeroes its vectors.
 */
#include "nonlinear/minlp/DffSolution.h"

#include "nonlinear/dff/LightDff.h"

namespace vorlan {

DffSolution::DffSolution(const LightDff& graph)
    : dff(&graph), values(graph.nbNodes, 0.0), adjoints(graph.nbNodes, 0.0) {}

}  // namespace vorlan
