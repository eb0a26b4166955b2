// Two-literal relations between presences and memberships: each recognised
// constraint becomes implications of the logical network and one condensed
// node that posts it in the engine. Sums of literals equal to a literal
// only feed the network: each term implies the literal.
#include "scheduling/condenser/precedences/SImplications.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/SchedulingPatternBuilders.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SIntervalViews.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {

namespace implications_detail {

// Reads two-literal relations off the model graph and records them both in the logical network and
// as condensed nodes. The helpers only inspect nodes: relationAt turns a root into a form and two
// literals, and detectImplications reduces the form to two signs and an equivalence flag.
// addImplication then feeds logNet and appends the node to cpNodes, and build later turns both
// atoms into engine booleans and posts the relation. detectPresenceSumImplications writes to
// logNet alone and leaves its roots unmarked.
bool isKind(PNode n, std::initializer_list<NodeKind> kinds) {
  if (n.isEmpty()) return false;
  for (const NodeKind k : kinds) {
    if (n.type() == k) return true;
  }
  return false;
}

bool isIntValued(PNode n) {
  return !n.isEmpty() && (n.subValueType() == subvalue::kBool || n.subValueType() == subvalue::kInt);
}

// A boolean or integer constant node of value v.
bool isConstant(PNode n, std::int64_t v) {
  return !n.isEmpty() && n.type() == kind::kConstant && isIntValued(n) && toInt64Saturated(n.value()) == v;
}

bool isIntConstant(PNode n) { return !n.isEmpty() && n.type() == kind::kConstant && isIntValued(n); }

// The node's bounds as integers, empty as [1, -1].
Int64Interval intRange(PNode n) {
  const Int64Interval r = toIntInterval(n.getBounds());
  return r.isEmpty() ? Int64Interval{1, -1} : r;
}

// The model requires the node: a constraint, or fixed to 1 and never failing.
bool holds(PNode n) {
  if (n.isConstraint()) return true;
  const Int64Interval r = intRange(n);
  // Both ends are tested, so an undecided [0, 1] and the empty [1, -1] are refused. Failing is a
  // separate test because bounds of [1, 1] do not say whether the node has a value.
  return r.lo == 1 && r.hi == 1 && !n.isFailable();
}

bool isEqualityKind(PNode n) { return isKind(n, {kind::kEq, kind::kDoubleEq, kind::kIntervalEq}); }

}  // namespace implications_detail

// Accepts the nodes handled here as 0/1 variables. A membership needs a constant integer value,
// because build reads that value straight from the operand. An empty node gives false, so
// readLiteral can pass on the empty result of negatedOperand untested.
bool SCondenser::isAtom(PNode n) {
  using namespace implications_detail;
  if (n.isEmpty()) return false;
  const NodeKind k = n.type();
  if (k == kind::kPresence) return n.operandCount() == 1 && nodeValueTypeOf(n.operand(0).type()) == NodeValueType::Interval;
  if (k == kind::kContains) {
    return n.operandCount() == 2 && isKind(n.operand(0), {kind::kList, kind::kSet}) && isIntConstant(n.operand(1));
  }
  if (k == kind::kFamilyContains) {
    return n.operandCount() == 2 && n.operand(0).type() == kind::kCollectionFamily && isIntConstant(n.operand(1));
  }
  return false;
}

