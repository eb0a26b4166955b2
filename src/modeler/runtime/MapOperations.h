// Map operations of the runtime beyond storage: the Map methods "filter",
// "sort", "keys" and "values", the text form, and the class operations that
// a Map class and the map iterator classes install.
//
// filter and sort with a comparator call back into modeler code through a
// FunctionCaller. That code may change any map, release values and move the
// machine's value stack, so these natives hold their own counted copies of
// everything they still need across a call (the receiver, the function, the
// arguments and the collected values) and never read through a pointer the
// caller gave them after a call. A failure leaves the receiver unchanged and
// discards the partial result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "modeler/runtime/VMap.h"
#include "modeler/runtime/Value.h"

namespace vorlan {

class VClass;
class VModeler;

// How a native reaches modeler code: the virtual machine implements it.
class FunctionCaller {
 public:
  virtual ~FunctionCaller() = default;
  // Calls `function` with `count` arguments (user, builtin or any callable
  // value) and returns its result carrying one reference, which the caller
  // takes over. May run arbitrary modeler code; may throw ModelerError.
  virtual Value call(const Value& function, const Value* arguments, std::int64_t count) = 0;
};

// A new map of m's class with the entries (key, value) of m, in iteration
// order, for which predicate(key, value) returns true or 1; any other result
// fails with "Predicate function must return a boolean but a value of
// type'<type>' was returned.". Reference count 0.
VMap* mapFilter(VMap& m, Value predicate, FunctionCaller& caller);

// A new list (keys 0, 1, ...) of m's class holding m's values, in iteration
// order, stably sorted by compareValues. Reference count 0.
VMap* mapSort(VMap& m);

// As mapSort, a sorting before b when comparator(a, b) returns a negative
// int or double; any other result type fails with "Comparator must return a
// number, but '<type>' was found.".
VMap* mapSortWith(VMap& m, Value comparator, FunctionCaller& caller);

// New lists of m's class holding m's keys, or its values, in iteration
// order. Reference count 0.
VMap* mapKeys(VMap& m);
VMap* mapValues(VMap& m);

// Appends the text form of m: "{", the entries separated by ", ", "}". An
// entry whose key is the integer after the previous integer key (or 0 for
// the first) prints as its value alone, any other as "key : value"; a map
// being printed already (on this thread) prints as "{...}"; other values
// print by their text form. Nested maps are printed with an explicit stack,
// so depth costs no native stack.
void appendMapText(std::string& out, const VMap& m);
std::string mapText(const VMap& m);

// get and add with a text interned in `modeler`'s symbol table as the String
// key or value (option maps and name lists of the builtin modules).
Value mapGetByName(VModeler& modeler, const VMap& m, std::string_view name);
void mapAddName(VModeler& modeler, VMap& m, std::string_view name);

// Class operations of "Map" and of the map iterator classes; the modeler
// installs them (installMapClasses, which then gives the eight uniform
// iterator classes the steps of VMapUniformIterator). The iterator and text operations find
// the iterator classes and the String class through the receiver's modeler.
void installMapOperations(VClass& mapClass);
void installMapIteratorOperations(VClass& iteratorClass);

// A new iterator object of the class of m's kind (count 0): a
// VMapUniformIterator for the uniform kinds, a VMapIterator otherwise.
bool mapIterate(Reference* self, Value* out);
bool mapIndexGet(Reference* self, const Value* index, Value* out);
// Creates, stores and returns a new empty map of the modeler's "Map" class
// when the index has no entry (so m[i][j] = v creates m[i]).
bool mapIndexGetDefault(Reference* self, const Value* index, Value* out);
bool mapIndexSet(Reference* self, const Value* index, const Value* value);
// A present entry under the name wins over a member of the class.
bool mapMemberGet(Reference* self, VString* name, Value* out);
// As mapIndexGetDefault with the name as key; never consults the class.
bool mapMemberGetDefault(Reference* self, VString* name, Value* out);
bool mapMemberSet(Reference* self, VString* name, const Value* value);
// The text form as a new String (count 0).
VString* mapToString(Reference* self);
bool mapIteratorNext(Reference* iterator, Value* value);
bool mapIteratorNextWithKey(Reference* iterator, Value* key, Value* value);

}  // namespace vorlan
