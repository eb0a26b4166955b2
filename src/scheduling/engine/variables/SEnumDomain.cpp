// Bitset value sets of the enumerated variables.
//
// Every operation works word by word over 64-bit blocks: removal of a range
// clears masked words, the set operations re-base one operand onto the
// other's covered range and combine the words, and counting uses the
// population count. Re-basing is the only operation that moves bits; it
// shifts whole words and then the remaining bit offset.
#include "scheduling/engine/variables/SEnumDomain.h"

#include <algorithm>
#include <bit>

#include "core/NumericHelpers.h"
#include "scheduling/engine/SError.h"

namespace vorlan {

namespace {

constexpr std::uint64_t kEnumAllOnes = ~std::uint64_t{0};

// Rounds up to whole blocks: 0 bits need 0 words, 64 need 1 and 65 need 2.
std::uint64_t enumWordsFor(std::uint64_t bits) noexcept { return (bits + 63) / 64; }

// Distance hi - lo for hi >= lo, exact in unsigned arithmetic.
std::uint64_t enumSpanOf(std::int64_t lo, std::int64_t hi) noexcept {
  // Subtracting as unsigned keeps a wide pair exact where the signed difference would overflow: lo
  // = -5, hi = 3 gives 8, and the full int64 range gives 2^64 - 1.
  return static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
}

std::int64_t enumAddOffset(std::int64_t base, std::uint64_t offset) noexcept {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(base) + offset);
}

// The hull of two ranges, either of which may be empty.
SIntRange enumHullOf(SIntRange a, SIntRange b) noexcept {
  // Two empty operands give the default empty range, so their own, possibly different, bounds
  // never reach the caller. Otherwise the hull also spans the gap between the ranges: [1, 3] and
  // [8, 9] give [1, 9].
  if (a.empty()) return b.empty() ? SIntRange{} : b;
  if (b.empty()) return a;
  return SIntRange{std::min(a.min, b.min), std::max(a.max, b.max)};
}

}  // namespace

void SEnumDomain::checkWidth(std::int64_t lo, std::int64_t hi) {
  if (hi < lo) return;
  // The span is one less than the number of values, hence >= rather than >. Testing span + 1
  // instead would wrap to 0 for the full int64 range and let it pass.
  if (enumSpanOf(lo, hi) >= kMaxWidth) {
    throw SError("Enumerated domain [" + formatValue(lo) + ", " + formatValue(hi) +
                 "] is too wide: more than " + std::to_string(kMaxWidth) + " values.");
  }
}

// The covered range is exactly [smallest, largest], so both bounds are members from the start and
// need no tightening. Duplicates set the same bit again, and the order of the list does not
// matter.
SEnumDomain::SEnumDomain(const std::vector<std::int64_t>& values) {
  if (values.empty()) throw SError("An enumerated domain needs at least one value.");
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  checkWidth(*lo, *hi);
  min = *lo;
  max = *hi;
  base = *lo;
  nbBits = enumSpanOf(*lo, *hi) + 1;
  words.assign(enumWordsFor(nbBits), 0);
  for (std::int64_t v : values) setBit(enumSpanOf(base, v));
}

// An inverted pair yields the default domain instead of an error.
SEnumDomain SEnumDomain::range(std::int64_t lo, std::int64_t hi) {
  SEnumDomain d;
  if (hi < lo) return d;
  checkWidth(lo, hi);
  d.nbBits = enumSpanOf(lo, hi) + 1;
  d.words.assign(enumWordsFor(d.nbBits), kEnumAllOnes);
  // Filling whole words also sets bits past nbBits. For [10, 79] there are 70 bits in two words,
  // and only the low 6 bits of the second may stay set.
  d.maskLastWord();
  d.min = lo;
  d.max = hi;
  d.base = lo;
  return d;
}

// --- queries -----------------------------------------------------------------

std::uint64_t SEnumDomain::count() const noexcept {
  std::uint64_t n = 0;
  for (std::uint64_t w : words) n += static_cast<std::uint64_t>(std::popcount(w));
  return n;
}

bool SEnumDomain::covers(std::int64_t v) const noexcept { return v >= base && enumSpanOf(base, v) < nbBits; }

bool SEnumDomain::contains(std::int64_t v) const noexcept { return covers(v) && testBit(enumSpanOf(base, v)); }

