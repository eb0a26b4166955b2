// The rules oracle: random small models of one recognised relation go
// through detection, and the rule it builds is checked against the kernel
// model on every assignment and against the limits of a repair on random
// committed and tentative states.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/RulesNetwork.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/RulesOracle.h"
#include "localsearch/rules/TestRule.h"

namespace vorlan {
namespace rules_oracle_test {

using namespace testing_rules_oracle;

// The forms. Each writes its decisions, then the constraint, then the
// relation it stands for.

// a implies b: leq(a, b) or geq(b, a).
Instance implication(Rng& rng) {
  ModelWriter w;
  const NodeIndex a = w.boolean(rng);
  const NodeIndex b = w.boolean(rng);
  if (coin(rng)) w.constraint(kind::kLeq, a, b);
  else w.constraint(kind::kGeq, b, a);
  w.relation({{{a, 1}, {b, -1}}, 0, -kInf, 0});
  return w.finish();
}

// c + k a - k b at most or at least c, over two free booleans.
Instance implicationBySum(Rng& rng) {
  ModelWriter w;
  const NodeIndex a = w.boolean(rng, false);
  const NodeIndex b = w.boolean(rng, false);
  const double k = nonZeroCoefficient(rng);
  const double c = static_cast<double>(draw(rng, -3, 3));
  LinearView view{{{a, k}, {b, -k}}, c, -kInf, kInf};
  if (coin(rng)) view.hi = c;
  else view.lo = c;
  w.bound(rng, w.scalarSum({a, b}, {k, -k}, c, view.lo, view.hi), view.lo, view.hi);
  w.relation(view);
  return w.finish();
}

// Exactly one of two booleans, in each of the ways a model says it.
Instance exclusiveOr(Rng& rng) {
  ModelWriter w;
  const NodeIndex x = w.boolean(rng, false);
  const NodeIndex y = w.boolean(rng, false);
  const bool swap = coin(rng);
  const auto constraint = [&](NodeKind k, NodeIndex u, NodeIndex v) {
    if (swap) w.constraint(k, v, u);
    else w.constraint(k, u, v);
  };
  switch (draw(rng, 0, 5)) {
    case 0: constraint(kind::kXor, x, y); break;
    case 1: {
      const double c = static_cast<double>(draw(rng, -3, 3));
      const double sign = coin(rng) ? 1 : -1;
      const double target = c + sign;
      w.bound(rng, w.scalarSum({x, y}, {sign, sign}, c, target, target), target, target);
      break;
    }
    case 2: {
      const double c = static_cast<double>(draw(rng, -3, 3));
      const NodeIndex s = w.row({kind::kSum, kI, c + 1, c + 1, {x, y}, {}, c});
      w.bound(rng, s, c + 1, c + 1);
      break;
    }
    case 3: constraint(kind::kEq, x, w.row({kind::kNot, kB, 0, 1, {y}})); break;
    case 4: constraint(kind::kEq, x, w.row({kind::kScalarSum, kI, 0, 1, {y}, {-1}, 1})); break;
    default: {
      const NodeIndex minusX = w.row({kind::kProduct, kI, -1, 0, {x}, {}, -1});
      constraint(kind::kEq, minusX, w.row({kind::kSum, kI, -1, 0, {y}, {}, -1}));
      break;
    }
  }
  w.relation({{{x, 1}, {y, 1}}, 0, 1, 1});
  return w.finish();
}

// x + y (or -x - y) with a constant term, as a weighted or a plain sum,
// bounded on the side `atLeastOne` says: at least one true, else at most
// one.
void twoBooleanBound(Rng& rng, ModelWriter& w, NodeIndex x, NodeIndex y, bool atLeastOne) {
  const double c = static_cast<double>(draw(rng, -3, 3));
  const double sign = coin(rng) ? 1 : -1;
  const bool plain = sign == 1 && coin(rng);
  // c + sign (x + y) at least c + sign (at most, for a negative sign), or
  // the reverse for at most one.
  const double lo = (sign == 1) == atLeastOne ? c + sign : -kInf;
  const double hi = (sign == 1) == atLeastOne ? kInf : c + sign;
  NodeIndex s = 0;
  if (plain) {
    s = w.row({kind::kSum, kI, std::max(lo, c), std::min(hi, c + 2), {x, y}, {}, c});
  } else {
    s = w.scalarSum({x, y}, {sign, sign}, c, lo, hi);
  }
  w.bound(rng, s, lo, hi);
}

// x >= 1 - y, x - 1 >= -y (at least one) or x <= 1 - y, x - 1 <= -y (at
// most one), written either way round.
void twoBooleanComplement(Rng& rng, ModelWriter& w, NodeIndex x, NodeIndex y, bool atLeastOne) {
  NodeIndex big = 0;
  NodeIndex small = 0;
  if (coin(rng)) {
    big = x;
    small = w.row({kind::kScalarSum, kI, 0, 1, {y}, {-1}, 1});
  } else {
    big = w.row({kind::kSum, kI, -1, 0, {x}, {}, -1});
    small = w.row({kind::kProduct, kI, -1, 0, {y}, {}, -1});
  }
  if (!atLeastOne) std::swap(big, small);
  if (coin(rng)) w.constraint(kind::kGeq, big, small);
  else w.constraint(kind::kLeq, small, big);
}

// At least one of two booleans.
Instance inclusiveOr(Rng& rng) {
  ModelWriter w;
  const NodeIndex x = w.boolean(rng, false);
  const NodeIndex y = w.boolean(rng, false);
  switch (draw(rng, 0, 2)) {
    case 0: w.constraint(kind::kOr, x, y); break;
    case 1: twoBooleanBound(rng, w, x, y, true); break;
    default: twoBooleanComplement(rng, w, x, y, true); break;
  }
  w.relation({{{x, 1}, {y, 1}}, 0, 1, kInf});
  return w.finish();
}

// At most one of two booleans.
Instance notBoth(Rng& rng) {
  ModelWriter w;
  const NodeIndex x = w.boolean(rng, false);
  const NodeIndex y = w.boolean(rng, false);
  switch (draw(rng, 0, 2)) {
    case 0: w.constraint(kind::kNot, {w.row({kind::kAnd, kB, 0, 1, {x, y}})}); break;
    case 1: twoBooleanBound(rng, w, x, y, false); break;
    default: twoBooleanComplement(rng, w, x, y, false); break;
  }
  w.relation({{{x, 1}, {y, 1}}, 0, -kInf, 1});
  return w.finish();
}

// A weighted sum of three or four booleans against a constant.
Instance booleanSum(Rng& rng) {
  ModelWriter w;
  LinearView view;
  const auto n = static_cast<std::uint32_t>(draw(rng, 3, 4));
  std::vector<NodeIndex> children;
  std::vector<double> coefficients;
  bool unit = true;
  for (std::uint32_t i = 0; i < n; ++i) {
    children.push_back(w.boolean(rng));
    coefficients.push_back(nonZeroCoefficient(rng));
    unit = unit && std::fabs(coefficients.back()) == 1;
    view.terms.push_back({children.back(), coefficients.back()});
  }
  view.constant = static_cast<double>(draw(rng, -3, 3));
  const auto [natLo, natHi] = w.naturalRange(children, coefficients, view.constant);
  drawRange(rng, natLo, natHi, view);
  w.bound(rng, w.scalarSum(children, coefficients, view.constant, view.lo, view.hi), view.lo, view.hi);
  w.relation(view, unit);
  return w.finish();
}

// A linear relation over `nbTerms` decisions (the first a float when
// `floats`), with up to `maxParameters` boolean or table parameter terms,
// as a weighted sum against a constant: at most or at least, never equal.
Instance linearSum(Rng& rng, std::uint32_t nbTerms, bool floats, std::int64_t maxParameters) {
  ModelWriter w;
  LinearView view;
  std::vector<NodeIndex> children;
  std::vector<double> coefficients;
  bool unit = true;
  for (std::uint32_t i = 0; i < nbTerms; ++i) {
    children.push_back(floats && (i == 0 || coin(rng)) ? w.floating(rng) : w.integer(rng));
    coefficients.push_back(nonZeroCoefficient(rng));
    unit = unit && std::fabs(coefficients.back()) == 1;
    view.terms.push_back({children.back(), coefficients.back()});
  }
  // The parameters' decisions, then the array accesses over them.
  std::vector<std::vector<double>> tables;
  std::vector<NodeIndex> indexes;
  const std::int64_t nbParameters = draw(rng, 0, maxParameters);
  for (std::int64_t p = 0; p < nbParameters; ++p) {
    const double c = nonZeroCoefficient(rng);
    if (coin(rng)) {
      children.push_back(w.boolean(rng));
      coefficients.push_back(c);
      view.terms.push_back({children.back(), c, true});
      continue;
    }
    std::vector<double> table(static_cast<std::size_t>(draw(rng, 2, 6)));
    for (double& x : table) x = static_cast<double>(draw(rng, -3, 3));
    indexes.push_back(w.index(table.size()));
    view.terms.push_back({indexes.back(), c, true, table});
    tables.push_back(std::move(table));
  }
  std::size_t nextIndex = 0;
  for (const LinearTerm& term : view.terms) {
    if (term.table.empty()) continue;
    children.push_back(w.at(tables[nextIndex], indexes[nextIndex]));
    coefficients.push_back(term.coefficient);
    ++nextIndex;
  }
  view.constant = static_cast<double>(draw(rng, -3, 3));
  const auto [natLo, natHi] = w.naturalRange(children, coefficients, view.constant);
  drawRange(rng, natLo, natHi, view, false);
  w.bound(rng, w.scalarSum(children, coefficients, view.constant, view.lo, view.hi), view.lo, view.hi);
  w.relation(view, unit);
  return w.finish();
}

// c x (plus a boolean b) against y + h (plus a table entry), each side
// bare or through a one-operand product or sum, in any of the comparisons
// that order them.
Instance linearSides(Rng& rng, bool floats) {
  ModelWriter w;
  const NodeIndex x = floats ? w.floating(rng) : w.integer(rng);
  const NodeIndex y = w.integer(rng);
  const NodeIndex b = coin(rng, 3) ? w.boolean(rng) : Rule::kNoNode;
  std::vector<double> table;
  NodeIndex index = Rule::kNoNode;
  if (coin(rng, 3)) {
    table.resize(static_cast<std::size_t>(draw(rng, 2, 6)));
    for (double& v : table) v = static_cast<double>(draw(rng, -3, 3));
    index = w.index(table.size());
  }
  const double c = nonZeroCoefficient(rng);
  const double h = static_cast<double>(draw(rng, -3, 3));
  const ModelRow rx = w.at(x);
  const ModelRow ry = w.at(y);
  const std::uint8_t type = floats ? kF : kI;
  NodeIndex left = w.row({kind::kProduct, type, std::min(c * rx.lo, c * rx.hi), std::max(c * rx.lo, c * rx.hi),
                          {x}, {}, c});
  // left - right against 0, the constant term -h.
  LinearView view{{{x, c}, {y, -1}}, -h, -kInf, kInf};
  if (b != Rule::kNoNode) {
    const ModelRow product = w.at(left);
    left = w.row({kind::kSum, type, product.lo, product.hi + 1, {left, b}});
    view.terms.push_back({b, 1, true});
  }
  NodeIndex right = y;
  if (index != Rule::kNoNode) {
    const NodeIndex entry = w.at(table, index);
    const ModelRow e = w.at(entry);
    right = w.row({kind::kSum, kI, ry.lo + e.lo + h, ry.hi + e.hi + h, {y, entry}, {}, h});
    view.terms.push_back({index, -1, true, table});
  } else if (h != 0 || coin(rng)) {
    right = w.row({kind::kSum, kI, ry.lo + h, ry.hi + h, {y}, {}, h});
  }
  const bool atMost = coin(rng);
  const bool strict = !floats && coin(rng);
  if (atMost) view.hi = strict ? -1 : 0;
  else view.lo = strict ? 1 : 0;
  NodeKind k = atMost ? (strict ? kind::kLt : kind::kLeq) : (strict ? kind::kGt : kind::kGeq);
  if (floats) k = atMost ? kind::kDoubleLeq : kind::kDoubleGeq;
  w.constraint(k, left, right);
  w.relation(view, std::fabs(c) == 1);
  return w.finish();
}

Instance leqInt(Rng& rng) { return coin(rng) ? linearSum(rng, 2, false, 2) : linearSides(rng, false); }
Instance leqDouble(Rng& rng) { return coin(rng) ? linearSum(rng, 2, true, 2) : linearSides(rng, true); }
Instance terInt(Rng& rng) { return linearSum(rng, 3, false, 1); }
Instance terDouble(Rng& rng) { return linearSum(rng, 3, true, 1); }

// One line per form.
const Form kForms[] = {
    {"implication", &implication, RuleType::BoolLeq, true},
    {"implication by a sum", &implicationBySum, RuleType::BoolLeq, true},
    {"exclusive or", &exclusiveOr, RuleType::Xor, true},
    {"or", &inclusiveOr, RuleType::Or, true},
    {"nand", &notBoth, RuleType::Nand, true},
    {"sum of booleans", &booleanSum, RuleType::Sum, true},
    {"integer leq", &leqInt, RuleType::LeqInt, false},
    {"double leq", &leqDouble, RuleType::LeqDouble, false},
    {"integer ter", &terInt, RuleType::TerInt, false},
    {"double ter", &terDouble, RuleType::TerDouble, false},
};

constexpr int kInstancesPerForm = 300;
constexpr int kStatesPerInstance = 24;

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool isFloat(const Instance& instance, NodeIndex d) { return instance.rows[d].kind == kind::kFloat; }

// The step of the grid the oracle enumerates a decision's values on.
double stepOf(const Instance& instance, NodeIndex d) { return isFloat(instance, d) ? 0.5 : 1; }

// A value of decision d within its bounds: for a float, an eighth of its
// range one time in three (sums of such values are exact).
double drawValue(Rng& rng, const Instance& instance, NodeIndex d) {
  const ModelRow& r = instance.rows[d];
  if (isFloat(instance, d) && coin(rng, 3)) {
    return r.lo + (r.hi - r.lo) * static_cast<double>(draw(rng, 0, 8)) / 8;
  }
  return static_cast<double>(draw(rng, static_cast<std::int64_t>(r.lo), static_cast<std::int64_t>(r.hi)));
}

// The kernel constraint's value when the decisions take `values`, on a Dag
// without rules; the move is rolled back.
bool constraintHolds(Dag& reference, const Instance& instance, const std::vector<double>& values) {
  for (NodeIndex d = 0; d < instance.nbDecisions; ++d) reference.setScalarValue(d, values[d]);
  reference.evaluateUpToLevel({reference.kernel().nbPriorities, false});
  const double v = reference.tValue(instance.constraint);
  reference.rollback();
  return v == 1;
}

std::string valuesText(const std::vector<double>& values) {
  std::ostringstream os;
  os.precision(17);
  os << "(";
  for (std::size_t i = 0; i < values.size(); ++i) os << (i ? ", " : "") << values[i];
  os << ")";
  return os.str();
}

class Oracle {
public:
  Oracle(const Form& form, Instance instance)
      : form_(form),
        instance_(std::move(instance)),
        kernel_(testing_engine::buildKernel(instance_.rows, {{static_cast<NodeIndex>(instance_.rows.size() - 1), 0}},
                                            1, instance_.failable)),
        parameters_(testing_rules::defaultParameters()),
        reference_(kernel_, nullptr, DagSettings{}) {}

