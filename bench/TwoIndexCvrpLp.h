// The two-index edge formulation of a symmetric CVRP written as an LP file
// (CPLEX LP format, which the CBC command line reads), and a runner of
// `cbc` on it, for comparing the routing engine with a general MIP solver
// and for checking known optima.
//
// Vertex 0 is the depot, customer i is vertex i + 1. An edge variable
// x_a_b (a < b) counts the times a route uses the edge: 0 or 1 between two
// customers, 0, 1 or 2 between the depot and a customer (2: a route of that
// customer alone). Every customer has degree 2. The routes written through
// the C interface may leave trucks unused (an empty list costs nothing),
// so the depot's degree is at most 2 K for K trucks rather than exactly
// 2 K. For every nonempty customer subset S the rounded capacity row
// x(delta(S)) >= 2 max(1, ceil(d(S) / Q)) holds; with it every subtour is
// cut, and with integral x the edges form at most K routes within the
// capacity, so the MIP optimum is the CVRP optimum. The rows are
// enumerated, 2^n - 1 of them: the writer refuses more than 20 customers.
//
// `cbc` runs as a child process with a fixed argument vector (no shell);
// the file and the log are paths the caller owns, in a folder of its own.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "routing/CvrpInstances.h"
#include "routing/vrp/VrpInstances.h"

extern char** environ;

namespace vorlan {
namespace two_index_cvrp_lp {

constexpr std::int64_t kMaxCustomers = 20;

// ceil(demand / capacity) on integers, so that a demand that is an exact
// multiple of the capacity never rounds up to one more truck.
inline std::int64_t trucksNeeded(std::int64_t demand, std::int64_t capacity) {
  return demand <= 0 ? 0 : (demand + capacity - 1) / capacity;
}

inline std::string edgeName(std::int64_t a, std::int64_t b) {
  return "x_" + std::to_string(a < b ? a : b) + "_" + std::to_string(a < b ? b : a);
}

// Throws std::invalid_argument when the instance is not a symmetric CVRP
// with depot legs, a capacity and at most kMaxCustomers customers.
inline void checkWritable(const cvrp_instances::CvrpInstance& inst) {
  if (inst.closedTour) throw std::invalid_argument("two-index LP: a closed tour is no CVRP");
  if (inst.n < 1 || inst.n > kMaxCustomers) {
    throw std::invalid_argument("two-index LP: " + std::to_string(inst.n) + " customers (1 to " +
                                std::to_string(kMaxCustomers) + " supported)");
  }
  if (inst.capacity <= 0 || inst.trucks <= 0) throw std::invalid_argument("two-index LP: no capacity or no truck");
  const auto n = static_cast<std::size_t>(inst.n);
  if (inst.demands.size() != n || inst.depotOut.size() != n || inst.depotIn.size() != n || inst.distances.size() != n) {
    throw std::invalid_argument("two-index LP: tables of the wrong size");
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (inst.depotOut[i] != inst.depotIn[i]) throw std::invalid_argument("two-index LP: asymmetric depot legs");
    if (inst.distances[i].size() != n) throw std::invalid_argument("two-index LP: distance row of the wrong size");
    for (std::size_t j = 0; j < n; ++j) {
      if (inst.distances[i][j] != inst.distances[j][i]) {
        throw std::invalid_argument("two-index LP: asymmetric distances");
      }
    }
  }
}

// A generated single-type routing instance of the routing tests (the
// oracle instances: symmetric rounded distances, one capacity, no
// surcharges) as a CVRP of integer tables.
inline cvrp_instances::CvrpInstance fromVrpInstance(const vrp_instances::VrpInstance& generated) {
  const VrpModel& m = generated.model;
  if (m.truckTypes.size() != 1 || m.capacityConstraints.size() != 1) {
    throw std::invalid_argument("two-index LP: one truck type and one capacity expected");
  }
  const auto whole = [](double v) {
    const auto r = static_cast<std::int64_t>(std::llround(v));
    if (static_cast<double>(r) != v) throw std::invalid_argument("two-index LP: a value that is no integer");
    return r;
  };
  cvrp_instances::CvrpInstance inst;
  inst.n = generated.n;
  inst.trucks = m.truckTypes[0].nbTrucks;
  inst.capacity = whole(m.truckFormats[m.truckTypes[0].formatIndex].capacities[0]);
  const auto n = static_cast<std::size_t>(generated.n);
  inst.distances.assign(n, std::vector<std::int64_t>(n, 0));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) inst.distances[i][j] = whole(generated.distances[i * n + j]);
    inst.demands.push_back(whole(m.capacityConstraints[0].demands[i]));
    inst.depotOut.push_back(whole(generated.depotOut[i]));
    inst.depotIn.push_back(whole(generated.depotIn[i]));
  }
  return inst;
}

