#include "modeler/runtime/VModeler.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/modules/CharsetModule.h"
#include "modeler/modules/IoModule.h"
#include "modeler/modules/TextReaders.h"
#include "modeler/modules/TextWriters.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/CodeSegment.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VString.h"
#include "modeler/runtime/VmCustomization.h"

namespace vorlan {
namespace module_loader_test {

namespace fs = std::filesystem;

// A fresh directory under the system's temporary directory, removed with
// everything in it at the end of the test.
class TemporaryTree {
public:
  TemporaryTree() {
    std::string pattern = (fs::temp_directory_path() / "vorlan-modules-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  ~TemporaryTree() { fs::remove_all(root_); }
  TemporaryTree(const TemporaryTree&) = delete;
  TemporaryTree& operator=(const TemporaryTree&) = delete;

  // The absolute form of a path relative to the root.
  std::string path(std::string_view relative) const { return (root_ / relative).string(); }
  // Writes `text` to the file `relative`, creating its directories.
  void write(std::string_view relative, std::string_view text) const {
    const fs::path file = root_ / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }

private:
  fs::path root_;
};

// A module whose function origin() says which file it was compiled from.
std::string originModule(std::string_view origin) {
  return "function origin() { return \"" + std::string(origin) + "\"; }";
}

// Public, so that table rows can run in fresh fixtures of their own.
class ModuleLoaderTest : public ::testing::Test {
public:
  ModuleLoaderTest() { modeler.setUpMachine(nullptr); }
  void TestBody() override {}

  // The text form of `expression` evaluated in `module`.
  std::string evaluate(VModule& module, std::string_view expression) {
    const HeldValue value = modeler.eval(module, expression);
    const RefPtr<VString> text(valueToString(value.get(), modeler));
    return std::string(text->view());
  }
  // What origin() of the module `name` answers, or the message of the error
  // that getModule raises.
  std::string originOf(std::string_view name) {
    try {
      return evaluate(modeler.getModule(name), "origin()");
    } catch (const ModelerError& e) {
      return e.what();
    }
  }
  // Replaces the lookup paths by the tree's directories `relative`.
  void lookIn(std::initializer_list<std::string_view> relative) {
    modeler.clearLookupPaths();
    for (const std::string_view directory : relative) modeler.addLookupPath(tree.path(directory));
  }
  template <class Action>
  static std::string errorOf(Action&& action) {
    try {
      action();
    } catch (const ModelerError& e) {
      return e.what();
    } catch (const UncaughtModelerError& e) {
      return std::string("uncaught: ") + e.what();
    }
    return "(no error)";
  }

  TemporaryTree tree;
  VModeler modeler;
};

struct SourceFile {
  const char* path;  // relative to the tree
  const char* origin;
};

struct LookupCase {
  const char* label;
  std::vector<SourceFile> files;
  std::vector<std::string_view> paths;
  const char* module;
  const char* result;  // origin() of the module found, or the error
};

const LookupCase kLookupCases[] = {
    {"VnmBeforeCvpInOnePath", {{"p/m.vnm", "p vnm"}, {"p/m.cvp", "p cvp"}}, {"p"}, "m", "p vnm"},
    {"LegacyExtensionAlone", {{"p/m.cvp", "p cvp"}}, {"p"}, "m", "p cvp"},
    {"FirstPathWinsOverABetterExtension",
     {{"p/m.cvp", "p cvp"}, {"q/m.vnm", "q vnm"}}, {"p", "q"}, "m", "p cvp"},
    {"LaterPathWhenTheFirstLacksIt", {{"q/m.vnm", "q vnm"}}, {"p", "q"}, "m", "q vnm"},
    {"DottedNameIsASubdirectory",
     {{"p/a.b.vnm", "flat"}, {"p/a/b.vnm", "nested"}}, {"p"}, "a.b", "nested"},
    {"FileShadowsABuiltinName", {{"p/json.vnm", "json file"}}, {"p"}, "json", "json file"},
    {"NamesAreCaseSensitive", {{"p/M.vnm", "upper"}}, {"p"}, "m",
     "Cannot load module 'm': The module doesn't exist or is not accessible."},
    {"NoFileNoBuiltin", {{"p/other.vnm", "other"}}, {"p"}, "m",
     "Cannot load module 'm': The module doesn't exist or is not accessible."},
    {"UnknownBuiltinNameIsAbsent", {}, {}, "geo",
     "Cannot load module 'geo': The module doesn't exist or is not accessible."},
};

TEST_F(ModuleLoaderTest, FilesAreSearchedByPathThenExtension) {
  for (const LookupCase& c : kLookupCases) {
    ModuleLoaderTest f;
    for (const SourceFile& file : c.files) f.tree.write(file.path, originModule(file.origin));
    f.modeler.clearLookupPaths();
    for (const std::string_view directory : c.paths) f.modeler.addLookupPath(f.tree.path(directory));
    EXPECT_EQ(f.originOf(c.module), c.result) << c.label;
  }
}

TEST_F(ModuleLoaderTest, LoadedModuleIsRegisteredAndKnowsItsFile) {
  tree.write("p/geo/tools.vnm", originModule("tools"));
  lookIn({"p"});
  VModule& tools = modeler.getModule("geo.tools");
  EXPECT_EQ(tools.name(), "geo.tools");
  EXPECT_FALSE(tools.loading());
  EXPECT_EQ(modeler.findLoadedModule("geo.tools"), &tools);
  EXPECT_EQ(&modeler.getModule("geo.tools"), &tools);  // loaded once
  std::uint32_t index = 0;
  ASSERT_TRUE(tools.findGlobal(modeler.intern("origin"), index));
  const auto* origin = static_cast<UserFunction*>(tools.global(index).asReference());
  ASSERT_NE(origin->segment().fileName, nullptr);
  EXPECT_EQ(origin->segment().fileName->view(), tree.path("p") + "/geo/tools.vnm");
}

TEST_F(ModuleLoaderTest, CircularUseFailsForgetsBothAndACorrectedModuleLoads) {
  tree.write("p/A.vnm", "use B;\nfunction a() { return 1; }");
  tree.write("p/B.vnm", "use A;\nfunction b() { return A.a() + 1; }");
  lookIn({"p"});
  EXPECT_EQ(errorOf([&] { modeler.getModule("A"); }),
            "Module 'A' is not initialized yet. This error is caused by circular dependencies "
            "between modules.");
  EXPECT_EQ(modeler.findModule("A"), nullptr);
  EXPECT_EQ(modeler.findModule("B"), nullptr);

  tree.write("p/A.vnm", "function a() { return 1; }");
  VModule& a = modeler.getModule("A");
  EXPECT_EQ(evaluate(a, "a()"), "1");
  EXPECT_EQ(modeler.findModule("B"), nullptr);
  EXPECT_EQ(evaluate(modeler.getModule("B"), "b()"), "2");
}

TEST_F(ModuleLoaderTest, FailedCompilationOrInitializationForgetsTheModule) {
  struct Case {
    const char* label;
    const char* source;
    const char* error;
  };
  const Case cases[] = {
      {"SyntaxError", "function f() { return 1 }",
       "syntax error, unexpected '}', expecting ';'"},
      {"MissingUse", "use nowhere;\nfunction f() { return 1; }",
       "Cannot load module 'nowhere': The module doesn't exist or is not accessible."},
      {"InitializerThrows", "function boom() { throw \"boom\"; }\nclass C { static n = boom(); }",
       "uncaught: boom"},
  };
  for (const Case& c : cases) {
    ModuleLoaderTest f;
    f.tree.write("p/m.vnm", c.source);
    f.lookIn({"p"});
    const std::string error = f.errorOf([&] { f.modeler.getModule("m"); });
    EXPECT_NE(error.find(c.error), std::string::npos) << c.label << ": " << error;
    EXPECT_EQ(f.modeler.findModule("m"), nullptr) << c.label;

    f.tree.write("p/m.vnm", "class C { static n = 7; }");
    EXPECT_EQ(f.evaluate(f.modeler.getModule("m"), "C.n"), "7") << c.label;  // initialized
  }
}

TEST_F(ModuleLoaderTest, CompileErrorsNameTheFileTheyComeFrom) {
  tree.write("p/m.vnm", "function f() {\n  return 1\n}");
  lookIn({"p"});
  EXPECT_EQ(errorOf([&] { modeler.getModule("m"); }),
            "At line 3, file '" + tree.path("p") + "/m.vnm': syntax error, unexpected '}', "
            "expecting ';'");
}

TEST_F(ModuleLoaderTest, ModuleNamesAreDottedAsciiIdentifiers) {
  tree.write("m.vnm", originModule("file"));
  const char* valid[] = {"m", "a.b_c", "_m2", "A.B.C", "x9._"};
  for (const char* name : valid) {
    EXPECT_TRUE(VModeler::isValidModuleName(name)) << name;
    EXPECT_EQ(errorOf([&] { modeler.findLoadedModule(name); }), "(no error)") << name;
  }
  const char* invalid[] = {"", "a..b", ".a", "a.", "2a", "a-b", "caf\xC3\xA9", "a b", "a.2"};
  for (const char* name : invalid) {
    const std::string message = "'" + std::string(name) + "' is not a valid module name.";
    EXPECT_FALSE(VModeler::isValidModuleName(name)) << name;
    EXPECT_EQ(errorOf([&] { modeler.getModule(name); }), message);
    EXPECT_EQ(errorOf([&] { modeler.createModule(name); }), message);
    EXPECT_EQ(errorOf([&] { modeler.findLoadedModule(name); }), message);
    EXPECT_EQ(errorOf([&] { modeler.loadModuleFromFile(name, tree.path("m.vnm")); }), message);
  }
}

TEST_F(ModuleLoaderTest, ARegisteredNameCannotBeCreatedOrLoadedAgain) {
  tree.write("m.vnm", originModule("file"));
  VModule& m = modeler.createModule("m");
  const char* message = "A module with the name 'm' is already loaded";
  EXPECT_EQ(errorOf([&] { modeler.createModule("m"); }), message);
  EXPECT_EQ(errorOf([&] { modeler.loadModuleFromFile("m", tree.path("m.vnm")); }), message);
  EXPECT_EQ(modeler.findLoadedModule("m"), &m);

  VModule& loaded = modeler.loadModuleFromFile("n", tree.path("m.vnm"));
  EXPECT_EQ(evaluate(loaded, "origin()"), "file");
  EXPECT_EQ(errorOf([&] { modeler.loadModuleFromFile("n", tree.path("m.vnm")); }),
            "A module with the name 'n' is already loaded");
  EXPECT_EQ(modeler.findLoadedModule("n"), &loaded);
}

TEST_F(ModuleLoaderTest, UnreadableFileRaisesTheIoErrorAndRegistersNothing) {
  EXPECT_EQ(errorOf([&] { modeler.loadModuleFromFile("m", tree.path("none.vnm")); }),
            "Error with I/O operation: No such file or directory");
  EXPECT_EQ(modeler.findModule("m"), nullptr);
}

TEST_F(ModuleLoaderTest, ClearedPathsReachBuiltinModulesOnly) {
  EXPECT_EQ(modeler.lookupPaths().size(), 1u);
  EXPECT_EQ(modeler.lookupPaths()[0]->view(), ".");
  tree.write("p/m.vnm", originModule("file"));
  modeler.addLookupPath(tree.path("p"));
  modeler.addLookupPath(tree.path("p"));  // duplicates are kept
  EXPECT_EQ(modeler.lookupPaths().size(), 3u);
  modeler.clearLookupPaths();
  EXPECT_TRUE(modeler.lookupPaths().empty());
  EXPECT_EQ(originOf("m"), "Cannot load module 'm': The module doesn't exist or is not accessible.");
  VModule& charsets = modeler.getModule("charset");
  EXPECT_NE(dynamic_cast<CharsetModule*>(&charsets), nullptr);
  EXPECT_EQ(&getCharsetModule(modeler), &charsets);
}

TEST_F(ModuleLoaderTest, CreatedModuleShadowsAnUninstantiatedBuiltinUntilItIsInstantiated) {
  VModule& own = modeler.createModule("io");
  EXPECT_EQ(&modeler.getModule("io"), &own);
  EXPECT_EQ(own.globalCount(), 0u);
  IOModule& io = getIoModule(modeler);  // the builtin itself, never the created module
  EXPECT_NE(static_cast<VModule*>(&io), &own);
  EXPECT_EQ(&modeler.getBuiltinModule("io"), &io);
  EXPECT_EQ(&modeler.getModule("io"), &io);  // the registry entry was replaced
}

TEST_F(ModuleLoaderTest, BuiltinNameAndAliasShareOneInstance) {
  static int made = 0;
  made = 0;
  modeler.registerBuiltinModule("geo", "geography", [](VModeler& m) -> VModule* {
    ++made;
    return new VModule(m, "geo");
  });
  VModule& byAlias = modeler.getModule("geography");
  EXPECT_EQ(&modeler.getModule("geo"), &byAlias);
  EXPECT_EQ(&modeler.getBuiltinModule("geo"), &byAlias);
  EXPECT_EQ(&modeler.getBuiltinModule("geography"), &byAlias);
  EXPECT_EQ(modeler.findLoadedModule("geography"), &byAlias);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(errorOf([&] { modeler.getBuiltinModule("ftp"); }),
            "No builtin module with the name 'ftp' exists.");
  EXPECT_EQ(errorOf([&] { modeler.getBuiltinModule("geo.graphy"); }),
            "No builtin module with the name 'geo.graphy' exists.");
}

TEST_F(ModuleLoaderTest, UseStatementLoadsModulesAlongThePaths) {
  tree.write("p/lib/shapes.vnm", "function area(w, h) { return w * h; }");
  tree.write("p/main.vnm",
             "use lib.shapes as shapes;\nuse io;\n"
             "function run() { return shapes.area(3, 4); }\n"
             "function ioName() { return io; }");
  lookIn({"p"});
  VModule& main = modeler.getModule("main");
  EXPECT_EQ(evaluate(main, "run()"), "12");
  EXPECT_EQ(evaluate(main, "ioName()"), "<module io>");
  EXPECT_NE(modeler.findModule("lib.shapes"), nullptr);
}

// An optimizer-side object: a native resource of kind 2 that counts how
// often it was closed.
struct Solver : Reference {
  using Reference::Reference;
  int closings = 0;
};

bool closeSolver(Reference* self) {
  ++static_cast<Solver*>(self)->closings;
  return true;
}

TEST_F(ModuleLoaderTest, ClosingKindOneClosesOpenFilesAndKindZeroEmptiesTheList) {
  IOModule& io = getIoModule(modeler);
  RefPtr<VClass> solverClass(new VClass(modeler, nullptr, "Solver"));
  solverClass->ops().exit = closeSolver;
  Solver solver(solverClass.get());
  const RefPtr<VString> outPath(VString::fromText(&modeler.stringClass(), tree.path("out.txt")));
  const RefPtr<VWriter> writer(io.openWrite(*outPath));
  modeler.registerNativeResource(&solver, 2);
  tree.write("in.txt", "text");
  const RefPtr<VString> inPath(VString::fromText(&modeler.stringClass(), tree.path("in.txt")));
  const RefPtr<VReader> reader(io.openRead(*inPath));
  writer->writeCString("kept");
  ASSERT_EQ(modeler.nativeResourceCount(), 3u);

  modeler.closeNativeResources(1);
  EXPECT_EQ(modeler.nativeResourceCount(), 1u);
  EXPECT_EQ(solver.closings, 0);
  EXPECT_EQ(errorOf([&] { writer->writeCString("more"); }), "Stream closed");
  EXPECT_EQ(errorOf([&] { reader->readln(); }), "Stream is closed");
  std::ifstream written(tree.path("out.txt"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "kept");  // flushed

  modeler.closeNativeResources(0);
  EXPECT_EQ(modeler.nativeResourceCount(), 0u);
  EXPECT_EQ(solver.closings, 1);
}

}  // namespace
}  // namespace vorlan
