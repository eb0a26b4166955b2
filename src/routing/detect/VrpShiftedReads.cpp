// Tables read with the customers at shifted indices: one (n + 1) x (n + 1)
// matrix whose row and column 0 are the depot, customer c at index c + 1,
// read as M[L[i - 1] + 1][L[i] + 1] along a route, M[0][L[0] + 1] (which
// the presolve turns into a read of row 0) and M[L[count(L) - 1] + 1][0]
// at its ends; or the depot at the last index n, M[L[count(L) - 1]][n].
// Each such read is rewritten in place as a read at the customer's own
// index of a table of the detector's own (the shifted rows and columns,
// n values each), so that the other passes find the route distances and
// depot legs of the usual form. A list element is always one of the
// list's n values, at which both reads give the same value.
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/TraceContext.h"
#include "model/NodeKinds.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/PDag.h"
#include "routing/detect/VrpDetector.h"

namespace vorlan {

namespace vrp_shifted_reads_detail {

bool isConstantRow(PNode row) { return row.type() == kind::kConstArray || row.type() == kind::kCompactArray; }

// An integral constant within [0, 2^31).
std::optional<std::uint32_t> smallIndex(PNode node) {
  if (node.type() != kind::kConstant) return std::nullopt;
  const double v = node.value();
  if (!(v >= 0 && v < 2147483648.0) || std::floor(v) != v) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

// How a customer's index is shifted: sum(c, x), an integer sum of one
// operand, or T[x] with T a constant index array holding v + c at every
// v below n; `indexed` tells the latter (c may then be 0).
struct Shift {
  std::uint32_t c = 0;
  bool indexed = false;
};

// The shift c of T[v] = v + c over v from 0 to n - 1, if T is one; `why`
// receives why not.
std::optional<std::uint32_t> indexArrayShift(PNode table, std::uint32_t n, std::string& why) {
  if (table.nbValues() < n || n == 0) {
    why = "the index array " + table.toShortString() + " holds fewer than the " + std::to_string(n) + " customers";
    return std::nullopt;
  }
  const double c = table.valueAt(0);
  if (!(c >= 0 && c < 2147483648.0) || std::floor(c) != c) {
    why = "the index array " + table.toShortString() + " maps customer 0 to no index";
    return std::nullopt;
  }
  for (std::uint32_t v = 1; v < n; ++v) {
    if (table.valueAt(v) != c + v) {
      std::ostringstream text;
      text << "the index array " << table.toShortString() << " is no shift of the customers' indices (customer " << v
           << " at " << table.valueAt(v) << ", customer 0 at " << c << ")";
      why = text.str();
      return std::nullopt;
    }
  }
  return static_cast<std::uint32_t>(c);
}

// The shift of `node` over customers of n values, 0 for x itself; `x`
// receives the customer, `why` why an index array is no shift.
std::optional<Shift> shiftOf(PNode node, std::uint32_t n, PNode& x, std::string& why) {
  if (node.type() == kind::kAt && node.operandCount() == 2 && isConstantRow(node.operand(0))) {
    const std::optional<std::uint32_t> c = indexArrayShift(node.operand(0), n, why);
    if (!c) return std::nullopt;
    x = node.operand(1);
    return Shift{*c, true};
  }
  if (node.type() != kind::kSum) {
    x = node;
    return Shift{};
  }
  if (node.subValueType() != subvalue::kInt || node.operandCount() != 1) return std::nullopt;
  const double c = node.value();
  if (!(c >= 0 && c < 2147483648.0) || std::floor(c) != c) return std::nullopt;
  x = node.operand(0);
  return Shift{static_cast<std::uint32_t>(c), false};
}

// An element of a list, L[p], read at index element + c: the element and
// c, with the list's number of values.
struct ShiftedElement {
  PNode element;
  std::uint32_t shift = 0;
  std::uint32_t n = 0;
  bool indexed = false;
};

// A list element L[p], read as it is, shifted or through an index array.
std::optional<ShiftedElement> shiftedElementOf(PNode node) {
  const auto isElement = [](PNode x) {
    return x.type() == kind::kAt && x.operandCount() == 2 && x.operand(0).type() == kind::kList;
  };
  PNode x = node;
  if (!isElement(x) && x.operandCount() >= 1) x = x.operand(x.type() == kind::kAt && x.operandCount() == 2 ? 1 : 0);
  if (!isElement(x)) return std::nullopt;
  const std::int64_t n = collectionDomainSizeOf(x.operand(0));
  if (n < 1 || n >= 2147483647) return std::nullopt;
  PNode element;
  std::string why;
  const std::optional<Shift> c = shiftOf(node, static_cast<std::uint32_t>(n), element, why);
  if (!c || element != x) return std::nullopt;
  return ShiftedElement{x, c->c, static_cast<std::uint32_t>(n), c->indexed};
}

// The rows of `matrix`, if it is an array of at least `rows` constant rows
// of at least `columns` values each.
bool holdsConstantRows(PNode matrix, std::uint32_t rows, std::uint32_t columns) {
  if (matrix.type() != kind::kArrayOfArrays || matrix.operandCount() < rows) return false;
  for (std::uint32_t i = 0; i < rows; ++i) {
    const PNode row = matrix.operand(i);
    if (!isConstantRow(row) || row.nbValues() < columns) return false;
  }
  return true;
}

class TableMaker {
public:
  explicit TableMaker(PDag& dag) : dag_(&dag) {}

  // Values Y[c .. c + n - 1] of the row `array`.
  PNode shiftedArray(PNode array, std::uint32_t c, std::uint32_t n) {
    return array_({array.index, c, n, kRow}, array.subValueType(), [&](std::uint32_t i) { return array.valueAt(c + i); });
  }
  // Values M[c + i][k], i from 0 to n - 1.
  PNode column(PNode matrix, std::uint32_t c, std::uint32_t k, std::uint32_t n) {
    return array_({matrix.index, c, n, k}, matrix.operand(0).subValueType(),
                  [&](std::uint32_t i) { return matrix.operand(c + i).valueAt(k); });
  }
  // Values M[c + i][c + j], i and j from 0 to n - 1.
  PNode shiftedMatrix(PNode matrix, std::uint32_t c, std::uint32_t n) {
    const Key key{matrix.index, c, n, kMatrix};
    if (const auto it = made_.find(key); it != made_.end()) return it->second;
    const PNode m = dag_->addNode(kind::kArrayOfArrays, matrix.subValueType());
    for (std::uint32_t i = 0; i < n; ++i) {
      const PNode row = matrix.operand(c + i);
      m.addOperand(shiftedArray(row, c, n));
    }
    m.refreshFloatBounds();
    m.refreshFailableAndArrayDomain();
    made_.emplace(key, m);
    return m;
  }

private:
  static constexpr std::uint32_t kRow = 0xFFFFFFFFu;
  static constexpr std::uint32_t kMatrix = 0xFFFFFFFEu;
  using Key = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;  // node, shift, n, column

  template <class F>
  PNode array_(const Key& key, SubValueType type, F&& value) {
    if (const auto it = made_.find(key); it != made_.end()) return it->second;
    std::vector<double> values(std::get<2>(key));
    for (std::uint32_t i = 0; i < values.size(); ++i) values[i] = value(i);
    const PNode a = addConstArray(*dag_, type, std::span<const double>(values));
    a.refreshFloatBounds();
    a.updateFailableByKind();
    made_.emplace(key, a);
    return a;
  }

  PDag* dag_;
  std::map<Key, PNode> made_;
};

// Rewrites the read `read` in place as at(operands...), its value kept.
void rewriteRead(PNode read, const std::vector<PNode>& operands) {
  resetNodeWith(read, kind::kAt, read.subValueType(), [&]() {
    read.addOperands(operands);
    read.refreshFloatBounds();
    read.refreshFailableAndArrayDomain();
  });
}

// at(M, sum(c, a), sum(c, b)), c > 0, the body of the function of a
// list_adj_sum over a list of n values, a and b its arguments.
bool rewriteShiftedLegs(PNode adjacency, TableMaker& tables) {
  if (adjacency.operandCount() != 3 || adjacency.operand(1).type() != kind::kList) return false;
  const PNode f = adjacency.operand(2);
  if (f.type() != kind::kFunction || f.operandCount() != 3) return false;
  const PNode read = f.operand(2);
  if (read.type() != kind::kAt || read.operandCount() != 3) return false;
  const std::int64_t n = collectionDomainSizeOf(adjacency.operand(1));
  if (n < 1 || n >= 2147483647) return false;
  const auto size = static_cast<std::uint32_t>(n);
  const auto decline = [&](const std::string& why) {
    if (auto* os = trace(TraceChannel::Vrp, 2)) {
      *os << "Route distance: the read " << read.toShortString() << " is not read at the customers' indices: " << why
          << std::endl;
    }
    return false;
  };
  PNode a, b;
  std::string why;
  const std::optional<Shift> ca = shiftOf(read.operand(1), size, a, why);
  const std::optional<Shift> cb = ca ? shiftOf(read.operand(2), size, b, why) : std::nullopt;
  if (!why.empty()) return decline(why);
  if (!ca || !cb || a != f.operand(0) || b != f.operand(1)) return false;
  if (ca->c == 0 && cb->c == 0 && !ca->indexed && !cb->indexed) return false;
  if (ca->c != cb->c) {
    return decline("its rows are shifted by " + std::to_string(ca->c) + ", its columns by " + std::to_string(cb->c));
  }
  const PNode matrix = read.operand(0);
  const std::uint32_t rows = ca->c + size;
  if (!holdsConstantRows(matrix, rows, rows)) {
    return decline("the matrix holds no " + std::to_string(rows) + " constant rows of " + std::to_string(rows) +
                   " values");
  }
  rewriteRead(read, {tables.shiftedMatrix(matrix, ca->c, size), a, b});
  return true;
}

// Y[L[p] + c] with c > 0, M[L[p] + c][k] and M[k][L[p] + c]: the read
// becomes Y'[L[p]].
bool rewriteShiftedEnd(PNode read, TableMaker& tables) {
  if (read.type() != kind::kAt) return false;
  const PNode data = read.operand(0);
  if (read.operandCount() == 2 && isConstantRow(data)) {
    const std::optional<ShiftedElement> e = shiftedElementOf(read.operand(1));
    if (!e || (e->shift == 0 && !e->indexed) || data.nbValues() < e->shift + e->n) return false;
    rewriteRead(read, {tables.shiftedArray(data, e->shift, e->n), e->element});
    return true;
  }
  if (read.operandCount() != 3 || data.type() != kind::kArrayOfArrays) return false;
  if (const std::optional<std::uint32_t> k = smallIndex(read.operand(2))) {
    const std::optional<ShiftedElement> e = shiftedElementOf(read.operand(1));
    if (!e || !holdsConstantRows(data, e->shift + e->n, *k + 1)) return false;
    rewriteRead(read, {tables.column(data, e->shift, *k, e->n), e->element});
    return true;
  }
  if (const std::optional<std::uint32_t> k = smallIndex(read.operand(1))) {
    const std::optional<ShiftedElement> e = shiftedElementOf(read.operand(2));
    if (!e || !holdsConstantRows(data, *k + 1, e->shift + e->n)) return false;
    rewriteRead(read, {tables.shiftedArray(data.operand(*k), e->shift, e->n), e->element});
    return true;
  }
  return false;
}

}  // namespace vrp_shifted_reads_detail

void VrpDetector::unshiftTableReads() {
  using namespace vrp_shifted_reads_detail;
  TableMaker tables(*dag_);
  const std::uint32_t count = dag_->nodeCount();
  for (std::uint32_t k = 0; k < count; ++k) {
    const PNode node = dag_->node(k);
    if (node.type() == kind::kListAdjSum) {
      rewriteShiftedLegs(node, tables);
    } else if (node.type() == kind::kAt) {
      rewriteShiftedEnd(node, tables);
    }
  }
}

}  // namespace vorlan
