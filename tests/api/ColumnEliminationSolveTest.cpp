// Weighted-completion job-shops through the C interface, proven by the
// complete-search task with column elimination: "schedulingCompleteSearch"
// 2 runs it beside the nogood search, 4 alone. The solve reports a bound
// equal to its objective, and that objective is the optimum found by
// enumerating every machine order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/JobShopModels.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace column_elimination_solve_test {

namespace js = jobshop_models;

// Checks the solver's claims against exhaustive enumeration. A test draws instances, finds the
// optimum by brute force, builds the same problem through the C interface, solves it and compares
// status, value and bound. Job-shops go through weightedCompletionOptimum and the fixture's solve,
// single machines with float objectives through singleMachineOptimum and solveSingleMachine. Both
// solving helpers pass the address of their outcome's log string as this callback's data, so the
// tests can search the log and print it on failure. The callback appends by the given length and
// does not rely on a terminating null.
void appendToLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

// The smallest sum of weight x completion (end of the job's last
// operation) over every choice of machine orders.
std::int64_t weightedCompletionOptimum(const js::Instance& instance, const std::vector<std::int64_t>& weights) {
  // Operations are numbered job by job, so the ids of one job form a contiguous block in chain
  // order. The precedence arcs and the lookup of a job's last operation both depend on this.
  struct Op {
    int job;
    int index;
    std::int64_t duration;
  };
  std::vector<Op> ops;
  std::vector<std::vector<int>> onMachine(static_cast<std::size_t>(instance.machines));
  // Id of the first operation of each job: jobs of three and two operations give {0, 3}.
  std::vector<int> firstOp;
  for (int j = 0; j < instance.jobCount(); ++j) {
    firstOp.push_back(static_cast<int>(ops.size()));
    const auto& job = instance.jobs[static_cast<std::size_t>(j)];
    for (std::size_t k = 0; k < job.size(); ++k) {
      onMachine[static_cast<std::size_t>(job[k].machine)].push_back(static_cast<int>(ops.size()));
      ops.push_back(Op{j, static_cast<int>(k), job[k].duration});
    }
  }
  const std::size_t n = ops.size();
  std::vector<std::vector<int>> orders = onMachine;
  // next_permutation visits every order only when it starts from the ascending one; from any other
  // start the smaller permutations would be missed.
  for (auto& order : orders) std::sort(order.begin(), order.end());
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  // Level m fixes the order of machine m and recurses, and the level past the last machine
  // evaluates the complete choice. The leaves number the product of the factorials: five
  // operations on each of three machines give 120 x 120 x 120 = 1728000, so instances have to stay
  // small.
  const std::function<void(std::size_t)> choose = [&](std::size_t m) {
    if (m < orders.size()) {
      // When next_permutation returns false it has put the order back to ascending, so the next
      // visit to this level enumerates everything again. A machine without operations still passes
      // through once.
      do {
        choose(m + 1);
      } while (std::next_permutation(orders[m].begin(), orders[m].end()));
      return;
    }
    std::vector<std::vector<int>> succ(n);
    std::vector<int> indegree(n, 0);
    // Writing the test as a + 1 < n keeps it right for n = 0, where n - 1 would wrap around.
    // Neighbouring ids of different jobs get no arc.
    for (std::size_t a = 0; a + 1 < n; ++a) {
      if (ops[a].job == ops[a + 1].job) {
        succ[a].push_back(static_cast<int>(a + 1));
        ++indegree[a + 1];
      }
    }
    for (const auto& order : orders) {
      for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        succ[static_cast<std::size_t>(order[i])].push_back(order[i + 1]);
        ++indegree[static_cast<std::size_t>(order[i + 1])];
      }
    }
    // Earliest starts, computed as longest paths through the job and machine arcs. Everything may
    // start at 0, which matches the lower bound of the intervals built in solve; release dates are
    // not read here.
    std::vector<std::int64_t> start(n, 0);
    std::vector<int> ready;
    for (std::size_t a = 0; a < n; ++a) {
      if (indegree[a] == 0) ready.push_back(static_cast<int>(a));
    }
    // Counts the operations that get a start. Two jobs crossing two machines in opposite
    // directions can be ordered so that each waits for the other; those operations never reach
    // indegree 0, the count stays below n and the choice is dropped.
    std::size_t done = 0;
    while (!ready.empty()) {
      const auto a = static_cast<std::size_t>(ready.back());
      ready.pop_back();
      ++done;
      for (int b : succ[a]) {
        // The start is raised by each predecessor's end and is final once the last predecessor has
        // been handled. That is why an operation becomes ready at indegree 0 only, and why the
        // order in which ready ones are taken does not matter.
        start[static_cast<std::size_t>(b)] = std::max(start[static_cast<std::size_t>(b)], start[a] + ops[a].duration);
        if (--indegree[static_cast<std::size_t>(b)] == 0) ready.push_back(b);
      }
    }
    if (done < n) return;  // a cycle
    std::int64_t value = 0;
    for (int j = 0; j < instance.jobCount(); ++j) {
      // Relies on every job having at least one operation; an empty job would point at the block
      // before its own.
      const auto last = static_cast<std::size_t>(firstOp[static_cast<std::size_t>(j)]) +
                        instance.jobs[static_cast<std::size_t>(j)].size() - 1;
      value += weights[static_cast<std::size_t>(j)] * (start[last] + ops[last].duration);
    }
    // With non-negative weights, starting everything as early as possible is the best schedule for
    // fixed machine orders, so one evaluation per choice is enough.
    best = std::min(best, value);
  };
  choose(0);
  return best;
}

