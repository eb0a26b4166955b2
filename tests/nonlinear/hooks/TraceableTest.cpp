/*
 * Exercises the fan-out of trace lines: a Traceable hands a line to its callbacks in registration
 * order and keeps the string and the character-pointer forms apart. TraceCallback passes lines on
 * to another Traceable or to an object with log(), so objects can be chained. Owners are declared
 * before their callbacks, which unregister when destroyed.
 */
#include "nonlinear/hooks/Traceable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nonlinear/hooks/TraceCallback.h"

namespace vorlan {
namespace traceable_test {

// Records which form of trace it received and the text, prefixed with its
// name.
class RecordingTrace final : public Traceable::Callback {
public:
  RecordingTrace(Traceable* owner, std::string name, std::vector<std::string>& journal)
      : Traceable::Callback(owner), name_(std::move(name)), journal_(journal) {}

  // The two overloads write different tags, so a line converted from one form to the other on its
  // way shows in the journal.
  void trace(const std::string& text) override { journal_.push_back(name_ + " string " + text); }
  void trace(const char* text) override { journal_.push_back(name_ + " chars " + text); }

private:
  std::string name_;
  std::vector<std::string>& journal_;
};

// A target that is not a Traceable: it takes lines through log().
struct LoggingTarget {
  std::vector<std::string> lines;
  void log(const std::string& text) { lines.push_back("string " + text); }
  void log(const char* text) { lines.push_back(std::string("chars ") + text); }
};

TEST(TraceableTest, EachFormReachesTheMatchingSlotOfEveryCallbackInOrder) {
  Traceable t;
  std::vector<std::string> journal;
  RecordingTrace a(&t, "a", journal);
  RecordingTrace b(&t, "b", journal);
  t.trace(std::string("one"));
  t.trace("two");
  EXPECT_EQ(journal, (std::vector<std::string>{"a string one", "b string one", "a chars two", "b chars two"}));
  EXPECT_EQ(t.traceLevel(), 0);
}

TEST(TraceableTest, ALineWithoutCallbacksIsDroppedAndRemovalTakesEveryEntry) {
  Traceable t;
  t.trace("nobody listens");
  std::vector<std::string> journal;
  RecordingTrace keep(&t, "keep", journal);
  {
    RecordingTrace twice(&t, "twice", journal);
    t.addCallback(&twice);
    // One line gives three entries: one from keep and two from twice, which is listed two times.
    t.trace("x");
    EXPECT_EQ(journal.size(), 3u);
  }
  journal.clear();
  t.trace("y");
  EXPECT_EQ(journal, (std::vector<std::string>{"keep chars y"}));
  RecordingTrace inert(nullptr, "inert", journal);
  EXPECT_EQ(t.callbacks().size(), 1u);
}

TEST(TraceCallbackTest, LinesAreForwardedUnchangedAlongAChainOfObjects) {
  Traceable inner;
  Traceable outer;
  std::vector<std::string> journal;
  RecordingTrace top(&outer, "top", journal);
  TraceCallback<Traceable> link(&inner, &outer);
  inner.trace(std::string("s"));
  inner.trace("c");
  EXPECT_EQ(journal, (std::vector<std::string>{"top string s", "top chars c"}));
  LoggingTarget target;
  TraceCallback<LoggingTarget> toLog(&inner, &target);
  // Both links of inner receive this line, so it lands in target and, through outer, in the
  // journal.
  inner.trace("d");
  EXPECT_EQ(target.lines, (std::vector<std::string>{"chars d"}));
  EXPECT_EQ(journal.back(), "top chars d");
  // A null target swallows the line; the fourth journal entry comes from the first link.
  TraceCallback<Traceable> dropped(&inner, nullptr);
  inner.trace("e");
  EXPECT_EQ(journal.size(), 4u);
}

}  // namespace traceable_test
}  // namespace vorlan
