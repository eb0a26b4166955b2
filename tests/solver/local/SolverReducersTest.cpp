/*
 * Tests how the reducers that addSolverReducers installs fold messages of one type that wait in a
 * client's queue. The fixture closes a model with a minimised objective 0 and a maximised
 * objective 1, then subscribes one receiver to each reduced type. Tests publish two messages
 * before popping, so the second meets the first while it is still pending, and then check what is
 * left. Popping the single remaining message also empties the queue, which keeps the cases of a
 * loop independent.
 */
#include "solver/local/SolverReducers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "model/BObjectiveBounds.h"
#include "model/DecisionTestModel.h"
#include "solver/messaging/MessageBus.h"
#include "solver/reports/BSolutionSynchronizer.h"

namespace vorlan {

// An incomplete type is enough, since it serves only as a template argument and the handles below
// hold null pointers.
class BSolutionDescriptor;

namespace solver_reducers_test {

// A primal and a dual bounds record over a model with one minimised and one
// maximised integer objective.
class SolverReducersTest : public ::testing::Test {
protected:
  SolverReducersTest() {
    t_.objective(ExprType::Int, ObjectiveDirection::Minimize);
    t_.objective(ExprType::Int, ObjectiveDirection::Maximize);
    t_.model.close();
    // The reducers must be registered before the loop below, which takes the subscribed types from
    // them. With no reducers on the bus the receiver would subscribe to nothing.
    addSolverReducers(bus_);
    receiver_ = &bus_.addClient();
    for (const std::unique_ptr<MessageReducer>& r : bus_.reducers()) receiver_->subscribe(r->typeId());
  }

  // The infeasibility defaults to 0, so cases that leave it out are decided by the objective
  // values.
  BPrimalBounds primal(std::int64_t minimised, std::int64_t maximised, std::uint32_t infeasibility = 0) {
    BPrimalBounds b(t_.model);
    b.setInt(0, minimised);
    b.setInt(1, maximised);
    b.setInfeasibility(infeasibility);
    return b;
  }

  BDualBounds dual(std::int64_t minimised, std::int64_t maximised) {
    BDualBounds b(t_.model);
    b.setInt(0, minimised);
    b.setInt(1, maximised);
    return b;
  }

  template <typename T>
  std::unique_ptr<Message> popOnly() {
    // A count of one is the proof that the two messages were folded. The checks are EXPECT and not
    // ASSERT because a function that returns a value cannot use the fatal form.
    EXPECT_EQ(receiver_->pendingCount(), 1u);
    std::unique_ptr<Message> m = receiver_->pop();
    EXPECT_NE(m, nullptr);
    EXPECT_EQ(m->typeId(), messageTypeId<T>());
    return m;
  }

