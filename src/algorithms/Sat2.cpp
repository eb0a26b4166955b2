// 2-SAT implication network: building and solving.
//
// Solving runs in stages over the literal graph (an arc per implication and
// one per contrapositive):
// - equivalent literals are merged by Tarjan's strong components (R. Tarjan,
//   "Depth-first search and linear graph algorithms", SIAM J. Comput. 1972),
//   walked along predecessor arcs so that components complete in topological
//   order: every class is numbered after the classes that imply it;
// - a literal in its negation's class makes the network contradictory
//   (B. Aspvall, M. Plass, R. Tarjan, "A linear-time algorithm for testing
//   the truth of certain quantified boolean formulas", IPL 1979);
// - values the nodes already hold are pushed and their classes leave;
// - maximal paths whose inner arcs are the only way in and out are
//   compressed into chains, and the closure is kept per weakly connected
//   component over chains: a long implication path costs one matrix entry.
// Implication paths grow with the model (a presence implying the next, over
// every interval of a long sequence), so no walk here recurses.
#include "algorithms/Sat2.h"

#include <algorithm>

namespace vorlan {
namespace {

// Removes every entry for which `drop` holds, keeping the order of the rest.
template <class Drop>
void eraseIf(std::vector<Sat2::Chain*>& list, Drop drop) {
  list.erase(std::remove_if(list.begin(), list.end(), drop), list.end());
}

template <class T>
void release(std::vector<T>& list) {
  std::vector<T>().swap(list);
}

// Gives truth t to every literal of `classes[first .. last)`; false at the
// first refusal.
bool giveTruth(const std::vector<Sat2::EqClass*>& classes, std::size_t first, std::size_t last, bool t) {
  for (std::size_t k = first; k < last; ++k) {
    for (const Sat2::Lit* literal : classes[k]->literals) {
      if (!literal->setTruth(t)) return false;
    }
  }
  return true;
}

}  // namespace

std::string Sat2::Node::toString() const { return "v" + std::to_string(index); }

std::string Sat2::Lit::toString() const { return negated ? "!" + node->toString() : node->toString(); }

std::string Sat2::EqClass::toString() const {
  std::string text = "[";
  for (std::size_t k = 0; k < literals.size(); ++k) {
    if (k > 0) text += ", ";
    text += literals[k]->toString();
  }
  return text + "]";
}

void Sat2::Chain::release() {
  vorlan::release(classes);
  vorlan::release(predecessors);
  vorlan::release(successors);
}

std::string Sat2::Chain::toString() const {
  std::string text = "(";
  for (std::size_t k = 0; k < classes.size(); ++k) {
    if (k > 0) text += " => ";
    text += classes[k]->toString();
  }
  return text + ")";
}

void Sat2::Component::computeClosure() {
  const auto n = static_cast<std::size_t>(size);
  closure.assign(n * n, 0);
  for (const Chain* r : chains) {
    for (const Chain* s : r->successors) {
      closure[static_cast<std::size_t>(r->componentIndex) * n + static_cast<std::size_t>(s->componentIndex)] = 1;
    }
  }
  for (std::size_t k = 0; k < n; ++k) {
    const int32_t* rowK = closure.data() + k * n;
    for (std::size_t i = 0; i < n; ++i) {
      int32_t* rowI = closure.data() + i * n;
      if (rowI[k] == 0) continue;
      for (std::size_t j = 0; j < n; ++j) rowI[j] |= rowK[j];
    }
  }
}

template <class T>
T* Sat2::Pool<T>::make() {
  constexpr std::size_t kFirstBlock = 16;
  constexpr std::size_t kLargestBlock = 4096;
  if (used_ == capacity_) {
    capacity_ = capacity_ == 0 ? kFirstBlock : std::min(2 * capacity_, kLargestBlock);
    blocks_.push_back(std::make_unique<T[]>(capacity_));
    used_ = 0;
  }
  return &blocks_.back()[used_++];
}

void Sat2::addNode(Node* node) {
  Lit* positive = createLiteral(false, node);
  Lit* negative = createLiteral(true, node);
  positive->negation = negative;
  negative->negation = positive;
  node->positive = positive;
  node->negative = negative;
  node->index = static_cast<int32_t>(nodes_.size());
  nodes_.push_back(node);
}

Sat2::Lit* Sat2::createLiteral(bool negated, Node* node) {
  const auto index = static_cast<int32_t>(literals_.size());
  Lit* literal = litPool_.make();
  EqClass* eqClass = classPool_.make();
  Chain* chain = chainPool_.make();
  literal->index = index;
  literal->negated = negated;
  literal->node = node;
  literal->eqClass = eqClass;
  eqClass->index = index;
  eqClass->representative = literal;
  eqClass->literals.push_back(literal);
  eqClass->chain = chain;
  chain->index = index;
  chain->headClass = eqClass;
  chain->classes.push_back(eqClass);
  chain->representative = chain;
  literals_.push_back(literal);
  return literal;
}

void Sat2::addImplication(Lit* a, Lit* b) {
  Chain* chainA = a->eqClass->chain;
  Chain* chainB = b->eqClass->chain;
  Chain* chainNotA = a->negation->eqClass->chain;
  Chain* chainNotB = b->negation->eqClass->chain;
  chainA->successors.push_back(chainB);
  chainB->predecessors.push_back(chainA);
  chainNotB->successors.push_back(chainNotA);
  chainNotA->predecessors.push_back(chainNotB);
}

bool Sat2::solve() {
  mergeEquivalences();
  for (Lit* literal : literals_) {
    if (literal->eqClass == literal->negation->eqClass) {
      // The node is told both values and records the conflict itself.
      (void)literal->setTruth(true);
      (void)literal->setTruth(false);
      return false;
    }
  }
  if (!fixLiterals()) return false;
  buildChains();
  buildComponents();
  // A literal that implies its negation is false in every solution.
  for (Lit* literal : literals_) {
    if (literal->eqClass->chain == nullptr || !implies(literal, literal->negation)) continue;
    (void)literal->setTruth(false);
    // A refusal stays recorded in the node; solving still succeeds.
    if (propagate(literal->node->positive)) (void)propagate(literal->node->negative);
  }
  solved_ = true;
  return true;
}

// Iterative Tarjan over the arcs from a literal to the literals of its
// chain's predecessors; before merging every chain holds one class of one
// literal. Returns each literal's component number, in completion order.
std::vector<int32_t> Sat2::strongComponents(int32_t& count) const {
  constexpr int32_t kUnvisited = -2;
  constexpr int32_t kOnStack = -1;
  const std::size_t n = literals_.size();
  std::vector<int32_t> state(n, kUnvisited);
  std::vector<int32_t> discovery(n, 0);
  std::vector<int32_t> low(n, 0);
  std::vector<int32_t> open;  // Tarjan's stack of literals of unfinished components
  struct Frame {
    int32_t literal;
    std::size_t arc;
  };
  std::vector<Frame> frames;  // the depth-first path
  int32_t counter = 0;
  count = 0;
  auto enter = [&](int32_t v) {
    discovery[v] = low[v] = ++counter;
    state[v] = kOnStack;
    open.push_back(v);
    frames.push_back({v, 0});
  };
  for (std::size_t root = 0; root < n; ++root) {
    if (state[root] != kUnvisited) continue;
    enter(static_cast<int32_t>(root));
    while (!frames.empty()) {
      const int32_t v = frames.back().literal;
      const std::vector<Chain*>& arcs = literals_[v]->eqClass->chain->predecessors;
      if (frames.back().arc < arcs.size()) {
        const int32_t w = arcs[frames.back().arc++]->headClass->representative->index;
        if (state[w] == kUnvisited) {
          enter(w);
        } else if (state[w] == kOnStack) {
          low[v] = std::min(low[v], discovery[w]);
        }
        continue;
      }
      frames.pop_back();
      if (low[v] == discovery[v]) {
        int32_t w;
        do {
          w = open.back();
          open.pop_back();
          state[w] = count;
        } while (w != v);
        ++count;
      }
      if (!frames.empty()) {
        const int32_t parent = frames.back().literal;
        low[parent] = std::min(low[parent], low[v]);
      }
    }
  }
  return state;
}

void Sat2::mergeEquivalences() {
  int32_t count = 0;
  const std::vector<int32_t> componentOf = strongComponents(count);
  std::vector<Chain*> ownChain(literals_.size());
  for (std::size_t i = 0; i < literals_.size(); ++i) ownChain[i] = literals_[i]->eqClass->chain;

  // The first literal of each component lends it its class and chain.
  classes_.assign(static_cast<std::size_t>(count), nullptr);
  for (std::size_t i = 0; i < literals_.size(); ++i) {
    Lit* literal = literals_[i];
    EqClass*& slot = classes_[static_cast<std::size_t>(componentOf[i])];
    if (slot == nullptr) {
      slot = literal->eqClass;
      slot->index = componentOf[i];
      slot->chain->index = componentOf[i];
      slot->chain->representative = slot->chain;
    } else {
      ownChain[i]->representative = slot->chain;
      slot->literals.push_back(literal);
    }
  }

  // Arcs inside a component go; the others lead to representatives.
  for (Chain* chain : ownChain) {
    for (std::vector<Chain*>* list : {&chain->predecessors, &chain->successors}) {
      for (std::size_t k = 0; k < list->size();) {
        if ((*list)[k]->representative == chain->representative) {
          (*list)[k] = list->back();
          list->pop_back();
        } else {
          (*list)[k] = (*list)[k]->representative;
          ++k;
        }
      }
    }
  }

  for (std::size_t i = 0; i < literals_.size(); ++i) {
    Chain* chain = ownChain[i];
    Chain* target = chain->representative;
    if (target == chain) continue;
    for (Chain* p : chain->predecessors) {
      if (p != target) target->predecessors.push_back(p);
    }
    for (Chain* s : chain->successors) {
      if (s != target) target->successors.push_back(s);
    }
    EqClass* own = literals_[i]->eqClass;
    literals_[i]->eqClass = target->headClass;
    release(own->literals);
    own->chain = nullptr;
    chain->release();
  }

  auto byIndex = [](const Chain* x, const Chain* y) { return x->index < y->index; };
  for (EqClass* eqClass : classes_) {
    for (std::vector<Chain*>* list : {&eqClass->chain->predecessors, &eqClass->chain->successors}) {
      std::stable_sort(list->begin(), list->end(), byIndex);
      list->erase(std::unique(list->begin(), list->end()), list->end());
    }
  }
}

bool Sat2::fixLiterals() {
  for (Lit* literal : literals_) {
    if (literal->eqClass->chain != nullptr && literal->isTrue() && !fixFrom(literal, true)) return false;
    if (literal->eqClass->chain != nullptr && literal->isFalse() && !fixFrom(literal, false)) return false;
  }
  classes_.erase(std::remove_if(classes_.begin(), classes_.end(), [](const EqClass* c) { return c->chain == nullptr; }),
                 classes_.end());
  auto isFixed = [](const Chain* c) { return c->fixed; };
  for (EqClass* eqClass : classes_) {
    eraseIf(eqClass->chain->predecessors, isFixed);
    eraseIf(eqClass->chain->successors, isFixed);
  }
  return true;
}

// Depth-first from l's chain: everything l reaches (t true: successors; t
// false: predecessors) takes truth t and leaves the network.
bool Sat2::fixFrom(Lit* l, bool t) {
  std::vector<Chain*> stack{l->eqClass->chain};
  while (!stack.empty()) {
    Chain* chain = stack.back();
    stack.pop_back();
    EqClass* eqClass = chain->headClass;
    for (const Lit* literal : eqClass->literals) {
      if (!literal->setTruth(t)) return false;
    }
    chain->fixed = true;
    for (Chain* next : t ? chain->successors : chain->predecessors) {
      if (!next->fixed) stack.push_back(next);
    }
    release(eqClass->literals);
    eqClass->chain = nullptr;
    chain->release();
  }
  return true;
}

void Sat2::buildChains() {
  for (EqClass* eqClass : classes_) {
    Chain* chain = eqClass->chain;
    if (chain->index != eqClass->index) continue;  // absorbed into an earlier chain
    Chain* last = chain;
    uint32_t position = 0;
    while (last->successors.size() == 1 && last->successors.front()->predecessors.size() == 1) {
      Chain* next = last->successors.front();
      EqClass* absorbed = next->headClass;
      absorbed->chain = chain;
      absorbed->position = ++position;
      chain->classes.push_back(absorbed);
      if (last != chain) last->release();
      last = next;
    }
    if (last != chain) {
      chain->successors = std::move(last->successors);
      for (Chain* s : chain->successors) std::replace(s->predecessors.begin(), s->predecessors.end(), last, chain);
      last->release();
    }
    chains_.push_back(chain);
  }
  for (std::size_t k = 0; k < chains_.size(); ++k) chains_[k]->index = static_cast<int32_t>(k);
}

void Sat2::buildComponents() {
  std::vector<Chain*> stack;
  for (Chain* start : chains_) {
    if (start->component != nullptr) continue;
    Component* component = componentPool_.make();
    components_.push_back(component);
    stack.push_back(start);
    while (!stack.empty()) {
      Chain* chain = stack.back();
      stack.pop_back();
      if (chain->component != nullptr) continue;
      chain->componentIndex = static_cast<int32_t>(component->chains.size());
      component->chains.push_back(chain);
      chain->component = component;
      for (Chain* p : chain->predecessors) {
        if (p->component == nullptr) stack.push_back(p);
      }
      for (Chain* s : chain->successors) {
        if (s->component == nullptr) stack.push_back(s);
      }
    }
    component->size = static_cast<int32_t>(component->chains.size());
  }
  for (Component* component : components_) component->computeClosure();
}

bool Sat2::propagate(Lit* l) {
  Chain* start = l->eqClass->chain;
  if (start == nullptr) return true;
  const bool t = l->isTrue();
  const std::size_t position = l->eqClass->position;
  std::vector<Chain*> stack{start};
  while (!stack.empty()) {
    Chain* chain = stack.back();
    stack.pop_back();
    const std::vector<EqClass*>& classes = chain->classes;
    std::size_t first = 0;
    std::size_t last = classes.size();
    if (chain == start && t) first = position;  // l and what follows it
    if (chain == start && !t) last = position + 1;  // l and what precedes it
    if (!giveTruth(classes, first, last, t)) return false;
    for (Chain* next : t ? chain->successors : chain->predecessors) {
      // Each chain is walked once: a chain whose near end already has the
      // truth has had it pushed through.
      const bool done = t ? next->classes.front()->representative->isTrue()
                          : next->classes.back()->representative->isFalse();
      if (!done) stack.push_back(next);
    }
  }
  return true;
}

bool Sat2::implies(const Lit* a, const Lit* b) const {
  if (b->isTrue() || a->isFalse()) return true;
  if (a->isTrue() || b->isFalse()) return false;
  if (a->eqClass == b->eqClass) return true;
  const Chain* chainA = a->eqClass->chain;
  const Chain* chainB = b->eqClass->chain;
  if (chainA == nullptr || chainA->component == nullptr || chainB == nullptr || chainA->component != chainB->component) {
    return false;  // fixed, not solved yet, or in different components
  }
  if (chainA == chainB) return a->eqClass->position <= b->eqClass->position;
  return chainA->component->closureAt(chainA->componentIndex, chainB->componentIndex) != 0;
}

bool Sat2::equivalent(const Lit* a, const Lit* b) const {
  const bool aFixed = a->node->isTrue() || a->node->isFalse();
  const bool bFixed = b->node->isTrue() || b->node->isFalse();
  if (aFixed != bFixed) return false;
  if (aFixed) return a->isTrue() == b->isTrue();
  return a->eqClass == b->eqClass;
}

void Sat2::collectRelations(std::vector<Lit*>& from, std::vector<Lit*>& to, std::vector<bool>& equivalence) const {
  // A relation and its contrapositive are both in the network; keep the one
  // from a positive literal, or from a negative literal to a positive one of
  // a later node.
  auto keep = [](const Lit* p, const Lit* q) {
    return !p->negated || (!q->negated && p->node->index < q->node->index);
  };
  auto add = [&](Lit* p, Lit* q, bool isEquivalence) {
    from.push_back(p);
    to.push_back(q);
    equivalence.push_back(isEquivalence);
  };
  for (const Chain* chain : chains_) {
    for (std::size_t k = 0; k < chain->classes.size(); ++k) {
      const EqClass* eqClass = chain->classes[k];
      Lit* r = eqClass->representative;
      if (eqClass->literals.size() >= 2) {
        for (Lit* m : eqClass->literals) {
          if (m != r && keep(r, m)) add(r, m, true);
        }
      }
      if (k > 0) {
        Lit* previous = chain->classes[k - 1]->representative;
        if (keep(previous, r)) add(previous, r, false);
      }
    }
    Lit* tail = chain->classes.back()->representative;
    for (const Chain* s : chain->successors) {
      Lit* head = s->classes.front()->representative;
      if (keep(tail, head)) add(tail, head, false);
    }
  }
}

std::string Sat2::toString() const {
  std::string text;
  for (const Chain* chain : chains_) {
    if (chain->predecessors.empty() && chain->successors.empty()) {
      text += chain->toString() + "\n";
      continue;
    }
    for (const Chain* s : chain->successors) text += chain->toString() + " => " + s->toString() + "\n";
  }
  return text;
}

void Sat2::shrinkToFit() {
  nodes_.shrink_to_fit();
  literals_.shrink_to_fit();
  classes_.shrink_to_fit();
  chains_.shrink_to_fit();
  components_.shrink_to_fit();
  for (EqClass* eqClass : classes_) eqClass->literals.shrink_to_fit();
  for (Chain* chain : chains_) {
    chain->classes.shrink_to_fit();
    chain->predecessors.shrink_to_fit();
    chain->successors.shrink_to_fit();
  }
  for (Component* component : components_) component->chains.shrink_to_fit();
}

}  // namespace vorlan
