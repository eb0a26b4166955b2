// The indexing and stock nodes inside compiled function bodies: each step
// must compute what the node's handler computes in the Dag. Tables of
// cases, then an oracle over random bodies that compares every step's
// result with the Dag's evaluation of the same nodes at the same
// arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/kernel/AtModel.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/arrays/NodeAt.h"
#include "localsearch/kernel/arrays/NodeAtArray.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/functions/SubDagEvaluationContext.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace node_at_compiled_test {

using testing_at::kFloat;
using testing_at::kInt;
using testing_at::Row;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Used as the bounds of the parameters and sums, so that no argument falls outside a declared
// range.
constexpr double kInf = std::numeric_limits<double>::infinity();
// A node index that no row has; as the default for probeAt it means that there is no probe.
constexpr NodeIndex kNone = ~NodeIndex{0};

// Comparing bytes tells 0.0 from -0.0, which == treats as equal.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
// Any NaN matches any other, whatever its bits, and all other values must agree bit for bit. So
// 0.0 against -0.0 is a mismatch, as is a sum rounded differently in the last place.
bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || sameBits(a, b); }

// An array of vectors, as an array_fun_array shows its value.
class VectorArrayProbe final : public NodeIndexable<UndefinableVector<double>> {
public:
  explicit VectorArrayProbe(std::vector<UndefinableVector<double>> vectors) { array_.values = std::move(vectors); }
  void checkChildren(const Dag&, NodeIndex) const override {}
  void evaluate(Dag&, NodeIndex) override {}
  void accept(NodeVisitor&, NodeIndex) override {}
  void registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) override {}
  bool holdsVectors() const override { return true; }
  void init(Dag&, NodeIndex) override {
    // Body::run calls init again before each evaluation. Repeating it does no harm here, since it
    // gives the view the same address each time.
    view_.copyFrom(CollectionData<UndefinableVector<double>>::ofVector({&array_}));
  }
  std::uint32_t dimension(const Dag&, NodeIndex) const override { return 2; }

private:
  UndefinableVector<UndefinableVector<double>> array_;
};

// A bare context over the rows: handlers by the factory (the vector probe
// at `probeAt`), the function bodies compiled, every node initialised in
// index order. The parameters of the function node `function` are its
// children but the last.
struct Body {
  // The order matters: handlers first, then the given values, then the compilation of the bodies,
  // then init, which computes the nodes from those values.
  Body(const std::vector<Row>& rows, NodeIndex function, const std::vector<std::pair<NodeIndex, double>>& values = {},
       NodeIndex probeAt = kNone, const std::vector<UndefinableVector<double>>& vectors = {})
      : kernel(testing_at::kernelOf(rows)), dag(*kernel), function(function) {
    for (NodeIndex i = 0; i < kernel->nbNodes; ++i) {
      if (i == probeAt) {
        dag.emplaceHandler<VectorArrayProbe>(i, vectors);
      } else {
        createNode(dag, i);
      }
    }
    // Both halves of the pair get the same value, so the tentative and committed sides agree from
    // the start.
    for (const auto& [node, v] : values) dag.values(node) = ValuePair{v, v};
    dag.subDagContext().compileFunctionBodies();
    // In the rows used here children come before their parents, so going up the indices gives each
    // init children that are already initialised.
    for (NodeIndex i = 0; i < kernel->nbNodes; ++i) dag.handler(i).init(dag, i);
  }

  // The compiled body run at `args`; the Dag's nodes evaluated with the
  // parameters holding the same values.
  CompiledSubDagFunction& run(const std::vector<double>& args) {
    // The parameters are the leading children of the function node and the body's result is the
    // last. With args one shorter than the children, the loop below leaves the result node alone.
    const std::span<const NodeIndex> children = kernel->childrenOf(function);
    for (std::size_t a = 0; a < args.size(); ++a) dag.values(children[a]) = ValuePair{args[a], args[a]};
    // Initialising every node again is how the Dag side is recomputed for the new arguments; no
    // commit engine takes part.
    for (NodeIndex i = 0; i < kernel->nbNodes; ++i) dag.handler(i).init(dag, i);
    CompiledSubDagFunction* f =
        dag.subDagContext().bindArguments(function, args.data(), static_cast<std::uint32_t>(args.size()));
    f->evaluate(0, nullptr);
    // The reference is to a function held by the Dag's context, not to a copy. The tests read its
    // results before they run the body again.
    return *f;
  }

