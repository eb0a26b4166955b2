// The condenser's logical network: literals over presences and memberships,
// their values known from the domains, and the implications between them
// closed by the 2-SAT network.
#include <cstdint>
#include <memory>
#include <string>

#include "core/NumericHelpers.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDag.h"
#include "scheduling/condenser/SCondenser.h"

namespace vorlan {

namespace condenser_lognet {

// Turns presence, contains and family_contains nodes into literals, reads what their domains
// already settle, and answers implication questions from a 2-SAT network. A literal stores no
// form: formOf derives it from the node's kind at each query. Implications enter through
// addImplication, which registers missing literals itself; solve then closes the network, and
// entails, pairHolds and the two presence questions read it. These queries look at the domains
// before the network, and a false answer may mean merely that nothing was established, not that
// the relation was disproved.
enum class LiteralForm { Invalid, Presence, Contains, FamilyContains };

LiteralForm formOf(const SCondenser::Literal& l) {
  // The null node is ruled out before its type is read. The value plays no part in the choice of
  // form.
  if (l.node.isEmpty()) return LiteralForm::Invalid;
  const NodeKind k = l.node.type();
  if (k == kind::kList || k == kind::kSet) return LiteralForm::Contains;
  if (k == kind::kCollectionFamily) return LiteralForm::FamilyContains;
  if (nodeValueTypeOf(k) == NodeValueType::Interval) return LiteralForm::Presence;
  return LiteralForm::Invalid;
}

// Holds when the void bounds are fixed at v: 0 for an interval surely present, 1 for one surely
// absent. Bounds of [0, 1] match neither, so an undecided interval, like a null node or another
// kind of domain, answers false to both questions.
bool voidIs(PNode node, double v) {
  const auto* d = node.isEmpty() ? nullptr : dynamic_cast<const IntervalDomain*>(node.domain());
  return d != nullptr && d->bounds().void_.lo == v && d->bounds().void_.hi == v;
}

}  // namespace condenser_lognet

using condenser_lognet::LiteralForm;

std::uint64_t SCondenser::hashLiteral(const Literal& l) noexcept {
  std::uint64_t h = hashCombine(0, l.node.index);
  // A value of -1 is left out of the hash, so a presence literal hashes from its node index alone.
  // Equality still compares both fields.
  if (l.value != -1) h = hashCombine(h, static_cast<std::uint64_t>(static_cast<std::int64_t>(l.value)));
  return h;
}

SCondenser::Literal SCondenser::literalOf(PNode node) {
  const NodeKind k = node.type();
  if (k == kind::kPresence && node.operandCount() == 1) {
    const PNode interval = node.operand(0);
    if (nodeValueTypeOf(interval.type()) == NodeValueType::Interval) return Literal(interval, -1);
  } else if ((k == kind::kContains || k == kind::kFamilyContains) && node.operandCount() == 2) {
    const PNode collection = node.operand(0);
    const PNode element = node.operand(1);
    const NodeKind ck = collection.type();
    const bool collectionFits = k == kind::kFamilyContains || ck == kind::kList || ck == kind::kSet;
    // A membership whose element is not a constant has no fixed value to name, so it falls through
    // to the invalid literal.
    if (collectionFits && element.type() == kind::kConstant) {
      const auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(toInt64Saturated(element.value())));
      return Literal(collection, static_cast<std::int32_t>(low));
    }
  }
  return Literal();
}

// Reads the domain of the graph node, not the condenser's variables. False here covers both "known
// false" and "undecided"; literalIsFalse tells them apart.
bool SCondenser::literalIsTrue(const Literal& l) {
  switch (condenser_lognet::formOf(l)) {
    case LiteralForm::Presence:
      return condenser_lognet::voidIs(l.node, 0.0);
    case LiteralForm::Contains: {
      const auto* d = dynamic_cast<const CollectionDomain*>(l.node.domain());
      return d != nullptr && (d->certainlyContainsAll() || d->isIn(l.value));
    }
    case LiteralForm::FamilyContains: {
      const auto* d = dynamic_cast<const CollectionFamilyDomain*>(l.node.domain());
      const double v = l.value;
      return d != nullptr && d->certainlyCoversValues({v, v});
    }
    case LiteralForm::Invalid:
      break;
  }
  return false;
}

