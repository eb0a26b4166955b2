/*
 * Checks that the finder turns a fun_array into a pure_fun_array over a list when its lambda
 * merely consumes that list's elements, and that it leaves other arrays as they were. Model
 * supplies a small graph with two lists, a decision and a lambda argument; the tests add arrays to
 * it, run the finder and look the arrays up again by model index, because node indices move. Fixed
 * shapes are checked by kind and printed text. Random lambdas are checked by value: BodyGenerator
 * builds a body, the graph is copied, the finder runs, and Evaluator computes the array in the
 * copy and in the rewritten graph from the same list contents.
 */
#include "presolve/actions/finders/PureFunArrayFinder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "presolve/actions/CollectionEvalSupport.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/NodeRemoval.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace pure_fun_array_finder_test {

using collection_eval_test::collection;
using rewrite_test::Builder;
constexpr SubValueType kI = subvalue::kInt;

// Model indices of the arrays under test, so that they are found again
// after the run renumbers the graph.
constexpr std::uint32_t kArrayName = 100;
constexpr std::uint32_t kSecondArrayName = 101;

// A list L over 10 values holding at most 3, a list M over 10 values
// holding exactly 4, an integer v in [0, 5]; the lambda's argument x ranges
// over the positions [0, 2] and is not failable.
struct Model {
  PDag dag;
  Builder b{dag};
  PNode l = collection(b, kind::kList, "L", 10);
  PNode m = collection(b, kind::kList, "M", 10);
  PNode v = b.integer("v", 0, 5);
  PNode x = dag.addNode(kind::kFunArg, kI);
  PNode y;  // the previous value, when the lambda takes one

  // A list of at most 3 elements has positions 0, 1 and 2, which is why x gets [0, 2]. M's count
  // is fixed at 4, so range(0, 4) is known to cover all of M, while no constant range can be known
  // to cover L.
  Model() {
    static_cast<ListDomain&>(*l.domain()).restrictCount(l, {0, 3});
    static_cast<ListDomain&>(*m.domain()).restrictCount(m, {4, 4});
    x.setBounds({0, 2});
    x.setFailable(false);
  }
  PNode at(PNode a, PNode i) { return b.op(kind::kAt, kI, {a, i}); }
  PNode constant(double c) { return b.constant(c); }
  PNode range(PNode lo, PNode hi) { return b.op(kind::kRange, kI, {lo, hi}); }
  PNode countRange(PNode list) { return range(constant(0), b.op(kind::kCount, kI, {list})); }
  // The body goes last, after x and an optional y, so the operand count tells the two forms apart:
  // two without a previous value, three with one. A test that wants the previous value has to set
  // y before calling this, and the body has to be built on the same x and y nodes.
  PNode lambda(PNode body) {
    std::vector<PNode> operands{x};
    if (!y.isEmpty()) operands.push_back(y);
    operands.push_back(body);
    return b.op(kind::kFunction, kI, operands);
  }
  // fun_array(over, λ[, k]), named `name`.
  PNode array(PNode over, PNode lambda, std::uint32_t name = kArrayName, bool withK = false) {
    std::vector<PNode> operands{over, lambda};
    if (withK) operands.push_back(constant(7));
    const PNode f = b.op(kind::kFunArray, kI, operands);
    dag.setModelIndex(f.index, name);
    return f;
  }
  PNode named(std::uint32_t name) {
    for (std::uint32_t i = 0; i < dag.nodeCount(); ++i)
      if (dag.modelIndex(i) == name) return dag.node(i);
    return {};
  }
  std::string text(PNode n) { return rewrite_test::describe(n, b.names); }
};

