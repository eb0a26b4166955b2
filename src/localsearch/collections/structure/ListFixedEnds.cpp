/*
 * Reads the runs of fixed items at the front and back of each list decision and answers membership
 * questions on them. build resets all tables, takes the prefix of a row first, then the suffix
 * from what the prefix left, and finally empties the input table. Each end is stored twice, as an
 * ordered vector and as a set, and nbFixed_ is the total size of the vectors; assign and build
 * both have to keep these in step.
 */
#include "localsearch/collections/structure/ListFixedEnds.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <utility>

#include "core/TraceContext.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/dag/NodeStructures.h"

namespace vorlan {

ListFixedEnds::ListFixedEnds(std::uint32_t nbLists)
    : prefixes_(nbLists), suffixes_(nbLists), prefixValues_(nbLists), suffixValues_(nbLists) {}

void ListFixedEnds::assign(std::uint32_t listIndex, std::vector<std::uint32_t> prefix,
                           std::vector<std::uint32_t> suffix) {
  // The old sizes come off before the vectors are replaced and the new ones are added after. The
  // sets are filled before the moves, which give the parameters' contents away.
  nbFixed_ -= prefixes_[listIndex].size() + suffixes_[listIndex].size();
  prefixValues_[listIndex] = std::unordered_set<std::uint32_t>(prefix.begin(), prefix.end());
  suffixValues_[listIndex] = std::unordered_set<std::uint32_t>(suffix.begin(), suffix.end());
  prefixes_[listIndex] = std::move(prefix);
  suffixes_[listIndex] = std::move(suffix);
  nbFixed_ += prefixes_[listIndex].size() + suffixes_[listIndex].size();
}

namespace {

// The item an entry of a row of n entries names, -1 when it names none: an
// unfixed entry, a value that is no integer of [0, n), or one already read.
std::int64_t fixedItemOf(double entry, std::uint32_t n, const std::unordered_set<std::uint32_t>& read,
                         const std::unordered_set<std::uint32_t>& readToo) {
  // The negated form refuses NaN as well, and the range test keeps the cast below well defined.
  // With n = 4, the entries -1, 2.5 and 4 are all refused.
  if (!(entry >= 0 && entry < static_cast<double>(n)) || std::trunc(entry) != entry) return -1;
  const auto item = static_cast<std::uint32_t>(entry);
  if (read.count(item) != 0 || readToo.count(item) != 0) return -1;
  return item;
}

}  // namespace

void ListFixedEnds::build(const KernelDag& kernel, FixedListPositions& positions) {
  const NodeCategory& lists = kernel.category(KernelCategory::ListDecisions);
  const std::uint32_t nbLists = lists.count();
  prefixes_.assign(nbLists, {});
  suffixes_.assign(nbLists, {});
  prefixValues_.assign(nbLists, {});
  suffixValues_.assign(nbLists, {});
  nbFixed_ = 0;
  std::uint64_t withPrefix = 0;
  std::uint64_t prefixLength = 0;
  std::uint64_t withSuffix = 0;
  std::uint64_t suffixLength = 0;
  // The prefix is read first and has no other end to clash with; the suffix is checked against
  // both sets.
  const std::unordered_set<std::uint32_t> none;
  for (std::uint32_t i = 0; i < nbLists; ++i) {
    const NodeIndex list = lists.at(i);
    // Rows are found by node index, but the ends are stored by the list's position i in the
    // category.
    const auto it = positions.find(list);
    if (it == positions.end()) continue;
    const std::vector<double>& row = it->second;
    const auto* structure = dynamic_cast<const NodeCollectionStructure*>(kernel.structure(list));
    // Without a collection structure n is 0, so no entry is read and both ends stay empty.
    const std::uint32_t n = structure == nullptr ? 0 : structure->domainSize;
    // The row has one entry per value; a row of another size than the
    // kernel model's domain is read over the entries both have.
    const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(row.size(), n));
    std::vector<std::uint32_t>& prefix = prefixes_[i];
    std::unordered_set<std::uint32_t>& prefixSet = prefixValues_[i];
    // With n = 4, the row 2, 0, -1, 3 gives the prefix 2, 0 and the suffix 3. Were its last entry
    // 0, the suffix would be empty, as the prefix already holds 0.
    for (std::uint32_t j = 0; j < size; ++j) {
      const std::int64_t item = fixedItemOf(row[j], n, prefixSet, none);
      if (item < 0) break;
      prefix.push_back(static_cast<std::uint32_t>(item));
      prefixSet.insert(static_cast<std::uint32_t>(item));
    }
    if (!prefix.empty()) ++withPrefix;
    prefixLength += prefix.size();
    if (prefix.size() < size) {
      // The prefix stopped at entry P, so the suffix, read from the last
      // entry down, stops at P at the latest.
      std::vector<std::uint32_t>& suffix = suffixes_[i];
      std::unordered_set<std::uint32_t>& suffixSet = suffixValues_[i];
      // The bound keeps the suffix off the entries the prefix took. Indexing counts from
      // row.size(), so a row longer than n is still read from its own last entry.
      for (std::uint32_t j = 0; j + prefix.size() < size; ++j) {
        const std::int64_t item = fixedItemOf(row[row.size() - 1 - j], n, suffixSet, prefixSet);
        if (item < 0) break;
        suffix.push_back(static_cast<std::uint32_t>(item));
        suffixSet.insert(static_cast<std::uint32_t>(item));
      }
      if (!suffix.empty()) ++withSuffix;
      suffixLength += suffix.size();
    }
    nbFixed_ += prefixes_[i].size() + suffixes_[i].size();
  }
  // Swapping with an empty map gives the storage back, whereas clear() may keep the bucket array.
  FixedListPositions().swap(positions);
  if (std::ostream* os = trace(TraceChannel::Ls, 2)) {
    if (withPrefix > 0) {
      *os << "List fixed prefixes detected : " << withPrefix << std::endl;
      *os << "Cumulated prefixes length : " << prefixLength << std::endl;
    }
    if (withSuffix > 0) {
      *os << "List fixed suffixes detected : " << withSuffix << std::endl;
      *os << "Cumulated suffixes length : " << suffixLength << std::endl;
    }
  }
}

bool ListFixedEnds::holds(std::uint32_t listIndex, double value) const noexcept {
  if (listIndex >= prefixes_.size()) return false;
  // The bound is 2^32 and is tested before the cast, which is undefined for a double out of range.
  // NaN fails the test too.
  if (!(value >= 0 && value < 4294967296.0) || std::trunc(value) != value) return false;
  const auto v = static_cast<std::uint32_t>(value);
  return inPrefix(listIndex, v) || inSuffix(listIndex, v);
}

}  // namespace vorlan
