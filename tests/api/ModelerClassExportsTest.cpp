// Classes of programs and of builtin modules through the modeler C
// interface: names and chains, instances made by constructors, the member
// and static member tables, properties, the slots of instances, and the
// refusals of each export.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ApiTestSupport.h"
#include "ModelerDataSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace modeler_class_exports_test {

using modeler_data::refOf;
using modeler_data::intData;
using modeler_data::kNil;
using modeler_data::countOf;
using modeler_data::text;

// Gives the class name as a string, or "failed" when the export returns a negative length. The
// error is left pending, so the caller has to take it, as runCases does.
std::string className(const VnmData& cls) {
  char buffer[64] = {};
  const int length = vnm_class_name(refOf(cls), buffer, sizeof buffer);
  // The string is cut by the returned length, not by a terminator, so a name has to fit the 64
  // bytes. Class B of module m gives "m.B", length 3.
  return length < 0 ? "failed" : std::string(buffer, static_cast<std::size_t>(length));
}

// A value as text: integers in decimal, strings quoted, classes by name.
std::string show(const VnmData& v) {
  // The raw `type` field goes through vnm_type before it is compared; the tests do the same
  // wherever they look at a type directly.
  switch (vnm_type(v.type)) {
    case VNM_TYPE_NIL: return "nil";
    // The payload is read as signed 64 bits, so negative integers print with their sign.
    case VNM_TYPE_INT: return std::to_string(static_cast<std::int64_t>(v.value));
    case VNM_TYPE_STRING: return "\"" + text(v) + "\"";
    case VNM_TYPE_CLASS: return "class " + className(v);
    case VNM_TYPE_FUNCTION: return "function";
    // An unexpected type shows its number, which makes a failed comparison readable without a
    // debugger.
    default: return "type " + std::to_string(vnm_type(v.type));
  }
}

// Same contract as className, for one index of the member table: an index out of range gives
// "failed" and leaves the error pending.
std::string memberName(const VnmData& cls, int index) {
  char buffer[64] = {};
  const int length = vnm_class_member_name(refOf(cls), index, buffer, sizeof buffer);
  return length < 0 ? "failed" : std::string(buffer, static_cast<std::size_t>(length));
}

// Static members are numbered in a table of their own, so an index used here has nothing to do
// with one given to memberName.
std::string staticMemberName(const VnmData& cls, int index) {
  char buffer[64] = {};
  const int length = vnm_class_static_member_name(refOf(cls), index, buffer, sizeof buffer);
  return length < 0 ? "failed" : std::string(buffer, static_cast<std::size_t>(length));
}

// Neither `made` nor `kept` is declared here: SetUp sets both as module globals, and the
// constructors of A and K rely on them when they run. The expected tables, indices and messages of
// the tests follow the declarations, so adding or reordering members changes them. D declares no
// constructor, K stores its own instance, and F fails with a thrown string.
constexpr const char* kProgram =
    "class A {\n"
    "  x;\n"
    "  constructor() { this.x = 1; made += 1; }\n"
    "  sum(v) { return this.x + v; }\n"
    "  static n = 7;\n"
    "  static twice(v) { return v * 2; }\n"
    "}\n"
    "class B extends A {\n"
    "  y;\n"
    "  constructor(v) { super(); this.y = v; }\n"
    "}\n"
    "class C { g() { return 1; } }\n"
    "class D { f; h() { return this.f; } }\n"
    "class K { constructor() { kept = this; } }\n"
    "class F { constructor() { throw \"refused\"; } }\n";

// Each test gets its own modeler and a fresh load of kProgram, so counters, globals and statics
// changed by one test are not seen by the next.
class ModelerClassExportsTest : public ApiTest {
protected:
  void SetUp() override {
    ApiTest::SetUp();
    // The test's name becomes part of the file name, so tests of this fixture that run at the same
    // time in separate processes do not overwrite or remove each other's program.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    path = std::filesystem::path(::testing::TempDir()) /
           (std::string("ModelerClassExportsTest_") + test->name() + ".vnm");
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // module is loaded from the file.
    std::ofstream(path) << kProgram;
    modeler = vnm_create_modeler();
    ASSERT_NE(modeler, nullptr);
    // The module name "m" is the prefix of the class names the tests expect, such as "m.A".
    module = vnm_load_module_from_file(modeler, "m", path.string().c_str());
    ASSERT_EQ(vnm_type(module.type), VNM_TYPE_MODULE) << takeLastError().message;
    // A's constructor does `made += 1`, so the global needs a number before the first instance is
    // made. Tests then read it to learn how many times that constructor ran.
    vnm_module_set(refOf(module), "made", intData(0));
    vnm_module_set(refOf(module), "kept", kNil);
    expectNoError();
  }
  // Undoes SetUp in reverse: the modeler goes first, then the file, then the base fixture. Values
  // a test obtained from the modeler must not be used after this.
  void TearDown() override {
    vnm_delete_modeler(modeler);
    std::filesystem::remove(path);
    ApiTest::TearDown();
  }

