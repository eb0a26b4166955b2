// The membership reads a set variable and a list variable share, so that
// code over either collection is written once: whether an element is
// required or excluded, the size of the universe of elements, and the
// subscription to membership changes.
#pragma once

#include <cstdint>

#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/variables/SSetVar.h"

namespace vorlan {

namespace scollection {

inline bool isRequired(const SSetVar& s, std::uint32_t e) { return s.isRequired(e); }
inline bool isExcluded(const SSetVar& s, std::uint32_t e) { return s.isExcluded(e); }
inline bool isRequired(const SListVar& l, std::uint32_t e) { return l.domain.isRequired(e); }
inline bool isExcluded(const SListVar& l, std::uint32_t e) { return l.domain.isExcluded(e); }
inline std::uint32_t universeOf(const SSetVar& s) { return s.universeSize(); }
inline std::uint32_t universeOf(const SListVar& l) { return l.domain.size(); }

// Subscribes a listener to the membership changes of the collection, in
// both propagation modes.
inline void subscribeMembership(SSetVar& s, SListener* listener) {
  s.subscribe(listener);
  s.subscribeLazy(listener);
}
inline void subscribeMembership(SListVar& l, SListener* listener) {
  l.presenceListeners.push_back(listener);
  l.lazyPresenceListeners.push_back(listener);
}

}  // namespace scollection

}  // namespace vorlan
