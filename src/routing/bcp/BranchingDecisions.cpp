/*
 * Turns branching decisions and customer subsets into two matching effects: a row appended to the
 * column-generation master, and changes to the reduced-cost matrices used in pricing. For a
 * decision, appendDecisionRow asks the object for its coefficients, sense and right-hand side,
 * while applyToPricing forbids the arcs the row rules out or lowers the arcs it counts by the
 * row's dual. Both sides must describe the same arcs, so a change to a columnCoefficient needs the
 * same change in the applyToPricing beside it. Customer subsets serve set decisions and capacity
 * cuts alike, and carry a correction for when the complement is stored. The detail helpers hold
 * the index checks, route counts and row assembly shared by the classes.
 */
#include "routing/bcp/BranchingDecisions.h"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "algorithms/mipsolver/MipSolver.h"
#include "routing/colgen/VrpColGenSolver.h"
#include "routing/capcuts/CutPool.h"

namespace vorlan {

namespace branchingdecisions_detail {

using Matrices = ReducedCostMatrices;

// The pricing vertex of a customer, refused when the matrices have none
// for it (a write there would land outside every matrix).
std::int32_t vertex(const Matrices& m, std::int64_t customer) {
  // The sum is taken in 64 bits, so a huge index cannot wrap past the test. With dimension 7 the
  // customers are 0..4: customer 4 gives vertex 6, and customer 5 is refused.
  if (customer < 0 || customer + 2 >= m.dimension())
    throw std::out_of_range("A branching decision names a customer outside the reduced-cost matrices.");
  // The cast follows the range check, so the narrowing loses nothing.
  return static_cast<std::int32_t>(customer) + 2;
}

// Needed before forbid and subtract, which take a truck type directly; the All variants take none
// and need no such check.
void checkTruckType(const Matrices& m, std::int32_t truckType) {
  if (truckType < 0 || truckType >= m.nbTruckTypes())
    throw std::out_of_range("A branching decision names a truck type outside the reduced-cost matrices.");
}

// The number of positions k with customers[k] == customer.
double countVisits(const VrpColgenColumn& route, std::int64_t customer) {
  double visits = 0.0;
  // The comparison is made in 64 bits, so a negative customer matches no entry instead of wrapping
  // to a large unsigned value.
  for (std::uint32_t c : route.customers) visits += c == customer ? 1.0 : 0.0;
  return visits;
}

// The number of consecutive pairs (from, to).
double countArc(const VrpColgenColumn& route, std::int64_t from, std::int64_t to) {
  double uses = 0.0;
  const auto& c = route.customers;
  // Testing k + 1 < size rather than k < size - 1 keeps an empty route from underflowing the
  // unsigned size. On the route 3, 5, 3, 5 the pair (3, 5) counts 2 and (5, 3) counts 1.
  for (std::size_t k = 0; k + 1 < c.size(); ++k) uses += (c[k] == from && c[k + 1] == to) ? 1.0 : 0.0;
  return uses;
}

// Removes vertex u from truck type k's graph: every arc into or out of it
// (from and to the depots and every other customer) is forbidden.
void closeVertex(Matrices& m, std::int32_t k, std::int32_t u) {
  const std::int32_t size = m.dimension();
  m.forbid(k, ReducedCostMatrices::kStartDepot, u);
  m.forbid(k, u, ReducedCostMatrices::kEndDepot);
  for (std::int32_t w = 2; w < size; ++w) {
    // Skipping u leaves its self arc as it was; the loop starts at 2 because the depot arcs are
    // handled above.
    if (w == u) continue;
    m.forbid(k, u, w);
    m.forbid(k, w, u);
  }
}

// A listed customer outside 0..n - 1 is refused rather than dropped: the
// lists are also used as given, and would then disagree with the bits.
void checkCustomers(const std::vector<std::uint32_t>& customers, std::int32_t n) {
  // Entries are widened before comparing, so values above the signed 32-bit range are caught too,
  // and with n zero or less any listed customer is refused.
  for (std::uint32_t c : customers)
    if (static_cast<std::int64_t>(c) >= n)
      throw std::invalid_argument("A customer set lists a customer beyond the number of customers.");
}

// The check has to come first, because fromList silently skips indices beyond its size and would
// hide a bad customer.
VrpBitVector bitsOfCustomers(const std::vector<std::uint32_t>& customers, std::int32_t n) {
  checkCustomers(customers, n);
  return VrpBitVector::fromList(customers, n);
}

std::uint8_t senseOf(bool atLeast) noexcept { return atLeast ? kRowAtLeast : kRowAtMost; }

// The right-hand side is passed as both lower and upper bound, and the sense selects the kind of
// bound. The cast relies on kRowAtLeast and kRowAtMost having the same numeric values as the
// matching BoundKind entries.
void appendRow(mipsolver::MipSolver& master, std::vector<std::int32_t>& columns, std::vector<double>& values,
               std::uint8_t sense, double rhs) {
  master.addConstraint(static_cast<std::int32_t>(columns.size()), columns.data(), values.data(),
                       static_cast<mipsolver::BoundKind>(sense), rhs, rhs);
}

// Both vectors grow together or not at all, so position i of one always belongs to position i of
// the other. The magnitude is tested, so the -1 entries of complement rows are kept.
void keepEntry(std::vector<std::int32_t>& columns, std::vector<double>& values, std::int32_t column, double value) {
  if (std::fabs(value) > 1e-6) {
    columns.push_back(column);
    values.push_back(value);
  }
}

}  // namespace branchingdecisions_detail

namespace bd = branchingdecisions_detail;

// ---------------------------------------------------------------------------
// Bit vectors

VrpBitVector::VrpBitVector(std::int32_t bits, bool value)
    : words(static_cast<std::size_t>(bits > 0 ? (bits + 31) / 32 : 0), value ? ~0u : 0u), nbBits(bits > 0 ? bits : 0) {
  // Keep the bits beyond nbBits clear so that whole-word reads stay exact.
  if (value && nbBits % 32 != 0) words.back() = (1u << (nbBits % 32)) - 1u;
}

// Indices beyond the size are ignored and repeated ones set the same bit again. The limit is the
// clamped nbBits, so a negative size yields an empty vector.
VrpBitVector VrpBitVector::fromList(const std::vector<std::uint32_t>& indices, std::int32_t bits) {
  VrpBitVector vector(bits);
  for (std::uint32_t i : indices)
    if (static_cast<std::int64_t>(i) < vector.nbBits) vector.set(static_cast<std::int32_t>(i), true);
  return vector;
}

void VrpBitVector::set(std::int32_t i, bool value) noexcept {
  // Out-of-range writes are ignored, which also keeps the unused high bits of the last word clear.
  if (i < 0 || i >= nbBits) return;
  // The unsigned 1 makes bit 31 a valid shift. Index 37, for instance, is bit 5 of word 1.
  const std::uint32_t mask = 1u << (i % 32);
  std::uint32_t& word = words[static_cast<std::size_t>(i / 32)];
  word = value ? (word | mask) : (word & ~mask);
}

// ---------------------------------------------------------------------------
// Customer subsets

VrpColgenCustomerSubset::VrpColgenCustomerSubset(const std::vector<std::uint32_t>& customers, std::int32_t n)
    : storedAsGiven(static_cast<std::int64_t>(customers.size()) <= n / 2), bits(n, !storedAsGiven) {
  // The member order in the class matters here: storedAsGiven is declared before bits, so it is
  // already decided when bits is filled with its opposite. For n = 5 and customers 0, 1, 2, the
  // size 3 exceeds 5 / 2 = 2, so bits starts all ones, the loop clears 0..2, and members becomes
  // 3, 4.
  bd::checkCustomers(customers, n);
  for (std::uint32_t c : customers) bits.set(static_cast<std::int32_t>(c), storedAsGiven);
  listMembers(n);
}

// Only bits is rebuilt. Call listMembers afterwards, because applyToPricing, setSize and
// rowRightHandSide read members while columnCoefficient reads bits; stale members would make the
// row and the pricing disagree.
void VrpColgenCustomerSubset::fillFromCutRecord(const CutRecord& record, std::int32_t n) {
  bits = VrpBitVector(n, !storedAsGiven);
  // Both the positions and the node numbers start at 1, so node 1 becomes customer 0. A node
  // outside 1..n changes no bit, since set ignores it.
  for (std::int32_t i = 1; i <= record.nodeListSize; ++i) bits.set(record.nodeList[i] - 1, storedAsGiven);
}

void VrpColgenCustomerSubset::listMembers(std::int32_t n) {
  // Clearing first lets the list be rebuilt repeatedly without keeping members of an earlier set.
  members.clear();
  for (std::int32_t i = 0; i < n; ++i)
    if (bits.test(i)) members.push_back(static_cast<std::uint32_t>(i));
}

double VrpColgenCustomerSubset::columnCoefficient(const VrpColgenColumn& route) const {
  const auto& c = route.customers;
  // Must precede the front and back reads below, which are undefined on an empty vector.
  if (c.empty()) return 0.0;
  double coefficient = 0.0;
  for (std::size_t k = 0; k + 1 < c.size(); ++k) coefficient += (bits.test(c[k]) && bits.test(c[k + 1])) ? 1.0 : 0.0;
  // With the complement T stored, the depot acts as a further member of T. For n = 5 and T = {3,
  // 4}, the route 0, 3, 4, 1 scores 1 for the arc 3-4 and nothing for its ends, while the route 3
  // alone scores 2, one for each depot arc.
  if (!storedAsGiven) {
    coefficient += bits.test(c.front()) ? 1.0 : 0.0;
    coefficient += bits.test(c.back()) ? 1.0 : 0.0;
  }
  return coefficient;
}

// The -1 offsets, for each truck used, the extra arc that counting the depot inside T brings. The
// truck type is irrelevant because the correction is the same for all of them.
double VrpColgenCustomerSubset::truckTypeCoefficient(std::int32_t /*truckType*/) const noexcept {
  return storedAsGiven ? 0.0 : -1.0;
}

void VrpColgenCustomerSubset::applyToPricing(ReducedCostMatrices& matrices, double dual) const {
  for (std::size_t i = 0; i < members.size(); ++i) {
    const std::int32_t a = bd::vertex(matrices, members[i]);
    // Each unordered pair is visited once and both directions are lowered inside, so no arc
    // between two members gets the dual twice.
    for (std::size_t j = i + 1; j < members.size(); ++j) {
      const std::int32_t b = bd::vertex(matrices, members[j]);
      matrices.subtractAll(a, b, dual);
      matrices.subtractAll(b, a, dual);
    }
  }
  // The depot arcs below mirror the front and back terms of columnCoefficient, which are counted
  // under the same condition.
  if (storedAsGiven) return;
  for (std::uint32_t member : members) {
    const std::int32_t a = bd::vertex(matrices, member);
    matrices.subtractAll(ReducedCostMatrices::kStartDepot, a, dual);
    matrices.subtractAll(a, ReducedCostMatrices::kEndDepot, dual);
  }
}

// Members may be S or its complement, so its size alone is not |S|. With n = 5 and members 3, 4
// stored as the complement, the result is 5 - 2 = 3.
std::int32_t VrpColgenCustomerSubset::setSize() const noexcept {
  const auto stored = static_cast<std::int32_t>(members.size());
  return storedAsGiven ? stored : bits.nbBits - stored;
}

// Depends on members through setSize, so the list must be current. With n = 5 and |S| = 3 a limit
// r = 2 becomes 2 + 5 - 6 = 1 under the complement, and stays 2 when S itself is stored.
double VrpColgenCustomerSubset::rowRightHandSide(double r) const noexcept {
  return storedAsGiven ? r : r + bits.nbBits - 2.0 * setSize();
}

// ---------------------------------------------------------------------------
// The decision base

bool VrpBcpBranchingDecision::undirectedCompatible() const noexcept { return type_ >= 2 && type_ <= 8; }

// Default for decisions whose row involves route columns only; the truck-number and set decisions
// override it.
double VrpBcpBranchingDecision::truckTypeCoefficient(std::int32_t /*truckType*/) const { return 0.0; }

bool VrpBcpBranchingDecision::constrainsTruckCounts() const noexcept { return false; }

std::int32_t VrpBcpBranchingDecision::type() const noexcept { return type_; }

std::string VrpBcpBranchingDecision::typeName() const {
  // The position in this table is the decision code, so the order must follow VrpBcpDecisionType,
  // and a new code needs both an entry here and a wider range test below.
  static const char* const kNames[] = {"ARC", "GUB_ARC", "EDGE", "TRUCK", "SET", "CUSTOMER_TRUCK",
                                       "GUB_CUSTOMER_TRUCK", "Z", "W"};
  if (type_ < 0 || type_ > 8) return "UNKNOWN TYPE";
  return kNames[type_];
}

// ---------------------------------------------------------------------------
// Arc

VrpBcpArcBranching::VrpBcpArcBranching(std::int32_t fromCustomer, std::int32_t toCustomer, bool isForced) noexcept
    : VrpBcpBranchingDecision(static_cast<std::int32_t>(VrpBcpDecisionType::Arc)),
      from(fromCustomer),
      to(toCustomer),
      forced(isForced ? 1 : 0) {}

double VrpBcpArcBranching::columnCoefficient(const VrpColgenColumn& route) const {
  return bd::countArc(route, from, to);
}

void VrpBcpArcBranching::applyToPricing(ReducedCostMatrices& m, double dual) const {
  // Both customers are checked before the first write, so a refused decision leaves the matrices
  // untouched.
  const std::int32_t u = bd::vertex(m, from);
  const std::int32_t v = bd::vertex(m, to);
  if (!forced) {
    m.forbidAll(u, v);
    return;
  }
  // The arc keeps its dual; every other way out of `from` and into `to` is
  // closed.
  m.subtractAll(u, v, dual);
  m.forbidAll(u, ReducedCostMatrices::kEndDepot);
  m.forbidAll(ReducedCostMatrices::kStartDepot, v);
  for (std::int32_t w = 2; w < m.dimension(); ++w) {
    // For w == u the second call would forbid u to v, the very arc being forced, and for w == v
    // the first call would do so. The reverse arc v to u is not closed by this loop.
    if (w == u || w == v) continue;
    m.forbidAll(u, w);
    m.forbidAll(w, v);
  }
}

double VrpBcpArcBranching::rightHandSide() const { return forced ? 1.0 : 0.0; }

std::uint8_t VrpBcpArcBranching::rowSense() const { return bd::senseOf(forced != 0); }

// ---------------------------------------------------------------------------
// GUB arc

VrpBcpGUBArcBranching::VrpBcpGUBArcBranching(std::int32_t nodeCustomer, VrpBitVector allowedCustomers,
                                             bool isDepotAllowed, bool isOutgoing)
    : VrpBcpBranchingDecision(static_cast<std::int32_t>(VrpBcpDecisionType::GubArc)),
      node(nodeCustomer),
      allowed(std::move(allowedCustomers)),
      depotAllowed(isDepotAllowed ? 1 : 0),
      outgoing(isOutgoing ? 1 : 0) {}

double VrpBcpGUBArcBranching::columnCoefficient(const VrpColgenColumn& route) const {
  const auto& c = route.customers;
  if (c.empty()) return 0.0;
  double coefficient = 0.0;
  // A route starting at node enters it from the depot, which counts against an incoming decision
  // unless the depot is allowed. The test of c.back() below does the same for leaving towards the
  // depot.
  if (c.front() == static_cast<std::uint32_t>(node) && !depotAllowed && !outgoing) coefficient += 1.0;
  for (std::size_t k = 0; k + 1 < c.size(); ++k) {
    if (!outgoing && c[k + 1] == static_cast<std::uint32_t>(node) && !allowed.test(c[k])) coefficient += 1.0;
    // For an outgoing decision on node 4 with allowed {1, 2} and no depot, the route 4, 1, 4, 3, 4
    // scores 2: leaving for 1 is free, leaving for 3 counts, and so does the final return to the
    // depot.
    if (outgoing && c[k] == static_cast<std::uint32_t>(node) && !allowed.test(c[k + 1])) coefficient += 1.0;
  }
  if (c.back() == static_cast<std::uint32_t>(node) && !depotAllowed && outgoing) coefficient += 1.0;
  return coefficient;
}

// The dual is unused because the arcs with a nonzero coefficient are the ones forbidden here; a
// route that avoids them has coefficient 0 and owes the row nothing.
void VrpBcpGUBArcBranching::applyToPricing(ReducedCostMatrices& m, double /*dual*/) const {
  const std::int32_t u = bd::vertex(m, node);
  // Every customer of the matrices outside `allowed` (a customer beyond the
  // bit vector is outside it, as in the row).
  for (std::int32_t c = 0; c + 2 < m.dimension(); ++c) {
    // The loop does not skip node itself, so when node is missing from allowed its self arc is
    // forbidden too.
    if (allowed.test(c)) continue;
    if (outgoing)
      m.forbidAll(u, bd::vertex(m, c));
    else
      m.forbidAll(bd::vertex(m, c), u);
  }
  if (depotAllowed) return;
  if (outgoing)
    m.forbidAll(u, ReducedCostMatrices::kEndDepot);
  else
    m.forbidAll(ReducedCostMatrices::kStartDepot, u);
}

double VrpBcpGUBArcBranching::rightHandSide() const { return 0.0; }

std::uint8_t VrpBcpGUBArcBranching::rowSense() const { return kRowAtMost; }

// ---------------------------------------------------------------------------
// Edge

VrpBcpEdgeBranching::VrpBcpEdgeBranching(std::int32_t firstCustomer, std::int32_t secondCustomer,
                                         bool isForced) noexcept
    : VrpBcpBranchingDecision(static_cast<std::int32_t>(VrpBcpDecisionType::Edge)),
      first(firstCustomer),
      second(secondCustomer),
      forced(isForced ? 1 : 0) {}

// The two directions are added, so the route 2, 7, 2 uses the edge {2, 7} twice.
double VrpBcpEdgeBranching::columnCoefficient(const VrpColgenColumn& route) const {
  return bd::countArc(route, first, second) + bd::countArc(route, second, first);
}

void VrpBcpEdgeBranching::applyToPricing(ReducedCostMatrices& m, double dual) const {
  const std::int32_t u = bd::vertex(m, first);
  const std::int32_t v = bd::vertex(m, second);
  // Unlike a forced arc, a forced edge closes nothing else: it may be travelled either way, so no
  // other arc at first or second can be ruled out in advance. The dual on both directions is what
  // draws routes to it.
  if (forced) {
    m.subtractAll(u, v, dual);
    m.subtractAll(v, u, dual);
  } else {
    m.forbidAll(u, v);
    m.forbidAll(v, u);
  }
}

double VrpBcpEdgeBranching::rightHandSide() const { return forced ? 1.0 : 0.0; }

std::uint8_t VrpBcpEdgeBranching::rowSense() const { return bd::senseOf(forced != 0); }

// ---------------------------------------------------------------------------
// Number of trucks

VrpBcpNbTrucksBranching::VrpBcpNbTrucksBranching(bool isAtLeast, std::int32_t truckTypeIndex,
                                                 double truckBound) noexcept
    : VrpBcpBranchingDecision(static_cast<std::int32_t>(VrpBcpDecisionType::Truck)),
      atLeast(isAtLeast ? 1 : 0),
      truckType(truckTypeIndex),
      bound(truckBound) {}

// Zero for routes: the bound is carried by the truck-count column of truckType alone, through
// truckTypeCoefficient, which is also why pricing has nothing to adjust.
double VrpBcpNbTrucksBranching::columnCoefficient(const VrpColgenColumn& /*route*/) const { return 0.0; }

double VrpBcpNbTrucksBranching::truckTypeCoefficient(std::int32_t t) const { return t == truckType ? 1.0 : 0.0; }

bool VrpBcpNbTrucksBranching::constrainsTruckCounts() const noexcept { return true; }

// The row acts on the truck-count columns only.
void VrpBcpNbTrucksBranching::applyToPricing(ReducedCostMatrices& /*matrices*/, double /*dual*/) const {}

double VrpBcpNbTrucksBranching::rightHandSide() const { return bound; }

std::uint8_t VrpBcpNbTrucksBranching::rowSense() const { return bd::senseOf(atLeast != 0); }

// ---------------------------------------------------------------------------
// Set (branching sets and customer clusters)

VrpBcpSetBranching::VrpBcpSetBranching(std::int32_t code, VrpColgenCustomerSubset subset, bool isAtLeast,
                                       double setBound)
    : VrpBcpBranchingDecision(code),
      VrpColgenCustomerSubset(std::move(subset)),
      atLeast(isAtLeast ? 1 : 0),
      bound(setBound) {}

// The qualified call matters in these three forwarders. Both bases declare these names, and an
// unqualified call would find this override and recurse without end.
double VrpBcpSetBranching::columnCoefficient(const VrpColgenColumn& route) const {
  return VrpColgenCustomerSubset::columnCoefficient(route);
}

double VrpBcpSetBranching::truckTypeCoefficient(std::int32_t t) const {
  return VrpColgenCustomerSubset::truckTypeCoefficient(t);
}

void VrpBcpSetBranching::applyToPricing(ReducedCostMatrices& matrices, double dual) const {
  VrpColgenCustomerSubset::applyToPricing(matrices, dual);
}

// The bound is returned untouched, without rowRightHandSide, so it must already be expressed for
// the stored set. If the complement is stored with n = 5 and |S| = 3, a flow limit of 2 has to
// arrive here as 1.
double VrpBcpSetBranching::rightHandSide() const { return bound; }

std::uint8_t VrpBcpSetBranching::rowSense() const { return bd::senseOf(atLeast != 0); }

// ---------------------------------------------------------------------------
// Customer served by a truck type

VrpBcpCustomerTruckBranching::VrpBcpCustomerTruckBranching(std::int32_t truckTypeIndex, std::int32_t customerIndex,
                                                           bool isForced) noexcept
    : VrpBcpBranchingDecision(static_cast<std::int32_t>(VrpBcpDecisionType::CustomerTruck)),
      truckType(truckTypeIndex),
      customer(customerIndex),
      forced(isForced ? 1 : 0) {}

double VrpBcpCustomerTruckBranching::columnCoefficient(const VrpColgenColumn& route) const {
  // Routes of other truck types get coefficient 0 even when they visit the customer, so the row
  // sees truckType's visits only.
  if (route.truckType != truckType) return 0.0;
  return bd::countVisits(route, customer);
}

void VrpBcpCustomerTruckBranching::applyToPricing(ReducedCostMatrices& m, double dual) const {
  const std::int32_t u = bd::vertex(m, customer);
  // Checked before either branch writes, since both index the matrices by truckType.
  bd::checkTruckType(m, truckType);
  if (!forced) {
    bd::closeVertex(m, truckType, u);
    return;
  }
  // Each visit by truckType enters and leaves the customer once, so half
  // the dual on every arc at the customer collects it once per visit.
  const double half = dual / 2;
  // With a dual of 6 and customer 5, the route 2, 5 is lowered by 3 on the arc from 2 and by 3 on
  // the arc to the end depot, 6 in total for its one visit.
  m.subtract(truckType, ReducedCostMatrices::kStartDepot, u, half);
  m.subtract(truckType, u, ReducedCostMatrices::kEndDepot, half);
  for (std::int32_t w = 2; w < m.dimension(); ++w) {
    if (w == u) continue;
    m.subtract(truckType, u, w, half);
    m.subtract(truckType, w, u, half);
  }
  // The row gives visits by other types coefficient 0 and so puts no price on them; closing the
  // customer in their graphs is what keeps the pricing from generating such routes.
  for (std::int32_t k = 0; k < m.nbTruckTypes(); ++k)
    if (k != truckType) bd::closeVertex(m, k, u);
}

double VrpBcpCustomerTruckBranching::rightHandSide() const { return forced ? 1.0 : 0.0; }

std::uint8_t VrpBcpCustomerTruckBranching::rowSense() const { return bd::senseOf(forced != 0); }

// ---------------------------------------------------------------------------
// Customer served by a group of truck types

VrpBcpGUBCustomerTruckBranching::VrpBcpGUBCustomerTruckBranching(VrpBitVector allowedTypes,
                                                                 std::int32_t customerIndex)
    : VrpBcpBranchingDecision(static_cast<std::int32_t>(VrpBcpDecisionType::GubCustomerTruck)),
      allowedTruckTypes(std::move(allowedTypes)),
      customer(customerIndex) {}

double VrpBcpGUBCustomerTruckBranching::columnCoefficient(const VrpColgenColumn& route) const {
  // A type beyond the bit vector tests false and so counts as not allowed; applyToPricing uses the
  // same test, which keeps the row and the graphs in step.
  if (allowedTruckTypes.test(route.truckType)) return 0.0;
  return bd::countVisits(route, customer);
}

// No dual is needed: the visits the row counts are made impossible for each disallowed type, and
// routes of allowed types have coefficient 0.
void VrpBcpGUBCustomerTruckBranching::applyToPricing(ReducedCostMatrices& m, double /*dual*/) const {
  const std::int32_t u = bd::vertex(m, customer);
  for (std::int32_t k = 0; k < m.nbTruckTypes(); ++k)
    if (!allowedTruckTypes.test(k)) bd::closeVertex(m, k, u);
}

double VrpBcpGUBCustomerTruckBranching::rightHandSide() const { return 0.0; }

std::uint8_t VrpBcpGUBCustomerTruckBranching::rowSense() const { return kRowAtMost; }

// ---------------------------------------------------------------------------
// Flow between two sets

VrpBcpBetweenSetsBranching::VrpBcpBetweenSetsBranching(bool isAtLeast, double flowBound,
                                                       const std::vector<std::uint32_t>& firstList,
                                                       const std::vector<std::uint32_t>& secondList,
                                                       bool isDepotInFirst, bool isDepotInSecond, std::int32_t n)
    : VrpBcpBranchingDecision(static_cast<std::int32_t>(VrpBcpDecisionType::W)),
      atLeast(isAtLeast ? 1 : 0),
      bound(flowBound),
      firstSet(bd::bitsOfCustomers(firstList, n)),
      secondSet(bd::bitsOfCustomers(secondList, n)),
      firstMembers(firstList),
      secondMembers(secondList),
      depotInFirst(isDepotInFirst ? 1 : 0),
      depotInSecond(isDepotInSecond ? 1 : 0) {}

double VrpBcpBetweenSetsBranching::columnCoefficient(const VrpColgenColumn& route) const {
  const auto& c = route.customers;
  // Guards the front and back reads made when a depot flag is set.
  if (c.empty()) return 0.0;
  double coefficient = 0.0;
  for (std::size_t k = 0; k + 1 < c.size(); ++k) {
    // The two directions are separate terms, so a pair whose customers both lie in both sets adds
    // 2. The pricing loops match this by reaching such a pair once from each list.
    coefficient += (firstSet.test(c[k]) && secondSet.test(c[k + 1])) ? 1.0 : 0.0;
    coefficient += (secondSet.test(c[k]) && firstSet.test(c[k + 1])) ? 1.0 : 0.0;
  }
  // The depot belongs to the first set here, so its arcs cross when the neighbouring customer is
  // in the second. With first {1}, second {2} and this flag, the route 2, 1, 3 scores 2: the depot
  // arc into 2 and the arc 2-1. A route of customer 2 alone also scores 2.
  if (depotInFirst) {
    coefficient += secondSet.test(c.front()) ? 1.0 : 0.0;
    coefficient += secondSet.test(c.back()) ? 1.0 : 0.0;
  }
  if (depotInSecond) {
    coefficient += firstSet.test(c.front()) ? 1.0 : 0.0;
    coefficient += firstSet.test(c.back()) ? 1.0 : 0.0;
  }
  return coefficient;
}

void VrpBcpBetweenSetsBranching::applyToPricing(ReducedCostMatrices& m, double dual) const {
  // Works from the member lists while the row works from the bit vectors; the constructor builds
  // both from the same lists, and the two must keep describing the same customers.
  for (std::uint32_t a : firstMembers)
    for (std::uint32_t b : secondMembers) {
      m.subtractAll(bd::vertex(m, a), bd::vertex(m, b), dual);
      m.subtractAll(bd::vertex(m, b), bd::vertex(m, a), dual);
    }
  const auto lowerDepotArcs = [&m, dual](const std::vector<std::uint32_t>& members) {
    for (std::uint32_t c : members) {
      m.subtractAll(ReducedCostMatrices::kStartDepot, bd::vertex(m, c), dual);
      m.subtractAll(bd::vertex(m, c), ReducedCostMatrices::kEndDepot, dual);
    }
  };
  // The lists are crossed on purpose: a depot in the first set makes the depot arcs of the second
  // set's members the crossing ones, as in columnCoefficient.
  if (depotInFirst) lowerDepotArcs(secondMembers);
  if (depotInSecond) lowerDepotArcs(firstMembers);
}

double VrpBcpBetweenSetsBranching::rightHandSide() const { return bound; }

std::uint8_t VrpBcpBetweenSetsBranching::rowSense() const { return bd::senseOf(atLeast != 0); }

// ---------------------------------------------------------------------------
// Master rows

void appendDecisionRow(mipsolver::MipSolver& master, const VrpBcpBranchingDecision& decision,
                       std::int32_t nbTruckTypes, const std::vector<std::unique_ptr<VrpColgenColumn>>& routes) {
  std::vector<std::int32_t> columns;
  std::vector<double> values;
  // Truck types come first and routes after, so column indices are appended in ascending order.
  for (std::int32_t t = 0; t < nbTruckTypes; ++t) bd::keepEntry(columns, values, t, decision.truckTypeCoefficient(t));
  // The order of routes must equal the order of the master's route columns, and each pointer must
  // be non-null because it is dereferenced unchecked. With 3 truck types, route 4 is written at
  // column 7.
  for (std::size_t p = 0; p < routes.size(); ++p)
    bd::keepEntry(columns, values, nbTruckTypes + static_cast<std::int32_t>(p), decision.columnCoefficient(*routes[p]));
  bd::appendRow(master, columns, values, decision.rowSense(), decision.rightHandSide());
}

// Builds its row as appendDecisionRow does, but from a bare subset, so the sense is fixed to at
// most and the right-hand side is converted here.
void appendCapacityCutRow(mipsolver::MipSolver& master, const VrpColgenCustomerSubset& subset, double vehicles,
                          std::int32_t nbTruckTypes, const std::vector<std::unique_ptr<VrpColgenColumn>>& routes) {
  std::vector<std::int32_t> columns;
  std::vector<double> values;
  for (std::int32_t t = 0; t < nbTruckTypes; ++t) bd::keepEntry(columns, values, t, subset.truckTypeCoefficient(t));
  for (std::size_t p = 0; p < routes.size(); ++p)
    bd::keepEntry(columns, values, nbTruckTypes + static_cast<std::int32_t>(p), subset.columnCoefficient(*routes[p]));
  // For n = 5, S = {0, 1, 2} stored as T = {3, 4} and 1 vehicle, the limit 3 - 1 = 2 becomes 1.
  // The routes 0, 1, 2 and 3, 4 then give 0 + 3, less 1 for each of the two trucks, which meets
  // the limit exactly, just as the flow of 2 inside S does.
  bd::appendRow(master, columns, values, kRowAtMost, subset.rowRightHandSide(subset.setSize() - vehicles));
}

}  // namespace vorlan
