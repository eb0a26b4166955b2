// The floats-repair LP model: the linear program through which the float
// decisions of a mixed model are re-optimised while its combinatorial
// decisions (booleans, integers, lists, sets, intervals) stay fixed.
//
// The model is built once per local-search environment from the kernel
// model and shared read-only by every task that runs a repairer. Building
// it decides whether the repair can run at all (the activation status and
// its report line), which path the repairers take (an LP through the MIP
// facade, or a nonlinear sub-model), and for the LP path the matrix itself.
//
// The LP is a linearization of the model around fixed combinatorial values:
// a value that depends only on combinatorial decisions enters it as a
// column whose bounds are that value, as a coefficient that is a multiple
// of that value (a nodeValue or elementValue term), or as a bound of another
// column (a column bound descriptor). The structure (columns, rows, entries)
// never changes during the search; a repair only re-evaluates the dependent
// coefficients and bounds from the current combinatorial values.
//
// FloatsRepairLinearization.cpp holds the node-by-node linearization.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class BParameters;
class BinaryCoefficientsContainer;
class FloatsRepairClassification;
class FloatsRepairSubDagFunctions;
class RootSolution;
class VariadicCoefficientsContainer;

// The floats-repair settings, read once from the solver's parameters.
struct FloatsRepairParameters {
  bool enabled = true;                        // "floatsRepairEnabled": false builds no model
  std::int32_t maxTargetedNodes = 124;        // "floatsRepairMaxTargetedNodes": kept, unused here
  std::int32_t nodesLimit = 5000000;          // "floatsRepairNodesLimit": strict bound on the node count
  std::int32_t nzLimit = 20000000;            // "floatsRepairNzLimit": bound on the LP's nonzeros
  std::int32_t maxBound = 100000000;          // "floatsRepairMaxBound": columns wider than this are watched
  bool nlpEnabled = true;                     // "floatsRepairNlpEnabled": allows the nonlinear path
  std::string dumpLpFile;                     // "dumpFloatsRepairLpFile": where a repairer writes its LP

  static FloatsRepairParameters read(const BParameters& parameters);
};

// Why the repair is on or off; the codes are stable (statistics read them).
enum class FloatsRepairActivation : std::int32_t {
  Activated = 0,
  NotEnabled = 1,
  ForbiddenKinds = 2,   // external_eval or array_external_eval nodes
  NoFloats = 3,
  NoCombinatorial = 4,  // every decision is a float
  TooManyNonZeros = 5,
  StockLinearizationFailed = 6,
  LinearizationFailed = 7,  // and the nonlinear path is not possible
  NoConstraints = 8,
  NoVariables = 9,
};

// Which solving path the repairers take.
enum class FloatsRepairSolverKind : std::int32_t {
  Linear = 0,
  Nonlinear = 1,
};

// One summand of a matrix coefficient. Its value at load time is the
// coefficient (Constant), the coefficient times the current value of a
// fixed node (NodeValue), or the coefficient times the current presence of
// element `position` in collection `node` (ElementValue).
struct MatrixTerm {
  static constexpr std::int32_t kConstant = 0;
  static constexpr std::int32_t kNodeValue = 1;
  static constexpr std::int32_t kElementValue = 2;
  static constexpr std::uint32_t kNoNode = ~std::uint32_t{0};

  std::int32_t kind = kConstant;
  double coefficient = 0;
  std::uint32_t node = kNoNode;  // kNoNode in a plain constant term
  std::uint32_t position = 0;    // 0 unless the kind is ElementValue

  static MatrixTerm constant(double coefficient) { return {kConstant, coefficient, kNoNode, 0}; }
  static MatrixTerm nodeValue(double coefficient, NodeIndex node) { return {kNodeValue, coefficient, node, 0}; }
  static MatrixTerm elementValue(double coefficient, NodeIndex node, std::uint32_t position) {
    return {kElementValue, coefficient, node, position};
  }
  friend bool operator==(const MatrixTerm&, const MatrixTerm&) = default;
};

