// Helpers shared by the map tests: a modeler with its core classes, a small
// notation for values, the iteration order and a scripted function caller.
#pragma once

#include <cctype>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "modeler/runtime/MapOperations.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"
#include "modeler/runtime/Value.h"

namespace vorlan::maptest {

// Value notation: nil, true, false, an integer, a number with '.', 'e',
// "nan", "-nan", "inf" or "-inf" (a double), anything else a String.
class Values {
 public:
  explicit Values(VModeler& modeler) : modeler_(modeler) {}

  Value parse(std::string_view token) {
    if (token == "nil") return Value::nil();
    if (token == "true") return Value::fromBool(true);
    if (token == "false") return Value::fromBool(false);
    if (token == "nan") return Value::fromDouble(std::numeric_limits<double>::quiet_NaN());
    if (token == "-nan") return Value::fromDouble(-std::numeric_limits<double>::quiet_NaN());
    if (token == "inf") return Value::fromDouble(std::numeric_limits<double>::infinity());
    if (token == "-inf") return Value::fromDouble(-std::numeric_limits<double>::infinity());
    const std::string text(token);
    const bool numeric = !text.empty() && (std::isdigit(static_cast<unsigned char>(text[0])) ||
                                           (text[0] == '-' && text.size() > 1));
    if (numeric) {
      if (text.find_first_of(".e") != std::string::npos) return Value::fromDouble(std::stod(text));
      return Value::fromInt(std::stoll(text));
    }
    return string(text);
  }

  // A new String object (kept alive by this helper).
  Value string(std::string_view text) {
    held_.emplace_back(Value::fromReference(VString::fromText(&modeler_.stringClass(), text)));
    return held_.back().get();
  }

  // A new map kept alive by this helper.
  VMap* map() {
    VMap* m = VMap::create(&modeler_.mapClass());
    held_.emplace_back(Value::fromReference(m));
    return m;
  }

  // Keeps a new object (count 0) alive.
  Value keep(Reference* object) {
    held_.emplace_back(Value::fromReference(object));
    return held_.back().get();
  }

 private:
  VModeler& modeler_;
  std::vector<HeldValue> held_;
};

inline std::string text(const Value& v) {
  std::string out;
  appendValueText(out, v);
  return out;
}

// "key:value" pairs in iteration order, separated by spaces.
inline std::string iterationOrder(const VMap& m) {
  std::string out;
  VMap::Cursor cursor(m);
  Value key;
  Value value;
  while (cursor.next(key, value)) {
    if (!out.empty()) out += ' ';
    out += text(key) + ":" + text(value);
  }
  return out;
}

// A FunctionCaller that runs a C++ function and returns its result counted.
class ScriptedCaller : public FunctionCaller {
 public:
  using Body = std::function<Value(const Value* arguments, std::int64_t count)>;
  explicit ScriptedCaller(Body body) : body_(std::move(body)) {}

  Value call(const Value&, const Value* arguments, std::int64_t count) override {
    ++calls;
    const Value result = body_(arguments, count);
    retainValue(result);
    return result;
  }

  int calls = 0;

 private:
  Body body_;
};

}  // namespace vorlan::maptest
