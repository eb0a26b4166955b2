// Shared helpers of the JSON tests: a modeler with its machine and io
// module, values described as text, maps built from lists of entries, and
// readers that hand their text over in small chunks.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/modules/ByteStreams.h"
#include "modeler/modules/IoModule.h"
#include "modeler/modules/JsonModule.h"
#include "modeler/modules/JsonReader.h"
#include "modeler/modules/JsonWriter.h"
#include "modeler/modules/ModuleTestSupport.h"
#include "modeler/modules/TextReaders.h"
#include "modeler/modules/TextWriters.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"
#include "modeler/runtime/VmCustomization.h"

namespace vorlan::json_test {

// The shortest text that reads back as `d` ("1e+20", "-0", "inf", "nan").
inline std::string doubleDescription(double d) {
  char text[64];
  const auto r = std::to_chars(text, text + sizeof text, d);
  return std::string(text, r.ptr);
}

// A value with its type: "nil", "true", "int 3", "double 2.5", a String
// quoted with ' and its bytes outside 0x20-0x7E as \xHH, a map as
// "{key: value, ...}" in iteration order, another object as "<type>".
inline std::string describe(const Value& v) {
  if (v.isNil()) return "nil";
  if (v.isBool()) return v.asBool() ? "true" : "false";
  if (v.isInt()) return "int " + std::to_string(v.asInt());
  if (v.isDouble()) return "double " + doubleDescription(v.asDouble());
  if (VMap::isMap(v)) {
    std::string text = "{";
    VMap::Cursor cursor(*VMap::fromValue(v));
    Value key;
    Value value;
    bool first = true;
    while (cursor.next(key, value)) {
      if (!first) text += ", ";
      first = false;
      text += describe(key) + ": " + describe(value);
    }
    return text + "}";
  }
  if (v.typeName() == "String") {
    std::string text = "'";
    for (const char c : static_cast<VString*>(v.asReference())->view()) {
      const auto b = static_cast<unsigned char>(c);
      if (b >= 0x20 && b < 0x7F) {
        text += c;
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", b);
        text += hex;
      }
    }
    return text + "'";
  }
  return "<" + std::string(v.typeName()) + ">";
}

// A reader that hands over at most `chunk` bytes per fill, so that every
// token of a text crosses refills of the JSON reader's buffer.
class ChunkReader final : public VAbstractReader {
 public:
  ChunkReader(VClass* readerClass, std::string text, std::size_t chunk)
      : VAbstractReader(readerClass, 16), text_(std::move(text)), chunk_(chunk) {}

 protected:
  void fill(Buffer& chars) override {
    const std::size_t n = std::min({chunk_, chars.remaining(), text_.size() - at_});
    std::memcpy(chars.position(), text_.data() + at_, n);
    chars.advance(n);
    at_ += n;
  }

 private:
  std::string text_;
  std::size_t chunk_;
  std::size_t at_ = 0;
};

// A writer that records every block handed to writeBuffer, taking all of it.
class BlockRecorder final : public VAbstractWriter {
 public:
  explicit BlockRecorder(VClass* writerClass) : VAbstractWriter(writerClass) {}

  void writeBuffer(Buffer& chars) override {
    blocks.emplace_back(chars.position(), chars.remaining());
    chars.advance(chars.remaining());
  }

  std::string all() const {
    std::string text;
    for (const std::string& b : blocks) text += b;
    return text;
  }

  std::vector<std::string> blocks;

 protected:
  void encodeChars(Buffer& chars, bool) override { chars.advance(chars.remaining()); }
  void writeOut() override {}
};

class JsonFixture : public ::testing::Test {
 protected:
  JsonFixture() : io(getIoModule(modeler)), core(modeler.coreModule()) {
    modeler.setUpMachine(nullptr);
  }

  // A value kept alive until the end of the test.
  Value keep(const Value& v) {
    kept_.emplace_back(v);
    return v;
  }
  Value str(std::string_view text) {
    return keep(Value::fromReference(VString::fromText(&modeler.stringClass(), text)));
  }
  // A map of the entries in order (nil values store nothing).
  Value map(std::initializer_list<std::pair<Value, Value>> entries) {
    const Value m = keep(Value::fromReference(core.newMap()));
    for (const auto& [k, v] : entries) VMap::fromValue(m)->set(k, v);
    return m;
  }
  // A map of the values appended in order (a list).
  Value list(std::initializer_list<Value> values) {
    const Value m = keep(Value::fromReference(core.newMap()));
    for (const Value& v : values) VMap::fromValue(m)->add(v);
    return m;
  }
  Value options(std::initializer_list<std::pair<std::string_view, Value>> entries) {
    const Value m = keep(Value::fromReference(core.newMap()));
    for (const auto& [k, v] : entries) VMap::fromValue(m)->set(str(k), v);
    return m;
  }

  // The description of the value `text` gives, or the error message.
  std::string parse(std::string_view text, const JsonReaderOptions& o = {},
                    std::size_t chunk = 0) {
    const RefPtr<VString> source(VString::fromText(&modeler.stringClass(), text));
    RefPtr<VAbstractReader> reader;
    if (chunk == 0) {
      reader = RefPtr<VAbstractReader>(io.newStringReader(*source));
    } else {
      reader = RefPtr<VAbstractReader>(
          new ChunkReader(io.ioClass(IoClass::StringReader), std::string(text), chunk));
    }
    try {
      JsonReader json(*reader);
      json.options() = o;
      const HeldValue v = json.read();
      return describe(v.get());
    } catch (const ModelerError& e) {
      return e.what();
    }
  }

  // The text `value` is written as, or "error: " and the message.
  std::string write(const Value& value, bool allowNaN = false, bool allowInfinity = false,
                    bool skipInvalidKeys = false, std::string_view indent = {}) {
    const RefPtr<VStringWriter> target(new VStringWriter(io.ioClass(IoClass::StringWriter)));
    try {
      JsonWriter json(*target);
      json.setAllowNaN(allowNaN);
      json.setAllowInfinity(allowInfinity);
      json.setSkipInvalidKeys(skipInvalidKeys);
      if (!indent.empty()) json.setIndent(modeler.intern(indent));
      json.write(value);
    } catch (const ModelerError& e) {
      return std::string("error: ") + e.what();
    }
    return std::string(target->text());
  }

  VModeler modeler;
  IOModule& io;
  CoreModule& core;

 private:
  std::vector<HeldValue> kept_;
};

}  // namespace vorlan::json_test
