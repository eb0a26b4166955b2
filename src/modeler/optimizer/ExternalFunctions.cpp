/*
 * Turns functions of the modeling language into external functions of the solver and runs them
 * when the solver needs a value. A declaration stores the program's function in a record owned by
 * the model, then creates a solver expression with a callback and the record's address as user
 * data. During evaluation the callback takes the machine lock, callExternal passes the arguments
 * to the program's function, and the result is checked and converted. As the solver holds bare
 * addresses, a record must outlive the expression's use of it or be cut off first by
 * detachExternalCalls.
 */
#include "modeler/optimizer/ExternalFunctions.h"

#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <unordered_set>
#include <utility>

#include "model/BArguments.h"
#include "model/BDynamicArray.h"
#include "model/BModel.h"
#include "model/BNativeFunctionData.h"
#include "model/OperatorCodes.h"
#include "modeler/optimizer/CollectionObjects.h"
#include "modeler/optimizer/ModelingFunctions.h"
#include "modeler/optimizer/OptimizerObjects.h"
#include "modeler/optimizer/VorlanModule.h"
#include "modeler/runtime/BuiltinChecks.h"
#include "modeler/runtime/CodeSegment.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VirtualMachine.h"
#include "solver/BSolver.h"
#include "solver/checked/CheckedModelOperations.h"
#include "solver/checked/CheckedOperations.h"
#include "solver/checked/CheckedValues.h"

