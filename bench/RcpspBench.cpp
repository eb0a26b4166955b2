// Resource-constrained project scheduling solved through the C interface
// beside two peers, on generated families of 30, 60 and 120 tasks and, when
// the PSPLIB j30 files are present, on those.
//
// The generator follows the usual project generator's parameters: a
// precedence network without redundant arcs whose network complexity (arcs
// per node, the arcs from a source and to a sink included) is 1.5, 1.8 or
// 2.1; 4 renewable resources, each task using a share RF of them (0.25 to
// 1) with requests 1 to 10; durations 1 to 10; each capacity set by the
// resource strength RS (0.2 to 0.7) between the largest request and the
// peak of the earliest-start schedule. Every instance is written as a
// PSPLIB file in the temporary folder and read back from it, so that the
// same reader serves the generated and the library instances.
//
// Every solver gets the same horizon: the makespan of a serial schedule
// (latest finish first). Solvers, each for the time limit on one thread:
// - vorlan: the C interface with the default engines; a task is an
//   interval of fixed length in [0, H], a precedence end(i) <= start(j),
//   each resource's capacity and(range(0, H), t => sum(request *
//   contains(T, t)) <= C), the makespan the max of the ends. The schedule
//   it returns is checked.
// - vorlan-sched: the same model with the scheduling engine alone (the row
//   notes when the engine lifted a capacity instead of posting it).
// - gecode: Gecode through MiniZinc on bench/rcpsp.mzn (`cumulative`).
// - cbc: the CBC command line on the time-indexed MIP (a binary per task
//   and start time within its window) written as an LP file.
// It prints a line per instance and solver, then per family and solver how
// many instances got a schedule, how many were proven optimal, and over
// those with a schedule the average gap of the best makespan to the
// critical-path bound and, for the library family, to the known optima.
//
// The peers run as child processes with fixed argument vectors; their files
// go to a temporary folder, printed first. Usage:
//   ./build/bench/rcpsp_bench [--time S] [--family 30,60,120,j30] [--instances K]
//       [--only NAME] [--solvers vorlan,vorlan-sched,gecode,cbc] [--psplib DIR]
//       [--strength RS]
// (`--strength` gives every generated instance that resource strength, 0
// for resource-tight families whose capacities are the largest requests;
// defaults: 10 s, every family, 4 instances per family, every solver;
// the library files are looked for under /work/shared/data). A short run:
//   ./build/bench/rcpsp_bench --family 30 --time 2

#include <algorithm>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <numeric>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "PeerProcess.h"
#include "vorlan/vorlan.h"

namespace rcpsp_bench {

constexpr int kResources = 4;
constexpr std::size_t kMaxJobs = 128;

// A project without its dummy source and sink: durations, requests
// [resource][task], capacities and the successors of each task.
struct Project {
  std::string name;
  std::string family;
  std::vector<std::int64_t> durations;
  std::vector<std::vector<std::int64_t>> requests;
  std::vector<std::int64_t> capacities;
  std::vector<std::vector<int>> successors;
  std::string parameters;
  std::int64_t optimum = -1;

  int size() const { return static_cast<int>(durations.size()); }
};

// --- bounds and the serial schedule ----------------------------------------------

// Earliest starts under the precedences alone (tasks are numbered in a
// topological order, as the files number them).
std::vector<std::int64_t> earliestStarts(const Project& p) {
  std::vector<std::int64_t> es(static_cast<std::size_t>(p.size()), 0);
  for (int j = 0; j < p.size(); ++j) {
    for (const int s : p.successors[j]) {
      es[s] = std::max(es[s], es[j] + p.durations[j]);
    }
  }
  return es;
}

std::int64_t criticalPath(const Project& p) {
  const std::vector<std::int64_t> es = earliestStarts(p);
  std::int64_t cp = 0;
  for (int j = 0; j < p.size(); ++j) cp = std::max(cp, es[j] + p.durations[j]);
  return cp;
}

// Latest starts for a horizon h under the precedences alone.
std::vector<std::int64_t> latestStarts(const Project& p, std::int64_t h) {
  std::vector<std::int64_t> ls(static_cast<std::size_t>(p.size()), 0);
  for (int j = p.size() - 1; j >= 0; --j) {
    std::int64_t finish = h;
    for (const int s : p.successors[j]) finish = std::min(finish, ls[s]);
    ls[j] = finish - p.durations[j];
  }
  return ls;
}

// The load of every resource at every time of a schedule being built.
class Loads {
 public:
  Loads(const Project& p, std::int64_t horizon)
      : p_(p), load_(p.capacities.size(), std::vector<std::int64_t>(static_cast<std::size_t>(horizon), 0)) {}
  bool fits(int j, std::int64_t s) const {
    for (std::size_t r = 0; r < load_.size(); ++r) {
      const std::int64_t q = p_.requests[r][j];
      if (q == 0) continue;
      for (std::int64_t t = s; t < s + p_.durations[j]; ++t) {
        if (t >= static_cast<std::int64_t>(load_[r].size()) || load_[r][t] + q > p_.capacities[r]) return false;
      }
    }
    return true;
  }
  void add(int j, std::int64_t s) {
    for (std::size_t r = 0; r < load_.size(); ++r) {
      for (std::int64_t t = s; t < s + p_.durations[j]; ++t) {
        load_[r][t] += p_.requests[r][j];
      }
    }
  }

