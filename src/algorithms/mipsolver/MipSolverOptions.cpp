/*
 * Checks and stores solver settings against one static table that holds the type, limits and
 * default of every option. The constructor fills a slot per option from that table, and the
 * setters look an option up by name, check the new value and only then write the slot and mark it
 * as set. Text values are parsed first and then go through the typed setters, so both routes meet
 * the same limits. The two apply functions translate numeric parameter codes into those named
 * settings. False means a value was refused and the option keeps what it had.
 */
#include "algorithms/mipsolver/MipSolverOptions.h"

#include <array>
#include <charconv>
#include <cmath>
#include <span>
#include <limits>

#include "algorithms/mipsolver/MipSolver.h"
#include "core/NumericConstants.h"

namespace vorlan::mipsolver {
namespace {

using numeric_constants::kInf;
// Held as 64 bits for the Int options; as a table bound it converts to double without rounding.
constexpr std::int64_t kIntMax = std::numeric_limits<std::int32_t>::max();
// CBC gives every worker thread its own copy of the search: beyond this many
// the copies only cost memory (and a huge count exhausts it).
constexpr std::int64_t kMaxThreads = 1024;

// One option: its name, type, range or allowed values, and default.
struct OptionEntry {
  OptionId id;
  std::string_view name;
  OptionType type;
  // Both ends are inclusive. Only setInt and setDouble read them, so the values in Bool and String
  // rows have no effect.
  double minimum;  // Int and Double
  double maximum;
  std::span<const std::string_view> allowed;  // String
  // One number serves three types: the constructor derives the bool, integer and double forms from
  // it.
  double defaultNumber;                       // Bool (0/1), Int, Double
  std::string_view defaultString;
};

constexpr std::span<const std::string_view> kNoStrings{};
constexpr std::string_view kSolverValues[] = {"choose", "simplex", "ipm", "ipx", "hipo", "pdlp"};
constexpr std::string_view kOffChooseOn[] = {"off", "choose", "on"};
// Unlike kSolverValues this lacks "pdlp", so that text is accepted for "solver" but refused for
// "mip_lp_solver".
constexpr std::string_view kMipLpSolverValues[] = {"choose", "simplex", "ipm", "ipx", "hipo"};

// Defaults are those of the HiGHS options of the same names; every option is
// listed in OptionId order.
const std::array<OptionEntry, static_cast<std::size_t>(OptionId::Count)> kOptions{{
    {OptionId::PrimalFeasibilityTolerance,
     "primal_feasibility_tolerance",
     OptionType::Double,
     1e-10,
     kInf,
     kNoStrings,
     1e-7,
     {}},
    {OptionId::DualFeasibilityTolerance,
     "dual_feasibility_tolerance",
     OptionType::Double,
     1e-10,
     kInf,
     kNoStrings,
     1e-7,
     {}},
    {OptionId::MipFeasibilityTolerance,
     "mip_feasibility_tolerance",
     OptionType::Double,
     1e-10,
     kInf,
     kNoStrings,
     1e-6,
     {}},
    {OptionId::TimeLimit, "time_limit", OptionType::Double, 0.0, kInf, kNoStrings, kInf, {}},
    {OptionId::MipRelGap, "mip_rel_gap", OptionType::Double, 0.0, kInf, kNoStrings, 1e-4, {}},
    {OptionId::MipAbsGap, "mip_abs_gap", OptionType::Double, 0.0, kInf, kNoStrings, 1e-6, {}},
    {OptionId::ObjectiveBound, "objective_bound", OptionType::Double, -kInf, kInf, kNoStrings, kInf, {}},
    {OptionId::Solver, "solver", OptionType::String, 0, 0, kSolverValues, 0, "choose"},
    {OptionId::SimplexStrategy, "simplex_strategy", OptionType::Int, 0, 4, kNoStrings, 1, {}},
    {OptionId::Presolve, "presolve", OptionType::String, 0, 0, kOffChooseOn, 0, "choose"},
    {OptionId::RunCrossover, "run_crossover", OptionType::String, 0, 0, kOffChooseOn, 0, "on"},
    {OptionId::LogToConsole, "log_to_console", OptionType::Bool, 0, 1, kNoStrings, 1, {}},
    {OptionId::OutputFlag, "output_flag", OptionType::Bool, 0, 1, kNoStrings, 1, {}},
    {OptionId::SimplexIterationLimit,
     "simplex_iteration_limit",
     OptionType::Int,
     0,
     kIntMax,
     kNoStrings,
     kIntMax,
     {}},
    {OptionId::Threads, "threads", OptionType::Int, 0, kMaxThreads, kNoStrings, 0, {}},
    {OptionId::MipMaxNodes, "mip_max_nodes", OptionType::Int, 0, kIntMax, kNoStrings, kIntMax, {}},
    {OptionId::RandomSeed, "random_seed", OptionType::Int, 0, kIntMax, kNoStrings, 0, {}},
    {OptionId::MipHeuristicEffort,
     "mip_heuristic_effort",
     OptionType::Double,
     0.0,
     1.0,
     kNoStrings,
     0.05,
     {}},
    {OptionId::MipMaxSeparationRounds,
     "mip_max_separation_rounds",
     OptionType::Int,
     0,
     kIntMax,
     kNoStrings,
     0,
     {}},
    {OptionId::MipPscostMinReliable,
     "mip_pscost_minreliable",
     OptionType::Int,
     0,
     kIntMax,
     kNoStrings,
     8,
     {}},
    {OptionId::MipLpSolver, "mip_lp_solver", OptionType::String, 0, 0, kMipLpSolverValues, 0, "choose"},
    {OptionId::MipHeuristicRunFeasibilityJump,
     "mip_heuristic_run_feasibility_jump",
     OptionType::Bool,
     0,
     1,
     kNoStrings,
     1,
     {}},
    {OptionId::MipComputeAnalyticalCenter,
     "mip_compute_analytical_center",
     OptionType::Bool,
     0,
     1,
     kNoStrings,
     0,
     {}},
    {OptionId::MipComputeObjCliquePartition,
     "mip_compute_obj_clq_partition",
     OptionType::Bool,
     0,
     1,
     kNoStrings,
     1,
     {}},
    {OptionId::PresolveSubstitutionMaxFillin,
     "presolve_substitution_maxfillin",
     OptionType::Int,
     0,
     kIntMax,
     kNoStrings,
     10,
     {}},
    {OptionId::PresolveRuleOff, "presolve_rule_off", OptionType::Int, 0, kIntMax, kNoStrings, 0, {}},
}};

// Linear scan with an exact, case-sensitive match. The pointer refers into the static table, so
// callers may keep it but must test for null, which means an unknown name.
const OptionEntry* findOption(std::string_view name) {
  for (const OptionEntry& entry : kOptions) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// Only the listed spellings count, so "yes" or "tRUE" fails. On failure the output is left
// untouched.
bool parseBool(std::string_view text, bool& value) {
  for (std::string_view t : {"true", "True", "TRUE", "on", "1"}) {
    if (text == t) {
      value = true;
      return true;
    }
  }
  for (std::string_view f : {"false", "False", "FALSE", "off", "0"}) {
    if (text == f) {
      value = false;
      return true;
    }
  }
  return false;
}

bool parseInt(std::string_view text, std::int64_t& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character it can't use, so the end check is what refuses "12abc"
  // or "2.5". A number too large for 64 bits is reported through ec, and leading spaces or a plus
  // sign also fail.
  return ec == std::errc() && ptr == end && !text.empty();
}

bool parseDouble(std::string_view text, double& value) {
  // from_chars takes no leading plus sign, so "+inf" has to be recognised before it is called.
  if (text == "inf" || text == "+inf" || text == "Inf" || text == "+Inf") {
    value = kInf;
    return true;
  }
  if (text == "-inf" || text == "-Inf") {
    value = -kInf;
    return true;
  }
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars accepts "nan" as a valid number, hence the extra test.
  return ec == std::errc() && ptr == end && !text.empty() && !std::isnan(value);
}

}  // namespace

// Slots are addressed by option id, so the ids must stay below the table size.
MipSolverOptions::MipSolverOptions() : values_(kOptions.size()) {
  for (const OptionEntry& entry : kOptions) {
    Value& v = values_[index(entry.id)];
    v.boolValue = entry.defaultNumber != 0.0;
    // Casting an infinite double to an integer is undefined behaviour, so a non-finite default
    // becomes 0 here. A fractional one is truncated: 0.05 gives integer 0, while its bool form is
    // true.
    v.intValue = static_cast<std::int64_t>(std::isfinite(entry.defaultNumber) ? entry.defaultNumber : 0.0);
    v.doubleValue = entry.defaultNumber;
    v.stringValue = std::string(entry.defaultString);
  }
}

bool MipSolverOptions::setBool(std::string_view name, bool value) {
  const OptionEntry* entry = findOption(name);
  if (entry == nullptr || entry->type != OptionType::Bool) return false;
  Value& v = values_[index(entry->id)];
  v.boolValue = value;
  // Set even when the new value equals the default, so the flag records that a setter succeeded,
  // not that the value differs.
  v.set = true;
  return true;
}

bool MipSolverOptions::setInt(std::string_view name, std::int64_t value) {
  const OptionEntry* entry = findOption(name);
  if (entry == nullptr) return false;
  // Whole numbers are welcome for Double options: 60 for "time_limit" is stored as 60.0 after
  // setDouble checks the range. Bool options get no such conversion, so 1 for "output_flag" is
  // refused here.
  if (entry->type == OptionType::Double) return setDouble(name, static_cast<double>(value));
  if (entry->type != OptionType::Int) return false;
  // The limits are doubles. Rounding a huge 64-bit value can't bring it into range, because the
  // largest Int limit is far below where doubles lose whole numbers. The original integer is what
  // gets stored.
  const auto number = static_cast<double>(value);
  if (number < entry->minimum || number > entry->maximum) return false;
  Value& v = values_[index(entry->id)];
  v.intValue = value;
  v.set = true;
  return true;
}

bool MipSolverOptions::setDouble(std::string_view name, double value) {
  const OptionEntry* entry = findOption(name);
  if (entry == nullptr || entry->type != OptionType::Double) return false;
  // NaN compares false with both limits and would pass the range test without its own check.
  if (std::isnan(value) || value < entry->minimum || value > entry->maximum) return false;
  Value& v = values_[index(entry->id)];
  v.doubleValue = value;
  v.set = true;
  return true;
}

// Accepts text for an option of any type. For example "threads" with "8" is parsed to 8 and handed
// to setInt, while "2000" parses but fails the range check there.
bool MipSolverOptions::setString(std::string_view name, std::string_view value) {
  const OptionEntry* entry = findOption(name);
  if (entry == nullptr) return false;
  switch (entry->type) {
    case OptionType::Bool: {
      bool b = false;
      return parseBool(value, b) && setBool(name, b);
    }
    case OptionType::Int: {
      std::int64_t i = 0;
      return parseInt(value, i) && setInt(name, i);
    }
    case OptionType::Double: {
      double d = 0.0;
      return parseDouble(value, d) && setDouble(name, d);
    }
    // Leaves the switch for the list check below; the other types have already returned.
    case OptionType::String:
      break;
  }
  for (std::string_view allowed : entry->allowed) {
    if (allowed == value) {
      Value& v = values_[index(entry->id)];
      v.stringValue = std::string(value);
      v.set = true;
      return true;
    }
  }
  return false;
}

// An unknown code returns true and changes nothing, so callers can't tell an ignored parameter
// from an applied one. False means the option refused the value, such as a tolerance of 0, which
// is below the 1e-10 minimum.
bool applyDoubleParameter(MipSolverOptions& options, std::int32_t code, double value) {
  switch (code) {
    case kParamPrimalFeasibilityTolerance:
      return options.setDouble("primal_feasibility_tolerance", value);
    case kParamDualFeasibilityTolerance:
      return options.setDouble("dual_feasibility_tolerance", value);
    case kParamIntegralityTolerance:
      return options.setDouble("mip_feasibility_tolerance", value);
    case kParamTimeLimit:
      return options.setDouble("time_limit", value);
    case kParamRelativeGap:
      // A value of 5 is stored as 0.05. A negative percentage stays negative and is refused by the
      // minimum of 0.
      return options.setDouble("mip_rel_gap", value / 100.0);  // callers give a percentage
    case kParamAbsoluteGap:
      return options.setDouble("mip_abs_gap", value);
    case kParamObjectiveBound:
      return options.setDouble("objective_bound", value);
    default:
      return true;
  }
}

namespace {

// Values 1 and 2 both select simplex and differ only in the strategy number. The other cases leave
// "simplex_strategy" as earlier calls set it, and an unlisted value such as -1 changes nothing and
// still returns true.
bool applyAlgorithm(MipSolverOptions& options, std::int32_t value) {
  switch (value) {
    case 0:
      return options.setString("solver", "choose");
    case 1:
      return options.setString("solver", "simplex") && options.setInt("simplex_strategy", 4);  // primal
    case 2:
      return options.setString("solver", "simplex") && options.setInt("simplex_strategy", 1);  // dual
    case 3:
      return options.setString("solver", "ipx");
    case 4:
      return options.setString("solver", "hipo");
    default:
      return true;
  }
}

}  // namespace

bool applyIntParameter(MipSolverOptions& options, std::int32_t code, std::int32_t value,
                       bool loggingCallbacks) {
  switch (code) {
    case kParamAlgorithm:
      return applyAlgorithm(options, value);
    case kParamPresolve:
      // Negative values count as off, and "choose" can't be reached through this code.
      return options.setString("presolve", value > 0 ? "on" : "off");
    // Both codes write the same two options, so the later call wins. With callbacks and value 1,
    // console logging is off but "output_flag" stays on; with value 0 both are off.
    case kParamLogging:
    case kParamLogging2:
      // With a logging callback the log goes to the callbacks only.
      return options.setBool("log_to_console", loggingCallbacks ? false : value > 0) &&
             options.setBool("output_flag", value > 0);
    case kParamIterationLimit:
      return options.setInt("simplex_iteration_limit", value);
    case kParamThreads:
      // 0 to 1024 is accepted; 1025 or -1 returns false and keeps the earlier count.
      return options.setInt("threads", value);
    case kParamNodeLimit:
      return options.setInt("mip_max_nodes", value);
    case kParamRandomSeed:
      return options.setInt("random_seed", value);
    // The 0.05 repeats the default in the option table, so the two must be changed together.
    case kParamHeuristics:
      // An on/off switch: any positive value gives the default effort.
      return options.setDouble("mip_heuristic_effort", value > 0 ? 0.05 : 0.0);
    case kParamCrossover:
      // Values other than 0 and 1 keep the current crossover setting and still count as success.
      if (value == 0) return options.setString("run_crossover", "off");
      if (value == 1) return options.setString("run_crossover", "on");
      return true;
    default:
      return true;
  }
}

}  // namespace vorlan::mipsolver
