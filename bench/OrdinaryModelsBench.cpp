// Ordinary models as a user writes them, solved through the C interface
// beside the CBC command line (`cbc`, run as a child process on the same
// file), one table per thread count with a line per family:
//   sample      - every LP and MPS file of the COIN-OR sample folder;
//   fixedcharge - transports whose sources (or arcs) open at a fixed charge
//                 through a big-M from 10 to 1e7, demands from 0.1 to 1e4;
//                 where each arc opens alone the customers are apart, and
//                 the optimum enumerated over each one's open arcs is the
//                 reference in place of CBC's answer (CBC proved one such
//                 transport infeasible whose optimum is 611.046);
//   facility    - facility locations: flows bounded by the demand with the
//                 strong links, capacitated flows without upper bounds, and
//                 uncapacitated ones linked by the total demand;
//   covering    - general-integer covering (no upper bounds);
//   cutting     - cutting stock over given patterns (no upper bounds);
//   knapsack    - 0-1 knapsacks with one or two rows, weights to 1e9;
//   assignment  - assignments with costs to 1e7;
//   bottleneck  - bottleneck assignments (min z, z >= c x) with costs to 1e7;
//   lpcolumns   - LPs over free, lower-bounded, upper-bounded, fixed and
//                 boxed columns, bounded by a dual point they are drawn from;
//   qp          - convex QPs in epigraph form (min sum w t, t >= (x - c)^2,
//                 one row a x <= b, a box), built through the C interface and
//                 judged against the closed form (CBC has no QP);
//   facilityvnm - facility locations written as programs, in each spelling
//                 of the sites' cost a user writes (f open, an abs deviation
//                 of each load from a target, the spread max - min or the
//                 peak max of the loads, an iif over open, a fixed charge
//                 f (load > 0)), 3-60 sites and 8-120 customers, integer
//                 data; the product runs the program, CBC its hand
//                 linearization written beside it as an LP file.
// Each line counts the models, those CBC proves (optimal or infeasible)
// within 2 s and within the limit, those the product proves (OPTIMAL or
// INCONSISTENT), the median and largest ratio of the product's time to
// CBC's over the models both prove (each time from the start to the answer,
// the reading of the file included), the models CBC proves whose proof by the
// product misses 10x CBC's time + 1 s, the solves that failed, and the wrong
// claims against CBC's proven optimum (or the closed form): OPTIMAL at a
// value more than 1e-4 relative (divisor max(1, |optimum|)) from it, a
// bound passing it by more than that, a solution beating it, a solution of a
// model CBC proves infeasible, INCONSISTENT on a model with an optimum.
// Every wrong claim is listed after the tables and its model copied to the
// folder's "wrong" subfolder (a QP as its data); every solve's line (CBC's
// answer, the product's status, value, bound and seconds) is in the
// folder's results.txt.
//
//   ordinary_models_bench [count [seconds [folder [family,...]]]]
//   (defaults: 200 models a generated family, 10 s a solve, a new folder
//   under /tmp, every family). An entry of the family list holding a '/' is
//   a file or folder of given models: a family "given" of each LP or MPS
//   file and each program beside its linearization (the .lp of its name).
//
// A solution beating CBC's proof (its optimum by more than the tolerance,
// or any point of a model it proves infeasible) is checked by CBC on a copy
// of CBC's file with every integer column fixed at the product's value
// (rows "x = v" in an LP file, FX bounds in an MPS file): where CBC finds
// the rest at a value at least as good within the tolerance, CBC's answer
// fell short, and the solve counts under "cbc short", listed apart with the
// model and its copy in the "short" subfolder; the run's remaining claims
// are judged against that point. Pure LPs, programs and QPs keep their
// reference as it is.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "PeerProcess.h"
#include "vorlan/vorlan.h"

