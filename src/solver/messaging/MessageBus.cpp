/*
 * Spreads a published message over the subscribed clients' queues, folding it into a pending one
 * where a reducer accepts. The bus looks the reducer up once per publication and passes it to each
 * receiver's delivery, which changes the queue under that queue's own lock and then wakes its
 * listeners; receivers later pop in queue order.
 */
#include "solver/messaging/MessageBus.h"

#include <algorithm>
#include <stdexcept>

#include "solver/tasks/Task.h"

namespace vorlan {

std::uint32_t nextMessageTypeId() noexcept {
  static std::atomic<std::uint32_t> counter{0};
  // fetch_add returns the value before the addition, so the first id is 1 and concurrent callers
  // draw different ones.
  return counter.fetch_add(1) + 1;
}

void ClientQueue::subscribe(std::uint32_t typeId) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (std::find(subscriptions_.begin(), subscriptions_.end(), typeId) == subscriptions_.end()) {
    subscriptions_.push_back(typeId);
  }
}

bool ClientQueue::subscribed(std::uint32_t typeId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::find(subscriptions_.begin(), subscriptions_.end(), typeId) != subscriptions_.end();
}

void ClientQueue::addListener(MessageListener& listener) {
  std::lock_guard<std::mutex> lock(listenersMutex_);
  listeners_.push_back(&listener);
}

void ClientQueue::removeListener(MessageListener& listener) {
  std::lock_guard<std::mutex> lock(listenersMutex_);
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), &listener), listeners_.end());
}

void ClientQueue::deliver(const Message& message, const MessageReducer* reducer) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    bool folded = false;
    if (reducer != nullptr) {
      for (const std::unique_ptr<Message>& pending : queue_) {
        // Tried from the oldest on: with two pending messages and the first refused, the second
        // may still fold, and the count stays 2.
        if (reducer->reduce(*pending, message)) {
          folded = true;
          break;
        }
      }
    }
    if (!folded) {
      queue_.push_back(message.clone());
      pending_.fetch_add(1);
    }
  }
  std::lock_guard<std::mutex> lock(listenersMutex_);
  // Runs after a fold too, since a pending payload may have changed while the count did not. A
  // listener must not add or remove listeners here: the mutex is not recursive.
  for (MessageListener* listener : listeners_) listener->notify();
}

std::unique_ptr<Message> ClientQueue::pop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (queue_.empty()) return nullptr;
  std::unique_ptr<Message> front = std::move(queue_.front());
  queue_.pop_front();
  // Lowered under the lock that guards the queue, so count and queue agree whenever it is free.
  pending_.fetch_sub(1);
  return front;
}

void MessageBus::addReducer(std::unique_ptr<MessageReducer> reducer) {
  if (reducerFor(reducer->typeId()) != nullptr) {
    throw std::logic_error("A message type has one reducer at most.");
  }
  reducers_.push_back(std::move(reducer));
}

const MessageReducer* MessageBus::reducerFor(std::uint32_t typeId) const noexcept {
  for (const std::unique_ptr<MessageReducer>& reducer : reducers_) {
    if (reducer->typeId() == typeId) return reducer.get();
  }
  return nullptr;
}

void MessageBus::removeClient(const ClientQueue& client) noexcept {
  clients_.erase(std::remove_if(clients_.begin(), clients_.end(),
                                [&client](const std::unique_ptr<ClientQueue>& c) { return c.get() == &client; }),
                 clients_.end());
}

// Each queue has its own allocation, so the returned reference survives growth of the list.
ClientQueue& MessageBus::addClient() { return *clients_.emplace_back(std::make_unique<ClientQueue>()); }

void MessageBus::publish(const ClientQueue* sender, const Message& message) {
  const MessageReducer* reducer = reducerFor(message.typeId());
  for (const std::unique_ptr<ClientQueue>& client : clients_) {
    // A null sender equals no stored pointer, so nobody is skipped as the sender.
    if (client.get() == sender || !client->subscribed(message.typeId())) continue;
    client->deliver(message, reducer);
  }
}

}  // namespace vorlan
