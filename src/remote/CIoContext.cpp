#include "remote/CIoContext.h"

namespace vorlan {

CIoContext& CIoContext::instance() {
  // Made once and never destroyed: handlers of connections that are still
  // closing may run while static objects are torn down at exit.
  static CIoContext* const context = new CIoContext();
  return *context;
}

CIoContext::CIoContext() : workGuard_(boost::asio::make_work_guard(ioContext_)) {
  thread_ = std::thread([this] {
    // A handler that throws must not end the loop that every connection of
    // the process depends on: run again, the context allows it without a
    // restart.
    for (;;) {
      try {
        ioContext_.run();
        return;
      } catch (...) {
      }
    }
  });
}

}  // namespace vorlan
