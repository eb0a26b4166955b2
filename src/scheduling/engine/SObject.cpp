/*
 * Follows views down to the variable behind them, classifies integer views, ranks constraint
 * classes and pads names in listings. The view queries share integerViewKind, which checks type
 * and kind before it casts, so a null or unrelated variable comes out as -1 and fails their range
 * tests. Failure is shared state: fail writes the object into the model's conflict, which the
 * objective's snapshots read.
 */
#include "scheduling/engine/SObject.h"

#include "scheduling/engine/variables/SFloatVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

// Explicit cases win over the range in the default branch: code 10 gets 6 from the range, 24 gets
// 4 from its own case, and 45 gets 12.
int initialOrderOfClass(int classCode) noexcept {
  switch (classCode) {
    case 0: return 12;
    case 1: return 6;
    case 2: return 0;
    case 3: return 1;
    case 4: return 13;
    case 5: return 7;
    case 6: return 2;
    case 7:
    case 8:
    case 9: return 8;
    case 22: return 9;
    case 23: return 10;
    case 24:
    case 25:
    case 27: return 4;
    case 26: return 5;
    case 37:
    case 38:
    case 39:
    case 40:
    case 41:
    case 42: return 3;
    case 43:
    case 44: return 11;
    default: return classCode >= 10 && classCode <= 36 ? 6 : 12;
  }
}

// A later failure replaces an earlier one as the conflict.
void SObject::fail() noexcept {
  setFlag(sflag::kFailed);
  model->conflict = this;
}

void SVar::addLazyListener(SListener* /*listener*/) {}

const SListenerList& SVar::lazyListeners() const { return model->emptyListenerList; }

SVar* SVar::proxiedVar(SVar* var) {
  if (var == nullptr) return nullptr;
  if (var->type() == SVarType::Integer) {
    auto* integer = static_cast<SIntegerVar*>(var);
    if (integer->kind() == SIntegerKind::View) return static_cast<SIntegerVarProxy*>(integer)->underlying();
  } else if (var->type() == SVarType::Float) {
    auto* real = static_cast<SFloatVar*>(var);
    if (real->kind() == SFloatKind::View) return static_cast<SFloatVarProxy*>(real)->underlying();
  }
  return nullptr;
}

// Null gives null, and a variable that views nothing is returned unchanged.
SVar* SVar::rootVar(SVar* var) {
  for (SVar* next = proxiedVar(var); next != nullptr; next = proxiedVar(var)) var = next;
  return var;
}

// The view kind of an integer view, -1 for null and anything else.
int integerViewKind(const SVar* var) noexcept {
  if (var == nullptr || var->type() != SVarType::Integer) return -1;
  const auto* integer = static_cast<const SIntegerVar*>(var);
  if (integer->kind() != SIntegerKind::View) return -1;
  return static_cast<const SIntegerVarProxy*>(integer)->proxyKind();
}

// Kind 2 lies in this range and in that of isIntervalView, so such a view answers true to both.
bool isPresenceView(const SVar* var) {
  const int k = integerViewKind(var);
  return k >= 0 && k <= 2;
}
bool isIntervalView(const SVar* var) {
  const int k = integerViewKind(var);
  return k >= 2 && k <= 5;
}
bool isIntervalStartView(const SVar* var) { return integerViewKind(var) == 3; }
bool isIntervalEndView(const SVar* var) { return integerViewKind(var) == 4; }
bool isIntervalLengthView(const SVar* var) { return integerViewKind(var) == 5; }

std::string sPrintPadding(const SModel& model, std::uint64_t id) {
  auto digits = [](std::uint64_t n) {
    int count = 1;
    for (; n >= 10; n /= 10) ++count;
    return count;
  };
  // With 120 objects, id 7 gets 3 - 1 + 1 = 3 spaces and id 115 gets one; an id longer than the
  // count would give zero or less.
  const int width = digits(model.objects.size() + model.staticObjects.size()) - digits(id) + 1;
  return std::string(static_cast<std::size_t>(width < 1 ? 1 : width), ' ');
}

std::string sObjectPrintPadding(const SObject& object) { return sPrintPadding(*object.model, object.id); }

void clearObjectMarks(std::vector<SObject*>& objects) noexcept {
  for (SObject* object : objects) object->clearFlag(sflag::kMark);
  objects.clear();
}

}  // namespace vorlan