  VnmData global(const char* name) { return vnm_module_get(refOf(module), name); }
  // Evaluates an expression in the module's scope, so it sees the classes and whatever bind
  // stored. An error fails the test but does not stop it. The result is not bound to anything; use
  // bind when it must be held.
  VnmData eval(const std::string& input) {
    const VnmData result = vnm_eval(refOf(module), input.c_str());
    expectNoError();
    return result;
  }
  // Makes `value` the module's global `name` (which keeps it).
  VnmData bind(const char* name, const VnmData& value) {
    // The global counts as one holder: a floating instance with count 0 has count 1 afterwards.
    // Binding the same name again replaces the value, so tests use a separate name for each value
    // they keep.
    vnm_module_set(refOf(module), name, value);
    return vnm_module_get(refOf(module), name);
  }

  std::filesystem::path path;
  VnmModeler* modeler = nullptr;
  VnmData module{};
};

// Each call's result, error code and message; "" for no error.
struct Case {
  std::string call;
  // The call is deferred so that it runs inside runCases, directly before its error is taken. The
  // lambdas capture the test's locals by reference, so the cases must run while those locals live.
  std::function<std::string()> run;
  std::string result;
  // Compared only when `message` is not empty; success cases write 0 here.
  int code;
  std::string message;
};

// Runs the cases in order. The error is taken after each call, so one refusal is not counted
// against the next case. Callers check for errors before they come here, as one left over would be
// blamed on the first case.
void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // The call has to come before takeLastError, which reads the error this call left.
    EXPECT_EQ(c.run(), c.result);
    const TakenError e = takeLastError();
    if (c.message.empty()) {
      EXPECT_FALSE(e.pending) << e.message;
    } else {
      EXPECT_TRUE(e.pending);
      EXPECT_EQ(e.code, c.code);
      EXPECT_EQ(e.message, c.message);
    }
  }
}

std::string yes(bool b) { return b ? "true" : "false"; }

