// Downward propagation against a brute-force oracle. Each instance is a
// small graph: two to four decisions with small domains (integers, or floats
// on a grid of halves that includes both ends; a side may be unbounded, in
// which case a window of values next to the finite side is enumerated), an
// optional inner node, and one root of a random scalar or linear kind with
// random bounds. After PNode::propagateOperandBounds on the root:
//  - every enumerated point that the graph can produce within the root's
//    bounds (the root's value defined and inside them, or undefined on a
//    failable root) still lies inside every node's bounds;
//  - Infeasible is reported only when no such point exists;
//  - Consistent never leaves an empty range behind.
// The evaluator below states each kind's meaning on plain numbers; it is
// the oracle. A failure prints the graph before and after.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"

namespace vorlan {
namespace downward_oracle_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// --- The oracle: a node's value from its operands' values (NaN: undefined) ---

double combineExtremum(double acc, double t, bool max) { return max ? std::max(acc, t) : std::min(acc, t); }

double evaluate(PNode n, const std::vector<double>& v) {
  using namespace kind;
  const std::uint32_t count = n.operandCount();
  const auto x = [&](std::uint32_t i) { return v[n.operand(i).index]; };
  for (std::uint32_t i = 0; i < count; ++i)
    if (std::isnan(x(i)) && n.type() != kIf && n.type() != kPiecewise) return kNaN;
  const double c = n.value();
  const auto a = [&](std::uint32_t i) { return n.coefficient(i); };
  switch (n.type()) {
    case kSum: {
      double s = c;
      for (std::uint32_t i = 0; i < count; ++i) s += x(i);
      return s;
    }
    case kScalarSum: {
      double s = c;
      for (std::uint32_t i = 0; i < count; ++i) s += a(i) * x(i);
      return s;
    }
    case kScalarMin:
    case kScalarMax:
    case kMin:
    case kMax: {
      const bool max = n.type() == kScalarMax || n.type() == kMax;
      const bool weighted = n.type() == kScalarMin || n.type() == kScalarMax;
      double m = c;
      for (std::uint32_t i = 0; i < count; ++i) m = combineExtremum(m, weighted ? a(i) * x(i) : x(i), max);
      return m;
    }
    case kProduct: {
      double p = c;
      for (std::uint32_t i = 0; i < count; ++i) p *= x(i);
      return p;
    }
    case kAbs: return std::fabs(x(0));
    case kNot: return x(0) == 0 ? 1 : 0;
    case kAnd:
    case kOr: {
      bool all = true;
      bool any = false;
      for (std::uint32_t i = 0; i < count; ++i) {
        all = all && x(i) != 0;
        any = any || x(i) != 0;
      }
      return (n.type() == kAnd ? all : any) ? 1 : 0;
    }
    case kEq: case kDoubleEq: return x(0) == x(1) ? 1 : 0;
    case kNeq: case kDoubleNeq: return x(0) != x(1) ? 1 : 0;
    case kGeq: case kDoubleGeq: return x(0) >= x(1) ? 1 : 0;
    case kGt: case kDoubleGt: return x(0) > x(1) ? 1 : 0;
    case kLeq: case kDoubleLeq: return x(0) <= x(1) ? 1 : 0;
    case kLt: case kDoubleLt: return x(0) < x(1) ? 1 : 0;
    case kIf:
      if (std::isnan(x(0))) return kNaN;
      return x(0) != 0 ? x(1) : x(2);
    case kModulo: return x(1) == 0 ? kNaN : std::fmod(x(0), x(1));
    case kDoubleDivide: return x(1) == 0 ? kNaN : x(0) / x(1);
    case kDoubleFloor: return std::floor(x(0));
    case kDoubleCeil: return std::ceil(x(0));
    case kDoubleRound: return std::floor(x(0) + 0.5);
    case kDoubleSqrt: return x(0) < 0 ? kNaN : std::sqrt(x(0));
    case kDoubleLog: return x(0) < 0 ? kNaN : std::log(x(0));
    case kDoubleExp: return std::exp(x(0));
    case kPiecewise: {
      // Linear between breakpoints, undefined outside them.
      const std::span<const double> xs = n.operand(0).coefficients();
      const std::span<const double> ys = n.operand(1).coefficients();
      const double t = x(2);
      if (xs.empty() || t < xs.front() || t > xs.back()) return kNaN;
      std::size_t i = 0;
      while (i + 2 < xs.size() && t > xs[i + 1]) ++i;
      if (xs.size() == 1) return ys[0];
      return ys[i] + (ys[i + 1] - ys[i]) * (t - xs[i]) / (xs[i + 1] - xs[i]);
    }
    case kDoublePow:
      if (x(0) < 0 && x(1) != std::floor(x(1))) return kNaN;
      if (x(0) == 0 && x(1) < 0) return kNaN;
      return std::pow(x(0), x(1));
    default: return kNaN;
  }
}

// Kinds whose value the evaluator computes only up to rounding: a point
// counts as inside the root's bounds only with a small margin.
bool isInexactKind(NodeKind k) {
  using namespace kind;
  return k == kDoubleDivide || k == kDoubleSqrt || k == kDoubleLog || k == kDoubleExp || k == kDoublePow ||
         k == kPiecewise;
}

// Constant arrays carry no scalar value; the checks skip them.
bool isScalarNode(const PDag& dag, std::uint32_t i) {
  return nodeValueTypeOf(dag.type(i)) == NodeValueType::Scalar;
}

bool isDecision(NodeKind k) { return k == kind::kBoolean || k == kind::kInteger || k == kind::kFloat; }

// --- Random instances ---

class Generator {
public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  template <class T>
  T pick(const std::vector<T>& xs) { return xs[static_cast<std::size_t>(uniform(0, static_cast<int>(xs.size()) - 1))]; }

private:
  std::mt19937 rng_;
};

enum class Leaf { Bool, Int, Float };

struct Instance {
  PDag dag;
  std::vector<PNode> decisions;
  std::vector<std::vector<double>> values;  // enumerated values per decision
  PNode root;
};

PNode addDecision(Instance& in, Generator& g, Leaf leaf) {
  std::vector<double> values;
  PNode d;
  if (leaf == Leaf::Bool) {
    d = in.dag.addNode(kind::kBoolean, subvalue::kBool);
    const int lo = g.uniform(0, 1);
    const int hi = g.chance(0.6) ? 1 : lo;
    d.setBounds({static_cast<double>(lo), static_cast<double>(hi)});
    for (int v = lo; v <= hi; ++v) values.push_back(v);
  } else {
    const bool isFloat = leaf == Leaf::Float;
    d = in.dag.addNode(isFloat ? kind::kFloat : kind::kInteger, isFloat ? subvalue::kFloat : subvalue::kInt);
    const double step = isFloat ? 0.5 : 1;
    const int lo = g.uniform(-6, 4);
    const int width = g.uniform(0, isFloat ? 6 : 4);  // in steps
    const bool openBelow = g.chance(0.08);
    const bool openAbove = g.chance(0.08);
    for (int i = 0; i <= width; ++i) values.push_back((lo + i) * step);
    d.setBounds({openBelow ? -kInf : lo * step, openAbove ? kInf : (lo + width) * step});
  }
  d.setFailable(false);
  in.decisions.push_back(d);
  in.values.push_back(values);
  return d;
}

// Gives decision `d` exactly the enumerated values `values` (sorted).
void restrictDecision(Instance& in, PNode d, std::vector<double> values) {
  for (std::size_t i = 0; i < in.decisions.size(); ++i)
    if (in.decisions[i] == d) in.values[i] = values;
  d.setBounds({values.front(), values.back()});
}

Leaf leafOf(PNode d) {
  if (d.subValueType() == subvalue::kBool) return Leaf::Bool;
  return d.subValueType() == subvalue::kInt ? Leaf::Int : Leaf::Float;
}

// n operands of leaf type `type` (with `mixed`, each an int or a float at
// random). Decisions may repeat across slots; once four exist, a fitting
// one is reused.
std::vector<PNode> leaves(Instance& in, Generator& g, int n, Leaf type, bool mixed) {
  std::vector<PNode> out;
  for (int i = 0; i < n; ++i) {
    const Leaf want = mixed ? (g.chance(0.5) ? Leaf::Float : Leaf::Int) : type;
    std::vector<PNode> fitting;
    for (const PNode d : in.decisions)
      if (leafOf(d) == want) fitting.push_back(d);
    if (!fitting.empty() && (in.decisions.size() >= 4 || g.chance(0.15)))
      out.push_back(g.pick(fitting));
    else
      out.push_back(addDecision(in, g, want));
  }
  return out;
}

double randomConstant(Generator& g, bool isFloat) {
  const int k = g.uniform(-6, 6);
  return isFloat ? k * 0.5 : k;
}

double randomCoefficient(Generator& g, bool isFloat) {
  static const std::vector<double> ints = {-2, -1, 0, 1, 1, 2, 3};
  static const std::vector<double> floats = {-2, -1, -0.5, 0, 0.5, 1, 2};
  return g.pick(isFloat ? floats : ints);
}

PNode addNode(Instance& in, NodeKind k, SubValueType sub, const std::vector<PNode>& ops) {
  const PNode n = in.dag.addNode(k, sub);
  for (const PNode op : ops) n.addOperand(op);
  n.setFailable(false);
  return n;
}

// A linear or extremum node over fresh or reused decisions: sum,
// scalar_sum, scalar_min, scalar_max, max, min, product, abs.
PNode addArithmetic(Instance& in, Generator& g, NodeKind k, bool isFloat, bool allowInner) {
  using namespace kind;
  const int n = k == kAbs ? 1 : g.uniform(1, k == kProduct ? 3 : 4);
  std::vector<PNode> ops = leaves(in, g, n, isFloat ? Leaf::Float : Leaf::Int, isFloat);
  if (allowInner && g.chance(0.25)) {
    // One slot holds an inner sum or extremum, bounded by the hull of its
    // values (filled in once the points are known) or left free.
    static const std::vector<NodeKind> inner = {kSum, kScalarSum, kMax, kMin};
    ops.back() = addArithmetic(in, g, g.pick(inner), isFloat, false);
  }
  const PNode node = addNode(in, k, isFloat ? subvalue::kFloat : subvalue::kInt, ops);
  if (k == kScalarSum || k == kScalarMin || k == kScalarMax)
    for (int i = 0; i < n; ++i) node.addCoefficient(randomCoefficient(g, isFloat));
  double c = 0;
  if (k == kSum || k == kScalarSum) c = g.chance(0.5) ? 0 : randomConstant(g, isFloat);
  if (k == kScalarMin || k == kMin) c = g.chance(0.4) ? kInf : randomConstant(g, isFloat);
  if (k == kScalarMax || k == kMax) c = g.chance(0.4) ? -kInf : randomConstant(g, isFloat);
  if (k == kProduct) c = g.pick(std::vector<double>{1, 1, 1, -1, 2, isFloat ? 0.5 : 3});
  in.dag.setValue(node.index, c);
  return node;
}

PNode addRoot(Instance& in, Generator& g, NodeKind k) {
  using namespace kind;
  const bool coin = g.chance(0.5);
  const SubValueType number = coin ? subvalue::kFloat : subvalue::kInt;
  switch (k) {
    case kSum: case kScalarSum: case kScalarMin: case kScalarMax: case kMax: case kMin: case kProduct: case kAbs:
      return addArithmetic(in, g, k, coin, true);
    case kEq: case kNeq: case kGeq: case kGt: case kLeq: case kLt:
      return addNode(in, k, subvalue::kBool, leaves(in, g, 2, Leaf::Int, false));
    case kDoubleEq: case kDoubleNeq: case kDoubleGeq: case kDoubleGt: case kDoubleLeq: case kDoubleLt:
      return addNode(in, k, subvalue::kBool, leaves(in, g, 2, Leaf::Float, true));
    case kAnd: case kOr:
      return addNode(in, k, subvalue::kBool, leaves(in, g, g.uniform(1, 3), Leaf::Bool, false));
    case kNot:
      return addNode(in, k, subvalue::kBool, leaves(in, g, 1, Leaf::Bool, false));
    case kIf: {
      std::vector<PNode> ops = leaves(in, g, 1, Leaf::Bool, false);
      for (const PNode p : leaves(in, g, 2, coin ? Leaf::Float : Leaf::Int, coin)) ops.push_back(p);
      return addNode(in, k, number, ops);
    }
    case kModulo: {
      const PNode node = addNode(in, k, subvalue::kInt, leaves(in, g, 2, Leaf::Int, false));
      // Non-negative operands are where the rule acts.
      if (g.chance(0.6))
        for (std::uint32_t i = 0; i < 2; ++i) restrictDecision(in, node.operand(i), {0, 1, 2, 3});
      return node;
    }
    case kDoublePow: {
      const PNode node = addNode(in, k, subvalue::kFloat, leaves(in, g, 2, Leaf::Float, true));
      // The rule needs a fixed exponent.
      if (g.chance(0.7) && node.operand(0) != node.operand(1))
        restrictDecision(in, node.operand(1), {g.pick(std::vector<double>{-1, 0.5, 2, 2, 3, 4})});
      return node;
    }
    case kPiecewise: {
      std::vector<double> xs;
      std::vector<double> ys;
      for (double x = g.uniform(-6, 0) * 0.5; xs.size() < 3; x += 0.5 * g.uniform(1, 6)) {
        xs.push_back(x);
        ys.push_back(g.uniform(-4, 4));
      }
      std::vector<PNode> ops = {addConstArray(in.dag, subvalue::kFloat, xs), addConstArray(in.dag, subvalue::kFloat, ys)};
      ops.push_back(leaves(in, g, 1, Leaf::Float, true).front());
      return addNode(in, k, subvalue::kFloat, ops);
    }
    case kDoubleFloor: case kDoubleCeil: case kDoubleRound:
      return addNode(in, k, subvalue::kInt, leaves(in, g, 1, Leaf::Float, false));
    default:  // double_divide, double_sqrt, double_log, double_exp
      return addNode(in, k, subvalue::kFloat, leaves(in, g, k == kDoubleDivide ? 2 : 1, Leaf::Float, true));
  }
}

// --- Enumeration ---

// Calls f(values by node index) for every combination of decision values;
// every other node is evaluated in index order (operands come first).
template <class F>
void forEachPoint(Instance& in, F&& f) {
  const std::size_t n = in.decisions.size();
  std::vector<std::size_t> at(n, 0);
  std::vector<double> v(in.dag.nodeCount(), kNaN);
  while (true) {
    for (std::size_t i = 0; i < n; ++i) v[in.decisions[i].index] = in.values[i][at[i]];
    for (std::uint32_t i = 0; i < in.dag.nodeCount(); ++i)
      if (!isDecision(in.dag.type(i)) && isScalarNode(in.dag, i)) v[i] = evaluate(in.dag.node(i), v);
    f(v);
    std::size_t i = 0;
    while (i < n && ++at[i] == in.values[i].size()) at[i++] = 0;
    if (i == n) return;
  }
}

bool insideRoot(double v, DoubleInterval b, bool inexact) {
  if (b.isEmpty()) return false;
  const double margin = inexact ? 1e-9 * std::max(1.0, std::fabs(v)) : 0;
  return b.lo + margin <= v && v <= b.hi - margin;
}

// Inner nodes get the hull of their values, sometimes widened to the whole
// line; the root gets random bounds around its values.
void setBounds(Instance& in, Generator& g) {
  std::vector<double> lo(in.dag.nodeCount(), kInf);
  std::vector<double> hi(in.dag.nodeCount(), -kInf);
  forEachPoint(in, [&](const std::vector<double>& v) {
    for (std::size_t i = 0; i < v.size(); ++i)
      if (!std::isnan(v[i])) {
        lo[i] = std::min(lo[i], v[i]);
        hi[i] = std::max(hi[i], v[i]);
      }
  });
  for (std::uint32_t i = 0; i < in.dag.nodeCount(); ++i) {
    const PNode n = in.dag.node(i);
    if (isDecision(n.type()) || !isScalarNode(in.dag, i) || n == in.root) continue;
    n.setBounds(g.chance(0.3) || lo[i] > hi[i] ? DoubleInterval{-kInf, kInf} : DoubleInterval{lo[i], hi[i]});
  }
  const std::uint32_t r = in.root.index;
  if (in.root.subValueType() == subvalue::kBool) {
    const double fixed = g.uniform(0, 1);
    in.root.setBounds(g.chance(0.85) ? DoubleInterval{fixed, fixed} : DoubleInterval{0, 1});
    return;
  }
  double a = lo[r] <= hi[r] ? lo[r] : -3;
  double b = lo[r] <= hi[r] ? hi[r] : 3;
  if (!std::isfinite(a)) a = -8;
  if (!std::isfinite(b)) b = 8;
  const auto randomIn = [&](double x, double y) {
    const int steps = static_cast<int>(std::min(40.0, std::floor((y - x) * 2)));
    return x + 0.5 * g.uniform(0, std::max(0, steps));
  };
  double l = randomIn(a - 1, b + 1);
  double h = randomIn(a - 1, b + 1);
  if (l > h) std::swap(l, h);
  if (in.root.subValueType() != subvalue::kFloat && g.chance(0.3)) {
    l -= 0.3;
    h += 0.2;
  }
  if (g.chance(0.1)) l = -kInf;
  if (g.chance(0.1)) h = kInf;
  in.root.setBounds({l, h});
}

std::string pointText(const Instance& in, const std::vector<double>& v) {
  std::ostringstream out;
  for (const PNode d : in.decisions) out << " #" << d.index << "=" << v[d.index];
  return out.str();
}

// Runs one instance; false (with the report in `failure`) on a violation.
bool checkInstance(Instance& in, std::string& failure) {
  const bool inexact = isInexactKind(in.root.type());
  const std::string before = toString(in.dag);
  const DoubleInterval rootBounds = in.root.getBounds();
  const bool failable = in.root.isFailable();
  std::vector<DoubleInterval> boundsBefore;
  for (std::uint32_t i = 0; i < in.dag.nodeCount(); ++i) boundsBefore.push_back(in.dag.node(i).getBounds());
  PropagationResult result;
  {
    RoundingModeGuard downward(RoundingModeGuard::kDownward);
    result = in.root.propagateOperandBounds();
  }
  std::ostringstream report;
  bool ok = true;
  bool anyFeasible = false;
  forEachPoint(in, [&](const std::vector<double>& v) {
    if (!ok) return;
    for (std::uint32_t i = 0; i < in.dag.nodeCount(); ++i)
      if (i != in.root.index && isScalarNode(in.dag, i) && std::isnan(v[i])) return;
    const double y = v[in.root.index];
    const bool feasible = std::isnan(y) ? failable : insideRoot(y, rootBounds, inexact);
    if (!feasible) return;
    anyFeasible = true;
    for (std::uint32_t i = 0; i < in.dag.nodeCount(); ++i) {
      if (std::isnan(v[i])) continue;
      const DoubleInterval b = in.dag.node(i).getBounds();
      // The inexact kinds never tighten their own node; the margin only
      // absorbs the evaluator's rounding there.
      const double margin = i == in.root.index && inexact ? 1e-9 * std::max(1.0, std::fabs(v[i])) : 0;
      const bool inside = !b.isEmpty() && b.lo - margin <= v[i] && v[i] <= b.hi + margin;
      if (!inside) {
        report << "point" << pointText(in, v) << " (root value " << y << ") left #" << i << " outside "
               << doubleIntervalText(b) << "\n";
        ok = false;
        return;
      }
    }
  });
  if (ok && result == PropagationResult::Infeasible && anyFeasible) {
    report << "Infeasible reported although a point is feasible\n";
    ok = false;
  }
  if (ok && result == PropagationResult::Consistent) {
    for (std::uint32_t i = 0; i < in.dag.nodeCount(); ++i)
      if (!boundsBefore[i].isEmpty() && in.dag.node(i).getBounds().isEmpty()) {
        report << "Consistent reported with #" << i << " left empty\n";
        ok = false;
      }
  }
  if (!ok) failure = report.str() + "before:\n" + before + "after:\n" + toString(in.dag);
  return ok;
}

// The kinds with a downward rule that the evaluator knows.
const std::vector<NodeKind>& oracleKinds() {
  using namespace kind;
  static const std::vector<NodeKind> kinds = {
      kSum, kScalarSum, kScalarMin, kScalarMax, kMax, kMin, kProduct, kAbs, kNot, kAnd, kOr,
      kEq, kNeq, kGeq, kGt, kLeq, kLt, kDoubleEq, kDoubleNeq, kDoubleGeq, kDoubleGt, kDoubleLeq, kDoubleLt,
      kIf, kModulo, kDoubleDivide, kDoubleFloor, kDoubleCeil, kDoubleRound, kDoubleSqrt, kDoubleLog,
      kDoubleExp, kDoublePow, kPiecewise};
  return kinds;
}

void runOracle(const std::vector<NodeKind>& kinds, int instancesPerKind, std::uint32_t seed) {
  Generator g(seed);
  for (const NodeKind k : kinds) {
    for (int t = 0; t < instancesPerKind; ++t) {
      Instance in;
      in.root = addRoot(in, g, k);
      setBounds(in, g);
      if (g.chance(0.2)) in.root.setFailable(true);
      std::string failure;
      ASSERT_TRUE(checkInstance(in, failure)) << "kind " << int{k} << ", instance " << t << "\n" << failure;
    }
  }
}

TEST(DownwardOracleTest, SumsAndScalarExtremaKeepEveryFeasiblePoint) {
  using namespace kind;
  runOracle({kSum, kScalarSum, kScalarMin, kScalarMax}, 3000, 20261217);
}

TEST(DownwardOracleTest, ScalarKindsKeepEveryFeasiblePoint) { runOracle(oracleKinds(), 400, 4242); }

}  // namespace
}  // namespace vorlan
