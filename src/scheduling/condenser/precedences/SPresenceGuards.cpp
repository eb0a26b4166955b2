// Constraints over optional intervals' attributes, under a presence, under
// another condition or under none: the reading of their forms, the two
// passes and the two condensed nodes (see SPresenceGuards.h).
#include "scheduling/condenser/precedences/SPresenceGuards.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "core/TraceContext.h"
#include "model/NodeKinds.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDag.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {

namespace presence_guards {

bool isIntValued(PNode n) {
  return !n.isEmpty() && (n.subValueType() == subvalue::kBool || n.subValueType() == subvalue::kInt);
}

// A boolean or integer constant other than 0: the value of a branch that
// always holds.
bool isHoldingConstant(PNode n) {
  if (n.isEmpty() || n.type() != kind::kConstant || !isIntValued(n)) return false;
  const std::int64_t v = n.getIntValue();
  return v != 0 && v != kIntUndefined;
}

// The interval decision whose start, end or length `n` reads; null for any
// other node.
PNode attributeInterval(PNode n) {
  if (n.isEmpty() || n.operandCount() != 1) return PNode();
  const NodeKind k = n.type();
  if (k != kind::kStart && k != kind::kEnd && k != kind::kLength) return PNode();
  const PNode interval = n.operand(0);
  return interval.type() == kind::kInterval ? interval : PNode();
}

// Whether the interval decision may be absent (its presence is open, or it
// is absent already).
bool mayBeAbsent(PNode interval) {
  const auto* domain = dynamic_cast<const IntervalDomain*>(interval.domain());
  return domain == nullptr || domain->bounds().void_.hi > 0.0;
}

bool mayBePresent(PNode interval) {
  const auto* domain = dynamic_cast<const IntervalDomain*>(interval.domain());
  return domain == nullptr || domain->bounds().void_.lo < 1.0;
}

// The operators whose value is undefined as soon as one operand is: the
// comparisons, the connectives, sums, products, minima, maxima and the
// absolute value.
bool isStrictKind(NodeKind k) {
  switch (k) {
    case kind::kDoubleEq:
    case kind::kDoubleNeq:
    case kind::kDoubleLeq:
    case kind::kDoubleGeq:
    case kind::kDoubleLt:
    case kind::kDoubleGt:
    case kind::kAnd:
    case kind::kOr:
    case kind::kNot:
    case kind::kXor:
    case kind::kEq:
    case kind::kNeq:
    case kind::kLeq:
    case kind::kGeq:
    case kind::kLt:
    case kind::kGt:
    case kind::kSum:
    case kind::kScalarSum:
    case kind::kProduct:
    case kind::kMin:
    case kind::kMax:
    case kind::kAbs:
      return true;
    default:
      return false;
  }
}

bool isComparisonKind(NodeKind k) {
  return k == kind::kEq || k == kind::kNeq || k == kind::kLeq || k == kind::kGeq || k == kind::kLt || k == kind::kGt;
}

bool isDoubleComparisonKind(NodeKind k) {
  return k == kind::kDoubleEq || k == kind::kDoubleNeq || k == kind::kDoubleLeq || k == kind::kDoubleGeq ||
         k == kind::kDoubleLt || k == kind::kDoubleGt;
}

// contains(range(a, b), x): x within [a, b), undefined when a, b or x is.
// (contains(T, t) over an interval is 0 when T is absent: not this form.)
bool isRangeContains(PNode n) {
  return n.type() == kind::kContains && n.operandCount() == 2 && n.operand(0).type() == kind::kRange &&
         n.operand(0).operandCount() == 2;
}

// The operands through which `n` is undefined as soon as one of them is:
// every operand of a strict operator, the ends of the range and the value
// of contains(range(a, b), x), the condition of an iif, none for an
// attribute or any other node.
std::vector<PNode> strictOperands(PNode n) {
  std::vector<PNode> out;
  if (!isIntValued(n) || !attributeInterval(n).isEmpty()) return out;
  if (n.type() == kind::kIf) {
    if (n.operandCount() == 3) out.push_back(n.operand(0));
    return out;
  }
  if (isRangeContains(n)) return {n.operand(0).operand(0), n.operand(0).operand(1), n.operand(1)};
  if (!isStrictKind(n.type())) return out;
  for (std::uint32_t i = 0; i < n.operandCount(); ++i) out.push_back(n.operand(i));
  return out;
}

// The interval decisions that `n` reads through strict operators only: the
// value of `n` is undefined whenever one of them is absent. Walked with an
// explicit stack, so that deep expressions do not exhaust the call stack.
std::vector<PNode> strictReads(PNode n) {
  std::vector<PNode> out;
  std::unordered_set<std::uint32_t> seen;
  std::vector<PNode> stack{n};
  while (!stack.empty()) {
    const PNode x = stack.back();
    stack.pop_back();
    if (x.isEmpty() || !seen.insert(x.index).second) continue;
    if (const PNode interval = attributeInterval(x); !interval.isEmpty()) {
      if (std::find(out.begin(), out.end(), interval) == out.end()) out.push_back(interval);
      continue;
    }
    for (const PNode operand : strictOperands(x)) stack.push_back(operand);
  }
  return out;
}

// Whether a node reads, through strict operators, an attribute of an
// interval that may be absent: the plain translation, which takes only
// values the model always defines, cannot read it. Answers are kept per
// node.
class Undefinable {
 public:
  // With `anyInterval`, an attribute of any interval decision counts, absent
  // or present: whether the node reads interval attributes at all.
  explicit Undefinable(bool anyInterval = false) : anyInterval_(anyInterval) {}

