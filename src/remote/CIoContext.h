// The one I/O context of remote solving: every stream, timer and completion
// handler of every websocket in the process runs on its thread.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <thread>

namespace vorlan {

class CIoContext {
public:
  // Made, and its thread started, on the first call (thread-safe); it lives
  // until the program ends and is never joined.
  static CIoContext& instance();

  boost::asio::io_context& ioContext() noexcept { return ioContext_; }

  CIoContext(const CIoContext&) = delete;
  CIoContext& operator=(const CIoContext&) = delete;

private:
  CIoContext();
  ~CIoContext() = default;

  boost::asio::io_context ioContext_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> workGuard_;
  std::thread thread_;
};

}  // namespace vorlan
