// How often the published answer of a small model beats its exact point:
// random models whose optimum sits on rows the model's comparison tolerance
// lets a point cross, each solved through the C interface at the default
// engines or with "ls" 0, on several thread counts. The families:
//   milp - mixed-integer programs read from LP files (4-7 columns, the
//          first an integer, 3-5 rows, ranged and equality rows, halves and
//          quarters in the data); the exact point is the best vertex of
//          the rows with the answer's integers fixed, by enumeration;
//   lp   - the same programs with every column a float: the exact point is
//          the LP's optimum, by enumeration;
//   qp   - weighted projections onto a half-space read from LP files
//          (min sum w (x - c)^2, a x <= b, a box): the closed form.
// An answer beats its exact point when its objective is better by more than
// 1e-9 relative (the divisor max(1, |value|)); a row broken means a row or a
// bound of the exact model missed by more than 1e-9. Each line prints the
// runs, the OPTIMAL ones, those beating the exact point (all, and OPTIMAL
// ones), the largest gain, the answers with a row broken and the runs that
// ended with no solution; the first few instances that beat it, and the
// seeds of the first runs with no solution, are written out.
//
//   exact_point_bench FAMILY SEEDS [threads,...] [ls,...] [first seed] [time limit]
//   (defaults: 1,2,3,4 threads, "ls" 1,0, first seed 1, 30 s)
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "vorlan/vorlan.h"

namespace exact_point_bench {

constexpr double kInf = std::numeric_limits<double>::infinity();

double relativeGain(double better, double exact, bool maximize) {
  const double gain = maximize ? better - exact : exact - better;
  return gain / std::max(1.0, std::fabs(exact));
}

// The program of the edge family: as the exact-point solve test draws it.
struct EdgeMilp {
  struct Row {
    std::vector<double> a;
    double lower;
    double upper;
  };
  bool maximize = true;
  std::vector<double> cost, lower, upper;
  std::vector<bool> integer;
  std::vector<Row> rows;

  static EdgeMilp draw(std::mt19937& random, bool floatsOnly) {
    EdgeMilp m;
    const auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    const int n = pick(4, 7);
    m.maximize = pick(0, 1) == 1;
    std::vector<double> point(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
      const double lo = pick(-2, 1);
      const double hi = lo + pick(1, 5);
      const bool integral = !floatsOnly && (j == 0 || pick(0, 1) == 1);
      m.lower.push_back(lo);
      m.upper.push_back(hi);
      m.integer.push_back(integral);
      point[static_cast<std::size_t>(j)] = integral ? pick(static_cast<int>(lo), static_cast<int>(hi))
                                                    : lo + 0.25 * pick(0, static_cast<int>(4 * (hi - lo)));
      m.cost.push_back(0.5 * pick(-6, 6));
    }
    const int nbRows = pick(3, 5);
    for (int i = 0; i < nbRows; ++i) {
      Row row;
      double activity = 0.0;
      for (int j = 0; j < n; ++j) {
        const double a = pick(0, 2) == 0 ? 0.0 : 0.5 * pick(-6, 6);
        row.a.push_back(a);
        activity += a * point[static_cast<std::size_t>(j)];
      }
      const double slack = 0.25 * pick(0, 8);
      switch (pick(0, 3)) {
        case 0: row.lower = -kInf; row.upper = activity + slack; break;
        case 1: row.lower = activity - slack; row.upper = kInf; break;
        case 2: row.lower = activity; row.upper = activity; break;
        default: row.lower = activity - slack; row.upper = activity + 0.25 * pick(0, 4); break;
      }
      m.rows.push_back(row);
    }
    return m;
  }

  static void writeTerms(std::ostringstream& text, const std::vector<double>& a) {
    bool any = false;
    for (std::size_t j = 0; j < a.size(); ++j) {
      if (a[j] == 0.0) continue;
      text << (a[j] < 0 ? " - " : " + ") << std::fabs(a[j]) << " x" << j;
      any = true;
    }
    if (!any) text << " + 0 x0";
  }

  std::string lp() const {
    std::ostringstream text;
    text << (maximize ? "Maximize" : "Minimize") << "\n obj:";
    writeTerms(text, cost);
    text << "\nSubject To\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Row& row = rows[i];
      text << " r" << i << ":";
      if (row.lower == row.upper) {
        writeTerms(text, row.a);
        text << " = " << row.upper << "\n";
      } else if (row.lower == -kInf) {
        writeTerms(text, row.a);
        text << " <= " << row.upper << "\n";
      } else if (row.upper == kInf) {
        writeTerms(text, row.a);
        text << " >= " << row.lower << "\n";
      } else {
        text << " " << row.lower << " <=";
        writeTerms(text, row.a);
        text << " <= " << row.upper << "\n";
      }
    }
    text << "Bounds\n";
    for (std::size_t j = 0; j < cost.size(); ++j) text << " " << lower[j] << " <= x" << j << " <= " << upper[j] << "\n";
    if (std::find(integer.begin(), integer.end(), true) != integer.end()) {
      text << "General\n";
      for (std::size_t j = 0; j < cost.size(); ++j) {
        if (integer[j]) text << " x" << j << "\n";
      }
    }
    text << "End\n";
    return text.str();
  }