  // Declared before dag because members are constructed in this order and dag is built from
  // *kernel.
  std::unique_ptr<KernelDag> kernel;
  Dag dag;
  NodeIndex function;
};

// The result slot of the step computing `node`.
const ValueSlot& resultOf(const CompiledSubDagFunction& f, NodeIndex node) {
  // The first parameterCount() entries stand for the arguments, so the search for a computed node
  // begins after them.
  for (std::uint32_t s = f.parameterCount(); s < f.stepCount(); ++s) {
    if (f.stepNode(s) == node) return f.stepResult(s);
  }
  // ADD_FAILURE records the failure and carries on, so the function still has to return a slot;
  // the static one below outlives the call.
  ADD_FAILURE() << "no step computes node " << node;
  static const ValueSlot none{};
  return none;
}

std::string text(const std::vector<double>& v) {
  std::ostringstream os;
  for (double x : v) os << x << " ";
  return os.str();
}

// at(at(A, p), q) over the rows [1, 2] and [3, 4, 5], and at(A, p, q).
TEST(NodeAtCompiledTest, AnAtOverAnAtArrayOutOfRangeIsNaNInABodyAsInTheDag) {
  const std::vector<Row> rows = {
      {kind::kConstArray, kInt, 0, 10, {}, {1, 2}},      // 0
      {kind::kConstArray, kInt, 0, 10, {}, {3, 4, 5}},   // 1
      {kind::kArrayOfArrays, kInt, 0, 10, {0, 1}},       // 2 A
      {kind::kFunArg, kInt, -kInf, kInf},                // 3 p
      {kind::kFunArg, kInt, -kInf, kInf},                // 4 q
      {kind::kAtScalarArray, kInt, 0, 10, {2, 3}},       // 5 at(A, p)
      {kind::kAt, kInt, 0, 10, {5, 4}},                  // 6 at(at(A, p), q)
      {kind::kAt, kInt, 0, 10, {2, 3, 4}},               // 7 at(A, p, q)
      {kind::kSum, kFloat, -kInf, kInf, {6, 7}},         // 8
      {kind::kFunction, kFloat, -kInf, kInf, {3, 4, 8}}, // 9
  };
  struct Case {
    double p, q;
    double expected;  // both at nodes
  };
  // Both nodes share one expected value because at(at(A, p), q) and at(A, p, q) read the same
  // element: p = 1, q = 2 gives row [3, 4, 5] and then 5. With p = 1, q = 3 the row exists but the
  // position is past its end.
  const Case cases[] = {{7, 0, kNaN},   {2, 0, kNaN}, {-1, 0, kNaN}, {kNaN, 0, kNaN}, {0, kNaN, kNaN}, {1, 3, kNaN},
                        {1, -1, kNaN}, {1, 0, 3},    {1, 2, 5},     {0, 1, 2}};
  Body b(rows, 9);
  // The two spellings take different variants, so the table exercises two separate paths: node 6
  // reads through another at node, node 7 walks the array of arrays itself.
  EXPECT_EQ(atVariantFor(*b.kernel, 6), 3);
  EXPECT_EQ(atVariantFor(*b.kernel, 7), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(text({c.p, c.q}));
    const CompiledSubDagFunction& f = b.run({c.p, c.q});
    for (NodeIndex at : {6u, 7u}) {
      EXPECT_TRUE(same(resultOf(f, at).scalar(), c.expected)) << at << ": " << resultOf(f, at).scalar();
      EXPECT_TRUE(same(b.dag.tValue(at), c.expected)) << at << ": " << b.dag.tValue(at);
    }
    // The slot gives a collection pointer that the static_cast does not check. The cast relies on
    // node 5 being an at_scalar_array, whose elements are numbers.
    const auto& alias = *static_cast<const CollectionData<double>*>(resultOf(f, 5).collection());
    // Only p decides whether the row is undefined. For p = 1, q = 3 the alias is defined although
    // the outer at is NaN. A has two rows, so 0 and 1 are the indices in range.
    EXPECT_EQ(alias.isUndefined(), std::isnan(c.p) || c.p < 0 || c.p > 1);
  }
}

