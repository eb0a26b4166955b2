/*
 * Builds the packing diagram from a compiled sub-diagram and translates between its paths and
 * bins. Compilation mirrors the sub-diagram's nodes and arcs once per bin family through mirrorArc
 * and itemNode, then closeBin links the open and item nodes to the terminal. The program supplies
 * the item order, the families and the arc costs, so it has to exist before the sub-diagram is
 * made. Item labels carry the start position of a group of identical items, not an item id;
 * extractSolution turns them back into distinct items and solutionLabels goes the other way.
 */
#include "routing/packing/PackingDecisionDiagram.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <unordered_set>
#include <utility>

#include "core/NumericHelpers.h"

namespace vorlan {

namespace packing_decision_diagram {

const char* kindWord(std::uint32_t kind) {
  switch (kind) {
    case kPackingRoot: return "root";
    case kPackingOpenBin: return "open_bin";
    case kPackingItem: return "item";
    case kPackingSkip: return "skip";
    case kPackingCloseBin: return "close_bin";
    case kPackingTerminal: return "terminal";
    default: return "";
  }
}

void writeColorSet(std::ostream& out, const VrpBitset& colors) {
  // Braces structure a DOT record label, so they are escaped to be printed as text.
  out << "\\{";
  bool first = true;
  colors.forEachSet([&](std::uint32_t c) {
    if (!first) out << ',';
    out << c;
    first = false;
  });
  out << "\\}";
}

}  // namespace packing_decision_diagram

void writeDotLabel(std::ostream& out, const PackingState& state) {
  out << packing_decision_diagram::kindWord(state.kind) << '|';
  writeDotDoubles(out, state.loads);
  for (const VrpBitset& colors : state.colors) {
    out << '|';
    packing_decision_diagram::writeColorSet(out, colors);
  }
  out << '|' << state.family << '|' << state.binType;
}

void writeDotLabel(std::ostream& out, const PackingLabel& label) {
  switch (label.kind) {
    case kPackingOpenBin:
    case kPackingCloseBin: out << "member_id(" << label.value << ')'; break;
    case kPackingItem: out << "item(" << label.value << ')'; break;
    case kPackingSkip: out << "skip"; break;
    case kPackingTerminal: out << "terminal"; break;
    default: break;
  }
}

// The base takes the raw program pointer before ownership moves into program_. order_ points into
// that program, and the sub-diagram is built from order_, so these members have to stay declared
// in this order. The sub-diagram is given the address of forward_, which passes its ticks on to
// this diagram's listeners.
PackingDecisionDiagram::PackingDecisionDiagram(const PackingModel& model,
                                               std::unique_ptr<PackingDynamicProgram> program)
    : AbstractDecisionDiagram<PackingState, PackingLabel>(),
      Base(program.get()),
      model_(&model),
      program_(std::move(program)),
      order_(&program_->items),
      subDiagram_(std::make_unique<PackingSubDecisionDiagram>(model, *order_)),
      forward_([this] { notifyListeners(); }) {
  subDiagram_->addListener(&forward_);
}

PackingDecisionDiagram::~PackingDecisionDiagram() = default;

void PackingDecisionDiagram::notifyListeners() {
  for (auto* listener : this->listeners) listener->tick();
}

bool PackingDecisionDiagram::refine(std::vector<Path>& /*paths*/) { return false; }

void PackingDecisionDiagram::stop() {
  Base::stop();
  // compile frees the sub-diagram on the engine's thread; a stop that comes
  // from another thread then finds it gone or reaches it while it runs.
  if (subDiagram_) subDiagram_->stop();
}

// The position and the bin type keep their defaults here. Within a family, a node is therefore
// identified by its loads, colours and copy alone, and asking again for the same content returns
// the existing node.
int32_t PackingDecisionDiagram::itemNode(const BinFamily& family, const PackingCompressedState& content) {
  PackingState state;
  state.kind = kPackingItem;
  state.family = family.index;
  state.loads = content.loads;
  state.colors = content.colors;
  state.copy = content.copy;
  bool created = false;
  return findOrCreateNode(std::move(state), created);
}

void PackingDecisionDiagram::mirrorArc(int32_t node, const BinFamily& family, unsigned label,
                                       const PackingCompressedState& to) {
  const std::uint32_t nbItems = program_->nbItems();
  PackingLabel mirrored;
  // A label equal to the number of items means skip; smaller ones are positions in the item order.
  // Testing the representative is enough for an item, because the members of a family forbid the
  // same items.
  if (label == nbItems) {
    mirrored = PackingLabel{kPackingSkip, label};
  } else if (model_->isItemAllowed(order_->itemOrder.at(label), family.representative())) {
    mirrored = PackingLabel{kPackingItem, label};
  } else {
    return;
  }
  // The target is tested before itemNode is called, so a dropped arc leaves no node behind.
  if (!family.fitsLoads(to.loads) || !family.fitsColors(to.colors)) return;
  const int32_t target = itemNode(family, to);
  const PackingState& from = state(node);
  const PackingState& head = state(target);
  addArc(node, target, mirrored, packingArcCost(*program_, from, mirrored, head));
}

// The closed state keeps no loads or colours, so the contents of a family that close with the same
// bin type share one node. Its arc to the terminal is added just once, when that node is created.
void PackingDecisionDiagram::closeBin(int32_t node, std::uint32_t family, std::uint32_t binType) {
  PackingState closed;
  closed.kind = kPackingCloseBin;
  closed.family = family;
  closed.binType = binType;
  bool created = false;
  const int32_t c = findOrCreateNode(std::move(closed), created);
  const PackingLabel label{kPackingCloseBin, binType};
  addArc(node, c, label, packingArcCost(*program_, state(node), label, state(c)));
  if (created) addArc(c, terminalNode_, PackingLabel{kPackingTerminal, program_->nbItems()}, 0.0);
}

int PackingDecisionDiagram::compile() {
  if (!subDiagram_) return 2;  // a completed compilation is not repeated
  if (subDiagram_->compile() != 1) return 2;
  const PackingSubDecisionDiagram& sub = *subDiagram_;
  const lemon::ListDigraph& g = sub.graph();
  const int32_t subRoot = sub.root();

  bool created = false;
  rootNode_ = findOrCreateNode(PackingState{}, created);
  PackingState terminal;
  terminal.kind = kPackingTerminal;
  terminalNode_ = findOrCreateNode(std::move(terminal), created);

  for (const std::unique_ptr<BinFamily>& family : program_->families) {
    PackingState open;
    open.kind = kPackingOpenBin;
    open.family = family->index;
    open.loads = sub.state(subRoot).loads;
    const int32_t n = findOrCreateNode(std::move(open), created);
    const PackingLabel label{kPackingOpenBin, family->index};
    addArc(rootNode_, n, label, 0.0);
    // The open node stands in for the sub-diagram's root, so it takes over the arcs of that root.
    // The loop below passes over the root for this reason.
    for (lemon::ListDigraph::OutArcIt a(g, g.nodeFromId(subRoot)); a != lemon::INVALID; ++a) {
      mirrorArc(n, *family, sub.label(g.id(a)), sub.state(g.id(g.target(a))));
    }
  }

  // The order in which nodes are visited does not matter: a node may first be created as the
  // target of an arc and is found again on its own turn, when its outgoing arcs are added.
  for (lemon::ListDigraph::NodeIt v(g); v != lemon::INVALID; ++v) {
    notifyListeners();
    // Leaving the loop does not decide the result. The tests after it do, and a stop takes
    // precedence over the arc limit.
    if (stopRequested() || nbArcs() > arcLimit_) break;
    const int32_t vid = g.id(v);
    if (vid == subRoot) continue;
    const PackingCompressedState& content = sub.state(vid);
    for (const std::unique_ptr<BinFamily>& family : program_->families) {
      if (!family->fitsLoads(content.loads) || !family->fitsColors(content.colors)) continue;
      const int32_t n = itemNode(*family, content);
      for (lemon::ListDigraph::OutArcIt a(g, v); a != lemon::INVALID; ++a) {
        mirrorArc(n, *family, sub.label(g.id(a)), sub.state(g.id(g.target(a))));
      }
    }
  }
  if (stopRequested()) return 2;
  if (nbArcs() > arcLimit_) return 3;

  // Nodes created here (close_bin nodes) need nothing; the node count is
  // re-read as the loop goes. Stored states keep their place while nodes
  // are added.
  for (int32_t i = 0; static_cast<unsigned>(i) < nbNodes(); ++i) {
    const PackingState& st = state(i);
    if (st.kind != kPackingOpenBin && st.kind != kPackingItem) continue;
    const std::uint32_t familyIndex = st.family;
    const BinFamily& family = *program_->families.at(familyIndex);
    const bool open = st.kind == kPackingOpenBin;
    for (const std::uint32_t t : family.binTypes) {
      // An open bin is empty and can close with each type of its family. An item node has to pass
      // both tests for the same type, since members may differ in their colour limits.
      if (open || (binTypeFitsLoads(*model_, t, st.loads) && binTypeFitsColors(*model_, t, st.colors)))
        closeBin(i, familyIndex, t);
    }
  }

  // The null pointer also marks the compilation as done: compile tests it on entry, and stop tests
  // it before forwarding.
  subDiagram_.reset();
  return 1;
}

bool PackingDecisionDiagram::extractSolution(const FlowSolution<PackingState, PackingLabel>& flow,
                                             DiagramSolution& solution) {
  const std::uint32_t nbItems = program_->nbItems();
  std::vector<bool> covered(nbItems, false);
  std::uint32_t nbCovered = 0;
  solution.assign(model_->binTypes.size(), {});
  for (std::size_t p = 0; p < flow.paths.size(); ++p) {
    const Path& path = flow.paths[p];
    if (path.empty()) continue;
    const double x = p < flow.pathFlows.size() ? flow.pathFlows[p] : 0.0;
    // The last arc of a path leaves the close_bin node, and that state carries the bin type.
    const std::uint32_t binType = path.back().from->binType;
    // One bin is made per whole unit of flow, with a tolerance: a flow of 2.9999999 gives three
    // bins, one of 0.5 gives none.
    for (double j = 1; j <= x || approxEqual(j, x, 1e-6); j += 1) {
      std::vector<int32_t> bin;
      for (const PathArc<PackingState, PackingLabel>& arc : path) {
        if (arc.label.kind != kPackingItem) continue;
        const std::uint32_t g = arc.label.value;
        // The label is the group's first position. For a group at positions 4 to 6 with the item
        // at 4 already covered, the scan moves to 5 and takes that item, so repeated arcs of one
        // group yield different items.
        std::uint32_t q = g;
        const std::uint32_t end = order_->groupEnd.at(g);
        while (q < end && covered[order_->itemOrder[q]]) ++q;
        if (q == end) return false;
        const std::uint32_t item = order_->itemOrder[q];
        covered[item] = true;
        ++nbCovered;
        bin.push_back(static_cast<int32_t>(item));
      }
      solution.at(binType).push_back(std::move(bin));
    }
  }
  return nbCovered == nbItems || model_->itemsOptional == 1;
}

bool PackingDecisionDiagram::solutionPath(int32_t node, const std::vector<std::uint32_t>& groups,
                                          std::size_t matched, std::vector<PackingLabel>& labels,
                                          std::unordered_set<std::uint64_t>& failed) const {
  // The search ends at the node where the last group is matched, and labels then holds the steps
  // taken. On failure each pushed label is popped again, so the caller finds the list as it was.
  if (matched == groups.size()) return true;
  // The search from a node with a given number of matched items always
  // ends the same way: a failure is remembered, so that skip arcs meeting
  // again do not repeat it.
  const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(node)) << 32) | matched;
  if (failed.count(key) != 0) return false;
  const std::uint32_t nbItems = program_->nbItems();
  bool found = false;
  forEachOutArc(node, [&](int32_t arc) {
    const PackingLabel l = label(arc);
    std::size_t next;
    if (l.kind == kPackingSkip && l.value == nbItems) {
      next = matched;
    } else if (l.kind == kPackingItem && l.value == groups[matched]) {
      next = matched + 1;
    } else {
      return false;
    }
    labels.push_back(l);
    if (solutionPath(target(arc), groups, next, labels, failed)) {
      found = true;
      return true;
    }
    labels.pop_back();
    return false;
  });
  if (!found) failed.insert(key);
  return found;
}

