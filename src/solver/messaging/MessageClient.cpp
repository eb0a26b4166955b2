#include "solver/messaging/MessageClient.h"

namespace vorlan {

MessageClient::MessageClient(MessageBus& bus) : bus_(bus), record_(bus.addClient()) {}

MessageClient::~MessageClient() { bus_.removeClient(record_); }

void MessageClient::subscribe(std::uint32_t typeId, Handler handler) {
  if (handlers_.size() <= typeId) handlers_.resize(typeId + 1);
  handlers_[typeId] = std::move(handler);
  record_.subscribe(typeId);
}

void MessageClient::processMessages() {
  // The count is read without the queue's lock: an idle search loop pays no
  // lock here.
  while (record_.pendingCount() != 0) {
    std::unique_ptr<Message> message = record_.pop();
    if (!message) return;
    const std::uint32_t typeId = message->typeId();
    if (typeId >= handlers_.size()) throw std::bad_function_call();
    handlers_[typeId](*message);  // an empty handler throws std::bad_function_call
  }
}

}  // namespace vorlan