// at(L, p) over the list [3, 1, 4] and at(at(A, p), q) over the lists
// [3, 1, 4] and [2] inside a body.
TEST(NodeAtCompiledTest, AnAtOverAListInABodyReadsItsCurrentElements) {
  const std::vector<Row> rows = {
      {kind::kList, kInt, 0, 0, {}, {}, testing_at::listDomain(0, 5)},  // 0 L
      {kind::kList, kInt, 0, 0, {}, {}, testing_at::listDomain(1, 5)},  // 1
      {kind::kArrayOfArrays, kInt, 0, 10, {0, 1}},                      // 2 A
      {kind::kFunArg, kInt, -kInf, kInf},                               // 3 p
      {kind::kFunArg, kInt, -kInf, kInf},                               // 4 q
      {kind::kAt, kInt, 0, 10, {0, 3}},                                 // 5 at(L, p)
      {kind::kAtList, kInt, 0, 10, {2, 3}},                             // 6 at(A, p)
      {kind::kAt, kInt, 0, 10, {6, 4}},                                 // 7 at(at(A, p), q)
      {kind::kSum, kFloat, -kInf, kInf, {5, 7}},                        // 8
      {kind::kFunction, kFloat, -kInf, kInf, {3, 4, 8}},                // 9
      {kind::kInteger, kInt, 0, 0},                                     // 10 the objective
  };
  // Body is not used here because the lists are edited through the commit engine. A plain integer,
  // node 10, serves as the objective, apart from the function under test.
  auto kernel = testing_at::kernelOf(rows, 10);
  Dag dag(*kernel);
  for (NodeIndex i = 0; i < kernel->nbNodes; ++i) createNode(dag, i);
  dag.subDagContext().compileFunctionBodies();
  dag.commitEngine().initialize(dag);
  // The lists are filled after the bodies are compiled, so the results below hold only if the
  // steps read the lists when they run.
  dag.truncateList(0, 3);
  for (std::uint32_t k = 0; k < 3; ++k) dag.setListElement(0, k, std::vector<double>{3, 1, 4}[k]);
  dag.truncateList(1, 1);
  dag.setListElement(1, 0, 2);
  dag.commit();
  ASSERT_EQ(atVariantFor(*kernel, 5), 0);
  struct Case {
    double p, q;
    double ofL, ofA;
  };
  // For p = 2, q = 0, L has a third element, 4, but A has only two lists, so the second result is
  // NaN. For p = 1, q = 1, L gives 1, while list 1 holds the single element 2 and has nothing at
  // position 1.
  const Case cases[] = {{0, 0, 3, 3}, {2, 0, 4, kNaN}, {1, 0, 1, 2}, {1, 1, 1, kNaN},
                        {3, 0, kNaN, kNaN}, {-1, 0, kNaN, kNaN}, {kNaN, 0, kNaN, kNaN}, {0, 2, 3, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(text({c.p, c.q}));
    const double args[] = {c.p, c.q};
    // Only the compiled side is run with these arguments, so the results are compared with the
    // table and not with the Dag.
    CompiledSubDagFunction* f = dag.subDagContext().bindArguments(9, args, 2);
    f->evaluate(0, nullptr);
    EXPECT_TRUE(same(resultOf(*f, 5).scalar(), c.ofL)) << resultOf(*f, 5).scalar();
    EXPECT_TRUE(same(resultOf(*f, 7).scalar(), c.ofA)) << resultOf(*f, 7).scalar();
  }
}

// A stock of three movements inside a body.
TEST(NodeAtCompiledTest, AStockInABodyFollowsTheLevelsAsInTheDag) {
  struct Case {
    std::vector<double> movements;
    std::vector<double> lower, upper;
    double expected;
  };
  // The level is a running sum checked after each movement. 5, -3, 4 gives 5, 2, 6, all within [0,
  // 10], so the result is 6. An upper bound of 4 already fails at the first 5, and 1, -3 drops to
  // -2. The level 10.000001 is accepted just above 10 and returned unclamped. The signed zeros
  // must add up to +0.0, which the bitwise comparison checks.
  const Case cases[] = {
      {{5, -3, 4}, {0, 0, 0}, {10, 10, 10}, 6},
      {{5, -3, 4}, {0, 0, 0}, {4, 10, 10}, kNaN},
      {{1, -3, 0}, {0, 0, 0}, {10, 10, 10}, kNaN},
      {{1, kNaN, 0}, {0, 0, 0}, {10, 10, 10}, kNaN},
      {{10.000001, 0, 0}, {0, 0, 0}, {10, 10, 10}, 10.000001},
      {{-0.0, 0, -0.0}, {0, 0, 0}, {10, 10, 10}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text(c.movements) + "| " + text(c.upper));
    const std::vector<Row> rows = {
        {kind::kFunArg, kFloat, -kInf, kInf},
        {kind::kFunArg, kFloat, -kInf, kInf},
        {kind::kFunArg, kFloat, -kInf, kInf},
        {kind::kStock, kFloat, -kInf, kInf, {0, 1, 2}, {}, testing_at::stockLevels(c.lower, c.upper)},
        {kind::kFunction, kFloat, -kInf, kInf, {0, 1, 2, 3}},
    };
    // The levels belong to the stock row, so each case needs its own kernel and compiled body.
    Body b(rows, 4);
    const CompiledSubDagFunction& f = b.run(c.movements);
    EXPECT_TRUE(same(resultOf(f, 3).scalar(), c.expected)) << resultOf(f, 3).scalar();
    EXPECT_TRUE(same(resultOf(f, 3).scalar(), b.dag.tValue(3))) << b.dag.tValue(3);
  }
}

// ---- Oracle

// A random body over outside rows (constant rows and rows of fixed
// decisions), their array of arrays M, an array of two such arrays MM and
// an array of vectors F, with three integer parameters p0, p1, p2:
// at(row, p), at(M, p, p'), at(at(M, p), p'), at(at(MM, p), p', p''),
// at(at(at(MM, p), p'), p''), at(F, p, p'), at(at(F, p), p'),
// at([p + p', p''], p''') and a stock over p0, p1, p2, summed.
struct RandomBody {
  // All members are initialised before this body runs, so draw and description can be used from
  // the first line. The seed decides every later choice, so a failing seed can be replayed with
  // the same standard library.
  explicit RandomBody(std::uint32_t seed) : random(seed) {
    const int nbRows = draw(1, 3);
    std::vector<NodeIndex> rowNodes;
    for (int r = 0; r < nbRows; ++r) {
      const int length = draw(0, 4);
      std::vector<double> values;
      for (int k = 0; k < length; ++k) values.push_back(draw(-4, 4));
      // An empty row is always a constant one. The other rows are constant or made of decisions
      // with equal chance.
      if (length == 0 || draw(0, 1) == 0) {
        rowNodes.push_back(add({kind::kConstArray, kInt, -4, 4, {}, values}));
        description << "row " << rowNodes.back() << " const " << text(values) << "\n";
      } else {
        std::vector<NodeIndex> decisions;
        for (double v : values) {
          decisions.push_back(add({kind::kInteger, kInt, -4, 4}));
          // A decision's value is not part of its row, so it is kept here and handed to Body,
          // which sets it before init.
          fixed.emplace_back(decisions.back(), v);
        }
        rowNodes.push_back(add({kind::kArray, kInt, -4, 4, decisions}));
        description << "row " << rowNodes.back() << " decisions " << text(values) << "\n";
      }
    }
    const NodeIndex m = add({kind::kArrayOfArrays, kInt, -4, 4, rowNodes});
    // M appears twice, so indices 0 and 1 of MM both lead to the same array, and any other index
    // is out of range.
    const NodeIndex mm = add({kind::kArrayOfArrays, kInt, -4, 4, {m, m}});
    // Zero vectors is allowed; then every index into F is out of range.
    const int nbVectors = draw(0, 3);
    for (int v = 0; v < nbVectors; ++v) {
      UndefinableVector<double> vector;
      // The first draw sets the length, 0 to 3, and the loop counts it down.
      for (int k = draw(0, 3); k > 0; --k) vector.values.push_back(draw(-4, 4));
      // One vector in five is undefined while still holding its elements, which a reader must then
      // ignore.
      vector.undefined = draw(0, 4) == 0;
      description << "vector " << v << (vector.undefined ? " undefined " : " ") << text(vector.values) << "\n";
      vectors.push_back(vector);
    }
    probe = add({kind::kArrayFunArray, kInt, -4, 4});
    std::vector<double> lower, upper;
    for (int k = 0; k < 3; ++k) {
      lower.push_back(draw(-6, 2));
      // Adding at least 0 to the lower bound keeps each interval non-empty; it may shrink to a
      // single level.
      upper.push_back(lower.back() + draw(0, 8));
    }
    description << "levels " << text(lower) << "| " << text(upper) << "\n";
    for (NodeIndex& p : parameters) p = add({kind::kFunArg, kInt, -kInf, kInf});
    const NodeIndex row = rowNodes[static_cast<std::size_t>(draw(0, nbRows - 1))];
    std::vector<NodeIndex> scalars;
    // Indices come from parameter(), which may pick the same one twice. Elements of a braced list
    // are evaluated from left to right, so the order of the draws is settled even with several
    // calls in one list.
    scalars.push_back(add({kind::kAt, kInt, -4, 4, {row, parameter()}}));
    scalars.push_back(add({kind::kAt, kInt, -4, 4, {m, parameter(), parameter()}}));
    const NodeIndex rowOfM = add({kind::kAtScalarArray, kInt, -4, 4, {m, parameter()}});
    scalars.push_back(add({kind::kAt, kInt, -4, 4, {rowOfM, parameter()}}));
    const NodeIndex matrixOfMM = add({kind::kAtArrayOfArrays, kInt, -4, 4, {mm, parameter()}});
    scalars.push_back(add({kind::kAt, kInt, -4, 4, {matrixOfMM, parameter(), parameter()}}));
    const NodeIndex rowOfMatrix = add({kind::kAtScalarArray, kInt, -4, 4, {matrixOfMM, parameter()}});
    scalars.push_back(add({kind::kAt, kInt, -4, 4, {rowOfMatrix, parameter()}}));
    scalars.push_back(add({kind::kAt, kInt, -4, 4, {probe, parameter(), parameter()}}));
    const NodeIndex vectorOfF = add({kind::kAtFunArray, kInt, -4, 4, {probe, parameter()}});
    scalars.push_back(add({kind::kAt, kInt, -4, 4, {vectorOfF, parameter()}}));
    // A row of body values: its elements are computed by the body's steps.
    const NodeIndex bodySum = add({kind::kSum, kInt, -kInf, kInf, {parameter(), parameter()}});
    const NodeIndex bodyRow = add({kind::kArray, kInt, -kInf, kInf, {bodySum, parameter()}});
    scalars.push_back(add({kind::kAt, kInt, -kInf, kInf, {bodyRow, parameter()}}));
    scalars.push_back(add({kind::kStock, kInt, -kInf, kInf, {parameters[0], parameters[1], parameters[2]}, {},
                           testing_at::stockLevels(lower, upper)}));
    // Summing the nine scalars makes each of them, and every array node they read, part of the
    // function's body.
    const NodeIndex total = add({kind::kSum, kFloat, -kInf, kInf, scalars});
    // The total goes last, after the three parameters, which is the layout Body::run relies on.
    function = add({kind::kFunction, kFloat, -kInf, kInf, {parameters[0], parameters[1], parameters[2], total}});
    for (NodeIndex n = 0; n < rows.size(); ++n) {
      const Row& r = rows[n];
      description << n << ": " << kernelKindName(r.kind) << " children "
                  << text(std::vector<double>(r.children.begin(), r.children.end())) << "\n";
    }
  }

  int draw(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }
  // The returned index is final, as rows are only appended. A row can name as children only nodes
  // added before it, which gives the order that Body's init loop needs.
  NodeIndex add(const Row& row) {
    rows.push_back(row);
    return static_cast<NodeIndex>(rows.size() - 1);
  }
  NodeIndex parameter() { return parameters[static_cast<std::size_t>(draw(0, 2))]; }
  // One argument in ten is NaN and the others run from -1 to 5. Rows have at most four elements
  // and vectors at most three, so -1 falls below every range, and 4 and 5 lie past every end.
  double argument() { return draw(0, 9) == 0 ? kNaN : draw(-1, 5); }

  std::mt19937 random;
  std::vector<Row> rows;
  std::vector<std::pair<NodeIndex, double>> fixed;
  std::vector<UndefinableVector<double>> vectors;
  NodeIndex probe = 0;
  NodeIndex parameters[3] = {0, 0, 0};
  NodeIndex function = 0;
  std::ostringstream description;
};

TEST(NodeAtCompiledOracleTest, EveryStepOfARandomBodyEqualsTheDagEvaluation) {
  int compared = 0;
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    RandomBody r(seed);
    // One body is compiled per seed and then run 30 times, so a value left over from an earlier
    // call would show up as a difference in a later one.
    Body b(r.rows, r.function, r.fixed, r.probe, r.vectors);
    for (int call = 0; call < 30; ++call) {
      const std::vector<double> args = {r.argument(), r.argument(), r.argument()};
      const CompiledSubDagFunction& f = b.run(args);
      for (std::uint32_t s = f.parameterCount(); s < f.stepCount(); ++s) {
        const NodeIndex node = f.stepNode(s);
        const ValueSlot& slot = f.stepResult(s);
        const std::string where = "seed " + std::to_string(seed) + "\n" + r.description.str() + "args " + text(args) +
                                  "\nnode " + std::to_string(node);
        switch (b.kernel->kind[node]) {
          case kind::kAtScalarArray: {
            const auto& alias = *static_cast<const CollectionData<double>*>(slot.collection());
            // The alias fields hold a pointer to the target pointer, so one dereference gives the
            // designated collection. Both sides must name the same collection by address, or both
            // be null.
            ASSERT_EQ(*alias.aliasFields().tentativeTarget,
                      dynamic_cast<const NodeAtArray<double>&>(b.dag.handler(node)).tentativeTarget())
                << where;
            break;
          }
          case kind::kAtArrayOfArrays: {
            const auto& alias = *static_cast<const CollectionData<NodeId>*>(slot.collection());
            ASSERT_EQ(*alias.aliasFields().tentativeTarget,
                      dynamic_cast<const NodeAtArray<NodeId>&>(b.dag.handler(node)).tentativeTarget())
                << where;
            break;
          }
          case kind::kAtFunArray: {
            const auto& record = *static_cast<const CollectionData<double>*>(slot.collection());
            // The step and the handler each have their own copy of the vector, so these are
            // compared by contents and undefined flag, not by address.
            ASSERT_EQ(*record.undefinableVectorPairFields().tentative,
                      dynamic_cast<const NodeAtFunArray&>(b.dag.handler(node)).tentative())
                << where;
            break;
          }
          default:
            // Covers every step with a scalar result. With same(), a NaN must appear on both
            // sides, and any other value must match to the last bit.
            ASSERT_TRUE(same(slot.scalar(), b.dag.tValue(node)))
                << where << ": compiled " << slot.scalar() << ", Dag " << b.dag.tValue(node);
            ++compared;
        }
      }
    }
  }
  // Every call compares the nine scalar nodes, the body's sum p + p' and
  // the total.
  EXPECT_EQ(compared, 200 * 30 * 11);
}

}  // namespace node_at_compiled_test
}  // namespace vorlan
