/*
 * Formats values as text and holds the parts of counting, tagging and class checks that need the
 * class definition. Scalars are formatted here by one shared routine, so a number reads the same
 * as a String and inside a longer text; a reference goes through its class's toString operation.
 * Releasing the last reference ends in the class's destroy operation.
 */
#include "modeler/runtime/Value.h"

#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/TypeMessages.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace vorlan {

namespace {

void appendDoubleText(std::string& out, double d) {
  char buffer[32];
  out += doubleText(d, buffer);
}

void appendIntText(std::string& out, std::int64_t v) {
  // The longest 64-bit integer, -9223372036854775808, takes 20 characters, so the conversion
  // cannot run out of room.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Scalars only.
void appendScalarText(std::string& out, const Value& v) {
  if (v.isNil()) {
    out += "nil";
  } else if (v.isBool()) {
    // Tested before the integer kind, which a bool also satisfies; otherwise true would print as
    // 1.
    out += v.asBool() ? "true" : "false";
  } else if (v.isIntegerKind()) {
    appendIntText(out, v.asInt());
  } else {
    assert(v.isDouble());
    appendDoubleText(out, v.asDouble());
  }
}

}  // namespace

std::string_view doubleText(double d, char (&buffer)[32]) {
  // A NaN compares false with everything, so only the sign bit can tell the two forms apart.
  if (std::isnan(d)) return std::signbit(d) ? "-nan" : "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  // %.15g in the C locale, whatever LC_NUMERIC the host set.
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::general, 15);
  // Fifteen significant digits: 0.1 + 0.2 gives "0.3" and 1.0 gives "1". The view points into the
  // caller's buffer, which must outlive it.
  return {buffer, static_cast<std::size_t>(r.ptr - buffer)};
}

void Reference::release() {
  assert(refCount_ > 0);
  if (--refCount_ == 0) {
    DestroyOp destroy = vclass_->ops().destroy;
    assert(destroy != nullptr && "class without a destroy operation");
    destroy(this);
  }
}

Value Value::fromReference(Reference* object) noexcept {
  assert(object != nullptr);
  const auto cls = reinterpret_cast<std::uintptr_t>(object->vclass());
  assert((cls & 7) == 0);
  return {static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(object)),
          static_cast<std::uint64_t>(cls) | kReferenceBits};
}

std::string_view Value::typeName() const noexcept {
  if (isReference()) return referenceClass()->name();
  switch (tag) {
    case kTagNil: return "nil";
    case kTagInt: return "int";
    case kTagBool: return "bool";
    default: return "double";
  }
}

void Value::checkClass(const VClass& cls) const {
  if (!isInstanceOf(&cls)) throw ModelerError(castMessage(*this, cls.name()));
}

VString* valueToString(const Value& v, VModeler& modeler) {
  if (v.isReference()) {
    Reference* object = v.asReference();
    return object->vclass()->ops().toString(object);
  }
  if (v.isNil()) return modeler.nilText();
  if (v.isBool()) return v.asBool() ? modeler.trueText() : modeler.falseText();
  std::string text;
  appendScalarText(text, v);
  return VString::fromBytes(&modeler.stringClass(), text.data(), text.data() + text.size());
}

void appendValueText(std::string& out, const Value& v) {
  if (!v.isReference()) {
    appendScalarText(out, v);
    return;
  }
  Reference* object = v.asReference();
  // The holder frees a newly built string at the end of the scope and leaves one that others hold
  // with its former count.
  RefPtr<VString> text(object->vclass()->ops().toString(object));
  out += text->view();
}

std::string valueText(const Value& v) {
  std::string out;
  appendValueText(out, v);
  return out;
}

}  // namespace vorlan
