// Helpers of the api tests that read the log of a solve: the log writer
// that keeps it in a string, a solve that keeps the nonlinear engine's
// trace, and the lines of a log that hold a given part.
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

// Closes and solves `o` on one thread within 60 seconds, the local search
// off and the nonlinear engine's trace at its most detailed, the log kept
// in `log`.
inline void solveWithMinlpTrace(VnOptimizer* o, std::string& log) {
  VnAttributes* p = vn_params(o);
  vn_attrs_set_int(p, "verbosity", 1);
  vn_attrs_set_int(p, "minlpVerbosity", 9);
  vn_attrs_set_int(p, "ls", 0);
  vn_attrs_set_int(p, "nbThreads", 1);
  vn_attrs_set_int(p, "timeLimit", 60);
  vn_set_log_writer(o, appendToLog, &log, 0);
  vn_close(o);
  vn_solve(o);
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