  // Declared before the bus and so destroyed after it: the model outlives any bounds message still
  // queued at teardown.
  DecisionTestModel t_;
  MessageBus bus_;
  ClientQueue* receiver_ = nullptr;
};

TEST_F(SolverReducersTest, TheSolverRegistersFiveReducersInOrder) {
  // The vectors are compared element by element, so registering the same reducers in another order
  // fails as well.
  const std::vector<std::uint32_t> expected = {
      messageTypeId<BPrimalBounds>(), messageTypeId<BDualBounds>(),
      messageTypeId<SelfDestruct<BSolutionDescriptor>>(), messageTypeId<Request<BPrimalBounds>>(),
      messageTypeId<PublishedPrimalBounds>()};
  std::vector<std::uint32_t> actual;
  for (const std::unique_ptr<MessageReducer>& r : bus_.reducers()) actual.push_back(r->typeId());
  EXPECT_EQ(actual, expected);
}

TEST_F(SolverReducersTest, TheBetterPrimalBoundsStayPending) {
  struct Case {
    BPrimalBounds first;
    BPrimalBounds second;
    std::int64_t minimised;  // of the pending bounds afterwards
    std::int64_t maximised;
  };
  // The comparison goes through infeasibility, then objective 0, then objective 1. In the last row
  // the first message wins on both objectives, 1 against 9 and 99 against 0, yet loses because its
  // infeasibility is 2 against 0.
  const std::vector<Case> cases = {
      {primal(5, 10), primal(7, 10), 5, 10},      // worse second: the first stays
      {primal(7, 10), primal(5, 10), 5, 10},      // better second replaces it
      {primal(5, 10), primal(5, 12), 5, 12},      // ties on the first objective
      {primal(1, 99, 2), primal(9, 0, 0), 9, 0},  // feasibility first
  };
  for (const Case& c : cases) {
    bus_.publish(nullptr, TypedMessage<BPrimalBounds>(c.first));
    bus_.publish(nullptr, TypedMessage<BPrimalBounds>(c.second));
    const std::unique_ptr<Message> m = popOnly<BPrimalBounds>();
    const BPrimalBounds& b = static_cast<TypedMessage<BPrimalBounds>&>(*m).payload();
    EXPECT_EQ(b.intCell(0), c.minimised);
    EXPECT_EQ(b.intCell(1), c.maximised);
  }
}

TEST_F(SolverReducersTest, TheBetterRequestStaysPending) {
  bus_.publish(nullptr, TypedMessage<Request<BPrimalBounds>>({primal(3, 4)}));
  bus_.publish(nullptr, TypedMessage<Request<BPrimalBounds>>({primal(6, 4)}));
  std::unique_ptr<Message> m = popOnly<Request<BPrimalBounds>>();
  EXPECT_EQ(static_cast<TypedMessage<Request<BPrimalBounds>>&>(*m).payload().bounds.intCell(0), 3);
  // The same pair in reverse order. Getting 3 both times shows that the choice depends on the
  // bounds and not on arrival.
  bus_.publish(nullptr, TypedMessage<Request<BPrimalBounds>>({primal(6, 4)}));
  bus_.publish(nullptr, TypedMessage<Request<BPrimalBounds>>({primal(3, 4)}));
  m = popOnly<Request<BPrimalBounds>>();
  EXPECT_EQ(static_cast<TypedMessage<Request<BPrimalBounds>>&>(*m).payload().bounds.intCell(0), 3);
}

TEST_F(SolverReducersTest, TheBetterPublishedBoundsStayPendingAndACorrectionReplacesThem) {
  struct Case {
    const char* label;
    PublishedPrimalBounds first;
    PublishedPrimalBounds second;
    std::int64_t minimised;
    bool correction;
  };
  // A correction replaces the pending bounds even when it is worse, so 7 displaces 5. In the last
  // row the better 6 takes over the values, but the correction flag stays set although the second
  // message did not carry it.
  const std::vector<Case> cases = {
      {"better second", {primal(7, 10)}, {primal(5, 10)}, 5, false},
      {"worse second", {primal(5, 10)}, {primal(7, 10)}, 5, false},
      {"a worse correction replaces the pending bounds", {primal(5, 10)}, {primal(7, 10), true}, 7, true},
      {"a better solution after a correction", {primal(7, 10), true}, {primal(6, 10)}, 6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    bus_.publish(nullptr, TypedMessage<PublishedPrimalBounds>(c.first));
    bus_.publish(nullptr, TypedMessage<PublishedPrimalBounds>(c.second));
    const std::unique_ptr<Message> m = popOnly<PublishedPrimalBounds>();
    const PublishedPrimalBounds& b = static_cast<TypedMessage<PublishedPrimalBounds>&>(*m).payload();
    EXPECT_EQ(b.bounds.intCell(0), c.minimised);
    EXPECT_EQ(b.correction, c.correction);
  }
}

// At equal bounds the newest announcement stands with its proof: a pure
// LP's exact vertex replaced the engine's point of the same value, and the
// fold kept the point's announcement without the exact rows' proof. A
// worse announcement after a proven one leaves the proof pending.
TEST_F(SolverReducersTest, AnAnnouncementOfEqualBoundsBringsItsProof) {
  // The numbers in the proof do not matter here, because the cases check only whether a proof is
  // present.
  const ExactRowsProof proof{{5.0}, {5.0}, {5.0}};
  struct Case {
    const char* label;
    PublishedPrimalBounds first;
    PublishedPrimalBounds second;
    std::int64_t minimised;
    bool proven;
  };
  // The second row shows the tie rule taking a proof away: the newer equal announcement has none,
  // so none is left pending.
  const std::vector<Case> cases = {
      {"the proof comes second at equal bounds", {primal(5, 10)}, {primal(5, 10), false, proof}, 5, true},
      {"an equal announcement without a proof comes second", {primal(5, 10), false, proof}, {primal(5, 10)}, 5,
       false},
      {"a worse announcement after the proven one", {primal(5, 10), false, proof}, {primal(7, 10)}, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    bus_.publish(nullptr, TypedMessage<PublishedPrimalBounds>(c.first));
    bus_.publish(nullptr, TypedMessage<PublishedPrimalBounds>(c.second));
    const std::unique_ptr<Message> m = popOnly<PublishedPrimalBounds>();
    const PublishedPrimalBounds& b = static_cast<TypedMessage<PublishedPrimalBounds>&>(*m).payload();
    EXPECT_EQ(b.bounds.intCell(0), c.minimised);
    EXPECT_EQ(b.exactRowsProof.has_value(), c.proven);
  }
}

TEST_F(SolverReducersTest, DualBoundsImproveObjectiveByObjective) {
  // Dual bounds of a minimised objective improve upwards, of a maximised
  // one downwards.
  bus_.publish(nullptr, TypedMessage<BDualBounds>(dual(2, 50)));
  // Against the pending (2, 50) this is worse for the minimised objective and better for the
  // maximised one. The fold keeps the larger 2 and the smaller 40, a pair that neither message
  // contained, whereas primal bounds are kept or replaced as a whole.
  bus_.publish(nullptr, TypedMessage<BDualBounds>(dual(1, 40)));
  const std::unique_ptr<Message> m = popOnly<BDualBounds>();
  const BDualBounds& b = static_cast<TypedMessage<BDualBounds>&>(*m).payload();
  EXPECT_EQ(b.intCell(0), 2);
  EXPECT_EQ(b.intCell(1), 40);
}

TEST_F(SolverReducersTest, TheNewestSolutionDescriptorReplacesThePendingOne) {
  const SelfDestruct<BSolutionDescriptor> older(nullptr);
  const SelfDestruct<BSolutionDescriptor> newer(nullptr);
  bus_.publish(nullptr, TypedMessage<SelfDestruct<BSolutionDescriptor>>(older));
  // One holder is the local handle and the other the queued copy. The temporary message built for
  // the call is gone by the end of the statement and no longer counts.
  EXPECT_EQ(older.holders(), 2);  // the queued copy
  bus_.publish(nullptr, TypedMessage<SelfDestruct<BSolutionDescriptor>>(newer));
  // Replacing the pending message must release its handle; a higher count would mean that the
  // queue still keeps the older descriptor.
  EXPECT_EQ(older.holders(), 1);
  EXPECT_EQ(newer.holders(), 2);
  // The returned message is discarded at once, which drops the queued handle and leaves only the
  // local one.
  popOnly<SelfDestruct<BSolutionDescriptor>>();
  EXPECT_EQ(newer.holders(), 1);
}

}  // namespace
}  // namespace vorlan