namespace ordinary_models_bench {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr double kGap = 1e-4;

double tolerance(double optimum) { return kGap * std::max(1.0, std::fabs(optimum)); }

std::string num(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.12g", value);
  return text;
}

// A value drawn log-uniformly in [lo, hi], kept to `digits` significant
// digits, as a user types data.
double logUniform(std::mt19937& random, double lo, double hi, int digits = 3) {
  const double v = std::exp(std::uniform_real_distribution<double>(std::log(lo), std::log(hi))(random));
  const double scale = std::pow(10.0, digits - 1 - static_cast<int>(std::floor(std::log10(v))));
  return std::round(v * scale) / scale;
}

int pick(std::mt19937& random, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }

// A linear term list written as " + 3 x_1 - 2 y", zero coefficients left
// out, eight terms a line.
struct Terms {
  std::ostringstream text;
  int count = 0;
  void add(double coefficient, const std::string& column) {
    if (coefficient == 0.0) return;
    text << (coefficient < 0 ? " - " : " + ") << num(std::fabs(coefficient)) << " " << column;
    if (++count % 8 == 0) text << "\n  ";
  }
  std::string str() const { return text.str(); }
};

// ---- Generated LP files ----

// The optimum of a transport whose arcs open alone: each customer apart,
// over every set of arcs it opens, its demand sent along the cheapest
// first (each within its big-M); +inf where no set carries the demand.
double perArcOptimum(const std::vector<std::vector<double>>& unit, const std::vector<std::vector<double>>& fixed,
                     const std::vector<std::vector<double>>& bigM, const std::vector<double>& demand) {
  const std::size_t sources = unit.size();
  double total = 0.0;
  for (std::size_t k = 0; k < demand.size(); ++k) {
    double best = std::numeric_limits<double>::infinity();
    for (std::uint32_t open = 1; open < (1u << sources); ++open) {
      std::vector<std::size_t> arcs;
      for (std::size_t s = 0; s < sources; ++s) {
        if ((open >> s) & 1u) arcs.push_back(s);
      }
      std::sort(arcs.begin(), arcs.end(), [&](std::size_t a, std::size_t b) { return unit[a][k] < unit[b][k]; });
      double left = demand[k];
      double cost = 0.0;
      for (const std::size_t s : arcs) {
        const double sent = std::min(left, bigM[s][k]);
        cost += fixed[s][k] + unit[s][k] * sent;
        left -= sent;
      }
      if (left <= 0.0) best = std::min(best, cost);
    }
    total += best;
  }
  return total;
}

// `exact`, when given, receives perArcOptimum for a transport whose arcs
// open alone and NaN otherwise; the figures are read back as written.
std::string fixedCharge(std::mt19937& random, double* exact = nullptr) {
  const int sources = pick(random, 2, 6);
  const int customers = pick(random, 2, 8);
  const bool perArc = pick(random, 0, 1) == 1;
  std::vector<double> demand(static_cast<std::size_t>(customers));
  for (double& d : demand) d = logUniform(random, 0.1, 1e4);
  const auto grid = [&] { return std::vector<std::vector<double>>(sources, std::vector<double>(customers, 0.0)); };
  std::vector<std::vector<double>> unit = grid(), fixed = grid(), bigM = grid();
  const auto written = [](double v) { return std::stod(num(v)); };
  std::ostringstream lp;
  Terms obj;
  std::vector<std::string> binaries;
  for (int s = 0; s < sources; ++s) {
    for (int k = 0; k < customers; ++k) {
      const int c = pick(random, 1, 100);
      unit[s][k] = c;
      obj.add(c, "x_" + std::to_string(s) + "_" + std::to_string(k));
    }
    if (perArc) {
      for (int k = 0; k < customers; ++k) {
        const std::string y = "y_" + std::to_string(s) + "_" + std::to_string(k);
        const double f = logUniform(random, 1, 1e5);
        fixed[s][k] = written(f);
        obj.add(f, y);
        binaries.push_back(y);
      }
    } else {
      const std::string y = "y_" + std::to_string(s);
      obj.add(logUniform(random, 1, 1e5), y);
      binaries.push_back(y);
    }
  }
  lp << "Minimize\n obj:" << obj.str() << "\nSubject To\n";
  for (int k = 0; k < customers; ++k) {
    Terms row;
    for (int s = 0; s < sources; ++s) row.add(1, "x_" + std::to_string(s) + "_" + std::to_string(k));
    lp << " demand_" << k << ":" << row.str() << " >= " << num(demand[static_cast<std::size_t>(k)]) << "\n";
  }
  for (int s = 0; s < sources; ++s) {
    if (perArc) {
      for (int k = 0; k < customers; ++k) {
        const std::string arc = std::to_string(s) + "_" + std::to_string(k);
        const double m = logUniform(random, 10, 1e7);
        bigM[s][k] = written(m);
        lp << " open_" << arc << ": x_" << arc << " - " << num(m) << " y_" << arc << " <= 0\n";
      }
    } else {
      Terms row;
      for (int k = 0; k < customers; ++k) row.add(1, "x_" + std::to_string(s) + "_" + std::to_string(k));
      row.add(-logUniform(random, 10, 1e7), "y_" + std::to_string(s));
      lp << " open_" << s << ":" << row.str() << " <= 0\n";
    }
  }
  lp << "Binary\n";
  for (const std::string& y : binaries) lp << " " << y << "\n";
  lp << "End\n";
  if (exact != nullptr) {
    std::vector<double> demandWritten;
    for (const double d : demand) demandWritten.push_back(written(d));
    *exact = perArc ? perArcOptimum(unit, fixed, bigM, demandWritten) : std::nan("");
  }
  return lp.str();
}

std::string facility(std::mt19937& random, int variant) {
  const int sites = pick(random, 3, 8);
  const int customers = pick(random, 5, 15);
  std::vector<double> demand(static_cast<std::size_t>(customers));
  double total = 0.0;
  for (double& d : demand) total += d = pick(random, 1, 100);
  std::vector<double> capacity(static_cast<std::size_t>(sites));
  double capacityTotal = 0.0;
  for (double& q : capacity) capacityTotal += q = std::round(total * pick(random, 30, 100) / 100.0);
  if (capacityTotal < 1.2 * total) {
    for (double& q : capacity) q = std::ceil(q * 1.2 * total / capacityTotal);
  }
  const auto x = [](int i, int j) { return "x_" + std::to_string(i) + "_" + std::to_string(j); };
  std::ostringstream lp;
  Terms obj;
  for (int i = 0; i < sites; ++i) obj.add(pick(random, 100, 5000), "y_" + std::to_string(i));
  for (int i = 0; i < sites; ++i) {
    for (int j = 0; j < customers; ++j) obj.add(pick(random, 1, 40), x(i, j));
  }
  lp << "Minimize\n obj:" << obj.str() << "\nSubject To\n";
  for (int j = 0; j < customers; ++j) {
    Terms row;
    for (int i = 0; i < sites; ++i) row.add(1, x(i, j));
    lp << " serve_" << j << ":" << row.str() << " = " << num(demand[static_cast<std::size_t>(j)]) << "\n";
  }
  for (int i = 0; i < sites; ++i) {
    Terms row;
    for (int j = 0; j < customers; ++j) row.add(1, x(i, j));
    row.add(-(variant == 2 ? total : capacity[static_cast<std::size_t>(i)]), "y_" + std::to_string(i));
    lp << " capacity_" << i << ":" << row.str() << " <= 0\n";
    if (variant == 0) {
      for (int j = 0; j < customers; ++j) {
        lp << " link_" << i << "_" << j << ": " << x(i, j) << " - " << num(demand[static_cast<std::size_t>(j)]) << " y_"
           << i << " <= 0\n";
      }
    }
  }
  if (variant == 0) {
    lp << "Bounds\n";
    for (int i = 0; i < sites; ++i) {
      for (int j = 0; j < customers; ++j) lp << " 0 <= " << x(i, j) << " <= " << num(demand[static_cast<std::size_t>(j)]) << "\n";
    }
  }
  lp << "Binary\n";
  for (int i = 0; i < sites; ++i) lp << " y_" << i << "\n";
  lp << "End\n";
  return lp.str();
}

// ---- Facility locations as modeling-language programs ----

// The spellings of a site's cost a user writes in a program, each beside
// its hand linearization in an LP file for CBC.
enum class Spelling { kLinear, kAbs, kSpread, kPeak, kIif, kFixedCharge };

struct FacilityProgram {
  std::string program, lp;
};

std::string list(const std::vector<int>& numbers) {
  std::ostringstream out;
  out << "{";
  for (std::size_t k = 0; k < numbers.size(); ++k) out << (k ? ", " : "") << numbers[k];
  out << "}";
  return out.str();
}

// Sites and customers at integer points of a 30 x 30 square, unit costs 1
// plus their rounded distance, demands 1-40 (or ten times), capacities a
// third to twice the fair share of the demand, raised together until they
// hold 1.3 times the demand, fixed costs 200-600 (or ten times): all data
// integer. The spelling goes round with the index; a model of three, drawn
// apart from it, has 10-60 sites and 30-120 customers, the others 3-10
// sites and 8-30 customers.
//   kLinear      f open, load <= cap open (the program is its own LP);
//   kAbs         + P abs(load - T open): e >= +-(load - T y);
//   kSpread      + P (max(load) - min(load)): m >= load, n <= load;
//   kPeak        + P max(load): m >= load;
//   kIif         + iif(open, H load, 0): H load, a closed site's load
//                being 0;
//   kFixedCharge f (load > 0), load <= cap without a boolean: binary y,
//                load <= cap y.
FacilityProgram facilityProgram(std::mt19937& random, int index) {
  static const Spelling spellings[] = {Spelling::kLinear, Spelling::kAbs, Spelling::kSpread,
                                       Spelling::kPeak,   Spelling::kIif, Spelling::kFixedCharge};
  const Spelling s = spellings[index % 6];
  const bool large = pick(random, 0, 2) == 0;
  const int sites = large ? pick(random, 10, 60) : pick(random, 3, 10);
  const int customers = large ? pick(random, 30, 120) : pick(random, 8, 30);
  const int unit = pick(random, 0, 3) == 0 ? 10 : 1;
  std::vector<int> d, cap, f, sx, sy;
  std::vector<std::vector<int>> c;
  int total = 0;
  for (int j = 0; j < customers; ++j) {
    d.push_back(unit * pick(random, 1, 40));
    total += d.back();
  }
  const int share = std::max(1, total / sites);
  int capacity = 0;
  for (int i = 0; i < sites; ++i) {
    cap.push_back(std::max(1, share * pick(random, 33, 200) / 100));
    capacity += cap.back();
    f.push_back(unit * pick(random, 200, 600));
    sx.push_back(pick(random, 0, 30));
    sy.push_back(pick(random, 0, 30));
  }
  while (10 * capacity < 13 * total) {
    capacity = 0;
    for (int& k : cap) capacity += k = k + k / 4 + 1;
  }
  std::vector<int> cx, cy;
  for (int j = 0; j < customers; ++j) {
    cx.push_back(pick(random, 0, 30));
    cy.push_back(pick(random, 0, 30));
  }
  for (std::size_t i = 0; i < sx.size(); ++i) {
    c.emplace_back();
    for (std::size_t j = 0; j < cx.size(); ++j) {
      c.back().push_back(1 + static_cast<int>(std::lround(std::hypot(cx[j] - sx[i], cy[j] - sy[i]))));
    }
  }
  const int p = pick(random, 1, 4);
  const int target = std::max(1, share * pick(random, 50, 150) / 100);
  const int h = pick(random, 1, 3);

  std::ostringstream program;
  program << "function input() {\n"
          << "  F = " << sites << "; C = " << customers << ";\n"
          << "  d = " << list(d) << ";\n  cap = " << list(cap) << ";\n  f = " << list(f) << ";\n  c = {";
  for (std::size_t i = 0; i < c.size(); ++i) program << (i ? ",\n    " : "") << list(c[i]);
  program << "};\n  P = " << p << "; T = " << target << "; H = " << h << ";\n}\n"
          << "function model() {\n"
          << "  x[i in 0...F][j in 0...C] <- float(0, d[j]);\n"
          << "  for [j in 0...C] constraint sum[i in 0...F](x[i][j]) == d[j];\n"
          << "  load[i in 0...F] <- sum[j in 0...C](x[i][j]);\n"
          << "  transport <- sum[i in 0...F][j in 0...C](c[i][j] * x[i][j]);\n";
  if (s == Spelling::kFixedCharge) {
    program << "  for [i in 0...F] constraint load[i] <= cap[i];\n"
            << "  total <- sum[i in 0...F](f[i] * (load[i] > 0)) + transport;\n";
  } else {
    program << "  open[i in 0...F] <- bool();\n"
            << "  for [i in 0...F] constraint load[i] <= cap[i] * open[i];\n"
            << "  total <- sum[i in 0...F](f[i] * open[i]) + transport";
    switch (s) {
      case Spelling::kAbs: program << " + P * sum[i in 0...F](abs(load[i] - T * open[i]))"; break;
      case Spelling::kSpread: program << " + P * (max[i in 0...F](load[i]) - min[i in 0...F](load[i]))"; break;
      case Spelling::kPeak: program << " + P * max[i in 0...F](load[i])"; break;
      case Spelling::kIif: program << " + sum[i in 0...F](iif(open[i], H * load[i], 0))"; break;
      default: break;
    }
    program << ";\n";
  }
  program << "  minimize total;\n}\n";

  const auto x = [](int i, int j) { return "x_" + std::to_string(i) + "_" + std::to_string(j); };
  std::ostringstream lp;
  Terms obj;
  for (int i = 0; i < sites; ++i) obj.add(f[static_cast<std::size_t>(i)], "y_" + std::to_string(i));
  for (int i = 0; i < sites; ++i) {
    for (int j = 0; j < customers; ++j) {
      obj.add(c[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] + (s == Spelling::kIif ? h : 0), x(i, j));
    }
  }
  if (s == Spelling::kAbs) {
    for (int i = 0; i < sites; ++i) obj.add(p, "e_" + std::to_string(i));
  }
  if (s == Spelling::kSpread || s == Spelling::kPeak) obj.add(p, "m");
  if (s == Spelling::kSpread) obj.add(-p, "n");
  lp << "Minimize\n obj:" << obj.str() << "\nSubject To\n";
  for (int j = 0; j < customers; ++j) {
    Terms row;
    for (int i = 0; i < sites; ++i) row.add(1, x(i, j));
    lp << " serve_" << j << ":" << row.str() << " = " << d[static_cast<std::size_t>(j)] << "\n";
  }
  for (int i = 0; i < sites; ++i) {
    const std::string y = "y_" + std::to_string(i);
    Terms load;
    for (int j = 0; j < customers; ++j) load.add(1, x(i, j));
    lp << " capacity_" << i << ":" << load.str() << " - " << cap[static_cast<std::size_t>(i)] << " " << y << " <= 0\n";
    if (s == Spelling::kAbs) {
      const std::string e = "e_" + std::to_string(i);
      lp << " over_" << i << ":" << load.str() << " - " << target << " " << y << " - " << e << " <= 0\n";
      lp << " under_" << i << ":" << load.str() << " - " << target << " " << y << " + " << e << " >= 0\n";
    }
    if (s == Spelling::kSpread || s == Spelling::kPeak) lp << " peak_" << i << ":" << load.str() << " - m <= 0\n";
    if (s == Spelling::kSpread) lp << " least_" << i << ":" << load.str() << " - n >= 0\n";
  }
  lp << "Bounds\n";
  for (int i = 0; i < sites; ++i) {
    for (int j = 0; j < customers; ++j) lp << " 0 <= " << x(i, j) << " <= " << d[static_cast<std::size_t>(j)] << "\n";
  }
  lp << "Binary\n";
  for (int i = 0; i < sites; ++i) lp << " y_" << i << "\n";
  lp << "End\n";
  return {program.str(), lp.str()};
}

std::string covering(std::mt19937& random) {
  const int rows = pick(random, 5, 15);
  const int columns = pick(random, 5, 20);
  const bool large = pick(random, 0, 1) == 1;
  std::ostringstream lp;
  Terms obj;
  for (int j = 0; j < columns; ++j) obj.add(pick(random, 1, 100), "x" + std::to_string(j));
  lp << "Minimize\n obj:" << obj.str() << "\nSubject To\n";
  for (int i = 0; i < rows; ++i) {
    Terms row;
    for (int j = 0; j < columns; ++j) {
      if (pick(random, 0, 9) < 4) row.add(pick(random, 1, 5), "x" + std::to_string(j));
    }
    if (row.count == 0) row.add(pick(random, 1, 5), "x" + std::to_string(pick(random, 0, columns - 1)));
    const double rhs = large ? std::round(logUniform(random, 1, 1e3)) : pick(random, 1, 50);
    lp << " cover_" << i << ":" << row.str() << " >= " << num(rhs) << "\n";
  }
  lp << "General\n";
  for (int j = 0; j < columns; ++j) lp << " x" << j << "\n";
  lp << "End\n";
  return lp.str();
}

std::string cuttingStock(std::mt19937& random) {
  const int width = pick(random, 100, 1000);
  const int items = pick(random, 3, 8);
  std::vector<int> size(static_cast<std::size_t>(items)), demand(static_cast<std::size_t>(items));
  for (int i = 0; i < items; ++i) {
    size[static_cast<std::size_t>(i)] = pick(random, width / 10, width / 2);
    demand[static_cast<std::size_t>(i)] = static_cast<int>(std::round(logUniform(random, 1, 1e3)));
  }
  // One pattern per item cut alone as often as it fits, then random greedy
  // fillings.
  std::vector<std::vector<int>> patterns;
  for (int i = 0; i < items; ++i) {
    std::vector<int> p(static_cast<std::size_t>(items), 0);
    p[static_cast<std::size_t>(i)] = width / size[static_cast<std::size_t>(i)];
    patterns.push_back(p);
  }
  const int extra = pick(random, 5, 20);
  for (int e = 0; e < extra; ++e) {
    std::vector<int> p(static_cast<std::size_t>(items), 0);
    int left = width;
    for (int tries = 0; tries < 3 * items; ++tries) {
      const int i = pick(random, 0, items - 1);
      if (size[static_cast<std::size_t>(i)] <= left) {
        left -= size[static_cast<std::size_t>(i)];
        ++p[static_cast<std::size_t>(i)];
      }
    }
    patterns.push_back(p);
  }
  const bool waste = pick(random, 0, 1) == 1;  // the trim loss as the cost, or the rolls
  std::ostringstream lp;
  Terms obj;
  for (std::size_t p = 0; p < patterns.size(); ++p) {
    int used = 0;
    for (int i = 0; i < items; ++i) used += patterns[p][static_cast<std::size_t>(i)] * size[static_cast<std::size_t>(i)];
    obj.add(waste ? width - used + 1 : 1, "p" + std::to_string(p));
  }
  lp << "Minimize\n obj:" << obj.str() << "\nSubject To\n";
  for (int i = 0; i < items; ++i) {
    Terms row;
    for (std::size_t p = 0; p < patterns.size(); ++p) row.add(patterns[p][static_cast<std::size_t>(i)], "p" + std::to_string(p));
    lp << " item_" << i << ":" << row.str() << " >= " << demand[static_cast<std::size_t>(i)] << "\n";
  }
  lp << "General\n";
  for (std::size_t p = 0; p < patterns.size(); ++p) lp << " p" << p << "\n";
  lp << "End\n";
  return lp.str();
}

std::string knapsack(std::mt19937& random) {
  const int n = pick(random, 10, 40);
  const int rows = pick(random, 1, 2);
  const bool correlated = pick(random, 0, 1) == 1;
  std::vector<std::vector<double>> weight(static_cast<std::size_t>(rows), std::vector<double>(static_cast<std::size_t>(n)));
  for (auto& w : weight) {
    for (double& v : w) v = std::round(logUniform(random, 1, 1e9, 6));
  }
  std::ostringstream lp;
  Terms obj;
  for (int j = 0; j < n; ++j) {
    const double w = weight[0][static_cast<std::size_t>(j)];
    const double profit = correlated ? std::round(w * pick(random, 80, 120) / 100.0) + 1 : std::round(logUniform(random, 1, 1e9, 6));
    obj.add(profit, "x" + std::to_string(j));
  }
  lp << "Maximize\n obj:" << obj.str() << "\nSubject To\n";
  for (int r = 0; r < rows; ++r) {
    Terms row;
    double sum = 0.0;
    for (int j = 0; j < n; ++j) {
      row.add(weight[static_cast<std::size_t>(r)][static_cast<std::size_t>(j)], "x" + std::to_string(j));
      sum += weight[static_cast<std::size_t>(r)][static_cast<std::size_t>(j)];
    }
    lp << " capacity_" << r << ":" << row.str() << " <= " << num(std::round(sum * pick(random, 20, 60) / 100.0)) << "\n";
  }
  lp << "Binary\n";
  for (int j = 0; j < n; ++j) lp << " x" << j << "\n";
  lp << "End\n";
  return lp.str();
}

std::string assignment(std::mt19937& random, bool bottleneck) {
  const int n = bottleneck ? pick(random, 4, 10) : pick(random, 4, 15);
  const auto x = [](int i, int j) { return "x_" + std::to_string(i) + "_" + std::to_string(j); };
  std::vector<std::vector<double>> cost(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(n)));
  for (auto& row : cost) {
    for (double& c : row) c = std::round(logUniform(random, 1, 1e7, 4));
  }
  std::ostringstream lp;
  if (bottleneck) {
    lp << "Minimize\n obj: z\nSubject To\n";
  } else {
    Terms obj;
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) obj.add(cost[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)], x(i, j));
    }
    lp << "Minimize\n obj:" << obj.str() << "\nSubject To\n";
  }
  for (int i = 0; i < n; ++i) {
    Terms row, column;
    for (int j = 0; j < n; ++j) {
      row.add(1, x(i, j));
      column.add(1, x(j, i));
    }
    lp << " row_" << i << ":" << row.str() << " = 1\n";
    lp << " column_" << i << ":" << column.str() << " = 1\n";
  }
  if (bottleneck) {
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        lp << " peak_" << i << "_" << j << ": z - " << num(cost[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)])
           << " " << x(i, j) << " >= 0\n";
      }
    }
  }
  lp << "Binary\n";
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) lp << " " << x(i, j) << "\n";
  }
  lp << "End\n";
  return lp.str();
}

