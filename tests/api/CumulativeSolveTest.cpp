// Cumulative models solved through the C interface by the scheduling engine
// alone, the capacity of each resource written as a lambda over the time
// range: and(range(0, H), t => sum(height_i * contains(T_i, t)) <= C).
// The engine posts the capacity on a cumul function of the task pulses (it
// is not left out: no capacity node is lifted), so it proves the optimum
// that an enumeration of the start times finds, with one thread and with
// four. Larger project-scheduling instances with precedences and two
// resources are compared with a second solver (MiniZinc with Gecode) when
// it is installed: a proved optimum of the peer is the engine's best, or
// the engine's schedule holds and its bound stays below that optimum.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace cumulative_solve_test {

// Tasks of fixed lengths within [0, horizon], each using some height of
// every resource; precedences (before, after): after starts once before
// ends.
struct Project {
  std::vector<std::int64_t> lengths;
  std::vector<std::vector<std::int64_t>> heights;  // [resource][task]
  std::vector<std::int64_t> capacities;
  std::vector<std::pair<std::size_t, std::size_t>> precedences;
  std::int64_t horizon = 0;
  // Least loads: levels[r] (0 for none) at every time of [0, levelEnd).
  std::vector<std::int64_t> levels;
  std::int64_t levelEnd = 0;
};

std::ostream& operator<<(std::ostream& os, const Project& p) {
  os << "horizon " << p.horizon << ", capacities";
  for (const std::int64_t c : p.capacities) os << " " << c;
  os << "\ntasks (length; heights):";
  for (std::size_t i = 0; i < p.lengths.size(); ++i) {
    os << " (" << p.lengths[i] << ";";
    for (const auto& h : p.heights) os << " " << h[i];
    os << ")";
  }
  os << "\nprecedences:";
  for (const auto& [a, b] : p.precedences) os << " " << a << "<" << b;
  if (!p.levels.empty()) {
    os << "\nleast loads over [0, " << p.levelEnd << "):";
    for (const std::int64_t l : p.levels) os << " " << l;
  }
  return os;
}

// What a schedule breaks: the horizon, a precedence, a capacity at a time.
std::vector<std::string> violations(const Project& p, const std::vector<std::int64_t>& starts) {
  std::vector<std::string> found;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    if (starts[i] < 0 || starts[i] + p.lengths[i] > p.horizon) found.push_back("task " + std::to_string(i) + " out");
  }
  for (const auto& [a, b] : p.precedences) {
    if (starts[a] + p.lengths[a] > starts[b]) found.push_back("precedence " + std::to_string(a) + "<" + std::to_string(b));
  }
  for (std::size_t r = 0; r < p.capacities.size(); ++r) {
    for (std::int64_t t = 0; t < p.horizon; ++t) {
      std::int64_t load = 0;
      for (std::size_t i = 0; i < starts.size(); ++i) {
        if (starts[i] <= t && t < starts[i] + p.lengths[i]) load += p.heights[r][i];
      }
      if (load > p.capacities[r]) found.push_back("resource " + std::to_string(r) + " at " + std::to_string(t));
      if (r < p.levels.size() && t < p.levelEnd && load < p.levels[r]) {
        found.push_back("level of resource " + std::to_string(r) + " at " + std::to_string(t));
      }
    }
  }
  return found;
}

// Depth-first over the start times of the tasks in order, with the load
// of every resource at every time; cut when a capacity, a precedence with
// a placed task or the best makespan so far is passed. The least
// makespan, max() without a schedule.
struct Enumeration {
  const Project& p;
  std::vector<std::int64_t> starts;
  std::vector<std::vector<std::int64_t>> load;  // [resource][time]
  std::int64_t best = std::numeric_limits<std::int64_t>::max();

  explicit Enumeration(const Project& project)
      : p(project), load(project.capacities.size(), std::vector<std::int64_t>(static_cast<std::size_t>(project.horizon))) {}

  bool fits(std::size_t i, std::int64_t s) const {
    for (const auto& [a, b] : p.precedences) {
      if (b == i && a < i && starts[a] + p.lengths[a] > s) return false;
      if (a == i && b < i && s + p.lengths[i] > starts[b]) return false;
    }
    for (std::size_t r = 0; r < load.size(); ++r) {
      for (std::int64_t t = s; t < s + p.lengths[i]; ++t) {
        if (load[r][static_cast<std::size_t>(t)] + p.heights[r][i] > p.capacities[r]) return false;
      }
    }
    return true;
  }

