#include "scheduling/search/SDecGraph.h"

namespace vorlan {

std::string SDecGraph::print(bool verbose) const {
  if (!verbose) return "g" + std::to_string(id);
  std::string text = "Decisions:\n";
  for (const auto& node : nodes) {
    text += " D n" + std::to_string(node->number) + "\t{";
    for (std::size_t k = 0; k < node->decisions.size(); ++k) {
      if (k > 0) text += ", ";
      text += node->decisions[k]->print(false);
    }
    text += "}\n";
  }
  for (const auto& node : nodes) {
    for (const Node* next : node->successors) {
      text += " D \tn" + std::to_string(node->number) + " --> n" + std::to_string(next->number) + "\n";
    }
  }
  return text;
}

}  // namespace vorlan
