// Format and parse of a million dates per second: through the datetime
// module's text routines directly (the rate of the routines themselves) and
// from a modeler program calling DateTime.format and datetime.parse (the
// rate programs see, calls and value creation included).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "modeler/modules/ByteStreams.h"
#include "modeler/modules/DateTimeFormat.h"
#include "modeler/modules/DateTimeValues.h"
#include "modeler/modules/IoModule.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VmCustomization.h"

namespace vorlan {
namespace modeler_datetime_bench {

// Number of dates per benchmark iteration; setRate multiplies by it, so each timed loop has to
// handle exactly this many.
constexpr std::int64_t kDates = 1'000'000;
// The program text below spells this format out again, so a change here must be repeated there for
// the rates to stay comparable.
constexpr std::string_view kFormat = "yyyy-MM-dd HH:mm:ss.fff";

// kDates distinct time counts, one every 97 minutes and 13.579 seconds
// from 1990 on.
std::vector<std::int64_t> sampleCounts() {
  std::vector<std::int64_t> counts;
  counts.reserve(kDates);
  const std::int64_t start = dateCount(1990, 1, 1);
  // The step is a whole number of milliseconds, so the three fraction digits of the format lose
  // nothing: i = 1 gives 1990-01-01 01:37:13.579. A million steps end in the year 2174, which
  // keeps years at four digits.
  const std::int64_t step = 97 * kMicrosecondsPerMinute + 13579 * kMicrosecondsPerMillisecond;
  for (std::int64_t i = 0; i < kDates; ++i) counts.push_back(start + i * step);
  return counts;
}

// Call it after the timing loop, when iterations() holds the final count; kIsRate then divides the
// total by the measured time.
void setRate(benchmark::State& state) {
  state.counters["dates/s"] = benchmark::Counter(
      static_cast<double>(kDates) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

void BM_FormatDirect(benchmark::State& state) {
  const std::vector<std::int64_t> counts = sampleCounts();
  std::string text;
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (const std::int64_t c : counts) {
      // Clearing keeps the string's capacity, so the loop measures formatting rather than repeated
      // allocation.
      text.clear();
      appendDateTimeText(text, c, kFormat);
      bytes += text.size();
    }
    benchmark::DoNotOptimize(bytes);
  }
  setRate(state);
}

void BM_ParseDirect(benchmark::State& state) {
  std::vector<std::string> texts;
  texts.reserve(kDates);
  for (const std::int64_t c : sampleCounts()) texts.push_back(dateTimeText(c, kFormat));
  // Taken once, so that looking up today's date is not part of the time per parse.
  const ParseStartDate start = localToday();
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (const std::string& t : texts) sum += parseDateTimeText(t, kFormat, 2000, start);
    benchmark::DoNotOptimize(sum);
  }
  setRate(state);
}

// formatAll walks the same dates as sampleCounts, since 1 h 37 min 13.579 s is 97 minutes and
// 13.579 s. parseAll reads one fixed text n times, whereas BM_ParseDirect goes through a million
// different ones.
constexpr std::string_view kProgram = R"(use datetime;
function formatAll(n) {
  local d = datetime.date(1990, 1, 1);
  local step = datetime.span(0, 1, 37, 13, 579);
  local bytes = 0;
  for [i in 0...n] { bytes = bytes + d.format("yyyy-MM-dd HH:mm:ss.fff").length(); d = d + step; }
  return bytes;
}
function parseAll(n) {
  local s = 0;
  for [i in 0...n] s = s + datetime.parse("2024-03-05 14:07:09.123", "yyyy-MM-dd HH:mm:ss.fff").minute;
  return s;
}
)";

void runProgram(benchmark::State& state, std::string_view function) {
  VModeler modeler;
  modeler.setUpMachine(nullptr);
  const RefPtr<VMemoryInputStream> stream(getIoModule(modeler).newMemoryInputStream(
      kProgram.data(), kProgram.data() + kProgram.size()));
  VModule& program = modeler.loadModule("dates", *stream, "dates.vnm");
  // Builds for example formatAll(1000000). Loading the module stays outside the timing, while
  // evaluating this short call text is inside it, once per million dates.
  const std::string call = std::string(function) + "(" + std::to_string(kDates) + ")";
  for (auto _ : state) {
    const HeldValue result = modeler.eval(program, call);
    benchmark::DoNotOptimize(result.get().payload);
  }
  setRate(state);
}

void BM_FormatProgram(benchmark::State& state) { runProgram(state, "formatAll"); }
void BM_ParseProgram(benchmark::State& state) { runProgram(state, "parseAll"); }

BENCHMARK(BM_FormatDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatProgram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseProgram)->Unit(benchmark::kMillisecond);

}  // namespace modeler_datetime_bench
}  // namespace vorlan