  // Detection gives one rule of the form's type; false (with a failure)
  // when it does not.
  bool detect() {
    fixedFields_ = std::make_unique<RulesNetworkFixedFields>(kernel_, parameters_, DetectedRules{});
    if (fixedFields_->rules().size() != 1 || fixedFields_->rules()[0]->type() != form_.type) {
      fail() << "detection gave " << fixedFields_->rules().size() << " rules, the first of type "
             << (fixedFields_->rules().empty() ? std::string("none")
                                               : std::string(ruleTypeName(static_cast<std::uint32_t>(
                                                     fixedFields_->rules()[0]->type()))));
      return false;
    }
    rule_ = fixedFields_->rules()[0].get();
    return true;
  }

  // isSatisfied on tentative values equals the constraint's value, for
  // every assignment of the decisions.
  void checkEveryAssignment() {
    Dag probe(kernel_, nullptr, DagSettings{});
    RandomGenerator random{3};
    RulesNetwork network(*fixedFields_, probe, random, true);
    std::vector<double> values(instance_.nbDecisions);
    for (NodeIndex d = 0; d < instance_.nbDecisions; ++d) values[d] = instance_.rows[d].lo;
    for (;;) {
      for (NodeIndex d = 0; d < instance_.nbDecisions; ++d) probe.setScalarValue(d, values[d]);
      const bool satisfied = rule_->isSatisfied(network);
      probe.rollback();
      const bool holds = constraintHolds(reference_, instance_, values);
      if (satisfied != holds) {
        fail() << "values " << valuesText(values) << ": the constraint is " << holds << ", isSatisfied "
               << satisfied;
        return;
      }
      NodeIndex d = 0;
      while (d < instance_.nbDecisions && values[d] + stepOf(instance_, d) > instance_.rows[d].hi) {
        values[d] = instance_.rows[d].lo;
        ++d;
      }
      if (d == instance_.nbDecisions) return;
      values[d] += stepOf(instance_, d);
    }
  }

