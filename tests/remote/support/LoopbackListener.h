// A TCP listener on 127.0.0.1 for the network tests: a port chosen by the
// system, one thread per accepted connection running the test's session
// function with blocking socket calls. Stopping (at the latest on
// destruction) wakes every blocked call by shutting the sockets down and
// joins every thread, so a session may wait for its peer without a time-out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace vorlan::remote_test {

class LoopbackListener {
public:
  using Session = std::function<void(boost::asio::ip::tcp::socket socket)>;

  // Listens at once; `session` runs on its own thread for each connection,
  // and an exception it throws ends only that connection (its text is kept).
  explicit LoopbackListener(Session session);
  ~LoopbackListener();

  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  std::uint16_t port() const noexcept { return port_; }
  std::size_t connectionCount() const;
  std::vector<std::string> sessionErrors() const;

  // A socket a session opened itself (a connection onward): stopping shuts it
  // down too.
  void watch(boost::asio::ip::tcp::socket& socket);

  // Stops accepting, shuts every connection down and joins every thread.
  void stop();

  // Sync socket calls of the sessions need a context, never run.
  boost::asio::io_context& ioContext() noexcept { return ioContext_; }

private:
  void acceptLoop();
  void runSession(boost::asio::ip::tcp::socket socket);

  Session session_;
  boost::asio::io_context ioContext_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  int listenHandle_ = -1;

  mutable std::mutex mutex_;
  bool stopping_ = false;
  std::size_t connections_ = 0;
  std::vector<std::string> errors_;
  // Duplicates of the sessions' socket handles: shutting one down wakes the
  // session's blocked call even when the session has closed its own handle.
  std::vector<int> watched_;
  std::vector<std::thread> sessions_;
  std::thread acceptThread_;
};

}  // namespace vorlan::remote_test
