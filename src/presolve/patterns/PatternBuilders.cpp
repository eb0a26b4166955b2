// The construction functions without pattern arguments of their own.
#include "presolve/patterns/PatternBuilders.h"

#include <utility>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

PAndPattern constraintPattern() { return PAndPattern(PTrueFilter(), PConstraintPattern()); }

PAndPattern fixedToOnePattern() { return PAndPattern(PTrueFilter(), PBoundsPattern<std::int64_t>(1, 1)); }

PAndPattern fixedValuePattern() { return PAndPattern(PTrueFilter(), PSingletonBoundsPattern<std::int64_t>()); }

PAndPattern valueAndSubTypePattern(const PValueTypePattern& v, const PSubValueTypePattern& s) {
  return PAndPattern(PTrueFilter(), v, s);
}

PAndPattern eitherOrderPattern7(const PAndPattern& a, const PAndPattern& b) {
  return PAndPattern(PTypePattern({kind::kEq, kind::kDoubleEq, kind::kIntervalEq}),
                     POrPattern(PChildrenPattern(a, b), PChildrenPattern(b, a)));
}

POrPattern eitherOrientationPattern8(const PAndPattern& a, const PAndPattern& b) {
  return POrPattern(PAndPattern(PTypePattern({kind::kGeq, kind::kDoubleGeq}), PChildrenPattern(a, b)),
                    PAndPattern(PTypePattern({kind::kLeq, kind::kDoubleLeq}), PChildrenPattern(b, a)));
}

POrPattern eitherOrientationPattern12(const PAndPattern& a, const PAndPattern& b) {
  return POrPattern(PAndPattern(PTypePattern({kind::kLt, kind::kDoubleLt}), PChildrenPattern(a, b)),
                    PAndPattern(PTypePattern({kind::kGt, kind::kDoubleGt}), PChildrenPattern(b, a)));
}

namespace {

// kinds over (a, k) or (k, a).
PAndPattern symmetricWithConstant(std::vector<NodeKind> kinds, const PAndPattern& a, std::int64_t k) {
  const PNodeIntConstantPattern constant(k);
  return PAndPattern(PTypePattern(std::move(kinds)),
                     POrPattern(PChildrenPattern(a, constant), PChildrenPattern(constant, a)));
}

// direct over (a, k), or mirrored over (k, a).
POrPattern orientedWithConstant(std::vector<NodeKind> direct, std::vector<NodeKind> mirrored, const PAndPattern& a,
                                std::int64_t k) {
  const PNodeIntConstantPattern constant(k);
  return POrPattern(PAndPattern(PTypePattern(std::move(direct)), PChildrenPattern(a, constant)),
                    PAndPattern(PTypePattern(std::move(mirrored)), PChildrenPattern(constant, a)));
}

}  // namespace

bool holdsFoldedConstant(NodeKind type) {
  switch (type) {
    case kind::kConstant:
    case kind::kMax:
    case kind::kMin:
    case kind::kProduct:
    case kind::kScalarMax:
    case kind::kScalarMin:
    case kind::kScalarSum:
    case kind::kSum:
    case kind::kXor:
      return true;
    default:
      return false;
  }
}

PAndPattern equalToConstantPattern(const PAndPattern& a, std::int64_t k) {
  return symmetricWithConstant({kind::kEq, kind::kDoubleEq, kind::kIntervalEq}, a, k);
}

PAndPattern notEqualToConstantPattern(const PAndPattern& a, std::int64_t k) {
  return symmetricWithConstant({kind::kNeq, kind::kDoubleNeq}, a, k);
}

POrPattern greaterThanConstantPattern(const PAndPattern& a, std::int64_t k) {
  return orientedWithConstant({kind::kGt, kind::kDoubleGt}, {kind::kLt, kind::kDoubleLt}, a, k);
}

POrPattern atLeastConstantPattern(const PAndPattern& a, std::int64_t k) {
  return orientedWithConstant({kind::kGeq, kind::kDoubleGeq}, {kind::kLeq, kind::kDoubleLeq}, a, k);
}

template <class T>
bool PConstantPattern<T>::match(const PNode& node, PMatcherContext&) const {
  return holdsFoldedConstant(node.type()) && node.getIntValue() == value_;
}

template class PConstantPattern<std::int64_t>;

PAndPattern withConstant(const PTypePattern& receiver, std::int32_t c) {
  return PAndPattern(receiver, PConstantPattern<std::int64_t>(c));
}

PAndPattern withConstant(const PTypeAndSubValueTypePattern& receiver, std::int32_t c) {
  return PAndPattern(receiver, PConstantPattern<std::int64_t>(c));
}

PAndPattern withBounds(const POrPattern& receiver, std::int64_t lo, std::int64_t hi) {
  return PAndPattern(receiver, PBoundsPattern<std::int64_t>(lo, hi));
}

PAndPattern withSingletonBounds(const PAndPattern& receiver) {
  return PAndPattern(receiver, PSingletonBoundsPattern<std::int64_t>());
}

PAndPattern withAllChildren(const PAndPattern& receiver, const PTypePattern& t) {
  return PAndPattern(receiver, PAllChildrenPattern(copyPattern(t), 2));
}

PAndPattern withAnyChild(const POrPattern& receiver, const PAndPattern& p) {
  return PAndPattern(receiver, PAnyChildrenPattern(p));
}

}  // namespace vorlan