  bool operator()(PNode root) {
    if (const auto it = known_.find(root.index); it != known_.end()) return it->second;
    // Post-order over the strict operands: a node is answered once all of
    // its operands are.
    std::vector<std::pair<PNode, bool>> stack{{root, false}};
    while (!stack.empty()) {
      const auto [n, expanded] = stack.back();
      stack.pop_back();
      if (known_.count(n.index) != 0) continue;
      if (const PNode interval = attributeInterval(n); !interval.isEmpty()) {
        known_[n.index] = anyInterval_ || mayBeAbsent(interval);
        continue;
      }
      const std::vector<PNode> operands = strictOperands(n);
      if (!expanded && !operands.empty()) {
        stack.emplace_back(n, true);
        for (const PNode operand : operands) {
          if (known_.count(operand.index) == 0) stack.emplace_back(operand, false);
        }
        continue;
      }
      bool any = false;
      for (const PNode operand : operands) any = any || known_[operand.index];
      known_[n.index] = any;
    }
    return known_[root.index];
  }

 private:
  bool anyInterval_;
  std::unordered_map<std::uint32_t, bool> known_;
};

// A constraint root read as a condition and a body: iif(c, B, k) holds B
// when c does, iif(c, k, B) when c does not (k a constant other than 0);
// any other root is its own body, without a condition.
struct Form {
  PNode condition;
  bool positive = true;
  PNode body;
};

Form formOf(PNode root) {
  Form f;
  f.body = root;
  if (root.type() != kind::kIf || root.operandCount() != 3) return f;
  const PNode c = root.operand(0);
  const PNode a = root.operand(1);
  const PNode b = root.operand(2);
  if (isHoldingConstant(b) && !isHoldingConstant(a)) {
    f.condition = c;
    f.body = a;
  } else if (isHoldingConstant(a) && !isHoldingConstant(b)) {
    f.condition = c;
    f.positive = false;
    f.body = b;
  } else {
    return f;
  }
  while (f.condition.type() == kind::kNot && f.condition.operandCount() == 1) {
    f.condition = f.condition.operand(0);
    f.positive = !f.positive;
  }
  return f;
}

// The body of a constraint held at every value of a range that holds one
// value at least, and(range(a, b), t => body) and the capacity presolve
// makes of it: undefined at every value when an interval the body reads
// through strict operators is absent. Null for any other root.
PNode everyValueBody(PNode root) {
  const NodeKind k = root.type();
  if ((k != kind::kFunAnd && k != kind::kFunCumulative) || root.operandCount() < 2) return PNode();
  const PNode range = root.operand(0);
  const PNode function = root.operand(1);
  if (range.type() != kind::kRange || function.type() != kind::kFunction || function.operandCount() < 2) {
    return PNode();
  }
  const auto* domain = dynamic_cast<const IntervalDomain*>(range.domain());
  if (domain == nullptr || domain->bounds().void_.hi != 0.0 || !(domain->bounds().length.lo >= 1.0)) return PNode();
  return function.operand(function.operandCount() - 1);
}

// The interval decision of presence(T), null otherwise.
PNode presenceInterval(PNode n) {
  if (n.isEmpty() || n.type() != kind::kPresence || n.operandCount() != 1) return PNode();
  const PNode interval = n.operand(0);
  return interval.type() == kind::kInterval ? interval : PNode();
}

// The intervals of a condition that is a presence or an and of presences,
// empty for any other condition.
std::vector<PNode> presenceConjunction(PNode condition) {
  if (const PNode interval = presenceInterval(condition); !interval.isEmpty()) return {interval};
  if (condition.type() != kind::kAnd || condition.operandCount() == 0) return {};
  std::vector<PNode> out;
  for (std::uint32_t i = 0; i < condition.operandCount(); ++i) {
    const PNode interval = presenceInterval(condition.operand(i));
    if (interval.isEmpty()) return {};
    if (std::find(out.begin(), out.end(), interval) == out.end()) out.push_back(interval);
  }
  return out;
}

// The most nodes of a body the engine form reads: the constraints it is
// made for are a few comparisons.
constexpr std::size_t kMaxBodyNodes = 1024;

// The first sub-expression of `body` the engine form does not read (an
// operator other than the strict ones over a value that may be undefined),
// null when it reads all of it; the nodes that are always defined are
// translated as they are and go to `leaves`, once each. A body of more
// than kMaxBodyNodes nodes stops at the node found past that count.
PNode stopOf(PNode body, Undefinable& undefinable, std::vector<PNode>& leaves) {
  std::unordered_set<std::uint32_t> seen;
  std::vector<PNode> stack{body};
  while (!stack.empty()) {
    const PNode n = stack.back();
    stack.pop_back();
    if (!seen.insert(n.index).second) continue;
    if (seen.size() > kMaxBodyNodes || !isIntValued(n)) return n;
    if (!attributeInterval(n).isEmpty()) continue;
    if (!undefinable(n) && !n.isFailable()) {
      leaves.push_back(n);
      continue;
    }
    const NodeKind k = n.type();
    if (isRangeContains(n)) {
      for (const PNode operand : strictOperands(n)) stack.push_back(operand);
      continue;
    }
    if (!isStrictKind(k) || isDoubleComparisonKind(k) || (k == kind::kNot && n.operandCount() != 1) ||
        (isComparisonKind(k) && n.operandCount() != 2) || (k == kind::kAbs && n.operandCount() != 1)) {
      return n;
    }
    for (std::uint32_t i = n.operandCount(); i-- > 0;) stack.push_back(n.operand(i));
  }
  return PNode();
}

// Whether a failable node reads an attribute of an interval that may be
// absent below any of its operators (within kMaxBodyNodes nodes): a form
// over optional intervals, whose sub-expression that the engine form does
// not read the detection log names.
bool readsOptionalBelow(PNode body) {
  if (!body.isFailable()) return false;
  std::unordered_set<std::uint32_t> seen;
  std::vector<PNode> stack{body};
  while (!stack.empty() && seen.size() <= kMaxBodyNodes) {
    const PNode n = stack.back();
    stack.pop_back();
    if (!seen.insert(n.index).second) continue;
    if (const PNode interval = attributeInterval(n); !interval.isEmpty()) {
      if (mayBeAbsent(interval)) return true;
      continue;
    }
    if (n.type() == kind::kFunction || n.type() == kind::kFunArg) continue;
    for (std::uint32_t i = 0; i < n.operandCount(); ++i) stack.push_back(n.operand(i));
  }
  return false;
}

// The conjuncts of an and that must hold, each and split in turn.
std::vector<PNode> conjunctsOf(PNode body, Undefinable& undefinable) {
  std::vector<PNode> out;
  std::vector<PNode> stack{body};
  while (!stack.empty()) {
    const PNode n = stack.back();
    stack.pop_back();
    if (n.type() == kind::kAnd && undefinable(n)) {
      for (std::uint32_t i = n.operandCount(); i-- > 0;) stack.push_back(n.operand(i));
      continue;
    }
    out.push_back(n);
  }
  return out;
}

std::string nodeName(PNode n) { return "#" + std::to_string(n.index); }

SIntegerVar* asIntegerVar(SObject* object) {
  if (object == nullptr || object->category() != SCategory::Variable) return nullptr;
  auto* var = static_cast<SVar*>(object);
  return var->type() == SVarType::Integer ? static_cast<SIntegerVar*>(var) : nullptr;
}

// The 0/1 value of an interval's presence: a constant once decided.
SIntegerVar* presenceOf(SModel& m, SIntervalVar* a) {
  if (a->isPresent()) return m.getIntegerConstant(1);
  if (a->isAbsent()) return m.getIntegerConstant(0);
  return a->makePresenceVar();
}

// The engine values of a body's nodes, built once each, operands first: a
// leaf is the translated node (which must be present, as the model always
// defines it), an attribute the interval's optional view, any other node
// the engine operator over its operands' values, absent when one of them
// is. Throws SError when a node has no engine value.
class BodyBuilder {
 public:
  BodyBuilder(SchedulingTranslator& translator, const SCondenser& condenser)
      : t_(translator), m_(translator.model()), condenser_(condenser), undefinable_() {}