  void add(std::size_t i, std::int64_t s, std::int64_t sign) {
    for (std::size_t r = 0; r < load.size(); ++r) {
      for (std::int64_t t = s; t < s + p.lengths[i]; ++t) load[r][static_cast<std::size_t>(t)] += sign * p.heights[r][i];
    }
  }

  bool levelsHold() const {
    for (std::size_t r = 0; r < p.levels.size(); ++r) {
      for (std::int64_t t = 0; t < p.levelEnd; ++t) {
        if (load[r][static_cast<std::size_t>(t)] < p.levels[r]) return false;
      }
    }
    return true;
  }

  void search(std::int64_t makespan) {
    const std::size_t i = starts.size();
    if (i == p.lengths.size()) {
      // The least loads can only be judged on whole schedules.
      if (levelsHold()) best = std::min(best, makespan);
      return;
    }
    for (std::int64_t s = 0; s + p.lengths[i] <= p.horizon; ++s) {
      const std::int64_t end = std::max(makespan, s + p.lengths[i]);
      if (end >= best) break;
      if (!fits(i, s)) continue;
      add(i, s, 1);
      starts.push_back(s);
      search(end);
      starts.pop_back();
      add(i, s, -1);
    }
  }
};

std::int64_t optimumByEnumeration(const Project& p) {
  Enumeration e(p);
  e.search(0);
  return e.best;
}

void appendToLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

struct Outcome {
  VnSolutionStatus status = VN_SOLUTION_STATUS_INCONSISTENT;
  std::int64_t makespan = -1;
  std::int64_t bound = -1;
  std::vector<std::int64_t> starts;
  std::int64_t cumuls = -1;
  std::int64_t lifted = -1;
  std::string log;
};

bool hasSchedule(const Outcome& o) {
  return o.status == VN_SOLUTION_STATUS_FEASIBLE || o.status == VN_SOLUTION_STATUS_OPTIMAL;
}

// The project through the exports, solved by the scheduling engine alone
// with its translation traced at the level that names lifted nodes.
// A target ends the solve as soon as a schedule reaches it.
Outcome solve(const Project& p, int threads, int timeLimit, std::int64_t target = -1) {
  OptimizerPtr o = createOptimizer();
  VnOptimizer* m = o.get();
  Outcome out;
  vn_set_log_writer(m, appendToLog, &out.log, 0);
  VnAttributes* params = vn_params(m);
  vn_attrs_set_int(params, "ls", 0);
  vn_attrs_set_int(params, "minlp", 0);
  vn_attrs_set_int(params, "scheduling", 1);
  vn_attrs_set_int(params, "timeLimit", timeLimit);
  vn_attrs_set_int(params, "nbThreads", threads);
  vn_attrs_set_int(params, "seed", 1);
  vn_attrs_set_int(params, "schedulingVerbosity", 2);
  vn_attrs_set_int(params, "schedulingDetectionVerbosity", 2);
  vn_attrs_set_bool(params, "advancedStatsEnabled", true);
  const int zero = vn_create_int_constant(m, 0);
  const int horizon = vn_create_int_constant(m, p.horizon);
  std::vector<int> tasks;
  std::vector<int> ends;
  for (const std::int64_t length : p.lengths) {
    const int task = vn_create_expression_2(m, VN_OPERATOR_INTERVAL, zero, horizon);
    tasks.push_back(task);
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, vn_create_expression_1(m, VN_OPERATOR_LENGTH, task),
                                                vn_create_int_constant(m, length)));
    ends.push_back(vn_create_expression_1(m, VN_OPERATOR_END, task));
  }
  for (const auto& [a, b] : p.precedences) {
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, ends[a],
                                                vn_create_expression_1(m, VN_OPERATOR_START, tasks[b])));
  }
  // and(range(0, end), t => compare(sum(height_i * contains(T_i, t)), bound)).
  const auto addLoadConstraint = [&](std::size_t r, VnOperator compare, std::int64_t bound, std::int64_t end) {
    const int t = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
    std::vector<int> terms;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
      if (p.heights[r][i] == 0) continue;
      terms.push_back(vn_create_expression_2(m, VN_OPERATOR_PROD, vn_create_int_constant(m, p.heights[r][i]),
                                             vn_create_expression_2(m, VN_OPERATOR_CONTAINS, tasks[i], t)));
    }
    const int load = vn_create_expression_n(m, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
    const int body = vn_create_expression_2(m, compare, load, vn_create_int_constant(m, bound));
    const int lambda = vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, t, body);
    const int range = vn_create_expression_2(m, VN_OPERATOR_RANGE, zero, vn_create_int_constant(m, end));
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_AND, range, lambda));
  };
  for (std::size_t r = 0; r < p.capacities.size(); ++r) {
    addLoadConstraint(r, VN_OPERATOR_LEQ, p.capacities[r], p.horizon);
    if (r < p.levels.size() && p.levels[r] > 0) addLoadConstraint(r, VN_OPERATOR_GEQ, p.levels[r], p.levelEnd);
  }
  const int makespan = vn_create_expression_n(m, VN_OPERATOR_MAX, ends.data(), static_cast<int>(ends.size()));
  vn_add_objective(m, makespan, VN_OBJECTIVE_MINIMIZE);
  vn_close(m);
  if (target >= 0) vn_set_int_objective_threshold(m, 0, target);
  vn_solve(m);
  expectNoError();
  VnSolution* solution = vn_best_solution(m);
  out.status = vn_solution_status(solution);
  out.bound = vn_solution_int_objective_bound(solution, 0);
  VnAttributes* stats = vn_stats(m);
  const auto statistic = [stats](const char* name) {
    return vn_attrs_is_defined(stats, name) ? vn_attrs_get_llong(stats, name) : std::int64_t{-1};
  };
  out.cumuls = statistic("scheduling0.model.cumuls");
  out.lifted = statistic("scheduling0.model.liftedNodes");
  if (!hasSchedule(out)) return out;
  out.makespan = vn_solution_int_value(solution, makespan);
  for (const int task : tasks) out.starts.push_back(vn_solution_interval_value(solution, task).start);
  return out;
}