// The required row: fun_array(range(0, count(L)), i => L[i]·3) becomes
// pure_fun_array(L, i => i·3); the element access disappears and i takes
// its bounds (element values, not positions) and its failability, whatever
// i had before.
TEST(PureFunArrayFinderTest, PositionsReadingOneListBecomeItsElements) {
  // Both failabilities are tried because Model makes the argument non-failable: the run with true
  // shows that the flag is taken from the access and not kept from the old argument.
  for (const bool accessFails : {false, true}) {
    Model t;
    const PNode access = t.at(t.l, t.x);
    access.setFailable(accessFails);
    const PNode body = t.b.op(kind::kProduct, kI, {access, t.constant(3)}, 1, {});
    const PNode lambda = t.lambda(body);
    t.array(t.countRange(t.l), lambda);
    // These are the bounds the argument must end with: L holds values 0 to 9, whereas x still has
    // the positions 0 to 2 at this point.
    ASSERT_EQ(access.getBounds(), (DoubleInterval{0, 9}));
    const std::uint32_t before = t.dag.nodeCount();
    PureFunArrayFinder finder(t.dag);
    EXPECT_EQ(finder.name(), "PureFunArrayFinder");
    finder.run();
    t.dag.checkInvariants();
    const PNode f = t.named(kArrayName);
    ASSERT_FALSE(f.isEmpty());
    EXPECT_EQ(t.text(f), "pure_fun_array(L, function(fun_arg(), product[1](fun_arg(), 3)))");
    EXPECT_EQ(f.subValueType(), kI);
    // The nodes are fetched again from f, since handles taken before the run may name other nodes
    // once one has been removed. Operand 0 of the lambda is its argument and operand 1 its body,
    // and the body's first operand must be that very argument node, not a copy.
    const PNode x = f.operand(1).operand(0);
    EXPECT_EQ(f.operand(1).operand(1).operand(0), x);
    EXPECT_EQ(x.getBounds(), (DoubleInterval{0, 9}));
    EXPECT_EQ(x.isFailable(), accessFails);
    EXPECT_EQ(t.dag.nodeCount(), before - 1);  // the access node only
    for (std::uint32_t i = 0; i < t.dag.nodeCount(); ++i) EXPECT_NE(t.dag.type(i), kind::kAt) << i;
  }
}

