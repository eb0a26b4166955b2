/*
 * Exercises the bus that copies published messages into client queues, along with reducers that
 * merge messages and SelfDestruct values shared between copies. Subscriptions by type id decide
 * which queues a publish reaches; a reducer may then fold the message into a pending one, and
 * otherwise it is queued until pop(). The tests look at the queues directly, with no handlers in
 * between.
 */
#include "solver/messaging/MessageBus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "solver/tasks/Task.h"

namespace vorlan {
namespace message_bus_test {

struct Text {
  std::string value;
};

struct CountingListener : MessageListener {
  void notify() override { ++calls; }
  int calls = 0;
};

TEST(MessageBusTest, TypeIdsAreDistinctAndStable) {
  const std::uint32_t text = messageTypeId<Text>();
  const std::uint32_t number = messageTypeId<int>();
  EXPECT_NE(text, number);
  EXPECT_GT(text, 0u);
  EXPECT_EQ(messageTypeId<Text>(), text);
  EXPECT_EQ(TypedMessage<Text>(Text{"a"}).typeId(), text);
}

TEST(MessageBusTest, PublishingReachesEverySubscribedClientButTheSender) {
  MessageBus bus;
  ClientQueue& sender = bus.addClient();
  ClientQueue& subscribed = bus.addClient();
  ClientQueue& other = bus.addClient();
  // The sender subscribes to the type as well, so its empty queue below shows that publish()
  // leaves it out for being the sender, not for lacking a subscription.
  sender.subscribe(messageTypeId<Text>());
  subscribed.subscribe(messageTypeId<Text>());
  other.subscribe(messageTypeId<int>());
  CountingListener listener;
  subscribed.addListener(listener);

  const TypedMessage<Text> message(Text{"hello"});
  bus.publish(&sender, message);
  bus.publish(&sender, message);

  EXPECT_EQ(sender.pendingCount(), 0u);
  EXPECT_EQ(other.pendingCount(), 0u);
  EXPECT_EQ(listener.calls, 2);
  // Without a reducer every message is queued, as a copy.
  ASSERT_EQ(subscribed.pendingCount(), 2u);
  std::unique_ptr<Message> first = subscribed.pop();
  EXPECT_NE(first.get(), &message);
  EXPECT_EQ(static_cast<TypedMessage<Text>&>(*first).payload().value, "hello");
  EXPECT_NE(subscribed.pop(), nullptr);
  EXPECT_EQ(subscribed.pop(), nullptr);
  EXPECT_EQ(subscribed.pendingCount(), 0u);
}

TEST(MessageBusTest, AReducerFoldsIntoTheFirstPendingMessageItAccepts) {
  MessageBus bus;
  // Appends while the pending text is shorter than three characters. Publishing a, b, c, d grows
  // the pending text to "ab" and "abc"; d is then refused and queues as a message of its own.
  bus.addReducer(std::make_unique<TypedReducer<Text>>([](Text& pending, const Text& incoming) {
    if (pending.value.size() >= 3) return false;  // full: let the next one queue
    pending.value += incoming.value;
    return true;
  }));
  ClientQueue& receiver = bus.addClient();
  receiver.subscribe(messageTypeId<Text>());
  receiver.subscribe(messageTypeId<int>());
  // A null sender excludes no client.
  for (const char* s : {"a", "b", "c", "d"}) bus.publish(nullptr, TypedMessage<Text>(Text{s}));
  bus.publish(nullptr, TypedMessage<int>(7));  // no reducer of its type: queued

  ASSERT_EQ(receiver.pendingCount(), 3u);
  EXPECT_EQ(static_cast<TypedMessage<Text>&>(*receiver.pop()).payload().value, "abc");
  EXPECT_EQ(static_cast<TypedMessage<Text>&>(*receiver.pop()).payload().value, "d");
  EXPECT_EQ(static_cast<TypedMessage<int>&>(*receiver.pop()).payload(), 7);
}

TEST(MessageBusTest, AReducerRefusesMessagesOfOtherTypes) {
  // The function accepts everything, so the two refusals below come from the reducer's own type
  // check on either argument.
  const TypedReducer<Text> reducer([](Text&, const Text&) { return true; });
  TypedMessage<Text> text(Text{"a"});
  TypedMessage<int> number(1);
  EXPECT_FALSE(reducer.reduce(text, number));
  EXPECT_FALSE(reducer.reduce(number, text));
  EXPECT_TRUE(reducer.reduce(text, text));
}

TEST(MessageBusTest, OneReducerPerTypeAndClientsGoWithoutThem) {
  MessageBus bus;
  bus.addReducer(std::make_unique<TypedReducer<Text>>([](Text&, const Text&) { return true; }));
  EXPECT_THROW(bus.addReducer(std::make_unique<TypedReducer<Text>>([](Text&, const Text&) { return true; })),
               std::logic_error);
  bus.addClient();
  bus.addClient();
  bus.removeClients();
  EXPECT_EQ(bus.clientCount(), 0u);
  EXPECT_EQ(bus.reducers().size(), 1u);
  EXPECT_NE(bus.reducerFor(messageTypeId<Text>()), nullptr);
  EXPECT_EQ(bus.reducerFor(messageTypeId<double>()), nullptr);
}

TEST(MessageBusTest, SelfDestructGivesItsValueToTheFirstTakerOnly) {
  SelfDestruct<std::string> original(std::make_shared<std::string>("solution"));
  const SelfDestruct<std::string> copy = original;
  EXPECT_EQ(original.holders(), 2);
  std::shared_ptr<std::string> taken = original.take();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(*taken, "solution");
  // Copied after the value was taken, yet it reports taken: the copies share one state.
  SelfDestruct<std::string> again = copy;
  EXPECT_TRUE(again.taken());
  EXPECT_EQ(again.take(), nullptr);
}

TEST(MessageBusTest, ReplacingAHeldValueFreesTheOldOneWithItsLastHolder) {
  auto old = std::make_shared<std::string>("old");
  std::weak_ptr<std::string> watch = old;
  // Moving gives up the test's own reference; otherwise watch could not expire.
  SelfDestruct<std::string> pending(std::move(old));
  SelfDestruct<std::string> incoming(std::make_shared<std::string>("new"));
  {
    const SelfDestruct<std::string> otherHolder = pending;
    // replaceWith() drops only pending's hold on the old value; otherHolder keeps it alive until
    // its scope ends.
    pending.replaceWith(incoming);
    EXPECT_FALSE(watch.expired());  // still held by otherHolder
  }
  EXPECT_TRUE(watch.expired());
  // pending and incoming now share "new", which makes two holders.
  EXPECT_EQ(pending.holders(), 2);
  EXPECT_EQ(*pending.take(), "new");
}

}  // namespace
}  // namespace vorlan