// The subclass relation is strict: A is not a subclass of A, although an instance of A counts as
// an instance of A. Asking for the super class of a root class is an error, so has_super_class is
// the question to ask first.
TEST_F(ModelerClassExportsTest, ClassesAndChains) {
  const VnmData a = global("A");
  const VnmData b = global("B");
  const VnmData c = global("C");
  const VnmData map = bind("aMap", vnm_create_map(modeler));
  VnmModeler* other = vnm_create_modeler();
  // The map is held while its class is read, then released (a floating
  // object nobody holds would never be destroyed).
  const VnmData foreignMap = vnm_create_map(other);
  vnm_inc_ref(refOf(foreignMap));
  const VnmData foreign = vnm_get_class(foreignMap);
  // The class gets its own reference before the map is released, so it does not depend on the map
  // to stay alive.
  vnm_inc_ref(refOf(foreign));
  vnm_dec_ref(refOf(foreignMap));
  const std::vector<Case> cases = {
      {"get_class of an int", [&] { return show(vnm_get_class(intData(3))); }, "nil", VN_ERROR_API,
       "The value is not an object."},
      {"get_class of a map", [&] { return show(vnm_get_class(map)); }, "class Map", 0, ""},
      {"get_class of a class", [&] { return show(vnm_get_class(a)); }, "class type", 0, ""},
      {"name", [&] { return className(b); }, "m.B", 0, ""},
      {"name of a map", [&] { return className(map); }, "failed", VN_ERROR_API,
       "Incorrect value type. Expected type: type. Type found: Map."},
      {"name of null", [&] { return std::to_string(vnm_class_name(nullptr, nullptr, 0)); }, "-1", VN_ERROR_API,
       "Argument clazz cannot be null."},
      {"final", [&] { return yes(vnm_class_is_final(refOf(a))); }, "false", 0, ""},
      {"has super of B", [&] { return yes(vnm_class_has_super_class(refOf(b))); }, "true", 0, ""},
      {"has super of A", [&] { return yes(vnm_class_has_super_class(refOf(a))); }, "false", 0, ""},
      {"super of B", [&] { return show(vnm_class_super_class(refOf(b))); }, "class m.A", 0, ""},
      {"super of A", [&] { return show(vnm_class_super_class(refOf(a))); }, "nil", VN_ERROR_API,
       "The class 'm.A' does not have a super class."},
      {"B subclass of A", [&] { return yes(vnm_class_is_subclass_of(refOf(b), refOf(a))); }, "true", 0, ""},
      {"A subclass of A", [&] { return yes(vnm_class_is_subclass_of(refOf(a), refOf(a))); }, "false", 0, ""},
      {"A subclass of B", [&] { return yes(vnm_class_is_subclass_of(refOf(a), refOf(b))); }, "false", 0, ""},
      {"subclass of null", [&] { return yes(vnm_class_is_subclass_of(refOf(a), nullptr)); }, "false",
       VN_ERROR_API, "Argument parent cannot be null."},
      {"subclass of another modeler's class",
       [&] { return yes(vnm_class_is_subclass_of(refOf(a), refOf(foreign))); }, "false", VN_ERROR_API,
       "Cannot mix values that belong to different modeler instances."},
      {"double instance of A", [&] { return yes(vnm_class_is_instance_of(refOf(a), VnmData{0, 2})); }, "false",
       0, ""},
      {"map instance of A", [&] { return yes(vnm_class_is_instance_of(refOf(a), map)); }, "false", 0, ""},
      {"check int instance of C",
       [&] {
         // The check returns nothing, so "done" only shows that control came back; the refusal is
         // visible through the pending error alone.
         vnm_check_class_instance(refOf(c), intData(1));
         return std::string("done");
       },
       "done", VN_ERROR_API, "The given value is not an object or is not an instance of the given class."},
      {"check map instance of C",
       [&] {
         // A map is an object, unlike the int above, but not one of class C. Both reasons share
         // one message.
         vnm_check_class_instance(refOf(c), map);
         return std::string("done");
       },
       "done", VN_ERROR_API, "The given value is not an object or is not an instance of the given class."},
  };
  runCases(cases);
  // The foreign class is released before its modeler is deleted, and after the cases that use it
  // have run.
  vnm_dec_ref(refOf(foreign));
  vnm_delete_modeler(other);
}

// A new instance is built by the constructor with the caller's first record
// as receiver slot, comes back floating, and is an instance of its class
// and of the super classes only.
TEST_F(ModelerClassExportsTest, NewInstancesRunTheConstructor) {
  const VnmData a = global("A");
  const VnmData b = global("B");
  // The first record is only room for the receiver, so 99 never reaches the constructor; 5 becomes
  // `v`.
  VnmData args[] = {intData(99), intData(5)};
  // The count includes the receiver slot: 2 records mean one constructor argument.
  const VnmData instance = vnm_class_new_instance(refOf(b), args, 2);
  expectNoError();
  EXPECT_EQ(show(args[0]), "nil");
  EXPECT_EQ(countOf(instance), 0);
  const VnmData held = bind("held", instance);
  EXPECT_EQ(countOf(held), 1);
  // B's constructor sets only `y`; the 1 in `x` shows that `super()` ran A's constructor on the
  // same instance.
  EXPECT_EQ(show(eval("held.x")), "1");
  EXPECT_EQ(show(eval("held.y")), "5");
  // Only A's constructor counts, so one B adds 1, through `super()`.
  EXPECT_EQ(show(eval("made")), "1");
  EXPECT_TRUE(vnm_class_is_instance_of(refOf(b), held));
  EXPECT_TRUE(vnm_class_is_instance_of(refOf(a), held));
  EXPECT_FALSE(vnm_class_is_instance_of(refOf(global("C")), held));
  vnm_check_class_instance(refOf(a), held);
  expectNoError();
  // Slots follow the fields from the super class down: `x` of A is slot 0, `y` of B is slot 1.
  EXPECT_EQ(show(vnm_ref_get_slot(refOf(held), 0)), "1");
  EXPECT_EQ(show(vnm_ref_get_slot(refOf(held), 1)), "5");

  // With one record the constructor takes no argument.
  VnmData single[] = {intData(4)};
  const VnmData plain = bind("plain", vnm_class_new_instance(refOf(a), single, 1));
  expectNoError();
  EXPECT_EQ(show(single[0]), "nil");
  EXPECT_EQ(show(eval("plain.x")), "1");
  // One from the B above plus one from this A.
  EXPECT_EQ(show(eval("made")), "2");
  EXPECT_FALSE(vnm_class_is_instance_of(refOf(b), plain));

  // A constructor that stores its instance leaves it with that count.
  VnmData kept[] = {kNil};
  const VnmData k = vnm_class_new_instance(refOf(global("K")), kept, 1);
  expectNoError();
  // The count of 1 comes from `kept = this` in the constructor: this instance is not floating,
  // although the host has not bound it.
  EXPECT_EQ(countOf(k), 1);
  EXPECT_TRUE(vnm_class_is_instance_of(refOf(global("K")), global("kept")));
  // Compares the references themselves, so it must be the same object and not an equal one.
  EXPECT_EQ(refOf(global("kept")), refOf(k));
}

