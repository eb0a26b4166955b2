// Shared support of the inconsistency-search tests: small models built with
// the model tests' builder, a capture of the "builder" trace channel, and a
// run of the search over a closed model.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "model/ModelTestSupport.h"
#include "presolve/inconsistency/InconsistencySearch.h"

namespace vorlan::iis_test {

class TextHandler final : public TraceHandler {
public:
  void write(const char* text, std::int32_t length) override { this->text.append(text, static_cast<std::size_t>(length)); }
  std::string text;
};

// Traces of channel "builder" at `verbosity` go to `handler` while it lives.
struct BuilderTrace {
  explicit BuilderTrace(std::int32_t verbosity) { context.channel(TraceChannel::Builder) = {verbosity, &handler}; }
  bool has(const std::string& part) const { return handler.text.find(part) != std::string::npos; }
  TextHandler handler;
  TraceContext context;
  ScopedTraceContext installed{&context};
};

// x int in [0, 10]; c0: x >= 7; c1: x <= 3; `padding` constraints y_k <= 5
// over fresh y_k in [0, 10]; minimise x.
struct TwoSidedModel {
  explicit TwoSidedModel(int padding) {
    x = b.intDecision(0, 10);
    c0 = constrain(b.node(op::kGeq, {x, b.integer(7)}));
    c1 = constrain(b.node(op::kLeq, {x, b.integer(3)}));
    for (int k = 0; k < padding; ++k) constrain(b.node(op::kLeq, {b.intDecision(0, 10), b.integer(5)}));
    b.model.addObjective(x, ObjectiveDirection::Minimize);
    b.model.close();
  }
  std::uint32_t constrain(std::uint32_t e) {
    b.model.addConstraint(e);
    return e;
  }
  ModelBuilder b;
  std::uint32_t x = 0, c0 = 0, c1 = 0;
};

// Runs a search over the closed `model` (stopped before it starts when
// `stopFirst`); the core as model expression indices.
inline std::vector<std::int32_t> searchCore(BModel& model, bool stopFirst = false) {
  std::vector<std::int32_t> core;
  const auto search = createInconsistencySearch(model, core);
  if (stopFirst) search->stop();
  search->run();
  return core;
}

}  // namespace vorlan::iis_test
