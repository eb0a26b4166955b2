// The standard streams of programs sent to host callbacks: what the host's
// writer and flusher receive and when, the stream codes, the refusals, host
// interruptions, and writers replaced while a program still holds them.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ApiTestSupport.h"
#include "ModelerDataSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace modeler_stream_exports_test {

using modeler_data::refOf;

// What one pair of host callbacks received, in order: "w:<bytes>" for a
// write, "f" for a flush; the test's own marks are appended too.
struct Recorder {
  VnmModeler* expected = nullptr;
  std::vector<std::string> events;
  const char* interruptWith = nullptr;  // interrupts every write when set
  std::string bytes() const {
    std::string all;
    for (const std::string& e : events) {
      if (e.rfind("w:", 0) == 0) all += e.substr(2);
    }
    return all;
  }
};

void recordWrite(VnmModeler* modeler, const char* bytes, int size, void* userData) {
  auto& r = *static_cast<Recorder*>(userData);
  EXPECT_EQ(modeler, r.expected);
  r.events.push_back("w:" + std::string(bytes, static_cast<std::size_t>(size)));
  if (r.interruptWith != nullptr) vn_interrupt(r.interruptWith, &r);
}

void recordFlush(VnmModeler* modeler, void* userData) {
  auto& r = *static_cast<Recorder*>(userData);
  EXPECT_EQ(modeler, r.expected);
  r.events.push_back("f");
}

// mark(): appends "mark" to the recorder given as user data.
VnmData markFunction(VnmModeler*, VnmData*, int, void* userData) {
  static_cast<Recorder*>(userData)->events.push_back("mark");
  return VnmData{0, 0};
}

constexpr const char* kProgram =
    "use io;\n"
    "function printAB() { print(\"ab\"); mark(); }\n"
    "function threeInts() { println(1, 2, 3); }\n"
    "function aBool() { print(true); }\n"
    "function toError() { io.stderr.print(\"e\"); }\n"
    "function keepOld() { old = io.stdout; }\n"
    "function writeOld() { old.print(\"x\"); }\n";

class ModelerStreamExportsTest : public ApiTest {
protected:
  void SetUp() override {
    ApiTest::SetUp();
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    path = std::filesystem::path(::testing::TempDir()) /
           (std::string("ModelerStreamExportsTest_") + test->name() + ".vnm");
    std::ofstream(path) << kProgram;
    modeler = vnm_create_modeler();
    ASSERT_NE(modeler, nullptr);
    module = vnm_load_module_from_file(modeler, "s", path.string().c_str());
    ASSERT_EQ(vnm_type(module.type), VNM_TYPE_MODULE) << takeLastError().message;
    out.expected = modeler;
    err.expected = modeler;
    other.expected = modeler;
    vnm_module_set(refOf(module), "mark", vnm_create_function(modeler, "mark", &markFunction, &out));
    expectNoError();
  }
  void TearDown() override {
    vnm_delete_modeler(modeler);
    std::filesystem::remove(path);
    ApiTest::TearDown();
  }

  void install(int code, Recorder& r) {
    vnm_set_std_stream(modeler, code, &recordWrite, &recordFlush, &r);
    expectNoError();
  }
  void run(const char* input) {
    vnm_eval(refOf(module), input);
    expectNoError();
  }

  std::filesystem::path path;
  VnmModeler* modeler = nullptr;
  VnmData module{};
  Recorder out;
  Recorder err;
  Recorder other;
};

// The text reaches the host, flushed, before the next statement runs; the
// print's own final flush hands over nothing.
TEST_F(ModelerStreamExportsTest, PrintedTextReachesTheHostAtOnce) {
  install(1, out);
  run("printAB()");
  EXPECT_EQ(out.events, (std::vector<std::string>{"w:ab", "f", "w:", "f", "mark"}));
}

// println of three integers: one hand-over per value, one after the values,
// one after the line end and one at the end; lines end with CR LF.
TEST_F(ModelerStreamExportsTest, PrintlnFlushesAfterEveryPart) {
  install(1, out);
  run("threeInts()");
  EXPECT_EQ(out.events, (std::vector<std::string>{"w:1", "f", "w:2", "f", "w:3", "f", "w:", "f", "w:\r\n", "f",
                                                  "w:", "f"}));
  EXPECT_EQ(out.bytes(), "123\r\n");
  out.events.clear();
  // A boolean flushes through the text it writes and once more itself.
  run("aBool()");
  EXPECT_EQ(out.events, (std::vector<std::string>{"w:true", "f", "w:", "f", "w:", "f"}));
}

TEST_F(ModelerStreamExportsTest, OutputAndErrorGoToTheirOwnCallbacks) {
  install(1, out);
  install(2, err);
  run("printAB()");
  run("toError()");
  EXPECT_EQ(out.bytes(), "ab");
  EXPECT_EQ(err.bytes(), "e");
}

// Other codes and refused installations leave the streams as they were.
TEST_F(ModelerStreamExportsTest, OtherCodesAndRefusalsChangeNothing) {
  install(1, out);
  install(0, other);
  install(3, other);
  vnm_set_std_stream(modeler, 1, &recordWrite, nullptr, &other);
  expectError(VN_ERROR_API, "Argument flusher cannot be null.", "vnm_set_std_stream");
  vnm_set_std_stream(modeler, 1, nullptr, &recordFlush, &other);
  expectError(VN_ERROR_API, "Argument writer cannot be null.", "vnm_set_std_stream");
  vnm_set_std_stream(nullptr, 1, &recordWrite, &recordFlush, &other);
  expectError(VN_ERROR_API, "Argument modeler cannot be null.", "vnm_set_std_stream");
  run("printAB()");
  EXPECT_EQ(out.bytes(), "ab");
  EXPECT_TRUE(other.events.empty());
}

// A writer that calls vn_interrupt ends the statement; the export that ran
// the program records the host's message with code 3.
TEST_F(ModelerStreamExportsTest, HostInterruptionsEndTheProgram) {
  install(1, out);
  out.interruptWith = "host refused";
  vnm_eval(refOf(module), "printAB()");
  const TakenError e = takeLastError();
  EXPECT_TRUE(e.pending);
  EXPECT_EQ(e.code, VN_ERROR_INTERRUPTED);
  EXPECT_EQ(e.message.rfind("host refused\n", 0), 0u) << e.message;
  EXPECT_EQ(e.data, &out);
  // The first hand-over was the last: no flush, and mark() never ran.
  EXPECT_EQ(out.events, (std::vector<std::string>{"w:ab"}));
}

// A replaced writer is detached: a program that kept it gets "Stream
// closed" and the old callbacks are never called again.
TEST_F(ModelerStreamExportsTest, ReplacedWritersAreDetached) {
  install(1, out);
  run("keepOld()");
  install(1, other);
  vnm_eval(refOf(module), "writeOld()");
  const TakenError e = takeLastError();
  EXPECT_TRUE(e.pending);
  EXPECT_EQ(e.message.rfind("Stream closed", 0), 0u) << e.message;
  vnm_eval(refOf(module), "writeOld()");
  EXPECT_NE(takeLastError().message.find("Stream closed"), std::string::npos);
  EXPECT_TRUE(out.events.empty());
  run("threeInts()");
  EXPECT_EQ(other.bytes(), "123\r\n");
  EXPECT_TRUE(out.events.empty());
}

}  // namespace modeler_stream_exports_test
}  // namespace vorlan::test
