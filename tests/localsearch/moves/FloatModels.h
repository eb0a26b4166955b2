// Seeded random float models for the tests of the moves on float decisions
// and of anything that reads float sums.
//
// A model has n scalar decisions first (floats, some booleans, optionally
// integers), each with bounds: finite, half-infinite, infinite or fixed, and
// a starting value inside them (sometimes exactly at a bound). Then come the
// linear sums over them (scalar sums with random coefficients, or plain sums),
// each an equality (range [v, v]), an inequality (one finite side) or free,
// then float comparisons (double_leq / double_geq) of a free sum or of a
// decision against a constant or against another decision, and last the
// minimized cost (a scalar sum over every decision, or over the sums).
//
// With `feasible` set every constraint holds at the starting values; else
// about `violatedPercent` percent of the constraints are shifted so that
// they do not. FloatModelContext builds the kernel model, a Dag, the fixed
// fields, a move structure and a targeting manager over it and commits the
// starting values. `text` lists the whole instance, for failure messages;
// describeState adds the committed values of a context.
//
// checkFromScratch compares the committed values of a Dag with a fresh Dag
// loaded with the same decision values, and every linear sum with its
// direct recomputation; it returns an empty string when all agree.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/moves/IntegerMoveFixture.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_floatmodels {

using testing_engine::kInf;
using testing_engine::ModelObjective;
using testing_engine::ModelRow;
using testing_intmoves::MoveContext;

inline constexpr std::uint8_t kBoolType = KernelDag::kBooleanType;
inline constexpr std::uint8_t kIntType = KernelDag::kIntegerType;
inline constexpr std::uint8_t kFloatType = KernelDag::kFloatType;

struct FloatModelOptions {
  std::uint32_t minDecisions = 2;
  std::uint32_t maxDecisions = 12;
  std::uint32_t boolPercent = 20;      // share of boolean decisions
  std::uint32_t intPercent = 0;        // share of integer decisions
  std::uint32_t infinitePercent = 8;   // floats with an infinite side
  std::uint32_t fixedPercent = 4;      // floats with equal bounds
  std::uint32_t atBoundPercent = 25;   // starting values at a bound
  std::uint32_t equalityPercent = 40;  // sums that are equalities
  std::uint32_t inequalityPercent = 35;
  std::uint32_t plainSumPercent = 15;  // sums with unit coefficients (kind sum)
  std::uint32_t maxSumsPerDecision = 3;  // 1: the sums (but the cost) are disjoint
  // The cost weighs the linear sums instead of the decisions, so that it is
  // no sum of decisions itself (with disjoint sums, every decision then
  // lies in one sum of decisions at most).
  bool costOverSums = false;
  std::uint32_t maxComparisons = 3;
  bool feasible = true;
  std::uint32_t violatedPercent = 30;  // when not feasible
};

enum class SumForm : std::uint8_t { Equality, AtMost, AtLeast, Free };

struct FloatModel {
  std::vector<ModelRow> rows;
  std::vector<ModelObjective> objectives;
  std::vector<std::pair<NodeIndex, double>> start;  // one per decision
  std::uint32_t nbDecisions = 0;
  std::vector<NodeIndex> sums;            // every linear sum but the cost
  std::vector<SumForm> sumForms;          // entry by entry with sums
  std::vector<NodeIndex> equalitySums;    // range [v, v]
  std::vector<NodeIndex> comparisons;
  NodeIndex cost = 0;
  std::string text;

  bool isDecision(NodeIndex node) const { return node < nbDecisions; }
};

