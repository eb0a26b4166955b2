// Captures the trace lines of the "vrp" and "scheduling" channels for the
// lifetime of a test scope.
#pragma once

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "core/TraceContext.h"

namespace vorlan {

// Collects the lines of the "vrp" and "scheduling" channels, tags removed.
class TraceLines : public TraceHandler {
 public:
  TraceLines(int vrpVerbosity, int schedulingVerbosity) : scope_(&context_) {
    context_.channel(TraceChannel::Vrp) = {vrpVerbosity, this};
    context_.channel(TraceChannel::Scheduling) = {schedulingVerbosity, this};
  }
  void write(const char* text, std::int32_t length) override { pending_.append(text, static_cast<size_t>(length)); }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(pending_);
    for (std::string line; std::getline(in, line);) out.push_back(line.size() >= 8 ? line.substr(8) : line);
    return out;
  }
  size_t count(const std::string& line) const {
    const auto all = lines();
    return static_cast<size_t>(std::count(all.begin(), all.end(), line));
  }

 private:
  TraceContext context_;
  ScopedTraceContext scope_;
  std::string pending_;
};

}  // namespace vorlan
