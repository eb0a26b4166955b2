// Helpers of the api tests that read the log of a solve: the log writer
// that keeps it in a string, and the lines of it that hold a given part.
#pragma once

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "vorlan/vorlan.h"

namespace vorlan::test::solve_log_lines {

// A log writer appending to the std::string `data` points to.
inline void appendToLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

// The lines of `log` that hold `part`, in order.
inline std::vector<std::string> linesWith(const std::string& log, const std::string& part) {
  std::vector<std::string> found;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.find(part) != std::string::npos) found.push_back(line);
  }
  return found;
}

}  // namespace vorlan::test::solve_log_lines
