#include "localsearch/kernel/collections/Subset.h"

#include <algorithm>
#include <limits>

namespace vorlan {

namespace {

// Bits 0 .. width-1 set, width <= 64.
std::uint64_t lowBits(std::uint32_t width) {
  return width >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
}

constexpr std::uint32_t kNotFound = 0xFFFFFFFFu;

// Position of the k-th (from 0) set bit of `words`, or of the k-th clear
// bit when `clear`; kNotFound when there are not that many.
__attribute__((always_inline)) inline std::uint32_t selectInWordsBody(const std::uint64_t* words,
                                                                      std::uint32_t nbWords, std::uint32_t k,
                                                                      bool clear) {
  std::uint32_t passed = 0;
  for (std::uint32_t w = 0; w < nbWords; ++w) {
    const std::uint64_t word = clear ? ~words[w] : words[w];
    const auto inWord = static_cast<std::uint32_t>(std::popcount(word));
    if (passed + inWord > k) return 64 * w + selectBit(word, k - passed);
    passed += inWord;
  }
  return kNotFound;
}

// The build targets x86-64 processors without the population count
// instruction, where std::popcount becomes a library call; the scan runs
// at every draw of a candidate, so processors that have the instruction
// get a version that uses it, chosen at the first call (a plain function
// pointer: no resolver runs while the library is being loaded).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("popcnt"))) std::uint32_t selectInWordsWithPopcnt(const std::uint64_t* words,
                                                                         std::uint32_t nbWords, std::uint32_t k,
                                                                         bool clear) {
  return selectInWordsBody(words, nbWords, k, clear);
}
#endif

std::uint32_t selectInWordsPlain(const std::uint64_t* words, std::uint32_t nbWords, std::uint32_t k, bool clear) {
  return selectInWordsBody(words, nbWords, k, clear);
}

using SelectInWords = std::uint32_t (*)(const std::uint64_t*, std::uint32_t, std::uint32_t, bool);

SelectInWords chooseSelectInWords() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  __builtin_cpu_init();
  if (__builtin_cpu_supports("popcnt")) return selectInWordsWithPopcnt;
#endif
  return selectInWordsPlain;
}

std::uint32_t selectInWords(const std::uint64_t* words, std::uint32_t nbWords, std::uint32_t k, bool clear) {
  static const SelectInWords chosen = chooseSelectInWords();
  return chosen(words, nbWords, k, clear);
}

}  // namespace

template <typename T>
std::uint32_t SubsetMask<T>::at(std::uint32_t k, std::uint32_t n) const {
  const std::uint64_t members = word_;
  const std::uint32_t memberCount = count();
  if (k < memberCount) return selectBit(members, k);
  // Non-members below n; a full mask has none.
  const std::uint64_t others = ~members & lowBits(std::min(n, kCapacity));
  const std::uint32_t j = k - memberCount;
  if (j < static_cast<std::uint32_t>(std::popcount(others))) return selectBit(others, j);
  return n;
}

template <std::uint32_t N>
std::uint32_t SubsetBits<N>::at(std::uint32_t k, std::uint32_t n) const {
  if (k < count_) {
    const std::uint32_t p = selectInWords(words_.data(), N, k, false);
    return p == kNotFound ? n : p;  // not found: unreachable while count_ matches the bits
  }
  // The j-th clear bit; clear bits at or beyond n stand for "none".
  const std::uint32_t p = selectInWords(words_.data(), N, k - count_, true);
  return p == kNotFound ? n : std::min(n, p);
}

template <typename T>
void Subset<T>::init(std::uint32_t n) {
  assert(n < std::numeric_limits<T>::max() || sizeof(T) >= sizeof(std::uint32_t));
  size_ = n;
  count_ = 0;
  if (n == 0) {
    data_.reset();
    return;
  }
  data_ = std::make_unique<T[]>(2 * std::size_t{n});
  for (std::uint32_t i = 0; i < n; ++i) {
    data_[i] = static_cast<T>(i);
    data_[n + i] = static_cast<T>(i);
  }
}

SubsetKind subsetKindFor(std::uint32_t childCount) noexcept {
  if (childCount <= 8) return SubsetKind::MaskUChar;
  if (childCount <= 16) return SubsetKind::MaskUShort;
  if (childCount <= 32) return SubsetKind::MaskUInt;
  if (childCount <= 64) return SubsetKind::MaskULong;
  if (childCount <= 128) return SubsetKind::Bits2;
  if (childCount <= 256) return SubsetKind::Bits4;
  if (childCount <= 512) return SubsetKind::Bits8;
  if (childCount <= 1024) return SubsetKind::Bits16;
  if (childCount <= 65534) return SubsetKind::ListUShort;
  return SubsetKind::ListUInt;
}

const char* subsetKindName(SubsetKind kind) noexcept {
  switch (kind) {
    case SubsetKind::MaskUChar:
      return "SubsetMask<unsigned char>";
    case SubsetKind::MaskUShort:
      return "SubsetMask<unsigned short>";
    case SubsetKind::MaskUInt:
      return "SubsetMask<unsigned int>";
    case SubsetKind::MaskULong:
      return "SubsetMask<unsigned long long>";
    case SubsetKind::Bits2:
      return "SubsetBits<2>";
    case SubsetKind::Bits4:
      return "SubsetBits<4>";
    case SubsetKind::Bits8:
      return "SubsetBits<8>";
    case SubsetKind::Bits16:
      return "SubsetBits<16>";
    case SubsetKind::ListUShort:
      return "Subset<unsigned short>";
    case SubsetKind::ListUInt:
      return "Subset<unsigned int>";
  }
  return "";
}

template class SubsetMask<unsigned char>;
template class SubsetMask<unsigned short>;
template class SubsetMask<unsigned int>;
template class SubsetMask<unsigned long long>;
template class SubsetBits<2>;
template class SubsetBits<4>;
template class SubsetBits<8>;
template class SubsetBits<16>;
template class Subset<unsigned short>;
template class Subset<unsigned int>;

}  // namespace vorlan
