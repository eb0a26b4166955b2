// The root constraint of an engine model.
//
// Closing creates it after every other object exists; it sorts last in the
// order of first propagations, so it runs once the whole model has been
// attached and first-propagated. It keeps no state, has no listeners and
// prints nothing in the model listing.
#pragma once

#include <cstdint>
#include <string>

#include "scheduling/engine/SObject.h"

namespace vorlan {

class SRootCt final : public SConstraint {
 public:
  explicit SRootCt(SModel& owner) noexcept;

  int classCode() const override { return 2; }
  int priorityBucket() const override { return 0; }
  bool isDynamic() const override { return false; }
  // The empty text in both forms: the listing has no line for it.
  std::string print(bool verbose) const override;
  void attach() override {}
  // The whole-model reasoning of the root, reading the model's root
  // settings; nothing is narrowed while no such pass is built.
  void initialPropagation() override;
  void delayedPropagation() override { initialPropagation(); }

  // Number of first propagations run (closing runs exactly one).
  std::uint32_t runs = 0;
};

}  // namespace vorlan
