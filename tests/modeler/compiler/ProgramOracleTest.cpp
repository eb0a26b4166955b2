#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/SanitizerSupport.h"
#include "modeler/compiler/Compiler.h"
#include "modeler/compiler/LexerContext.h"
#include "modeler/compiler/Scanner.h"
#include "modeler/modules/IoModule.h"
#include "modeler/modules/TextWriters.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/SourceLocation.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VString.h"
#include "modeler/runtime/VmCustomization.h"
#include "modeler/support/ProgramGenerator.h"

namespace vorlan {
namespace program_oracle_test {

using program_test::GeneratedProgram;
using program_test::generateProgram;

constexpr std::uint64_t kSeed = 20261217;

// A modeler whose io.stdout is a string writer: compiles a module from
// source, runs its initializer and its function main, and gives what main
// printed (or the error that ended it).
class ProgramRunner {
public:
  ProgramRunner() : io_(nullptr) {
    modeler_.setUpMachine(nullptr);
    io_ = &getIoModule(modeler_);
  }

  std::string run(std::string_view source, std::string_view moduleName) {
    const RefPtr<VStringWriter> out(new VStringWriter(io_->ioClass(IoClass::StringWriter)));
    io_->defineGlobal(io_->stdoutIndex(), Value::fromReference(out.get()));
    const RefPtr<VModule> module(new VModule(modeler_, moduleName));
    const RefPtr<VMemoryInputStream> stream(
        io_->newMemoryInputStream(source.data(), source.data() + source.size()));
    std::string error;
    try {
      compileModuleSource(modeler_, *module, *stream, *io_->ioClass(IoClass::Buffer), "program.vn");
      if (module->initFunction() != nullptr) call(Value::fromReference(module->initFunction()));
      std::uint32_t main = 0;
      if (!module->findGlobal(modeler_.intern("main"), main)) return "(no main)";
      call(module->global(main));
    } catch (const UncaughtModelerError& e) {
      error = std::string("\n(uncaught: ") + e.what() + ")";
    } catch (const ModelerError& e) {
      error = std::string("\n(error: ") + e.what() + ")";
    }
    return std::string(out->text()) + error;
  }

private:
  void call(const Value& callee) {
    Value receiver[1] = {Value::nil()};
    Value result;
    modeler_.call(&result, callee, receiver + 1, 0);
    releaseValue(result);
  }

  VModeler modeler_;
  IOModule* io_;
};

// Fixed seeds: every program compiles, runs and prints exactly the text
// that the meaning of its structure gives.
TEST(ProgramOracleTest, GeneratedProgramsPrintWhatTheirMeaningGives) {
  // The sanitizer build runs the machine about fifty times slower: the first
  // thousand programs of the same sequence keep it within the test timeout.
  constexpr int kPrograms = kUnderAddressSanitizer ? 1000 : 10000;
  constexpr int kProgramsPerModeler = 250;
  std::unique_ptr<ProgramRunner> runner;
  int failures = 0;
  for (int i = 0; i < kPrograms && failures < 3; ++i) {
    if (i % kProgramsPerModeler == 0) runner = std::make_unique<ProgramRunner>();
    program_test::ProgramShape shape;
    if (i % 10 == 9) {  // now and then a larger, deeper one
      shape.functions = 7;
      shape.statements = 7;
      shape.depth = 4;
    }
    const GeneratedProgram p = generateProgram(kSeed + static_cast<std::uint64_t>(i), shape);
    const std::string printed = runner->run(p.source, "p" + std::to_string(i));
    if (printed != p.output) {
      ++failures;
      ADD_FAILURE() << "program " << i << " (seed " << kSeed + static_cast<std::uint64_t>(i)
                    << "):\n" << p.source << "\n--- expected:\n" << p.output
                    << "\n--- printed:\n" << printed;
      runner.reset();  // a failed run may leave the modeler in any state
      runner = std::make_unique<ProgramRunner>();
    }
  }
}

TEST(ProgramGeneratorTest, ASeedGivesOneProgram) {
  for (const std::uint64_t seed : {1u, 77u, 4096u}) {
    const GeneratedProgram a = generateProgram(seed);
    const GeneratedProgram b = generateProgram(seed);
    EXPECT_EQ(a.source, b.source);
    EXPECT_EQ(a.output, b.output);
    EXPECT_NE(a.source, generateProgram(seed + 1).source);
  }
}

// The lexical errors of scanning `source` to its end.
std::vector<std::string> scanErrors(VModeler& modeler, std::string_view source) {
  std::vector<std::string> errors;
  LexerContext context(modeler);
  context.setText(source);
  context.setErrorCallback(
      [](LexerContext&, void* list, const SourceLocation&, std::string_view message) {
        static_cast<std::vector<std::string>*>(list)->emplace_back(message);
      },
      &errors);
  TokenValue value;
  SourceLocation location{1, 1, 1, 1};
  while (nextToken(context, value, location) > 0) {
    if (value.string != nullptr) value.string->release();
    value.string = nullptr;
  }
  return errors;
}

// Brackets outside string literals and comments balance and never close
// before they open.
bool balanced(std::string_view source) {
  std::string open;
  bool inString = false;
  for (std::size_t i = 0; i < source.size(); ++i) {
    const char c = source[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '(' || c == '[' || c == '{') {
      open += c;
    } else if (c == ')' || c == ']' || c == '}') {
      const char expected = c == ')' ? '(' : c == ']' ? '[' : '{';
      if (open.empty() || open.back() != expected) return false;
      open.pop_back();
    }
  }
  return open.empty() && !inString;
}

TEST(ProgramGeneratorTest, ProgramsAreWellFormedModules) {
  VModeler modeler;
  for (std::uint64_t seed = 0; seed < 200; ++seed) {
    const GeneratedProgram p = generateProgram(seed);
    ASSERT_EQ(p.source.rfind("use io;\n", 0), 0u) << p.source;
    EXPECT_NE(p.source.find("\nfunction main() {\n"), std::string::npos) << p.source;
    EXPECT_TRUE(balanced(p.source)) << p.source;
    EXPECT_EQ(scanErrors(modeler, p.source), std::vector<std::string>{}) << p.source;
    std::size_t lines = 0;
    for (const char c : p.source) lines += c == '\n';
    EXPECT_EQ(p.lines, lines);
    EXPECT_EQ(p.source.back(), '\n');
  }
}

// Over a few hundred seeds, every construct the oracle is meant to cover
// turns up in some program.
TEST(ProgramGeneratorTest, ProgramsCoverTheLanguage) {
  const char* const kConstructs[] = {
      "function f",  "return ",   "for [",      " in ",        "...",         "..",
      ", w",         "while (",   "do {",       "} while (",   "break;",      "continue;",
      "if (",        "} else {",  "local ",     " += ",        " -= ",        " *= ",
      " %= ",        " /= ",      "=> ",        "function (",  ") => {",      "try {",
      "} catch (",   "throw ",    "throw;",     ".value",      "class ",      " extends ",
      "override ",   "super(",    "super.",     "constructor(", "this.",      "static ",
      "final class", "new ",      ".count()",   ".length()",   " is nil",     "{}",
      " && ",        " || ",      " ? ",        "!",           " % ",         " / ",
      " is C",       "while (true)",            "][",          ", r",
      "io.stdout.println(",
      "io.stdout.print(",         "\\n",         "\\u00"};
  std::string all;
  for (std::uint64_t seed = 0; seed < 300; ++seed) all += generateProgram(seed).source;
  for (const char* construct : kConstructs) {
    EXPECT_NE(all.find(construct), std::string::npos) << construct;
  }
}

}  // namespace
}  // namespace vorlan
