// Modelers, modules and runs through the C interface: module lookup along
// the paths, the globals of a module, evaluation, module iterators, the
// argument buffer of runs, the optimization run, native resources, and the
// refusals of each export.
//
// Programs are written to a directory of the test's own and loaded from
// there.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace modeler_exports_test {

namespace fs = std::filesystem;

// The value field of a record carries the reference as an integer, so this is meaningful only for
// records of a reference kind. On an integer record it would turn the number itself into a
// pointer.
VnmReference* refOf(const VnmData& d) {
  return reinterpret_cast<VnmReference*>(static_cast<std::uintptr_t>(d.value));
}
// Type 1 marks an integer. A negative number is stored as its unsigned 64-bit pattern, so -1
// becomes 2^64 - 1 and readers must cast back to a signed type, as global() does.
VnmData intData(std::int64_t v) { return VnmData{static_cast<std::uint64_t>(v), 1}; }

// Gives each test a modeler and a directory of its own. Module records are kept without counting a
// reference, while other values a test goes on using are held with vnm_inc_ref and released before
// the test ends.
class ModelerExportsTest : public ApiTest {
protected:
  void SetUp() override {
    ApiTest::SetUp();
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The running test's name is part of the path, so two tests of this fixture never write to the
    // same files.
    directory = fs::path(::testing::TempDir()) / (std::string("ModelerExportsTest_") + test->name());
    // A run that was killed never reached TearDown; its leftover files could otherwise be found by
    // a module lookup.
    fs::remove_all(directory);
    fs::create_directories(directory);
    modeler = vnm_create_modeler();
    // A fatal failure here skips the test body but not TearDown, which then passes null to
    // vnm_delete_modeler; that call accepts null.
    ASSERT_NE(modeler, nullptr);
  }
  void TearDown() override {
    // The modeler goes before the directory, so no files are removed under a modeler that may
    // still use them.
    vnm_delete_modeler(modeler);
    fs::remove_all(directory);
    ApiTest::TearDown();
  }

  // Writes `source` to `file` under the test's directory; returns its path.
  std::string write(const fs::path& file, const std::string& source) {
    const fs::path path = directory / file;
    // `file` may name subdirectories, as "b/pkg/inner.vnm" does, and an output stream does not
    // create them.
    fs::create_directories(path.parent_path());
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // file is complete before anything loads it.
    std::ofstream(path) << source;
    return path.string();
  }
  // Writes the program and loads it as the module `name`.
  VnmData load(const std::string& name, const std::string& source) {
    const std::string path = write(name + ".vnm", source);
    const VnmData module = vnm_load_module_from_file(modeler, name.c_str(), path.c_str());
    // ASSERT_* cannot be used in a function that returns a value, so a failed load is reported and
    // its record still returned. The streamed part is evaluated only on failure, so a successful
    // load leaves the error state alone.
    EXPECT_EQ(vnm_type(module.type), VNM_TYPE_MODULE) << takeLastError().message;
    return module;
  }
  std::string text(const VnmData& s) {
    // With a null buffer of size 0 the call only reports the length in bytes, without a
    // terminating NUL. The second call then copies exactly that many bytes.
    const int length = vnm_string(refOf(s), nullptr, 0);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    vnm_string(refOf(s), bytes.data(), length);
    return bytes;
  }
  // The value of an integer, boolean or string global.
  std::string global(const VnmData& module, const char* name) {
    // A name the module does not have reads as nil, so a missing global gives "nil", not a failure
    // of its own.
    const VnmData v = vnm_module_get(refOf(module), name);
    switch (vnm_type(v.type)) {
      case VNM_TYPE_NIL: return "nil";
      case VNM_TYPE_INT: return std::to_string(static_cast<std::int64_t>(v.value));
      case VNM_TYPE_STRING: return text(v);
      // Other kinds are named by their type number, so a mismatch can be read in the failure text
      // and no reference is followed by mistake.
      default: return "type " + std::to_string(vnm_type(v.type));
    }
  }
  // The names an iterator over the module's globals yields, in order.
  std::vector<std::string> globalNames(const VnmData& module, int type) {
    // The iterator comes back without a reference held for the caller. Counting one here keeps it
    // alive through the loop, and the matching vnm_dec_ref releases it.
    const VnmData iterator = vnm_module_create_iterator(refOf(module), type);
    vnm_inc_ref(refOf(iterator));
    std::vector<std::string> names;
    // Both records are overwritten at each step. text() copies the key's bytes at once, so the
    // collected names do not depend on the iterator afterwards.
    VnmData key{};
    VnmData value{};
    while (vnm_iterator_next(refOf(iterator), &key, &value)) names.push_back(text(key));
    vnm_dec_ref(refOf(iterator));
    return names;
  }