// Writes the formulation; returns the number of rows.
inline std::int64_t writeLp(const cvrp_instances::CvrpInstance& inst, std::ostream& out) {
  checkWritable(inst);
  const std::int64_t n = inst.n;
  const auto cost = [&](std::int64_t a, std::int64_t b) {
    return a == 0 ? inst.depotOut[static_cast<std::size_t>(b - 1)]
                  : inst.distances[static_cast<std::size_t>(a - 1)][static_cast<std::size_t>(b - 1)];
  };
  std::vector<std::vector<std::string>> name(static_cast<std::size_t>(n + 1),
                                             std::vector<std::string>(static_cast<std::size_t>(n + 1)));
  for (std::int64_t a = 0; a <= n; ++a)
    for (std::int64_t b = 0; b <= n; ++b)
      if (a != b) name[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] = edgeName(a, b);
  const auto edge = [&](std::int64_t a, std::int64_t b) -> const std::string& {
    return name[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)];
  };
  // Long rows go on several lines: the format allows it and readers keep
  // their line buffers small.
  std::int64_t onLine = 0;
  const auto term = [&](const std::string& text) {
    out << text;
    if (++onLine % 12 == 0) out << "\n ";
  };

  out << "\\ Two-index CVRP: " << n << " customers, " << inst.trucks << " trucks, capacity " << inst.capacity << "\n";
  out << "Minimize\n obj:";
  onLine = 0;
  bool first = true;
  for (std::int64_t a = 0; a <= n; ++a)
    for (std::int64_t b = a + 1; b <= n; ++b) {
      term((first ? " " : " + ") + std::to_string(cost(a, b)) + " " + edge(a, b));
      first = false;
    }
  out << "\nSubject To\n";
  std::int64_t rows = 0;
  for (std::int64_t v = 0; v <= n; ++v) {
    out << " degree_" << v << ":";
    onLine = 0;
    first = true;
    for (std::int64_t w = 0; w <= n; ++w) {
      if (w == v) continue;
      term((first ? " " : " + ") + edge(v, w));
      first = false;
    }
    if (v == 0) {
      out << " <= " << 2 * inst.trucks << "\n";
    } else {
      out << " = 2\n";
    }
    ++rows;
  }
  const std::uint32_t full = (1u << static_cast<std::uint32_t>(n)) - 1;
  for (std::uint32_t s = 1; s <= full; ++s) {
    std::int64_t demand = 0;
    for (std::int64_t j = 0; j < n; ++j)
      if (s & (1u << j)) demand += inst.demands[static_cast<std::size_t>(j)];
    const std::int64_t need = std::max<std::int64_t>(1, trucksNeeded(demand, inst.capacity));
    out << " capacity_" << s << ":";
    onLine = 0;
    first = true;
    for (std::int64_t a = 1; a <= n; ++a) {
      if (!(s & (1u << (a - 1)))) continue;
      for (std::int64_t b = 0; b <= n; ++b) {
        if (b == a || (b > 0 && (s & (1u << (b - 1))))) continue;
        term((first ? " " : " + ") + edge(a, b));
        first = false;
      }
    }
    out << " >= " << 2 * need << "\n";
    ++rows;
  }
  out << "Bounds\n";
  for (std::int64_t a = 0; a <= n; ++a)
    for (std::int64_t b = a + 1; b <= n; ++b)
      out << " 0 <= " << edge(a, b) << " <= " << (a == 0 ? 2 : 1) << "\n";
  out << "Generals\n";
  for (std::int64_t a = 0; a <= n; ++a)
    for (std::int64_t b = a + 1; b <= n; ++b) out << " " << edge(a, b) << "\n";
  out << "End\n";
  return rows;
}

inline std::int64_t writeLpFile(const cvrp_instances::CvrpInstance& inst, const std::filesystem::path& path) {
  std::ofstream out(path);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  const std::int64_t rows = writeLp(inst, out);
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
  return rows;
}

