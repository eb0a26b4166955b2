// The renumbering of a listener's table keyed by node index.
//
// Moving entries one by one in place loses data: an entry moved onto an
// index that another entry still occupies is dropped or overwrites it, and
// the entries of dropped nodes linger under indices that later nodes take.
// The table is therefore rebuilt from the renumbering as a whole: each
// entry of a kept node under its new index, the entries of dropped nodes
// (and keys the renumbering does not cover) gone. A renumbering that keeps
// every key in place leaves the table untouched.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "presolve/PNode.h"

namespace vorlan {

// `rekey(value, newIndex)` updates a value that records its own key.
template <class Table, class Rekey>
void renumberTable(Table& table, const std::vector<std::uint32_t>& renumbering, Rekey rekey) {
  if (renumbering.empty()) return;
  bool moves = false;
  for (const auto& [node, value] : table) {
    if (node >= renumbering.size() || renumbering[node] != node) {
      moves = true;
      break;
    }
  }
  if (!moves) return;
  Table rebuilt;
  rebuilt.reserve(table.size());
  for (auto& [node, value] : table) {
    if (node >= renumbering.size() || renumbering[node] == kNoNode) continue;
    const std::uint32_t target = renumbering[node];
    rekey(value, target);
    rebuilt.emplace(target, std::move(value));
  }
  table.swap(rebuilt);
}

}  // namespace vorlan
