// Relations between terms of presolve nodes: normalisation and trace text.
//
// Normalisation sorts each vector so that the relations on the same terms
// are adjacent with the strongest one first, then keeps the first of each
// run; offsets and values are compared in a total order that puts NaN after
// every number, so a NaN never breaks the sort and never wins over a number.
//
// The text folds relations of the same shape (operator, term kinds and the
// kinds of the nodes and of their operands) into one line: relation sets of
// large models repeat a few shapes thousands of times.
#include "presolve/RelationGraph.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <unordered_map>

#include "core/RoundingModeGuard.h"
#include "model/NodeKinds.h"
#include "presolve/datasets/PDataSet.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace {

// Operand lists longer than this are shortened to their ends, in the node
// text and in the shapes.
constexpr std::uint32_t kShortListLimit = 6;
constexpr std::uint32_t kShownAtEachEnd = 3;

// a > b, NaN below every number (and equal to itself).
bool greaterTotal(double a, double b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a > b;
}

// a < b, NaN above every number.
bool lessTotal(double a, double b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

// Negative, zero or positive as a orders before, with or after b (node
// index, then kind).
int compareTerms(const RelationTerm& a, const RelationTerm& b) {
  if (a.node.index != b.node.index) return a.node.index < b.node.index ? -1 : 1;
  if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
  return 0;
}

bool sameTerms(const DifferenceRelation& a, const DifferenceRelation& b) {
  return a.first == b.first && a.second == b.second;
}

void normalizeDifferenceVector(std::vector<DifferenceRelation>& relations) {
  std::sort(relations.begin(), relations.end(), [](const DifferenceRelation& a, const DifferenceRelation& b) {
    if (const int c = compareTerms(a.first, b.first); c != 0) return c < 0;
    if (const int c = compareTerms(a.second, b.second); c != 0) return c < 0;
    return greaterTotal(a.offset, b.offset);
  });
  relations.erase(std::unique(relations.begin(), relations.end(), sameTerms), relations.end());
}

// Sorted by term, then by value in the order `before`; one relation per term.
template <class Before>
void normalizeBoundVector(std::vector<BoundRelation>& relations, Before before) {
  std::sort(relations.begin(), relations.end(), [&](const BoundRelation& a, const BoundRelation& b) {
    if (const int c = compareTerms(a.term, b.term); c != 0) return c < 0;
    return before(a.value, b.value);
  });
  const auto sameTerm = [](const BoundRelation& a, const BoundRelation& b) { return a.term == b.term; };
  relations.erase(std::unique(relations.begin(), relations.end(), sameTerm), relations.end());
}

// The default text of a stream: general notation, six significant digits.
void appendDouble(std::string& out, double x, int digits) {
  char buffer[40];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, digits);
  out.append(buffer, result.ptr);
}

constexpr int kStreamDigits = 6;
constexpr int kExactDigits = 17;

const char* termKindName(std::int32_t kind) {
  switch (kind) {
  case RelationTerm::kSize:
    return "SIZE";
  case RelationTerm::kStart:
    return "START";
  case RelationTerm::kEnd:
    return "END";
  case RelationTerm::kPresence:
    return "PRESENCE";
  default:
    return "";
  }
}

void appendNodeText(std::string& out, PNode node) {
  out += node.refText();
  out += "( ";
  const std::uint32_t slots = std::max(node.operandCount(), node.coefficientCount());
  if (kindHasValueAttribute(node.type())) {
    appendDouble(out, node.value(), kExactDigits);
    if (slots > 0) out += ", ";
  }
  if (slots > kShortListLimit) {
    out += node.operandsText(0, kShownAtEachEnd);
    out += ", ..., ";
    out += node.operandsText(slots - kShownAtEachEnd, slots);
  } else {
    out += node.operandsText(0, slots);
  }
  out += " )";
  if (const PDataSet* data = node.dataSet()) out += data->toString();
}

void appendTermText(std::string& out, const RelationTerm& term) {
  if (term.kind == RelationTerm::kValue) {
    appendNodeText(out, term.node);
    return;
  }
  out += termKindName(term.kind);
  out += '(';
  appendNodeText(out, term.node);
  out += ')';
}

void appendRelation(std::string& out, const BoundRelation& r) {
  appendTermText(out, r.term);
  out += r.op == BoundRelation::kEqual ? " == " : r.op == BoundRelation::kAtMost ? " <= " : " >= ";
  appendDouble(out, r.value, kStreamDigits);
}