  // One random committed state and one random move on it, propagated by the
  // rule alone, then rolled back.
  void checkState(Rng& rng) {
    const std::uint32_t n = instance_.nbDecisions;
    const bool floatsAllowed = coin(rng);
    committed_.assign(n, 0);
    tentative_.assign(n, 0);
    for (NodeIndex d = 0; d < n; ++d) committed_[d] = drawValue(rng, instance_, d);
    Dag dag(kernel_, nullptr, DagSettings{});
    for (NodeIndex d = 0; d < n; ++d) dag.setScalarValue(d, committed_[d]);
    dag.evaluateUpToLevel({kernel_.nbPriorities, false});
    dag.commit();
    std::vector<ValuePair> snapshot(kernel_.nbNodes);
    for (NodeIndex i = 0; i < kernel_.nbNodes; ++i) snapshot[i] = dag.values(i);
    RandomGenerator random{static_cast<std::uint32_t>(rng())};
    RulesNetwork network(*fixedFields_, dag, random, floatsAllowed);
    for (NodeIndex d = 0; d < n; ++d) {
      tentative_[d] = coin(rng) ? drawValue(rng, instance_, d) : committed_[d];
      dag.setScalarValue(d, tentative_[d]);
    }
    state_ = "committed " + valuesText(committed_) + ", tentative " + valuesText(tentative_) +
             (floatsAllowed ? ", floats allowed" : ", floats not allowed");
    const RuleStatus status = rule_->propagate(network);
    std::vector<double> after(n);
    for (NodeIndex d = 0; d < n; ++d) after[d] = dag.tValue(d);
    counts_.byStatus[static_cast<std::size_t>(status)] += 1;
    if (after != tentative_) counts_.repairs += 1;
    state_ += ", status " + std::to_string(static_cast<int>(status)) + ", after " + valuesText(after);
    checkMoves(network, after, floatsAllowed);
    checkRoom(status, after, floatsAllowed);
    if (status == RuleStatus::Holds && instance_.exact) {
      if (!constraintHolds(reference_, instance_, after)) fail() << "status 0 but the constraint is violated";
      if (!rule_->isSatisfied(network)) fail() << "status 0 but isSatisfied is false";
    }
    dag.rollback();
    for (NodeIndex i = 0; i < kernel_.nbNodes; ++i) {
      const ValuePair& v = dag.values(i);
      if (!sameBits(v.value, snapshot[i].value) || !sameBits(v.tValue, snapshot[i].tValue)) {
        fail() << "node " << i << " after the rollback: (" << v.value << ", " << v.tValue << ") instead of ("
               << snapshot[i].value << ", " << snapshot[i].tValue << ")";
        return;
      }
    }
    state_.clear();
  }

private:
  // Every changed decision is one the rule watches, moved within its
  // bounds to an integer (floats aside), in a direction the move left open
  // (not back past its committed value), and a float only when allowed.
  void checkMoves(const RulesNetwork& network, const std::vector<double>& after, bool floatsAllowed) {
    for (NodeIndex d = 0; d < instance_.nbDecisions; ++d) {
      const double t = tentative_[d];
      if (sameBits(after[d], t)) continue;
      bool watched = false;
      for (std::int32_t i = 0; i < rule_->nbNodes(); ++i) watched = watched || rule_->node(i) == d;
      const ModelRow& r = instance_.rows[d];
      if (!watched) fail() << "decision " << d << " moved but the rule does not watch it";
      if (!(after[d] >= r.lo && after[d] <= r.hi)) fail() << "decision " << d << " left its bounds";
      if (!isFloat(instance_, d) && after[d] != std::floor(after[d])) {
        fail() << "integer decision " << d << " took a fractional value";
      }
      if (isFloat(instance_, d) && !floatsAllowed) fail() << "float decision " << d << " moved";
      // The double rules count values within their tolerance as equal: a
      // float may take such a value on either side.
      if (isFloat(instance_, d) && approxEqual(after[d], t, 1e-6)) continue;
      if (after[d] > t && t < committed_[d]) fail() << "decision " << d << " rose back after the move lowered it";
      if (after[d] < t && t > committed_[d]) fail() << "decision " << d << " fell back after the move raised it";
    }
    (void)network;
  }

