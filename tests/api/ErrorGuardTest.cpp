/*
 * Checks how exceptions become error records. One table pairs kinds of failure with the expected
 * code, message and data pointer, and three tests run it through different paths: guard, which
 * fills the record and returns a fallback; classifyException, which fills only its two outputs;
 * and the remote channel, which writes the same code and message into a reply. The remaining tests
 * cover the record itself. It outlives a single test, so a test that records a failure also calls
 * checkLastError, which clears the pending flag.
 */
#include "api/ErrorGuard.h"

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ConfigFile.h"
#include "core/Errors.h"
#include "io/BinaryReader.h"
#include "remote/MessageChannel.h"
#include "solver/messaging/CWebsocket.h"

namespace vorlan {
namespace error_guard_test {

// Only the address matters: the interruption case carries &token, and the record's data must be
// that same pointer.
int token = 0;

struct Classification {
  const char* what;
  std::function<void()> raise;
  std::int32_t code;
  std::string message;
  void* data;
};

// Every kind of failure with the code and message the record gets.
std::vector<Classification> failureTable() {
  // Several kinds share code 6: presolve, kernel and system errors, standard exceptions and even a
  // thrown int. A CloudError gives 8 unless it is built with its own code, as the quota case is
  // with 42.
  return {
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
}

TEST(ErrorGuardTest, EveryFailureIsClassified) {
  const std::vector<Classification> cases = failureTable();
  for (const Classification& c : cases) {
    SCOPED_TRACE(c.what);
    // The body throws before it reaches return 1, so -7 can only come from the fallback argument;
    // return 1 just gives the lambda its int result.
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
    // True because this failure is still pending; the call also clears the flag, so the next case
    // starts with nothing pending.
    EXPECT_TRUE(checkLastError(nullptr));
  }
}

TEST(ErrorGuardTest, AnExceptionPointerIsClassifiedAsTheRecordWouldBe) {
  for (const Classification& c : failureTable()) {
    SCOPED_TRACE(c.what);
    std::exception_ptr error;
    try {
      c.raise();
    } catch (...) {
      // The pointer keeps the exception alive after the handler ends, so it can be classified
      // outside the catch block.
      error = std::current_exception();
    }
    ASSERT_TRUE(error);
    std::int32_t code = -1;
    std::string message = "previous";
    classifyException(error, code, message);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(message, c.message);
    EXPECT_FALSE(checkLastError(nullptr)) << "the record is not touched";
  }
  std::int32_t code = -1;
  std::string message;
  // A null pointer gets the same answer as a thrown int.
  classifyException(nullptr, code, message);
  EXPECT_EQ(code, 6);
  EXPECT_EQ(message, "(Unknown error)");
}

TEST(ErrorGuardTest, TheRemoteChannelAnswersAFailedCallBackWithTheGuardsCode) {
  struct Wire final : CWebsocket {
    std::string description() const override { return {}; }
    std::int32_t timeout() const override { return 0; }
    void setTimeout(std::int32_t) override {}
    void connect(const RemoteAddress&) override {}
    bool isOpen() const override { return true; }
    void close() override {}
    void send(std::string message, ActionProgress*) override { sent.push_back(std::move(message)); }
    std::string receive() override { throw CloudError("Connection to the remote endpoint lost."); }
    std::string remoteAddress() const override { return {}; }
    std::vector<std::string> sent;
  };
  for (const Classification& c : failureTable()) {
    SCOPED_TRACE(c.what);
    // A fresh wire per case keeps sent at one message, and declaring it before the channel makes
    // it outlive the channel built on it.
    Wire wire;
    std::unique_ptr<CMessageChannel> channel = makeSessionMaker(&classifyException)(wire);
    std::exception_ptr error;
    try {
      c.raise();
    } catch (...) {
      error = std::current_exception();
    }
    channel->sendError("callback", error);
    ASSERT_EQ(wire.sent.size(), 1u);
    // The reader consumes tokens in order, so this sequence fixes the layout: a map with error,
    // then content, itself a map with message before code. The final hasToken check rules out
    // trailing data.
    std::istringstream in(wire.sent[0]);
    BinaryReader r(in);
    r.readMapBegin();
    r.readProperty("error");
    EXPECT_EQ(r.readString(), "callback");
    r.readProperty("content");
    r.readMapBegin();
    r.readProperty("message");
    EXPECT_EQ(r.readString(), c.message);
    r.readProperty("code");
    EXPECT_EQ(r.readInt(), c.code);
    r.readMapEnd();
    r.readMapEnd();
    EXPECT_FALSE(r.hasToken());
  }
}

TEST(ErrorGuardTest, ABodyThatReturnsLeavesTheRecordAlone) {
  guard("vn_first", 1, [] { throw ApiError("first"); });
  checkLastError(nullptr);
  EXPECT_EQ(guard("vn_second", 2, 0, [] { return 5; }), 5);
  guard("vn_third", 3, [] {});
  VnLastError e{};
  // Acknowledging clears only the pending flag: the call returns false, yet e still receives the
  // details of vn_first, as neither successful guard overwrote them.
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
    // In the comma expression the throw runs first; the trailing 2.0 only gives the body a double
    // type, and -1.0 is the fallback.
    static double vn_example_export() { return VN_GUARDED(-1.0, throw FileError("missing"), 2.0); }
  };
  EXPECT_EQ(Export::vn_example_export(), -1.0);
  EXPECT_EQ(lastErrorRecord().function, "vn_example_export");
  EXPECT_EQ(lastErrorRecord().code, 1);
  checkLastError(nullptr);
}

}  // namespace
}  // namespace vorlan