  SIntegerVar* value(PNode root) {
    std::vector<std::pair<PNode, bool>> stack{{root, false}};
    while (!stack.empty()) {
      const auto [n, expanded] = stack.back();
      stack.pop_back();
      if (values_.count(n.index) != 0) continue;
      if (!expanded && isInner(n)) {
        stack.emplace_back(n, true);
        const std::vector<PNode> operands = builtOperands(n);
        for (std::size_t i = operands.size(); i-- > 0;) {
          if (values_.count(operands[i].index) == 0) stack.emplace_back(operands[i], false);
        }
        continue;
      }
      SIntegerVar* v = build(n);
      if (v == nullptr) throw SError("no engine value for an operand of a constraint over optional intervals");
      values_.emplace(n.index, v);
    }
    return values_.at(root.index);
  }

  bool undefinable(PNode n) { return undefinable_(n); }
  Undefinable& undefinableReads() { return undefinable_; }

  SIntervalVar* interval(PNode node) {
    return t_.intervalVarOf(condenser_.findIntervalVar(SCondenser::VarKey(node)));
  }

 private:
  SIntegerVar* build(PNode n) {
    if (const PNode node = attributeInterval(n); !node.isEmpty()) {
      SIntervalVar* a = interval(node);
      if (a == nullptr) return nullptr;
      switch (n.type()) {
        case kind::kStart: return m_.createIntervalStart(a);
        case kind::kEnd: return m_.createIntervalEnd(a);
        default: return m_.createIntervalLength(a);
      }
    }
    if (!isInner(n)) {
      SIntegerVar* leaf = t_.hasNodeObject(n) ? asIntegerVar(t_.integerVarOf(n)) : nullptr;
      return leaf != nullptr && leaf->isPresent() ? leaf : nullptr;
    }
    std::vector<SIntegerVar*> xs;
    for (const PNode operand : builtOperands(n)) xs.push_back(values_.at(operand.index));
    // a <= x && x < b.
    if (isRangeContains(n)) return m_.createAnd(m_.createLessOrEqual(xs[0], xs[2]), m_.createLess(xs[2], xs[1]));
    const NodeKind k = n.type();
    switch (k) {
      case kind::kNot: return m_.createNot(xs[0]);
      case kind::kAnd:
      case kind::kOr:
      case kind::kXor: {
        if (xs.empty()) return m_.getIntegerConstant(k == kind::kAnd ? 1 : 0);
        SIntegerVar* r = xs[0];
        for (std::size_t i = 1; i < xs.size(); ++i) {
          r = k == kind::kAnd ? m_.createAnd(r, xs[i]) : k == kind::kOr ? m_.createOr(r, xs[i]) : m_.createXor(r, xs[i]);
        }
        return r;
      }
      case kind::kEq: return m_.createEqual(xs[0], xs[1]);
      case kind::kNeq: return m_.createNot(m_.createEqual(xs[0], xs[1]));
      case kind::kLeq: return m_.createLessOrEqual(xs[0], xs[1]);
      case kind::kGeq: return m_.createLessOrEqual(xs[1], xs[0]);
      case kind::kLt: return m_.createLess(xs[0], xs[1]);
      case kind::kGt: return m_.createLess(xs[1], xs[0]);
      case kind::kAbs: return xs.size() == 1 ? m_.createAbs(xs[0]) : nullptr;
      case kind::kSum:
      case kind::kScalarSum:
        return sum(n, xs);
      case kind::kProduct:
      case kind::kMin:
      case kind::kMax:
        return fold(n, xs);
      default:
        return nullptr;
    }
  }