  fs::path directory;
  VnmModeler* modeler = nullptr;
};

// Every refusal of this family: the call, its failure value, the code and
// the message recorded under the export's name.
TEST_F(ModelerExportsTest, RefusalsRecordCodeAndMessage) {
  // Serves as the valid module of most cases and also as the name already taken when "exports" is
  // created a second time.
  const VnmData module = vnm_create_module(modeler, "exports");
  vnm_module_set(refOf(module), "kept", intData(1));
  // A valid reference of the wrong kind, for the cases that expect a module or an optimizer.
  const VnmData map = vnm_create_map(modeler);
  vnm_inc_ref(refOf(map));
  // A second modeler supplies the values that must not be mixed with those of the first.
  VnmModeler* other = vnm_create_modeler();
  const VnmData foreign = vnm_create_string(other, "elsewhere");
  vnm_inc_ref(refOf(foreign));
  // load() also writes optimizers.vnm, which the second modeler loads below, so this line has to
  // come first.
  const VnmData program = load("optimizers", "use vorlan;\nfunction create() { return vorlan.create(); }\n");
  const VnmData optimizer = vnm_eval(refOf(program), "create()");
  vnm_inc_ref(refOf(optimizer));
  const VnmData foreignProgram =
      vnm_load_module_from_file(other, "optimizers", (directory / "optimizers.vnm").string().c_str());
  const VnmData foreignOptimizer = vnm_eval(refOf(foreignProgram), "create()");
  vnm_inc_ref(refOf(foreignOptimizer));
  char buffer[8];
  const std::string badName =
      "The identifier '1x' is invalid. Variables, modules or function names must follow "
      "the pattern [a-zA-Z_][a-zA-Z0-9_]*";
  // The call is stored, not its result: the table is built first, and each export then runs on its
  // own turn, just before its error is checked.
  struct Case {
    const char* function;
    std::function<std::string()> call;  // the result, as text
    std::string result;
    int code;
    std::string message;
  };
  // Shows a record as value/type, so the nil record returned by a refused call reads "0/0".
  const auto data = [](const VnmData& d) { return std::to_string(d.value) + "/" + std::to_string(d.type); };
  // Exports without a result are written as (call, 0) to give this function something to take. The
  // fixed "-" means that only the recorded error is compared.
  const auto none = [](auto&&) { return std::string("-"); };
  // In this table code 0 goes with bad arguments, wrong kinds and foreign values included, code 2
  // with a number outside the enum, and code 6 with requests that are well formed but cannot be
  // carried out, such as a missing module or a syntax error. The lambdas capture by reference, so
  // the values above must outlive the loop.
  const std::vector<Case> cases = {
      {"vnm_get_module", [&] { return data(vnm_get_module(modeler, "nosuch")); }, "0/0", 6,
       "Cannot load module 'nosuch': The module doesn't exist or is not accessible."},
      {"vnm_get_module", [&] { return data(vnm_get_module(modeler, "")); }, "0/0", 0,
       "Argument name cannot be an empty string."},
      {"vnm_create_module", [&] { return data(vnm_create_module(modeler, "exports")); }, "0/0", 6,
       "A module with the name 'exports' is already loaded"},
      {"vnm_create_module", [&] { return data(vnm_create_module(nullptr, "m")); }, "0/0", 0,
       "Argument modeler cannot be null."},
      {"vnm_load_module_from_file", [&] { return data(vnm_load_module_from_file(modeler, "x", "")); }, "0/0",
       0, "Argument filepath cannot be an empty string."},
      {"vnm_add_module_lookup_path", [&] { return none((vnm_add_module_lookup_path(modeler, nullptr), 0)); },
       "-", 0, "Argument path cannot be an empty string."},
      {"vnm_optimizer", [&] { return std::to_string(vnm_optimizer(modeler) == nullptr); }, "1", 6,
       "There is no active solver. Please create a solver before attempting this action."},
      {"vnm_module_name", [&] { return std::to_string(vnm_module_name(refOf(map), buffer, 8)); }, "-1", 0,
       "Incorrect value type. Expected type: module. Type found: Map."},
      {"vnm_module_get", [&] { return data(vnm_module_get(refOf(module), "1x")); }, "0/0", 0, badName},
      {"vnm_module_get", [&] { return data(vnm_module_get(refOf(module), "")); }, "0/0", 0,
       "Argument varName cannot be an empty string."},
      {"vnm_module_get", [&] { return data(vnm_module_get(nullptr, "x")); }, "0/0", 0,
       "Argument module cannot be null."},
      {"vnm_module_set", [&] { return none((vnm_module_set(refOf(module), "kept", foreign), 0)); }, "-", 0,
       "Cannot mix values that belong to different modeler instances."},
      {"vnm_eval", [&] { return data(vnm_eval(refOf(module), "")); }, "0/0", 6,
       "syntax error, unexpected end-of-file"},
      {"vnm_eval", [&] { return data(vnm_eval(refOf(module), nullptr)); }, "0/0", 0,
       "Argument input cannot be null."},
      {"vnm_module_create_iterator", [&] { return data(vnm_module_create_iterator(refOf(module), 2)); },
       "0/0", 2, "Invalid enum member for VnModuleIteratorType."},
      {"vnm_module_create_iterator", [&] { return data(vnm_module_create_iterator(refOf(module), -1)); },
       "0/0", 2, "Invalid enum member for VnModuleIteratorType."},
      {"vnm_module_run_main", [&] { return none((vnm_module_run_main(refOf(module), nullptr, 4), 0)); }, "-",
       0, "Argument args cannot be null."},
      {"vnm_module_run", [&] { return none((vnm_module_run(refOf(module), nullptr, nullptr, 0), 0)); }, "-",
       0, "Argument optimizer cannot be null."},
      {"vnm_module_run",
       [&] { return none((vnm_module_run(refOf(module), refOf(optimizer), nullptr, 2), 0)); }, "-", 0,
       "Argument args cannot be null."},
      {"vnm_module_run",
       [&] { return none((vnm_module_run(refOf(module), refOf(foreignOptimizer), nullptr, 0), 0)); }, "-", 0,
       "Cannot mix values that belong to different modeler instances."},
      {"vnm_module_run", [&] { return none((vnm_module_run(refOf(map), refOf(optimizer), nullptr, 0), 0)); },
       "-", 0, "Incorrect value type. Expected type: module. Type found: Map."},
      {"vnm_module_run", [&] { return none((vnm_module_run(refOf(module), refOf(map), nullptr, 0), 0)); },
       "-", 0, "Incorrect value type. Expected type: vorlan.VorlanOptimizer. Type found: Map."},
      {"vnm_module_run",
       [&] { return none((vnm_module_run(refOf(module), refOf(optimizer), nullptr, 0), 0)); }, "-", 6,
       "Cannot run this module without a model function."},
      {"vnm_close_native_resources", [&] { return none((vnm_close_native_resources(nullptr, 0), 0)); }, "-",
       0, "Argument modeler cannot be null."},
      {"vnm_interrupt", [&] { return none((vnm_interrupt(nullptr), 0)); }, "-", 0,
       "Argument modeler cannot be null."},
  };
  for (const Case& c : cases) {
    // Several cases share an export, so the message is needed to tell which one failed.
    SCOPED_TRACE(std::string(c.function) + ": " + c.message);
    EXPECT_EQ(c.call(), c.result);
    expectError(c.code, c.message, c.function);
  }
  EXPECT_EQ(global(module, "kept"), "1");  // the refused assignment changed nothing
  // Each counted reference is given back while its modeler still exists; the foreign ones must go
  // before `other` is deleted.
  vnm_dec_ref(refOf(foreignOptimizer));
  vnm_dec_ref(refOf(optimizer));
  vnm_dec_ref(refOf(foreign));
  vnm_dec_ref(refOf(map));
  vnm_delete_modeler(other);
  vnm_delete_modeler(nullptr);  // does nothing, records nothing
}

