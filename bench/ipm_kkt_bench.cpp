// Factorization and solve of the KKT matrix of a 2-D Laplacian QP, by the
// interior-point method's own sparse LDL^T solver and beside it by MUMPS,
// Ipopt's default linear solver. A plain program that prints one table.
//
// The QP: minimise 0.5 x.L.x - 1.x over a g x g grid, L the 5-point
// Laplacian (4 on the diagonal, -1 between grid neighbours), one equality
// row sum(x) = g and the bounds 0 <= x <= 10. At an iterate where every
// bound slack equals its multiplier the bound terms add the identity to the
// Hessian block, and the equality row carries the usual -1e-8 dual
// regularisation, so the matrix factorized is
//     K = [ L + I   1     ]
//         [ 1^T    -1e-8  ]
// of order g^2 + 1, symmetric indefinite (g^2 positive and one negative
// eigenvalue), with one dense row. The right-hand side is (1, ..., 1, g).
//
// Columns: the factor's entries (ours: entries of L below its unit
// diagonal; MUMPS: INFOG(29), the entries of its factors), the seconds of
// one factorization (analysis included) and of one solve, and the relative
// residual ||K x - b||inf / (||K||inf ||x||inf + ||b||inf) of the solution,
// measured here in the same way for both. One run each. Our solve is called
// with the matrix again, as the interior-point method calls it: its time
// includes the comparison that finds the factor current.
//
// Usage: ipm_kkt_bench [grid sizes, default 100 300]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <dmumps_c.h>

#include "nonlinear/linalg/IpmLinearSolver.h"

namespace vorlan {
namespace ipm_kkt_bench {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Upper triangle (row <= column) of K as triplets, and the right-hand side.
struct KktMatrix {
  std::int32_t grid = 0;
  std::int32_t order = 0;
  std::vector<std::int32_t> rows;
  std::vector<std::int32_t> cols;
  std::vector<double> values;
  std::vector<double> rhs;

