// What the routing benches read from a solve's log and how they print
// their figures: whole lines out of the log's pieces, the numbers after a
// line's heading, the end of the branch-cut-price tree's root node, and
// fixed-point and percentage cells ("-" for a figure that is missing).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace vorlan::routing_bench_log {

// The number written after `head` in the line; NaN when `head` is not in it.
inline double numberAfter(const std::string& line, const char* head) {
  const std::size_t at = line.find(head);
  if (at == std::string::npos) return std::numeric_limits<double>::quiet_NaN();
  return std::strtod(line.c_str() + at + std::strlen(head), nullptr);
}

// Appends a piece of the log to `pending` (and writes it to `copy` when
// set), then hands every line it completes to onLine(line) and keeps the
// unfinished rest.
template <class OnLine>
void takeLog(std::string& pending, std::FILE* copy, const char* text, int length, OnLine&& onLine) {
  if (copy != nullptr) std::fwrite(text, 1, static_cast<std::size_t>(length), copy);
  pending.append(text, static_cast<std::size_t>(length));
  std::size_t start = 0;
  for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
    onLine(pending.substr(start, end - start));
  }
  pending.erase(0, start);
}

// The line shows the tree past its root node: a child added, a strong
// branching decision, or the processed node closed.
inline bool rootNodeDone(const std::string& line) {
  const bool child = line.find("BCP solver added node with id = ") != std::string::npos &&
                     line.find("(root node)") == std::string::npos;
  const bool branching = line.find("BCP strong branching selected decision") != std::string::npos;
  const bool closed = line.find("BCP solver's current processed node (with id = ") != std::string::npos;
  return child || branching || closed;
}

inline std::string fixed(double v, int decimals) {
  if (std::isnan(v)) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// over / |base| as a percentage with two decimals.
inline std::string percent(double over, double base) {
  if (std::isnan(over) || std::isnan(base) || base == 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f%%", 100.0 * over / std::fabs(base));
  return text;
}

}  // namespace vorlan::routing_bench_log
