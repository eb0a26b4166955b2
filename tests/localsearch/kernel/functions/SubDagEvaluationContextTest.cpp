/*
 * Tests the context that owns the storage of body nodes and the cache of compiled functions.
 * Storage is made when first asked for, and its shape depends on the node's kind; a record and an
 * output reference give two views of it. Functions are compiled from a definition and cached by
 * parameters and roots, so a repeated request returns the same object. Arguments are bound by
 * address before evaluate is called, which means the caller's doubles must outlive the evaluation.
 * A failed compilation must leave no cache entry.
 */
#include "localsearch/kernel/functions/SubDagEvaluationContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/Errors.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/SubDagFixture.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"

namespace vorlan {
namespace sub_dag_evaluation_context_test {

using namespace testing_subdag;

constexpr std::uint8_t kInt = 1;
constexpr std::uint8_t kFloat = 2;

// Collection body nodes of each storage family (no children needed to
// hand out their storage).
std::vector<ModelRow> storageRows() {
  // The first six rows cover one storage family each, and the test below addresses them by index.
  return {
      {kind::kSort, kInt, -kInf, kInf},           // 0 a vector
      {kind::kArray, kInt, -kInf, kInf},          // 1 a children array
      {kind::kAtList, kInt, -kInf, kInf},         // 2 an alias
      {kind::kRange, kInt, -kInf, kInf},          // 3 an interval
      {kind::kDoubleExp, kFloat, -kInf, kInf},    // 4 a scalar
      {kind::kAtFunArray, kFloat, -kInf, kInf},   // 5 an element vector
      {kind::kConstant, kInt, 0, 0},
  };
}

TEST(SubDagEvaluationContextTest, StorageIsCreatedOnFirstRequestAndSharedByBothReferences) {
  const KernelDag k = kernelOf(storageRows());
  Dag dag(k);
  SubDagEvaluationContext& c = dag.subDagContext();

  // collectionRef hands out the record that describes the collection, while outputRef hands out
  // what a step writes to, here the vector inside that record. A second request must return the
  // same record, or steps compiled at different times would not see each other's values.
  const ValueSlot record = c.collectionRef(0);
  ASSERT_NE(record.value, nullptr);
  EXPECT_EQ(c.collectionRef(0).value, record.value);
  const auto* view = static_cast<const CollectionData<double>*>(record.collection());
  ASSERT_EQ(view->representation(), CollectionRepresentation::Vector);
  EXPECT_EQ(c.outputRef(0).value, view->vectorFields().vector);
  EXPECT_EQ(record.valueKind, k.valueClass[0]);
  EXPECT_EQ(record.numberType, kInt);

  // A children array has a record but no output to write to, so outputRef is null both before and
  // after the record exists.
  EXPECT_EQ(c.outputRef(1).value, nullptr);
  const ValueSlot children = c.collectionRef(1);
  EXPECT_EQ(static_cast<const CollectionDataBase*>(children.value)->representation(),
            CollectionRepresentation::ChildrenArray);
  EXPECT_EQ(c.outputRef(1).value, nullptr);

  const auto* alias = static_cast<const CollectionData<double>*>(c.collectionRef(2).collection());
  ASSERT_EQ(alias->representation(), CollectionRepresentation::Alias);
  // An alias owns no elements. Until a target is set it points at null and counts as undefined.
  EXPECT_EQ(*alias->aliasFields().tentativeTarget, nullptr);
  EXPECT_EQ(c.outputRef(2).value, nullptr);
  EXPECT_TRUE(alias->isUndefined());
  // The record holds the address of the target cell and not a copy of the target, so the alias
  // obtained earlier sees the new target at once.
  c.aliasTarget(2) = view;
  EXPECT_EQ(*alias->aliasFields().tentativeTarget, view);
  EXPECT_EQ(c.outputRef(2).value, view);

  const auto* interval = static_cast<const CollectionData<double>*>(c.collectionRef(3).collection());
  ASSERT_EQ(interval->representation(), CollectionRepresentation::Range);
  EXPECT_FALSE(interval->isUndefined());
  // The output of a range is its cell, which starts as the empty but present interval [0, 0);
  // hence the record is defined from the outset.
  const auto* cell = static_cast<const IntervalCell*>(c.outputRef(3).value);
  EXPECT_EQ(cell->start, 0);
  EXPECT_EQ(cell->end, 0);
  EXPECT_TRUE(cell->present);

  const ValueSlot scalar = c.scalarRef(4);
  EXPECT_EQ(scalar.scalar(), 0.0);
  // Asking again returns the same address, so the steps that write and read this scalar share one
  // cell.
  EXPECT_EQ(c.scalarRef(4).value, scalar.value);

  const auto* elements = static_cast<const CollectionData<double>*>(c.collectionRef(5).collection());
  ASSERT_EQ(elements->representation(), CollectionRepresentation::UndefinableVectorPair);
  EXPECT_EQ(c.outputRef(5).value, elements->undefinableVectorPairFields().tentative);
  // Inside a function body both sides of the pair are one vector, so what is written as tentative
  // is also what a reader of the committed side gets.
  EXPECT_EQ(elements->undefinableVectorPairFields().committed, elements->undefinableVectorPairFields().tentative);

  // A scalar kind has no collection storage.
  EXPECT_EQ(c.collectionRef(4).value, nullptr);
  EXPECT_EQ(c.outputRef(4).value, nullptr);
}

// x, y parameters; u = x + y; v = exp(u); f = function(x, y, v).
std::vector<ModelRow> functionRows() {
  return {
      {kind::kFunArg, kFloat, -kInf, kInf},               // 0 x
      {kind::kFunArg, kFloat, -kInf, kInf},               // 1 y
      {kind::kSum, kFloat, -kInf, kInf, {0, 1}},          // 2 u
      {kind::kDoubleExp, kFloat, -kInf, kInf, {2}},       // 3 v
      {kind::kFunction, kFloat, -kInf, kInf, {0, 1, 3}},  // 4 f
      {kind::kConstant, kInt, 0, 0},
  };
}

TEST(SubDagEvaluationContextTest, BindingNoArgumentOrTooFewLeavesTheOtherSlotsAsTheyWere) {
  const KernelDag k = kernelOf(functionRows());
  auto dag = makeBareDag(k);
  SubDagEvaluationContext& c = dag->subDagContext();
  CompiledSubDagFunction* body = c.functionBody(4);
  ASSERT_NE(body, nullptr);
  // Binding zero arguments is allowed with a null array and still returns the body.
  EXPECT_EQ(c.bindArguments(4, nullptr, 0), body);
  // Until it is bound, a parameter slot points at the context's shared placeholder scalar and not
  // at null.
  EXPECT_EQ(body->parameterSlots(0)[0]->value, c.unboundScalar());
  const double first[] = {1, 2};
  c.bindArguments(4, first, 2);
  const double second = 5;
  // Only slot 0 is rebound. Slot 1 still points at first[1] = 2, so the body computes exp(5 + 2).
  c.bindArguments(4, &second, 1);
  EXPECT_EQ(body->parameterSlots(0)[0]->value, &second);
  EXPECT_EQ(body->parameterSlots(1)[0]->value, &first[1]);
  EXPECT_EQ(body->evaluate(0, nullptr), std::exp(7.0));
  // Node 3 is the exponential and not a function node, so it has no body.
  EXPECT_EQ(c.functionBody(3), nullptr);
}

// Builds a definition the regular way: reset, parameters in call order, then the root. The root
// also becomes the only output, which is why a definition with root 3 returns v unless its outputs
// are replaced afterwards.
std::unique_ptr<SubDagFunctionDefinition> definitionOf(const KernelDag& k, std::vector<NodeIndex> parameters,
                                                       NodeIndex root) {
  SubDagFunctionBuilderFromParams builder(k);
  builder.reset();
  builder.addParameters(parameters);
  builder.addRoot(root);
  return builder.makeDefinition();
}

TEST(SubDagEvaluationContextTest, DefinitionsDifferingOnlyInTheirOutputsShareTheFirstsFunction) {
  const KernelDag k = kernelOf(functionRows());
  auto dag = makeBareDag(k);
  SubDagEvaluationContext& c = dag->subDagContext();
  auto first = definitionOf(k, {0, 1}, 3);
  auto second = definitionOf(k, {0, 1}, 3);
  // Asks for u in place of v while parameters, roots and hash stay equal. Outputs are not part of
  // the key, so the lookup finds the first definition's function.
  second->outputs = {2};
  CompiledSubDagFunction* f = c.getOrCompileSubDagFunction(*first);
  EXPECT_EQ(c.getOrCompileSubDagFunction(*second), f);
  EXPECT_EQ(c.cachedFunctionCount(), 1u);
  const double args[] = {0.5, 0.25};
  f->bindArguments(args, 2);
  EXPECT_EQ(f->evaluate(0, nullptr), std::exp(0.75));  // the first definition's output 0

  // On its own, the second definition returns u.
  auto fresh = makeBareDag(k);
  // A second Dag has a context with an empty cache, so this definition is compiled itself and
  // gives u = 0.5 + 0.25 = 0.75 without the exponential.
  CompiledSubDagFunction* g = fresh->subDagContext().getOrCompileSubDagFunction(*second);
  g->bindArguments(args, 2);
  EXPECT_EQ(g->evaluate(0, nullptr), 0.75);
}

TEST(SubDagEvaluationContextTest, TheCacheKeysOnBothListsInOrderAndKeepsItsOwnCopies) {
  const KernelDag k = kernelOf(functionRows());
  auto dag = makeBareDag(k);
  SubDagEvaluationContext& c = dag->subDagContext();
  CompiledSubDagFunction* xy = nullptr;
  {
    // A temporary definition: the cache must not keep its address.
    auto temporary = definitionOf(k, {0, 1}, 3);
    xy = c.getOrCompileSubDagFunction(*temporary);
  }
  auto again = definitionOf(k, {0, 1}, 3);
  EXPECT_EQ(c.getOrCompileSubDagFunction(*again), xy);
  // The same parameters in the other order make another function, because argument 0 would then be
  // bound to y.
  auto yx = definitionOf(k, {1, 0}, 3);
  CompiledSubDagFunction* swapped = c.getOrCompileSubDagFunction(*yx);
  EXPECT_NE(swapped, xy);
  EXPECT_EQ(c.cachedFunctionCount(), 2u);

  // Equal hashes, different lists: two keys.
  SubDagFunctionDefinition collidingA;
  // Written by hand and without parameters, so that the hash can be chosen freely.
  collidingA.roots = {3};
  collidingA.outputs = {3};
  collidingA.hash = 42;
  SubDagFunctionDefinition collidingB = collidingA;
  collidingB.roots = {2};
  collidingB.outputs = {2};
  // A lookup that trusted the hash alone would return one function for both roots, 3 and 2.
  EXPECT_NE(c.getOrCompileSubDagFunction(collidingA), c.getOrCompileSubDagFunction(collidingB));
  // Empty parameter lists are equal.
  SubDagFunctionDefinition collidingC = collidingA;
  EXPECT_EQ(c.getOrCompileSubDagFunction(collidingC), c.getOrCompileSubDagFunction(collidingA));
  // The entries are (x, y), (y, x), A and B; C equals A and adds none.
  EXPECT_EQ(c.cachedFunctionCount(), 4u);
}

// A handler that registers no step for a kind that needs one.
class Silent final : public NodeValue<double> {
public:
  void checkChildren(const Dag&, NodeIndex) const override {}
  void accept(NodeVisitor&, NodeIndex) override {}
  // Leaves the node without a step, which the compiler has to notice and report.
  void registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) override {}
  double computeTValue(Dag&, NodeIndex) override { return 0; }
};

TEST(SubDagEvaluationContextTest, ACompilationErrorLeavesTheCacheAsItWas) {
  std::vector<ModelRow> rows = functionRows();
  rows.pop_back();
  rows.pop_back();  // no function node: its body could not compile
  rows.push_back({kind::kConstant, kInt, 0, 0});
  const KernelDag k = kernelOf(rows);
  // Returning true tells the fixture that the handler is already in place; for the other nodes
  // false leaves the choice to it. Node 2, the sum, is the one replaced.
  auto dag = makeBareDag(k, [](Dag& d, NodeIndex n) {
    if (n != 2) return false;
    d.emplaceHandler<Silent>(n);
    return true;
  });
  SubDagEvaluationContext& c = dag->subDagContext();
  // Root 3 is exp(u), so compiling it has to pass through node 2 and meets the missing step there.
  auto definition = definitionOf(k, {0, 1}, 3);
  try {
    c.getOrCompileSubDagFunction(*definition);
    FAIL() << "no error";
  } catch (const KernelError& e) {
    EXPECT_EQ(std::string(e.what()), "Node " + k.describeNode(2) + " cannot be evaluated inside a function body.");
  }
  // An entry added before compilation succeeded would remain here and be handed out by the next
  // lookup as if it were complete.
  EXPECT_EQ(c.cachedFunctionCount(), 0u);
}

}  // namespace sub_dag_evaluation_context_test
}  // namespace vorlan