// Rows drawn through a point x0 of the columns' bounds, and costs c = A^T y
// + z with y of the rows' signs and z of the bounds' signs (0 on free
// columns): the minimum is at least y b + z's bound terms, so it is finite.
std::string lpColumns(std::mt19937& random) {
  const int columns = pick(random, 5, 30);
  const int rows = pick(random, 3, 20);
  enum Kind { kFree, kLower, kUpper, kFixed, kBoxed };
  std::vector<int> kind(static_cast<std::size_t>(columns));
  std::vector<double> lower(static_cast<std::size_t>(columns)), upper(static_cast<std::size_t>(columns)),
      point(static_cast<std::size_t>(columns)), cost(static_cast<std::size_t>(columns), 0.0);
  for (int j = 0; j < columns; ++j) {
    const std::size_t u = static_cast<std::size_t>(j);
    kind[u] = pick(random, 0, 4);
    point[u] = 0.25 * pick(random, -80, 80);
    lower[u] = point[u] - pick(random, 0, 20);
    upper[u] = point[u] + pick(random, 0, 20);
    if (kind[u] == kFixed) lower[u] = upper[u] = point[u];
  }
  std::vector<std::vector<int>> a(static_cast<std::size_t>(rows), std::vector<int>(static_cast<std::size_t>(columns), 0));
  std::vector<int> sense(static_cast<std::size_t>(rows));  // 0 >=, 1 <=, 2 =
  std::ostringstream body;
  for (int i = 0; i < rows; ++i) {
    const std::size_t r = static_cast<std::size_t>(i);
    sense[r] = pick(random, 0, 2);
    const int y = sense[r] == 0 ? pick(random, 0, 4) : sense[r] == 1 ? -pick(random, 0, 4) : pick(random, -4, 4);
    Terms row;
    double activity = 0.0;
    for (int j = 0; j < columns; ++j) {
      if (pick(random, 0, 1) == 0) continue;
      a[r][static_cast<std::size_t>(j)] = pick(random, -5, 5);
      row.add(a[r][static_cast<std::size_t>(j)], "x" + std::to_string(j));
      activity += a[r][static_cast<std::size_t>(j)] * point[static_cast<std::size_t>(j)];
      cost[static_cast<std::size_t>(j)] += y * a[r][static_cast<std::size_t>(j)];
    }
    if (row.count == 0) {
      row.add(1, "x0");
      activity += point[0];
      cost[0] += y;
    }
    const int slack = sense[r] == 2 ? 0 : pick(random, 0, 5);
    body << " r" << i << ":" << row.str() << (sense[r] == 0 ? " >= " : sense[r] == 1 ? " <= " : " = ")
         << num(sense[r] == 0 ? activity - slack : activity + slack) << "\n";
  }
  for (int j = 0; j < columns; ++j) {
    const std::size_t u = static_cast<std::size_t>(j);
    if (kind[u] == kLower) cost[u] += pick(random, 0, 3);
    if (kind[u] == kUpper) cost[u] -= pick(random, 0, 3);
    if (kind[u] == kFixed || kind[u] == kBoxed) cost[u] += pick(random, -3, 3);
  }
  std::ostringstream lp;
  Terms obj;
  for (int j = 0; j < columns; ++j) obj.add(cost[static_cast<std::size_t>(j)], "x" + std::to_string(j));
  // An empty objective gets x0, which may leave the LP unbounded: CBC proves
  // it and the comparison takes that as the truth.
  if (obj.count == 0) obj.add(1, "x0");
  lp << "Minimize\n obj:" << obj.str() << "\nSubject To\n" << body.str() << "Bounds\n";
  for (int j = 0; j < columns; ++j) {
    const std::size_t u = static_cast<std::size_t>(j);
    const std::string name = "x" + std::to_string(j);
    switch (kind[u]) {
      case kFree: lp << " " << name << " free\n"; break;
      case kLower: lp << " " << name << " >= " << num(lower[u]) << "\n"; break;
      case kUpper: lp << " -inf <= " << name << " <= " << num(upper[u]) << "\n"; break;
      case kFixed: lp << " " << name << " = " << num(lower[u]) << "\n"; break;
      default: lp << " " << num(lower[u]) << " <= " << name << " <= " << num(upper[u]) << "\n"; break;
    }
  }
  lp << "End\n";
  return lp.str();
}