// The range the bitset has room for, not the range of its values: removals clear bits but leave
// base and nbBits alone, so this can be wider than [min, max].
SIntRange SEnumDomain::coveredRange() const noexcept {
  if (nbBits == 0) return SIntRange{};
  return SIntRange{base, enumAddOffset(base, nbBits - 1)};
}

std::int64_t SEnumDomain::nextValue(std::int64_t v) const noexcept {
  if (empty() || v > max) return kSPlusInf;
  if (v <= min) return min;
  // Here min < v <= max, and max is a member, so the search must hit a set bit and cannot return
  // its nbBits sentinel.
  return enumAddOffset(base, findFrom(enumSpanOf(base, v)));
}

std::int64_t SEnumDomain::previousValue(std::int64_t v) const noexcept {
  if (empty() || v < min) return kSMinusInf;
  if (v >= max) return max;
  // Here min <= v < max, and min is a member, so the downward search must succeed.
  return enumAddOffset(base, findDownFrom(enumSpanOf(base, v)));
}

std::vector<std::int64_t> SEnumDomain::values() const {
  std::vector<std::int64_t> out;
  out.reserve(count());
  for (std::uint64_t k = findFrom(0); k < nbBits; k = findFrom(k + 1)) out.push_back(enumAddOffset(base, k));
  return out;
}

// --- removal -------------------------------------------------------------------

bool SEnumDomain::removeValue(std::int64_t v) {
  if (!contains(v)) return false;
  clearBit(enumSpanOf(base, v));
  updateBounds();
  return true;
}

bool SEnumDomain::removeValueList(const std::vector<std::int64_t>& list) {
  bool changed = false;
  // removeValue stands first in the disjunction; the other way round, the first successful removal
  // would short-circuit all later ones.
  for (std::int64_t v : list) changed = removeValue(v) || changed;
  return changed;
}

bool SEnumDomain::removeValues(SEnumDomain other) {
  if (nbBits == 0 || empty()) return false;
  const SIntRange covered = coveredRange();
  // Brings other onto this domain's base and word count, so that equal word indices stand for
  // equal values. Flipped, it then serves as the mask of values to keep.
  other.rebase(covered.min, covered.max);
  other.flipAll();
  if (!keepOnly(other)) return false;
  updateBounds();
  return true;
}

bool SEnumDomain::removeRange(std::int64_t lo, std::int64_t hi) {
  if (nbBits == 0 || hi < lo) return false;
  const SIntRange covered = coveredRange();
  // Clipping to the covered range keeps both offsets inside the bitset, so the caller may pass
  // bounds that lie far outside it.
  lo = std::max(lo, covered.min);
  hi = std::min(hi, covered.max);
  if (hi < lo) return false;
  const std::uint64_t first = enumSpanOf(base, lo);
  const std::uint64_t last = enumSpanOf(base, hi);
  bool changed = false;
  for (std::uint64_t w = first >> 6; w <= (last >> 6); ++w) {
    // Inner words are cleared whole, while the first and last are masked at the ends. With base 0
    // and [3, 66], word 0 loses bits 3 to 63 and word 1 loses bits 0 to 2. A last bit of 63 needs
    // no upper mask, and building one would shift by 64, which is undefined.
    std::uint64_t mask = kEnumAllOnes;
    if (w == (first >> 6)) mask &= kEnumAllOnes << (first & 63);
    if (w == (last >> 6) && (last & 63) != 63) mask &= (std::uint64_t{1} << ((last & 63) + 1)) - 1;
    if ((words[w] & mask) != 0) changed = true;
    words[w] &= ~mask;
  }
  if (changed) updateBounds();
  return changed;
}

bool SEnumDomain::removeAbove(std::int64_t v) {
  if (v >= max) return false;
  // v < max holds here, so v + 1 cannot overflow.
  return removeRange(v + 1, max);
}

bool SEnumDomain::restrictRange(std::int64_t lo, std::int64_t hi) {
  if (empty()) return false;
  // An inverted range admits no value, so the bits are cleared and the bounds set to the inverted
  // pair 1, -1 that marks an empty domain in this file. The storage stays allocated.
  if (hi < lo) {
    std::fill(words.begin(), words.end(), 0);
    min = 1;
    max = -1;
    return true;
  }
  bool changed = false;
  // Cutting only when a bound lies strictly inside the current one keeps lo - 1 and hi + 1 from
  // overflowing. The first cut may leave nothing, hence the second emptiness test.
  if (lo > min) changed = removeRange(min, lo - 1);
  if (!empty() && hi < max) changed = removeRange(hi + 1, max) || changed;
  return changed;
}

