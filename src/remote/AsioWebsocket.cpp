#include "remote/AsioWebsocket.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string_view>
#include <utility>

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/websocket/error.hpp>

#include "core/ActionProgress.h"
#include "core/Errors.h"
#include "remote/CIoContext.h"
#include "remote/CloudErrc.h"

namespace vorlan {

// Everything the I/O thread touches lives here, shared by the websocket and
// by each pending handler, so that a handler that runs after the websocket
// was destroyed still finds its stream, buffer and timers.
//
// The mutex guards every field. Public operations hold it from start to end
// and release it only inside their condition-variable waits; handlers take
// it for their short bodies. Stream operations and timers are driven only
// from the I/O thread.
struct CAsioWebsocket::State : std::enable_shared_from_this<State> {
  using Lock = std::unique_lock<std::mutex>;

  State(CIoContext& ioContext, std::shared_ptr<CStream> byteStream)
      : io(&ioContext),
        stream(std::move(byteStream)),
        idleTimer(ioContext.ioContext()),
        responseTimer(ioContext.ioContext()) {}

  boost::asio::io_context& context() const { return io->ioContext(); }

  template <class Task>
  void post(Task task) {
    boost::asio::post(context(), std::move(task));
  }

  // A stream handler that runs the member on the I/O thread in a task of
  // its own: a stream that calls a handler before its initiating call has
  // returned cannot deadlock on the mutex, and the last reference to the
  // state is never dropped inside one of the stream's own frames.
  template <class Member>
  auto deferred(Member member) {
    return [self = shared_from_this(), member](auto... args) {
      self->post([self, member, args...] { ((*self).*member)(args...); });
    };
  }

  // The first failure wins and is never cleared. Every wait is woken: each
  // one also ends on a stored failure.
  void store(const boost::system::error_code& code) {
    if (!error) {
      error = code;
      failed = true;
    }
    connected.notify_all();
    arrived.notify_all();
    written.notify_all();
    closed.notify_all();
  }

  void raiseStored() const {
    if (!error) return;
    // The peer closed the TCP connection, with or without the TLS closing
    // alert.
    if (error == boost::asio::error::eof || error == boost::asio::ssl::error::stream_truncated) {
      throw CloudError("Connection to the remote endpoint lost.");
    }
    throw CloudError(error.message());
  }

  // -- timers (I/O thread). A generation number tells a stale expiry (one
  // already queued when the timer was cancelled or re-armed) from a live one.

  void armResponse() {
    responseTimer.expires_after(std::chrono::seconds(std::max<std::int64_t>(timeoutSeconds.load(), 0)));
    const std::uint64_t generation = ++responseGeneration;
    responseTimer.async_wait([weak = weak_from_this(), generation](const boost::system::error_code& code) {
      if (code) return;
      if (auto self = weak.lock()) self->onResponseExpired(generation);
    });
  }

  void cancelResponse() {
    ++responseGeneration;
    responseTimer.cancel();
  }

  void armIdle() {
    idleTimer.expires_after(std::chrono::seconds(std::max<std::int64_t>(pingIntervalSeconds.load(), 0)));
    const std::uint64_t generation = ++idleGeneration;
    idleTimer.async_wait([weak = weak_from_this(), generation](const boost::system::error_code& code) {
      if (code) return;
      if (auto self = weak.lock()) self->onIdleExpired(generation);
    });
  }

  void cancelIdle() {
    ++idleGeneration;
    idleTimer.cancel();
  }

  void cancelTimers() {
    cancelIdle();
    cancelResponse();
    awaitingPong = false;
  }

  // -- connect

  void startConnect(CUrl url) {
    Lock lock(mutex);
    if (released) return;
    armResponse();
    stream->asyncConnect(std::move(url), deferred(&State::onConnected));
  }

  void onConnected(boost::system::error_code code) {
    Lock lock(mutex);
    connectDone = true;
    connected.notify_all();
    if (released) return;
    if (code) {
      cancelTimers();
      store(code);
      connectOutcome = error;
      return;
    }
    if (error) {
      // The attempt timed out while the stream was finishing it.
      cancelTimers();
      stream->closeSocket();
      connectOutcome = error;
      return;
    }
    connectOutcome = {};
    startRead();
  }

  // -- read cycle

  void startRead() {
    readBuffer = std::string();
    stream->asyncReadSome(readBuffer, deferred(&State::onRead));
    cancelResponse();
    armIdle();
  }

