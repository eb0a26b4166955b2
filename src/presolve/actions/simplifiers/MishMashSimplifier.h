// A handful of small local rewrites of the presolve graph, found by pattern
// matching:
//   neq(b, k) over a boolean decision b and an integer constant k becomes b,
//     not(b) or true;
//   neq(2·b, 1) and a required neq(b1, b2) become true and xor(b1, b2);
//   a parentless neq required false becomes an eq required true;
//   neq(b1 + b2, 1) becomes eq(b1, b2);
//   if(c, at(A, i), at(A, j)) becomes at(A, if(c, i, j));
//   not over a single-use comparison becomes the opposite comparison;
//   a sort read by an operator that ignores element order is skipped.
// The rules run in four phases, each matching on the graph as the previous
// phase left it; nodes the rewrites leave unused are removed at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/actions/PAction.h"
#include "presolve/patterns/Pattern.h"

namespace vorlan {

class PDag;

// A node with exactly n parents.
class PNbParentsPattern : public PPattern {
public:
  explicit PNbParentsPattern(std::uint64_t n) : n_(n) {}
  bool match(const PNode& node, PMatcherContext& context) const override;
  bool canOccur(const PDagTypeCounts& counts) const override;
  std::uint64_t count() const noexcept { return n_; }

private:
  std::uint64_t n_;
};

// A node none of whose elements can fail: constant arrays, collection
// families, compact arrays, cumulative profiles and every list, set or
// interval valued kind always; any other node when its array domain says
// so; a node without an array domain never.
class PNonFailableSubChildrenPattern : public PPattern {
public:
  PNonFailableSubChildrenPattern() = default;
  bool match(const PNode& node, PMatcherContext& context) const override;
  bool canOccur(const PDagTypeCounts& counts) const override;
};

class MishMashSimplifier final : public PAction<void> {
public:
  explicit MishMashSimplifier(PDag& dag) : dag_(&dag) {}

  // The four phases of rules, then the removal of what they orphaned.
  void run() override;
  std::string name() const override { return "MishMashSimplifier"; }

private:
  void runComparisonsWithConstants();
  void runDoubledBooleans();
  void runNeqForms();
  void runNegationsAndSorts();

  PDag* dag_;                  // not owned
  std::vector<PNode> orphans_;  // detached by a rewrite; emptied by run()
};

}  // namespace vorlan
