/*
 * Checks which lambdas are merged and that their uses keep their values. Graphs are built through
 * a Scene, the remover runs on them, and the lambda read by each use afterwards is compared with
 * the expected one. Because the run may renumber nodes, the model index stores the index a node
 * had when built, and lookups after the run go through it. Fixed pairs cover single conditions
 * such as depth, failure and signed zero. The random test evaluates lambdas with its own
 * evaluator, so agreement and reference values must be computed before the run, while the
 * duplicates still exist.
 */
#include "presolve/actions/rewriters/LambdaDuplicatesRemover.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace lambda_duplicates_remover_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds lambdas and their uses. Every node is numbered by its index (as
// model index), so that nodes can be named after a run that compacts the
// graph; nothing built here may fail.
struct Scene {
  PDag dag;
  std::vector<std::uint32_t> decisions;  // former indices of x0, x1, ...
  PNode elements;                       // const_array {0, 1, 2}

  // Decisions, lambda arguments and the array elements share the values 0, 1 and 2. Whatever a use
  // passes to a lambda therefore lies within the argument's bounds.
  explicit Scene(int nbDecisions) {
    for (int d = 0; d < nbDecisions; ++d) {
      const PNode x = add(kind::kInteger, subvalue::kInt, {});
      x.setBounds({0, 2});
      decisions.push_back(x.index);
    }
    elements = add(kind::kConstArray, subvalue::kInt, {});
    for (double v : {0.0, 1.0, 2.0}) elements.addCoefficient(v);
  }

  // Operands are attached in the given order, which the evaluator relies on. The failable flag is
  // cleared here, so a case that needs a lambda that may fail sets the flag after building it.
  PNode add(NodeKind k, SubValueType s, const std::vector<PNode>& operands) {
    const PNode n = dag.addNode(k, s);
    for (const PNode o : operands) n.addOperand(o);
    dag.setModelIndex(n.index, n.index);
    n.setFailable(false);
    return n;
  }
  PNode decision(int d) { return dag.node(decisions[static_cast<std::size_t>(d)]); }
  PNode argument() {
    const PNode a = add(kind::kFunArg, subvalue::kInt, {});
    a.setBounds({0, 2});
    return a;
  }
  // Does not go through add, so the former index has to be recorded here too.
  PNode constant(double v) {
    const PNode c = dag.addFloatConstant(v);
    dag.setModelIndex(c.index, c.index);
    return c;
  }
  // An operator carrying the constant part `value`.
  PNode op(NodeKind k, const std::vector<PNode>& operands, double value, const std::vector<double>& coefficients = {}) {
    // Comparisons give a boolean; the other operators used in these tests are integer.
    const SubValueType s = k == kind::kLeq || k == kind::kEq ? subvalue::kBool : subvalue::kInt;
    const PNode n = add(k, s, operands);
    if (!coefficients.empty()) n.appendCoefficients(coefficients);
    // For a kind without a constant part, such as a comparison, the value passed in is ignored.
    if (kindHasValueAttribute(k)) dag.setValue(n.index, value);
    // Bounds are computed last, when operands, coefficients and constant part are in place, and
    // with the guard alive so that rounding is downward.
    RoundingModeGuard downward(RoundingModeGuard::kDownward);
    n.refreshFloatBounds();
    return n;
  }
  // The body is the last operand and the arguments come before it. The arity is thus the operand
  // count minus 1, which use, applyLambda and agreeEverywhere depend on.
  PNode lambda(const std::vector<PNode>& arguments, PNode body) {
    std::vector<PNode> operands = arguments;
    operands.push_back(body);
    return add(kind::kFunction, body.subValueType(), operands);
  }
  // fun_sum over {0, 1, 2} for one argument, a call on x0, x1, ... for more.
  PNode use(PNode lambda) {
    const std::uint32_t arity = lambda.operandCount() - 1;
    // The lambda is operand 1 of a fun_sum but operand 0 of a call; lambdaOfUse has to follow the
    // same layout.
    if (arity == 1) return add(kind::kFunSum, subvalue::kInt, {elements, lambda});
    std::vector<PNode> operands{lambda};
    // The scene needs at least as many decisions as the lambda has arguments.
    for (std::uint32_t j = 0; j < arity; ++j) operands.push_back(decision(static_cast<int>(j)));
    return add(kind::kScalarFunCall, lambda.subValueType(), operands);
  }
};

