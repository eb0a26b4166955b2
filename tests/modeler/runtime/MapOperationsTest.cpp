/*
 * Runs short scripts of map operations, written as text, and checks the map each one leaves
 * behind. EdgeCases gives each row of the table a new MapScript, which parses the operations and
 * applies them to its current map; a ModelerError ends the row, and the map is then checked as it
 * stands. Filter, sort, keys, values and copy replace the current map, so what follows them acts
 * on their result. The remaining tests call the map functions directly for what a row cannot
 * express, such as callbacks that change the map, stable order and member access.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "modeler/runtime/MapOperations.h"
#include "modeler/runtime/MapTestSupport.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VClass.h"

namespace vorlan {
namespace map_operations_test {

using maptest::ScriptedCaller;
using maptest::Values;

// Compared in full with the caught ModelerError's what(), so a change of wording fails the rows
// that expect it.
const char* const kReadOnly =
    "This map is read-only. This error usually appears when you try to modify a map used in the "
    "optimization model.";
const char* const kModified = "Cannot iterate on a modified map";

// One row: operations run in order on a new map; the last may fail with
// `error` (empty: no failure). Then the current map (the result of the last
// filter, sort, keys, values or copy, else the map itself) must have the
// kind, count, iteration order ("key:value" pairs; null: not checked) and
// text.
//
// Operations: set K V | add V | addAt V OFFSET | remove K | clear |
// readonly | self K (store the map under K) | selfkey V (the map as its own
// key) | iter | step | has K 0/1 |
// get K V | fill N (add 0 .. N-1) | nested K1 K2 V (m[K1][K2] = V) |
// filter R (predicate returning R) | sort | sortdiff (comparator a - b) |
// sortstr (comparator returning a String) | keys | values | copy.
struct MapCase {
  // Only labels the failure output, through SCOPED_TRACE.
  const char* name;
  // State carries over from one operation to the next. "fill 3", "set 3 2.5", "set 100 0" starts
  // as ints under 0 to 2, becomes a ValueVector at the double and a TreeMap of 5 entries at the
  // far key.
  std::vector<const char*> ops;
  // Must match exactly: an error where the row has "" fails the test, and so does a missing one.
  // Operations after the failing one are not run.
  const char* error;
  const char* kind;
  // Entries present, not the span of the keys: "key 5 of empty" is a ValueVector holding a single
  // entry, so its count is 1.
  std::int64_t count;
  // Keys appear as text without their type, so int 1 and double 1.0 both read "1:", as in "1:x
  // 1:y". Where the type matters, the kind and the count have to tell the cases apart.
  const char* order;
  // A key is left out when it is the integer the reader expects next, starting at 0. Keys 0, 1 and
  // 4 give {1, 2, 4 : 7}, and keys 7, 8 and a give {7 : 2, x, a : 1}. A double key 0.0 is still
  // written, as {0 : b}.
  const char* text;
};

// clang-format off
const std::vector<MapCase> kCases = {
    // Text forms.
    {"list", {"add 10", "add 20"}, "", "UniformIntZeroBased", 2, "0:10 1:20", "{10, 20}"},
    {"one-based list", {"set 1 a", "set 2 b"},
     "", "UniformRefOneBased", 2, "1:a 2:b", "{1 : a, b}"},
    {"self-containing", {"add 1", "self 1"},
     "", "ValueVector", 2, "0:1 1:{1, {...}}", "{1, {...}}"},
    {"self under a key", {"set k 1", "self s"},
     "", "TreeMap", 2, "k:1 s:{k : 1, s : {...}}", "{k : 1, s : {...}}"},
    {"self as a key", {"selfkey 1"}, "", "TreeMap", 1, "{{...} : 1}:1", "{{...} : 1}"},
    {"bools", {"add true", "add false"},
     "", "UniformBoolZeroBased", 2, "0:true 1:false", "{true, false}"},
    {"empty", {}, "", "Empty", 0, "", "{}"},
    // Starting a map.
    {"keys 0 1 2", {"set 0 1", "set 1 2", "set 2 3"},
     "", "UniformIntZeroBased", 3, "0:1 1:2 2:3", "{1, 2, 3}"},
    {"double one-based", {"set 1 1.5"}, "", "UniformDoubleOneBased", 1, "1:1.5", "{1 : 1.5}"},
    {"one-based given key 0", {"set 1 1.5", "set 0 2.5"},
     "", "ValueVector", 2, "0:2.5 1:1.5", "{2.5, 1.5}"},
    {"key 5 of empty", {"set 5 s", "has 3 0", "get 3 nil", "has 5 1"},
     "", "ValueVector", 1, "5:s", "{5 : s}"},
    {"key 16 of empty", {"set 16 1"}, "", "TreeMap", 1, "16:1", "{16 : 1}"},
    {"key -1 of empty", {"set -1 1"}, "", "TreeMap", 1, "-1:1", "{-1 : 1}"},
    // Conversions.
    {"add a String to an int list", {"add 1", "add 2", "add 3", "add s"},
     "", "ValueVector", 4, "0:1 1:2 2:3 3:s", "{1, 2, 3, s}"},
    {"double into int list", {"fill 3", "set 3 2.5"},
     "", "ValueVector", 4, "0:0 1:1 2:2 3:2.5", "{0, 1, 2, 2.5}"},
    {"then a far key", {"fill 3", "set 3 2.5", "set 100 0"},
     "", "TreeMap", 5, "0:0 1:1 2:2 3:2.5 100:0", "{0, 1, 2, 2.5, 100 : 0}"},
    {"dense far key", {"fill 40", "set 60 7", "has 59 0", "get 60 7"},
     "", "ValueVector", 41, nullptr, nullptr},
    {"bool into int list", {"add 1", "add true"}, "", "ValueVector", 2, "0:1 1:true", "{1, true}"},
    {"addAt", {"add 1", "add 2", "addAt 7 2"},
     "", "ValueVector", 3, "0:1 1:2 4:7", "{1, 2, 4 : 7}"},
    {"addAt 0 is add", {"add 1", "addAt 7 0"}, "", "UniformIntZeroBased", 2, "0:1 1:7", "{1, 7}"},
    // Key identity.
    {"true and 1 are one key", {"set 1 x", "set true y"},
     "", "UniformRefOneBased", 1, "1:y", "{1 : y}"},
    {"stored key stays", {"set a 0", "set true x", "set 1 y"},
     "", "TreeMap", 2, "true:y a:0", "{true : y, a : 0}"},
    {"1 and 1.0 are two keys", {"set 1 x", "set 1.0 y"},
     "", "TreeMap", 2, "1:x 1:y", "{1 : x, 1 : y}"},
    {"every NaN is one key", {"set nan a", "set -nan b"}, "", "TreeMap", 1, "nan:b", "{nan : b}"},
    {"0.0 and -0.0 are one key", {"set 0.0 a", "set -0.0 b"}, "", "TreeMap", 1, "0:b", "{0 : b}"},
    {"tree order", {"set b 1", "set 2.5 2", "set 1 3", "set a 4", "set -3 5"},
     "", "TreeMap", 5, "-3:5 1:3 2.5:2 a:4 b:1", "{-3 : 5, 1 : 3, 2.5 : 2, a : 4, b : 1}"},
    // Next free integer key of a tree.
    {"add after keys a and 7", {"set a 1", "set 7 2", "add x"},
     "", "TreeMap", 3, "7:2 8:x a:1", "{7 : 2, x, a : 1}"},
    {"add after string keys only", {"set a 1", "add x"}, "", "TreeMap", 2, "0:x a:1", "{x, a : 1}"},
    {"add after -5 and 3", {"set -5 a", "set 3 b", "add c"},
     "", "TreeMap", 3, "-5:a 3:b 4:c", "{-5 : a, 3 : b, c}"},
    // Removal.
    {"remove the last of a list", {"fill 3", "remove 2"},
     "", "UniformIntZeroBased", 2, "0:0 1:1", "{0, 1}"},
    {"remove a middle key", {"fill 3", "remove 1", "has 1 0", "has 2 1"},
     "", "ValueVector", 2, "0:0 2:2", "{0, 2 : 2}"},
    {"smallest int key of a one-based list",
     {"set 1 x", "get -9223372036854775808 nil", "has -9223372036854775808 0",
      "remove -9223372036854775808"},
     "", "UniformRefOneBased", 1, "1:x", "{1 : x}"},
    {"remove the only entry", {"add 1", "remove 0"}, "", "Empty", 0, "", "{}"},
    {"add after emptying", {"set 5 x", "remove 5", "add 9"},
     "", "UniformIntZeroBased", 1, "0:9", "{9}"},
    {"set nil removes", {"fill 3", "set 2 nil"}, "", "UniformIntZeroBased", 2, "0:0 1:1", "{0, 1}"},
    {"remove from a tree", {"set a 1", "set b 2", "remove a"}, "", "TreeMap", 1, "b:2", "{b : 2}"},
    {"clear", {"set a 1", "clear"}, "", "Empty", 0, "", "{}"},
    // Guards.
    {"nil key", {"add 1", "set nil 2"},
     "Values of type 'nil' are not allowed as keys in maps.",
     "UniformIntZeroBased", 1, "0:1", "{1}"},
    {"nil key lookup", {"get nil nil"},
     "Values of type 'nil' are not allowed as keys in maps.", "Empty", 0, "", "{}"},
    {"read-only add", {"add 1", "readonly", "add 2"},
     kReadOnly, "UniformIntZeroBased", 1, "0:1", "{1}"},
    {"read-only clear", {"add 1", "readonly", "clear"},
     kReadOnly, "UniformIntZeroBased", 1, "0:1", "{1}"},
    {"read-only remove", {"add 1", "readonly", "remove 0"},
     kReadOnly, "UniformIntZeroBased", 1, "0:1", "{1}"},
    {"read-only addAt", {"add 1", "readonly", "addAt 1 3"},
     kReadOnly, "UniformIntZeroBased", 1, "0:1", "{1}"},
    {"set after iterator", {"add 1", "iter", "set 0 2", "step"},
     kModified, "UniformIntZeroBased", 1, "0:2", "{2}"},
    {"empty map iterator", {"iter", "set 0 1", "step"},
     kModified, "UniformIntZeroBased", 1, "0:1", "{1}"},
    {"remove of an absent key", {"add 1", "iter", "remove 5", "step"},
     kModified, "UniformIntZeroBased", 1, "0:1", "{1}"},
    {"add nil changes nothing", {"add 1", "iter", "add nil", "step", "step"},
     "", "UniformIntZeroBased", 1, "0:1", "{1}"},
    {"lookups change nothing", {"add 1", "iter", "has 0 1", "get 0 1", "step"},
     "", "UniformIntZeroBased", 1, "0:1", "{1}"},
    // Nested default access.
    {"nested assignment", {"nested 1 2 3"},
     "", "UniformRefOneBased", 1, "1:{2 : 3}", "{1 : {2 : 3}}"},
    {"nested on read-only", {"readonly", "nested 1 2 3"}, kReadOnly, "Empty", 0, "", "{}"},
    // Methods.
    {"filter keeping all", {"add 1", "add 2", "filter 1"},
     "", "UniformIntZeroBased", 2, "0:1 1:2", "{1, 2}"},
    {"filter with true", {"set a 1", "set b 2", "filter true"},
     "", "TreeMap", 2, "a:1 b:2", "{a : 1, b : 2}"},
    {"filter dropping all", {"add 1", "filter 0"}, "", "Empty", 0, "", "{}"},
    {"filter returning 2", {"add 1", "filter 2"},
     "Predicate function must return a boolean but a value of type'int' was returned.",
     "UniformIntZeroBased", 1, "0:1", "{1}"},
    {"filter returning a double", {"add 1", "filter 1.0"},
     "Predicate function must return a boolean but a value of type'double' was returned.",
     "UniformIntZeroBased", 1, "0:1", "{1}"},
    {"sort by difference", {"add 3", "add 1", "add 2", "sortdiff"},
     "", "UniformIntZeroBased", 3, "0:1 1:2 2:3", "{1, 2, 3}"},
    {"comparator returning a String", {"add 3", "add 1", "sortstr"},
     "Comparator must return a number, but 'String' was found.",
     "UniformIntZeroBased", 2, "0:3 1:1", "{3, 1}"},
    {"sort drops keys", {"set x 2", "set y 1", "sort"},
     "", "UniformIntZeroBased", 2, "0:1 1:2", "{1, 2}"},
    {"sort by value order", {"add b", "add 2.5", "add 1", "add a", "add -3", "add nan", "sort"},
     "", "ValueVector", 6, "0:-3 1:1 2:2.5 3:nan 4:a 5:b", "{-3, 1, 2.5, nan, a, b}"},
    {"keys", {"set x 2", "set y 1", "keys"}, "", "UniformRefZeroBased", 2, "0:x 1:y", "{x, y}"},
    {"values", {"set x 2", "set y 1", "values"}, "", "UniformIntZeroBased", 2, "0:2 1:1", "{2, 1}"},
    {"copy of a read-only map", {"add 1", "readonly", "copy", "add 2"},
     "", "UniformIntZeroBased", 2, "0:1 1:2", "{1, 2}"},
};
// clang-format on

class MapScript {
 public:
  // The initializers depend on the order in which the fields are declared: values_ has to exist
  // before it can make map_, and current_ starts as that same map.
  explicit MapScript(VModeler& modeler) : values_(modeler), map_(values_.map()), current_(map_) {}

  ~MapScript() {
    // Break the cycles of self-containing maps.
    map_->setReadOnly(false);
    // Clearing a read-only map throws, and an exception leaving a destructor would end the
    // program, so the flag is lifted first. Clearing map_ alone is enough because the rows use
    // self and selfkey before anything replaces the current map.
    map_->clear();
  }

  // A ModelerError passes through to the caller, which ends the row. A failed ASSERT only returns
  // from this call, so the row's later operations still run.
  void run(const std::string& op) {
    std::istringstream in(op);
    // Operands that are not given stay empty strings. The split is at white space, so no key or
    // value in a row can contain a blank.
    std::string name, a, b, c;
    in >> name >> a >> b >> c;
    if (name == "set") {
      current_->set(v(a), v(b));
    } else if (name == "add") {
      current_->add(v(a));
    } else if (name == "addAt") {
      // The offset counts from the next free integer key. After two adds that key is 2, so "addAt
      // 7 2" stores 7 under 4.
      current_->addAt(v(a), std::stoll(b));
    } else if (name == "remove") {
      current_->remove(v(a));
    } else if (name == "clear") {
      current_->clear();
    } else if (name == "readonly") {
      current_->setReadOnly(true);
    } else if (name == "self") {
      // Stores the current map inside itself, a cycle that its text shows as {...} and that the
      // destructor has to break.
      current_->set(v(a), Value::fromReference(current_));
    } else if (name == "selfkey") {
      current_->set(Value::fromReference(current_), v(a));
    } else if (name == "fill") {
      // On an empty map each value equals its key, so a later check can tell an entry by its
      // number.
      for (std::int64_t i = 0; i < std::stoll(a); ++i) current_->add(Value::fromInt(i));
    } else if (name == "iter") {
      Value it;
      ASSERT_TRUE(current_->vclass()->ops().iterator(current_, &it));
      // Handed to values_ because a later "step" in the same row still needs the iterator.
      iterator_ = values_.keep(it.asReference());
    } else if (name == "step") {
      Value out;
      // The result is dropped, since the step matters only for whether it throws. Stepping past
      // the end is no failure: "add nil changes nothing" steps twice over one entry. Removing an
      // absent key, however, does make the iterator stale.
      iterator_.referenceClass()->ops().next(iterator_.asReference(), &out);
    } else if (name == "has") {
      EXPECT_EQ(current_->contains(v(a)), b == "1") << op;
    } else if (name == "get") {
      // An absent key reads as nil, so a row that has to prove absence adds a "has K 0".
      EXPECT_EQ(maptest::text(current_->get(v(a))), b) << op;
    } else if (name == "nested") {
      Value inner;
      ClassOperations& ops = current_->vclass()->ops();
      const Value k1 = v(a);
      // Looking up a missing key here stores a new empty map under it and returns that map, so the
      // indexSet below changes what the outer map holds. On a read-only map this call throws,
      // before any entry is made.
      ASSERT_TRUE(ops.indexGetDefault(current_, &k1, &inner));
      const Value k2 = v(b);
      const Value value = v(c);
      ASSERT_TRUE(inner.referenceClass()->ops().indexSet(inner.asReference(), &k2, &value));
    } else if (name == "filter") {
      // The same answer is given for every entry. The rows show 1, 0 and booleans accepted, while
      // 2 and the double 1.0 are refused.
      const Value verdict = v(a);
      ScriptedCaller caller([verdict](const Value*, std::int64_t) { return verdict; });
      // If the predicate's answer is refused, become is not reached and the current map stays the
      // input, which is why the failing rows list the unfiltered entries.
      become(mapFilter(*current_, Value::nil(), caller));
    } else if (name == "sort") {
      become(mapSort(*current_));
    } else if (name == "sortdiff") {
      ScriptedCaller caller([](const Value* args, std::int64_t) {
        // A negative result puts the first argument earlier. The values are read with asInt, so
        // rows using sortdiff must hold ints only.
        return Value::fromInt(args[0].asInt() - args[1].asInt());
      });
      become(mapSortWith(*current_, Value::nil(), caller));
    } else if (name == "sortstr") {
      const Value word = v("x");
      // The rows need at least two entries here, since a single value gives the sort nothing to
      // compare.
      ScriptedCaller caller([word](const Value*, std::int64_t) { return word; });
      become(mapSortWith(*current_, Value::nil(), caller));
    } else if (name == "keys") {
      become(mapKeys(*current_));
    } else if (name == "values") {
      become(mapValues(*current_));
    } else if (name == "copy") {
      // The copy does not take over the read-only flag: the row that copies a read-only map adds
      // to the copy afterwards.
      become(current_->copy());
    } else {
      FAIL() << "unknown operation " << op;
    }
  }

  VMap& current() const { return *current_; }

 private:
  // The token's spelling decides the type: 1 is an int, 1.0 a double, true a bool, nil is nil, and
  // a word such as x a String.
  Value v(const std::string& token) { return values_.parse(token); }
  // Makes a result map the target of later operations. map_ is left alone because the destructor
  // must still reach the first map.
  void become(VMap* m) {
    values_.keep(m);
    current_ = m;
  }

  // Must stay declared before map_, which is created from it.
  Values values_;
  VMap* map_;
  VMap* current_;
  Value iterator_;
};

TEST(MapOperationsTest, EdgeCases) {
  VModeler modeler;
  for (const MapCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Maps are new for each row, but the modeler and its map class are shared by the whole table.
    MapScript script(modeler);
    std::string error;
    for (const char* op : c.ops) {
      try {
        script.run(op);
      } catch (const ModelerError& e) {
        error = e.what();
        break;
      }
    }
    // The checks below also run after an expected failure, so they prove that a refused operation
    // left the map as it was before.
    EXPECT_EQ(error, c.error);
    const VMap& m = script.current();
    // Compares characters; EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(mapKindName(m.kind()), c.kind);
    EXPECT_EQ(m.count(), c.count);
    if (c.order != nullptr) {
      EXPECT_EQ(maptest::iterationOrder(m), c.order);
    }
    if (c.text != nullptr) {
      EXPECT_EQ(mapText(m), c.text);
    }
    EXPECT_TRUE(m.checkInvariants());
  }
}

TEST(MapOperationsTest, AnEntryWinsOverAMethodOfTheSameName) {
  VModeler modeler;
  VClass& mapClass = modeler.mapClass();
  VString* keysName = modeler.intern("keys");
  // Gives the class a member named keys, so the lookup below has both a method and an entry to
  // choose from.
  mapClass.addMethod(keysName);
  Values values(modeler);
  VMap* m = values.map();
  m->set(values.string("keys"), Value::fromInt(5));
  Value out;
  ASSERT_TRUE(mapClass.ops().memberGet(m, keysName, &out));
  EXPECT_EQ(out, Value::fromInt(5));
  // Neither an entry nor a member: declined.
  EXPECT_FALSE(mapClass.ops().memberGet(m, modeler.intern("absent"), &out));
  const Value seven = Value::fromInt(7);
  // Setting a member stores an ordinary entry, which is why size turns up in the map's text at the
  // end.
  ASSERT_TRUE(mapClass.ops().memberSet(m, modeler.intern("size"), &seven));
  ASSERT_TRUE(mapClass.ops().memberGet(m, modeler.intern("size"), &out));
  EXPECT_EQ(out, seven);
  // Reading an absent member this way adds an empty map under its name, seen as inner : {} in the
  // text below.
  ASSERT_TRUE(mapClass.ops().memberGetDefault(m, modeler.intern("inner"), &out));
  EXPECT_TRUE(VMap::isMap(out));
  EXPECT_EQ(mapText(*m), "{inner : {}, keys : 5, size : 7}");
}

TEST(MapOperationsTest, ToStringMakesAString) {
  VModeler modeler;
  Values values(modeler);
  VMap* m = values.map();
  m->add(values.string("a"));
  // Key 1 would come next after the added "a", so the jump to 4 forces the key into the text.
  m->set(Value::fromInt(4), Value::fromDouble(0.1));
  const RefPtr<VString> s(modeler.mapClass().ops().toString(m));
  EXPECT_EQ(s->view(), "{a, 4 : 0.1}");
}

// The predicate removes the entry it is called with and keeps the receiver's
// last reference in the balance: the native still holds its own copies, and
// the walk stops with the modified-map failure.
TEST(MapOperationsTest, PredicateThatChangesTheMapStopsTheWalk) {
  VModeler modeler;
  Values values(modeler);
  VMap* m = values.map();
  // Held by the map alone.
  m->add(Value::fromReference(VString::fromText(&modeler.stringClass(), "first")));
  m->add(Value::fromReference(VString::fromText(&modeler.stringClass(), "second")));
  std::string seen;
  ScriptedCaller caller([&](const Value* args, std::int64_t count) {
    EXPECT_EQ(count, 2);
    // Takes away the map's own reference to the String and makes the walk stale, so the failure
    // comes before the second entry reaches the predicate.
    m->remove(args[0]);
    seen += maptest::text(args[1]);  // still alive: filter holds it
    return Value::fromBool(true);
  });
  try {
    mapFilter(*m, Value::nil(), caller);
    FAIL() << "no failure";
  } catch (const ModelerError& e) {
    EXPECT_STREQ(e.what(), kModified);
  }
  EXPECT_EQ(seen, "first");
  EXPECT_EQ(caller.calls, 1);
}

// A comparator given through a slot of a stack that the call itself grows
// (as the machine's value stack moves when modeler code recurses): the sort
// works on its own copies of the function and the values.
TEST(MapOperationsTest, ComparatorThatMovesTheCallersStack) {
  VModeler modeler;
  Values values(modeler);
  VMap* m = values.map();
  const std::vector<std::int64_t> input = {5, 3, 9, 1, 7, 3, 0, 8, 2, 6};
  for (std::int64_t x : input) m->add(Value::fromInt(x));
  // With a single slot, the first pushes inside the comparator are bound to reallocate the
  // storage.
  std::vector<Value> stack(1, Value::fromInt(77));  // the comparator's slot
  std::function<std::int64_t(std::int64_t)> depth = [&](std::int64_t n) -> std::int64_t {
    // Nothing is popped, so depth(1000) leaves 1001 more values behind and each comparison starts
    // with a longer stack.
    stack.push_back(Value::fromInt(n));  // grows and moves the stack
    return n == 0 ? 0 : 1 + depth(n - 1);
  };
  ScriptedCaller caller([&](const Value* args, std::int64_t) {
    EXPECT_EQ(depth(1000), 1000);
    // Asks for the spare capacity back, so that the next comparison has to reallocate again
    // instead of filling free slots.
    stack.shrink_to_fit();
    return Value::fromInt(args[0].asInt() - args[1].asInt());
  });
  VMap* sorted = mapSortWith(*m, stack[0], caller);
  values.keep(sorted);
  // Both 3s must survive, and the source map below must keep its order, as the sort returns a new
  // map.
  EXPECT_EQ(mapText(*sorted), "{0, 1, 2, 3, 3, 5, 6, 7, 8, 9}");
  EXPECT_EQ(mapText(*m), "{5, 3, 9, 1, 7, 3, 0, 8, 2, 6}");
}

// Equal values keep their relative order (a stable sort): records compared
// by their first element only.
TEST(MapOperationsTest, SortIsStable) {
  VModeler modeler;
  Values values(modeler);
  VMap* m = values.map();
  // The second number is the record's position in the input and is not compared. Ties therefore
  // show their order: the records with 2 must come out with tags 0, 2, 5.
  const std::vector<std::pair<std::int64_t, std::int64_t>> records = {{2, 0}, {1, 1}, {2, 2},
                                                                      {1, 3}, {0, 4}, {2, 5}};
  for (const auto& [k, tag] : records) {
    VMap* r = VMap::create(&modeler.mapClass());
    r->add(Value::fromInt(k));
    r->add(Value::fromInt(tag));
    m->add(Value::fromReference(r));
  }
  ScriptedCaller caller([](const Value* args, std::int64_t) {
    return Value::fromInt(VMap::fromValue(args[0])->get(Value::fromInt(0)).asInt() -
                          VMap::fromValue(args[1])->get(Value::fromInt(0)).asInt());
  });
  VMap* sorted = mapSortWith(*m, Value::nil(), caller);
  values.keep(sorted);
  EXPECT_EQ(mapText(*sorted), "{{0, 4}, {1, 1}, {1, 3}, {2, 0}, {2, 2}, {2, 5}}");
}

// Names are interned, so a name list and an option map answer to texts made
// anywhere else; an absent name reads nil.
TEST(MapOperationsTest, NamesAreInternedKeysAndValues) {
  VModeler modeler;
  Values values(modeler);
  VMap* names = values.map();
  mapAddName(modeler, *names, "alpha");
  mapAddName(modeler, *names, "beta");
  EXPECT_EQ(mapText(*names), "{alpha, beta}");
  // Compares object addresses, not texts: the stored value must be the very String that intern
  // returns.
  EXPECT_EQ(names->get(Value::fromInt(1)).asReference(), modeler.intern("beta"));

  VMap* options = values.map();
  options->set(values.string("timeLimit"), Value::fromInt(10));
  EXPECT_EQ(mapGetByName(modeler, *options, "timeLimit").asInt(), 10);
  EXPECT_TRUE(mapGetByName(modeler, *options, "seed").isNil());
}

}  // namespace
}  // namespace vorlan
