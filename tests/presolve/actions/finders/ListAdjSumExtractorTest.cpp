/*
 * Checks the rewrite of a plain sum of matrix reads M[l[k]][l[k+1]] at constant positions of a
 * list into one adjacency sum. The links must run from position 0 to the last position the list's
 * domain size allows; terms left over stay in a sum beside the new node. Fixture supplies the
 * lists, matrices and terms, and the tests compare the printed result, the types and bounds of the
 * new nodes, and the chain that chainOf picks out. The last test evaluates random sums on all
 * lists of distinct values before and after the run.
 */
#include "presolve/actions/finders/ListAdjSumExtractor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/graph/PDag.h"
#include "presolve/support/PDagCollectionEvaluator.h"

namespace vorlan {
namespace list_adj_sum_extractor_test {

using pdag_collection_evaluator::CValue;
using pdag_collection_evaluator::PDagCollectionEvaluator;
using rewrite_test::Builder;
using rewrite_test::describe;
using rewrite_test::graphText;
using rewrite_test::namedList;
using rewrite_test::namedMatrix;

constexpr SubValueType kI = subvalue::kInt;
constexpr SubValueType kF = subvalue::kFloat;

PNode list(Builder& b, const std::string& name, std::int64_t n) { return namedList(b, name, n); }

PNode matrix(Builder& b, const std::string& name, const std::vector<std::vector<double>>& rows, SubValueType s) {
  return namedMatrix(b, name, rows, s);
}

// Entry [i][j] is i * n + j + offset, so the entries of one matrix are all different and swapping
// two unequal indices changes the value read. For n = 3 and offset 0 the rows are 0 1 2, 3 4 5 and
// 6 7 8.
std::vector<std::vector<double>> distances(std::int64_t n, double offset = 0) {
  std::vector<std::vector<double>> rows(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    for (std::int64_t j = 0; j < n; ++j) {
      rows[static_cast<std::size_t>(i)].push_back(static_cast<double>(i * n + j) + offset);
    }
  }
  return rows;
}

// Looks the objective up at each call, so after a run it gives the node the objective holds then.
PNode root(PDag& dag) { return dag.node(dag.objectives().front()); }

// Refers to the caller's Builder, which must outlive it. All lists and matrices are created up
// front, even those a case does not read. The entries of N are those of M plus 1, so M and N can't
// be taken for each other.
struct Fixture {
  Fixture(Builder& builder, std::int64_t n, SubValueType s = kI)
      : b(builder), type(s), l(list(b, "l", n)), l2(list(b, "k", n)), m(matrix(b, "M", distances(n), s)),
        m2(matrix(b, "N", distances(n, 1), s)), mCopy(matrix(b, "M2", distances(n), s)) {}
  // matrix[list[a]][list[c]].
  PNode edge(std::int64_t a, std::int64_t c) { return edgeOf(m, l, a, c); }
  // Taking the matrix and the list as parameters lets a case mix two of them within one chain.
  PNode edgeOf(PNode matrixNode, PNode listNode, std::int64_t a, std::int64_t c) {
    return b.op(kind::kAt, type,
                {matrixNode, b.op(kind::kAt, kI, {listNode, b.dag.addIntConstant(a)}),
                 b.op(kind::kAt, kI, {listNode, b.dag.addIntConstant(c)})});
  }
  PNode sum(const std::vector<PNode>& terms, double constant = 0) { return b.op(kind::kSum, type, terms, constant, {}); }

