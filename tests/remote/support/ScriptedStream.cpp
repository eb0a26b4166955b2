#include "remote/support/ScriptedStream.h"

#include <future>
#include <utility>

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/websocket/error.hpp>

namespace vorlan::test_support {

void settle(boost::asio::io_context& io) {
  for (int round = 0; round < 2; ++round) {
    std::promise<void> ran;
    std::future<void> done = ran.get_future();
    boost::asio::post(io, [&ran] { ran.set_value(); });
    done.wait();
  }
}

ScriptedStream::ScriptedStream(boost::asio::io_context& io) : io_(io) {}

template <class Task>
void ScriptedStream::post(Task task) {
  boost::asio::post(io_, [self = shared_from_this(), task = std::move(task)]() mutable { task(); });
}

void ScriptedStream::setConnectOutcome(Outcome outcome) {
  std::lock_guard lock(mutex_);
  connectOutcome_ = outcome;
}

void ScriptedStream::setCloseOutcome(Outcome outcome) {
  std::lock_guard lock(mutex_);
  closeOutcome_ = outcome;
}

void ScriptedStream::setPingError(boost::system::error_code error) {
  std::lock_guard lock(mutex_);
  pingError_ = error;
}

void ScriptedStream::setWriteError(boost::system::error_code error) {
  std::lock_guard lock(mutex_);
  writeError_ = error;
}

void ScriptedStream::setAnswerPings(bool answer) {
  std::lock_guard lock(mutex_);
  answerPings_ = answer;
}

void ScriptedStream::setWriteBufferSize(std::uint64_t size) {
  std::lock_guard lock(mutex_);
  writeBufferSize_ = size;
}

void ScriptedStream::setRemoteAddress(std::string address) {
  std::lock_guard lock(mutex_);
  remoteAddress_ = std::move(address);
}

void ScriptedStream::pushFrame(std::string payload, bool last) {
  std::lock_guard lock(mutex_);
  Incoming item;
  item.payload = std::move(payload);
  item.last = last;
  incoming_.push_back(std::move(item));
  pump();
}

void ScriptedStream::pushFailure(boost::system::error_code error) {
  std::lock_guard lock(mutex_);
  Incoming item;
  item.kind = Incoming::Kind::failure;
  item.error = error;
  incoming_.push_back(std::move(item));
  pump();
}

void ScriptedStream::pushControl(boost::beast::websocket::frame_type kind) {
  std::lock_guard lock(mutex_);
  Incoming item;
  item.kind = Incoming::Kind::control;
  item.control = kind;
  incoming_.push_back(std::move(item));
  pump();
}

std::vector<ScriptedStream::Write> ScriptedStream::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

std::vector<CUrl> ScriptedStream::connects() const {
  std::lock_guard lock(mutex_);
  return connects_;
}

int ScriptedStream::pings() const {
  std::lock_guard lock(mutex_);
  return pings_;
}

int ScriptedStream::closes() const {
  std::lock_guard lock(mutex_);
  return closes_;
}

int ScriptedStream::socketCloses() const {
  std::lock_guard lock(mutex_);
  return socketCloses_;
}

std::size_t ScriptedStream::delivered() const {
  std::lock_guard lock(mutex_);
  return delivered_;
}

bool ScriptedStream::waitUntil(const std::function<bool(const ScriptedStream&)>& condition,
                               std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] {
    // The accessors lock: evaluate through the raw fields instead.
    lock.unlock();
    const bool holds = condition(*this);
    lock.lock();
    return holds;
  });
}

void ScriptedStream::markDelivered() {
  std::lock_guard lock(mutex_);
  ++delivered_;
  changed_.notify_all();
}

void ScriptedStream::pump() {
  while (!incoming_.empty()) {
    Incoming& next = incoming_.front();
    if (next.kind == Incoming::Kind::control) {
      ControlCallback callback = control_;
      const auto kind = next.control;
      incoming_.pop_front();
      post([this, callback, kind] {
        if (callback) callback(kind, {});
        markDelivered();
      });
      continue;
    }
    if (readHandler_ == nullptr) return;
    std::string* buffer = readBuffer_;
    ReadHandler handler = std::move(readHandler_);
    readHandler_ = nullptr;
    readBuffer_ = nullptr;
    if (next.kind == Incoming::Kind::failure) {
      readFailure_ = next.error;
      open_ = false;
      const auto error = next.error;
      incoming_.pop_front();
      post([this, handler, error] {
        handler(error, 0, true);
        markDelivered();
      });
      return;
    }
    std::string payload = std::move(next.payload);
    const bool last = next.last;
    incoming_.pop_front();
    post([this, handler, buffer, payload = std::move(payload), last] {
      buffer->append(payload);
      handler({}, payload.size(), last);
      markDelivered();
    });
  }
}