  // The operands (scaled by their coefficients) added up, then the
  // constant part.
  SIntegerVar* sum(PNode n, std::vector<SIntegerVar*>& xs) {
    const std::int64_t c = n.getIntValue();
    if (c == kIntUndefined) return nullptr;
    if (n.type() == kind::kScalarSum) {
      for (std::uint32_t i = 0; i < xs.size(); ++i) {
        const std::int64_t a = i < n.coefficientCount() ? n.getIntCoefficient(i) : 1;
        if (a == kIntUndefined) return nullptr;
        if (a != 1) xs[i] = m_.createTimesConstant(xs[i], a);
      }
    }
    if (xs.empty()) return m_.getIntegerConstant(c);
    SIntegerVar* r = xs[0];
    for (std::size_t i = 1; i < xs.size(); ++i) r = m_.createPlus(r, xs[i]);
    return c == 0 ? r : m_.createPlusConstant(r, c);
  }

  // Products, minima and maxima two operands at a time, then the constant
  // part unless it is the operation's neutral value.
  SIntegerVar* fold(PNode n, const std::vector<SIntegerVar*>& xs) {
    const std::int64_t c = n.getIntValue();
    if (c == kIntUndefined) return nullptr;
    const NodeKind k = n.type();
    if (xs.empty()) return m_.getIntegerConstant(c);
    SIntegerVar* r = xs[0];
    for (std::size_t i = 1; i < xs.size(); ++i) {
      r = k == kind::kProduct ? m_.createTimes(r, xs[i]) : k == kind::kMin ? m_.createMin(r, xs[i]) : m_.createMax(r, xs[i]);
    }
    if (k == kind::kProduct) return c == 1 ? r : m_.createTimesConstant(r, c);
    if (k == kind::kMin) return c == kIntPlusInfinity ? r : m_.createMinConstant(r, c);
    return c == kIntMinusInfinity ? r : m_.createMaxConstant(r, c);
  }

