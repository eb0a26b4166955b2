#include "modeler/runtime/SymbolTable.h"

#include "core/ReserveForAppend.h"
#include "modeler/runtime/VString.h"

#include <boost/unordered_map.hpp>

namespace vorlan {

// A key views the bytes of a String of the table (Strings are immutable and
// the table keeps them alive) together with their djb2 hash, so a lookup by
// raw bytes builds no String.
struct VSymbolTable::Index {
  struct Key {
    std::int64_t hash;
    std::string_view bytes;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept { return static_cast<std::size_t>(k.hash); }
  };
  struct KeyEqual {
    bool operator()(const Key& a, const Key& b) const noexcept {
      return a.hash == b.hash && a.bytes == b.bytes;
    }
  };

  boost::unordered_map<Key, std::int64_t, KeyHash, KeyEqual> ids;
};

VSymbolTable::VSymbolTable(VClass& stringClass)
    : stringClass_(&stringClass), idsByName_(std::make_unique<Index>()) {}

VSymbolTable::~VSymbolTable() {
  idsByName_->ids.clear();
  for (VString* s : namesById_) s->release();
}

InternedName VSymbolTable::intern(std::string_view bytes) {
  const Index::Key key{stringHash(bytes), bytes};
  const auto it = idsByName_->ids.find(key);
  if (it != idsByName_->ids.end()) return {namesById_[static_cast<std::size_t>(it->second)], it->second};
  RefPtr<VString> s(VString::fromBytes(stringClass_, bytes.data(), bytes.data() + bytes.size()));
  return insert(s.get());
}

InternedName VSymbolTable::internString(VString* s) {
  const auto it = idsByName_->ids.find(Index::Key{s->hash(), s->view()});
  if (it != idsByName_->ids.end()) return {namesById_[static_cast<std::size_t>(it->second)], it->second};
  return insert(s);
}

InternedName VSymbolTable::insert(VString* s) {
  const auto id = static_cast<std::int64_t>(namesById_.size());
  reserveForAppend(namesById_);  // no failure after the map insertion
  idsByName_->ids.emplace(Index::Key{s->hash(), s->view()}, id);
  namesById_.push_back(s);
  s->retain();
  return {s, id};
}

}  // namespace vorlan