  double violation(const std::vector<double>& x) const {
    double worst = 0.0;
    for (const Row& row : rows) {
      double activity = 0.0;
      for (std::size_t j = 0; j < x.size(); ++j) activity += row.a[j] * x[j];
      worst = std::max({worst, row.lower - activity, activity - row.upper});
    }
    for (std::size_t j = 0; j < x.size(); ++j) {
      worst = std::max({worst, lower[j] - x[j], x[j] - upper[j]});
      if (integer[j]) worst = std::max(worst, std::fabs(x[j] - std::round(x[j])));
    }
    return worst;
  }

  double objective(const std::vector<double>& x) const {
    double value = 0.0;
    for (std::size_t j = 0; j < x.size(); ++j) value += cost[j] * x[j];
    return value;
  }

  // The best vertex of the rows and bounds with the integers at their
  // values in `x`: every choice of as many sides as there are floats,
  // solved, kept when it satisfies every side within 1e-9. NaN when no
  // vertex exists (the integers have no exact completion).
  double vertexValue(const std::vector<double>& x) const {
    std::vector<std::size_t> floats;
    for (std::size_t j = 0; j < cost.size(); ++j) {
      if (!integer[j]) floats.push_back(j);
    }
    const std::size_t k = floats.size();
    // Sides p . y <= r over the floats.
    std::vector<std::vector<double>> p;
    std::vector<double> r;
    for (const Row& row : rows) {
      double rest = 0.0;
      for (std::size_t j = 0; j < cost.size(); ++j) {
        if (integer[j]) rest += row.a[j] * std::round(x[j]);
      }
      std::vector<double> coefficients;
      for (const std::size_t j : floats) coefficients.push_back(row.a[j]);
      if (row.upper < kInf) {
        p.push_back(coefficients);
        r.push_back(row.upper - rest);
      }
      if (row.lower > -kInf) {
        std::vector<double> negated = coefficients;
        for (double& v : negated) v = -v;
        p.push_back(negated);
        r.push_back(rest - row.lower);
      }
    }
    for (std::size_t f = 0; f < k; ++f) {
      std::vector<double> unit(k, 0.0);
      unit[f] = 1.0;
      p.push_back(unit);
      r.push_back(upper[floats[f]]);
      unit[f] = -1.0;
      p.push_back(unit);
      r.push_back(-lower[floats[f]]);
    }
    double fixedPart = 0.0;
    for (std::size_t j = 0; j < cost.size(); ++j) {
      if (integer[j]) fixedPart += cost[j] * std::round(x[j]);
    }
    const auto holds = [&](const std::vector<double>& y) {
      for (std::size_t s = 0; s < p.size(); ++s) {
        double lhs = 0.0;
        for (std::size_t f = 0; f < k; ++f) lhs += p[s][f] * y[f];
        if (lhs > r[s] + 1e-9 * std::max(1.0, std::fabs(r[s]))) return false;
      }
      return true;
    };
    double best = std::nan("");
    const auto consider = [&](const std::vector<double>& y) {
      if (!holds(y)) return;
      double value = fixedPart;
      for (std::size_t f = 0; f < k; ++f) value += cost[floats[f]] * y[f];
      if (std::isnan(best) || (maximize ? value > best : value < best)) best = value;
    };
    if (k == 0) {
      consider({});
      return best;
    }
    std::vector<std::size_t> pick(k);
    for (std::size_t i = 0; i < k; ++i) pick[i] = i;
    const std::size_t m = p.size();
    for (;;) {
      // Gaussian elimination with partial pivoting on the chosen sides.
      std::vector<std::vector<double>> a(k, std::vector<double>(k + 1));
      for (std::size_t i = 0; i < k; ++i) {
        for (std::size_t f = 0; f < k; ++f) a[i][f] = p[pick[i]][f];
        a[i][k] = r[pick[i]];
      }
      bool singular = false;
      for (std::size_t c = 0; c < k && !singular; ++c) {
        std::size_t pivot = c;
        for (std::size_t i = c + 1; i < k; ++i) {
          if (std::fabs(a[i][c]) > std::fabs(a[pivot][c])) pivot = i;
        }
        if (std::fabs(a[pivot][c]) < 1e-12) {
          singular = true;
          break;
        }
        std::swap(a[c], a[pivot]);
        for (std::size_t i = 0; i < k; ++i) {
          if (i == c) continue;
          const double factor = a[i][c] / a[c][c];
          for (std::size_t f = c; f <= k; ++f) a[i][f] -= factor * a[c][f];
        }
      }
      if (!singular) {
        std::vector<double> y(k);
        for (std::size_t i = 0; i < k; ++i) y[i] = a[i][k] / a[i][i];
        consider(y);
      }
      // The next combination.
      std::size_t i = k;
      while (i > 0 && pick[i - 1] == m - k + (i - 1)) --i;
      if (i == 0) break;
      ++pick[i - 1];
      for (std::size_t t = i; t < k; ++t) pick[t] = pick[t - 1] + 1;
    }
    return best;
  }
};

