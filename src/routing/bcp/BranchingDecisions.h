// Customer subsets and the branching decisions of the branch-cut-price tree.
//
// The tree branches by adding rows to the column-generation master. Each
// side of a branching is an immutable `VrpBcpBranchingDecision` that knows
// its row (the coefficient of every truck-count and route column, the
// right-hand side and the sense) and how to restrict the pricing so that
// only routes respecting the row, or paying its dual, are generated: arcs
// the row forbids become +infinity in the reduced-cost matrices, arcs it
// counts are lowered by its dual. For every class, a route whose arcs all
// stay finite sees its reduced cost lowered by exactly dual x its row
// coefficient (for elementary moves: a route never repeats a customer on
// two consecutive positions).
//
// A `VrpColgenCustomerSubset` is a customer set S held as a bit vector of
// S itself or of its complement T (the smaller of the two, except for the
// branching sets, always held as given). Its rows count the route arcs
// inside the stored set, and with the complement stored the depot arcs of
// T as well; such a row bounds the flow inside S shifted by n - 2|S| when
// every customer is covered once.
//
// Routes are written c1..cm, the depots implicit; pricing vertices are 0
// (start depot), 1 (end depot) and c + 2 for customer c. Coefficients count
// every occurrence of a customer or of a consecutive pair.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "routing/bcp/ReducedCostMatrices.h"

namespace vorlan {

struct CutRecord;
struct VrpColgenColumn;

namespace mipsolver {
class MipSolver;
}

// Membership over nbBits items: bit i is bit i % 32 of word i / 32.
struct VrpBitVector {
  std::vector<std::uint32_t> words;
  std::int32_t nbBits = 0;

  VrpBitVector() = default;
  // nbBits bits, all equal to `value`.
  explicit VrpBitVector(std::int32_t bits, bool value = false);
  // nbBits bits, set for every listed index.
  static VrpBitVector fromList(const std::vector<std::uint32_t>& indices, std::int32_t bits);

  // False for an index outside 0..nbBits - 1.
  bool test(std::int64_t i) const noexcept {
    return i >= 0 && i < nbBits && ((words[static_cast<std::size_t>(i / 32)] >> (i % 32)) & 1u) != 0;
  }
  void set(std::int32_t i, bool value) noexcept;
};

// Row senses of the master (the bound kinds of the LP facade).
constexpr std::uint8_t kRowAtLeast = 1;  // value >= right-hand side
constexpr std::uint8_t kRowAtMost = 2;   // value <= right-hand side

class VrpColgenCustomerSubset {
public:
  VrpColgenCustomerSubset() = default;
  // The subset of the listed customers out of n; stored as given when it
  // holds at most n / 2 customers (integer division), else as complement.
  // Throws std::invalid_argument for a customer outside 0..n - 1.
  VrpColgenCustomerSubset(const std::vector<std::uint32_t>& customers, std::int32_t n);

  // Rebuilds bits from the 1-based node list of a cut record (customers
  // 1..n) under the current storedAsGiven, which the caller sets first.
  void fillFromCutRecord(const CutRecord& record, std::int32_t n);
  // Refills members with the set bits below n, ascending.
  void listMembers(std::int32_t n);

  // Arcs of the route inside the stored set, plus its depot arcs into and
  // out of the stored set when that is the complement.
  double columnCoefficient(const VrpColgenColumn& route) const;
  // -1 for every truck type when the complement is stored (each route then
  // counts one arc too many), 0 otherwise.
  double truckTypeCoefficient(std::int32_t truckType) const noexcept;
  // Lowers by `dual` every arc, both directions, between two members, and
  // with the complement stored the depot arcs into and out of each member.
  void applyToPricing(ReducedCostMatrices& matrices, double dual) const;

  // |S|, the size of the customer set itself (n is bits.nbBits).
  std::int32_t setSize() const noexcept;
  // The right-hand side of a row bounding the flow inside S by r, written
  // over this subset: r, or r + n - 2|S| with the complement stored.
  double rowRightHandSide(double r) const noexcept;

