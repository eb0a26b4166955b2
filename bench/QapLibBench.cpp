// Quadratic assignment instances of QAPLIB solved through the C interface:
// one permutation list p with count(p) = n, minimising
// sum_ij A[i][j] * B[p[i]][p[j]]. Prints, per instance, the best objective
// after the time limit, the known optimum and the gap.
//
// Usage: qaplib_bench DATA_DIR [seconds] [threads]
// DATA_DIR holds the .dat files (n, then the two n x n matrices) and
// optima.txt (one "name optimum" pair per line).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "PublicInstanceSolve.h"
#include "vorlan/vorlan.h"

namespace qaplib_bench {

using Matrix = std::vector<std::vector<std::int64_t>>;

bool readInstance(const std::string& path, Matrix& a, Matrix& b) {
  std::ifstream in(path);
  int n = 0;
  if (!(in >> n) || n <= 0) return false;
  for (Matrix* m : {&a, &b}) {
    m->assign(static_cast<std::size_t>(n), std::vector<std::int64_t>(static_cast<std::size_t>(n)));
    for (auto& row : *m) {
      for (auto& x : row) {
        if (!(in >> x)) return false;
      }
    }
  }
  return true;
}

int constant(VnOptimizer* o, std::int64_t v) { return vn_create_int_constant(o, v); }

// The best objective of the search within `seconds`, -1 on failure.
std::int64_t solve(const Matrix& a, const Matrix& b, int seconds, int threads) {
  VnOptimizer* o = vn_create_optimizer();
  const int n = static_cast<int>(a.size());
  const int p = vn_create_expression_1(o, VN_OPERATOR_LIST, constant(o, n));
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, vn_create_expression_1(o, VN_OPERATOR_COUNT, p),
                                              constant(o, n)));
  std::vector<int> rows;
  for (const auto& row : b) rows.push_back(vn_create_int_const_array(o, row.data(), n));
  const int matrix = vn_create_expression_n(o, VN_OPERATOR_ARRAY, rows.data(), n);
  std::vector<int> items;
  for (int i = 0; i < n; ++i) items.push_back(vn_create_expression_2(o, VN_OPERATOR_AT, p, constant(o, i)));
  std::vector<int> terms;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const std::int64_t f = a[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
      if (f == 0) continue;
      const int d = vn_create_expression_3(o, VN_OPERATOR_AT, matrix, items[static_cast<std::size_t>(i)],
                                           items[static_cast<std::size_t>(j)]);
      terms.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, constant(o, f), d));
    }
  }
  const int objective = vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
  return public_instance_solve::solveForBest(o, objective, seconds, threads);
}

}  // namespace qaplib_bench

int main(int argc, char** argv) {
  using namespace qaplib_bench;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DATA_DIR [seconds] [threads]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
  const int threads = argc > 3 ? std::atoi(argv[3]) : 2;
  std::ifstream optima(dir + "/optima.txt");
  std::string name;
  std::int64_t optimum = 0;
  public_instance_solve::printHeader();
  while (optima >> name >> optimum) {
    Matrix a;
    Matrix b;
    if (!readInstance(dir + "/" + name + ".dat", a, b)) {
      std::printf("%-10s unreadable\n", name.c_str());
      continue;
    }
    const std::int64_t best = solve(a, b, seconds, threads);
    public_instance_solve::printRow(name, a.size(), best, optimum);
  }
  return 0;
}