// ---- The epigraph QP and its closed form ----

struct Qp {
  std::vector<double> w, c, a, lower, upper;
  double b = 0.0;

  static Qp draw(std::mt19937& random) {
    Qp q;
    const int n = pick(random, 2, 8);
    double least = 0.0;
    for (int i = 0; i < n; ++i) {
      q.w.push_back(0.5 * pick(random, 1, 10));
      q.c.push_back(0.01 * pick(random, -1000, 1000));
      q.lower.push_back(pick(random, -5, 0));
      q.upper.push_back(q.lower.back() + pick(random, 1, 8));
      int ai = pick(random, -3, 3);
      if (ai == 0) ai = 1;
      q.a.push_back(ai);
      least += std::min(ai * q.lower.back(), ai * q.upper.back());
    }
    double atCentre = 0.0;
    for (int i = 0; i < n; ++i) atCentre += q.a[static_cast<std::size_t>(i)] * std::clamp(q.c[static_cast<std::size_t>(i)], q.lower[static_cast<std::size_t>(i)], q.upper[static_cast<std::size_t>(i)]);
    q.b = std::max(least + 0.5 * pick(random, 0, 4), atCentre - 0.5 * pick(random, -2, 12));
    return q;
  }

  double at(std::size_t i, double lambda) const {
    return std::clamp(c[i] - lambda * a[i] / (2.0 * w[i]), lower[i], upper[i]);
  }
  double activity(double lambda) const {
    double s = 0.0;
    for (std::size_t i = 0; i < w.size(); ++i) s += a[i] * at(i, lambda);
    return s;
  }
  // The KKT point: x(lambda) clamps the unconstrained minimizer, and the
  // row's activity falls with lambda; lambda is 0 or makes the row tight.
  double optimum() const {
    double lambda = 0.0;
    if (activity(0.0) > b) {
      double lo = 0.0, hi = 1.0;
      while (activity(hi) > b && hi < 1e30) hi *= 2.0;
      for (int k = 0; k < 200; ++k) {
        const double mid = 0.5 * (lo + hi);
        (activity(mid) > b ? lo : hi) = mid;
      }
      lambda = hi;
    }
    double value = 0.0;
    for (std::size_t i = 0; i < w.size(); ++i) value += w[i] * (at(i, lambda) - c[i]) * (at(i, lambda) - c[i]);
    return value;
  }
  std::string text() const {
    std::ostringstream out;
    out << "min sum w_i t_i, t_i >= (x_i - c_i)^2, sum a_i x_i <= " << num(b) << ", lower_i <= x_i <= upper_i\n";
    for (std::size_t i = 0; i < w.size(); ++i) {
      out << "i " << i << " w " << num(w[i]) << " c " << num(c[i]) << " a " << num(a[i]) << " lower " << num(lower[i])
          << " upper " << num(upper[i]) << "\n";
    }
    out << "closed-form optimum " << num(optimum()) << "\n";
    return out.str();
  }
};

void buildQp(VnOptimizer* o, const Qp& q) {
  std::vector<int> weighted, row;
  for (std::size_t i = 0; i < q.w.size(); ++i) {
    const int x = vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, q.lower[i]),
                                         vn_create_double_constant(o, q.upper[i]));
    const double reach = std::max(std::fabs(q.upper[i] - q.c[i]), std::fabs(q.lower[i] - q.c[i]));
    const int t = vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, 0.0),
                                         vn_create_double_constant(o, reach * reach + 1.0));
    const int shifted = vn_create_expression_2(o, VN_OPERATOR_SUB, x, vn_create_double_constant(o, q.c[i]));
    const int square = vn_create_expression_2(o, VN_OPERATOR_POW, shifted, vn_create_int_constant(o, 2));
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ, t, square));
    weighted.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_double_constant(o, q.w[i]), t));
    row.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_double_constant(o, q.a[i]), x));
  }
  const int activity = vn_create_expression_n(o, VN_OPERATOR_SUM, row.data(), static_cast<int>(row.size()));
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, activity, vn_create_double_constant(o, q.b)));
  vn_add_objective(o, vn_create_expression_n(o, VN_OPERATOR_SUM, weighted.data(), static_cast<int>(weighted.size())),
                   VN_OBJECTIVE_MINIMIZE);
  vn_close(o);
}