// The node of former index `former`; empty when it is gone.
PNode byFormerIndex(PDag& dag, std::uint32_t former) {
  // A linear scan, because after compaction a node's present index says nothing about where it was
  // built.
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    if (dag.modelIndex(i) == former) return dag.node(i);
  }
  return {};
}

// The former index of the lambda a use reads.
std::uint32_t lambdaOfUse(PDag& dag, std::uint32_t use) {
  // The result is a former index as well, so it can be compared with indices saved before the run.
  // If the use is gone, the failure is recorded and kNoNode is returned, which matches no saved
  // lambda.
  const PNode u = byFormerIndex(dag, use);
  if (u.isEmpty()) {
    ADD_FAILURE() << "use " << use << " is gone";
    return kNoNode;
  }
  return (u.type() == kind::kFunSum ? u.operand(1) : u.operand(0)).modelIndex();
}

// The depth limit must be set before the run. The invariant check afterwards covers the graph's
// structure, which the value comparisons do not look at.
void runRemover(PDag& dag, std::int32_t maxDepth) {
  LambdaDuplicatesRemover remover(dag);
  remover.setMaxDepth(maxDepth);
  remover.run();
  dag.checkInvariants();
}

// ---------------------------------------------------------------------------
// The value of a node written from the meaning of its kind: decisions take
// their value in `point` (by former index), arguments their bound value,
// fun_sum folds the lambda over a constant array, a call binds the lambda's
// arguments to its operands. NaN when something is outside these kinds.

using Binding = std::map<std::uint32_t, double>;

double valueOf(PNode n, const Binding& point, const Binding& arguments);

double applyLambda(PNode lambda, const std::vector<double>& values, const Binding& point, const Binding& arguments) {
  // The bindings are copied, so arguments of an enclosing lambda stay visible in the body while
  // the new ones vanish on return. values needs one entry per argument, since the loop does not
  // check its size. For (x, y) -> x - y and values {2, 1}, the body is evaluated with x = 2, y = 1
  // and gives 1.
  Binding inner = arguments;
  for (std::uint32_t j = 0; j + 1 < lambda.operandCount(); ++j) inner[lambda.operand(j).index] = values[j];
  return valueOf(lambda.operand(lambda.operandCount() - 1), point, inner);
}

double valueOf(PNode n, const Binding& point, const Binding& arguments) {
  using namespace kind;
  // Decisions are looked up by model index, so one point serves before and after the run.
  // Arguments are looked up by present index, which is enough because their bindings live only
  // within one evaluation. An unbound argument makes at() throw.
  const NodeKind k = n.type();
  if (k == kInteger) return point.at(n.modelIndex());
  if (k == kFunArg) return arguments.at(n.index);
  if (k == kConstant) return n.value();
  // Uses are handled before the general operand loop, because one of their operands is a lambda,
  // which has no value of its own. For x -> x + 1 over {0, 1, 2} the sum is 1 + 2 + 3 = 6.
  if (k == kFunSum) {
    double s = 0;
    for (const double e : n.operand(0).coefficients()) s += applyLambda(n.operand(1), {e}, point, arguments);
    return s;
  }
  if (k == kScalarFunCall) {
    std::vector<double> values;
    for (std::uint32_t j = 1; j < n.operandCount(); ++j) values.push_back(valueOf(n.operand(j), point, arguments));
    return applyLambda(n.operand(0), values, point, arguments);
  }
  std::vector<double> xs;
  for (std::uint32_t i = 0; i < n.operandCount(); ++i) xs.push_back(valueOf(n.operand(i), point, arguments));
  // Coefficients count only when there is one per operand; otherwise each weight is 1, as in a
  // plain sum.
  const auto weight = [&](std::size_t i) { return n.coefficientCount() == xs.size() ? n.coefficient(static_cast<std::uint32_t>(i)) : 1.0; };
  switch (k) {
    case kSum:
    case kScalarSum: {
      double s = n.value();
      for (std::size_t i = 0; i < xs.size(); ++i) s += weight(i) * xs[i];
      return s;
    }
    // The constant part takes part as a factor, so a value of 0 makes the product zero for finite
    // operands.
    case kProduct: {
      double p = n.value();
      for (const double x : xs) p *= x;
      return p;
    }
    // The constant part is a candidate as well: -infinity leaves the operands to decide, while 1
    // keeps the result from falling below 1.
    case kMax: {
      double m = n.value();
      for (const double x : xs) m = std::max(m, x);
      return m;
    }
    case kMin: {
      double m = n.value();
      for (const double x : xs) m = std::min(m, x);
      return m;
    }
    case kAbs: return std::fabs(xs[0]);
    case kLeq: return xs[0] <= xs[1] ? 1 : 0;
    case kEq: return xs[0] == xs[1] ? 1 : 0;
    // NaN marks a kind without a meaning here. The comparisons further down treat two NaNs as
    // equal.
    default: return kNaN;
  }
}

