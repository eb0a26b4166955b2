// The deprecated global functions.
//
// Each entry checks the argument count, then its arguments from the first
// to the last, and only then does its work, so a refused call changes
// nothing. The messages of the checks are the older ones (the class test
// keeps its historical spelling "agument"); the operations they forward to
// keep their own messages.
#include "modeler/optimizer/DeprecatedBuiltins.h"

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <utility>

#include "model/BSolution.h"
#include "model/OperatorCodes.h"
#include "modeler/modules/IoClasses.h"
#include "modeler/modules/IoModule.h"
#include "modeler/modules/TextReaders.h"
#include "modeler/modules/TextWriters.h"
#include "modeler/optimizer/ModelingFunctions.h"
#include "modeler/optimizer/OptimizerObjects.h"
#include "modeler/optimizer/SolverObjects.h"
#include "modeler/optimizer/VorlanModule.h"
#include "modeler/runtime/BuiltinChecks.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/MapOperations.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VRange.h"
#include "modeler/runtime/VString.h"
#include "solver/checked/CheckedModelOperations.h"
#include "solver/checked/CheckedOperations.h"
#include "solver/checked/CheckedSolutions.h"

namespace vorlan {

// A namespace of their own: the modeler library is a unity build, and the
// helpers here have the usual short names.
namespace deprecated_functions {
namespace {

// --- access ---

const BuiltinFunction& callee(Reference* function) { return *static_cast<BuiltinFunction*>(function); }

// Goes from the called function to its module and on to the modeler, so an entry works in the
// modeler that its own function was registered in. The helpers here keep no global state, which is
// why each entry passes `function` along.
VModeler& modelerOf(Reference* function) { return callee(function).module().modeler(); }

// The cast is unchecked: it relies on the name "vorlan" being bound to a VorlanModule in this
// modeler.
VorlanModule& vorlanOf(Reference* function) {
  return static_cast<VorlanModule&>(modelerOf(function).getBuiltinModule("vorlan"));
}

IOModule& ioOf(Reference* function) { return getIoModule(modelerOf(function)); }

// The active optimizer of the optimizer module, or the no-solver error.
VVorlanOptimizer& activeOptimizer(Reference* function) {
  VVorlanOptimizer* optimizer = vorlanOf(function).activeOptimizer();
  // Callers can use the returned reference without a null test, because the missing optimizer has
  // already ended the call here.
  if (optimizer == nullptr) throwNoActiveSolver();
  return *optimizer;
}

// Hands an object held by `held` over to an out value (count 0 again: the
// out value carries no reference of its own).
template <class T>
void handOver(Value* out, RefPtr<T> held) {
  T* object = held.get();
  // The order matters. For an object held once the count goes 1, 2 (retain), 1 (reset), 0
  // (disown). Without the extra retain, reset would drop the last reference and destroy the object
  // before it reached `out`.
  object->retain();
  held.reset();
  object->disown();
  *out = Value::fromReference(object);
}

// --- checks ---

// "<expected> for argument #<position> but '<type>' was provided."
[[noreturn]] void refuseArgument(std::string_view expected, std::int64_t position, const Value& given) {
  // Positions are 0-based, as in the argument array. A string given to eof reads "A stream reader
  // is expected for argument #0 but 'string' was provided.", with the type name taken from the
  // value itself.
  std::ostringstream message;
  message << expected << " for argument #" << position << " but '" << given.typeName() << "' was provided.";
  throw ModelerError(message.str());
}

// "Function '<name>' can only handle argument of type <types>" (no period).
[[noreturn]] void refuseTypes(Reference* function, std::string_view types) {
  // The name comes from the function object, so the message shows the name the function was
  // registered under, whichever entry serves it.
  throw ModelerError("Function '" + std::string(callee(function).name()->view()) +
                     "' can only handle argument of type " + std::string(types));
}

constexpr std::string_view kStreamReaderExpected = "A stream reader is expected";
constexpr std::string_view kStreamWriterExpected = "A stream writer is expected";
constexpr std::string_view kReaderOrWriterExpected = "A stream reader or a file writer is expected";

VString& stringArgument(Reference* function, const Value* arguments, std::int64_t position) {
  return *argAsString(callee(function), arguments, position);
}

VMap& mapArgument(Reference* function, const Value* arguments, std::int64_t position) {
  return *argAsMap(callee(function), arguments, position);
}

// The cast to VNode holds only because argAsObject has tested the value against the expression
// class first. That class is taken from the vorlan module of this modeler, so the test and the
// cast must stay together.
VNode& expressionArgument(Reference* function, const Value* arguments, std::int64_t position) {
  VClass* expression = &vorlanOf(function).vnClass(VnClass::Expression);
  return *static_cast<VNode*>(argAsObject(arguments, position, expression));
}

bool isA(const Value& v, IOModule& io, IoClass c) { return v.isInstanceOf(io.ioClass(c)); }

// The reader of the read functions: the argument, or the io module's
// current stdin; exactly a StreamReader.
VReader& chosenReader(Reference* function, const Value* arguments, std::int64_t count, HeldValue& held) {
  // The count is checked before `arguments[0]` is considered, so below it is either 0 or 1. Two
  // arguments are refused even if the first one is a reader.
  checkAtMostCount(1, count);
  IOModule& io = ioOf(function);
  // `held` belongs to the caller and keeps the reader alive while it is read, even if the stdin
  // global is replaced meanwhile. The returned reference is valid only as long as `held` is.
  held.set(count == 1 ? arguments[0] : io.global(io.stdinIndex()));
  // The same check covers both sources, so a replaced stdin that is no StreamReader is reported as
  // argument #0 although the call had no argument.
  if (!isA(held.get(), io, IoClass::StreamReader)) refuseArgument(kStreamReaderExpected, 0, held.get());
  return *static_cast<VReader*>(held.get().asReference());
}

// --- string functions ---

void splitEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(2, count);
  // Both arguments are fetched before splitting, so a wrong text is reported before a wrong
  // delimiter.
  const VString& text = stringArgument(function, arguments, 0);
  const VString& delimiter = stringArgument(function, arguments, 1);
  *out = Value::fromReference(VString::split(&modelerOf(function).mapClass(), text, delimiter.view()));
}

// There is no type check: a value of any type goes to valueToString, which also gets the modeler.
void toStringEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  *out = Value::fromReference(valueToString(arguments[0], modelerOf(function)));
}

void toIntEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  *out = Value::fromInt(VString::toInt(stringArgument(function, arguments, 0)));
}

void toDoubleEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  *out = Value::fromDouble(VString::toDouble(stringArgument(function, arguments, 0)));
}

void trimEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  *out = Value::fromReference(VString::trim(stringArgument(function, arguments, 0)));
}

// A new expression of `op` in the active model with `operand` as its only
// operand. It is created with its operand at once, so an operand the
// operator refuses adds nothing to the model.
void unaryExpression(Value* out, VModel& model, std::int32_t op, const VNode& operand) {
  // ownIndex runs while the arguments are evaluated, so an operand that does not belong to `model`
  // is refused before the expression is created. The raw index may be used only after that check,
  // since in another model it would name an unrelated expression.
  const std::int32_t index = apiCheckedCreateExpression1(&model.solver(), op, model.ownIndex(operand));
  handOver(out, RefPtr<VNode>(model.newNode(index)));
}

// Picks the active model for the overload above. The RefPtr keeps that model alive until the new
// node has been handed over.
void unaryExpression(Value* out, VorlanModule& vorlan, std::int32_t op, const VNode& operand) {
  const RefPtr<VModel> model(&vorlan.activeModel());
  unaryExpression(out, *model, op, operand);
}

// op(range expression of `range`) in the active model.
void expressionOverRange(Value* out, VorlanModule& vorlan, std::int32_t op, const VRange& range) {
  const RefPtr<VModel> model(&vorlan.activeModel());
  // The operand node is held here because the new expression refers to the range by index, not
  // through this node. Once the expression exists the node can go, while the range expression
  // stays in the model.
  const RefPtr<VNode> operand(model->toRangeExpression(range));
  unaryExpression(out, *model, op, *operand);
}

void lengthEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  const Value& v = arguments[0];
  VModeler& modeler = modelerOf(function);
  // Strings are answered first with a plain integer, without looking up the vorlan module. Ranges
  // and expressions instead give a new length expression in the active model, so the result type
  // of length depends on its argument.
  if (v.isInstanceOf(&modeler.stringClass())) {
    *out = Value::fromInt(static_cast<VString*>(v.asReference())->length());
    return;
  }
  VorlanModule& vorlan = vorlanOf(function);
  if (v.isInstanceOf(&modeler.coreClass(CoreClass::Range))) {
    expressionOverRange(out, vorlan, op::kLength, *static_cast<VRange*>(v.asReference()));
    return;
  }
  // asNode doubles as the type test: it gives null for a value that is no expression, and control
  // then falls through to the refusal.
  if (VNode* node = asNode(v, &vorlan.vnClass(VnClass::Expression))) {
    unaryExpression(out, vorlan, op::kLength, *node);
    return;
  }
  refuseTypes(function, "string or cvexpression");
}

void substringEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  // The two bounds leave a count of 2 or 3, so `arguments[2]` is read below only when it exists.
  checkAtLeastCount(2, count);
  checkAtMostCount(3, count);
  const VString& text = stringArgument(function, arguments, 0);
  const std::int64_t start = argAsInt(arguments, 1);
  // With two arguments the length is left to VString::substring; no default length is made up
  // here.
  if (count == 2) {
    *out = Value::fromReference(VString::substring(text, start));
    return;
  }
  const std::int64_t characters = argAsInt(arguments, 2);
  *out = Value::fromReference(VString::substring(text, start, characters));
}

// The test is a template argument, so each instantiation is a plain function that fits the
// BuiltinEntry pointer of the table. As noexcept is part of the function type, a test that may
// throw does not compile here.
template <bool (*Test)(const VString&, const VString&) noexcept>
void affixEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(2, count);
  const VString& text = stringArgument(function, arguments, 0);
  const VString& affix = stringArgument(function, arguments, 1);
  *out = Value::fromBool(Test(text, affix));
}

// Same scheme as affixEntry, for conversions that return a string. Convert is not required to be
// noexcept.
template <VString* (*Convert)(const VString&)>
void caseEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  *out = Value::fromReference(Convert(stringArgument(function, arguments, 0)));
}

void replaceEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(3, count);
  // All three strings are fetched before any replacing, so a call whose second and third arguments
  // are both wrong is refused for the second.
  const VString& text = stringArgument(function, arguments, 0);
  const VString& search = stringArgument(function, arguments, 1);
  const VString& replacement = stringArgument(function, arguments, 2);
  *out = Value::fromReference(VString::replace(text, search.view(), replacement.view()));
}

// --- files and streams ---

void openReadEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  VString& path = stringArgument(function, arguments, 0);
  *out = Value::fromReference(ioOf(function).openRead(path));
}

// `Append` is fixed when the table is built: openWrite uses false and openAppend true. Everything
// else, including the path check, is shared.
template <bool Append>
void openWriteEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  VString& path = stringArgument(function, arguments, 0);
  IOModule& io = ioOf(function);
  *out = Value::fromReference(Append ? io.openAppend(path) : io.openWrite(path));
}

void eofEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  IOModule& io = ioOf(function);
  // The class test must come before the cast below, which checks nothing itself.
  if (!isA(arguments[0], io, IoClass::StreamReader)) refuseArgument(kStreamReaderExpected, 0, arguments[0]);
  *out = Value::fromBool(static_cast<VReader*>(arguments[0].asReference())->eof());
}

void closeEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  IOModule& io = ioOf(function);
  const Value& v = arguments[0];
  // Readers and writers are unrelated casts, so the class decides which one applies. StreamWriter
  // and Writer share the VWriter branch; a new stream class needs its own test here or it is
  // refused.
  if (isA(v, io, IoClass::StreamReader)) {
    static_cast<VReader*>(v.asReference())->close();
  } else if (isA(v, io, IoClass::StreamWriter) || isA(v, io, IoClass::Writer)) {
    static_cast<VWriter*>(v.asReference())->close();
  } else {
    refuseArgument(kReaderOrWriterExpected, 0, v);
  }
  *out = Value::nil();
}

void readIntEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  // Declared here rather than inside chosenReader, so that the reader outlives that call and is
  // still held while readInt runs.
  HeldValue held;
  *out = Value::fromInt(chosenReader(function, arguments, count, held).readInt());
}

void readDoubleEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  HeldValue held;
  *out = Value::fromDouble(chosenReader(function, arguments, count, held).readDouble());
}

void readStringEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  HeldValue held;
  *out = Value::fromReference(chosenReader(function, arguments, count, held).readString());
}

void readlnEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  HeldValue held;
  *out = Value::fromReference(chosenReader(function, arguments, count, held).readln());
}

