#pragma once
// A 2-SAT implication network over boolean nodes owned by its users.
//
// Users register their nodes, add binary implications between the nodes'
// literals, solve the network once and then use it as a propagator (a node
// that gets a value pushes it through everything it implies) and as an
// oracle (does a imply b, are a and b equivalent). Solving merges equivalent
// literals into classes (strong components, Tarjan), fails when a literal is
// equivalent to its negation, pushes the values nodes already hold, compresses
// implication paths into chains of classes and keeps the transitive closure
// between the chains of each weakly connected component, so that queries take
// constant time. Every graph walk uses an explicit stack: implication graphs
// of any depth run within a small call stack.
//
// Nothing is undone: values given to nodes stay with the nodes, whose owners
// restore them by their own means (a search's backtracking).

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vorlan {

class Sat2 {
 public:
  class Lit;
  class EqClass;
  class Chain;
  class Component;

  // A boolean the user owns (a presence, a containment, a decision). It must
  // outlive the network's use; the network never knows what it stands for.
  class Node {
   public:
    virtual ~Node() = default;
    virtual bool isTrue() const = 0;
    virtual bool isFalse() const = 0;
    // The node takes `value`; false when that contradicts what it already
    // holds (the node records the conflict itself).
    virtual bool setValue(bool value) = 0;
    // "v" followed by the node's index.
    virtual std::string toString() const;

    int32_t index = -1;        // position among the network's nodes
    Lit* positive = nullptr;   // set by addNode
    Lit* negative = nullptr;
  };

  // The records below are owned by the network and destroyed with it. Their
  // lists are runs of arrays the network fills once, when solving.

  class Lit {
   public:
    // A positive literal is true when its node is true; a negative one when
    // its node is false. Neither: the literal is free.
    bool isTrue() const { return negated ? node->isFalse() : node->isTrue(); }
    bool isFalse() const { return negated ? node->isTrue() : node->isFalse(); }
    // Gives the literal truth `t` through its node; false on a refusal.
    bool setTruth(bool t) const { return node->setValue(negated ? !t : t); }
    // "!" for a negative literal, then the node's text.
    std::string toString() const;

    int32_t index = 0;         // position among the network's literals
    bool negated = false;
    Node* node = nullptr;
    Lit* negation = nullptr;   // the node's other literal
    EqClass* eqClass = nullptr;  // null until solved
  };

  // Literals known to be equivalent.
  class EqClass {
   public:
    // "[" + literal texts joined by ", " + "]".
    std::string toString() const;

    int32_t index = 0;               // strong-component number
    uint32_t position = 0;           // place in its chain, 0 for the head
    Lit* representative = nullptr;   // the class's literal of least index
    std::span<Lit* const> literals;  // by index; empty once the class was fixed while solving
    Chain* chain = nullptr;          // null once the class was fixed while solving
  };

  // A path of classes, each implying the next.
  class Chain {
   public:
    // "(" + class texts joined by " => " + ")".
    std::string toString() const;

    // Chains with an arc into the first class.
    std::span<Chain* const> predecessors() const { return {arcs, predecessorCount}; }
    // Chains the last class implies.
    std::span<Chain* const> successors() const { return {arcs + predecessorCount, successorCount}; }

    int32_t index = 0;                  // position among the network's chains
    int32_t componentIndex = -1;        // position in the component
    std::span<EqClass* const> classes;  // in implication order
    Component* component = nullptr;
    Chain* const* arcs = nullptr;       // the predecessors, then the successors
    uint32_t predecessorCount = 0;
    uint32_t successorCount = 0;
  };

  // Chains connected through predecessor or successor links, with their
  // reachability: closureAt(i, j) is 1 when chain j is reachable from chain i
  // by one or more successor steps.
  class Component {
   public:
    int32_t closureAt(int32_t i, int32_t j) const {
      const auto row = static_cast<std::size_t>(i) * words();
      return static_cast<int32_t>((closure[row + static_cast<std::size_t>(j) / 64] >> (j % 64)) & 1u);
    }
    // Fills closure from the successor lists (Warshall, a row of bits at a time).
    void computeClosure();
    // 64-bit words per row of the closure.
    std::size_t words() const { return (static_cast<std::size_t>(size) + 63) / 64; }

    int32_t size = 0;                 // number of chains
    std::span<uint64_t> closure;      // size rows of words() words, bit j of row i
    std::span<Chain* const> chains;   // a chain's componentIndex is its position here
  };

  Sat2() = default;
  Sat2(const Sat2&) = delete;
  Sat2& operator=(const Sat2&) = delete;
  ~Sat2() = default;

  // Registers `node` (not owned): creates its positive then its negative
  // literal, so node k owns literals 2k and 2k + 1.
  void addNode(Node* node);
  // Records a => b and its contrapositive !b => !a. Duplicates and a => a
  // are harmless. Every node and implication comes before solve.
  void addImplication(Lit* a, Lit* b);

  // Builds the network. False when a literal is equivalent to its negation
  // (its node is told true, then false) or a node refused a value pushed
  // from what the nodes already held; the network must not be used then.
  [[nodiscard]] bool solve();

  // Called after l's node got a value: gives l's truth (true when l is true,
  // false otherwise) to every literal it reaches in the solved network. False
  // at the first refusal; values already given stay. A literal whose class
  // was fixed while solving has nothing left to push: true.
  [[nodiscard]] static bool propagate(Lit* l);

  // Whether a implies b in the current state, after a successful solve.
  // Literals whose classes were fixed while solving, and any literal before
  // solving, are answered from values and classes only (false when these do
  // not decide).
  bool implies(const Lit* a, const Lit* b) const;
  // Whether a and b are equivalent in the current state, after a successful solve.
  bool equivalent(const Lit* a, const Lit* b) const;
  // Appends the condensed relations of the solved network, one entry at the
  // same position of the three lists per relation (equivalence false: from
  // implies to).
  void collectRelations(std::vector<Lit*>& from, std::vector<Lit*>& to, std::vector<bool>& equivalence) const;
  // One line per successor of each chain ("chain => successor"), one line
  // with the chain alone for a chain without neighbours.
  std::string toString() const;
  // Releases spare capacity of every list; owners call it after solving.
  void shrinkToFit();

  const std::vector<Node*>& nodes() const { return nodes_; }
  const std::vector<Lit*>& literals() const { return literals_; }
  const std::vector<EqClass*>& classes() const { return classes_; }
  const std::vector<Chain*>& chains() const { return chains_; }
  const std::vector<Component*>& components() const { return components_; }
  bool solved() const { return solved_; }

 private:
  // Literals are allocated in blocks that grow with the network (a million
  // literals would otherwise cost a million allocations); each block is
  // destroyed with the network.
  class LitPool {
   public:
    Lit* make();

   private:
    std::vector<std::unique_ptr<Lit[]>> blocks_;
    std::size_t capacity_ = 0;  // of the last block
    std::size_t used_ = 0;      // records handed out from the last block
  };

  // Arcs between strong components while solving: a compressed row per
  // component, sorted and without repeats.
  struct Adjacency {
    std::vector<uint32_t> start;  // component count + 1
    std::vector<uint32_t> target;
    std::span<const uint32_t> of(uint32_t c) const { return {target.data() + start[c], target.data() + start[c + 1]}; }
  };

  std::vector<uint32_t> strongComponents(uint32_t& count) const;
  void buildClassArcs(const std::vector<uint32_t>& componentOf, uint32_t count);
  [[nodiscard]] bool fixLiterals(const std::vector<uint32_t>& componentOf, std::vector<uint8_t>& fixed);
  [[nodiscard]] bool fixFrom(uint32_t c, bool t, std::vector<uint8_t>& fixed);
  void buildRecords(const std::vector<uint32_t>& componentOf, uint32_t count, const std::vector<uint8_t>& fixed);
  void buildComponents();

  LitPool litPool_;
  std::vector<Node*> nodes_;                      // in registration order, not owned
  std::vector<Lit*> literals_;                    // in creation order
  std::vector<uint32_t> implications_;            // pairs (a, b) of literal indices until solved
  // While solving: arcs between components and the literals of each.
  Adjacency successors_;
  Adjacency predecessors_;
  std::vector<uint32_t> memberStart_;
  std::vector<Lit*> members_;
  // The solved network's records and the arrays their lists run over.
  std::vector<EqClass> classRecords_;             // one per strong component
  std::vector<Chain> chainRecords_;
  std::vector<Component> componentRecords_;
  std::vector<Lit*> classLiterals_;               // of the classes of two literals or more
  std::vector<EqClass*> chainClasses_;
  std::vector<Chain*> chainArcs_;
  std::vector<Chain*> componentChains_;
  std::vector<uint64_t> closureWords_;
  std::vector<EqClass*> classes_;                 // unfixed classes in topological order once solved
  std::vector<Chain*> chains_;
  std::vector<Component*> components_;
  bool solved_ = false;
};

}  // namespace vorlan
