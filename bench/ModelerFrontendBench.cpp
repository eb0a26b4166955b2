// The modeling language's front end on one generated module of at least
// 100,000 lines: classes with fields, methods and inheritance, functions
// with loops, conditionals, maps, closures and exceptions, as the program
// oracle's generator draws them.
//
//   BM_CompileModule  decodes, scans, parses and compiles the module into a
//                     fresh module of a fresh modeler (its "use io;" finds
//                     the io module loaded beforehand); items/s = source
//                     lines per second
//   BM_ScanModule     the scanner alone over the same text, every token
//                     read and its name released; bytes/s = source bytes
//                     per second
#include "modeler/compiler/Compiler.h"
#include "modeler/compiler/LexerContext.h"
#include "modeler/compiler/Scanner.h"
#include "modeler/modules/IoModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/SourceLocation.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VString.h"
#include "modeler/runtime/VmCustomization.h"
#include "modeler/support/ProgramGenerator.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

namespace vorlan {
namespace modeler_frontend_bench {

constexpr std::size_t kLines = 100000;

const std::string& moduleSource() {
  static const std::string source = program_test::generateLargeModule(2026, kLines);
  return source;
}

std::int64_t lineCount(const std::string& text) {
  std::int64_t lines = 0;
  for (const char c : text) lines += c == '\n';
  return lines;
}

// A modeler with its machine and the io module, and an empty module "big".
struct Workspace {
  Workspace() {
    modeler.setUpMachine(nullptr);
    io = &getIoModule(modeler);
    module = RefPtr<VModule>(new VModule(modeler, "big"));
  }
  VModeler modeler;
  IOModule* io = nullptr;
  RefPtr<VModule> module;
};

void BM_CompileModule(benchmark::State& state) {
  const std::string& source = moduleSource();
  for (auto _ : state) {
    state.PauseTiming();
    auto workspace = std::make_unique<Workspace>();
    const RefPtr<VMemoryInputStream> stream(
        workspace->io->newMemoryInputStream(source.data(), source.data() + source.size()));
    state.ResumeTiming();
    try {
      compileModuleSource(workspace->modeler, *workspace->module, *stream,
                          *workspace->io->ioClass(IoClass::Buffer), "big.vn");
    } catch (const ModelerError& e) {
      state.SkipWithError(e.what());
      break;
    }
    state.PauseTiming();
    workspace.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * lineCount(source));
}
BENCHMARK(BM_CompileModule)->Unit(benchmark::kMillisecond);

void BM_ScanModule(benchmark::State& state) {
  const std::string& source = moduleSource();
  VModeler modeler;
  std::int64_t tokens = 0;
  int errors = 0;
  for (auto _ : state) {
    LexerContext context(modeler);
    context.setText(source);
    context.setErrorCallback(
        [](LexerContext&, void* count, const SourceLocation&, std::string_view) {
          ++*static_cast<int*>(count);
        },
        &errors);
    TokenValue value;
    SourceLocation location{1, 1, 1, 1};
    while (nextToken(context, value, location) > 0) {
      ++tokens;
      if (value.string != nullptr) value.string->release();
      value.string = nullptr;
    }
  }
  if (errors != 0) state.SkipWithError("the generated module has lexical errors");
  benchmark::DoNotOptimize(tokens);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(source.size()));
}
BENCHMARK(BM_ScanModule)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlan
