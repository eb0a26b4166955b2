/*
 * Checks how one ConsoleLogger spreads text, styles and progress lines over several stream
 * buffers. Each test registers buffers with a colour mode, drives the logger through its chained
 * calls and then compares what each buffer holds. The later tests use buffers with behaviour of
 * their own: one refuses characters, one throws from sync and one calls back into the same logger.
 * Target buffers are declared before the logger, so they outlive it, as it is handed only their
 * addresses.
 */
#include "core/ConsoleLogger.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <unistd.h>

namespace vorlan {
namespace console_logger_test {

// Starts each terminal sequence; the expected strings append the rest, so this followed by "[31m"
// selects red.
const std::string kEsc = "\x1b";

TEST(ConsoleLoggerTest, PrintFansOutToEveryTargetInOrder) {
  std::stringbuf a, b;
  ConsoleLogger log(1, 1);
  log.addTarget(&a, ColourMode::None);
  log.addTarget(&b, ColourMode::Full);
  // The last number is 2^64 - 1: printed through a signed 64-bit path it would come out as -1.
  log.print("x = ").print(std::int32_t{-3}).print(", ").print(std::uint64_t{18446744073709551615ULL});
  log.print(std::string(" s"));
  log.endLine();
  EXPECT_EQ(a.str(), "x = -3, 18446744073709551615 s\n");
  // The modes differ but the bytes don't, because no style was requested: plain text brings no
  // escape sequences even to a Full target.
  EXPECT_EQ(b.str(), a.str());
}

TEST(ConsoleLoggerTest, QuietMessagesWriteNothingButStylesAndEndLineStillDo) {
  std::stringbuf out;
  // A first argument of 0 against a second of 1 is what silences print here; the other tests pass
  // 1 and 1.
  ConsoleLogger log(0, 1);
  log.addTarget(&out, ColourMode::Full);
  log.print("hidden").print(std::int64_t{5});
  EXPECT_EQ(out.str(), "");
  log.red();
  log.endLine();
  // The red code and the newline arrive without "hidden5", so print is the call that obeys the
  // level.
  EXPECT_EQ(out.str(), kEsc + "[31m\n");
}

TEST(ConsoleLoggerTest, StylesOnlyOnColourTargets) {
  struct Case {
    // A pointer to member lets one loop run every style method against the same four modes.
    ConsoleLogger& (ConsoleLogger::*style)();
    std::string code;
  };
  // The leading escape is left out of each code and added in the checks. boldUnderline sends two
  // complete sequences, so its second escape has to be spelled out.
  const Case cases[] = {
      {&ConsoleLogger::resetStyle, "[0m"},
      {&ConsoleLogger::bold, "[1m"},
      {&ConsoleLogger::red, "[31m"},
      {&ConsoleLogger::green, "[32m"},
      {&ConsoleLogger::yellow, "[33m"},
      {&ConsoleLogger::blue, "[34m"},
      {&ConsoleLogger::cyan, "[36m"},
      {&ConsoleLogger::boldUnderline, "[1m" + kEsc + "[4m"},
  };
  for (const Case& c : cases) {
    std::stringbuf none, plain, full, coloursOnly;
    ConsoleLogger log(1, 1);
    log.addTarget(&none, ColourMode::None);
    log.addTarget(&plain, ColourMode::Plain);
    log.addTarget(&full, ColourMode::Full);
    log.addTarget(&coloursOnly, ColourMode::ColoursOnly);
    (log.*c.style)();
    // Flushing instead of ending the line keeps a newline out of the expected text.
    log.flush();
    EXPECT_EQ(none.str(), "") << c.code;
    EXPECT_EQ(plain.str(), "") << c.code;
    EXPECT_EQ(full.str(), kEsc + c.code);
    EXPECT_EQ(coloursOnly.str(), kEsc + c.code);
  }
}

TEST(ConsoleLoggerTest, ProgressLineOnlyOnFullTargets) {
  struct Case {
    std::int32_t kind;
    double percent;
    std::string expected;
  };
  // A progress line returns to column 0, erases the line and writes the new text, so updates
  // overwrite each other. The percentage is rounded to a whole number: 45.5 shows as 46 and 0.49
  // as 0. The end record only erases.
  const Case cases[] = {
      {ProgressRecord::kStart, 0.0, "\r" + kEsc + "[2KPreprocess model 0%"},
      {ProgressRecord::kUpdate, 45.5, "\r" + kEsc + "[2KPreprocess model 46%"},
      {ProgressRecord::kUpdate, 99.5, "\r" + kEsc + "[2KPreprocess model 100%"},
      {ProgressRecord::kUpdate, 0.49, "\r" + kEsc + "[2KPreprocess model 0%"},
      {ProgressRecord::kEnd, 100.0, "\r" + kEsc + "[2K"},
  };
  for (const Case& c : cases) {
    std::stringbuf none, coloursOnly, full;
    ConsoleLogger log(1, 1);
    log.addTarget(&none, ColourMode::None);
    log.addTarget(&coloursOnly, ColourMode::ColoursOnly);
    log.addTarget(&full, ColourMode::Full);
    log.progressLine(ProgressRecord{c.kind, "Preprocess model", c.percent});
    EXPECT_EQ(full.str(), c.expected);
    EXPECT_EQ(none.str(), "");
    // ColoursOnly accepts styles, as the previous test shows, but not sequences that move the
    // cursor or erase.
    EXPECT_EQ(coloursOnly.str(), "");
  }
}

TEST(ConsoleLoggerTest, RemoveTargetRemovesOnlyTheFirstEntry) {
  std::stringbuf a, b;
  ConsoleLogger log(1, 1);
  log.addTarget(&a, ColourMode::None);
  log.addTarget(&b, ColourMode::None);
  // The same buffer is registered twice, which makes three entries; until one is removed, a print
  // would reach it twice.
  log.addTarget(&a, ColourMode::None);
  log.removeTarget(&a);
  EXPECT_EQ(log.targetCount(), 2u);
  log.print("z");
  log.flush();
  // One "z" and not "zz" or nothing: a single entry of the buffer was dropped and the other still
  // works.
  EXPECT_EQ(a.str(), "z");
  EXPECT_EQ(b.str(), "z");
  std::stringbuf unknown;
  // Removing a buffer that was never added changes nothing.
  log.removeTarget(&unknown);
  EXPECT_EQ(log.targetCount(), 2u);
}

TEST(ConsoleLoggerTest, WidthAndPrecisionApplyToEveryTarget) {
  std::stringbuf a, b;
  ConsoleLogger log(1, 1);
  log.addTarget(&a, ColourMode::None);
  log.addTarget(&b, ColourMode::None);
  // The width holds for the next item only, so 7 becomes "  7" and the closing bracket isn't
  // padded. If it reached just the first target, b would read "[7]".
  log.print("[").print(fieldWidth(3)).print(std::int32_t{7}).print("]");
  log.flush();
  EXPECT_EQ(a.str(), "[  7]");
  EXPECT_EQ(b.str(), "[  7]");
}

TEST(ConsoleLoggerTest, AFailingTargetDoesNotStopTheOthers) {
  struct Refusing : std::streambuf {
    // The buffer has no put area, so the first character already lands here and is refused.
    int_type overflow(int_type) override { return traits_type::eof(); }
  } refusing;
  std::stringbuf good;
  ConsoleLogger log(1, 1);
  // Registered first, so that its failure comes before the good target's turn.
  log.addTarget(&refusing, ColourMode::None);
  log.addTarget(&good, ColourMode::None);
  log.print("kept");
  log.endLine();
  EXPECT_EQ(good.str(), "kept\n");
}

TEST(ConsoleLoggerTest, ExceptionsFromATargetReachTheCallerAndTheTargetRecovers) {
  // A buffer whose sync throws once, as a host log writer does when the host
  // interrupts the search from inside it.
  struct Interrupting : std::stringbuf {
    bool armed = true;
    int sync() override {
      if (armed) {
        // Disarmed before the throw, so that the next sync goes through.
        armed = false;
        throw std::runtime_error("interrupted");
      }
      return std::stringbuf::sync();
    }
  } interrupting;
  ConsoleLogger log(1, 1);
  log.addTarget(&interrupting, ColourMode::None);
  log.print("first");
  // A standard ostream catches such an exception by default and only sets badbit; here it has to
  // reach the caller.
  EXPECT_THROW(log.endLine(), std::runtime_error);
  log.print("second");
  log.endLine();
  // "first\n" was stored before sync threw, and "second\n" shows that the target wasn't left in a
  // failed state.
  EXPECT_EQ(interrupting.str(), "first\nsecond\n");
}

// A buffer whose flush runs host code, as the solver's stream does when it
// hands a finished line to a host log writer.
struct CallingBack : std::stringbuf {
  std::function<void()> onSync;
  int sync() override {
    if (onSync) {
      // Moved to a local before it runs, since the callback calls log.flush(), which can lead back
      // into this sync.
      auto call = std::move(onSync);
      call();
    }
    return std::stringbuf::sync();
  }
};

TEST(ConsoleLoggerTest, TargetsChangedFromInsideAWriteTakeEffectAfterIt) {
  // Each case removes or adds targets from inside the first target's flush,
  // which used to destroy streams and move entries under the loop that
  // was writing to them.
  struct Case {
    const char* name;
    bool removeSelf, removeLater, addNew;
    std::string self, later, added;  // what each buffer holds after two lines
  };
  // The callback runs during the first endLine, after "a" has reached both targets and the newline
  // has reached self. A later target removed at that point therefore keeps "a" without a newline,
  // and an added one starts with "b".
  const std::vector<Case> cases = {
      {"remove the writing target", true, false, false, "a\n", "a\nb\n", ""},
      {"remove a target not yet written", false, true, false, "a\nb\n", "a", ""},
      {"add a target", false, false, true, "a\nb\n", "a\nb\n", "b\n"},
      {"remove both and add one", true, true, true, "a\n", "a", "b\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallingBack self;
    std::stringbuf later, added;
    ConsoleLogger log(1, 1);
    log.addTarget(&self, ColourMode::None);
    log.addTarget(&later, ColourMode::None);
    self.onSync = [&] {
      if (c.removeSelf) log.removeTarget(&self);
      if (c.removeLater) log.removeTarget(&later);
      if (c.addNew) log.addTarget(&added, ColourMode::None);
      // Nested writes from the callback are delivered to the live targets.
      log.flush();
    };
    log.print("a");
    log.endLine();
    // The flags count as 0 or 1: removing both and adding one gives 2 - 1 - 1 + 1 = 1.
    EXPECT_EQ(log.targetCount(), 2u - c.removeSelf - c.removeLater + c.addNew);
    log.print("b");
    log.endLine();
    EXPECT_EQ(self.str(), c.self);
    EXPECT_EQ(later.str(), c.later);
    EXPECT_EQ(added.str(), c.added);
  }
}

TEST(ConsoleLoggerTest, DetectionIgnoresBuffersOtherThanTheStandardStreams) {
  std::stringbuf other;
  EXPECT_EQ(detectConsoleColourMode(&other), ColourMode::None);
  // Null is a valid argument and means no colour.
  EXPECT_EQ(detectConsoleColourMode(nullptr), ColourMode::None);
  // Under ctest the standard output is a pipe or a file, never a terminal.
  if (!isatty(1)) {
    EXPECT_EQ(detectConsoleColourMode(std::cout.rdbuf()), ColourMode::None);
  }
}

}  // namespace
}  // namespace vorlan
