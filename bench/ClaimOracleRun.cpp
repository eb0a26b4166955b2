// The long run of the claims oracle (tests/api/ClaimOracle.h): draws the
// models of a seed range of one family, solves each (1 s, 1 or 4 threads,
// defaults and "ls" 0) and judges every claim against the exact optimum.
//
//   claim_oracle FAMILY FIRST COUNT [JOBS [CASES_DIR]]
//
// FAMILY is wide, small, wide-rows, small-rows, wide-products (integers near
// 2^31.5, 3e9, 2^31 and 2^32 beside small ones), price-chains (a small
// objective term beside multiples of 1e5 to 1e9 through 2 to 4 rows), float, float-edges, float-scaled
// (float-edges over boxes scaled by up to 2^20), lp, fixed-charge (LP files
// of big-M rows) or cancelling-rows (LP equalities whose integer terms cancel
// but for their roundings) (or all: each in turn). JOBS worker processes share the range (seeds
// FIRST + k, k < COUNT, in chunks), so that
// ranges can be split across machines too and the counts added. A worker
// that dies (an assertion of a dependency ends the process) is reported
// with its seed, and the range goes on past it in a new worker. Prints, per
// family: models, solves, claims (OPTIMAL, bounds, INCONSISTENT) and wrong
// claims of each kind, then each failing seed; with CASES_DIR, each failing
// model is written there as FAMILY-SEED.vnm (or .lp) with its exact truth
// and the refuted claims in its opening comment.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "api/ClaimExpressionModels.h"
#include "api/ClaimFloatModels.h"
#include "api/ClaimLpModels.h"
#include "api/ClaimOracle.h"

namespace claim_oracle_run {

// The folder a worker writes its LP files into, one a process.
const std::filesystem::path& lpFolder() {
  static const std::filesystem::path folder = [] {
    const std::filesystem::path f =
        std::filesystem::temp_directory_path() / ("claim-oracle-lp-" + std::to_string(::getpid()));
    std::filesystem::create_directories(f);
    return f;
  }();
  return folder;
}

using vorlan::test::claims::SeedOutcome;
using vorlan::test::claims::Tally;

struct Family {
  const char* name;
  const char* extension;
  SeedOutcome (*check)(std::uint32_t seed);
};

const Family kFamilies[] = {
    {"wide", "vnm",
     [](std::uint32_t seed) {
       return vorlan::test::claims::checkExpressionSeed(seed, vorlan::test::claims::ExpressionModel::Family::Wide);
     }},
    {"small", "vnm",
     [](std::uint32_t seed) {
       return vorlan::test::claims::checkExpressionSeed(seed, vorlan::test::claims::ExpressionModel::Family::Small);
     }},
    {"wide-rows", "vnm",
     [](std::uint32_t seed) {
       return vorlan::test::claims::checkExpressionSeed(seed, vorlan::test::claims::ExpressionModel::Family::WideRows);
     }},
    {"small-rows", "vnm",
     [](std::uint32_t seed) {
       return vorlan::test::claims::checkExpressionSeed(seed, vorlan::test::claims::ExpressionModel::Family::SmallRows);
     }},
    {"wide-products", "vnm",
     [](std::uint32_t seed) {
       return vorlan::test::claims::checkExpressionSeed(seed,
                                                        vorlan::test::claims::ExpressionModel::Family::WideProducts);
     }},
    {"price-chains", "vnm",
     [](std::uint32_t seed) {
       return vorlan::test::claims::checkExpressionSeed(seed,
                                                        vorlan::test::claims::ExpressionModel::Family::PriceChains);
     }},
    {"float", "vnm", [](std::uint32_t seed) { return vorlan::test::claims::checkFloatSeed(seed); }},
    {"float-edges", "vnm", [](std::uint32_t seed) { return vorlan::test::claims::checkFloatSeed(seed, 1, true); }},
    {"float-scaled", "vnm",
     [](std::uint32_t seed) { return vorlan::test::claims::checkFloatSeed(seed, 1, true, true); }},
    {"lp", "lp", [](std::uint32_t seed) { return vorlan::test::claims::checkLpSeed(seed, lpFolder()); }},
    {"fixed-charge", "lp",
     [](std::uint32_t seed) {
       return vorlan::test::claims::checkLpSeed(seed, lpFolder(), 1, vorlan::test::claims::LpFamily::FixedCharge);
     }},
    {"cancelling-rows", "lp",
     [](std::uint32_t seed) {
       return vorlan::test::claims::checkLpSeed(seed, lpFolder(), 1,
                                                vorlan::test::claims::LpFamily::CancellingRows);
     }},
};

// The counts of a tally as one line of numbers, and back.
std::string encode(const Tally& t) {
  std::ostringstream out;
  out << t.models << ' ' << t.skipped << ' ' << t.refused << ' ' << t.solves << ' ' << t.optimal << ' ' << t.bounds << ' '
      << t.inconsistent << ' ' << t.feasibleModels << ' ' << t.falseInconsistent << ' ' << t.falseOptimal << ' '
      << t.boundsPast << ' ' << t.badPoints << ' ' << t.valuesPast << ' ' << t.misread << ' ' << t.errors;
  return out.str();
}

Tally decode(const std::string& line) {
  Tally t;
  std::istringstream in(line);
  in >> t.models >> t.skipped >> t.refused >> t.solves >> t.optimal >> t.bounds >> t.inconsistent >> t.feasibleModels >>
      t.falseInconsistent >> t.falseOptimal >> t.boundsPast >> t.badPoints >> t.valuesPast >> t.misread >> t.errors;
  return t;
}

// A worker: seeds [first, end) of `family`, one record per seed in `log`:
// "S seed" before it, "T counts" after it, "F seed" and the failure text
// (ended by a line "E") when a claim failed.
void work(const Family& family, std::uint32_t first, std::uint32_t end, const std::string& log,
          const std::string& cases) {
  std::FILE* out = std::fopen(log.c_str(), "a");
  if (out == nullptr) std::_Exit(3);
  for (std::uint32_t seed = first; seed < end; ++seed) {
    std::fprintf(out, "S %u\n", seed);
    std::fflush(out);
    const SeedOutcome o = family.check(seed);
    if (!o.failures.empty()) std::fprintf(out, "F %u\n%sE\n", seed, o.failures.c_str());
    if (!o.failures.empty() || vorlan::test::claims::keepEveryModel()) {
      if (!cases.empty()) {
        std::string comment;
        std::istringstream lines(o.failures);
        for (std::string line; std::getline(lines, line);) comment += "//" + line + "\n";
        std::ofstream file(cases + "/" + family.name + "-" + std::to_string(seed) + "." + family.extension);
        file << (family.extension == std::string("lp") ? std::string() : comment) << o.model;
        if (!o.source.empty()) {
          std::ofstream source(cases + "/" + family.name + "-" + std::to_string(seed) + ".c");
          source << o.source;
        }
      }
    }
    std::fprintf(out, "T %s\n", encode(o.tally).c_str());
    std::fflush(out);
  }
  std::fclose(out);
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::temp_directory_path() / ("claim-oracle-lp-" + std::to_string(::getpid())),
                              ignored);
  std::_Exit(0);
}