bool SEnumDomain::intersect(const SEnumDomain& other) {
  if (empty()) return false;
  SEnumDomain kept = other;
  const SIntRange covered = coveredRange();
  kept.rebase(covered.min, covered.max);
  if (!keepOnly(kept)) return false;
  updateBounds();
  return true;
}

// --- growth and set operations -----------------------------------------------

bool SEnumDomain::addValue(std::int64_t v) {
  if (contains(v)) return false;
  if (!covers(v)) {
    // Grows from the covered range rather than from [min, max], so no existing bit has to be
    // dropped. A value too far away makes rebase throw before it changes anything.
    const SIntRange hull = enumHullOf(coveredRange(), SIntRange{v, v});
    rebase(hull.min, hull.max);
  }
  setBit(enumSpanOf(base, v));
  if (empty()) {
    min = v;
    max = v;
  } else {
    min = std::min(min, v);
    max = std::max(max, v);
  }
  return true;
}

// Bits are offsets from base, so a translation copies the words as they are and moves base and
// bounds: {3, 5} with a = 10 gets base 13 and keeps bits 0 and 2.
SEnumDomain SEnumDomain::shiftedCopy(const SEnumDomain& d, std::int64_t a) {
  SEnumDomain out;
  out.words = d.words;
  out.nbBits = d.nbBits;
  out.base = addIntValues(d.base, a);
  if (!d.empty()) {
    out.min = addIntValues(d.min, a);
    out.max = addIntValues(d.max, a);
    if (out.max < out.min) {
      out.min = 1;
      out.max = -1;
    }
  }
  return out;
}

bool SEnumDomain::unite(SEnumDomain other) {
  const SIntRange hull = enumHullOf(coveredRange(), other.coveredRange());
  checkWidth(hull.min, hull.max);
  rebase(hull.min, hull.max);
  other.rebase(hull.min, hull.max);
  // Counted after the rebase, which loses nothing because the hull contains the whole covered
  // range. Comparing the counts then tells whether other brought a new value.
  const std::uint64_t before = count();
  for (std::size_t i = 0; i < words.size(); ++i) words[i] |= other.words[i];
  const SIntRange values = enumHullOf(getRange(), other.getRange());
  min = values.min;
  max = values.max;
  return count() != before;
}

SEnumDomain SEnumDomain::unionOf(const SEnumDomain& a, const SEnumDomain& b) {
  SEnumDomain result = a;
  result.unite(b);
  return result;
}

SEnumDomain SEnumDomain::intersection(const SEnumDomain& a, const SEnumDomain& b) {
  SEnumDomain result = a;
  SEnumDomain other = b;
  const SIntRange covered = a.coveredRange();
  other.rebase(covered.min, covered.max);
  for (std::size_t i = 0; i < result.words.size(); ++i) result.words[i] &= other.words[i];
  // The larger min and the smaller max only enclose the result; updateBounds tightens them to
  // members. For {1, 4, 9} and {2, 4, 8} they start at [2, 8] and end at [4, 4].
  if (a.empty() || b.empty()) {
    result.min = 1;
    result.max = -1;
  } else {
    result.min = std::max(a.min, b.min);
    result.max = std::min(a.max, b.max);
    if (result.max < result.min) {
      result.min = 1;
      result.max = -1;
    }
  }
  result.updateBounds();
  return result;
}

// Combines the words by exclusive or, so the result holds the values found in exactly one operand:
// {1, 2, 3} and {3, 4} give {1, 2, 4}. Both operands must first share the hull's base, and the
// hull of their bounds is the outer estimate that updateBounds shrinks.
SEnumDomain SEnumDomain::difference(const SEnumDomain& a, const SEnumDomain& b) {
  const SIntRange hull = enumHullOf(a.coveredRange(), b.coveredRange());
  checkWidth(hull.min, hull.max);
  SEnumDomain result = a;
  SEnumDomain other = b;
  result.rebase(hull.min, hull.max);
  other.rebase(hull.min, hull.max);
  for (std::size_t i = 0; i < result.words.size(); ++i) result.words[i] ^= other.words[i];
  const SIntRange values = enumHullOf(a.getRange(), b.getRange());
  result.min = values.min;
  result.max = values.max;
  result.updateBounds();
  return result;
}

