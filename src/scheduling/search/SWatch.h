// Watches: listeners that the search registers in the listener lists of
// engine variables after the model is built, and that can leave every list
// they are in at once.
//
// A watch remembers, for each list it sits in, the list and its position
// there, so that leaving a list is one swap with the list's last entry. The
// lists hold the engine's ordinary listeners first and the watches after
// them (watches are only registered once the model is built), so the entry
// swapped in is always a watch, whose own record is then corrected.
#pragma once

#include <cstdint>
#include <vector>

#include "scheduling/engine/SObject.h"

namespace vorlan::scheduling {

class SWatch : public SListener {
 public:
  struct Registration {
    SListenerList* list = nullptr;
    std::uint32_t position = 0;
  };

  SWatch() = default;
  SWatch(const SWatch&) = delete;
  SWatch& operator=(const SWatch&) = delete;
  // Releases the registration records only: leaving the lists is the
  // owner's duty before destruction.
  ~SWatch() override = default;
  bool isWatch() const noexcept final { return true; }

  // Appends the watch to the list and records where it went.
  void attach(SListenerList& list);
  // Leaves every list the watch is in; the order of the other entries of a
  // list is not kept.
  void detach();
  bool isAttached() const noexcept { return !registrations.empty(); }

  std::vector<Registration> registrations;
};

}  // namespace vorlan::scheduling
