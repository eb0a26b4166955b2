#pragma once
// Pieces of the Graphviz DOT text of decision diagrams. A state or label type
// shows up in DOT files through a writeDotLabel(std::ostream&, const T&)
// overload in its own namespace (found by argument-dependent lookup); a type
// without one writes an empty label. Inside labels, braces, angle brackets
// and vertical bars are Graphviz record syntax, so the value formats below
// escape their delimiters.

#include <boost/dynamic_bitset.hpp>

#include <ostream>
#include <vector>

namespace vorlan {

// "\{", the indices of the set bits in increasing order separated by ",",
// then "\}".
void writeDotIndexSet(std::ostream& out, const boost::dynamic_bitset<>& set);

// "\<", the values separated by ",", then "\>".
void writeDotDoubles(std::ostream& out, const std::vector<double>& values);

// Plain integer labels (diagrams labelled by an index) write the number.
void writeDotLabel(std::ostream& out, unsigned value);
void writeDotLabel(std::ostream& out, int value);

// Writes value through its writeDotLabel overload, or nothing without one.
template <class T>
void writeDotLabelOf(std::ostream& out, const T& value) {
  if constexpr (requires { writeDotLabel(out, value); }) writeDotLabel(out, value);
}

}  // namespace vorlan
