// A module of the modeling language and its table of globals.
//
// A module owns the globals of one program (its variables, functions,
// classes and imported names) or the members of one builtin module. A global
// is an index into four parallel vectors (name, value, flags) plus the name
// map; globals are only ever appended, so an index stays valid for the
// module's life and the machine addresses them directly.
//
// VModule is a native object with a virtual destructor; the modeler-visible
// part is its Reference header (class "module"), which values and handles
// point at. Builtin modules derive from it.
#pragma once

#include "modeler/runtime/Value.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorlan {

class VClass;

// The bucket hash of the module tables keyed by names: Thomas Wang's 64-bit
// integer mix of the String's cached hash, which spreads djb2's clustered
// low bits.
[[nodiscard]] inline std::size_t moduleNameHash(std::int64_t stringHash) noexcept {
  auto x = static_cast<std::uint64_t>(stringHash);
  x = ~x + (x << 21);
  x ^= x >> 24;
  x *= 265;
  x ^= x >> 14;
  x *= 21;
  x ^= x >> 28;
  x += x << 31;
  return static_cast<std::size_t>(x);
}

// Kinds of globals (one flag byte each).
inline constexpr std::uint8_t kGlobalDeclared = 0;  // declared by compiled code
inline constexpr std::uint8_t kGlobalAssigned = 1;  // assigned from outside
inline constexpr std::uint8_t kGlobalReadOnly = 2;  // function, class, use binding, builtin member

class VModule : public Reference {
public:
  // An empty module named `name`, of the modeler's class "module" (counted),
  // modeling-set version 15, no pragma flags, no initializer. Count 0.
  VModule(VModeler& modeler, std::string_view name);
  virtual ~VModule();  // releases every value, the names, the initializer and the class

protected:
  // As above, of class `moduleClass` (counted): the core module passes the
  // class it has just made, before the modeler can hand it out.
  VModule(VModeler& modeler, VClass& moduleClass, std::string_view name);

public:
  // Appends a global and points `name` (an interned String, counted) at it;
  // an existing entry of that name is re-pointed, so callers look the name
  // up first. The value is counted. Returns the new index.
  std::uint32_t addGlobal(VString* name, std::uint8_t flags, const Value& value);
  bool findGlobal(const VString* name, std::uint32_t& index) const;

  std::size_t globalCount() const noexcept { return values_.size(); }
  VString* globalName(std::uint32_t index) const { return names_[index]; }
  std::uint8_t globalFlags(std::uint32_t index) const { return flags_[index]; }
  // The compiler raises a global's kind as the code it compiles uses it.
  void setGlobalFlags(std::uint32_t index, std::uint8_t flags) { flags_[index] = flags; }
  const Value& global(std::uint32_t index) const { return values_[index]; }
  // Assignment of a global by modeler code: refused for read-only globals
  // with "The class, function or global variable '<name>' for the module
  // '<module>' is readonly and cannot be modified.".
  void storeGlobal(std::uint32_t index, const Value& value);
  // Stores without the read-only check: the compiler defining a constant global.
  void defineGlobal(std::uint32_t index, const Value& value) { storeValue(values_[index], value); }

  const std::string& name() const noexcept { return name_; }
  VModeler& modeler() const noexcept { return *modeler_; }

  double modelingSet() const noexcept { return modelingSet_; }
  void setModelingSet(double version) noexcept { modelingSet_ = version; }
  bool useDeprecated() const noexcept { return useDeprecated_; }
  void setUseDeprecated(bool on) noexcept { useDeprecated_ = on; }
  bool altExternalFunction() const noexcept { return altExternalFunction_; }
  void setAltExternalFunction(bool on) noexcept { altExternalFunction_ = on; }
  bool loading() const noexcept { return loading_; }
  void setLoading(bool on) noexcept { loading_ = on; }

  // The function compiled from the module's top-level code (counted), or null.
  Reference* initFunction() const noexcept { return initFunction_; }
  void setInitFunction(Reference* function);

private:
  struct NameHash {
    std::size_t operator()(const VString* s) const noexcept;
  };
  struct NameEqual {
    bool operator()(const VString* a, const VString* b) const noexcept;
  };

  std::unordered_map<const VString*, std::uint32_t, NameHash, NameEqual> nameIndex_;
  std::vector<VString*> names_;  // counted; one entry per global
  std::vector<Value> values_;    // counted; nil until assigned
  std::vector<std::uint8_t> flags_;
  std::string name_;
  VModeler* modeler_;
  double modelingSet_ = 15.0;
  bool useDeprecated_ = false;
  bool altExternalFunction_ = false;
  bool loading_ = false;
  Reference* initFunction_ = nullptr;  // counted
};

}  // namespace vorlan
