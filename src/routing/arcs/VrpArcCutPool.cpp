#include "routing/arcs/VrpArcCutPool.h"

#include <array>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/TraceContext.h"

namespace vorlan {

namespace vrp_arc_cut_pool {

// The type and origin codes the report walks: types 0 .. 5, origins 0 .. 2.
constexpr std::uint32_t kReportedTypes = 6;
constexpr std::uint32_t kReportedOrigins = 3;

}  // namespace vrp_arc_cut_pool

void VrpCutPool::add(std::unique_ptr<VrpCut> cut) {
  if (!cut) throw std::invalid_argument("VrpCutPool::add: no cut given.");
  if (hook_) hook_(*cut);
  cuts_.push_back(std::move(cut));
}

void VrpCutPool::setApplied(std::size_t applied) {
  if (applied > cuts_.size())
    throw std::out_of_range("VrpCutPool::setApplied: " + std::to_string(applied) + " applied cuts in a pool of " +
                            std::to_string(cuts_.size()) + ".");
  applied_ = applied;
}

void VrpCutPool::print() const {
  using namespace vrp_arc_cut_pool;
  std::ostream* os = trace(TraceChannel::Vrp, 1);
  if (os == nullptr) return;
  *os << "CutPool has " << cuts_.size() << " elements" << std::endl;
  std::array<std::array<std::size_t, kReportedOrigins>, kReportedTypes> counts{};
  for (const std::unique_ptr<VrpCut>& cut : cuts_) {
    const auto type = static_cast<std::uint32_t>(cut->type());
    const auto origin = static_cast<std::uint32_t>(cut->origin());
    if (type < kReportedTypes && origin < kReportedOrigins) ++counts[type][origin];
  }
  for (std::uint32_t t = 0; t < kReportedTypes; ++t) {
    for (std::uint32_t o = 0; o < kReportedOrigins; ++o) {
      if (counts[t][o] == 0) continue;
      *os << "  Type::" << vrpCutTypeName(static_cast<VrpCutType>(t))
          << "-Origin::" << vrpCutOriginName(static_cast<VrpCutOrigin>(o)) << " : " << counts[t][o] << std::endl;
    }
  }
}

}  // namespace vorlan