  void onRead(boost::system::error_code code, std::size_t /*bytes*/, bool messageDone) {
    Lock lock(mutex);
    if (released) return;
    if (code) {
      if (closing) {
        // The close handshake ends the pending read; close reports its own
        // outcome.
        arrived.notify_all();
        return;
      }
      cancelTimers();
      store(code);
      return;
    }
    if (!closing) {
      cancelResponse();
      cancelIdle();
    }
    if (messageDone) {
      received.push_back(std::move(readBuffer));
      readBuffer = std::string();
      arrived.notify_all();
      if (!closing) startRead();
      return;
    }
    if (closing) return;
    stream->asyncReadSome(readBuffer, deferred(&State::onRead));
    cancelResponse();
    armIdle();
  }

  // -- keep-alive

  void onIdleExpired(std::uint64_t generation) {
    Lock lock(mutex);
    if (generation != idleGeneration || released || closing || failed) return;
    // The wait for the pong runs from the start of the ping, so that a ping
    // stuck behind a write that never completes still ends the connection.
    awaitingPong = true;
    armResponse();
    stream->asyncPing(deferred(&State::onPinged));
  }

  void onPinged(boost::system::error_code code) {
    Lock lock(mutex);
    if (!code || released || closing) return;
    cancelTimers();
    store(code);
    stream->closeSocket();
  }

  void onControl(boost::beast::websocket::frame_type kind) {
    Lock lock(mutex);
    if (kind != boost::beast::websocket::frame_type::pong) return;
    if (released || closing || failed || !awaitingPong) return;
    awaitingPong = false;
    cancelResponse();
    armIdle();
  }

  void onResponseExpired(std::uint64_t generation) {
    Lock lock(mutex);
    if (generation != responseGeneration || released) return;
    cancelIdle();
    arrived.notify_all();
    store(makeErrorCode(CloudErrc::connectionTimeout));
    stream->closeSocket();
  }

  // -- write

  void startWrite(bool fin, const char* data, std::size_t size) {
    stream->asyncWriteSome(fin, data, size, deferred(&State::onWritten));
  }

  void onWritten(boost::system::error_code code, std::size_t /*bytes*/, bool /*fin*/) {
    Lock lock(mutex);
    writeDone = true;
    written.notify_all();
    if (code && !released) store(code);
  }

  // -- close

  void startClose() {
    Lock lock(mutex);
    cancelTimers();
    if (released) return;
    // A service that never answers the close frame must not block the
    // caller for ever: the close is bounded like the connection attempt.
    armResponse();
    stream->asyncClose(deferred(&State::onClosed));
  }

  void onClosed(boost::system::error_code code) {
    Lock lock(mutex);
    closeDone = true;
    closed.notify_all();
    cancelResponse();
    if (code && !released) store(code);
  }

  void closeDown() {
    Lock lock(mutex);
    cancelTimers();
    stream->closeSocket();
  }

