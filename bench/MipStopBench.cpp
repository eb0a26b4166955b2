// How soon the LP/MIP facade answers a stop and its time limit, and what
// the polling costs it on models it proves. A plain program printing two
// tables.
//
// (1) Delays to the return of MipSolver::Optimize on dense max-cuts of 24
//     and 80 booleans (every pair a term; linearised, y_ij <= x_i + x_j,
//     y_ij <= 2 - x_i - x_j, maximise sum w_ij y_ij, weights in 1..100 from
//     a fixed seed), each 20 times: from interrupt(), called by another
//     thread at a moment that varies between runs (0.2 s to 1.15 s after
//     the start), and from a time limit that varies the same way. Median
//     and worst delay in milliseconds, and over all runs the longest wall
//     time from the call to the first tick and between two ticks.
// (2) Time to proven optimality, through the facade and through the `cbc`
//     command line (from the path, as a child process, on the facade's own
//     MPS dump of the model, reading the file included), on
//       lotsizing  12 periods x 3 items, one shared capacity per period,
//                  setups, holding costs (seed 4411);
//       setcover   500 sets over 400 elements, costs in 1..100, each set
//                  covering each element with probability 1/25, at least
//                  two sets per element (the recipe of rules_quality);
//       mkp100_5   100 items under 5 capacity rows (the recipe and seed of
//                  minlp_knapsack_bench).
//     Both get a time limit (60 s by default). The facade's time includes
//     the transfer of the model, not its building.
//
// Usage: mip_stop_bench [seconds]. The MPS files go to a fresh folder under
// the temporary directory.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "algorithms/mipsolver/MipSolverCallback.h"

namespace mip_stop_bench {

using Clock = std::chrono::steady_clock;
using vorlan::mipsolver::BoundKind;
using vorlan::mipsolver::Integrality;
using vorlan::mipsolver::MipSolver;
using vorlan::mipsolver::MipSolverException;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kRuns = 20;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A draw in [low, high] by reduction of the twister's output (the same
// numbers under every standard library).
std::int64_t draw(std::mt19937& random, std::int64_t low, std::int64_t high) {
  return low + static_cast<std::int64_t>(random() % static_cast<std::uint32_t>(high - low + 1));
}

std::int32_t addColumn(MipSolver& solver, double lower, double upper, double cost, bool integer) {
  const std::int32_t j = solver.variableCount();
  solver.addVariables(1);
  solver.setVariableKind(j, upper == kInf ? BoundKind::Lower : BoundKind::Ranged);
  solver.setVariableLower(j, lower);
  if (upper != kInf) solver.setVariableUpper(j, upper);
  solver.setObjectiveCoefficient(j, cost);
  if (integer) solver.setVariableIntegrality(j, Integrality::Integer);
  return j;
}

void addRow(MipSolver& solver, const std::vector<std::int32_t>& columns, const std::vector<double>& values,
            BoundKind kind, double lower, double upper) {
  solver.addConstraint(static_cast<std::int32_t>(columns.size()), columns.data(), values.data(), kind, lower, upper);
}

void buildMaxCut(MipSolver& solver, int n) {
  std::mt19937 random(20261231u + static_cast<std::uint32_t>(n));
  std::vector<std::int32_t> x;
  for (int i = 0; i < n; ++i) x.push_back(addColumn(solver, 0.0, 1.0, 0.0, true));
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      const std::int32_t y = addColumn(solver, 0.0, 1.0, static_cast<double>(draw(random, 1, 100)), false);
      addRow(solver, {y, x[i], x[j]}, {1.0, -1.0, -1.0}, BoundKind::Upper, -kInf, 0.0);
      addRow(solver, {y, x[i], x[j]}, {1.0, 1.0, 1.0}, BoundKind::Upper, -kInf, 2.0);
    }
  }
  solver.setMaximize(true);
}

