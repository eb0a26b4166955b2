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
#include "localsearch/kernel/KernelDag.h"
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
};

// lo <= constant + sum of coefficient * value <= hi.
struct LinearView {
  std::vector<LinearTerm> terms;
  double constant = 0;
  double lo = -kInf;
  double hi = kInf;
};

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
  // An integer decision of at most six values within [-3, 5].
  NodeIndex integer(Rng& rng) {
    const std::int64_t lo = draw(rng, -3, 2);
    return decision({kind::kInteger, kI, static_cast<double>(lo), static_cast<double>(lo + draw(rng, 0, 5))});
  }
  NodeIndex constant(double x) { return row({kind::kConstant, kI, x, x, {}, {}, x}); }
  // The weighted sum with its natural range (from the operands' bounds)
  // narrowed to [lo, hi], as presolve leaves it; the node may leave its
  // bounds, the rule keeping them.
  NodeIndex scalarSum(std::vector<NodeIndex> children, std::vector<double> coefficients, double constantTerm,
                      double lo, double hi) {
    double natLo = constantTerm;
    double natHi = constantTerm;
    for (std::size_t i = 0; i < children.size(); ++i) {
      const ModelRow& c = instance_.rows[children[i]];
      natLo += std::min(coefficients[i] * c.lo, coefficients[i] * c.hi);
      natHi += std::max(coefficients[i] * c.lo, coefficients[i] * c.hi);
    }
    const NodeIndex s = row({kind::kScalarSum, kI, std::max(lo, natLo), std::min(hi, natHi), std::move(children),
                             std::move(coefficients), constantTerm});
    instance_.failable.push_back(s);
    return s;
  }
  // The constraint: `k` over (a, b), or over `operands`.
  void constraint(NodeKind k, NodeIndex a, NodeIndex b) { constraint(k, std::vector<NodeIndex>{a, b}); }
  void constraint(NodeKind k, std::vector<NodeIndex> operands) {
    instance_.constraint = row({k, kB, 1, 1, std::move(operands), {}, 0, true});
  }
  // The constraint lo <= s <= hi (integers, one of them infinite or both
  // equal) against a constant, in one of the comparisons that say it.
  void bound(Rng& rng, NodeIndex s, double lo, double hi) {
    const bool first = coin(rng);  // the constant first
    if (lo == hi) {
      const NodeIndex c = constant(lo);
      return first ? constraint(kind::kEq, c, s) : constraint(kind::kEq, s, c);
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

// An integer range [lo, hi] of a relation over `view` on the decisions'
// bounds: one side open (at most or at least) or both equal, drawn within
// the natural range of the sum so that the constraint can hold.
inline void drawRange(Rng& rng, const ModelWriter& w, LinearView& view) {
  double natLo = view.constant;
  double natHi = view.constant;
  for (const LinearTerm& t : view.terms) {
    const ModelRow& r = w.at(t.node);
    natLo += std::min(t.coefficient * r.lo, t.coefficient * r.hi);
    natHi += std::max(t.coefficient * r.lo, t.coefficient * r.hi);
  }
  const double k = static_cast<double>(draw(rng, static_cast<std::int64_t>(natLo), static_cast<std::int64_t>(natHi)));
  switch (draw(rng, 0, 2)) {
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
  for (const LinearTerm& t : v.terms) os << " + " << t.coefficient << " x" << t.node;
  os << " <= " << v.hi << '\n';
  return os.str();
}

// The generator of one form and the rule type detection must give it.
using Generator = Instance (*)(Rng&);
struct Form {
  const char* name;
  Generator generate;
  RuleType type;
};

}  // namespace vorlan::testing_rules_oracle
