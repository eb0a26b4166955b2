// The bytecode listing of the dis module reaches the writer the host
// installed for the standard output, and follows a replacement.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ApiTestSupport.h"
#include "ModelerDataSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace dis_listing_stream_test {

using modeler_data::refOf;

// What one pair of host callbacks received, in order: "w:<bytes>" for a
// write, "f" for a flush.
struct Recorder {
  std::vector<std::string> events;
};

void recordWrite(VnmModeler*, const char* bytes, int size, void* userData) {
  static_cast<Recorder*>(userData)->events.push_back(
      "w:" + std::string(bytes, static_cast<std::size_t>(size)));
}

void recordFlush(VnmModeler*, void* userData) {
  static_cast<Recorder*>(userData)->events.push_back("f");
}

constexpr const char* kProgram =
    "use dis;\n"
    "function g(x) {\n"
    "  return x + 1;\n"
    "}\n"
    "function listG() { dis.disassemble(g); }\n"
    "function listDis() { dis.disassemble(dis); }\n";

// The listing of g as the module "d" compiles it.
std::string listingOfG(const std::string& file) {
  const auto line = [](std::string text, int number) {
    text.append(68 - text.size(), ' ');
    return text + "; line=" + std::to_string(number) + "\n";
  };
  return "Content of d.g (module 'd'):\n"
         "  6 instruction(s), 2 local variable(s), 0 upvalue(s)\n"
         "  file: " + file + ", instruction size: 4 bytes\n" +
         line("    0: OP_LOCAL_PUSH idx:1 (x)", 3) + line("    1: OP_PUSH_SMALL_INT value:1", 3) +
         line("    2: OP_ADD", 3) + line("    3: OP_RETURN", 3) + line("    4: OP_PUSH_NIL", 4) +
         line("    5: OP_RETURN", 4) + "\nException handlers: \n  (none)\n";
}

class DisListingStreamTest : public ApiTest {
protected:
  void SetUp() override {
    ApiTest::SetUp();
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    path = std::filesystem::path(::testing::TempDir()) /
           (std::string("DisListingStreamTest_") + test->name() + ".vnm");
    std::ofstream(path) << kProgram;
    modeler = vnm_create_modeler();
    ASSERT_NE(modeler, nullptr);
    module = vnm_load_module_from_file(modeler, "d", path.string().c_str());
    ASSERT_EQ(vnm_type(module.type), VNM_TYPE_MODULE) << takeLastError().message;
  }
  void TearDown() override {
    vnm_delete_modeler(modeler);
    std::filesystem::remove(path);
    ApiTest::TearDown();
  }

  void install(Recorder& r) {
    vnm_set_std_stream(modeler, 1, &recordWrite, &recordFlush, &r);
    expectNoError();
  }
  void run(const char* input) {
    vnm_eval(refOf(module), input);
    expectNoError();
  }

  std::filesystem::path path;
  VnmModeler* modeler = nullptr;
  VnmData module{};
};

// The whole function listing is handed over at its closing flush.
TEST_F(DisListingStreamTest, ListingGoesToTheHostWriter) {
  Recorder out;
  install(out);
  run("listG()");
  EXPECT_EQ(out.events, (std::vector<std::string>{"w:" + listingOfG(path.string()), "f"}));
}

// A module listing does not flush: the host receives it at the next flush,
// here the one that ends a function listing.
TEST_F(DisListingStreamTest, ModuleListingWaitsForTheNextFlush) {
  Recorder out;
  install(out);
  run("listDis()");
  EXPECT_TRUE(out.events.empty());
  run("listG()");
  EXPECT_EQ(out.events,
            (std::vector<std::string>{"w:Module 'dis':\n 1 global register(s)\n"
                                      "    #0 : disassemble, type : BuiltinFunction\n" +
                                          listingOfG(path.string()),
                                      "f"}));
}

// After a second replacement the listing goes to the new writer only.
TEST_F(DisListingStreamTest, ListingFollowsTheReplacedWriter) {
  Recorder first;
  Recorder second;
  install(first);
  run("listG()");
  install(second);
  run("listG()");
  EXPECT_EQ(first.events.size(), 2u);
  EXPECT_EQ(second.events, (std::vector<std::string>{"w:" + listingOfG(path.string()), "f"}));
}

}  // namespace dis_listing_stream_test
}  // namespace vorlan::test