// ---- The two solvers ----

enum class Proof { kNone, kOptimal, kInfeasible, kUnbounded };

struct CbcRun {
  Proof proof = Proof::kNone;
  double value = std::nan("");
  double seconds = 0.0;
  std::string line;  // the first line of CBC's solution file
};

CbcRun runCbc(const fs::path& model, int threads, int seconds, const fs::path& scratch) {
  CbcRun run;
  const fs::path solution = scratch / "cbc.sol";
  fs::remove(solution);
  std::vector<std::string> argv{"cbc", model.string(), "timeMode", "elapsed", "sec", std::to_string(seconds)};
  if (threads > 1) {
    argv.push_back("threads");
    argv.push_back(std::to_string(threads));
  }
  argv.insert(argv.end(), {"solve", "solu", solution.string()});
  const Clock::time_point start = Clock::now();
  const bool ran = vorlan::peer_process::runChild(argv, scratch / "cbc.log");
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!ran) return run;
  std::istringstream lines(vorlan::peer_process::readText(solution));
  std::getline(lines, run.line);
  const std::string marker = "objective value ";
  const std::size_t at = run.line.find(marker);
  if (run.line.rfind("Optimal", 0) == 0 && at != std::string::npos) {
    run.proof = Proof::kOptimal;
    run.value = std::strtod(run.line.c_str() + at + marker.size(), nullptr);
  } else if (run.line.rfind("Infeasible", 0) == 0 || run.line.rfind("Integer infeasible", 0) == 0) {
    run.proof = Proof::kInfeasible;
  } else if (run.line.rfind("Unbounded", 0) == 0) {
    run.proof = Proof::kUnbounded;
  }
  return run;
}

struct VnRun {
  bool failed = false;
  std::string error;
  int status = -1;
  bool maximize = false;
  double value = std::nan("");
  double bound = std::nan("");
  double seconds = 0.0;
  // The integer and boolean columns of a model file's solution by the names
  // the file gives them, read when there is a solution; `columnsNamed` false
  // when a decision lacks a name or is of another kind than an int, a bool
  // or a float (the point then cannot be written back into the file).
  std::vector<std::pair<std::string, std::int64_t>> integers;
  bool columnsNamed = false;
  bool proved() const { return status == VN_SOLUTION_STATUS_OPTIMAL || status == VN_SOLUTION_STATUS_INCONSISTENT; }
  bool solution() const { return status == VN_SOLUTION_STATUS_OPTIMAL || status == VN_SOLUTION_STATUS_FEASIBLE; }
};

const char* statusName(int status) {
  switch (status) {
    case VN_SOLUTION_STATUS_INCONSISTENT: return "INCONSISTENT";
    case VN_SOLUTION_STATUS_INFEASIBLE: return "INFEASIBLE";
    case VN_SOLUTION_STATUS_FEASIBLE: return "FEASIBLE";
    case VN_SOLUTION_STATUS_OPTIMAL: return "OPTIMAL";
    default: return "failed";
  }
}

VnmReference* refOf(const VnmData& d) { return reinterpret_cast<VnmReference*>(static_cast<std::uintptr_t>(d.value)); }

// The run's status, value and bound from the optimizer's best solution,
// its objective 0 the model's.
void readSolution(VnOptimizer* o, VnRun& run) {
  VnSolution* s = vn_best_solution(o);
  run.status = s != nullptr ? static_cast<int>(vn_solution_status(s)) : -1;
  if (s != nullptr && vn_nb_objectives(o) > 0) {
    const int objective = vn_objective(o, 0);
    run.maximize = vn_objective_direction(o, 0) == VN_OBJECTIVE_MAXIMIZE;
    const bool real = (vn_expr_type(o, objective) & VN_TYPE_DOUBLE) != 0;
    if (run.solution()) {
      run.value = real ? vn_solution_double_value(s, objective) : static_cast<double>(vn_solution_int_value(s, objective));
    }
    if (run.status != VN_SOLUTION_STATUS_INCONSISTENT) {
      run.bound = real ? vn_solution_double_objective_bound(s, 0) : static_cast<double>(vn_solution_int_objective_bound(s, 0));
    }
  } else if (run.solution()) {
    run.value = run.bound = 0.0;
  }
}

// The integer columns of the best solution of a model read from a file.
void readIntegers(VnOptimizer* o, VnRun& run) {
  VnSolution* s = vn_best_solution(o);
  if (s == nullptr || !run.solution()) return;
  run.columnsNamed = true;
  for (int k = 0; k < vn_nb_decisions(o); ++k) {
    const int x = vn_decision(o, k);
    const VnOperator op = vn_expr_operator(o, x);
    if (op == VN_OPERATOR_FLOAT) continue;
    const int length = vn_expr_name(o, x, nullptr, 0);
    if ((op != VN_OPERATOR_INT && op != VN_OPERATOR_BOOL) || length <= 0) {
      run.columnsNamed = false;
      run.integers.clear();
      return;
    }
    std::string name(static_cast<std::size_t>(length) + 1, '\0');
    vn_expr_name(o, x, name.data(), length + 1);
    name.resize(static_cast<std::size_t>(length));
    run.integers.emplace_back(name, vn_solution_int_value(s, x));
  }
}

// Runs a program file on a new modeler and optimizer, its parameters given
// as the run's arguments as vnrun gives them, and reads the solution from
// the optimizer the program solved.
VnRun runProgram(const fs::path& file, int threads, int seconds) {
  VnRun run;
  (void)vn_check_last_error(nullptr);
  VnLastError error{};
  // The time counts the compiling of the program, as CBC's counts the
  // reading of its file.
  const Clock::time_point start = Clock::now();
  VnmModeler* modeler = vnm_create_modeler();
  const VnmData module = vnm_load_module_from_file(modeler, "facility", file.c_str());
  if (vn_check_last_error(&error)) {
    run.failed = true;
    run.error = error.message != nullptr ? error.message : "";
    vnm_delete_modeler(modeler);
    return run;
  }
  const VnmData optimizer = vnm_create_optimizer(modeler);
  vnm_inc_ref(refOf(optimizer));
  std::string args;
  for (const std::string& argument : {std::string("vnVerbosity=0"), "vnTimeLimit=" + std::to_string(seconds),
                                      "vnNbThreads=" + std::to_string(threads), std::string("vnSeed=1")}) {
    args += argument + '\0';
  }
  vnm_module_run(refOf(module), refOf(optimizer), args.data(), static_cast<int>(args.size()));
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (vn_check_last_error(&error)) {
    run.failed = true;
    run.error = error.message != nullptr ? error.message : "";
  } else {
    readSolution(vnm_handle_optimizer(refOf(vnm_optimizer_handle(refOf(optimizer)))), run);
  }
  (void)vn_check_last_error(nullptr);
  vnm_dec_ref(refOf(optimizer));
  vnm_delete_modeler(modeler);
  return run;
}

// Solves a model file (`file` non-empty; a program when it ends in .vnm) or
// the QP `qp`.
VnRun runVn(const fs::path& file, const Qp* qp, int threads, int seconds) {
  if (file.extension() == ".vnm") return runProgram(file, threads, seconds);
  VnRun run;
  (void)vn_check_last_error(nullptr);
  VnOptimizer* o = vn_create_optimizer();
  VnAttributes* params = vn_params(o);
  VnLastError error{};
  // The time counts the reading of the file, as CBC's does.
  const Clock::time_point start = Clock::now();
  if (qp != nullptr) {
    buildQp(o, *qp);
  } else {
    vn_attrs_set_bool(params, "useAdvancedFormats", true);
    vn_load_environment(o, file.c_str());
  }
  if (vn_check_last_error(&error)) {
    run.failed = true;
    run.error = error.message != nullptr ? error.message : "";
    vn_delete_optimizer(o);
    return run;
  }
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "nbThreads", threads);
  vn_attrs_set_int(params, "timeLimit", seconds);
  vn_attrs_set_int(params, "seed", 1);
  vn_solve(o);
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (vn_check_last_error(&error)) {
    run.failed = true;
    run.error = error.message != nullptr ? error.message : "";
    vn_delete_optimizer(o);
    return run;
  }
  readSolution(o, run);
  if (qp == nullptr) readIntegers(o, run);
  (void)vn_check_last_error(nullptr);
  vn_delete_optimizer(o);
  return run;
}