namespace float_model_detail {

inline double quarter(RandomGenerator& g, std::int32_t lo, std::int32_t hi) {
  return (lo * 4 + static_cast<std::int32_t>(g.below(static_cast<std::uint32_t>((hi - lo) * 4 + 1)))) / 4.0;
}

inline const char* kindName(NodeKind k) {
  switch (k) {
    case kind::kBoolean: return "bool";
    case kind::kInteger: return "int";
    case kind::kFloat: return "float";
    case kind::kScalarSum: return "scalar_sum";
    case kind::kSum: return "sum";
    case kind::kDoubleLeq: return "double_leq";
    case kind::kDoubleGeq: return "double_geq";
    case kind::kConstant: return "constant";
    default: return "?";
  }
}

inline double linearValue(const std::vector<ModelRow>& rows, const std::vector<double>& values, NodeIndex s) {
  const ModelRow& row = rows[s];
  double total = 0;
  for (std::size_t j = 0; j < row.children.size(); ++j) {
    const double c = row.kind == kind::kScalarSum ? row.coefficients[j] : 1.0;
    total += c * values[row.children[j]];
  }
  return total;
}

}  // namespace float_model_detail

// The instance, one line per node: "n<i> <kind> [lo, hi]" then the operands
// with their coefficients, the constraint mark and the starting value.
inline std::string describeRows(const FloatModel& m) {
  std::ostringstream os;
  os.precision(17);
  for (NodeIndex i = 0; i < m.rows.size(); ++i) {
    const ModelRow& row = m.rows[i];
    os << "n" << i << " " << float_model_detail::kindName(row.kind) << " [" << row.lo << ", " << row.hi << "]";
    if (row.kind == kind::kConstant) os << " = " << row.constant;
    for (std::size_t j = 0; j < row.children.size(); ++j) {
      os << " ";
      if (j < row.coefficients.size()) os << row.coefficients[j] << "*";
      os << "n" << row.children[j];
    }
    if (row.constraint) os << " constraint";
    if (i < m.nbDecisions) os << " start " << m.start[i].second;
    if (i == m.cost) os << " minimized";
    os << "\n";
  }
  return os.str();
}