  Builder& b;
  SubValueType type;
  PNode l, l2, m, m2;
  PNode mCopy;  // the entries of M, written again
};

struct Case {
  const char* name;
  std::int64_t n;
  // A function rather than a node, because each case gets a graph of its own in the loop below.
  std::function<PNode(Fixture&)> build;
  const char* expected;
};

TEST(ListAdjSumExtractorTest, SumsOfMatrixReadsAlongTheWholeListBecomeAdjacencySums) {
  // With domain size n a full chain has n - 1 links, and the new range excludes its upper end: n =
  // 3 needs the links 0-1 and 1-2 and gives range(0, 2). With n = 4 the same two links fall one
  // short, and the sum stays. The order of the terms does not matter, and matrices are matched by
  // their entries: a chain that uses M and its copy is joined and reads M.
  const Case cases[] = {
      {"M[l[0]][l[1]] + M[l[1]][l[2]], domain size 3", 3,
       [](Fixture& f) { return f.sum({f.edge(0, 1), f.edge(1, 2)}); },
       "list_adj_sum(range(0, 2), l, function(fun_arg(), fun_arg(), at(M, fun_arg(), fun_arg())))"},
      {"the same in another order", 3, [](Fixture& f) { return f.sum({f.edge(1, 2), f.edge(0, 1)}); },
       "list_adj_sum(range(0, 2), l, function(fun_arg(), fun_arg(), at(M, fun_arg(), fun_arg())))"},
      {"the closing read M[l[2]][l[0]] stays beside it", 3,
       [](Fixture& f) { return f.sum({f.edge(0, 1), f.edge(2, 0), f.edge(1, 2)}); },
       "sum[0](list_adj_sum(range(0, 2), l, function(fun_arg(), fun_arg(), at(M, fun_arg(), fun_arg()))), "
       "at(M, at(l, 2), at(l, 0)))"},
      {"a constant part stays with the sum", 3, [](Fixture& f) { return f.sum({f.edge(0, 1), f.edge(1, 2)}, 5); },
       "sum[5](list_adj_sum(range(0, 2), l, function(fun_arg(), fun_arg(), at(M, fun_arg(), fun_arg()))))"},
      {"the last link twice: one occurrence joins the chain, the other stays", 3,
       [](Fixture& f) {
         // One node used as two operands. The chain takes 0-1 and one occurrence of 1-2, which
         // completes it; the other occurrence is added on top, so the total is unchanged.
         const PNode last = f.edge(1, 2);
         return f.sum({last, f.edge(0, 1), last});
       },
       "sum[0](list_adj_sum(range(0, 2), l, function(fun_arg(), fun_arg(), at(M, fun_arg(), fun_arg()))), "
       "at(M, at(l, 1), at(l, 2)))"},
      {"a link twice inside the chain cuts it", 3,
       [](Fixture& f) {
         // Here the repeated link is 0-1: the chain stops there with one of the two links it
         // needs, so nothing is rewritten.
         const PNode first = f.edge(0, 1);
         return f.sum({first, f.edge(1, 2), first});
       },
       "sum[0](at(M, at(l, 0), at(l, 1)), at(M, at(l, 1), at(l, 2)), at(M, at(l, 0), at(l, 1)))"},
      {"terms 0-1 and 2-3 of a list of domain size 4", 4, [](Fixture& f) { return f.sum({f.edge(0, 1), f.edge(2, 3)}); },
       "sum[0](at(M, at(l, 0), at(l, 1)), at(M, at(l, 2), at(l, 3)))"},
      {"a chain shorter than the list", 4, [](Fixture& f) { return f.sum({f.edge(0, 1), f.edge(1, 2)}); },
       "sum[0](at(M, at(l, 0), at(l, 1)), at(M, at(l, 1), at(l, 2)))"},
      {"a chain that does not start at 0", 3, [](Fixture& f) { return f.sum({f.edge(1, 2), f.edge(2, 3)}); },
       "sum[0](at(M, at(l, 1), at(l, 2)), at(M, at(l, 2), at(l, 3)))"},
      {"two lists", 3, [](Fixture& f) { return f.sum({f.edge(0, 1), f.edgeOf(f.m, f.l2, 1, 2)}); },
       "sum[0](at(M, at(l, 0), at(l, 1)), at(M, at(k, 1), at(k, 2)))"},
      {"two matrices", 3, [](Fixture& f) { return f.sum({f.edge(0, 1), f.edgeOf(f.m2, f.l, 1, 2)}); },
       "sum[0](at(M, at(l, 0), at(l, 1)), at(N, at(l, 1), at(l, 2)))"},
      {"one matrix written twice", 3, [](Fixture& f) { return f.sum({f.edge(0, 1), f.edgeOf(f.mCopy, f.l, 1, 2)}); },
       "list_adj_sum(range(0, 2), l, function(fun_arg(), fun_arg(), at(M, fun_arg(), fun_arg())))"},
      {"a term of another shape", 3,
       [](Fixture& f) { return f.sum({f.edge(0, 1), f.edge(1, 2), f.b.op(kind::kAt, kI, {f.l, f.b.dag.addIntConstant(0)})}); },
       "sum[0](at(M, at(l, 0), at(l, 1)), at(M, at(l, 1), at(l, 2)), at(l, 0))"},
  };
  for (const Case& c : cases) {
    PDag dag;
    Builder b(dag);
    Fixture f(b, c.n);
    dag.addObjective(c.build(f), 0);
    ListAdjSumExtractor(dag).run();
    EXPECT_EQ(describe(root(dag), b.names), c.expected) << c.name << "\n" << graphText(dag);
    dag.checkInvariants();
  }
}

// The new read and function take the sum's number type; the arguments hold
// the values of the list elements they stand for.
TEST(ListAdjSumExtractorTest, BuildsTheFunctionInTheSumsTypeOverTheElementsValues) {
  for (const SubValueType type : {kI, kF}) {
    PDag dag;
    Builder b(dag);
    Fixture f(b, 3, type);
    dag.addObjective(f.sum({f.edge(0, 1), f.edge(1, 2)}), 0);
    ListAdjSumExtractor(dag).run();
    dag.checkInvariants();
    const PNode adjacent = root(dag);
    ASSERT_EQ(adjacent.type(), kind::kListAdjSum) << graphText(dag);
    EXPECT_EQ(adjacent.subValueType(), type);
    // Operand 2 of the adjacency sum is the function; within the function, operands 0 and 1 are
    // the arguments and operand 2 is the body.
    const PNode function = adjacent.operand(2);
    EXPECT_EQ(function.subValueType(), type);
    EXPECT_EQ(function.operand(2).subValueType(), type);
    for (std::uint32_t a = 0; a < 2; ++a) {
      // A list of domain size 3 holds values from 0 to 2.
      EXPECT_EQ(function.operand(a).lower(), 0) << a;
      EXPECT_EQ(function.operand(a).upper(), 2) << a;
    }
    // The adjacency sum adds two entries of M, each in [0, 8].
    EXPECT_GE(adjacent.lower(), 0);
    EXPECT_LE(adjacent.upper(), 16);
  }
}

TEST(ListAdjSumExtractorTest, ChainsTheLinksFromPositionZeroWithoutAGap) {
  struct ChainCase {
    const char* name;
    std::vector<std::pair<std::int64_t, std::int64_t>> reads;
    std::vector<std::int64_t> firsts;  // the first positions of the chain, in order
  };
  // chainOf is called on the sum directly, without a run. At domain size 5 a full chain would have
  // four links, yet the three of the first row are returned, so whether a chain covers the list is
  // decided apart from chainOf. In the gap row 2-3 and 3-4 can't be reached from 0-1, which leaves
  // position 0 alone.
  const ChainCase cases[] = {
      {"in order", {{0, 1}, {1, 2}, {2, 3}}, {0, 1, 2}},
      {"shuffled", {{2, 3}, {0, 1}, {1, 2}}, {0, 1, 2}},
      {"a gap cuts the chain", {{0, 1}, {2, 3}, {3, 4}}, {0}},
      {"no read at position 0", {{1, 2}, {2, 3}}, {}},
      {"reads that do not step by one are ignored", {{0, 1}, {1, 0}, {1, 3}, {1, 2}}, {0, 1}},
      {"a repeated link ends the chain", {{0, 1}, {0, 1}, {1, 2}}, {0}},
  };
  for (const ChainCase& c : cases) {
    PDag dag;
    Builder b(dag);
    Fixture f(b, 5);
    std::vector<PNode> terms;
    for (const auto& [a, z] : c.reads) terms.push_back(f.edge(a, z));
    std::vector<std::int64_t> firsts;
    // Comparing k1 is enough, since a link in the chain reads k1 and k1 + 1.
    for (const ListAdjSumExtractor::Link& link : ListAdjSumExtractor::chainOf(f.sum(terms))) firsts.push_back(link.k1);
    EXPECT_EQ(firsts, c.firsts) << c.name;
  }
}

// --- Oracle ---

std::vector<std::vector<std::int64_t>> allLists(std::int64_t n) {
  // Starts from the empty list and appends to each list every value it lacks, so out grows while
  // it is walked. That is why the loop uses an index and copies out[k] before push_back, which may
  // move the storage. It ends because a list with all n values has no extension; n = 3 gives 1 + 3
  // + 6 + 6 = 16 lists.
  std::vector<std::vector<std::int64_t>> out{{}};
  for (std::size_t k = 0; k < out.size(); ++k) {
    for (std::int64_t v = 0; v < n; ++v) {
      if (std::find(out[k].begin(), out[k].end(), v) != out[k].end()) continue;
      std::vector<std::int64_t> longer = out[k];
      longer.push_back(v);
      out.push_back(longer);
    }
  }
  return out;
}

// Random sums of matrix reads at constant positions of a list (some chains
// complete, some not, some with the closing read, repeated terms or a
// constant part) keep their value, or their failure, at every point.
TEST(ListAdjSumExtractorTest, RewrittenSumsKeepTheirValueAtEveryPoint) {
  std::mt19937 rng(20261219);
  // Gives a value from 0 to n - 1; n must be positive.
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  int rewritten = 0;
  constexpr int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    PDag dag;
    Builder b(dag);
    const std::int64_t n = 2 + pick(3);
    const SubValueType type = pick(4) == 0 ? kF : kI;
    Fixture f(b, n, type);
    std::vector<PNode> terms;
    // Two rounds in three start from the complete chain; the others have only the extra terms
    // below.
    if (pick(3) != 0) {
      for (std::int64_t k = 0; k + 1 < n; ++k) terms.push_back(f.edge(k, k + 1));
    }
    for (int extra = pick(3); extra > 0; --extra) {
      // a can reach n, so some sums read past the end of every possible list. The rewrite has to
      // keep that failure.
      const std::int64_t a = pick(static_cast<int>(n) + 1);
      // About half of the extras are new reads, a third of them going back to position 0; the rest
      // repeat the first term.
      terms.push_back(pick(2) == 0 ? f.edge(a, pick(3) == 0 ? 0 : a + 1) : terms.empty() ? f.edge(0, 1) : terms[0]);
    }
    // Keeps the sum from being empty. For n = 2 this single link is already a full chain.
    if (terms.empty()) terms.push_back(f.edge(0, 1));
    std::shuffle(terms.begin(), terms.end(), rng);
    const PNode sum = f.sum(terms, pick(3) == 0 ? pick(5) - 2 : 0);
    dag.addObjective(sum, 0);
    const std::string original = describe(sum, b.names);
    // Evaluates the objective on the lists in the order of allLists, so before[k] and after[k]
    // belong to the same list. l2 gets an empty value: Fixture creates it, but no term here reads
    // it.
    const auto values = [&]() {
      std::vector<CValue> out;
      for (const auto& l : allLists(n)) {
        out.push_back(PDagCollectionEvaluator(dag, {}, {{f.l.modelIndex(), l}, {f.l2.modelIndex(), {}}})
                          .evaluate()[dag.objectives().front()]);
      }
      return out;
    };
    const std::vector<CValue> before = values();
    ListAdjSumExtractor(dag).run();
    dag.checkInvariants();
    const PNode now = root(dag);
    // The new node is either the objective itself or, when other terms or a constant remain, the
    // first operand of the sum that keeps them.
    if (now.type() == kind::kListAdjSum || (now.operandCount() > 0 && now.operand(0).type() == kind::kListAdjSum)) {
      ++rewritten;
    }
    const std::vector<CValue> after = values();
    const auto lists = allLists(n);
    for (std::size_t k = 0; k < lists.size(); ++k) {
      std::string where;
      for (const std::int64_t e : lists[k]) where += " " + std::to_string(e);
      // Compared as text, so that one check covers both numbers and failed evaluations.
      ASSERT_EQ(text(before[k]), text(after[k])) << "round " << round << ", M[i][j] = " << n << "i + j: " << original
                                                 << "\n  became " << describe(now, b.names) << "\n  at l = [" << where
                                                 << " ]";
    }
  }
  // The count must lie between 76 and 269 of 300 rounds. This keeps the test meaningful: the
  // random sums have to include both many that are rewritten and many that are left alone.
  EXPECT_GT(rewritten, kRounds / 4);
  EXPECT_LT(rewritten, kRounds * 9 / 10);
}

}  // namespace list_adj_sum_extractor_test
}  // namespace vorlan
