/*
 * Checks that values written per expression while lambda scopes are open go back to their old
 * state when those scopes close. The snapshot under test writes straight through to a vector
 * indexed by expression, so a test can read either one. push opens the scope of a lambda, setValue
 * writes and may log the old value, and pop undoes what was logged for that scope. Which scope
 * logs a write depends on the lambda that owns the expression, as worked out by the model's
 * function analysis.
 */
#include "presolve/convert/ConversionSnapshot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "model/ModelTestSupport.h"

namespace vorlan {
namespace conversion_snapshot_test {

// outer = x -> sum(prod(x, 2), sum(range(0, 3), inner)) with
// inner = y -> sum(y, x), and a decision z outside both.
struct LambdaModel {
  ModelBuilder b;
  std::uint32_t outer = 0, inner = 0, outerBody = 0, innerBody = 0, z = 0;
  LambdaModel() {
    outer = b.lambda([&](std::uint32_t x) {
      // Only part of the outer lambda's body, but it uses x, which is enough to make outer its
      // owner.
      outerBody = b.node(op::kProd, {x, b.integer(2)});
      inner = b.lambda([&](std::uint32_t y) { return innerBody = b.node(op::kSum, {y, x}); });
      return b.node(op::kSum, {outerBody, b.node(op::kSum, {b.range(0, 3), inner})});
    });
    z = b.intDecision();
    // Runs after the last expression is made, because the snapshots and tests rely on the owners
    // it finds.
    b.model.analyseFunctions();
  }
};

TEST(ConversionSnapshotTest, TheModelGivesTheOwners) {
  LambdaModel m;
  EXPECT_EQ(m.b.model.functionOf().at(m.outerBody).owner, m.outer);
  EXPECT_EQ(m.b.model.functionOf().at(m.innerBody).owner, m.inner);
  EXPECT_FALSE(m.b.model.isArgumentDependent(m.z));
}

TEST(ConversionSnapshotTest, WritesOutsideScopesOrOwnersStay) {
  LambdaModel m;
  std::vector<std::uint32_t> data(m.b.model.expressionCount(), 0);
  BSharedFunctionalAccessorSnapshot<std::uint32_t> snapshot(m.b.model, data);
  // Nothing can undo this write: the 5 is still there after both scopes have closed.
  snapshot.setValue(m.outerBody, 5);  // no scope open
  EXPECT_EQ(snapshot.logSize(), 0u);
  snapshot.push(m.outer);
  snapshot.setValue(m.outerBody, 5);  // the value it has
  snapshot.setValue(m.z, 9);          // belongs to no lambda
  EXPECT_EQ(snapshot.logSize(), 0u);
  snapshot.push(m.inner);
  // Logged in the inner scope, so the first pop brings back 0.
  snapshot.setValue(m.innerBody, 4);
  snapshot.pop();
  snapshot.pop();
  EXPECT_EQ(snapshot.depth(), 0u);
  EXPECT_EQ(data[m.outerBody], 5u);
  EXPECT_EQ(data[m.z], 9u);
  EXPECT_EQ(data[m.innerBody], 0u);
}

TEST(ConversionSnapshotTest, RestoringBringsBackTheValueBeforeTheFirstWrite) {
  LambdaModel m;
  std::vector<ConvertStatus> data(m.b.model.expressionCount(), ConvertStatus::NotConverted);
  BSharedFunctionalAccessorSnapshot<ConvertStatus> snapshot(m.b.model, data);
  snapshot.push(m.outer);
  snapshot.setValue(m.outerBody, ConvertStatus::OperandsCollected);
  // Both writes are logged, the second with OperandsCollected as its old value. Undoing has to end
  // at NotConverted, the older of the two.
  snapshot.setValue(m.outerBody, ConvertStatus::Converted);
  EXPECT_EQ(snapshot.logSize(), 2u);
  EXPECT_EQ(snapshot.value(m.outerBody), ConvertStatus::Converted);
  snapshot.pop();
  EXPECT_EQ(snapshot.value(m.outerBody), ConvertStatus::NotConverted);
  EXPECT_EQ(snapshot.logSize(), 0u);
}

// A change to the outer body made while the inner scope is open is logged in
// the outer scope: restoring the inner scope undoes exactly its own changes.
TEST(ConversionSnapshotTest, ChangesGoToTheScopeOfTheirOwner) {
  LambdaModel m;
  std::vector<std::uint32_t> data(m.b.model.expressionCount(), 0);
  BSharedFunctionalAccessorSnapshot<std::uint32_t> snapshot(m.b.model, data);
  snapshot.push(m.outer);
  snapshot.setValue(m.outerBody, 1);
  snapshot.push(m.inner);
  EXPECT_EQ(snapshot.depth(), 2u);
  snapshot.setValue(m.innerBody, 7);
  // The four writes log two entries per scope. The inner pop drops the two of innerBody and leaves
  // the 0 -> 1 and 1 -> 8 of outerBody, hence a log size of 2 and a value of 8.
  snapshot.setValue(m.outerBody, 8);
  snapshot.setValue(m.innerBody, 9);
  snapshot.pop();
  EXPECT_EQ(data[m.innerBody], 0u);
  EXPECT_EQ(data[m.outerBody], 8u);
  EXPECT_EQ(snapshot.logSize(), 2u);
  snapshot.pop();
  EXPECT_EQ(data[m.outerBody], 0u);
  EXPECT_EQ(snapshot.logSize(), 0u);
}

// The composite forwards save and restore to its parts in order.
TEST(ConversionSnapshotTest, ACompositeOpensAndClosesEveryPart) {
  LambdaModel m;
  std::vector<std::uint32_t> nodes(m.b.model.expressionCount(), 0);
  std::vector<ConvertStatus> statuses(m.b.model.expressionCount(), ConvertStatus::NotConverted);
  BSharedFunctionalAccessorSnapshot<std::uint32_t> nodeSnapshot(m.b.model, nodes);
  BSharedFunctionalAccessorSnapshot<ConvertStatus> statusSnapshot(m.b.model, statuses);
  BCompositeSnapshot composite;
  // The parts are passed by address and used by later saves and restores, so they must outlive
  // that use.
  composite.addPart(&nodeSnapshot);
  composite.addPart(&statusSnapshot);
  composite.save(m.inner);
  EXPECT_EQ(composite.depth(), 1u);
  nodeSnapshot.setValue(m.innerBody, 3);
  statusSnapshot.setValue(m.innerBody, ConvertStatus::Converted);
  composite.restore();
  EXPECT_EQ(nodes[m.innerBody], 0u);
  EXPECT_EQ(statuses[m.innerBody], ConvertStatus::NotConverted);
  EXPECT_EQ(statusSnapshot.depth(), 0u);
}

}  // namespace
}  // namespace vorlan