// ---------------------------------------------------------------------------
// Edge cases: two lambdas, each with a use; whether the second use ends up
// reading the first lambda.

struct PairCase {
  const char* name;
  // Returns the two lambdas, built in this order.
  std::function<std::pair<PNode, PNode>(Scene&)> build;
  // The limit handed to the remover, counted in levels from the lambda node downwards.
  std::int32_t maxDepth;
  // When true, the second use must read the first lambda and the second lambda must be gone; when
  // false, both must remain.
  bool merged;
};

// x -> x + c, or x -> x + x_d when `decision` is 0 or 1.
PNode plusLambda(Scene& s, double c, int decision = -1) {
  // When a decision is given, c is ignored. The constant is an operand of the sum, not its
  // constant part, so it lies on the third level: lambda, sum, constant. The depth cases rely on
  // this.
  const PNode x = s.argument();
  const PNode other = decision < 0 ? s.constant(c) : s.decision(decision);
  return s.lambda({x}, s.op(kind::kSum, {x, other}, 0));
}

// (x, y) -> first - second, with `swap` reading y - x.
PNode differenceLambda(Scene& s, bool swap) {
  // Both forms have coefficients 1 and -1 and differ just in which argument comes first. At x = 2,
  // y = 1 they give 1 and -1, so arguments must be matched by position.
  const PNode x = s.argument();
  const PNode y = s.argument();
  return s.lambda({x, y}, s.op(kind::kScalarSum, {swap ? y : x, swap ? x : y}, 0, {1, -1}));
}

// x -> x * (0 with the given sign), as a product's constant part.
PNode zeroProductLambda(Scene& s, double zero) {
  // 0.0 == -0.0 holds, yet at x = 1 the products are 0 and -0. The evaluator's comparisons cannot
  // see this difference, so the table has to check that such lambdas stay apart.
  const PNode x = s.argument();
  return s.lambda({x}, s.op(kind::kProduct, {x}, zero));
}