// Each case builds F = fun_array(..) over the model and names what the
// finder must leave: the kind F ends with.
TEST(PureFunArrayFinderTest, RewritesOnlyArraysOfTheirListsElements) {
  using namespace kind;
  struct Case {
    const char* what;
    std::function<void(Model&)> build;
    NodeKind expected;
  };
  const auto times3 = [](Model& t, PNode read) { return t.b.op(kProduct, kI, {read, t.constant(3)}, 1, {}); };
  const Case cases[] = {
      {"range(0, count(L)), L[i]·3", [&](Model& t) { t.array(t.countRange(t.l), t.lambda(times3(t, t.at(t.l, t.x)))); },
       kPureFunArray},
      {"with a constant third operand",
       [&](Model& t) { t.array(t.countRange(t.l), t.lambda(times3(t, t.at(t.l, t.x))), kArrayName, true); },
       kPureFunArray},
      {"with the previous value: L[i] + prev",
       [](Model& t) {
         t.y = t.dag.addNode(kFunArg, kI);
         t.array(t.countRange(t.l), t.lambda(t.b.op(kSum, kI, {t.at(t.l, t.x), t.y})), kArrayName, true);
       },
       kPureFunArray},
      {"L[i] + i: i used outside the access",
       [](Model& t) { t.array(t.countRange(t.l), t.lambda(t.b.op(kSum, kI, {t.at(t.l, t.x), t.x}))); }, kFunArray},
      {"L[i] + v: a decision in the body",
       [](Model& t) { t.array(t.countRange(t.l), t.lambda(t.b.op(kSum, kI, {t.at(t.l, t.x), t.v}))); }, kFunArray},
      {"M[i] over range(0, count(L))",
       [&](Model& t) { t.array(t.countRange(t.l), t.lambda(times3(t, t.at(t.m, t.x)))); }, kFunArray},
      {"two distinct reads of L[i]",
       [](Model& t) { t.array(t.countRange(t.l), t.lambda(t.b.op(kSum, kI, {t.at(t.l, t.x), t.at(t.l, t.x)}))); },
       kFunArray},
      {"one read used twice",
       [](Model& t) {
         // One access node with two uses is still one access, so the argument can take its place.
         // The row above creates two nodes that read the same element and is left alone.
         const PNode read = t.at(t.l, t.x);
         t.array(t.countRange(t.l), t.lambda(t.b.op(kSum, kI, {read, read})));
       },
       kPureFunArray},
      {"i alone", [](Model& t) { t.array(t.countRange(t.l), t.lambda(t.x)); }, kFunArray},
      {"range(1, count(L))",
       [&](Model& t) {
         t.array(t.range(t.constant(1), t.b.op(kCount, kI, {t.l})), t.lambda(times3(t, t.at(t.l, t.x))));
       },
       kFunArray},
      {"the lambda used by a second array",
       [&](Model& t) {
         // Rewriting replaces the access inside the lambda, so a lambda shared by two arrays would
         // change its meaning for both. Both must keep their kind; the second is checked through
         // kSecondArrayName.
         const PNode lambda = t.lambda(times3(t, t.at(t.l, t.x)));
         t.array(t.countRange(t.l), lambda);
         t.array(t.countRange(t.l), lambda, kSecondArrayName);
       },
       kFunArray},
      {"a boolean argument reading integers",
       [&](Model& t) {
         t.x = t.dag.addNode(kFunArg, subvalue::kBool);
         t.array(t.countRange(t.l), t.lambda(times3(t, t.at(t.l, t.x))));
       },
       kFunArray},
      {"an argument of an enclosing lambda",
       [](Model& t) {
         const PNode outer = t.dag.addNode(kFunArg, kI);
         t.array(t.countRange(t.l), t.lambda(t.b.op(kSum, kI, {t.at(t.l, t.x), outer})));
       },
       kFunArray},
      {"range(0, 4) reading M, M holding exactly 4",
       [&](Model& t) { t.array(t.range(t.constant(0), t.constant(4)), t.lambda(t.at(t.m, t.x))); }, kPureFunArray},
      {"range(0, 4) reading L, L holding 0 to 3",
       [&](Model& t) { t.array(t.range(t.constant(0), t.constant(4)), t.lambda(t.at(t.l, t.x))); }, kFunArray},
      {"range(0, 3) reading M", [&](Model& t) { t.array(t.range(t.constant(0), t.constant(3)), t.lambda(t.at(t.m, t.x))); },
       kFunArray},
      {"range(1, 4) reading M", [&](Model& t) { t.array(t.range(t.constant(1), t.constant(4)), t.lambda(t.at(t.m, t.x))); },
       kFunArray},
      {"over L, i·i", [](Model& t) { t.array(t.l, t.lambda(t.b.op(kProduct, kI, {t.x, t.x}, 1, {}))); }, kPureFunArray},
      {"over L, i + prev",
       [](Model& t) {
         t.y = t.dag.addNode(kFunArg, kI);
         t.array(t.l, t.lambda(t.b.op(kSum, kI, {t.x, t.y})), kArrayName, true);
       },
       kPureFunArray},
      {"over L, i + v", [](Model& t) { t.array(t.l, t.lambda(t.b.op(kSum, kI, {t.x, t.v}))); }, kFunArray},
      {"over L, i·3: a constant below the body",
       [&](Model& t) { t.array(t.l, t.lambda(times3(t, t.x))); }, kFunArray},
      {"over L, the body a decision", [](Model& t) { t.array(t.l, t.lambda(t.v)); }, kFunArray},
      {"over L, an enclosing lambda's argument",
       [](Model& t) { t.array(t.l, t.lambda(t.b.op(kSum, kI, {t.x, t.dag.addNode(kFunArg, kI)}))); }, kFunArray},
  };
  for (const Case& c : cases) {
    Model t;
    c.build(t);
    PureFunArrayFinder(t.dag).run();
    t.dag.checkInvariants();
    const PNode f = t.named(kArrayName);
    ASSERT_FALSE(f.isEmpty()) << c.what;
    EXPECT_EQ(f.type(), c.expected) << c.what << ": " << t.text(f);
    if (c.expected == kPureFunArray) {
      const PNode list = f.operand(0);
      EXPECT_TRUE(list.type() == kList) << c.what << ": " << t.text(f);
    }
    const PNode second = t.named(kSecondArrayName);
    if (!second.isEmpty()) {
      EXPECT_EQ(second.type(), kFunArray) << c.what;
    }
  }
}

