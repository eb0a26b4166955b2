#include "presolve/functions/FunctionBody.h"

#include <cassert>
#include <deque>
#include <functional>
#include <queue>
#include <utility>

#include "presolve/graph/PDag.h"

namespace vorlan {

namespace {

bool isDecisionKind(NodeKind k) noexcept {
  return k == kind::kBoolean || k == kind::kInteger || k == kind::kFloat || k == kind::kList || k == kind::kSet ||
         k == kind::kInterval;
}

bool isArgumentKind(NodeKind k) noexcept { return k == kind::kFunArg || k == kind::kArrayFunArg; }

// The body nodes ordered users first, each ready node taken by lowest rank
// (Kahn's algorithm with a min-heap). A node is ready once every body node
// that uses it has been placed. When the rank order already puts users
// first it is returned unchanged.
std::vector<PNode> topologicalByRank(const std::vector<PNode>& body,
                                     const std::unordered_map<std::uint32_t, std::uint32_t>& rank) {
  std::unordered_map<std::uint32_t, std::uint32_t> users;  // unplaced user slots per body node
  users.reserve(body.size());
  for (PNode x : body) users.emplace(x.index, 0);
  for (PNode x : body) {
    for (PNode z : x.operands()) {
      if (auto it = users.find(z.index); it != users.end()) ++it->second;
    }
  }
  using Entry = std::pair<std::uint32_t, std::uint32_t>;  // rank, node index
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> ready;
  for (PNode x : body) {
    if (users.at(x.index) == 0) ready.emplace(rank.at(x.index), x.index);
  }
  PDag* dag = body.front().dag;
  std::vector<PNode> order;
  order.reserve(body.size());
  while (!ready.empty()) {
    const PNode x = dag->node(ready.top().second);
    ready.pop();
    order.push_back(x);
    for (PNode z : x.operands()) {
      auto it = users.find(z.index);
      if (it != users.end() && --it->second == 0) ready.emplace(rank.at(z.index), z.index);
    }
  }
  assert(order.size() == body.size());  // the graph is acyclic
  return order;
}

}  // namespace

ArraySubDag ArraySubDagCache::compute(PNode array) const {
  ArraySubDag sub;
  std::vector<bool> visited(graph_->nodeCount(), false);
  std::deque<PNode> queue{array};
  visited[array.index] = true;
  while (!queue.empty()) {
    const PNode x = queue.front();
    queue.pop_front();
    sub.nodes.push_back(x);
    if (isDecisionKind(x.type())) sub.decisionFree = false;
    for (PNode z : x.operands()) {
      if (visited[z.index]) continue;
      visited[z.index] = true;
      queue.push_back(z);
    }
  }
  return sub;
}

const ArraySubDag& ArraySubDagCache::entry(PNode array) {
  auto it = entries_.find(array.index);
  if (it == entries_.end()) it = entries_.emplace(array.index, compute(array)).first;
  return it->second;
}

void collectFunctionBody(ArraySubDagCache& cache, FunctionBody& result, PNode function) {
  const PNode argument = function.operand(0);
  const PNode root = function.operand(1);
  std::vector<bool> visited(function.dag->nodeCount(), false);
  std::unordered_map<std::uint32_t, std::uint32_t> rank;
  std::uint32_t k = 0;
  bool closed = true;
  std::vector<PNode> walked;  // the body nodes in the order popped

  std::deque<PNode> queue{root};
  visited[root.index] = true;
  while (!queue.empty()) {
    const PNode x = queue.front();
    queue.pop_front();
    rank[x.index] = ++k;
    if (isArgumentKind(x.type())) {
      if (x == argument) continue;  // placed last, below
      closed = false;               // the argument of an enclosing lambda
    }
    result.nodes.push_back(x);
    walked.push_back(x);
    bool c = isDecisionKind(x.type()) ? false : closed;
    std::uint32_t first = 0;
    if (x.type() == kind::kAt) {
      const PNode array = x.operand(0);
      const ArraySubDag& sub = cache.entry(array);
      c = c && sub.decisionFree;
      if (!visited[array.index]) {
        result.nodes.insert(result.nodes.end(), sub.nodes.begin(), sub.nodes.end());
        visited[array.index] = true;
      }
      result.atArrays[x.index] = array;
      first = 1;  // the array is not part of the body's evaluation
    }
    for (std::uint32_t i = first; i < x.operandCount(); ++i) {
      const PNode z = x.operand(i);
      if (!visited[z.index]) {
        visited[z.index] = true;
        queue.push_back(z);
      } else {
        rank[z.index] = ++k;  // re-met: ranked after its latest user
      }
    }
    closed = c;
  }

  result.closed = closed;
  result.nodes.push_back(argument);
  walked.push_back(argument);
  rank[argument.index] = k + 1;
  result.order = topologicalByRank(walked, rank);
}

}  // namespace vorlan
