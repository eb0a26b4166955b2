// The handler interface of kernel nodes.
//
// Every node of a kernel model is served by one handler derived from Node.
// The handler computes the node's value from its children, follows the
// commit engine through a move (child changes, evaluation, commit or
// rollback), measures how far the value lies outside the node's bounds and
// looks for a decision whose change moves the value in a wanted direction.
//
// A handler never stores the index of the node it serves: every operation
// receives it, together with the evaluation context (Dag) that holds the
// node's value pair. Handlers live in the context's arena and are destroyed
// with it. The value slots run in the inner loop of move evaluation: they
// allocate nothing and never throw on ordinary input; undefined values
// travel as NaN.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class Dag;
class NodeVisitor;
class SubDagFunctionCompiler;

class Node {
public:
  virtual ~Node() = default;

  // Validates the node's children (count, kinds); throws KernelError.
  virtual void checkChildren(const Dag& dag, NodeIndex node) const = 0;
  // Computes the tentative state of the node during a move.
  virtual void evaluate(Dag& dag, NodeIndex node) = 0;
  // Called during evaluation once for each parent of a changed child, which
  // sits at `position` among the parent's children.
  virtual void childModified(Dag& dag, NodeIndex parent, std::uint32_t position, NodeIndex child);
  // Makes the tentative state the committed state.
  virtual void commit(Dag& dag, NodeIndex node);
  // Called at commit for each parent of a committed child.
  virtual void childCommitted(Dag& dag, NodeIndex parent, std::uint32_t position, NodeIndex child);
  // False when the handler keeps both childModified and childCommitted as
  // they are here (they do nothing), so that the commit engine may leave the
  // calls out. A handler that overrides either one must answer true.
  virtual bool followsChildren() const;
  // Discards the tentative state.
  virtual void rollback(Dag& dag, NodeIndex node);
  // Consistency check of the committed state.
  virtual bool isCorrectlyCommitted(Dag& dag, NodeIndex node);
  // Writes the text description of the node (one item per line).
  virtual void writeDump(Dag& dag, NodeIndex node, std::ostream& os);

  virtual bool isViolatedTentative(const Dag& dag, NodeIndex node) const;
  virtual bool isViolatedCommitted(const Dag& dag, NodeIndex node) const;
  // Violation amounts of the committed value: boolean and integer scalars
  // report through intViolation, float scalars and non-scalars through
  // doubleViolation; the other one is 0.
  virtual double intViolation(const Dag& dag, NodeIndex node) const;
  virtual double doubleViolation(const Dag& dag, NodeIndex node) const;
  // The same on the tentative value.
  virtual double intTentativeViolation(const Dag& dag, NodeIndex node) const;
  virtual double doubleTentativeViolation(const Dag& dag, NodeIndex node) const;

  // Calls the visitor's operation for the handler's concrete class.
  virtual void accept(NodeVisitor& visitor, NodeIndex node) = 0;

  // Finds a decision whose change lowers (raises, changes) the node's value
  // and stores it in `decision`; false, leaving `decision` alone, when there
  // is none. `randomState` is advanced by the RandomGenerator rule.
  virtual bool findDecreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node);
  virtual bool findIncreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node);
  virtual bool findChangingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node);

  // Child positions whose change can raise (lower) the node's value.
  virtual std::uint32_t nbIncreaseCandidates(const Dag& dag, NodeIndex node) const;
  virtual std::uint32_t nbDecreaseCandidates(const Dag& dag, NodeIndex node) const;
  virtual std::uint32_t increaseCandidateAt(const Dag& dag, NodeIndex node, std::uint32_t k) const;
  virtual std::uint32_t decreaseCandidateAt(const Dag& dag, NodeIndex node, std::uint32_t k) const;
  virtual bool isIncreaseCandidate(const Dag& dag, NodeIndex node, std::uint32_t position) const;
  virtual bool isDecreaseCandidate(const Dag& dag, NodeIndex node, std::uint32_t position) const;
  // A uniformly drawn candidate, or kNoCandidate when there is none.
  virtual std::uint32_t randomIncreaseCandidate(const Dag& dag, std::uint32_t& randomState, NodeIndex node) const;
  virtual std::uint32_t randomDecreaseCandidate(const Dag& dag, std::uint32_t& randomState, NodeIndex node) const;

  // Registers the node's evaluation step when a function body is compiled.
  virtual void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) = 0;

  // The node is a collection whose content is numbers (node indices,
  // vectors of doubles).
  virtual bool holdsNumbers() const;
  virtual bool holdsNodeIds() const;
  virtual bool holdsVectors() const;

  // Sets the node's state from scratch; its children are initialised.
  virtual void init(Dag& dag, NodeIndex node) = 0;

  // Writes the dump to the local-search trace channel when it is on.
  void dump(Dag& dag, NodeIndex node);

  static constexpr std::uint32_t kNoCandidate = ~std::uint32_t{0};
  static constexpr std::int32_t kDumpTraceLevel = 1;

protected:
  // Throws KernelError "Node <description> must have no children." when
  // the node has a child.
  static void checkNoChildren(const Dag& dag, NodeIndex node);
};

}  // namespace vorlan