// ---- The comparison ----

struct Reference {
  Proof proof = Proof::kNone;
  double value = std::nan("");
};

// The wrong claim of `run` against `reference`, empty when none.
std::string wrongClaim(const VnRun& run, const Reference& reference) {
  if (run.failed) return "";
  char text[256];
  if (reference.proof == Proof::kOptimal) {
    const double opt = reference.value;
    const double tol = tolerance(opt);
    if (run.status == VN_SOLUTION_STATUS_INCONSISTENT) return "INCONSISTENT on a model with an optimum";
    if (run.status == VN_SOLUTION_STATUS_OPTIMAL && std::fabs(run.value - opt) > tol) {
      std::snprintf(text, sizeof text, "OPTIMAL at %.10g, optimum %.10g", run.value, opt);
      return text;
    }
    if (run.solution() && (run.maximize ? run.value > opt + tol : run.value < opt - tol)) {
      std::snprintf(text, sizeof text, "a solution of %.10g beats the optimum %.10g", run.value, opt);
      return text;
    }
    if (!std::isnan(run.bound) && (run.maximize ? run.bound < opt - tol : run.bound > opt + tol)) {
      std::snprintf(text, sizeof text, "bound %.10g passes the optimum %.10g", run.bound, opt);
      return text;
    }
  } else if (reference.proof == Proof::kInfeasible && run.solution()) {
    std::snprintf(text, sizeof text, "%s at %.10g on a model CBC proves infeasible", statusName(run.status), run.value);
    return text;
  } else if (reference.proof == Proof::kUnbounded && run.status == VN_SOLUTION_STATUS_OPTIMAL) {
    return "OPTIMAL on a model CBC proves unbounded";
  }
  return "";
}

// Whether the run's solution beats the reference: a value past CBC's
// optimum by more than the tolerance, or any point of a model CBC proves
// infeasible.
bool beatsReference(const VnRun& run, const Reference& reference) {
  if (run.failed || !run.solution()) return false;
  if (reference.proof == Proof::kInfeasible) return true;
  if (reference.proof != Proof::kOptimal) return false;
  const double tol = tolerance(reference.value);
  return run.maximize ? run.value > reference.value + tol : run.value < reference.value - tol;
}

// The wrong claim of `run` beside a point of value `point` that CBC found
// with the run's integers fixed: an OPTIMAL that point beats, or a bound
// passing it; empty when none.
std::string wrongAgainstPoint(const VnRun& run, double point) {
  char text[256];
  const double tol = tolerance(point);
  if (run.status == VN_SOLUTION_STATUS_OPTIMAL && (run.maximize ? point > run.value + tol : point < run.value - tol)) {
    std::snprintf(text, sizeof text, "OPTIMAL at %.10g, while its integers fixed reach %.10g", run.value, point);
    return text;
  }
  if (!std::isnan(run.bound) && (run.maximize ? run.bound < point - tol : run.bound > point + tol)) {
    std::snprintf(text, sizeof text, "bound %.10g passes %.10g, reached with its integers fixed", run.bound, point);
    return text;
  }
  return "";
}

struct Model {
  std::string name;
  fs::path file;  // empty for a QP
  Qp qp;
  bool linearPartOnly = false;  // CBC reads the file's linear part only
  fs::path cbcFile;             // CBC's file when not `file` (a program's linearization)
  // The enumerated optimum, the reference in place of CBC's answer (+inf:
  // infeasible); NaN where none is known.
  double exact = std::nan("");
};

// Whether an MPS file holds quadratic or conic sections: CBC skips them
// (share2qp.mps gives it the LP of its linear part, conic.mps an unbounded
// LP), so its answer is no reference for the file's model.
bool hasNonlinearSections(const fs::path& file) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    for (const char* section : {"QUADOBJ", "QMATRIX", "QSECTION", "QCMATRIX", "CSECTION"}) {
      if (line.rfind(section, 0) == 0) return true;
    }
  }
  return false;
}

// An MPS file's lines, its integer-marker columns in order and whether a
// bound line of the first bound set names each, that set's name, and where
// the BOUNDS section ends and where it would begin (the line of the first
// section that follows it).
struct MpsLayout {
  std::vector<std::string> lines;
  std::vector<std::string> integers;
  std::map<std::string, bool> bounded;
  std::string boundSet;
  std::size_t boundsEnd = 0, sectionAfterBounds = 0;
};

MpsLayout readMps(const fs::path& file) {
  MpsLayout layout;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) layout.lines.push_back(line);
  const auto fields = [](const std::string& line) {
    std::istringstream words(line);
    std::vector<std::string> out;
    for (std::string w; words >> w;) out.push_back(w);
    return out;
  };
  const std::vector<std::string>& lines = layout.lines;
  std::string section;
  bool integerMode = false;
  layout.boundsEnd = layout.sectionAfterBounds = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.empty() || line[0] == '*') continue;
    const std::vector<std::string> f = fields(line);
    if (f.empty()) continue;
    if (line[0] != ' ' && line[0] != '\t') {
      if (section == "BOUNDS") layout.boundsEnd = i;
      section = f[0];
      if (layout.sectionAfterBounds == lines.size() &&
          (section == "BOUNDS" || section == "SOS" || section == "QUADOBJ" || section == "QMATRIX" ||
           section == "QCMATRIX" || section == "INDICATORS" || section == "ENDATA")) {
        layout.sectionAfterBounds = i;
      }
      continue;
    }
    if (section == "COLUMNS" && f.size() >= 3 && f[1] == "'MARKER'") {
      integerMode = f[2] == "'INTORG'";
      continue;
    }
    if (section == "COLUMNS" && integerMode && (layout.integers.empty() || layout.integers.back() != f[0])) {
      if (layout.bounded.emplace(f[0], false).second) layout.integers.push_back(f[0]);
    }
    if (section == "BOUNDS" && f.size() >= 3) {
      if (layout.boundSet.empty()) layout.boundSet = f[1];
      if (f[1] == layout.boundSet && layout.bounded.count(f[2]) > 0) layout.bounded[f[2]] = true;
    }
  }
  return layout;
}

// A bound line of the layout's first set, in the fixed columns too: the
// type from column 2, the set from 5, the column from 15 and the value from
// 25.
std::string boundLine(const MpsLayout& layout, const std::string& type, std::string column, const std::string& value = "") {
  std::string set = layout.boundSet.empty() ? std::string("BND") : layout.boundSet;
  if (set.size() < 8) set.resize(8, ' ');
  if (value.empty()) return " " + type + " " + set + "  " + column;
  if (column.size() < 8) column.resize(8, ' ');
  return " " + type + " " + set + "  " + column + "  " + value;
}

// The layout's file with `added` bound lines at the end of its first bound
// set (in a BOUNDS section of their own where the file has none), written
// to `copy`.
void writeWithBounds(MpsLayout layout, std::vector<std::string> added, const fs::path& copy) {
  std::size_t at = layout.boundsEnd;
  if (layout.boundSet.empty()) {
    added.insert(added.begin(), "BOUNDS");
    at = layout.sectionAfterBounds;
  }
  layout.lines.insert(layout.lines.begin() + static_cast<std::ptrdiff_t>(std::min(at, layout.lines.size())),
                      added.begin(), added.end());
  std::ofstream out(copy);
  for (const std::string& line : layout.lines) out << line << "\n";
}

// CBC's MPS reader gives a column of an integer marker that no bound line
// names the bounds [0, 1], and it takes bound lines of the first bound set
// only; the format's default, which the product reads, is [0, +inf).
// nw460.mps leaves x7 to x9 so: CBC answers -176, the model's optimum is
// -341. A copy for CBC gets a PL line in the first set for each such column
// (a BOUNDS section where the file has none), so that both read one model.
// The file itself when nothing needs it.
fs::path mpsForCbc(const fs::path& file, const fs::path& scratch) {
  if (file.extension() != ".mps") return file;
  const MpsLayout layout = readMps(file);
  std::vector<std::string> added;
  for (const std::string& c : layout.integers) {
    if (!layout.bounded.at(c)) added.push_back(boundLine(layout, "PL", c));
  }
  if (added.empty()) return file;
  const fs::path copy = scratch / ("cbc-" + file.filename().string());
  writeWithBounds(layout, added, copy);
  return copy;
}

