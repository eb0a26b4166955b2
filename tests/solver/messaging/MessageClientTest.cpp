/*
 * Drives MessageClient on a real MessageBus: a broadcast goes into the queues of the other
 * subscribed clients and notifies their listeners, and handlers run later, when the receiving
 * client calls processMessages(). A client's record() is its queue on the bus, which some tests
 * use to subscribe without a handler or to count pending messages. The last test runs tasks, which
 * are clients too, in a TaskGroup and checks that a message ends a sleep.
 */
#include "solver/messaging/MessageClient.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "solver/attributes/BSolutionDescriptor.h"
#include "solver/SolverTaskTestSupport.h"
#include "solver/tasks/Task.h"
#include "solver/tasks/TaskGroup.h"

namespace vorlan {
namespace message_client_test {

// Message payloads of their own, one type id each.
template <int N>
struct Probe {
  // The default value equals the type's number, so a handler's output shows which type arrived.
  int value = N;
};

constexpr int kProbeCount = 40;  // more types than a 32-bit mask has bits

// The comma fold sends one message of each type, in rising order of N.
template <int... N>
void broadcastEach(MessageClient& sender, std::integer_sequence<int, N...>) {
  (sender.broadcast(TypedMessage<Probe<N>>(Probe<N>{})), ...);
}

TEST(MessageClientTest, SubscriptionsToTypesWhoseIdsShareABitModulo32DoNotAlias) {
  MessageBus bus;
  MessageClient sender(bus);
  std::vector<std::unique_ptr<MessageClient>> clients;
  std::vector<std::uint32_t> ids;
  std::vector<std::vector<int>> seen(kProbeCount);
  for (int n = 0; n < kProbeCount; ++n) clients.push_back(std::make_unique<MessageClient>(bus));
  const auto sequence = std::make_integer_sequence<int, kProbeCount>();
  // Handler types must be known at compile time, so a fold over the sequence stands in for a loop.
  // It runs left to right, which keeps ids[n], clients[n] and seen[n] in step.
  [&]<int... N>(std::integer_sequence<int, N...>) {
    (
        [&] {
          ids.push_back(messageTypeId<Probe<N>>());
          clients[N]->subscribe<Probe<N>>([&seen](Probe<N>& probe) { seen[N].push_back(probe.value); });
        }(),
        ...);
  }(sequence);

  // The case the test is about must be present: two ids with one bit.
  bool aliasing = false;
  // Ids 1 and 33, for instance, both leave 1 modulo 32. Forty distinct ids cannot fit into 32
  // remainders without such a pair; a != b keeps an id from matching itself.
  for (std::uint32_t a : ids) {
    for (std::uint32_t b : ids) aliasing = aliasing || (a != b && a % 32 == b % 32);
  }
  ASSERT_TRUE(aliasing);

  broadcastEach(sender, sequence);
  for (int n = 0; n < kProbeCount; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(clients[n]->record().pendingCount(), 1u);
    EXPECT_NO_THROW(clients[n]->processMessages());  // a stray type would have no handler
    EXPECT_EQ(seen[n], std::vector<int>{n});
    for (std::uint32_t id : ids) EXPECT_EQ(clients[n]->record().subscribed(id), id == ids[n]) << id;
  }
}

struct Text {
  std::string value;
};

struct CountingListener : MessageListener {
  void notify() override { ++calls; }
  int calls = 0;
};

TEST(MessageClientTest, HandlersGetTheirTypeInQueueOrderAndTheSenderNothing) {
  MessageBus bus;  // no reducers: every message queues
  MessageClient sender(bus);
  MessageClient receiver(bus);
  MessageClient unsubscribed(bus);
  std::vector<std::string> log;
  receiver.subscribe<Text>([&log](Text& text) { log.push_back("text " + text.value); });
  receiver.subscribe<int>([&log](int& number) { log.push_back("int " + std::to_string(number)); });
  // The sender handles the very type it broadcasts, so an echo would add "sender" to the log.
  sender.subscribe<int>([&log](int&) { log.push_back("sender"); });
  CountingListener listener;
  receiver.addListener(listener);

  sender.broadcast(TypedMessage<int>(1));
  sender.broadcast(TypedMessage<Text>(Text{"a"}));
  sender.broadcast(TypedMessage<int>(2));
  // Listeners are notified at broadcast time, before any handler has run.
  EXPECT_EQ(listener.calls, 3);
  receiver.processMessages();
  sender.processMessages();
  EXPECT_EQ(log, (std::vector<std::string>{"int 1", "text a", "int 2"}));
  EXPECT_EQ(unsubscribed.record().pendingCount(), 0u);
  EXPECT_EQ(receiver.record().pendingCount(), 0u);
}

TEST(MessageClientTest, ASecondHandlerOfATypeReplacesTheFirst) {
  MessageBus bus;
  MessageClient sender(bus);
  MessageClient receiver(bus);
  std::vector<std::string> log;
  receiver.subscribe<int>([&log](int&) { log.push_back("first"); });
  receiver.subscribe<int>([&log](int&) { log.push_back("second"); });
  sender.broadcast(TypedMessage<int>(1));
  receiver.processMessages();
  EXPECT_EQ(log, std::vector<std::string>{"second"});
}

TEST(MessageClientTest, AMessageWithoutAHandlerFailsAndLeavesTheLaterOnesQueued) {
  MessageBus bus;
  MessageClient sender(bus);
  MessageClient receiver(bus);
  int handled = 0;
  receiver.subscribe<int>([&handled](int&) { ++handled; });
  receiver.record().subscribe(messageTypeId<Text>());  // subscribed without a handler
  sender.broadcast(TypedMessage<int>(1));
  sender.broadcast(TypedMessage<Text>(Text{"a"}));
  sender.broadcast(TypedMessage<int>(2));

  // The first int is handled, then the Text is taken off the queue and its empty handler throws.
  // That leaves the second int, which the next call handles without meeting the Text again.
  EXPECT_THROW(receiver.processMessages(), std::bad_function_call);
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(receiver.record().pendingCount(), 1u);
  receiver.processMessages();
  EXPECT_EQ(handled, 2);
}

TEST(MessageClientTest, ADestroyedClientLeavesTheBus) {
  MessageBus bus;
  MessageClient sender(bus);
  auto receiver = std::make_unique<MessageClient>(bus);
  receiver->subscribe<int>([](int&) {});
  EXPECT_EQ(bus.clientCount(), 2u);
  receiver.reset();
  EXPECT_EQ(bus.clientCount(), 1u);
  sender.broadcast(TypedMessage<int>(1));  // reaches no freed queue
}

TEST(MessageClientTest, ARemovedListenerIsNotCalledAnyMore) {
  MessageBus bus;
  MessageClient sender(bus);
  MessageClient receiver(bus);
  receiver.subscribe<int>([](int&) {});
  CountingListener kept;
  CountingListener removed;
  receiver.addListener(kept);
  receiver.addListener(removed);
  sender.broadcast(TypedMessage<int>(1));
  receiver.removeListener(removed);
  sender.broadcast(TypedMessage<int>(2));
  EXPECT_EQ(kept.calls, 2);
  EXPECT_EQ(removed.calls, 1);
}

TEST(MessageClientTest, ASolutionDescriptorGoesToTheFirstTakerOnly) {
  SolveFixture fixture;
  MessageClient sender(fixture.bus);
  MessageClient firstBox(fixture.bus);
  MessageClient secondBox(fixture.bus);
  for (MessageClient* box : {&firstBox, &secondBox}) {
    // No handler is set because the messages are taken out with popMessage(); processMessages()
    // would throw here.
    box->record().subscribe(messageTypeId<SelfDestruct<BSolutionDescriptor>>());
  }

  auto descriptor = std::make_shared<BSolutionDescriptor>(fixture.model());
  EXPECT_EQ(descriptor->bounds.infeasibility(), BObjectiveBounds::kNoSolution);
  descriptor->decisions.setIntClamped(kXPosition, 7);
  descriptor->bounds = fixture.feasible(7);
  sender.broadcast(TypedMessage<SelfDestruct<BSolutionDescriptor>>(SelfDestruct<BSolutionDescriptor>(descriptor)));
  // Drops the test's own reference, so only the queued messages keep the descriptor alive.
  descriptor.reset();

  std::vector<std::shared_ptr<BSolutionDescriptor>> taken;
  for (MessageClient* box : {&firstBox, &secondBox}) {
    std::unique_ptr<Message> message = box->popMessage();
    ASSERT_NE(message, nullptr);
    ASSERT_EQ(message->typeId(), messageTypeId<SelfDestruct<BSolutionDescriptor>>());
    // Both boxes hold a copy of the message, but the copies share one value: the first take() gets
    // it, the second gets null.
    taken.push_back(static_cast<TypedMessage<SelfDestruct<BSolutionDescriptor>>&>(*message).payload().take());
  }
  ASSERT_NE(taken[0], nullptr);
  EXPECT_EQ(taken[1], nullptr);
  EXPECT_EQ(taken[0]->decisions.intAt(kXPosition), 7);
  EXPECT_EQ(taken[0]->bounds.intCell(0), 7);
}

// --- the task group's contexts listen to their task's client ---

struct WakeCase {
  // Serves as the test name suffix too, so it must be unique and hold only letters, digits and
  // underscores.
  const char* label;
  std::uint64_t workers;
  SchedulerKind kind;
};

// GoogleTest finds this by its name and argument type and prints the label instead of raw bytes.
void PrintTo(const WakeCase& c, std::ostream* os) { *os << c.label; }

class MessageClientWakeTest : public ::testing::TestWithParam<WakeCase> {};

TEST_P(MessageClientWakeTest, ASleepingTaskIsWokenByAMessageAndForgottenAfterTheRun) {
  SolveFixture fixture;
  TaskGroup group(GetParam().workers, GetParam().kind, 1);
  int heard = 0;
  ScriptedTask sleeper(fixture, 1, [&heard](ScriptedTask& self) {
    // Only a message can end this sleep: the group has no monitor that
    // would make the task poll.
    self.sleep([&] {
      // The sleep condition processes the queue itself: the handler raises heard, and the
      // condition then turns true.
      self.processMessages();
      return heard > 0;
    });
  });
  sleeper.subscribe<Text>([&heard](Text&) { ++heard; });
  ScriptedTask sender(fixture, 2, [&group](ScriptedTask& self) {
    // Waiting until the sleeper really sleeps makes the message wake it rather than be found
    // beforehand. Yielding in the loop lets the sleeper run when there is only one worker.
    const auto sleeping = [&group] {
      return group.contexts().front()->state() == TaskContext::State::Sleeping;
    };
    while (!sleeping()) self.yield();
    self.broadcast(TypedMessage<Text>(Text{"wake up"}));
  });
  // The sleeper goes in first, since the sender looks for it at contexts().front().
  group.addTask(sleeper);
  group.addTask(sender);

  runGroup(group);
  EXPECT_EQ(heard, 1);
  // The contexts are gone: delivering to the task must not reach them.
  sender.broadcast(TypedMessage<Text>(Text{"after the run"}));
  // Nothing processes the queue after the run, so the message stays pending.
  EXPECT_EQ(sleeper.record().pendingCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Workers, MessageClientWakeTest,
                         ::testing::Values(WakeCase{"one_worker_tick_slices", 1, SchedulerKind::TickSlices},
                                           WakeCase{"two_workers_tick_slices", 2, SchedulerKind::TickSlices},
                                           WakeCase{"one_worker_time_slices", 1, SchedulerKind::TimeSlices}),
                         [](const ::testing::TestParamInfo<WakeCase>& info) { return info.param.label; });

}  // namespace
}  // namespace vorlan
