// Interruption requests of a host: the machine acts on them at calls and
// backward jumps with an error that programs may catch, leaves them pending
// while masked, and hands them to the relay that is set.
#include "modeler/compiler/SourceFixture.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VModeler.h"

#include <gtest/gtest.h>

#include <string>

namespace vorlan {
namespace interruption_test {

constexpr const char* kProgram =
    "function one() { return 1; }\n"
    // a call, no loop: the call acts on the request
    "function callsOne() { try { return one(); } catch (e) { return \"caught: \" + e.value; } }\n"
    // a loop without calls: the backward jump acts on it
    "function loops(n) { local i = 0; try { while (i < n) i = i + 1; } catch (e) { return \"caught at \" + i; }"
    " return i; }\n"
    "function lets() { one(); }\n"
    "function rethrows() { try { one(); } catch (e) { throw e; } }\n"
    "function replaces() { try { one(); } catch (e) { throw \"other\"; } }\n";

class CountingRelay final : public VModeler::InterruptRelay {
public:
  void interrupt() noexcept override { ++calls; }
  int calls = 0;
};

class InterruptionTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(f.compile(kProgram), ""); }

  // Whether the uncaught error of `function` is the interruption, or
  // "no error".
  std::string uncaught(const char* function) {
    try {
      f.call(f.globalValue(function));
    } catch (const UncaughtModelerError& error) {
      return std::string(isInterruption(error) ? "interruption: " : "other: ") + error.what();
    }
    return "no error";
  }

  source_test::SourceFixture f;
};

TEST_F(InterruptionTest, CallsAndLoopsRaiseACatchableInterruptionOnce) {
  EXPECT_EQ(f.result("callsOne"), "1");
  f.modeler.requestInterrupt();
  EXPECT_EQ(f.result("callsOne"), "caught: The program was interrupted.");
  EXPECT_EQ(f.result("callsOne"), "1");  // taken: a request acts once
  EXPECT_FALSE(f.modeler.takeInterrupt());

  EXPECT_EQ(f.result("loops", {Value::fromInt(1000)}), "1000");
  f.modeler.requestInterrupt();
  // the body runs once before the first jump back
  EXPECT_EQ(f.result("loops", {Value::fromInt(1000)}), "caught at 1");
}

TEST_F(InterruptionTest, UncaughtInterruptionsAreRecognised) {
  const struct {
    const char* function;
    const char* expected;
  } cases[] = {
      {"lets", "interruption: The program was interrupted."},
      // thrown again, the caught object is wrapped in a new exception
      {"rethrows",
       "interruption: The program was interrupted.\n    at function m.rethrows (file: test.vn, line: 5)"},
      {"replaces", "other: other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    f.modeler.requestInterrupt();
    EXPECT_EQ(uncaught(c.function), c.expected);
  }
  EXPECT_EQ(uncaught("lets"), "no error");
}

TEST_F(InterruptionTest, MaskedRequestsStayPendingAndReachTheRelay) {
  CountingRelay relay;
  EXPECT_EQ(f.modeler.setInterruptRelay(&relay), nullptr);
  f.modeler.maskInterrupts(true);
  f.modeler.maskInterrupts(true);
  f.modeler.requestInterrupt();
  EXPECT_EQ(relay.calls, 1);
  EXPECT_EQ(f.result("callsOne"), "1");
  f.modeler.maskInterrupts(false);
  EXPECT_EQ(f.result("callsOne"), "1");  // one mask is still held
  f.modeler.maskInterrupts(false);
  EXPECT_EQ(f.result("callsOne"), "caught: The program was interrupted.");
  EXPECT_EQ(f.modeler.setInterruptRelay(nullptr), &relay);
  f.modeler.requestInterrupt();
  EXPECT_EQ(relay.calls, 1);
  EXPECT_TRUE(f.modeler.takeInterrupt());
}

}  // namespace
}  // namespace vorlan