// The dynamic bounds of one column: at each repair its lower bound is the
// largest of its static lower bound and value(lowerNodes[i]) *
// lowerFactors[i], its upper bound the smallest of its static upper bound
// and value(upperNodes[i]) * upperFactors[i].
struct ColumnBoundDescriptor {
  NodeIndex node = 0;  // the node the column stands for
  std::vector<NodeIndex> lowerNodes;
  std::vector<double> lowerFactors;
  std::vector<NodeIndex> upperNodes;
  std::vector<double> upperFactors;
  std::int32_t column = -1;
  std::int32_t index = -1;  // position in FloatsRepairLpModel::columnBoundDescriptors
};

// The cached combinatorial values a repairer loads the LP from (its LP
// synchronisation implements this).
class FloatsRepairLoadValues {
public:
  virtual ~FloatsRepairLoadValues() = default;
  // The cached value of the source node of a NodeValue term.
  virtual double sourceValue(NodeIndex node) const = 0;
  // The cached presence (1 or 0) of element `position` in collection `node`.
  virtual double elementPresence(NodeIndex node, std::uint32_t position) const = 0;
  // The column bounds of the descriptor under the cached bound values.
  virtual std::pair<double, double> descriptorBounds(const ColumnBoundDescriptor& descriptor) const = 0;
};

// The linear program. Rows compare a linear expression with [rowLower,
// rowUpper] in the sense of rowKind; every entry's coefficient is the sum
// of its terms. Invariants: every per-column vector holds nbColumns
// entries, every per-row vector nbRows; nbNonZeros == entries.size().
class FloatsRepairLpMatrix {
public:
  // Row kinds: the bound-kind bytes of the MIP facade.
  static constexpr std::uint8_t kRowFree = 0;
  static constexpr std::uint8_t kRowLower = 1;
  static constexpr std::uint8_t kRowUpper = 2;
  static constexpr std::uint8_t kRowEquality = 7;

  std::vector<std::set<std::int32_t>> rowsOfColumn;  // filled by buildAdjacency
  std::vector<std::set<std::int32_t>> columnsOfRow;  // filled by buildAdjacency
  std::int32_t nbColumns = 0;
  std::vector<double> columnScale;  // multiplies every coefficient added for the column
  std::vector<double> columnLower;
  std::vector<double> columnUpper;
  std::int32_t nbRows = 0;
  std::int32_t nbNonZeros = 0;  // distinct (row, column) entries
  std::vector<std::uint8_t> rowKind;
  std::vector<double> rowLower;  // the negated constant parts of the row expressions
  std::vector<double> rowUpper;
  std::map<std::pair<std::int32_t, std::int32_t>, std::vector<MatrixTerm>> entries;
  std::int32_t nbObjectives = 0;
  // Per objective slot, column -> weight (scaled, minimised).
  std::map<std::int32_t, std::map<std::int32_t, double>> objectiveCoefficients;
  // Per objective slot, the column whose value is that objective (only with
  // two or more complete objectives).
  std::vector<std::int32_t> objectiveColumns;
  // Every violation column, in creation order; their sum is objective 0 of
  // a repair.
  std::vector<std::int32_t> violationColumns;

  // A column of bounds [lower, upper] whose coefficients are all multiplied
  // by scale; returns its index.
  std::int32_t addColumn(double scale, double lower, double upper);
  // A row of the sense of the kernel comparison kind (equality for
  // double_eq, lower bound for double_geq/gt, upper bound for double_leq/lt,
  // free otherwise), bounds 0 and 0; returns its index.
  std::int32_t addRow(NodeKind kernelKind);
  // addRow, then the row's violation columns ([0, +inf), entered with +1
  // and -1 for an equality, +1 for a lower bound, -1 for an upper bound).
  std::int32_t addConstraintRow(NodeKind kernelKind);
  // Appends the term (its coefficient multiplied by the column's scale) to
  // the entry (row, column), which is created when absent.
  void addEntry(std::int32_t row, std::int32_t column, MatrixTerm term);
  // Adds weight times the column's scale to the slot's coefficient.
  void addObjectiveCoefficient(std::int32_t slot, std::int32_t column, double weight);
  // One column per objective slot (two or more slots): a slot holding a
  // single positive coefficient uses that column, any other gets a free
  // column z and an equality row z = its linear objective.
  void buildObjectiveColumns();
  // Fills rowsOfColumn and columnsOfRow from the entries.
  void buildAdjacency();