// The value is read only when the solve returns a feasible or optimal point and stays -1
// otherwise, while the bound is read whatever the status.
struct Outcome {
  VnSolutionStatus status = VN_SOLUTION_STATUS_INCONSISTENT;
  std::int64_t value = -1;
  std::int64_t bound = -1;
  std::string log;
};

class ColumnEliminationSolveTest : public ApiTest {
 protected:
  // One list per machine (one disjunctive constraint each), the job chains
  // as precedences, minimising the weighted completion times.
  Outcome solve(const js::Instance& instance, const std::vector<std::int64_t>& weights, int completeSearch,
                int timeLimit) {
    // Declared before the optimizer and so destroyed after it: the log writer keeps a pointer to
    // out.log, which must stay valid as long as the optimizer may write.
    Outcome out;
    OptimizerPtr o = createOptimizer();
    vn_set_log_writer(o.get(), appendToLog, &out.log, 0);
    VnAttributes* params = vn_params(o.get());
    js::useSchedulingEngineOnly(params, timeLimit);
    vn_attrs_set_int(params, "nbThreads", 3);
    vn_attrs_set_int(params, "schedulingCompleteSearch", completeSearch);
    vn_attrs_set_int(params, "schedulingVerbosity", 4);
    VnOptimizer* opt = o.get();
    const int zero = vn_create_int_constant(opt, 0);
    // Upper end of every interval. It must not lie below the last end of an optimal schedule, or
    // the model would exclude the optimum that the enumeration finds.
    const int horizon = vn_create_int_constant(opt, instance.horizon());
    std::vector<std::vector<int>> onMachine(static_cast<std::size_t>(instance.machines));
    // Parallel to onMachine: entry i of both vectors describes the same operation, so they must be
    // filled together.
    std::vector<std::vector<int>> jobsOnMachine(static_cast<std::size_t>(instance.machines));
    std::vector<int> terms;
    for (int j = 0; j < instance.jobCount(); ++j) {
      // -1 marks that the job has no earlier operation yet, so its first one gets no precedence.
      int previous = -1;
      for (const js::Operation& op : instance.jobs[static_cast<std::size_t>(j)]) {
        const int t = vn_create_expression_2(opt, VN_OPERATOR_INTERVAL, zero, horizon);
        // The interval alone leaves its length open; this equality fixes it to the duration.
        vn_add_constraint(opt, vn_create_expression_2(opt, VN_OPERATOR_EQ, vn_create_expression_1(opt, VN_OPERATOR_LENGTH, t),
                                                      vn_create_int_constant(opt, op.duration)));
        if (previous >= 0) {
          // The comparison is not strict: an operation may start at the very moment its
          // predecessor ends, as in the enumeration.
          vn_add_constraint(opt, vn_create_expression_2(opt, VN_OPERATOR_LEQ, vn_create_expression_1(opt, VN_OPERATOR_END, previous),
                                                        vn_create_expression_1(opt, VN_OPERATOR_START, t)));
        }
        onMachine[static_cast<std::size_t>(op.machine)].push_back(t);
        jobsOnMachine[static_cast<std::size_t>(op.machine)].push_back(j);
        previous = t;
      }
      // After the inner loop, previous is the job's last operation, so its end is the completion
      // time that the weight applies to.
      terms.push_back(vn_create_expression_2(opt, VN_OPERATOR_PROD,
                                             vn_create_int_constant(opt, weights[static_cast<std::size_t>(j)]),
                                             vn_create_expression_1(opt, VN_OPERATOR_END, previous)));
    }
    for (std::size_t m = 0; m < onMachine.size(); ++m) {
      const std::vector<int>& ops = onMachine[m];
      const int list = vn_create_expression_1(opt, VN_OPERATOR_LIST, vn_create_int_constant(opt, static_cast<std::int64_t>(ops.size())));
      // Forces every operation of the machine into the list. With a shorter list, the constraint
      // over consecutive list positions would say nothing about the operations left out.
      vn_add_constraint(opt, vn_create_expression_2(opt, VN_OPERATOR_EQ, vn_create_expression_1(opt, VN_OPERATOR_COUNT, list),
                                                    vn_create_int_constant(opt, static_cast<std::int64_t>(ops.size()))));
      vn_add_constraint(opt, js::detail::listLoop(opt, instance, ops, jobsOnMachine[m], js::Formulation::Lists, list));
    }
    const int objective = vn_create_expression_n(opt, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
    vn_add_objective(opt, objective, VN_OBJECTIVE_MINIMIZE);
    vn_close(opt);
    vn_solve(opt);
    expectNoError();
    VnSolution* solution = vn_best_solution(opt);
    out.status = vn_solution_status(solution);
    out.bound = vn_solution_int_objective_bound(solution, 0);
    if (out.status == VN_SOLUTION_STATUS_FEASIBLE || out.status == VN_SOLUTION_STATUS_OPTIMAL) {
      // The value is looked up by the objective's expression, whereas the bound above is looked up
      // by the objective's position, 0.
      out.value = vn_solution_int_value(solution, objective);
    }
    return out;
  }
};

TEST_F(ColumnEliminationSolveTest, WeightedCompletionJobShopsAreProvenAtTheirOptimum) {
  struct Case {
    std::uint32_t seed;
    int jobs;
    int machines;
    int completeSearch;
  };
  // Seed 5 appears twice with the same sizes, so one drawn problem is proven both beside the
  // nogood search and by column elimination alone.
  const Case cases[] = {{3, 3, 2, 2}, {11, 3, 3, 2}, {5, 4, 3, 2}, {5, 4, 3, 4}, {23, 5, 3, 4}};
  for (const Case& c : cases) {
    const js::Instance instance = js::randomInstance(c.seed, c.jobs, c.machines, 6);
    std::vector<std::int64_t> weights;
    // Weights lie in 1 to 4 and differ between neighbouring jobs: seed 3 gives 1 + 3 % 4 = 4, then
    // 1 + 10 % 4 = 3, then 1 + 17 % 4 = 2.
    for (int j = 0; j < c.jobs; ++j) weights.push_back(1 + (j * 7 + static_cast<int>(c.seed)) % 4);
    const std::int64_t optimum = weightedCompletionOptimum(instance, weights);
    const Outcome out = solve(instance, weights, c.completeSearch, 30);
    std::string text = js::toString(instance) + "weights";
    for (std::int64_t w : weights) text += " " + std::to_string(w);
    text += ", mode " + std::to_string(c.completeSearch) + ", optimum " + std::to_string(optimum) + ", status " +
            std::to_string(out.status) + ", value " + std::to_string(out.value) + ", bound " +
            std::to_string(out.bound) + "\n" + out.log;
    // Value and bound are compared with the enumeration as well, since an optimal status by itself
    // would also come with a wrong proof.
    EXPECT_EQ(out.status, VN_SOLUTION_STATUS_OPTIMAL) << text;
    EXPECT_EQ(out.value, optimum) << text;
    EXPECT_EQ(out.bound, optimum) << text;
    // In mode 2 the nogood search could reach the optimum without help, so the log has to show
    // that column elimination accepted the model.
    EXPECT_NE(out.log.find("Column elimination: Disjunctive scheduling problem detected"), std::string::npos) << text;
    EXPECT_EQ(out.log.find("SSearchColElim"), std::string::npos) << text;
  }
}

// Job shops whose search splits a node on whether a job comes right after
// another on a machine: the "not right after" child keeps the job out of the
// place after its predecessor only. Column elimination alone proves each.
TEST_F(ColumnEliminationSolveTest, SuccessorBranchesKeepTheOptimum) {
  struct Case {
    std::uint32_t seed;
    int jobs;
    int machines;
  };
  const Case cases[] = {{15, 5, 2}, {21, 5, 2}, {29, 4, 3}, {1, 5, 3}};
  for (const Case& c : cases) {
    const js::Instance instance = js::randomInstance(c.seed, c.jobs, c.machines, 6);
    std::vector<std::int64_t> weights;
    for (int j = 0; j < c.jobs; ++j) weights.push_back(1 + (j * 7 + static_cast<int>(c.seed)) % 4);
    const std::int64_t optimum = weightedCompletionOptimum(instance, weights);
    const Outcome out = solve(instance, weights, 4, 30);
    const std::string text = js::toString(instance) + "optimum " + std::to_string(optimum) + ", status " +
                             std::to_string(out.status) + ", value " + std::to_string(out.value) + ", bound " +
                             std::to_string(out.bound) + "\n" + out.log;
    EXPECT_EQ(out.status, VN_SOLUTION_STATUS_OPTIMAL) << text;
    EXPECT_EQ(out.value, optimum) << text;
    EXPECT_EQ(out.bound, optimum) << text;
  }
}

// How a single machine's float objective is written through the C
// interface, over the ends of its jobs.
enum class FloatObjective {
  // Failure messages print a form as its position in this list, starting from 0.
  WeightedSum,                 // sum(w_j * end_j)
  WeightedSumWithConstant,     // sum(w_j * end_j, 2.5)
  WeightedSumPlusConstant,     // sum(w_j * end_j) + 2.5
  ScaledWeightedSum,           // 1.5 * sum(w_j * end_j)
  MaxPlusConstant,             // max(end_j) + 0.5
  ScaledMax,                   // 1.5 * max(end_j)
  MaxOfFloatEnds,              // max(1.0 * end_j)
};

// Both the model builder and the brute force follow this choice. A new maximum form left out here
// would be built and checked as a weighted sum, and the test could still pass.
bool isMakespan(FloatObjective form) {
  return form == FloatObjective::MaxPlusConstant || form == FloatObjective::ScaledMax ||
         form == FloatObjective::MaxOfFloatEnds;
}

struct SingleMachineOutcome {
  VnSolutionStatus status = VN_SOLUTION_STATUS_INCONSISTENT;
  double value = -1;
  double bound = -1;
  std::string log;
};

// One list over the jobs (release r_j, length p_j), the float weights w_j;
// the column elimination runs alone.
SingleMachineOutcome solveSingleMachine(const js::Instance& instance, const std::vector<double>& weights,
                                        FloatObjective form) {
  SingleMachineOutcome out;
  OptimizerPtr o = createOptimizer();
  vn_set_log_writer(o.get(), appendToLog, &out.log, 0);
  VnAttributes* params = vn_params(o.get());
  js::useSchedulingEngineOnly(params, 30);
  vn_attrs_set_int(params, "nbThreads", 3);
  vn_attrs_set_int(params, "schedulingCompleteSearch", 4);
  vn_attrs_set_int(params, "schedulingVerbosity", 4);
  VnOptimizer* opt = o.get();
  const int horizon = vn_create_int_constant(opt, instance.horizon());
  std::vector<int> ops;
  std::vector<int> jobs;
  std::vector<int> terms;
  std::vector<int> ends;
  for (int j = 0; j < instance.jobCount(); ++j) {
    const auto jj = static_cast<std::size_t>(j);
    // The release date enters as the interval's lower bound, so instance.release needs one entry
    // per job before this call.
    const int t = vn_create_expression_2(opt, VN_OPERATOR_INTERVAL, vn_create_int_constant(opt, instance.release[jj]),
                                         horizon);
    vn_add_constraint(opt, vn_create_expression_2(opt, VN_OPERATOR_EQ, vn_create_expression_1(opt, VN_OPERATOR_LENGTH, t),
                                                  vn_create_int_constant(opt, instance.jobs[jj][0].duration)));
    ops.push_back(t);
    jobs.push_back(j);
    terms.push_back(vn_create_expression_2(opt, VN_OPERATOR_PROD, vn_create_double_constant(opt, weights[jj]),
                                           vn_create_expression_1(opt, VN_OPERATOR_END, t)));
    const int end = vn_create_expression_1(opt, VN_OPERATOR_END, t);
    // Multiplying by 1.0 leaves the end's value alone but turns the operand into a float
    // expression, which is the form the test expects to be refused.
    ends.push_back(form == FloatObjective::MaxOfFloatEnds
                       ? vn_create_expression_2(opt, VN_OPERATOR_PROD, vn_create_double_constant(opt, 1.0), end)
                       : end);
  }
  const int list = vn_create_expression_1(opt, VN_OPERATOR_LIST, vn_create_int_constant(opt, static_cast<std::int64_t>(ops.size())));
  vn_add_constraint(opt, vn_create_expression_2(opt, VN_OPERATOR_EQ, vn_create_expression_1(opt, VN_OPERATOR_COUNT, list),
                                                vn_create_int_constant(opt, static_cast<std::int64_t>(ops.size()))));
  vn_add_constraint(opt, js::detail::listLoop(opt, instance, ops, jobs, js::Formulation::Lists, list));
  // Has to come before the sum is created, so that the constant becomes one of its operands; the
  // next form adds the same constant outside the finished sum.
  if (form == FloatObjective::WeightedSumWithConstant) terms.push_back(vn_create_double_constant(opt, 2.5));
  // Final objective of the first two forms and inner operand of the next two; the makespan forms
  // replace it.
  int objective = vn_create_expression_n(opt, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
  if (form == FloatObjective::WeightedSumPlusConstant) {
    objective = vn_create_expression_2(opt, VN_OPERATOR_SUM, objective, vn_create_double_constant(opt, 2.5));
  } else if (form == FloatObjective::ScaledWeightedSum) {
    objective = vn_create_expression_2(opt, VN_OPERATOR_PROD, vn_create_double_constant(opt, 1.5), objective);
  } else if (isMakespan(form)) {
    objective = vn_create_expression_n(opt, VN_OPERATOR_MAX, ends.data(), static_cast<int>(ends.size()));
    if (form == FloatObjective::MaxPlusConstant) {
      objective = vn_create_expression_2(opt, VN_OPERATOR_SUM, objective, vn_create_double_constant(opt, 0.5));
    } else if (form == FloatObjective::ScaledMax) {
      objective = vn_create_expression_2(opt, VN_OPERATOR_PROD, vn_create_double_constant(opt, 1.5), objective);
    }
  }
  vn_add_objective(opt, objective, VN_OBJECTIVE_MINIMIZE);
  vn_close(opt);
  vn_solve(opt);
  expectNoError();
  VnSolution* solution = vn_best_solution(opt);
  out.status = vn_solution_status(solution);
  out.bound = vn_solution_double_objective_bound(solution, 0);
  if (out.status == VN_SOLUTION_STATUS_FEASIBLE || out.status == VN_SOLUTION_STATUS_OPTIMAL) {
    out.value = vn_solution_double_value(solution, objective);
  }
  return out;
}

// The smallest sum of w_j x end_j (makespan: the last end) over every order
// of the jobs, each started as early as its release and the machine allow.
double singleMachineOptimum(const js::Instance& instance, const std::vector<double>& weights, bool makespan) {
  std::vector<std::size_t> order(static_cast<std::size_t>(instance.jobCount()));
  // Ascending start, so that the loop below covers all orders: 720 for six jobs.
  std::iota(order.begin(), order.end(), std::size_t{0});
  double best = std::numeric_limits<double>::infinity();
  do {
    std::int64_t time = 0;
    double value = 0.0;
    for (const std::size_t j : order) {
      // The machine waits when the job is not yet released: at time 4, a release of 7 and a
      // duration of 3 give an end of 10.
      time = std::max(time, instance.release[j]) + instance.jobs[j][0].duration;
      value += weights[j] * static_cast<double>(time);
    }
    // Ends never decrease along the order, so the time after the last job is the makespan.
    best = std::min(best, makespan ? static_cast<double>(time) : value);
  } while (std::next_permutation(order.begin(), order.end()));
  return best;
}

// Float objectives on one machine with release dates, written as a user
// would. The float sum of weighted ends is recognised with its constant
// inside or outside the sum and under a scale, the maximum of the ends
// under a float shift or scale; the column elimination proves the
// brute-force optimum. A float maximum over ends read as floats is refused,
// and the log names the operand that stopped it.
TEST_F(ColumnEliminationSolveTest, FloatObjectivesOnOneMachine) {
  struct Case {
    // The expected value is scale x brute-force optimum + offset, so both numbers must mirror how
    // the form is written. A positive scale leaves the best order unchanged.
    FloatObjective form;
    double scale;
    double offset;
    bool recognised;
  };
  const Case forms[] = {{FloatObjective::WeightedSum, 1.0, 0.0, true},
                        {FloatObjective::WeightedSumWithConstant, 1.0, 2.5, true},
                        {FloatObjective::WeightedSumPlusConstant, 1.0, 2.5, true},
                        {FloatObjective::ScaledWeightedSum, 1.5, 0.0, true},
                        {FloatObjective::MaxPlusConstant, 1.0, 0.5, true},
                        {FloatObjective::ScaledMax, 1.5, 0.0, true},
                        {FloatObjective::MaxOfFloatEnds, 1.0, 0.0, false}};
  for (const std::uint32_t seed : {4u, 9u, 17u}) {
    js::Instance instance = js::randomInstance(seed, 6, 1, 7);
    std::mt19937 random(seed);
    std::vector<double> weights;
    for (int j = 0; j < instance.jobCount(); ++j) {
      // Appending matches entry j to job j only if the drawn instance comes without releases.
      instance.release.push_back(std::uniform_int_distribution<std::int64_t>(0, 10)(random));
      // Multiples of 0.5 from 0.5 to 3.5, which doubles hold exactly: a draw of 13 gives 0.5 x (1
      // + 6) = 3.5.
      weights.push_back(0.5 * static_cast<double>(1 + random() % 7));
    }
    for (const Case& c : forms) {
      const SingleMachineOutcome out = solveSingleMachine(instance, weights, c.form);
      const double expected = c.scale * singleMachineOptimum(instance, weights, isMakespan(c.form)) + c.offset;
      std::string text = js::toString(instance) + "weights";
      for (const double w : weights) text += " " + std::to_string(w);
      text += ", form " + std::to_string(static_cast<int>(c.form)) + ", expected " + std::to_string(expected) +
              ", status " + std::to_string(out.status) + ", value " + std::to_string(out.value) + ", bound " +
              std::to_string(out.bound) + "\n" + out.log;
      if (!c.recognised) {
        EXPECT_NE(out.log.find("Column elimination: Disjunctive scheduling problem detection failed"), std::string::npos)
            << text;
        const std::size_t at = out.log.find("Column elimination: objective term 0 not recognised, stopped at v");
        // Stops the test here because substr below would throw on a position of npos.
        ASSERT_NE(at, std::string::npos) << text;
        // Cuts out the one log line, so that a match further down does not count. If no newline
        // follows, the length is huge and substr stops at the end of the log.
        EXPECT_NE(out.log.substr(at, out.log.find('\n', at) - at).find(" float(e_v"), std::string::npos) << text;
        continue;
      }
      EXPECT_EQ(out.status, VN_SOLUTION_STATUS_OPTIMAL) << text;
      EXPECT_NEAR(out.value, expected, 1e-9) << text;
      EXPECT_NEAR(out.bound, expected, 1e-6) << text;
      EXPECT_NE(out.log.find("Column elimination: Disjunctive scheduling problem detected"), std::string::npos) << text;
      EXPECT_EQ(out.log.find("not recognised"), std::string::npos) << text;
    }
  }
}

}  // namespace column_elimination_solve_test
}  // namespace vorlan::test
