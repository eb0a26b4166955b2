// Test support for solving small job-shops with the engine: the ft06 table,
// a job-shop model built by hand (fixed-length intervals, job chains as
// precedence arcs, the pairwise rules over each machine's operations and,
// on request, the not-first/not-last and edge-finding propagators driven to
// a fix-point; closed by SModel::close), a depth-first branching loop that
// ranks machines and an exhaustive search over all machine orders to check it against.
//
// The propagation comes in three kinds: the pairwise rules of the
// disjunction network alone; the same with the global propagators; or one
// disjunctive constraint per machine (its own rules, its list of the
// machine's order and its global propagators).
//
// A decision ranks one operation before every operation of its machine not
// ranked yet: with the pairs, the variable delay of each arc
// end(x) + y <= start(z), which starts at minus the horizon (an arc that
// never binds), is raised to 0; with the disjunctive constraint, the
// operation is appended to the head of the machine's list.
// A node restores the root state and replays its decisions, so failing
// means nothing but going back to the parent's decision list.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/constraints/disjunctive/SDisjointCt.h"
#include "scheduling/constraints/disjunctive/SDisjointPropagators.h"
#include "scheduling/constraints/networks/SPrecNetNodes.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"

namespace vorlan::sjobshop {

struct JobShopOperation {
  int machine;
  std::int64_t duration;
};

// A job-shop: every job visits every machine once, in its own order.
struct JobShopInstance {
  int jobs = 0;
  int machines = 0;
  // jobs * machines operations, job by job in operation order.
  std::vector<JobShopOperation> ops;

  const JobShopOperation& op(int job, int k) const { return ops[static_cast<std::size_t>(job * machines + k)]; }
  std::int64_t totalDuration() const {
    std::int64_t s = 0;
    for (const JobShopOperation& o : ops) s += o.duration;
    return s;
  }
  std::string describe() const {
    std::ostringstream out;
    for (int j = 0; j < jobs; ++j) {
      out << "job " << j << ":";
      for (int k = 0; k < machines; ++k) out << " (" << op(j, k).machine << ", " << op(j, k).duration << ")";
      out << "\n";
    }
    return out.str();
  }
};

// Fisher and Thompson's 6x6 instance (ft06), optimum 55.
inline JobShopInstance jobShopFt06() {
  JobShopInstance inst;
  inst.jobs = 6;
  inst.machines = 6;
  const int table[6][12] = {
      {2, 1, 0, 3, 1, 6, 3, 7, 5, 3, 4, 6},     {1, 8, 2, 5, 4, 10, 5, 10, 0, 10, 3, 4},
      {2, 5, 3, 4, 5, 8, 0, 9, 1, 1, 4, 7},     {1, 5, 0, 5, 2, 5, 3, 3, 4, 8, 5, 9},
      {2, 9, 1, 3, 4, 5, 5, 4, 0, 3, 3, 1},     {1, 3, 3, 3, 5, 9, 0, 10, 4, 4, 2, 1},
  };
  for (const auto& row : table)
    for (int k = 0; k < 6; ++k) inst.ops.push_back({row[2 * k], row[2 * k + 1]});
  return inst;
}

// Starts of an optimal ft06 schedule, job by job in operation order.
inline std::vector<std::int64_t> jobShopFt06OptimalStarts() {
  return {0, 1,  16, 22, 38, 49, 0,  8,  13, 28, 38, 48, 1,  6,  10, 18, 27, 30,
          8, 13, 22, 29, 37, 45, 13, 22, 25, 41, 48, 52, 13, 16, 19, 28, 45, 49};
}

// A random square instance: each job's machine order a random permutation.
inline JobShopInstance jobShopRandom(std::mt19937& rng, int size, int maxDuration) {
  JobShopInstance inst;
  inst.jobs = size;
  inst.machines = size;
  for (int j = 0; j < size; ++j) {
    std::vector<int> order(static_cast<std::size_t>(size));
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), rng);
    for (int m : order) inst.ops.push_back({m, 1 + static_cast<std::int64_t>(rng() % static_cast<unsigned>(maxDuration))});
  }
  return inst;
}