TEST_F(ModelerExportsTest, EvaluationAndGlobals) {
  const VnmData module = load("calc", "function twice(v) { return 2 * v; }\n");
  // The program never mentions `base`; the host's assignment creates it, and expressions evaluated
  // in the module can then use it.
  vnm_module_set(refOf(module), "base", intData(20));
  const VnmData sum = vnm_eval(refOf(module), "1 + 2");
  EXPECT_EQ(sum.type, 1u);
  EXPECT_EQ(sum.value, 3u);
  // With base = 20 the argument is 21, and twice(21) gives 42.
  EXPECT_EQ(vnm_eval(refOf(module), "twice(base + 1)").value, 42u);
  // Names an expression mentions become globals of the module.
  EXPECT_EQ(vnm_eval(refOf(module), "mentioned").type, 0u);
  // New globals are appended, so the name just mentioned is the last one; looking only at the back
  // leaves the earlier names out of the check.
  EXPECT_EQ(globalNames(module, VN_MODULE_ITERATOR_ASSIGNABLE).back(), "mentioned");

  EXPECT_EQ(global(module, "absent"), "nil");
  // The new string is passed on without counting a reference; the module keeps it from here on.
  vnm_module_set(refOf(module), "absent", vnm_create_string(modeler, "set by the host"));
  EXPECT_EQ(global(module, "absent"), "set by the host");
  // A global the program reserved is overwritten like any other.
  vnm_module_set(refOf(module), "twice", intData(5));
  EXPECT_EQ(global(module, "twice"), "5");

  // The filler shows exactly which bytes are written. With size 3, "cal" is copied and the fourth
  // byte stays 'x', so no NUL is added, while the result is still the full length, 4.
  char name[8] = "xxxxxxx";
  EXPECT_EQ(vnm_module_name(refOf(module), name, 3), 4);
  EXPECT_EQ(std::string(name, 4), "calx");
  EXPECT_EQ(vnm_module_name(refOf(module), nullptr, 0), 4);
  expectNoError();
}