bool SEnumDomain::equals(const SEnumDomain& other) const {
  // Emptiness is settled first, since two empty domains may differ in covered range and stored
  // bounds and still count as equal.
  if (empty() || other.empty()) return empty() && other.empty();
  if (min != other.min || max != other.max) return false;
  const std::uint64_t n = count();
  if (n != other.count()) return false;
  // Same bounds and sizes: equal exactly when no value of this one is
  // missing from the other. Intersecting onto this covered range never
  // widens a bitset, unlike a union over the hull.
  return intersection(*this, other).count() == n;
}

// Moves the bitset onto the covered range [lo, hi], keeping the values inside it and dropping the
// others. An inverted range releases the storage and stores lo and hi as the bounds.
void SEnumDomain::rebase(std::int64_t lo, std::int64_t hi) {
  if (hi < lo) {
    words.clear();
    words.shrink_to_fit();
    nbBits = 0;
    min = lo;
    max = hi;
    base = 0;
    return;
  }
  checkWidth(lo, hi);
  if (nbBits != 0 && lo == base && enumSpanOf(lo, hi) + 1 == nbBits) return;
  if (!empty()) {
    min = std::max(min, lo);
    max = std::min(max, hi);
    if (max < min) {
      min = 1;
      max = -1;
    }
  }
  const std::uint64_t newBits = enumSpanOf(lo, hi) + 1;
  const std::size_t oldWords = words.size();
  if (nbBits == 0) {
    words.assign(enumWordsFor(newBits), 0);
    nbBits = newBits;
  } else if (lo < base) {
    // Resizing first makes room for the upward shift. Bits it cuts off would have landed above hi
    // anyway: going from [10, 19] to [5, 12] drops 18 and 19.
    resizeBits(newBits);
    shiftUp(enumSpanOf(lo, base));
  } else if (lo > base) {
    // Here the shift must come first. Going from [0, 9] to [4, 9] leaves 6 bits, and resizing
    // before shifting would lose the values 6 to 9.
    shiftDown(enumSpanOf(base, lo));
    resizeBits(newBits);
  } else {
    resizeBits(newBits);
  }
  if (words.size() < oldWords) words.shrink_to_fit();
  base = lo;
  updateBounds();
}

// Moves min and max inward to the nearest members, or marks the domain empty when none is left. It
// never widens them, so a caller that adds values must set bounds enclosing all of them
// beforehand.
void SEnumDomain::updateBounds() noexcept {
  if (min > max) return;
  if (!contains(min)) {
    // min may lie below base, where no offset exists; the search then starts at bit 0.
    const std::uint64_t from = min < base ? 0 : enumSpanOf(base, min);
    const std::uint64_t k = from < nbBits ? findFrom(from) : nbBits;
    if (k >= nbBits) {
      min = 1;
      max = -1;
      return;
    }
    min = std::max(min, enumAddOffset(base, k));
  }
  if (min > max) {
    min = 1;
    max = -1;
    return;
  }
  if (contains(max)) return;
  // min is present, so a set bit exists in [min, max - 1].
  const SIntRange covered = coveredRange();
  // max is not a member but min is, so max > min and max - 1 cannot overflow.
  const std::int64_t top = std::min(max - 1, covered.max);
  max = enumAddOffset(base, findDownFrom(enumSpanOf(base, top)));
}

// Lists maximal runs of consecutive values, so {1, 2, 3, 7} is written as the two ranges 1 to 3
// and 7 to 7.
std::string SEnumDomain::print() const {
  std::string out = "{";
  bool first = true;
  for (std::uint64_t k = findFrom(0); k < nbBits;) {
    std::uint64_t end = k;
    while (end + 1 < nbBits && testBit(end + 1)) ++end;
    if (!first) out += ", ";
    first = false;
    out += formatRange(enumAddOffset(base, k), enumAddOffset(base, end));
    k = end + 1 < nbBits ? findFrom(end + 1) : nbBits;
  }
  out += "}";
  return out;
}

// --- bit helpers ---------------------------------------------------------------

void SEnumDomain::maskLastWord() noexcept {
  if (words.empty()) return;
  const std::uint64_t tail = nbBits & 63;
  if (tail != 0) words.back() &= (std::uint64_t{1} << tail) - 1;
}