// A folder of our own under the system's temporary folder, removed with
// its files when the object goes.
class ScratchFolder {
public:
  explicit ScratchFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a folder like " + pattern);
    path_ = pattern;
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    if (keep_) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  void keep() { keep_ = true; }

private:
  std::filesystem::path path_;
  bool keep_ = false;
};

// True when an executable `cbc` is on the PATH.
inline bool cbcAvailable() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::stringstream folders(path);
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (folder.empty()) continue;
    const std::filesystem::path candidate = std::filesystem::path(folder) / "cbc";
    if (access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate)) return true;
  }
  return false;
}

struct CbcResult {
  bool ran = false;        // the program started and exited
  bool optimal = false;    // "Result - Optimal solution found"
  bool stopped = false;    // ended on its time limit
  bool infeasible = false;
  bool hasSolution = false;
  double objective = 0;          // the best integer solution's cost
  bool hasBound = false;
  double bound = 0;              // the proven lower bound (the objective when optimal)
  bool hasRootBound = false;
  double rootBound = 0;          // the linear relaxation at the root, before cuts
  double cbcSeconds = -1;        // wall seconds CBC reports
  double wallSeconds = 0;        // measured around the child
  std::string failure;           // why it did not run, or empty
};

// Reads what CBC's command line printed.
inline CbcResult parseCbcLog(const std::string& text) {
  CbcResult r;
  r.ran = true;
  std::smatch m;
  r.optimal = text.find("Result - Optimal solution found") != std::string::npos;
  r.stopped = text.find("Result - Stopped on time") != std::string::npos;
  r.infeasible = text.find("Result - Problem proven infeasible") != std::string::npos;
  if (std::regex_search(text, m, std::regex(R"(\nObjective value:\s+(-?[0-9.eE+-]+))"))) {
    r.objective = std::stod(m[1]);
    // Without an integer solution CBC prints its infinity, 1e+50.
    r.hasSolution = !r.infeasible && r.objective < 1e49 && text.find("No feasible solution found") == std::string::npos;
  }
  if (std::regex_search(text, m, std::regex(R"(\nLower bound:\s+(-?[0-9.eE+-]+))"))) {
    r.hasBound = true;
    r.bound = std::stod(m[1]);
  } else if (r.optimal && r.hasSolution) {
    r.hasBound = true;
    r.bound = r.objective;
  }
  if (std::regex_search(text, m, std::regex(R"(Continuous objective value is\s+(-?[0-9.eE+-]+))"))) {
    r.hasRootBound = true;
    r.rootBound = std::stod(m[1]);
  }
  const std::regex total(R"(Total time \(CPU seconds\):\s+[0-9.eE+-]+\s+\(Wallclock seconds\):\s+([0-9.eE+-]+))");
  if (std::regex_search(text, m, total)) {
    r.cbcSeconds = std::stod(m[1]);
  }
  return r;
}

// Settings of the command line beyond the time limit: CBC's defaults, or
// its primal heuristics off (a test that only wants the proof).
enum class CbcSettings { defaults, noHeuristics };

// Runs `cbc <lp> sec <limit> timeMode elapsed threads 1 [heuristics off]
// solve` with its output in `logPath`, and reads the log.
inline CbcResult runCbc(const std::filesystem::path& lpPath, const std::filesystem::path& logPath,
                        int timeLimitSeconds, CbcSettings settings = CbcSettings::defaults) {
  std::vector<std::string> argv = {"cbc",     lpPath.string(), "sec", std::to_string(timeLimitSeconds), "timeMode",
                                   "elapsed", "threads",       "1"};
  if (settings == CbcSettings::noHeuristics) {
    argv.push_back("heuristics");
    argv.push_back("off");
  }
  argv.push_back("solve");
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const auto begin = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  CbcResult failed;
  if (spawned != 0) {
    failed.failure = "cbc did not start";
    return failed;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 127) {
    failed.failure = "cbc did not exit normally";
    return failed;
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  std::ifstream in(logPath);
  std::stringstream text;
  text << in.rdbuf();
  CbcResult r = parseCbcLog("\n" + text.str());
  r.wallSeconds = wall;
  return r;
}

}  // namespace two_index_cvrp_lp
}  // namespace vorlan
