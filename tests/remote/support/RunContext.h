// Running a test's own I/O context on the test thread until an expected
// handler has been called, for at most twenty seconds: a bound that only
// catches a handler that never comes (the loopback operations take
// milliseconds, but a loaded machine may hold them up for seconds).
#pragma once

#include <chrono>
#include <functional>

#include <boost/asio/io_context.hpp>

namespace vorlan::remote_test {

// Runs handlers one by one until `done()` holds, the context runs out of
// work, or the time is up; returns `done()`.
inline bool runUntil(boost::asio::io_context& ioContext, const std::function<bool()>& done,
                     std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
  ioContext.restart();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (ioContext.run_one_until(deadline) == 0) {
      break;
    }
  }
  return done();
}

// Runs ready handlers without waiting.
inline void runReady(boost::asio::io_context& ioContext) {
  ioContext.restart();
  ioContext.poll();
}

}  // namespace vorlan::remote_test