inline FloatModel randomFloatModel(RandomGenerator& g, const FloatModelOptions& o = {}) {
  FloatModel m;
  const std::uint32_t n = o.minDecisions + g.below(o.maxDecisions - o.minDecisions + 1);
  m.nbDecisions = n;
  std::vector<double> values;
  for (NodeIndex i = 0; i < n; ++i) {
    const std::uint32_t type = g.below(100);
    ModelRow row{kind::kFloat, kFloatType, 0, 0};
    double v = 0;
    if (type < o.boolPercent) {
      row = {kind::kBoolean, kBoolType, 0, 1};
      v = g.below(2);
    } else if (type < o.boolPercent + o.intPercent) {
      row = {kind::kInteger, kIntType, static_cast<double>(g.below(4)), 0};
      row.hi = row.lo + 1 + g.below(8);
      v = row.lo + g.below(static_cast<std::uint32_t>(row.hi - row.lo) + 1);
    } else {
      row.lo = float_model_detail::quarter(g, -5, 5);
      row.hi = row.lo + 0.5 + float_model_detail::quarter(g, 0, 19);
      const std::uint32_t shape = g.below(100);
      if (shape < o.fixedPercent) {
        row.hi = row.lo;
      } else if (shape < o.fixedPercent + o.infinitePercent) {
        const std::uint32_t side = g.below(3);
        if (side != 1) row.lo = -kInf;
        if (side != 0) row.hi = kInf;
      }
      const double lo = std::isinf(row.lo) ? (std::isinf(row.hi) ? -10 : row.hi - 20) : row.lo;
      const double hi = std::isinf(row.hi) ? lo + 20 : row.hi;
      v = lo + (hi - lo) * g.below(1001) / 1000.0;
      if (g.below(100) < o.atBoundPercent) {
        if (g.below(2) == 0 && !std::isinf(row.lo)) v = row.lo;
        else if (!std::isinf(row.hi)) v = row.hi;
      }
    }
    m.rows.push_back(row);
    m.start.emplace_back(i, v);
    values.push_back(v);
  }
  // Sums: every decision in one to maxSumsPerDecision of them.
  const std::uint32_t nbSums = std::max<std::uint32_t>(1, n / 3 + g.below(n / 2 + 1));
  std::vector<std::vector<NodeIndex>> members(nbSums);
  for (NodeIndex i = 0; i < n; ++i) {
    const std::uint32_t times = 1 + g.below(std::max<std::uint32_t>(1, o.maxSumsPerDecision));
    for (std::uint32_t t = 0; t < times; ++t) {
      std::vector<NodeIndex>& list = members[g.below(nbSums)];
      if (std::find(list.begin(), list.end(), i) == list.end()) list.push_back(i);
    }
  }
  auto violates = [&] { return !o.feasible && g.below(100) < o.violatedPercent; };
  std::vector<NodeIndex> freeSums;
  for (std::vector<NodeIndex>& list : members) {
    if (list.size() < 2) continue;
    std::sort(list.begin(), list.end());
    const bool plain = g.below(100) < o.plainSumPercent;
    ModelRow sum{plain ? kind::kSum : kind::kScalarSum, kIntType, -kInf, kInf, list};
    for (NodeIndex d : list) {
      if (!plain) {
        const double magnitude = m.rows[d].valueType == kFloatType ? 0.5 + g.below(8) / 4.0 : 1.0 + g.below(3);
        sum.coefficients.push_back(g.below(3) == 0 ? -magnitude : magnitude);
      }
      if (m.rows[d].valueType == kFloatType) sum.valueType = kFloatType;
    }
    const NodeIndex node = static_cast<NodeIndex>(m.rows.size());
    m.rows.push_back(sum);
    values.push_back(float_model_detail::linearValue(m.rows, values, node));
    const double v = values.back();
    const std::uint32_t form = g.below(100);
    SumForm f = SumForm::Free;
    ModelRow& r = m.rows.back();
    if (form < o.equalityPercent) {
      f = SumForm::Equality;
      r.lo = r.hi = v + (violates() ? 1.0 + g.below(4) : 0.0);
      m.equalitySums.push_back(node);
    } else if (form < o.equalityPercent + o.inequalityPercent) {
      const double slack = violates() ? -(1.0 + g.below(4)) : g.below(4) * 0.5;
      if (g.below(2) == 0) {
        f = SumForm::AtMost;
        r.hi = v + slack;
      } else {
        f = SumForm::AtLeast;
        r.lo = v - slack;
      }
    } else {
      freeSums.push_back(node);
    }
    r.constraint = f != SumForm::Free;
    m.sums.push_back(node);
    m.sumForms.push_back(f);
  }
  // Comparisons of a free sum or a decision with a constant or another decision.
  const std::uint32_t nbComparisons = o.maxComparisons == 0 ? 0 : g.below(o.maxComparisons + 1);
  for (std::uint32_t c = 0; c < nbComparisons; ++c) {
    const bool overSum = !freeSums.empty() && g.below(2) == 0;
    const NodeIndex a = overSum ? freeSums[g.below(static_cast<std::uint32_t>(freeSums.size()))] : g.below(n);
    const bool leq = g.below(2) == 0;
    NodeIndex b = 0;
    const bool againstDecision = !overSum && n >= 2 && g.below(2) == 0;
    const bool bad = violates();
    if (againstDecision) {
      b = g.below(n - 1);
      if (b >= a) ++b;
      // Only kept when it holds as asked: a decision pair is never shifted.
      const bool holds = leq ? values[a] <= values[b] : values[a] >= values[b];
      if (holds == bad) continue;
    } else {
      const double shift = bad ? -(1.0 + g.below(3)) : g.below(3) * 0.5;
      const double k = leq ? values[a] + shift : values[a] - shift;
      b = static_cast<NodeIndex>(m.rows.size());
      m.rows.push_back({kind::kConstant, kFloatType, k, k, {}, {}, k});
      values.push_back(k);
    }
    const NodeIndex node = static_cast<NodeIndex>(m.rows.size());
    m.rows.push_back({leq ? kind::kDoubleLeq : kind::kDoubleGeq, kBoolType, 0, 1, {a, b}, {}, 0, true});
    values.push_back(1);
    m.comparisons.push_back(node);
  }
  ModelRow cost{kind::kScalarSum, kFloatType, -kInf, kInf};
  if (o.costOverSums) {
    for (const NodeIndex s : m.sums) cost.children.push_back(s);
    if (cost.children.empty()) cost.children.push_back(0);
  } else {
    for (NodeIndex d = 0; d < n; ++d) cost.children.push_back(d);
  }
  for (std::size_t j = 0; j < cost.children.size(); ++j) cost.coefficients.push_back(1.0 + g.below(9));
  m.cost = static_cast<NodeIndex>(m.rows.size());
  m.rows.push_back(cost);
  m.objectives.push_back({m.cost, 0});
  m.text = describeRows(m);
  return m;
}

