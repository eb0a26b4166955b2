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
// Until solving, the network keeps the implications as pairs of literal
// indices; solving works on compressed rows of indices and then lays the
// classes, chains and components out in a few arrays, so that a network
// costs a few machine words per literal rather than a few small heap lists.
// Implication paths grow with the model (a presence implying the next, over
// every interval of a long sequence), so no walk here recurses.
#include "algorithms/Sat2.h"

#include <algorithm>

namespace vorlan {
namespace {

constexpr uint32_t kNone = UINT32_MAX;

// Gives truth t to every literal of `classes[first .. last)`; false at the
// first refusal.
bool giveTruth(std::span<Sat2::EqClass* const> classes, std::size_t first, std::size_t last, bool t) {
  for (std::size_t k = first; k < last; ++k) {
    for (const Sat2::Lit* literal : classes[k]->literals) {
      if (!literal->setTruth(t)) return false;
    }
  }
  return true;
}

template <class T>
void release(std::vector<T>& list) {
  std::vector<T>().swap(list);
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

std::string Sat2::Chain::toString() const {
  std::string text = "(";
  for (std::size_t k = 0; k < classes.size(); ++k) {
    if (k > 0) text += " => ";
    text += classes[k]->toString();
  }
  return text + ")";
}

void Sat2::Component::computeClosure() {
  const std::size_t width = words();
  std::fill(closure.begin(), closure.end(), uint64_t{0});
  for (const Chain* r : chains) {
    uint64_t* row = closure.data() + static_cast<std::size_t>(r->componentIndex) * width;
    for (const Chain* s : r->successors()) {
      const auto j = static_cast<std::size_t>(s->componentIndex);
      row[j / 64] |= uint64_t{1} << (j % 64);
    }
  }
  const auto n = static_cast<std::size_t>(size);
  for (std::size_t k = 0; k < n; ++k) {
    const uint64_t* rowK = closure.data() + k * width;
    for (std::size_t i = 0; i < n; ++i) {
      uint64_t* rowI = closure.data() + i * width;
      if (((rowI[k / 64] >> (k % 64)) & 1u) == 0) continue;
      for (std::size_t w = 0; w < width; ++w) rowI[w] |= rowK[w];
    }
  }
}

Sat2::Lit* Sat2::LitPool::make() {
  constexpr std::size_t kFirstBlock = 16;
  constexpr std::size_t kLargestBlock = 4096;
  if (used_ == capacity_) {
    capacity_ = capacity_ == 0 ? kFirstBlock : std::min(2 * capacity_, kLargestBlock);
    blocks_.push_back(std::make_unique<Lit[]>(capacity_));
    used_ = 0;
  }
  return &blocks_.back()[used_++];
}

void Sat2::addNode(Node* node) {
  Lit* literals[2];
  for (const bool negated : {false, true}) {
    Lit* literal = litPool_.make();
    literal->index = static_cast<int32_t>(literals_.size());
    literal->negated = negated;
    literal->node = node;
    literals_.push_back(literal);
    literals[negated ? 1 : 0] = literal;
  }
  literals[0]->negation = literals[1];
  literals[1]->negation = literals[0];
  node->positive = literals[0];
  node->negative = literals[1];
  node->index = static_cast<int32_t>(nodes_.size());
  nodes_.push_back(node);
}

void Sat2::addImplication(Lit* a, Lit* b) {
  implications_.push_back(static_cast<uint32_t>(a->index));
  implications_.push_back(static_cast<uint32_t>(b->index));
}

bool Sat2::solve() {
  uint32_t count = 0;
  const std::vector<uint32_t> componentOf = strongComponents(count);
  for (Lit* literal : literals_) {
    if (componentOf[static_cast<std::size_t>(literal->index)] == componentOf[static_cast<std::size_t>(literal->negation->index)]) {
      // The node is told both values and records the conflict itself.
      (void)literal->setTruth(true);
      (void)literal->setTruth(false);
      return false;
    }
  }
  buildClassArcs(componentOf, count);
  std::vector<uint8_t> fixed(count, 0);
  if (!fixLiterals(componentOf, fixed)) return false;
  buildRecords(componentOf, count, fixed);
  buildComponents();
  release(implications_);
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

// Iterative Tarjan over the arcs from a literal to the literals that imply
// it, each list in the order the implications came. Returns each literal's
// component number, in completion order.
std::vector<uint32_t> Sat2::strongComponents(uint32_t& count) const {
  const std::size_t n = literals_.size();
  // Predecessor rows: a => b gives b the predecessor a and !a the predecessor !b.
  std::vector<uint32_t> start(n + 1, 0);
  for (std::size_t k = 0; k < implications_.size(); k += 2) {
    ++start[implications_[k + 1] + 1];
    ++start[(implications_[k] ^ 1u) + 1];
  }
  for (std::size_t v = 0; v < n; ++v) start[v + 1] += start[v];
  std::vector<uint32_t> arcs(start[n]);
  {
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (std::size_t k = 0; k < implications_.size(); k += 2) {
      const uint32_t a = implications_[k];
      const uint32_t b = implications_[k + 1];
      arcs[fill[b]++] = a;
      arcs[fill[a ^ 1u]++] = b ^ 1u;
    }
  }

  constexpr uint32_t kUnvisited = UINT32_MAX;
  constexpr uint32_t kOnStack = UINT32_MAX - 1;
  std::vector<uint32_t> state(n, kUnvisited);
  std::vector<uint32_t> discovery(n, 0);
  std::vector<uint32_t> low(n, 0);
  std::vector<uint32_t> open;  // Tarjan's stack of literals of unfinished components
  struct Frame {
    uint32_t literal;
    uint32_t arc;
  };
  std::vector<Frame> frames;  // the depth-first path
  uint32_t counter = 0;
  count = 0;
  auto enter = [&](uint32_t v) {
    discovery[v] = low[v] = ++counter;
    state[v] = kOnStack;
    open.push_back(v);
    frames.push_back({v, start[v]});
  };
  for (std::size_t root = 0; root < n; ++root) {
    if (state[root] != kUnvisited) continue;
    enter(static_cast<uint32_t>(root));
    while (!frames.empty()) {
      const uint32_t v = frames.back().literal;
      if (frames.back().arc < start[v + 1]) {
        const uint32_t w = arcs[frames.back().arc++];
        if (state[w] == kUnvisited) {
          enter(w);
        } else if (state[w] == kOnStack) {
          low[v] = std::min(low[v], discovery[w]);
        }
        continue;
      }
      frames.pop_back();
      if (low[v] == discovery[v]) {
        uint32_t w;
        do {
          w = open.back();
          open.pop_back();
          state[w] = count;
        } while (w != v);
        ++count;
      }
      if (!frames.empty()) {
        const uint32_t parent = frames.back().literal;
        low[parent] = std::min(low[parent], low[v]);
      }
    }
  }
  return state;
}

namespace {

// Rows of `from` listing `to` in increasing order without repeats (two
// counting sorts: by target, then stably by source).
void buildAdjacency(uint32_t count, const std::vector<uint32_t>& from, const std::vector<uint32_t>& to,
                    std::vector<uint32_t>& start, std::vector<uint32_t>& target) {
  const std::size_t m = from.size();
  std::vector<uint32_t> bucket(count + 1, 0);
  for (uint32_t t : to) ++bucket[t + 1];
  for (uint32_t c = 0; c < count; ++c) bucket[c + 1] += bucket[c];
  std::vector<uint32_t> byTarget(m);
  for (std::size_t k = 0; k < m; ++k) byTarget[bucket[to[k]]++] = static_cast<uint32_t>(k);
  start.assign(count + 1, 0);
  for (uint32_t f : from) ++start[f + 1];
  for (uint32_t c = 0; c < count; ++c) start[c + 1] += start[c];
  target.assign(m, 0);
  std::vector<uint32_t> fill(start.begin(), start.end() - 1);
  for (uint32_t k : byTarget) target[fill[from[k]]++] = to[k];
  // Drop repeats, closing the gaps.
  uint32_t out = 0;
  for (uint32_t c = 0; c < count; ++c) {
    const uint32_t first = start[c];
    const uint32_t last = start[c + 1];
    start[c] = out;
    for (uint32_t k = first; k < last; ++k) {
      if (k == first || target[k] != target[k - 1]) target[out++] = target[k];
    }
  }
  start[count] = out;
  target.resize(out);
  target.shrink_to_fit();
}

}  // namespace

// Arcs between different components in both directions, and the literals of
// every component in index order (the first is its representative).
void Sat2::buildClassArcs(const std::vector<uint32_t>& componentOf, uint32_t count) {
  std::vector<uint32_t> from;
  std::vector<uint32_t> to;
  for (std::size_t k = 0; k < implications_.size(); k += 2) {
    const uint32_t a = componentOf[implications_[k]];
    const uint32_t b = componentOf[implications_[k + 1]];
    if (a == b) continue;
    from.push_back(a);
    to.push_back(b);
    from.push_back(componentOf[implications_[k + 1] ^ 1u]);
    to.push_back(componentOf[implications_[k] ^ 1u]);
  }
  buildAdjacency(count, from, to, successors_.start, successors_.target);
  buildAdjacency(count, to, from, predecessors_.start, predecessors_.target);

  memberStart_.assign(count + 1, 0);
  for (uint32_t c : componentOf) ++memberStart_[c + 1];
  for (uint32_t c = 0; c < count; ++c) memberStart_[c + 1] += memberStart_[c];
  members_.assign(literals_.size(), nullptr);
  std::vector<uint32_t> fill(memberStart_.begin(), memberStart_.end() - 1);
  for (std::size_t i = 0; i < literals_.size(); ++i) members_[fill[componentOf[i]]++] = literals_[i];
}

bool Sat2::fixLiterals(const std::vector<uint32_t>& componentOf, std::vector<uint8_t>& fixed) {
  for (Lit* literal : literals_) {
    const uint32_t c = componentOf[static_cast<std::size_t>(literal->index)];
    if (fixed[c] == 0 && literal->isTrue() && !fixFrom(c, true, fixed)) return false;
    if (fixed[c] == 0 && literal->isFalse() && !fixFrom(c, false, fixed)) return false;
  }
  // Arcs to fixed components go.
  for (Adjacency* adjacency : {&successors_, &predecessors_}) {
    uint32_t out = 0;
    const auto count = static_cast<uint32_t>(adjacency->start.size() - 1);
    for (uint32_t c = 0; c < count; ++c) {
      const uint32_t first = adjacency->start[c];
      const uint32_t last = adjacency->start[c + 1];
      adjacency->start[c] = out;
      for (uint32_t k = first; k < last; ++k) {
        if (fixed[adjacency->target[k]] == 0) adjacency->target[out++] = adjacency->target[k];
      }
    }
    adjacency->start[count] = out;
  }
  return true;
}

// Depth-first from component c: everything it reaches (t true: successors;
// t false: predecessors) takes truth t and leaves the network.
bool Sat2::fixFrom(uint32_t c, bool t, std::vector<uint8_t>& fixed) {
  std::vector<uint32_t> stack{c};
  const Adjacency& next = t ? successors_ : predecessors_;
  while (!stack.empty()) {
    const uint32_t x = stack.back();
    stack.pop_back();
    if (fixed[x] != 0) continue;
    for (uint32_t k = memberStart_[x]; k < memberStart_[x + 1]; ++k) {
      if (!members_[k]->setTruth(t)) return false;
    }
    fixed[x] = 1;
    for (uint32_t y : next.of(x)) {
      if (fixed[y] == 0) stack.push_back(y);
    }
  }
  return true;
}

// Classes for every component; chains over the unfixed ones, walked in
// topological order: a chain grows while its last class has one successor
// and that successor one predecessor.
void Sat2::buildRecords(const std::vector<uint32_t>& componentOf, uint32_t count, const std::vector<uint8_t>& fixed) {
  // A class of one literal lists its representative; the literals of larger
  // classes are copied to an array of their own.
  std::size_t shared = 0;
  for (uint32_t c = 0; c < count; ++c) {
    const uint32_t size = memberStart_[c + 1] - memberStart_[c];
    if (fixed[c] == 0 && size > 1) shared += size;
  }
  classLiterals_.reserve(shared);
  classRecords_.assign(count, EqClass{});
  for (uint32_t c = 0; c < count; ++c) {
    EqClass& eqClass = classRecords_[c];
    eqClass.index = static_cast<int32_t>(c);
    eqClass.representative = members_[memberStart_[c]];
    if (fixed[c] != 0) continue;
    const uint32_t size = memberStart_[c + 1] - memberStart_[c];
    if (size == 1) {
      eqClass.literals = std::span<Lit* const>(&eqClass.representative, 1);
    } else {
      const std::size_t first = classLiterals_.size();
      classLiterals_.insert(classLiterals_.end(), members_.begin() + memberStart_[c], members_.begin() + memberStart_[c + 1]);
      eqClass.literals = std::span<Lit* const>(classLiterals_.data() + first, size);
    }
    classes_.push_back(&eqClass);
  }
  for (std::size_t i = 0; i < literals_.size(); ++i) literals_[i]->eqClass = &classRecords_[componentOf[i]];

  std::vector<uint32_t> chainOf(count, kNone);
  std::vector<uint32_t> heads;
  std::vector<uint32_t> lasts;
  std::vector<uint32_t> classStart;
  chainClasses_.reserve(classes_.size());
  for (const EqClass* eqClass : classes_) {
    const auto c = static_cast<uint32_t>(eqClass->index);
    if (chainOf[c] != kNone) continue;  // absorbed into an earlier chain
    const auto chain = static_cast<uint32_t>(heads.size());
    heads.push_back(c);
    classStart.push_back(static_cast<uint32_t>(chainClasses_.size()));
    chainOf[c] = chain;
    chainClasses_.push_back(&classRecords_[c]);
    uint32_t last = c;
    uint32_t position = 0;
    while (successors_.of(last).size() == 1 && predecessors_.of(successors_.of(last).front()).size() == 1) {
      last = successors_.of(last).front();
      chainOf[last] = chain;
      classRecords_[last].position = ++position;
      chainClasses_.push_back(&classRecords_[last]);
    }
    lasts.push_back(last);
  }
  const auto chainCount = static_cast<uint32_t>(heads.size());
  classStart.push_back(static_cast<uint32_t>(chainClasses_.size()));

  std::size_t arcCount = 0;
  for (uint32_t k = 0; k < chainCount; ++k) arcCount += predecessors_.of(heads[k]).size() + successors_.of(lasts[k]).size();
  chainRecords_.assign(chainCount, Chain{});
  chainArcs_.reserve(arcCount);
  for (uint32_t k = 0; k < chainCount; ++k) {
    Chain& chain = chainRecords_[k];
    chain.index = static_cast<int32_t>(k);
    chain.classes = std::span<EqClass* const>(chainClasses_.data() + classStart[k], classStart[k + 1] - classStart[k]);
    for (EqClass* eqClass : chain.classes) eqClass->chain = &chain;
    const std::size_t first = chainArcs_.size();
    for (uint32_t c : predecessors_.of(heads[k])) chainArcs_.push_back(&chainRecords_[chainOf[c]]);
    const std::size_t middle = chainArcs_.size();
    for (uint32_t c : successors_.of(lasts[k])) chainArcs_.push_back(&chainRecords_[chainOf[c]]);
    chain.arcs = chainArcs_.data() + first;
    chain.predecessorCount = static_cast<uint32_t>(middle - first);
    chain.successorCount = static_cast<uint32_t>(chainArcs_.size() - middle);
    chains_.push_back(&chain);
  }
  release(successors_.start);
  release(successors_.target);
  release(predecessors_.start);
  release(predecessors_.target);
  release(memberStart_);
  release(members_);
}

void Sat2::buildComponents() {
  // Chains in order of discovery, grouped by component.
  std::vector<uint32_t> componentOf(chains_.size(), kNone);
  std::vector<uint32_t> componentStart;
  std::vector<Chain*> stack;
  componentChains_.reserve(chains_.size());
  for (Chain* start : chains_) {
    if (componentOf[static_cast<std::size_t>(start->index)] != kNone) continue;
    const auto component = static_cast<uint32_t>(componentStart.size());
    componentStart.push_back(static_cast<uint32_t>(componentChains_.size()));
    stack.push_back(start);
    while (!stack.empty()) {
      Chain* chain = stack.back();
      stack.pop_back();
      if (componentOf[static_cast<std::size_t>(chain->index)] != kNone) continue;
      componentOf[static_cast<std::size_t>(chain->index)] = component;
      chain->componentIndex = static_cast<int32_t>(componentChains_.size() - componentStart.back());
      componentChains_.push_back(chain);
      for (Chain* p : chain->predecessors()) {
        if (componentOf[static_cast<std::size_t>(p->index)] == kNone) stack.push_back(p);
      }
      for (Chain* s : chain->successors()) {
        if (componentOf[static_cast<std::size_t>(s->index)] == kNone) stack.push_back(s);
      }
    }
  }
  componentStart.push_back(static_cast<uint32_t>(componentChains_.size()));
  const std::size_t componentCount = componentStart.size() - 1;
  componentRecords_.assign(componentCount, Component{});
  std::size_t wordCount = 0;
  for (std::size_t k = 0; k < componentCount; ++k) {
    Component& component = componentRecords_[k];
    component.size = static_cast<int32_t>(componentStart[k + 1] - componentStart[k]);
    component.chains = std::span<Chain* const>(componentChains_.data() + componentStart[k], componentStart[k + 1] - componentStart[k]);
    wordCount += static_cast<std::size_t>(component.size) * component.words();
  }
  closureWords_.assign(wordCount, 0);
  std::size_t offset = 0;
  for (Component& component : componentRecords_) {
    const std::size_t words = static_cast<std::size_t>(component.size) * component.words();
    component.closure = std::span<uint64_t>(closureWords_.data() + offset, words);
    offset += words;
    for (Chain* chain : component.chains) chain->component = &component;
    component.computeClosure();
    components_.push_back(&component);
  }
}

bool Sat2::propagate(Lit* l) {
  Chain* start = l->eqClass == nullptr ? nullptr : l->eqClass->chain;
  if (start == nullptr) return true;
  const bool t = l->isTrue();
  const std::size_t position = l->eqClass->position;
  std::vector<Chain*> stack{start};
  while (!stack.empty()) {
    Chain* chain = stack.back();
    stack.pop_back();
    const std::span<EqClass* const> classes = chain->classes;
    std::size_t first = 0;
    std::size_t last = classes.size();
    if (chain == start && t) first = position;  // l and what follows it
    if (chain == start && !t) last = position + 1;  // l and what precedes it
    if (!giveTruth(classes, first, last, t)) return false;
    for (Chain* next : t ? chain->successors() : chain->predecessors()) {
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
  if (a->eqClass == nullptr || b->eqClass == nullptr) return a == b;  // not solved yet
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
  if (a->eqClass == nullptr || b->eqClass == nullptr) return a == b;  // not solved yet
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
    for (const Chain* s : chain->successors()) {
      Lit* head = s->classes.front()->representative;
      if (keep(tail, head)) add(tail, head, false);
    }
  }
}

std::string Sat2::toString() const {
  std::string text;
  for (const Chain* chain : chains_) {
    if (chain->predecessors().empty() && chain->successors().empty()) {
      text += chain->toString() + "\n";
      continue;
    }
    for (const Chain* s : chain->successors()) text += chain->toString() + " => " + s->toString() + "\n";
  }
  return text;
}

void Sat2::shrinkToFit() {
  nodes_.shrink_to_fit();
  literals_.shrink_to_fit();
  implications_.shrink_to_fit();
  classes_.shrink_to_fit();
  chains_.shrink_to_fit();
  components_.shrink_to_fit();
}

}  // namespace vorlan
