// Conversions of the modeler's own data into expressions of a model: maps
// become array or constant-array expressions, ranges become range
// expressions, user functions become lambda expressions.
//
// A map is converted once per model: conversionCache_ maps it (counted) to
// its expression, so converting it again, or meeting it again inside another
// map, yields the same expression, and converted maps become read-only so
// that the expression keeps matching the map.
//
// Nested maps are filled from an explicit stack instead of by recursion: a
// program may nest maps as deep as memory allows, and the native stack must
// not be the limit. Before anything is created, a depth-first walk over the
// maps not converted yet refuses a map that contains itself: its array would
// have to be its own operand. A conversion that fails half way removes from
// the cache every map it entered, so converting the map again fails the
// same way instead of returning a partly filled array; the expressions it
// created stay in the model (a model never loses expressions). Maps become
// read-only only once their whole conversion has succeeded.
#include "modeler/optimizer/OptimizerObjects.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/OperatorCodes.h"
#include "modeler/runtime/CodeSegment.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VRange.h"
#include "solver/checked/CheckedModelEditing.h"
#include "solver/checked/CheckedModelOperations.h"

namespace vorlan {

namespace {

constexpr std::string_view kArrayPrefix = "Cannot convert the map to an optimizer expression: ";
constexpr std::string_view kConstArrayPrefix =
    "Cannot convert the map to a constant array solver expression: ";

[[noreturn]] void throwConversionError(std::string_view prefix, std::string_view detail) {
  std::string message(prefix);
  message += detail;
  throw ModelerError(std::move(message));
}

// The key rule of both map conversions: integer keys (booleans included)
// 0, 1, 2, ... in iteration order.
class KeySequence {
public:
  explicit KeySequence(std::string_view prefix) noexcept : prefix_(prefix) {}

