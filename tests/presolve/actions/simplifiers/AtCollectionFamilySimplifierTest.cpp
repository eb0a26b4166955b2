/*
 * Checks that an at node reading a collection family at a fixed collection index turns into a
 * direct read of that collection: at(F, 1, j) becomes at(K1, j). The first test builds one graph
 * per case and compares the operands of the root, including many indices that must leave it
 * unchanged. The second evaluates random constant families before and after the run. In both, the
 * rewrite happens inside the at node, so the handle taken before the run is still the root
 * afterwards.
 */
#include "presolve/actions/simplifiers/AtCollectionFamilySimplifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "presolve/actions/IndexingEvaluation.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace at_collection_family_simplifier_test {

using indexing_evaluation::Evaluator;

// F = collection_family(K0, K1, K2) over three lists, j an integer
// decision; the case builds the root.
struct Family {
  // The graph must be declared before the builder, because members are initialized in declaration
  // order and the builder is given a reference to the graph.
  PDag dag;
  rewrite_test::Builder b{dag};
  std::vector<PNode> collections;
  PNode family;
  PNode j;

  // The position of a list in the family is the index that selects it, so collections[k] is what a
  // read at k must end up with.
  Family() {
    family = dag.addNode(kind::kCollectionFamily, subvalue::kInt);
    for (int k = 0; k < 3; ++k) collections.push_back(dag.addNode(kind::kList, subvalue::kInt));
    family.addOperands(collections);
    j = b.integer("j", 0, 4);
  }
  // The objective gives the at node a use, as nothing else in the graph reads it.
  PNode at(std::vector<PNode> operands) {
    const PNode n = dag.addNode(kind::kAt, subvalue::kInt);
    n.addOperands(operands);
    dag.addObjective(n, 0);
    return n;
  }
};

TEST(AtCollectionFamilySimplifierTest, AFixedCollectionIndexReadsTheCollection) {
  struct Case {
    const char* name;
    // The root is built by a function rather than stored, so that each case works on a Family of
    // its own.
    std::function<PNode(Family&)> root;
    int expected;  // the collection read afterwards, -1 when unchanged
  };
  // Three collections make 0, 1 and 2 the valid indices, so 3 and -1 are fixed but select nothing.
  // The range [1, 2] is valid but leaves two candidates. The float constant 1 equals a valid index
  // in value but not in type, and with two operands there is no element index to keep.
  const Case cases[] = {
      {"constant 1", [](Family& f) { return f.at({f.family, f.dag.addIntConstant(1), f.j}); }, 1},
      {"decision fixed to 2", [](Family& f) { return f.at({f.family, f.b.integer("i", 2, 2), f.j}); }, 2},
      {"constant 3", [](Family& f) { return f.at({f.family, f.dag.addIntConstant(3), f.j}); }, -1},
      {"constant -1", [](Family& f) { return f.at({f.family, f.dag.addIntConstant(-1), f.j}); }, -1},
      {"decision in [1, 2]", [](Family& f) { return f.at({f.family, f.b.integer("i", 1, 2), f.j}); }, -1},
      {"failable index",
       [](Family& f) {
         const PNode i = f.b.integer("i", 1, 1);
         // The bounds fix this index to 1, but the rewritten node would no longer read it, and its
         // possible failure would be lost.
         i.setFailable(true);
         return f.at({f.family, i, f.j});
       },
       -1},
      {"float index", [](Family& f) { return f.at({f.family, f.dag.addFloatConstant(1), f.j}); }, -1},
      {"two operands", [](Family& f) { return f.at({f.family, f.dag.addIntConstant(1)}); }, -1},
      {"index narrowed from above",
       [](Family& f) {
         // x + 0 in [0, 2] by its operand, narrowed to [1, 1] by a
         // requirement the rewrite would not keep.
         const PNode sum = f.b.op(kind::kSum, subvalue::kInt, {f.b.integer("x", 0, 2)});
         sum.setBounds({1, 1});
         return f.at({f.family, sum, f.j});
       },
       -1},
  };
  for (const Case& c : cases) {
    Family f;
    const PNode root = c.root(f);
    // The operands are copied, because the node itself is changed by the run.
    const std::vector<PNode> before(root.operands().begin(), root.operands().end());
    AtCollectionFamilySimplifier(f.dag).run();
    EXPECT_EQ(root.type(), kind::kAt) << c.name;
    if (c.expected < 0) {
      EXPECT_EQ(std::vector<PNode>(root.operands().begin(), root.operands().end()), before) << c.name;
    } else {
      ASSERT_EQ(root.operandCount(), 2u) << c.name;
      // Nodes are compared by identity here: the read must go to the very list of the family, not
      // to an equal one.
      EXPECT_EQ(root.operand(0), f.collections[static_cast<std::size_t>(c.expected)]) << c.name;
      EXPECT_EQ(root.operand(1), f.j) << c.name;
      // The root was the only reader of the family, so dropping the link leaves it without
      // parents.
      EXPECT_EQ(f.family.parents().size(), 0u) << c.name;
    }
    f.dag.checkInvariants();
  }
  // A matrix that is no collection family is not looked at.
  Family f;
  // The collections and the constant index would qualify; only the kind of the first operand
  // differs from a case that is rewritten.
  const PNode matrix = f.dag.addNode(kind::kArrayOfArrays, subvalue::kInt);
  matrix.addOperands(f.collections);
  const PNode root = f.at({matrix, f.dag.addIntConstant(1), f.j});
  AtCollectionFamilySimplifier(f.dag).run();
  EXPECT_EQ(root.operandCount(), 3u);
}

