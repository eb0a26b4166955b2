// Small facility locations written as modeler programs, in each spelling a
// user writes for the cost of the sites (a linear fixed cost of a boolean
// open, an abs deviation of each load from a target, the spread max - min
// of the loads, an iif over open or its product, a fixed charge f (load > 0) without a
// boolean, alone or beside integer trucks of U units each at K apiece),
// run in-process on 1 and 4 threads, with and without the local search,
// against brute force over the open sets (and counts of trucks): each
// set's transport LP solved by CLP, apart from the engine. Every run must
// end OPTIMAL at the optimum, its bound proven under the model's windows. The capacity rows
// load <= cap open were widened by the window at cap, 2.3e-4: CBC's
// vertices with a closed site carried such loads, which the model refuses
// (its window there is 2e-6), and no point came back. The fixed charge's
// comparison, read as a value, holds its rows to the whole reach of the
// window, and the engine's corners lay past what the model accepts (a load
// of 2.000004e-6 at a site without its charge): those rejected points are
// moved to the vertex of their integers and comparisons fixed. The fixed
// charge is written in each of its spellings, f (load > 0), iif(load > 0,
// f, 0), f (0 < load), iif(load == 0, 0, f), and f (load >= 1) over integer
// flows (whose transport LP, of integral demands and capacities, has an
// integral vertex, so that the brute force's LPs stand for it): the iif's
// condition fixed, its constant branch is the vertex's charge.
//
// Beside them, the larger programs of the same family in tests/data/
// facility end OPTIMAL at their optimum (integer data, CBC proves their
// linearizations).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <ClpSimplex.hpp>
#include <CoinMessageHandler.hpp>
#include <gtest/gtest.h>

#include "ApiTestSupport.h"
#include "nonlinear/minlp/heuristics/ZeroPropagation.h"
#include "vorlan/vorlan.h"

#ifndef VORLAN_FACILITY_DATA_DIR
#define VORLAN_FACILITY_DATA_DIR ""
#endif