TEST_F(ModelerExportsTest, ModuleIteratorsVisitGlobalsInDeclarationOrder) {
  // f is never called: loading the program is enough to make the names it assigns without `local`
  // globals of the module.
  const VnmData module = load("listed", "use io;\nfunction f() { first = 1; second = 2; }\n");
  vnm_module_set(refOf(module), "third", intData(3));
  EXPECT_EQ(globalNames(module, VN_MODULE_ITERATOR_ASSIGNABLE),
            (std::vector<std::string>{"first", "second", "third"}));
  // Every global: the reserved ones (the use binding, the function, what
  // each module receives) as well, in declaration order.
  const std::vector<std::string> all = globalNames(module, VN_MODULE_ITERATOR_ALL);
  // A name that is not in the list gets the position all.size(), which is what the loop below
  // tests against.
  const auto position = [&](const std::string& name) {
    return std::find(all.begin(), all.end(), name) - all.begin();
  };
  for (const char* name : {"io", "f", "first", "second", "third"}) {
    EXPECT_LT(position(name), static_cast<std::ptrdiff_t>(all.size())) << name;
  }
  // The order checks need the presence check above: a missing "f" would have the position
  // all.size() and so still come after "io".
  EXPECT_LT(position("io"), position("f"));
  EXPECT_LT(position("first"), position("second"));
  EXPECT_EQ(all.back(), "third");
  expectNoError();
}

// Modules are found on the lookup paths in order; within one path a .vnm
// file comes before a .cvp file; a point in the name is a directory level.
TEST_F(ModelerExportsTest, LookupPathsFindModuleFiles) {
  // Each origin() returns the path of its own file, so evaluating it tells which candidate was
  // loaded.
  write("a/found.vnm", "function origin() { return \"a/found.vnm\"; }");
  write("b/found.vnm", "function origin() { return \"b/found.vnm\"; }");
  write("b/legacy.cvp", "function origin() { return \"b/legacy.cvp\"; }");
  write("b/both.cvp", "function origin() { return \"b/both.cvp\"; }");
  write("b/both.vnm", "function origin() { return \"b/both.vnm\"; }");
  write("b/pkg/inner.vnm", "function origin() { return \"b/pkg/inner.vnm\"; }");
  // Starts from an empty list, so only the two directories added next are searched.
  vnm_clear_module_lookup_paths(modeler);
  // "a" is added before "b", which is why "found", present in both, must come from a/found.vnm.
  vnm_add_module_lookup_path(modeler, (directory / "a").string().c_str());
  vnm_add_module_lookup_path(modeler, (directory / "b").string().c_str());
  const struct {
    const char* module;
    const char* origin;
  } cases[] = {{"found", "a/found.vnm"},
               {"legacy", "b/legacy.cvp"},
               {"both", "b/both.vnm"},
               {"pkg.inner", "b/pkg/inner.vnm"}};
  for (const auto& c : cases) {
    EXPECT_EQ(text(vnm_eval(refOf(vnm_get_module(modeler, c.module)), "origin()")), c.origin) << c.module;
  }
  expectNoError();
  // Loaded modules stay; new ones are no longer found once the paths are gone.
  write("a/other.vnm", "");
  // "found" is already loaded and needs no path. "other" exists on disk but was never loaded, so
  // without paths the lookup fails.
  vnm_clear_module_lookup_paths(modeler);
  EXPECT_EQ(text(vnm_eval(refOf(vnm_get_module(modeler, "found")), "origin()")), "a/found.vnm");
  EXPECT_EQ(vnm_get_module(modeler, "other").type, 0u);
  expectError(6, "Cannot load module 'other': The module doesn't exist or is not accessible.",
              "vnm_get_module");
}