// print and println: a leading StreamWriter is the target; otherwise the
// io module's current stdout, which must be a StreamWriter or a Writer.
template <bool NewLine>
void printEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  IOModule& io = ioOf(function);
  HeldValue target;  // the global may be replaced while the writer prints
  const Value* values = arguments;
  std::int64_t valueCount = count;
  // Testing `count` first keeps an empty call from reading `arguments[0]`. Only a StreamWriter is
  // taken as the target: a Writer passed first is an ordinary value and is printed to stdout.
  if (count > 0 && isA(arguments[0], io, IoClass::StreamWriter)) {
    target.set(arguments[0]);
    // Skips the target so that it is not printed itself. println(w, 1, 2) has count 3 and passes
    // on the values 1 and 2 with count 2; println(w) passes on none.
    ++values;
    --valueCount;
  } else {
    target.set(io.global(io.stdoutIndex()));
    if (!isA(target.get(), io, IoClass::StreamWriter) && !isA(target.get(), io, IoClass::Writer)) {
      // The refused value is the stdout global, not an argument, yet it is reported as argument
      // #0. If stdout was replaced by a string, print(5) fails with 'string' as the type found.
      refuseArgument(kStreamWriterExpected, 0, target.get());
    }
  }
  auto& writer = *static_cast<VWriter*>(target.get().asReference());
  if constexpr (NewLine) {
    writer.println(values, valueCount);
  } else {
    writer.print(values, valueCount);
  }
  *out = Value::nil();
}

// --- maps ---

void addEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  // Together the bounds accept exactly two arguments. One argument fails the first check and three
  // fail the second, so each refusal comes from the bound that was missed.
  checkAtLeastCount(2, count);
  checkAtMostCount(2, count);
  mapArgument(function, arguments, 0).add(arguments[1]);
  *out = Value::nil();
}

void keysEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  *out = Value::fromReference(mapKeys(mapArgument(function, arguments, 0)));
}

void valuesEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  *out = Value::fromReference(mapValues(mapArgument(function, arguments, 0)));
}

void errorEntry(Value*, Reference* function, Value* arguments, std::int64_t count) {
  // This entry has no normal return, so its out parameter is unnamed and never written. A message
  // that is not a string raises the argument error of stringArgument instead.
  checkAtMostCount(1, count);
  if (count == 0) throw ModelerError("(error)");
  // The text is copied into the exception, so the message does not depend on the string object
  // living on while the error travels up.
  throw ModelerError(std::string(stringArgument(function, arguments, 0).view()));
}

// The size operation of a VnCollection or VnArray (it checks that the
// object is still valid).
std::int64_t elementCount(Reference* object) {
  std::int64_t size = 0;
  // Goes through the operation table of the object's own class, so one helper serves collections
  // and arrays without knowing their C++ types. The size comes back through the pointer.
  object->vclass()->ops().size(object, &size);
  return size;
}

void countEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  const Value& v = arguments[0];
  VModeler& modeler = modelerOf(function);
  // Maps are counted before the vorlan module is looked up, so counting a map needs nothing from
  // the optimizer.
  if (v.isInstanceOf(&modeler.mapClass())) {
    *out = Value::fromInt(static_cast<VMap*>(v.asReference())->count());
    return;
  }
  VorlanModule& vorlan = vorlanOf(function);
  if (VNode* node = asNode(v, &vorlan.vnClass(VnClass::Expression))) {
    // For an expression the result is a new count expression of the active model, not a number:
    // its value is known only from a solution.
    unaryExpression(out, vorlan, op::kCount, *node);
    return;
  }
  if (v.isInstanceOf(&vorlan.vnClass(VnClass::Collection)) || v.isInstanceOf(&vorlan.vnClass(VnClass::Array))) {
    *out = Value::fromInt(elementCount(v.asReference()));
    return;
  }
  if (v.isInstanceOf(&modeler.coreClass(CoreClass::Range))) {
    const auto& range = *static_cast<VRange*>(v.asReference());
    // The width of any range fits in 64 unsigned bits; only one wider than
    // the largest integer is refused.
    const std::uint64_t width = range.size();
    // Compared as unsigned because the cast below is exact only up to 9223372036854775807. That
    // width passes; 9223372036854775808 is refused, where the cast would have turned it negative.
    if (width > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      throw ModelerError("The number of integers of the range does not fit in an integer.");
    }
    *out = Value::fromInt(static_cast<std::int64_t>(width));
    return;
  }
  refuseTypes(function, "map or cvexpression");
}

// --- optimizer ---

void setValueEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(2, count);
  const VNode& node = expressionArgument(function, arguments, 0);
  // The second argument is not checked in this entry; which values the expression accepts is
  // decided by assignExpressionValue.
  assignExpressionValue(node, arguments[1]);
  *out = Value::nil();
}

void getValueEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  const VNode& node = expressionArgument(function, arguments, 0);
  *out = expressionValue(node);
}

void getSolutionStatusEntry(Value* out, Reference* function, Value*, std::int64_t count) {
  checkArgumentCount(0, count);
  // The parameter for the arguments is unnamed because the count must be 0. Without an active
  // optimizer the call ends here, before any solution is asked for.
  VVorlanOptimizer& optimizer = activeOptimizer(function);
  const SolutionStatus status = apiCheckedSolutionStatus(optimizer.solution().solution());
  *out = Value::fromInt(static_cast<std::int64_t>(status));
}

