// The collection candidate picker over small kernel models of set and list
// decisions: the bounded scans and their draws, the neighbour picks through
// the linking family, the targeted picks, and an oracle over random
// partition models checking every answer against the model's own shape.
#include "localsearch/collections/editing/CollectionCandidatePicker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionSlot.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/moves/targeting/TargetingManager.h"

namespace vorlan::collection_candidate_picker_test {

// Checks a collection candidate picker by comparing its answers with a plain description of the
// model. A Layout lists the collections and their contents. The Harness builds the fixture model
// from it, commits those contents and only then creates the move structure that owns the picker.
// Small tests pin down scan bounds, random draws, allowed lists and scripted targeting, while the
// Oracle runs random picks and judges them from the layout and the kernel's links. The layout
// contents, closed_ and picked_ mirror state held by the Dag, the structure and the picker, so a
// change on one side must be repeated on the other.
constexpr NodeIndex kNoNode = 0xFFFFFFFFu;
constexpr std::uint64_t kNoMax = CollectionCandidatePicker::kNoMaxSize;

// One collection decision of a generated model.
struct Spec {
  // The defaults describe a linked, variable-size, empty set. randomLayout starts from them and
  // sets isSet only for lists.
  bool isSet = true;
  bool linked = true;
  // The frozen size is that of `content` at the moment Layout::model runs, so the content must be
  // complete before a Harness is built.
  bool fixed = false;
  std::vector<std::int64_t> content;  // members ascending (sets), elements (lists)
};

// A model of collection decisions over the values 0 .. universe - 1, built
// by the shared collection fixture: the collections first (spec order, so
// that a collection's node id is its index), a count node of bounds [k, k]
// for each fixed-size one (k its size), then a partition over the linked
// sets, a plain family over the standalone sets (when there are two or
// more) and a partition over the linked lists.
struct Layout {
  std::vector<Spec> specs;
  std::uint32_t universe = 1;
  // Node ids, filled once the model is built.
  std::vector<NodeIndex> countOf;
  // The family and tie ids keep kNoNode when no such family is built, for example with a single
  // standalone set. Code that passes them on as signed ids turns kNoNode into -1 first, because
  // widened to 64 bits it is a large positive number.
  NodeIndex linkedSetFamily = kNoNode;
  NodeIndex setPartition = kNoNode;
  NodeIndex standaloneSetFamily = kNoNode;
  NodeIndex linkedListFamily = kNoNode;
  NodeIndex listPartition = kNoNode;

  NodeIndex nbCollections() const { return static_cast<NodeIndex>(specs.size()); }

  std::string describe() const {
    std::ostringstream os;
    os << "values 0 .. " << universe << " - 1\n";
    for (NodeIndex c = 0; c < nbCollections(); ++c) {
      const Spec& s = specs[c];
      os << "  node " << c << ": " << (s.isSet ? "set" : "list") << (s.linked ? " linked" : " standalone")
         << (s.fixed ? " fixed" : " variable") << " {";
      for (std::int64_t v : s.content) os << " " << v;
      os << " }\n";
    }
    return os.str();
  }

  // The fixture's model; `tied` receives, per family built, which one it is
  // (0 linked sets, 1 standalone sets, 2 linked lists).
  testing_collections::CollectionModel model(std::vector<int>& tied) const {
    testing_collections::CollectionModel m;
    m.nbValues = universe;
    testing_collections::FamilySpec linkedSets, standaloneSets, linkedLists;
    // With no tie, standalone sets may share items or leave some out, which is how randomLayout
    // fills them. The two linked specs keep the default tie of FamilySpec.
    standaloneSets.tie = testing_collections::Tie::None;
    for (NodeIndex c = 0; c < nbCollections(); ++c) {
      const Spec& s = specs[c];
      testing_collections::CollectionSpec spec;
      spec.list = !s.isSet;
      if (s.fixed) {
        // A fixed collection with three members gets the bounds [3, 3]; an empty one gets [0, 0]
        // and must stay empty.
        const auto k = static_cast<double>(s.content.size());
        spec.count = std::make_pair(k, k);
      }
      // Collections and contents are pushed in step, so entry c of both lists belongs to node c,
      // the same number the family member lists use.
      m.collections.push_back(spec);
      m.feasible.push_back(s.content);
      if (s.isSet) {
        (s.linked ? linkedSets : standaloneSets).members.push_back(c);
      } else if (s.linked) {
        linkedLists.members.push_back(c);
      }
    }
    // The position in `tied` is the family's index in the fixture, which shifts when a family is
    // skipped. With linked sets and linked lists but fewer than two standalone sets the result is
    // {0, 2}, so family 1 holds the lists.
    tied.clear();
    if (!linkedSets.members.empty()) {
      m.families.push_back(linkedSets);
      tied.push_back(0);
    }
    if (standaloneSets.members.size() >= 2) {
      m.families.push_back(standaloneSets);
      tied.push_back(1);
    }
    if (!linkedLists.members.empty()) {
      m.families.push_back(linkedLists);
      tied.push_back(2);
    }
    return m;
  }
};

// The node ids stay at kNoNode here; only the Harness can fill them, once the kernel exists.
Layout layoutOf(std::vector<Spec> specs, std::uint32_t universe) {
  Layout l;
  l.specs = std::move(specs);
  l.universe = universe;
  return l;
}

// A targeting module answering from a script; records the value slot it
// is handed at every request.
class ScriptedModule final : public TargetingFeasibilityModule {
public:
  explicit ScriptedModule(std::deque<NodeIndex> answers) : answers_(std::move(answers)) {}
  bool targetValue(NodeIndex&, double*) override { return false; }
  bool targetDecision(NodeIndex&) override { return false; }
  bool targetCollectionValue(NodeIndex& decision, std::int64_t& value) override {
    seenValues.push_back(value);
    value = 7;  // a later request must start from the reset value again
    // An exhausted script answers like a failed request: `decision` stays untouched, yet the
    // request has already been recorded in seenValues.
    if (answers_.empty()) return false;
    decision = answers_.front();
    answers_.pop_front();
    return decision != kNoNode;  // kNoNode scripts a request that yields nothing
  }
  bool targetIntervalValue(NodeIndex&, double&, IntervalPart&) override { return false; }
  std::uint32_t weight() const override { return 1; }

