// Enumerations and their iterators.
//
// Member lists are short and filled once by a module constructor, so lookups
// by name walk the list in index order; the first match wins.
#include "modeler/runtime/Enumerations.h"

#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/UnicodeClasses.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

#include <string>

namespace vorlan {

// --- Enum ------------------------------------------------------------------------

Enum* Enum::create(VModeler& modeler, std::string_view name) {
  return new Enum(&modeler.coreClass(CoreClass::Enum), modeler.intern(name));
}

// A new enumeration takes one count on its class and one on its interned name, and the destructor
// gives both back. Its own count is left for the caller to take.
Enum::Enum(VClass* cls, VString* name) noexcept : Reference(cls), name_(name) {
  cls->retain();
  name->retain();
}

Enum::~Enum() {
  for (VString* member : members_) {
    // Indexes that were never named hold null and own no count, so they are skipped.
    if (member != nullptr) member->release();
  }
  name_->release();
  vclass()->release();
}

void Enum::destroy(Reference* object) { delete static_cast<Enum*>(object); }

void Enum::setMember(std::string_view name, std::int64_t index) {
  const auto slot = static_cast<std::size_t>(index);
  // Naming index 4 in a list of two resizes it to five entries: 2 and 3 stay null until they are
  // named, and 4 is filled below.
  if (slot >= members_.size()) members_.resize(slot + 1, nullptr);
  VString* interned = vclass()->modeler().intern(name);
  // The new name is retained before the old one is released. Setting the same name again makes
  // both pointers the same string, which must not lose its last count in between.
  interned->retain();
  if (VString* old = members_[slot]) old->release();
  members_[slot] = interned;
}

std::int64_t Enum::indexOf(const VString& name) const {
  for (std::size_t i = 0; i < members_.size(); ++i) {
    // Empty entries are passed over but still counted in the position: with the entries null, "A",
    // "B", looking up "B" gives 2.
    if (members_[i] != nullptr && VString::equals(*members_[i], name))
      return static_cast<std::int64_t>(i);
  }
  return -1;
}

std::int64_t Enum::indexOfIgnoringCase(const VString& name) const {
  for (std::size_t i = 0; i < members_.size(); ++i) {
    const VString* member = members_[i];
    if (member != nullptr &&
        compareIgnoreCase(member->data(), member->end(), name.data(), name.end()) == 0)
      return static_cast<std::int64_t>(i);
  }
  return -1;
}

bool Enum::indexGet(Reference* self, const Value* index, Value* out) {
  // Declining leaves *out unwritten, so it may be read only after a true result.
  if (!index->isIntegerKind()) return false;
  const auto& e = *static_cast<Enum*>(self);
  const std::int64_t i = index->asInt();
  // A negative index, one past the end and an empty entry all become a null member, which is
  // handed out as nil with a true result.
  VString* member = i >= 0 && static_cast<std::size_t>(i) < e.members_.size()
                        ? e.members_[static_cast<std::size_t>(i)]
                        : nullptr;
  *out = member != nullptr ? Value::fromReference(member) : Value::nil();
  return true;
}

bool Enum::iterate(Reference* self, Value* out) {
  *out = Value::fromReference(EnumIterator::create(*static_cast<Enum*>(self)));
  return true;
}

VString* Enum::toString(Reference* self) {
  const auto& e = *static_cast<Enum*>(self);
  std::string text = "<enum ";
  text += e.name_->view();
  text += '>';
  return VString::fromText(&e.vclass()->modeler().stringClass(), text);
}

// --- EnumIterator ------------------------------------------------------------------

EnumIterator* EnumIterator::create(Enum& e) {
  return new EnumIterator(&e.vclass()->modeler().coreClass(CoreClass::EnumIterator), e);
}

// The end is fixed here, so members appended later are not visited, though an empty entry below
// the end that is named in time still is. The count on the enumeration keeps its list alive while
// the iterator exists.
EnumIterator::EnumIterator(VClass* cls, Enum& e) noexcept
    : Reference(cls), enum_(&e), end_(e.members().size()) {
  cls->retain();
  e.retain();
}

EnumIterator::~EnumIterator() {
  enum_->release();
  vclass()->release();
}

void EnumIterator::destroy(Reference* object) { delete static_cast<EnumIterator*>(object); }

// With the entries "A", null, "B" the calls give (0, "A"), then (2, "B"), then false. At the end
// key and value stay unwritten and current_ no longer moves, so further calls also return false.
bool EnumIterator::nextWithKey(Reference* self, Value* key, Value* value) {
  auto& it = *static_cast<EnumIterator*>(self);
  // The list is fetched again on each call because growth between two calls may have moved its
  // storage.
  const std::vector<VString*>& members = it.enum_->members();
  // The list may have grown since: only entries below the end are read.
  while (it.current_ < it.end_ && members[it.current_] == nullptr) ++it.current_;
  if (it.current_ >= it.end_) return false;
  *key = Value::fromInt(static_cast<std::int64_t>(it.current_));
  *value = Value::fromReference(members[it.current_]);
  ++it.current_;
  return true;
}

bool EnumIterator::next(Reference* self, Value* value) {
  // Both forms share one walk and one position; the integer key is simply dropped.
  Value key;
  return nextWithKey(self, &key, value);
}

void installEnumClasses(VModeler& modeler) {
  ClassOperations& e = modeler.coreClass(CoreClass::Enum).ops();
  e.destroy = &Enum::destroy;
  // One function serves both operations, so an index without a member reads as nil through either.
  e.indexGet = e.indexGetDefault = &Enum::indexGet;
  e.iterator = &Enum::iterate;
  e.toString = &Enum::toString;
  ClassOperations& it = modeler.coreClass(CoreClass::EnumIterator).ops();
  it.destroy = &EnumIterator::destroy;
  it.next = &EnumIterator::next;
  it.nextWithKey = &EnumIterator::nextWithKey;
}

}  // namespace vorlan
