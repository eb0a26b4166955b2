// Disjunctive resources from pairwise disjunctions: the pairs that must
// hold, found by the pair recognisers, and two spellings those leave to the
// plain translation (a boolean order choosing between the two precedences,
// and the start of the later one at or after the end of the earlier one
// written with max and min), make a graph over the condenser's interval
// variables. A connected part of that graph in which every two intervals
// are kept apart becomes one disjunctive constraint. The pair nodes it
// covers are left out of the translation; the constraints of the other two
// spellings stay, since they also fix their boolean or are read elsewhere.
#include "scheduling/condenser/precedences/SDisjointCliques.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/TraceContext.h"
#include "core/UnionFind.h"
#include "model/NodeKinds.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternFilters.h"
#include "scheduling/condenser/precedences/SDisjointPairs.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {

namespace disjoint_cliques {

// An interval-valued node never absent whose length is at least 1.
bool presentAndLong(PNode node) {
  if (node.isEmpty() || nodeValueTypeOf(node.type()) != NodeValueType::Interval) return false;
  const auto* domain = dynamic_cast<const IntervalDomain*>(node.domain());
  if (domain == nullptr) return false;
  const IntervalBounds& b = domain->bounds();
  return b.void_.hi == 0 && b.length.lo >= 1;
}

bool neverAbsent(PNode node) {
  if (node.isEmpty() || nodeValueTypeOf(node.type()) != NodeValueType::Interval) return false;
  PMatcherContext context;
  context.root = node;
  return nonVoidIntervalValued.match(node, context);
}

// end(A) <= start(B) in any of the precedence spellings, without a delay:
// (A, B).
std::optional<std::pair<PNode, PNode>> readPrecedence(PNode n) {
  static const PAndPattern pattern =
      makePrecedencePattern(PAndPattern(valueTypeInterval, PSubMatchFilter(1)),
                            PAndPattern(valueTypeInterval, PSubMatchFilter(2)), 3, 4, 5, 6);
  PMatcherContext context;
  context.root = n;
  if (!pattern.match(n, context)) return std::nullopt;
  const std::int64_t delay = precedenceDelay(context.capture(3), context.capture(4), context.capture(5), context.capture(6));
  if (delay != 0) return std::nullopt;
  return std::make_pair(context.capture(1), context.capture(2));
}

// The interval under start(x) or end(x).
PNode attributeOf(PNode n, NodeKind k) {
  if (n.type() != k || n.operandCount() != 1) return PNode();
  return n.operand(0);
}

// max(start(A), start(B)) >= min(end(A), end(B)) (or the same as <=
// read the other way): (A, B).
std::optional<std::pair<PNode, PNode>> readMaxMinApart(PNode n) {
  PNode high;
  PNode low;
  if (n.type() == kind::kGeq && n.operandCount() == 2) {
    high = n.operand(0);
    low = n.operand(1);
  } else if (n.type() == kind::kLeq && n.operandCount() == 2) {
    high = n.operand(1);
    low = n.operand(0);
  } else {
    return std::nullopt;
  }
  if (high.type() != kind::kMax || low.type() != kind::kMin) return std::nullopt;
  if (high.operandCount() != 2 || low.operandCount() != 2) return std::nullopt;
  // The constant part of each is its identity: minus or plus infinity.
  if (high.value() > -9.2e18 || low.value() < 9.2e18) return std::nullopt;
  const PNode a = attributeOf(high.operand(0), kind::kStart);
  const PNode b = attributeOf(high.operand(1), kind::kStart);
  const PNode c = attributeOf(low.operand(0), kind::kEnd);
  const PNode d = attributeOf(low.operand(1), kind::kEnd);
  if (a.isEmpty() || b.isEmpty() || c.isEmpty() || d.isEmpty() || a == b) return std::nullopt;
  if (!((a == c && b == d) || (a == d && b == c))) return std::nullopt;
  return std::make_pair(a, b);
}

// if(order, end(A) <= start(B), end(B) <= start(A)) over a boolean order:
// (A, B).
std::optional<std::pair<PNode, PNode>> readOrderedApart(PNode n) {
  if (n.type() != kind::kIf || n.operandCount() != 3) return std::nullopt;
  const auto x = readPrecedence(n.operand(1));
  const auto y = readPrecedence(n.operand(2));
  if (!x || !y) return std::nullopt;
  if (!(x->first == y->second && x->second == y->first) || x->first == x->second) return std::nullopt;
  return x;
}

// A pair node that keeps its two intervals apart whenever both are present,
// and must hold.
bool plainApart(const CPNodeDisjointPairExpr& pair) {
  if (pair.delayAB != 0 || pair.delayBA != 0 || pair.absentValue != 1) return false;
  if (pair.firstInterval == pair.secondInterval) return false;
  return pair.mustHold();
}

}  // namespace disjoint_cliques

CPNodeDisjointCliqueCt::CPNodeDisjointCliqueCt(const SCondenser& condenser, std::vector<std::uint32_t> vars)
    : intervals(std::move(vars)) {
  for (const std::uint32_t v : intervals) {
    const PNode node = condenser.intervalVars[v].key.node;
    if (!node.isEmpty()) read.push_back(node);
  }
}