// The counts of the matcher and the argument map describe the graph of
// the run, not the one the action was built on.
TEST(PureFunArrayFinderTest, ReadsTheGraphAsItIsWhenItRuns) {
  Model t;
  // A node the run before this one drops, so that every later index moves.
  const PNode dropped = t.dag.addNode(kind::kInteger, kI);
  // Built while the graph still lacks both arrays, so counts or maps taken in the constructor
  // would miss their nodes.
  PureFunArrayFinder finder(t.dag);
  const PNode positions = t.lambda(t.b.op(kind::kProduct, kI, {t.at(t.l, t.x), t.constant(3)}, 1, {}));
  t.array(t.countRange(t.l), positions);
  t.y = t.dag.addNode(kind::kFunArg, kI);
  t.x = t.dag.addNode(kind::kFunArg, kI);
  t.array(t.l, t.lambda(t.b.op(kind::kSum, kI, {t.x, t.y})), kSecondArrayName, true);
  const PNode only[] = {dropped};
  // Removing this early node shifts the indices of both arrays and their lambdas between
  // construction and run.
  removeNodes(t.dag, only);
  finder.run();
  t.dag.checkInvariants();
  EXPECT_EQ(t.named(kArrayName).type(), kind::kPureFunArray) << t.text(t.named(kArrayName));
  EXPECT_EQ(t.named(kSecondArrayName).type(), kind::kPureFunArray) << t.text(t.named(kSecondArrayName));
}

// --- Oracle: the array's value before and after the run, on random lambdas
// and random list values. ---

// A value: a number, an array of values, or a failure.
struct Value {
  bool fails = false;
  double scalar = 0;
  bool isArray = false;
  std::vector<Value> items;
  static Value failure() {
    Value v;
    v.fails = true;
    return v;
  }
  static Value of(double x) {
    Value v;
    v.scalar = x;
    return v;
  }
};

bool sameValue(const Value& a, const Value& b) {
  // A failure equals only another failure. NaN is made equal to NaN because Evaluator uses it as
  // the previous value after a failing element, and plain == would report two identical results as
  // different.
  if (a.fails || b.fails) return a.fails == b.fails;
  if (a.isArray != b.isArray) return false;
  if (!a.isArray) return a.scalar == b.scalar || (std::isnan(a.scalar) && std::isnan(b.scalar));
  if (a.items.size() != b.items.size()) return false;
  for (std::size_t i = 0; i < a.items.size(); ++i)
    if (!sameValue(a.items[i], b.items[i])) return false;
  return true;
}

std::string valueText(const Value& v) {
  if (v.fails) return "fail";
  if (!v.isArray) return rewrite_test::numberText(v.scalar);
  std::string text = "[";
  for (std::size_t i = 0; i < v.items.size(); ++i) text += (i ? ", " : "") + valueText(v.items[i]);
  return text + "]";
}

// Written from the meaning of the kinds: a function array holds its
// lambda's value at each element of its collection in order, the second
// argument receiving the previous value (the third operand, or 0, first);
// an element that fails fails alone. Every value an array gives its
// lambda's first argument is checked against that argument's bounds.
class Evaluator {
public:
  // The lists are keyed by model index, which survives the run, so the same map serves both
  // graphs. v is the value given to any kInteger node.
  Evaluator(std::map<std::uint32_t, std::vector<double>> lists, double v) : lists_(std::move(lists)), v_(v) {}