void runFamily(const Family& family, std::uint32_t first, std::uint32_t count, int jobs, const std::string& cases) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("claim-oracle-" + std::to_string(::getpid()) + "-" + family.name);
  std::filesystem::create_directories(folder);
  // The chunks, handed to workers as they finish.
  const std::uint32_t chunk = std::max<std::uint32_t>(1, std::min<std::uint32_t>(200, count / (4 * jobs) + 1));
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pending;
  for (std::uint32_t s = 0; s < count; s += chunk) pending.push_back({first + s, first + std::min(count, s + chunk)});
  std::reverse(pending.begin(), pending.end());
  std::map<pid_t, std::pair<std::uint32_t, std::uint32_t>> running;
  std::map<pid_t, std::string> logs;
  Tally total;
  std::string failures;
  std::vector<std::uint32_t> deaths;
  int next = 0;
  const auto start = [&](std::pair<std::uint32_t, std::uint32_t> range) {
    const std::string log = (folder / ("worker-" + std::to_string(next++) + ".log")).string();
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) work(family, range.first, range.second, log, cases);
    running[pid] = range;
    logs[pid] = log;
  };
  while (!pending.empty() || !running.empty()) {
    while (!pending.empty() && static_cast<int>(running.size()) < jobs) {
      start(pending.back());
      pending.pop_back();
    }
    int status = 0;
    const pid_t pid = ::wait(&status);
    if (pid < 0) break;
    const auto range = running[pid];
    running.erase(pid);
    // Reads the worker's records.
    std::ifstream in(logs[pid]);
    std::uint32_t last = range.first;
    bool open = false;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("S ", 0) == 0) {
        last = static_cast<std::uint32_t>(std::stoul(line.substr(2)));
        open = true;
      } else if (line.rfind("T ", 0) == 0) {
        total.add(decode(line.substr(2)));
        open = false;
      } else if (line.rfind("F ", 0) == 0) {
        failures += "seed " + line.substr(2) + ":\n";
        for (std::string text; std::getline(in, text) && text != "E";) failures += text + "\n";
      }
    }
    std::filesystem::remove(logs[pid]);
    logs.erase(pid);
    const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!clean) {
      // The worker died at seed `last` (or before its first): counted, and
      // the range goes on past it.
      const std::uint32_t dead = open ? last : range.first;
      deaths.push_back(dead);
      failures += "seed " + std::to_string(dead) + ": the process ended (" +
                  (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                       : "exit " + std::to_string(WEXITSTATUS(status))) +
                  ")\n";
      Tally t;
      t.models = 1;
      t.errors = 1;
      total.add(t);
      if (dead + 1 < range.second) pending.push_back({dead + 1, range.second});
    }
  }
  std::filesystem::remove_all(folder);
  std::printf("%s (seeds %u to %u, %d jobs)\n%s", total.line(family.name).c_str(), first, first + count - 1, jobs,
              failures.c_str());
  std::fflush(stdout);
}

}  // namespace claim_oracle_run

int main(int argc, char** argv) {
  using namespace claim_oracle_run;
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s FAMILY FIRST COUNT [JOBS [CASES_DIR]]\n", argv[0]);
    return 2;
  }
  const std::string name = argv[1];
  const auto first = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
  const auto count = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
  const int jobs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 1;
  const std::string cases = argc > 5 ? argv[5] : "";
  if (!cases.empty()) std::filesystem::create_directories(cases);
  bool found = false;
  for (const Family& family : kFamilies) {
    if (name != "all" && name != family.name) continue;
    found = true;
    runFamily(family, first, count, jobs, cases);
  }
  if (!found) {
    std::fprintf(stderr, "unknown family %s\n", name.c_str());
    return 2;
  }
  return 0;
}