bool CPNodeDisjointCliqueCt::build(SchedulingTranslator& translator) {
  std::vector<SIntervalVar*> as;
  for (const std::uint32_t v : intervals) {
    SIntervalVar* a = translator.intervalVarOf(v);
    if (a == nullptr) return false;
    if (!a->isAbsent()) as.push_back(a);
  }
  translator.model().postDisjoint(as, nullptr, nullptr, nullptr);
  return true;
}

std::string CPNodeDisjointCliqueCt::toString(const SCondenser& condenser) const {
  std::string s = "disjoint( ";
  for (const std::uint32_t v : intervals) {
    const PNode node = condenser.intervalVars[v].key.node;
    s += "#" + (node.isEmpty() ? std::string("?") : std::to_string(node.index)) + " ";
  }
  return s + ")";
}

void SCondenser::detectDisjointCliques() {
  using namespace disjoint_cliques;
  if (dag() == nullptr) return;
  // The edges between condenser interval variables, each with the pair
  // node that states it (null for the spellings left to the translation).
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<CPNodeDisjointPairExpr*>> edges;
  const auto addEdge = [&edges](std::uint32_t a, std::uint32_t b, CPNodeDisjointPairExpr* pair) {
    if (a == b) return;
    auto& list = edges[std::minmax(a, b)];
    if (pair != nullptr) list.push_back(pair);
  };
  for (const std::unique_ptr<CPNode>& cp : cpNodes) {
    if (cp->kind() != kindCode(CPNodeKind::DisjointPair)) continue;
    auto* pair = dynamic_cast<CPNodeDisjointPairExpr*>(cp.get());
    if (pair == nullptr || !plainApart(*pair)) continue;
    addEdge(pair->firstInterval, pair->secondInterval, pair);
  }
  PDag& graph = *dag();
  for (const std::uint32_t c : graph.constraints()) {
    const PNode root(&graph, c);
    if (isCondensed(root)) continue;
    std::optional<std::pair<PNode, PNode>> found = readOrderedApart(root);
    if (found) {
      if (!neverAbsent(found->first) || !neverAbsent(found->second)) found.reset();
    } else {
      found = readMaxMinApart(root);
      // A zero-length interval may sit inside the other under max and min.
      if (found && (!presentAndLong(found->first) || !presentAndLong(found->second))) found.reset();
    }
    if (!found) continue;
    addEdge(intervalVarOf(VarKey(found->first)), intervalVarOf(VarKey(found->second)), nullptr);
  }
  if (edges.empty()) return;

  std::map<std::uint32_t, std::size_t> position;
  for (const auto& [key, pairs] : edges) {
    position.emplace(key.first, position.size());
    position.emplace(key.second, position.size());
  }
  UnionFind parts(static_cast<std::uint32_t>(position.size()));
  for (const auto& [key, pairs] : edges) {
    parts.unite(static_cast<std::uint32_t>(position.at(key.first)), static_cast<std::uint32_t>(position.at(key.second)));
  }
  std::map<std::size_t, std::vector<std::uint32_t>> members;
  for (const auto& [var, p] : position) members[parts.find(static_cast<std::uint32_t>(p))].push_back(var);
  std::map<std::size_t, std::size_t> edgeCount;
  for (const auto& [key, pairs] : edges) ++edgeCount[parts.find(static_cast<std::uint32_t>(position.at(key.first)))];

  for (const auto& [root, vars] : members) {
    const std::size_t n = vars.size();
    if (n < 3) continue;
    if (edgeCount[root] != n * (n - 1) / 2) {
      if (verbosity >= 3) {
        if (std::ostream* os = trace(TraceChannel::Scheduling, 0)) {
          // The first two intervals that nothing keeps apart.
          std::pair<std::uint32_t, std::uint32_t> missing{0, 0};
          for (std::size_t i = 0; i < n && missing.first == missing.second; ++i) {
            for (std::size_t j = i + 1; j < n; ++j) {
              if (edges.count(std::minmax(vars[i], vars[j])) != 0) continue;
              missing = {vars[i], vars[j]};
              break;
            }
          }
          const auto name = [this](std::uint32_t v) {
            const PNode node = intervalVars[v].key.node;
            return "#" + (node.isEmpty() ? std::string("?") : std::to_string(node.index));
          };
          *os << "Disjoint pairs over " << n << " intervals cover " << edgeCount[root] << " of their "
              << n * (n - 1) / 2 << " pairs: kept as pairs (nothing keeps " << name(missing.first) << " and "
              << name(missing.second) << " apart)" << std::endl;
        }
      }
      continue;
    }
    cpNodes.push_back(std::make_unique<CPNodeDisjointCliqueCt>(*this, vars));
    const std::set<std::uint32_t> inside(vars.begin(), vars.end());
    for (auto& [key, pairs] : edges) {
      if (inside.count(key.first) == 0) continue;
      for (CPNodeDisjointPairExpr* pair : pairs) pair->grouped = true;
    }
  }
}

}  // namespace vorlan
