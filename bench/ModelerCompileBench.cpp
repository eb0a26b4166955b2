// The modeler compiler's emission and its source position table, on one
// generated function of 10^6 instruction words: statements like
// `x3 = x1 + x2 * 7;` on successive lines, each operand word with its own
// span and each operator with the span of its whole operation, now and then
// a statement far away or on a long line (the table's long form).
//
//   BM_EmitFunction         emits the words through a CodeEmitter (with the
//                           implicit return); items/s = words per second
//   BM_DecodePositionTable  decodes that function's table from its start;
//                           bytes/s over the table
#include "modeler/compiler/CodeEmitter.h"
#include "modeler/compiler/Compiler.h"
#include "modeler/compiler/FunctionCompiler.h"
#include "modeler/compiler/PositionTable.h"
#include "modeler/runtime/CodeSegment.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace vorlan {
namespace modeler_compile_bench {

constexpr std::uint32_t kWords = 1000000;

struct Word {
  Opcode op;
  std::uint32_t operand;
  SourceLocation span;
};

// kWords - 2 words; the implicit return makes the last two.
std::vector<Word> generateFunction() {
  std::mt19937 random(31);
  auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  std::vector<Word> words;
  words.reserve(kWords);
  std::int32_t line = 1;
  while (words.size() + 6 <= kWords - 2) {
    const int far = pick(0, 99);
    line += far == 0 ? pick(20, 2000) : pick(1, 2);
    const std::int32_t c = far == 1 ? pick(130, 400) : pick(1, 40);  // first column of the statement
    auto at = [line](std::int32_t first, std::int32_t last) { return SourceLocation{line, line, first, last}; };
    const auto a = static_cast<std::uint32_t>(pick(1, 9));
    words.push_back({Opcode::OP_LOCAL_PUSH, a, at(c + 5, c + 7)});
    words.push_back({Opcode::OP_LOCAL_PUSH, a + 1, at(c + 10, c + 12)});
    words.push_back({Opcode::OP_PUSH_SMALL_INT, static_cast<std::uint32_t>(pick(0, 99)), at(c + 15, c + 16)});
    words.push_back({Opcode::OP_MUL, 0, at(c + 10, c + 16)});
    words.push_back({Opcode::OP_ADD, 0, at(c + 5, c + 16)});
    words.push_back({Opcode::OP_LOCAL_ASSG, a + 2, at(c, c + 17)});
  }
  while (words.size() < kWords - 2) words.push_back({Opcode::OP_NOOP, 0, SourceLocation{line, line, 1, 2}});
  return words;
}

class Compilation {
public:
  Compilation() : module_(new VModule(modeler_, "m")), compiler_(modeler_, *module_, "bench.vn") {}

  // The finished segment of the generated function.
  RefPtr<CodeSegment> emit(const std::vector<Word>& words) {
    auto function = std::make_unique<FunctionCompiler>(FunctionKind::Function, compiler_, nullptr,
                                                       nullptr, 0);
    CodeEmitter& emitter = function->emitter();
    for (const Word& w : words) {
      compiler_.setLocation(w.span);
      emitter.emit(w.op, w.operand);
    }
    RefPtr<CodeSegment> segment(&function->segment());
    function.reset();  // the implicit return
    return segment;
  }

private:
  VModeler modeler_;
  RefPtr<VModule> module_;
  Compiler compiler_;
};

void BM_EmitFunction(benchmark::State& state) {
  const std::vector<Word> words = generateFunction();
  Compilation compilation;
  for (auto _ : state) {
    RefPtr<CodeSegment> segment = compilation.emit(words);
    if (segment->words.size() != kWords) state.SkipWithError("the function has the wrong size");
    benchmark::DoNotOptimize(segment->sourcePositions.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kWords);
}
BENCHMARK(BM_EmitFunction)->Unit(benchmark::kMillisecond);

void BM_DecodePositionTable(benchmark::State& state) {
  Compilation compilation;
  RefPtr<CodeSegment> segment = compilation.emit(generateFunction());
  const std::vector<std::uint8_t>& table = segment->sourcePositions;
  std::int64_t lines = 0;
  for (auto _ : state) {
    SourceLocation span;
    const std::uint8_t* end = table.data() + table.size();
    for (const std::uint8_t* at = table.data(); at != end;) {
      at = decodeSourcePosition(span, at, span);
      lines += span.lastLine;
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(table.size()));
  state.counters["table_bytes"] = static_cast<double>(table.size());
  state.counters["bytes_per_word"] = static_cast<double>(table.size()) / kWords;
}
BENCHMARK(BM_DecodePositionTable)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlan
