/*
 * Enumerates the contents of one bin by a depth-first recursion over item positions and turns them
 * into a graph of shared nodes. The constructor checks the order and the model, and compile then
 * drives everything: it first tabulates reachable weight sums and distinct capacity vectors,
 * because the recursion reads both. Each recursive call raises the loads of its partial bin,
 * interns loads and colours to form a memo key, and solves its children before its own node is
 * made. Arcs are only collected on the way and enter the graph once the root has succeeded. A stop
 * request or an exceeded limit travels up as -1 and ends in result 2.
 */
#include "routing/packing/PackingStep3Diagram.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <ostream>
#include <stdexcept>

#include "core/NumericHelpers.h"
#include "core/TraceContext.h"

namespace vorlan {
namespace packing_step3_diagram {

// Used for building the quantity lists as well as for searching them, so a sum admitted at the
// capacity limit is judged by the same measure later.
constexpr double kTolerance = 1e-8;
// Start value for minima, and the load given to a partial bin that fits no capacity profile.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Mixes value into seed in place. The result depends on the order of calls, so equal records must
// be fed in the same order.
inline void combine(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

inline std::size_t hashDouble(double v) {
  // +0 and -0 are equal under ==, so they must hash alike.
  if (v == 0) v = 0;
  return std::hash<double>{}(v);
}

// Covers the size and the words, the same parts that decide whether two colour sets are equal.
inline std::size_t hashBitset(const VrpBitset& b) {
  std::size_t seed = b.size();
  for (const std::uint32_t w : b.words()) combine(seed, w);
  return seed;
}

// a is at most b, values equal within the tolerance admitted.
inline bool atMost(double a, double b) { return a <= b || approxEqual(a, b, kTolerance); }

// Replaces target by value when value is strictly smaller (NaN never is).
inline void lowerTo(double& target, double value) {
  if (value < target) target = value;
}

}  // namespace packing_step3_diagram

bool samePackingContent(const PackingCompressedState& a, const PackingCompressedState& b) {
  // The sizes must be compared first, since the loops index b by the lengths of a.
  if (a.loads.size() != b.loads.size() || a.colors.size() != b.colors.size()) return false;
  for (std::size_t j = 0; j < a.loads.size(); ++j)
    if (!(a.loads[j] == b.loads[j])) return false;
  for (std::size_t i = 0; i < a.colors.size(); ++i)
    if (!(a.colors[i] == b.colors[i])) return false;
  return true;
}

bool PackingCompressedStateEqual::operator()(const PackingCompressedState& a, const PackingCompressedState& b) const {
  return a.copy == b.copy && samePackingContent(a, b);
}

// Copy has to enter here because it also takes part in equality; otherwise nodes that differ only
// in copy would always collide. Loads and colours are hashed apart, each seeded with its own
// length.
std::size_t PackingCompressedStateHash::operator()(const PackingCompressedState& s) const {
  std::size_t loads = s.loads.size();
  for (const double v : s.loads) packing_step3_diagram::combine(loads, packing_step3_diagram::hashDouble(v));
  std::size_t colors = s.colors.size();
  for (const VrpBitset& b : s.colors) packing_step3_diagram::combine(colors, packing_step3_diagram::hashBitset(b));
  packing_step3_diagram::combine(loads, colors);
  packing_step3_diagram::combine(loads, s.copy);
  return loads;
}

// The layer belongs to the key because the same loads and colours at another position have other
// items left to take.
std::size_t PackingStep3DecisionDiagram::DpKeyHash::operator()(const DpKey& k) const {
  std::size_t seed = k.layer;
  packing_step3_diagram::combine(seed, k.loadsId);
  packing_step3_diagram::combine(seed, k.colorsId);
  return seed;
}

std::size_t PackingStep3DecisionDiagram::ArcEntryHash::operator()(const ArcEntry& e) const {
  std::size_t seed = static_cast<std::uint32_t>(e.child);
  packing_step3_diagram::combine(seed, e.label);
  packing_step3_diagram::combine(seed, static_cast<std::uint32_t>(e.parent));
  return seed;
}

std::size_t PackingStep3DecisionDiagram::DoubleHash::operator()(double v) const {
  return packing_step3_diagram::hashDouble(v);
}

std::size_t PackingStep3DecisionDiagram::BitsetHash::operator()(const VrpBitset& b) const {
  return packing_step3_diagram::hashBitset(b);
}

// Hashes the record behind an id, not the id itself, so two ids with equal records land in the
// same bucket. The record must already be in data when the index is asked.
template <class T, class ElementHash>
std::size_t PackingStep3DecisionDiagram::Pool<T, ElementHash>::IdHash::operator()(std::uint32_t id) const {
  std::size_t seed = pool->width;
  const std::size_t begin = static_cast<std::size_t>(id) * pool->width;
  for (std::size_t k = 0; k < pool->width; ++k) packing_step3_diagram::combine(seed, ElementHash{}(pool->data[begin + k]));
  return seed;
}

template <class T, class ElementHash>
bool PackingStep3DecisionDiagram::Pool<T, ElementHash>::IdEqual::operator()(std::uint32_t a, std::uint32_t b) const {
  // Beyond saving time, this keeps an id equal to itself when its record holds a NaN, which the
  // elementwise test would reject.
  if (a == b) return true;
  const std::size_t ba = static_cast<std::size_t>(a) * pool->width;
  const std::size_t bb = static_cast<std::size_t>(b) * pool->width;
  for (std::size_t k = 0; k < pool->width; ++k)
    if (!(pool->data[ba + k] == pool->data[bb + k])) return false;
  return true;
}

// Returns the id of an equal stored record, or stores this one under the next id. With width 2 and
// 6 values in data, the candidate becomes record 8 / 2 - 1 = 3; if an equal record exists, the two
// values are cut off again and the old id is returned.
template <class T, class ElementHash>
std::pair<std::uint32_t, bool> PackingStep3DecisionDiagram::Pool<T, ElementHash>::intern(const std::vector<T>& record) {
  // Without constraints of this kind all records are empty and share id 0; this also keeps the
  // division below from having a zero divisor.
  if (width == 0) return {0, false};
  if (record.size() != width) throw std::logic_error("packing step-3 diagram: record of the wrong width");
  data.insert(data.end(), record.begin(), record.end());
  const auto candidate = static_cast<std::uint32_t>(data.size() / width - 1);
  auto found = index.find(candidate);
  if (found != index.end()) {
    const std::uint32_t id = *found;
    data.resize(data.size() - width);
    return {id, false};
  }
  index.insert(candidate);
  return {candidate, true};
}

// The pool widths are fixed here from the model's constraint counts, so those counts must not
// change afterwards: intern throws on a record of another width. The abstract base is a virtual
// one, hence its initialisation by this class.
PackingStep3DecisionDiagram::PackingStep3DecisionDiagram(const PackingModel& model, const PackingItemOrder& order)
    : AbstractDecisionDiagram<PackingCompressedState, unsigned>(),
      model_(&model),
      order_(&order),
      nbItems_(static_cast<std::uint32_t>(order.itemOrder.size())),
      loadPool_(model.capacityConstraints.size()),
      colorPool_(model.colorConstraints.size()) {
  // Both group arrays are indexed by position during the recursion, so they need one entry per
  // position.
  if (order.groupStart.size() != nbItems_ || order.groupEnd.size() != nbItems_)
    throw std::invalid_argument("packing step-3 diagram: the item order has no groups for every position");
  // Item numbers index the weight and colour tables without further checks.
  for (const std::uint32_t item : order.itemOrder)
    if (item >= model.nbItems) throw std::invalid_argument("packing step-3 diagram: the item order names an unknown item");
  for (const auto& type : model.binTypes) {
    // Capacity vectors are read by constraint index, so each type needs exactly one entry per
    // constraint.
    if (type.capacities.size() != model.capacityConstraints.size())
      throw std::invalid_argument("packing step-3 diagram: a bin type lacks capacities");
  }
}

PackingStep3DecisionDiagram::~PackingStep3DecisionDiagram() = default;

double PackingStep3DecisionDiagram::weight(std::uint32_t constraint, std::uint32_t item) const {
  return model_->capacityConstraints[constraint].weights[item];
}

// Ticks come before the stop tests in the quantity loops, so a stop requested from within a tick
// takes effect at once.
void PackingStep3DecisionDiagram::notifyListeners() {
  for (auto* listener : this->listeners) listener->tick();
}

void PackingStep3DecisionDiagram::initQuantities() {
  quantities_.assign(model_->capacityConstraints.size(), {});
  for (std::uint32_t j = 0; j < model_->capacityConstraints.size(); ++j) {
    notifyListeners();
    // Leaves the remaining lists empty, so compile must test for a stop again before it starts the
    // recursion.
    if (stopRequested()) return;
    initCapacityQuantities(j);
  }
  capacityProfiles_.clear();
  for (const auto& type : model_->binTypes) capacityProfiles_.push_back(type.capacities);
  // Lexicographic order and duplicates by ==, so that a NaN capacity keeps
  // its own profile rather than breaking the sort.
  std::sort(capacityProfiles_.begin(), capacityProfiles_.end(),
            [](const std::vector<double>& a, const std::vector<double>& b) {
              // NaN ranks after every number and level with another NaN, which gives std::sort the
              // strict weak ordering it requires.
              return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](double x, double y) {
                if (std::isnan(x) || std::isnan(y)) return !std::isnan(x) && std::isnan(y);
                return x < y;
              });
            });
  capacityProfiles_.erase(std::unique(capacityProfiles_.begin(), capacityProfiles_.end()), capacityProfiles_.end());
}

// Builds the subset sums of one constraint from the last position backwards. As p only falls, the
// position stored with a sum is the highest one from which it can be formed. With weights 2 and 3
// at positions 0 and 1 and capacity 5, the list ends as (0, 2), (2, 0), (3, 1), (5, 0).
void PackingStep3DecisionDiagram::initCapacityQuantities(std::uint32_t j) {
  using packing_step3_diagram::kTolerance;
  auto& list = quantities_[j];
  list.assign(1, {0.0, nbItems_});
  const double capacity = model_->capacityConstraints[j].capacity;
  // New sums wait here until the scan of list is over: inserting at once would invalidate the
  // iteration and could count the same item twice.
  std::vector<std::pair<double, std::uint32_t>> noted;
  for (std::uint32_t p = nbItems_; p-- > 0;) {
    notifyListeners();
    if (stopRequested()) return;
    const double w = weight(j, order_->itemOrder[p]);
    noted.clear();
    for (const auto& [q, layer] : list) {
      (void)layer;
      const double f = q + w;
      // The list is sorted by quantity, so once one sum exceeds the capacity the later ones do
      // too.
      if (f > capacity && !approxEqual(f, capacity, kTolerance)) break;
      // A sum that is already known keeps its older entry, whose position is higher and therefore
      // usable from more layers.
      const bool known = std::any_of(list.begin(), list.end(),
                                     [f](const auto& pair) { return approxEqual(pair.first, f, kTolerance); }) ||
                         std::any_of(noted.begin(), noted.end(),
                                     [f](const auto& pair) { return approxEqual(pair.first, f, kTolerance); });
      if (!known) noted.emplace_back(f, p);
    }
    for (const auto& pair : noted) {
      // Inserting in sorted place keeps the order that the break above and the binary search in
      // normalizeLoad depend on.
      auto at = std::upper_bound(list.begin(), list.end(), pair.first,
                                 [](double v, const auto& e) { return v < e.first; });
      list.insert(at, pair);
    }
  }
  if (auto* os = trace(TraceChannel::Vrp, 3)) {
    *os << "Column elimination (packing model): Initialized capacity constraint " << j << " with " << list.size()
        << " distinct quantities" << std::endl;
  }
}