  Value of(PNode n) {
    using namespace kind;
    switch (n.type()) {
      case kInteger: return Value::of(v_);
      case kConstant: return Value::of(n.value());
      case kFunArg: return Value::of(arguments_.at(n.index));
      case kList: return array(lists_.at(n.modelIndex()));
      case kConstArray: return array(std::vector<double>(n.coefficients().begin(), n.coefficients().end()));
      case kCount: {
        const Value c = of(n.operand(0));
        return c.fails ? c : Value::of(static_cast<double>(c.items.size()));
      }
      case kRange: {
        const Value lo = of(n.operand(0));
        const Value hi = of(n.operand(1));
        if (lo.fails || hi.fails) return Value::failure();
        std::vector<double> items;
        for (double i = lo.scalar; i < hi.scalar; ++i) items.push_back(i);
        return array(items);
      }
      case kAt: {
        const Value a = of(n.operand(0));
        const Value i = of(n.operand(1));
        // An index outside the list fails this one access; the failure then travels up through
        // sums and products to the element being computed.
        if (a.fails || i.fails || i.scalar < 0 || i.scalar >= static_cast<double>(a.items.size()))
          return Value::failure();
        return a.items[static_cast<std::size_t>(i.scalar)];
      }
      case kSum:
      case kProduct: {
        // The accumulation starts from the node's own value, so a sum adds it and a product
        // multiplies by it.
        double r = n.value();
        for (const PNode o : n.operands()) {
          const Value x = of(o);
          if (x.fails) return x;
          r = n.type() == kSum ? r + x.scalar : r * x.scalar;
        }
        return Value::of(r);
      }
      case kFunArray:
      case kPureFunArray: return functionArray(n);
      default: throw std::logic_error("no test evaluation for kind " + std::string(kernelKindName(n.type())));
    }
  }

  // The values given to a first argument outside its bounds.
  const std::vector<std::string>& outOfBounds() const noexcept { return outOfBounds_; }

private:
  static Value array(const std::vector<double>& items) {
    Value v;
    v.isArray = true;
    for (const double x : items) v.items.push_back(Value::of(x));
    return v;
  }

  // Example with L = [4, 2] and i => L[i]·3 over range(0, count(L)): the elements are 0 and 1, the
  // reads give 4 and 2, and the result is [12, 6]. After the rewrite the elements are 4 and 2
  // themselves and i·3 gives the same [12, 6]. Both kinds run through this one method; the
  // difference lies in what the collection yields.
  Value functionArray(PNode f) {
    const Value c = of(f.operand(0));
    if (c.fails) return c;
    const PNode lambda = f.operand(1);
    const PNode x = lambda.operand(0);
    const bool hasPrevious = lambda.operandCount() == 3;
    double previous = f.operandCount() == 3 ? f.operand(2).value() : 0;
    Value out;
    out.isArray = true;
    for (const Value& e : c.items) {
      // Written as a negated conjunction, so a NaN element would count as outside too. The rewrite
      // has to move the argument from positions to values, for instance from [0, 2] to [0, 9], and
      // a missed update shows here.
      if (!(x.lower() <= e.scalar && e.scalar <= x.upper()))
        outOfBounds_.push_back(rewrite_test::numberText(e.scalar) + " for " + x.toString());
      arguments_[x.index] = e.scalar;
      if (hasPrevious) arguments_[lambda.operand(1).index] = previous;
      const Value r = of(lambda.operand(lambda.operandCount() - 1));
      // A failed element does not fail the array. The next element sees NaN as its previous value,
      // which marks whatever is computed from it without making it a failure.
      previous = r.fails ? rewrite_test::kNaN : r.scalar;
      out.items.push_back(r);
    }
    return out;
  }

  std::map<std::uint32_t, std::vector<double>> lists_;  // list model index -> elements
  double v_;
  std::map<std::uint32_t, double> arguments_;  // argument node index -> bound value
  std::vector<std::string> outOfBounds_;
};

// A random lambda body over x (and y), reading the primary list through
// one shared access node, fresh duplicates of it, the other list, a
// constant table, constants and the decision v.
struct BodyGenerator {
  Model& t;
  std::mt19937& random;
  PNode primary;
  PNode other;
  PNode shared;

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

