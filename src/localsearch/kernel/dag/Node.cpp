/*
 * Supplies the neutral behaviour a handler inherits for each operation it leaves alone: hooks do
 * nothing, violations are zero, searches find no decision and candidate sets are empty. These
 * answers agree with one another, so a handler that overrides one of a related group, such as a
 * candidate count, has to keep the rest of that group consistent with it. The dump and the child
 * check do real work, and both get the node's description from the context's kernel.
 */
#include "localsearch/kernel/dag/Node.h"

#include <ostream>

#include "core/Errors.h"
#include "core/TraceContext.h"
#include "localsearch/kernel/dag/Dag.h"

namespace vorlan {

void Node::childModified(Dag&, NodeIndex, std::uint32_t, NodeIndex) {}
void Node::commit(Dag&, NodeIndex) {}
void Node::childCommitted(Dag&, NodeIndex, std::uint32_t, NodeIndex) {}
// True is the cautious default: a handler that overrides a child hook but not this still gets its
// calls, while a wrong false would let them be dropped.
bool Node::followsChildren() const { return true; }
void Node::rollback(Dag&, NodeIndex) {}
bool Node::isCorrectlyCommitted(Dag&, NodeIndex) { return true; }

void Node::writeDump(Dag& dag, NodeIndex node, std::ostream& os) {
  os << "\n\n";
  os << "Id= " << node << "\n";
  os << "Operator= " << dag.kernel().describeNode(node) << "\n";
  os << "isCorrectlyCommitted=" << (isCorrectlyCommitted(dag, node) ? 1 : 0) << "\n";
}

bool Node::isViolatedTentative(const Dag&, NodeIndex) const { return false; }
bool Node::isViolatedCommitted(const Dag&, NodeIndex) const { return false; }
double Node::intViolation(const Dag&, NodeIndex) const { return 0; }
double Node::doubleViolation(const Dag&, NodeIndex) const { return 0; }
double Node::intTentativeViolation(const Dag&, NodeIndex) const { return 0; }
double Node::doubleTentativeViolation(const Dag&, NodeIndex) const { return 0; }

// None of the three draws a random number, so randomState also stays unchanged.
bool Node::findDecreasingDecision(Dag&, std::uint32_t&, NodeIndex&, NodeIndex) { return false; }
bool Node::findIncreasingDecision(Dag&, std::uint32_t&, NodeIndex&, NodeIndex) { return false; }
bool Node::findChangingDecision(Dag&, std::uint32_t&, NodeIndex&, NodeIndex) { return false; }

std::uint32_t Node::nbIncreaseCandidates(const Dag&, NodeIndex) const { return 0; }
std::uint32_t Node::nbDecreaseCandidates(const Dag&, NodeIndex) const { return 0; }
// With a count of zero no k is valid, so this 0 is a filler and not child position 0.
std::uint32_t Node::increaseCandidateAt(const Dag&, NodeIndex, std::uint32_t) const { return 0; }
std::uint32_t Node::decreaseCandidateAt(const Dag&, NodeIndex, std::uint32_t) const { return 0; }
bool Node::isIncreaseCandidate(const Dag&, NodeIndex, std::uint32_t) const { return false; }
bool Node::isDecreaseCandidate(const Dag&, NodeIndex, std::uint32_t) const { return false; }
std::uint32_t Node::randomIncreaseCandidate(const Dag&, std::uint32_t&, NodeIndex) const { return kNoCandidate; }
std::uint32_t Node::randomDecreaseCandidate(const Dag&, std::uint32_t&, NodeIndex) const { return kNoCandidate; }

bool Node::holdsNumbers() const { return false; }
bool Node::holdsNodeIds() const { return false; }
bool Node::holdsVectors() const { return false; }

void Node::dump(Dag& dag, NodeIndex node) {
  // A debugging aid: it goes to the trace channel, never to the process's
  // standard output, and is not even formatted while the channel is quiet.
  if (std::ostream* os = trace(TraceChannel::Ls, kDumpTraceLevel)) {
    // Virtual, so a handler's own writeDump supplies the text.
    writeDump(dag, node, *os);
    os->flush();
  }
}

void Node::checkNoChildren(const Dag& dag, NodeIndex node) {
  const KernelDag& kernel = dag.kernel();
  if (kernel.nbChildren(node) != 0) {
    throw KernelError("Node " + kernel.describeNode(node) + " must have no children.");
  }
}

}  // namespace vorlan