  bool storedAsGiven = true;
  VrpBitVector bits;
  std::vector<std::uint32_t> members;
};

// Codes of the decision classes (the `type` of a decision).
enum class VrpBcpDecisionType : std::int32_t {
  Arc = 0,
  GubArc = 1,
  Edge = 2,
  Truck = 3,
  Set = 4,
  CustomerTruck = 5,
  GubCustomerTruck = 6,
  Z = 7,  // a set decision over a customer cluster
  W = 8,  // a decision on the flow between two sets
};

class VrpBcpBranchingDecision {
public:
  explicit VrpBcpBranchingDecision(std::int32_t type) noexcept : type_(type) {}
  VrpBcpBranchingDecision(const VrpBcpBranchingDecision&) = delete;
  VrpBcpBranchingDecision& operator=(const VrpBcpBranchingDecision&) = delete;

  // Whether the decision reads the same on a route and on its reverse, so
  // that the column generation may price undirected: types 2..8.
  virtual bool undirectedCompatible() const noexcept;
  virtual ~VrpBcpBranchingDecision() = default;
  virtual double columnCoefficient(const VrpColgenColumn& route) const = 0;
  virtual double truckTypeCoefficient(std::int32_t truckType) const;
  // Whether the row acts on the truck-count columns (and belongs in the
  // truck-count bound model).
  virtual bool constrainsTruckCounts() const noexcept;
  // Throws std::out_of_range when the decision names a customer or truck
  // type the matrices do not have.
  virtual void applyToPricing(ReducedCostMatrices& matrices, double dual) const = 0;
  virtual double rightHandSide() const = 0;
  virtual std::uint8_t rowSense() const = 0;
  virtual std::int32_t type() const noexcept;
  // "ARC", "GUB_ARC", ..., "W", or "UNKNOWN TYPE" for another code.
  virtual std::string typeName() const;

private:
  const std::int32_t type_;
};

// Arc (from, to): its use at least 1 when forced, at most 0 otherwise.
class VrpBcpArcBranching final : public VrpBcpBranchingDecision {
public:
  VrpBcpArcBranching(std::int32_t fromCustomer, std::int32_t toCustomer, bool isForced) noexcept;
  double columnCoefficient(const VrpColgenColumn& route) const override;
  void applyToPricing(ReducedCostMatrices& matrices, double dual) const override;
  double rightHandSide() const override;
  std::uint8_t rowSense() const override;

  const std::int32_t from;
  const std::int32_t to;
  const std::uint8_t forced;
};

// The arcs entering node (outgoing 0) or leaving it (outgoing 1) from or to
// customers outside `allowed`, and the depot arc unless depotAllowed: at
// most 0.
class VrpBcpGUBArcBranching final : public VrpBcpBranchingDecision {
public:
  VrpBcpGUBArcBranching(std::int32_t nodeCustomer, VrpBitVector allowedCustomers, bool isDepotAllowed,
                        bool isOutgoing);
  double columnCoefficient(const VrpColgenColumn& route) const override;
  void applyToPricing(ReducedCostMatrices& matrices, double dual) const override;
  double rightHandSide() const override;
  std::uint8_t rowSense() const override;

  const std::int32_t node;
  const VrpBitVector allowed;
  const std::uint8_t depotAllowed;
  const std::uint8_t outgoing;
};

// Edge {first, second}, both directions: at least 1 when forced, else at
// most 0.
class VrpBcpEdgeBranching final : public VrpBcpBranchingDecision {
public:
  VrpBcpEdgeBranching(std::int32_t firstCustomer, std::int32_t secondCustomer, bool isForced) noexcept;
  double columnCoefficient(const VrpColgenColumn& route) const override;
  void applyToPricing(ReducedCostMatrices& matrices, double dual) const override;
  double rightHandSide() const override;
  std::uint8_t rowSense() const override;

  const std::int32_t first;
  const std::int32_t second;
  const std::uint8_t forced;
};

// The number of trucks of one type: at least or at most `bound`.
class VrpBcpNbTrucksBranching final : public VrpBcpBranchingDecision {
public:
  VrpBcpNbTrucksBranching(bool isAtLeast, std::int32_t truckTypeIndex, double truckBound) noexcept;
  double columnCoefficient(const VrpColgenColumn& route) const override;
  double truckTypeCoefficient(std::int32_t truckType) const override;
  bool constrainsTruckCounts() const noexcept override;
  void applyToPricing(ReducedCostMatrices& matrices, double dual) const override;
  double rightHandSide() const override;
  std::uint8_t rowSense() const override;

