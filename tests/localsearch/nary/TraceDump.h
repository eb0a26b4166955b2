// A handler's dump as the local-search trace channel receives it: the dump
// runs with the channel recorded at the dump level, and must write nothing
// to standard output nor change std::cout's precision or flags.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <string>

#include "core/TraceContext.h"
#include "localsearch/kernel/dag/Node.h"

namespace vorlan::testing_trace_dump {

struct RecordingHandler final : TraceHandler {
  std::string text;
  void write(const char* data, std::int32_t length) override { text.append(data, static_cast<std::size_t>(length)); }
};

// Runs `dump` and returns what the trace channel received.
template <class Dump>
std::string dumpText(Dump&& dump) {
  RecordingHandler handler;
  TraceContext context;
  context.channel(TraceChannel::Ls).handler = &handler;
  context.channel(TraceChannel::Ls).verbosity = Node::kDumpTraceLevel;
  ScopedTraceContext scope(&context);
  const std::streamsize precision = std::cout.precision();
  const std::ios::fmtflags flags = std::cout.flags();
  ::testing::internal::CaptureStdout();
  dump();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(std::cout.precision(), precision);
  EXPECT_EQ(std::cout.flags(), flags);
  return handler.text;
}

}  // namespace vorlan::testing_trace_dump