// Multi-item lot sizing: inventory balance s_{i,t-1} + x_it - s_it = d_it,
// production only under a setup (x_it <= M_it y_it, M_it the demand left
// until the horizon), a shared capacity per period; minimise setup and
// holding costs.
void buildLotSizing(MipSolver& solver) {
  constexpr int kPeriods = 12;
  constexpr int kItems = 3;
  std::mt19937 random(4411u);
  std::vector<std::vector<double>> demand(kItems, std::vector<double>(kPeriods));
  double total = 0.0;
  for (auto& row : demand) {
    for (double& d : row) total += d = static_cast<double>(draw(random, 20, 100));
  }
  const double capacity = std::round(1.4 * total / kPeriods);
  std::vector<std::vector<std::int32_t>> x(kItems), s(kItems), y(kItems);
  for (int i = 0; i < kItems; ++i) {
    const double setup = static_cast<double>(draw(random, 200, 600));
    const double holding = static_cast<double>(draw(random, 1, 5));
    double left = 0.0;
    for (int t = 0; t < kPeriods; ++t) left += demand[i][t];
    for (int t = 0; t < kPeriods; ++t) {
      x[i].push_back(addColumn(solver, 0.0, kInf, 0.0, false));
      s[i].push_back(addColumn(solver, 0.0, kInf, holding, false));
      y[i].push_back(addColumn(solver, 0.0, 1.0, setup, true));
      if (t == 0) {
        addRow(solver, {x[i][t], s[i][t]}, {1.0, -1.0}, BoundKind::Fixed, demand[i][t], demand[i][t]);
      } else {
        addRow(solver, {s[i][t - 1], x[i][t], s[i][t]}, {1.0, 1.0, -1.0}, BoundKind::Fixed, demand[i][t],
               demand[i][t]);
      }
      addRow(solver, {x[i][t], y[i][t]}, {1.0, -std::min(left, capacity)}, BoundKind::Upper, -kInf, 0.0);
      left -= demand[i][t];
    }
  }
  for (int t = 0; t < kPeriods; ++t) {
    std::vector<std::int32_t> columns;
    for (int i = 0; i < kItems; ++i) columns.push_back(x[i][t]);
    addRow(solver, columns, std::vector<double>(kItems, 1.0), BoundKind::Upper, -kInf, capacity);
  }
}

void buildSetCover(MipSolver& solver) {
  constexpr int kSets = 500;
  constexpr int kElements = 400;
  std::mt19937 random(7351u);
  std::vector<std::vector<std::int32_t>> rows(kElements);
  for (int j = 0; j < kSets; ++j) {
    for (int e = 0; e < kElements; ++e) {
      if (draw(random, 0, 24) == 0) rows[e].push_back(j);
    }
  }
  for (auto& row : rows) {
    while (row.size() < 2) {
      const auto j = static_cast<std::int32_t>(draw(random, 0, kSets - 1));
      if (std::find(row.begin(), row.end(), j) == row.end()) row.push_back(j);
    }
  }
  for (int j = 0; j < kSets; ++j) addColumn(solver, 0.0, 1.0, 0.0, true);
  for (int j = 0; j < kSets; ++j) solver.setObjectiveCoefficient(j, static_cast<double>(draw(random, 1, 100)));
  for (const auto& row : rows) addRow(solver, row, std::vector<double>(row.size(), 1.0), BoundKind::Lower, 1.0, kInf);
}

void buildMultiKnapsack(MipSolver& solver) {
  constexpr int kItems = 100;
  constexpr int kRows = 5;
  std::mt19937 random(7303u);
  std::vector<std::vector<double>> weights(kRows, std::vector<double>(kItems));
  std::vector<double> capacities;
  for (auto& row : weights) {
    std::int64_t total = 0;
    for (double& w : row) {
      const std::int64_t value = draw(random, 1, 1000);
      w = static_cast<double>(value);
      total += value;
    }
    capacities.push_back(static_cast<double>(total / 2));
  }
  std::vector<std::int32_t> items;
  for (int j = 0; j < kItems; ++j) {
    std::int64_t column = 0;
    for (int i = 0; i < kRows; ++i) column += static_cast<std::int64_t>(weights[i][j]);
    items.push_back(addColumn(solver, 0.0, 1.0, static_cast<double>(column / kRows + draw(random, 1, 500)), true));
  }
  for (int i = 0; i < kRows; ++i) addRow(solver, items, weights[i], BoundKind::Upper, -kInf, capacities[i]);
  solver.setMaximize(true);
}

