// What the failability engines of the bound calculation share: the graph,
// the difference graph that proves array indices in range, and the
// listeners told when an engine stops before finishing.
#pragma once

#include <vector>

#include "presolve/AtGraph.h"

namespace vorlan {

class PDag;

// Told by a failability engine whose credit ran out, so that the owner
// knows the inference was left incomplete.
class FailabilityInferenceListener {
public:
  virtual ~FailabilityInferenceListener() = default;
  virtual void onInferenceIncomplete() = 0;

protected:
  FailabilityInferenceListener() = default;
  FailabilityInferenceListener(const FailabilityInferenceListener&) = default;
  FailabilityInferenceListener& operator=(const FailabilityInferenceListener&) = default;
};

class FailabilityContext {
public:
  // A context over `dag` (not owned; it must outlive the context) with an
  // empty, uncommitted AtGraph and no listener.
  explicit FailabilityContext(PDag& dag);
  FailabilityContext(const FailabilityContext&) = delete;
  FailabilityContext& operator=(const FailabilityContext&) = delete;

  // Fills the AtGraph with the difference relations that concern array
  // accesses and commits it, on every path. Called once, after
  // construction. Traces on channel "pp" (levels 4 and 7).
  void detectAtGraph();

  PDag& dag() const noexcept { return dag_; }
  AtGraph& atGraph() noexcept { return atGraph_; }
  const AtGraph& atGraph() const noexcept { return atGraph_; }
  // Not owned; each must outlive the context.
  std::vector<FailabilityInferenceListener*>& failabilityListeners() noexcept { return listeners_; }

private:
  PDag& dag_;
  AtGraph atGraph_;
  std::vector<FailabilityInferenceListener*> listeners_;
};

}  // namespace vorlan