bool SCondenser::literalIsFalse(const Literal& l) {
  switch (condenser_lognet::formOf(l)) {
    case LiteralForm::Presence:
      return condenser_lognet::voidIs(l.node, 1.0);
    case LiteralForm::Contains: {
      const auto* d = dynamic_cast<const CollectionDomain*>(l.node.domain());
      if (d == nullptr) return false;
      const DoubleInterval count = d->count();
      // A collection that can hold no element excludes every value, even one its domain does not
      // list as out. The upper bound is read only when the count range is not empty.
      return (!count.isEmpty() && count.hi <= 0) || d->isOut(l.value);
    }
    case LiteralForm::FamilyContains: {
      const auto* d = dynamic_cast<const CollectionFamilyDomain*>(l.node.domain());
      const double v = l.value;
      return d != nullptr && d->certainlyExcludesValues({v, v});
    }
    case LiteralForm::Invalid:
      break;
  }
  return false;
}

std::string SCondenser::literalToString(const Literal& l) {
  const std::string index = l.node.isEmpty() ? std::string() : std::to_string(l.node.index);
  switch (condenser_lognet::formOf(l)) {
    case LiteralForm::Presence:
      return "presence(#" + index + ")";
    case LiteralForm::Contains:
      return "contains(#" + index + "," + std::to_string(l.value) + ")";
    case LiteralForm::FamilyContains:
      return "family_contains(#" + index + "," + std::to_string(l.value) + ")";
    case LiteralForm::Invalid:
      break;
  }
  return "ERROR";
}

// --- The network ---

bool SCondenser::LogNet::Sat2Node::setValue(bool value) {
  // Bits are added and not cleared, so opposite values leave both set: a node at 0x01 that is told
  // false becomes 0x03 and the call returns false. LogNet::contradictory looks for exactly this
  // state.
  flags |= value ? kFixedTrue : kFixedFalse;
  return (flags & (kFixedTrue | kFixedFalse)) != (kFixedTrue | kFixedFalse);
}

bool SCondenser::LogNet::addLiteral(const Literal& l) {
  if (hasLiteral(l)) return false;
  auto node = std::make_unique<Sat2Node>();
  // What the domains already settle seeds the node before it joins the network.
  if (literalIsTrue(l)) node->flags |= Sat2Node::kFixedTrue;
  if (literalIsFalse(l)) node->flags |= Sat2Node::kFixedFalse;
  Sat2Node* raw = node.get();
  // owned_ keeps the node alive, while sat2_ and nodes_ hold the raw pointer. The pointer stays
  // valid when the vector grows, because the node itself is allocated separately.
  owned_.push_back(std::move(node));
  sat2_.addNode(raw);
  // The literal must be in the map before the loop below: addImplication calls addLiteral on this
  // same family literal again, and the early return is what ends that recursion.
  nodes_.emplace(l, raw);
  // A member containing the value makes the family contain it.
  if (condenser_lognet::formOf(l) == LiteralForm::FamilyContains) {
    const PNode family = l.node;
    for (std::uint32_t i = 0; i < family.operandCount(); ++i) {
      // One way only. For a family of L0 and L1 and value 4, each of contains(L0,4) and
      // contains(L1,4) implies family_contains(F,4); the converse would need a clause of three
      // literals, which 2-SAT cannot state.
      addImplication(true, Literal(family.operand(i), l.value), false, true, l);
    }
  }
  return true;
}

void SCondenser::LogNet::addImplication(bool pPositive, const Literal& p, bool bothWays, bool qPositive,
                                        const Literal& q) {
  // Both literals are registered first because nodeOf throws on a missing one.
  addLiteral(p);
  addLiteral(q);
  const Sat2Node* pn = nodeOf(p);
  const Sat2Node* qn = nodeOf(q);
  Sat2::Lit* a = pPositive ? pn->positive : pn->negative;
  Sat2::Lit* b = qPositive ? qn->positive : qn->negative;
  // The same side of the same literal implies itself, so nothing is added. Opposite sides differ
  // and are kept: p implies !p forces p to be false.
  if (a == b) return;
  sat2_.addImplication(a, b);
  if (bothWays) sat2_.addImplication(b, a);
}

bool SCondenser::LogNet::entails(const Literal& p, bool equivalence, const Literal& q) const {
  if (p == q) return true;
  const bool pTrue = literalIsTrue(p);
  const bool pFalse = literalIsFalse(p);
  const bool qTrue = literalIsTrue(q);
  const bool qFalse = literalIsFalse(q);
  if (!equivalence) {
    // A true conclusion or a false premise settles the implication without the network, so
    // literals that were never registered can still get a positive answer.
    if (qTrue || pFalse) return true;
    if (pTrue && qFalse) return false;
  } else {
    if ((pTrue && qTrue) || (pFalse && qFalse)) return true;
    if ((pTrue && qFalse) || (pFalse && qTrue)) return false;
  }
  // Without a node for both literals the network has nothing to say, and the answer is false.
  if (!hasLiteral(p) || !hasLiteral(q)) return false;
  const Sat2::Lit* a = nodeOf(p)->positive;
  const Sat2::Lit* b = nodeOf(q)->positive;
  return equivalence ? sat2_.equivalent(a, b) : sat2_.implies(a, b);
}