  // An operator over values that may be undefined, built from its operands
  // (what stopOf reads through).
  bool isInner(PNode n) { return attributeInterval(n).isEmpty() && (undefinable_(n) || n.isFailable()); }
  // The nodes an inner node is built from: the range's ends and the value
  // of contains(range(a, b), x), the operands of any other.
  static std::vector<PNode> builtOperands(PNode n) {
    if (isRangeContains(n)) return strictOperands(n);
    std::vector<PNode> out;
    for (std::uint32_t i = 0; i < n.operandCount(); ++i) out.push_back(n.operand(i));
    return out;
  }

  SchedulingTranslator& t_;
  SModel& m_;
  const SCondenser& condenser_;
  Undefinable undefinable_;
  std::unordered_map<std::uint32_t, SIntegerVar*> values_;
};

// Posts a piece that must hold where the intervals it reads are present:
// a comparison as the relation, anything else as its value at 1.
void postWherePresent(SModel& m, BodyBuilder& values, PNode piece) {
  const NodeKind k = piece.type();
  if (isComparisonKind(k) && k != kind::kNeq && values.undefinable(piece)) {
    SIntegerVar* a = values.value(piece.operand(0));
    SIntegerVar* b = values.value(piece.operand(1));
    switch (k) {
      case kind::kEq: m.postEqual(a, b); return;
      case kind::kLeq: m.postLessOrEqual(a, b); return;
      case kind::kGeq: m.postLessOrEqual(b, a); return;
      case kind::kLt: m.postLessOrEqual(a, m.createPlusConstant(b, -1)); return;
      default: m.postLessOrEqual(b, m.createPlusConstant(a, -1)); return;
    }
  }
  values.value(piece)->setMin(1);
}

std::string intervalList(const SCondenser& condenser, const std::vector<std::uint32_t>& vars) {
  std::string s;
  for (const std::uint32_t v : vars) {
    const PNode node = v < condenser.intervalVars.size() ? condenser.intervalVars[v].key.node : PNode();
    s += " " + (node.isEmpty() ? std::string("?") : nodeName(node));
  }
  return s;
}

}  // namespace presence_guards

// --- The nodes ---

CPNodePresenceRequirementCt::CPNodePresenceRequirementCt(const SCondenser& condenser, std::int64_t guard,
                                                         std::vector<std::uint32_t> required)
    : guardInterval(guard), requiredIntervals(std::move(required)) {
  if (guard >= 0) requiredIntervals.erase(std::remove(requiredIntervals.begin(), requiredIntervals.end(), guard),
                                          requiredIntervals.end());
  std::vector<std::uint32_t> all = requiredIntervals;
  if (guard >= 0) all.push_back(static_cast<std::uint32_t>(guard));
  for (const std::uint32_t v : all) {
    const PNode node = condenser.intervalVars[v].key.node;
    if (!node.isEmpty()) read.push_back(node);
  }
}

bool CPNodePresenceRequirementCt::build(SchedulingTranslator& translator) {
  SModel& m = translator.model();
  SIntervalVar* guard = guardInterval >= 0 ? translator.intervalVarOf(static_cast<std::uint32_t>(guardInterval)) : nullptr;
  if (guardInterval >= 0 && guard == nullptr) return false;
  for (const std::uint32_t v : requiredIntervals) {
    SIntervalVar* a = translator.intervalVarOf(v);
    if (a == nullptr) return false;
    if (guard == nullptr) {
      a->setPresent();
    } else {
      // An implication of the logical network.
      m.postLessOrEqual(presence_guards::presenceOf(m, guard), presence_guards::presenceOf(m, a));
    }
  }
  return true;
}