namespace implications_detail {

// A literal: an atom or its negation.
struct Lit {
  PNode atom;
  bool positive = true;
  PNode negation;  // the node negating the atom, when negative
};

// The node X that `n` negates: not(X), X != 1, X == 0, X < 1, X <= 0 (each
// written either way round) or 1 - X; empty when none.
PNode negatedOperand(PNode n) {
  if (n.isEmpty()) return PNode();
  const NodeKind k = n.type();
  if (k == kind::kNot) return n.operandCount() == 1 ? n.operand(0) : PNode();
  if (k == kind::kScalarSum) {
    // 1 - X is a one-term scalar sum with coefficient -1 and constant 1: X = 1 gives 0 and X = 0
    // gives 1. Another coefficient or constant would not be a negation.
    if (n.subValueType() != subvalue::kInt || n.operandCount() != 1 || n.coefficientCount() != 1) return PNode();
    if (n.coefficient(0) != -1.0 || n.value() != 1.0) return PNode();
    return n.operand(0);
  }
  if (n.operandCount() != 2) return PNode();
  const PNode a = n.operand(0);
  const PNode b = n.operand(1);
  // These comparisons are negations only when X is 0 or 1: X != 1, X < 1 and X <= 0 then all mean
  // X = 0. X is not checked here, so callers must do it: readLiteral through isAtom, relationAt by
  // asking for a kAnd node.
  if (isKind(n, {kind::kNeq, kind::kDoubleNeq})) {
    if (isConstant(b, 1)) return a;
    if (isConstant(a, 1)) return b;
  } else if (isEqualityKind(n)) {
    if (isConstant(b, 0)) return a;
    if (isConstant(a, 0)) return b;
  } else if (isKind(n, {kind::kLt, kind::kDoubleLt})) {
    if (isConstant(b, 1)) return a;
  } else if (isKind(n, {kind::kGt, kind::kDoubleGt})) {
    if (isConstant(a, 1)) return b;
  } else if (isKind(n, {kind::kLeq, kind::kDoubleLeq})) {
    if (isConstant(b, 0)) return a;
  } else if (isKind(n, {kind::kGeq, kind::kDoubleGeq})) {
    if (isConstant(a, 0)) return b;
  }
  return PNode();
}

// Reads one level of negation at most: not(not(P)) gives no literal, because the operand found is
// not an atom.
std::optional<Lit> readLiteral(PNode n) {
  if (SCondenser::isAtom(n)) return Lit{n, true, PNode()};
  const PNode x = negatedOperand(n);
  if (SCondenser::isAtom(x)) return Lit{x, false, n};
  return std::nullopt;
}

// Forms of a two-literal relation, in the order they are tried.
enum class Form { Equivalence, Implication, Clause, ExactlyOne, AtMostOne, AtLeastOne, NotBoth };

// For Implication, first is the premise and second the conclusion, so a reader of >= or of a
// reversed difference must swap the pair. The other forms are symmetric.
struct Relation {
  Form form;
  Lit first;
  Lit second;
};

// The candidates X for which `root` states X == a: X itself fixed to a and
// never failing, else the other side of a required equality with a.
std::vector<PNode> fixedTo(PNode root, std::int64_t a) {
  std::vector<PNode> xs;
  const Int64Interval r = intRange(root);
  // The root can state the fact through its own bounds, with no equality node: P - Q bounded to
  // [0, 0] is itself a candidate. The caller still has to check the candidate's shape.
  if (isIntValued(root) && r.lo == a && r.hi == a && !root.isFailable()) xs.push_back(root);
  if (holds(root) && isEqualityKind(root) && root.operandCount() == 2) {
    if (isConstant(root.operand(1), a)) xs.push_back(root.operand(0));
    if (isConstant(root.operand(0), a)) xs.push_back(root.operand(1));
  }
  return xs;
}

// The candidates X for which `root` states X >= a (atLeast) or X <= a.
std::vector<PNode> boundedBy(PNode root, std::int64_t a, bool atLeast) {
  std::vector<PNode> xs;
  const Int64Interval r = intRange(root);
  // The bound must equal a, while the other end is free: P - Q in [-1, 0] has hi == 0 and so
  // states P <= Q. The emptiness test is needed because an empty range arrives as [1, -1], whose
  // lo would pass for X >= 1.
  if (isIntValued(root) && !r.isEmpty() && (atLeast ? r.lo == a : r.hi == a)) xs.push_back(root);
  if (!holds(root) || root.operandCount() != 2) return xs;
  const PNode p = root.operand(0);
  const PNode q = root.operand(1);
  const bool geq = isKind(root, {kind::kGeq, kind::kDoubleGeq});
  const bool leq = isKind(root, {kind::kLeq, kind::kDoubleLeq});
  const bool gt = isKind(root, {kind::kGt, kind::kDoubleGt});
  const bool lt = isKind(root, {kind::kLt, kind::kDoubleLt});
  // X >= a: X >= a, a <= X; X > a - 1, a - 1 < X. X <= a: the mirror.
  const std::int64_t strict = atLeast ? a - 1 : a + 1;
  // Strict comparisons use the neighbouring integer: for a = 1, X > 0 counts as X >= 1 and X < 2
  // as X <= 1. That is valid only for integer X, which difference and literalSum check on the
  // candidates.
  if (atLeast) {
    if (geq && isConstant(q, a)) xs.push_back(p);
    if (leq && isConstant(p, a)) xs.push_back(q);
    if (gt && isConstant(q, strict)) xs.push_back(p);
    if (lt && isConstant(p, strict)) xs.push_back(q);
  } else {
    if (leq && isConstant(q, a)) xs.push_back(p);
    if (geq && isConstant(p, a)) xs.push_back(q);
    if (lt && isConstant(q, strict)) xs.push_back(p);
    if (gt && isConstant(p, strict)) xs.push_back(q);
  }
  return xs;
}

// c1 * A + c2 * B with no constant: the two literals in operand order.
std::optional<std::pair<Lit, Lit>> difference(PNode x, double c1, double c2) {
  if (x.isEmpty() || x.type() != kind::kScalarSum || x.subValueType() != subvalue::kInt) return std::nullopt;
  // A constant must be refused: P - Q + 1 <= 0 forces P = 0 and Q = 1, which is more than an
  // implication. The same holds in literalSum, where P + Q + 1 == 1 forces both to 0.
  if (x.operandCount() != 2 || x.coefficientCount() != 2 || x.value() != 0.0) return std::nullopt;
  if (x.coefficient(0) != c1 || x.coefficient(1) != c2) return std::nullopt;
  const std::optional<Lit> a = readLiteral(x.operand(0));
  const std::optional<Lit> b = readLiteral(x.operand(1));
  if (!a || !b) return std::nullopt;
  return std::make_pair(*a, *b);
}

// An integer sum of two literals with no constant.
std::optional<std::pair<Lit, Lit>> literalSum(PNode x) {
  if (x.isEmpty() || x.type() != kind::kSum || x.subValueType() != subvalue::kInt) return std::nullopt;
  if (x.operandCount() != 2 || x.value() != 0.0) return std::nullopt;
  const std::optional<Lit> a = readLiteral(x.operand(0));
  const std::optional<Lit> b = readLiteral(x.operand(1));
  if (!a || !b) return std::nullopt;
  return std::make_pair(*a, *b);
}

// Two literal operands of a node of one of the kinds.
std::optional<std::pair<Lit, Lit>> literalPair(PNode n, std::initializer_list<NodeKind> kinds) {
  if (!isKind(n, kinds) || n.operandCount() != 2) return std::nullopt;
  const std::optional<Lit> a = readLiteral(n.operand(0));
  const std::optional<Lit> b = readLiteral(n.operand(1));
  if (!a || !b) return std::nullopt;
  return std::make_pair(*a, *b);
}

// Returns the first form that fits, so stronger readings must come before weaker ones. P - Q
// bounded to [0, 0] would also pass the upper-bound test for P => Q; trying the equivalence first
// keeps both directions. Likewise P + Q fixed to 1 is read as exactly one before the at-most and
// at-least tests see it. Nothing is changed here, so the matcher can run this as a filter and
// again in the action.
std::optional<Relation> relationAt(PNode root) {
  using P = std::optional<std::pair<Lit, Lit>>;
  const auto rel = [](Form f, const std::pair<Lit, Lit>& p, bool swapped = false) {
    return swapped ? Relation{f, p.second, p.first} : Relation{f, p.first, p.second};
  };
  // 1. L1 <=> L2.
  if (holds(root)) {
    if (P p = literalPair(root, {kind::kEq, kind::kDoubleEq, kind::kIntervalEq})) return rel(Form::Equivalence, *p);
  }
  for (const PNode x : fixedTo(root, 0)) {
    if (P p = difference(x, 1.0, -1.0)) return rel(Form::Equivalence, *p);
    if (P p = difference(x, -1.0, 1.0)) return rel(Form::Equivalence, *p);
  }
  // 2. L1 => L2.
  if (holds(root)) {
    if (P p = literalPair(root, {kind::kLeq, kind::kDoubleLeq})) return rel(Form::Implication, *p);
    if (P p = literalPair(root, {kind::kGeq, kind::kDoubleGeq})) return rel(Form::Implication, *p, true);
    // With 1 as the else branch, the node restricts nothing when L1 is 0 and demands L2 when L1 is
    // 1.
    if (root.type() == kind::kIf && root.operandCount() == 3 && isConstant(root.operand(2), 1)) {
      const std::optional<Lit> a = readLiteral(root.operand(0));
      const std::optional<Lit> b = readLiteral(root.operand(1));
      if (a && b) return Relation{Form::Implication, *a, *b};
    }
  }
  for (const PNode x : boundedBy(root, 0, false)) {
    // P - Q <= 0 rules out P = 1 with Q = 0, hence P => Q. Reversing the coefficients turns the
    // direction round, and so does a lower bound in place of an upper one; doing both restores it.
    if (P p = difference(x, 1.0, -1.0)) return rel(Form::Implication, *p);
    if (P p = difference(x, -1.0, 1.0)) return rel(Form::Implication, *p, true);
  }
  for (const PNode x : boundedBy(root, 0, true)) {
    if (P p = difference(x, 1.0, -1.0)) return rel(Form::Implication, *p, true);
    if (P p = difference(x, -1.0, 1.0)) return rel(Form::Implication, *p);
  }
  // 3. L1 or L2.
  if (holds(root)) {
    if (P p = literalPair(root, {kind::kOr})) return rel(Form::Clause, *p);
  }
  // 4 to 6. Sums of two literals.
  for (const PNode x : fixedTo(root, 1)) {
    // Signs stay in the literals: (1 - P) + Q == 1 gives a negative first literal, which
    // detectImplications flips to reach P <=> Q.
    if (P p = literalSum(x)) return rel(Form::ExactlyOne, *p);
  }
  for (const PNode x : boundedBy(root, 1, false)) {
    if (P p = literalSum(x)) return rel(Form::AtMostOne, *p);
  }
  for (const PNode x : boundedBy(root, 1, true)) {
    if (P p = literalSum(x)) return rel(Form::AtLeastOne, *p);
  }
  // 7. Not both.
  for (const PNode x : fixedTo(root, 0)) {
    if (P p = literalPair(x, {kind::kAnd})) return rel(Form::NotBoth, *p);
  }
  if (holds(root)) {
    if (P p = literalPair(negatedOperand(root), {kind::kAnd})) return rel(Form::NotBoth, *p);
  }
  return std::nullopt;
}

// The kinds a relation's root can have.
PTypePattern relationRootKinds() {
  // Must list each root kind that relationAt can read, since a kind left out here is never tried.
  // Sums and kAnd belong here because their own bounds can state a relation with no comparison
  // above them.
  return kindPattern({kind::kEq, kind::kDoubleEq, kind::kIntervalEq, kind::kNeq, kind::kDoubleNeq, kind::kLeq,
                      kind::kDoubleLeq, kind::kGeq, kind::kDoubleGeq, kind::kLt, kind::kDoubleLt, kind::kGt,
                      kind::kDoubleGt, kind::kIf, kind::kOr, kind::kAnd, kind::kNot, kind::kScalarSum, kind::kSum});
}

}  // namespace implications_detail

