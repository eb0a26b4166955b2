// Texts of the presolve graph in the format of the preprocessor's trace:
// single values, the one-line description of a node (PNode::toString and
// its relatives, declared in presolve/PNode.h), the full dump of a graph,
// its node counts per type and the shape summary that folds nodes of equal
// shape into one line.
//
// Every separator is part of the format a trace reader sees. Doubles are
// written in the general notation with six significant digits (1/3 gives
// 0.333333, 2.5e-7 gives 2.5e-07). Each text is built under round-to-nearest,
// whatever rounding mode the caller holds, so a text never depends on an
// active rounding guard (the caller's mode is restored on return). Lines
// end with '\n'; the graph texts have one line per node and never recurse.
//
// The graph must not change while one of its texts is built.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vorlan {

class PDag;

// "false" for 0, "true" for 1, else the decimal text.
std::string boolOrIntText(std::int64_t v);
// "int_inf" for INT64_MAX, "-int_inf" for -INT64_MAX, else decimal (the
// undefined INT64_MIN prints its decimal value).
std::string intValueText(std::int64_t v);
// "float_inf" / "-float_inf" for the infinities; an integral value (x ==
// floor(x + 0.5)) as its saturated integer followed by ".0", or
// "float_int_inf" / "-float_int_inf" when it lies at or beyond +-2^63;
// anything else (NaN included) in the general notation.
std::string floatValueText(double x);

// The full dump: "PDag:", an empty line, "Objectives:", one line per
// objective (six blanks, "maximize " for direction 1 else "minimize ", the
// node's toString), an empty line, "Nodes: ", one line per node in index
// order (two blanks, the node's toString).
std::string toString(const PDag& dag);
// "name = count" for every node type present, ascending by type, one per
// line without a newline after the last; empty for a graph without nodes.
std::string countsText(const PDag& dag);
// The shape summary: nodes with the same type, failable, objective and
// tagged flags, the same answers to "keep marks set" and "restriction
// marks clear", and the same operand types (all of them up to six
// operands, else the first three and the last three) form one group,
// printed as the toShortString of its lowest-index node followed by
// " [+k nodes]" when k other nodes share the shape; groups in order of that
// node. Objectives come first, as in the dump but by toShortString. Empty
// for a graph without nodes.
std::string summaryTable(const PDag& dag);

// Writes the graph's summary to the trace channel "pp" of the calling
// thread, by the channel's verbosity v, each block opened and closed by an
// end of line: v >= 2 the node and operand-slot counts; v >= 3 countsText;
// v >= 5 "PDag summary:" and summaryTable; v >= 3 "Dag is inconsistent: "
// with the answer of `isInconsistent` (called only then); v >= 10 the full
// dump. Writes nothing, and calls nothing, when the thread has no trace
// context.
void logDagSummary(const PDag& dag, const std::function<bool()>& isInconsistent);

}  // namespace vorlan