  // When the room the decisions leave is below the excess of the relation,
  // nothing may move and the rule fails.
  void checkRoom(RuleStatus status, const std::vector<double>& after, bool floatsAllowed) {
    const LinearView& v = instance_.relation;
    double s = v.constant;
    for (const LinearTerm& term : v.terms) s += termValue(term, tentative_[term.node]);
    const bool tooHigh = s > v.hi;
    const double excess = tooHigh ? s - v.hi : v.lo - s;
    if (!(excess > 0)) return;
    double room = 0;
    for (const LinearTerm& term : v.terms) {
      const NodeIndex d = term.node;
      if (term.parameter || (isFloat(instance_, d) && !floatsAllowed)) continue;
      const ModelRow& r = instance_.rows[d];
      const double t = tentative_[d];
      // The way the decision must go to bring the sum back.
      const bool down = (term.coefficient > 0) == tooHigh;
      if (down && t <= committed_[d]) room += std::fabs(term.coefficient) * (t - r.lo);
      if (!down && t >= committed_[d]) room += std::fabs(term.coefficient) * (r.hi - t);
    }
    if (room >= excess) return;
    if (status != RuleStatus::Failed) {
      fail() << "room " << room << " below the excess " << excess << " but the status is not 1";
    }
    for (NodeIndex d = 0; d < instance_.nbDecisions; ++d) {
      if (!sameBits(after[d], tentative_[d])) {
        fail() << "room " << room << " below the excess " << excess << " but decision " << d << " moved";
        return;
      }
    }
  }