TEST_F(ModelerClassExportsTest, NewInstanceRefusals) {
  const VnmData a = global("A");
  VnmModeler* other = vnm_create_modeler();
  const VnmData foreign = vnm_create_map(other);
  vnm_inc_ref(refOf(foreign));
  // The foreign map is an argument only when nbArgs is 2. The cases that pass 1 use just the
  // receiver slot, so they are refused for other reasons.
  VnmData args[] = {intData(7), foreign};
  // Every class of a program has a constructor (an implicit one when it
  // declares none); the map class of the core module has none.
  const VnmData mapClass = vnm_get_class(bind("aMap", vnm_create_map(modeler)));
  const std::vector<Case> cases = {
      {"nbArgs 0", [&] { return show(vnm_class_new_instance(refOf(a), args, 0)); }, "nil", VN_ERROR_API,
       "nbArgs must be strictly positive."},
      {"null args", [&] { return show(vnm_class_new_instance(refOf(a), nullptr, 1)); }, "nil", VN_ERROR_API,
       "Argument args cannot be null."},
      {"no constructor", [&] { return show(vnm_class_new_instance(refOf(mapClass), args, 1)); }, "nil",
       VN_ERROR_API, "The type 'Map' has no constructor."},
      {"foreign argument", [&] { return show(vnm_class_new_instance(refOf(a), args, 2)); }, "nil", VN_ERROR_API,
       "Cannot mix values that belong to different modeler instances."},
      {"not a class", [&] { return show(vnm_class_new_instance(refOf(foreign), args, 1)); }, "nil",
       VN_ERROR_API, "Incorrect value type. Expected type: type. Type found: Map."},
  };
  runCases(cases);
  // The refused calls created nothing and left the receiver slot nil once
  // they had written it.
  EXPECT_EQ(show(eval("made")), "0");
  // The slot started as 7, so nil here shows it was written to.
  EXPECT_EQ(show(args[0]), "nil");
  // A failing constructor: its error passes through, the slot is nil again.
  VnmData failing[] = {intData(3)};
  EXPECT_EQ(show(vnm_class_new_instance(refOf(global("F")), failing, 1)), "nil");
  const TakenError e = takeLastError();
  EXPECT_TRUE(e.pending);
  // An error raised while the program runs has this code; calls the exports refuse themselves have
  // VN_ERROR_API.
  EXPECT_EQ(e.code, VN_ERROR_MODELER);
  // Only part of the message is looked for, so text around the thrown string does not matter.
  EXPECT_NE(e.message.find("refused"), std::string::npos) << e.message;
  EXPECT_EQ(show(failing[0]), "nil");
  vnm_dec_ref(refOf(foreign));
  vnm_delete_modeler(other);
}