void SEnumDomain::resizeBits(std::uint64_t bits) {
  words.resize(enumWordsFor(bits), 0);
  nbBits = bits;
  maskLastWord();
}

void SEnumDomain::shiftUp(std::uint64_t shift) noexcept {
  if (shift >= nbBits) {
    std::fill(words.begin(), words.end(), 0);
    return;
  }
  const std::size_t wordShift = static_cast<std::size_t>(shift >> 6);
  const unsigned bitShift = static_cast<unsigned>(shift & 63);
  // Goes from the top word down because each word reads from lower ones, which must still hold
  // their old content. A shift of 70 is one word and 6 bits: word 2 takes words[1] << 6 and the
  // top 6 bits of words[0]. The bitShift test avoids an undefined shift by 64.
  for (std::size_t i = words.size(); i-- > 0;) {
    std::uint64_t value = 0;
    if (i >= wordShift) {
      value = words[i - wordShift] << bitShift;
      if (bitShift != 0 && i >= wordShift + 1) value |= words[i - wordShift - 1] >> (64 - bitShift);
    }
    words[i] = value;
  }
  maskLastWord();
}

void SEnumDomain::shiftDown(std::uint64_t shift) noexcept {
  if (shift >= nbBits) {
    std::fill(words.begin(), words.end(), 0);
    return;
  }
  const std::size_t wordShift = static_cast<std::size_t>(shift >> 6);
  const unsigned bitShift = static_cast<unsigned>(shift & 63);
  const std::size_t n = words.size();
  // Goes upward, as each word reads from higher ones. Zeros enter from above, so clear bits past
  // nbBits stay clear without masking.
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t value = 0;
    if (i + wordShift < n) {
      value = words[i + wordShift] >> bitShift;
      if (bitShift != 0 && i + wordShift + 1 < n) value |= words[i + wordShift + 1] << (64 - bitShift);
    }
    words[i] = value;
  }
}

// Index of the first set bit at or after k, or nbBits if there is none. A stray bit past nbBits
// would be returned as a hit.
std::uint64_t SEnumDomain::findFrom(std::uint64_t k) const noexcept {
  if (k >= nbBits) return nbBits;
  std::size_t w = static_cast<std::size_t>(k >> 6);
  std::uint64_t x = words[w] & (kEnumAllOnes << (k & 63));
  while (true) {
    if (x != 0) return (static_cast<std::uint64_t>(w) << 6) + static_cast<std::uint64_t>(std::countr_zero(x));
    if (++w >= words.size()) return nbBits;
    x = words[w];
  }
}

// Index of the last set bit at or before k, or UINT64_MAX if there is none, as 0 is a valid index.
// With bit 3 the highest in word 1, countl_zero is 60 and the result is 64 + 63 - 60 = 67.
std::uint64_t SEnumDomain::findDownFrom(std::uint64_t k) const noexcept {
  if (nbBits == 0) return UINT64_MAX;
  k = std::min(k, nbBits - 1);
  std::size_t w = static_cast<std::size_t>(k >> 6);
  const std::uint64_t bit = k & 63;
  std::uint64_t x = words[w] & (bit == 63 ? kEnumAllOnes : (std::uint64_t{1} << (bit + 1)) - 1);
  while (true) {
    if (x != 0) return (static_cast<std::uint64_t>(w) << 6) + 63 - static_cast<std::uint64_t>(std::countl_zero(x));
    if (w == 0) return UINT64_MAX;
    x = words[--w];
  }
}

// The mask must already be rebased onto this covered range, as words are paired by index. Bounds
// are left stale, so callers run updateBounds after a change.
bool SEnumDomain::keepOnly(const SEnumDomain& mask) noexcept {
  // A conjunction only clears bits, so a word that compares equal lost none.
  bool changed = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::uint64_t kept = words[i] & mask.words[i];
    changed = changed || kept != words[i];
    words[i] = kept;
  }
  return changed;
}

// Complements within the covered range only; masking clears the padding bits the inversion sets.
// min and max are not adjusted, so the result serves as a mask for keepOnly, which reads just the
// words.
void SEnumDomain::flipAll() noexcept {
  for (std::uint64_t& w : words) w = ~w;
  maskLastWord();
}

}  // namespace vorlan