// min sum_i w_i (x_i - c_i)^2 subject to a x <= b, x in [-5, 5], written
// expanded (the constant sum w c^2 left out of the file).
struct Projection {
  std::vector<double> w, c, a;
  double b = 0.0;

  std::vector<double> optimum() const {
    double ac = 0.0;
    double awa = 0.0;
    for (std::size_t i = 0; i < c.size(); ++i) {
      ac += a[i] * c[i];
      awa += a[i] * a[i] / w[i];
    }
    const double lambda = std::fmax(0.0, (ac - b) / awa);
    std::vector<double> x(c.size());
    for (std::size_t i = 0; i < c.size(); ++i) x[i] = c[i] - lambda * a[i] / w[i];
    return x;
  }
  // The file's objective: sum w x^2 - 2 w c x.
  double value(const std::vector<double>& x) const {
    double f = 0.0;
    for (std::size_t i = 0; i < c.size(); ++i) f += w[i] * x[i] * x[i] - 2.0 * w[i] * c[i] * x[i];
    return f;
  }
  double violation(const std::vector<double>& x) const {
    double activity = 0.0;
    double worst = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      activity += a[i] * x[i];
      worst = std::max({worst, -5.0 - x[i], x[i] - 5.0});
    }
    return std::max(worst, activity - b);
  }

  static Projection draw(std::mt19937& random) {
    const auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    for (;;) {
      Projection p;
      const int n = pick(2, 5);
      double ac = 0.0;
      for (int i = 0; i < n; ++i) {
        p.w.push_back(0.5 * pick(1, 6));
        p.c.push_back(0.25 * pick(-8, 8));
        p.a.push_back(pick(-3, 3));
        ac += p.a.back() * p.c.back();
      }
      p.b = ac - 0.5 * pick(1, 6);
      const std::vector<double> x = p.optimum();
      if (std::all_of(x.begin(), x.end(), [](double v) { return std::fabs(v) < 4.5; })) return p;
    }
  }

  std::string lp() const {
    std::ostringstream text;
    text.precision(17);
    text << "Minimize\n obj:";
    for (std::size_t i = 0; i < c.size(); ++i) text << " + " << -2.0 * w[i] * c[i] << " x" << i;
    text << " + [";
    for (std::size_t i = 0; i < c.size(); ++i) text << (i == 0 ? " " : " + ") << 2.0 * w[i] << " x" << i << " ^ 2";
    text << " ] / 2\nSubject To\n r0:";
    for (std::size_t i = 0; i < c.size(); ++i) text << " + " << a[i] << " x" << i;
    text << " <= " << b << "\nBounds\n";
    for (std::size_t i = 0; i < c.size(); ++i) text << " -5 <= x" << i << " <= 5\n";
    text << "End\n";
    return text.str();
  }
};

std::vector<double> columnValues(VnOptimizer* o, VnSolution* solution, std::size_t count) {
  std::vector<double> x(count, std::nan(""));
  for (int i = 0; i < vn_nb_decisions(o); ++i) {
    const int decision = vn_decision(o, i);
    char text[64] = {};
    vn_expr_name(o, decision, text, static_cast<int>(sizeof text));
    if (text[0] != 'x') continue;
    const auto j = static_cast<std::size_t>(std::strtoul(text + 1, nullptr, 10));
    if (j >= count) continue;
    const bool integral = (vn_expr_type(o, decision) & VN_TYPE_DOUBLE) == 0;
    x[j] = integral ? static_cast<double>(vn_solution_int_value(solution, decision))
                    : vn_solution_double_value(solution, decision);
  }
  return x;
}

struct Tally {
  int runs = 0;
  int optimal = 0;
  int beats = 0;
  int beatsOptimal = 0;
  int broken = 0;
  int noSolution = 0;
  double worst = 0.0;
};

