// Texts of the presolve graph (see PDagText.h for the format).
//
// Everything is appended to one std::string per text, numbers written by
// std::to_chars: the texts are read by people in traces, but the dump and
// the summary run over graphs of millions of nodes, so no stream and no
// temporary string per number. The integral test of floatValueText and the
// tolerant rounding of bool and int bounds depend on the rounding mode,
// hence every text that formats a double opens a round-to-nearest guard.
// Every walk is a loop over node indices or operand slots; nothing recurses.
#include "presolve/graph/PDagText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>
#include <unordered_map>
#include <vector>

#include "core/NumericHelpers.h"
#include "core/RoundingModeGuard.h"
#include "core/TraceContext.h"
#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "presolve/datasets/WordHasher.h"

namespace vorlan {

namespace {

// Operand lists longer than this are shortened to their ends in the short
// node text and in the shape keys.
constexpr std::uint32_t kShortListLimit = 6;
constexpr std::uint32_t kShownAtEachEnd = 3;
// Indentation of the node and objective lines.
constexpr const char* kNodeIndent = "  ";
constexpr const char* kObjectiveIndent = "      ";
// Room reserved for the dump per line and per operand slot: a typical line
// fits, so the buffer of a large dump is rarely moved.
constexpr std::size_t kBytesPerLine = 48;
constexpr std::size_t kBytesPerSlot = 32;

void appendInt(std::string& out, std::int64_t v) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, result.ptr);
}

void appendUInt(std::string& out, std::uint64_t v) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, result.ptr);
}

// A stream's default text of x: general notation, six significant digits.
void appendDouble(std::string& out, double x) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, 6);
  out.append(buffer, result.ptr);
}

void appendBoolOrInt(std::string& out, std::int64_t v) {
  if (v == 0) {
    out += "false";
  } else if (v == 1) {
    out += "true";
  } else {
    appendInt(out, v);
  }
}

void appendIntValue(std::string& out, std::int64_t v) {
  if (v == kIntPlusInfinity) {
    out += "int_inf";
  } else if (v == kIntMinusInfinity) {
    out += "-int_inf";
  } else {
    appendInt(out, v);
  }
}

// Precondition: round-to-nearest.
void appendFloatValue(std::string& out, double x) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  if (x == kInfinity) {
    out += "float_inf";
  } else if (x == -kInfinity) {
    out += "-float_inf";
  } else if (x == std::floor(x + 0.5)) {  // integral; false for NaN
    const std::int64_t v = toInt64Saturated(x);
    if (v == kIntPlusInfinity) {
      out += "float_int_inf";
    } else if (v == kIntMinusInfinity) {
      out += "-float_int_inf";
    } else {
      appendInt(out, v);
      out += ".0";
    }
  } else {
    appendDouble(out, x);
  }
}

// "[ a ]" when both ends are equal, else "[ a, b ]".
template <class T, class Write>
void appendBracket(std::string& out, T lo, T hi, Write write) {
  out += "[ ";
  write(out, lo);
  if (!(lo == hi)) {
    out += ", ";
    write(out, hi);
  }
  out += " ]";
}

// A value or coefficient of a node of the sub value type: an integer for
// bool and int nodes, a double for double nodes, nothing otherwise.
void appendNumberOfType(std::string& out, SubValueType sub, double x) {
  if (sub == subvalue::kBool || sub == subvalue::kInt) {
    appendInt(out, toInt64Saturated(x));
  } else if (sub == subvalue::kFloat) {
    appendDouble(out, x);
  }
}

void appendRef(std::string& out, const PDag& dag, std::uint32_t i) {
  out += '#';
  appendUInt(out, i);
  out += ' ';
  out += kernelKindName(dag.type(i));
}

void appendFlags(std::string& out, const PDag& dag, std::uint32_t i) {
  const auto column = [&](bool shown, char letter) { out += shown ? letter : ' '; };
  column(dag.restrictionMarks(i) != 0, 'N');
  column(dag.keepMarks(i) != 0, 'D');
  column(dag.testFlag(i, PNodeFlag::Objective), 'O');
  column(dag.testFlag(i, PNodeFlag::Constraint), 'C');
  column(dag.testFlag(i, PNodeFlag::Failable), 'F');
  column(dag.testFlag(i, PNodeFlag::Tagged), 'T');
}

// Precondition: round-to-nearest.
void appendBounds(std::string& out, const PDag& dag, std::uint32_t i) {
  const double lo = dag.lower(i);
  const double hi = dag.upper(i);
  const SubValueType sub = dag.subValueType(i);
  if (!(hi >= lo)) {
    out += "[ empty";
    if (sub == subvalue::kBool) out += " bool";
    if (sub == subvalue::kInt) out += " int";
    if (sub == subvalue::kFloat) out += " double";
    out += " ]";
    return;
  }
  if (sub == subvalue::kBool) {
    // Rounded inward with the tolerance, infinities saturated; a pair that
    // the rounding empties shows as (1, -1).
    std::int64_t a = ceilToInt64(lo);
    std::int64_t b = floorToInt64(hi);
    if (b < a) {
      a = 1;
      b = -1;
    }
    appendBracket(out, a, b, appendBoolOrInt);
  } else if (sub == subvalue::kInt) {
    const Int64Interval r = toIntInterval(DoubleInterval{lo, hi});
    appendBracket(out, r.lo, r.hi, appendIntValue);
  } else if (sub == subvalue::kFloat) {
    appendBracket(out, lo, hi, appendFloatValue);
  }
}