// CBC's file `cbcFile` (an LP or MPS file) with every integer column of the
// product's solution fixed at its value, written to the scratch folder: in
// an LP file a row "x = v" each, first under the Subject To header, in an
// MPS file an FX bound line each, last in the first bound set. Empty when
// the point cannot be written so: a decision without a name or of another
// kind, no integer column (CBC's LP answer is its own proof), an LP file
// whose header line holds more than the header.
fs::path fixedCopy(const fs::path& cbcFile, const VnRun& run, const fs::path& scratch) {
  if (!run.columnsNamed || run.integers.empty()) return {};
  const fs::path copy = scratch / ("fixed-" + cbcFile.filename().string());
  if (cbcFile.extension() == ".mps") {
    const MpsLayout layout = readMps(cbcFile);
    std::vector<std::string> added;
    for (const auto& [name, value] : run.integers) added.push_back(boundLine(layout, "FX", name, std::to_string(value)));
    writeWithBounds(layout, added, copy);
    return copy;
  }
  if (cbcFile.extension() != ".lp") return {};
  std::ifstream in(cbcFile);
  std::vector<std::string> lines;
  std::size_t header = std::string::npos;
  for (std::string line; std::getline(in, line);) {
    std::string word;
    for (const char c : line) {
      if (c != ' ' && c != '\t' && c != '\r') word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (header == std::string::npos && (word == "subjectto" || word == "suchthat" || word == "st" || word == "s.t.")) {
      header = lines.size();
    }
    lines.push_back(line);
  }
  if (header == std::string::npos) return {};
  std::vector<std::string> rows;
  for (std::size_t k = 0; k < run.integers.size(); ++k) {
    rows.push_back(" product_fixed_" + std::to_string(k) + ": " + run.integers[k].first + " = " +
                   std::to_string(run.integers[k].second));
  }
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(header + 1), rows.begin(), rows.end());
  std::ofstream out(copy);
  for (const std::string& line : lines) out << line << "\n";
  return copy;
}

struct Tally {
  int models = 0, cbcProved2s = 0, cbcProved = 0, vnProved = 0, missesTarget = 0, failed = 0, wrong = 0, cbcShort = 0;
  std::vector<double> ratios;
};

struct Wrong {
  std::string family, model, claim;
  int threads;
};