// The makespan of starts when they form a schedule of inst (job chains
// kept, no two operations of a machine overlapping); -1 otherwise.
inline std::int64_t jobShopCheckedMakespan(const JobShopInstance& inst, const std::vector<std::int64_t>& starts) {
  const int n = inst.jobs * inst.machines;
  std::int64_t makespan = 0;
  for (int a = 0; a < n; ++a) {
    const JobShopOperation& oa = inst.ops[static_cast<std::size_t>(a)];
    const std::int64_t sa = starts[static_cast<std::size_t>(a)];
    if (sa < 0) return -1;
    makespan = std::max(makespan, sa + oa.duration);
    if (a % inst.machines + 1 < inst.machines && sa + oa.duration > starts[static_cast<std::size_t>(a + 1)]) return -1;
    for (int b = a + 1; b < n; ++b) {
      const JobShopOperation& ob = inst.ops[static_cast<std::size_t>(b)];
      const std::int64_t sb = starts[static_cast<std::size_t>(b)];
      if (oa.machine == ob.machine && sa + oa.duration > sb && sb + ob.duration > sa) return -1;
    }
  }
  return makespan;
}

// The optimum by enumerating every order of every machine: each choice of
// orders with the job chains is a graph; an acyclic one's longest path is
// its makespan.
inline std::int64_t jobShopBruteForce(const JobShopInstance& inst) {
  const int n = inst.jobs * inst.machines;
  std::vector<std::vector<int>> onMachine(static_cast<std::size_t>(inst.machines));
  for (int a = 0; a < n; ++a) onMachine[static_cast<std::size_t>(inst.ops[static_cast<std::size_t>(a)].machine)].push_back(a);
  std::vector<std::vector<int>> orders = onMachine;
  std::int64_t best = -1;
  std::vector<std::vector<int>> succ(static_cast<std::size_t>(n));
  std::vector<int> indegree(static_cast<std::size_t>(n));
  std::vector<std::int64_t> earliest(static_cast<std::size_t>(n));
  const auto evaluate = [&]() {
    for (auto& s : succ) s.clear();
    std::fill(indegree.begin(), indegree.end(), 0);
    const auto link = [&](int u, int v) {
      succ[static_cast<std::size_t>(u)].push_back(v);
      ++indegree[static_cast<std::size_t>(v)];
    };
    for (int a = 0; a < n; ++a)
      if (a % inst.machines + 1 < inst.machines) link(a, a + 1);
    for (const std::vector<int>& order : orders)
      for (std::size_t k = 0; k + 1 < order.size(); ++k) link(order[k], order[k + 1]);
    std::vector<int> ready;
    for (int a = 0; a < n; ++a)
      if (indegree[static_cast<std::size_t>(a)] == 0) ready.push_back(a);
    std::fill(earliest.begin(), earliest.end(), 0);
    int done = 0;
    std::int64_t makespan = 0;
    while (!ready.empty()) {
      const int u = ready.back();
      ready.pop_back();
      ++done;
      const std::int64_t end = earliest[static_cast<std::size_t>(u)] + inst.ops[static_cast<std::size_t>(u)].duration;
      makespan = std::max(makespan, end);
      for (int v : succ[static_cast<std::size_t>(u)]) {
        earliest[static_cast<std::size_t>(v)] = std::max(earliest[static_cast<std::size_t>(v)], end);
        if (--indegree[static_cast<std::size_t>(v)] == 0) ready.push_back(v);
      }
    }
    if (done == n && (best < 0 || makespan < best)) best = makespan;
  };
  // Odometer over the permutations of every machine.
  for (auto& order : orders) std::sort(order.begin(), order.end());
  for (;;) {
    evaluate();
    std::size_t m = 0;
    while (m < orders.size() && !std::next_permutation(orders[m].begin(), orders[m].end())) ++m;
    if (m == orders.size()) break;
  }
  return best;
}

