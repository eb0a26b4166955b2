// Reading the presolve trace a close writes to a host's log writer: the
// lines of the "pp" channel, the node count and the per-kind counts printed
// under a heading such as "--- After preprocessing ---".
#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {

// A log writer that appends to the std::string given as its data.
inline void appendToStringLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

// The lines of the presolve trace, without their channel tag.
inline std::vector<std::string> presolveLines(const std::string& text) {
  static const std::string kTag = "<pp...> ";
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(kTag, 0) == 0) lines.push_back(line.substr(kTag.size()));
  }
  return lines;
}

// The log of a close up to the first engine's own preprocessing (the
// mixed-integer, the continuous or the local-search one): the common
// list's part.
inline std::string commonPreprocessingLog(const std::string& log) {
  std::size_t end = log.size();
  for (const char* start : {"Run MINLP preprocessing", "Run NLP preprocessing", "Run LS preprocessing"}) {
    end = std::min(end, log.find(start));
  }
  return log.substr(0, end);
}

inline bool holdsLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The node count of the first "N nodes, M operands" line after `heading`;
// -1 when there is none.
inline long nodesAfter(const std::vector<std::string>& lines, const std::string& heading) {
  auto it = std::find(lines.begin(), lines.end(), heading);
  for (; it != lines.end(); ++it) {
    if (it->find(" nodes, ") != std::string::npos) return std::stol(*it);
  }
  return -1;
}

// The "kind = count" lines after `heading`, up to the next heading.
inline std::map<std::string, long> countsAfter(const std::vector<std::string>& lines, const std::string& heading) {
  std::map<std::string, long> counts;
  bool inside = false;
  for (const std::string& line : lines) {
    if (line.rfind("---", 0) == 0) {
      if (inside) break;
      inside = line == heading;
      continue;
    }
    const std::size_t eq = line.find(" = ");
    if (!inside || eq == std::string::npos) continue;
    const std::string kind = line.substr(0, eq);
    const std::string count = line.substr(eq + 3);
    const auto isKindChar = [](char ch) { return (ch >= 'a' && ch <= 'z') || ch == '_'; };
    const auto isDigit = [](char ch) { return ch >= '0' && ch <= '9'; };
    if (!kind.empty() && !count.empty() && std::all_of(kind.begin(), kind.end(), isKindChar) &&
        std::all_of(count.begin(), count.end(), isDigit)) {
      counts[kind] = std::stol(count);
    }
  }
  return counts;
}

// The action named by each "--- Executing <name> ---" and "--- Skipping
// <name>: not available ---" line (the latter as "skip <name>") between the
// first "--- Before preprocessing ---" after the line `from` (the start of
// the log when empty) and the next "--- After preprocessing ---", leaving
// out the lines of the bound calculator group and its members.
inline std::vector<std::string> announcedActions(const std::string& log, const std::string& from = "") {
  std::vector<std::string> names;
  std::istringstream in(log);
  bool started = from.empty();
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (!started) {
      started = line.find(from) != std::string::npos;
      continue;
    }
    const std::size_t at = line.find("--- ");
    if (at == std::string::npos) continue;
    const std::string text = line.substr(at);
    if (text == "--- Before preprocessing ---") {
      inside = true;
      continue;
    }
    if (!inside) continue;
    if (text == "--- After preprocessing ---") break;
    if (text.rfind("--- Executing BoundsCalculator", 0) == 0) continue;
    static const std::string kExecuting = "--- Executing ";
    static const std::string kSkipping = "--- Skipping ";
    static const std::string kNotAvailable = ": not available ---";
    if (text.rfind(kExecuting, 0) == 0 && text.size() > kExecuting.size() + 4) {
      names.push_back(text.substr(kExecuting.size(), text.size() - kExecuting.size() - 4));
    } else if (text.rfind(kSkipping, 0) == 0 && text.size() > kSkipping.size() + kNotAvailable.size() &&
               text.compare(text.size() - kNotAvailable.size(), kNotAvailable.size(), kNotAvailable) == 0) {
      names.push_back("skip " +
                      text.substr(kSkipping.size(), text.size() - kSkipping.size() - kNotAvailable.size()));
    }
  }
  return names;
}

// A fixture whose optimizers write their log into log_: verbosity 0, the
// given presolve trace level, one thread and a short search.
class PresolveTraceTest : public ApiTest {
protected:
  OptimizerPtr optimizer(int preprocessingVerbosity) {
    OptimizerPtr o = createOptimizer();
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "verbosity", 0);
    vn_attrs_set_int(params, "preprocessingVerbosity", preprocessingVerbosity);
    vn_attrs_set_int(params, "nbThreads", 1);
    vn_attrs_set_int(params, "iterationLimit", 2000);
    vn_set_log_writer(o.get(), appendToStringLog, &log_, 0);
    return o;
  }

  static int intDecision(VnOptimizer* o, int lo, int hi) {
    return vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, lo), vn_create_int_constant(o, hi));
  }

  bool logged(const std::string& line) const { return log_.find(line) != std::string::npos; }

  std::string log_;
};

}  // namespace vorlan::test