// The member table in declaration order, inherited members first, and the
// refusals of the member exports.
TEST_F(ModelerClassExportsTest, MemberTables) {
  const VnmData a = global("A");
  const VnmData b = global("B");
  const VnmData d = global("D");
  // Two declared members, `f` and `h`, plus the implicit constructor, which is listed last.
  EXPECT_EQ(vnm_class_nb_members(refOf(d)), 3);
  std::vector<std::string> ofD;
  for (int i = 0; i < 3; ++i) {
    // The number after the colon is the member's kind: a field such as `f` gives 3, a method such
    // as `h` gives 1, and a constructor gives 0. The Properties test sees 2 for a property.
    ofD.push_back(memberName(d, i) + ":" + std::to_string(vnm_class_member_type(refOf(d), i)));
  }
  EXPECT_EQ(ofD, (std::vector<std::string>{"f:3", "h:1", "<constructor>:0"}));
  std::vector<std::string> members;
  for (int i = 0; i < vnm_class_nb_members(refOf(b)); ++i) {
    members.push_back(memberName(b, i) + ":" + std::to_string(vnm_class_member_type(refOf(b), i)));
  }
  expectNoError();
  // B's own constructor replaces the inherited one in place.
  EXPECT_EQ(members, (std::vector<std::string>{"x:3", "<constructor>:0", "sum:1", "y:3"}));
  // member_id treats an unknown name as an error, while find_member returns -1 quietly; the cases
  // below show both with "q".
  const int sum = vnm_class_member_id(refOf(a), "sum");
  ASSERT_GE(sum, 0);
  const VnmData method = vnm_class_member_method(refOf(a), sum);
  expectNoError();
  ASSERT_EQ(vnm_type(method.type), VNM_TYPE_FUNCTION);
  // The vector is a temporary that lives until the end of this statement, long enough for the
  // call, which writes its receiver slot.
  const VnmData made = bind("made1", vnm_class_new_instance(refOf(a), std::vector<VnmData>{kNil}.data(), 1));
  // For a method taken from the class, the receiver is passed as the first record. `x` is 1 from
  // the constructor, so sum(41) gives 42.
  const VnmData call[] = {made, intData(41)};
  EXPECT_EQ(show(vnm_function_call(refOf(method), call, 2)), "42");
  // A member index is not a slot: `y` is member 3 of B but slot 1, since slots number the fields
  // alone.
  EXPECT_EQ(vnm_class_member_slot(refOf(b), vnm_class_member_id(refOf(b), "y")), 1);
  expectNoError();

  const std::vector<Case> cases = {
      {"type -1", [&] { return std::to_string(vnm_class_member_type(refOf(d), -1)); }, "0", VN_ERROR_API,
       "Member with index -1 does not exist. Only indices from 0 to 2 are currently allowed."},
      {"type 3", [&] { return std::to_string(vnm_class_member_type(refOf(d), 3)); }, "0", VN_ERROR_API,
       "Member with index 3 does not exist. Only indices from 0 to 2 are currently allowed."},
      {"name 5", [&] { return memberName(d, 5); }, "failed", VN_ERROR_API,
       "Member with index 5 does not exist. Only indices from 0 to 2 are currently allowed."},
      {"find q", [&] { return std::to_string(vnm_class_find_member(refOf(d), "q")); }, "-1", 0, ""},
      {"find h", [&] { return std::to_string(vnm_class_find_member(refOf(d), "h")); }, "1", 0, ""},
      {"id q", [&] { return std::to_string(vnm_class_member_id(refOf(d), "q")); }, "-1", VN_ERROR_API,
       "The member 'q' does not exist on the given class."},
      {"find null", [&] { return std::to_string(vnm_class_find_member(refOf(d), nullptr)); }, "-1",
       VN_ERROR_API, "Argument memberName cannot be null."},
      {"id null", [&] { return std::to_string(vnm_class_member_id(refOf(d), nullptr)); }, "-1", VN_ERROR_API,
       "Argument memberName cannot be null."},
      {"method of a field", [&] { return show(vnm_class_member_method(refOf(d), 0)); }, "nil", VN_ERROR_API,
       "The member f is not a method."},
      {"slot of a method", [&] { return std::to_string(vnm_class_member_slot(refOf(d), 1)); }, "-1",
       VN_ERROR_API, "The member h is not a field."},
      {"property check of a field",
       [&] {
         // Index 2 is D's implicit constructor, as the table above shows.
         vnm_check_class_property(refOf(d), 2);
         return std::string("done");
       },
       "done", VN_ERROR_API, "The member <constructor> is not a property."},
      {"members of null", [&] { return std::to_string(vnm_class_nb_members(nullptr)); }, "-1", VN_ERROR_API,
       "Argument clazz cannot be null."},
  };
  runCases(cases);
}

