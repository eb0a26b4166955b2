/*
 * Checks how a `name=value` command line argument becomes a typed global of a module. The fixture
 * owns a modeler, takes the cmdline module from it, and has helpers that load source, assign an
 * argument and turn the outcome or the error into text, so the value and refusal tests are tables
 * of an argument and an expected string. Value rows each get a new module, while refusal rows
 * share one and rely on its global count to show that nothing was declared. The last tests run
 * program code against assigned globals and check which module object `use cmdline` yields.
 */
#include "modeler/modules/CmdLineModule.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/modules/BuiltinModules.h"
#include "modeler/modules/ByteStreams.h"
#include "modeler/modules/IoModule.h"
#include "modeler/modules/ModuleTestSupport.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VException.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VString.h"
#include "modeler/runtime/VmCustomization.h"

namespace vorlan {
namespace cmd_line_module_test {

using module_test::messageOf;

class CmdLineModuleTest : public ::testing::Test {
protected:
  // `cmdline` is bound in the initializer list, so the module is obtained before setUpMachine runs
  // in the body.
  CmdLineModuleTest() : cmdline(getCmdLineModule(modeler)) { modeler.setUpMachine(nullptr); }

  // Loads `source` as the module `name` (file "<name>.vnm").
  VModule& load(std::string_view name, std::string_view source) {
    // The stream is given the bounds of `source`, not a terminated string, so a string_view works
    // here without a trailing null. The RefPtr holds the stream until loadModule has returned.
    const RefPtr<VMemoryInputStream> stream(
        getIoModule(modeler).newMemoryInputStream(source.data(), source.data() + source.size()));
    return modeler.loadModule(name, *stream, std::string(name) + ".vnm");
  }
  void assign(VModule& module, std::string_view argument) {
    // The argument is passed as a begin and end pointer pair, which lets the empty argument and
    // the UTF-8 one of the refusal table through unchanged.
    const RefPtr<VString> text(modeler.coreModule().newStringFromBytes(
        argument.data(), argument.data() + argument.size()));
    cmdline.assignArgument(module, *text);
  }
  // Gives "(no error)" when the assignment succeeds, which lets a table mix accepted and refused
  // arguments.
  std::string assignError(VModule& module, std::string_view argument) {
    return messageOf([&] { assign(module, argument); });
  }
  // Assigns `argument` in a new module and describes the global `name` it
  // declares, checking that it is the module's only global, an assigned one.
  std::string assignToNewModule(std::string_view argument, std::string_view name) {
    const RefPtr<VModule> program(new VModule(modeler, "main"));
    assign(*program, argument);
    std::uint32_t index = 0;
    // A missing global comes back as text, so the caller's comparison fails and prints it instead
    // of `index` being used unset. EXPECT is used below because the ASSERT macros need a function
    // returning void.
    if (!findGlobal(*program, name, index)) return "(no global)";
    EXPECT_EQ(program->globalCount(), 1u) << argument;
    EXPECT_EQ(program->globalFlags(index), kGlobalAssigned) << argument;
    return describe(program->global(index));
  }
  // The text form of `expression` evaluated in `module`, or the error message.
  std::string evaluate(VModule& module, std::string_view expression) {
    // Both error types become a prefixed string, so a script that fails shows up as a mismatch
    // with its message rather than ending the test with an exception.
    try {
      const HeldValue v = modeler.eval(module, expression);
      const RefPtr<VString> s(valueToString(v.get(), modeler));
      return std::string(s->view());
    } catch (const ModelerError& e) {
      return std::string("error: ") + e.what();
    } catch (const UncaughtModelerError& e) {
      return std::string("uncaught: ") + e.what();
    }
  }
  bool findGlobal(const VModule& module, std::string_view name, std::uint32_t& index) {
    return module.findGlobal(modeler.intern(name), index);
  }

  // A value with its type: "int 3", "double 2.5", "'text'" for a String,
  // "true", "nil", and a map as "{key: value, ...}" in iteration order.
  std::string describe(const Value& v) {
    // The type is part of the text because the plain forms can coincide: 1e3 prints as 1000, and
    // only the "double " prefix tells it from an integer. Likewise the quotes separate the String
    // 'True' from a boolean.
    if (v.isNil()) return "nil";
    if (v.isBool()) return v.asBool() ? "true" : "false";
    if (v.isInt()) return "int " + std::to_string(v.asInt());
    if (v.isDouble()) return "double " + valueText(v);
    if (VMap::isMap(v)) {
      std::string out = "{";
      VMap::Cursor cursor(*VMap::fromValue(v));
      Value key;
      Value element;
      while (cursor.next(key, element)) {
        // `out` starts as "{", so a size above 1 means an entry was already written and a
        // separator is due. An empty map therefore gives "{}".
        if (out.size() > 1) out += ", ";
        // Keys are described too, which is how the tables tell the integer key 3 from the String
        // key '03'. An element that is itself a map would recurse.
        out += describe(key) + ": " + describe(element);
      }
      return out + "}";
    }
    // The class test must come before the cast, since static_cast does not check that the
    // reference really is a VString.
    if (v.isInstanceOf(&modeler.stringClass())) {
      return "'" + std::string(static_cast<VString*>(v.asReference())->view()) + "'";
    }
    return "object " + std::string(v.typeName());
  }