// The capacities reached the engine as cumul functions: no capacity node
// was lifted and one engine cumul function stands for each resource, and
// one more for each least load (a function of steps, as its lower side
// needs).
void expectCapacitiesPosted(const Project& p, const Outcome& out) {
  EXPECT_EQ(out.log.find("fun_cumulative"), std::string::npos) << p << "\n" << out.log;
  EXPECT_EQ(out.log.find("Lifting node"), std::string::npos) << p << "\n" << out.log;
  EXPECT_EQ(out.lifted, 0) << p << "\n" << out.log;
  const auto levels = static_cast<std::int64_t>(std::count_if(p.levels.begin(), p.levels.end(),
                                                               [](std::int64_t l) { return l > 0; }));
  EXPECT_EQ(out.cumuls, static_cast<std::int64_t>(p.capacities.size()) + levels) << p << "\n" << out.log;
}

// A schedule that holds and reaches the optimum; with a proof, the bound
// is the optimum too.
void expectOptimum(const Project& p, std::int64_t optimum, bool proved, const Outcome& out) {
  ASSERT_TRUE(hasSchedule(out)) << p << "\noptimum " << optimum << "\n" << out.log;
  if (proved) {
    EXPECT_EQ(out.status, VN_SOLUTION_STATUS_OPTIMAL) << p << "\noptimum " << optimum << "\n" << out.log;
    EXPECT_EQ(out.bound, optimum) << p << "\n" << out.log;
  } else {
    EXPECT_LE(out.bound, optimum) << p << "\n" << out.log;
  }
  EXPECT_EQ(out.makespan, optimum) << p << "\n" << out.log;
  const std::vector<std::string> broken = violations(p, out.starts);
  EXPECT_TRUE(broken.empty()) << p << "\n" << broken.front();
}

Project singleResource(std::vector<std::int64_t> lengths, std::vector<std::int64_t> heights, std::int64_t capacity,
                       std::int64_t horizon) {
  Project p;
  p.lengths = std::move(lengths);
  p.heights = {std::move(heights)};
  p.capacities = {capacity};
  p.horizon = horizon;
  return p;
}

// A random single resource over `n` tasks of lengths 1 to 4 and heights 1
// to 3, its capacity at least the greatest height, its horizon the sum of
// the lengths: the tasks one after the other fit, so it has a schedule.
Project randomSingleResource(std::mt19937& random, int n) {
  std::vector<std::int64_t> lengths;
  std::vector<std::int64_t> heights;
  std::int64_t total = 0;
  for (int i = 0; i < n; ++i) {
    lengths.push_back(1 + static_cast<std::int64_t>(random() % 4));
    heights.push_back(1 + static_cast<std::int64_t>(random() % 3));
    total += lengths.back();
  }
  const std::int64_t capacity =
      std::max<std::int64_t>(1 + static_cast<std::int64_t>(random() % 4), *std::max_element(heights.begin(), heights.end()));
  return singleResource(std::move(lengths), std::move(heights), capacity, total);
}

// The engine runs its complete search (the proofs) from the third thread
// on: one thread finds the optimum and stops there, four prove it.
struct Threads {
  int count;
  bool proves;
};