std::string CPNodePresenceRequirementCt::toString(const SCondenser& condenser) const {
  std::string s = "requires(";
  if (guardInterval >= 0) {
    s += presence_guards::intervalList(condenser, {static_cast<std::uint32_t>(guardInterval)}).substr(1) + " ->";
  }
  return s + presence_guards::intervalList(condenser, requiredIntervals) + ")";
}

CPNodeGuardedConstraintCt::CPNodeGuardedConstraintCt(const SCondenser& condenser, PNode r, PresenceGuard g, PNode b,
                                                     std::vector<PNode> leaves)
    : root(r), guard(std::move(g)), body(b), condenser_(&condenser) {
  read = std::move(leaves);
  if (guard.kind == PresenceGuard::Kind::Literal) read.push_back(guard.condition);
}

bool CPNodeGuardedConstraintCt::build(SchedulingTranslator& translator) {
  using namespace presence_guards;
  SModel& m = translator.model();
  BodyBuilder values(translator, *condenser_);
  try {
    // The condition's value, and the intervals whose presence it states.
    SIntegerVar* holds = nullptr;
    std::vector<SIntervalVar*> stated;
    if (guard.kind == PresenceGuard::Kind::Presences) {
      for (const std::uint32_t v : guard.intervals) {
        SIntervalVar* a = translator.intervalVarOf(v);
        if (a == nullptr) return false;
        stated.push_back(a);
        SIntegerVar* p = presenceOf(m, a);
        holds = holds == nullptr ? p : m.createAnd(holds, p);
      }
    } else if (guard.kind == PresenceGuard::Kind::Literal) {
      holds = asIntegerVar(translator.integerVarOf(guard.condition));
      if (holds == nullptr || !holds->isPresent() || holds->getMin() < 0 || holds->getMax() > 1) return false;
      if (!guard.positive) holds = m.createNot(holds);
    }
    // Every interval the body reads is present where the condition holds.
    for (const PNode node : strictReads(body)) {
      SIntervalVar* a = values.interval(node);
      if (a == nullptr) return false;
      if (holds == nullptr) {
        a->setPresent();
      } else if (std::find(stated.begin(), stated.end(), a) != stated.end()) {
        continue;
      } else if (stated.size() == 1) {
        m.postLessOrEqual(presenceOf(m, stated.front()), presenceOf(m, a));
      } else {
        m.createOr(m.createNot(holds), presenceOf(m, a))->setMin(1);
      }
    }
    // Each piece: on the optional values where their presences state the
    // condition (or with no condition), else reified under it.
    for (const PNode piece : conjunctsOf(body, values.undefinableReads())) {
      bool wherePresent = holds == nullptr;
      if (guard.kind == PresenceGuard::Kind::Presences) {
        const std::vector<PNode> reads = strictReads(piece);
        wherePresent = std::all_of(guard.intervals.begin(), guard.intervals.end(), [&](std::uint32_t v) {
          return std::find(reads.begin(), reads.end(), condenser_->intervalVars[v].key.node) != reads.end();
        });
      }
      if (wherePresent) {
        postWherePresent(m, values, piece);
      } else {
        m.createOr(m.createNot(holds), values.value(piece))->setMin(1);
      }
    }
  } catch (const SError&) {
    return false;
  }
  return true;
}

std::string CPNodeGuardedConstraintCt::toString(const SCondenser& condenser) const {
  using namespace presence_guards;
  std::string s = "guarded(" + nodeName(root) + ": ";
  switch (guard.kind) {
    case PresenceGuard::Kind::None:
      break;
    case PresenceGuard::Kind::Presences:
      s += "presence(" + intervalList(condenser, guard.intervals).substr(1) + ") => ";
      break;
    case PresenceGuard::Kind::Literal:
      s += std::string(guard.positive ? "" : "!") + nodeName(guard.condition) + " => ";
      break;
  }
  return s + nodeName(body) + ")";
}

CPNodeGuardedValueExpr::CPNodeGuardedValueExpr(const SCondenser& condenser, PNode r, PNode x, std::int64_t absent,
                                               std::vector<PNode> leaves)
    : root(r), value(x), absentValue(absent), condenser_(&condenser) {
  defined.push_back(root);
  read = std::move(leaves);
}