  // Must stay declared before `cmdline`: members are initialized in declaration order, and the
  // reference is obtained from an already constructed modeler.
  VModeler modeler;
  CmdLineModule& cmdline;  // kept by the modeler's registry
};

// One table row: the argument, the global it must declare, and the text describe() must give for
// that global.
struct ValueCase {
  const char* argument;
  const char* name;
  const char* value;  // described
};

TEST_F(CmdLineModuleTest, ScalarArgumentsAreTyped) {
  // The integer rows sit on the 64-bit limits: 9223372036854775807 stays an int, and one more
  // becomes a double, shown with 15 significant digits. White space around a number is ignored,
  // but " true" keeps its space and so is a String. `while` is accepted as a name here although it
  // looks like a keyword.
  const ValueCase cases[] = {
      {"n=10", "n", "int 10"},
      {"n= 10 ", "n", "int 10"},
      {"n=\t7\n", "n", "int 7"},
      {"n=-0", "n", "int 0"},
      {"n=9223372036854775807", "n", "int 9223372036854775807"},
      {"n=-9223372036854775808", "n", "int -9223372036854775808"},
      {"x=9223372036854775808", "x", "double 9.22337203685478e+18"},
      {"x=2.5", "x", "double 2.5"},
      {"x=1e3", "x", "double 1000"},
      {"x=-0.5", "x", "double -0.5"},
      {"x= -1E+2 ", "x", "double -100"},
      {"x=0.25e-1", "x", "double 0.025"},
      {"b=true", "b", "true"},
      {"b=false", "b", "false"},
      {"x=nil", "x", "nil"},
      // Everything else is the text itself: the literal rule has no '+', no
      // leading zero, no bare '.' on either side and no named values.
      {"x=+1", "x", "'+1'"},
      {"x=01", "x", "'01'"},
      {"x=.5", "x", "'.5'"},
      {"x=1.", "x", "'1.'"},
      {"x=1e", "x", "'1e'"},
      {"x=inf", "x", "'inf'"},
      {"x=nan", "x", "'nan'"},
      {"x=0x10", "x", "'0x10'"},
      {"x=1 2", "x", "'1 2'"},
      {"b=True", "b", "'True'"},
      {"b= true", "b", "' true'"},
      {"s=", "s", "''"},
      {"s=hello world", "s", "'hello world'"},
      {"_x1=5", "_x1", "int 5"},
      {"while=3", "while", "int 3"},
  };
  for (const ValueCase& c : cases) EXPECT_EQ(assignToNewModule(c.argument, c.name), c.value) << c.argument;
}

TEST_F(CmdLineModuleTest, CommasAndColonsMakeMaps) {
  // A comma makes a list whose elements take the keys 0, 1, 2 in order; a colon makes a keyed
  // entry. One colon is enough for a map, so 12:30 is {12: 30}. Each part is typed as a scalar
  // would be, hence ' 4 ' gives int 4 and '+4' a String. In "a:1:2" the third part is dropped, a
  // repeated key keeps the last value, and a nil element leaves no entry.
  const ValueCase cases[] = {
      {"l=1,2,3", "l", "{int 0: int 1, int 1: int 2, int 2: int 3}"},
      {"l=1.5,true,x y", "l", "{int 0: double 1.5, int 1: true, int 2: 'x y'}"},
      {"l= 4 ,+4", "l", "{int 0: int 4, int 1: '+4'}"},
      {"l=,", "l", "{int 0: '', int 1: ''}"},
      {"l=7,", "l", "{int 0: int 7, int 1: ''}"},
      {"l=nil,7", "l", "{int 0: int 7}"},  // nil appends nothing
      {"m=a:1,b:2", "m", "{'a': int 1, 'b': int 2}"},
      {"m=1:a,2:b", "m", "{int 1: 'a', int 2: 'b'}"},
      {"t=12:30", "t", "{int 12: int 30}"},
      {"m=a:", "m", "{'a': ''}"},
      {"m=:a", "m", "{'': 'a'}"},
      {"m=a:nil", "m", "{}"},
      {"m=a:1:2", "m", "{'a': int 1}"},
      {"m=a:1,a:2", "m", "{'a': int 2}"},
      {"m= 3 :x", "m", "{int 3: 'x'}"},
      // Keys follow the integer rule of values: anything else is a String key.
      {"m=+3:x", "m", "{'+3': 'x'}"},
      {"m=03:x", "m", "{'03': 'x'}"},
      {"m=1e3:x", "m", "{'1e3': 'x'}"},
      {"m=2.5:x", "m", "{'2.5': 'x'}"},
      {"m=-1:x", "m", "{int -1: 'x'}"},
      {"m=1,a:2", "m", "{int 0: int 1, 'a': int 2}"},
  };
  for (const ValueCase& c : cases) EXPECT_EQ(assignToNewModule(c.argument, c.name), c.value) << c.argument;
}

TEST_F(CmdLineModuleTest, MalformedArgumentsAreRefused) {
  struct Case {
    const char* argument;
    const char* message;
  };
  // The format is checked before the name: "==" has an empty name as well, yet it reports the
  // format. Exactly one '=' is accepted, so "x=a=b" is refused rather than split at the first
  // sign. Messages quote the argument as given, including a leading space.
  const Case cases[] = {
      {"x", "Invalid argument format for 'x'. Expected format: variable=value."},
      {"x=a=b", "Invalid argument format for 'x=a=b'. Expected format: variable=value."},
      {"x=", "(no error)"},
      {"==", "Invalid argument format for '=='. Expected format: variable=value."},
      {"", "Invalid argument format for ''. Expected format: variable=value."},
      {"=5", "A valid variable name is expected for the argument '=5'."},
      {"=", "A valid variable name is expected for the argument '='."},
      {"1x=5", "A valid variable name is expected for the argument '1x=5'."},
      {"my-var=1", "A valid variable name is expected for the argument 'my-var=1'."},
      {" x=1", "A valid variable name is expected for the argument ' x=1'."},
      {"x.y=1", "A valid variable name is expected for the argument 'x.y=1'."},
      {"\xc3\xa9=1", "A valid variable name is expected for the argument '\xc3\xa9=1'."},
  };
  // Shared by all rows on purpose: a refused row that still declared a global would raise the
  // final count above 1.
  const RefPtr<VModule> program(new VModule(modeler, "main"));
  for (const Case& c : cases) EXPECT_EQ(assignError(*program, c.argument), c.message) << c.argument;
  EXPECT_EQ(program->globalCount(), 1u);  // only x, from "x="
}

// A program sees the assigned values; names its code reserved are refused,
// and the module is unchanged by a refused argument.
TEST_F(CmdLineModuleTest, ProgramGlobals) {
  // The source holds one name of each kind that the refusals below cover: a use statement, a class
  // and a function. `capacity` is different, as the code merely reads and assigns it, and that
  // leaves it open to an argument.
  VModule& program = load("knap", R"(use io;
class Item { weight; }
function model() {}
function input() { if (capacity is nil) capacity = 165; }
function weightLeft(used) { return capacity - used; }
)");
  struct Case {
    const char* argument;
    const char* message;
  };
  const Case refused[] = {
      {"model=1",
       "Cannot assign the variable 'model' from the command line: this name is already reserved by a use "
       "statement, a class, a function or a global variable."},
      {"Item=a,b",
       "Cannot assign the variable 'Item' from the command line: this name is already reserved by a use "
       "statement, a class, a function or a global variable."},
      {"io=1",
       "Cannot assign the variable 'io' from the command line: this name is already reserved by a use "
       "statement, a class, a function or a global variable."},
  };
  // Counted after loading, so the names the program itself brings in are part of the baseline and
  // only later additions change it.
  const std::size_t globals = program.globalCount();
  for (const Case& c : refused) EXPECT_EQ(assignError(program, c.argument), c.message) << c.argument;
  EXPECT_EQ(program.globalCount(), globals);

  // capacity is a global of the program's code; the argument takes it over.
  std::uint32_t index = 0;
  ASSERT_TRUE(findGlobal(program, "capacity", index));
  EXPECT_NE(program.globalFlags(index), kGlobalReadOnly);
  // Assigned twice to show that a global already set by an argument can be set again; the later
  // value, 100, is the one used below.
  assign(program, "capacity=1");
  assign(program, "capacity=100");
  assign(program, "label=heavy items");
  assign(program, "sizes=3,4");
  // `index` was looked up before `label` and `sizes` were added, so this also checks that new
  // globals do not move existing ones.
  EXPECT_EQ(program.globalFlags(index), kGlobalAssigned);
  // Two more, for `label` and `sizes`; `capacity` reused its existing slot.
  EXPECT_EQ(program.globalCount(), globals + 2);
  // Run before weightLeft because it would set capacity to 165 if it were still nil. Since the
  // argument made it 100, the next result is 100 - (3 + 4) = 93; with the fallback it would be
  // 158.
  EXPECT_EQ(evaluate(program, "input()"), "nil");
  EXPECT_EQ(evaluate(program, "weightLeft(sizes[0] + sizes[1])"), "93");
  EXPECT_EQ(evaluate(program, "label + \"!\""), "heavy items!");
}

// The module declares nothing: a program using it gets an empty module, the
// one the registry made.
TEST_F(CmdLineModuleTest, UseGivesTheEmptyModule) {
  VModule& program = load("prog", "use cmdline;\nfunction used() { return cmdline; }");
  const HeldValue used = modeler.eval(program, "used()");
  ASSERT_TRUE(used.get().isReference());
  // Compares object identity, not content: the script must receive the very module that the
  // fixture obtained. The cast gives both pointers the same type.
  EXPECT_EQ(used.get().asReference(), static_cast<Reference*>(&cmdline));
  EXPECT_EQ(&loadBuiltinModule(modeler, "cmdline"), &cmdline);
  EXPECT_EQ(cmdline.name(), "cmdline");
  EXPECT_EQ(cmdline.globalCount(), 0u);
}

}  // namespace
}  // namespace vorlan
