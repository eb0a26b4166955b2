#include "routing/capcuts/NodeListTable.h"

#include <new>

#include "routing/capcuts/CutPool.h"

namespace vorlan {

namespace nodelisttable_detail {

// Grows a 1-based list to hold `capacity` entries; keeps its content.
std::int32_t* resizeList(std::int32_t* list, std::int32_t capacity) {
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
  for (std::int32_t row = 1; row <= table->n; ++row) {
    MemRelease(table->rows[row].primary);
    MemRelease(table->rows[row].secondary);
  }
  MemRelease(table->rows);
  MemRelease(table);
  *handle = nullptr;
}

void LTAB_Resize(NodeListTable* table, std::int32_t n) {
  const std::int32_t oldN = table->rows == nullptr ? -1 : table->n;
  if (n < oldN) n = oldN;  // shrinking would leak the lists of the dropped rows
  const std::uint64_t bytes = (static_cast<std::uint64_t>(n) + 1) * sizeof(NodeListRow);
  void* rows = cutpool_detail::reGetWide(table->rows, bytes);
  if (rows == nullptr) throw std::bad_alloc();
  table->rows = static_cast<NodeListRow*>(rows);
  for (std::int32_t row = oldN + 1; row <= n; ++row) table->rows[row] = NodeListRow{};
  table->n = n;
}

void LTAB_Append(NodeListTable* table, std::int32_t row, std::int32_t value) {
  NodeListRow& r = table->rows[row];
  const std::int32_t size = r.primarySize + 1;
  if (size > r.primaryCapacity) {
    const std::int32_t capacity = r.primaryCapacity * 2 > 4 ? r.primaryCapacity * 2 : 4;
    r.primary = nodelisttable_detail::resizeList(r.primary, capacity);
    r.primaryCapacity = capacity;
  }
  r.primary[size] = value;
  r.primarySize = size;
}

void LTAB_SetPrimary(NodeListTable* table, const std::int32_t* list, std::int32_t row, std::int32_t k) {
  NodeListRow& r = table->rows[row];
  if (k <= 0) {
    r.primarySize = k < 0 ? 0 : k;
    return;
  }
  if (r.primaryCapacity < k) {
    r.primary = nodelisttable_detail::resizeList(r.primary, k);
    r.primaryCapacity = k;
  }
  for (std::int32_t i = 1; i <= k; ++i) r.primary[i] = list[i];
  r.primarySize = k;
}

}  // namespace vorlan
