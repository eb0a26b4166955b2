// The long run of the comparison family of the soundness oracle
// (tests/api/SoundnessComparisonModels.h): the models of a range of seeds,
// each checked by the oracle's brute force and against its exact rational
// truth, each failing one printed with its seed, then the counts of claims
// and of wrong claims.
//
//   comparison_soundness [firstSeed [models [nbThreads [ls [timeLimit]]]]]
//
// Defaults: seeds 1 to 10000, one thread, the local search on (ls 1; 0
// solves without it), a time limit of 1 s. The seed of a model is its
// number, so `comparison_soundness S 1 ...` checks the model S again (and
// prints it, failing or not). The
// exit status is 1 when some model failed.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "api/SoundnessComparisonModels.h"
#include "api/SoundnessOracle.h"

namespace comparison_soundness_run {

long long argument(int argc, char** argv, int position, long long fallback) {
  if (position >= argc) return fallback;
  char* end = nullptr;
  const long long value = std::strtoll(argv[position], &end, 10);
  if (*end != '\0' || value < 0) {
    std::fprintf(stderr, "Argument %d must be a non-negative integer: %s\n", position, argv[position]);
    std::exit(2);
  }
  return value;
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The counts, in memory shared with the child processes.
struct Counts {
  std::uint32_t current = 0;  // the seed the child checks
  long long failing = 0, feasible = 0, optimal = 0, inconsistent = 0, points = 0, closed = 0;
  long long falseOptimal = 0, falseInconsistent = 0, invalidBounds = 0, violated = 0, other = 0;
  long long aborted = 0;
};

namespace soundness = vorlan::test::soundness;

void checkSeed(std::uint32_t seed, bool printAlways, const soundness::Settings& settings, Counts& counts) {
  const soundness::ComparisonRun run = soundness::checkComparisonSeed(seed, settings);
  const soundness::Outcome& outcome = run.outcome;
  counts.feasible += run.exact.feasible ? 1 : 0;
  counts.points += run.exact.points;
  counts.optimal += outcome.solveStatus == VN_SOLUTION_STATUS_OPTIMAL ? 1 : 0;
  counts.inconsistent += outcome.solveStatus == VN_SOLUTION_STATUS_INCONSISTENT ? 1 : 0;
  counts.closed +=
      outcome.closeStatus == VN_SOLUTION_STATUS_OPTIMAL || outcome.closeStatus == VN_SOLUTION_STATUS_INCONSISTENT ? 1 : 0;
  if (printAlways && outcome.failures.empty()) std::printf("%s", outcome.text.c_str());
  if (outcome.failures.empty()) return;
  ++counts.failing;
  bool counted = false;
  for (const std::string& f : outcome.failures) {
    if (!contains(f, "exact: ")) continue;
    counted = true;
    if (contains(f, "OPTIMAL ")) {
      ++counts.falseOptimal;
    } else if (contains(f, "INCONSISTENT, yet")) {
      ++counts.falseInconsistent;
    } else if (contains(f, "cuts off the optimum")) {
      ++counts.invalidBounds;
    } else if (contains(f, "is violated")) {
      ++counts.violated;
    } else {
      ++counts.other;
    }
  }
  if (!counted) ++counts.other;
  std::printf("=== seed %u (%d thread%s%s)\n%s", seed, settings.nbThreads, settings.nbThreads == 1 ? "" : "s",
              settings.localSearch ? "" : ", ls 0", outcome.text.c_str());
  for (const std::string& f : outcome.failures) std::printf("  ! %s\n", f.c_str());
  std::fflush(stdout);
}

}  // namespace comparison_soundness_run

using namespace comparison_soundness_run;

int main(int argc, char** argv) {
  const auto first = static_cast<std::uint32_t>(argument(argc, argv, 1, 1));
  const long long models = argument(argc, argv, 2, 10000);
  soundness::Settings settings;
  settings.nbThreads = static_cast<int>(argument(argc, argv, 3, 1));
  settings.localSearch = argument(argc, argv, 4, 1) != 0;
  settings.timeLimit = static_cast<int>(argument(argc, argv, 5, 1));
  std::string folder = (soundness::scratchRoot() / "vorlan-comparisons-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    std::perror("mkdtemp");
    return 2;
  }
  settings.folder = folder;
  void* shared = ::mmap(nullptr, sizeof(Counts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    std::perror("mmap");
    return 2;
  }
  Counts& counts = *new (shared) Counts();

  const auto start = std::chrono::steady_clock::now();
  const std::uint32_t end = first + static_cast<std::uint32_t>(models);
  std::uint32_t next = first;
  while (next < end) {
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0) {
      std::perror("fork");
      return 2;
    }
    if (child == 0) {
      for (std::uint32_t seed = next; seed < end; ++seed) {
        counts.current = seed;
        checkSeed(seed, models == 1, settings, counts);
      }
      std::fflush(stdout);
      std::_Exit(0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) < 0) {
      std::perror("waitpid");
      return 2;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) break;
    const std::uint32_t seed = counts.current;
    ++counts.aborted;
    ++counts.failing;
    std::printf("=== seed %u (%d thread%s%s)\n  ! the process ended during the check (%s %d)\n", seed,
                settings.nbThreads, settings.nbThreads == 1 ? "" : "s", settings.localSearch ? "" : ", ls 0",
                WIFSIGNALED(status) ? "signal" : "exit status", WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
    next = seed + 1;
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("seeds %u..%u, %d thread%s%s: %lld solves (%lld feasible models, %lld points) in %.1f s, %lld failing\n",
              first, end - 1, settings.nbThreads, settings.nbThreads == 1 ? "" : "s",
              settings.localSearch ? "" : ", ls 0", models, counts.feasible, counts.points, seconds, counts.failing);
  std::printf("decided by the close (OPTIMAL or INCONSISTENT before the search): %lld\n", counts.closed);
  std::printf("claims: %lld OPTIMAL, %lld INCONSISTENT; wrong: %lld false OPTIMAL, %lld false INCONSISTENT, %lld "
              "bounds past the optimum, %lld violated points, %lld other; %lld processes ended\n",
              counts.optimal, counts.inconsistent, counts.falseOptimal, counts.falseInconsistent, counts.invalidBounds,
              counts.violated, counts.other, counts.aborted);
  return counts.failing > 0 ? 1 : 0;
}