  PNode leaf(bool fewConstants) {
    // With fewConstants the draw has 12 outcomes: 8 and 9 give arguments in place of a constant
    // and v, and 10 and 11 reach the default, which picks x or v. Without it the draw ends at 9
    // and the default is not reached. Constants and decisions keep an array over a list from being
    // rewritten, so the flag raises the number of such rewrites.
    switch (pick(fewConstants ? 12 : 10)) {
      case 0: case 1: case 2:
        if (shared.isEmpty()) shared = t.at(primary, t.x);
        return shared;
      case 3: return t.at(primary, t.x);
      case 4: return t.x;
      case 5: return t.y.isEmpty() ? t.x : t.y;
      case 6: return t.at(other, t.x);
      case 7: {
        const PNode table = t.dag.addNode(kind::kConstArray, kI);
        table.appendCoefficients(std::vector<double>{2, 0, 5, 1, 3, 4, 0, 2, 1, 6});
        return t.at(table, t.x);
      }
      case 8: return fewConstants ? t.x : t.constant(pick(4));
      case 9: return fewConstants ? (t.y.isEmpty() ? t.x : t.y) : t.v;
      default: return pick(2) == 0 ? t.x : t.v;
    }
  }
  PNode body(int depth, bool fewConstants) {
    if (depth == 0 || pick(3) == 0) return leaf(fewConstants);
    const NodeKind k = pick(2) == 0 ? kind::kSum : kind::kProduct;
    std::vector<PNode> operands;
    for (int i = 1 + pick(2); i > 0; --i) operands.push_back(body(depth - 1, fewConstants));
    return t.b.op(k, kI, operands);
  }
};

