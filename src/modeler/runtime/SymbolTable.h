// The modeler's table of interned names.
//
// For each distinct byte sequence the table keeps exactly one String and a
// dense id (0, 1, 2 ... in order of first entry), so that equal names are one
// object and a name can travel in an instruction operand as a small integer.
// Lookups hash with the String's cached djb2 value (stringHash) and compare
// bytes; entries are never removed, so ids stay valid and the table keeps
// every String alive until it is destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace vorlan {

class VClass;
class VString;

// A String of the table and its id. The String is borrowed: a caller that
// keeps it takes its own reference.
struct InternedName {
  VString* string;
  std::int64_t id;
};

class VSymbolTable {
public:
  // New Strings are built with class `stringClass`, which must outlive the
  // table.
  explicit VSymbolTable(VClass& stringClass);
  ~VSymbolTable();  // releases the table's reference on every String
  VSymbolTable(const VSymbolTable&) = delete;
  VSymbolTable& operator=(const VSymbolTable&) = delete;

  // The table's String for these bytes, created (with the next id) when the
  // text is new.
  InternedName intern(std::string_view bytes);
  // The table's String with the bytes of `s` when there is one; otherwise `s`
  // itself joins the table with the next id.
  InternedName internString(VString* s);

  // The String of an id below size().
  VString* symbol(std::int64_t id) const { return namesById_[static_cast<std::size_t>(id)]; }
  std::int64_t size() const noexcept { return static_cast<std::int64_t>(namesById_.size()); }

private:
  struct Index;  // the hash map String -> id

  InternedName insert(VString* s);

  VClass* stringClass_;
  std::vector<VString*> namesById_;  // entry i has id i; one reference each
  std::unique_ptr<Index> idsByName_;
};

}  // namespace vorlan