// Runs Optimize; the code of its exception, 0 when it returned.
std::int32_t optimize(MipSolver& solver) {
  try {
    solver.Optimize();
  } catch (const MipSolverException& e) {
    return e.code();
  }
  return 0;
}

// The longest wall time between two ticks, and until the first one (the
// transfer of the model and CBC's set-up come before it).
class TickGaps final : public vorlan::mipsolver::MipSolverCallbackTick {
public:
  void tick(MipSolver*, std::int32_t) override {
    const auto now = Clock::now();
    const double gap = std::chrono::duration<double>(now - last_).count();
    if (first_) {
      untilFirst = gap;
      first_ = false;
    } else {
      longest = std::max(longest, gap);
    }
    last_ = now;
  }
  double longest = 0.0;
  double untilFirst = 0.0;

private:
  Clock::time_point last_ = Clock::now();
  bool first_ = true;
};

struct Delays {
  double median = 0.0;
  double worst = 0.0;
  double longestTickGap = 0.0;  // ms
  double untilFirstTick = 0.0;  // ms, the longest over the runs
  int unexpected = 0;           // runs that did not end by the stop or the limit
};

Delays summarise(std::vector<double> delays, int unexpected, const TickGaps& gaps) {
  std::sort(delays.begin(), delays.end());
  Delays d;
  d.unexpected = unexpected;
  d.longestTickGap = 1000.0 * gaps.longest;
  d.untilFirstTick = 1000.0 * gaps.untilFirst;
  if (delays.empty()) return d;
  const std::size_t n = delays.size();
  d.median = n % 2 == 1 ? delays[n / 2] : 0.5 * (delays[n / 2 - 1] + delays[n / 2]);
  d.worst = delays.back();
  return d;
}

double momentOf(int run) { return 0.2 + 0.05 * run; }

Delays stopDelays(int n) {
  std::vector<double> delays;
  int unexpected = 0;
  TickGaps all;  // the longest figures over the runs
  for (int run = 0; run < kRuns; ++run) {
    MipSolver solver;
    buildMaxCut(solver, n);
    TickGaps gaps;
    solver.addCallback(&gaps);
    std::atomic<bool> done{false};
    Clock::time_point stoppedAt{};
    const auto start = Clock::now();
    std::thread stopper([&] {
      const auto at = start + std::chrono::duration<double>(momentOf(run));
      while (!done.load() && Clock::now() < at) std::this_thread::sleep_for(std::chrono::microseconds(200));
      stoppedAt = Clock::now();
      solver.interrupt();
    });
    const std::int32_t code = optimize(solver);
    const auto returnedAt = Clock::now();
    done.store(true);
    stopper.join();
    solver.removeCallback(&gaps);
    all.longest = std::max(all.longest, gaps.longest);
    all.untilFirst = std::max(all.untilFirst, gaps.untilFirst);
    if (code != MipSolverException::kInterrupted) {
      ++unexpected;
      continue;
    }
    delays.push_back(1000.0 * std::chrono::duration<double>(returnedAt - stoppedAt).count());
  }
  return summarise(std::move(delays), unexpected, all);
}

Delays limitDelays(int n) {
  std::vector<double> delays;
  int unexpected = 0;
  TickGaps all;  // the longest figures over the runs
  for (int run = 0; run < kRuns; ++run) {
    MipSolver solver;
    buildMaxCut(solver, n);
    const double limit = momentOf(run);
    solver.setDoubleParameter(vorlan::mipsolver::kParamTimeLimit, limit);
    TickGaps gaps;
    solver.addCallback(&gaps);
    const auto start = Clock::now();
    const std::int32_t code = optimize(solver);
    const double elapsed = secondsSince(start);
    solver.removeCallback(&gaps);
    all.longest = std::max(all.longest, gaps.longest);
    all.untilFirst = std::max(all.untilFirst, gaps.untilFirst);
    if (code != MipSolverException::kTimeLimit) {
      ++unexpected;
      continue;
    }
    delays.push_back(1000.0 * (elapsed - limit));
  }
  return summarise(std::move(delays), unexpected, all);
}

struct Proof {
  double seconds = 0.0;
  std::string outcome;
  std::string objective;
};