bool SCondenser::LogNet::pairHolds(const Literal& p1, const Literal& p2, const Literal& q1,
                                   const Literal& q2) const {
  // Each premise is tried alone, so a conclusion that follows only from both premises jointly is
  // not found. A missing or already true conclusion holds even when both premises are missing.
  const auto holds = [&](const Literal& l) {
    if (l.node.isEmpty() || literalIsTrue(l)) return true;
    if (!p1.node.isEmpty() && entails(p1, false, l)) return true;
    return !p2.node.isEmpty() && entails(p2, false, l);
  };
  return holds(q1) && holds(q2);
}

bool SCondenser::LogNet::solve() {
  // The result is kept in a local because the network is shrunk whether or not the closure
  // succeeded.
  const bool ok = sat2_.solve();
  sat2_.shrinkToFit();
  return ok;
}

std::string SCondenser::LogNet::toString() const {
  std::string s;
  // The map is unordered, so the order of these lines does not follow the order in which literals
  // were added.
  for (const auto& [literal, node] : nodes_) s += node->toString() + " : " + literalToString(literal) + "\n";
  return s + sat2_.toString() + "\n";
}

// --- Presence questions ---

bool SCondenser::elementExcluded(PNode c, std::int32_t a) {
  if (c.type() == kind::kCollectionFamily) {
    // One member that can still hold the value is enough to answer false. A family without members
    // excludes every value.
    for (std::uint32_t i = 0; i < c.operandCount(); ++i) {
      if (!collectionVarOf(c.operand(i)).isExcluded(a)) return false;
    }
    return true;
  }
  return collectionVarOf(c).isExcluded(a);
}

bool SCondenser::containsImpliesPresence(PNode c, std::int32_t a, std::uint32_t r) {
  // Exclusion comes from the condenser's collection variable, which may have lost values the
  // node's own domain still allows. The lookup can create that variable, which is why these
  // questions are not const.
  const bool excluded = elementExcluded(c, a);
  const PNode interval = intervalVars[r].key.node;
  // An interval that cannot be present is implied only by a membership that cannot happen: with
  // value 3 excluded the implication holds vacuously, with 3 still possible it fails.
  if (interval.isEmpty() || condenser_lognet::voidIs(interval, 1.0)) return excluded;
  if (condenser_lognet::voidIs(interval, 0.0)) return true;
  const Literal presence(interval, -1);
  const Literal contains(c, a);
  if (presence == contains) return true;
  if (literalIsTrue(presence) || literalIsFalse(contains)) return true;
  if (literalIsTrue(contains) && literalIsFalse(presence)) return false;
  if (!logNet.hasLiteral(presence) || !logNet.hasLiteral(contains)) return false;
  // Only the direction from membership to presence is asked; a presence without the membership
  // does not matter here.
  return logNet.sat2().implies(logNet.nodeOf(contains)->positive, logNet.nodeOf(presence)->positive);
}

bool SCondenser::presenceEquivalentToContains(PNode c, std::int32_t a, std::uint32_t r) {
  const bool excluded = elementExcluded(c, a);
  const PNode interval = intervalVars[r].key.node;
  const bool absent = interval.isEmpty() || condenser_lognet::voidIs(interval, 1.0);
  // Once one side is impossible, equivalence needs the other to be impossible too. An absent
  // interval with an excluded value gives true; an undecided interval with an excluded value gives
  // false.
  if (absent || excluded) return absent && excluded;
  const Literal presence(interval, -1);
  const Literal contains(c, a);
  if (presence == contains) return true;
  const bool pTrue = literalIsTrue(presence);
  const bool pFalse = literalIsFalse(presence);
  const bool cTrue = literalIsTrue(contains);
  const bool cFalse = literalIsFalse(contains);
  // Two facts fixed to the same value are equivalent whatever the network holds, and two fixed to
  // opposite values are not. The network decides only when at least one side is open.
  if ((pTrue && cTrue) || (pFalse && cFalse)) return true;
  if ((pTrue && cFalse) || (pFalse && cTrue)) return false;
  if (!logNet.hasLiteral(presence) || !logNet.hasLiteral(contains)) return false;
  return logNet.sat2().equivalent(logNet.nodeOf(contains)->positive, logNet.nodeOf(presence)->positive);
}

}  // namespace vorlan