// The values are distinct, being a prefix of a shuffled 0 to 9. The length must not exceed 10,
// since resize would then append zeros.
std::vector<double> randomList(std::mt19937& random, std::size_t length) {
  std::vector<double> values{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::shuffle(values.begin(), values.end(), random);
  values.resize(length);
  return values;
}

TEST(PureFunArrayFinderTest, ArraysKeepTheirValuesOnRandomLambdas) {
  std::mt19937 random(20261218);
  int rewritten = 0;
  int overLists = 0;
  int left = 0;
  for (int round = 0; round < 600; ++round) {
    Model t;
    BodyGenerator g{t, random, {}, {}, {}};
    // 0 range(0, count(L)), 1 range(0, 4) (M holds 4), 2 L itself,
    // 3 range(0, count(M)), 4 range(1, count(L)), 5 range(0, 3).
    const int over = g.pick(6);
    // The primary list is the one the collection can stand for: L in cases 0, 2 and 4, M in 1, 3
    // and 5. Leaves read it more often than the other list, so that many bodies have a shape that
    // can be rewritten.
    const bool readsL = over == 0 || over == 2 || over == 4;
    g.primary = readsL ? t.l : t.m;
    g.other = readsL ? t.m : t.l;
    // The bounds have to admit each element the collection yields: values 0 to 9 over L itself,
    // positions 0 to 2 in L, positions 0 to 3 in M.
    t.x.setBounds(over == 2 ? DoubleInterval{0, 9} : readsL ? DoubleInterval{0, 2} : DoubleInterval{0, 3});
    const bool withPrevious = g.pick(3) == 0;
    // y must exist before the body is generated, because leaf uses it once it is set, and before
    // t.lambda, which adds it as the second operand.
    if (withPrevious) t.y = t.dag.addNode(kind::kFunArg, kI);
    const PNode body = g.body(3, over == 2 && g.pick(2) == 0);
    PNode collection;
    switch (over) {
      case 0: collection = t.countRange(t.l); break;
      case 1: collection = t.range(t.constant(0), t.constant(4)); break;
      case 2: collection = t.l; break;
      case 3: collection = t.countRange(t.m); break;
      case 4: collection = t.range(t.constant(1), t.b.op(kind::kCount, kI, {t.l})); break;
      default: collection = t.range(t.constant(0), t.constant(3)); break;
    }
    const PNode lambda = t.lambda(body);
    t.array(collection, lambda, kArrayName, withPrevious || g.pick(4) == 0);
    if (g.pick(8) == 0) t.array(collection, lambda, kSecondArrayName);
    // The run changes the graph in place, so the original array is evaluated on a copy taken
    // beforehand.
    const PDag before(t.dag);
    const std::string instance = "round " + std::to_string(round) + ": " + t.text(t.named(kArrayName));
    PureFunArrayFinder(t.dag).run();
    t.dag.checkInvariants();
    const PNode after = t.named(kArrayName);
    ASSERT_FALSE(after.isEmpty()) << instance;
    const std::string result = t.text(after);
    if (after.type() == kind::kPureFunArray) {
      ++(over == 2 ? overLists : rewritten);
    } else {
      ++left;
    }
    PNode original;
    for (std::uint32_t i = 0; i < before.nodeCount(); ++i)
      if (before.modelIndex(i) == kArrayName) original = const_cast<PDag&>(before).node(i);
    for (int point = 0; point < 8; ++point) {
      // The lengths honour the counts set in Model: L gets 0 to 3 elements, the empty list
      // included, and M exactly 4. Other lengths would tell equivalent arrays apart: with 5
      // elements in M, range(0, 4) gives four values and M itself five.
      const std::map<std::uint32_t, std::vector<double>> lists{
          {t.l.modelIndex(), randomList(random, static_cast<std::size_t>(g.pick(4)))},
          {t.m.modelIndex(), randomList(random, 4)}};
      const double v = g.pick(6);
      // One evaluator per graph, because bindings are keyed by node index and the bounds check
      // below concerns the rewritten graph alone.
      Evaluator was(lists, v);
      Evaluator is(lists, v);
      const Value expected = was.of(original);
      const Value actual = is.of(after);
      ASSERT_TRUE(sameValue(expected, actual))
          << instance << "\nbecame " << result << "\nL = " << valueText(Evaluator(lists, v).of(t.l))
          << ", v = " << v << ": " << valueText(expected) << " before, " << valueText(actual) << " after";
      ASSERT_TRUE(is.outOfBounds().empty()) << instance << "\nbecame " << result << "\n" << is.outOfBounds()[0];
    }
  }
  // These keep the test from passing with little or nothing rewritten: of 600 rounds, more than 40
  // must rewrite a range, more than 10 an array over L, and more than 100 must stay as they are.
  EXPECT_GT(rewritten, 40);
  EXPECT_GT(overLists, 10);
  EXPECT_GT(left, 100);
}

class TextHandler final : public TraceHandler {
public:
  void write(const char* text, std::int32_t length) override { this->text.append(text, static_cast<std::size_t>(length)); }
  std::string text;
};

// The rewrite is traced from level 7 on channel "pp": the access replaced
// by the argument, then the array reset.
TEST(PureFunArrayFinderTest, TracesTheReplacementThenTheReset) {
  // The two levels lie on either side of the threshold: 6 must leave the handler empty, 7 must
  // give the whole text.
  for (const std::int32_t verbosity : {6, 7}) {
    Model t;
    const PNode access = t.at(t.l, t.x);
    // Taken before the run, because the run removes the access node.
    const std::string accessText = access.refText();
    t.array(t.countRange(t.l), t.lambda(access));
    TextHandler handler;
    TraceContext context;
    context.channel(TraceChannel::Preprocessing) = {verbosity, &handler};
    {
      ScopedTraceContext installed(&context);
      PureFunArrayFinder(t.dag).run();
    }
    if (verbosity < 7) {
      EXPECT_EQ(handler.text, "");
      continue;
    }
    const std::string& log = handler.text;
    const std::size_t replacing = log.find("<pp...> Replacing ");
    const std::size_t resetting = log.find("<pp...> Resetting ");
    const std::size_t to = log.find("<pp...>        to ");
    // These are assertions because the positions serve below as search starts and are compared
    // with each other, which npos would make meaningless.
    ASSERT_NE(replacing, std::string::npos) << log;
    EXPECT_NE(log.find(accessText, replacing), std::string::npos) << log;
    ASSERT_NE(resetting, std::string::npos) << log;
    ASSERT_NE(to, std::string::npos) << log;
    EXPECT_LT(replacing, resetting) << log;
    EXPECT_LT(resetting, to) << log;
    EXPECT_NE(log.find("fun_array", resetting), std::string::npos) << log;
    EXPECT_NE(log.find("pure_fun_array", to), std::string::npos) << log;
  }
}

}  // namespace pure_fun_array_finder_test
}  // namespace vorlan
