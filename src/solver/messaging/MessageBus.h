// The message bus of a solve: typed messages (objective bounds, bound
// requests, shared solutions) travel from one client to every other client
// subscribed to their type.
//
// Each client has a queue of pending messages. Delivery keeps the queues
// short: the bus holds at most one reducer per message type, and a reducer
// may fold a new message into one already pending for the receiver, in which
// case nothing is queued. The solver registers reducers that fold every
// message of their type, so that a receiver that has not looked at its queue
// for a while finds one message per type, carrying the latest or best value,
// instead of a backlog.
//
// Threads: messages are published from the tasks' threads. Each queue has
// its own mutex, held only while one message is delivered or taken; the
// client list and the reducer list change only while no solve runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace vorlan {

class MessageListener;

// Draws the next message type id from a process-wide counter (1, 2, 3 ...).
std::uint32_t nextMessageTypeId() noexcept;

// The id of message payload type T, drawn the first time it is asked for;
// thread-safe.
template <typename T>
std::uint32_t messageTypeId() noexcept {
  static const std::uint32_t id = nextMessageTypeId();
  return id;
}

// A message of the bus. Invariant: a message with typeId() ==
// messageTypeId<T>() is a TypedMessage<T> (only TypedMessage builds one).
class Message {
public:
  virtual ~Message() = default;
  virtual std::unique_ptr<Message> clone() const = 0;
  std::uint32_t typeId() const noexcept { return typeId_; }

protected:
  explicit Message(std::uint32_t typeId) noexcept : typeId_(typeId) {}
  Message(const Message&) = default;
  Message& operator=(const Message&) = default;

private:
  std::uint32_t typeId_;
};

template <typename T>
class TypedMessage final : public Message {
public:
  explicit TypedMessage(T payload) : Message(messageTypeId<T>()), payload_(std::move(payload)) {}
  TypedMessage(const TypedMessage&) = default;

  std::unique_ptr<Message> clone() const override { return std::make_unique<TypedMessage>(*this); }
  T& payload() noexcept { return payload_; }
  const T& payload() const noexcept { return payload_; }

private:
  T payload_;
};

// A request for a solution at least as good as `bounds`.
template <typename Bounds>
struct Request {
  Bounds bounds;
};

// A value shared by every copy of one message, which only the first of all
// receivers may take. The value is freed when its last holder goes.
template <typename T>
class SelfDestruct {
public:
  explicit SelfDestruct(std::shared_ptr<T> value) : shared_(std::make_shared<Shared>(std::move(value))) {}

  // The value for the first caller over all copies; null for every later one.
  std::shared_ptr<T> take() {
    if (shared_->taken.exchange(true)) return nullptr;
    return std::move(shared_->value);
  }
  bool taken() const noexcept { return shared_->taken.load(); }
  // Makes this copy hold what `other` holds; the value held before loses a
  // holder and is freed when that was its last one.
  void replaceWith(const SelfDestruct& other) { shared_ = other.shared_; }
  // Number of copies holding the same value as this one.
  long holders() const noexcept { return shared_.use_count(); }

private:
  struct Shared {
    explicit Shared(std::shared_ptr<T> v) : value(std::move(v)) {}
    std::atomic<bool> taken{false};
    std::shared_ptr<T> value;
  };

  std::shared_ptr<Shared> shared_;
};

// Folds messages of one type into a pending message of the same type.
class MessageReducer {
public:
  virtual ~MessageReducer() = default;
  virtual std::uint32_t typeId() const noexcept = 0;
  // False when either message is not of the reducer's type; otherwise the
  // result of folding `incoming` into `pending`.
  virtual bool reduce(Message& pending, const Message& incoming) const = 0;
};

template <typename T>
class TypedReducer final : public MessageReducer {
public:
  // Folds the incoming payload into the pending one; true when folded.
  using Merge = std::function<bool(T& pending, const T& incoming)>;

