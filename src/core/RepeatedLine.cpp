/*
 * Gates a repeating line by elapsed time and words the count it stands for.
 */
#include "core/RepeatedLine.h"

namespace vorlan {

std::uint64_t RepeatedLine::admit() {
  const SteadyTimePoint t = now();
  if (written_ && t - lastWritten_ < period_) {
    // lastWritten_ stays unchanged here, so steady repeats cannot postpone the next write.
    ++heldBack_;
    return 0;
  }
  written_ = true;
  lastWritten_ = t;
  const std::uint64_t n = heldBack_ + 1;
  heldBack_ = 0;
  return n;
}

std::string RepeatedLine::suffix(std::uint64_t n) {
  if (n <= 1) return std::string();
  return " (repeated " + std::to_string(n) + " times)";
}

}  // namespace vorlan
