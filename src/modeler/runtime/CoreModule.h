// The builtin module "core": the classes every program relies on.
//
// The core module is the first module a modeler makes and lives as long as
// the modeler. Its constructor creates the 27 core classes (as classes of
// module "core", in the order of CoreClass) with default operations; the
// modeler then installs the String classes, which its symbol table needs,
// and calls initialize(), which wires the rest: the operations of each
// class, the final flags and the six classes that programs see as globals
// of "core" (String, StringBuilder, Map, Range, Exception,
// StackTraceElement). Between the two nothing else may use the module.
//
// It also owns the creators of the simple objects (strings, builders, maps,
// ranges) and the one-entry cache of variadic argument vectors.
#pragma once

#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModule.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vorlan {

class StringBuilder;
class VMap;
class VRange;

// The classes of the core module, in creation order.
enum class CoreClass : std::uint8_t {
  Module,  // "module"
  ModuleIterator,
  String,
  StringBuilder,
  CodeSegment,
  UserFunction,
  BuiltinFunction,
  ExternalFunction,
  Exception,
  StackTraceElement,
  Range,
  RangeIterator,
  VariadicVector,
  Enum,
  EnumIterator,
  Map,
  MapEmptyIterator,
  MapUniformBoolZeroBasedIterator,
  MapUniformIntZeroBasedIterator,
  MapUniformDoubleZeroBasedIterator,
  MapUniformRefZeroBasedIterator,
  MapUniformBoolOneBasedIterator,
  MapUniformIntOneBasedIterator,
  MapUniformDoubleOneBasedIterator,
  MapUniformRefOneBasedIterator,
  MapValueVectorIterator,
  MapTreeMapIterator,
};
inline constexpr std::size_t kCoreClassCount = 27;

// The name a core class is created with ("module", "String", ...).
std::string_view coreClassName(CoreClass c) noexcept;

class VariadicVector;

class CoreModule final : public VModule {
public:
  // The module "core" and its classes (default operations, no members).
  // Count 0: the modeler takes the first reference. A failure releases what
  // was created, newest first.
  explicit CoreModule(VModeler& modeler);
  // Empties the member tables of "String" (its member names and builtin
  // functions are Strings or hold Strings), then releases the variadic cache
  // and the classes, newest first; the globals (the exported classes) go
  // with the module part.
  ~CoreModule() override;

  // Installs the operations, final flags and exports. Called once by the
  // modeler, after its symbol table exists.
  void initialize();

  VClass& coreClass(CoreClass c) const noexcept {
    return *classes_[static_cast<std::size_t>(c)];
  }
  VClass& stringClass() const noexcept { return coreClass(CoreClass::String); }
  VClass& mapClass() const noexcept { return coreClass(CoreClass::Map); }

  // Declares the builtin method `name` of `cls`: a new BuiltinFunction of
  // the class's module (core for a class of no module), named
  // qualifiedBuiltinName(that module, name), over `entry` becomes the
  // member's function, the previous one being released. A method member of
  // that name (inherited or not) is reused and becomes the class's own;
  // otherwise a method member is appended. An overloaded method is one
  // member whose entry chooses the form. Returns the member index.
  std::size_t registerBuiltinMethod(VClass& cls, std::string_view name, BuiltinEntry entry);
  // Declares the read-only property `name` of `cls` read by `getter`: a
  // property member of that name is reused (it becomes the class's own and
  // loses any setter), otherwise one is appended. Returns the member index.
  std::size_t registerBuiltinProperty(VClass& cls, std::string_view name, PropertyGetter getter);

  // Creators: each returns a new object with count 0 (the caller takes the
  // first reference). Arguments are not checked (end < start is a valid
  // undefined range).
  VRange* newRange(std::int64_t start, std::int64_t end) const;
  VString* newString(const char* text) const;
  VString* newStringFromBytes(const char* first, const char* last) const;
  // The decimal form, "-" and the magnitude for a negative number (the
  // smallest int64 included).
  VString* newStringFromInt(std::int64_t value) const;
  StringBuilder* newStringBuilder() const;
  VMap* newMap() const;

  // The cached vector (the cache empties; count 0) or a new empty one.
  VariadicVector* acquireVariadicVector();
  // Offers `vector` to the cache: kept (counted, emptied, capacity kept)
  // when the cache is empty or holds a vector of smaller capacity, the
  // cached one being released; otherwise nothing happens. The caller's own
  // reference is untouched.
  void releaseVariadicVector(VariadicVector* vector);
  VariadicVector* cachedVariadicVector() const noexcept { return variadicCache_; }

private:
  void createClasses();
  void releaseClasses() noexcept;
  void exportClasses();

  std::array<VClass*, kCoreClassCount> classes_{};  // counted; [0] is "module"
  VariadicVector* variadicCache_ = nullptr;          // counted, or null
};

// Argument vectors of variadic calls (class "VariadicVector"); the values
// are counted.
class VariadicVector : public Reference {
public:
  static VariadicVector* create(VClass& cls);
  static void destroy(Reference* object);

  const std::vector<Value>& values() const noexcept { return values_; }
  Value* data() noexcept { return values_.data(); }
  std::size_t size() const noexcept { return values_.size(); }
  void append(const Value& v);
  // Releases every value; the capacity stays.
  void clear();
  std::size_t capacity() const noexcept { return values_.capacity(); }

private:
  explicit VariadicVector(VClass& cls);
  ~VariadicVector();

  std::vector<Value> values_;
};

// The interned name "<module name>.<name>" of a builtin of `module`.
VString* qualifiedBuiltinName(VModule& module, std::string_view name);

// Iteration over a module's globals in declaration order (class
// "ModuleIterator"): kind 0 yields every global, kind 1 skips the read-only
// ones. Keys are the global names, values the global values. Count 0.
inline constexpr std::int64_t kIterateAllGlobals = 0;
inline constexpr std::int64_t kIterateWritableGlobals = 1;
Reference* createModuleIterator(VModule& module, std::int64_t kind);

}  // namespace vorlan
