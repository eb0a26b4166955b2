// A light DFF with its point and the interior-point model over them, and
// dense views of what the model returns, for the tests of the DFF models.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/ipm/IpmVector.h"
#include "nonlinear/linalg/SparseTripletMatrix.h"
#include "nonlinear/minlp/DffSolution.h"
#include "nonlinear/models/IpmDffModel.h"

namespace vorlan {
namespace ipm_dff_model_fixture {

// Owns the graph, the point and the parameters the model borrows; the model
// is null when the factory refused it.
struct ModelFixture {
  explicit ModelFixture(std::unique_ptr<LightDff> graph, int mode = 1, NlpParameters parameters = {},
                        DffModelContext context = {})
      : dff(std::move(graph)), solution(std::make_unique<DffSolution>(*dff)), params(parameters) {
    model = makeIpmDffModel(*solution, params, mode, context);
  }

  std::size_t n() const { return dff->nbVariables; }
  std::size_t mE() const { return dff->nbEqualities; }
  std::size_t mI() const { return dff->nbInequalities; }

  IpmDecisionsVector point(const std::vector<double>& x) const {
    IpmDecisionsVector v(x.size());
    for (std::size_t j = 0; j < x.size(); ++j) v[j] = x[j];
    return v;
  }
  // Equality then inequality multipliers, the bound blocks zero.
  IpmMultipliersVector multipliers(const std::vector<double>& y) const {
    IpmMultipliersVector v(mE(), mI(), n(), n());
    for (std::size_t i = 0; i < y.size(); ++i) v[i] = y[i];
    return v;
  }

  double objective(const std::vector<double>& x) {
    double f = 0.0;
    model->objectiveValue(point(x), &f);
    return f;
  }
  std::vector<double> rows(const std::vector<double>& x) {
    IpmMultipliersVector out(mE(), mI(), n(), n());
    model->constraintValues(point(x), &out);
    return out.values();
  }
  std::vector<double> gradient(const std::vector<double>& x) {
    IpmDecisionsVector g(n());
    model->objectiveGradient(point(x), &g);
    return g.values();
  }
  // Dense (mE + mI) x n Jacobian, repeated positions summed.
  std::vector<std::vector<double>> jacobian(const std::vector<double>& x) {
    SparseTripletMatrix j;
    model->jacobian(point(x), &j);
    std::vector<std::vector<double>> dense(mE() + mI(), std::vector<double>(n(), 0.0));
    for (std::size_t k = 0; k < j.entryCount(); ++k) {
      dense[static_cast<std::size_t>(j.rows[k])][static_cast<std::size_t>(j.cols[k])] += j.values[k];
    }
    return dense;
  }
  // Dense symmetric n x n Hessian of the Lagrangian from the triangle.
  std::vector<std::vector<double>> hessian(const std::vector<double>& x, const std::vector<double>& y) {
    SparseTripletMatrix h;
    model->lagrangianHessian(point(x), multipliers(y), &h);
    std::vector<std::vector<double>> dense(n(), std::vector<double>(n(), 0.0));
    for (std::size_t k = 0; k < h.entryCount(); ++k) {
      const auto r = static_cast<std::size_t>(h.rows[k]);
      const auto c = static_cast<std::size_t>(h.cols[k]);
      dense[r][c] += h.values[k];
      if (r != c) dense[c][r] += h.values[k];
    }
    return dense;
  }
  // Gradient of f + sum y_i c_i over the mE + mI rows.
  std::vector<double> lagrangianGradient(const std::vector<double>& x, const std::vector<double>& y) {
    std::vector<double> g = gradient(x);
    const auto jac = jacobian(x);
    for (std::size_t i = 0; i < jac.size(); ++i) {
      for (std::size_t j = 0; j < n(); ++j) g[j] += y[i] * jac[i][j];
    }
    return g;
  }
  double dualBound(const std::vector<double>& x, const std::vector<double>& y) {
    return model->dualBound(point(x), multipliers(y));
  }
  double infeasibilityBound(const std::vector<double>& x, const std::vector<double>& y) {
    return model->infeasibilityBound(point(x), multipliers(y));
  }

  std::unique_ptr<LightDff> dff;
  std::unique_ptr<DffSolution> solution;
  NlpParameters params;
  std::unique_ptr<IpmDffModel> model;
};

}  // namespace ipm_dff_model_fixture
}  // namespace vorlan