 private:
  const Project& p_;
  std::vector<std::vector<std::int64_t>> load_;
};

// The serial schedule generation with the latest-finish-time rule: each
// eligible task (all predecessors scheduled) of least latest finish goes
// to its earliest resource-feasible start. Its makespan.
std::int64_t serialSchedule(const Project& p) {
  const auto n = static_cast<std::size_t>(p.size());
  const std::int64_t total = std::accumulate(p.durations.begin(), p.durations.end(), std::int64_t{0});
  const std::vector<std::int64_t> ls = latestStarts(p, total);
  std::vector<int> waiting(n, 0);
  for (const auto& succ : p.successors) {
    for (const int s : succ) ++waiting[s];
  }
  std::vector<std::int64_t> ready(n, 0);
  std::vector<bool> done(n, false);
  Loads loads(p, total + 1);
  std::int64_t makespan = 0;
  for (std::size_t step = 0; step < n; ++step) {
    int pick = -1;
    for (std::size_t j = 0; j < n; ++j) {
      if (done[j] || waiting[j] != 0) continue;
      if (pick < 0 || ls[j] + p.durations[j] < ls[pick] + p.durations[pick]) {
        pick = static_cast<int>(j);
      }
    }
    const auto j = static_cast<std::size_t>(pick);
    std::int64_t s = ready[j];
    while (!loads.fits(pick, s)) ++s;
    loads.add(pick, s);
    done[j] = true;
    makespan = std::max(makespan, s + p.durations[j]);
    for (const int t : p.successors[j]) {
      --waiting[t];
      ready[t] = std::max(ready[t], s + p.durations[j]);
    }
  }
  return makespan;
}

// What a schedule breaks: the horizon, a precedence, a capacity.
std::string violation(const Project& p, const std::vector<std::int64_t>& starts, std::int64_t horizon) {
  for (int j = 0; j < p.size(); ++j) {
    const std::int64_t s = starts[j];
    if (s < 0 || s + p.durations[j] > horizon) return "task " + std::to_string(j + 1) + " outside the horizon";
    for (const int k : p.successors[j]) {
      if (s + p.durations[j] > starts[k]) {
        return "precedence " + std::to_string(j + 1) + " < " + std::to_string(k + 1);
      }
    }
  }
  for (std::size_t r = 0; r < p.capacities.size(); ++r) {
    for (std::int64_t t = 0; t < horizon; ++t) {
      std::int64_t load = 0;
      for (int j = 0; j < p.size(); ++j) {
        const std::int64_t s = starts[j];
        if (s <= t && t < s + p.durations[j]) load += p.requests[r][j];
      }
      if (load > p.capacities[r])
        return "resource " + std::to_string(r + 1) + " over its capacity at " + std::to_string(t);
    }
  }
  return "";
}

// --- the generator ------------------------------------------------------------------

struct Parameters {
  double nc, rf, rs;
};

// The parameter combination of instance k of a family: every pair of a
// resource factor and a resource strength once in twelve instances, the
// network complexities in turn, the scarcest resources among the first.
Parameters parametersOf(int k) {
  static const Parameters kTable[] = {{1.5, 1.00, 0.2}, {1.8, 0.50, 0.2}, {2.1, 0.75, 0.5}, {1.5, 0.25, 0.7},
                                      {1.8, 1.00, 0.5}, {2.1, 0.25, 0.2}, {1.5, 0.75, 0.2}, {1.8, 0.75, 0.7},
                                      {2.1, 0.50, 0.5}, {1.5, 0.50, 0.7}, {1.8, 0.25, 0.5}, {2.1, 1.00, 0.7}};
  return kTable[static_cast<std::size_t>(k) % std::size(kTable)];
}

// Arcs i -> j (i < j) without redundancy: an arc is refused when j is
// already reached from i, or when it would make an existing arc a -> b
// redundant (a reaches i and j reaches b).
class Network {
 public:
  explicit Network(int n)
      : n_(n),
        reach_(static_cast<std::size_t>(n)),
        succ_(static_cast<std::size_t>(n)),
        pred_(static_cast<std::size_t>(n)) {
    for (int i = 0; i < n; ++i) reach_[i].set(static_cast<std::size_t>(i));
  }
  bool tryAdd(int i, int j) {
    if (reach_[i].test(static_cast<std::size_t>(j))) return false;
    for (int a = 0; a < n_; ++a) {
      if (!reach_[a].test(static_cast<std::size_t>(i))) continue;
      for (const int b : succ_[a]) {
        if (reach_[j].test(static_cast<std::size_t>(b))) return false;
      }
    }
    succ_[i].push_back(j);
    pred_[j].push_back(i);
    for (int a = 0; a < n_; ++a) {
      if (reach_[a].test(static_cast<std::size_t>(i))) reach_[a] |= reach_[j];
    }
    ++arcs_;
    return true;
  }
  // Arcs between tasks plus one from the source per task without a
  // predecessor and one to the sink per task without a successor.
  int countedArcs() const {
    int count = arcs_;
    for (int j = 0; j < n_; ++j) {
      if (pred_[j].empty()) ++count;
      if (succ_[j].empty()) ++count;
    }
    return count;
  }
  bool hasSuccessor(int i) const { return !succ_[i].empty(); }
  const std::vector<std::vector<int>>& successors() const { return succ_; }

