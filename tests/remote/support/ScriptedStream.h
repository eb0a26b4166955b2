// A byte stream whose peer is a script: the test decides how the connect,
// the close and the pings end, pushes the frames the peer sends, and reads
// back what was written. Completions are posted to the given I/O context,
// like a real stream's, never run inside the initiating call.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "remote/CStream.h"

namespace vorlan::test_support {

// Returns once every task queued on `io` before the call has run, and every
// task those queued in turn while running (two rounds): a handler that only
// queues its real work, as the websocket's do, has then finished that work
// too. `io` must be run by another thread.
void settle(boost::asio::io_context& io);

class ScriptedStream final : public CStream, public std::enable_shared_from_this<ScriptedStream> {
public:
  // How an operation the peer answers ends: at once with `error` (success
  // when empty), or never (until closeSocket aborts it).
  struct Outcome {
    bool completes = true;
    boost::system::error_code error;
  };

  struct Write {
    bool fin = false;
    std::string bytes;
  };

  explicit ScriptedStream(boost::asio::io_context& io);

  void setConnectOutcome(Outcome outcome);
  void setCloseOutcome(Outcome outcome);
  void setPingError(boost::system::error_code error);
  void setWriteError(boost::system::error_code error);
  // Answers every successful ping with a pong control frame.
  void setAnswerPings(bool answer);
  void setWriteBufferSize(std::uint64_t size);
  void setRemoteAddress(std::string address);

  // What the peer sends, delivered in order to the pending reads.
  void pushFrame(std::string payload, bool last);
  void pushMessage(std::string payload) { pushFrame(std::move(payload), true); }
  // The next read fails with `error`, and so does every read after it.
  void pushFailure(boost::system::error_code error);
  void pushControl(boost::beast::websocket::frame_type kind);

  std::vector<Write> writes() const;
  std::vector<CUrl> connects() const;
  int pings() const;
  int closes() const;
  int socketCloses() const;
  // Scripted peer items whose handler or callback has returned.
  std::size_t delivered() const;

  // Waits until `condition` (evaluated with the stream's lock held, after
  // each event) holds, at most `limit`; false when it did not.
  bool waitUntil(const std::function<bool(const ScriptedStream&)>& condition, std::chrono::milliseconds limit);

  void asyncConnect(CUrl url, Handler handler) override;
  void asyncAccept(boost::asio::ip::tcp::acceptor& acceptor, Handler handler) override;
  void asyncReadSome(std::string& buffer, ReadHandler handler) override;
  void asyncWriteSome(bool fin, const void* data, std::size_t size, WriteHandler handler) override;
  void asyncPing(Handler handler) override;
  void asyncClose(Handler handler) override;
  std::uint64_t writeBufferSize() const override;
  bool isOpen() const override;
  void closeSocket() override;
  void setControlCallback(ControlCallback callback) override;
  std::string remoteAddress() const override;

private:
  struct Incoming {
    enum class Kind { frame, failure, control } kind = Kind::frame;
    std::string payload;
    bool last = true;
    boost::system::error_code error;
    boost::beast::websocket::frame_type control = boost::beast::websocket::frame_type::ping;
  };

  template <class Task>
  void post(Task task);
  // Hands queued items to the pending read; lock held.
  void pump();
  void finishRead(boost::system::error_code error);
  void markDelivered();

  boost::asio::io_context& io_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Outcome connectOutcome_;
  Outcome closeOutcome_;
  boost::system::error_code pingError_;
  boost::system::error_code writeError_;
  bool answerPings_ = false;
  std::uint64_t writeBufferSize_ = 4096;
  std::string remoteAddress_ = "192.0.2.7";
  bool open_ = false;
  bool socketClosed_ = false;
  std::deque<Incoming> incoming_;
  boost::system::error_code readFailure_;  // sticky once a failure was read
  std::string* readBuffer_ = nullptr;
  ReadHandler readHandler_;
  Handler connectHandler_;
  Handler closeHandler_;
  ControlCallback control_;
  std::vector<Write> writes_;
  std::vector<CUrl> connects_;
  int pings_ = 0;
  int closes_ = 0;
  int socketCloses_ = 0;
  std::size_t delivered_ = 0;
};

}  // namespace vorlan::test_support
