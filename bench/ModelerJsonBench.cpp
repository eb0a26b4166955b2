// Throughput of the json module: a generated JSON document of 100 MB (an
// array of records with strings, escapes, integers, doubles, booleans,
// nulls and nested lists) parsed from a String, and the value it gives
// serialized back to a String.
//
// Rates count the bytes of the document parsed and of the text produced.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "modeler/modules/IoModule.h"
#include "modeler/modules/JsonModule.h"
#include "modeler/modules/TextReaders.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

namespace vorlan {
namespace modeler_json_bench {

constexpr std::size_t kDocumentBytes = 100'000'000;

// A document of at least `bytes` bytes, the same for a given seed.
std::string generateDocument(std::size_t bytes, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<std::int64_t> integer(-1'000'000'000'000, 1'000'000'000'000);
  std::uniform_real_distribution<double> real(-1e6, 1e6);
  std::string text = "[";
  text.reserve(bytes + 4096);
  char number[64];
  for (std::size_t record = 0; text.size() < bytes; ++record) {
    if (record > 0) text += ',';
    text += "{\"id\":";
    text += std::to_string(record);
    text += ",\"name\":\"item \\\"";
    text += std::to_string(integer(random));
    text += "\\\" caf\xC3\xA9\\n\\u00e9\",\"value\":";
    std::snprintf(number, sizeof number, "%.17g", real(random));
    text += number;
    text += ",\"count\":";
    text += std::to_string(integer(random));
    text += ",\"flags\":[true,false,null],\"weights\":[";
    for (int i = 0; i < 8; ++i) {
      if (i > 0) text += ',';
      std::snprintf(number, sizeof number, "%.6f", real(random));
      text += number;
    }
    text += "],\"nested\":{\"a\":{\"b\":[1,2,3]},\"tag\":\"x\"}}";
  }
  text += ']';
  return text;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_JsonParseAndSerialize(benchmark::State& state) {
  VModeler modeler;
  JsonModule& json = getJsonModule(modeler);
  const std::string document = generateDocument(kDocumentBytes, 2026);
  const RefPtr<VString> text(VString::fromText(&modeler.stringClass(), document));
  double parseRate = 0;
  double serializeRate = 0;
  for (auto _ : state) {
    const auto parseStart = std::chrono::steady_clock::now();
    const RefPtr<VStringReader> reader(getIoModule(modeler).newStringReader(*text));
    const HeldValue value = JsonModule::parse(*reader);
    parseRate = static_cast<double>(document.size()) / 1e6 / secondsSince(parseStart);

    const auto serializeStart = std::chrono::steady_clock::now();
    const RefPtr<VString> written(json.serialize(value.get()));
    serializeRate = static_cast<double>(written->byteLength()) / 1e6 / secondsSince(serializeStart);
    if (written->byteLength() == 0) state.SkipWithError("nothing was serialized");
  }
  state.counters["parse_MB/s"] = parseRate;
  state.counters["serialize_MB/s"] = serializeRate;
}

BENCHMARK(BM_JsonParseAndSerialize)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace modeler_json_bench
}  // namespace vorlan
