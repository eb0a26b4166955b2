// Access to the extremum record of a min, max, scalar_min or scalar_max
// handler, whatever its subset representation, and the predicates its
// subsets must follow, recomputed from the kernel model and a context's
// values alone.
#pragma once

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/scalar/DoubleOperand.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/Node.h"
#include "localsearch/kernel/scalar/SignedZero.h"
#include "localsearch/kernel/collections/Subset.h"
#include "localsearch/nary/NodeScalarMinMaxTemplate.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_extremum {

inline bool isMinimum(NodeKind k) { return k == kind::kMin || k == kind::kScalarMin; }
inline bool isExtremumKind(NodeKind k) {
  return k == kind::kMin || k == kind::kMax || k == kind::kScalarMin || k == kind::kScalarMax;
}

// Calls f(record) with the ExtremumSupport record of the handler of `node`,
// a min, max, scalar_min or scalar_max node.
template <class Handler, class F>
void withRecord(Handler& handler, const KernelDag& kernel, NodeIndex node, F&& f) {
  withSubsetFor(kernel.nbChildren(node), [&](auto representation) {
    using S = typename decltype(representation)::type;
    constexpr SupportDirection kDown = SupportDirection::decrease;
    constexpr SupportDirection kUp = SupportDirection::increase;
    using One = OneCoefficientSelector;
    using Coefficient = CoefficientSelector;
    switch (kernel.kind[node]) {
      case kind::kMin:
        f(dynamic_cast<NodeScalarExtremumTemplate<kDown, S, ConstantSelector, One, double>&>(handler).extremum());
        break;
      case kind::kMax:
        f(dynamic_cast<NodeScalarExtremumTemplate<kUp, S, ConstantSelector, One, double>&>(handler).extremum());
        break;
      case kind::kScalarMin:
        f(dynamic_cast<NodeScalarExtremumTemplate<kDown, S, CoefficientConstantSelector, Coefficient, double>&>(
              handler)
              .extremum());
        break;
      default:
        f(dynamic_cast<NodeScalarExtremumTemplate<kUp, S, CoefficientConstantSelector, Coefficient, double>&>(
              handler)
              .extremum());
        break;
    }
  });
}

// The members of a subset in its own order.
template <class S>
std::vector<std::uint32_t> membersOf(const S& subset, std::uint32_t n) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t k = 0; k < subset.count(); ++k) out.push_back(subset.at(k, n));
  return out;
}

// Membership of every position 0 .. n-1.
template <class S>
std::vector<bool> membershipOf(const S& subset, std::uint32_t n) {
  std::vector<bool> out(n);
  for (std::uint32_t p = 0; p < n; ++p) out[p] = subset.contains(p);
  return out;
}

// The term of position p from a child value: its coefficient times the
// value for the weighted kinds, the value read as a double operand in a
// double-valued node.
inline double termOf(const KernelDag& k, NodeIndex node, std::uint32_t p, double x) {
  if (isDoubleValued(k, node)) x = asDoubleOperand(k, k.child(node, p), x);
  if (k.kind[node] == kind::kMin || k.kind[node] == kind::kMax) return x;
  const auto row = k.coefficientsOf(node);
  return (row.empty() ? 1.0 : row[p]) * x;
}

// The committed supports: positions whose committed term is the node's
// committed value (zeros of the same sign).
inline std::vector<bool> expectedSupports(const Dag& dag, NodeIndex node) {
  const KernelDag& k = dag.kernel();
  std::vector<bool> out(k.nbChildren(node));
  for (std::uint32_t p = 0; p < out.size(); ++p) {
    out[p] = sameValue(termOf(k, node, p, dag.value(k.child(node, p))), dag.value(node));
  }
  return out;
}

// The improve candidates of a committed value v: v inside the node's own
// bound on the improving side and strictly short of the best term the
// child's bounds allow.
inline std::vector<bool> expectedImprovers(const Dag& dag, NodeIndex node) {
  const KernelDag& k = dag.kernel();
  const double v = dag.value(node);
  const bool down = isMinimum(k.kind[node]);
  const bool weighted = k.kind[node] == kind::kScalarMin || k.kind[node] == kind::kScalarMax;
  std::vector<bool> out(k.nbChildren(node));
  for (std::uint32_t p = 0; p < out.size(); ++p) {
    const NodeIndex x = k.child(node, p);
    const double c = weighted && !k.coefficientsOf(node).empty() ? k.coefficientsOf(node)[p] : 1.0;
    double best;
    if (!weighted) {
      best = down ? k.minBound[x] : k.maxBound[x];
    } else if (down) {
      best = c > 0 ? c * k.minBound[x] : c * k.maxBound[x];
    } else {
      best = c > 0 ? c * k.maxBound[x] : c * k.minBound[x];
    }
    if (std::isnan(v) || std::isnan(best)) continue;
    out[p] = down ? (v > k.minBound[node] && v > best) : (v < k.maxBound[node] && v < best);
  }
  return out;
}

// Empty when the record's subsets hold exactly the expected positions and
// its counts agree with them; else what differs.
template <class Handler>
std::string recordDifference(Handler& handler, const Dag& dag, NodeIndex node) {
  const KernelDag& k = dag.kernel();
  const std::uint32_t n = k.nbChildren(node);
  const std::vector<bool> supports = expectedSupports(dag, node);
  const std::vector<bool> improvers = expectedImprovers(dag, node);
  std::string out;
  withRecord(handler, k, node, [&](const auto& record) {
    for (const bool isSupports : {true, false}) {
      const auto& subset = isSupports ? record.supports : record.improveCandidates;
      const std::vector<bool>& expected = isSupports ? supports : improvers;
      const char* name = isSupports ? "supports" : "improveCandidates";
      std::uint32_t count = 0;
      for (std::uint32_t p = 0; p < n; ++p) {
        count += expected[p] ? 1 : 0;
        if (subset.contains(p) != expected[p]) {
          out = std::string(name) + " position " + std::to_string(p) + (expected[p] ? " missing" : " extra");
          return;
        }
      }
      if (subset.count() != count) {
        out = std::string(name) + " count " + std::to_string(subset.count());
        return;
      }
      std::vector<bool> listed(n, false);
      for (std::uint32_t q = 0; q < count; ++q) {
        const std::uint32_t p = subset.at(q, n);
        if (p >= n || listed[p] || !expected[p]) {
          out = std::string(name) + " member " + std::to_string(q) + " is " + std::to_string(p);
          return;
        }
        listed[p] = true;
      }
    }
  });
  return out;
}

}  // namespace vorlan::testing_extremum
