// What the modeler's exports share: the conversions between the public
// handles and records and the modeler's objects, and the checks on them.
//
// A VnmModeler is the address of a VModeler; a VnmReference the address of
// an object's Reference header (for a module, the header inside the
// VModule); a VnmData record has the two words of a Value in the same order.
// Nothing checks that a handle points at a live object of a modeler: only
// null is refused. The functions are defined with the value exports.
#pragma once

#include <cstdint>
#include <string_view>

#include "vorlan/vorlan.h"

#include "modeler/runtime/Value.h"

namespace vorlan {

class VClass;
class VModeler;
class VModule;
class VorlanModule;

static_assert(sizeof(VnmData) == sizeof(Value));

inline VModeler* modelerOf(VnmModeler* modeler) noexcept { return reinterpret_cast<VModeler*>(modeler); }
inline VnmModeler* modelerHandle(VModeler* modeler) noexcept {
  return reinterpret_cast<VnmModeler*>(modeler);
}
inline Reference* referenceOf(VnmReference* ref) noexcept { return reinterpret_cast<Reference*>(ref); }

inline Value valueOf(const VnmData& data) noexcept { return Value{data.value, data.type}; }
inline VnmData publicValue(const Value& value) noexcept { return VnmData{value.payload, value.tag}; }
inline constexpr VnmData kNilData{0, 0};

// The modeler of a handle after the argument-null check "modeler".
VModeler& checkedModeler(VnmModeler* modeler);
// The object of a reference after the argument-null check of `name`.
Reference& checkedReference(VnmReference* ref, const char* name);

// The type check: "Incorrect value type. Expected type: <expected>. Type
// found: <found>." unless `object` is of class `expected`.
void checkClass(const Reference& object, const VClass& expected);
// The same-modeler check: a reference value must belong to `modeler`
// ("Cannot mix values that belong to different modeler instances.");
// immediate values pass.
void checkSameModeler(const Value& value, const VModeler& modeler);

// The identifier check of names given by the host: "The identifier '<name>'
// is invalid. Variables, modules or function names must follow the pattern
// [a-zA-Z_][a-zA-Z0-9_]*" unless the name matches the pattern as a whole.
void checkIdentifier(std::string_view name);

// The optimizer module of a modeler whose machine runs under the optimizer
// customization, else null.
VorlanModule* optimizerModuleOf(const VModeler& modeler) noexcept;
// The same, refused with "Vorlan Optimizer is not available. The module has
// been explicitly disabled." when there is none.
VorlanModule& checkedOptimizerModule(const VModeler& modeler);

// Hands the held value to the host without a count of its own: the hold is
// dropped without destroying anything, so an object that only `held` kept
// is back to count 0 (floating). `held` is nil afterwards.
VnmData floatingValue(HeldValue& held);

// The caller-buffer rule for bytes that may contain NUL: when size > 0 and
// the buffer is not null, copies at most size bytes and fills the rest of
// the buffer with NUL bytes; returns the full byte length.
std::int32_t copyBytesOut(std::string_view bytes, char* buffer, std::int32_t size);

}  // namespace vorlan