 private:
  int n_;
  int arcs_ = 0;
  std::vector<std::bitset<kMaxJobs>> reach_;
  std::vector<std::vector<int>> succ_;
  std::vector<std::vector<int>> pred_;
};

// At most 3 tasks start without a predecessor and 3 end without a
// successor; every other task gets a predecessor and a successor, then
// random arcs raise the complexity to nc.
std::vector<std::vector<int>> randomNetwork(int n, double nc, std::mt19937& rng) {
  Network net(n);
  const int ends = 3;
  const auto below = [&rng](int k) { return static_cast<int>(rng() % static_cast<std::uint32_t>(k)); };
  for (int j = ends; j < n; ++j) (void)net.tryAdd(below(j), j);
  for (int i = 0; i < n - ends; ++i) {
    for (int attempt = 0; attempt < 50 && !net.hasSuccessor(i); ++attempt) {
      const int j = std::max(i + 1, ends) + below(n - std::max(i + 1, ends));
      (void)net.tryAdd(i, j);
    }
  }
  const int target = static_cast<int>(nc * (n + 2) + 0.5);
  for (int attempt = 0; attempt < 200 * n && net.countedArcs() < target; ++attempt) {
    const int i = below(n - 1);
    const int j = i + 1 + below(n - 1 - i);
    (void)net.tryAdd(i, j);
  }
  return net.successors();
}

// A strength `rs` of 0 or more replaces the family's (the capacities near
// the largest request at 0).
Project generate(int n, int k, std::uint32_t seed, double rs) {
  std::mt19937 rng(seed);
  const auto draw = [&rng](std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(rng() % static_cast<std::uint32_t>(hi - lo + 1));
  };
  Parameters par = parametersOf(k);
  if (rs >= 0) par.rs = rs;
  Project p;
  p.successors = randomNetwork(n, par.nc, rng);
  p.requests.assign(kResources, std::vector<std::int64_t>(static_cast<std::size_t>(n), 0));
  const int used = static_cast<int>(par.rf * kResources + 0.5);
  std::vector<int> order(kResources);
  std::iota(order.begin(), order.end(), 0);
  for (int j = 0; j < n; ++j) {
    p.durations.push_back(draw(1, 10));
    std::shuffle(order.begin(), order.end(), rng);
    for (int u = 0; u < used; ++u) p.requests[order[static_cast<std::size_t>(u)]][j] = draw(1, 10);
  }
  // Capacity between the largest request (RS 0) and the peak of the
  // earliest-start schedule (RS 1).
  const std::vector<std::int64_t> es = earliestStarts(p);
  for (int r = 0; r < kResources; ++r) {
    const auto& q = p.requests[r];
    const std::int64_t kMin = *std::max_element(q.begin(), q.end());
    std::map<std::int64_t, std::int64_t> delta;
    for (int j = 0; j < n; ++j) {
      delta[es[j]] += q[j];
      delta[es[j] + p.durations[j]] -= q[j];
    }
    std::int64_t level = 0;
    std::int64_t kMax = 0;
    for (const auto& [t, d] : delta) kMax = std::max(kMax, level += d);
    p.capacities.push_back(kMin + static_cast<std::int64_t>(par.rs * static_cast<double>(kMax - kMin) + 0.5));
  }
  char text[64];
  std::snprintf(text, sizeof text, "NC %.1f RF %.2f RS %.1f", par.nc, par.rf, par.rs);
  p.parameters = text;
  return p;
}

// --- PSPLIB files -------------------------------------------------------------------

// The single-mode PSPLIB layout, with the dummy source (job 1) and sink
// (job n + 2) of duration 0.
void writeSm(const Project& p, const std::filesystem::path& path) {
  std::ofstream out(path);
  const int n = p.size();
  out << "************************************************************************\n";
  out << "file with basedata            : " << p.name << ".bas\n";
  out << "************************************************************************\n";
  out << "projects                      :  1\n";
  out << "jobs (incl. supersource/sink ):  " << n + 2 << "\n";
  out << "horizon                       :  " << std::accumulate(p.durations.begin(), p.durations.end(), std::int64_t{0})
      << "\n";
  out << "RESOURCES\n  - renewable                 :  " << p.capacities.size() << "   R\n";
  out << "  - nonrenewable              :  0   N\n  - doubly constrained        :  0   D\n";
  out << "************************************************************************\n";
  out << "PRECEDENCE RELATIONS:\njobnr.    #modes  #successors   successors\n";
  std::vector<bool> hasPred(static_cast<std::size_t>(n), false);
  for (const auto& succ : p.successors) {
    for (const int s : succ) hasPred[s] = true;
  }
  std::vector<int> first;
  for (int j = 0; j < n; ++j) {
    if (!hasPred[j]) first.push_back(j + 2);
  }
  const auto line = [&out](int job, const std::vector<int>& succ) {
    out << "   " << job << "        1          " << succ.size();
    for (const int s : succ) out << "   " << s;
    out << "\n";
  };
  line(1, first);
  for (int j = 0; j < n; ++j) {
    std::vector<int> succ;
    for (const int s : p.successors[j]) succ.push_back(s + 2);
    if (succ.empty()) succ.push_back(n + 2);
    line(j + 2, succ);
  }
  line(n + 2, {});
  out << "************************************************************************\n";
  out << "REQUESTS/DURATIONS:\njobnr. mode duration";
  for (std::size_t r = 0; r < p.capacities.size(); ++r) out << "  R " << r + 1;
  out << "\n------------------------------------------------------------------------\n";
  const auto request = [&](int job, std::int64_t d, int j) {
    out << "  " << job << "      1     " << d;
    for (std::size_t r = 0; r < p.capacities.size(); ++r) out << "    " << (j < 0 ? 0 : p.requests[r][j]);
    out << "\n";
  };
  request(1, 0, -1);
  for (int j = 0; j < n; ++j) request(j + 2, p.durations[j], j);
  request(n + 2, 0, -1);
  out << "************************************************************************\n";
  out << "RESOURCEAVAILABILITIES:\n";
  for (std::size_t r = 0; r < p.capacities.size(); ++r) out << "  R " << r + 1;
  out << "\n";
  for (const std::int64_t c : p.capacities) out << "   " << c;
  out << "\n************************************************************************\n";
}

// The integers of a line.
std::vector<std::int64_t> numbers(const std::string& line) {
  std::vector<std::int64_t> out;
  std::istringstream in(line);
  std::string word;
  while (in >> word) {
    char* end = nullptr;
    const long long v = std::strtoll(word.c_str(), &end, 10);
    if (end != word.c_str() && *end == '\0') out.push_back(v);
  }
  return out;
}

// Reads a single-mode PSPLIB file; the dummy source and sink are dropped.
// Throws std::runtime_error on a layout it does not know.
Project readSm(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  Project p;
  p.name = path.stem().string();
  int jobs = 0;
  int resources = 0;
  std::vector<std::vector<int>> succ;
  std::vector<std::int64_t> dur;
  std::vector<std::vector<std::int64_t>> req;
  std::string line;
  enum class Section { none, precedences, requests, availabilities } section = Section::none;
  while (std::getline(in, line)) {
    if (line.rfind("jobs (incl.", 0) == 0) jobs = static_cast<int>(numbers(line.substr(line.find(':') + 1)).at(0));
    if (line.find("- renewable") != std::string::npos)
      resources = static_cast<int>(numbers(line.substr(line.find(':') + 1)).at(0));
    if (line.rfind("PRECEDENCE RELATIONS", 0) == 0)
      section = Section::precedences;
    else if (line.rfind("REQUESTS/DURATIONS", 0) == 0)
      section = Section::requests;
    else if (line.rfind("RESOURCEAVAILABILITIES", 0) == 0)
      section = Section::availabilities;
    else if (line.rfind("****", 0) == 0)
      section = Section::none;
    const std::vector<std::int64_t> v = numbers(line);
    if (v.empty()) continue;
    if (section == Section::precedences && v.size() >= 3) {
      std::vector<int> s;
      for (std::size_t k = 3; k < v.size(); ++k) s.push_back(static_cast<int>(v[k]) - 1);
      succ.push_back(s);
    } else if (section == Section::requests && v.size() == static_cast<std::size_t>(3 + resources)) {
      dur.push_back(v[2]);
      req.emplace_back(v.begin() + 3, v.end());
    } else if (section == Section::availabilities && v.size() == static_cast<std::size_t>(resources)) {
      p.capacities = v;
    }
  }
  if (jobs < 3 || static_cast<int>(succ.size()) != jobs || static_cast<int>(dur.size()) != jobs ||
      static_cast<int>(p.capacities.size()) != resources || dur.front() != 0 || dur.back() != 0) {
    throw std::runtime_error(path.string() + " is not a single-mode project file");
  }
  const int n = jobs - 2;
  p.requests.assign(static_cast<std::size_t>(resources), std::vector<std::int64_t>(static_cast<std::size_t>(n), 0));
  for (int j = 0; j < n; ++j) {
    p.durations.push_back(dur[j + 1]);
    for (int r = 0; r < resources; ++r) p.requests[r][j] = req[j + 1][r];
    std::vector<int> s;
    for (const int k : succ[j + 1]) {
      if (k <= j || k > jobs - 1) throw std::runtime_error(path.string() + ": jobs are not in a topological order");
      if (k < jobs - 1) s.push_back(k - 1);
    }
    p.successors.push_back(s);
  }
  return p;
}

// The known optima of the j30 set (j30opt.sm: parameter, instance,
// makespan per line), keyed "j30<parameter>_<instance>".
std::map<std::string, std::int64_t> readOptima(const std::filesystem::path& path) {
  std::map<std::string, std::int64_t> optima;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // The CPU time is not an integer and is skipped.
    const std::vector<std::int64_t> v = numbers(line);
    if (v.size() >= 3) optima["j30" + std::to_string(v[0]) + "_" + std::to_string(v[1])] = v[2];
  }
  return optima;
}

