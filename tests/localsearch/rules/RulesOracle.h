// Random small models of one recognised relation for the rules oracle: a
// few decisions, the nodes of one constraint over them and an objective (the
// sum of the decisions, the last row). Each form's generator writes its
// constraint through ModelWriter and states the relation it stands for as
// a linear view (terms, constant term and range), which the oracle reads to
// know what a repair must reach and how much room the decisions leave.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/Rule.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_rules_oracle {

using testing_engine::ModelRow;
using Rng = std::mt19937_64;

constexpr std::uint8_t kB = KernelDag::kBooleanType;
constexpr std::uint8_t kI = KernelDag::kIntegerType;
constexpr std::uint8_t kF = KernelDag::kFloatType;
constexpr double kInf = std::numeric_limits<double>::infinity();

inline std::int64_t draw(Rng& rng, std::int64_t lo, std::int64_t hi) {
  return lo + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(hi - lo + 1));
}
inline bool coin(Rng& rng, std::uint64_t oneIn = 2) { return rng() % oneIn == 0; }
// A coefficient in [-3, 3] other than 0.
inline double nonZeroCoefficient(Rng& rng) {
  const std::int64_t k = draw(rng, 1, 3);
  return static_cast<double>(coin(rng) ? k : -k);
}

struct LinearTerm {
  NodeIndex node;
  double coefficient;
  // A parameter is read by the rule, never moved: it leaves no room.
  bool parameter = false;
  // A table parameter: coefficient * table[value of node].
  std::vector<double> table = {};
};

// lo <= constant + sum of the terms' values <= hi.
struct LinearView {
  std::vector<LinearTerm> terms;
  double constant = 0;
  double lo = -kInf;
  double hi = kInf;
};

inline double termValue(const LinearTerm& term, double v) {
  if (term.table.empty()) return term.coefficient * v;
  const auto i = static_cast<std::size_t>(v);
  return term.coefficient * term.table[i];
}

struct Instance {
  std::vector<ModelRow> rows;
  std::uint32_t nbDecisions = 0;  // rows 0 .. nbDecisions - 1
  NodeIndex constraint = 0;
  std::vector<NodeIndex> failable;
  LinearView relation;
  // Whether a repair reported as successful must leave the relation holding.
  bool exact = true;
};