// The engine model of a job-shop within [0, horizon].
enum class JobShopPropagation { kPairs, kPairsAndGlobal, kDisjointConstraint };

inline const char* jobShopPropagationName(JobShopPropagation kind) {
  switch (kind) {
    case JobShopPropagation::kPairs:
      return "pairs alone";
    case JobShopPropagation::kPairsAndGlobal:
      return "pairs, not-first/not-last and edge finding";
    case JobShopPropagation::kDisjointConstraint:
      return "a disjunctive constraint per machine";
  }
  return "";
}

// One ranking decision: op (a position in the model's operations) goes
// before later, the unranked operations of its machine.
struct JobShopDecision {
  int machine;
  int op;
  std::vector<int> later;
};

class JobShopEngineModel {
 public:
  JobShopEngineModel(const JobShopInstance& inst, std::int64_t horizon, bool globalPropagators)
      : JobShopEngineModel(inst, horizon,
                           globalPropagators ? JobShopPropagation::kPairsAndGlobal : JobShopPropagation::kPairs) {}

  // With makespanObjective (one disjunctive constraint per machine only), the
  // model minimises the largest end, held by makespan.
  JobShopEngineModel(const JobShopInstance& inst, std::int64_t horizon, JobShopPropagation kind,
                     bool makespanObjective = false)
      : kind(kind) {
    const int n = inst.jobs * inst.machines;
    for (int a = 0; a < n; ++a) {
      const std::int64_t d = inst.ops[static_cast<std::size_t>(a)].duration;
      ops.push_back(model.createIntervalVar(false, 0, horizon, 0, horizon, d, d));
    }
    for (int a = 0; a + 1 < n; ++a)
      if (a % inst.machines + 1 < inst.machines)
        model.addPrecedenceArc(ops[static_cast<std::size_t>(a)]->endNode, 0, ops[static_cast<std::size_t>(a + 1)]->startNode,
                               false);
    onMachine.resize(static_cast<std::size_t>(inst.machines));
    for (const JobShopOperation& o : inst.ops) machineOf.push_back(o.machine);
    for (int a = 0; a < n; ++a) onMachine[static_cast<std::size_t>(inst.ops[static_cast<std::size_t>(a)].machine)].push_back(a);
    positionOnMachine.assign(static_cast<std::size_t>(n), 0);
    for (const std::vector<int>& group : onMachine)
      for (std::size_t i = 0; i < group.size(); ++i) positionOnMachine[static_cast<std::size_t>(group[i])] = static_cast<std::uint32_t>(i);
    delays.assign(static_cast<std::size_t>(n), std::vector<SIntegerVar*>(static_cast<std::size_t>(n), nullptr));
    if (kind == JobShopPropagation::kDisjointConstraint) {
      std::vector<SDisjointCt*> cts;
      for (const std::vector<int>& group : onMachine) {
        std::vector<SIntervalVar*> intervals;
        for (int a : group) intervals.push_back(ops[static_cast<std::size_t>(a)]);
        // With three jobs or more the posting builds one constraint.
        model.postDisjoint(intervals, nullptr, nullptr, nullptr);
        cts.push_back(static_cast<SDisjointCt*>(model.disjoints.back()));
      }
      // Budgets that cover every machine.
      model.disjointNFNLBudget = INT64_MAX / 2;
      model.disjointEFBudget = INT64_MAX / 2;
      model.addStrongPropagators();
      machineCts = cts;
      if (makespanObjective) {
        std::vector<SIntegerVar*> ends;
        for (SIntervalVar* x : ops) ends.push_back(model.createIntervalEnd(x));
        makespan = model.createMaxPresent(ends);
        model.objective->addTerm(0, makespan);
      }
      model.close();
      rootConsistent = (model.rootFlags & SModel::kRootInconsistent) == 0 && model.conflict == nullptr;
      return;
    }
    for (const std::vector<int>& group : onMachine) {
      std::vector<SIntervalVar*> intervals;
      for (int a : group) intervals.push_back(ops[static_cast<std::size_t>(a)]);
      for (std::size_t i = 0; i < group.size(); ++i) {
        for (std::size_t k = 0; k < group.size(); ++k) {
          if (i == k) continue;
          SIntegerVar* y = model.createIntegerVar(false, -horizon, 0);
          delays[static_cast<std::size_t>(group[i])][static_cast<std::size_t>(group[k])] = y;
          model.addVariablePrecedenceArc(intervals[i]->endNode, 0, y, intervals[k]->startNode, false);
          if (i < k) model.addDisjointPair(intervals[i], intervals[k], 0, 0, nullptr);
        }
      }
      if (kind == JobShopPropagation::kPairsAndGlobal) {
        efs.push_back(model.create<SDisjointEFPropagator>(intervals));
        nfnls.push_back(model.create<SDisjointNFNLPropagator>(intervals));
      }
    }
    model.close();
    rootConsistent = (model.rootFlags & SModel::kRootInconsistent) == 0 && model.conflict == nullptr && fixpoint();
  }

