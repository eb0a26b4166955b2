// Translation of the calls of external functions (external_eval nodes):
// operand 0 is the function, whose data set holds the function data, its
// declared bounds and whether it may fail; operands 1 onwards are the
// arguments. Each call becomes one external expression of the engine whose
// evaluator is an ExternalCallEvaluator over a private argument list.
#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "core/NumericHelpers.h"
#include "model/BNativeFunctionData.h"
#include "model/NodeKinds.h"
#include "presolve/datasets/NativeDataSet.h"
#include "presolve/graph/PDag.h"
#include "scheduling/engine/variables/SFloatVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/translation/SExternalCall.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {

namespace translator_external {

// Used for integer calls as well: there the undefined result is kIntUndefined rather than a NaN,
// and it raises the same message.
constexpr const char* kNanMessage = "External function returned NaN when it wasn't allowed.";
constexpr const char* kBoundsMessage = "External function returned a value that wasn't within its bounds.";

// The elements of a fixed list in sequence order.
std::vector<std::int64_t> listElements(const SListVar& list) {
  std::vector<std::int64_t> values;
  // Reads the head alone, so the result is the complete sequence just when the list is fixed;
  // elements not yet in the head would be missing.
  const std::uint32_t n = list.domain.headSize();
  values.reserve(n);
  for (std::uint32_t p = 0; p < n; ++p) values.push_back(list.domain.elementAt(p));
  return values;
}

// The elements of a fixed set in increasing order.
std::vector<std::int64_t> setElements(const SSetVar& set) {
  std::vector<std::int64_t> values;
  values.reserve(static_cast<std::size_t>(set.getRequiredCount()));
  // Scanning the universe upwards is what gives the increasing order: with a universe of 5 and 1
  // and 3 required, the result is {1, 3}. An element that is possible but not required is left
  // out, hence the need for a fixed set.
  for (std::uint32_t e = 0; e < set.universeSize(); ++e) {
    if (set.isRequired(e)) values.push_back(e);
  }
  return values;
}

// T is the engine's value type, long long or double, while Value is the type the data set is
// instantiated with; long long maps to std::int64_t, which may be a distinct type. The arguments
// are translated first, then the function data is looked up, and a null return at any step means
// that no engine expression was created.
template <class T>
SVar* translateCall(SchedulingTranslator& translator, PNode node) {
  using Value = std::conditional_t<std::is_same_v<T, double>, double, std::int64_t>;
  if (node.operandCount() < 1) return nullptr;
  SExternalArguments arguments;
  std::vector<SVar*> operands;
  // Operand 0 is skipped, so node operand i lands at index i - 1 both in the argument list and in
  // operands. loadArgumentValues relies on the two sharing that index.
  for (std::uint32_t i = 1; i < node.operandCount(); ++i) {
    if (!translator.addExternalArgument(node.operand(i), arguments, operands)) return nullptr;
  }
  // The cast gives null when operand 0 has no data set or one of another value type, and the call
  // is then not translated.
  const auto* data = dynamic_cast<const NativeDataSet<Value>*>(node.operand(0).dataSet());
  if (data == nullptr) return nullptr;
  const auto* function = dynamic_cast<const BNativeFunctionData*>(data->function);
  if (function == nullptr) return nullptr;
  const T lower = static_cast<T>(data->bounds.lo);
  const T upper = static_cast<T>(data->bounds.hi);
  SModel& model = translator.model();
  // Takes over the argument list, which must not be used afterwards. The evaluator also keeps the
  // bounds, because it checks each returned value against them itself.
  ExternalCallEvaluator<T> evaluator(std::move(arguments), data->failable, lower, upper, function);
  if constexpr (std::is_same_v<T, double>) {
    SFloatVar* r = model.createExternalFloatExpr(std::move(evaluator), operands);
    r->setPresent();
    // The comparison is false for a NaN bound as well as for lo > hi; both cases get the empty
    // range [1, -1] instead of being passed on.
    if (lower <= upper) {
      r->setRange(lower, upper);
    } else {
      r->setRange(1.0, -1.0);
    }
    return r;
  } else {
    SIntegerVar* r = model.createExternalIntegerExpr(std::move(evaluator), operands);
    r->setPresent();
    r->setRange(lower, upper);
    return r;
  }
}

}  // namespace translator_external

// --- the argument list ---

void SExternalArguments::setInt(std::uint32_t i, std::int64_t v) noexcept {
  Slot& slot = slots_[i];
  // The unsigned cast turns negative values into huge ones, so 0 and 1 alone are tagged Bool: -1
  // becomes 2^64 - 1 and is tagged Int. The tag follows the current value, so one slot may be Bool
  // for one call and Int for the next.
  slot.type = static_cast<std::uint64_t>(v) <= 1 ? PublicType::Bool : PublicType::Int;
  slot.intValue = v;
}

// Replaces the contents but not the slot's type, which must already be Collection for
// loadArgumentValues to come here.
void SExternalArguments::setCollection(std::uint32_t i, std::vector<std::int64_t> values) {
  slots_[i].collection = BDynamicCollection(std::move(values));
}

