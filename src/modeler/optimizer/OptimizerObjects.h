// The objects through which a modeler program reaches one optimizer.
//
// Every object of the module "vorlan" that stands for something of an
// optimizer holds a counted reference to the optimizer's VHandle (class
// vorlan.VnHandle). The handle owns the solver until it is closed: by the
// exit of a try-with-resources block over it, by the modeler closing its
// native resources (kind 2), or by its destruction. From then on every
// object of that optimizer refuses its members with "Cannot call this
// method on an object that is no longer valid." (solver() throws it).
//
// Objects that copy solver data remember the handle's generation when they
// are made; solving, closing, opening and writing values bump it, so such a
// copy is stale afterwards (generation 0: never stale).
//
// Expressions are VNode objects (class vorlan.VnExpression): an index into
// the model of their handle's solver. Several VNodes may name one
// expression; they are independent objects.
//
// VModel (class vorlan.VnModel) is the program's view of the model. Besides
// its members it makes the expressions that programs build: constants,
// empty expressions of an operator, and the conversions of maps, ranges and
// functions (conversionCache: one array expression per converted map).
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "modeler/runtime/Value.h"

namespace vorlan {

class BAttributes;
class BPhase;
class BSolver;
class UserFunction;
struct ExternalCallRecord;
struct GradientPair;
class VClass;
class VMap;
class VInconsistency;
class VModel;
class VParam;
class VPhase;
class VRange;
class VSolution;
class VStatistics;
class VVorlanOptimizer;
class VorlanModule;
enum class VnCallbackType : std::int32_t;

// ModelerError "Cannot call this method on an object that is no longer
// valid.".
[[noreturn]] void throwInvalidObject();
// ModelerError "The given element does not belong to the same Vorlan
// Optimizer instance.".
[[noreturn]] void throwForeignElement();

// Native resource kind of optimizer handles.
inline constexpr int kOptimizerResourceKind = 2;

class VHandle final : public Reference {
public:
  // A handle of class `cls` owning `optimizer` (may be null), generation 1.
  // Count 0. The caller registers it as a native resource.
  static VHandle* create(VClass& cls, BSolver* optimizer);

  // The solver, or null once the handle is closed.
  BSolver* optimizer() const noexcept { return optimizer_; }
  // The solver; throwInvalidObject when the handle is closed.
  BSolver& solver() const;

  std::uint64_t generation() const noexcept { return generation_; }
  void bumpGeneration() noexcept { ++generation_; }
  // True when a copy made at `remembered` is still current: 0 or equal.
  bool isCurrent(std::uint64_t remembered) const noexcept {
    return remembered == 0 || remembered == generation_;
  }

  // Closes the handle: when it still owns a solver, unregisters the handle
  // from its modeler's native resources (listeners hear of it while the
  // solver exists), deletes the solver and forgets it. A closed handle
  // ignores the call.
  void close() noexcept;

  // Class operations of vorlan.VnHandle: enter accepts, exit closes (always
  // success), destroy closes and frees.
  static bool enter(Reference* self);
  static bool exit(Reference* self);
  static void destroy(Reference* object);

private:
  VHandle(VClass& cls, BSolver* optimizer) noexcept;
  ~VHandle() = default;

  BSolver* optimizer_;
  std::uint64_t generation_ = 1;  // the remembered value 0 never equals it
};

// An expression of the model: vorlan.VnExpression.
class VNode final : public Reference {
public:
  // Count 0; counts its class and the handle.
  static VNode* create(VClass& expressionClass, VHandle& handle, std::int32_t index);
  static void destroy(Reference* object);

  std::int32_t index() const noexcept { return index_; }
  VHandle& handle() const noexcept { return *handle_; }
  // The solver of the handle (throwInvalidObject when closed).
  BSolver& solver() const { return handle_->solver(); }

  // Accessors of the operands view (ExpressionMembers.cpp).
  std::int32_t operandCount();
  Value operandAt(std::int32_t position);

private:
  VNode(VClass& cls, VHandle& handle, std::int32_t index) noexcept;
  ~VNode();

  std::int32_t index_;
  VHandle* handle_;  // counted
};

// The VNode behind `v` when it is an object of `expressionClass`, else null.
inline VNode* asNode(const Value& v, const VClass* expressionClass) noexcept {
  return v.isInstanceOf(expressionClass) ? static_cast<VNode*>(v.asReference()) : nullptr;
}

class VModel final : public Reference {
public:
  // Count 0; counts its class and the handle; borrows the expression class
  // (the module keeps it).
  static VModel* create(VClass& modelClass, VClass& expressionClass, VHandle& handle);
  static void destroy(Reference* object);