// Writes the rows of one instance: the decisions first, then the nodes of
// the constraint.
class ModelWriter {
public:
  NodeIndex row(ModelRow r) {
    instance_.rows.push_back(std::move(r));
    return static_cast<NodeIndex>(instance_.rows.size() - 1);
  }
  // A boolean decision, fixed to 0 or 1 one time in five when it may be.
  NodeIndex boolean(Rng& rng, bool mayBeFixed = true) {
    double lo = 0;
    double hi = 1;
    if (mayBeFixed && coin(rng, 5)) lo = hi = static_cast<double>(draw(rng, 0, 1));
    return decision({kind::kBoolean, kB, lo, hi});
  }
  // An integer decision of at most six values within [-3, 7].
  NodeIndex integer(Rng& rng) {
    const std::int64_t lo = draw(rng, -3, 2);
    return decision({kind::kInteger, kI, static_cast<double>(lo), static_cast<double>(lo + draw(rng, 0, 5))});
  }
  // A float decision over an integer range of width at most 2 (at most
  // five values on the grid of halves the oracle enumerates).
  NodeIndex floating(Rng& rng) {
    const std::int64_t lo = draw(rng, -3, 2);
    return decision({kind::kFloat, kF, static_cast<double>(lo), static_cast<double>(lo + draw(rng, 0, 2))});
  }
  // An integer decision indexing every entry of a table of `size`.
  NodeIndex index(std::size_t size) {
    return decision({kind::kInteger, kI, 0, static_cast<double>(size - 1)});
  }
  // table[index] over a constant array.
  NodeIndex at(const std::vector<double>& table, NodeIndex index) {
    const double lo = *std::min_element(table.begin(), table.end());
    const double hi = *std::max_element(table.begin(), table.end());
    const NodeIndex array = row({kind::kConstArray, kI, lo, hi, {}, table});
    return row({kind::kAt, kI, lo, hi, {array, index}});
  }
  NodeIndex constant(double x) { return row({kind::kConstant, kI, x, x, {}, {}, x}); }
  // The weighted sum with its natural range (from the operands' bounds)
  // narrowed to [lo, hi], as presolve leaves it; the node may leave its
  // bounds, the rule keeping them.
  NodeIndex scalarSum(std::vector<NodeIndex> children, std::vector<double> coefficients, double constantTerm,
                      double lo, double hi) {
    const auto [natLo, natHi] = naturalRange(children, coefficients, constantTerm);
    std::uint8_t type = kI;
    for (const NodeIndex c : children) {
      if (instance_.rows[c].valueType == kF) type = kF;
    }
    const NodeIndex s = row({kind::kScalarSum, type, std::max(lo, natLo), std::min(hi, natHi), std::move(children),
                             std::move(coefficients), constantTerm});
    instance_.failable.push_back(s);
    return s;
  }
  // The range of the weighted sum on its operands' bounds.
  std::pair<double, double> naturalRange(const std::vector<NodeIndex>& children,
                                         const std::vector<double>& coefficients, double constantTerm) const {
    double natLo = constantTerm;
    double natHi = constantTerm;
    for (std::size_t i = 0; i < children.size(); ++i) {
      const ModelRow& c = instance_.rows[children[i]];
      natLo += std::min(coefficients[i] * c.lo, coefficients[i] * c.hi);
      natHi += std::max(coefficients[i] * c.lo, coefficients[i] * c.hi);
    }
    return {natLo, natHi};
  }
  // The constraint: `k` over (a, b), or over `operands`.
  void constraint(NodeKind k, NodeIndex a, NodeIndex b) { constraint(k, std::vector<NodeIndex>{a, b}); }
  void constraint(NodeKind k, std::vector<NodeIndex> operands) {
    instance_.constraint = row({k, kB, 1, 1, std::move(operands), {}, 0, true});
  }
  // The constraint lo <= s <= hi (integers, one of them infinite or both
  // equal) against a constant, in one of the comparisons that say it; a
  // float sum takes the double comparisons, never strict.
  void bound(Rng& rng, NodeIndex s, double lo, double hi) {
    const bool first = coin(rng);  // the constant first
    if (lo == hi) {
      const NodeIndex c = constant(lo);
      return first ? constraint(kind::kEq, c, s) : constraint(kind::kEq, s, c);
    }
    if (instance_.rows[s].valueType == kF) {
      const bool atMost = lo == -kInf;
      const NodeIndex c = row({kind::kConstant, kF, atMost ? hi : lo, atMost ? hi : lo, {}, {}, atMost ? hi : lo});
      if (first) return constraint(atMost ? kind::kDoubleGeq : kind::kDoubleLeq, c, s);
      return constraint(atMost ? kind::kDoubleLeq : kind::kDoubleGeq, s, c);
    }
    const bool strict = coin(rng);
    if (lo == -kInf) {
      const NodeIndex c = constant(strict ? hi + 1 : hi);
      if (first) return constraint(strict ? kind::kGt : kind::kGeq, c, s);
      return constraint(strict ? kind::kLt : kind::kLeq, s, c);
    }
    const NodeIndex c = constant(strict ? lo - 1 : lo);
    if (first) return constraint(strict ? kind::kLt : kind::kLeq, c, s);
    constraint(strict ? kind::kGt : kind::kGeq, s, c);
  }
  void relation(LinearView view, bool exact = true) {
    instance_.relation = std::move(view);
    instance_.exact = exact;
  }
  const ModelRow& at(NodeIndex node) const { return instance_.rows[node]; }

