// Which lambda arguments each node of the presolve graph depends on.
//
// A sub-DAG that mentions an argument (fun_arg, array_fun_arg) of a lambda
// is meaningful only inside that lambda: a rewrite that moves or shares it
// must know. The map holds, per node, the argument nodes it depends on that
// no function node between them binds. It is built in one bottom-up pass
// over the levels of the graph (operands before parents), each argument
// moving up once per parent edge of every node that carries it; sets are
// only passed upward, so a node's set is the union of its operands' sets
// minus the arguments it binds itself when it is a function.
//
// The map stores node indices: rebuild it after any structural change.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "presolve/PNode.h"

namespace vorlan {

class PDag;

class PNodeArgumentMap {
public:
  using ArgumentSet = std::unordered_set<std::uint32_t>;

  // Binds the graph (not owned) and builds the map.
  explicit PNodeArgumentMap(PDag& dag);

  // Refills the map from the graph as it is now.
  void build();

  // True for a function node, or when the node has free arguments.
  bool dependsOnArgument(PNode node) const;
  // The free arguments of the node; null when it has no entry.
  const ArgumentSet* freeArguments(std::uint32_t node) const;

private:
  PDag* dag_;
  std::unordered_map<std::uint32_t, ArgumentSet> freeArguments_;
};

}  // namespace vorlan