// The committed value of every decision and sum of the model in `dag`.
inline std::string describeState(const FloatModel& m, const Dag& dag) {
  std::ostringstream os;
  os.precision(17);
  os << "committed:";
  for (NodeIndex d = 0; d < m.nbDecisions; ++d) os << " n" << d << "=" << dag.value(d);
  for (NodeIndex s : m.sums) os << " n" << s << "=" << dag.value(s);
  os << "\n";
  return os.str();
}

inline bool closeEnough(double a, double b, double relative) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  if (a == b) return true;
  return std::fabs(a - b) <= relative * std::max(1.0, std::max(std::fabs(a), std::fabs(b)));
}

// An empty string when the committed values of `dag` equal those of a fresh
// Dag over the same decision values (every node) and every linear sum its
// direct recomputation, both within `relative`; else the first mismatch.
inline std::string checkFromScratch(const FloatModel& m, const KernelDag& kernel, const Dag& dag,
                                    double relative = 1e-9) {
  Dag fresh(kernel, nullptr, DagSettings{});
  std::vector<double> values(m.rows.size(), 0.0);
  for (NodeIndex d = 0; d < m.nbDecisions; ++d) {
    fresh.setScalarValue(d, dag.value(d));
    values[d] = dag.value(d);
  }
  fresh.commit();
  std::ostringstream os;
  os.precision(17);
  for (NodeIndex i = 0; i < m.rows.size(); ++i) {
    if (!closeEnough(fresh.value(i), dag.value(i), relative)) {
      os << "n" << i << " committed " << dag.value(i) << " but " << fresh.value(i) << " from scratch\n";
      return os.str();
    }
    const NodeKind k = m.rows[i].kind;
    if (k == kind::kScalarSum || k == kind::kSum) {
      const double direct = float_model_detail::linearValue(m.rows, values, i);
      values[i] = direct;
      if (!closeEnough(direct, dag.value(i), relative)) {
        os << "n" << i << " committed " << dag.value(i) << " but its terms sum to " << direct << "\n";
        return os.str();
      }
    }
  }
  return {};
}

// A model built into a search context with its starting values committed.
class FloatModelContext {
public:
  FloatModelContext(FloatModel model, std::uint32_t seed)
      : model_(std::move(model)), context_(std::make_unique<MoveContext>(model_.rows, model_.objectives, 1, seed)) {
    context_->commitValues(model_.start);
  }

  const FloatModel& model() const { return model_; }
  MoveContext& context() { return *context_; }
  const KernelDag& kernel() const { return context_->kernel(); }
  Dag& dag() { return context_->dag(); }
  // The instance and the committed state, for failure messages.
  std::string dump() { return model_.text + describeState(model_, dag()); }
  std::string checkFromScratch(double relative = 1e-9) {
    return testing_floatmodels::checkFromScratch(model_, kernel(), dag(), relative);
  }

private:
  FloatModel model_;
  std::unique_ptr<MoveContext> context_;
};

}  // namespace vorlan::testing_floatmodels
