// The first stage of the packing diagrams: the contents of one bin over the
// items in the program's item order, built by a memoised recursion over
// partial bins. Every partial bin is stored in a canonical form (its loads
// raised as far as the remaining items and the bin types allow), so that
// partial bins with the same canonical form share one node whatever their
// position. Arcs are labelled with item positions: a take arc carries the
// first position of the item's group, a skip arc (leave the rest of the
// group) carries the number of items. The diagram knows capacities and
// colours only; bin families, costs and flows come in later stages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "diagrams/DecisionDiagram.h"
#include "routing/packing/PackingDynamicProgram.h"
#include "routing/packing/PackingModel.h"
#include "routing/vrp/VrpTables.h"

namespace vorlan {

// A partial bin without its position: one load per capacity constraint and
// one set of used colours per colour constraint.
struct PackingCompressedState {
  std::vector<double> loads;
  std::vector<VrpBitset> colors;
  // Distinguishes nodes of equal loads and colours that a take arc joins (a
  // zero-weight item that brings no new colour): merging them would turn
  // the arc into a loop and lose the item. 0 everywhere else.
  std::uint32_t copy = 0;
};

// Equal loads (==, so a NaN load matches nothing) and colour sets (size and
// words), whatever the copy numbers.
bool samePackingContent(const PackingCompressedState& a, const PackingCompressedState& b);

// The same content and the same copy number.
struct PackingCompressedStateEqual {
  bool operator()(const PackingCompressedState& a, const PackingCompressedState& b) const;
};
struct PackingCompressedStateHash {
  std::size_t operator()(const PackingCompressedState& s) const;
};

// The packing diagrams that the last stage copies from: over compressed
// states, without flow program, refinement or solutions of their own.
class PackingCompressedDiagram
    : public DecisionDiagramBase<PackingCompressedState, PackingCompressedStateHash, PackingCompressedStateEqual,
                                 unsigned> {
protected:
  using Base =
      DecisionDiagramBase<PackingCompressedState, PackingCompressedStateHash, PackingCompressedStateEqual, unsigned>;
  PackingCompressedDiagram() : AbstractDecisionDiagram<PackingCompressedState, unsigned>(), Base(nullptr) {}

public:
  using Path = Base::Path;

  bool refine(std::vector<Path>& /*paths*/) override { return false; }
  bool extractSolution(const FlowSolution<PackingCompressedState, unsigned>& /*flow*/, DiagramSolution& /*solution*/) override {
    return false;
  }
  void solutionLabels(const std::vector<int32_t>& /*route*/, unsigned /*index*/,
                      std::vector<unsigned>& /*labels*/) const override {}
};

class PackingStep3DecisionDiagram final : public PackingCompressedDiagram {
public:
  // Model and item order are not owned and must outlive the diagram.
  PackingStep3DecisionDiagram(const PackingModel& model, const PackingItemOrder& order);
  ~PackingStep3DecisionDiagram() override;

  // 1 completed; 2 stopped or over the recursion limits (nodes made so far
  // stay in the graph, without arcs). The terminal is never set: the leaves
  // are the nodes without out-arcs.
  int compile() override;

  // The recursion limits: memo entries and distinct arcs.
  static constexpr std::size_t kMaxMemoEntries = 10'000'000;
  static constexpr std::size_t kMaxArcEntries = 80'000'000;

  // Per capacity constraint, the sums of weights that the items from some
  // position onwards can form (quantity, the highest such position), sorted
  // by quantity; filled by compile.
  const std::vector<std::vector<std::pair<double, std::uint32_t>>>& quantities() const { return quantities_; }
  // The distinct capacity vectors of the bin types, in lexicographic order.
  const std::vector<std::vector<double>>& capacityProfiles() const { return capacityProfiles_; }
  std::size_t memoSize() const { return memo_.size(); }
  std::size_t nbInternedLoads() const { return loadPool_.count(); }
  std::size_t nbInternedColors() const { return colorPool_.count(); }

private:
  // The record the recursion handles: a partial bin at a position.
  struct DpState {
    std::uint32_t layer = 0;
    std::vector<double> loads;
    std::vector<VrpBitset> colors;
  };
  struct DpKey {
    std::uint32_t layer;
    std::uint32_t loadsId;
    std::uint32_t colorsId;
    friend bool operator==(const DpKey&, const DpKey&) = default;
  };
  struct DpKeyHash {
    std::size_t operator()(const DpKey& k) const;
  };
  struct ArcEntry {
    int32_t child;
    unsigned label;
    int32_t parent;
    friend bool operator==(const ArcEntry&, const ArcEntry&) = default;
  };
  struct ArcEntryHash {
    std::size_t operator()(const ArcEntry& e) const;
  };

  // Interned fixed-width records: each distinct record stored once in data,
  // its id being its record index. The index hashes ids through data; a
  // candidate is appended before the lookup and removed when it is known.
  template <class T, class ElementHash>
  struct Pool {
    struct IdHash {
      const Pool* pool;
      std::size_t operator()(std::uint32_t id) const;
    };
    struct IdEqual {
      const Pool* pool;
      bool operator()(std::uint32_t a, std::uint32_t b) const;
    };
    explicit Pool(std::size_t width) : width(width), index(0, IdHash{this}, IdEqual{this}) {}
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    std::size_t count() const { return width == 0 ? 0 : data.size() / width; }
    // (id, new); width 0 gives (0, not new).
    std::pair<std::uint32_t, bool> intern(const std::vector<T>& record);

    std::size_t width;
    std::vector<T> data;
    std::unordered_set<std::uint32_t, IdHash, IdEqual> index;
  };
  struct DoubleHash {
    std::size_t operator()(double v) const;
  };
  struct BitsetHash {
    std::size_t operator()(const VrpBitset& b) const;
  };

  void initQuantities();
  void initCapacityQuantities(std::uint32_t constraint);
  std::vector<std::uint32_t> feasibleProfiles(const std::vector<double>& loads) const;
  bool canTake(const DpState& s, std::uint32_t item, const std::vector<double>& maxCapacities,
               const std::vector<std::uint32_t>& profiles) const;
  DpState takeItem(const DpState& s, std::uint32_t item) const;
  void normalizeLoad(DpState& s, const std::vector<std::uint32_t>& profiles, std::uint32_t constraint) const;
  int32_t compileState(DpState s);
  void notifyListeners();
  double weight(std::uint32_t constraint, std::uint32_t item) const;

  const PackingModel* model_;
  const PackingItemOrder* order_;
  std::uint32_t nbItems_;
  std::vector<std::vector<double>> capacityProfiles_;
  std::vector<std::vector<std::pair<double, std::uint32_t>>> quantities_;
  Pool<double, DoubleHash> loadPool_;
  Pool<VrpBitset, BitsetHash> colorPool_;
  std::unordered_map<DpKey, int32_t, DpKeyHash> memo_;
  // Distinct arcs, kept in insertion order so that materialisation is
  // reproducible.
  std::unordered_set<ArcEntry, ArcEntryHash> arcIndex_;
  std::vector<ArcEntry> arcEntries_;
};

}  // namespace vorlan
