// What rule detection on the presolve graph hands to the fixed fields of
// the rules network, and the store of the constant matrices chain rules
// read.
//
// Detection runs a fixed sequence of pattern passes over the presolve graph
// while the local-search environment detects the model's structures, before
// the kernel model exists; the nodes its rules name keep their numbers in
// the kernel model built from that graph. The passes plug into
// detectRules as their rule families land.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ConstantMatrix.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/Rule.h"

namespace vorlan {

class PDag;
struct RulesNetworkParameters;

// The constant matrices of chain rules; equal matrices share one id, and an
// id never changes.
class RuleMatrixStore {
public:
  // The id of the matrix: -1 when there is none or when it is the single
  // entry 0; the id of an equal stored matrix; else a new id. An unhashed
  // matrix is hashed first.
  std::int32_t add(std::optional<ConstantMatrix> matrix);
  // "   M<id>" and the matrix's text, for each matrix in id order.
  std::string text() const;

  std::size_t size() const noexcept { return matrices_.size(); }
  const ConstantMatrix& matrix(std::int32_t id) const { return matrices_[static_cast<std::size_t>(id)]; }

private:
  std::vector<ConstantMatrix> matrices_;
  std::unordered_multimap<std::uint64_t, std::int32_t> byHash_;
};

struct DetectedRules {
  std::vector<std::unique_ptr<Rule>> rules;  // in the order the passes recorded them
  // Rules standing for one operand of an "or" node, or one branch of an
  // "if" node, under that operand's or branch's node.
  std::unordered_map<NodeIndex, std::unique_ptr<Rule>> choiceParts;
  std::unordered_map<NodeIndex, std::unique_ptr<Rule>> conditionBranches;
  std::unique_ptr<RuleMatrixStore> matrices = std::make_unique<RuleMatrixStore>();
};

// The working record of one detection: what it found so far, the rules the
// passes file under a node, and what it reads (not owned).
struct RuleDetectionContext {
  DetectedRules detected;
  std::unordered_map<NodeIndex, std::unique_ptr<Rule>> rulePool;
  const PDag* graph = nullptr;
  const RulesNetworkParameters* parameters = nullptr;
};

// Runs the pattern passes and moves what they found out of the context; the
// context keeps its pool, graph and parameters.
DetectedRules detectRules(RuleDetectionContext& context);

}  // namespace vorlan
