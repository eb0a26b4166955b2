#include "modeler/modules/CmdLineModule.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/StringOperations.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

namespace vorlan {

namespace {

// The white-space bytes the String number conversions skip around a number.
bool isNumberSpace(char c) noexcept {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 0x09 && b <= 0x0D) || b == 0x20 || b == 0x85 || b == 0xA0;
}

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

const char* skipDigits(const char* p, const char* end) noexcept {
  while (p < end && isDigit(*p)) ++p;
  return p;
}

// The end of the number literal at the front of [p, end), or null when none
// starts there: an optional '-', then "0" or a digit 1-9 and more digits, an
// optional fraction ('.' and at least one digit) and an optional exponent
// ('e' or 'E', an optional sign, at least one digit). This is stricter than
// the language's own number scanner: "+1", ".5", "1." and "inf" are not
// literals here, and "01" stops after its "0".
const char* skipNumberLiteral(const char* p, const char* end) noexcept {
  if (p < end && *p == '-') ++p;
  if (p == end || !isDigit(*p)) return nullptr;
  p = *p == '0' ? p + 1 : skipDigits(p, end);
  if (p < end && *p == '.') {
    const char* digits = p + 1;
    p = skipDigits(digits, end);
    if (p == digits) return nullptr;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    const char* digits = p;
    p = skipDigits(digits, end);
    if (p == digits) return nullptr;
  }
  return p;
}

// True when `text` is one number literal between white-space bytes. A byte
// 0xFF ends the text, as it does for VString::isInteger and toDouble, which
// then read the value: every such literal is one they accept.
bool isNumberText(std::string_view text) noexcept {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end && isNumberSpace(*p)) ++p;
  p = skipNumberLiteral(p, end);
  if (p == nullptr) return false;
  for (; p < end && static_cast<unsigned char>(*p) != 0xFF; ++p) {
    if (!isNumberSpace(*p)) return false;
  }
  return true;
}

bool isIntegerText(const VString& text) noexcept {
  return isNumberText(text.view()) && VString::isInteger(text);
}

// Piece `index` of a map VString::split made.
VString& pieceAt(const VMap& pieces, std::int64_t index) {
  return *static_cast<VString*>(pieces.get(Value::fromInt(index)).asReference());
}

std::string quoted(std::string_view prefix, std::string_view text, std::string_view suffix) {
  std::string message(prefix);
  message.append(text).append(suffix);
  return message;
}

}  // namespace

CmdLineModule::CmdLineModule(VModeler& modeler) : VModule(modeler, "cmdline") {}

void CmdLineModule::assignArgument(VModule& mainModule, const VString& argument) {
  VClass* mapClass = &modeler().coreModule().mapClass();
  const RefPtr<VMap> pieces(VString::split(mapClass, argument, "="));
  if (pieces->count() != 2) {
    throw ModelerError(quoted("Invalid argument format for '", argument.view(),
                              "'. Expected format: variable=value."));
  }
  const VString& name = pieceAt(*pieces, 0);
  if (!isIdentifier(name.data(), name.end())) {
    throw ModelerError(
        quoted("A valid variable name is expected for the argument '", argument.view(), "'."));
  }
  VString& text = pieceAt(*pieces, 1);
  const std::string_view view = text.view();
  HeldValue value;
  if (view.find(',') == std::string_view::npos && view.find(':') == std::string_view::npos) {
    value = parseValue(text);
  } else {
    value.set(Value::fromReference(parseCollection(text).get()));
  }

  VString* global = mainModule.modeler().intern(name.view());
  std::uint32_t index = 0;
  if (!mainModule.findGlobal(global, index)) {
    mainModule.addGlobal(global, kGlobalAssigned, value.get());
    return;
  }
  if (mainModule.globalFlags(index) == kGlobalReadOnly) {
    throw ModelerError(quoted("Cannot assign the variable '", name.view(),
                              "' from the command line: this name is already reserved by a use "
                              "statement, a class, a function or a global variable."));
  }
  mainModule.setGlobalFlags(index, kGlobalAssigned);
  mainModule.defineGlobal(index, value.get());
}

HeldValue CmdLineModule::parseValue(VString& text) const {
  if (isNumberText(text.view())) {
    // An integer literal too long for 64 bits is no integer: it is read as a double.
    if (VString::isInteger(text)) return HeldValue(Value::fromInt(VString::toInt(text)));
    return HeldValue(Value::fromDouble(VString::toDouble(text)));
  }
  const std::string_view view = text.view();
  if (view == "true") return HeldValue(Value::fromBool(true));
  if (view == "false") return HeldValue(Value::fromBool(false));
  if (view == "nil") return HeldValue(Value::nil());
  return HeldValue(Value::fromReference(&text));
}

RefPtr<VMap> CmdLineModule::parseCollection(const VString& text) const {
  CoreModule& core = modeler().coreModule();
  const RefPtr<VMap> map(core.newMap());
  const RefPtr<VMap> items(VString::split(&core.mapClass(), text, ","));
  for (std::int64_t i = 0; i < items->count(); ++i) {
    VString& item = pieceAt(*items, i);
    if (item.view().find(':') == std::string_view::npos) {
      map->add(parseValue(item).get());
      continue;
    }
    const RefPtr<VMap> parts(VString::split(&core.mapClass(), item, ":"));
    VString& keyText = pieceAt(*parts, 0);
    // Keys are typed as scalar values are, so that "1:a" and "l=1" read 1 alike.
    const Value key = isIntegerText(keyText) ? Value::fromInt(VString::toInt(keyText))
                                             : Value::fromReference(&keyText);
    map->set(key, parseValue(pieceAt(*parts, 1)).get());
  }
  return map;
}

CmdLineModule& getCmdLineModule(VModeler& modeler) {
  return static_cast<CmdLineModule&>(modeler.getBuiltinModule("cmdline"));
}

}  // namespace vorlan
