// Small graphs for the bound-calculator tests: a preprocessor over an empty
// model whose graph the tests fill directly, and a trace sink.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>

#include "core/TraceContext.h"
#include "model/BModel.h"
#include "presolve/Interval.h"
#include "presolve/Preprocessor.h"
#include "presolve/graph/PDag.h"

namespace vorlan::bounds_test {

inline constexpr double kInf = std::numeric_limits<double>::infinity();

class TextHandler final : public TraceHandler {
public:
  void write(const char* text, std::int32_t length) override { this->text.append(text, static_cast<std::size_t>(length)); }
  std::string text;
};

// Traces of channel "pp" at `verbosity` go to `handler` while it lives.
struct TraceCapture {
  explicit TraceCapture(std::int32_t verbosity) {
    context.channel(TraceChannel::Preprocessing) = {verbosity, &handler};
  }
  TextHandler handler;
  TraceContext context;
  ScopedTraceContext installed{&context};
};

struct Fixture {
  Fixture() { preprocessor.setStopFlag(&stop); }

  PDag& dag() { return preprocessor.pdag(); }

  // A non-failable integer decision with the given bounds.
  PNode integer(double lo, double hi) {
    const PNode n = dag().addNode(kind::kInteger, subvalue::kInt);
    n.setBounds({lo, hi});
    n.setFailable(false);
    return n;
  }

  // A non-failable integer sum of `operands` with the given bounds.
  PNode sum(std::initializer_list<PNode> operands, DoubleInterval bounds = {-kInf, kInf}) {
    const PNode n = dag().addNode(kind::kSum, subvalue::kInt);
    for (const PNode x : operands) n.addOperand(x);
    n.setBounds(bounds);
    n.setFailable(false);
    return n;
  }

  BModel model;
  Preprocessor preprocessor{model};
  std::atomic<bool> stop{false};
};

inline bool sameBounds(PNode n, DoubleInterval b) {
  const DoubleInterval x = n.getBounds();
  return x.isEmpty() ? b.isEmpty() : (x.lo == b.lo && x.hi == b.hi);
}

}  // namespace vorlan::bounds_test
