// Linear light DFFs for the tests of the LP and MIP models and wrappers:
// hand-built graphs and the graph of a random LP, with the linearity flags
// a creator would set.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "../dff/DffTestBuilder.h"
#include "../oracles/RandomQp.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/minlp/DffSolution.h"
#include "nonlinear/solvers/SolverSolution.h"

namespace vorlan {
namespace lp_mip_test_support {

using dff_test_builder::DffTestBuilder;
using dff_test_builder::kInf;
using N = DffNodeType;

// Marks a finished graph linear (and an LP when it has no integer node).
inline std::unique_ptr<LightDff> linear(std::unique_ptr<LightDff> d) {
  d->isLinear = 1;
  d->isLp = d->nbIntegers == 0 ? 1 : 0;
  return d;
}

// sum_j coefs[j] vars[j] + constant.
inline std::uint64_t linearSum(DffTestBuilder& b, const std::vector<std::uint64_t>& vars, std::vector<double> coefs,
                               double constant) {
  coefs.push_back(constant);
  return b.add(N::SSum, vars, coefs);
}

// The graph of a linear RandomQp: one Float node per variable, the rows as
// scaled sums compared with their right-hand sides.
inline std::unique_ptr<LightDff> dffOfLp(const random_qp::RandomQp& qp) {
  DffTestBuilder b;
  std::vector<std::uint64_t> vars;
  for (std::int32_t j = 0; j < qp.n; ++j) {
    vars.push_back(b.floatVar(qp.lower[static_cast<std::size_t>(j)], qp.upper[static_cast<std::size_t>(j)]));
  }
  b.objective(linearSum(b, vars, qp.c, qp.constant), true);
  std::vector<std::vector<double>> rows(static_cast<std::size_t>(qp.rowCount()),
                                        std::vector<double>(static_cast<std::size_t>(qp.n), 0.0));
  for (std::size_t k = 0; k < qp.a.entryCount(); ++k) {
    rows[static_cast<std::size_t>(qp.a.rows[k])][static_cast<std::size_t>(qp.a.cols[k])] += qp.a.values[k];
  }
  for (std::int32_t i = 0; i < qp.rowCount(); ++i) {
    const auto sum = linearSum(b, vars, rows[static_cast<std::size_t>(i)], 0.0);
    const auto rhs = b.constant(qp.b[static_cast<std::size_t>(i)]);
    b.constraint(b.add(i < qp.equalities ? N::Eq : N::Leq, {sum, rhs}));
  }
  return linear(b.build());
}

// The graph and point a model borrows.
struct Graph {
  explicit Graph(std::unique_ptr<LightDff> graph, NlpParameters parameters = {})
      : dff(std::move(graph)), point(std::make_unique<DffSolution>(*dff)), params(parameters) {}

  SolverSolution record(bool withStatus = true, bool withDuals = true) const {
    return SolverSolution(static_cast<std::int32_t>(dff->nbVariables), static_cast<std::int32_t>(dff->nbEqualities),
                          static_cast<std::int32_t>(dff->nbInequalities), {withStatus, withDuals});
  }

  std::unique_ptr<LightDff> dff;
  std::unique_ptr<DffSolution> point;
  NlpParameters params;
};

}  // namespace lp_mip_test_support
}  // namespace vorlan
