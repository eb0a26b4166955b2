// The cut pool of the arc-flow bounder: every routing cut the separators
// find is handed to it and owned by it until the bounder ends.
//
// The pool is an append-only list. Cuts are never removed and never merged:
// an equal cut found twice is stored twice, since the separators only
// produce cuts the current LP point violates and the bounder adds each cut
// to its LP once, in pool order. `applied` marks how far the bounder got:
// cuts 0 .. applied - 1 are rows of its LP, the others are still to add.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "routing/arcs/VrpCuts.h"

namespace vorlan {

class VrpCutPool {
public:
  // Called with every cut before the pool stores it.
  using NewCutHook = std::function<void(const VrpCut&)>;

  // A pool whose new-cut hook does nothing.
  VrpCutPool() = default;
  explicit VrpCutPool(NewCutHook hook) : hook_(std::move(hook)) {}
  VrpCutPool(const VrpCutPool&) = delete;
  VrpCutPool& operator=(const VrpCutPool&) = delete;

  // A null hook does nothing.
  void setNewCutHook(NewCutHook hook) { hook_ = std::move(hook); }

  // Calls the new-cut hook with the cut, then appends it; the pool owns it
  // from then on. When the hook or the append throws, the cut is destroyed
  // and the exception propagates. Throws std::invalid_argument for a null
  // cut.
  void add(std::unique_ptr<VrpCut> cut);

  std::size_t size() const noexcept { return cuts_.size(); }
  bool empty() const noexcept { return cuts_.empty(); }
  // The cut at position i (in the order added); i < size().
  const VrpCut& cut(std::size_t i) const { return *cuts_[i]; }

  // The number of leading cuts already in the bounder's LP.
  std::size_t applied() const noexcept { return applied_; }
  // Throws std::out_of_range beyond size().
  void setApplied(std::size_t applied);

  // The pool report on the "vrp" channel at verbosity 1: the number of
  // cuts, then the count of each (type, origin) pair that occurs, by type
  // code and then origin code. Cuts of other codes count in the first line
  // only.
  void print() const;

private:
  std::vector<std::unique_ptr<VrpCut>> cuts_;
  std::size_t applied_ = 0;
  NewCutHook hook_;
};

}  // namespace vorlan
