// A makespan bound for disjunctive resources with transition times.
//
// On such a resource every order of the present intervals has a length:
// the start min of the first interval, then each interval's length min
// followed by the transition time to the next one, then the last
// interval's length min and its tail in the precedence network. No
// schedule ends the collected intervals before the shortest of these
// lengths, which is a shortest Hamiltonian path, hence a travelling
// salesman tour through one extra node standing for the beginning and the
// end of the sequence. SRelaxHeldKarp bounds that tour from below with the
// 1-tree relaxation of Held and Karp ("The traveling-salesman problem and
// minimum spanning trees", Oper. Res. 18, 1970), improved by subgradient
// steps on node multipliers with the step schedule and the 0.6 / 0.4
// weighting of current and previous degrees of Volgenant and Jonker ("A
// branch and bound algorithm for the symmetric traveling salesman problem
// based on the 1-tree relaxation", EJOR 9, 1982).
//
// The costs are asymmetric: each ordered pair is an arc of its own, the
// tree treats an arc as an edge between its two nodes, and every node has
// two multipliers, one on the arcs entering it and one on those leaving
// it. Any multipliers give a valid bound, so the iterations may work on a
// sparse candidate set; only the first evaluation (no multipliers) and the
// last one (the best multipliers) run over every arc, and only they give
// the value returned.
//
// An arc whose cost is +infinity (a transition that can never be taken, or
// a sum at the engine's infinity) is no arc at all: it is left out, which
// changes no sequence of finite length. When the finite arcs admit no
// 1-tree, no sequence of finite length exists and the bound is +infinity.
// A cost at -infinity (an unbounded start) leaves no bound to find.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "scheduling/relax/SRelaxationFramework.h"

namespace vorlan {
class SConstantMatrix;
class SIntervalVar;
}  // namespace vorlan

namespace vorlan::scheduling {

struct HeldKarpArc {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  // The plain cost, or the modified cost after an evaluation.
  double cost = 0.0;
};

// The jobs of one resource as the nodes of a tour: node k < jobCount is the
// k-th job, node jobCount the beginning and end of the sequence.
struct HeldKarpJobs {
  std::uint32_t jobCount = 0;
  // Positions of the jobs in the constraint's interval vector.
  const std::vector<std::int32_t>* jobs = nullptr;
  const std::vector<SIntervalVar*>* intervals = nullptr;
  const SConstantMatrix* matrix = nullptr;
  // Per precedence-network node: the tail (the manager's tails).
  const std::vector<std::int64_t>* tails = nullptr;

  // The cost of i -> j in the engine's integers, saturated at its
  // infinities: from the special node, the start min of j (0 for the
  // special node itself); between jobs, i's length min plus the
  // transition; to the special node, i's length min plus its tail.
  std::int64_t cost(std::uint32_t i, std::uint32_t j) const noexcept;
};

class HeldKarpBound {
 public:
  // The costs of every ordered pair of the jobCount + 1 nodes.
  using CostFunction = std::function<std::int64_t(std::uint32_t, std::uint32_t)>;

  struct Evaluation {
    double value = 0.0;
    // False when the evaluation was stopped.
    bool valid = false;
    // A spanning tree over the jobs and two connections of the special
    // node were found (always, unless arcs are missing).
    bool spanning = false;
  };

  // Builds every finite arc once; n jobs, N = n + 1 nodes.
  HeldKarpBound(std::uint32_t jobCount, CostFunction cost);

  std::int64_t cost(std::uint32_t i, std::uint32_t j) const { return costOf_(i, j); }
  // The bound: -infinity when stopped before the first evaluation ended or
  // when a cost is -infinity, +infinity when no sequence is finite.
  double solve();
  // One Lagrangian evaluation over the arcs of list (reordered in place).
  Evaluation evaluate(std::vector<HeldKarpArc>& list);
  // Fills candidateArcs from the plain costs.
  void selectCandidates();

  std::uint32_t nodeCount;
  std::int32_t specialNode;
  std::int32_t candidatesPerNode = 20;
  std::int32_t iterations = 250;
  // Set from outside (or by a poller) to abandon the computation.
  bool stop = false;
  // Called periodically during tree computations.
  std::vector<std::function<void(HeldKarpBound&)>> pollers;
  // Every ordered pair of distinct nodes whose cost is finite.
  std::vector<HeldKarpArc> allArcs;
  std::vector<HeldKarpArc> candidateArcs;
  // u (on an arc's target) and v (on its source).
  std::vector<double> inMultipliers;
  std::vector<double> outMultipliers;
  std::vector<double> bestIn;
  std::vector<double> bestOut;
  std::vector<std::int32_t> inDegree;
  std::vector<std::int32_t> outDegree;
  std::vector<std::int32_t> prevInDegree;
  std::vector<std::int32_t> prevOutDegree;

 private:
  // The plain cost as a double; +infinity for a missing arc.
  double plain(std::uint32_t i, std::uint32_t j) const {
    return plainCosts_[static_cast<std::size_t>(i) * nodeCount + j];
  }
  // Kruskal over the job nodes, cheapest arc first; calls take for each
  // tree arc. False when stopped; taken counts the tree arcs.
  bool spanningTree(std::vector<HeldKarpArc>& list, const std::function<void(const HeldKarpArc&)>& take,
                    std::uint32_t& taken);
  bool poll();
  void resetDegrees();

  CostFunction costOf_;
  std::vector<double> plainCosts_;
  // Some cost is -infinity: no bound exists.
  bool unboundedBelow_ = false;
};

class SRelaxHeldKarp final : public SRelaxation {
 public:
  explicit SRelaxHeldKarp(SRelaxManager& manager_) : manager(&manager_) {}

  std::uint8_t boundObjective(SRelaxObjective& /*objective*/) override { return srelaxstatus::kNothing; }
  // The bound of every disjunctive constraint with a transition matrix
  // and at least 3 present intervals raises the manager's makespan bound.
  std::uint8_t boundGlobally() override;

  SRelaxManager* manager;
};

}  // namespace vorlan::scheduling