// The argument buffer: each NUL ends an argument; bytes after the last NUL
// are ignored.
TEST_F(ModelerExportsTest, RunMainReceivesTheArgumentBuffer) {
  // Storing the parameter in a global lets the host read what main received.
  const VnmData withArguments = load("withArgs", "function main(args) { received = args; }\n");
  const VnmData without = load("noArgs", "function main() { called = true; }\n");
  // The written bytes are 8: two arguments of 3 characters, each with its NUL. Size 7 cuts off the
  // second NUL and loses "b=x", size 4 ends right after the first NUL, and size 3 holds no
  // complete argument. Zero and negative sizes give none either.
  const char buffer[] = "a=1\0b=x\0";
  const struct {
    int size;
    std::vector<std::string> arguments;
  } cases[] = {{8, {"a=1", "b=x"}}, {7, {"a=1"}}, {4, {"a=1"}}, {3, {}}, {0, {}}, {-1, {}}};
  for (const auto& c : cases) {
    // The same module runs each time, so main has to replace `received`; the empty map expected
    // for size 3 follows a run that stored one argument.
    vnm_module_run_main(refOf(withArguments), buffer, c.size);
    expectNoError();
    const VnmData received = vnm_module_get(refOf(withArguments), "received");
    ASSERT_EQ(vnm_type(received.type), VNM_TYPE_MAP) << c.size;
    std::vector<std::string> arguments;
    // The arguments are keyed by consecutive integers from 0.
    for (std::int64_t i = 0; i < vnm_map_count(refOf(received)); ++i) {
      arguments.push_back(text(vnm_map_get(refOf(received), intData(i))));
    }
    EXPECT_EQ(arguments, c.arguments) << "size " << c.size;
  }
  // A null buffer is accepted when the size is 0; with size 4 it is refused, as the refusals test
  // shows.
  vnm_module_run_main(refOf(withArguments), nullptr, 0);
  EXPECT_EQ(vnm_map_count(refOf(vnm_module_get(refOf(withArguments), "received"))), 0);
  // A main without parameters still runs when arguments are given. `called` then holds true, whose
  // type is 5; it would be nil, type 0, had main not run.
  vnm_module_run_main(refOf(without), buffer, 8);
  EXPECT_EQ(vnm_module_get(refOf(without), "called").type, 5u);
  expectNoError();
}

// A full run: the arguments assign globals, the program builds and solves
// its model, the optimizer is active only during the run, and the maps the
// model uses become read-only.
TEST_F(ModelerExportsTest, RunSolvesTheProgramModel) {
  // `lower` is left unset by the program and must come from the run's arguments. Indexing
  // `weights` with the decision i is what makes the map part of the model.
  const VnmData program = load("smallest",
                               "use vorlan;\n"
                               "function create() { return vorlan.create(); }\n"
                               "function model() {\n"
                               "  x <- int(0, 10);\n"
                               "  constraint x >= lower;\n"
                               "  minimize x;\n"
                               "  weights = {3, 5};\n"
                               "  i <- int(0, 1);\n"
                               "  pick <- weights[i];\n"
                               "}\n"
                               "function param() { vnTimeLimit = 1; vnVerbosity = 0; }\n"
                               "function output() { result = x.value; }\n");
  const VnmData optimizer = vnm_eval(refOf(program), "create()");
  vnm_inc_ref(refOf(optimizer));
  // sizeof counts the literal's final NUL, which ends the last argument: 7 + 1 + 13 + 1 = 22
  // bytes. A strlen would stop after "lower=4".
  const char arguments[] = "lower=4\0vnVerbosity=0";
  vnm_module_run(refOf(program), refOf(optimizer), arguments, sizeof arguments);
  expectNoError();
  EXPECT_EQ(global(program, "lower"), "4");
  // The smallest x in 0..10 with x >= 4 is 4, stored by output() as a plain value, whereas x
  // itself stays an expression.
  EXPECT_EQ(global(program, "result"), "4");
  EXPECT_EQ(vnm_type(vnm_module_get(refOf(program), "x").type), VNM_TYPE_EXPRESSION);
  EXPECT_EQ(vnm_optimizer(modeler), nullptr);
  expectError(6, "There is no active solver. Please create a solver before attempting this action.",
              "vnm_optimizer");
  // A map the model uses is read-only from then on.
  const VnmData weights = vnm_module_get(refOf(program), "weights");
  const std::string readOnly =
      "This map is read-only. This error usually appears when you try to modify a map used in the "
      "optimization model.";
  // Both ways of changing the map are tried; the count of 2 below shows that neither the clear nor
  // the add took effect.
  vnm_map_clear(refOf(weights));
  expectError(6, readOnly, "vnm_map_clear");
  vnm_map_add(refOf(weights), intData(8));
  expectError(6, readOnly, "vnm_map_add");
  EXPECT_EQ(vnm_map_count(refOf(weights)), 2);
  vnm_dec_ref(refOf(optimizer));
}

