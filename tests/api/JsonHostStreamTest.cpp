// The json module beside a host's standard output: a writer installed
// through vnm_set_std_stream is of class io.Writer, which json.dump does not
// accept (only stream writers); a program serializes to a String and
// prints it instead.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "ApiTestSupport.h"
#include "ModelerDataSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace json_host_stream_test {

using modeler_data::refOf;

void collect(VnmModeler*, const char* bytes, int size, void* userData) {
  static_cast<std::string*>(userData)->append(bytes, static_cast<std::size_t>(size));
}
void ignoreFlush(VnmModeler*, void*) {}

constexpr const char* kProgram =
    "use json;\n"
    "use io;\n"
    "function dumpOut() { json.dump({1, 2}, io.stdout); }\n"
    "function printOut() { io.stdout.print(json.serialize({\"a\": {1, 2}})); }\n";

class JsonHostStreamTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    path = std::filesystem::path(::testing::TempDir()) / "JsonHostStreamTest.vnm";
    std::ofstream(path) << kProgram;
    modeler = vnm_create_modeler();
    ASSERT_NE(modeler, nullptr);
    module = vnm_load_module_from_file(modeler, "j", path.string().c_str());
    ASSERT_EQ(vnm_type(module.type), VNM_TYPE_MODULE) << takeLastError().message;
    vnm_set_std_stream(modeler, 1, &collect, &ignoreFlush, &received);
    expectNoError();
  }
  void TearDown() override {
    vnm_delete_modeler(modeler);
    std::filesystem::remove(path);
    ApiTest::TearDown();
  }

  std::filesystem::path path;
  VnmModeler* modeler = nullptr;
  VnmData module{};
  std::string received;
};

TEST_F(JsonHostStreamTest, DumpRefusesTheHostWriter) {
  vnm_eval(refOf(module), "dumpOut()");
  const TakenError e = takeLastError();
  ASSERT_TRUE(e.pending);
  EXPECT_EQ(e.message.rfind("Cannot find an overloaded function for 'json.dump' with 2 arguments "
                            "of types: Map, io.Writer",
                            0),
            0u)
      << e.message;
  EXPECT_EQ(received, "");
  vnm_eval(refOf(module), "printOut()");
  expectNoError();
  EXPECT_EQ(received, "{\"a\":[1,2]}");
}

}  // namespace json_host_stream_test
}  // namespace vorlan::test