  // One entry is added per request, so the size of this vector also tells how many times the
  // module was asked.
  std::vector<std::int64_t> seenValues;

private:
  std::deque<NodeIndex> answers_;
};

// The model with its committed solution (the specs' contents), the record,
// and the move structure owning the picker.
struct Harness {
  explicit Harness(Layout l, std::uint32_t seed = 12345, std::unique_ptr<ScriptedModule> module = nullptr)
      : layout(std::move(l)) {
    std::vector<int> tied;
    // The fixture and its committed contents come first because the later steps depend on them:
    // the node ids are read from the context, and the fields, tracker and move structure are all
    // built over its kernel and Dag.
    context = std::make_unique<testing_collections::CollectionContext>(layout.model(tied));
    context->assign(context->model().feasible);
    layout.countOf.assign(layout.nbCollections(), kNoNode);
    for (NodeIndex c = 0; c < layout.nbCollections(); ++c) {
      // A negative count means the collection has no count node; its entry then keeps kNoNode.
      if (context->count(c) >= 0) layout.countOf[c] = static_cast<NodeIndex>(context->count(c));
    }
    // Index f means the same family in `tied` and in the context, since Layout::model pushes to
    // both lists together.
    for (std::uint32_t f = 0; f < tied.size(); ++f) {
      if (tied[f] == 0) {
        layout.linkedSetFamily = context->family(f);
        layout.setPartition = context->tie(f);
      } else if (tied[f] == 1) {
        layout.standaloneSetFamily = context->family(f);
      } else {
        layout.linkedListFamily = context->family(f);
        layout.listPartition = context->tie(f);
      }
    }
    fields = std::make_unique<CollectionVarFixedFields>(context->kernel(), std::vector<std::vector<std::uint32_t>>{},
                                                        std::vector<std::vector<std::uint32_t>>{});
    tracker = std::make_unique<OccurrenceTracker>(*fields, dag());
    tracker->reset();
    random = std::make_unique<RandomGenerator>(seed);
    // Without a module `targeting` stays null and the move structure receives a null manager. The
    // tests that expect targeted picks to fail without drawing rely on this.
    if (module != nullptr) {
      // The raw pointer must be taken before the unique_ptr is moved into the manager, which then
      // owns the module. The parameter hides the member of the same name, hence `this->`.
      this->module = module.get();
      targeting = std::make_unique<TargetingManager>(dag(), *random);
      targeting->addFeasibilityModule(std::move(module));
    }
    structure = std::make_unique<CollectionVarMoveStructure>(dag(), *fields, *tracker, targeting.get(), *random);
  }

  Dag& dag() { return context->dag(); }
  const KernelDag& kernel() const { return context->kernel(); }
  CollectionCandidatePicker& picker() { return structure->picker(); }
  const CandidateSlot& setSlot(std::uint32_t i) { return structure->setSlot(i); }
  const CandidateSlot& listSlot(std::uint32_t i) { return structure->listSlot(i); }

  // The slot's class as the layout defines it.
  bool slotHolds(bool setSlot, std::uint32_t index, NodeIndex c) const {
    // A slot index is 3 * linkage + sizeKind. Linkage 0 accepts both kinds, 1 linked and 2
    // standalone; sizeKind 0 accepts both, 1 variable and 2 fixed. Index 5 gives linkage 1 and
    // sizeKind 2, so linked fixed-size collections; index 7 gives 2 and 1, so standalone
    // variable-size ones.
    const Spec& s = layout.specs[c];
    const std::uint32_t linkage = index / 3;
    const std::uint32_t sizeKind = index % 3;
    return s.isSet == setSlot && (linkage == 0 || (linkage == 1) == s.linked) &&
           (sizeKind == 0 || (sizeKind == 2) == s.fixed);
  }
  std::int64_t linkingFamily(NodeIndex c) const {
    // A linked collection implies that its family was built, so the id returned for it is a real
    // node; -1 is kept for standalone collections, as in pickLinkingFamily.
    const Spec& s = layout.specs[c];
    if (!s.linked) return -1;
    return s.isSet ? layout.linkedSetFamily : layout.linkedListFamily;
  }