// The folder holding j30*.sm files under root (the first found), or empty.
std::filesystem::path findJ30(const std::filesystem::path& root) {
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) return {};
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (it->is_regular_file(ec) && name.rfind("j30", 0) == 0 && it->path().extension() == ".sm" &&
        name.find("opt") == std::string::npos) {
      return it->path().parent_path();
    }
  }
  return {};
}

// --- the solvers ---------------------------------------------------------------------

// A makespan of -1 means none found.
struct Result {
  std::int64_t makespan = -1;
  bool proven = false;
  std::string note;
};

struct Settings {
  int seconds = 10;
  int threads = 1;
};

Result solveVorlan(const Project& p, std::int64_t horizon, const Settings& s, bool schedulingOnly) {
  Result result;
  VnOptimizer* m = vn_create_optimizer();
  VnAttributes* params = vn_params(m);
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "timeLimit", s.seconds);
  vn_attrs_set_int(params, "nbThreads", s.threads);
  vn_attrs_set_int(params, "seed", 1);
  if (schedulingOnly) {
    vn_attrs_set_int(params, "ls", 0);
    vn_attrs_set_int(params, "minlp", 0);
    vn_attrs_set_int(params, "scheduling", 1);
  }
  const int zero = vn_create_int_constant(m, 0);
  const int h = vn_create_int_constant(m, horizon);
  std::vector<int> tasks;
  std::vector<int> ends;
  for (const std::int64_t d : p.durations) {
    const int task = vn_create_expression_2(m, VN_OPERATOR_INTERVAL, zero, h);
    tasks.push_back(task);
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, vn_create_expression_1(m, VN_OPERATOR_LENGTH, task),
                                                vn_create_int_constant(m, d)));
    ends.push_back(vn_create_expression_1(m, VN_OPERATOR_END, task));
  }
  for (int j = 0; j < p.size(); ++j) {
    for (const int k : p.successors[j]) {
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, ends[j],
                                                  vn_create_expression_1(m, VN_OPERATOR_START, tasks[k])));
    }
  }
  for (std::size_t r = 0; r < p.capacities.size(); ++r) {
    const int t = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
    std::vector<int> terms;
    for (int j = 0; j < p.size(); ++j) {
      const std::int64_t q = p.requests[r][j];
      if (q == 0) continue;
      terms.push_back(vn_create_expression_2(m, VN_OPERATOR_PROD, vn_create_int_constant(m, q),
                                             vn_create_expression_2(m, VN_OPERATOR_CONTAINS, tasks[j], t)));
    }
    if (terms.empty()) continue;
    const int load = vn_create_expression_n(m, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
    const int body = vn_create_expression_2(m, VN_OPERATOR_LEQ, load, vn_create_int_constant(m, p.capacities[r]));
    const int lambda = vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, t, body);
    vn_add_constraint(
        m, vn_create_expression_2(m, VN_OPERATOR_AND, vn_create_expression_2(m, VN_OPERATOR_RANGE, zero, h), lambda));
  }
  const int makespan = vn_create_expression_n(m, VN_OPERATOR_MAX, ends.data(), static_cast<int>(ends.size()));
  vn_add_objective(m, makespan, VN_OBJECTIVE_MINIMIZE);
  vn_close(m);
  vn_solve(m);
  VnSolution* solution = vn_best_solution(m);
  const VnSolutionStatus status = vn_solution_status(solution);
  if (status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) {
    std::vector<std::int64_t> starts;
    for (const int task : tasks) starts.push_back(vn_solution_interval_value(solution, task).start);
    const std::string broken = violation(p, starts, horizon);
    if (broken.empty()) {
      result.makespan = vn_solution_int_value(solution, makespan);
      result.proven = status == VN_SOLUTION_STATUS_OPTIMAL;
    } else {
      result.note = "invalid schedule: " + broken;
    }
  }
  VnAttributes* stats = vn_stats(m);
  if (schedulingOnly && vn_attrs_is_defined(stats, "scheduling0.model.liftedNodes") &&
      vn_attrs_get_llong(stats, "scheduling0.model.liftedNodes") > 0) {
    const long long cumuls = vn_attrs_is_defined(stats, "scheduling0.model.cumuls")
                                 ? static_cast<long long>(vn_attrs_get_llong(stats, "scheduling0.model.cumuls"))
                                 : 0;
    result.note += (result.note.empty() ? "" : "; ") + std::string("capacity lifted by the engine (") +
                   std::to_string(cumuls) + " cumul functions posted)";
  }
  vn_delete_optimizer(m);
  return result;
}