  const std::uint8_t atLeast;
  const std::int32_t truckType;
  const double bound;
};

// The flow inside a customer set (code 4: a branching set; code 7: a
// customer cluster), at least or at most `bound` written over the subset.
class VrpBcpSetBranching final : public VrpBcpBranchingDecision, public VrpColgenCustomerSubset {
public:
  // `code` is 4 or 7.
  VrpBcpSetBranching(std::int32_t code, VrpColgenCustomerSubset subset, bool isAtLeast, double setBound);
  double columnCoefficient(const VrpColgenColumn& route) const override;
  double truckTypeCoefficient(std::int32_t truckType) const override;
  void applyToPricing(ReducedCostMatrices& matrices, double dual) const override;
  double rightHandSide() const override;
  std::uint8_t rowSense() const override;

  const std::uint8_t atLeast;
  const double bound;
};

// Customer served by truckType (forced) or by any other type (not forced),
// counted on the visits of truckType's routes.
class VrpBcpCustomerTruckBranching final : public VrpBcpBranchingDecision {
public:
  VrpBcpCustomerTruckBranching(std::int32_t truckTypeIndex, std::int32_t customerIndex, bool isForced) noexcept;
  double columnCoefficient(const VrpColgenColumn& route) const override;
  void applyToPricing(ReducedCostMatrices& matrices, double dual) const override;
  double rightHandSide() const override;
  std::uint8_t rowSense() const override;

  const std::int32_t truckType;
  const std::int32_t customer;
  const std::uint8_t forced;
};

// Customer served only by the truck types of allowedTruckTypes: visits by
// the other types at most 0.
class VrpBcpGUBCustomerTruckBranching final : public VrpBcpBranchingDecision {
public:
  VrpBcpGUBCustomerTruckBranching(VrpBitVector allowedTypes, std::int32_t customerIndex);
  double columnCoefficient(const VrpColgenColumn& route) const override;
  void applyToPricing(ReducedCostMatrices& matrices, double dual) const override;
  double rightHandSide() const override;
  std::uint8_t rowSense() const override;

  const VrpBitVector allowedTruckTypes;
  const std::int32_t customer;
};

// The route edges between two sets, the depot standing for the set whose
// flag is set: at least or at most `bound`. The constructor throws
// std::invalid_argument for a listed customer outside 0..n - 1.
class VrpBcpBetweenSetsBranching final : public VrpBcpBranchingDecision {
public:
  VrpBcpBetweenSetsBranching(bool isAtLeast, double flowBound, const std::vector<std::uint32_t>& firstList,
                             const std::vector<std::uint32_t>& secondList, bool isDepotInFirst,
                             bool isDepotInSecond, std::int32_t n);
  double columnCoefficient(const VrpColgenColumn& route) const override;
  void applyToPricing(ReducedCostMatrices& matrices, double dual) const override;
  double rightHandSide() const override;
  std::uint8_t rowSense() const override;

  const std::uint8_t atLeast;
  const double bound;
  const VrpBitVector firstSet;
  const VrpBitVector secondSet;
  const std::vector<std::uint32_t> firstMembers;
  const std::vector<std::uint32_t> secondMembers;
  const std::uint8_t depotInFirst;
  const std::uint8_t depotInSecond;
};

// Writing rows into the master. The master's columns are the T truck-count
// columns 0..T-1 followed by one column per route, route p at T + p; the
// row is appended after the existing ones. Coefficients of magnitude 1e-6
// or less are left out. Errors of the LP facade propagate.

// The row of a decision: truckTypeCoefficient(t) at column t, then
// columnCoefficient(route) at every route column; both bounds at
// rightHandSide under rowSense.
void appendDecisionRow(mipsolver::MipSolver& master, const VrpBcpBranchingDecision& decision,
                       std::int32_t nbTruckTypes, const std::vector<std::unique_ptr<VrpColgenColumn>>& routes);
// The rounded-capacity row of a subset: the flow inside S at most
// |S| - vehicles, written over the subset.
void appendCapacityCutRow(mipsolver::MipSolver& master, const VrpColgenCustomerSubset& subset,
                          double vehicles, std::int32_t nbTruckTypes,
                          const std::vector<std::unique_ptr<VrpColgenColumn>>& routes);

}  // namespace vorlan
