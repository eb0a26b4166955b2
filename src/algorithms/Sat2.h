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
#include <string>
#include <vector>

namespace vorlan {

class Sat2 {
 public:
  class Lit;
  class EqClass;
  class Chain;
  class Component;

  // Every record the network creates; owned by the network, destroyed with it.
  class Object {
   public:
    virtual ~Object() = default;
  };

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

  class Lit : public Object {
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
    EqClass* eqClass = nullptr;
  };

  // Literals known to be equivalent.
  class EqClass : public Object {
   public:
    // "[" + literal texts joined by ", " + "]".
    std::string toString() const;

    int32_t index = 0;               // literal index at creation, strong-component number once merged
    Lit* representative = nullptr;   // the literal the class was created for
    std::vector<Lit*> literals;
    Chain* chain = nullptr;          // null once the class was fixed while solving
    uint32_t position = 0;           // place in its chain, 0 for the head
  };

  // A path of classes, each implying the next.
  class Chain : public Object {
   public:
    // Empties the class, predecessor and successor lists and frees their storage.
    void release();
    // "(" + class texts joined by " => " + ")".
    std::string toString() const;

    int32_t index = 0;                 // position among the network's chains once solved
    EqClass* headClass = nullptr;      // the class the chain was created for
    std::vector<EqClass*> classes;     // in implication order
    std::vector<Chain*> predecessors;  // chains with an arc into the first class
    std::vector<Chain*> successors;    // chains the last class implies
    Chain* representative = nullptr;   // used while merging equivalent literals
    bool fixed = false;
    Component* component = nullptr;
    int32_t componentIndex = -1;       // position in the component, -1 when none
  };

  // Chains connected through predecessor or successor links, with their
  // reachability: closure(i, j) is 1 when chain j is reachable from chain i
  // by one or more successor steps.
  class Component : public Object {
   public:
    int32_t closureAt(int32_t i, int32_t j) const {
      return closure[static_cast<std::size_t>(i) * static_cast<std::size_t>(size) + static_cast<std::size_t>(j)];
    }
    // Fills closure from the successor lists (Warshall).
    void computeClosure();

    int32_t size = 0;              // number of chains
    std::vector<int32_t> closure;  // size x size, row-major, 0 or 1
    std::vector<Chain*> chains;    // a chain's componentIndex is its position here
  };

  Sat2() = default;
  Sat2(const Sat2&) = delete;
  Sat2& operator=(const Sat2&) = delete;
  ~Sat2() = default;

  // Registers `node` (not owned): creates its positive then its negative
  // literal, so node k owns literals 2k and 2k + 1.
  void addNode(Node* node);
  // A literal with a class and a chain of its own.
  Lit* createLiteral(bool negated, Node* node);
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
  // Records are allocated in blocks that grow with the network (a million
  // literals would otherwise cost millions of allocations); each block is
  // destroyed with the network.
  template <class T>
  class Pool {
   public:
    T* make();

   private:
    std::vector<std::unique_ptr<T[]>> blocks_;
    std::size_t capacity_ = 0;  // of the last block
    std::size_t used_ = 0;      // records handed out from the last block
  };

  void mergeEquivalences();
  std::vector<int32_t> strongComponents(int32_t& count) const;
  [[nodiscard]] bool fixLiterals();
  [[nodiscard]] static bool fixFrom(Lit* l, bool t);
  void buildChains();
  void buildComponents();

  Pool<Lit> litPool_;
  Pool<EqClass> classPool_;
  Pool<Chain> chainPool_;
  Pool<Component> componentPool_;
  std::vector<Node*> nodes_;                      // in registration order, not owned
  std::vector<Lit*> literals_;                    // in creation order
  std::vector<EqClass*> classes_;                 // unfixed classes in topological order once solved
  std::vector<Chain*> chains_;
  std::vector<Component*> components_;
  bool solved_ = false;
};

}  // namespace vorlan