using vorlan::peer_process::onPath;
using vorlan::peer_process::readText;
using vorlan::peer_process::runChild;

// The least makespan among the matches of `solution` (group 1) in a peer's
// output, and whether `proof` appears.
Result peerResult(const std::vector<std::string>& argv, const std::filesystem::path& log, const std::regex& solution,
                  const char* proof) {
  Result result;
  if (!runChild(argv, log)) {
    result.note = argv.front() + " did not run";
    return result;
  }
  const std::string text = readText(log);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), solution); it != std::sregex_iterator(); ++it) {
    const auto makespan = static_cast<std::int64_t>(std::stod((*it)[1]) + 0.5);
    if (result.makespan < 0 || makespan < result.makespan) result.makespan = makespan;
  }
  result.proven = result.makespan >= 0 && text.find(proof) != std::string::npos;
  if (result.makespan < 0) result.note = "no solution (see " + log.string() + ")";
  return result;
}

void writeDzn(const Project& p, std::int64_t horizon, const std::filesystem::path& path) {
  std::ofstream out(path);
  out << "tasks = " << p.size() << ";\nresources = " << p.capacities.size() << ";\nhorizon = " << horizon << ";\n";
  const auto list = [&out](const std::vector<std::int64_t>& v) {
    for (std::size_t i = 0; i < v.size(); ++i) out << (i ? ", " : "") << v[i];
  };
  out << "duration = [";
  list(p.durations);
  out << "];\ncapacity = [";
  list(p.capacities);
  out << "];\nrequest = [|";
  for (const auto& row : p.requests) {
    out << " ";
    list(row);
    out << " |";
  }
  out << "];\nsuccessors = [";
  for (int j = 0; j < p.size(); ++j) {
    out << (j ? ", " : "") << "{";
    const auto& succ = p.successors[j];
    for (std::size_t k = 0; k < succ.size(); ++k) out << (k ? ", " : "") << succ[k] + 1;
    out << "}";
  }
  out << "];\n";
}

