// Builds the decision graph of a closed engine model: a decision for every
// open aspect of every decision variable, grouped and linked by the model's
// structure, then contracted over its cycles, simplified, levelled and
// handed to the graph.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vorlan {
class SModel;
class SVar;
class SIntervalVar;
class SIntervalPairEqCt;
class SListVar;
}  // namespace vorlan

namespace vorlan::scheduling {

class SDec;
class SDecGraph;
struct SDecLink;

struct SDecGraphSwitches {
  bool noListHeads = true;
  bool noPresence = true;
  bool noEnds = false;
};

// A set of decisions that the search takes together; becomes a node of the
// graph when it survives the contraction.
struct SDecGroup {
  std::vector<SDec*> decisions;
  std::vector<SDecLink*> inLinks;
  std::vector<SDecLink*> outLinks;
  std::int32_t level = -1;
  std::int32_t index = -1;
  SDecGroup* representative = nullptr;
  std::uint8_t mark = 0;
};

// "from before to". Lower kinds bind more tightly; a strict link means that
// the two groups can never be taken as one.
struct SDecLink {
  SDecGroup* from = nullptr;
  SDecGroup* to = nullptr;
  std::int32_t kind = 0;
  std::int32_t strict = 0;
};

// The per-variable groups of an interval.
struct SDecIntervalGroups {
  SDecGroup* presenceGroup = nullptr;
  SDecGroup* orderGroup = nullptr;
  SDecGroup* startGroup = nullptr;
  SDecGroup* endGroup = nullptr;
};

// The per-variable groups of an integer or float variable (either may be
// missing).
struct SDecValueGroups {
  SDecGroup* presenceGroup = nullptr;
  SDecGroup* valueGroup = nullptr;
};

class SDecGraphBuilder {
 public:
  // Fills the model's empty graph; everything left out of it (groups,
  // links, decisions in no node) is destroyed with the builder.
  static void build(SModel& model, SDecGraph& graph, const SDecGraphSwitches& switches);

  SDecGraphBuilder(SModel& model, const SDecGraphSwitches& switches);
  ~SDecGraphBuilder();
  SDecGraphBuilder(const SDecGraphBuilder&) = delete;
  SDecGraphBuilder& operator=(const SDecGraphBuilder&) = delete;

  // The groups, links and decisions of the model, the final decision last.
  void createGroups();
  // Merges the cycles over the tightest acyclic link kinds, merges ends into
  // starts, removes empty groups and levels the rest; appends the final
  // group to the group list.
  void contract();
  // Moves the decisions and the groups into the graph as its nodes.
  void transfer(SDecGraph& graph);

  SDecGroup* newGroup();
  SDecLink* addLink(SDecGroup* from, SDecGroup* to, std::int32_t kind, std::int32_t strict);
  // Takes ownership and puts the decision into the group.
  SDec* addDecision(std::unique_ptr<SDec> decision, SDecGroup* group);

  // The group of an integer variable's value, or null.
  SDecGroup* integerValueGroup(const SVar* var) const;
  SDecGroup* presenceGroupOf(const SVar* var) const;

  SModel& model;
  SDecGraphSwitches switches;
  std::vector<std::unique_ptr<SDec>> decisions;
  std::vector<std::unique_ptr<SDecGroup>> ownedGroups;
  std::vector<std::unique_ptr<SDecLink>> ownedLinks;
  // Creation order until the contraction sorts and cuts it.
  std::vector<SDecGroup*> groups;
  SDecGroup finalGroup;
  std::int32_t maxKind = 0;
  // The link kind up to which cycles were merged, -1 when every threshold
  // had a strict link on a cycle (nothing merged).
  std::int32_t threshold = -1;

  std::vector<SDecIntervalGroups> intervalGroups;
  std::unordered_map<const SVar*, SDecValueGroups> integerGroups;
  std::unordered_map<const SVar*, SDecValueGroups> floatGroups;
  std::unordered_map<const SListVar*, std::unordered_map<std::uint32_t, SDecGroup*>> elementGroups;
  std::vector<SIntervalPairEqCt*> equalities;

  // The list relations already true at the build, by list: next(a) = c
  // pairs, first elements, last elements.
  struct ListRelations {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> next;
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> last;
  };
  std::unordered_map<const SListVar*, ListRelations> listRelations;

  // Links that could not be made for want of a group, by cause; each cause
  // is traced the first time only.
  std::uint32_t skippedArcEnds = 0;
  std::uint32_t skippedPresenceLiterals = 0;

 private:
  void createIntervalGroups();
  void createCouplingGroups();
  void createIntegerGroups();
  void createBoolEnumGroups();
  void createFloatGroups();
  void scanConstraints();
  void createListGroups();
  void createSequenceGroups();
  void linkPresenceClasses();
  void linkAlternatives();
  void linkEqualities();
  void linkSequenceOrders();
  void linkListRelations(const SListVar* list, std::uint32_t size,
                         const std::function<SDecGroup*(std::uint32_t, bool)>& groupOf);
  void linkPrecedences();

  // Tarjan over the links of kind at most n (strict ones only when asked),
  // walking backwards; fills component numbers in completion order and
  // returns the count.
  std::uint32_t components(std::int32_t n, bool withStrict, std::vector<std::uint32_t>& component) const;
  void mergeComponents(std::int32_t n, const std::vector<std::uint32_t>& component, std::uint32_t count);
  // A group holding one coupling decision and one plain start decision
  // keeps the coupling decision, which takes over the plain one's interval
  // and end flag.
  void mergeCouplings();
  void mergeEndsIntoStarts();
  void bypassForward();
  void bypassBackward();
  void removeDuplicateLinks(SDecGroup& group);
  void computeLevels();
};

}  // namespace vorlan::scheduling