void computeInconsistencyEntry(Value* out, Reference* function, Value*, std::int64_t count) {
  checkArgumentCount(0, count);
  VVorlanOptimizer& optimizer = activeOptimizer(function);
  // Computes first and fetches the inconsistency object afterwards. If the computation throws,
  // `out` has not been written.
  apiCheckedComputeInconsistency(&optimizer.handle().solver());
  *out = Value::fromReference(&optimizer.inconsistency());
}

void setObjectiveBoundEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(2, count);
  const std::int32_t objective = argAsInt32(arguments, 0);
  // The result is dropped on purpose; the call is there to refuse other types. It runs before
  // activeOptimizer, so a wrong bound is reported even when no optimizer is active.
  argAsDouble(arguments, 1);  // the type check: an integer or a double
  // Passes the original value rather than the converted double, so an integer bound reaches
  // setThreshold as an integer and loses no digits above 2^53.
  activeOptimizer(function).param().setThreshold(objective, arguments[1]);
  *out = Value::nil();
}

// Must equal the number of table rows. A row too many does not compile, but a missing row does: it
// leaves an entry with an empty name and a null function, which installation would register like
// the others.
constexpr std::size_t kDeprecatedFunctionCount = 33;

struct DeprecatedFunction {
  // A view without ownership; the table fills it with string literals, which live as long as the
  // program.
  std::string_view name;
  BuiltinEntry entry;
};

// Installation order.
constexpr DeprecatedFunction kDeprecatedFunctions[kDeprecatedFunctionCount] = {
    {"split", &splitEntry},
    {"toString", &toStringEntry},
    {"toInt", &toIntEntry},
    {"toDouble", &toDoubleEntry},
    {"trim", &trimEntry},
    {"length", &lengthEntry},
    {"substring", &substringEntry},
    {"startsWith", &affixEntry<&VString::startsWith>},
    {"endsWith", &affixEntry<&VString::endsWith>},
    {"lowerCase", &caseEntry<&VString::toLower>},
    {"upperCase", &caseEntry<&VString::toUpper>},
    {"replace", &replaceEntry},
    {"openRead", &openReadEntry},
    {"openWrite", &openWriteEntry<false>},
    {"openAppend", &openWriteEntry<true>},
    {"eof", &eofEntry},
    {"close", &closeEntry},
    {"readInt", &readIntEntry},
    {"readDouble", &readDoubleEntry},
    {"readString", &readStringEntry},
    {"readln", &readlnEntry},
    {"print", &printEntry<false>},
    {"println", &printEntry<true>},
    {"add", &addEntry},
    {"keys", &keysEntry},
    {"values", &valuesEntry},
    {"error", &errorEntry},
    {"count", &countEntry},
    {"setValue", &setValueEntry},
    {"getValue", &getValueEntry},
    {"getSolutionStatus", &getSolutionStatusEntry},
    {"computeInconsistency", &computeInconsistencyEntry},
    {"setObjectiveBound", &setObjectiveBoundEntry},
};

}  // namespace
}  // namespace deprecated_functions

// Binds `name` to a new built-in function in `module`. The RefPtrs keep the name and the function
// alive across the calls below and give up their references on return, so from then on the
// function lives through the module's global.
void registerGlobalBuiltin(VModule& module, std::string_view name, BuiltinEntry entry) {
  VModeler& modeler = module.modeler();
  const RefPtr<VString> interned(modeler.intern(name));
  const RefPtr<BuiltinFunction> function(BuiltinFunction::create(module, interned.get(), entry));
  const Value value = Value::fromReference(function.get());
  std::uint32_t index = 0;
  // `index` is meaningful only when the name is found. Registering a name twice therefore rebinds
  // the existing global, so the later entry wins and no second global of that name appears.
  if (module.findGlobal(interned.get(), index)) {
    module.defineGlobal(index, value);
  } else {
    // Only a new global gets the read-only flag here; the branch above passes no flags.
    module.addGlobal(interned.get(), kGlobalReadOnly, value);
  }
}

void installDeprecatedFunctions(VModule& module) {
  // The setting is read when this runs, so it has to be in place before installation. When it is
  // off, none of the names is defined and existing globals are left alone.
  if (!module.useDeprecated()) return;
  for (const deprecated_functions::DeprecatedFunction& f : deprecated_functions::kDeprecatedFunctions) registerGlobalBuiltin(module, f.name, f.entry);
}

}  // namespace vorlan
