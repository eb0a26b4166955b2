// The message handler through which CLP and CBC log lines reach the console
// and the logging callbacks.
#include <CoinMessageHandler.hpp>

#include "algorithms/mipsolver/RunContext.h"

namespace vorlan::mipsolver {
namespace {

class LogForwarder final : public CoinMessageHandler {
public:
  explicit LogForwarder(RunContext& context) : context_(&context) {}
  LogForwarder(const LogForwarder&) = default;
  LogForwarder& operator=(const LogForwarder&) = delete;

  CoinMessageHandler* clone() const override { return new LogForwarder(*this); }

  int print() override {
    if (context_->logToCallbacks) dispatchLog(*context_, messageBuffer());
    // The library's own printing is the console output.
    if (context_->logToConsole) return CoinMessageHandler::print();
    return 0;
  }

private:
  RunContext* context_;
};

}  // namespace

std::unique_ptr<CoinMessageHandler> makeLogForwarder(RunContext& context, int logLevel) {
  auto handler = std::make_unique<LogForwarder>(context);
  handler->setLogLevel(logLevel);
  return handler;
}

}  // namespace vorlan::mipsolver
