// The JSON writer: one modeler value written as JSON text to a modeler text
// writer.
//
// nil, booleans, integers, doubles ("%.15g", in the C locale whatever the
// host sets) and Strings are the JSON scalars; a map is an array when it is
// not in the general keyed (tree) form or when all its keys are integers of
// 0 or more (missing indices are written null), an object when all its keys
// are Strings (or, with skipInvalidKeys, when some are, the others being
// skipped). Anything else is refused. Compact by default; with an indent
// String every member starts a CR LF line indented once per open map. Maps
// that contain themselves are refused; the writer keeps an explicit stack of
// open maps, so depth is bounded by memory.
//
// Bytes go into a standard io Buffer of 65,536 bytes handed to the target
// (VAbstractWriter::writeBuffer) whenever it is full and once at the end of
// write. Failures (ModelerError):
//   "Maps have circular references and cannot be exported."
//   kMixedKeysMessage, "Values of type '<type>' cannot be transformed into JSON. ...",
//   kInfinityMessage, kNaNMessage.
// After a failure nothing more is written: blocks handed over before stay
// with the target, the bytes still buffered are dropped.
#pragma once

#include <cstdint>
#include <deque>
#include <string_view>
#include <unordered_set>

#include "modeler/runtime/VMap.h"
#include "modeler/runtime/Value.h"

namespace vorlan {

class Buffer;
class VAbstractWriter;
class VClass;
class VString;

inline constexpr std::string_view kJsonCircularMessage =
    "Maps have circular references and cannot be exported.";
inline constexpr std::string_view kJsonMixedKeysMessage =
    "Only maps containing string-type keys can be converted into JSON objects. "
    "Note: to ignore this message and skip unsupported keys, enable the option 'skipInvalidKeys'";
inline constexpr std::string_view kJsonInfinityMessage =
    "Infinity values are not supported by the JSON standard. "
    "Note: to ignore this message and force the encoding of Infinity values, enable the option "
    "'allowInfinity'.";
inline constexpr std::string_view kJsonNaNMessage =
    "NaN values are not supported by the JSON standard. "
    "Note: to ignore this message and force the encoding of NaN values, enable the option "
    "'allowNaN'.";

class JsonWriter {
 public:
  // Takes counted references to `target` and to the String and Map classes
  // of its modeler; makes the output buffer, an empty stack and the default
  // options (compact, no NaN, no infinity, no skipped keys).
  explicit JsonWriter(VAbstractWriter& target);
  // Releases everything; does not flush.
  ~JsonWriter();
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  // Reads allowInfinity, allowNaN, skipInvalidKeys and indent from an option
  // map (see JsonModule.h).
  void applyOptions(const VMap& options);

  void setAllowNaN(bool allow) noexcept { allowNaN_ = allow; }
  void setAllowInfinity(bool allow) noexcept { allowInfinity_ = allow; }
  void setSkipInvalidKeys(bool skip) noexcept { skipInvalidKeys_ = skip; }
  // The indent unit (counted), or null for compact output.
  void setIndent(VString* indent);

  // Writes the text of `value` and hands all of it to the target.
  void write(const Value& value);

 private:
  struct OpenMap {
    RefPtr<VMap> map;
    VMap::Cursor cursor;
    bool object;
    std::uint64_t counter;  // object: members written; array: index of the next element
    bool started;           // the opening bracket is written
  };

  void pushMap(VMap& map);
  void popMap();
  bool isObject(const VMap& map) const;
  // Continues the top entry; returns after pushing a nested map or popping.
  void writeObjectEntries();
  void writeArrayEntries();
  // Writes a scalar member, or pushes a map member (true).
  bool writeMember(const Value& value);
  void writeScalar(const Value& value);
  void writeString(std::string_view bytes);
  void writeIndent();
  void newLine();
  void put(char c);
  void put(const char* first, const char* last);
  void put(std::string_view text) { put(text.data(), text.data() + text.size()); }
  void flush();

  RefPtr<VClass> stringClass_;
  RefPtr<VClass> mapClass_;
  RefPtr<VAbstractWriter> target_;
  std::deque<OpenMap> stack_;
  std::unordered_set<const VMap*> open_;
  RefPtr<Buffer> output_;
  RefPtr<VString> indent_;
  std::string_view indentBytes_;
  bool allowNaN_ = false;
  bool allowInfinity_ = false;
  bool skipInvalidKeys_ = false;
};

}  // namespace vorlan