// Statics: their table, their values and their storage.
TEST_F(ModelerClassExportsTest, StaticMembers) {
  const VnmData a = global("A");
  // `n` and `twice` are counted here and are absent from the member table that MemberTables reads
  // for B, which inherits from A.
  ASSERT_EQ(vnm_class_nb_static_members(refOf(a)), 2);
  EXPECT_EQ(staticMemberName(a, 0), "n");
  EXPECT_EQ(staticMemberName(a, 1), "twice");
  EXPECT_EQ(show(vnm_class_get_static_member(refOf(a), 0)), "7");
  EXPECT_EQ(show(vnm_class_get_static_member(refOf(a), 1)), "function");
  EXPECT_EQ(vnm_class_find_static_member(refOf(a), "twice"), 1);
  expectNoError();
  const VnmData value = vnm_create_string(modeler, "stored");
  vnm_class_set_static_member(refOf(a), 0, value);
  expectNoError();
  // The string was floating; the static member is now its one holder.
  EXPECT_EQ(countOf(value), 1);
  EXPECT_EQ(show(eval("A.n")), "\"stored\"");
  // Overwriting drops the static's hold on the string, so `value` must not be used from here on.
  vnm_class_set_static_member(refOf(a), 0, intData(8));
  EXPECT_EQ(show(eval("A.n")), "8");
  // C has no static members, so its refusal says the collection is empty instead of giving a range
  // of indices.
  const std::vector<Case> cases = {
      {"find q", [&] { return std::to_string(vnm_class_find_static_member(refOf(a), "q")); }, "-1", 0, ""},
      {"id q", [&] { return std::to_string(vnm_class_static_member_id(refOf(a), "q")); }, "-1", VN_ERROR_API,
       "The static member 'q' does not exist on the given class."},
      {"find null", [&] { return std::to_string(vnm_class_find_static_member(refOf(a), nullptr)); }, "-1",
       VN_ERROR_API, "Argument staticMemberName cannot be null."},
      {"get 2", [&] { return show(vnm_class_get_static_member(refOf(a), 2)); }, "nil", VN_ERROR_API,
       "Static member with index 2 does not exist. Only indices from 0 to 1 are currently allowed."},
      {"get 0 of C", [&] { return show(vnm_class_get_static_member(refOf(global("C")), 0)); }, "nil",
       VN_ERROR_API, "Static member with index 0 does not exist. The collection is empty."},
  };
  runCases(cases);
}

// Properties of builtin classes: a read-only getter of ranges.
TEST_F(ModelerClassExportsTest, Properties) {
  // The range is bound to a global, so it stays held while its class and properties are read.
  const VnmData range = bind("r", eval("3..9"));
  const VnmData cls = vnm_get_class(range);
  const int start = vnm_class_member_id(refOf(cls), "start");
  expectNoError();
  ASSERT_GE(start, 0);
  EXPECT_EQ(vnm_class_member_type(refOf(cls), start), 2);
  vnm_check_class_property(refOf(cls), start);
  EXPECT_TRUE(vnm_class_member_is_readonly_property(refOf(cls), start));
  EXPECT_EQ(show(vnm_class_member_get_property(refOf(cls), start, refOf(range))), "3");
  const int end = vnm_class_member_id(refOf(cls), "end");
  // `end` is one past the last bound written: 3..9 reads 3 for `start` and 10 for `end`.
  EXPECT_EQ(show(vnm_class_member_get_property(refOf(cls), end, refOf(range))), "10");
  expectNoError();
  const std::vector<Case> cases = {
      {"set start",
       [&] {
         // The setter returns nothing, so the property is read back to show it is still 3. The
         // error of the refused write must survive that successful read, because runCases takes it
         // afterwards.
         vnm_class_member_set_property(refOf(cls), start, refOf(range), intData(1));
         return show(vnm_class_member_get_property(refOf(cls), start, refOf(range)));
       },
       "3", VN_ERROR_API, "The property start is readonly."},
      {"get without instance", [&] { return show(vnm_class_member_get_property(refOf(cls), start, nullptr)); },
       "nil", VN_ERROR_API, "Argument instance cannot be null."},
  };
  runCases(cases);
}