// Returns the indices of the capacity profiles that hold all loads at once. An empty result means
// that no bin type can hold this partial bin, and canTake then refuses every item.
std::vector<std::uint32_t> PackingStep3DecisionDiagram::feasibleProfiles(const std::vector<double>& loads) const {
  std::vector<std::uint32_t> profiles;
  for (std::uint32_t k = 0; k < capacityProfiles_.size(); ++k) {
    bool fits = true;
    for (std::size_t j = 0; j < loads.size() && fits; ++j)
      fits = packing_step3_diagram::atMost(loads[j], capacityProfiles_[k][j]);
    if (fits) profiles.push_back(k);
  }
  return profiles;
}

// Tests cheap necessary conditions first and the decisive one last: a single profile must hold all
// loads. With profiles (10, 2) and (2, 10), loads of (5, 5) pass the maxima (10, 10) but fit
// neither profile.
bool PackingStep3DecisionDiagram::canTake(const DpState& s, std::uint32_t item, const std::vector<double>& maxCapacities,
                                          const std::vector<std::uint32_t>& profiles) const {
  using packing_step3_diagram::atMost;
  for (std::uint32_t j = 0; j < s.loads.size(); ++j)
    if (!atMost(s.loads[j] + weight(j, item), maxCapacities[j])) return false;
  for (std::uint32_t i = 0; i < s.colors.size(); ++i) {
    const auto& constraint = model_->colorConstraints[i];
    const auto& mine = s.colors[i].words();
    const auto& its = constraint.itemColors[item].words();
    std::uint32_t count = 0;
    // Counts the union, so colours already in the bin cost nothing: {0, 2} with an item of {2, 3}
    // gives 3. Words that the item's set lacks count as zero.
    for (std::size_t w = 0; w < mine.size(); ++w) count += std::popcount(mine[w] | (w < its.size() ? its[w] : 0u));
    if (count > constraint.maxColors) return false;
  }
  for (const std::uint32_t k : profiles) {
    bool fits = true;
    for (std::uint32_t j = 0; j < s.loads.size() && fits; ++j)
      fits = atMost(s.loads[j] + weight(j, item), capacityProfiles_[k][j]);
    if (fits) return true;
  }
  return false;
}

