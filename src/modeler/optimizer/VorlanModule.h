// The builtin module "vorlan" (also loaded as "corvane"): the optimizer's
// objects as classes of the modeling language, the module function create,
// the modeling functions that program modules receive as their own globals,
// and the stack of active optimizers those functions build into.
//
// Construction order: the five enumerations (held by the module, not
// globals), then the twenty classes (each a read-only global named by its
// simple name, qualified "vorlan.<name>", final), then the modeling
// functions, then the global "create".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModule.h"

namespace vorlan {

class BSolver;
class Enum;
class VModel;
class VVorlanOptimizer;

// The module's classes, in the order the module holds them.
enum class VnClass : std::uint8_t {
  Handle,
  Vector,
  VectorIterator,
  Expression,
  Phase,
  Optimizer,
  Model,
  Statistics,
  Inconsistency,
  Solution,
  Param,
  Collection,
  CollectionIterator,
  Array,
  ArrayIterator,
  ExternalArgumentValues,
  ExternalArgumentValuesIterator,
  ExternalContext,
  SurrogateParameters,
  EvaluationPoint,
};
inline constexpr std::size_t kVnClassCount = 20;

// The module's enumerations, in the order the module holds them.
enum class VnEnum : std::uint8_t { ObjectiveDirection, State, Operator, SolutionStatus, CallbackType };
inline constexpr std::size_t kVnEnumCount = 5;

// ModelerError "There is no active solver. Please create a solver before
// attempting this action.".
[[noreturn]] void throwNoActiveSolver();

class VorlanModule final : public VModule {
public:
  // Builds the module; count 0 (the registry takes the first reference). A
  // failure releases what was built and propagates.
  explicit VorlanModule(VModeler& modeler);
  ~VorlanModule() override;

  VClass& vnClass(VnClass c) const noexcept { return *classes_[static_cast<std::size_t>(c)]; }
  Enum& enumeration(VnEnum e) const noexcept { return *enums_[static_cast<std::size_t>(e)]; }

  // A new optimizer object (count 0) with a new handle owning a new solver
  // (the solver maker's, or a local one), registered as a native resource of
  // kind 2. Not made active.
  VVorlanOptimizer* createOptimizer();

  // Makes the solvers of the optimizers that programs create, for every
  // modeler of the process; null, the default, makes local solvers. The C
  // interface installs the maker of vn_create_optimizer, so that programs
  // solve where the configuration says, as hosts do. A maker returns an
  // owned solver or throws.
  using SolverMaker = BSolver* (*)();
  static void setSolverMaker(SolverMaker maker) noexcept;

  // The active optimizer, or null.
  VVorlanOptimizer* activeOptimizer() const noexcept { return active_; }
  // The model wrapper of the active optimizer: throwNoActiveSolver when
  // there is none, throwInvalidObject when its handle is closed.
  VModel& activeModel();
  // Stacks the current active optimizer (possibly none) and makes
  // `optimizer` active (counted).
  void pushActiveOptimizer(VVorlanOptimizer& optimizer);
  // Restores the optimizer that was active before the matching push; with
  // an empty stack nothing happens.
  void popActiveOptimizer();

  // Member registration used by the class installers: a method is a
  // BuiltinFunction named "vorlan.<member>"; a property without setter is
  // read-only. An inherited member of that name becomes the class's own.
  void registerMethod(VClass& cls, std::string_view name, BuiltinEntry entry);
  void registerProperty(VClass& cls, std::string_view name, PropertyGetter getter,
                        PropertySetter setter = nullptr);

  // The modeling functions (bare names) and the modeling-set version from
  // which each exists, in registration order.
  void registerModelingFunction(std::string_view name, BuiltinEntry entry, double version);
  const std::vector<BuiltinFunction*>& modelingFunctions() const noexcept { return functions_; }
  const std::vector<double>& modelingFunctionVersions() const noexcept { return versions_; }

private:
  void buildEnumerations();
  void buildClasses();
  RefPtr<VClass> createClass(std::string_view name, DestroyOp destroy);
  void releaseAll() noexcept;

  VVorlanOptimizer* active_ = nullptr;                 // counted
  std::array<Enum*, kVnEnumCount> enums_{};            // counted
  std::array<VClass*, kVnClassCount> classes_{};       // counted
  std::vector<BuiltinFunction*> functions_;            // counted
  std::vector<double> versions_;
  std::vector<VVorlanOptimizer*> stack_;               // counted, entries may be null
};

// The VorlanModule of a builtin function or class of the module.
VorlanModule& vorlanModuleOf(const BuiltinFunction& function) noexcept;
VorlanModule& vorlanModuleOf(const VClass& cls) noexcept;

// The class installers, one per part of the module; the constructor calls
// them on the classes it has just created.
// VectorViews.cpp: vorlan.VnVector and vorlan.VnVectorIterator.
void installVectorClasses(VorlanModule& module, VClass& vector, VClass& iterator);
// ModelMembers.cpp: vorlan.VnModel.
void installModelClass(VorlanModule& module, VClass& model);
// ExpressionMembers.cpp: the members and simple slots of
// vorlan.VnExpression; it installs the operator slots of
// ExpressionOperators.cpp through installExpressionOperators.
void installExpressionClass(VorlanModule& module, VClass& expression);
void installExpressionOperators(VClass& expression);
// OptimizerMembers.cpp: vorlan.VorlanOptimizer, vorlan.VnPhase and
// vorlan.VnInconsistency (destroy operations included).
void installOptimizerClasses(VorlanModule& module, VClass& optimizer, VClass& phase, VClass& inconsistency);
// SolverObjects.cpp: vorlan.VnParam, vorlan.VnSolution and
// vorlan.VnStatistics (destroy operations included).
void installSolverObjectClasses(VorlanModule& module, VClass& param, VClass& solution, VClass& statistics);
// CollectionCount.cpp: count() and the size slot of vorlan.VnCollection,
// registered before the collection's other members.
void installCollectionCount(VorlanModule& module, VClass& collection);
// ExternalContextMembers.cpp: the property nanable of
// vorlan.VnExternalContext.
void installExternalContextNanable(VorlanModule& module, VClass& context);
// ModelingFunctions.cpp: the 64 modeling functions, in registry order.
void registerModelingFunctions(VorlanModule& module);

}  // namespace vorlan