// Refills the slots from the current state of the engine variables. The operands must be fixed,
// since minima are read as their values, and must match the slots in number, order and kind: the
// static casts rest on the checks made by addExternalArgument.
void loadArgumentValues(SExternalArguments& arguments, const std::vector<SVar*>& operands) {
  const std::uint32_t n = arguments.count();
  for (std::uint32_t i = 0; i < n; ++i) {
    SVar* v = operands[i];
    switch (arguments.type(i)) {
      // Both tags lead to the same read, because setInt may have changed the tag during an earlier
      // evaluation.
      case PublicType::Bool:
      case PublicType::Int: arguments.setInt(i, static_cast<const SIntegerVar*>(v)->getMin()); break;
      case PublicType::Double: arguments.setDouble(i, static_cast<const SFloatVar*>(v)->getMin()); break;
      case PublicType::Interval: {
        const auto* a = static_cast<const SIntervalVar*>(v);
        // An absent interval is passed with both ends undefined; a present one fixed from 3 to 8
        // is passed as {3, 8}.
        arguments.setInterval(i, a->isAbsent() ? BInterval{kIntUndefined, kIntUndefined}
                                               : BInterval{a->domain.startMin, a->domain.endMin});
        break;
      }
      case PublicType::Collection:
        // Lists and sets share the Collection slot type, so the variable itself tells which way to
        // read the elements.
        if (v->type() == SVarType::List) {
          arguments.setCollection(i, translator_external::listElements(*static_cast<const SListVar*>(v)));
        } else {
          arguments.setCollection(i, translator_external::setElements(*static_cast<const SSetVar*>(v)));
        }
        break;
      default: break;
    }
  }
}

// --- the evaluator ---

template <class T>
SExternalResult<T> ExternalCallEvaluator<T>::operator()(const std::vector<SVar*>& operands) {
  // The argument list is a member overwritten by each evaluation, so what the function sees
  // through the pointer holds for the current call.
  loadArgumentValues(arguments_, operands);
  T value;
  bool undefined;
  if constexpr (std::is_same_v<T, double>) {
    // A missing function counts as an undefined result and follows the same path as a NaN returned
    // by a real one.
    value = function_ != nullptr ? function_->evaluateDouble(&arguments_) : std::nan("");
    undefined = std::isnan(value);
  } else {
    value = function_ != nullptr ? function_->evaluateInt(&arguments_) : kIntUndefined;
    undefined = value == kIntUndefined;
  }
  // Tested before the bounds, so that an undefined value of a failable function yields a result
  // flagged false instead of a bounds error.
  if (undefined) {
    if (!failable_) throw BuilderError(translator_external::kNanMessage);
    return SExternalResult<T>{false, T{}};
  }
  // Written as a negation so that a NaN bound, for which the comparisons are false, also throws.
  // With bounds [0, 10] the value 10 passes and 12 throws; inverted bounds reject every value.
  if (!(lower_ <= upper_ && value >= lower_ && value <= upper_))
    throw BuilderError(translator_external::kBoundsMessage);
  return SExternalResult<T>{true, value};
}

// The call operator is defined in this source file, so these instantiations provide it to other
// users of the template; they match the two types translateExternalCall chooses from.
template class ExternalCallEvaluator<long long>;
template class ExternalCallEvaluator<double>;

// --- translation ---

bool SchedulingTranslator::addExternalArgument(PNode argument, SExternalArguments& arguments,
                                               std::vector<SVar*>& operands) {
  // Placeholder and operand are appended together, after the checks: a false return adds neither,
  // which keeps the two lists aligned.
  SVar* var = nullptr;
  switch (nodeValueTypeOf(argument.type())) {
    case NodeValueType::Scalar: {
      const auto sub = argument.subValueType();
      if (sub == subvalue::kBool || sub == subvalue::kInt) {
        // The category is tested before the cast to SVar, as the object returned need not be a
        // variable.
        SObject* object = integerVarOf(argument);
        if (object == nullptr || object->category() != SCategory::Variable ||
            static_cast<SVar*>(object)->type() != SVarType::Integer) {
          return false;
        }
        var = static_cast<SVar*>(object);
        arguments.addIntegerPlaceholder();
      } else if (sub == subvalue::kFloat) {
        var = floatVarOf(argument);
        if (var == nullptr) return false;
        arguments.addDoublePlaceholder();
      } else {
        return false;
      }
      break;
    }
    case NodeValueType::List:
      var = listVarOf(argument);
      if (var == nullptr) return false;
      arguments.addCollectionPlaceholder();
      break;
    case NodeValueType::Set:
      var = setVarOf(argument);
      if (var == nullptr) return false;
      arguments.addCollectionPlaceholder();
      break;
    case NodeValueType::Interval: {
      SObject* object = engineObjectOf(argument);
      if (object == nullptr || object->category() != SCategory::Variable ||
          static_cast<SVar*>(object)->type() != SVarType::Interval) {
        return false;
      }
      var = static_cast<SVar*>(object);
      arguments.addIntervalPlaceholder();
      break;
    }
    default: return false;
  }
  operands.push_back(var);
  return true;
}

// The type of the result picks the evaluator, whatever the types of the arguments. Boolean results
// go through the integer one, and a call with any other result type gives null.
SVar* SchedulingTranslator::translateExternalCall(PNode node) {
  if (node.subValueType() == subvalue::kFloat) return translator_external::translateCall<double>(*this, node);
  if (node.subValueType() == subvalue::kBool || node.subValueType() == subvalue::kInt) {
    return translator_external::translateCall<long long>(*this, node);
  }
  return nullptr;
}

}  // namespace vorlan
