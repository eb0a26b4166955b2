#include "api/ErrorGuard.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ConfigFile.h"
#include "core/Errors.h"

namespace vorlan {
namespace error_guard_test {

int token = 0;

struct Classification {
  const char* what;
  std::function<void()> raise;
  std::int32_t code;
  std::string message;
  void* data;
};

TEST(ErrorGuardTest, EveryFailureIsClassified) {
  const std::vector<Classification> cases = {
      {"ApiError", [] { throw ApiError("api"); }, 0, "api", nullptr},
      {"FileError", [] { throw FileError("file"); }, 1, "file", nullptr},
      {"BuilderError", [] { throw BuilderError("model"); }, 2, "model", nullptr},
      {"InterruptionError", [] { throw InterruptionError("stop", &token); }, 3, "stop", &token},
      {"PreprocessorError", [] { throw PreprocessorError("presolve"); }, 6, "presolve", nullptr},
      {"KernelError", [] { throw KernelError("kernel"); }, 6, "kernel", nullptr},
      {"CloudError", [] { throw CloudError("down"); }, 8, "down", nullptr},
      {"CloudError with the service's code", [] { throw CloudError("quota", 42); }, 42, "quota", nullptr},
      {"SystemError", [] { throw SystemError("config"); }, 6, "config", nullptr},
      {"standard exception", [] { throw std::out_of_range("range"); }, 6, "range", nullptr},
      {"allocation failure", [] { throw std::bad_alloc(); }, 6, std::bad_alloc().what(), nullptr},
      {"not an exception", [] { throw 17; }, 6, "(Unknown error)", nullptr},
  };
  for (const Classification& c : cases) {
    SCOPED_TRACE(c.what);
    const int result = guard("vn_example", 123, -7, [&] {
      c.raise();
      return 1;
    });
    EXPECT_EQ(result, -7);
    const LastErrorRecord& r = lastErrorRecord();
    EXPECT_TRUE(r.pending);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.file, "src/api/entrypoint");
    EXPECT_EQ(r.function, "vn_example");
    EXPECT_EQ(r.line, 123);
    EXPECT_EQ(r.data, c.data);
    EXPECT_TRUE(checkLastError(nullptr));
  }
}

TEST(ErrorGuardTest, ABodyThatReturnsLeavesTheRecordAlone) {
  guard("vn_first", 1, [] { throw ApiError("first"); });
  checkLastError(nullptr);
  EXPECT_EQ(guard("vn_second", 2, 0, [] { return 5; }), 5);
  guard("vn_third", 3, [] {});
  VnLastError e{};
  EXPECT_FALSE(checkLastError(&e));
  EXPECT_STREQ(e.function, "vn_first");
  EXPECT_STREQ(e.message, "first");
}

TEST(ErrorGuardTest, ANullFunctionNameIsRecordedEmpty) {
  guard(nullptr, 9, [] { throw ApiError("x"); });
  EXPECT_EQ(lastErrorRecord().function, "");
  checkLastError(nullptr);
}

TEST(ErrorGuardTest, TheExportMacroRecordsTheEnclosingFunction) {
  struct Export {
    static double vn_example_export() { return VN_GUARDED(-1.0, throw FileError("missing"), 2.0); }
  };
  EXPECT_EQ(Export::vn_example_export(), -1.0);
  EXPECT_EQ(lastErrorRecord().function, "vn_example_export");
  EXPECT_EQ(lastErrorRecord().code, 1);
  checkLastError(nullptr);
}

}  // namespace
}  // namespace vorlan
