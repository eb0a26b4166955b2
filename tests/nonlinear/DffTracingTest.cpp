/*
 * Checks the exact text that traceNlpDff and traceMinlpDff write at different verbosities. Each
 * tracing case installs a TraceContext whose channel leads to a TextHandler, traces a small
 * hand-built DFF and compares what was collected. The expected text is put together from the DFF's
 * own operatorCounts() and report(), so these tests fix when and with which tag the parts appear,
 * not what they say.
 */
#include "nonlinear/DffTracing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "nonlinear/dff/HandBuiltDff.h"
#include "nonlinear/dff/LightDff.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace dff_tracing_test {

using hand_built_dff::handBuiltDff;
using T = DffNodeType;

class TextHandler final : public TraceHandler {
public:
  void write(const char* data, std::int32_t length) override { text.append(data, static_cast<std::size_t>(length)); }
  std::string text;
};

// Every line of `text` with `tag` in front.
std::string tagged(const std::string& tag, const std::string& text) {
  // The tag also follows the last newline, and one more newline ends the text. With the tag "<t>
  // ", "a\n" becomes "<t> a\n<t> \n", so text that ends in a newline gains a line holding only the
  // tag.
  std::string out = tag;
  for (const char c : text) {
    out += c;
    if (c == '\n') out += tag;
  }
  return out + "\n";
}

// Nodes 0 and 1 are floats, and node 2 is their sum with both as operands.
LightDff sumOfTwo() {
  return handBuiltDff({{T::Float, 0, 1}, {T::Float, 0, 1}, {T::Sum, 0, 2, {0, 1}, {0}}}, {}, {{2}});
}

TEST(DffTracingTest, NlpWritesCountsFromTwoAndTheReportFromThree) {
  const LightDff dff = sumOfTwo();
  const std::string counts = tagged("<nlp..> ", dff.operatorCounts());
  const std::string report = tagged("<nlp..> ", dff.report());
  // The output grows with the verbosity: level 3 adds the report after the counts instead of
  // replacing them.
  const std::vector<std::pair<std::int32_t, std::string>> cases = {
      {0, ""}, {1, ""}, {2, counts}, {3, counts + report}};
  for (const auto& [verbosity, expected] : cases) {
    TextHandler handler;
    TraceContext context;
    context.channel(TraceChannel::Nlp) = {verbosity, &handler};
    ScopedTraceContext scope(&context);
    traceNlpDff(dff);
    EXPECT_EQ(handler.text, expected) << "verbosity " << verbosity;
  }
}

TEST(DffTracingTest, MinlpWritesConvexityAndTheReportWhenAsked) {
  LightDff dff = sumOfTwo();
  // Only the first status is set; the one for fixed integers keeps its default, which is written
  // as inconclusive.
  dff.convexityStatus = 0;
  const std::string convexity = "<minlp> Convexity status of DFF : convex\n"
                                "<minlp> Convexity status of DFF assuming fixed integers: inconclusive\n";
  struct Case {
    std::int32_t verbosity;
    bool printDag;
    std::string expected;
  };
  // The first row shows that the print parameter has no effect while the channel is silent.
  const std::vector<Case> cases = {
      {0, true, ""},
      {1, false, convexity},
      {1, true, convexity + tagged("<minlp> ", dff.report())},
  };
  for (const Case& c : cases) {
    BParameters parameters(nullptr);
    parameters.registerParameters();
    parameters.setBool("minlpPrintDag", c.printDag);
    TextHandler handler;
    TraceContext context;
    context.channel(TraceChannel::Minlp) = {c.verbosity, &handler};
    ScopedTraceContext scope(&context);
    traceMinlpDff(dff, parameters);
    EXPECT_EQ(handler.text, c.expected) << "verbosity " << c.verbosity << " printDag " << c.printDag;
  }
}

TEST(DffTracingTest, ConvexityStatusesAreWrittenByName) {
  // Every status tried from 2 up, including the largest 32-bit value, gives the same text.
  const std::vector<std::pair<std::uint32_t, std::string>> names = {
      {0, "convex"}, {1, "inconclusive"}, {2, "XXXXXXXXXXX"}, {7, "XXXXXXXXXXX"}, {0xFFFFFFFFu, "XXXXXXXXXXX"}};
  for (const auto& [status, name] : names) EXPECT_EQ(convexityStatusName(status), name) << status;
  // Both lines, each with its own status.
  LightDff dff = sumOfTwo();
  // The two statuses differ, so swapping them between the lines would be noticed.
  dff.convexityStatus = 2;
  dff.convexityStatusFixedIntegers = 0;
  BParameters parameters(nullptr);
  parameters.registerParameters();
  TextHandler handler;
  TraceContext context;
  context.channel(TraceChannel::Minlp) = {1, &handler};
  ScopedTraceContext scope(&context);
  // The print parameter was left at its default here, and no report is expected after the two
  // lines.
  traceMinlpDff(dff, parameters);
  EXPECT_EQ(handler.text,
            "<minlp> Convexity status of DFF : XXXXXXXXXXX\n"
            "<minlp> Convexity status of DFF assuming fixed integers: convex\n");
}

}  // namespace dff_tracing_test
}  // namespace vorlan