  void add(std::int32_t row, std::int32_t col, double value) {
    rows.push_back(row);
    cols.push_back(col);
    values.push_back(value);
  }
};

KktMatrix laplacianKkt(std::int32_t g) {
  KktMatrix kkt;
  kkt.grid = g;
  const std::int32_t n = g * g;
  kkt.order = n + 1;
  for (std::int32_t i = 0; i < g; ++i) {
    for (std::int32_t j = 0; j < g; ++j) {
      const std::int32_t k = i * g + j;
      kkt.add(k, k, 4.0 + 1.0);  // Laplacian plus the bound terms z/s = 1
      if (j + 1 < g) kkt.add(k, k + 1, -1.0);
      if (i + 1 < g) kkt.add(k, k + g, -1.0);
      kkt.add(k, n, 1.0);  // the equality row sum(x) = g
    }
  }
  kkt.add(n, n, -1e-8);
  kkt.rhs.assign(static_cast<std::size_t>(kkt.order), 1.0);
  kkt.rhs.back() = static_cast<double>(g);
  return kkt;
}

// ||K x - b||inf / (||K||inf ||x||inf + ||b||inf), K symmetric from its
// upper triangle.
double relativeResidual(const KktMatrix& kkt, const std::vector<double>& x) {
  const std::size_t order = static_cast<std::size_t>(kkt.order);
  std::vector<double> product(order, 0.0);
  std::vector<double> rowSums(order, 0.0);
  for (std::size_t e = 0; e < kkt.values.size(); ++e) {
    const std::size_t r = static_cast<std::size_t>(kkt.rows[e]);
    const std::size_t c = static_cast<std::size_t>(kkt.cols[e]);
    const double v = kkt.values[e];
    product[r] += v * x[c];
    rowSums[r] += std::abs(v);
    if (r != c) {
      product[c] += v * x[r];
      rowSums[c] += std::abs(v);
    }
  }
  double residual = 0.0;
  double normX = 0.0;
  double normB = 0.0;
  for (std::size_t i = 0; i < order; ++i) {
    residual = std::max(residual, std::abs(product[i] - kkt.rhs[i]));
    normX = std::max(normX, std::abs(x[i]));
    normB = std::max(normB, std::abs(kkt.rhs[i]));
  }
  const double normK = *std::max_element(rowSums.begin(), rowSums.end());
  return residual / (normK * normX + normB);
}

struct Measure {
  const char* solver = "";
  bool ok = false;
  double factorEntries = 0.0;
  double factorSeconds = 0.0;
  double solveSeconds = 0.0;
  double residual = 0.0;
  std::string note;
};

// Our solver: factorize (analysis, ordering and numeric factorization),
// then solve with the same matrix, which reuses the factor. Double
// precision only (no extended fallback); the inertia is counted.
Measure runIpmLinearSolver(const KktMatrix& kkt) {
  Measure measure;
  measure.solver = "IpmLinearSolver";
  IpmLinearSolver solver;
  LinearSolverOptions options;
  options.computeInertia = true;
  LinearSolverInfo info;
  const std::int64_t nnz = static_cast<std::int64_t>(kkt.values.size());
  Clock::time_point start = Clock::now();
  const std::int32_t factorStatus = solver.factorize(nnz, kkt.rows.data(), kkt.cols.data(), kkt.values.data(),
                                                     kkt.order, &info, options);
  measure.factorSeconds = secondsSince(start);
  if (factorStatus != kLinearSolverSuccess) {
    measure.note = "factorization failed, status " + std::to_string(factorStatus);
    return measure;
  }
  measure.factorEntries = static_cast<double>(solver.factorEntryCount());
  const std::string inertia = "negative pivots " + std::to_string(info.nbNegative) + ", zero " +
                              std::to_string(info.nbZero);
  std::vector<double> x(static_cast<std::size_t>(kkt.order), 0.0);
  start = Clock::now();
  const std::int32_t solveStatus = solver.solve(nnz, kkt.rows.data(), kkt.cols.data(), kkt.values.data(), kkt.order,
                                                kkt.rhs.data(), x.data(), &info, options);
  measure.solveSeconds = secondsSince(start);
  if (solveStatus != kLinearSolverSuccess) {
    measure.note = "solve failed, status " + std::to_string(solveStatus);
    return measure;
  }
  measure.ok = true;
  measure.residual = relativeResidual(kkt, x);
  measure.note = inertia;
  return measure;
}

// MUMPS, sequential, symmetric indefinite (SYM = 2), default ordering;
// JOB = 4 analyses and factorizes, JOB = 3 solves.
Measure runMumps(const KktMatrix& kkt) {
  Measure measure;
  measure.solver = "MUMPS";
  DMUMPS_STRUC_C id{};
  id.comm_fortran = -987654;  // MPI_COMM_WORLD of the sequential stub
  id.par = 1;
  id.sym = 2;
  id.job = -1;
  dmumps_c(&id);
  if (id.infog[0] < 0) {
    measure.note = "initialisation failed, INFOG(1) = " + std::to_string(id.infog[0]);
    return measure;
  }
  id.icntl[0] = -1;  // no error messages
  id.icntl[1] = -1;  // no diagnostics
  id.icntl[2] = -1;  // no global information
  id.icntl[3] = 0;   // print level
  std::vector<MUMPS_INT> irn(kkt.rows.size());
  std::vector<MUMPS_INT> jcn(kkt.cols.size());
  for (std::size_t e = 0; e < irn.size(); ++e) {
    irn[e] = kkt.rows[e] + 1;
    jcn[e] = kkt.cols[e] + 1;
  }
  std::vector<double> a = kkt.values;
  std::vector<double> x = kkt.rhs;  // overwritten by the solution
  id.n = kkt.order;
  id.nnz = static_cast<MUMPS_INT8>(a.size());
  id.irn = irn.data();
  id.jcn = jcn.data();
  id.a = a.data();
  id.rhs = x.data();

  Clock::time_point start = Clock::now();
  id.job = 4;
  dmumps_c(&id);
  measure.factorSeconds = secondsSince(start);
  const int factorStatus = id.infog[0];
  if (factorStatus >= 0) {
    // INFOG(29) counts millions when negative.
    measure.factorEntries = id.infog[28] >= 0 ? id.infog[28] : -1e6 * id.infog[28];
    start = Clock::now();
    id.job = 3;
    dmumps_c(&id);
    measure.solveSeconds = secondsSince(start);
    if (id.infog[0] >= 0) {
      measure.ok = true;
      measure.residual = relativeResidual(kkt, x);
      measure.note = "negative pivots " + std::to_string(id.infog[11]);
    } else {
      measure.note = "solve failed, INFOG(1) = " + std::to_string(id.infog[0]);
    }
  } else {
    measure.note = "factorization failed, INFOG(1) = " + std::to_string(factorStatus);
  }
  id.job = -2;
  dmumps_c(&id);
  return measure;
}

void printHeader() {
  std::printf("%6s %8s %10s  %-16s %14s %10s %10s %12s  %s\n", "grid", "order", "nnz(K)", "solver", "factor entries",
              "factor s", "solve s", "residual", "note");
}

void printRow(const KktMatrix& kkt, const Measure& m) {
  if (m.ok) {
    std::printf("%6d %8d %10zu  %-16s %14.0f %10.3f %10.4f %12.3e  %s\n", kkt.grid, kkt.order, kkt.values.size(),
                m.solver, m.factorEntries, m.factorSeconds, m.solveSeconds, m.residual, m.note.c_str());
  } else {
    std::printf("%6d %8d %10zu  %-16s %14s %10.3f %10s %12s  %s\n", kkt.grid, kkt.order, kkt.values.size(), m.solver,
                "-", m.factorSeconds, "-", "-", m.note.c_str());
  }
  std::fflush(stdout);
}

}  // namespace ipm_kkt_bench
}  // namespace vorlan

using namespace vorlan::ipm_kkt_bench;

int main(int argc, char** argv) {
  std::vector<std::int32_t> grids;
  for (int i = 1; i < argc; ++i) grids.push_back(static_cast<std::int32_t>(std::atoi(argv[i])));
  if (grids.empty()) grids = {100, 300};
  printHeader();
  for (std::int32_t g : grids) {
    if (g < 1) continue;
    const KktMatrix kkt = laplacianKkt(g);
    printRow(kkt, runIpmLinearSolver(kkt));
    printRow(kkt, runMumps(kkt));
  }
  return 0;
}