  CIoContext* io;
  // Held by connect, send and close for their whole run, waits included:
  // the condition-variable waits release `mutex`, and a second sender must
  // not slip its frames between those of a message that is going out.
  std::mutex callMutex;
  mutable std::mutex mutex;
  std::condition_variable connected;  // the connect attempt completed
  std::condition_variable arrived;    // a message was queued, a read failed, or the response timer expired
  std::condition_variable written;    // a frame write completed
  std::condition_variable closed;     // the close completed
  boost::system::error_code error;
  // The failure stored when the connect handler ran: what connect reports,
  // so that a peer that closes right after the upgrade fails the next
  // operation, not a connect that succeeded.
  boost::system::error_code connectOutcome;
  std::atomic<bool> failed{false};  // error is set; read without the mutex by isOpen
  std::deque<std::string> received;
  std::string readBuffer;
  std::shared_ptr<CStream> stream;
  std::atomic<std::int64_t> timeoutSeconds{kDefaultTimeoutSeconds};
  std::atomic<std::int64_t> pingIntervalSeconds{kDefaultPingIntervalSeconds};
  boost::asio::steady_timer idleTimer;
  boost::asio::steady_timer responseTimer;
  std::uint64_t idleGeneration = 0;
  std::uint64_t responseGeneration = 0;
  bool awaitingPong = false;
  bool connectStarted = false;
  bool connectDone = false;
  bool writeDone = false;
  bool closeDone = false;
  bool closing = false;
  bool closedCleanly = false;
  bool released = false;  // the websocket is gone; handlers only finish
};

CAsioWebsocket::CAsioWebsocket(CIoContext& io, std::shared_ptr<CStream> stream)
    : state_(std::make_shared<State>(io, std::move(stream))) {
  // The stream may report control frames from inside a call that holds the
  // mutex: handle them in a task of their own.
  state_->stream->setControlCallback(
      [weak = std::weak_ptr<State>(state_)](boost::beast::websocket::frame_type kind, std::string_view) {
        if (auto self = weak.lock()) {
          self->post([weak, kind] {
            if (auto live = weak.lock()) live->onControl(kind);
          });
        }
      });
}

CAsioWebsocket::~CAsioWebsocket() {
  try {
    close();
  } catch (...) {
    // Destruction must not fail; the failure was the connection's.
  }
  {
    State::Lock lock(state_->mutex);
    state_->released = true;
  }
  std::shared_ptr<State> state = std::move(state_);
  try {
    state->post([state] { state->closeDown(); });
  } catch (...) {
    // Out of memory while queueing: close the socket from here.
    state->stream->closeSocket();
  }
}

std::string CAsioWebsocket::description() const { return {}; }

std::int32_t CAsioWebsocket::timeout() const { return static_cast<std::int32_t>(state_->timeoutSeconds.load()); }

void CAsioWebsocket::setTimeout(std::int32_t timeout) { state_->timeoutSeconds = timeout; }

std::int64_t CAsioWebsocket::pingInterval() const { return state_->pingIntervalSeconds.load(); }

void CAsioWebsocket::setPingInterval(std::int64_t seconds) { state_->pingIntervalSeconds = seconds; }

void CAsioWebsocket::connect(const RemoteAddress& endpoint) {
  CUrl url;
  try {
    url = CUrl(endpoint.text);
  } catch (const std::exception& invalid) {
    throw CloudError(invalid.what());
  }
  State& s = *state_;
  std::lock_guard call(s.callMutex);
  State::Lock lock(s.mutex);
  s.raiseStored();
  s.connectStarted = true;
  s.connectDone = false;
  s.post([self = state_, url = std::move(url)]() mutable { self->startConnect(std::move(url)); });
  // A time-out ends the wait at once: the stream may still be resolving, and
  // its handler keeps the state alive until it has run.
  s.connected.wait(lock,
                   [&] { return s.connectDone || s.error == makeErrorCode(CloudErrc::connectionTimeout); });
  if (s.error == boost::asio::error::operation_aborted) s.error = boost::asio::error::connection_refused;
  if (!s.connectDone || s.connectOutcome) s.raiseStored();
}

bool CAsioWebsocket::isOpen() const { return !state_->failed && state_->stream->isOpen(); }

void CAsioWebsocket::close() {
  State& s = *state_;
  std::lock_guard call(s.callMutex);
  State::Lock lock(s.mutex);
  if (!s.connectStarted || s.closedCleanly) return;
  s.raiseStored();
  s.closing = true;
  s.closeDone = false;
  s.post([self = state_] { self->startClose(); });
  s.closed.wait(lock, [&] { return s.closeDone || s.error; });
  s.raiseStored();
  s.closedCleanly = true;
  // From now on every blocking operation raises.
  s.store(boost::beast::websocket::error::closed);
}

void CAsioWebsocket::send(std::string message, ActionProgress* progress) {
  State& s = *state_;
  std::lock_guard call(s.callMutex);
  State::Lock lock(s.mutex);
  s.raiseStored();
  const std::uint64_t frameSize = s.stream->writeBufferSize();
  const std::uint64_t size = message.size();
  // An empty message still goes out, as one empty final frame.
  const std::uint64_t frames = (frameSize == 0 || size == 0) ? 1 : (size + frameSize - 1) / frameSize;
  if (progress != nullptr) progress->total += frames;
  for (std::uint64_t i = 0; i < frames; ++i) {
    const std::uint64_t offset = frameSize == 0 ? 0 : i * frameSize;
    const std::size_t length = static_cast<std::size_t>(frameSize == 0 ? size : std::min(frameSize, size - offset));
    const bool fin = i + 1 == frames;
    s.writeDone = false;
    s.post([self = state_, data = message.data() + offset, length, fin] { self->startWrite(fin, data, length); });
    // The frame's bytes belong to `message`: wait for the handler itself.
    s.written.wait(lock, [&] { return s.writeDone; });
    s.raiseStored();
    if (progress != nullptr) {
      try {
        progress->stepDone();
      } catch (...) {
        // The message stops half-way: the connection cannot carry another
        // one, so it fails here rather than mixing the next message in.
        if (!s.error) {
          s.store(boost::asio::error::operation_aborted);
          s.post([self = state_] { self->closeDown(); });
        }
        throw;
      }
    }
  }
}

std::string CAsioWebsocket::receive() {
  State& s = *state_;
  State::Lock lock(s.mutex);
  s.raiseStored();
  s.arrived.wait(lock, [&] { return !s.received.empty() || s.error; });
  // A failure is reported even while earlier messages are still queued.
  s.raiseStored();
  std::string message = std::move(s.received.front());
  s.received.pop_front();
  return message;
}

std::string CAsioWebsocket::remoteAddress() const { return state_->stream->remoteAddress(); }

}  // namespace vorlan
