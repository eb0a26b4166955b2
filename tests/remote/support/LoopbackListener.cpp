#include "remote/support/LoopbackListener.h"

#include <exception>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ip/address_v4.hpp>
#include <boost/system/error_code.hpp>

namespace vorlan::remote_test {

LoopbackListener::LoopbackListener(Session session)
    : session_(std::move(session)),
      acceptor_(ioContext_, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)) {
  port_ = acceptor_.local_endpoint().port();
  listenHandle_ = acceptor_.native_handle();
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

LoopbackListener::~LoopbackListener() { stop(); }

std::size_t LoopbackListener::connectionCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

std::vector<std::string> LoopbackListener::sessionErrors() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return errors_;
}

void LoopbackListener::watch(boost::asio::ip::tcp::socket& socket) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int handle = ::dup(socket.native_handle());
  if (handle < 0) {
    return;
  }
  watched_.push_back(handle);
  if (stopping_) {
    ::shutdown(handle, SHUT_RDWR);
  }
}

void LoopbackListener::acceptLoop() {
  for (;;) {
    boost::asio::ip::tcp::socket socket(ioContext_);
    boost::system::error_code error;
    acceptor_.accept(socket, error);
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      return;
    }
    if (error) {
      if (error == boost::asio::error::connection_aborted || error == boost::asio::error::interrupted) {
        continue;
      }
      errors_.push_back("accept: " + error.message());
      return;
    }
    const int handle = ::dup(socket.native_handle());
    if (handle >= 0) {
      watched_.push_back(handle);
    }
    ++connections_;
    sessions_.emplace_back([this, socket = std::move(socket)]() mutable { runSession(std::move(socket)); });
  }
}

void LoopbackListener::runSession(boost::asio::ip::tcp::socket socket) {
  try {
    session_(std::move(socket));
  } catch (const std::exception& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    errors_.emplace_back(error.what());
  }
}

void LoopbackListener::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      return;
    }
    stopping_ = true;
  }
  // Either wakes the blocked accept: the shutdown where the system supports
  // it on a listening socket, the connection everywhere else.
  ::shutdown(listenHandle_, SHUT_RDWR);
  {
    boost::asio::ip::tcp::socket waker(ioContext_);
    boost::system::error_code ignored;
    waker.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), port_), ignored);
    acceptThread_.join();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int handle : watched_) {
      ::shutdown(handle, SHUT_RDWR);
    }
  }
  // The accept thread is gone: nobody adds sessions any more.
  for (std::thread& session : sessions_) {
    session.join();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  for (int handle : watched_) {
    ::close(handle);
  }
  watched_.clear();
  boost::system::error_code ignored;
  acceptor_.close(ignored);
}

}  // namespace vorlan::remote_test