  void check(const Value& key) {
    if (!key.isIntegerKind()) {
      throwConversionError(prefix_,
                           "All keys must be integers. Type found: '" + std::string(key.typeName()) + "'");
    }
    if (key.asInt() != expected_) {
      if (expected_ == 0) {
        throwConversionError(prefix_, "The first key must be 0. Key found: '" + valueText(key) + "'");
      }
      throwConversionError(prefix_, "Keys are not in a continuous range. Next key expected '" +
                                        std::to_string(expected_) + "', key found: '" + valueText(key) + "'");
    }
    ++expected_;
  }

private:
  std::string_view prefix_;
  std::int64_t expected_ = 0;
};

// Refuses `root` when it reaches itself through map values. Maps in `cache`
// are not entered: they were converted whole, so none of them reaches a
// cycle, and being read-only they cannot have joined one since.
void checkAcyclic(VMap& root, const std::unordered_map<Reference*, std::int32_t>& cache) {
  struct Frame {
    VMap* map;
    VMap::Cursor cursor;
  };
  std::unordered_map<const VMap*, bool> seen;  // true while on the current path
  std::vector<Frame> path;
  path.push_back({&root, VMap::Cursor(root)});
  seen.emplace(&root, true);
  Value key;
  Value value;
  while (!path.empty()) {
    Frame& top = path.back();
    if (!top.cursor.next(key, value)) {
      seen[top.map] = false;
      path.pop_back();
      continue;
    }
    if (!VMap::isMap(value)) continue;
    VMap* inner = VMap::fromValue(value);
    if (cache.contains(inner)) continue;
    const auto [entry, added] = seen.emplace(inner, true);
    if (!added) {
      if (entry->second) throwConversionError(kArrayPrefix, "The map contains itself.");
      continue;
    }
    path.push_back({inner, VMap::Cursor(*inner)});
  }
}

}  // namespace

std::int32_t VModel::arrayExpressionIndex(VMap& map) {
  BSolver* optimizer = &solver();
  if (const auto hit = conversionCache_.find(&map); hit != conversionCache_.end()) return hit->second;
  checkAcyclic(map, conversionCache_);

  // Maps this conversion entered in the cache, each with its array, in the
  // order they were entered; the ones still to fill are on `toFill`.
  std::vector<std::pair<VMap*, std::int32_t>> entered;
  std::vector<std::pair<VMap*, std::int32_t>> toFill;
  const auto enter = [&](VMap& m) {
    const std::int32_t array = apiCheckedCreateExpression(optimizer, op::kArray);
    entered.emplace_back(&m, array);
    conversionCache_.emplace(&m, array);
    m.retain();
    toFill.emplace_back(&m, array);
    return array;
  };
  const VClass& rangeClass = expressionClass_->modeler().coreClass(CoreClass::Range);
  const auto operandOf = [&](const Value& value) -> std::int32_t {
    if (value.isIntegerKind()) return intConstant(value.asInt());
    if (value.isDouble()) return doubleConstant(value.asDouble());
    if (const VNode* node = asNode(value, expressionClass_)) return ownIndex(*node);
    if (VMap::isMap(value)) {
      VMap& inner = *VMap::fromValue(value);
      const auto hit = conversionCache_.find(&inner);
      return hit != conversionCache_.end() ? hit->second : enter(inner);
    }
    if (value.isInstanceOf(&rangeClass)) {
      return rangeExpressionIndex(*static_cast<const VRange*>(value.asReference()));
    }
    throwConversionError(kArrayPrefix,
                         "Values must be doubles, integers, booleans, maps or expressions. Type found: '" +
                             std::string(value.typeName()) + "'");
  };

  try {
    const std::int32_t root = enter(map);
    while (!toFill.empty()) {
      const auto [m, array] = toFill.back();
      toFill.pop_back();
      KeySequence keys(kArrayPrefix);
      VMap::Cursor cursor(*m);
      Value key;
      Value value;
      while (cursor.next(key, value)) {
        keys.check(key);
        apiCheckedAddOperand(optimizer, array, operandOf(value));
      }
    }
    for (const auto& entry : entered) entry.first->setReadOnly(true);
    return root;
  } catch (...) {
    // Arrays of this conversion may be partly filled, or hold one that is:
    // none of their maps may keep them.
    for (const auto& entry : entered) {
      if (conversionCache_.erase(entry.first) != 0) entry.first->release();
    }
    throw;
  }
}

VNode* VModel::toArrayExpression(VMap& map) { return newNode(arrayExpressionIndex(map)); }

VNode* VModel::toConstArrayExpression(VMap& map) {
  BSolver* optimizer = &solver();
  if (const auto hit = conversionCache_.find(&map); hit != conversionCache_.end()) {
    return newNode(hit->second);
  }

  // Integers until the first double; from there on everything is a double.
  std::vector<std::int64_t> ints;
  std::vector<double> doubles;
  bool anyDouble = false;
  KeySequence keys(kConstArrayPrefix);
  VMap::Cursor cursor(map);
  Value key;
  Value value;
  while (cursor.next(key, value)) {
    keys.check(key);
    if (value.isIntegerKind()) {
      if (anyDouble) {
        doubles.push_back(static_cast<double>(value.asInt()));
      } else {
        ints.push_back(value.asInt());
      }
    } else if (value.isDouble()) {
      if (!anyDouble) {
        doubles.assign(ints.begin(), ints.end());
        ints.clear();
        anyDouble = true;
      }
      doubles.push_back(value.asDouble());
    } else {
      throwConversionError(kConstArrayPrefix,
                           "Values must be constant doubles, integers or booleans. Type found: '" +
                               std::string(value.typeName()) + "'");
    }
  }
  const auto size = [](const auto& values) { return static_cast<std::int32_t>(values.size()); };
  const std::int32_t index = anyDouble
                                 ? apiCheckedCreateDoubleConstArray(optimizer, doubles.data(), size(doubles))
                                 : apiCheckedCreateIntConstArray(optimizer, ints.data(), size(ints));
  map.setReadOnly(true);
  conversionCache_.emplace(&map, index);
  map.retain();
  return newNode(index);
}

std::int32_t VModel::rangeExpressionIndex(const VRange& range) {
  BSolver* optimizer = &solver();
  // Every void range is the same empty range.
  const bool isVoid = range.isUndefined();
  const std::int32_t start = intConstant(isVoid ? 1 : range.start());
  const std::int32_t end = intConstant(isVoid ? 0 : range.end());
  return apiCheckedCreateExpression2(optimizer, op::kRange, start, end);
}

VNode* VModel::toRangeExpression(const VRange& range) { return newNode(rangeExpressionIndex(range)); }

VNode* VModel::toLambdaExpression(UserFunction& function) {
  BSolver* optimizer = &solver();
  const std::int32_t lambda = apiCheckedCreateExpression(optimizer, op::kLambdaFunction);
  const std::uint32_t count = function.argumentCount();
  // Slot 0 is the receiver (nil); the arguments follow.
  std::vector<HeldValue> held(count + 1);
  std::vector<Value> frame(count + 1);
  for (std::uint32_t i = 1; i <= count; ++i) {
    const std::int32_t argument = apiCheckedCreateExpression(optimizer, op::kArgument);
    held[i].set(Value::fromReference(newNode(argument)));
    frame[i] = held[i].get();
    apiCheckedAddOperand(optimizer, lambda, argument);
  }
  Value out;
  function.modeler().call(&out, Value::fromReference(&function), frame.data() + 1, count);
  // The call hands over one reference.
  const HeldValue result(out);
  releaseValue(out);

  // The function may have closed the optimizer: check validity again.
  optimizer = &solver();
  const Value& v = result.get();
  std::int32_t body;
  if (v.isDouble()) {
    body = doubleConstant(v.asDouble());
  } else if (v.isIntegerKind()) {
    body = intConstant(v.asInt());
  } else if (const VNode* node = asNode(v, expressionClass_)) {
    body = ownIndex(*node);
  } else {
    throw ModelerError("The function must return a number or a value of type " + expressionClass_->name() +
                       " but " + valueText(v) + " provided.");
  }
  apiCheckedAddOperand(optimizer, lambda, body);
  return newNode(lambda);
}

VNode* VModel::createEmptyExpression(std::int32_t op) {
  return newNode(apiCheckedCreateExpression(&solver(), op));
}

void VModel::addExpressionOperand(VNode& expression, VNode& operand) {
  // Both sides are checked: an expression of another optimizer would name
  // an unrelated expression of this model.
  apiCheckedAddOperand(&solver(), ownIndex(expression), ownIndex(operand));
}

}  // namespace vorlan