class CumulativeSolveTest : public ApiTest, public ::testing::WithParamInterface<Threads> {
 protected:
  Outcome solveAt(const Project& p, std::int64_t optimum) const {
    const Threads& threads = GetParam();
    return solve(p, threads.count, 20, threads.proves ? -1 : optimum);
  }

  // Solves `p`: its capacities are posted and the solve reaches `optimum`
  // (and proves it where the threads do).
  void expectSolvedToOptimum(const Project& p, std::int64_t optimum) const {
    const Outcome out = solveAt(p, optimum);
    expectCapacitiesPosted(p, out);
    expectOptimum(p, optimum, GetParam().proves, out);
  }
};

// Five tasks, capacity 3: no two of the tasks of height 2 run together.
TEST_P(CumulativeSolveTest, TheFiveTaskLambdaCapacityModelIsSolvedToItsOptimum) {
  const Project p = singleResource({3, 2, 4, 2, 3}, {2, 1, 2, 2, 1}, 3, 14);
  const std::int64_t optimum = optimumByEnumeration(p);
  ASSERT_LT(optimum, p.horizon);
  expectSolvedToOptimum(p, optimum);
}

TEST_P(CumulativeSolveTest, RandomCapacityModelsReachTheEnumeratedOptimum) {
  std::mt19937 random(20261230);
  for (int round = 0; round < 8; ++round) {
    const int n = 4 + static_cast<int>(random() % 3);  // 4 to 6 tasks
    const Project p = randomSingleResource(random, n);
    const std::int64_t optimum = optimumByEnumeration(p);
    ASSERT_LE(optimum, p.horizon) << p;
    SCOPED_TRACE(::testing::Message() << "round " << round << "\n" << p << "\noptimum " << optimum);
    expectSolvedToOptimum(p, optimum);
  }
}

