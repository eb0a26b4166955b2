/*
 * Keeps a growable table of rows, each with two 1-based integer lists, in raw memory that is
 * resized by hand. Both list setters go through one shared helper, and storing a set also writes
 * sums of its members, which the lookup compares before it reads any member. Sizes and capacities
 * are separate, so emptying a row keeps its memory for the next fill. Row indices are not checked,
 * so callers must stay within the current row count.
 */
#include "routing/capcuts/NodeListTable.h"

#include <new>

#include "routing/capcuts/CutPool.h"

namespace vorlan {

namespace nodelisttable_detail {

// Grows a 1-based list to hold `capacity` entries; keeps its content.
std::int32_t* resizeList(std::int32_t* list, std::int32_t capacity) {
  // One extra slot because index 0 is unused: capacity 4 takes 5 entries, 20 bytes. Widening
  // before the addition keeps a large capacity from overflowing 32 bits.
  const std::uint64_t bytes = (static_cast<std::uint64_t>(capacity) + 1) * sizeof(std::int32_t);
  void* grown = cutpool_detail::reGetWide(list, bytes);
  if (grown == nullptr) throw std::bad_alloc();
  return static_cast<std::int32_t*>(grown);
}

}  // namespace nodelisttable_detail

void LTAB_Create(NodeListTable** handle, std::int32_t n) {
  auto* table = static_cast<NodeListTable*>(MemGet(sizeof(NodeListTable)));
  if (table == nullptr) throw std::bad_alloc();
  table->n = 0;
  table->rows = nullptr;
  // The table is not yet in *handle, so a throw here must release it or it would be lost.
  try {
    LTAB_Resize(table, n < 0 ? 0 : n);
  } catch (...) {
    MemRelease(table);
    throw;
  }
  *handle = table;
}

void LTAB_Free(NodeListTable** handle) {
  NodeListTable* table = *handle;
  if (table == nullptr) return;
  // The lists go before the row array that holds their pointers. Row 0 is skipped, so it must
  // never be given a list.
  for (std::int32_t row = 1; row <= table->n; ++row) {
    MemRelease(table->rows[row].primary);
    MemRelease(table->rows[row].secondary);
  }
  MemRelease(table->rows);
  MemRelease(table);
  *handle = nullptr;
}

void LTAB_Resize(NodeListTable* table, std::int32_t n) {
  // A table without rows counts as -1, so the first call also initialises row 0.
  const std::int32_t oldN = table->rows == nullptr ? -1 : table->n;
  if (n < oldN) n = oldN;  // shrinking would leak the lists of the dropped rows
  const std::uint64_t bytes = (static_cast<std::uint64_t>(n) + 1) * sizeof(NodeListRow);
  void* rows = cutpool_detail::reGetWide(table->rows, bytes);
  if (rows == nullptr) throw std::bad_alloc();
  table->rows = static_cast<NodeListRow*>(rows);
  // Fresh memory is raw; null pointers and zero capacities let the first write to a row allocate
  // its list.
  for (std::int32_t row = oldN + 1; row <= n; ++row) table->rows[row] = NodeListRow{};
  table->n = n;
}

void LTAB_Append(NodeListTable* table, std::int32_t row, std::int32_t value) {
  NodeListRow& r = table->rows[row];
  const std::int32_t size = r.primarySize + 1;
  if (size > r.primaryCapacity) {
    // An empty row gets 4, then 8, 16 and so on; an exact capacity of 3 left by a setter becomes
    // 6.
    const std::int32_t capacity = r.primaryCapacity * 2 > 4 ? r.primaryCapacity * 2 : 4;
    r.primary = nodelisttable_detail::resizeList(r.primary, capacity);
    r.primaryCapacity = capacity;
  }
  r.primary[size] = value;
  r.primarySize = size;
}

namespace nodelisttable_detail {

// Copies list[1..k] into one of a row's lists, reallocating it to exactly k
// when its capacity is below k; k <= 0 only sets the size.
void setList(std::int32_t*& values, std::int32_t& size, std::int32_t& capacity, const std::int32_t* list,
             std::int32_t k) {
  if (k <= 0) {
    size = k < 0 ? 0 : k;
    return;
  }
  if (capacity < k) {
    values = resizeList(values, k);
    capacity = k;
  }
  // Capacity beyond k is kept, so a shorter list reuses the memory.
  for (std::int32_t i = 1; i <= k; ++i) values[i] = list[i];
  size = k;
}

}  // namespace nodelisttable_detail

void LTAB_SetPrimary(NodeListTable* table, const std::int32_t* list, std::int32_t row, std::int32_t k) {
  NodeListRow& r = table->rows[row];
  nodelisttable_detail::setList(r.primary, r.primarySize, r.primaryCapacity, list, k);
}

void LTAB_SetSecondary(NodeListTable* table, const std::int32_t* list, std::int32_t row, std::int32_t k) {
  NodeListRow& r = table->rows[row];
  nodelisttable_detail::setList(r.secondary, r.secondarySize, r.secondaryCapacity, list, k);
}

void LTAB_ClearPrimary(NodeListTable* table) {
  for (std::int32_t row = 1; row <= table->n; ++row) table->rows[row].primarySize = 0;
}

void LTAB_Copy(const NodeListTable* source, NodeListTable** handle) {
  if (source == nullptr) {
    *handle = nullptr;
    return;
  }
  NodeListTable* copy = nullptr;
  LTAB_Create(&copy, source->n);
  try {
    for (std::int32_t row = 1; row <= source->n; ++row) {
      const NodeListRow& r = source->rows[row];
      // Empty lists are skipped and stay null with capacity 0 in the copy.
      if (r.primarySize > 0) LTAB_SetPrimary(copy, r.primary, row, r.primarySize);
      if (r.secondarySize > 0) LTAB_SetSecondary(copy, r.secondary, row, r.secondarySize);
    }
  } catch (...) {
    LTAB_Free(&copy);
    throw;
  }
  *handle = copy;
}

void LTAB_StoreSet(NodeListTable* table, std::int32_t row, std::int32_t k, const std::int32_t* list, bool running) {
  LTAB_SetPrimary(table, list, row, k);
  NodeListRow& r = table->rows[row];
  // For members 3, 5, 9 the running form stores 3, 8, 17 and the other form stores just 17. An
  // empty set gets no entry when running, otherwise one entry of 0.
  const std::int32_t entries = running ? (k > 0 ? k : 0) : 1;
  if (r.secondaryCapacity < entries) {
    r.secondary = nodelisttable_detail::resizeList(r.secondary, entries);
    r.secondaryCapacity = entries;
  }
  std::int32_t sum = 0;
  for (std::int32_t i = 1; i <= k; ++i) {
    sum += list[i];
    if (running) r.secondary[i] = sum;
  }
  if (!running) r.secondary[1] = sum;
  r.secondarySize = entries;
}

bool LTAB_HasSet(const NodeListTable* table, std::int32_t rows, const unsigned char* flags, unsigned char mark,
                 std::int32_t k, std::int32_t sum) {
  for (std::int32_t row = 1; row <= rows; ++row) {
    const NodeListRow& r = table->rows[row];
    // Size and sum are cheap filters before the member scan. With distinct members and exactly k
    // marked nodes, k marked members mean the sets are equal.
    if (r.primarySize != k) continue;
    // A row without a signature only stands for the empty set (sum 0).
    if (r.secondarySize >= 1 ? r.secondary[1] != sum : (k > 0 || sum != 0)) continue;
    if (k <= 0) return true;
    bool all = true;
    for (std::int32_t i = 1; i <= k && all; ++i) all = flags[r.primary[i]] == mark;
    if (all) return true;
  }
  return false;
}

}  // namespace vorlan
