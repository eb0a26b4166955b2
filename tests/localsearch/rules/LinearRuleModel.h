// Small models for the tests of the linear rules: a few scalar decisions
// with bounds, a committed value and the tentative value the move gives
// them, and their sum as the objective. The checks of the oracles compare
// the values before and after a propagation.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/KernelDag.h"
#include "localsearch/rules/RuleBench.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_linear_rule {

struct Var {
  double lo, hi;
  double committed, tentative;
  bool isFloat = false;
  bool isBool = false;  // a boolean decision (a parameter of the relation)
};

// The decisions in order (node i is vars[i]), then their sum.
inline std::vector<testing_engine::ModelRow> rowsOf(const std::vector<Var>& vars) {
  std::vector<testing_engine::ModelRow> rows;
  std::vector<NodeIndex> children;
  std::vector<double> ones;
  bool anyFloat = false;
  for (const Var& v : vars) {
    children.push_back(static_cast<NodeIndex>(rows.size()));
    ones.push_back(1);
    anyFloat = anyFloat || v.isFloat;
    if (v.isBool) {
      rows.push_back({kind::kBoolean, KernelDag::kBooleanType, v.lo, v.hi});
    } else {
      rows.push_back({v.isFloat ? kind::kFloat : kind::kInteger,
                      v.isFloat ? KernelDag::kFloatType : KernelDag::kIntegerType, v.lo, v.hi});
    }
  }
  const double inf = std::numeric_limits<double>::infinity();
  rows.push_back({kind::kScalarSum, anyFloat ? KernelDag::kFloatType : KernelDag::kIntegerType, -inf, inf,
                  children, ones});
  return rows;
}

inline std::vector<double> committedOf(const std::vector<Var>& vars) {
  std::vector<double> values;
  for (const Var& v : vars) values.push_back(v.committed);
  return values;
}

// The bench over the decisions, the move applied (tentative values set).
struct LinearBench {
  LinearBench(const std::vector<Var>& vars, bool floatsAllowed)
      : bench(rowsOf(vars), committedOf(vars), floatsAllowed), vars_(vars) {}
  void applyMove() {
    for (std::size_t i = 0; i < vars_.size(); ++i) bench.move(static_cast<NodeIndex>(i), vars_[i].tentative);
  }
  std::vector<double> tentative() const {
    std::vector<double> values;
    for (std::size_t i = 0; i < vars_.size(); ++i) values.push_back(bench.t(static_cast<NodeIndex>(i)));
    return values;
  }

  testing_rule_bench::RuleBench bench;

private:
  std::vector<Var> vars_;
};

inline std::string describeVars(const std::vector<Var>& vars) {
  std::ostringstream out;
  out.precision(17);
  for (std::size_t i = 0; i < vars.size(); ++i) {
    const Var& v = vars[i];
    out << " v" << i << (v.isFloat ? " float" : " int") << "[" << v.lo << ", " << v.hi << "] " << v.committed
        << " -> " << v.tentative;
  }
  return out.str();
}

inline bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every value that the propagation changed stays within its bounds, moves
// only the way the move left open (up only from a value not below the
// committed one, down only from one not above it) and is no float when
// floats may not move. Returns the first offence, empty when none.
inline std::string checkMoves(const std::vector<Var>& vars, const std::vector<double>& before,
                              const std::vector<double>& after, bool floatsAllowed) {
  for (std::size_t i = 0; i < vars.size(); ++i) {
    if (sameBits(before[i], after[i])) continue;
    std::ostringstream out;
    out << "v" << i << " " << before[i] << " -> " << after[i] << ": ";
    const Var& v = vars[i];
    if (v.isFloat && !floatsAllowed) return out.str() + "a float moved";
    if (!(after[i] >= v.lo && after[i] <= v.hi)) return out.str() + "out of bounds";
    if (after[i] > before[i] && before[i] < v.committed) return out.str() + "raised against the move";
    if (after[i] < before[i] && before[i] > v.committed) return out.str() + "lowered against the move";
    if (!v.isFloat && after[i] != std::floor(after[i])) return out.str() + "an integer took a fraction";
  }
  return {};
}

}  // namespace vorlan::testing_linear_rule
