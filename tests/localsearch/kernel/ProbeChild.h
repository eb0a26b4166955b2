// A stand-in child for tests of the decision finders: it records which
// finder its parent asked ("dec", "inc" or "chg" and its index) and
// reports itself as the decision.
#pragma once

#include <cstdint>
#include <string>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/scalar/NodeValue.h"

namespace vorlan::test {

class ProbeChild final : public NodeValue<long long> {
public:
  explicit ProbeChild(std::string& log) : log_(&log) {}
  void checkChildren(const Dag&, NodeIndex) const override {}
  void accept(NodeVisitor&, NodeIndex) override {}
  void registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) override {}
  double computeTValue(Dag& dag, NodeIndex node) override { return dag.tValue(node); }
  void init(Dag&, NodeIndex) override {}
  bool findDecreasingDecision(Dag&, std::uint32_t&, NodeIndex& d, NodeIndex n) override { return record("dec", d, n); }
  bool findIncreasingDecision(Dag&, std::uint32_t&, NodeIndex& d, NodeIndex n) override { return record("inc", d, n); }
  bool findChangingDecision(Dag&, std::uint32_t&, NodeIndex& d, NodeIndex n) override { return record("chg", d, n); }

private:
  bool record(const char* what, NodeIndex& decision, NodeIndex node) {
    *log_ += std::string(what) + " " + std::to_string(node);
    decision = node;
    return true;
  }
  std::string* log_;
};

enum class Finder { Decreasing, Increasing, Changing };

}  // namespace vorlan::test