void ScriptedStream::finishRead(boost::system::error_code error) {
  if (readHandler_ == nullptr) return;
  ReadHandler handler = std::move(readHandler_);
  readHandler_ = nullptr;
  readBuffer_ = nullptr;
  post([handler, error] { handler(error, 0, true); });
}

void ScriptedStream::asyncConnect(CUrl url, Handler handler) {
  std::lock_guard lock(mutex_);
  connects_.push_back(std::move(url));
  changed_.notify_all();
  if (!connectOutcome_.completes) {
    connectHandler_ = std::move(handler);
    return;
  }
  const auto error = connectOutcome_.error;
  if (!error) open_ = true;
  post([handler = std::move(handler), error] { handler(error); });
}

void ScriptedStream::asyncAccept(boost::asio::ip::tcp::acceptor&, Handler handler) {
  post([handler = std::move(handler)] { handler(boost::asio::error::operation_not_supported); });
}

void ScriptedStream::asyncReadSome(std::string& buffer, ReadHandler handler) {
  std::lock_guard lock(mutex_);
  if (socketClosed_ || readFailure_) {
    const auto error = socketClosed_ ? boost::system::error_code(boost::asio::error::operation_aborted) : readFailure_;
    post([handler = std::move(handler), error] { handler(error, 0, true); });
    return;
  }
  readBuffer_ = &buffer;
  readHandler_ = std::move(handler);
  pump();
}

void ScriptedStream::asyncWriteSome(bool fin, const void* data, std::size_t size, WriteHandler handler) {
  std::lock_guard lock(mutex_);
  writes_.push_back({fin, std::string(static_cast<const char*>(data), size)});
  changed_.notify_all();
  const auto error = socketClosed_ ? boost::system::error_code(boost::asio::error::bad_descriptor) : writeError_;
  post([handler = std::move(handler), error, size, fin] { handler(error, error ? 0 : size, fin); });
}

void ScriptedStream::asyncPing(Handler handler) {
  std::lock_guard lock(mutex_);
  ++pings_;
  changed_.notify_all();
  const auto error = socketClosed_ ? boost::system::error_code(boost::asio::error::bad_descriptor) : pingError_;
  post([handler = std::move(handler), error] { handler(error); });
  if (!error && answerPings_) {
    ControlCallback callback = control_;
    post([callback] {
      if (callback) callback(boost::beast::websocket::frame_type::pong, {});
    });
  }
}

void ScriptedStream::asyncClose(Handler handler) {
  std::lock_guard lock(mutex_);
  ++closes_;
  changed_.notify_all();
  if (!closeOutcome_.completes) {
    closeHandler_ = std::move(handler);
    return;
  }
  const auto error = closeOutcome_.error;
  open_ = false;
  // The peer's close frame ends the pending read, as it does on a real
  // websocket.
  finishRead(boost::beast::websocket::error::closed);
  post([handler = std::move(handler), error] { handler(error); });
}

std::uint64_t ScriptedStream::writeBufferSize() const {
  std::lock_guard lock(mutex_);
  return writeBufferSize_;
}

bool ScriptedStream::isOpen() const {
  std::lock_guard lock(mutex_);
  return open_;
}

void ScriptedStream::closeSocket() {
  std::lock_guard lock(mutex_);
  ++socketCloses_;
  open_ = false;
  socketClosed_ = true;
  changed_.notify_all();
  const boost::system::error_code aborted = boost::asio::error::operation_aborted;
  finishRead(aborted);
  if (connectHandler_ != nullptr) {
    post([handler = std::move(connectHandler_), aborted] { handler(aborted); });
    connectHandler_ = nullptr;
  }
  if (closeHandler_ != nullptr) {
    post([handler = std::move(closeHandler_), aborted] { handler(aborted); });
    closeHandler_ = nullptr;
  }
}

void ScriptedStream::setControlCallback(ControlCallback callback) {
  std::lock_guard lock(mutex_);
  control_ = std::move(callback);
}

std::string ScriptedStream::remoteAddress() const {
  std::lock_guard lock(mutex_);
  return remoteAddress_;
}

}  // namespace vorlan::test_support