// The load of the resource must also stay at or above 1 over [0, W), W the
// longest length: the tasks cover the start of the schedule.
TEST_P(CumulativeSolveTest, RandomLeastLoadsReachTheEnumeratedOptimum) {
  std::mt19937 random(20261231);
  for (int round = 0; round < 6; ++round) {
    const int n = 4 + static_cast<int>(random() % 2);  // 4 or 5 tasks
    Project p = randomSingleResource(random, n);
    p.levels = {1};
    p.levelEnd = std::max<std::int64_t>(*std::max_element(p.lengths.begin(), p.lengths.end()) + round % 3, 1);
    const std::int64_t optimum = optimumByEnumeration(p);
    ASSERT_LE(optimum, p.horizon) << p;
    SCOPED_TRACE(::testing::Message() << "round " << round << "\n" << p << "\noptimum " << optimum);
    expectSolvedToOptimum(p, optimum);
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, CumulativeSolveTest, ::testing::Values(Threads{1, false}, Threads{4, true}),
                         [](const ::testing::TestParamInfo<Threads>& info) {
                           return std::to_string(info.param.count) + "Threads";
                         });

// --- the peer: MiniZinc with Gecode --------------------------------------------

struct PeerAnswer {
  bool ran = false;
  bool proved = false;
  std::int64_t makespan = -1;
  std::string output;
};

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs a command with its output in `log`; its exit status, -1 when it
// could not start.
int run(std::vector<std::string> arguments, const std::filesystem::path& log) {
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (std::freopen(log.c_str(), "w", stdout) == nullptr) _exit(127);
    if (dup2(fileno(stdout), 2) < 0) _exit(127);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool gecodeAvailable(const std::filesystem::path& folder) {
  const std::filesystem::path log = folder / "solvers.out";
  if (run({"minizinc", "--solvers"}, log) != 0) return false;
  return readFile(log).find("org.gecode.gecode") != std::string::npos;
}

std::string minizincModel(const Project& p) {
  std::ostringstream s;
  const std::size_t n = p.lengths.size();
  s << "include \"cumulative.mzn\";\n";
  s << "array[1.." << n << "] of var 0.." << p.horizon << ": start;\n";
  const auto list = [&s](const std::vector<std::int64_t>& v) {
    s << "[";
    for (std::size_t i = 0; i < v.size(); ++i) s << (i ? ", " : "") << v[i];
    s << "]";
  };
  s << "array[1.." << n << "] of int: length = ";
  list(p.lengths);
  s << ";\n";
  for (std::size_t i = 0; i < n; ++i) s << "constraint start[" << i + 1 << "] + length[" << i + 1 << "] <= " << p.horizon << ";\n";
  for (const auto& [a, b] : p.precedences) {
    s << "constraint start[" << a + 1 << "] + length[" << a + 1 << "] <= start[" << b + 1 << "];\n";
  }
  for (std::size_t r = 0; r < p.capacities.size(); ++r) {
    s << "constraint cumulative(start, length, ";
    list(p.heights[r]);
    s << ", " << p.capacities[r] << ");\n";
  }
  s << "var int: makespan = max(i in 1.." << n << ")(start[i] + length[i]);\n";
  s << "solve minimize makespan;\n";
  s << "output [\"makespan = \", show(makespan), \";\\n\"];\n";
  return s.str();
}

PeerAnswer solveWithGecode(const Project& p, const std::filesystem::path& folder, int seconds) {
  PeerAnswer answer;
  const std::filesystem::path model = folder / "project.mzn";
  const std::filesystem::path log = folder / "gecode.out";
  std::ofstream(model) << minizincModel(p);
  const int status = run({"minizinc", "--solver", "gecode", "--time-limit", std::to_string(seconds * 1000),
                          model.string()},
                         log);
  answer.output = readFile(log);
  answer.ran = status == 0;
  // The last solution printed is the best; "==========" closes a proof.
  const std::string key = "makespan = ";
  const std::size_t at = answer.output.rfind(key);
  if (at != std::string::npos) answer.makespan = std::stoll(answer.output.substr(at + key.size()));
  answer.proved = answer.makespan >= 0 && answer.output.find("==========") != std::string::npos;
  return answer;
}

// Tasks in a random order of precedences (each task after at most two
// earlier ones), two resources whose heights reach their capacities.
Project randomProject(std::mt19937& random, int n) {
  Project p;
  p.capacities = {4 + static_cast<std::int64_t>(random() % 4), 3 + static_cast<std::int64_t>(random() % 4)};
  p.heights.assign(2, {});
  std::int64_t total = 0;
  for (int i = 0; i < n; ++i) {
    p.lengths.push_back(1 + static_cast<std::int64_t>(random() % 8));
    total += p.lengths.back();
    for (std::size_t r = 0; r < 2; ++r) {
      p.heights[r].push_back(static_cast<std::int64_t>(random() % static_cast<std::uint32_t>(p.capacities[r] + 1)));
    }
    const int predecessors = i == 0 ? 0 : static_cast<int>(random() % 3);
    for (int k = 0; k < predecessors; ++k) {
      const auto before = static_cast<std::size_t>(random() % static_cast<std::uint32_t>(i));
      const std::pair<std::size_t, std::size_t> q{before, static_cast<std::size_t>(i)};
      if (std::find(p.precedences.begin(), p.precedences.end(), q) == p.precedences.end()) p.precedences.push_back(q);
    }
  }
  // The tasks one after the other fit.
  p.horizon = total;
  return p;
}

class CumulativePeerSolveTest : public ApiTest {};

TEST_F(CumulativePeerSolveTest, ProjectsAgreeWithGecode) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("vorlan-cumulative-peer-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  if (!gecodeAvailable(folder)) {
    std::filesystem::remove_all(folder);
    GTEST_SKIP() << "MiniZinc with Gecode is not installed";
  }
  std::mt19937 random(7301);
  const int sizes[] = {10, 12, 20, 30};
  int compared = 0;
  for (const int n : sizes) {
    const Project p = randomProject(random, n);
    SCOPED_TRACE(::testing::Message() << n << " tasks\n" << p);
    const PeerAnswer peer = solveWithGecode(p, folder, 10);
    ASSERT_TRUE(peer.ran) << peer.output;
    const Outcome out = solve(p, 2, 10);
    expectCapacitiesPosted(p, out);
    ASSERT_TRUE(hasSchedule(out)) << out.log;
    const std::vector<std::string> broken = violations(p, out.starts);
    EXPECT_TRUE(broken.empty()) << broken.front();
    // Kept in the test report (--gtest_output): the two answers side by side.
    RecordProperty("tasks" + std::to_string(n), "gecode " + std::to_string(peer.makespan) +
                                                    (peer.proved ? " proved" : "") + ", engine " +
                                                    std::to_string(out.makespan) + " bound " + std::to_string(out.bound));
    if (!peer.proved) continue;
    ++compared;
    // Both are sound: the engine's bound never passes the proved optimum,
    // its schedule never beats it, and a proof names it.
    EXPECT_LE(out.bound, peer.makespan) << out.log;
    EXPECT_GE(out.makespan, peer.makespan) << out.log;
    if (out.status == VN_SOLUTION_STATUS_OPTIMAL) {
      EXPECT_EQ(out.makespan, peer.makespan) << out.log;
    }
  }
  std::filesystem::remove_all(folder);
  // The smallest instances are proved by the peer well within its limit.
  EXPECT_GE(compared, 1);
}

}  // namespace cumulative_solve_test
}  // namespace vorlan::test