void PackingDecisionDiagram::solutionLabels(const std::vector<int32_t>& binItems, unsigned binType,
                                            std::vector<PackingLabel>& labels) const {
  labels.clear();
  if (rootNode_ < 0 || binType >= program_->familyOfBinType.size()) return;
  const std::uint32_t family = program_->familyOfBinType[binType];
  std::vector<std::uint32_t> groups;
  groups.reserve(binItems.size());
  for (const int32_t item : binItems) {
    if (item < 0 || static_cast<std::size_t>(item) >= order_->itemPosition.size()) return;
    // Each item is replaced by the start of its group, because arcs do not tell identical items
    // apart. Two items of the group starting at position 4 both become 4.
    groups.push_back(order_->groupStart.at(static_cast<std::size_t>(order_->itemPosition[static_cast<std::size_t>(item)])));
  }
  // Paths take items in item order, so the groups have to be ascending for the search to match
  // them one after another.
  std::sort(groups.begin(), groups.end());

  const PackingLabel open{kPackingOpenBin, family};
  const int32_t arc = findOutArcByLabel(rootNode_, open);
  if (arc < 0) return;
  labels.push_back(open);
  std::unordered_set<std::uint64_t> failed;
  if (!solutionPath(target(arc), groups, 0, labels, failed)) {
    labels.clear();
    return;
  }
  // The search covers just the item and skip arcs; these two closing labels follow from the bin
  // type and the item count.
  labels.push_back(PackingLabel{kPackingCloseBin, binType});
  labels.push_back(PackingLabel{kPackingTerminal, program_->nbItems()});
}

}  // namespace vorlan