// Expects that canTake has accepted the item, as nothing is checked here. The layer advances by
// one position only, so later items of the same group can still be taken.
PackingStep3DecisionDiagram::DpState PackingStep3DecisionDiagram::takeItem(const DpState& s, std::uint32_t item) const {
  DpState next{s.layer + 1, s.loads, s.colors};
  for (std::uint32_t j = 0; j < next.loads.size(); ++j) next.loads[j] += weight(j, item);
  for (std::uint32_t i = 0; i < next.colors.size(); ++i) {
    const VrpBitset& its = model_->colorConstraints[i].itemColors[item];
    its.forEachSet([&](std::uint32_t bit) {
      // Colours beyond the size of the bin's set are ignored, which keeps set within its range.
      if (bit < next.colors[i].size()) next.colors[i].set(bit);
    });
  }
  return next;
}

// Raises load j to the highest value that costs no remaining choice in any given profile. With
// capacity 10, load 3 and reachable sums 0, 4 and 6, the room is 7, the best filling is 6, and the
// load becomes 10 - 6 = 4. The smallest result over the profiles wins. The profiles must not be
// empty, or the load would become infinite; compileState ensures this by calling it only after
// canTake has succeeded.
void PackingStep3DecisionDiagram::normalizeLoad(DpState& s, const std::vector<std::uint32_t>& profiles,
                                                std::uint32_t j) const {
  using packing_step3_diagram::kTolerance;
  const auto& list = quantities_[j];
  double a = packing_step3_diagram::kInfinity;
  for (const std::uint32_t k : profiles) {
    const double capacity = capacityProfiles_[k][j];
    const double r = capacity - s.loads[j];
    // Finds the largest sum that fits the room r: first past all entries equal to r within the
    // tolerance, then one step back.
    auto at = std::lower_bound(list.begin(), list.end(), r, [](const auto& e, double v) { return e.first < v; });
    while (at != list.end() && approxEqual(at->first, r, kTolerance)) ++at;
    if (at != list.begin() && (at == list.end() || (at->first > r && !approxEqual(at->first, r, kTolerance)))) --at;
    // The first entry (0, number of items) is formed from every position.
    while (at != list.begin() && at->second < s.layer) --at;
    const double candidate = capacity - at->first;
    // A NaN is taken over on purpose and then stays, since no later comparison with it succeeds.
    if (candidate < a || std::isnan(candidate)) a = candidate;
    // No profile can give less than the current load beyond the tolerance, so the search can end
    // here.
    if (approxEqual(a, s.loads[j], kTolerance)) break;
  }
  s.loads[j] = a;
}