  // The entries' values under the cached values, in (row, column) order;
  // the three vectors are cleared first.
  void currentCoefficients(const FloatsRepairLoadValues& values, std::vector<std::int32_t>& rows,
                           std::vector<std::int32_t>& columns, std::vector<double>& coefficients) const;
  // The static column bounds, the described columns replaced by the
  // descriptors' current bounds (descriptors in order).
  void currentColumnBounds(const FloatsRepairLoadValues& values,
                           const std::vector<std::unique_ptr<ColumnBoundDescriptor>>& descriptors,
                           std::vector<double>& lower, std::vector<double>& upper) const;
  // The value of one term under the cached values.
  static double termValue(const MatrixTerm& term, const FloatsRepairLoadValues& values);
};

// How a product node enters the LP.
enum class FloatsRepairProductClass : std::uint8_t {
  Unsupported,
  Switched,        // b * x, x a float decision used only there: one column fixed at 0 when b = 0
  BooleanScaled,   // b * e: the entries of e carry b's value as a factor
  ArgumentScaled,  // a function argument times an expression
};

class FloatsRepairLpModel {
public:
  // Builds everything (see the file comment); the result is read through
  // the fields. Both references must outlive the model.
  FloatsRepairLpModel(const KernelDag& kernel, const FloatsRepairParameters& parameters);
  ~FloatsRepairLpModel();
  FloatsRepairLpModel(const FloatsRepairLpModel&) = delete;
  FloatsRepairLpModel& operator=(const FloatsRepairLpModel&) = delete;

  // "Floats repairer activated = true|false", "  solver : LP|NLP", then the
  // LP's sizes (activated linear path) or the reason line (off), joined by
  // line feeds, without a final one.
  std::string report() const;

  bool isActivated() const noexcept { return status == FloatsRepairActivation::Activated; }
  // The descriptors listed for a node: those of a float decision's own
  // column and those whose bounds depend on a decision; empty outside the
  // indexed range.
  const std::vector<const ColumnBoundDescriptor*>& descriptorsOf(NodeIndex node) const noexcept;
  FloatsRepairProductClass classifyProduct(NodeIndex product) const;

  const KernelDag& kernel;
  const FloatsRepairParameters& parameters;
  std::unique_ptr<FloatsRepairClassification> classification;  // null when released
  std::unique_ptr<FloatsRepairLpMatrix> lp;                    // null when released
  // Smallest and largest node among the descriptors' own nodes and the
  // decisions their bound nodes depend on; boundNodeFirst is -1 while
  // none exists.
  std::int32_t boundNodeFirst = -1;
  std::int32_t boundNodeLast = -1;
  // Index node - boundNodeFirst.
  std::vector<std::vector<const ColumnBoundDescriptor*>> descriptorsByNode;
  KernelBitset describedColumns;
  std::vector<const ColumnBoundDescriptor*> descriptorOfColumn;
  FloatsRepairActivation status = FloatsRepairActivation::Activated;
  FloatsRepairSolverKind solverKind = FloatsRepairSolverKind::Linear;
  std::int32_t failingNode = -1;
  bool objectiveComplete = true;
  bool firstObjectiveComplete = false;
  std::int32_t nbCompleteObjectives = 0;
  std::vector<std::int32_t> boundNodes;  // sorted, distinct
  std::vector<std::unique_ptr<ColumnBoundDescriptor>> columnBoundDescriptors;
  std::unique_ptr<BinaryCoefficientsContainer> binaryCoefficients;
  std::unique_ptr<VariadicCoefficientsContainer> variadicCoefficients;
  const std::vector<const ColumnBoundDescriptor*> emptyDescriptors;
  KernelBitset nodeHasColumn;
  KernelBitset handledConstraints;  // by constraint position; emptied after the build
  std::vector<std::int32_t> columnOfNode;
  // (column, float decision) for every column created for a float decision.
  std::vector<std::pair<std::int32_t, NodeIndex>> floatColumnPairs;
  std::unique_ptr<FloatsRepairSubDagFunctions> dependencyStructures;  // activated models only

private:
  void build();
  bool hasNonNlpKinds() const;
  void buildObjectives();
  void release();
  void indexDescriptors();
  void collectBoundNodes();

