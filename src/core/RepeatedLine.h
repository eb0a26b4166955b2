// Thins out a log line that a loop may write thousands of times a second.
//
// A site whose line can repeat at the rate of a search (once per node, per
// restart, per refused solution) asks the gate before it writes. The first
// occurrence is written at once; later ones are counted, and the first
// occurrence at least one period after the last written line is written
// again with the count of the occurrences it stands for, so that a reader
// sees the line at most once per period and loses nothing of how often it
// came:
//
//   if (auto* os = trace(TraceChannel::Scheduling, 1)) {
//     if (const std::uint64_t n = refusedLine_.admit()) {
//       *os << "Proof rests on ..." << RepeatedLine::suffix(n) << std::endl;
//     }
//   }
//
// Contract: one thread uses a gate; the time source must not go back.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "core/Stopwatch.h"

namespace vorlan {

class RepeatedLine {
public:
  static constexpr std::chrono::milliseconds kDefaultPeriod{1000};

  // Reads `source`, or std::chrono::steady_clock when empty.
  explicit RepeatedLine(std::chrono::nanoseconds period = kDefaultPeriod, TimeSource source = {})
      : period_(period), source_(std::move(source)) {}

  // Counts one occurrence. 0 when the line is not to be written now;
  // otherwise the number of occurrences the line now written stands for:
  // this one and those held back since the last written line.
  std::uint64_t admit();
  // The occurrences held back since the last written line.
  std::uint64_t heldBack() const noexcept { return heldBack_; }

  // " (repeated n times)" for n > 1, empty otherwise.
  static std::string suffix(std::uint64_t n);

private:
  SteadyTimePoint now() const { return source_ ? source_() : std::chrono::steady_clock::now(); }

  std::chrono::nanoseconds period_;
  TimeSource source_;
  bool written_ = false;  // a line was written, at lastWritten_
  SteadyTimePoint lastWritten_{};
  std::uint64_t heldBack_ = 0;
};

}  // namespace vorlan