// Kind 1 closes the files programs opened and leaves their optimizers;
// kind 0 closes everything.
TEST_F(ModelerExportsTest, CloseNativeResourcesByKind) {
  // open() leaves the writer and the optimizer in globals, so that later evaluations can reach
  // both.
  const VnmData program =
      load("resources",
           "use io;\nuse vorlan;\n"
           "function open(path) { writer = io.openWrite(path); optimizer = vorlan.create(); }\n");
  // Handing the path over as a value avoids quoting it inside program text, where a backslash
  // could be read as an escape.
  vnm_module_set(refOf(program), "path",
                 vnm_create_string(modeler, (directory / "out.txt").string().c_str()));
  vnm_eval(refOf(program), "open(path)");
  vnm_eval(refOf(program), "writer.print(\"written\")");
  expectNoError();
  // The file is read only after this close, so the check does not depend on when printed text
  // reaches the disk.
  vnm_close_native_resources(modeler, 1);
  std::stringstream written;
  written << std::ifstream(directory / "out.txt").rdbuf();
  EXPECT_EQ(written.str(), "written");
  // A nil result would also have the value 0; the expectNoError that follows is what shows the
  // optimizer really answered.
  EXPECT_EQ(vnm_eval(refOf(program), "optimizer.model.nbExpressions").value, 0u);
  expectNoError();

  vnm_close_native_resources(modeler, 0);
  EXPECT_EQ(vnm_eval(refOf(program), "optimizer.model.nbExpressions").type, 0u);
  const TakenError e = takeLastError();
  EXPECT_EQ(e.code, 6);
  // rfind with position 0 tests for a prefix, because an error that passed through a program has
  // its stack trace after the message.
  EXPECT_EQ(e.message.rfind("Cannot call this method on an object that is no longer valid.", 0), 0u)
      << e.message;
}

}  // namespace
}  // namespace vorlan::test

namespace vorlan::test {
namespace modeler_exports_test {

// An error that ends a program records the program's full text (message,
// then its stack trace); its code is the library error's that passed
// through the program, or VN_ERROR_MODELER for the program's own.
TEST_F(ModelerExportsTest, UncaughtProgramErrorsRecordTheirCause) {
  // noSolver() creates a decision outside any run, so the library refuses it; boom() raises an
  // error of the program's own.
  const VnmData program = load("failing",
                               "function boom() { throw \"boom\"; }\n"
                               "function noSolver() { return bool(); }\n");
  struct Case {
    const char* expression;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {"boom()", VN_ERROR_MODELER, "boom"},
      {"noSolver()", VN_ERROR_INTERNAL,
       "There is no active solver. Please create a solver before attempting this action."},
  };
  for (const Case& c : cases) {
    const VnmData result = vnm_eval(refOf(program), c.expression);
    EXPECT_EQ(vnm_type(result.type), VNM_TYPE_NIL) << c.expression;
    const TakenError e = takeLastError();
    EXPECT_TRUE(e.pending) << c.expression;
    EXPECT_EQ(e.code, c.code) << c.expression;
    // One character more than the message is compared, so the first line must be exactly the
    // message: for "boom" the five characters "boom" and a newline.
    EXPECT_EQ(e.message.substr(0, c.message.size() + 1), c.message + "\n") << e.message;
    EXPECT_NE(e.message.find("    at "), std::string::npos) << e.message;
    // The error is recorded under the export the host called, not under the program function that
    // failed.
    EXPECT_EQ(e.function, "vnm_eval");
  }
}

}  // namespace
}  // namespace vorlan::test