// The braces of std::pair{...} evaluate their elements from left to right, so the first lambda
// gets the lower index and is the one expected to survive. Parentheses would leave that order
// open.
const PairCase kPairCases[] = {
    {"x -> x + 1 twice", [](Scene& s) { return std::pair{plusLambda(s, 1), plusLambda(s, 1)}; }, 50, true},
    {"x -> x + 1 and y -> y + 2", [](Scene& s) { return std::pair{plusLambda(s, 1), plusLambda(s, 2)}; }, 50, false},
    {"(x, y) -> x - y and (x, y) -> y - x",
     [](Scene& s) { return std::pair{differenceLambda(s, false), differenceLambda(s, true)}; }, 50, false},
    {"(x, y) -> x - y twice",
     [](Scene& s) { return std::pair{differenceLambda(s, false), differenceLambda(s, false)}; }, 50, true},
    {"x -> x + x0 and x -> x + x1", [](Scene& s) { return std::pair{plusLambda(s, 0, 0), plusLambda(s, 0, 1)}; }, 50,
     false},
    {"x -> x + x0 twice", [](Scene& s) { return std::pair{plusLambda(s, 0, 0), plusLambda(s, 0, 0)}; }, 50, true},
    {"the first may fail",
     [](Scene& s) {
       // The bodies are equal, so the flag on the lambda is the sole difference; one such flag, on
       // either side, is expected to prevent the merge.
       const PNode a = plusLambda(s, 1);
       a.setFailable(true);
       return std::pair{a, plusLambda(s, 1)};
     },
     50, false},
    {"the second may fail",
     [](Scene& s) {
       const PNode a = plusLambda(s, 1);
       const PNode b = plusLambda(s, 1);
       b.setFailable(true);
       return std::pair{a, b};
     },
     50, false},
    {"depth 0", [](Scene& s) { return std::pair{plusLambda(s, 1), plusLambda(s, 1)}; }, 0, false},
    {"negative depth", [](Scene& s) { return std::pair{plusLambda(s, 1), plusLambda(s, 1)}; }, -3, false},
    {"depth 1", [](Scene& s) { return std::pair{plusLambda(s, 1), plusLambda(s, 1)}; }, 1, false},
    {"depth 2 reaches the arguments but not the constant",
     [](Scene& s) { return std::pair{plusLambda(s, 1), plusLambda(s, 1)}; }, 2, false},
    {"depth 3 reaches the constant", [](Scene& s) { return std::pair{plusLambda(s, 1), plusLambda(s, 1)}; }, 3, true},
    {"x -> x * 0 and x -> x * -0",
     [](Scene& s) { return std::pair{zeroProductLambda(s, 0.0), zeroProductLambda(s, -0.0)}; }, 50, false},
    {"one and two arguments",
     [](Scene& s) {
       // Both bodies are the sum of the first argument alone, and z is not read. Only the number
       // of arguments differs, and a merge would leave a call whose operands do not fit the
       // lambda.
       const PNode x = s.argument();
       const PNode a = s.lambda({x}, s.op(kind::kSum, {x}, 0));
       const PNode y = s.argument();
       const PNode z = s.argument();
       return std::pair{a, s.lambda({y, z}, s.op(kind::kSum, {y}, 0))};
     },
     50, false},
};

TEST(LambdaDuplicatesRemoverTest, MergesOnlyTheSameFunction) {
  for (const PairCase& c : kPairCases) {
    SCOPED_TRACE(c.name);
    // Two decisions are needed: some bodies read x1, and a lambda of two arguments is called on x0
    // and x1.
    Scene s(2);
    const auto [a, b] = c.build(s);
    // Plain indices are saved before the run, because they are what can still be looked up after
    // compaction.
    const std::uint32_t useA = s.use(a).index;
    const std::uint32_t useB = s.use(b).index;
    const std::uint32_t formerA = a.index;
    const std::uint32_t formerB = b.index;
    runRemover(s.dag, c.maxDepth);
    // The first use must be untouched in every case, merged or not, since the lower index is the
    // one kept.
    EXPECT_EQ(lambdaOfUse(s.dag, useA), formerA);
    EXPECT_EQ(lambdaOfUse(s.dag, useB), c.merged ? formerA : formerB);
    // This tests both directions: a duplicate must disappear, and a lambda that was not merged
    // must still be in the graph.
    EXPECT_EQ(byFormerIndex(s.dag, formerB).isEmpty(), c.merged) << "a merged duplicate is dropped";
  }
}

TEST(LambdaDuplicatesRemoverTest, EveryCopyGoesToTheLowestIndex) {
  Scene s(1);
  std::vector<std::uint32_t> uses;
  std::vector<std::uint32_t> lambdas;
  // The constants are 1, 2, 1, 2, so lambdas 2 and 3 duplicate 0 and 1. Each has two uses, which
  // shows that redirecting stops neither at the first use nor at the first duplicate.
  for (int i = 0; i < 4; ++i) {
    const PNode f = plusLambda(s, i % 2 == 0 ? 1 : 2);
    lambdas.push_back(f.index);
    uses.push_back(s.use(f).index);
    uses.push_back(s.use(f).index);
  }
  runRemover(s.dag, 50);
  // Two entries per lambda, in the order the uses were created.
  const std::vector<std::uint32_t> expected{lambdas[0], lambdas[0], lambdas[1], lambdas[1],
                                            lambdas[0], lambdas[0], lambdas[1], lambdas[1]};
  std::vector<std::uint32_t> read;
  for (const std::uint32_t u : uses) read.push_back(lambdaOfUse(s.dag, u));
  EXPECT_EQ(read, expected);
}

// ---------------------------------------------------------------------------
// Oracle: random lambdas of one or two arguments over x0, x1 in {0, 1, 2},
// some built as copies of earlier ones (same shape, or arguments swapped,
// or another constant). Two lambdas may be merged only when they agree at
// every argument point and every point of the decisions; copies must be
// merged; every use keeps its value at every point.