bool CPNodeGuardedValueExpr::build(SchedulingTranslator& translator) {
  presence_guards::BodyBuilder values(translator, *condenser_);
  try {
    SIntegerVar* w = translator.model().createEnumValueExpr(values.value(value), absentValue);
    if (root.restrictionMarks() != 0 || root.keepMarks() != 0) translator.restrictToModelBounds(root, w);
    translator.recordNodeObject(root, w);
  } catch (const SError&) {
    return false;
  }
  return true;
}

std::string CPNodeGuardedValueExpr::toString(const SCondenser&) const {
  return "guardedValue(" + presence_guards::nodeName(root) + ": " + presence_guards::nodeName(value) + " else " +
         std::to_string(absentValue) + ")";
}

// --- The passes ---

void SCondenser::detectPresenceRequirements() {
  using namespace presence_guards;
  if (dag() == nullptr) return;
  PDag& graph = *dag();
  // Nodes whose failable flag went off: their readers are told again.
  std::vector<PNode> cleared;
  // Shared sub-expressions are looked at once for all the constraints that
  // read them.
  Undefinable readsAttributes(true);
  for (std::uint32_t i = 0; i < graph.nodeCount(); ++i) {
    const PNode root(&graph, i);
    if (!root.isConstraint() || root.isMarkedForRemoval() || isCondensed(root)) continue;
    Form form = formOf(root);
    if (const PNode body = everyValueBody(root); !body.isEmpty()) form.body = body;
    if (!readsAttributes(form.body)) continue;
    const PNode guard = form.condition.isEmpty() || !form.positive ? PNode() : presenceInterval(form.condition);
    if (!form.condition.isEmpty() && guard.isEmpty()) continue;
    if (!guard.isEmpty() && !hasIntervalVar(VarKey(guard))) continue;
    std::vector<std::uint32_t> required;
    for (const PNode node : strictReads(form.body)) {
      if (node == guard || !mayBeAbsent(node) || !hasIntervalVar(VarKey(node))) continue;
      if (guard.isEmpty()) {
        // Read outright: the interval is present in every solution. One
        // known absent leaves the model without a solution.
        if (!mayBePresent(node)) {
          inconsistentNodes.insert(root);
          continue;
        }
        if (auto* domain = dynamic_cast<IntervalDomain*>(node.domain())) domain->requirePresent(node);
        IntervalVar& var = intervalVars[findIntervalVar(VarKey(node))];
        var.present = 1;
        var.flags |= kNodePresent;
        // Its starts, ends and lengths are defined now, wherever read.
        for (const PNode reader : node.parents()) {
          if (reader.updateFailableByKind()) cleared.push_back(reader);
        }
        continue;
      }
      required.push_back(findIntervalVar(VarKey(node)));
      logNet.addImplication(true, Literal(guard, -1), false, true, Literal(node, -1));
    }
    if (required.empty()) continue;
    const auto g = static_cast<std::int64_t>(findIntervalVar(VarKey(guard)));
    cpNodes.push_back(std::make_unique<CPNodePresenceRequirementCt>(*this, g, std::move(required)));
  }
  // The readers of what was cleared, upwards, by the local rule of each
  // node's kind: a constraint over the interval, or an objective reading
  // its end, becomes one the plain translation takes.
  while (!cleared.empty()) {
    const PNode n = cleared.back();
    cleared.pop_back();
    for (const PNode reader : n.parents()) {
      if (reader.updateFailableByKind()) cleared.push_back(reader);
    }
  }
}

