// The decision diagram that bounds a packing model: every root-to-terminal
// path is one bin. It opens a bin of a family, takes or skips the items in
// the program's item order, closes the bin with one bin type of the family
// and ends at the terminal. A flow that covers every item group as often as
// it is large (at most, when items are optional) bounds the packing's cost
// from below; an integral one is a packing.
//
// The diagram is not compiled layer by layer: it copies the packing
// sub-diagram (the single-bin contents over compressed states) once per bin
// family, keeping the nodes and arcs the family can use, and then closes
// every node with the family's bin types that hold it. It never refines:
// the column-elimination loop compiles it once and solves flows over it.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <unordered_set>
#include <vector>

#include "diagrams/DecisionDiagram.h"
#include "routing/packing/PackingDynamicProgram.h"
#include "routing/packing/PackingModel.h"
#include "routing/packing/PackingSubDiagram.h"

namespace vorlan {

// Packing diagrams never refine, so they know no conflict.
enum class PackingConflictType : std::int32_t { None = 0 };

// DOT records: the kind's word, the loads, the colour sets, the family and
// the bin type; arcs by label kind.
void writeDotLabel(std::ostream& out, const PackingState& state);
void writeDotLabel(std::ostream& out, const PackingLabel& label);

class PackingDecisionDiagram final
    : public DecisionDiagramBase<PackingState, PackingStateHash, PackingStateEqual, PackingLabel> {
public:
  using Base = DecisionDiagramBase<PackingState, PackingStateHash, PackingStateEqual, PackingLabel>;
  using Path = Base::Path;

  // More arcs than this end the compilation with 3.
  static constexpr std::uint64_t kDefaultArcLimit = 200'000'000;

  // The model is not owned and must outlive the diagram; the program, made
  // over the same model, is owned. The program creates the flow
  // constraints (one per item group) and gives every arc its capacity.
  PackingDecisionDiagram(const PackingModel& model, std::unique_ptr<PackingDynamicProgram> program);
  ~PackingDecisionDiagram() override;

  // Never changes the diagram.
  bool refine(std::vector<Path>& paths) override;
  // The bins of a flow's path decomposition, one list of bins per bin type;
  // the k-th item arc of a group takes the group's first uncovered item.
  // False as soon as a path asks for more items of a group than remain
  // (the bins made so far stay), or when some item is left uncovered and
  // items are not optional.
  bool extractSolution(const FlowSolution<PackingState, PackingLabel>& flow, DiagramSolution& solution) override;
  // The labels of the path that holds the bin (item ids) in a bin of the
  // given type; empty when no path of the diagram holds it.
  void solutionLabels(const std::vector<int32_t>& binItems, unsigned binType,
                      std::vector<PackingLabel>& labels) const override;
  // Also stops the sub-diagram while it exists.
  void stop() override;
  // 1 completed; 2 stopped, or the sub-diagram did not complete; 3 more
  // arcs than the limit. The sub-diagram is freed once copied.
  int compile() override;

  const PackingModel& model() const { return *model_; }
  const PackingDynamicProgram& program() const { return *program_; }
  // Null once a compilation has completed.
  const PackingSubDecisionDiagram* subDiagram() const { return subDiagram_.get(); }
  void setArcLimit(std::uint64_t limit) { arcLimit_ = limit; }

private:
  void notifyListeners();
  // Mirrors the sub-diagram arc (label, to its node) from node for family.
  void mirrorArc(int32_t node, const BinFamily& family, unsigned label, const PackingCompressedState& to);
  int32_t itemNode(const BinFamily& family, const PackingCompressedState& content);
  void closeBin(int32_t node, std::uint32_t family, std::uint32_t binType);
  bool solutionPath(int32_t node, const std::vector<std::uint32_t>& groups, std::size_t matched,
                    std::vector<PackingLabel>& labels, std::unordered_set<std::uint64_t>& failed) const;

  const PackingModel* model_;
  std::unique_ptr<PackingDynamicProgram> program_;
  const PackingItemOrder* order_;
  std::unique_ptr<PackingSubDecisionDiagram> subDiagram_;
  PackingIntermediateCallback forward_;
  std::uint64_t arcLimit_ = kDefaultArcLimit;
};

}  // namespace vorlan
