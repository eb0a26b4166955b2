/*
 * Covers the life of a DFF record outside its builder: starting empty, moving its columns to
 * another record, describing itself as text and writing itself to binary blobs. The text functions
 * walk `order`, so they depend on that derived column being filled first. The binary functions
 * walk plain indices from 0, which makes a stored operand or objective index the position of a
 * node record. The maps of arrays and external functions take no direct part in either output, and
 * the node writer refuses the node types that rely on them.
 */
#include "nonlinear/dff/LightDff.h"

#include <array>
#include <cmath>
#include <iomanip>
#include <memory>
#include <sstream>
#include <utility>

#include "core/CVMWriter.h"
#include "core/Errors.h"

namespace vorlan {

namespace {

constexpr std::size_t kInitialBuckets = 8;

// Indexed by type code, so the sequence must follow DffNodeType exactly. An entry too many does
// not compile, but one too few leaves a null pointer at the end.
constexpr std::array<const char*, kDffNodeTypeCount> kTypeNames = {
    "Float", "Int",  "Cte",   "Sum",   "SSum", "Prod", "Div",  "Pow",     "Sqrt",  "Exp",  "Log",
    "Sin",   "Cos",  "Tan",   "Abs",   "Min",  "Max",  "SMin", "SMax",    "If",    "Eq",   "Neq",
    "Leq",   "Lt",   "Geq",   "Gt",    "Or",   "And",  "Xor",  "Not",     "Ceil",  "Floor", "Round",
    "Mod",   "Pw",   "CteA",  "1DArr", "NDArr", "CompA", "At", "Lift",    "Ext",   "ExtCall",
};

// Puts a map into the same state whether it is new or moved from, since a moved-from standard map
// has unspecified content. At least eight buckets at load factor 1 take eight entries before a
// rehash. The swap hands the old content to `fresh`, which frees it on return.
template <class Map>
void resetMap(Map& map) {
  Map fresh;
  fresh.max_load_factor(1.0f);
  fresh.rehash(kInitialBuckets);
  map.swap(fresh);
}

// Moving an integer merely copies it, so the counts need this explicit reset. Both parameters
// deduce T, hence std::uint64_t{0} at the calls: a plain 0 would make the deduction conflict.
template <class T>
T takeValue(T& value, T emptyValue) {
  return std::exchange(value, emptyValue);
}

}  // namespace

// An out-of-range code gives an empty string rather than null, so the result can be streamed
// directly.
const char* nodeTypeName(int code) noexcept {
  if (code < 0 || code >= kDffNodeTypeCount) return "";
  return kTypeNames[static_cast<std::size_t>(code)];
}

LightDff::LightDff() {
  resetMap(integerArrays);
  resetMap(floatArrays);
  resetMap(externalFunctions);
}

// The counts drop to zero together with the columns they describe; otherwise a loop up to nbNodes
// on the source would index emptied vectors. The flags and convexity statuses at the end are
// copied, so the source keeps their old values.
LightDff::LightDff(LightDff&& other) noexcept
    : nbNodes(takeValue(other.nbNodes, std::uint64_t{0})),
      nbRanks(takeValue(other.nbRanks, std::uint64_t{0})),
      nbObjectives(takeValue(other.nbObjectives, std::uint64_t{0})),
      objectives(std::move(other.objectives)),
      objectiveOfNode(std::move(other.objectiveOfNode)),
      minimizeObjective(std::move(other.minimizeObjective)),
      nbConstraints(takeValue(other.nbConstraints, std::uint64_t{0})),
      nbVariables(takeValue(other.nbVariables, std::uint64_t{0})),
      nbFloats(takeValue(other.nbFloats, std::uint64_t{0})),
      nbIntegers(takeValue(other.nbIntegers, std::uint64_t{0})),
      nbBools(takeValue(other.nbBools, std::uint64_t{0})),
      lower(std::move(other.lower)),
      upper(std::move(other.upper)),
      types(std::move(other.types)),
      operandStart(std::move(other.operandStart)),
      operandCount(std::move(other.operandCount)),
      operands(std::move(other.operands)),
      rankOfNode(std::move(other.rankOfNode)),
      rankSize(std::move(other.rankSize)),
      rankStart(std::move(other.rankStart)),
      order(std::move(other.order)),
      coefStart(std::move(other.coefStart)),
      coefCount(std::move(other.coefCount)),
      coefs(std::move(other.coefs)),
      integerArrays(std::move(other.integerArrays)),
      floatArrays(std::move(other.floatArrays)),
      externalFunctions(std::move(other.externalFunctions)),
      isConstraint(std::move(other.isConstraint)),
      isInteger(std::move(other.isInteger)),
      constraints(std::move(other.constraints)),
      parentStart(std::move(other.parentStart)),
      parentCount(std::move(other.parentCount)),
      parents(std::move(other.parents)),
      variables(std::move(other.variables)),
      variableOfNode(std::move(other.variableOfNode)),
      nbEqualities(takeValue(other.nbEqualities, std::uint64_t{0})),
      nbInequalities(takeValue(other.nbInequalities, std::uint64_t{0})),
      equalities(std::move(other.equalities)),
      inequalities(std::move(other.inequalities)),
      objectiveGroup(std::move(other.objectiveGroup)),
      isFailable(std::move(other.isFailable)),
      isLifted(std::move(other.isLifted)),
      liftedNodesByObjective(std::move(other.liftedNodesByObjective)),
      hasLiftedNodes(other.hasLiftedNodes),
      continuousReady(other.continuousReady),
      wellPosed(other.wellPosed),
      hasPwModXor(other.hasPwModXor),
      convexityStatus(other.convexityStatus),
      convexityStatusFixedIntegers(other.convexityStatusFixedIntegers),
      isLp(other.isLp),
      isMipRepresentable(other.isMipRepresentable),
      isLinear(other.isLinear) {
  // Moved-from vectors are empty; the maps are rebuilt so that the source
  // stays usable as an empty record.
  resetMap(other.integerArrays);
  resetMap(other.floatArrays);
  resetMap(other.externalFunctions);
}

namespace {

// Width of the node-index column: the number of decimal digits of the
// largest index, 0 for a one-node DFF.
std::int64_t indexWidth(std::uint64_t nbNodes) {
  // log10(0) is minus infinity, which has no integer conversion.
  if (nbNodes == 0) return 0;  // no node line is written
  // The small offset stops a power of ten from being rounded up if log10 lands just above the
  // whole number. For example, 1000 nodes give 3, enough for index 999, while 1001 nodes give
  // about 3.0004 and so 4.
  return static_cast<std::int64_t>(std::ceil(std::log10(static_cast<double>(nbNodes)) - 1e-6));
}

// Several constants are read as one factor per operand followed by c_0. Operands 4 and 7 with
// constants 2, 3, 5 print "5 2*#4 3*#7 "; with the single constant 5 they print "5 #4 #7 ".
// Constants past c_0 are not printed.
void writeNodeConstants(std::ostringstream& out, const LightDff& dff, std::uint64_t node) {
  const std::uint64_t n = dff.nbCoefs(node);
  if (dff.nodeType(node) == dffCode(DffNodeType::CteA)) {
    for (std::uint64_t k = 0; k < n; ++k) out << dff.coef(node, k) << " ";
    return;
  }
  if (n == 1) out << dff.coef(node, 0) << " ";
  if (n > 1) out << dff.coef(node, dff.nbOperands(node)) << " ";  // c_0 comes last
  for (std::uint64_t i = 0; i < dff.nbOperands(node); ++i) {
    if (n > 1) out << dff.coef(node, i) << "*";
    out << "#" << dff.operand(node, i) << " ";
  }
}

}  // namespace

std::string LightDff::report() const {
  std::ostringstream out;
  out << "######### Light DFF #########";
  out << "\n#### General infos :";
  out << "\nNb variables : " << nbVariables;
  out << "\nNb floats : " << nbFloats;
  out << "\nNb integers (bools) : " << nbIntegers << " (" << nbBools << ")";
  out << "\nNb nodes : " << nbNodes;
  out << "\nNb ranks : " << nbRanks;
  out << "\nNb links : " << operands.size();
  out << "\n#### Nodes list :";
  const auto width = static_cast<int>(indexWidth(nbNodes));
  for (const std::uint64_t node : order) {
    // C marks a constraint and O an objective; the blanks keep the columns aligned. setw affects
    // one item and is a minimum, so a longer name such as ExtCall is printed whole.
    out << "\n" << (isConstraint[node] ? "C" : " ") << (objectiveOfNode[node] == kDffNone ? " " : "O");
    out << " #" << std::setw(width) << node << " ";
    out << std::setw(5) << nodeTypeName(nodeType(node)) << " [" << std::setw(13) << lower[node] << ", "
        << std::setw(13) << upper[node] << "] ";
    writeNodeConstants(out, *this, node);
  }
  out << "\n#### Lifted nodes by obj :";
  out << "\n";
  for (const std::uint64_t count : liftedNodesByObjective) out << count << " ";
  return out.str();
}

std::string LightDff::operatorCounts() const {
  std::array<std::uint64_t, kDffNodeTypeCount> counts{};
  for (const std::uint64_t node : order) {
    const int type = nodeType(node);
    // A code beyond the table is skipped, as it would index outside `counts`.
    if (type < kDffNodeTypeCount) ++counts[static_cast<std::size_t>(type)];
  }
  std::ostringstream out;
  out << "Operators in DFF:";
  for (int type = 0; type < kDffNodeTypeCount; ++type) {
    const std::uint64_t count = counts[static_cast<std::size_t>(type)];
    if (count > 0) out << "\n" << std::setw(6) << count << " nodes of type " << nodeTypeName(type);
  }
  return out.str();
}

namespace {

// Bit 0 integral, bit 1 constraint, bit 2 failable, bit 3 lifted.
std::int32_t nodeFlags(const LightDff& dff, std::uint64_t node) {
  // An integral lifted node, for example, gives 1 + 8 = 9.
  return (dff.isInteger[node] ? 1 : 0) | (dff.isConstraint[node] ? 2 : 0) | (dff.isFailable[node] ? 4 : 0) |
         (dff.isLifted[node] ? 8 : 0);
}

// A node record holds bounds, group, flags, operands and constants. It has no place for a CompA
// node's array or an Ext node's callables, which live in the maps.
bool isWritable(int type) {
  return type != dffCode(DffNodeType::CompA) && type != dffCode(DffNodeType::Ext) &&
         type != dffCode(DffNodeType::ExtCall);
}

}  // namespace

void LightDff::writeNodes(CVMWriter& writer) const {
  const std::unique_ptr<BlobWriter> blob = writer.openBlob();
  blob->writeInt64(static_cast<std::int64_t>(nbNodes));
  for (std::uint64_t node = 0; node < nbNodes; ++node) {
    const std::uint16_t type = types[node];
    // The test runs node by node with the blob already open, so a refusal comes after earlier
    // records were passed to it and skips close.
    if (!isWritable(type)) throw FileError("Operator type not supported in writer");
    // A record starts 8-aligned; the 16-bit type goes byte by byte and the
    // following double pads the record to its next 8-byte boundary.
    blob->writeByte(static_cast<std::uint8_t>(type & 0xFF));
    // The low byte went first whatever the host's byte order; a code below 256 leaves zero here.
    blob->writeByte(static_cast<std::uint8_t>(type >> 8));
    blob->writeDouble(lower[node]);
    blob->writeDouble(upper[node]);
    blob->writeInt64(static_cast<std::int64_t>(objectiveGroup[node]));
    blob->writeInt32(nodeFlags(*this, node));
    // Each list follows its own length, so a record can be read without the start columns; an
    // empty list is just a zero.
    blob->writeInt64(static_cast<std::int64_t>(operandCount[node]));
    for (std::uint64_t k = 0; k < operandCount[node]; ++k) blob->writeInt64(static_cast<std::int64_t>(operand(node, k)));
    blob->writeInt64(static_cast<std::int64_t>(coefCount[node]));
    for (std::uint64_t k = 0; k < coefCount[node]; ++k) blob->writeDouble(coef(node, k));
  }
  blob->close();
}

// Each objective is a node index, matching the positions used by writeNodes, and a direction byte,
// 1 to minimise. Without objectives only the zero count is written.
void LightDff::writeObjectives(CVMWriter& writer) const {
  const std::unique_ptr<BlobWriter> blob = writer.openBlob();
  blob->writeInt64(static_cast<std::int64_t>(nbObjectives));
  for (std::uint64_t i = 0; i < nbObjectives; ++i) {
    blob->writeInt64(static_cast<std::int64_t>(objectives[i]));
    blob->writeByte(minimizeObjective[i] ? 1 : 0);
  }
  blob->close();
}

}  // namespace vorlan
