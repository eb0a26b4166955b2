// The facade's table of solver options, by their HiGHS names, with the
// values set so far. CLP and CBC have no such table: each run reads the
// values it needs from here and sets the matching CLP or CBC controls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorlan::mipsolver {

enum class OptionId : std::uint8_t {
  PrimalFeasibilityTolerance,
  DualFeasibilityTolerance,
  MipFeasibilityTolerance,
  TimeLimit,
  MipRelGap,
  MipAbsGap,
  ObjectiveBound,
  Solver,
  SimplexStrategy,
  Presolve,
  RunCrossover,
  LogToConsole,
  OutputFlag,
  SimplexIterationLimit,
  Threads,
  MipMaxNodes,
  RandomSeed,
  MipHeuristicEffort,
  MipMaxSeparationRounds,
  MipPscostMinReliable,
  // Accepted and kept, with no CLP or CBC counterpart.
  MipLpSolver,
  MipHeuristicRunFeasibilityJump,
  MipComputeAnalyticalCenter,
  MipComputeObjCliquePartition,
  PresolveSubstitutionMaxFillin,
  PresolveRuleOff,
  Count,
};

enum class OptionType : std::uint8_t { Bool, Int, Double, String };

// Invariant: every stored value has its option's type and lies within its
// range (strings: one of its allowed values).
class MipSolverOptions {
public:
  MipSolverOptions();

  // By name; false when the name is unknown, the type does not fit or the
  // value is out of range, and then nothing changes. An integer is accepted
  // for a double option; a string is converted to the option's type.
  bool setBool(std::string_view name, bool value);
  bool setInt(std::string_view name, std::int64_t value);
  bool setDouble(std::string_view name, double value);
  bool setString(std::string_view name, std::string_view value);

  bool boolValue(OptionId id) const { return values_[index(id)].boolValue; }
  std::int64_t intValue(OptionId id) const { return values_[index(id)].intValue; }
  double doubleValue(OptionId id) const { return values_[index(id)].doubleValue; }
  const std::string& stringValue(OptionId id) const { return values_[index(id)].stringValue; }
  // Whether a caller set the option: options that only tune CBC are applied
  // to it only then.
  bool isSet(OptionId id) const { return values_[index(id)].set; }

private:
  struct Value {
    bool boolValue = false;
    std::int64_t intValue = 0;
    double doubleValue = 0.0;
    std::string stringValue;
    bool set = false;
  };
  static std::size_t index(OptionId id) { return static_cast<std::size_t>(id); }

  std::vector<Value> values_;
};

// The facade's parameter codes as options of the table (see MipSolver.h for
// the codes). Codes not listed change nothing and return true; false means
// an option refused its value (options set before it in the same call stay
// set). Logging codes set "log_to_console" only when no logging callback is
// registered, and "output_flag" always.
bool applyDoubleParameter(MipSolverOptions& options, std::int32_t code, double value);
bool applyIntParameter(MipSolverOptions& options, std::int32_t code, std::int32_t value,
                       bool loggingCallbacks);

}  // namespace vorlan::mipsolver