  // Runs the model's fix-point and the global propagators until nothing
  // moves; false on a conflict.
  bool fixpoint() {
    model.propagate();
    while (model.conflict == nullptr) {
      std::vector<SIntervalDomain> before;
      for (const SIntervalVar* x : ops) before.push_back(x->domain);
      for (std::size_t m = 0; m < efs.size() && model.conflict == nullptr; ++m) {
        efs[m]->delayedPropagation();
        if (model.conflict == nullptr) nfnls[m]->delayedPropagation();
        model.propagate();
      }
      if (model.conflict != nullptr) break;
      bool moved = false;
      for (std::size_t i = 0; i < ops.size() && !moved; ++i) {
        const SIntervalDomain& d = ops[i]->domain;
        moved = d.startMin != before[i].startMin || d.startMax != before[i].startMax || d.endMin != before[i].endMin ||
                d.endMax != before[i].endMax;
      }
      if (!moved) break;
    }
    return model.conflict == nullptr;
  }

  // Restores the root, bounds every end by makespanBound and applies the
  // ranking decisions (each an operation ranked before the listed ones);
  // false on a conflict.
  bool replay(const std::vector<JobShopDecision>& decisions, std::int64_t makespanBound) {
    if (!model.propagateFromScratch(false)) return false;
    for (SIntervalVar* x : ops) {
      x->setEndMax(makespanBound);
      if (model.conflict != nullptr) return false;
    }
    for (const JobShopDecision& d : decisions) {
      if (kind == JobShopPropagation::kDisjointConstraint) {
        SListVar* list = machineCts[static_cast<std::size_t>(d.machine)]->list;
        const std::uint32_t e = positionOnMachine[static_cast<std::size_t>(d.op)];
        if (!list->isRanked(e)) list->appendHead(e);
        model.propagate();
        if (model.conflict != nullptr) return false;
        continue;
      }
      for (int b : d.later) {
        delays[static_cast<std::size_t>(d.op)][static_cast<std::size_t>(b)]->setMin(0);
        if (model.conflict != nullptr) return false;
      }
    }
    return fixpoint();
  }

  // Whether op is ranked on its machine by the decisions so far (ranked
  // says so for the pairs; the machine's list for the constraint, which
  // may rank operations itself).
  bool isRanked(int op, const std::vector<bool>& ranked) const {
    if (kind != JobShopPropagation::kDisjointConstraint) return ranked[static_cast<std::size_t>(op)];
    const int machine = machineOf[static_cast<std::size_t>(op)];
    return machineCts[static_cast<std::size_t>(machine)]->list->isRanked(positionOnMachine[static_cast<std::size_t>(op)]);
  }

  JobShopPropagation kind;

