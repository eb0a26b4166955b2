/*
 * Writes bit sets, number lists and plain integers as Graphviz label text, straight into the
 * caller's stream.
 */
#include "diagrams/DiagramDot.h"

namespace vorlan {

void writeDotIndexSet(std::ostream& out, const boost::dynamic_bitset<>& set) {
  // The doubled backslash emits one; bits 0 and 3 give \{0,3\}, an empty set \{\}.
  out << "\\{";
  bool first = true;
  for (size_t i = set.find_first(); i != boost::dynamic_bitset<>::npos; i = set.find_next(i)) {
    if (!first) out << ',';
    out << i;
    first = false;
  }
  out << "\\}";
}

void writeDotDoubles(std::ostream& out, const std::vector<double>& values) {
  out << "\\<";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out << ',';
    out << values[i];
  }
  out << "\\>";
}

void writeDotLabel(std::ostream& out, unsigned value) { out << value; }

void writeDotLabel(std::ostream& out, int value) { out << value; }

}  // namespace vorlan
