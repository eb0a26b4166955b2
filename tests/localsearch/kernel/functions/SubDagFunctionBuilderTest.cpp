#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "localsearch/kernel/EngineFixture.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace sub_dag_function_builder_test {

using testing_engine::buildKernel;
using testing_engine::kInf;
using testing_engine::ModelRow;

constexpr std::uint8_t kInt = 1;
constexpr std::uint8_t kFloat = 2;

KernelDag kernelOf(const std::vector<ModelRow>& rows) {
  return buildKernel(rows, {{static_cast<NodeIndex>(rows.size() - 1), 0}}, 1);
}

// x, y parameters; d a decision; c a constant;
// 4 = x + d, 5 = exp(4), 6 = d * c (no parameter below), 7 = 5 + 6.
std::vector<ModelRow> mixedRows() {
  return {
      {kind::kFunArg, kFloat, -kInf, kInf},            // 0 x
      {kind::kFunArg, kFloat, -kInf, kInf},            // 1 y
      {kind::kInteger, kInt, 0, 10},                   // 2 d
      {kind::kConstant, kInt, 3, 3, {}, {}, 3},        // 3 c
      {kind::kSum, kFloat, -kInf, kInf, {0, 2}},       // 4
      {kind::kDoubleExp, kFloat, -kInf, kInf, {4}},    // 5
      {kind::kProduct, kInt, -kInf, kInf, {2, 3}},     // 6
      {kind::kSum, kFloat, -kInf, kInf, {5, 6}},       // 7
  };
}

TEST(SubDagFunctionBuilderTest, TheParametersGivenBuilderCollectsOnlyWhatDependsOnAParameter) {
  const KernelDag k = kernelOf(mixedRows());
  SubDagFunctionBuilderFromParams b(k);
  b.reset();
  b.addParameter(0);
  b.addRoot(7);
  EXPECT_EQ(b.order(), (std::vector<NodeIndex>{4, 5, 7}));
  EXPECT_EQ(b.rootEnds(), (std::vector<NodeIndex>{3}));
  auto d = b.makeDefinition();
  d->computeFreeVariables(k);
  EXPECT_EQ(d->freeVariables, (std::set<NodeIndex>{2, 6}));
  // Every decision as a source: the product is computed too.
  b.reset();
  b.markDecisions();
  b.addRoot(7);
  EXPECT_EQ(b.order(), (std::vector<NodeIndex>{4, 6, 5, 7}));
  EXPECT_TRUE(b.parameters().empty());
}

TEST(SubDagFunctionBuilderTest, RootsThatAreInputsAddNothingButTheirShareEnd) {
  const KernelDag k = kernelOf(mixedRows());
  SubDagFunctionBuilderFromParams b(k);
  b.reset();
  b.addParameters(std::vector<NodeIndex>{0, 1});
  for (NodeIndex r : {1u, 2u, 3u, 5u, 4u, 7u}) b.addRoot(r);
  EXPECT_EQ(b.order(), (std::vector<NodeIndex>{4, 5, 7}));
  // Parameter, decision, constant, then 5 (with 4), 4 again, 7.
  EXPECT_EQ(b.rootEnds(), (std::vector<NodeIndex>{0, 0, 0, 2, 2, 3}));
}

TEST(SubDagFunctionBuilderTest, TheRootsGivenBuilderNeverCollectsFunctionArguments) {
  const KernelDag k = kernelOf(mixedRows());
  PureSubDagFunctionBuilderFromRoots b(k);
  b.reset();
  b.addRoot(7);
  EXPECT_EQ(b.order(), (std::vector<NodeIndex>{2, 4, 6, 5, 7}));
  b.reset();
  b.markDecisions();
  b.addRoot(7);
  EXPECT_EQ(b.order(), (std::vector<NodeIndex>{4, 6, 5, 7}));
}