// The filter keeps just a yes or no from relationAt, so the action reads the relation again. The
// root is marked condensed last, once its node is in cpNodes.
void SCondenser::detectImplications() {
  using namespace implications_detail;
  if (dag_ == nullptr) return;
  PMatcher matcher(*dag_, typeCounts_);
  const PAndPattern rule(relationRootKinds(),
                         PLambdaPatternWithoutMatcher([](const PNode& n) { return relationAt(n).has_value(); }));
  matcher.addRule(rule, [this](const PMatcherContext& context) {
    const std::optional<Relation> r = relationAt(context.root);
    if (!r) return;
    const bool p1 = r->first.positive;
    const bool p2 = r->second.positive;
    bool sign1 = p1;
    bool equivalent = false;
    bool sign2 = p2;
    // The signs start as those of the literals and flip where the form needs it: L1 or L2 is !L1
    // => L2, at most one is L1 => !L2, exactly one is !L1 <=> L2. For not(P) or Q, p1 is false, so
    // sign1 becomes true and the result is P => Q.
    switch (r->form) {
      case Form::Equivalence:
        equivalent = true;
        break;
      case Form::Implication:
        break;
      case Form::Clause:
      case Form::AtLeastOne:
        sign1 = !p1;
        break;
      case Form::ExactlyOne:
        sign1 = !p1;
        equivalent = true;
        break;
      case Form::AtMostOne:
      case Form::NotBoth:
        sign2 = !p2;
        break;
    }
    CPNodeImplicationCt* node = addImplication(sign1, r->first.atom, equivalent, sign2, r->second.atom);
    // A positive equivalence between a family membership and a presence is also indexed by both
    // literals, whichever came first. The table holds a plain pointer, valid as long as cpNodes
    // keeps the node.
    if (equivalent && sign1 && sign2) {
      PNode family = r->first.atom;
      PNode presence = r->second.atom;
      if (family.type() != kind::kFamilyContains) std::swap(family, presence);
      if (family.type() == kind::kFamilyContains && presence.type() == kind::kPresence) {
        const Literal f = SCondenser::literalOf(family);
        const Literal p = SCondenser::literalOf(presence);
        implicationTable[{f.node.index, f.value, p.node.index}] = node;
      }
    }
    markCondensed(context.root);
  });
  matcher.matchAll();
}