void SCondenser::detectGuardedConstraints() {
  using namespace presence_guards;
  if (dag() == nullptr) return;
  PDag& graph = *dag();
  const auto stopped = [this](PNode root, PNode stop, const char* why) {
    if (verbosity < 2) return;
    if (std::ostream* os = trace(TraceChannel::Scheduling, 0)) {
      *os << "Guarded constraint " << nodeName(root) << " left to the plain translation: " << nodeName(stop) << " "
          << why << ": " << stop.toString() << std::endl;
    }
  };
  Undefinable undefinable;
  for (std::uint32_t i = 0; i < graph.nodeCount(); ++i) {
    const PNode root(&graph, i);
    if (!root.isConstraint() || root.isMarkedForRemoval() || isCondensed(root)) continue;
    const Form form = formOf(root);
    // A body that reads no optional interval is translated as it is.
    if (!undefinable(form.body) && !readsOptionalBelow(form.body)) continue;
    PresenceGuard guard;
    if (!form.condition.isEmpty()) {
      const std::vector<PNode> presences = form.positive ? presenceConjunction(form.condition) : std::vector<PNode>{};
      const bool known = std::all_of(presences.begin(), presences.end(),
                                     [this](PNode node) { return hasIntervalVar(VarKey(node)); });
      if (!presences.empty() && known) {
        guard.kind = PresenceGuard::Kind::Presences;
        for (const PNode node : presences) guard.intervals.push_back(findIntervalVar(VarKey(node)));
      } else if (form.condition.isFailable() || !isIntValued(form.condition)) {
        stopped(root, form.condition, "is a condition that may be undefined");
        continue;
      } else {
        guard.kind = PresenceGuard::Kind::Literal;
      }
      guard.condition = form.condition;
      guard.positive = form.positive;
    }
    std::vector<PNode> leaves;
    const PNode stop = stopOf(form.body, undefinable, leaves);
    if (!stop.isEmpty()) {
      stopped(root, stop, "is no comparison, connective, sum, product, min, max or abs over starts, ends and lengths");
      continue;
    }
    bool known = true;
    for (const PNode node : strictReads(form.body)) known = known && hasIntervalVar(VarKey(node));
    if (!known) {
      stopped(root, form.body, "reads an interval the condenser holds no variable for");
      continue;
    }
    cpNodes.push_back(std::make_unique<CPNodeGuardedConstraintCt>(*this, root, guard, form.body, std::move(leaves)));
    markCondensed(root);
  }
}

void SCondenser::detectGuardedValues() {
  using namespace presence_guards;
  if (dag() == nullptr) return;
  PDag& graph = *dag();
  std::unordered_set<std::uint32_t> defined;
  for (const std::unique_ptr<CPNode>& cp : cpNodes) {
    for (const PNode node : cp->defined) defined.insert(node.index);
  }
  const std::vector<std::uint32_t>& objectives = graph.objectives();
  const std::unordered_set<std::uint32_t> objectiveNodes(objectives.begin(), objectives.end());
  Undefinable undefinable;
  for (std::uint32_t i = 0; i < graph.nodeCount(); ++i) {
    const PNode root(&graph, i);
    if (root.type() != kind::kIf || root.operandCount() != 3 || !isIntValued(root)) continue;
    if (root.isMarkedForRemoval() || isCondensed(root) || defined.count(root.index) != 0) continue;
    // A value nothing reads or restricts is never translated.
    const bool restricted = root.isConstraint() || root.restrictionMarks() != 0 || root.keepMarks() != 0;
    if (root.parents().empty() && !restricted && objectiveNodes.count(root.index) == 0) continue;
    // A decided condition: the branch it selects, which the presolve may
    // leave flagged as possibly undefined when the other branch reads an
    // absent interval (iif(presence(T), end(T), 0) for T known absent).
    if (const PNode c = root.operand(0); c.type() == kind::kConstant && isIntValued(c)) {
      const std::int64_t v = c.getIntValue();
      const PNode chosen = v == kIntUndefined ? PNode() : root.operand(v != 0 ? 1 : 2);
      if (chosen.isEmpty() || chosen.isFailable() || !isIntValued(chosen) || undefinable(chosen)) continue;
      cpNodes.push_back(std::make_unique<CPNodeGuardedValueExpr>(*this, root, chosen, 0, std::vector<PNode>{chosen}));
      continue;
    }
    // presence(T) (under nots) choosing between a value over T's
    // attributes alone and a constant.
    PNode condition = root.operand(0);
    bool positive = true;
    while (condition.type() == kind::kNot && condition.operandCount() == 1) {
      condition = condition.operand(0);
      positive = !positive;
    }
    const PNode interval = presenceInterval(condition);
    if (interval.isEmpty() || !hasIntervalVar(VarKey(interval))) continue;
    const PNode present = root.operand(positive ? 1 : 2);
    const PNode absent = root.operand(positive ? 2 : 1);
    if (absent.type() != kind::kConstant || !isIntValued(absent) || absent.getIntValue() == kIntUndefined) continue;
    if (!undefinable(present)) continue;
    const std::vector<PNode> reads = strictReads(present);
    if (reads.size() != 1 || reads.front() != interval) continue;
    std::vector<PNode> leaves;
    if (!stopOf(present, undefinable, leaves).isEmpty()) continue;
    cpNodes.push_back(
        std::make_unique<CPNodeGuardedValueExpr>(*this, root, present, absent.getIntValue(), std::move(leaves)));
  }
}

}  // namespace vorlan