struct Shape {
  // The kind decides which of the other fields are read. A shape holds no graph nodes, so it can
  // be copied and changed before anything is built from it.
  NodeKind kind = kind::kConstant;  // kFunArg, kInteger, kConstant or an operator
  double value = 0;                 // the constant, or the operator's constant part
  int leaf = 0;                     // argument or decision number
  std::vector<double> coefficients;
  std::vector<Shape> operands;
};

Shape randomShape(std::mt19937& rng, int arity, int depth) {
  std::uniform_int_distribution<int> pick(0, 99);
  Shape e;
  // Depth 0 forces a leaf, which bounds the recursion; above that, about 30 in 100 shapes are
  // leaves anyway.
  if (depth == 0 || pick(rng) < 30) {
    const int r = pick(rng);
    if (r < 55) {
      e.kind = kind::kFunArg;
      // Taken modulo the arity, so a lambda of one argument refers to argument 0 alone.
      e.leaf = pick(rng) % arity;
    } else if (r < 75) {
      e.kind = kind::kInteger;
      e.leaf = pick(rng) % 2;
    } else {
      e.kind = kind::kConstant;
      // Gives -1, 0 or 1. So small a set makes equal constants, and with them accidental
      // equalities between lambdas, common.
      e.value = pick(rng) % 3 - 1;
    }
    return e;
  }
  static const NodeKind kOperators[] = {kind::kSum, kind::kScalarSum, kind::kProduct, kind::kMax,
                                        kind::kMin, kind::kAbs,       kind::kLeq,     kind::kEq};
  e.kind = kOperators[pick(rng) % 8];
  // An absolute value has one operand and a comparison two, as the evaluator expects; the
  // remaining operators take one or two.
  const int count = e.kind == kind::kAbs ? 1 : (e.kind == kind::kLeq || e.kind == kind::kEq ? 2 : 1 + pick(rng) % 2);
  for (int i = 0; i < count; ++i) e.operands.push_back(randomShape(rng, arity, depth - 1));
  if (e.kind == kind::kScalarSum) {
    for (int i = 0; i < count; ++i) e.coefficients.push_back(pick(rng) % 2 == 0 ? 1 : -2);
  }
  // The default 0 is replaced where it would dominate or hide the operands: a product starts at 1
  // and a minimum at infinity. Sums get 0 or 1, and a maximum gets -infinity or a 1 that can
  // change the result.
  if (e.kind == kind::kSum || e.kind == kind::kScalarSum) e.value = pick(rng) % 2;
  if (e.kind == kind::kProduct) e.value = 1;
  if (e.kind == kind::kMax) e.value = pick(rng) % 2 == 0 ? -kInf : 1;
  if (e.kind == kind::kMin) e.value = kInf;
  return e;
}

// Swaps arguments 0 and 1 throughout, or changes the first constant met.
void swapArguments(Shape& e) {
  // Valid for two arguments only: with one, leaf 0 would become 1 and buildShape would index past
  // the arguments.
  if (e.kind == kind::kFunArg) e.leaf = 1 - e.leaf;
  for (Shape& o : e.operands) swapArguments(o);
}
bool changeConstant(Shape& e) {
  // The search goes from the top down and stops at the first constant or plain sum, whose constant
  // part counts as a constant. In max(a0, 2) the 2 becomes 3. The result false means that nothing
  // was changed, so the shape is still an exact copy.
  if (e.kind == kind::kConstant || e.kind == kind::kSum) {
    e.value += 1;
    return true;
  }
  for (Shape& o : e.operands) {
    if (changeConstant(o)) return true;
  }
  return false;
}

std::string shapeText(const Shape& e) {
  if (e.kind == kind::kFunArg) return "a" + std::to_string(e.leaf);
  if (e.kind == kind::kInteger) return "x" + std::to_string(e.leaf);
  if (e.kind == kind::kConstant) return std::to_string(e.value);
  std::string text = std::string(kernelKindName(e.kind)) + "[" + std::to_string(e.value) + "](";
  for (std::size_t i = 0; i < e.operands.size(); ++i) {
    if (i) text += ", ";
    // Only a scalar sum has coefficients, so other operators print their operands without a
    // factor.
    if (i < e.coefficients.size()) text += std::to_string(e.coefficients[i]) + "*";
    text += shapeText(e.operands[i]);
  }
  return text + ")";
}