Result solveGecode(const Project& p, std::int64_t horizon, const Settings& s, const std::filesystem::path& folder) {
  const std::filesystem::path data = folder / (p.name + ".dzn");
  writeDzn(p, horizon, data);
  const std::string model = std::string(VORLAN_BENCH_DIR) + "/rcpsp.mzn";
  // Every improving solution prints "makespan = M"; "==========" closes a
  // complete search.
  return peerResult({"minizinc", "--solver", "gecode", "--time-limit", std::to_string(s.seconds * 1000),
                     "--all-solutions", model, data.string()},
                    folder / (p.name + ".gecode.log"), std::regex(R"(makespan = (\d+))"), "==========");
}

// The time-indexed MIP: x_j_t = 1 when task j starts at t, for t between
// its earliest and latest start under the precedences and the horizon.
// One start per task, precedences on the start times, per resource and
// time the running tasks' requests within the capacity, the makespan c
// after every task.
void writeLp(const Project& p, std::int64_t horizon, const std::filesystem::path& path) {
  std::ofstream out(path);
  const std::vector<std::int64_t> es = earliestStarts(p);
  const std::vector<std::int64_t> ls = latestStarts(p, horizon);
  const auto x = [](int j, std::int64_t t) { return "x_" + std::to_string(j) + "_" + std::to_string(t); };
  // Terms are broken over lines so that no line grows long.
  struct Row {
    std::ostream& out;
    int terms = 0;
    void add(std::int64_t coefficient, const std::string& var) {
      if (coefficient == 0) return;
      out << (coefficient < 0 ? " - " : " + ") << (coefficient < 0 ? -coefficient : coefficient) << " " << var;
      if (++terms % 8 == 0) out << "\n  ";
    }
  };
  out << "Minimize\n obj: c\nSubject To\n";
  for (int j = 0; j < p.size(); ++j) {
    out << " one_" << j << ":";
    Row row{out};
    for (std::int64_t t = es[j]; t <= ls[j]; ++t) row.add(1, x(j, t));
    out << " = 1\n";
  }
  for (int i = 0; i < p.size(); ++i) {
    for (const int j : p.successors[i]) {
      out << " prec_" << i << "_" << j << ":";
      Row row{out};
      for (std::int64_t t = es[j]; t <= ls[j]; ++t) row.add(t, x(j, t));
      for (std::int64_t t = es[i]; t <= ls[i]; ++t) row.add(-t, x(i, t));
      out << " >= " << p.durations[i] << "\n";
    }
  }
  for (std::size_t r = 0; r < p.capacities.size(); ++r) {
    for (std::int64_t t = 0; t < horizon; ++t) {
      std::ostringstream body;
      Row row{body};
      for (int j = 0; j < p.size(); ++j) {
        const std::int64_t q = p.requests[r][j];
        if (q == 0) continue;
        const std::int64_t from = std::max(es[j], t - p.durations[j] + 1);
        const std::int64_t to = std::min(ls[j], t);
        for (std::int64_t s = from; s <= to; ++s) row.add(q, x(j, s));
      }
      if (row.terms == 0) continue;
      out << " cap_" << r << "_" << t << ":" << body.str() << " <= " << p.capacities[r] << "\n";
    }
  }
  for (int j = 0; j < p.size(); ++j) {
    if (!p.successors[j].empty()) continue;
    out << " end_" << j << ": c";
    Row row{out};
    for (std::int64_t t = es[j]; t <= ls[j]; ++t) {
      row.add(-(t + p.durations[j]), x(j, t));
    }
    out << " >= 0\n";
  }
  out << "Bounds\n 0 <= c <= " << horizon << "\nBinaries\n";
  for (int j = 0; j < p.size(); ++j) {
    for (std::int64_t t = es[j]; t <= ls[j]; ++t) out << " " << x(j, t) << "\n";
  }
  out << "End\n";
}