namespace vorlan {

// --- records ---

ExternalCallRecord::ExternalCallRecord(const Value& f, VHandle& h, bool unpack) noexcept
    : function(f), handle(&h), unpackArguments(unpack) {
  // Both references are counted because the record is used long after the declaration returned:
  // the solver calls back with nothing but its address.
  retainValue(function);
  handle->retain();
}

ExternalCallRecord::~ExternalCallRecord() {
  // Moved out first: releasing a value may run program code.
  std::vector<Value> buffer = std::move(argumentBuffer);
  argumentBuffer.clear();
  for (const Value& v : buffer) releaseValue(v);
  releaseValue(function);
  handle->release();
}

// Chooses how the function receives its arguments: true means one parameter per argument, false a
// single object holding them all. Functions that are not user functions get the single object. For
// user functions the module decides: a modelingSet of 13.0 always unpacks, while from 13.5 on the
// altExternalFunction flag is asked.
bool unpacksArguments(const VModeler& modeler, const Value& function) {
  if (!function.isInstanceOf(&modeler.coreClass(CoreClass::UserFunction))) return false;
  const VModule& module = static_cast<const UserFunction*>(function.asReference())->module();
  if (module.modelingSet() < 13.5) return true;
  return module.altExternalFunction();
}

ExternalCallRecord& VModel::registerExternalCall(const Value& function) {
  const bool unpack = unpacksArguments(vclass()->modeler(), function);
  // Each record is allocated on its own, so its address stays the same when the vector grows. The
  // solver keeps that address as user data, so storing records by value would leave it dangling.
  externalCalls_.push_back(std::make_unique<ExternalCallRecord>(function, *handle_, unpack));
  return *externalCalls_.back();
}

GradientPair& VModel::registerGradientPair(ExternalCallRecord& value, ExternalCallRecord& gradient) {
  // Same need for a stable address as for records. The pair only points to its two records, which
  // externalCalls_ owns.
  gradientPairs_.push_back(std::make_unique<GradientPair>(GradientPair{&value, &gradient}));
  return *gradientPairs_.back();
}

// Cuts the solver's links to this model's records. A plain function carries the address of a
// record and one with a gradient the address of a pair, so both kinds are collected before the
// expressions are scanned. Without a solver, or without any record, there is nothing to cut.
void VModel::detachExternalCalls() noexcept {
  BSolver* solver = handle_->optimizer();
  if (solver == nullptr || (externalCalls_.empty() && gradientPairs_.empty())) return;
  std::unordered_set<const void*> ours;
  for (const auto& record : externalCalls_) ours.insert(record.get());
  for (const auto& pair : gradientPairs_) ours.insert(pair.get());
  BModel& model = solver->model();
  for (std::uint32_t e = 0; e < model.expressionCount(); ++e) {
    if (model.op(e) != op::kExternalFunction) continue;
    auto* function = dynamic_cast<BNativeFunctionData*>(model.data(e));
    // Only functions whose user data belongs to this model are detached; external functions
    // registered by others keep their callback.
    if (function != nullptr && ours.count(function->userData()) != 0) function->detachFunction();
  }
}

// --- the call ---

namespace {

// Argument `i` of `arguments` as a modeler value carrying one reference.
Value unpackedArgument(VHandle& handle, const BArguments* arguments, std::int32_t i) {
  const Value v = argumentValue(vorlanModuleOf(*handle.vclass()), handle, arguments, i);
  // The argument buffer owns one reference per value. It is given back when the next call empties
  // the buffer or when the record is destroyed.
  retainValue(v);
  return v;
}

// Bumps the handle's generation when the call is over, however it ends.
class GenerationBump {
public:
  explicit GenerationBump(VHandle& handle) noexcept : handle_(handle) {}
  ~GenerationBump() { handle_.bumpGeneration(); }
  // Not copyable, as each copy would bump the generation once more when destroyed.
  GenerationBump(const GenerationBump&) = delete;
  GenerationBump& operator=(const GenerationBump&) = delete;

private:
  VHandle& handle_;
};

}  // namespace

Value callExternal(const BArguments* arguments, ExternalCallRecord& record) {
  VModeler& modeler = record.handle->vclass()->modeler();
  // Declared first so that it is destroyed last: the generation changes after the held arguments
  // are released, and also when the function throws.
  const GenerationBump bump(*record.handle);
  // Holds its own reference, so the function stays alive for the whole call whatever happens to
  // the record meanwhile.
  const HeldValue function(record.function);
  Value result;
  if (record.unpackArguments) {
    const std::int32_t n = apiCheckedArgumentsCount(arguments);
    std::vector<Value>& buffer = record.argumentBuffer;
    {
      // The values of the previous call are moved out before they are released, since releasing
      // may run program code that reaches this same buffer.
      std::vector<Value> previous = std::move(buffer);
      buffer.clear();
      for (const Value& v : previous) releaseValue(v);
    }
    // Room for the receiver slot plus n arguments. With n = 2 the buffer becomes nil, a, b.
    buffer.reserve(static_cast<std::size_t>(n) + 1);
    buffer.push_back(Value::nil());
    for (std::int32_t i = 0; i < n; ++i) {
      // An undefined argument is passed as nil, which leaves the remaining arguments at their
      // positions.
      buffer.push_back(apiCheckedArgumentsIsUndefined(arguments, i) ? Value::nil()
                                                                    : unpackedArgument(*record.handle, arguments, i));
    }
    // The call may reenter and reuse the buffer (a nested evaluation of the
    // same function): call on a counted copy.
    std::vector<HeldValue> frame(buffer.begin(), buffer.end());
    std::vector<Value> values;
    values.reserve(frame.size());
    for (const HeldValue& held : frame) values.push_back(held.get());
    // The call gets a pointer to the first argument, with the receiver slot just before it. For
    // nil, a, b it points at a and the count is 2, so the slot is not counted.
    modeler.call(&result, function.get(), values.data() + 1, n);
    return result;
  }
  VClass& cls = vorlanModuleOf(*record.handle->vclass()).vnClass(VnClass::ExternalArgumentValues);
  // The function gets a single object that reads from the solver's arguments and carries the
  // current generation, which the bump makes outdated once the call is over. The RefPtr keeps the
  // object alive until then.
  const RefPtr<VExternalArgumentValues> values(
      VExternalArgumentValues::create(cls, *record.handle, arguments, record.handle->generation()));
  // Slot 0 is the receiver.
  const Value frame[2] = {Value::nil(), Value::fromReference(values.get())};
  modeler.call(&result, function.get(), frame + 1, 1);
  return result;
}

// --- callbacks ---

namespace {

[[noreturn]] void throwReturnType(const char* expected, const Value& v) {
  std::ostringstream message;
  message << "The external function must return " << expected << " but '" << v.typeName() << "' was found.";
  throw ModelerError(message.str());
}

// One lock serves the whole machine, so callbacks from several solver threads run one after
// another. It is recursive because an external function may trigger another evaluation on the same
// thread, which then locks again.
std::recursive_mutex& machineLock(const ExternalCallRecord& record) {
  return record.handle->vclass()->modeler().machine().lock();
}

std::int64_t intResult(const HeldValue& result) {
  // Booleans count as integers here, so true is returned as 1. A double is refused, even 2.0.
  if (!result.get().isIntegerKind()) throwReturnType("a boolean or an integer", result.get());
  return result.get().asInt();
}

double doubleResult(const HeldValue& result) {
  const Value& v = result.get();
  if (v.isDouble()) return v.asDouble();
  if (v.isIntegerKind()) return static_cast<double>(v.asInt());
  throwReturnType("an integer or a double", v);
}

// Takes over the reference of a call's result.
HeldValue takeResult(Value v) {
  // The held value adds its own reference before the call's reference is dropped. In the other
  // order the count could reach zero in between.
  HeldValue held(v);
  releaseValue(v);
  return held;
}

// Fills `out` from the map `result`: values in iteration order, the keys
// 0, 1, 2, ... in that order.
void fillArray(const ExternalCallRecord& record, const HeldValue& result, BArray* out, bool doubles) {
  const Value& v = result.get();
  if (!v.isInstanceOf(&record.handle->vclass()->modeler().coreClass(CoreClass::Map))) {
    throwReturnType("a map", v);
  }
  const auto& map = *static_cast<const VMap*>(v.asReference());
  // The array is emptied before the entries are checked, so an error further down leaves it with
  // the entries added so far.
  apiCheckedArrayClear(out);
  VMap::Cursor cursor(map);
  Value key;
  Value value;
  std::int64_t i = 0;
  while (cursor.next(key, value)) {
    const bool accepted = value.isIntegerKind() || (doubles && value.isDouble());
    if (!accepted) {
      std::ostringstream message;
      message << (doubles ? "An int or a double value is expected but '" : "An int value is expected but '")
              << value.typeName() << "' was found.";
      throw ModelerError(message.str());
    }
    // Booleans are of integer kind as well, so they are excluded by name; otherwise false and true
    // would pass as the keys 0 and 1.
    if (!key.isIntegerKind() || key.isBool()) {
      throw ModelerError("An int key is expected but '" + std::string(key.typeName()) + "' was found.");
    }
    // Keys must run without a gap from 0. For the keys 0, 1, 3 the third step has i = 2 and throws
    // "Key '2' is expected but '3' was found."
    if (key.asInt() != i) {
      std::ostringstream message;
      message << "Key '" << i << "' is expected but '" << key.asInt() << "' was found.";
      throw ModelerError(message.str());
    }
    if (!doubles) {
      apiCheckedArrayAddInt(out, value.asInt());
    } else {
      apiCheckedArrayAddDouble(out, value.isDouble() ? value.asDouble() : static_cast<double>(value.asInt()));
    }
    ++i;
  }
}

HeldValue lockedCall(const BArguments* arguments, ExternalCallRecord& record) {
  return takeResult(callExternal(arguments, record));
}

std::int64_t intExternalFunctionCallback(BSolver*, const BArguments* arguments, void* userData) {
  auto& record = *static_cast<ExternalCallRecord*>(userData);
  // The lock is taken before the call and outlives the temporary result, so converting and
  // releasing the result also happen under it. The other callbacks rely on the same order.
  const std::lock_guard<std::recursive_mutex> lock(machineLock(record));
  return intResult(lockedCall(arguments, record));
}

double doubleExternalFunctionCallback(BSolver*, const BArguments* arguments, void* userData) {
  auto& record = *static_cast<ExternalCallRecord*>(userData);
  const std::lock_guard<std::recursive_mutex> lock(machineLock(record));
  return doubleResult(lockedCall(arguments, record));
}

double gradientValueCallback(BSolver*, const BArguments* arguments, void* userData) {
  // The user data is a GradientPair here, not a record, and must match what the declaration
  // passed, as the cast from void* cannot be checked. The value callback uses the first record of
  // the pair, gradientCallback the second.
  ExternalCallRecord& record = *static_cast<GradientPair*>(userData)->value;
  const std::lock_guard<std::recursive_mutex> lock(machineLock(record));
  return doubleResult(lockedCall(arguments, record));
}

void gradientCallback(BSolver*, const BArguments* arguments, BDoubleDynamicArray* gradient, void* userData) {
  ExternalCallRecord& record = *static_cast<GradientPair*>(userData)->gradient;
  const std::lock_guard<std::recursive_mutex> lock(machineLock(record));
  fillArray(record, lockedCall(arguments, record), gradient, true);
}

void intArrayExternalFunctionCallback(BSolver*, const BArguments* arguments, BIntDynamicArray* result,
                                      void* userData) {
  auto& record = *static_cast<ExternalCallRecord*>(userData);
  const std::lock_guard<std::recursive_mutex> lock(machineLock(record));
  // With doubles false, an entry such as 2.5 is an error; the double variants accept it and widen
  // an int 2 to 2.0.
  fillArray(record, lockedCall(arguments, record), result, false);
}

void doubleArrayExternalFunctionCallback(BSolver*, const BArguments* arguments, BDoubleDynamicArray* result,
                                         void* userData) {
  auto& record = *static_cast<ExternalCallRecord*>(userData);
  const std::lock_guard<std::recursive_mutex> lock(machineLock(record));
  fillArray(record, lockedCall(arguments, record), result, true);
}

// --- declarations ---

VorlanModule& declaringModule(Reference* function) {
  return vorlanModuleOf(*static_cast<BuiltinFunction*>(function));
}

// Marks the new expression as declared by a program and hands its
// VnExpression to the caller.
void finishDeclaration(Value* out, VModel& model, std::int32_t index) {
  BSolver& solver = model.solver();
  apiCheckedSetBoolAttribute(apiCheckedExpressionAttributes(&solver, index), "fromPavLanguage", true);
  VNode* node = model.newNode(index);
  *out = Value::fromReference(node);
}

template <typename Create>
void declareOne(Value* out, Reference* function, Value* arguments, std::int64_t count, Create create) {
  checkArgumentCount(1, count);
  // Keeps the model alive until the declaration is finished, while records and expression are
  // added to it.
  const RefPtr<VModel> model(&declaringModule(function).activeModel());
  // The record has to exist before the expression is created, because create passes its address to
  // the solver.
  ExternalCallRecord& record = model->registerExternalCall(arguments[0]);
  BSolver* solver = model->handle().optimizer();
  if (solver == nullptr) throwInvalidObject();
  finishDeclaration(out, *model, create(solver, &record));
}

}  // namespace

void declareIntExternalFunction(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  declareOne(out, function, arguments, count, [](BSolver* solver, ExternalCallRecord* record) {
    return apiCheckedCreateIntExternalFunction(solver, &intExternalFunctionCallback, record);
  });
}

void declareIntArrayExternalFunction(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  declareOne(out, function, arguments, count, [](BSolver* solver, ExternalCallRecord* record) {
    return apiCheckedCreateIntArrayExternalFunction(solver, &intArrayExternalFunctionCallback, record);
  });
}

void declareDoubleArrayExternalFunction(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  declareOne(out, function, arguments, count, [](BSolver* solver, ExternalCallRecord* record) {
    return apiCheckedCreateDoubleArrayExternalFunction(solver, &doubleArrayExternalFunctionCallback, record);
  });
}

void declareDoubleExternalFunction(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkAtLeastCount(1, count);
  checkAtMostCount(2, count);
  // One argument declares the function alone, two add its gradient. The single case goes through
  // declareOne, while the other needs two records and a pair, which declareOne does not build.
  if (count == 1) {
    declareOne(out, function, arguments, count, [](BSolver* solver, ExternalCallRecord* record) {
      return apiCheckedCreateDoubleExternalFunction(solver, &doubleExternalFunctionCallback, record);
    });
    return;
  }
  const RefPtr<VModel> model(&declaringModule(function).activeModel());
  ExternalCallRecord& value = model->registerExternalCall(arguments[0]);
  ExternalCallRecord& gradient = model->registerExternalCall(arguments[1]);
  // Both callbacks share a single user data pointer, so the pair lets each of them find its own
  // record.
  GradientPair& pair = model->registerGradientPair(value, gradient);
  BSolver* solver = model->handle().optimizer();
  if (solver == nullptr) throwInvalidObject();
  finishDeclaration(out, *model,
                    apiCheckedCreateDoubleExternalFunctionWithGradient(solver, &gradientValueCallback,
                                                                       &gradientCallback, &pair));
}

}  // namespace vorlan
