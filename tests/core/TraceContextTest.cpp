/*
 * Checks the thread's trace stream: how text is cut into deliveries, tagged by channel and handed
 * to a handler, and when trace() opens a channel at all. The tests write through traceStream or
 * trace and compare the strings the handler recorded. Line position, number formatting and the
 * installed context belong to the thread and outlive a call, so the tests share them: the fixture
 * ends a line left open, and a test that changes the precision sets it back.
 */
#include "core/TraceContext.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vorlan {
namespace trace_context_test {

// Records every delivery as one string.
struct RecordingHandler : TraceHandler {
  std::vector<std::string> writes;
  void write(const char* text, std::int32_t length) override {
    // The text is both counted and zero-terminated, and the length leaves the terminator out: for
    // "<sched> abc\n" it is 12 and text[12] is zero.
    EXPECT_EQ(text[length], '\0');
    writes.emplace_back(text, static_cast<std::size_t>(length));
  }
};

// Leaves the thread's stream between lines, whatever a test did.
class TraceContextTest : public ::testing::Test {
protected:
  // With a null channel and a null handler the newline gets no tag and reaches nobody; it only
  // closes the line. Otherwise the next test's first text would count as a continuation and lose
  // its tag.
  void TearDown() override {
    std::ostream& os = traceStream(nullptr, nullptr);
    os << '\n' << std::flush;
  }
  RecordingHandler handler;
};

TEST_F(TraceContextTest, TagsEveryChannel) {
  struct Case {
    const char* channel;
    const char* tag;
  };
  // A tag is eight characters wide with its trailing space: short names are filled up with dots to
  // five, long ones have a five-letter form. An empty name still gets a tag, all dots.
  const Case cases[] = {
      {"pp", "<pp...> "},     {"ls", "<ls...> "},       {"vrp", "<vrp..> "},     {"nlp", "<nlp..> "},
      {"cloud", "<cloud> "},  {"minlp", "<minlp> "},    {"scheduling", "<sched> "}, {"builder", "<build> "},
      {"bb", "<bb...> "},     {"", "<.....> "},
  };
  for (const Case& c : cases) {
    handler.writes.clear();
    traceStream(c.channel, &handler) << "x" << std::endl;
    ASSERT_EQ(handler.writes.size(), 1u) << c.channel;
    EXPECT_EQ(handler.writes[0], std::string(c.tag) + "x\n") << c.channel;
  }
}

TEST_F(TraceContextTest, OneLineIsOneWriteWithItsLength) {
  traceStream("scheduling", &handler) << "abc" << std::endl;
  ASSERT_EQ(handler.writes.size(), 1u);
  EXPECT_EQ(handler.writes[0], "<sched> abc\n");
  EXPECT_EQ(handler.writes[0].size(), 12u);
}

TEST_F(TraceContextTest, SeveralLinesInOneDeliveryAreEachTagged) {
  // The flush makes the delivery, not the newline, so two finished lines arrive as one write.
  traceStream("ls", &handler) << "a\nb\n" << std::flush;
  ASSERT_EQ(handler.writes.size(), 1u);
  EXPECT_EQ(handler.writes[0], "<ls...> a\n<ls...> b\n");
}

TEST_F(TraceContextTest, UnfinishedLineContinuesWithoutTag) {
  std::ostream& os = traceStream("pp", &handler);
  os << "abc" << std::flush;
  // The line begun by abc is still open, so def gets no tag. Its newline closes the line, so ghi
  // begins a new one under its own channel's tag.
  os << "def\n" << std::flush;
  // The continuation is untagged even on another channel.
  traceStream("ls", &handler) << "ghi" << std::endl;
  ASSERT_EQ(handler.writes.size(), 3u);
  EXPECT_EQ(handler.writes[0], "<pp...> abc");
  EXPECT_EQ(handler.writes[1], "def\n");
  EXPECT_EQ(handler.writes[2], "<ls...> ghi\n");
}

TEST_F(TraceContextTest, EmptyFlushCallsNoHandler) {
  traceStream("pp", &handler) << std::flush;
  EXPECT_TRUE(handler.writes.empty());
}

TEST_F(TraceContextTest, NullHandlerDropsTextButFollowsTheLine) {
  // The dropped text still opens a line. The handler therefore sees tail without a tag, although
  // it is the first text it receives, and the tag returns with the next line.
  traceStream("pp", nullptr) << "lost" << std::flush;
  traceStream("pp", &handler) << "tail\n" << "next\n" << std::flush;
  ASSERT_EQ(handler.writes.size(), 1u);
  EXPECT_EQ(handler.writes[0], "tail\n<pp...> next\n");
}

TEST_F(TraceContextTest, NullChannelWritesNoTag) {
  traceStream(nullptr, &handler) << "plain\nlines\n" << std::flush;
  ASSERT_EQ(handler.writes.size(), 1u);
  EXPECT_EQ(handler.writes[0], "plain\nlines\n");
}

TEST_F(TraceContextTest, LongMessagesGrowTheBuffer) {
  const std::string big(100000, 'z');
  traceStream("nlp", &handler) << big << std::endl;
  // A short message after the long one shows that nothing of the grown buffer is delivered twice.
  traceStream("nlp", &handler) << "small" << std::endl;
  ASSERT_EQ(handler.writes.size(), 2u);
  EXPECT_EQ(handler.writes[0], "<nlp..> " + big + "\n");
  EXPECT_EQ(handler.writes[1], "<nlp..> small\n");
}

TEST_F(TraceContextTest, FormattingStatePersistsOnTheThread) {
  std::ostream& os = traceStream("ls", &handler);
  os.precision(3);
  os << 3.14159 << std::endl;
  traceStream("ls", &handler) << 2.71828 << std::endl;
  ASSERT_EQ(handler.writes.size(), 2u);
  EXPECT_EQ(handler.writes[1], "<ls...> 2.72\n");
  // Six is the standard default precision; later tests on this thread use the same stream.
  os.precision(6);
}

struct ThrowingHandler : TraceHandler {
  void write(const char*, std::int32_t) override { throw std::runtime_error("interrupted"); }
};

TEST_F(TraceContextTest, HandlerExceptionsReachTheCallSite) {
  ThrowingHandler throwing;
  // An ostream normally swallows what its buffer throws and only sets badbit. Here the exception
  // must pass through, and neither an error state nor the text x may remain.
  EXPECT_THROW(traceStream("cloud", &throwing) << "x" << std::endl, std::runtime_error);
  // The stream is usable again for the next message.
  traceStream("cloud", &handler) << "y" << std::endl;
  ASSERT_EQ(handler.writes.size(), 1u);
  EXPECT_EQ(handler.writes[0], "<cloud> y\n");
}

TEST_F(TraceContextTest, ContextIsPerThreadAndScoped) {
  EXPECT_EQ(currentTraceContext(), nullptr);
  TraceContext context;
  EXPECT_EQ(context.channel(TraceChannel::Scheduling).verbosity, 0);
  {
    ScopedTraceContext scope(&context);
    EXPECT_EQ(currentTraceContext(), &context);
    // Starts out non-null, so a null afterwards proves that the other thread ran and read its own
    // empty slot; join makes the read safe to order after the write.
    TraceContext* seenByOther = &context;
    std::thread([&] { seenByOther = currentTraceContext(); }).join();
    EXPECT_EQ(seenByOther, nullptr);
  }
  EXPECT_EQ(currentTraceContext(), nullptr);
  EXPECT_STREQ(traceChannelName(TraceChannel::Preprocessing), "pp");
  EXPECT_STREQ(traceChannelName(TraceChannel::Cloud), "cloud");
}

TEST_F(TraceContextTest, TraceIsOffWithoutAContext) {
  ASSERT_EQ(currentTraceContext(), nullptr);
  EXPECT_EQ(trace(TraceChannel::Ls), nullptr);
  EXPECT_EQ(trace(TraceChannel::Ls, 0), nullptr);
}

TEST_F(TraceContextTest, TraceOpensTheChannelFromItsLevelOn) {
  struct Case {
    TraceChannel channel;
    std::int32_t verbosity;
    std::int32_t level;
    const char* expected;  // null: the channel is off for this level
  };
  const Case cases[] = {
      {TraceChannel::Ls, 0, 1, nullptr},
      {TraceChannel::Ls, 1, 2, nullptr},
      {TraceChannel::Ls, 2, 2, "<ls...> x\n"},
      {TraceChannel::Ls, 3, 2, "<ls...> x\n"},
      {TraceChannel::Builder, 1, 1, "<build> x\n"},
      {TraceChannel::Scheduling, 4, 5, nullptr},
      {TraceChannel::Scheduling, 5, 5, "<sched> x\n"},
      {TraceChannel::Preprocessing, 0, 0, "<pp...> x\n"},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(traceChannelName(c.channel)) + " verbosity " + std::to_string(c.verbosity) +
                              " level " + std::to_string(c.level);
    TraceContext context;
    // Only this channel is raised. It opens when its verbosity is at least the level, so level 0
    // opens even at verbosity 0.
    context.channel(c.channel) = {c.verbosity, &handler};
    ScopedTraceContext scope(&context);
    handler.writes.clear();
    EXPECT_EQ(trace(TraceChannel::Cloud, 1), nullptr) << label;  // the other channels stay quiet
    std::ostream* os = trace(c.channel, c.level);
    if (c.expected == nullptr) {
      EXPECT_EQ(os, nullptr) << label;
      continue;
    }
    ASSERT_NE(os, nullptr) << label;
    *os << "x" << std::endl;
    EXPECT_EQ(handler.writes, std::vector<std::string>{c.expected}) << label;
  }
}

TEST_F(TraceContextTest, TraceLevelDefaultsToOne) {
  TraceContext context;
  context.channel(TraceChannel::Nlp) = {1, &handler};
  ScopedTraceContext scope(&context);
  ASSERT_NE(trace(TraceChannel::Nlp), nullptr);
  *trace(TraceChannel::Nlp) << "on" << std::endl;
  // The verbosity is looked up at the call, so a change takes effect without installing the
  // context again.
  context.channel(TraceChannel::Nlp).verbosity = 0;
  EXPECT_EQ(trace(TraceChannel::Nlp), nullptr);
  EXPECT_EQ(handler.writes, std::vector<std::string>{"<nlp..> on\n"});
}

}  // namespace
}  // namespace vorlan
