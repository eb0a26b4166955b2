// Running a program module: the optimization flow and the plain main flow.
//
// A program is a loaded module whose top-level code has run. `run` drives it
// through one solve: it makes the optimizer active, assigns the program's
// "variable=value" arguments, binds the optimizer's objects to the globals
// the program mentions (vnOptimizer, vnModel, vnSolution, vnStatistics, or
// their cv forms), and calls the program's functions input, model, param
// and output around the solve. Before each of those calls and before the
// solve, the "magic" globals (vnVerbosity, vnSeed, vnTimeLimit, ...) are
// read and turned into solver parameters, limits, phases and objective
// thresholds; so a program configures its solve by assigning plain globals.
// The model is closed between model and param: a parameter that only the
// close reads (a close-time row of the registry) and that param changes
// keeps no effect on this solve, and the run writes one warning line on the
// solver's log naming it, before the solve.
// `runMain` only calls the program's main with the argument map.
//
// Globals are read by name through the module's table. A global is unset
// when the module has none of that name or it holds nil; an integer global
// holds an int or a bool; a map global holds an object of the core Map
// class.
//
// The runner is a short-lived object made on the stack for one call. It
// owns nothing but counted references to the module (and, during `run`, to
// the optimizer).
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "modeler/runtime/VModule.h"
#include "modeler/runtime/Value.h"

namespace vorlan {

class BAttributes;
class VMap;
class VModeler;
class VModule;
class VVorlanOptimizer;

class ModuleRunner {
public:
  ModuleRunner(VModeler& modeler, VModule& module);

  // The optimization flow over `optimizer` with `arguments`, a Map of
  // Strings "variable=value". Throws ModelerError "Cannot run this module
  // without the vorlan module." unless the modeler runs under the optimizer
  // module's customization, then "Cannot run this module without a model
  // function." when the global model is unset; nothing has changed when
  // either is raised. Errors of the later steps (the program's functions,
  // the argument assignment, the parameter globals, the solver) propagate
  // after the previously active optimizer has been made active again; what
  // the steps before the failure set stays set.
  //
  // Interruption requests (VModeler::requestInterrupt): while the solve
  // runs, one stops the solve, and the run goes on as after any stop. One
  // that input, model or param lets through (uncaught InterruptedError)
  // ends the steps up to the solve: the model is closed when it can be,
  // nothing is solved, output runs, and then the run fails with the
  // interruption. A request pending after the model is closed counts as
  // one that param let through; one pending just before the solve skips it.
  void run(VVorlanOptimizer& optimizer, VMap& arguments);

  // Calls the global main: with no argument when it is a compiled function
  // declaring no parameter, else with the argument map. The call's own
  // errors propagate (an absent main cannot be called); the result is
  // dropped.
  void runMain(VMap& arguments);

private:
  // --- globals by name ---
  // The global's value, nil when the module has none of that name.
  Value globalValue(std::string_view name) const;
  bool isUnset(std::string_view name) const { return globalValue(name).isNil(); }
  bool isInteger(std::string_view name) const { return globalValue(name).isIntegerKind(); }
  bool isMap(std::string_view name) const;
  // Stores `value` in the global `name` when the module declares it, else in
  // the global `legacyName` when it declares that, else nowhere.
  void bindGlobal(std::string_view name, std::string_view legacyName, const Value& value);
  // `name` when it is set, else `legacyName` when that is set (an empty
  // legacy name is never set), else an empty view.
  std::string_view chooseGlobal(std::string_view name, std::string_view legacyName) const;

  // --- readers: the type and range checks with their messages ---
  // An int or bool within [0, 2147483647].
  std::int64_t readIntegerGlobal(std::string_view name) const;
  // A Map (not counted: the global keeps it while the caller uses it).
  VMap& readMapGlobal(std::string_view name) const;
  // A String's bytes.
  std::string readStringGlobal(std::string_view name) const;
  // vnGapLimit: a double within [0, largest finite double], NaN included.
  double readGapLimit() const;

  // --- steps of run ---
  void callIfDefined(VVorlanOptimizer& optimizer, std::string_view function);
  // callIfDefined; an interruption that the function lets through is
  // returned instead of thrown (null when none).
  std::exception_ptr callInterruptible(VVorlanOptimizer& optimizer, std::string_view function);
  void applyParameterGlobals(VVorlanOptimizer& optimizer);
  void applyAdvancedParameters(BAttributes& parameters, std::string_view name);
  void applyObjectiveThreshold(VVorlanOptimizer& optimizer, std::string_view name);
  // False when both globals are unset and nothing was applied.
  bool applyLimits(VVorlanOptimizer& optimizer, std::string_view timeName, std::string_view iterationName);
  void applyObjectiveLimits(VVorlanOptimizer& optimizer, std::string_view timeName,
                            std::string_view iterationName);
  // Applies the globals, warns about the close-time parameters whose values
  // differ from `closeValues` (the values the close read; null: no check),
  // then solves.
  void runOptimizer(VVorlanOptimizer& optimizer, const std::vector<std::string>* closeValues);

  VModeler& modeler_;
  RefPtr<VModule> module_;  // counted for the duration of the call
};

}  // namespace vorlan