void appendConstant(std::string& out, const PDag& dag, std::uint32_t i) {
  if (kindHasValueAttribute(dag.type(i))) appendNumberOfType(out, dag.subValueType(i), dag.value(i));
}

void appendSlots(std::string& out, const PDag& dag, std::uint32_t i, std::uint32_t start, std::uint32_t end) {
  const PNodeList& operands = dag.operands(i);
  const PCoeffList& coefficients = dag.coefficients(i);
  const SubValueType sub = dag.subValueType(i);
  for (std::uint32_t slot = start; slot < end; ++slot) {
    if (slot != start) out += ", ";
    const bool hasOperand = slot < operands.size();
    if (slot < coefficients.size()) {
      appendNumberOfType(out, sub, coefficients[slot]);
      if (hasOperand) out += ' ';
    }
    if (hasOperand) appendRef(out, dag, operands[slot]);
  }
}

// Precondition: round-to-nearest.
void appendNode(std::string& out, const PDag& dag, std::uint32_t i, bool shortened) {
  appendFlags(out, dag, i);
  appendRef(out, dag, i);
  appendBounds(out, dag, i);
  out += "( ";
  appendConstant(out, dag, i);
  const std::uint32_t slots = std::max(dag.operands(i).size(), dag.coefficients(i).size());
  if (kindHasValueAttribute(dag.type(i)) && slots > 0) out += ", ";
  if (shortened && slots > kShortListLimit) {
    appendSlots(out, dag, i, 0, kShownAtEachEnd);
    out += ", ..., ";
    appendSlots(out, dag, i, slots - kShownAtEachEnd, slots);
  } else {
    appendSlots(out, dag, i, 0, slots);
  }
  out += " )";
  if (const PDataSet* data = dag.dataSet(i)) out += data->toString();
  if (const PDomain* domain = dag.domain(i)) out += domain->toString();
}

// One line per objective: the indent, the direction, the node text.
void appendObjectives(std::string& out, const PDag& dag, const char* indent, bool shortened) {
  const std::vector<std::uint32_t>& objectives = dag.objectives();
  for (std::size_t j = 0; j < objectives.size(); ++j) {
    out += indent;
    out += dag.objectiveDirections()[j] == 1 ? "maximize " : "minimize ";
    appendNode(out, dag, objectives[j], shortened);
    out += '\n';
  }
}

// What makes two nodes fold into one summary line.
struct ShapeKey {
  NodeKind type = 0;
  std::uint8_t traits = 0;  // the bits below
  std::uint8_t operandTypeCount = 0;
  std::array<NodeKind, kShortListLimit> operandTypes{};

  static constexpr std::uint8_t kFailable = 0x01;
  static constexpr std::uint8_t kObjective = 0x02;
  static constexpr std::uint8_t kTagged = 0x04;
  static constexpr std::uint8_t kKeepMarks = 0x08;
  static constexpr std::uint8_t kNoRestrictionMarks = 0x10;

  friend bool operator==(const ShapeKey&, const ShapeKey&) = default;
};

ShapeKey shapeKey(const PDag& dag, std::uint32_t i) {
  ShapeKey key;
  key.type = dag.type(i);
  const auto trait = [&](bool on, std::uint8_t bit) {
    if (on) key.traits = static_cast<std::uint8_t>(key.traits | bit);
  };
  trait(dag.testFlag(i, PNodeFlag::Failable), ShapeKey::kFailable);
  trait(dag.testFlag(i, PNodeFlag::Objective), ShapeKey::kObjective);
  trait(dag.testFlag(i, PNodeFlag::Tagged), ShapeKey::kTagged);
  trait(dag.keepMarks(i) != 0, ShapeKey::kKeepMarks);
  trait(dag.restrictionMarks(i) == 0, ShapeKey::kNoRestrictionMarks);
  const PNodeList& operands = dag.operands(i);
  const std::uint32_t n = operands.size();
  const auto add = [&](std::uint32_t slot) { key.operandTypes[key.operandTypeCount++] = dag.type(operands[slot]); };
  if (n <= kShortListLimit) {
    for (std::uint32_t slot = 0; slot < n; ++slot) add(slot);
  } else {
    for (std::uint32_t slot = 0; slot < kShownAtEachEnd; ++slot) add(slot);
    for (std::uint32_t slot = n - kShownAtEachEnd; slot < n; ++slot) add(slot);
  }
  return key;
}


struct ShapeKeyHash {
  std::size_t operator()(const ShapeKey& key) const noexcept {
    std::uint64_t h = combineHashWord(0, key.type);
    h = combineHashWord(h, key.traits);
    for (std::uint8_t s = 0; s < key.operandTypeCount; ++s) h = combineHashWord(h, key.operandTypes[s]);
    return static_cast<std::size_t>(h);
  }
};

