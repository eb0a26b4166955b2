// Keeps the LP loaded in a repairer's solver equal to the LP of the current
// combinatorial decisions.
//
// Some coefficients of the floats-repair LP are a factor times the value of
// a node that only combinatorial decisions fix (binary coefficients) or
// times the presence of one element in a collection (variadic
// coefficients), and some column bounds are products of such values
// (column bound descriptors). The updater caches the values the solver's LP
// was built with and pushes only the differences: a coefficient moves by
// factor times the change of its source, a column whose bounds change is
// set anew, and every column changed is reported to the repairer's row
// checker. Changes below 1e-6 are not pushed.
//
// Two situations:
//   - the move update, before the Dag evaluates a move: only the decisions
//     carry new tentative values, so the sources and bound values are
//     computed by the compiled functions of the LP model's dependency
//     structures, whose parameters are the decisions;
//   - the commit and rollback updates, at the start of a commit or a
//     rollback: the caches return to the Dag's values (tentative for a
//     commit, committed for a rollback), visiting only what depends on the
//     move's modified decisions.
//
// Invariant between updates: the caches are the values the solver's LP
// reflects, so a load from them (FloatsRepairLpMatrix::currentCoefficients
// and currentColumnBounds) gives the LP in the solver. A stop request
// breaks it (the repairer then rebuilds); so does nothing else: a source
// whose new value is NaN is refused, its cache and the solver keep the old
// number, and the move update reports the failure.
#pragma once

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "localsearch/floatsrepair/FloatsRepairLpModel.h"
#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class BaseCoefficient;
class CompiledSubDagFunction;
class Dag;
class FloatsRepairHost;
class FloatsRepairSubDagFunctions;

class FloatsRepairUpdater final : public FloatsRepairLoadValues {
public:
  // Changes of a cached value below this are not pushed.
  static constexpr double kTolerance = 1e-6;

  // Empty caches over the Dag and the model of the linear path (its
  // dependency structures built). Both must outlive the updater.
  FloatsRepairUpdater(Dag& dag, const FloatsRepairLpModel& lpModel);
  ~FloatsRepairUpdater() override;
  FloatsRepairUpdater(const FloatsRepairUpdater&) = delete;
  FloatsRepairUpdater& operator=(const FloatsRepairUpdater&) = delete;

  // Fills the caches from the Dag's committed values (before a load); an
  // undefined source is cached as 0, so that no NaN is ever loaded.
  void initialize();

  // The move update. True when the LP now reflects the move's decisions;
  // false when a stop was requested during it (the repairer's rebuild flag
  // is then set) or when some coefficient source took a NaN value, which
  // never reaches the solver.
  bool update(FloatsRepairHost& repairer);
  // The commit and rollback updates, over the Dag's modified decisions. A
  // stop request ends them early and sets the rebuild flag.
  void onCommit(FloatsRepairHost& repairer);
  void onRollback(FloatsRepairHost& repairer);

  // The static bounds of the descriptor's column, the lower one raised to
  // every cached bound value times its factor above it, the upper one
  // lowered to every product below it. No check that lower <= upper.
  std::pair<double, double> descriptorBounds(const ColumnBoundDescriptor& descriptor) const override;
  // The cached value of a binary coefficient's source node (NaN for a node
  // that is no source).
  double sourceValue(NodeIndex node) const override;
  // The cached presence of an element (0 for a pair without coefficient).
  double elementPresence(NodeIndex node, std::uint32_t position) const override;

  // One value per bound node, in the order of the bound-values function.
  const std::vector<double>& boundValues() const noexcept { return boundValues_; }
  // One value per binary coefficient.
  const std::vector<double>& binarySourceValues() const noexcept { return binarySourceValues_; }
  // One value (1 or 0) per variadic coefficient.
  const std::vector<double>& elementPresences() const noexcept { return elementPresence_; }
  const FloatsRepairLpModel& lpModel() const noexcept { return lpModel_; }

private:
  // The steps of the updates; those that walk coefficient entries return
  // false when a stop request ended them (the rebuild flag is then set).
  bool setBinarySourceValue(FloatsRepairHost& repairer, NodeIndex node, double x);
  // moveUpdate: the coefficient is remembered, so that the commit or the
  // rollback sets it again from the Dag.
  bool setElementPresence(FloatsRepairHost& repairer, NodeIndex node, bool present, double element,
                          bool moveUpdate);
  bool applyBinaryChanges(FloatsRepairHost& repairer, bool tentative);
  bool applyCollectionChanges(FloatsRepairHost& repairer, bool tentative, bool moveUpdate);
  bool restoreTouchedElements(FloatsRepairHost& repairer, bool tentative);
  void refreshBoundValues(bool tentative);
  void recomputeDescriptorBounds(FloatsRepairHost& repairer);
  void resetObjectiveColumnBounds(FloatsRepairHost& repairer);
  // Moves every entry of a coefficient by its factor times delta.
  bool shiftEntries(FloatsRepairHost& repairer, const BaseCoefficient& coefficient, double delta);
  void syncWithDag(FloatsRepairHost& repairer, bool tentative);
  // Stores v in the cache of bound output i unless within the tolerance
  // (a NaN is always stored); true when stored.
  bool storeBoundValue(std::size_t i, double v);
  double nodeValue(NodeIndex node, bool tentative) const;
  // What an element-value term reads at a position of a collection node:
  // 1 or 0 for the presence of the element in a list or a set, the element
  // itself for an array.
  double elementValueOf(NodeIndex node, std::uint32_t position, bool tentative) const;
  const std::vector<const ColumnBoundDescriptor*>& descriptorsListedFor(NodeIndex node) const noexcept;

  struct ByDescriptorIndex {
    bool operator()(const ColumnBoundDescriptor* a, const ColumnBoundDescriptor* b) const noexcept {
      return a->index < b->index;
    }
  };

  Dag& dag_;
  const FloatsRepairLpModel& lpModel_;
  const FloatsRepairSubDagFunctions& functions_;
  std::vector<double> boundValues_;
  std::vector<double> binarySourceValues_;
  std::vector<double> elementPresence_;
  std::set<std::int32_t> scratchNodes_;
  std::set<const ColumnBoundDescriptor*, ByDescriptorIndex> scratchDescriptors_;
  std::vector<double> outputs_;
  // Variadic coefficients set by the current move's update.
  std::vector<std::int32_t> touchedElements_;
  // The current move update met a NaN source.
  bool refusedSource_ = false;
  // Compiled in the Dag's cache at the first move update; kept.
  CompiledSubDagFunction* sourcesFunction_ = nullptr;
  CompiledSubDagFunction* boundsFunction_ = nullptr;
  bool compiled_ = false;
};

}  // namespace vorlan
