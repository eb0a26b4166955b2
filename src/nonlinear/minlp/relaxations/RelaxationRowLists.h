// The row lists into which the constraints of a factored model write their
// linear relaxation: two-variable and three-variable rows, each kind in a
// bound-independent list (rows valid whatever the bounds, written once) and
// a bound-dependent list (rewritten whenever the bounds change).
//
// Protocol: reserve* grows a list by the number of rows a constraint will
// write (keeping its rows, default-constructing the new ones); the write
// operations then fill the row at the list's count and advance the count,
// so that every constraint writes exactly the rows it reserved, empty rows
// included. Invariant: every count <= the size of its list.
#pragma once

#include <cstdint>
#include <vector>

#include "nonlinear/models/RelaxationRows.h"

namespace vorlan {

struct NlpParameters;

class RelaxationRowLists {
public:
  RelaxationRowLists() = default;
  explicit RelaxationRowLists(const NlpParameters* parameters) noexcept : parameters(parameters) {}

  void reserveStaticRelax2(std::uint64_t rows) { staticRelax2.resize(staticRelax2.size() + rows); }
  void reserveBoundRelax2(std::uint64_t rows) { boundRelax2.resize(boundRelax2.size() + rows); }
  void reserveStaticRelax3(std::uint64_t rows) { staticRelax3.resize(staticRelax3.size() + rows); }
  void reserveBoundRelax3(std::uint64_t rows) { boundRelax3.resize(boundRelax3.size() + rows); }

  // The row at the count of its list, the count advanced past it; the row
  // must have been reserved.
  Relax2& nextStaticRelax2() noexcept { return staticRelax2[staticRelax2Count++]; }
  Relax2& nextBoundRelax2() noexcept { return boundRelax2[boundRelax2Count++]; }
  Relax3& nextStaticRelax3() noexcept { return staticRelax3[staticRelax3Count++]; }
  Relax3& nextBoundRelax3() noexcept { return boundRelax3[boundRelax3Count++]; }

  const NlpParameters* parameters = nullptr;  // not owned
  bool tangentRows = false;                   // tangent rows are asked for
  bool scaleRows = false;                     // rows are divided by their scale
  std::vector<Relax2> staticRelax2;
  std::uint64_t staticRelax2Count = 0;
  std::vector<Relax2> boundRelax2;
  std::uint64_t boundRelax2Count = 0;
  std::vector<Relax3> staticRelax3;
  std::uint64_t staticRelax3Count = 0;
  std::vector<Relax3> boundRelax3;
  std::uint64_t boundRelax3Count = 0;
};

}  // namespace vorlan