// The relation is stored twice from the same arguments, in logNet and in the node's flag bits, so
// a change to one must be made to the other. The raw pointer is taken before the move, which
// leaves the unique_ptr null.
CPNodeImplicationCt* SCondenser::addImplication(bool sign1, PNode atom1, bool equivalent, bool sign2, PNode atom2) {
  logNet.addImplication(sign1, literalOf(atom1), equivalent, sign2, literalOf(atom2));
  std::uint8_t flags = 0;
  if (sign1) flags |= CPNodeImplicationCt::kFirstPositive;
  if (equivalent) flags |= CPNodeImplicationCt::kEquivalence;
  if (sign2) flags |= CPNodeImplicationCt::kSecondPositive;
  auto node = std::make_unique<CPNodeImplicationCt>(flags, this);
  node->firstAtom = atom1;
  node->secondAtom = atom2;
  // A membership of a list or set is read through its collection, whose
  // engine variable answers it.
  for (const PNode atom : {atom1, atom2}) {
    if (atom.isEmpty()) continue;
    node->read.push_back(atom.type() == kind::kContains ? atom.operand(0) : atom);
  }
  CPNodeImplicationCt* raw = node.get();
  cpNodes.push_back(std::move(node));
  return raw;
}

// In A + B + C == 3 * T, A = 1 makes the left side at least 1, which T = 0 cannot match, so A =>
// T. The equality says more than that, as T = 1 also forces the three terms to 1, so no node
// replaces it and the root is not marked condensed.
void SCondenser::detectPresenceSumImplications() {
  using namespace implications_detail;
  if (dag_ == nullptr) return;
  // The term sum and the literal of sum(atoms...) == t or f * t, f >= 1.
  const auto readRoot = [](PNode n) -> std::optional<std::pair<PNode, PNode>> {
    if (!holds(n) || !isEqualityKind(n) || n.operandCount() != 2) return std::nullopt;
    const auto sumOfAtoms = [](PNode a) {
      // A constant could break the argument: in A + B - 1 == T, A = 1 with B = 0 gives T = 0.
      if (a.type() != kind::kSum || a.subValueType() != subvalue::kInt || a.value() != 0.0 || a.operandCount() == 0) {
        return false;
      }
      for (std::uint32_t i = 0; i < a.operandCount(); ++i) {
        if (!SCondenser::isAtom(a.operand(i))) return false;
      }
      return true;
    };
    const auto target = [](PNode b) -> PNode {
      if (SCondenser::isAtom(b)) return b;
      if (b.type() != kind::kProduct || !isIntValued(b) || b.operandCount() != 1) return PNode();
      const double f = b.value();
      // NaN needs its own test, since f < 1.0 is false for it and would let it through.
      if (std::isnan(f) || f <= -9.2233720368547758e18 || f < 1.0) return PNode();
      return SCondenser::isAtom(b.operand(0)) ? b.operand(0) : PNode();
    };
    for (int order = 0; order < 2; ++order) {
      const PNode a = n.operand(order == 0 ? 0 : 1);
      const PNode b = n.operand(order == 0 ? 1 : 0);
      if (!sumOfAtoms(a)) continue;
      const PNode t = target(b);
      if (!t.isEmpty()) return std::make_pair(a, t);
    }
    return std::nullopt;
  };
  PMatcher matcher(*dag_, typeCounts_);
  const PAndPattern rule(kindPattern({kind::kEq, kind::kDoubleEq, kind::kIntervalEq}),
                         PLambdaPatternWithoutMatcher([readRoot](const PNode& n) { return readRoot(n).has_value(); }));
  matcher.addRule(rule, [this, readRoot](const PMatcherContext& context) {
    const auto found = readRoot(context.root);
    if (!found) return;
    const Literal t = literalOf(found->second);
    for (std::uint32_t i = 0; i < found->first.operandCount(); ++i) {
      const Literal s = literalOf(found->first.operand(i));
      logNet.addImplication(true, s, false, true, t);
    }
  });
  matcher.matchAll();
}