  VHandle& handle() const noexcept { return *handle_; }
  VClass& expressionClass() const noexcept { return *expressionClass_; }
  // The solver of the handle (throwInvalidObject when closed).
  BSolver& solver() const { return handle_->solver(); }

  // A new VNode of this model's handle for expression `index`. Count 0.
  VNode* newNode(std::int32_t index) const;

  // Accessors of the list views (ModelMembers.cpp): counts and elements,
  // each element a new VNode (count 0) of an expression marked exposed, or
  // for the directions the member of VnObjectiveDirection.
  std::int32_t expressionCount();
  Value expressionAt(std::int32_t index);
  std::int32_t decisionCount();
  Value decisionAt(std::int32_t position);
  std::int32_t constraintCount();
  Value constraintAt(std::int32_t position);
  std::int32_t objectiveCount();
  Value objectiveAt(std::int32_t position);
  Value objectiveDirectionAt(std::int32_t position);

  // --- operands ---
  // The shared integer / double constant of `value` (checked constant
  // creation; validity first). Indices, no VNode.
  std::int32_t intConstant(std::int64_t value);
  std::int32_t doubleConstant(double value);
  // `node`'s index after the same-optimizer check: throwInvalidObject when
  // this model's handle is closed, throwForeignElement when `node`'s handle
  // holds another solver or none.
  std::int32_t ownIndex(const VNode& node) const;

  // New VNodes (count 0) of the constant of `value`: throwInvalidObject
  // when the handle is closed, then the checks of the checked constant
  // creation.
  VNode* createIntConstant(std::int64_t value);
  VNode* createDoubleConstant(double value);

  // --- conversions (Conversions.cpp) ---
  // Each checks validity first and returns a new VNode (count 0).
  // The array expression of `map` (one per map object, cached and reused;
  // the map becomes read-only).
  VNode* toArrayExpression(VMap& map);
  // The constant array of `map`'s numbers (cached with the arrays).
  VNode* toConstArrayExpression(VMap& map);
  // range(start, end), range(1, 0) for a void range; never cached.
  VNode* toRangeExpression(const VRange& range);
  // The lambda of `function`, called once on new argument expressions.
  VNode* toLambdaExpression(UserFunction& function);
  // A new expression of operator `op` without operands.
  VNode* createEmptyExpression(std::int32_t op);
  // Appends `operand`'s expression to `expression`'s (both must belong to
  // this model's optimizer).
  void addExpressionOperand(VNode& expression, VNode& operand);

  // --- external functions (ExternalFunctions.cpp) ---
  // A new record of `function` (its calling convention decided now), kept
  // with this model; and a gradient pair of two such records.
  ExternalCallRecord& registerExternalCall(const Value& function);
  GradientPair& registerGradientPair(ExternalCallRecord& value, ExternalCallRecord& gradient);
  // Detaches the solver's functions that call the records, so that a solver
  // outliving this object (other objects keep the handle) no longer reaches
  // them.
  void detachExternalCalls() noexcept;

private:
  VModel(VClass& modelClass, VClass& expressionClass, VHandle& handle) noexcept;
  ~VModel();

  // Helpers of the conversions (Conversions.cpp).
  std::int32_t arrayExpressionIndex(VMap& map);
  std::int32_t rangeExpressionIndex(const VRange& range);

  VHandle* handle_;            // counted
  VClass* expressionClass_;    // borrowed
  // Converted maps (counted keys) and their expressions.
  std::unordered_map<Reference*, std::int32_t> conversionCache_;
  // The user data of the solver's external functions: kept until the model
  // object goes.
  std::vector<std::unique_ptr<ExternalCallRecord>> externalCalls_;
  std::vector<std::unique_ptr<GradientPair>> gradientPairs_;
};

// One program function registered as a solver callback. The optimizer
// object owns its records; the solver holds them only as the user data of
// its registrations.
struct ModelerCallback {
  VVorlanOptimizer* optimizer;  // not counted: the owner
  Value function;               // counted
  std::int32_t type;            // member index of VnCallbackType
};

// The solver's trampoline for ModelerCallback records (OptimizerMembers.cpp):
// calls the record's function under the modeler's recursive lock with the
// optimizer and the VnCallbackType member (fewer leading arguments for a
// program function declaring fewer than two parameters). Errors of the
// function propagate to the solver's dispatch.
void invokeModelerCallback(BSolver* solver, VnCallbackType type, void* record);

// The optimizer: vorlan.VorlanOptimizer. Its child objects are made on
// first use and kept for its lifetime; they outlive the solver and then
// refuse their members.
class VVorlanOptimizer final : public Reference {
public:
  // Count 0; counts its class and the handle.
  static VVorlanOptimizer* create(VClass& cls, VHandle& handle);
  static void destroy(Reference* object);

