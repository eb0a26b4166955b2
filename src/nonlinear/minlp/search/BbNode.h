// One subproblem of the mixed-integer search: a box of variable bounds, the
// objective bounds inside it, the last relaxation solution found for it and
// the branching decision that created or will split it.
//
// A node's bounds have the shape of the factored domain's (objective
// bounds, consistency flag, one lower and one upper bound per variable) so
// that the two can be exchanged while the node is processed. Node records
// are owned by a BbNodePool and reused; see BbNodePool.h.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

namespace vorlan {

class FactoredDomain;

enum class BranchKind : std::uint16_t {
  Variable = 0,     // split one variable at a value
  Relation = 1,     // set one variable of a two-variable relation to 0 in each child
  NoCandidate = 5,  // no variable can be split
  Unbranched = 6,   // the root and its copies
};

// The index of "no variable": a 32-bit -1 widened.
inline constexpr std::uint64_t kBbNoIndex = 4294967295ULL;

struct BranchingDecision {
  BranchKind kind = BranchKind::Unbranched;
  std::uint64_t index = kBbNoIndex;
  double value = std::numeric_limits<double>::quiet_NaN();
  double score = 0.0;
};

// The last relaxation solution of a node: the point, the status (1 optimal,
// 3 infeasible), the objective and relaxation values, the violation
// measures (count of violated constraints, L2 and Linf) and the per-row and
// per-cut vectors. Built for the domain's variables and the relaxation's
// rows; not solved (status 0) until a solve fills it.
struct BbRelaxationRecord {
  BbRelaxationRecord() = default;
  BbRelaxationRecord(std::uint64_t nbVariables, std::uint64_t nbRows)
      : point(nbVariables, 0.0),
        rowActivities(nbRows, 0.0),
        rowDuals(nbRows, 0.0),
        cutActivities(nbRows, 0.0),
        cutViolations(nbRows, 0.0),
        cutDuals(nbRows, 0.0) {}

  std::vector<double> point;
  std::vector<double> rowActivities;
  std::vector<double> rowDuals;
  std::vector<double> cutActivities;
  std::vector<double> cutViolations;
  std::vector<double> cutDuals;
  std::uint16_t status = 0;
  double objective = std::numeric_limits<double>::infinity();
  double relaxationValue = -std::numeric_limits<double>::infinity();
  std::uint64_t l0 = 0;
  double l2 = 0.0;
  double linf = 0.0;
};

struct BbNode {
  // A node over the whole domain: its bounds, objective bounds and
  // consistency flag; a relaxation record for its variables and `nbRows`
  // rows; the path {0}; stored in pool slot `slot`.
  BbNode(const FactoredDomain& domain, std::uint64_t nbRows, std::uint64_t slot);

  // The node bound update from a cutoff value x: upperBound = min(upperBound,
  // x), the node closed when that falls below lowerBound, then lowerBound =
  // min(lowerBound, upperBound). Both minima are NaN when an operand is NaN.
  void updateUpperBound(double x) noexcept;

  std::uint64_t id = 0;
  std::uint64_t depth = 0;
  double lowerBound;
  double upperBound;
  bool open;
  std::vector<double> lower;
  std::vector<double> upper;
  BbRelaxationRecord relax;
  double parentLower;
  double parentUpper;
  BranchingDecision decision;
  std::int32_t direction = 0;  // +1 up child, -1 down child; 0 while unset
  std::vector<std::uint64_t> path{0};
  std::uint64_t lastIndex = kBbNoIndex;
  std::uint64_t runLength = 1;
  std::uint64_t sepaRounds = 0;
  std::uint64_t slot;
  bool installed = false;
};

}  // namespace vorlan