  // Appends the objective and hands the instance over.
  Instance finish() {
    ModelRow objective{kind::kSum, kI, 0, 0};
    for (NodeIndex d = 0; d < instance_.nbDecisions; ++d) {
      const ModelRow& r = instance_.rows[d];
      objective.children.push_back(d);
      objective.lo += r.lo;
      objective.hi += r.hi;
      if (r.valueType == kF) objective.valueType = kF;
    }
    row(objective);
    return std::move(instance_);
  }

private:
  NodeIndex decision(ModelRow r) {
    // Decisions come first: the constraint's nodes are written after them.
    const NodeIndex d = row(std::move(r));
    instance_.nbDecisions = d + 1;
    return d;
  }
  Instance instance_;
};

// An integer range [lo, hi] of a relation over a sum of natural range
// [natLo, natHi]: one side open (at most or at least) or, when allowed, both
// equal, drawn within the natural range so that the constraint can hold.
inline void drawRange(Rng& rng, double natLo, double natHi, LinearView& view, bool mayBeEqual = true) {
  const double k = static_cast<double>(draw(rng, static_cast<std::int64_t>(std::ceil(natLo)),
                                            static_cast<std::int64_t>(std::floor(natHi))));
  switch (draw(rng, 0, mayBeEqual ? 2 : 1)) {
    case 0: view.lo = -kInf, view.hi = k; break;
    case 1: view.lo = k, view.hi = kInf; break;
    default: view.lo = view.hi = k; break;
  }
}

inline const char* kindName(NodeKind k) {
  switch (k) {
    case kind::kBoolean: return "bool";
    case kind::kInteger: return "int";
    case kind::kFloat: return "float";
    case kind::kConstant: return "const";
    case kind::kSum: return "sum";
    case kind::kScalarSum: return "scalar_sum";
    case kind::kProduct: return "prod";
    case kind::kNot: return "not";
    case kind::kXor: return "xor";
    case kind::kEq: return "eq";
    case kind::kLeq: return "leq";
    case kind::kGeq: return "geq";
    case kind::kLt: return "lt";
    case kind::kGt: return "gt";
    case kind::kDoubleLeq: return "double_leq";
    case kind::kDoubleGeq: return "double_geq";
    case kind::kConstArray: return "const_array";
    case kind::kAt: return "at";
    case kind::kAnd: return "and";
    case kind::kOr: return "or";
    default: return "?";
  }
}

inline std::string describe(const Instance& instance) {
  std::ostringstream os;
  for (NodeIndex i = 0; i < instance.rows.size(); ++i) {
    const ModelRow& r = instance.rows[i];
    os << "  " << i << ": " << kindName(r.kind) << " [" << r.lo << ", " << r.hi << "]";
    if (!r.children.empty()) {
      os << " (";
      for (std::size_t c = 0; c < r.children.size(); ++c) os << (c ? ", " : "") << r.children[c];
      os << ")";
    }
    if (!r.coefficients.empty()) {
      os << " coefficients (";
      for (std::size_t c = 0; c < r.coefficients.size(); ++c) os << (c ? ", " : "") << r.coefficients[c];
      os << ")";
    }
    if (r.constant != 0) os << " constant " << r.constant;
    if (r.constraint) os << " constraint";
    os << '\n';
  }
  const LinearView& v = instance.relation;
  os << "  relation: " << v.lo << " <= " << v.constant;
  for (const LinearTerm& t : v.terms) {
    os << " + " << t.coefficient << (t.parameter ? " p" : " x") << t.node;
    if (!t.table.empty()) {
      os << " of table (";
      for (std::size_t i = 0; i < t.table.size(); ++i) os << (i ? ", " : "") << t.table[i];
      os << ")";
    }
  }
  os << " <= " << v.hi << '\n';
  return os.str();
}

// The generator of one form, the rule type detection must give it and
// whether the rule leaves some violations to the search (status 2).
using Generator = Instance (*)(Rng&);
struct Form {
  const char* name;
  Generator generate;
  RuleType type;
  bool leavesChoices;
};

}  // namespace vorlan::testing_rules_oracle