Proof facadeProof(void (*build)(MipSolver&), double limit, const std::filesystem::path& mps) {
  MipSolver solver;
  build(solver);
  solver.writeModel(mps.string().c_str());
  solver.setDoubleParameter(vorlan::mipsolver::kParamTimeLimit, limit);
  const auto start = Clock::now();
  const std::int32_t code = optimize(solver);
  Proof p;
  p.seconds = secondsSince(start);
  p.outcome = code == 0 ? "optimal" : code == MipSolverException::kTimeLimit ? "time limit" : "code " + std::to_string(code);
  if (solver.hasObjectiveValue()) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", solver.getObjectiveValue());
    p.objective = text;
  }
  return p;
}

// The text after `label` on its line of `log`, trimmed; "" without it.
std::string afterLabel(const std::string& log, const std::string& label) {
  const std::size_t at = log.find(label);
  if (at == std::string::npos) return {};
  std::size_t from = at + label.size();
  const std::size_t end = log.find('\n', from);
  std::string text = log.substr(from, end == std::string::npos ? std::string::npos : end - from);
  const std::size_t first = text.find_first_not_of(" \t");
  const std::size_t last = text.find_last_not_of(" \t\r");
  return first == std::string::npos ? std::string{} : text.substr(first, last - first + 1);
}

// The command line takes the file's objective sense for a minimisation: a
// maximised model needs its own command.
Proof cbcProof(const std::filesystem::path& mps, double limit, bool maximize) {
  Proof p;
  if (std::system("command -v cbc >/dev/null 2>&1") != 0) {
    p.outcome = "no cbc on the path";
    return p;
  }
  const std::string command = "cbc '" + mps.string() + "'" + (maximize ? " maximize" : "") + " sec " +
                              std::to_string(limit) + " solve quit 2>&1";
  const auto start = Clock::now();
  std::string log;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) log.append(buffer, n);
    pclose(pipe);
  }
  p.seconds = secondsSince(start);
  const std::string result = afterLabel(log, "Result - ");
  p.outcome = result.empty() ? "no result line" : result;
  p.objective = afterLabel(log, "Objective value:");
  return p;
}

}  // namespace mip_stop_bench

int main(int argc, char** argv) {
  using namespace mip_stop_bench;
  const double limit = argc > 1 ? std::atof(argv[1]) : 60.0;
  std::printf("Delays to Optimize's return on dense max-cuts, %d runs each (ms)\n", kRuns);
  std::printf("%-10s %-12s %10s %10s %18s %18s %10s\n", "booleans", "ended by", "median", "worst",
              "until first tick", "longest tick gap", "not ended");
  for (const int n : {24, 80}) {
    const Delays stop = stopDelays(n);
    std::printf("%-10d %-12s %10.1f %10.1f %18.1f %18.1f %10d\n", n, "interrupt", stop.median, stop.worst,
                stop.untilFirstTick, stop.longestTickGap, stop.unexpected);
    const Delays time = limitDelays(n);
    std::printf("%-10d %-12s %10.1f %10.1f %18.1f %18.1f %10d\n", n, "time limit", time.median, time.worst,
                time.untilFirstTick, time.longestTickGap, time.unexpected);
  }

  std::error_code error;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("mip_stop_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder, error);
  std::printf("\nTime to proof, limit %.0f s (MPS files in %s)\n", limit, folder.string().c_str());
  std::printf("%-10s %-8s %10s  %-28s %s\n", "model", "solver", "seconds", "outcome", "objective");
  struct Model {
    const char* name;
    void (*build)(MipSolver&);
    bool maximize;
  };
  const Model models[] = {
      {"lotsizing", buildLotSizing, false}, {"setcover", buildSetCover, false}, {"mkp100_5", buildMultiKnapsack, true}};
  for (const Model& m : models) {
    const std::filesystem::path mps = folder / (std::string(m.name) + ".mps");
    const Proof ours = facadeProof(m.build, limit, mps);
    std::printf("%-10s %-8s %10.2f  %-28s %s\n", m.name, "facade", ours.seconds, ours.outcome.c_str(),
                ours.objective.c_str());
    const Proof theirs = cbcProof(mps, limit, m.maximize);
    std::printf("%-10s %-8s %10.2f  %-28s %s\n", m.name, "cbc", theirs.seconds, theirs.outcome.c_str(),
                theirs.objective.c_str());
  }
  return 0;
}
