// Enumerations (class "Enum") and their iterators (class "EnumIterator").
//
// An enumeration is a named list of member names indexed by number, such as
// the callback types of the optimizer module; builtin modules build them and
// look the names that a program passes up in them. A number may have no
// member: its entry is null. Programs read an enumeration by integer index
// (nil where there is no member, never an error) and iterate over its
// members as (index, name) pairs. Nothing a program does changes one.
#pragma once

#include "modeler/runtime/Value.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vorlan {

class EnumIterator;
class VModeler;
class VString;

class Enum : public Reference {
public:
  // An enumeration of the core class "Enum" named `name` (interned), without
  // members. Count 0.
  static Enum* create(VModeler& modeler, std::string_view name);

  VString* name() const noexcept { return name_; }
  // Member names (interned, counted) by index; null where none.
  const std::vector<VString*>& members() const noexcept { return members_; }

  // Names member `index` (non-negative) `name`, interned; the list grows
  // with empty entries up to the index and a previous name is released.
  void setMember(std::string_view name, std::int64_t index);
  // The index of the first member whose bytes equal `name`'s, or -1.
  std::int64_t indexOf(const VString& name) const;
  // The same, characters compared through their upper-case mappings.
  std::int64_t indexOfIgnoringCase(const VString& name) const;

  // Class operations. indexGet takes an int or bool index (the member's
  // String, or nil) and declines any other; reading never creates anything.
  static bool indexGet(Reference* self, const Value* index, Value* out);
  // A new EnumIterator over every member. Count 0.
  static bool iterate(Reference* self, Value* out);
  // "<enum NAME>".
  static VString* toString(Reference* self);
  static void destroy(Reference* object);

private:
  Enum(VClass* cls, VString* name) noexcept;
  ~Enum();

  VString* name_;                  // counted
  std::vector<VString*> members_;  // counted, or null
};

// Walks an enumeration's member list from its first entry to the end it
// had when the iterator was made, skipping empty entries.
class EnumIterator : public Reference {
public:
  // An iterator over all of `e`'s members (counted). Count 0.
  static EnumIterator* create(Enum& e);

  // Class operations: the next member as (index, name), or false at the end;
  // next yields the name only.
  static bool nextWithKey(Reference* self, Value* key, Value* value);
  static bool next(Reference* self, Value* value);
  static void destroy(Reference* object);

private:
  EnumIterator(VClass* cls, Enum& e) noexcept;
  ~EnumIterator();

  Enum* enum_;  // counted
  std::size_t current_ = 0;
  std::size_t end_;
};

// Installs the operations of the core classes "Enum" and "EnumIterator".
void installEnumClasses(VModeler& modeler);

}  // namespace vorlan