// Operators are built anew on each call, operands first, so two lambdas made from one shape have
// separate operator nodes. Decisions are shared by the whole scene, and arguments must hold one
// node per argument of the lambda.
PNode buildShape(Scene& s, const Shape& e, const std::vector<PNode>& arguments) {
  if (e.kind == kind::kFunArg) return arguments[static_cast<std::size_t>(e.leaf)];
  if (e.kind == kind::kInteger) return s.decision(e.leaf);
  if (e.kind == kind::kConstant) return s.constant(e.value);
  std::vector<PNode> operands;
  for (const Shape& o : e.operands) operands.push_back(buildShape(s, o, arguments));
  return s.op(e.kind, operands, e.value, e.coefficients);
}

struct LambdaSpec {
  int arity;
  Shape body;
  // Set to -1 also after a variation that may happen to compute the same function, such as
  // swapping the arguments of max(a0, a1). Such a merge is allowed but not demanded.
  int copyOf;  // the earlier lambda built from the same shape, or -1
};

std::string instanceText(const std::vector<LambdaSpec>& specs, std::int32_t maxDepth) {
  std::string text = "max depth " + std::to_string(maxDepth) + "\n";
  for (std::size_t i = 0; i < specs.size(); ++i) {
    text += "f" + std::to_string(i) + " (" + std::to_string(specs[i].arity) + " args";
    if (specs[i].copyOf >= 0) text += ", copy of f" + std::to_string(specs[i].copyOf);
    text += "): " + shapeText(specs[i].body) + "\n";
  }
  return text;
}

// The keys are former indices, as valueOf expects. Three values for each of x0 and x1 give 9
// points.
std::vector<Binding> decisionPoints(const Scene& s) {
  std::vector<Binding> points;
  for (double a = 0; a <= 2; ++a) {
    for (double b = 0; b <= 2; ++b) points.push_back({{s.decisions[0], a}, {s.decisions[1], b}});
  }
  return points;
}

// Whether the two lambdas agree at every argument point and decision point.
bool agreeEverywhere(PNode f, PNode g, const std::vector<Binding>& points) {
  // With one argument the inner loop runs once, so 3 argument points are tried instead of 9.
  // Together with the 9 decision points that makes 27 or 81 evaluations of each lambda at most.
  const std::uint32_t arity = f.operandCount() - 1;
  if (arity != g.operandCount() - 1) return false;
  for (const Binding& point : points) {
    for (int a0 = 0; a0 <= 2; ++a0) {
      for (int a1 = 0; a1 <= (arity == 2 ? 2 : 0); ++a1) {
        std::vector<double> values{double(a0)};
        if (arity == 2) values.push_back(a1);
        const double u = applyLambda(f, values, point, {});
        const double v = applyLambda(g, values, point, {});
        // Plain equality treats 0 and -0 as the same value; the pair table covers that case.
        if (!(u == v || (std::isnan(u) && std::isnan(v)))) return false;
      }
    }
  }
  return true;
}

