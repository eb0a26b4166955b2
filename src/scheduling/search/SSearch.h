// The base of every search of the scheduling engine.
//
// A search is resumable: each execute() does one bounded step of work on the
// engine model and answers whether the search has more work. It reports to
// its owner only through its status byte, which the owner reads right after
// execute() returns. Everything a search points to (model, generator,
// solution store, bounds) belongs to its scheduling task and is used on that
// task's thread only.
#pragma once

#include <cstdint>
#include <string>

namespace vorlan {
class RandomGenerator;
class SModel;
class SObjectiveValues;
class SSolution;
}  // namespace vorlan

namespace vorlan::scheduling {

class SSearchMaster;

// The construction record of every search.
struct SSearchArgs {
  static constexpr std::uint8_t kLazyPropagation = 0x01;
  static constexpr std::uint8_t kObjectiveCut = 0x02;

  SModel* model = nullptr;
  RandomGenerator* rng = nullptr;
  // The task's best solution; its completeness flag says it holds one.
  SSolution* solutionStore = nullptr;
  // The task's proven objective bounds.
  SObjectiveValues* bounds = nullptr;
  std::uint8_t options = 0;
};

class SSearch {
 public:
  // Status bits. 0x01 to 0x08 persist; 0x10 to 0x80 describe the last run.
  static constexpr std::uint8_t kHasSolution = 0x01;
  static constexpr std::uint8_t kQuiet = 0x02;
  static constexpr std::uint8_t kSolutionElsewhere = 0x04;
  static constexpr std::uint8_t kBoundsElsewhere = 0x08;
  static constexpr std::uint8_t kImprovedSolution = 0x10;
  static constexpr std::uint8_t kImprovedBounds = 0x20;
  static constexpr std::uint8_t kOptimal = 0x40;
  static constexpr std::uint8_t kInfeasible = 0x80;
  static constexpr std::uint8_t kRunBits = 0xF0;

  // Copies the arguments and sets the time origin; a model already in
  // conflict makes the search optimal (a solution is stored; its bounds are
  // closed on it) or infeasible.
  explicit SSearch(const SSearchArgs& args);
  virtual ~SSearch() = default;
  SSearch(const SSearch&) = delete;
  SSearch& operator=(const SSearch&) = delete;

  virtual bool isCanceled() { return false; }
  virtual bool isDelayed() { return false; }
  // One step; true while the search has more work.
  virtual bool run() = 0;
  virtual const char* tag() const = 0;
  virtual std::string describe() const { return {}; }

  // The only way a search is run: the accounting around run(), and the run
  // line at verbosity 3 when the run changed something.
  bool execute();
  // "#<task> [<sec> sec, <tag>  <runs> itr]:"; "?" for the task of a
  // search that no master owns.
  std::string header() const;
  // The header, then the objective values, the bounds, " infeasible" and
  // " optimal" as the status and the forcing flags ask.
  std::string logLine(bool forceObjective, bool forceBounds) const;
  // Moves every bound onto the stored solution's value.
  void closeBounds();
  // Moves every bound onto `values` (bounds only tighten).
  void closeBoundsOn(const SObjectiveValues& values);

  bool hasStatus(std::uint8_t bits) const noexcept { return (status & bits) != 0; }
  void setStatus(std::uint8_t bits) noexcept { status = static_cast<std::uint8_t>(status | bits); }
  void clearStatus(std::uint8_t bits) noexcept { status = static_cast<std::uint8_t>(status & ~bits); }
  bool hasOption(std::uint8_t bits) const noexcept { return (options & bits) != 0; }
  // Sets optimal when a solution is stored, infeasible otherwise: what a
  // proof that the search space is exhausted means.
  void markExhausted() noexcept { setStatus(hasStatus(kHasSolution) ? kOptimal : kInfeasible); }

  SModel* model = nullptr;
  RandomGenerator* rng = nullptr;
  SSolution* solutionStore = nullptr;
  SObjectiveValues* bounds = nullptr;
  SSearchMaster* master = nullptr;
  std::uint8_t options = 0;
  std::uint64_t runCount = 0;
  // During a run the propagation counter at its start; afterwards what the
  // run consumed of it.
  std::uint64_t work = 0;
  std::uint32_t improvements = 0;
  // Microseconds of the steady clock at construction.
  std::uint64_t timeOrigin = 0;
  std::uint8_t status = 0;
  double gain = 0.0;
};

// Microseconds of the steady clock, the time base of every run line.
std::uint64_t searchClockMicros() noexcept;

}  // namespace vorlan::scheduling
