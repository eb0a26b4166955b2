// Throughput of the modeler's text files: 100 MB of text written through a
// file writer and read back line by line through a file reader, in UTF-8
// and in ISO-8859-1, and readInt over ten million integers.
//
// Rates count the internal (UTF-8) text: the bytes handed to the writer and
// the bytes of the lines returned by the reader, line ends included.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "modeler/modules/CharsetModule.h"
#include "modeler/modules/IoModule.h"
#include "modeler/modules/TextReaders.h"
#include "modeler/modules/TextWriters.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

namespace vorlan {
namespace modeler_io_bench {

// A minimum, not an exact size: the writer stops after the first whole line that reaches it. kLine
// is 74 bytes, so 1,351,352 lines are written, 100,000,048 bytes in all.
constexpr std::int64_t kTextBytes = 100'000'000;
constexpr std::int64_t kIntegers = 10'000'000;

// A line every charset of the benchmark can encode (Latin-1 letters only).
constexpr std::string_view kLine =
    "\xC3\x9C"
    "n\xC3\xAF"
    "c\xC3\xB6"
    "d\xC3\xA9 caf\xC3\xA9 \xC3\xA0 la cr\xC3\xA8me, "
    "the quick brown fox jumps over 0123456789\n";

// mkstemp creates the file and puts its unique name over the X's in the local array. Only the path
// is needed afterwards, so the descriptor is closed at once; the caller removes the file.
std::string temporaryPath() {
  char name[] = "/tmp/vorlan-io-bench-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd >= 0) ::close(fd);
  return name;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each pass rewrites the same file and reads it back, timing the two halves separately. Both are
// measured in UTF-8 bytes: in ISO-8859-1 the seven accented letters of kLine take one byte each,
// so a line is 67 bytes on disk but still counts as 74.
void writeThenRead(benchmark::State& state, const char* charsetName) {
  VModeler modeler;
  IOModule& io = getIoModule(modeler);
  const Charset& charset = getCharsetModule(modeler).lookup(charsetName);
  const std::string path = temporaryPath();
  const RefPtr<VString> pathString(VString::fromText(&modeler.stringClass(), path));
  double writeRate = 0;
  double readRate = 0;
  for (auto _ : state) {
    const auto writeStart = std::chrono::steady_clock::now();
    std::int64_t written = 0;
    {
      const RefPtr<VStreamWriter> writer(io.openWrite(*pathString, charset));
      for (; written < kTextBytes; written += static_cast<std::int64_t>(kLine.size())) {
        writer->writeChars(kLine.data(), kLine.data() + kLine.size());
      }
      // Closed before the rate is computed, so the cost of closing counts as writing, and the file
      // is complete before the reader opens it.
      writer->close();
    }
    writeRate = static_cast<double>(written) / 1e6 / secondsSince(writeStart);

    const auto readStart = std::chrono::steady_clock::now();
    std::int64_t read = 0;
    {
      const RefPtr<VStreamReader> reader(io.openRead(*pathString, charset));
      while (!reader->eof()) {
        const RefPtr<VString> line(reader->readln());
        // The returned line lacks its line end, hence the 1: 73 + 1 gives back the 74 bytes
        // written.
        read += static_cast<std::int64_t>(line->byteLength()) + 1;
      }
      reader->close();
    }
    readRate = static_cast<double>(read) / 1e6 / secondsSince(readStart);
    // Compares lengths only. An extra empty line reported after the final newline would already
    // make the totals differ.
    if (read != written) state.SkipWithError("the text read back differs in length");
  }
  std::remove(path.c_str());
  state.counters["write_MB/s"] = writeRate;
  state.counters["read_MB/s"] = readRate;
}

void BM_TextFileUtf8(benchmark::State& state) { writeThenRead(state, "utf-8"); }
void BM_TextFileLatin1(benchmark::State& state) { writeThenRead(state, "iso-8859-1"); }

void BM_ReadInt(benchmark::State& state) {
  const std::string path = temporaryPath();
  {
    std::mt19937_64 random(12345);
    std::uniform_int_distribution<std::int64_t> value(-1'000'000'000, 1'000'000'000);
    // The enclosing block destroys the stream, which flushes the file before the reader opens it.
    // The fixed seed gives the same integers on each run.
    std::ofstream out(path, std::ios::binary);
    for (std::int64_t i = 0; i < kIntegers; ++i) out << value(random) << (i % 10 == 9 ? '\n' : ' ');
  }
  VModeler modeler;
  IOModule& io = getIoModule(modeler);
  const RefPtr<VString> pathString(VString::fromText(&modeler.stringClass(), path));
  const Charset& utf8 = getCharsetModule(modeler).lookup("utf-8");
  for (auto _ : state) {
    const RefPtr<VStreamReader> reader(io.openRead(*pathString, utf8));
    std::int64_t sum = 0;
    // Cannot overflow: 10^7 values of magnitude at most 10^9 sum to at most 10^16.
    for (std::int64_t i = 0; i < kIntegers; ++i) sum += reader->readInt();
    benchmark::DoNotOptimize(sum);
    // The file ends with a newline after the last integer, so eof() has to hold even though only
    // integers were asked for.
    if (!reader->eof()) state.SkipWithError("integers left unread");
    reader->close();
  }
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * kIntegers);
}

// One iteration covers a write and a read together, so the reported time mixes both; the two
// counters tell them apart.
BENCHMARK(BM_TextFileUtf8)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextFileLatin1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadInt)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlan
