/*
 * Prints, hashes and compares the description of a native function call, with the same template
 * code for integer and double bounds. Hashing and equality identify the function by its address,
 * not by its content.
 */
#include "presolve/datasets/NativeDataSet.h"

#include "presolve/datasets/WordHasher.h"

namespace vorlan {

namespace {

// Written by std::to_chars, whatever the thread's rounding mode.
std::string nativeBoundsText(DoubleInterval bounds) { return doubleIntervalText(bounds); }

std::string nativeBoundsText(Int64Interval bounds) {
  std::string text = std::to_string(bounds.lo);
  if (bounds.lo != bounds.hi) text += ".." + std::to_string(bounds.hi);
  return text;
}

}  // namespace

template <class T>
std::string NativeDataSet<T>::toString() const {
  std::string text = "{ failable = ";
  text += failable ? "true" : "false";
  text += ", bounds = " + nativeBoundsText(bounds) + " }";
  return text;
}

template <class T>
std::uint64_t NativeDataSet<T>::hash() const {
  WordHasher hasher;
  hasher.addWord(pointerHashWord(function));
  const bool empty = bounds.isEmpty();
  hasher.add(empty);
  // Empty bounds add only the flag, so two empty ones with different ends hash alike, though
  // equals tells them apart.
  if (!empty) {
    hasher.add(bounds.lo);
    hasher.add(bounds.hi);
  }
  hasher.add(failable);
  return hasher.value();
}

template <class T>
bool NativeDataSet<T>::equals(const PDataSet& other) const {
  // The cast is unchecked: other must be a NativeDataSet of the same T.
  const auto& o = static_cast<const NativeDataSet&>(other);
  return function == o.function && bounds.lo == o.bounds.lo && bounds.hi == o.bounds.hi && failable == o.failable;
}

template class NativeDataSet<std::int64_t>;
template class NativeDataSet<double>;

}  // namespace vorlan
