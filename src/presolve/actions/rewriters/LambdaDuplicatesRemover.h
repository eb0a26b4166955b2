// Merges lambdas of the presolve graph that compute the same function.
//
// A lambda is a node of kind function, array_function or interval_function
// whose operands are its arguments followed by its body. Two lambdas are
// the same when their bodies are structurally identical once every
// argument of one is paired with the argument at the same position of the
// other: an argument read by one body must be read, at the same place, by
// the other body through the argument of the same position. Decisions
// compare by identity, so lambdas reading different decisions stay apart.
// The comparison and the structural hash look at most maxDepth levels
// below the lambda; past that two operands agree only when they are the
// same node. Lambdas nested in a body compare only when they read no
// argument of the lambdas that hold them.
//
// The lambdas are visited in index order, so the representative of a class
// is its member of lowest index; one batch replacement at the end points
// every use of a duplicate at its representative. A lambda that may fail is
// never merged.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/actions/PAction.h"

namespace vorlan {

class PDag;

class LambdaDuplicatesRemover final : public PAction<void> {
public:
  static constexpr std::int32_t kDefaultMaxDepth = 50;

  explicit LambdaDuplicatesRemover(PDag& dag) noexcept : dag_(&dag) {}

  void run() override;
  std::string name() const override { return "LambdaDuplicatesRemover"; }

  // Levels looked at below a lambda; 0 or less turns the detection off.
  void setMaxDepth(std::int32_t depth) noexcept { maxDepth_ = depth; }
  std::int32_t maxDepth() const noexcept { return maxDepth_; }

  // Whether lambda b computes the function of lambda a under the rules
  // above (both non-failable lambdas of the bound graph).
  bool sameFunction(PNode a, PNode b);

private:
  std::uint64_t structuralHash(PNode n, std::int32_t depth);
  // a lies under the lambda aRoot, b under bRoot.
  bool structurallyEqual(PNode a, PNode b, PNode aRoot, PNode bRoot, std::int32_t depth) const;

  PDag* dag_;  // not owned
  std::int32_t maxDepth_ = kDefaultMaxDepth;
  // Node index -> structural hash of every hashed node but the decisions;
  // valid during one run.
  std::unordered_map<std::uint32_t, std::uint64_t> hashCache_;
  // Structural hash -> representatives with that hash, in index order.
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> representatives_;
};

}  // namespace vorlan