// f(a) = a + g(a) where g(b) = b * x reads the decision x: g's body is not
// collected, its free variable is walked.
TEST(SubDagFunctionBuilderTest, ALambdaContributesItsFreeVariablesButNoneOfItsBody) {
  const KernelDag k = kernelOf({
      {kind::kInteger, kInt, 0, 5},                    // 0 x
      {kind::kFunArg, kFloat, -kInf, kInf},            // 1 b
      {kind::kProduct, kFloat, -kInf, kInf, {1, 0}},   // 2 b * x
      {kind::kFunction, kFloat, -kInf, kInf, {1, 2}},  // 3 g
      {kind::kFunArg, kFloat, -kInf, kInf},            // 4 a
      {kind::kScalarFunCall, kFloat, -kInf, kInf, {3, 4}},  // 5 g(a)
      {kind::kSum, kFloat, -kInf, kInf, {4, 5}},       // 6
      {kind::kFunction, kFloat, -kInf, kInf, {4, 6}},  // 7 f
  });
  const SubDagFunctionDefinition* g = k.functionDefinition(3);
  const SubDagFunctionDefinition* f = k.functionDefinition(7);
  ASSERT_NE(g, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(g->order, (std::vector<NodeIndex>{2}));
  EXPECT_EQ(g->freeVariables, (std::set<NodeIndex>{0}));
  EXPECT_EQ(f->order, (std::vector<NodeIndex>{5, 6}));
  EXPECT_EQ(f->freeVariables, (std::set<NodeIndex>{0}));  // through g
  EXPECT_EQ(k.functionDefinition(2), nullptr);

  PureSubDagFunctionBuilderFromRoots pure(k);
  pure.reset();
  pure.addRoot(6);
  EXPECT_EQ(pure.order(), (std::vector<NodeIndex>{0, 5, 6}));  // x reached through g's free variables
}

// f(a) = g(a) where g(b) = a / 2 does not depend on its own parameter:
// g's body is computed outside g, so it is g's free variable and f
// computes it before the call.
TEST(SubDagFunctionBuilderTest, ABodyComputedOutsideItsFunctionIsAFreeVariable) {
  const KernelDag k = kernelOf({
      {kind::kFunArg, kFloat, -kInf, kInf},                // 0 a
      {kind::kConstant, kInt, 2, 2, {}, {}, 2},            // 1
      {kind::kDoubleDivide, kFloat, -kInf, kInf, {0, 1}},  // 2 a / 2
      {kind::kFunArg, kFloat, -kInf, kInf},                // 3 b
      {kind::kFunction, kFloat, -kInf, kInf, {3, 2}},      // 4 g
      {kind::kScalarFunCall, kFloat, -kInf, kInf, {4, 0}},  // 5 g(a)
      {kind::kFunction, kFloat, -kInf, kInf, {0, 5}},      // 6 f
  });
  EXPECT_TRUE(k.functionDefinition(4)->order.empty());
  EXPECT_EQ(k.functionDefinition(4)->freeVariables, (std::set<NodeIndex>{2}));
  EXPECT_EQ(k.functionDefinition(6)->order, (std::vector<NodeIndex>{2, 5}));
}

TEST(SubDagFunctionBuilderTest, EqualParameterAndRootListsHashEqual) {
  const KernelDag k = kernelOf(mixedRows());
  SubDagFunctionBuilderFromParams b(k);
  b.reset();
  b.addParameters(std::vector<NodeIndex>{0, 1});
  b.addRoot(7);
  auto first = b.makeDefinition();
  b.reset();
  b.addParameter(0);
  b.addParameter(1);
  b.addRoot(7);
  auto second = b.makeDefinition();
  EXPECT_EQ(first->hash, second->hash);
  EXPECT_EQ(first->hash, SubDagFunctionDefinition::hashOf(std::vector<NodeIndex>{0, 1}, std::vector<NodeIndex>{7}));
  b.reset();
  b.addParameters(std::vector<NodeIndex>{1, 0});
  b.addRoot(7);
  EXPECT_NE(b.makeDefinition()->hash, first->hash);
}

// The same expression exp(p + d) * 2 over two parameter nodes.
TEST(SubDagFunctionBuilderTest, RootsOverRenamedParametersGetEqualRootHashes) {
  const KernelDag k = kernelOf({
      {kind::kInteger, kInt, 0, 10},                   // 0 d
      {kind::kConstant, kInt, 2, 2, {}, {}, 2},        // 1 two
      {kind::kFunArg, kFloat, -kInf, kInf},            // 2 p
      {kind::kSum, kFloat, -kInf, kInf, {2, 0}},       // 3
      {kind::kDoubleExp, kFloat, -kInf, kInf, {3}},    // 4
      {kind::kProduct, kFloat, -kInf, kInf, {4, 1}},   // 5
      {kind::kFunArg, kFloat, -kInf, kInf},            // 6 q
      {kind::kSum, kFloat, -kInf, kInf, {6, 0}},       // 7
      {kind::kDoubleExp, kFloat, -kInf, kInf, {7}},    // 8
      {kind::kProduct, kFloat, -kInf, kInf, {8, 1}},   // 9
      {kind::kDoubleCos, kFloat, -kInf, kInf, {7}},    // 10 another shape
      {kind::kSum, kFloat, -kInf, kInf, {5, 9, 10}},
  });
  SubDagFunctionBuilderFromParams b(k);
  const auto defineOver = [&](NodeIndex p, NodeIndex root) {
    b.reset();
    b.addParameter(p);
    b.addRoot(root);
    auto d = b.makeDefinition();
    d->computeRootHashes(k);
    return d;
  };
  auto overP = defineOver(2, 5);
  auto overQ = defineOver(6, 9);
  auto cosine = defineOver(6, 10);
  ASSERT_EQ(overP->rootHashes.size(), 1u);
  EXPECT_EQ(overP->rootHashes, overQ->rootHashes);
  EXPECT_NE(overP->rootHashes, cosine->rootHashes);
  EXPECT_NE(overP->hash, overQ->hash);
}

}  // namespace sub_dag_function_builder_test
}  // namespace vorlan