// Returns the node for a partial bin, or -1 when stopped, over a limit, or when a child failed.
// Recursion always goes to a later position, so it ends at the last one at the latest, and
// children have their nodes before the parent's content is computed from theirs.
int32_t PackingStep3DecisionDiagram::compileState(DpState s) {
  using packing_step3_diagram::kInfinity;
  if (stopRequested()) return -1;
  const std::size_t nbLoads = s.loads.size();
  const std::vector<std::uint32_t> profiles = feasibleProfiles(s.loads);
  std::vector<double> minCap(nbLoads, profiles.empty() ? kInfinity : 0.0);
  std::vector<double> maxCap(nbLoads, 0.0);
  for (std::size_t j = 0; j < nbLoads; ++j) {
    // The first profile sets both bounds whatever their start values, which therefore matter only
    // when no profile fits.
    bool first = true;
    for (const std::uint32_t k : profiles) {
      const double c = capacityProfiles_[k][j];
      if (first || c < minCap[j]) minCap[j] = c;
      if (first || c > maxCap[j]) maxCap[j] = c;
      first = false;
    }
  }
  bool raised = false;
  // Looks for one item at or after the layer that still fits; which one does not matter. The
  // decrement inside the test makes p run from nbItems_ - 1 down to the layer without unsigned
  // wraparound.
  for (std::uint32_t p = nbItems_; p-- > s.layer;) {
    if (canTake(s, order_->itemOrder[p], maxCap, profiles)) {
      for (std::uint32_t j = 0; j < nbLoads; ++j) normalizeLoad(s, profiles, j);
      raised = true;
      break;
    }
  }
  // Nothing more can be taken, so the load rises to the smallest capacity that still holds it.
  // With profiles 10 and 20, loads 6 and 8 both become 10 and share a node, while 12 becomes 20.
  if (!raised) s.loads = minCap;

  const auto [loadsId, loadsNew] = loadPool_.intern(s.loads);
  const auto [colorsId, colorsNew] = colorPool_.intern(s.colors);
  const DpKey key{s.layer, loadsId, colorsId};
  // If either record is new, no memo key can contain its id, so the lookup is skipped.
  if (!loadsNew && !colorsNew) {
    auto found = memo_.find(key);
    if (found != memo_.end()) return found->second;
  }
  // Checked after the memo lookup, so states already solved are still answered once a limit is
  // reached.
  if (memo_.size() >= kMaxMemoEntries || arcIndex_.size() >= kMaxArcEntries) return -1;

  notifyListeners();
  // The node's loads are the tightest over what follows it: with a smallest capacity of 10, a skip
  // child at 7 and a take child at 9 reached by weight 4, the result is min(10, 7, 9 - 4) = 5.
  std::vector<double> lower = minCap;
  std::vector<std::pair<unsigned, int32_t>> children;
  if (s.layer < nbItems_) {
    // A skip leaves the whole rest of the group, so it jumps to the position after the group's
    // end. After the last group there is nothing to decide and no skip arc is made.
    const std::uint32_t next = order_->groupEnd[order_->groupStart[s.layer]];
    if (next < nbItems_) {
      const int32_t c = compileState(DpState{next, s.loads, s.colors});
      // Returning before the memo is written keeps unfinished states out of it.
      if (!isLiveNode(c)) return -1;
      const auto& childLoads = state(c).loads;
      for (std::size_t j = 0; j < nbLoads; ++j) packing_step3_diagram::lowerTo(lower[j], childLoads[j]);
      children.emplace_back(nbItems_, c);
    }
    const std::uint32_t item = order_->itemOrder[s.layer];
    if (canTake(s, item, maxCap, profiles)) {
      const int32_t c = compileState(takeItem(s, item));
      if (!isLiveNode(c)) return -1;
      const auto& childLoads = state(c).loads;
      for (std::uint32_t j = 0; j < nbLoads; ++j)
        packing_step3_diagram::lowerTo(lower[j], childLoads[j] - weight(j, item));
      // Labelled with the group's first position instead of this one, so taking any member of a
      // group gives the same label.
      children.emplace_back(order_->groupStart[s.layer], c);
    }
  }

  notifyListeners();
  PackingCompressedState content{std::move(lower), s.colors};
  // A take arc to a child of the same lower loads and colours (a zero-weight
  // item that brings no new colour) would become a self-arc, dropped below,
  // and the item could never be packed: the node then takes a higher copy
  // number than the child. A skip to an equal child keeps the child's
  // number, so that runs of items that can no longer be taken still
  // collapse. Copy numbers only fall along arcs between equal contents and
  // fall on every take arc, so no cycle forms.
  for (const auto& [label, child] : children) {
    const PackingCompressedState& c = state(child);
    if (!samePackingContent(c, content)) continue;
    content.copy = std::max(content.copy, c.copy + (label != nbItems_ ? 1u : 0u));
  }
  bool created = false;
  // States with different keys, even at different layers, can arrive at the same content and then
  // receive the same node.
  const int32_t node = findOrCreateNode(std::move(content), created);
  memo_.emplace(key, node);
  for (const auto& [label, child] : children) {
    const ArcEntry entry{child, label, node};
    // Because nodes are shared, the same arc can turn up from several states; only its first
    // appearance is listed.
    if (arcIndex_.insert(entry).second) arcEntries_.push_back(entry);
  }
  return node;
}