// A settable property of the optimizer module: an expression's name.
TEST_F(ModelerClassExportsTest, PropertySetters) {
  // The global holds the optimizer for the whole test, which goes on to use its handle and the
  // solver behind it.
  const VnmData optimizer = bind("opt", vnm_create_optimizer(modeler));
  const VnmData handle = vnm_optimizer_handle(refOf(optimizer));
  VnOptimizer* solver = vnm_handle_optimizer(refOf(handle));
  ASSERT_NE(solver, nullptr);
  // The constant is made through the solver's own C interface, which gives an index;
  // vnm_create_expr then wraps that index as a modeler object.
  const int index = vn_create_int_constant(solver, 5);
  const VnmData expr = bind("e", vnm_create_expr(refOf(handle), index));
  expectNoError();
  const VnmData cls = vnm_get_class(expr);
  const int name = vnm_class_member_id(refOf(cls), "name");
  ASSERT_GE(name, 0);
  EXPECT_FALSE(vnm_class_member_is_readonly_property(refOf(cls), name));
  // The setter takes a copy of the value and holds nothing: the host holds
  // its string around the call and releases it.
  const VnmData k = vnm_create_string(modeler, "k");
  vnm_inc_ref(refOf(k));
  vnm_class_member_set_property(refOf(cls), name, refOf(expr), k);
  expectNoError();
  vnm_dec_ref(refOf(k));
  // The name comes back floating: the module's global keeps it for reading.
  EXPECT_EQ(show(bind("got", vnm_class_member_get_property(refOf(cls), name, refOf(expr)))), "\"k\"");
  // The same name read by the program, which shows that the setter changed the expression itself.
  // It is still "k" after the host released its string.
  EXPECT_EQ(show(bind("read", eval("e.name"))), "\"k\"");
  // `value` is a member id. The property it names gives back the index from
  // vn_create_int_constant.
  const int value = vnm_class_member_id(refOf(cls), "index");
  EXPECT_TRUE(vnm_class_member_is_readonly_property(refOf(cls), value));
  EXPECT_EQ(show(vnm_class_member_get_property(refOf(cls), value, refOf(expr))), std::to_string(index));
  expectNoError();
}

TEST_F(ModelerClassExportsTest, Slots) {
  const VnmData map = bind("aMap", vnm_create_map(modeler));
  // The constructor leaves 1 in slot 0 (`x`) and 2 in slot 1 (`y`).
  const VnmData held = bind("b1", vnm_class_new_instance(refOf(global("B")),
                                                         std::vector<VnmData>{kNil, intData(2)}.data(), 2));
  const VnmData value = vnm_create_string(modeler, "slot");
  // Writing slot 1 from the host is seen by the program as a change of `b1.y`, and the slot
  // becomes a holder of the string.
  vnm_ref_set_slot(refOf(held), 1, value);
  expectNoError();
  EXPECT_EQ(countOf(value), 1);
  EXPECT_EQ(show(eval("b1.y")), "\"slot\"");
  // The slot was the string's one holder, so `value` must not be used after this write.
  vnm_ref_set_slot(refOf(held), 1, intData(6));
  EXPECT_EQ(show(vnm_ref_get_slot(refOf(held), 1)), "6");
  // A map is an object but has no field slots, so even index 0 is refused as an empty collection.
  // B has two, so index 2 is the first one out of range.
  const std::vector<Case> cases = {
      {"slot of a map", [&] { return show(vnm_ref_get_slot(refOf(map), 0)); }, "nil", VN_ERROR_API,
       "Field with index 0 does not exist. The collection is empty."},
      {"slot 2", [&] { return show(vnm_ref_get_slot(refOf(held), 2)); }, "nil", VN_ERROR_API,
       "Field with index 2 does not exist. Only indices from 0 to 1 are currently allowed."},
      {"null ref", [&] { return show(vnm_ref_get_slot(nullptr, 0)); }, "nil", VN_ERROR_API,
       "Argument ref cannot be null."},
  };
  runCases(cases);
}

}  // namespace modeler_class_exports_test
}  // namespace vorlan::test