// Nodes grouped by shape key: each group's lowest-index node and size, in
// the order of those nodes.
struct ShapeGroup {
  std::uint32_t representative;
  std::uint32_t size;
};

std::vector<ShapeGroup> groupByShape(const PDag& dag) {
  std::vector<ShapeGroup> groups;
  std::unordered_map<ShapeKey, std::uint32_t, ShapeKeyHash> groupOf;
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    const auto [at, fresh] = groupOf.try_emplace(shapeKey(dag, i), static_cast<std::uint32_t>(groups.size()));
    if (fresh) {
      groups.push_back({i, 1});
    } else {
      ++groups[at->second].size;
    }
  }
  return groups;
}

std::size_t dumpSizeEstimate(const PDag& dag) {
  std::size_t bytes = kBytesPerLine * (dag.objectives().size() + 5);
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    bytes += kBytesPerLine + kBytesPerSlot * std::max(dag.operands(i).size(), dag.coefficients(i).size());
  }
  return bytes;
}

std::uint64_t operandSlotCount(const PDag& dag) {
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) total += dag.operands(i).size();
  return total;
}

// One block of the trace: an end of line, the text, an end of line.
void traceBlock(std::ostream& os, const std::string& text) { os << std::endl << text << std::endl; }

}  // namespace

std::string boolOrIntText(std::int64_t v) {
  std::string text;
  appendBoolOrInt(text, v);
  return text;
}

std::string intValueText(std::int64_t v) {
  std::string text;
  appendIntValue(text, v);
  return text;
}

std::string floatValueText(double x) {
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  std::string text;
  appendFloatValue(text, x);
  return text;
}

std::string PNode::refText() const {
  std::string text;
  appendRef(text, *dag, index);
  return text;
}

std::string PNode::flagsText() const {
  std::string text;
  appendFlags(text, *dag, index);
  return text;
}

std::string PNode::boundsText() const {
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  std::string text;
  appendBounds(text, *dag, index);
  return text;
}

std::string PNode::constantText() const {
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  std::string text;
  appendConstant(text, *dag, index);
  return text;
}

std::string PNode::operandsText(std::uint32_t start, std::uint32_t end) const {
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  std::string text;
  appendSlots(text, *dag, index, start, end);
  return text;
}

std::string PNode::toString() const {
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  std::string text;
  appendNode(text, *dag, index, false);
  return text;
}

std::string PNode::toShortString() const {
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  std::string text;
  appendNode(text, *dag, index, true);
  return text;
}

std::string toString(const PDag& dag) {
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  std::string text;
  text.reserve(dumpSizeEstimate(dag));
  text = "PDag:\n\nObjectives:\n";
  appendObjectives(text, dag, kObjectiveIndent, false);
  text += "\nNodes: \n";
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    text += kNodeIndent;
    appendNode(text, dag, i, false);
    text += '\n';
  }
  return text;
}

std::string countsText(const PDag& dag) {
  std::array<std::uint32_t, std::numeric_limits<NodeKind>::max() + 1> counts{};
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) ++counts[dag.type(i)];
  std::string text;
  for (std::size_t type = 0; type < counts.size(); ++type) {
    if (counts[type] == 0) continue;
    if (!text.empty()) text += '\n';
    text += kernelKindName(static_cast<NodeKind>(type));
    text += " = ";
    appendUInt(text, counts[type]);
  }
  return text;
}

std::string summaryTable(const PDag& dag) {
  if (dag.nodeCount() == 0) return {};
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  std::string text = "\nObjectives:\n";
  appendObjectives(text, dag, "        ", true);  // the node indent, then the objective one
  text += "\nNodes: \n";
  for (const ShapeGroup& group : groupByShape(dag)) {
    text += kNodeIndent;
    appendNode(text, dag, group.representative, true);
    if (group.size > 1) {
      text += " [+";
      appendUInt(text, group.size - 1);
      text += " nodes]";
    }
    text += '\n';
  }
  return text;
}

void logDagSummary(const PDag& dag, const std::function<bool()>& isInconsistent) {
  const TraceContext* context = currentTraceContext();
  if (context == nullptr) return;
  const std::int32_t verbosity = context->channel(TraceChannel::Preprocessing).verbosity;
  std::ostream* os = trace(TraceChannel::Preprocessing, 2);
  if (os == nullptr) return;
  std::string sizes;
  appendUInt(sizes, dag.nodeCount());
  sizes += " nodes, ";
  appendUInt(sizes, operandSlotCount(dag));
  sizes += " operands";
  traceBlock(*os, sizes);
  if (verbosity >= 3) traceBlock(*os, countsText(dag));
  if (verbosity >= 5) {
    *os << std::endl << "PDag summary:" << std::endl;
    *os << summaryTable(dag) << std::endl;
  }
  if (verbosity >= 3) traceBlock(*os, std::string("Dag is inconsistent: ") + (isInconsistent() ? "true" : "false"));
  if (verbosity >= 10) traceBlock(*os, toString(dag));
}

}  // namespace vorlan
