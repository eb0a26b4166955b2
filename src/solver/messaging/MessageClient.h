// A connection to the message bus of a solve, with one handler per message
// type it subscribes to.
//
// Each solver task and the solution synchronizer own one. Messages published
// by the other clients wait in the client's queue until its owner processes
// them, on a thread of the owner's choice (a task in its search loop, the
// synchronizer in the task group's loop): handlers therefore run on that
// thread and may touch the owner's state without locking.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "solver/messaging/MessageBus.h"

namespace vorlan {

class MessageListener;

// Contract: the bus outlives the client, and the client is built, subscribed
// and destroyed while no message travels on the bus (outside a solve): the
// bus's client list and the handler table are read without a lock.
//
// Invariants: `record_` belongs to `bus_` while the client lives and is
// subscribed to exactly the type ids whose entry of `handlers_` is not
// empty, unless a caller subscribed the record itself.
class MessageClient {
public:
  using Handler = std::function<void(Message&)>;

  // Registers a new client queue with `bus`.
  explicit MessageClient(MessageBus& bus);
  // Removes the client queue from the bus.
  virtual ~MessageClient();
  MessageClient(const MessageClient&) = delete;
  MessageClient& operator=(const MessageClient&) = delete;

  // Receives the messages of `typeId` from now on and hands each to
  // `handler`, which replaces an earlier handler of the type.
  void subscribe(std::uint32_t typeId, Handler handler);
  // The same for the payload type T: `handler` receives the payload of each
  // TypedMessage<T>.
  template <typename T>
  void subscribe(std::function<void(T&)> handler) {
    subscribe(messageTypeId<T>(), [handler = std::move(handler)](Message& message) {
      handler(static_cast<TypedMessage<T>&>(message).payload());
    });
  }

  // Delivers `message` to every other client of the bus subscribed to its
  // type, through the bus's reducer of the type. The caller keeps it.
  void broadcast(const Message& message) { bus_.publish(&record_, message); }

  // Hands every queued message, oldest first, to the handler of its type
  // and deletes it. A message of a type without a handler throws
  // std::bad_function_call; the messages behind it stay queued. A handler's
  // exception propagates likewise.
  void processMessages();
  // The oldest queued message, or null: for owners that read their queue
  // without handlers.
  std::unique_ptr<Message> popMessage() { return record_.pop(); }

  // Told of each delivery, on the sender's thread (a sleeping task's
  // context wakes the task).
  void addListener(MessageListener& listener) { record_.addListener(listener); }
  void removeListener(MessageListener& listener) { record_.removeListener(listener); }

  MessageBus& bus() const noexcept { return bus_; }
  ClientQueue& record() const noexcept { return record_; }

private:
  MessageBus& bus_;
  ClientQueue& record_;
  std::vector<Handler> handlers_;  // by type id; an empty entry: not subscribed
};

}  // namespace vorlan