  // ---- Linearization (FloatsRepairLinearization.cpp) ----
  bool isFloatDependent(NodeIndex node) const;
  bool isNotLinear(NodeIndex node) const;
  bool isFloatDecision(NodeIndex node) const;
  bool isScalarBoolean(NodeIndex node) const;
  bool isDoubleValued(NodeIndex node) const;
  std::span<const NodeIndex> lastLevelParents(NodeIndex node) const;
  bool isConstraintHandled(NodeIndex constraint) const;
  void markConstraintHandled(NodeIndex constraint);

  void registerColumn(NodeIndex node, std::int32_t column);
  std::int32_t columnForNode(NodeIndex node, double scale, double lower, double upper);
  std::int32_t columnForFloat(NodeIndex node, double lower, double upper);
  std::int32_t columnForFixedNode(NodeIndex node);
  // One column fixed at [1, 1], created on first use: it carries the terms
  // whose value is a coefficient times a combinatorial value alone.
  std::int32_t unitColumn();
  std::int32_t switchedProductColumn(NodeIndex product);
  void appendDescriptor(std::unique_ptr<ColumnBoundDescriptor> descriptor);
  void collectBoundRelations(NodeIndex node, double scale, ColumnBoundDescriptor& descriptor);

  bool linearizeConstraint(NodeIndex constraint);
  void prepareOperand(NodeIndex node);
  bool defineSumColumn(NodeIndex sum, std::int32_t column);
  bool linearizeTerm(std::int32_t row, NodeIndex node, MatrixTerm term);
  bool addTerm(std::int32_t row, std::int32_t column, const MatrixTerm& term);
  bool linearizeSumChildren(std::int32_t row, NodeIndex sum, const MatrixTerm& term);
  bool linearizeProduct(std::int32_t row, NodeIndex product, MatrixTerm term);
  bool linearizeElementAccess(std::int32_t row, NodeIndex at, const MatrixTerm& term);
  bool linearizeFunctionSum(std::int32_t row, NodeIndex funSum, const MatrixTerm& term);
  bool linearizeStockLevel(NodeIndex stock, std::uint32_t level, std::int32_t& previousColumn);
  void decreaseRowBounds(std::int32_t row, double amount);

  void addObjectiveTerm(std::int32_t slot, NodeIndex node, double weight);
  void addAbsoluteValue(std::int32_t slot, NodeIndex absNode, double weight);
  bool isAffine(NodeIndex node) const;
  void addAffine(std::int32_t row, NodeIndex node, double weight);

  std::int32_t unitColumn_ = -1;
};

// The three objects the environment keeps for the whole search; all null
// when no model is built. The parameters outlive the model that reads them.
struct FloatsRepairModelBundle {
  std::unique_ptr<FloatsRepairParameters> parameters;
  std::unique_ptr<RootSolution> rootSolution;
  std::unique_ptr<FloatsRepairLpModel> model;
};

// Builds the model of a kernel model with float decisions: nothing (and no
// parameter read) without a float decision at the last priority level,
// nothing when the repair is disabled or the node count reaches
// "floatsRepairNodesLimit".
FloatsRepairModelBundle createFloatsRepairModel(const KernelDag& kernel, const BParameters& solverParameters);

}  // namespace vorlan
