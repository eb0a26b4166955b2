#include "modeler/optimizer/VorlanModule.h"

#include <atomic>
#include <memory>
#include <utility>

#include "modeler/modules/NativeBinding.h"
#include "modeler/optimizer/CollectionObjects.h"
#include "modeler/optimizer/OptimizerObjects.h"
#include "modeler/optimizer/SurrogateObjects.h"
#include "modeler/optimizer/ValueObjects.h"
#include "modeler/optimizer/VectorViews.h"
#include "modeler/runtime/BuiltinChecks.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/Enumerations.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"
#include "solver/local/BCorvane.h"

namespace vorlan {

namespace {

struct EnumMember {
  std::int64_t code;
  std::string_view name;
};

constexpr EnumMember kObjectiveDirections[] = {{0, "MINIMIZE"}, {1, "MAXIMIZE"}};
constexpr EnumMember kStates[] = {{0, "MODELING"}, {1, "RUNNING"}, {2, "PAUSED"}, {3, "STOPPED"}};
constexpr EnumMember kSolutionStatuses[] = {{0, "INCONSISTENT"}, {1, "INFEASIBLE"}, {2, "FEASIBLE"}, {3, "OPTIMAL"}};
constexpr EnumMember kCallbackTypes[] = {
    {0, "PHASE_STARTED"}, {1, "PHASE_ENDED"}, {2, "DISPLAY"}, {3, "TIME_TICKED"}, {4, "ITERATION_TICKED"}};
// The optimizer's operator codes; 50 (a retired operator) has no member.
constexpr EnumMember kOperators[] = {
    {0, "BOOL"},         {1, "FLOAT"},         {2, "CONST"},
    {3, "SUM"},          {4, "SUB"},           {5, "PROD"},
    {6, "MAX"},          {7, "MIN"},           {8, "EQ"},
    {9, "NEQ"},          {10, "GEQ"},          {11, "LEQ"},
    {12, "GT"},          {13, "LT"},           {14, "IF"},
    {15, "NOT"},         {16, "AND"},          {17, "OR"},
    {18, "XOR"},         {19, "ABS"},          {20, "DIST"},
    {21, "DIV"},         {22, "MOD"},          {23, "ARRAY"},
    {24, "AT"},          {25, "SCALAR"},       {26, "CEIL"},
    {27, "FLOOR"},       {28, "ROUND"},        {29, "SQRT"},
    {30, "LOG"},         {31, "EXP"},          {32, "POW"},
    {33, "COS"},         {34, "SIN"},          {35, "TAN"},
    {36, "INT"},         {37, "PIECEWISE"},    {38, "LIST"},
    {39, "COUNT"},       {40, "INDEXOF"},      {41, "PARTITION"},
    {42, "DISJOINT"},    {43, "EXTERNAL_FUNCTION"}, {44, "CALL"},
    {45, "LAMBDA_FUNCTION"}, {46, "ARGUMENT"}, {47, "RANGE"},
    {48, "CONTAINS"},    {49, "SET"},          {51, "COVER"},
    {52, "FIND"},        {53, "SORT"},         {54, "INTERVAL"},
    {55, "START"},       {56, "END"},          {57, "LENGTH"},
    {58, "DISTINCT"},    {59, "INTERSECTION"}, {60, "HULL"},
    {61, "STEP_ARRAY"},  {62, "CONST_ARRAY"},  {63, "UNION"},
    {64, "OPTIONAL_INTERVAL"}, {65, "PRESENCE"},
};

// create(): a new optimizer, not made active.
void createEntry(Value* out, Reference* function, Value*, std::int64_t count) {
  checkArgumentCount(0, count);
  VorlanModule& module = vorlanModuleOf(*static_cast<BuiltinFunction*>(function));
  *out = Value::fromReference(module.createOptimizer());
}

}  // namespace

void throwNoActiveSolver() {
  throw ModelerError("There is no active solver. Please create a solver before attempting this action.");
}

VorlanModule& vorlanModuleOf(const BuiltinFunction& function) noexcept {
  return static_cast<VorlanModule&>(function.module());
}

VorlanModule& vorlanModuleOf(const VClass& cls) noexcept { return static_cast<VorlanModule&>(*cls.module()); }

VorlanModule::VorlanModule(VModeler& modeler) : VModule(modeler, "vorlan") {
  try {
    buildEnumerations();
    buildClasses();
    registerModelingFunctions(*this);
    registerModuleFunction(*this, "create", &createEntry);
  } catch (...) {
    releaseAll();
    throw;
  }
}

VorlanModule::~VorlanModule() { releaseAll(); }

void VorlanModule::releaseAll() noexcept {
  for (VVorlanOptimizer* o : std::exchange(stack_, {})) {
    if (o != nullptr) o->release();
  }
  versions_.clear();
  for (BuiltinFunction* f : std::exchange(functions_, {})) f->release();
  for (auto it = classes_.rbegin(); it != classes_.rend(); ++it) {
    if (*it != nullptr) std::exchange(*it, nullptr)->release();
  }
  for (auto it = enums_.rbegin(); it != enums_.rend(); ++it) {
    if (*it != nullptr) std::exchange(*it, nullptr)->release();
  }
  if (active_ != nullptr) std::exchange(active_, nullptr)->release();
}

void VorlanModule::buildEnumerations() {
  // Built in this order; held in the order of VnEnum.
  const auto build = [&](VnEnum which, std::string_view name, const auto& members) {
    Enum* e = Enum::create(modeler(), name);
    e->retain();
    enums_[static_cast<std::size_t>(which)] = e;
    for (const EnumMember& m : members) e->setMember(m.name, m.code);
  };
  build(VnEnum::ObjectiveDirection, "VnObjectiveDirection", kObjectiveDirections);
  build(VnEnum::State, "VnState", kStates);
  build(VnEnum::Operator, "VnOperator", kOperators);
  build(VnEnum::CallbackType, "VnCallbackType", kCallbackTypes);
  build(VnEnum::SolutionStatus, "VnSolutionStatus", kSolutionStatuses);
}

RefPtr<VClass> VorlanModule::createClass(std::string_view name, DestroyOp destroy) {
  return createBuiltinClass(*this, name, destroy, false);
}

void VorlanModule::buildClasses() {
  // Creation order (which is also the order of the globals); each class is
  // complete and final before the next is made.
  const auto make = [&](VnClass which, std::string_view name, DestroyOp destroy) -> VClass& {
    RefPtr<VClass> cls = createClass(name, destroy);
    cls->retain();
    classes_[static_cast<std::size_t>(which)] = cls.get();
    return *cls;
  };
  const auto seal = [](VClass& cls) { cls.setFinal(true); };

  VClass& handle = make(VnClass::Handle, "VnHandle", &VHandle::destroy);
  handle.ops().enter = &VHandle::enter;
  handle.ops().exit = &VHandle::exit;
  seal(handle);
  VClass& optimizer = make(VnClass::Optimizer, "VorlanOptimizer", &VVorlanOptimizer::destroy);
  VClass& vector = make(VnClass::Vector, "VnVector", &VVector::destroy);
  VClass& vectorIterator = make(VnClass::VectorIterator, "VnVectorIterator", nullptr);
  installVectorClasses(*this, vector, vectorIterator);
  seal(vector);
  seal(vectorIterator);
  // The value objects of solutions and external functions.
  VClass& collection = make(VnClass::Collection, "VnCollection", &VCollection::destroy);
  VClass& collectionIterator = make(VnClass::CollectionIterator, "VnCollectionIterator", nullptr);
  VClass& array = make(VnClass::Array, "VnArray", &VArray::destroy);
  VClass& arrayIterator = make(VnClass::ArrayIterator, "VnArrayIterator", nullptr);
  VClass& argumentValues =
      make(VnClass::ExternalArgumentValues, "VnExternalArgumentValues", &VExternalArgumentValues::destroy);
  VClass& argumentValuesIterator =
      make(VnClass::ExternalArgumentValuesIterator, "VnExternalArgumentValuesIterator", nullptr);
  installCollectionCount(*this, collection);
  installCollectionClasses(*this, collection, collectionIterator, array, arrayIterator, argumentValues,
                           argumentValuesIterator);
  for (VClass* cls : {&collection, &collectionIterator, &array, &arrayIterator, &argumentValues,
                      &argumentValuesIterator}) {
    seal(*cls);
  }
  VClass& phase = make(VnClass::Phase, "VnPhase", nullptr);
  VClass& model = make(VnClass::Model, "VnModel", &VModel::destroy);
  installModelClass(*this, model);
  seal(model);
  VClass& expression = make(VnClass::Expression, "VnExpression", &VNode::destroy);
  installExpressionClass(*this, expression);
  seal(expression);
  VClass& inconsistency = make(VnClass::Inconsistency, "VnInconsistency", &VInconsistency::destroy);
  installOptimizerClasses(*this, optimizer, phase, inconsistency);
  seal(optimizer);
  seal(phase);
  seal(inconsistency);
  VClass& param = make(VnClass::Param, "VnParam", nullptr);
  VClass& solution = make(VnClass::Solution, "VnSolution", nullptr);
  VClass& statistics = make(VnClass::Statistics, "VnStatistics", nullptr);
  installSolverObjectClasses(*this, param, solution, statistics);
  seal(param);
  seal(solution);
  seal(statistics);
  VClass& externalContext = make(VnClass::ExternalContext, "VnExternalContext", &VExternalContext::destroy);
  installExternalContextNanable(*this, externalContext);
  seal(externalContext);
  seal(make(VnClass::SurrogateParameters, "VnSurrogateParameters", nullptr));
  seal(make(VnClass::EvaluationPoint, "VnEvaluationPoint", nullptr));
  installExternalFunctionMembers(*this, vnClass(VnClass::ExternalContext), vnClass(VnClass::SurrogateParameters),
                                 vnClass(VnClass::EvaluationPoint));
}

void VorlanModule::registerMethod(VClass& cls, std::string_view name, BuiltinEntry entry) {
  modeler().coreModule().registerBuiltinMethod(cls, name, entry);
}

void VorlanModule::registerProperty(VClass& cls, std::string_view name, PropertyGetter getter,
                                    PropertySetter setter) {
  const std::size_t index = modeler().coreModule().registerBuiltinProperty(cls, name, getter);
  cls.setPropertyAccessors(index, getter, setter);
}

void VorlanModule::registerModelingFunction(std::string_view name, BuiltinEntry entry, double version) {
  BuiltinFunction* f = BuiltinFunction::create(*this, modeler().intern(name), entry);
  f->retain();
  functions_.push_back(f);
  versions_.push_back(version);
}

namespace {
std::atomic<VorlanModule::SolverMaker> programSolverMaker{nullptr};
}  // namespace

void VorlanModule::setSolverMaker(SolverMaker maker) noexcept { programSolverMaker.store(maker); }

VVorlanOptimizer* VorlanModule::createOptimizer() {
  const SolverMaker maker = programSolverMaker.load();
  std::unique_ptr<BSolver> solver(maker != nullptr ? maker() : new BCorvane());
  const RefPtr<VHandle> handle(VHandle::create(vnClass(VnClass::Handle), solver.get()));
  solver.release();  // the handle owns it
  modeler().registerNativeResource(handle.get(), kOptimizerResourceKind);
  return VVorlanOptimizer::create(vnClass(VnClass::Optimizer), *handle);
}

VModel& VorlanModule::activeModel() {
  if (active_ == nullptr) throwNoActiveSolver();
  return active_->model();
}

void VorlanModule::pushActiveOptimizer(VVorlanOptimizer& optimizer) {
  stack_.push_back(active_);  // the stack now holds the reference active_ had
  optimizer.retain();
  active_ = &optimizer;
}

void VorlanModule::popActiveOptimizer() {
  if (stack_.empty()) return;
  VVorlanOptimizer* previous = stack_.back();
  stack_.pop_back();
  if (VVorlanOptimizer* current = std::exchange(active_, previous)) current->release();
}

}  // namespace vorlan
