// The logical network of an engine model: the presence of optional
// variables as the nodes of a 2-SAT implication graph, so that a decided
// presence implies the presences and absences that follow from it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "algorithms/Sat2.h"
#include "scheduling/engine/SObject.h"

namespace vorlan {

class SFloatVar;
class SIntegerVar;
class SIntervalVar;
class SModel;

// A presence literal's node.
class SLogNetNode : public Sat2::Node {
 public:
  // The kind of variable whose presence the node stands for; a fixed node
  // answers false to all three.
  virtual bool isInteger() const { return false; }
  virtual bool isFloat() const { return false; }
  virtual bool isInterval() const { return false; }
};

// A node whose value never changes: 1 (true) or 0 (false). Giving it its
// own value succeeds, the other one fails.
class SLogNetFixedNode final : public SLogNetNode {
 public:
  explicit SLogNetFixedNode(bool fixedValue) noexcept : value(fixedValue) {}
  bool isTrue() const override { return value; }
  bool isFalse() const override { return !value; }
  bool setValue(bool v) override { return v == value; }
  // "true" or "false".
  std::string toString() const override;

  bool value;
};

// The presence of an optional interval variable.
class SLogNetIntervalNode final : public SLogNetNode {
 public:
  explicit SLogNetIntervalNode(SIntervalVar& v) noexcept : var(&v) {}
  bool isTrue() const override;
  bool isFalse() const override;
  // The interval made present for true, absent for false; whether the
  // interval is not failed afterwards.
  bool setValue(bool v) override;
  // "p_" followed by the interval's name.
  std::string toString() const override;
  bool isInterval() const override { return true; }

  SIntervalVar* var;
};

// The presence of an optional integer variable.
class SLogNetIntegerNode final : public SLogNetNode {
 public:
  explicit SLogNetIntegerNode(SIntegerVar& v) noexcept : var(&v) {}
  bool isTrue() const override;
  bool isFalse() const override;
  // setPresent for true, setAbsent for false; whether the variable is not
  // failed afterwards.
  bool setValue(bool v) override;
  // "p_" followed by the variable's name.
  std::string toString() const override;
  bool isInteger() const override { return true; }

  SIntegerVar* var;
};

// The presence of an optional float variable.
class SLogNetFloatNode final : public SLogNetNode {
 public:
  explicit SLogNetFloatNode(SFloatVar& v) noexcept : var(&v) {}
  bool isTrue() const override;
  bool isFalse() const override;
  bool setValue(bool v) override;
  std::string toString() const override;
  bool isFloat() const override { return true; }

  SFloatVar* var;
};

class SLogNet final : public SConstraint {
 public:
  explicit SLogNet(SModel& owner);

  int classCode() const override { return 4; }
  bool isDynamic() const override { return true; }
  // The literals follow the variables' own saved state: nothing to save,
  // restore or propagate here.
  void attach() override { active = true; }
  // Closing gives back spare capacity: the node list and, once solved, the
  // graph's lists.
  void releaseListeners() override { compact(); }
  // "c" + id; verbose: one entry per relation of the solved graph, "c" + id,
  // the padding of the network prints, then "a => b" or "a == b" ("!" before
  // a negative literal); entries separated by a line break and " L ".
  // Nothing before the graph is solved.
  std::string print(bool verbose) const override;

  // The presence node of a variable: the fixed true node when it is
  // present, the fixed false node when it is absent, else a new node in the
  // graph.
  SLogNetNode* createIntegerNode(SIntegerVar& var);
  SLogNetNode* createFloatNode(SFloatVar& var);
  SLogNetNode* createIntervalNode(SIntervalVar& var);
  // Pushes the decided value of the node through the graph, from its
  // positive literal then, when that succeeds, from its negative one. Does
  // nothing (true) while the graph is not solved; false on a refusal.
  bool notifyPresence(SLogNetNode* node);

  // --- posting ----------------------------------------------------------------
  // The literal of a node: its positive one (the variable is present) or its
  // negative one (absent).
  static Sat2::Lit* literal(SLogNetNode* node, bool positive) noexcept {
    return positive ? node->positive : node->negative;
  }
  // Records a => b (and so !b => !a) and counts one implication in the
  // model; nothing when a and b are the same literal. Returns whether it was
  // recorded. Throws SError once the graph is solved: its closure is built
  // once and takes no later relation.
  bool addImplication(Sat2::Lit* a, Sat2::Lit* b);
  // Records a => b and b => a, counted as one equivalence; nothing when a
  // and b are the same literal.
  bool addEquivalence(Sat2::Lit* a, Sat2::Lit* b);

  // --- queries ------------------------------------------------------------------
  // Whether the presence of a implies the presence of b in the current
  // state: decided presences first (b present, or a absent: true; b absent
  // or a present otherwise: false), then the graph between the positive
  // literals of their nodes (false when either has none).
  bool implies(const SIntegerVar& a, const SIntegerVar& b) const;
  // The same between the variables of two nodes; a null node stands for an
  // undecided variable outside the network.
  bool nodeImplies(const SLogNetNode* a, const SLogNetNode* b) const;
  // The same from the decided states of two presences and their nodes (null
  // or without a literal: outside the graph, hence false when undecided).
  bool presenceImplies(bool aPresent, bool aAbsent, const SLogNetNode* aNode, bool bPresent, bool bAbsent,
                       const SLogNetNode* bNode) const;
  // Whether a and b are both present, both absent, or both undecided with
  // equivalent positive literals.
  bool equivalent(const SIntegerVar& a, const SIntegerVar& b) const;
  bool nodesEquivalent(const SLogNetNode* a, const SLogNetNode* b) const;

  // Releases the spare capacity of the node list, and of the graph once it
  // is solved.
  void compact();

  // Set by attach.
  bool active = false;
  // The owned nodes: the two fixed nodes first, then one per optional
  // variable, in creation order.
  std::vector<std::unique_ptr<SLogNetNode>> nodes;
  SLogNetFixedNode* trueNode = nullptr;
  SLogNetFixedNode* falseNode = nullptr;
  Sat2 graph;
};

}  // namespace vorlan