  VHandle& handle() const noexcept { return *handle_; }
  // The model wrapper, made on first use and kept (validity first).
  VModel& model();
  // The same without the validity check: a deleted optimizer still hands
  // out its model wrapper, which then refuses its members.
  VModel& modelObject();

  // The children of the members param, solution, statistics and
  // computeInconsistency (OptimizerMembers.cpp), each made at the first call
  // under the state rule of its checked access and kept afterwards. Only
  // param checks validity at every call; the others return a child already
  // made without any check.
  VParam& param();
  VSolution& solution();
  VStatistics& statistics();
  VInconsistency& inconsistency();

  // Phases (OptimizerMembers.cpp): one VPhase per phase, made on first use
  // and kept at the phase's index. The cache is sized to the solver's phase
  // count before each use.
  VPhase& createPhase();
  // Accessors of the phases view.
  std::int32_t phaseCount();
  Value phaseAt(std::int32_t index);

  // Program callbacks (OptimizerMembers.cpp). `type` is a member index of
  // VnCallbackType and `function` an object. addCallback keeps the record
  // even when the solver refuses its registration; removeCallback removes
  // every record of (type, function) and tells whether there was one.
  void addCallback(std::int32_t type, const Value& function);
  bool removeCallback(std::int32_t type, const Value& function);

private:
  VVorlanOptimizer(VClass& cls, VHandle& handle) noexcept;
  ~VVorlanOptimizer();

  // Sizes the phase cache to `count` (new entries null, surplus released).
  void resizePhases(std::int32_t count);
  VPhase* wrapPhase(BPhase* phase);

  VHandle* handle_;                          // counted
  VStatistics* statistics_ = nullptr;        // counted, or null until first use
  VInconsistency* inconsistency_ = nullptr;  // counted, or null until first use
  VParam* param_ = nullptr;                  // counted, or null until first use
  VSolution* solution_ = nullptr;            // counted, or null until first use
  VModel* model_ = nullptr;                  // counted, or null until first use
  std::vector<VPhase*> phases_;              // counted entries, null where not made yet
  std::vector<std::unique_ptr<ModelerCallback>> callbacks_;
};

// One phase of a solve: vorlan.VnPhase.
class VPhase final : public Reference {
public:
  // Count 0; counts its class and the handle. The phase and its attributes
  // belong to the solver, which keeps them for its lifetime.
  static VPhase* create(VClass& cls, VHandle& handle, BPhase* phase, BAttributes* attributes);
  static void destroy(Reference* object);

  VHandle& handle() const noexcept { return *handle_; }
  // The phase and its attributes; throwInvalidObject once the handle is
  // closed.
  BPhase* phase() const;
  BAttributes* attributes() const;

private:
  VPhase(VClass& cls, VHandle& handle, BPhase* phase, BAttributes* attributes) noexcept;
  ~VPhase();

  VHandle* handle_;  // counted
  BPhase* phase_;
  BAttributes* attributes_;
};

// An inconsistency core: vorlan.VnInconsistency. It holds only the handle
// and reads the solver's current core at every access.
class VInconsistency final : public Reference {
public:
  static VInconsistency* create(VClass& cls, VHandle& handle);
  static void destroy(Reference* object);
  VHandle& handle() const noexcept { return *handle_; }

  // Accessors of the causes view (OptimizerMembers.cpp): the number of
  // causes and a new VNode (count 0) of cause `index`, marked exposed.
  std::int32_t causeCount();
  Value causeAt(std::int32_t index);

private:
  VInconsistency(VClass& cls, VHandle& handle) noexcept;
  ~VInconsistency();
  VHandle* handle_;  // counted
};

}  // namespace vorlan