// Both booleans are fetched before anything is posted, so a missing one returns false with no
// relation in the engine. literalVar gives the atom's plain value; the signs go to
// postLiteralRelation.
bool CPNodeImplicationCt::build(SchedulingTranslator& translator) {
  SModel& m = translator.model();
  const auto literalVar = [this, &translator, &m](PNode atom) -> SIntegerVar* {
    if (atom.type() != kind::kContains) return dynamic_cast<SIntegerVar*>(translator.integerVarOf(atom));
    const std::int64_t k = toInt64Saturated(atom.operand(1).value());
    // A value outside the 32-bit range is in no collection.
    if (k < 0 || k > INT32_MAX) return m.getIntegerConstant(0);
    const PNode collection = atom.operand(0);
    // A membership copy of an interval that is surely present is present
    // exactly when the collection holds the value: its presence answers.
    if (condenser_ != nullptr) {
      const std::int64_t copy = condenser_->firstIntervalOfElement(collection, static_cast<std::int32_t>(k));
      // The result is read by its sign: 0 settles the membership as constant 0, a positive one
      // indexes intervalVars, and a negative one falls through to the collection's own variable.
      if (copy == 0) return m.getIntegerConstant(0);
      if (copy > 0) {
        const PNode node = condenser_->intervalVars[static_cast<std::size_t>(copy)].key.node;
        SIntervalVar* own = node.isEmpty() || !condenser_->hasIntervalVar(SCondenser::VarKey(node))
                                ? nullptr
                                : translator.intervalVarOf(condenser_->findIntervalVar(SCondenser::VarKey(node)));
        SIntervalVar* element = translator.intervalVarOf(static_cast<std::uint32_t>(copy));
        if (own != nullptr && own->isPresent() && element != nullptr) {
          if (element->isPresent()) return m.getIntegerConstant(1);
          if (element->isAbsent()) return m.getIntegerConstant(0);
          return element->makePresenceVar();
        }
      }
    }
    if (collection.type() == kind::kList) return m.createListContains(translator.listVarOf(collection), static_cast<std::uint32_t>(k));
    return m.createSetContains(translator.setVarOf(collection), static_cast<std::uint32_t>(k));
  };
  SIntegerVar* x = literalVar(firstAtom);
  SIntegerVar* y = literalVar(secondAtom);
  if (x == nullptr || y == nullptr) return false;
  m.postLiteralRelation(equivalence(), firstPositive(), x, secondPositive(), y);
  return true;
}

// Atoms are printed by node index and signs come from the flags, so at most one of #4 and #9 reads
// implies(#4, !#9).
std::string CPNodeImplicationCt::toString(const SCondenser&) const {
  std::string s = equivalence() ? "equivalent(" : "implies(";
  if (!firstPositive()) s += "!";
  s += "#" + std::to_string(firstAtom.index) + ", ";
  if (!secondPositive()) s += "!";
  s += "#" + std::to_string(secondAtom.index) + ")";
  if (skip()) s += " -- ignored";
  return s;
}

}  // namespace vorlan