namespace vorlan::test {
namespace facility_program_oracle_test {

namespace fs = std::filesystem;

enum class Spelling {
  Linear,
  Abs,
  Spread,
  Iif,
  IifProduct,
  IifNegated,
  IifClosed,
  FixedCharge,
  FixedChargeTrucks,
  FixedChargeIif,
  FixedChargeFlipped,
  FixedChargeIntegerFlows,
  FixedChargeEqualsZero
};

const char* name(Spelling s) {
  switch (s) {
    case Spelling::Linear: return "f open";
    case Spelling::Abs: return "abs(load - T open)";
    case Spelling::Spread: return "max(load) - min(load)";
    case Spelling::Iif: return "iif(open, H load, 0)";
    case Spelling::IifProduct: return "open H load";
    case Spelling::IifNegated: return "iif(!open, 0, H load)";
    case Spelling::IifClosed: return "iif(open == 0, 0, H load)";
    case Spelling::FixedCharge: return "f (load > 0)";
    case Spelling::FixedChargeTrucks: return "f (load > 0) + K trucks";
    case Spelling::FixedChargeIif: return "iif(load > 0, f, 0)";
    case Spelling::FixedChargeFlipped: return "f (0 < load)";
    case Spelling::FixedChargeIntegerFlows: return "f (load >= 1), integer flows";
    case Spelling::FixedChargeEqualsZero: return "iif(load == 0, 0, f)";
  }
  return "?";
}

struct Instance {
  std::vector<int> d;                  // demands
  std::vector<int> cap;                // capacities
  std::vector<int> f;                  // fixed costs
  std::vector<std::vector<int>> c;     // unit transport costs c[i][j]
  int p = 1;                           // weight of the abs deviation or of the spread
  int t = 0;                           // target load
  double h = 0.5;                      // iif's weight of the load
  int u = 1;                           // a truck's units
  int k = 0;                           // a truck's cost
  int trucks = 1;                      // the most trucks at a site
};

// 3-6 sites, 5-12 customers (or the ranges given); demands of 1-40 times
// 1 or 10; capacities from a fifth to the whole of the demand, the largest
// raised so that every instance has a feasible open set.
struct Sizes {
  int sites[2] = {3, 6};
  int customers[2] = {5, 12};
};

Instance draw(std::mt19937& random, const Sizes& sizes = Sizes()) {
  const auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  Instance in;
  const int sites = pick(sizes.sites[0], sizes.sites[1]);
  const int customers = pick(sizes.customers[0], sizes.customers[1]);
  const int unit = pick(0, 1) == 0 ? 1 : 10;
  int total = 0;
  for (int j = 0; j < customers; ++j) {
    in.d.push_back(unit * pick(1, 40));
    total += in.d.back();
  }
  for (int i = 0; i < sites; ++i) {
    in.cap.push_back(pick(std::max(1, total / 5), total));
    in.f.push_back(unit * pick(5, 60) * 10);
    in.c.emplace_back();
    for (int j = 0; j < customers; ++j) in.c.back().push_back(pick(1, 25));
  }
  int largest = 0;
  for (int i = 1; i < sites; ++i) {
    if (in.cap[static_cast<std::size_t>(i)] > in.cap[static_cast<std::size_t>(largest)]) largest = i;
  }
  in.cap[static_cast<std::size_t>(largest)] = std::max(in.cap[static_cast<std::size_t>(largest)], total / 2 + 1);
  int capacity = 0;
  for (const int k : in.cap) capacity += k;
  if (capacity < total) in.cap[static_cast<std::size_t>(largest)] += total - capacity;
  in.p = pick(1, 4);
  in.t = pick(total / (2 * sites) + 1, total / 2 + 1);
  in.h = pick(1, 3) / 2.0;
  return in;
}

// An instance drawn as the ordinary models bench draws its facility
// programs (bench/OrdinaryModelsBench.cpp, facilityProgram): one in three
// of 10-60 sites and 30-120 customers, the others of 3-10 sites and 8-30
// customers; demands of 1-40 times 1 or (one in four) 10, capacities from
// a third to twice the demand shared out over the sites, raised by a
// quarter until they hold 1.3 times the demand, fixed costs of 200-600
// times the unit, unit costs of 1 plus the distance between points of a
// 30 x 30 grid. The same draws in the same order: a seed of 4242 + i gives
// the bench's facilityvnm_i.
Instance drawAsTheBench(std::mt19937& random) {
  const auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  Instance in;
  const bool large = pick(0, 2) == 0;
  const int sites = large ? pick(10, 60) : pick(3, 10);
  const int customers = large ? pick(30, 120) : pick(8, 30);
  const int unit = pick(0, 3) == 0 ? 10 : 1;
  int total = 0;
  for (int j = 0; j < customers; ++j) {
    in.d.push_back(unit * pick(1, 40));
    total += in.d.back();
  }
  const int share = std::max(1, total / sites);
  int capacity = 0;
  std::vector<int> sx, sy;
  for (int i = 0; i < sites; ++i) {
    in.cap.push_back(std::max(1, share * pick(33, 200) / 100));
    capacity += in.cap.back();
    in.f.push_back(unit * pick(200, 600));
    sx.push_back(pick(0, 30));
    sy.push_back(pick(0, 30));
  }
  while (10 * capacity < 13 * total) {
    capacity = 0;
    for (int& k : in.cap) capacity += k = k + k / 4 + 1;
  }
  std::vector<int> cx, cy;
  for (int j = 0; j < customers; ++j) {
    cx.push_back(pick(0, 30));
    cy.push_back(pick(0, 30));
  }
  for (std::size_t i = 0; i < sx.size(); ++i) {
    in.c.emplace_back();
    for (std::size_t j = 0; j < cx.size(); ++j) {
      in.c.back().push_back(1 + static_cast<int>(std::lround(std::hypot(cx[j] - sx[i], cy[j] - sy[i]))));
    }
  }
  in.p = pick(1, 4);
  in.t = std::max(1, share * pick(50, 150) / 100);
  in.h = pick(1, 3);
  return in;
}

// The trucks, from their own stream so that the other draws stay as they
// were: 2 to 4 trucks at most per site ((trucks + 1)^sites <= 4096 sets of
// trucks for the brute force), each of a unit from the demand shared out
// over every truck to twice the demand shared out over the sites (raised
// where the trucks cannot carry the demand; trucks * u falls short of a
// site's capacity or passes it), costing 0 to 60, times 10 where every
// demand is a multiple of 10.
void drawTrucks(Instance& in, std::mt19937& random) {
  const auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  int total = 0;
  for (const int dj : in.d) total += dj;
  const int sites = static_cast<int>(in.cap.size());
  in.trucks = sites >= 6 ? pick(2, 3) : pick(2, 4);
  in.u = pick(std::max(1, total / (sites * in.trucks)), std::max(1, 2 * total / sites));
  // Enough trucks in all to carry the demand: the unit grows by a tenth
  // until they do.
  const auto carried = [&in] {
    long long units = 0;
    for (const int k : in.cap) units += std::min<long long>(k, static_cast<long long>(in.trucks) * in.u);
    return units;
  };
  while (carried() < total) in.u += std::max(1, in.u / 10);
  const bool tens = std::all_of(in.d.begin(), in.d.end(), [](int dj) { return dj % 10 == 0; });
  in.k = (tens ? 10 : 1) * pick(0, 60);
}

std::string list(const std::vector<int>& numbers) {
  std::ostringstream out;
  out << "{";
  for (std::size_t k = 0; k < numbers.size(); ++k) out << (k ? ", " : "") << numbers[k];
  out << "}";
  return out.str();
}

// The fixed charge of site i without a boolean, as each spelling writes
// it; empty for the spellings with a boolean open or with trucks.
std::string fixedCharge(Spelling s) {
  switch (s) {
    case Spelling::FixedCharge: return "f[i] * (load[i] > 0)";
    case Spelling::FixedChargeIif: return "iif(load[i] > 0, f[i], 0)";
    case Spelling::FixedChargeFlipped: return "f[i] * (0 < load[i])";
    case Spelling::FixedChargeIntegerFlows: return "f[i] * (load[i] >= 1)";
    case Spelling::FixedChargeEqualsZero: return "iif(load[i] == 0, 0, f[i])";
    default: return "";
  }
}

std::string program(const Instance& in, Spelling s) {
  std::ostringstream out;
  out << "function input() {\n"
      << "  F = " << in.cap.size() << "; C = " << in.d.size() << ";\n"
      << "  d = " << list(in.d) << ";\n  cap = " << list(in.cap) << ";\n  f = " << list(in.f) << ";\n"
      << "  c = {";
  for (std::size_t i = 0; i < in.c.size(); ++i) out << (i ? ", " : "") << list(in.c[i]);
  out << "};\n  P = " << in.p << "; T = " << in.t << "; H = " << in.h << ";\n}\n"
      << "function model() {\n"
      << "  x[i in 0...F][j in 0...C] <- " << (s == Spelling::FixedChargeIntegerFlows ? "int" : "float")
      << "(0, d[j]);\n"
      << "  for [j in 0...C] constraint sum[i in 0...F](x[i][j]) == d[j];\n"
      << "  load[i in 0...F] <- sum[j in 0...C](x[i][j]);\n"
      << "  transport <- sum[i in 0...F][j in 0...C](c[i][j] * x[i][j]);\n";
  if (!fixedCharge(s).empty()) {
    out << "  for [i in 0...F] constraint load[i] <= cap[i];\n"
        << "  total <- sum[i in 0...F](" << fixedCharge(s) << ") + transport;\n";
  } else if (s == Spelling::FixedChargeTrucks) {
    out << "  trucks[i in 0...F] <- int(0, " << in.trucks << ");\n"
        << "  for [i in 0...F] constraint load[i] <= cap[i];\n"
        << "  for [i in 0...F] constraint load[i] <= " << in.u << " * trucks[i];\n"
        << "  total <- sum[i in 0...F](f[i] * (load[i] > 0) + " << in.k << " * trucks[i]) + transport;\n";
  } else {
    out << "  open[i in 0...F] <- bool();\n"
        << "  for [i in 0...F] constraint load[i] <= cap[i] * open[i];\n"
        << "  total <- sum[i in 0...F](f[i] * open[i]) + transport";
    switch (s) {
      case Spelling::Abs: out << " + P * sum[i in 0...F](abs(load[i] - T * open[i]))"; break;
      case Spelling::Spread: out << " + P * (max[i in 0...F](load[i]) - min[i in 0...F](load[i]))"; break;
      case Spelling::Iif: out << " + sum[i in 0...F](iif(open[i], H * load[i], 0))"; break;
      case Spelling::IifProduct: out << " + sum[i in 0...F](open[i] * H * load[i])"; break;
      case Spelling::IifNegated: out << " + sum[i in 0...F](iif(!open[i], 0, H * load[i]))"; break;
      case Spelling::IifClosed: out << " + sum[i in 0...F](iif(open[i] == 0, 0, H * load[i]))"; break;
      default: break;
    }
    out << ";\n";
  }
  out << "  minimize total;\n}\n"
      << "function output() {\n"
      << "  println(\"RESULT \", vnOptimizer.solution.status, \" \", total.value, \" \", "
         "vnOptimizer.solution.objectiveBounds[0]);\n}\n";
  return out.str();
}

// The optimum of the transport LP over the sites of `open` (bit i), with
// the spelling's terms for those sites; +infinity when the sites cannot
// serve the demand. Columns: x[i][j] for i in the set, then the abs
// deviations e_i, or the spread's m and n. `caps`, when given, replaces
// the sites' capacities.
double transportOptimum(const Instance& in, Spelling s, unsigned open, const std::vector<int>* caps = nullptr) {
  const int sites = static_cast<int>(in.cap.size());
  const int customers = static_cast<int>(in.d.size());
  std::vector<int> used;
  for (int i = 0; i < sites; ++i) {
    if ((open >> i) & 1u) used.push_back(i);
  }
  const int nx = static_cast<int>(used.size()) * customers;
  const int extra = s == Spelling::Abs ? static_cast<int>(used.size()) : s == Spelling::Spread ? 2 : 0;
  ClpSimplex lp;
  lp.messageHandler()->setLogLevel(0);
  lp.resize(0, nx + extra);
  double fixed = 0.0;
  for (std::size_t k = 0; k < used.size(); ++k) {
    const std::size_t i = static_cast<std::size_t>(used[k]);
    fixed += in.f[i];
    for (int j = 0; j < customers; ++j) {
      const int column = static_cast<int>(k) * customers + j;
      lp.setColumnBounds(column, 0.0, in.d[static_cast<std::size_t>(j)]);
      double cost = in.c[i][static_cast<std::size_t>(j)];
      if (s == Spelling::Iif || s == Spelling::IifProduct || s == Spelling::IifNegated || s == Spelling::IifClosed) {
        cost += in.h;
      }
      lp.setObjectiveCoefficient(column, cost);
    }
  }
  const double inf = COIN_DBL_MAX;
  for (int k = 0; k < extra; ++k) {
    lp.setColumnBounds(nx + k, -inf, inf);
    lp.setObjectiveCoefficient(nx + k, s == Spelling::Spread && k == 1 ? -in.p : in.p);
  }
  for (int j = 0; j < customers; ++j) {
    std::vector<int> columns;
    std::vector<double> ones;
    for (std::size_t k = 0; k < used.size(); ++k) {
      columns.push_back(static_cast<int>(k) * customers + j);
      ones.push_back(1.0);
    }
    const double dj = in.d[static_cast<std::size_t>(j)];
    lp.addRow(static_cast<int>(columns.size()), columns.data(), ones.data(), dj, dj);
  }
  for (std::size_t k = 0; k < used.size(); ++k) {
    std::vector<int> columns;
    std::vector<double> ones;
    for (int j = 0; j < customers; ++j) {
      columns.push_back(static_cast<int>(k) * customers + j);
      ones.push_back(1.0);
    }
    const double cap = (caps != nullptr ? *caps : in.cap)[static_cast<std::size_t>(used[k])];
    lp.addRow(customers, columns.data(), ones.data(), -inf, cap);
    // abs: e_k - load_k >= -T and e_k + load_k >= T; spread: m - load_k >=
    // 0 and n - load_k <= 0.
    const auto withLoad = [&](int column, double sign, double lo, double hi) {
      std::vector<int> cs = columns;
      std::vector<double> vs(static_cast<std::size_t>(customers), sign);
      cs.push_back(column);
      vs.push_back(1.0);
      lp.addRow(static_cast<int>(cs.size()), cs.data(), vs.data(), lo, hi);
    };
    if (s == Spelling::Abs) {
      withLoad(nx + static_cast<int>(k), -1.0, -in.t, inf);
      withLoad(nx + static_cast<int>(k), 1.0, in.t, inf);
    } else if (s == Spelling::Spread) {
      withLoad(nx, -1.0, 0.0, inf);
      withLoad(nx + 1, -1.0, -inf, 0.0);
    }
  }
  if (s == Spelling::Spread) {
    // The closed sites' loads are 0, and so is every load of an empty set.
    const int m = nx;
    const int n = nx + 1;
    const double one = 1.0;
    lp.addRow(1, &m, &one, 0.0, inf);
    if (static_cast<int>(used.size()) < sites) lp.addRow(1, &n, &one, -inf, 0.0);
  }
  lp.dual();
  if (!lp.isProvenOptimal()) return std::numeric_limits<double>::infinity();
  return fixed + lp.objectiveValue();
}

// The optimum over every open set. For the fixed charge the set is that of
// the sites allowed a load: a site of the set left empty only adds its
// charge, and the set without it is counted too.
// With trucks, every count of trucks per site: the sites with trucks form
// the set, each within the lesser of its capacity and its trucks' units
// (trucks at a site left empty only add their cost, and the counts without
// them are counted too).
double bruteForceOptimum(const Instance& in, Spelling s) {
  if (s == Spelling::FixedChargeTrucks) {
    const std::size_t sites = in.cap.size();
    std::vector<int> count(sites, 0);
    double best = std::numeric_limits<double>::infinity();
    for (;;) {
      unsigned open = 0;
      std::vector<int> caps(sites, 0);
      int trucks = 0;
      for (std::size_t i = 0; i < sites; ++i) {
        if (count[i] > 0) open |= 1u << i;
        caps[i] = std::min(in.cap[i], count[i] * in.u);
        trucks += count[i];
      }
      if (open != 0) best = std::min(best, in.k * trucks + transportOptimum(in, s, open, &caps));
      std::size_t i = 0;
      while (i < sites && count[i] == in.trucks) count[i++] = 0;
      if (i == sites) break;
      ++count[i];
    }
    return best;
  }
  const unsigned sets = 1u << in.cap.size();
  double best = std::numeric_limits<double>::infinity();
  for (unsigned open = 1; open < sets; ++open) best = std::min(best, transportOptimum(in, s, open));
  return best;
}

std::string text(const Instance& in, Spelling s) {
  std::ostringstream out;
  out << name(s) << ": d = " << list(in.d) << ", cap = " << list(in.cap) << ", f = " << list(in.f) << ", c = {";
  for (std::size_t i = 0; i < in.c.size(); ++i) out << (i ? ", " : "") << list(in.c[i]);
  out << "}, P = " << in.p << ", T = " << in.t << ", H = " << in.h;
  if (s == Spelling::FixedChargeTrucks) out << ", U = " << in.u << ", K = " << in.k << ", trucks <= " << in.trucks;
  return out.str();
}

struct Printed {
  std::string status;
  double value = std::nan("");
  double bound = std::nan("");
};

Printed parse(const std::string& output) {
  Printed printed;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string word;
    if (words >> word && word == "RESULT") words >> printed.status >> printed.value >> printed.bound;
  }
  return printed;
}

VnmReference* refOf(const VnmData& d) {
  return reinterpret_cast<VnmReference*>(static_cast<std::uintptr_t>(d.value));
}

// What a solve's statistics count of the zero propagation, the fixings
// the solve configurations try before their search: its runs, the
// propagation work (ticks) they spent, and the value of the point they
// found (+inf when none).
struct ZeroPropagationCounts {
  long long runs = -1;
  long long ticks = -1;
  double value = std::nan("");
};

// Runs a program file on a new modeler and optimizer, on `threads` threads,
// without the local search unless `localSearch`; what it printed, or the
// recorded error. `counts`, when given, receives the solve's counts of the
// zero propagation.
std::string run(const fs::path& path, int threads, bool localSearch, int timeLimit = kProofAllowance,
                ZeroPropagationCounts* counts = nullptr) {
  VnmModeler* modeler = vnm_create_modeler();
  const VnmData module = vnm_load_module_from_file(modeler, "facility", path.c_str());
  const VnmData optimizer = vnm_create_optimizer(modeler);
  vnm_inc_ref(refOf(optimizer));
  std::string args;
  std::vector<std::string> arguments = {"vnVerbosity=0", "vnTimeLimit=" + std::to_string(timeLimit),
                                        "vnNbThreads=" + std::to_string(threads)};
  if (!localSearch) arguments.push_back("vnAdvancedParams=ls:0");
  for (const std::string& argument : arguments) args += argument + '\0';
  ::testing::internal::CaptureStdout();
  vnm_module_run(refOf(module), refOf(optimizer), args.data(), static_cast<int>(args.size()));
  const std::string output = ::testing::internal::GetCapturedStdout();
  const TakenError error = takeLastError();
  if (counts != nullptr && !error.pending) {
    VnAttributes* stats = vn_stats(vnm_handle_optimizer(refOf(vnm_optimizer_handle(refOf(optimizer)))));
    counts->runs = vn_attrs_get_llong(stats, "minlp.primal.zeroPropagRuns");
    counts->ticks = vn_attrs_get_llong(stats, "minlp.primal.zeroPropagTicks");
    counts->value = vn_attrs_get_double(stats, "minlp.primal.zeroPropag");
    expectNoError();
  }
  vnm_dec_ref(refOf(optimizer));
  vnm_delete_modeler(modeler);
  return error.pending ? "error: " + error.message : output;
}

// The claims of a run against the optimum: OPTIMAL, the value within the
// gap (relative 1e-4) and the model's windows of it, the bound no higher
// than the optimum less what the windows let the accepted points gain.
void expectProvenOptimum(const Printed& printed, double optimum, const std::string& output) {
  ASSERT_EQ(printed.status, "OPTIMAL") << output;
  const double gap = 1e-4 * std::max(1.0, std::fabs(optimum));
  EXPECT_LE(std::fabs(printed.value - optimum), gap) << output;
  EXPECT_LE(printed.bound, printed.value) << output;
  EXPECT_LE(printed.bound, optimum + 1e-6 * std::max(1.0, std::fabs(optimum))) << output;
  EXPECT_GE(printed.bound, optimum - gap) << output;
}

class FacilityProgramOracleTest : public ScratchFolderApiTest {
protected:
  // Each spelling of the instance solved on 1 and 4 threads, with and
  // without the local search: OPTIMAL at the brute-force optimum.
  void expectSpellingsProven(const Instance& in, const std::vector<Spelling>& spellings) {
    for (const Spelling s : spellings) {
      const double optimum = bruteForceOptimum(in, s);
      ASSERT_TRUE(std::isfinite(optimum)) << text(in, s);
      const fs::path path = writeFile("facility.vnm", program(in, s));
      for (const int threads : {1, 4}) {
        for (const bool localSearch : {true, false}) {
          SCOPED_TRACE(::testing::Message() << text(in, s) << ", optimum " << optimum << ", " << threads
                                            << " threads" << (localSearch ? "" : ", no local search"));
          const std::string output = run(path, threads, localSearch);
          expectProvenOptimum(parse(output), optimum, output);
        }
      }
    }
  }
};

TEST_F(FacilityProgramOracleTest, EverySpellingProvesTheBruteForceOptimum) {
  const std::vector<Spelling> spellings = {Spelling::Linear,
                                           Spelling::Abs,
                                           Spelling::Spread,
                                           Spelling::Iif,
                                           Spelling::FixedCharge,
                                           Spelling::FixedChargeTrucks,
                                           Spelling::FixedChargeIif,
                                           Spelling::FixedChargeFlipped,
                                           Spelling::FixedChargeIntegerFlows,
                                           Spelling::FixedChargeEqualsZero};
  std::mt19937 random(20270104u);
  for (int k = 0; k < 6; ++k) {
    Instance in = draw(random);
    std::mt19937 trucksRandom(20270104u + static_cast<unsigned>(k));
    drawTrucks(in, trucksRandom);
    expectSpellingsProven(in, spellings);
  }
}

// The handling cost H load of an open site in the four spellings a user
// writes, and the spread of the loads, over 6 to 9 sites and 10 to 24
// customers, H from 0.25 to 1000: the products of open and H load, whose
// McCormick envelope over the load's range kept the library's MIP from the
// claims (FEASIBLE at 10 s on the family's programs of 25 to 43 sites),
// are written by the rows of a closed site alone, which its capacity row
// holds at a load of 2e-6; the spread's min and max, kept as relations
// beside the objective's floor total >= 0 that the graph's presolve
// states, are relaxed to their rows.
TEST_F(FacilityProgramOracleTest, TheHandlingCostAndSpreadSpellingsProveTheBruteForceOptimum) {
  const std::vector<Spelling> spellings = {Spelling::Iif, Spelling::IifProduct, Spelling::IifNegated,
                                           Spelling::IifClosed, Spelling::Spread};
  const std::vector<double> weights = {0.25, 1.0, 3.0, 40.0, 1000.0};
  std::mt19937 random(20270105u);
  for (int k = 0; k < 4; ++k) {
    Instance in = draw(random, Sizes{{6, 9}, {10, 24}});
    in.h = weights[std::uniform_int_distribution<std::size_t>(0, weights.size() - 1)(random)];
    expectSpellingsProven(in, spellings);
  }
}

// Every spelling of the fixed charge over instances of 8 to 10 sites and
// 15 to 30 customers, where the library's MIP proves what the own tree
// took seconds over: loads up to a few hundred (demands in units) keep the
// crossover, their big-Ms under the integrality tolerance lowered for the
// comparison's band, and loads of thousands (demands in tens) stay with
// the own tree. The brute force counts up to 1024 open sets.
TEST_F(FacilityProgramOracleTest, EveryFixedChargeSpellingProvesTheOptimumOfWiderInstances) {
  const std::vector<Spelling> spellings = {Spelling::FixedCharge, Spelling::FixedChargeIif,
                                           Spelling::FixedChargeFlipped, Spelling::FixedChargeIntegerFlows,
                                           Spelling::FixedChargeEqualsZero};
  Sizes sizes;
  sizes.sites[0] = 8;
  sizes.sites[1] = 10;
  sizes.customers[0] = 15;
  sizes.customers[1] = 30;
  std::mt19937 random(20270105u);
  for (int k = 0; k < 3; ++k) {
    const Instance in = draw(random, sizes);
    expectSpellingsProven(in, spellings);
  }
}

// A fixed charge over magnitudes far apart: 2 to 4 sites, 2 to 5
// customers, capacities of 10 to 1e7, demands of 0.01 to 1e4 (some
// instances with every demand below 1 beside capacities of 1e4 to 1e7),
// each flow bounded by its demand or by its site's capacity, each demand
// met exactly or at least (the load's reach then its capacity, not the
// demand). The numbers are written into the program as the doubles the
// brute force reads.
struct WideInstance {
  std::vector<double> d;
  std::vector<double> cap;
  std::vector<double> f;
  std::vector<std::vector<double>> c;
  bool flowsToCapacity = false;
  bool demandAtLeast = false;
};

// k 10^e for k in 1..99 and e in [lo, hi], the text being the double's
// exact decimal (17 digits) so that the program and the brute force read
// one number.
double magnitude(std::mt19937& random, int lo, int hi) {
  const int k = std::uniform_int_distribution<int>(1, 99)(random);
  const int e = std::uniform_int_distribution<int>(lo, hi)(random);
  return std::stod(std::to_string(k) + "e" + std::to_string(e));
}

std::string exact(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

std::string exactList(const std::vector<double>& numbers) {
  std::string out = "{";
  for (std::size_t k = 0; k < numbers.size(); ++k) out += (k ? ", " : "") + exact(numbers[k]);
  return out + "}";
}

WideInstance drawWide(std::mt19937& random) {
  const auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  WideInstance in;
  const int sites = pick(2, 4);
  const int customers = pick(2, 5);
  // 0: demands below 1 beside capacities of 1e4 to 1e7; 1: demands and
  // capacities anywhere in their ranges.
  const bool small = pick(0, 1) == 0;
  double total = 0.0;
  for (int j = 0; j < customers; ++j) {
    in.d.push_back(small ? magnitude(random, -2, -2) : std::min(1e4, magnitude(random, -2, 2)));
    total += in.d.back();
  }
  for (int i = 0; i < sites; ++i) {
    in.cap.push_back(small ? std::min(1e7, magnitude(random, 3, 5)) : std::max(10.0, std::min(1e7, magnitude(random, 0, 5))));
    in.f.push_back(pick(5, 60) * 10.0);
    in.c.emplace_back();
    for (int j = 0; j < customers; ++j) in.c.back().push_back(pick(1, 25));
  }
  // The largest capacity serves the whole demand, so that every instance
  // has a feasible open set.
  std::size_t largest = 0;
  for (std::size_t i = 1; i < in.cap.size(); ++i) {
    if (in.cap[i] > in.cap[largest]) largest = i;
  }
  if (in.cap[largest] < total) in.cap[largest] = std::stod(exact(std::ceil(total)));
  in.flowsToCapacity = pick(0, 1) == 1;
  in.demandAtLeast = pick(0, 1) == 1;
  return in;
}

std::string wideText(const WideInstance& in, Spelling s) {
  std::ostringstream out;
  out << name(s) << ": d = " << exactList(in.d) << ", cap = " << exactList(in.cap) << ", f = " << exactList(in.f)
      << ", c = {";
  for (std::size_t i = 0; i < in.c.size(); ++i) out << (i ? ", " : "") << exactList(in.c[i]);
  out << "}, flows bounded by " << (in.flowsToCapacity ? "the capacity" : "the demand") << ", demands met "
      << (in.demandAtLeast ? "at least" : "exactly");
  return out.str();
}

std::string wideProgram(const WideInstance& in, Spelling s) {
  std::ostringstream out;
  out << "function input() {\n"
      << "  F = " << in.cap.size() << "; C = " << in.d.size() << ";\n"
      << "  d = " << exactList(in.d) << ";\n  cap = " << exactList(in.cap) << ";\n  f = " << exactList(in.f)
      << ";\n  c = {";
  for (std::size_t i = 0; i < in.c.size(); ++i) out << (i ? ", " : "") << exactList(in.c[i]);
  out << "};\n}\n"
      << "function model() {\n"
      << "  x[i in 0...F][j in 0...C] <- float(0, " << (in.flowsToCapacity ? "cap[i]" : "d[j]") << ");\n"
      << "  for [j in 0...C] constraint sum[i in 0...F](x[i][j]) " << (in.demandAtLeast ? ">=" : "==") << " d[j];\n"
      << "  load[i in 0...F] <- sum[j in 0...C](x[i][j]);\n"
      << "  for [i in 0...F] constraint load[i] <= cap[i];\n"
      << "  total <- sum[i in 0...F](" << fixedCharge(s) << ") + sum[i in 0...F][j in 0...C](c[i][j] * x[i][j]);\n"
      << "  minimize total;\n}\n"
      << "function output() {\n"
      << "  println(\"RESULT \", vnOptimizer.solution.status, \" \", total.value, \" \", "
         "vnOptimizer.solution.objectiveBounds[0]);\n}\n";
  return out.str();
}

// The optimum over every open set, each set's transport LP solved by CLP
// at a primal tolerance of 1e-9 (its demands met, its capacities kept);
// +infinity when no set serves the demand.
double wideBruteForce(const WideInstance& in) {
  const std::size_t sites = in.cap.size();
  const std::size_t customers = in.d.size();
  double best = std::numeric_limits<double>::infinity();
  for (unsigned open = 1; open < (1u << sites); ++open) {
    std::vector<std::size_t> used;
    for (std::size_t i = 0; i < sites; ++i) {
      if ((open >> i) & 1u) used.push_back(i);
    }
    ClpSimplex lp;
    lp.messageHandler()->setLogLevel(0);
    lp.setPrimalTolerance(1e-9);
    lp.resize(0, static_cast<int>(used.size() * customers));
    double fixed = 0.0;
    for (std::size_t k = 0; k < used.size(); ++k) {
      fixed += in.f[used[k]];
      for (std::size_t j = 0; j < customers; ++j) {
        const int column = static_cast<int>(k * customers + j);
        lp.setColumnBounds(column, 0.0, in.flowsToCapacity ? in.cap[used[k]] : in.d[j]);
        lp.setObjectiveCoefficient(column, in.c[used[k]][j]);
      }
    }
    for (std::size_t j = 0; j < customers; ++j) {
      std::vector<int> columns;
      for (std::size_t k = 0; k < used.size(); ++k) columns.push_back(static_cast<int>(k * customers + j));
      const std::vector<double> ones(columns.size(), 1.0);
      lp.addRow(static_cast<int>(columns.size()), columns.data(), ones.data(), in.d[j],
                in.demandAtLeast ? COIN_DBL_MAX : in.d[j]);
    }
    for (std::size_t k = 0; k < used.size(); ++k) {
      std::vector<int> columns;
      for (std::size_t j = 0; j < customers; ++j) columns.push_back(static_cast<int>(k * customers + j));
      const std::vector<double> ones(columns.size(), 1.0);
      lp.addRow(static_cast<int>(columns.size()), columns.data(), ones.data(), -COIN_DBL_MAX, in.cap[used[k]]);
    }
    lp.dual();
    if (lp.isProvenOptimal()) best = std::min(best, fixed + lp.objectiveValue());
  }
  return best;
}

// The instances of a run: VORLAN_FIXED_CHARGE_INSTANCES of them (8 unless
// set) from the seed VORLAN_FIXED_CHARGE_FIRST_SEED (0 unless set) on.
int envInt(const char* variable, int otherwise) {
  const char* text = std::getenv(variable);
  return text != nullptr ? std::atoi(text) : otherwise;
}

// Every claim of the fixed charge over far magnitudes holds against the
// brute force, on 1 and 4 threads, with and without the local search: a
// status OPTIMAL or FEASIBLE (every instance has a feasible open set), the
// value no lower than the optimum and, OPTIMAL, within the gap (relative
// 1e-4) of it, the bound no higher than the optimum. The margin of both
// sides is 1e-6 of the optimum (at least 1e-6) plus what the model's
// windows (2e-6 relative) let an accepted point gain, each unit at the
// dearest cost: a demand short by its window, a load of 2e-6 at a site
// without its charge, a load past its capacity by the capacity's window
// (at most the window of the whole demand). Every charge is 50 or more.
// A site's charge bought by the primal tolerance of the library's MIP (a
// binary fixed at 0 by a branch and left at 1e-7 by the simplex, which a
// big-M of 1e6 turns into a load of 0.1, a whole demand served free) is a
// whole charge under the optimum. The runs left unproven at the limit are
// printed (small demands met at least beside capacities of 1e4 to 1e7, on
// one thread without the local search, end FEASIBLE with the optimum's
// bound, the own tree's points far above it).
TEST_F(FacilityProgramOracleTest, EveryClaimOfAFixedChargeOverFarMagnitudesHolds) {
  const std::vector<Spelling> spellings = {Spelling::FixedCharge, Spelling::FixedChargeIif,
                                           Spelling::FixedChargeFlipped};
  const int count = envInt("VORLAN_FIXED_CHARGE_INSTANCES", 8);
  const int first = envInt("VORLAN_FIXED_CHARGE_FIRST_SEED", 0);
  int runs = 0;
  int proven = 0;
  for (int seed = first; seed < first + count; ++seed) {
    std::mt19937 random(20270106u + static_cast<unsigned>(seed));
    const WideInstance in = drawWide(random);
    const double optimum = wideBruteForce(in);
    ASSERT_TRUE(std::isfinite(optimum)) << wideText(in, Spelling::FixedCharge);
    double dearest = 0.0;
    double total = 0.0;
    double window = 0.0;
    for (const double dj : in.d) {
      total += dj;
      window += 2e-6 * std::max(1.0, dj);
    }
    for (std::size_t i = 0; i < in.cap.size(); ++i) {
      for (const double cij : in.c[i]) dearest = std::max(dearest, cij);
      window += 2e-6 + 2e-6 * std::min(std::max(1.0, in.cap[i]), total);
    }
    const double margin = 1e-6 * std::max(1.0, std::fabs(optimum)) + dearest * window;
    for (const Spelling s : spellings) {
      const fs::path path = writeFile("facility.vnm", wideProgram(in, s));
      for (const int threads : {1, 4}) {
        for (const bool localSearch : {true, false}) {
          SCOPED_TRACE(::testing::Message() << "seed " << seed << ", " << wideText(in, s) << ", optimum " << optimum
                                            << ", " << threads << " threads"
                                            << (localSearch ? "" : ", no local search"));
          const std::string output = run(path, threads, localSearch, 20);
          const Printed printed = parse(output);
          ++runs;
          ASSERT_TRUE(printed.status == "OPTIMAL" || printed.status == "FEASIBLE") << output;
          EXPECT_GE(printed.value, optimum - margin) << output;
          EXPECT_LE(printed.bound, optimum + margin) << output;
          if (printed.status == "OPTIMAL") {
            ++proven;
            EXPECT_LE(printed.value, optimum + 1e-4 * std::max(1.0, std::fabs(optimum)) + margin) << output;
          } else {
            std::printf("unproven: seed %d, %s, %d threads%s: %s %.17g %.17g, optimum %.17g\n", seed,
                        wideText(in, s).c_str(), threads, localSearch ? "" : ", no local search",
                        printed.status.c_str(), printed.value, printed.bound, optimum);
          }
        }
      }
    }
  }
  std::printf("fixed charge over far magnitudes: %d runs, %d proven\n", runs, proven);
  EXPECT_GT(runs, 0);
}

// The fixed charge f (load > 0) of the ordinary models bench's
// facilityvnm_11 (21 sites, 104 customers), where every pattern of
// the zero propagation fails: its first run spends the work budget
// (ZeroPropagation::kPatternWorkBudget), and the second, after the probing
// presolve on much the same domain, only what the first left, which is
// its first pattern. Each run spending a budget of its own took 0.8 s more
// of the 1.9 s the bench's model took on one thread beside the local
// search, where the library's MIP proved in 0.15 s what CBC proved in 0.1.
TEST_F(FacilityProgramOracleTest, TheZeroPropagationsRunsShareOneBudget) {
  std::mt19937 random(4242 + 11);
  const Instance in = drawAsTheBench(random);
  ASSERT_EQ(in.cap.size(), 21u);
  ASSERT_EQ(in.d.size(), 104u);
  const fs::path path = writeFile("facility.vnm", program(in, Spelling::FixedCharge));
  ZeroPropagationCounts counts;
  const std::string output = run(path, 1, false, kProofAllowance, &counts);
  EXPECT_EQ(parse(output).status, "OPTIMAL") << output;
  // Every pattern failed, the first run's past the budget.
  EXPECT_FALSE(std::isfinite(counts.value));
  EXPECT_GE(counts.runs, 1);
  const auto budget = static_cast<long long>(ZeroPropagation::kPatternWorkBudget);
  EXPECT_GT(counts.ticks, budget);
  EXPECT_LT(counts.ticks, 2 * budget);
}

struct CitedProgram {
  const char* file;
  double optimum;
};

TEST_F(FacilityProgramOracleTest, TheFamilysLargerProgramsEndOptimal) {
  if (std::string(VORLAN_FACILITY_DATA_DIR).empty()) GTEST_SKIP() << "no facility data folder";
  const std::vector<CitedProgram> programs = {{"facility_abs_20x50.vnm", 6621.0},
                                              {"facility_iif_memory.vnm", 5099.0},
                                              {"facility_handling_25x72.vnm", 14423.0},
                                              {"facility_spread_35x117.vnm", 188196.5},
                                              {"facility_spread_25x60.vnm", 6657.0}};
  for (const CitedProgram& p : programs) {
    const fs::path path = fs::path(VORLAN_FACILITY_DATA_DIR) / p.file;
    for (const int threads : {1, 4}) {
      for (const bool localSearch : {true, false}) {
        SCOPED_TRACE(::testing::Message() << p.file << ", " << threads << " threads"
                                          << (localSearch ? "" : ", no local search"));
        const std::string output = run(path, threads, localSearch);
        expectProvenOptimum(parse(output), p.optimum, output);
      }
    }
  }
}

// The fixed charge f (load > 0) beside integer trucks (25 x 50): the
// engine's corners sat just past the rows the model accepts (2.000004e-6 at
// an empty site, 240.00048 under a capacity of 240) and were rejected; moved
// to the vertex of their integers and comparisons fixed, they are accepted
// and the library's MIP proves the optimum, its integrality tolerance
// lowered under the comparison's band over the big-M 240 (at 1e-6 the
// binary let 2.4e-4 through, and the model was left to the own tree).
TEST_F(FacilityProgramOracleTest, TheFixedChargeWithTrucksEndsOptimal) {
  if (std::string(VORLAN_FACILITY_DATA_DIR).empty()) GTEST_SKIP() << "no facility data folder";
  const fs::path path = fs::path(VORLAN_FACILITY_DATA_DIR) / "facility_fixed_charge_25x50.vnm";
  const std::vector<std::pair<int, bool>> runs = {{1, true}, {1, false}, {4, false}, {4, true}};
  for (const auto& [threads, localSearch] : runs) {
    SCOPED_TRACE(::testing::Message() << threads << " threads" << (localSearch ? "" : ", no local search"));
    const std::string output = run(path, threads, localSearch);
    expectProvenOptimum(parse(output), 7365.0, output);
  }
}

}  // namespace facility_program_oracle_test
}  // namespace vorlan::test