  Layout layout;
  std::unique_ptr<testing_collections::CollectionContext> context;
  std::unique_ptr<CollectionVarFixedFields> fields;
  std::unique_ptr<OccurrenceTracker> tracker;
  std::unique_ptr<RandomGenerator> random;
  ScriptedModule* module = nullptr;
  std::unique_ptr<TargetingManager> targeting;
  // Members are destroyed in reverse order, so the move structure goes before the manager,
  // generator, tracker, fields and context that were passed to its constructor. Keep it last.
  std::unique_ptr<CollectionVarMoveStructure> structure;
};

Spec linkedSet(std::vector<std::int64_t> content, bool fixed = false) { return Spec{true, true, fixed, std::move(content)}; }
Spec standaloneSet(std::vector<std::int64_t> content) { return Spec{true, false, false, std::move(content)}; }
Spec standaloneList(std::vector<std::int64_t> content) { return Spec{false, false, false, std::move(content)}; }

// n linked sets over one item, held by set 0.
Layout partitionOf(std::uint32_t n) {
  // Sets 1 to n - 1 stay empty and the single item sits in set 0, so the partition holds for any n
  // from 1 up. With n = 0 the next line would index an empty vector.
  std::vector<Spec> specs(n, linkedSet({}));
  specs[0].content = {0};
  return layoutOf(std::move(specs), 1);
}

TEST(CollectionCandidatePickerTest, ActivateAppendsEveryCallAndResetFreesEverything) {
  Harness h(partitionOf(4));
  CollectionCandidatePicker& p = h.picker();
  p.reset();
  for (NodeIndex c = 0; c < 4; ++c) EXPECT_TRUE(p.isFree(c)) << c;
  p.activate(2);
  p.activate(2);
  p.activate(0);
  // Activation does not filter repeats: two calls for node 2 leave two entries. A duplicate in
  // `picked` therefore shows that something was activated twice, which is what Oracle::run looks
  // for after each move.
  EXPECT_EQ(p.picked, (std::vector<NodeIndex>{2, 2, 0}));
  EXPECT_FALSE(p.isFree(2));
  EXPECT_FALSE(p.isFree(0));
  EXPECT_TRUE(p.isFree(1));
  // Not collection decisions: never free.
  EXPECT_FALSE(p.isFree(h.layout.linkedSetFamily));
  EXPECT_FALSE(p.isFree(h.layout.setPartition));
  // These fields are set to values other than their defaults so that the checks after the reset
  // can tell whether it restored them.
  p.targeted = true;
  p.linkage = 2;
  p.sizeKind = 1;
  p.targetValue = 3;
  p.reset();
  EXPECT_TRUE(p.picked.empty());
  EXPECT_EQ(p.targetValue, CollectionCandidatePicker::kNoTargetValue);
  EXPECT_EQ(p.linkage, 0u);
  EXPECT_EQ(p.sizeKind, 0u);
  EXPECT_FALSE(p.targeted);
  for (NodeIndex c = 0; c < 4; ++c) EXPECT_TRUE(p.isFree(c)) << c;
}

// The scan starts at draw(1000) and visits 300 members: the member `offset`
// places after the start is found only when offset < 300. Every other
// member is already picked.
TEST(CollectionCandidatePickerTest, FromNeighborsVisitsAtMost300Members) {
  Harness h(partitionOf(1000));
  for (const std::uint32_t offset : {0u, 1u, 150u, 299u, 300u, 301u, 700u, 999u}) {
    CollectionCandidatePicker& p = h.picker();
    p.reset();
    // The probe starts from the generator's current state, so its draw predicts the start of the
    // scan without advancing the real generator. Comparing both states afterwards shows that the
    // scan took exactly this one draw.
    RandomGenerator probe(h.random->state());
    const std::uint32_t start = probe.below(1000);
    // The target wraps around the end of the family. With start 900, offset 299 gives member 199,
    // the last one visited, and offset 300 gives member 200, which the scan no longer reaches.
    const NodeIndex target = (start + offset) % 1000;
    for (NodeIndex c = 0; c < 1000; ++c) {
      if (c != target) p.activate(c);
    }
    // The minimum size must be 0 because every member but set 0 is empty; a minimum of 1 would
    // reject nearly every target for its size instead of its distance.
    const std::int64_t found = p.pickFromNeighbors(h.layout.linkedSetFamily, h.setSlot(0), {}, 0);
    EXPECT_EQ(found, offset < 300 ? std::int64_t{target} : -1) << "offset " << offset << ", start " << start;
    EXPECT_EQ(h.random->state(), probe.state()) << "one draw per scan";
    EXPECT_EQ(p.picked.size(), 999u) << "a scan activates nothing";
  }
}

// On the focus node the scan ranges over its open children: with members
// 0 .. 599 closed, the start is draw(400) over the open list and the
// open child `offset` places after it is found only when offset < 300.
TEST(CollectionCandidatePickerTest, FocusNodeScansItsOpenChildren) {
  Harness h(partitionOf(1000));
  std::vector<NodeIndex> closed;
  for (NodeIndex c = 0; c < 600; ++c) closed.push_back(c);
  h.structure->focusNode = h.layout.linkedSetFamily;
  // The focus node is set before the collections are closed; the size check that follows confirms
  // that 400 of the 1000 children remain open.
  h.structure->setClosedCollections(closed);
  ASSERT_EQ(h.structure->openCandidates().size(), 400u);
  for (const std::uint32_t offset : {0u, 299u, 300u, 399u}) {
    CollectionCandidatePicker& p = h.picker();
    p.reset();
    RandomGenerator probe(h.random->state());
    const std::uint32_t start = probe.below(400);
    // Positions are counted in the open list, where entry 0 is node 600. With start 350 and offset
    // 299, (350 + 299) % 400 = 249, so the target is node 849.
    const NodeIndex target = 600 + (start + offset) % 400;
    // Only the open members need activating; the 600 closed ones are no longer candidates.
    for (NodeIndex c = 600; c < 1000; ++c) {
      if (c != target) p.activate(c);
    }
    const std::int64_t found = p.pickFromNeighbors(h.layout.linkedSetFamily, h.setSlot(0), {}, 0);
    EXPECT_EQ(found, offset < 300 ? std::int64_t{target} : -1) << "offset " << offset << ", start " << start;
    EXPECT_EQ(h.random->state(), probe.state());
  }
}

// A set only under a collection family is standalone: no linking family,
// and no neighbour pick succeeds or draws. A linked set of the same model
// finds its neighbour.
TEST(CollectionCandidatePickerTest, StandaloneCollectionHasNoNeighbour) {
  // Nodes 0, 1 and 2 are the standalone sets, enough for a plain family; nodes 3 and 4 are linked,
  // and node 3 holds both items so that the partition is satisfied.
  Harness h(layoutOf({standaloneSet({0}), standaloneSet({1}), standaloneSet({}), linkedSet({0, 1}), linkedSet({})}, 2));
  ASSERT_NE(h.layout.standaloneSetFamily, kNoNode);
  CollectionCandidatePicker& p = h.picker();
  const NodeIndex c = 0;
  // The exclusion list holds collection 0 itself, so a neighbour pick could not succeed by
  // returning the collection it started from.
  const NodeIndex none[] = {c};
  const std::vector<std::pair<const char*, std::function<bool()>>> picks = {
      {"pickLinkingFamily", [&] { return p.pickLinkingFamily(c) != -1; }},
      {"pickFromFirstList", [&] { return p.pickFromFirstList(c) != -1; }},
      {"pickFromThirdList", [&] { return p.pickFromThirdList(c) != -1; }},
      {"pickNeighbor", [&] { return p.pickNeighbor(c, h.setSlot(0), none, 0); }},
      {"pickNearNeighbor", [&] { return p.pickNearNeighbor(c, h.setSlot(0), none, 0); }},
      {"pickSetNeighbor", [&] { return p.pickSetNeighbor(c); }},
      {"pickSizedSetNeighbor", [&] { return p.pickSizedSetNeighbor(c, 0); }},
      {"pickNearSetNeighbor", [&] { return p.pickNearSetNeighbor(c, 0); }},
      {"pickListNeighbor", [&] { return p.pickListNeighbor(c, 0); }},
      {"pickSetNeighborPreferNear", [&] { return p.pickSetNeighborPreferNear(c, 0); }},
      {"pickNeighborPreferNear", [&] { return p.pickNeighborPreferNear(c, none, 0); }},
      {"pickInGroup", [&] {
         const std::uint32_t group[] = {0, 1, 2};
         return p.pickInGroup(c, group);
       }},
  };
  for (const auto& [name, pick] : picks) {
    p.reset();
    // The state is read after the reset and just before the pick, so any difference afterwards
    // comes from a draw made by the pick alone.
    const std::uint32_t before = h.random->state();
    EXPECT_FALSE(pick()) << name;
    EXPECT_TRUE(p.picked.empty()) << name;
    EXPECT_EQ(h.random->state(), before) << name << " drew";
  }
  // The family itself still serves direct scans.
  p.reset();
  // The scan is given the family directly and needs no linking family. Member 0 is excluded, which
  // leaves 1 and 2; which of them is found depends on the random start.
  const std::int64_t member = p.pickFromNeighbors(h.layout.standaloneSetFamily, h.setSlot(0), none, 0);
  EXPECT_TRUE(member == 1 || member == 2) << member;
  // The linked set 3 has exactly one neighbour, 4.
  p.reset();
  EXPECT_EQ(p.pickLinkingFamily(3), std::int64_t{h.layout.linkedSetFamily});
  EXPECT_EQ(p.pickFromFirstList(3), std::int64_t{h.layout.linkedSetFamily});
  EXPECT_EQ(p.pickFromThirdList(3), -1);
  ASSERT_TRUE(p.pickSetNeighbor(3));
  EXPECT_EQ(p.picked, (std::vector<NodeIndex>{4}));
  // Set 3 was never activated and is still free, so this failure also shows that a collection is
  // not returned as its own neighbour.
  EXPECT_FALSE(p.pickSetNeighbor(3)) << "4 is taken";
}

// With an allowed list, pickForSlot (and the part picks) scan the whole
// list from a random start: the only acceptable entry is found from every
// start. The others are picked already, closed, outside the slot or (for
// the part picks) in the other part.
TEST(CollectionCandidatePickerTest, AllowedListIsScannedWholeBeforeFailing) {
  // 0..5 linked sets (0, 1, 2 non-empty), 6 a standalone list.
  Harness h(layoutOf({linkedSet({0}), linkedSet({1}), linkedSet({2}), linkedSet({}), linkedSet({}), linkedSet({}),
                      standaloneList({0})},
                     3));
  CollectionCandidatePicker& p = h.picker();
  // Set 1 is non-empty and set 4 is empty, so both part picks meet a closed set that has the right
  // size but must be refused.
  const NodeIndex closed[] = {1, 4};
  h.structure->setClosedCollections(closed);
  struct Case {
    const char* name;
    std::vector<NodeIndex> allowed;
    std::int64_t expected;  // -1: fails
    int pick;               // 0 pickForSlot, 1 pickNonEmpty, 2 pickEmpty
  };
  // Set 5 is active in every case (picked first).
  const std::vector<Case> cases = {
      {"only free set first", {3, 1, 4, 5, 6}, 3, 0},
      {"only free set last", {6, 1, 5, 4, 2}, 2, 0},
      {"only free set inside", {5, 6, 0, 4, 1}, 0, 0},
      {"none free", {6, 1, 5, 4}, -1, 0},
      {"non-empty among empties", {3, 5, 4, 2, 1, 6}, 2, 1},
      {"no free non-empty", {3, 5, 4, 1, 6}, -1, 1},
      {"empty among non-empties", {0, 2, 5, 1, 3, 6}, 3, 2},
      {"no free empty", {0, 2, 5, 4, 6}, -1, 2},
  };
  for (const Case& c : cases) {
    for (std::uint32_t seed = 0; seed < 40; ++seed) {
      // The unsigned product wraps, and since the factor is odd the forty values are all distinct.
      // The many states vary the start of the scan over these short lists.
      h.random->setState(seed * 2654435761u);
      p.reset();
      // Set 5 is activated after the reset, which would otherwise free it again. It stays first in
      // `picked`, ahead of whatever the pick adds.
      p.activate(5);
      p.allowed = c.allowed;
      const CandidateSlot& slot = h.setSlot(0);
      const bool found = c.pick == 0 ? p.pickForSlot(slot) : c.pick == 1 ? p.pickNonEmpty(slot) : p.pickEmpty(slot);
      ASSERT_EQ(found, c.expected != -1) << c.name << ", seed " << seed;
      if (found) {
        ASSERT_EQ(p.picked, (std::vector<NodeIndex>{5, static_cast<NodeIndex>(c.expected)})) << c.name;
      } else {
        ASSERT_EQ(p.picked, (std::vector<NodeIndex>{5})) << c.name;
      }
      // The pick must leave the list as it was, order included, because later picks of the same
      // move use it again.
      EXPECT_EQ(p.allowed, c.allowed) << c.name;
    }
  }
  p.allowed.clear();
}

// Draws below 1 or 2 consume nothing; the near picks of a family without an
// order record fail without drawing.
TEST(CollectionCandidatePickerTest, DegenerateDrawsConsumeNoStep) {
  // One linked set holding the only item: every choice has a single option or none, so no random
  // step is needed.
  Harness h(layoutOf({linkedSet({0})}, 1));
  CollectionCandidatePicker& p = h.picker();
  const NodeIndex family = h.layout.linkedSetFamily;
  const NodeIndex self[] = {0};
  // The collection a pick activated, -1 when it failed.
  const auto last = [&](bool found) -> std::int64_t { return found ? std::int64_t{p.picked.back()} : -1; };
  struct Case {
    const char* name;
    std::function<std::int64_t()> run;
    std::int64_t expected;
  };
  // The expected values follow from the tiny graph. Set 0 has one member, so a minimum size of 2
  // rejects it. It is a direct child of the family, so pickForValue finds it there, but the
  // partition's only child is the family, so the same pick on the partition fails. Cases that
  // return 1 on success use it only to differ from -1.
  const std::vector<Case> cases = {
      {"pickForSlot over one member", [&] { return last(p.pickForSlot(h.setSlot(0))); }, 0},
      {"pickNonEmpty over one member", [&] { return last(p.pickNonEmpty(h.setSlot(0))); }, 0},
      {"pickEmpty without empty member", [&] { return p.pickEmpty(h.setSlot(0)) ? 1 : -1; }, -1},
      {"pickFromNeighbors over one member", [&] { return p.pickFromNeighbors(family, h.setSlot(0), {}, 0); }, 0},
      {"pickFromNeighbors, member excluded", [&] { return p.pickFromNeighbors(family, h.setSlot(0), self, 0); }, -1},
      {"pickFromNeighbors, member too small", [&] { return p.pickFromNeighbors(family, h.setSlot(0), {}, 2); }, -1},
      {"pickLinkingFamily with one membership", [&] { return p.pickLinkingFamily(0); }, family},
      {"pickRandomFamily with one family", [&] { return std::int64_t{p.pickRandomFamily()}; }, family},
      {"pickInFamilyPreferNear without family",
       [&] { return p.pickInFamilyPreferNear(-1, 0, {}, 0) ? 1 : -1; }, -1},
      {"pickInFamily without family", [&] { return p.pickInFamily(-1, {}, 0) ? 1 : -1; }, -1},
      {"useNearPick without order record", [&] { return p.useNearPick(family) ? 1 : -1; }, -1},
      {"pickNearInFamily without order record",
       [&] { return p.pickNearInFamily(family, h.setSlot(0), 0, {}, 0); }, -1},
      {"pickNearSetNeighbor without order record", [&] { return p.pickNearSetNeighbor(0, 0) ? 1 : -1; }, -1},
      {"pickInFamilyPreferNear, sole member excluded",
       [&] { return p.pickInFamilyPreferNear(family, 0, self, 0) ? 1 : -1; }, -1},
      {"pickTargeted without a manager", [&] { return p.pickTargeted(h.setSlot(0)) ? 1 : -1; }, -1},
      {"pickTargetedNonEmpty without a manager",
       [&] { return p.pickTargetedNonEmpty(h.setSlot(0), 0, kNoMax) ? 1 : -1; }, -1},
      {"pickListBySize without lists", [&] { return p.pickListBySize(1, kNoMax) ? 1 : -1; }, -1},
      {"pickForValue of -1", [&] { return p.pickForValue(-1, h.setSlot(0)) ? 1 : -1; }, -1},
      {"pickForValue of the family", [&] { return last(p.pickForValue(family, h.setSlot(0))); }, 0},
      {"pickForValue of the partition", [&] { return last(p.pickForValue(h.layout.setPartition, h.setSlot(0))); },
       -1},
  };
  for (const Case& c : cases) {
    // The reset clears `targeted` and frees set 0, which an earlier case may have activated, so it
    // must come before the flag is set.
    p.reset();
    p.targeted = true;  // no manager: targeted tries find nothing and draw nothing
    const std::uint32_t before = h.random->state();
    EXPECT_EQ(c.run(), c.expected) << c.name;
    EXPECT_EQ(h.random->state(), before) << c.name << " drew";
  }
}

// Targeted picks ask the manager up to 5 times, resetting the value slot
// before each request, and keep the first proposal that fits.
TEST(CollectionCandidatePickerTest, TargetedPicksTakeTheFirstFittingProposal) {
  // Sets 0..3 under a partition of 3 items (item 2 in no set: violated),
  // 4 a standalone list; set 3 closed.
  const auto layout = [] {
    return layoutOf({linkedSet({0}), linkedSet({1}), linkedSet({}), linkedSet({}), standaloneList({0})}, 3);
  };
  struct Case {
    const char* name;
    std::deque<NodeIndex> answers;
    int pick;  // 0 pickTargeted, 1 pickTargetedNonEmpty [1, 1], 2 pickTargetedEmpty, 3 hasCandidate
    std::vector<NodeIndex> picked;
    std::size_t requests;
  };
  // In the five-misfit case the sixth answer, set 0, would fit, but the limit of 5 requests is
  // spent before it is reached. In the case for empty sets, 1 is refused for having a member and 3
  // for being closed, which leaves set 2 at the third request.
  const std::vector<Case> cases = {
      {"closed, list, then a free set", {3, 4, 2}, 0, {2}, 3},
      {"a silent request is spent", {kNoNode, 1}, 0, {1}, 2},
      {"five misfits", {3, 4, 3, 4, kNoNode, 0}, 0, {}, 5},
      {"active, empty, then non-empty", {0, 2, 1}, 1, {1}, 3},
      {"non-empty, then empty", {1, 3, 2}, 2, {2}, 3},
      {"targeted first in hasCandidate", {1}, 3, {1}, 1},
  };
  for (const Case& c : cases) {
    // A new harness per case is needed because answers are consumed and seenValues keeps growing;
    // a shared module would mix the counts of several cases.
    Harness h(layout(), 99, std::make_unique<ScriptedModule>(c.answers));
    ASSERT_GT(h.dag().commitEngine().nbViolatedConstraints(), 0u);
    const NodeIndex closed[] = {3};
    h.structure->setClosedCollections(closed);
    CollectionCandidatePicker& p = h.picker();
    p.reset();
    // Set 0 has the right size for [1, 1], so making it active leaves that as the only reason to
    // refuse the first proposal.
    if (c.pick == 1) p.activate(0);
    p.targeted = true;
    const CandidateSlot& slot = h.setSlot(0);
    const bool found = c.pick == 0   ? p.pickTargeted(slot)
                       : c.pick == 1 ? p.pickTargetedNonEmpty(slot, 1, 1)
                       : c.pick == 2 ? p.pickTargetedEmpty(slot)
                                     : p.hasCandidate();
    std::vector<NodeIndex> expected = c.picked;
    if (c.pick == 1) expected.insert(expected.begin(), 0);
    EXPECT_EQ(found, !c.picked.empty()) << c.name;
    EXPECT_EQ(p.picked, expected) << c.name;
    ASSERT_EQ(h.module->seenValues.size(), c.requests) << c.name;
    for (std::int64_t v : h.module->seenValues) EXPECT_EQ(v, CollectionCandidatePicker::kNoTargetValue) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Oracle over random partition models.

Layout randomLayout(std::mt19937& rng) {
  // The ranges are 5 to 60 items, 2 to 12 sets and 0 to 3 lists. Families therefore stay far below
  // the 300 members that one bounded scan visits.
  const std::uint32_t items = 5 + rng() % 56;
  const std::uint32_t nbSets = 2 + rng() % 11;
  const std::uint32_t nbLists = rng() % 4;
  std::vector<Spec> specs;
  std::vector<NodeIndex> linkedSets, linkedLists;
  for (std::uint32_t j = 0; j < nbSets; ++j) {
    Spec s;
    // Set 0 is always linked, so `linkedSets` is never empty, the remainder taken for `used` has a
    // non-zero divisor and every instance has a set partition.
    s.linked = j == 0 || rng() % 4 != 0;
    s.fixed = rng() % 3 == 0;
    if (s.linked) linkedSets.push_back(j);
    specs.push_back(s);
  }
  for (std::uint32_t j = 0; j < nbLists; ++j) {
    Spec s;
    s.isSet = false;
    s.linked = rng() % 2 == 0;
    s.fixed = rng() % 3 == 0;
    if (s.linked) linkedLists.push_back(nbSets + j);
    specs.push_back(s);
  }
  // Items to linked sets, some sets left empty on purpose.
  const std::uint32_t used = 1 + rng() % static_cast<std::uint32_t>(linkedSets.size());
  // Each item goes to exactly one of the first `used` linked sets, so the partition holds at the
  // start. With four linked sets and used = 2, the last two stay empty. Visiting v in rising order
  // keeps the contents ascending.
  for (std::uint32_t v = 0; v < items; ++v) specs[linkedSets[rng() % used]].content.push_back(v);
  for (Spec& s : specs) {
    // About a quarter of the standalone sets stay empty; the others take each item with a chance
    // of one in three, independently of one another.
    if (s.isSet && !s.linked && rng() % 4 != 0) {
      for (std::uint32_t v = 0; v < items; ++v) {
        if (rng() % 3 == 0) s.content.push_back(v);
      }
    }
  }
  std::vector<std::int64_t> values(items);
  for (std::uint32_t v = 0; v < items; ++v) values[v] = v;
  // The shuffled order is what gives the lists unsorted contents. The standard does not fix how
  // std::shuffle uses the generator, so another library may produce other instances from the same
  // seed.
  std::shuffle(values.begin(), values.end(), rng);
  // Values to linked lists (some left empty); standalone lists hold random
  // values in random order, a third of them none.
  const std::size_t listsUsed = linkedLists.empty() ? 0 : 1 + rng() % linkedLists.size();
  std::vector<bool> filled(specs.size());
  // A flag is drawn for every collection but read only for standalone lists.
  for (std::size_t j = 0; j < specs.size(); ++j) filled[j] = rng() % 3 != 0;
  for (std::int64_t v : values) {
    // Each value goes to exactly one linked list, which satisfies the list partition. The test for
    // 0 also avoids a remainder by zero when there are no linked lists.
    if (listsUsed != 0) specs[linkedLists[rng() % listsUsed]].content.push_back(v);
    for (std::size_t j = 0; j < specs.size(); ++j) {
      Spec& s = specs[j];
      if (!s.isSet && !s.linked && filled[j] && rng() % 2 == 0) s.content.push_back(v);
    }
  }
  return layoutOf(std::move(specs), items);
}

// What a pick's answer must satisfy. The candidate universe of a complete
// scan (the collections it must consider) is `universe`.
struct Want {
  bool setSlot = true;
  std::uint32_t slotIndex = 0;
  int part = 0;  // 0 any, 1 non-empty, 2 empty
  std::uint64_t minSize = 0;
  std::uint64_t maxSize = kNoMax;
  std::int64_t parent = -1;
  std::vector<NodeIndex> allowed;  // empty: any
  std::vector<NodeIndex> exclude;
  bool complete = false;  // failing means no candidate qualifies
  std::vector<NodeIndex> universe;
};

class Oracle {
public:
  Oracle(Harness& h, std::mt19937& rng) : h_(h), rng_(rng), p_(h.picker()) {}

  void run(int moves, const std::string& what) {
    for (int move = 0; move < moves; ++move) {
      // Closing happens at moves 0, 25, 50 and so on, relocation at moves 9, 19, 29 and so on.
      // Both come before the move's reset and never between two picks, so the closed set and the
      // contents are constant within a move.
      if (move % 25 == 0) closeSome();
      if (move % 10 == 9) relocate();
      p_.reset();
      // Must go together with the picker's reset, since the two lists are compared after each
      // step.
      picked_.clear();
      startMove();
      for (int step = 0; step < 6; ++step) {
        const int op = static_cast<int>(rng_() % 24);
 // The trace is composed before the step runs, so on a failure it shows the state the pick started
 // from and not the one it left.
 trace_ = "move " + std::to_string(move) + ", op " + std::to_string(op) + ", linkage " +
                 std::to_string(p_.linkage) + ", sizeKind " + std::to_string(p_.sizeKind) + ", allowed " +
                 text(p_.allowed) + ", closed " + text(std::vector<NodeIndex>(closed_.begin(), closed_.end())) +
                 ", picked " + text(p_.picked);
        // A fatal assertion returns only from the function it stands in. The wrapper makes a
        // failure inside step_ or its helpers end the run as well.
        ASSERT_NO_FATAL_FAILURE(step_(op)) << trace_;
      }
      const std::set<NodeIndex> distinct(p_.picked.begin(), p_.picked.end());
      ASSERT_EQ(distinct.size(), p_.picked.size()) << what << "move " << move << " picked " << text(p_.picked);
      p_.allowed.clear();
      p_.reset();
      for (NodeIndex c = 0; c < h_.layout.nbCollections(); ++c) {
        // Closed collections must stay closed through a reset, while everything picked becomes
        // free again. The allowed list is cleared separately just above.
        ASSERT_EQ(p_.isFree(c), closed_.count(c) == 0) << what << "after the reset, node " << c;
      }
    }
  }

private:
  static std::string text(const std::vector<NodeIndex>& v) {
    std::string s = "[";
    for (NodeIndex x : v) s += " " + std::to_string(x);
    return s + " ]";
  }

  NodeIndex randomCollection() { return static_cast<NodeIndex>(rng_() % h_.layout.nbCollections()); }

  void closeSome() {
    closed_.clear();
    std::vector<NodeIndex> list;
    for (NodeIndex c = 0; c < h_.layout.nbCollections(); ++c) {
      if (rng_() % 6 == 0) {
        closed_.insert(c);
        list.push_back(c);
      }
    }
    // closed_ is rebuilt from nothing, so the mirror is right only if this call replaces the
    // earlier closed list rather than adding to it.
    h_.structure->setClosedCollections(list);
  }

  // An item moves between two variable-size linked sets, committed.
  void relocate() {
    std::vector<NodeIndex> from, to;
    for (NodeIndex c = 0; c < h_.layout.nbCollections(); ++c) {
      const Spec& s = h_.layout.specs[c];
      // Fixed-size sets are left out because gaining or losing a member would break their [k, k]
      // count. Standalone sets are left out because the item has to stay inside the partition.
      if (!s.isSet || !s.linked || s.fixed) continue;
      to.push_back(c);
      if (!s.content.empty()) from.push_back(c);
    }
    if (from.empty() || to.size() < 2) return;
    const NodeIndex a = from[rng_() % from.size()];
    NodeIndex b = to[rng_() % to.size()];
    // The target may equal the source; the move is then skipped, so some relocations change
    // nothing.
    if (b == a) return;
    auto& source = h_.layout.specs[a].content;
    // The item is copied, because the erase below changes the vector it was read from.
    const std::int64_t item = source[rng_() % source.size()];
    h_.dag().removeSetElement(a, static_cast<double>(item));
    h_.dag().addSetElement(b, static_cast<double>(item));
    // The removal and the insertion are evaluated together before the commit, so the committed
    // solution has the item in exactly one linked set again.
    h_.dag().evaluateUpToLevel({h_.kernel().nbPriorities, false});
    h_.dag().commit();
    source.erase(std::find(source.begin(), source.end(), item));
    auto& target = h_.layout.specs[b].content;
    // Inserting at the lower bound keeps the contents ascending: item 4 goes into {1, 7} as {1, 4,
    // 7}. The sizes in `specs` are what qualifies() reads, so this copy must follow each commit.
    target.insert(std::lower_bound(target.begin(), target.end(), item), item);
  }

  void startMove() {
    p_.linkage = rng_() % 3;
    p_.sizeKind = rng_() % 3;
    p_.targeted = rng_() % 2 == 0;
    p_.allowed.clear();
    // Two moves in three have no restriction. The random half can also come out empty, which means
    // the same: any collection is allowed.
    if (rng_() % 3 == 0) {
      for (NodeIndex c = 0; c < h_.layout.nbCollections(); ++c) {
        if (rng_() % 2 == 0) p_.allowed.push_back(c);
      }
      std::shuffle(p_.allowed.begin(), p_.allowed.end(), rng_);
    }
  }

  std::vector<NodeIndex> allCollections() const {
    std::vector<NodeIndex> out;
    for (NodeIndex c = 0; c < h_.layout.nbCollections(); ++c) out.push_back(c);
    return out;
  }
  std::vector<NodeIndex> membersOf(std::int64_t family) const {
    // The test comes before the cast, which would turn -1 into the id 0xFFFFFFFF.
    if (family < 0) return {};
    const auto children = h_.kernel().childrenOf(static_cast<NodeIndex>(family));
    return {children.begin(), children.end()};
  }
  std::int64_t randomFamily() {
    const std::int64_t options[] = {-1, h_.layout.linkedSetFamily, h_.layout.standaloneSetFamily,
                                    h_.layout.linkedListFamily};
    const std::int64_t f = options[rng_() % 4];
    // A family that was not built is reported as -1, so picks in an absent family are exercised
    // too.
    return f == kNoNode ? -1 : f;
  }

  bool qualifies(NodeIndex c, const Want& w) const {
    // The answer comes from the mirrors, the layout and the kernel's parent links and never from
    // the picker's own isFree, so a mistake in the picker's bookkeeping cannot hide itself here.
    if (picked_.count(c) != 0 || closed_.count(c) != 0) return false;
    if (!w.allowed.empty() && std::find(w.allowed.begin(), w.allowed.end(), c) == w.allowed.end()) return false;
    if (std::find(w.exclude.begin(), w.exclude.end(), c) != w.exclude.end()) return false;
    if (!h_.slotHolds(w.setSlot, w.slotIndex, c)) return false;
    const std::uint64_t size = h_.layout.specs[c].content.size();
    if ((w.part == 1 && size == 0) || (w.part == 2 && size != 0)) return false;
    if (size < w.minSize || size > w.maxSize) return false;
    if (w.parent >= 0) {
      const auto parents = h_.kernel().parentsOf(c);
      if (std::find(parents.begin(), parents.end(), static_cast<NodeIndex>(w.parent)) == parents.end()) return false;
    }
    return true;
  }

  // Checks a pick that activates what it finds.
  void checkPick(bool found, const Want& w) {
    if (found) {
      ASSERT_EQ(p_.picked.size(), picked_.size() + 1) << "one collection per pick";
      const NodeIndex c = p_.picked.back();
      // The check runs before the collection enters picked_, since qualifies() refuses anything
      // already there.
      ASSERT_TRUE(qualifies(c, w)) << "picked " << c;
      picked_.insert(c);
    } else {
      ASSERT_EQ(p_.picked.size(), picked_.size()) << "a failing pick activated something";
      // A pick that is not marked complete may fail while candidates remain, so the search for a
      // missed one is made only when the whole universe had to be considered.
      if (w.complete) {
        for (NodeIndex c : w.universe) ASSERT_FALSE(qualifies(c, w)) << "missed " << c;
      }
    }
  }
  // Checks a scan that only answers.
  void checkScan(std::int64_t found, const Want& w) {
    ASSERT_EQ(p_.picked.size(), picked_.size()) << "a scan activated something";
    if (found >= 0) {
      ASSERT_TRUE(qualifies(static_cast<NodeIndex>(found), w)) << "found " << found;
    } else {
      // Scans are held to completeness without a flag: with at most 12 members per family the
      // bound of 300 visits cannot cut one short.
      for (NodeIndex c : w.universe) ASSERT_FALSE(qualifies(c, w)) << "missed " << c;
    }
  }

  Want slotWant(bool setSlot, std::uint32_t index, int part) const {
    Want w;
    w.setSlot = setSlot;
    w.slotIndex = index;
    w.part = part;
    // The allowed list is copied as it stands now, so a Want must be built after startMove has set
    // the list and before the pick runs.
    w.allowed = p_.allowed;
    w.universe = allCollections();
    return w;
  }
  // The same encoding that slotHolds takes apart: linkage 2 with sizeKind 1 gives index 7.
  std::uint32_t currentIndex() const { return 3 * p_.linkage + p_.sizeKind; }

  // A neighbour pick of c0 through its linking family, c0 excluded.
  Want neighbourWant(NodeIndex c0, bool setSlot, std::uint32_t index, std::uint32_t minSize) const {
    Want w = slotWant(setSlot, index, 0);
    w.minSize = minSize;
    w.exclude = {c0};
    w.complete = true;
    // For a standalone c0 the linking family is -1 and the universe is empty, so a failing pick is
    // always accepted.
    w.universe = membersOf(h_.linkingFamily(c0));
    return w;
  }

  void step_(int op) {
    // These arguments are drawn for every operation, even those that ignore them, so each step
    // starts with the same number of draws.
    const bool setSide = rng_() % 2 == 0;
    const std::uint32_t index = rng_() % 9;
    const CandidateSlot& slot = setSide ? h_.setSlot(index) : h_.listSlot(index);
    const NodeIndex c0 = randomCollection();
    const auto minSize = static_cast<std::uint32_t>(rng_() % 3);
    const std::vector<NodeIndex> before = p_.allowed;
    switch (op) {
      case 0: {
        Want w = slotWant(setSide, index, 0);
        // Only with an allowed list is the whole list scanned; without one a failure proves
        // nothing, so it is not checked for missed candidates. The two part picks below follow the
        // same rule.
        w.complete = !p_.allowed.empty();
        checkPick(p_.pickForSlot(slot), w);
        break;
      }
      case 1: {
        Want w = slotWant(setSide, index, 1);
        w.complete = !p_.allowed.empty();
        checkPick(p_.pickNonEmpty(slot), w);
        break;
      }
      case 2: {
        Want w = slotWant(setSide, index, 2);
        w.complete = !p_.allowed.empty();
        checkPick(p_.pickEmpty(slot), w);
        break;
      }
      case 3: {
        Want w = slotWant(true, currentIndex(), 1);
        w.minSize = 1;
        checkPick(p_.hasCandidate(), w);
        break;
      }
      case 4:
        // Checked on the list side: the answer must be a non-empty list of the current linkage and
        // size kind.
        checkPick(p_.hasCandidateInGroup(), slotWant(false, currentIndex(), 1));
        break;
      case 5:
        checkPick(p_.pickEmptyList(), slotWant(false, currentIndex(), 2));
        break;
      case 6: {
        const std::uint64_t lo = rng_() % 3;
        const std::uint64_t hi = rng_() % 2 == 0 ? kNoMax : lo + rng_() % 3;
        // With a lower bound of 0 the expectation drops both size limits, so for lo = 0 and hi = 1
        // a list of five elements is still accepted. With lo = 2 and hi = 3 only sizes 2 and 3
        // pass.
        Want w = slotWant(false, currentIndex(), lo == 0 ? 0 : 1);
        if (lo != 0) {
          w.minSize = lo;
          w.maxSize = hi;
        }
        w.complete = lo == 0 && !p_.allowed.empty();
        checkPick(p_.pickListBySize(lo, hi), w);
        break;
      }
      case 7:
      case 8: {
        // The options include c0's count node, absent for a variable-size c0, and the set
        // partition, whose child is the family. No collection has the partition as a parent, so a
        // pick there has to fail.
        const std::int64_t options[] = {-1, h_.layout.linkedSetFamily, h_.layout.standaloneSetFamily,
                                        h_.layout.linkedListFamily, h_.layout.countOf[c0], h_.layout.setPartition};
        std::int64_t node = options[rng_() % 6];
        if (node == kNoNode) node = -1;
        Want w = slotWant(setSide, index, op == 7 ? 1 : 2);
        w.parent = node;
        const bool found = op == 7 ? p_.pickForValue(node, slot) : p_.pickEmptyForValue(node, slot);
        // A parent of -1 means "no condition" in a Want, so the failure required for a missing
        // node has to be asserted separately.
        if (node == -1) {
          ASSERT_FALSE(found);
        }
        checkPick(found, w);
        break;
      }
      case 9:
        checkPick(p_.pickNeighbor(c0, slot, std::vector<NodeIndex>{c0}, minSize),
                  neighbourWant(c0, setSide, index, minSize));
        break;
      case 10:
        checkPick(p_.pickSetNeighbor(c0), neighbourWant(c0, true, currentIndex(), 0));
        break;
      case 11:
        checkPick(p_.pickSizedSetNeighbor(c0, minSize), neighbourWant(c0, true, currentIndex(), minSize));
        break;
      case 12:
        checkPick(p_.pickListNeighbor(c0, minSize), neighbourWant(c0, false, currentIndex(), minSize));
        break;
      case 13:
      case 14: {
        const std::int64_t f = randomFamily();
        std::vector<NodeIndex> exclude;
        if (rng_() % 2 == 0) exclude.push_back(c0);
        Want w = slotWant(true, currentIndex(), 0);
        w.minSize = minSize;
        w.exclude = exclude;
        w.complete = true;
        // The family can be the one of the lists while the expectation is on the set side. Nothing
        // in that universe qualifies then, and the pick must fail.
        w.universe = membersOf(f);
        const bool found = op == 13 ? p_.pickInFamily(f, exclude, minSize)
                                    : p_.pickInFamilyPreferNear(f, c0, exclude, minSize);
        checkPick(found, w);
        break;
      }
      case 15:
        checkPick(p_.pickSetNeighborPreferNear(c0, minSize), neighbourWant(c0, true, currentIndex(), minSize));
        break;
      case 16: {
        // The random second exclusion may repeat c0, so lists with duplicates are covered as well.
        const std::vector<NodeIndex> exclude = {c0, randomCollection()};
        Want w = neighbourWant(c0, true, currentIndex(), minSize);
        w.exclude = exclude;
        checkPick(p_.pickNeighborPreferNear(c0, exclude, minSize), w);
        break;
      }
      case 17: {
        std::vector<std::uint32_t> group;
        for (NodeIndex c = 0; c < h_.layout.nbCollections(); ++c) {
          if (rng_() % 2 == 0) group.push_back(c);
        }
        Want w = neighbourWant(c0, true, currentIndex(), 0);
        w.allowed.clear();
        // The effective restriction is the group cut down to the allowed list: group {1, 4} with
        // allowed {2, 4} leaves {4}. With no allowed list the group alone counts.
        for (NodeIndex c : group) {
          if (p_.allowed.empty() || std::find(p_.allowed.begin(), p_.allowed.end(), c) != p_.allowed.end()) {
            w.allowed.push_back(c);
          }
        }
        // An empty `allowed` in a Want would mean that any collection will do, the opposite of an
        // empty intersection. The universe is emptied and the failure is asserted below instead.
        if (w.allowed.empty()) w.universe.clear();  // nothing of the group may be picked
        const bool found = p_.pickInGroup(c0, group);
        if (w.allowed.empty()) {
          ASSERT_FALSE(found) << "an empty restriction picks nothing";
        }
        checkPick(found, w);
        break;
      }
      case 18: {
        const std::int64_t f = randomFamily();
        // Leaves only the switch: the checks at the end of the step still run.
        if (f < 0) break;
        std::vector<NodeIndex> exclude;
        if (rng_() % 2 == 0) exclude.push_back(c0);
        Want w = slotWant(setSide, index, 0);
        w.minSize = minSize;
        w.exclude = exclude;
        w.universe = membersOf(f);
        checkScan(p_.pickFromNeighbors(static_cast<NodeIndex>(f), slot, exclude, minSize), w);
        break;
      }
      case 19: {
        ASSERT_EQ(p_.pickLinkingFamily(c0), h_.linkingFamily(c0)) << "node " << c0;
        ASSERT_EQ(p_.pickFromFirstList(c0), h_.linkingFamily(c0)) << "node " << c0;
        ASSERT_EQ(p_.pickFromThirdList(c0), -1) << "node " << c0;
        break;
      }
      case 20: {
        const NodeIndex f = p_.pickRandomFamily();
        ASSERT_TRUE(f == h_.layout.linkedSetFamily || f == h_.layout.standaloneSetFamily ||
                    f == h_.layout.linkedListFamily)
            << f;
        break;
      }
      case 21: {
        const bool found = rng_() % 2 == 0 ? p_.pickNearSetNeighbor(c0, minSize)
                                           : p_.pickNearNeighbor(c0, slot, std::vector<NodeIndex>{c0}, minSize);
        ASSERT_FALSE(found) << "no family has an order record";
        // A default Want is not complete, so this call only confirms that the failed pick
        // activated nothing.
        checkPick(found, Want{});
        break;
      }
      case 22: {
        // The harness of the oracle has no module and so no manager. Whatever `targeted` says, a
        // targeted pick must then fail without advancing the generator.
        const std::uint32_t state = h_.random->state();
        const bool found = rng_() % 3 == 0   ? p_.pickTargeted(slot)
                           : rng_() % 2 == 0 ? p_.pickTargetedEmpty(slot)
                                             : p_.pickTargetedNonEmpty(slot, 1, kNoMax);
        ASSERT_FALSE(found) << "no targeting manager";
        ASSERT_EQ(h_.random->state(), state);
        checkPick(found, Want{});
        break;
      }
      default: {
        // A collection picked earlier in the move is never returned again:
        // make one of the slot's free members active by hand.
        for (NodeIndex c = 0; c < h_.layout.nbCollections(); ++c) {
          // The first free node is activated by hand and recorded in picked_, so later picks of
          // this move must avoid it. Each node passed over on the way has to be closed or already
          // picked.
          if (p_.isFree(c)) {
            ASSERT_EQ(closed_.count(c) + picked_.count(c), 0u) << "node " << c << " free";
            p_.activate(c);
            picked_.insert(c);
            break;
          }
          ASSERT_NE(closed_.count(c) + picked_.count(c), 0u) << "node " << c << " not free";
        }
        break;
      }
    }
    ASSERT_EQ(p_.allowed, before) << "a pick changed the allowed list";
    // Compares the picker's record with the mirror after every operation, so an activation that a
    // case did not expect is caught in the step that made it.
    ASSERT_EQ(std::set<NodeIndex>(p_.picked.begin(), p_.picked.end()), picked_);
  }

  Harness& h_;
  std::mt19937& rng_;
  CollectionCandidatePicker& p_;
  std::set<NodeIndex> closed_;
  std::set<NodeIndex> picked_;
  std::string trace_;
};

TEST(CollectionCandidatePickerTest, OracleOverRandomPartitionModels) {
  std::mt19937 rng(20261228);
  for (int instance = 0; instance < 60; ++instance) {
    Layout layout = randomLayout(rng);
    // The description is taken before the layout is moved into the harness. It shows the starting
    // contents; relocations made during the run do not appear in it.
    const std::string what = "instance " + std::to_string(instance) + "\n" + layout.describe();
    Harness h(std::move(layout), static_cast<std::uint32_t>(rng()));
    Oracle oracle(h, rng);
    // 60 instances of 200 moves with 6 steps each give 72000 checked steps. The harness is
    // declared before the oracle, which keeps references to it and to its picker.
    ASSERT_NO_FATAL_FAILURE(oracle.run(200, what)) << what;
  }
}

}  // namespace vorlan::collection_candidate_picker_test
