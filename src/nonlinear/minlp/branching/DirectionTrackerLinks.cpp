// How a relation y = f(x) carries direction codes between its variables: a
// monotone f makes the codes of x and y agree (increasing) or mirror each
// other (decreasing); whatever one side does not know yet it takes from the
// other, and two known codes that disagree lock both variables both ways.
#include "nonlinear/minlp/branching/DirectionTracker.h"

namespace vorlan {

namespace {

// The code seen through a decreasing function: up and down swap.
std::uint16_t mirrored(std::uint16_t code) noexcept {
  if (code == DirectionTracker::kLockedDown) return DirectionTracker::kLockedUp;
  if (code == DirectionTracker::kLockedUp) return DirectionTracker::kLockedDown;
  return code;
}

}  // namespace

void DirectionTracker::enqueue(std::uint64_t i) {
  if (queued[i]) return;
  queued[i] = true;
  queue.push_back(i);
}

void DirectionTracker::markBoth(std::uint64_t i) {
  if (codes[i] == kLockedBoth) return;
  codes[i] = kLockedBoth;
  enqueue(i);
}

void DirectionTracker::linkSame(std::uint64_t i, std::uint64_t j) {
  const std::uint16_t ci = codes[i], cj = codes[j];
  if (ci == kLockedBoth) {
    markBoth(j);
  } else if (cj == kLockedBoth) {
    markBoth(i);
  } else if (ci == cj) {
  } else if (ci == kNoLock) {
    codes[i] = cj;
    enqueue(i);
  } else if (cj == kNoLock) {
    codes[j] = ci;
    enqueue(j);
  } else {
    markBoth(j);
    markBoth(i);
  }
}

void DirectionTracker::linkOpposite(std::uint64_t i, std::uint64_t j) {
  const std::uint16_t ci = codes[i], cj = codes[j];
  if (ci == kLockedBoth) {
    markBoth(j);
  } else if (cj == kLockedBoth) {
    markBoth(i);
  } else if (ci == mirrored(cj)) {
  } else if (ci == kNoLock) {
    codes[i] = mirrored(cj);
    enqueue(i);
  } else if (cj == kNoLock) {
    codes[j] = mirrored(ci);
    enqueue(j);
  } else {
    markBoth(i);
    markBoth(j);
  }
}

void DirectionTracker::impose(std::uint64_t v, std::uint16_t d) {
  const std::uint16_t a = codes[v];
  std::uint16_t b = a;
  if (d == kLockedUp) {
    if (a == kLockedDown) b = kLockedBoth;
    if (a == kNoLock) b = kLockedUp;
  } else if (d == kLockedDown) {
    if (a == kLockedUp) b = kLockedBoth;
    if (a == kNoLock) b = kLockedDown;
  } else if (d == kLockedBoth) {
    b = kLockedBoth;
  }
  if (b == a) return;
  codes[v] = b;
  enqueue(v);
}

}  // namespace vorlan