Result solveCbc(const Project& p, std::int64_t horizon, const Settings& s, const std::filesystem::path& folder) {
  const std::filesystem::path lp = folder / (p.name + ".lp");
  writeLp(p, horizon, lp);
  // "Integer solution of V found ..." per improvement.
  return peerResult(
      {"cbc", lp.string(), "timeMode", "elapsed", "threads", "1", "sec", std::to_string(s.seconds), "solve"},
      folder / (p.name + ".cbc.log"), std::regex(R"(Integer solution of ([0-9.eE+-]+))"),
      "Result - Optimal solution found");
}

// --- the run -----------------------------------------------------------------------

struct Options {
  Settings settings;
  std::set<std::string> families{"30", "60", "120", "j30"};
  int instances = 4;
  std::string only;
  std::vector<std::string> solvers{"vorlan", "vorlan-sched", "gecode", "cbc"};
  std::filesystem::path psplib;
  double strength = -1;
};

std::vector<std::string> splitCommas(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return false;
    const std::string v = argv[++i];
    if (a == "--time") {
      o.settings.seconds = std::atoi(v.c_str());
    } else if (a == "--threads") {
      o.settings.threads = std::atoi(v.c_str());
    } else if (a == "--family") {
      const std::vector<std::string> f = splitCommas(v);
      o.families = std::set<std::string>(f.begin(), f.end());
    } else if (a == "--instances") {
      o.instances = std::atoi(v.c_str());
    } else if (a == "--only") {
      o.only = v;
    } else if (a == "--solvers") {
      o.solvers = splitCommas(v);
    } else if (a == "--strength") {
      o.strength = std::atof(v.c_str());
    } else if (a == "--psplib") {
      o.psplib = v;
    } else {
      return false;
    }
  }
  return o.settings.seconds > 0 && o.settings.threads > 0 && o.instances > 0;
}

// The instances of the families asked for, every one read from its file in
// `folder` (the library's from their own folder).
std::vector<Project> loadProjects(const Options& o, const std::filesystem::path& folder) {
  std::vector<Project> projects;
  for (const int n : {30, 60, 120}) {
    if (o.families.count(std::to_string(n)) == 0) continue;
    for (int k = 0; k < o.instances; ++k) {
      Project p = generate(n, k, static_cast<std::uint32_t>(1000 * n + k + 1), o.strength);
      p.name = "gen" + std::to_string(n) + "_" + std::to_string(k + 1);
      if (!o.only.empty() && p.name != o.only) continue;
      const std::filesystem::path file = folder / (p.name + ".sm");
      writeSm(p, file);
      Project read = readSm(file);
      read.family = std::to_string(n);
      read.parameters = p.parameters;
      projects.push_back(std::move(read));
    }
  }
  if (o.families.count("j30") == 0) return projects;
  const std::filesystem::path dir = o.psplib.empty() ? findJ30("/work/shared/data") : o.psplib;
  if (dir.empty()) {
    std::cout << "no PSPLIB j30 files under /work/shared/data: the library family is left out\n\n";
    return projects;
  }
  std::vector<std::filesystem::path> files;
  std::filesystem::path optimaFile;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.find("opt") != std::string::npos)
      optimaFile = entry.path();
    else if (name.rfind("j30", 0) == 0 && entry.path().extension() == ".sm")
      files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  const std::map<std::string, std::int64_t> optima =
      optimaFile.empty() ? std::map<std::string, std::int64_t>{} : readOptima(optimaFile);
  std::cout << "PSPLIB j30: " << files.size() << " files in " << dir.string()
            << (optimaFile.empty() ? " (no optima file)" : ", optima from " + optimaFile.filename().string()) << "\n\n";
  // Spread over the set, or the one named.
  const std::size_t take = std::min(files.size(), static_cast<std::size_t>(o.instances));
  for (std::size_t k = 0; k < files.size(); ++k) {
    const std::string stem = files[k].stem().string();
    const bool picked =
        o.only.empty() ? take > 0 && (k * take) / files.size() != ((k + 1) * take) / files.size() : stem == o.only;
    if (!picked) continue;
    Project p = readSm(files[k]);
    p.family = "j30";
    p.parameters = "PSPLIB";
    const auto known = optima.find(stem);
    if (known != optima.end()) p.optimum = known->second;
    projects.push_back(std::move(p));
  }
  return projects;
}

