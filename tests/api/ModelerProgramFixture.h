// A modeler running one program file as a module, seen from the host: the
// fixture writes the program to a temporary file named after the test,
// loads it and collects what the program writes on the standard output
// once `collectOutput` installed the host writer.
//
//   class MyTest : public modeler_program::ProgramTest {
//     void SetUp() override { ProgramTest::SetUp(); load("m", kProgram); collectOutput(); }
//   };
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "ApiTestSupport.h"
#include "ModelerDataSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test::modeler_program {

// Appends everything the host writer receives to the string given as data.
inline void collect(VnmModeler*, const char* bytes, int size, void* userData) {
  static_cast<std::string*>(userData)->append(bytes, static_cast<std::size_t>(size));
}
inline void ignoreFlush(VnmModeler*, void*) {}

class ProgramTest : public ApiTest {
protected:
  // Writes `program` to a file and loads it as the module `name`.
  void load(const char* name, const char* program) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    path = std::filesystem::path(::testing::TempDir()) /
           (std::string(test->test_suite_name()) + "_" + test->name() + ".vnm");
    std::ofstream(path) << program;
    modeler = vnm_create_modeler();
    ASSERT_NE(modeler, nullptr);
    module = vnm_load_module_from_file(modeler, name, path.string().c_str());
    ASSERT_EQ(vnm_type(module.type), VNM_TYPE_MODULE) << takeLastError().message;
  }
  // Sends the program's standard output to `received`.
  void collectOutput() {
    vnm_set_std_stream(modeler, 1, &collect, &ignoreFlush, &received);
    expectNoError();
  }
  void TearDown() override {
    if (modeler != nullptr) vnm_delete_modeler(modeler);
    if (!path.empty()) std::filesystem::remove(path);
    ApiTest::TearDown();
  }

  // The message of the error that evaluating `expression` leaves, or
  // "(no error)".
  std::string errorOf(const char* expression) {
    vnm_eval(modeler_data::refOf(module), expression);
    const TakenError e = takeLastError();
    return e.pending ? e.message : "(no error)";
  }

  std::filesystem::path path;
  VnmModeler* modeler = nullptr;
  VnmData module{};
  std::string received;
};

}  // namespace vorlan::test::modeler_program