  explicit TypedReducer(Merge merge) : merge_(std::move(merge)) {}

  std::uint32_t typeId() const noexcept override { return messageTypeId<T>(); }
  bool reduce(Message& pending, const Message& incoming) const override {
    if (pending.typeId() != typeId() || incoming.typeId() != typeId()) return false;
    return merge_(static_cast<TypedMessage<T>&>(pending).payload(),
                  static_cast<const TypedMessage<T>&>(incoming).payload());
  }

private:
  Merge merge_;
};

// One client's end of the bus: its pending messages, the types it receives
// and the listeners told of each delivery.
//
// Invariant: pendingCount() equals the number of queued messages.
//
// The count is read at every iteration of every search loop (its own queue
// and the monitors' ones): it keeps a cache line away from the locks, which
// every delivery writes, and from the neighbouring queues.
class alignas(64) ClientQueue {
public:
  ClientQueue() = default;
  ClientQueue(const ClientQueue&) = delete;
  ClientQueue& operator=(const ClientQueue&) = delete;

  // Receive messages of this type id from now on. Each id is kept as it is:
  // two types never share a subscription, whatever their ids.
  void subscribe(std::uint32_t typeId);
  bool subscribed(std::uint32_t typeId) const;
  // Not owned. A listener removed here is not called any more once
  // removeListener returned, even by a delivery already under way.
  void addListener(MessageListener& listener);
  void removeListener(MessageListener& listener);

  // Under the queue's mutex: folds the message into the first pending one
  // that `reducer` (may be null) accepts, else appends a copy. Then, with
  // the mutex released, notifies every listener.
  void deliver(const Message& message, const MessageReducer* reducer);
  // The oldest pending message, or null when none is pending.
  std::unique_ptr<Message> pop();
  std::uint32_t pendingCount() const noexcept { return pending_.load(); }

private:
  mutable std::mutex mutex_;  // guards `queue_` and `subscriptions_`
  std::deque<std::unique_ptr<Message>> queue_;
  alignas(64) std::atomic<std::uint32_t> pending_{0};
  std::vector<std::uint32_t> subscriptions_;  // type ids, few
  // Held while listeners are notified, so that removing one waits for the
  // deliveries calling it; taken after `mutex_` was released, and listeners
  // take only leaf locks.
  alignas(64) std::mutex listenersMutex_;
  std::vector<MessageListener*> listeners_;
};

// Invariants: at most one reducer per type id; members are declared so that
// the reducers go before the client queues when the bus is destroyed.
class MessageBus {
public:
  MessageBus() = default;
  MessageBus(const MessageBus&) = delete;
  MessageBus& operator=(const MessageBus&) = delete;

  // Appends the reducer of a type that has none yet; a second reducer for a
  // type is a programming error (std::logic_error).
  void addReducer(std::unique_ptr<MessageReducer> reducer);
  // The reducer of a type id, or null.
  const MessageReducer* reducerFor(std::uint32_t typeId) const noexcept;
  const std::vector<std::unique_ptr<MessageReducer>>& reducers() const noexcept { return reducers_; }

  // A new client queue, owned by the bus, in registration order.
  ClientQueue& addClient();
  // Deletes every client queue; the reducers stay.
  void removeClients() noexcept { clients_.clear(); }
  // Deletes one client queue; nothing when the bus does not hold it (any
  // more). Only while no message is published.
  void removeClient(const ClientQueue& client) noexcept;
  std::size_t clientCount() const noexcept { return clients_.size(); }

  // Delivers `message` to every client queue but the sender's (null: none is
  // the sender) that is subscribed to its type, in registration order,
  // through the reducer of its type. The caller keeps the message.
  void publish(const ClientQueue* sender, const Message& message);

private:
  std::vector<std::unique_ptr<ClientQueue>> clients_;
  std::vector<std::unique_ptr<MessageReducer>> reducers_;
};

}  // namespace vorlan