// Families of constant collections of random lengths, read at a fixed
// collection index in [-1, 3] and at every element index: the value after
// the rewrite equals the value before, failures included.
TEST(AtCollectionFamilySimplifierTest, TheDirectReadTakesTheSameValues) {
  std::mt19937 random(20261218);
  const auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  for (int round = 0; round < 200; ++round) {
    PDag dag;
    rewrite_test::Builder b(dag);
    const PNode family = dag.addNode(kind::kCollectionFamily, subvalue::kInt);
    std::string text = "family";
    for (int k = 0; k < 3; ++k) {
      std::vector<double> values;
      // The length is drawn once, when the loop starts, so a collection has 1 to 3 values.
      for (int n = draw(1, 3); n > 0; --n) values.push_back(draw(-5, 5));
      const PNode c = dag.addNode(kind::kConstArray, subvalue::kInt);
      c.appendCoefficients(values);
      family.addOperand(c);
      text += " " + rewrite_test::describe(c, b.names);
    }
    const int d = draw(-1, 3);
    // Both forms of a fixed index are covered: a constant, and a decision whose bounds are [d, d].
    // With d = -1 or d = 3 there is no such collection, and the values must still agree.
    const PNode i = draw(0, 1) ? dag.addIntConstant(d) : b.integer("i", d, d);
    // Collections hold at most 3 values, so elements -1 and 3 are outside all of them, while 1 and
    // 2 depend on the length drawn.
    const PNode j = b.integer("j", -1, 3);
    const PNode root = dag.addNode(kind::kAt, subvalue::kInt);
    root.addOperands(std::vector<PNode>{family, i, j});
    dag.addObjective(root, 0);
    const auto values = [&] {
      std::vector<double> v;
      for (double x = -1; x <= 3; ++x) {
        std::map<std::uint32_t, double> point{{j.modelIndex(), x}};
        // A constant index needs no entry in the point; a decision does, and d is the one value
        // its bounds allow.
        if (i.type() == kind::kInteger) point[i.modelIndex()] = d;
        v.push_back(Evaluator(point).of(root).scalar);
      }
      return v;
    };
    const std::vector<double> before = values();
    AtCollectionFamilySimplifier(dag).run();
    const std::vector<double> after = values();
    for (std::size_t k = 0; k < before.size(); ++k) {
      // Failing reads can give NaN, which never compares equal to itself. The message turns
      // position k back into the element index: k = 0 is element -1.
      ASSERT_TRUE(before[k] == after[k] || (std::isnan(before[k]) && std::isnan(after[k])))
          << text << ", collection " << d << ", element " << static_cast<int>(k) - 1 << ": " << before[k]
          << " became " << after[k];
    }
  }
}

}  // namespace at_collection_family_simplifier_test
}  // namespace vorlan