void appendRelation(std::string& out, const DifferenceRelation& r) {
  appendTermText(out, r.first);
  if (r.offset > 0) {
    out += " + ";
    appendDouble(out, r.offset, kStreamDigits);
  } else if (r.offset < 0) {
    out += " - ";
    appendDouble(out, -r.offset, kStreamDigits);
  }
  out += r.op == DifferenceRelation::kEqual ? " == " : " <= ";
  appendTermText(out, r.second);
}

// Numbers the distinct node shapes (the node's kind and its operands'
// kinds, shortened like the text), computing each node's shape once.
class ShapeTable {
public:
  std::uint32_t shapeOf(PNode node) {
    const auto cached = shapeOfNode_.find(node.index);
    if (cached != shapeOfNode_.end()) return cached->second;
    std::vector<NodeKind> shape{node.type()};
    const std::uint32_t n = node.operandCount();
    const auto add = [&](std::uint32_t slot) { shape.push_back(node.operand(slot).type()); };
    if (n <= kShortListLimit) {
      for (std::uint32_t slot = 0; slot < n; ++slot) add(slot);
    } else {
      for (std::uint32_t slot = 0; slot < kShownAtEachEnd; ++slot) add(slot);
      for (std::uint32_t slot = n - kShownAtEachEnd; slot < n; ++slot) add(slot);
    }
    const auto [at, fresh] = idOfShape_.try_emplace(std::move(shape), static_cast<std::uint32_t>(idOfShape_.size()));
    shapeOfNode_.emplace(node.index, at->second);
    return at->second;
  }

private:
  std::unordered_map<std::uint32_t, std::uint32_t> shapeOfNode_;
  std::map<std::vector<NodeKind>, std::uint32_t> idOfShape_;
};

// Operator, term kinds and node shapes; a bound leaves the second term's
// fields at 0. Each vector is grouped on its own.
using GroupKey = std::array<std::int64_t, 5>;

// Relations of one group: the first one's position and the group's size.
struct Group {
  std::size_t first;
  std::size_t size;
};

// Appends one line per group of `relations`, groups in the order of their
// first relation.
template <class Relation, class KeyOf>
void appendGroups(std::string& out, const std::vector<Relation>& relations, KeyOf keyOf) {
  std::vector<Group> groups;
  std::map<GroupKey, std::size_t> groupOfKey;
  for (std::size_t i = 0; i < relations.size(); ++i) {
    const auto [at, fresh] = groupOfKey.try_emplace(keyOf(relations[i]), groups.size());
    if (fresh) {
      groups.push_back({i, 1});
    } else {
      ++groups[at->second].size;
    }
  }
  for (const Group& group : groups) {
    appendRelation(out, relations[group.first]);
    if (group.size > 1) {
      out += " [+";
      out += std::to_string(group.size - 1);
      out += " relations]";
    }
    out += '\n';
  }
}

}  // namespace

void RelationGraph::normalizeBounds() {
  normalizeBoundVector(equalBounds, greaterTotal);
  normalizeBoundVector(lowerBounds, greaterTotal);
  normalizeBoundVector(upperBounds, lessTotal);
}

void RelationGraph::normalizeDifferences() {
  normalizeDifferenceVector(inequalities);
  normalizeDifferenceVector(equalities);
}

void RelationGraph::keepFirstTermsIn(std::vector<DifferenceRelation>& relations, const std::vector<bool>& nodeSet) {
  std::erase_if(relations, [&](const DifferenceRelation& r) {
    const std::uint32_t i = r.first.node.index;
    return i >= nodeSet.size() || !nodeSet[i];
  });
}

std::string RelationGraph::toString() const {
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  ShapeTable shapes;
  std::string text;
  const auto boundKey = [&](const BoundRelation& r) {
    return GroupKey{r.op, r.term.kind, shapes.shapeOf(r.term.node), 0, 0};
  };
  const auto differenceKey = [&](const DifferenceRelation& r) {
    return GroupKey{r.op, r.first.kind, r.second.kind, shapes.shapeOf(r.first.node), shapes.shapeOf(r.second.node)};
  };
  appendGroups(text, equalBounds, boundKey);
  appendGroups(text, lowerBounds, boundKey);
  appendGroups(text, upperBounds, boundKey);
  appendGroups(text, inequalities, differenceKey);
  appendGroups(text, equalities, differenceKey);
  return text;
}

std::string relationNodeText(PNode node) {
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  std::string text;
  appendNodeText(text, node);
  return text;
}

std::string relationTermText(const RelationTerm& term) {
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  std::string text;
  appendTermText(text, term);
  return text;
}

std::string relationText(const BoundRelation& relation) {
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  std::string text;
  appendRelation(text, relation);
  return text;
}

std::string relationText(const DifferenceRelation& relation) {
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  std::string text;
  appendRelation(text, relation);
  return text;
}

}  // namespace vorlan