  SModel model;
  std::vector<SIntervalVar*> ops;
  std::vector<std::vector<int>> onMachine;
  std::vector<int> machineOf;
  std::vector<std::uint32_t> positionOnMachine;
  std::vector<SDisjointCt*> machineCts;
  // The largest end, when the model minimises it.
  SIntegerVar* makespan = nullptr;
  std::vector<std::vector<SIntegerVar*>> delays;
  std::vector<SDisjointEFPropagator*> efs;
  std::vector<SDisjointNFNLPropagator*> nfnls;
  bool rootConsistent = false;
};

struct JobShopSolveResult {
  std::int64_t makespan = -1;  // -1: no schedule within the horizon
  std::vector<std::int64_t> starts;
  std::uint64_t nodes = 0;
  std::uint64_t failures = 0;
};

// Depth-first branch and bound: at each node the operation with the
// smallest earliest start among the unranked ones picks its machine; each
// unranked operation of that machine, by earliest start, is tried first in
// turn. A schedule found tightens the makespan bound to one less.
class JobShopBranching {
 public:
  JobShopBranching(JobShopEngineModel& m, const JobShopInstance& inst) : m_(m), inst_(inst) {}

  JobShopSolveResult solve(std::int64_t horizon) {
    result_ = JobShopSolveResult{};
    bound_ = horizon;
    ranked_.assign(m_.ops.size(), false);
    decisions_.clear();
    if (m_.rootConsistent) explore();
    return result_;
  }

 private:
  void explore() {
    ++result_.nodes;
    if (!m_.replay(decisions_, bound_)) {
      ++result_.failures;
      return;
    }
    int pick = -1;
    for (std::size_t a = 0; a < m_.ops.size(); ++a) {
      if (m_.isRanked(static_cast<int>(a), ranked_)) continue;
      if (pick < 0 || m_.ops[a]->domain.startMin < m_.ops[static_cast<std::size_t>(pick)]->domain.startMin) {
        pick = static_cast<int>(a);
      }
    }
    if (pick < 0) {
      std::vector<std::int64_t> starts;
      for (const SIntervalVar* x : m_.ops) starts.push_back(x->domain.startMin);
      const std::int64_t makespan = jobShopCheckedMakespan(inst_, starts);
      if (makespan < 0 || makespan > bound_) {
        ++result_.failures;  // not a schedule: the caller's checks report it
        rejected = true;
        return;
      }
      result_.makespan = makespan;
      result_.starts = starts;
      bound_ = makespan - 1;
      return;
    }
    const int machine = inst_.ops[static_cast<std::size_t>(pick)].machine;
    std::vector<int> open;
    for (int a : m_.onMachine[static_cast<std::size_t>(machine)])
      if (!m_.isRanked(a, ranked_)) open.push_back(a);
    std::vector<std::int64_t> est;
    for (int a : open) est.push_back(m_.ops[static_cast<std::size_t>(a)]->domain.startMin);
    std::vector<std::size_t> byEst(open.size());
    std::iota(byEst.begin(), byEst.end(), std::size_t{0});
    std::stable_sort(byEst.begin(), byEst.end(), [&](std::size_t a, std::size_t b) { return est[a] < est[b]; });
    for (std::size_t i : byEst) {
      const int first = open[i];
      std::vector<int> later;
      for (int b : open)
        if (b != first) later.push_back(b);
      decisions_.push_back(JobShopDecision{machine, first, later});
      ranked_[static_cast<std::size_t>(first)] = true;
      explore();
      ranked_[static_cast<std::size_t>(first)] = false;
      decisions_.pop_back();
    }
  }

  JobShopEngineModel& m_;
  const JobShopInstance& inst_;
  JobShopSolveResult result_;
  std::int64_t bound_ = 0;
  std::vector<bool> ranked_;
  std::vector<JobShopDecision> decisions_;

 public:
  // Set when a fully ranked node's earliest starts were not a schedule.
  bool rejected = false;
};

}  // namespace vorlan::sjobshop
