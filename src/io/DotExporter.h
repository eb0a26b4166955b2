// Export of a model's expression graph as a compressed Graphviz digraph.
//
// Expressions of the same height in the graph (0 without operands, else 1
// + the largest height of their operands) that share operator, value type,
// objective and constraint roles, and whose users have the same set of such
// signatures, are merged into one node labelled with the operator's name
// and the number of expressions it stands for. An edge goes from a user
// node to an operand node and is labelled with the number of operand links
// it stands for (an expression using x twice counts 2). Colours come from
// Graphviz's set310 scheme by value type; decisions are stars, constants
// ellipses, comparisons diamonds, logical operators hexagons, the rest
// boxes; objectives have three peripheries, constraints two.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <vector>

namespace vorlan {

class BModel;

class DotExporter {
public:
  // Writes through `out`'s buffer with a stream of its own, and leaves `out`
  // bad when a write failed, so that the caller sees it.
  DotExporter(const BModel& model, std::ostream& out);

  // Writes the whole graph.
  void write();

private:
  struct Node {
    std::map<std::int32_t, std::int64_t> edges;  // user node -> operand links
    std::set<std::uint64_t> userSignatures;
    std::uint64_t signature = 0;
    std::int32_t index = 0;
    std::int32_t count = 0;
  };

  std::uint64_t signature(std::uint32_t e) const;
  void buildUsers();
  void buildLevels();
  void mergeNodes();
  void countEdges();
  void writeGraph();

  std::vector<std::int32_t> classes_;
  std::vector<std::int32_t> levels_;
  std::vector<std::uint32_t> users_;
  std::vector<std::uint32_t> userStarts_;
  std::vector<std::uint32_t> counters_;
  std::vector<std::vector<std::uint32_t>> byLevel_;
  std::vector<Node> nodes_;
  const BModel& model_;
  std::ostream& target_;
  std::ostream out_;  // over the given stream's buffer, in the C locale
};

}  // namespace vorlan