double median(std::vector<double> v) {
  if (v.empty()) return std::nan("");
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace ordinary_models_bench

int main(int argc, char** argv) {
  using namespace ordinary_models_bench;
  const int count = argc > 1 ? std::atoi(argv[1]) : 200;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
  if (count <= 0 || seconds <= 0) {
    std::fprintf(stderr, "usage: %s [count [seconds [folder [family,...]]]]\n", argv[0]);
    return 2;
  }
  fs::path folder;
  if (argc > 3) {
    folder = argv[3];
    fs::create_directories(folder);
  } else {
    std::string pattern = (fs::temp_directory_path() / "ordinary-models-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 2;
    folder = pattern;
  }
  // CBC leaves files of its own (xx.mps) in its working folder: the run's
  // folder, not the caller's.
  folder = fs::absolute(folder);
  const fs::path caller = fs::current_path();
  fs::current_path(folder);
  // Names of families, or paths (holding a '/') of given files and folders.
  std::vector<std::string> only;
  std::vector<fs::path> given;
  if (argc > 4) {
    std::istringstream list(argv[4]);
    for (std::string f; std::getline(list, f, ',');) {
      if (f.find('/') != std::string::npos) {
        given.push_back(fs::path(f).is_absolute() ? fs::path(f) : caller / f);
      } else {
        only.push_back(f);
      }
    }
    if (only.empty()) only.push_back("given");
  }
  const bool haveCbc = vorlan::peer_process::onPath("cbc");
  const fs::path wrongFolder = folder / "wrong";
  fs::create_directories(wrongFolder);
  const fs::path shortFolder = folder / "short";
  fs::create_directories(shortFolder);

  using Generator = std::function<std::string(std::mt19937&, int, double*)>;
  const std::vector<std::pair<std::string, Generator>> generated{
      {"fixedcharge", [](std::mt19937& r, int, double* exact) { return fixedCharge(r, exact); }},
      {"facility", [](std::mt19937& r, int i, double*) { return facility(r, i % 3); }},
      {"covering", [](std::mt19937& r, int, double*) { return covering(r); }},
      {"cutting", [](std::mt19937& r, int, double*) { return cuttingStock(r); }},
      {"knapsack", [](std::mt19937& r, int, double*) { return knapsack(r); }},
      {"assignment", [](std::mt19937& r, int, double*) { return assignment(r, false); }},
      {"bottleneck", [](std::mt19937& r, int, double*) { return assignment(r, true); }},
      {"lpcolumns", [](std::mt19937& r, int, double*) { return lpColumns(r); }},
  };
  std::vector<std::pair<std::string, std::vector<Model>>> families;
  const auto wanted = [&only](const std::string& f) { return only.empty() || std::find(only.begin(), only.end(), f) != only.end(); };
  if (wanted("sample")) {
    std::vector<Model> sample;
    const fs::path dir = VORLAN_COIN_SAMPLE_DIR;
    if (!dir.empty() && fs::is_directory(dir)) {
      for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        const std::string ext = e.path().extension().string();
        if (ext == ".mps" || ext == ".lp") {
          sample.push_back({e.path().filename().string(), e.path(), {}, hasNonlinearSections(e.path()), {}});
        }
      }
    }
    std::sort(sample.begin(), sample.end(), [](const Model& a, const Model& b) { return a.name < b.name; });
    families.emplace_back("sample", sample);
  }
  for (const auto& [family, generate] : generated) {
    if (!wanted(family)) continue;
    const fs::path dir = folder / "models" / family;
    fs::create_directories(dir);
    std::vector<Model> models;
    for (int i = 0; i < count; ++i) {
      std::mt19937 random(static_cast<unsigned>(1000003 * (families.size() + 1) + i));
      const std::string name = family + "_" + std::to_string(i) + ".lp";
      double exact = std::nan("");
      std::ofstream(dir / name) << generate(random, i, &exact);
      models.push_back({name, dir / name, {}, false, {}, exact});
    }
    families.emplace_back(family, models);
  }
  if (wanted("qp")) {
    std::vector<Model> models;
    for (int i = 0; i < count; ++i) {
      std::mt19937 random(static_cast<unsigned>(7777 + i));
      models.push_back({"qp_" + std::to_string(i), {}, Qp::draw(random), false, {}});
    }
    families.emplace_back("qp", models);
  }
  if (wanted("facilityvnm")) {
    const fs::path dir = folder / "models" / "facilityvnm";
    fs::create_directories(dir);
    std::vector<Model> models;
    for (int i = 0; i < count; ++i) {
      std::mt19937 random(static_cast<unsigned>(4242 + i));
      const FacilityProgram drawn = facilityProgram(random, i);
      const std::string name = "facilityvnm_" + std::to_string(i);
      std::ofstream(dir / (name + ".vnm")) << drawn.program;
      std::ofstream(dir / (name + ".lp")) << drawn.lp;
      models.push_back({name + ".vnm", dir / (name + ".vnm"), {}, false, dir / (name + ".lp")});
    }
    families.emplace_back("facilityvnm", models);
  }
  if (!given.empty()) {
    // Every LP and MPS file and every program beside its linearization (the
    // .lp of its name) of a given folder, and each given file.
    std::vector<fs::path> files;
    for (const fs::path& p : given) {
      if (fs::is_directory(p)) {
        std::vector<fs::path> inside;
        for (const fs::directory_entry& e : fs::directory_iterator(p)) {
          const fs::path beside = fs::path(e.path()).replace_extension(".vnm");
          const std::string ext = e.path().extension().string();
          if (ext == ".mps" || ext == ".vnm" || (ext == ".lp" && !fs::exists(beside))) inside.push_back(e.path());
        }
        std::sort(inside.begin(), inside.end());
        files.insert(files.end(), inside.begin(), inside.end());
      } else if (fs::exists(p)) {
        files.push_back(p);
      } else {
        std::fprintf(stderr, "no file %s\n", p.string().c_str());
        return 2;
      }
    }
    std::vector<Model> models;
    for (const fs::path& f : files) {
      const fs::path linearization = fs::path(f).replace_extension(".lp");
      const bool program = f.extension() == ".vnm";
      if (program && !fs::exists(linearization)) {
        std::fprintf(stderr, "no linearization %s beside the program\n", linearization.string().c_str());
        return 2;
      }
      models.push_back({f.filename().string(), f, {}, f.extension() == ".mps" && hasNonlinearSections(f),
                        program ? linearization : fs::path()});
    }
    families.emplace_back("given", models);
  }

  std::printf("Models and CBC's files in %s; %d models a generated family, %d s a solve%s\n\n", folder.string().c_str(),
              count, seconds, haveCbc ? "" : "; no cbc on the path");
  std::fflush(stdout);
  const std::vector<int> threadCounts{1, 4};
  std::map<int, std::vector<std::pair<std::string, Tally>>> tables;
  std::vector<Wrong> wrongs, shorts;
  std::ofstream results(folder / "results.txt");
  for (const auto& [family, models] : families) {
    std::map<int, Tally> tally;
    for (const Model& m : models) {
      const bool qp = m.file.empty();
      std::map<int, CbcRun> cbc;
      Reference reference;
      const fs::path cbcInput = qp ? fs::path() : m.cbcFile.empty() ? mpsForCbc(m.file, folder) : m.cbcFile;
      if (qp) {
        reference = {Proof::kOptimal, m.qp.optimum()};
      } else if (m.linearPartOnly) {
        std::printf("  %s %s: quadratic or conic sections, which CBC skips: no reference\n", family.c_str(),
                    m.name.c_str());
      } else if (haveCbc) {
        for (const int t : threadCounts) {
          cbc[t] = runCbc(cbcInput, t, seconds, folder);
          if (reference.proof == Proof::kNone && cbc[t].proof != Proof::kNone) reference = {cbc[t].proof, cbc[t].value};
        }
      }
      if (!qp && !std::isnan(m.exact)) {
        const Reference enumerated = std::isinf(m.exact) ? Reference{Proof::kInfeasible, std::nan("")}
                                                         : Reference{Proof::kOptimal, m.exact};
        for (const auto& [t, answer] : cbc) {
          const bool agrees = answer.proof == Proof::kNone ||
                              (answer.proof == enumerated.proof &&
                               (enumerated.proof != Proof::kOptimal ||
                                std::fabs(answer.value - enumerated.value) <= tolerance(enumerated.value)));
          if (!agrees) {
            std::printf("  %s %s: CBC (%d threads) answers \"%s\" where the enumerated optimum is %.10g\n",
                        family.c_str(), m.name.c_str(), t, answer.line.c_str(), m.exact);
          }
        }
        reference = enumerated;
      }
      // CBC's answer is the reference of a model file it reads as the
      // product does (a program's linearization has columns of its own).
      const bool cbcReference = !qp && std::isnan(m.exact) && m.cbcFile.empty() && reference.proof != Proof::kNone;
      for (const int t : threadCounts) {
        Tally& y = tally[t];
        ++y.models;
        const VnRun run = runVn(m.file, qp ? &m.qp : nullptr, t, seconds);
        const bool cbcProved = !qp && cbc.count(t) > 0 && cbc[t].proof != Proof::kNone;
        if (cbcProved) ++y.cbcProved;
        if (cbcProved && cbc[t].seconds <= 2.0) ++y.cbcProved2s;
        if (run.failed) ++y.failed;
        if (run.proved()) ++y.vnProved;
        if (cbcProved && run.proved()) y.ratios.push_back(run.seconds / std::max(cbc[t].seconds, 1e-3));
        if (cbcProved && !(run.proved() && run.seconds <= 10.0 * cbc[t].seconds + 1.0)) ++y.missesTarget;
        std::string claim = wrongClaim(run, reference);
        // A point beating CBC's proof is checked by CBC itself on a copy of
        // the file with the point's integers fixed: where it finds the rest
        // at a value as good, its first answer fell short (fixedcharge_85:
        // the product's 27231.576 holds every row exactly, CBC's optimum
        // is 27247.528), and the claims left are judged against that point.
        std::string shortNote;
        if (!claim.empty() && cbcReference && haveCbc && beatsReference(run, reference)) {
          const fs::path fixed = fixedCopy(cbcInput, run, folder);
          const CbcRun check = fixed.empty() ? CbcRun{} : runCbc(fixed, 1, seconds, folder);
          const double tol = tolerance(run.value);
          const bool holds = check.proof == Proof::kOptimal &&
                             (run.maximize ? check.value >= run.value - tol : check.value <= run.value + tol);
          if (holds && wrongAgainstPoint(run, check.value).empty()) {
            char text[384];
            std::snprintf(text, sizeof text, "the product's %s %.10g holds with its %zu integers fixed (CBC there: %.10g); CBC's %s",
                          statusName(run.status), run.value, run.integers.size(), check.value,
                          reference.proof == Proof::kInfeasible ? "proof of infeasibility" : ("optimum " + num(reference.value)).c_str());
            shortNote = text;
            claim.clear();
            ++y.cbcShort;
            shorts.push_back({family, m.name, shortNote, t});
            std::error_code ignored;
            fs::copy_file(m.file, shortFolder / m.name, fs::copy_options::overwrite_existing, ignored);
            fs::copy_file(fixed, shortFolder / fixed.filename(), fs::copy_options::overwrite_existing, ignored);
          } else if (holds) {
            claim = wrongAgainstPoint(run, check.value);
          } else {
            claim += fixed.empty() ? " (its point not checked: the file cannot take it)"
                                   : " (with its integers fixed CBC answers \"" + check.line + "\")";
          }
        }
        if (!claim.empty()) {
          ++y.wrong;
          wrongs.push_back({family, m.name, claim, t});
          const fs::path copy = wrongFolder / (qp ? m.name + ".txt" : m.name);
          if (qp) {
            std::ofstream(copy) << m.qp.text();
          } else {
            std::error_code ignored;
            fs::copy_file(m.file, copy, fs::copy_options::overwrite_existing, ignored);
            if (!m.cbcFile.empty()) {
              fs::copy_file(m.cbcFile, wrongFolder / m.cbcFile.filename(), fs::copy_options::overwrite_existing, ignored);
            }
          }
        }
        char line[1024];
        std::snprintf(line, sizeof line, "%s %s threads %d | cbc %s %.3f s | product %s %.10g bound %.10g %.3f s%s%s%s%s\n",
                      family.c_str(), m.name.c_str(), t, cbc.count(t) > 0 ? cbc[t].line.c_str() : "-",
                      cbc.count(t) > 0 ? cbc[t].seconds : 0.0, statusName(run.status), run.value, run.bound,
                      run.seconds, claim.empty() ? "" : " | WRONG: ", claim.c_str(),
                      shortNote.empty() ? "" : " | CBC SHORT: ", shortNote.c_str());
        results << line << std::flush;
        if (run.failed) std::printf("  %s %s %d threads: failed: %s\n", family.c_str(), m.name.c_str(), t, run.error.c_str());
      }
    }
    for (const int t : threadCounts) tables[t].emplace_back(family, tally[t]);
    std::printf("  %s done (%zu models)\n", family.c_str(), models.size());
    std::fflush(stdout);
  }

  for (const int t : threadCounts) {
    std::printf("\n%d thread%s (\"proved\": OPTIMAL or INCONSISTENT, CBC optimal, infeasible or unbounded)\n", t,
                t == 1 ? "" : "s");
    std::printf("%-12s %6s %9s %9s %9s %9s %9s %12s %6s %6s %9s\n", "family", "models", "cbc<=2s", "cbc", "product",
                "ratio med", "ratio max", "over 10x+1s", "failed", "wrong", "cbc short");
    for (const auto& [family, y] : tables[t]) {
      const double med = median(y.ratios);
      const double max = y.ratios.empty() ? std::nan("") : *std::max_element(y.ratios.begin(), y.ratios.end());
      std::printf("%-12s %6d %9d %9d %9d %9.2f %9.2f %12d %6d %6d %9d\n", family.c_str(), y.models, y.cbcProved2s,
                  y.cbcProved, y.vnProved, med, max, y.missesTarget, y.failed, y.wrong, y.cbcShort);
    }
  }
  std::printf("\n%zu wrong claim%s (models in %s)\n", wrongs.size(), wrongs.size() == 1 ? "" : "s",
              wrongFolder.string().c_str());
  std::ofstream listing(wrongFolder / "claims.txt");
  for (const Wrong& w : wrongs) {
    std::printf("  %s %s, %d threads: %s\n", w.family.c_str(), w.model.c_str(), w.threads, w.claim.c_str());
    listing << w.family << " " << w.model << " threads " << w.threads << ": " << w.claim << "\n";
  }
  std::printf("\n%zu solve%s where CBC's answer falls short of the product's point (models and their fixed copies in %s)\n",
              shorts.size(), shorts.size() == 1 ? "" : "s", shortFolder.string().c_str());
  std::ofstream shortListing(shortFolder / "short.txt");
  for (const Wrong& w : shorts) {
    std::printf("  %s %s, %d threads: %s\n", w.family.c_str(), w.model.c_str(), w.threads, w.claim.c_str());
    shortListing << w.family << " " << w.model << " threads " << w.threads << ": " << w.claim << "\n";
  }
  return wrongs.empty() ? 0 : 1;
}