std::vector<int> splitInts(const char* text) {
  std::vector<int> items;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (!item.empty()) items.push_back(std::atoi(item.c_str()));
  }
  return items;
}

}  // namespace exact_point_bench

int main(int argc, char** argv) {
  using namespace exact_point_bench;
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s milp|lp|qp SEEDS [threads,...] [ls,...] [first seed] [time limit]\n", argv[0]);
    return 2;
  }
  const std::string family = argv[1];
  const int seeds = std::atoi(argv[2]);
  const std::vector<int> threadCounts = splitInts(argc > 3 ? argv[3] : "1,2,3,4");
  const std::vector<int> lsModes = splitInts(argc > 4 ? argv[4] : "1,0");
  const int firstSeed = argc > 5 ? std::atoi(argv[5]) : 1;
  const int timeLimit = argc > 6 ? std::atoi(argv[6]) : 30;
  char folder[] = "/tmp/exact-point-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  const std::string path = std::string(folder) + "/model.lp";
  std::map<std::pair<int, int>, Tally> tallies;
  int written = 0;
  for (int seed = firstSeed; seed < firstSeed + seeds; ++seed) {
    std::mt19937 random(static_cast<unsigned>(seed));
    EdgeMilp milp;
    Projection qp;
    std::string text;
    if (family == "qp") {
      qp = Projection::draw(random);
      text = qp.lp();
    } else {
      milp = EdgeMilp::draw(random, family == "lp");
      text = milp.lp();
    }
    {
      std::ofstream out(path, std::ios::binary);
      out << text;
    }
    const std::size_t columns = family == "qp" ? qp.c.size() : milp.cost.size();
    for (const int ls : lsModes) {
      for (const int threads : threadCounts) {
        VnOptimizer* o = vn_create_optimizer();
        VnAttributes* params = vn_params(o);
        vn_attrs_set_bool(params, "useAdvancedFormats", true);
        vn_load_environment(o, path.c_str());
        if (ls == 0) vn_attrs_set_int(params, "ls", 0);
        vn_attrs_set_int(params, "verbosity", 0);
        vn_attrs_set_int(params, "nbThreads", threads);
        vn_attrs_set_int(params, "timeLimit", timeLimit);
        vn_attrs_set_int(params, "seed", seed);
        vn_solve(o);
        Tally& tally = tallies[{ls, threads}];
        ++tally.runs;
        VnSolution* solution = vn_best_solution(o);
        const int status = solution != nullptr ? static_cast<int>(vn_solution_status(solution)) : -1;
        if (status != VN_SOLUTION_STATUS_FEASIBLE && status != VN_SOLUTION_STATUS_OPTIMAL) {
          ++tally.noSolution;
          if (tally.noSolution <= 3) std::printf("seed %d, ls %d, %d thread(s): status %d\n", seed, ls, threads, status);
          vn_delete_optimizer(o);
          continue;
        }
        if (status == VN_SOLUTION_STATUS_OPTIMAL) ++tally.optimal;
        const std::vector<double> x = columnValues(o, solution, columns);
        const double published = vn_solution_double_value(solution, vn_objective(o, 0));
        double exact = std::nan("");
        double violation = 0.0;
        bool maximize = false;
        if (family == "qp") {
          exact = qp.value(qp.optimum());
          violation = qp.violation(x);
        } else {
          exact = milp.vertexValue(x);
          violation = milp.violation(x);
          maximize = milp.maximize;
        }
        if (violation > 1e-9) ++tally.broken;
        const double gain = std::isnan(exact) ? 0.0 : relativeGain(published, exact, maximize);
        if (gain > 1e-9) {
          ++tally.beats;
          if (status == VN_SOLUTION_STATUS_OPTIMAL) ++tally.beatsOptimal;
          tally.worst = std::max(tally.worst, gain);
          if (written < 5) {
            ++written;
            std::printf("seed %d, ls %d, %d thread(s), status %d: %.12g where the exact point is %.12g\n%s", seed, ls,
                        threads, status, published, exact, text.c_str());
          }
        }
        vn_delete_optimizer(o);
      }
    }
  }
  std::printf("%-5s %3s %7s | %6s %8s %6s %10s %9s %6s %8s\n", "model", "ls", "threads", "runs", "OPTIMAL", "beats",
              "of OPTIMAL", "worst", "broken", "none");
  for (const auto& [key, t] : tallies) {
    std::printf("%-5s %3d %7d | %6d %8d %6d %10d %9.2g %6d %8d\n", family.c_str(), key.first, key.second, t.runs,
                t.optimal, t.beats, t.beatsOptimal, t.worst, t.broken, t.noSolution);
  }
  std::remove(path.c_str());
  rmdir(folder);
  return 0;
}