TEST(LambdaDuplicatesRemoverTest, OracleOnRandomLambdas) {
  std::mt19937 rng(20261218);
  constexpr int kInstances = 400;
  // The small depths cut comparisons short and must still never merge different functions; 50 is
  // far deeper than any shape generated here.
  constexpr std::int32_t kDepths[] = {1, 2, 3, 4, 50};
  int merges = 0;
  for (int instance = 0; instance < kInstances; ++instance) {
    std::uniform_int_distribution<int> pick(0, 99);
    std::vector<LambdaSpec> specs;
    const int count = 2 + pick(rng) % 5;
    for (int i = 0; i < count; ++i) {
      // About 60 in 100 lambdas after the first start from an earlier one, since independent
      // random shapes would seldom give duplicates to merge.
      if (i > 0 && pick(rng) < 60) {
        const int source = pick(rng) % i;
        LambdaSpec copy{specs[static_cast<std::size_t>(source)].arity, specs[static_cast<std::size_t>(source)].body,
                        source};
        // Variant 0 is an exact copy. Variant 1 on a lambda of one argument, and variant 2 when no
        // constant is found, also leave the copy exact, so copyOf keeps its source.
        const int variant = pick(rng) % 3;
        if (variant == 1 && copy.arity == 2) {
          swapArguments(copy.body);
          copy.copyOf = -1;
        } else if (variant == 2 && changeConstant(copy.body)) {
          copy.copyOf = -1;
        }
        specs.push_back(copy);
      } else {
        const int arity = 1 + pick(rng) % 2;
        specs.push_back({arity, randomShape(rng, arity, 3), -1});
      }
    }
    const std::int32_t maxDepth = kDepths[pick(rng) % 5];
    SCOPED_TRACE(instanceText(specs, maxDepth));

    Scene s(2);
    std::vector<std::uint32_t> lambdas;
    std::vector<std::uint32_t> uses;
    for (const LambdaSpec& spec : specs) {
      std::vector<PNode> arguments;
      // Each lambda gets its own argument nodes, so even exact copies differ in them, and the
      // remover has to match arguments by position.
      for (int j = 0; j < spec.arity; ++j) arguments.push_back(s.argument());
      const PNode f = s.lambda(arguments, buildShape(s, spec.body, arguments));
      lambdas.push_back(f.index);
      uses.push_back(s.use(f).index);
    }
    const std::vector<Binding> points = decisionPoints(s);
    // Agreement and values are recorded now because a merged lambda can no longer be evaluated
    // afterwards.
    std::vector<std::vector<bool>> agree(lambdas.size(), std::vector<bool>(lambdas.size()));
    std::vector<std::vector<double>> before(uses.size());
    for (std::size_t i = 0; i < lambdas.size(); ++i) {
      for (std::size_t j = 0; j < lambdas.size(); ++j) {
        agree[i][j] = agreeEverywhere(s.dag.node(lambdas[i]), s.dag.node(lambdas[j]), points);
      }
      for (const Binding& point : points) before[i].push_back(valueOf(s.dag.node(uses[i]), point, {}));
    }

    runRemover(s.dag, maxDepth);

    for (std::size_t i = 0; i < lambdas.size(); ++i) {
      // The lambda now read is translated back to its position among the specs. This assertion is
      // fatal, so a use that has vanished ends the test before its value is asked for below.
      const std::uint32_t read = lambdaOfUse(s.dag, uses[i]);
      const auto at = std::find(lambdas.begin(), lambdas.end(), read);
      ASSERT_NE(at, lambdas.end()) << "use of f" << i << " reads node " << read;
      const std::size_t r = static_cast<std::size_t>(at - lambdas.begin());
      EXPECT_LE(r, i) << "f" << i << " replaced by a later lambda";
      // Holds at any depth: a merge is right only if both lambdas agreed at every point tried
      // before the run.
      EXPECT_TRUE(agree[i][r]) << "f" << i << " merged into f" << r << ", which computes another function";
      if (r != i) ++merges;
      // Smaller depths may leave copies apart, so merging is demanded at depth 50 alone. The two
      // uses are compared with each other because the source may itself have been merged into a
      // still earlier lambda.
      if (maxDepth == 50 && specs[i].copyOf >= 0) {
        EXPECT_EQ(read, lambdaOfUse(s.dag, uses[static_cast<std::size_t>(specs[i].copyOf)]))
            << "f" << i << " is a copy of f" << specs[i].copyOf << " and was not merged";
      }
      // Checks the use itself, not just its link: an edit that spoiled the surviving lambda's body
      // would change a value here.
      for (std::size_t p = 0; p < points.size(); ++p) {
        const double after = valueOf(byFormerIndex(s.dag, uses[i]), points[p], {});
        EXPECT_TRUE(after == before[i][p] || (std::isnan(after) && std::isnan(before[i][p])))
            << "use of f" << i << " at point " << p << ": " << before[i][p] << " before, " << after << " after";
      }
    }
    // Stops after the first failing instance, so the output shows one set of lambdas.
    if (HasFailure()) return;
  }
  // Counts replaced lambdas over all instances and needs more than 100. Without it, a remover that
  // did nothing at the small depths and met few copies could look well tested.
  EXPECT_GT(merges, kInstances / 4) << "the oracle hardly exercises merges";
}

}  // namespace lambda_duplicates_remover_test
}  // namespace vorlan