// Quantities come first, then the recursion from an empty bin at position 0, then the arcs.
int PackingStep3DecisionDiagram::compile() {
  initQuantities();
  if (stopRequested()) return 2;
  DpState root;
  root.layer = 0;
  root.loads.assign(model_->capacityConstraints.size(), 0.0);
  for (const auto& constraint : model_->colorConstraints) root.colors.emplace_back(constraint.nbColors);
  const int32_t r = compileState(std::move(root));
  // Leaves before the root is set or any arc is added.
  if (!isLiveNode(r)) return 2;
  if (auto* os = trace(TraceChannel::Vrp, 3)) {
    *os << "Column elimination (packing model): DP initialized (" << memo_.size() << " states, "
        << loadPool_.count() << " distinct quantities, " << colorPool_.count() << " distinct colors)" << std::endl;
  }
  rootNode_ = r;
  for (const ArcEntry& entry : arcEntries_) {
    // A self-arc comes from a skip whose child has the same content and copy number. It changes
    // nothing in the bin and would put a cycle into the graph.
    if (entry.parent != entry.child) addArc(entry.parent, entry.child, entry.label, 0.0);
  }
  if (auto* os = trace(TraceChannel::Vrp, 3)) {
    *os << "Column elimination (packing model): Step 3 DD compilation (" << nbNodes() << " nodes, " << nbArcs()
        << " arcs)" << std::endl;
  }
  return 1;
}

}  // namespace vorlan