  // A failure that prints what is streamed into it, then the instance and
  // the state.
  class Failure {
  public:
    explicit Failure(const Oracle& oracle) : oracle_(oracle) {}
    Failure(const Failure&) = delete;
    Failure& operator=(const Failure&) = delete;
    ~Failure() {
      ADD_FAILURE() << oracle_.form_.name << ": " << text_.str() << "\ninstance:\n"
                    << describe(oracle_.instance_) << "state: " << oracle_.state_;
    }
    template <class T>
    Failure& operator<<(const T& x) {
      text_ << x;
      return *this;
    }

  private:
    const Oracle& oracle_;
    std::ostringstream text_;
  };

  Failure fail() {
    failed_ = true;
    return Failure(*this);
  }

public:
  bool failed() const noexcept { return failed_; }
  // What the propagations of the states answered, to show the states reach
  // every answer.
  struct Counts {
    std::array<int, 3> byStatus{};
    int repairs = 0;  // propagations that moved a decision
  };
  const Counts& counts() const noexcept { return counts_; }

private:
  const Form& form_;
  Instance instance_;
  const KernelDag kernel_;
  RulesNetworkParameters parameters_;
  Dag reference_;
  std::unique_ptr<RulesNetworkFixedFields> fixedFields_;
  const Rule* rule_ = nullptr;
  std::vector<double> committed_;
  std::vector<double> tentative_;
  std::string state_;
  bool failed_ = false;
  Counts counts_;
};

TEST(RulesOracleTest, DetectedRulesAgreeWithTheModelAndRepairWithinTheirLimits) {
  Rng rng(20261219);
  for (const Form& form : kForms) {
    int failures = 0;
    Oracle::Counts total;
    for (int i = 0; i < kInstancesPerForm && failures < 3; ++i) {
      Oracle oracle(form, form.generate(rng));
      if (!oracle.detect()) {
        ++failures;
        continue;
      }
      oracle.checkEveryAssignment();
      for (int s = 0; s < kStatesPerInstance && !oracle.failed(); ++s) oracle.checkState(rng);
      if (oracle.failed()) ++failures;
      for (std::size_t k = 0; k < 3; ++k) total.byStatus[k] += oracle.counts().byStatus[k];
      total.repairs += oracle.counts().repairs;
    }
    // The random states reach repairs, failures and, for the rules that
    // leave choices, choices left alone.
    SCOPED_TRACE(form.name);
    EXPECT_GT(total.repairs, 0);
    EXPECT_GT(total.byStatus[1], 0);
    if (form.leavesChoices) EXPECT_GT(total.byStatus[2], 0);
    else EXPECT_EQ(total.byStatus[2], 0);
  }
}

}  // namespace rules_oracle_test
}  // namespace vorlan