struct Tally {
  int instances = 0;
  int found = 0;
  int proven = 0;
  double gapSum = 0;
  int optimumCount = 0;
  double optimumGapSum = 0;
};

std::string percent(double sum, int count) {
  if (count == 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f%%", sum / count);
  return text;
}

}  // namespace rcpsp_bench

int main(int argc, char** argv) {
  using namespace rcpsp_bench;
  Options o;
  if (!parse(argc, argv, o)) {
    std::cerr << "usage: " << argv[0]
              << " [--time S] [--threads N] [--family 30,60,120,j30] [--instances K] [--only NAME]"
                 " [--solvers vorlan,vorlan-sched,gecode,cbc] [--psplib DIR] [--strength RS]\n";
    return 2;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "rcpsp-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::cerr << "cannot make a temporary folder\n";
    return 1;
  }
  const std::filesystem::path folder = pattern;
  std::cout << "instance and peer files in " << folder.string() << "; " << o.settings.seconds << " s per solve, "
            << o.settings.threads << " thread(s)\n\n";
  std::vector<Project> projects;
  try {
    projects = loadProjects(o, folder);
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  std::vector<std::string> solvers;
  for (const std::string& s : o.solvers) {
    const bool peer = s == "gecode" || s == "cbc";
    if (peer && !onPath(s == "gecode" ? "minizinc" : "cbc")) {
      std::cout << s << ": not installed, left out\n";
      continue;
    }
    if (!peer && s != "vorlan" && s != "vorlan-sched") {
      std::cerr << "unknown solver " << s << "\n";
      return 2;
    }
    solvers.push_back(s);
  }
  std::map<std::pair<std::string, std::string>, Tally> tallies;
  std::printf("%-10s %-4s %-24s %-5s %-5s %-5s %-13s %-9s %-7s %s\n", "instance", "n", "parameters", "cp", "H", "opt",
              "solver", "makespan", "gap cp", "note");
  for (const Project& p : projects) {
    const std::int64_t cp = criticalPath(p);
    const std::int64_t horizon = serialSchedule(p);
    for (const std::string& s : solvers) {
      Result r;
      if (s == "vorlan") r = solveVorlan(p, horizon, o.settings, false);
      if (s == "vorlan-sched") r = solveVorlan(p, horizon, o.settings, true);
      if (s == "gecode") r = solveGecode(p, horizon, o.settings, folder);
      if (s == "cbc") r = solveCbc(p, horizon, o.settings, folder);
      Tally& t = tallies[{p.family, s}];
      ++t.instances;
      std::string gap = "-";
      if (r.makespan >= 0) {
        ++t.found;
        const double g = 100.0 * static_cast<double>(r.makespan - cp) / static_cast<double>(cp);
        t.gapSum += g;
        char text[32];
        std::snprintf(text, sizeof text, "%.2f%%", g);
        gap = text;
        if (p.optimum > 0) {
          ++t.optimumCount;
          t.optimumGapSum += 100.0 * static_cast<double>(r.makespan - p.optimum) / static_cast<double>(p.optimum);
          if (r.makespan < p.optimum) r.note += (r.note.empty() ? "" : "; ") + std::string("below the known optimum");
        }
        if (r.proven) t.proven += 1;
      }
      const std::string makespan = r.makespan < 0 ? "-" : std::to_string(r.makespan) + (r.proven ? "*" : "");
      std::printf("%-10s %-4d %-24s %-5lld %-5lld %-5s %-13s %-9s %-7s %s\n", p.name.c_str(), p.size(),
                  p.parameters.c_str(), static_cast<long long>(cp), static_cast<long long>(horizon),
                  p.optimum > 0 ? std::to_string(p.optimum).c_str() : "-", s.c_str(), makespan.c_str(), gap.c_str(),
                  r.note.c_str());
      std::fflush(stdout);
    }
  }
  std::printf("\n(* proven optimal)\n\n%-7s %-13s %-9s %-8s %-8s %-12s %s\n", "family", "solver", "instances", "found",
              "proven", "avg gap cp", "avg gap opt");
  for (const std::string family : {"30", "60", "120", "j30"}) {
    for (const std::string& s : solvers) {
      const auto it = tallies.find({family, s});
      if (it == tallies.end()) continue;
      const Tally& t = it->second;
      std::printf("%-7s %-13s %-9d %-8d %-8d %-12s %s\n", family.c_str(), s.c_str(), t.instances, t.found, t.proven,
                  percent(t.gapSum, t.found).c_str(), percent(t.optimumGapSum, t.optimumCount).c_str());
    }
  }
  return 0;
}
