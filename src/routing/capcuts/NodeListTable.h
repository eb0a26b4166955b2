// The table of numbered node lists the separation routines use for graphs
// and families of node sets.
//
// Rows are numbered 1..n (row 0 exists and is unused). Each row carries two
// growable 1-based integer lists: the primary list (adjacency list, or the
// members of a component, block or set) and the secondary list (a short
// signature of the set). The table owns its lists; they are allocated with
// the Mem* helpers of CutPool.h and grow only, so a table can be refilled
// without reallocation once its rows are large enough.
#pragma once

#include <cstdint>

namespace vorlan {

struct NodeListRow {
  std::int32_t primarySize = 0;
  std::int32_t secondarySize = 0;
  std::int32_t primaryCapacity = 0;
  std::int32_t secondaryCapacity = 0;
  std::int32_t* primary = nullptr;    // primary[1..primarySize]
  std::int32_t* secondary = nullptr;  // secondary[1..secondarySize]
};

struct NodeListTable {
  std::int32_t n = 0;
  NodeListRow* rows = nullptr;  // rows[0..n]
};

// A table of rows 0..n, all empty, into *handle.
void LTAB_Create(NodeListTable** handle, std::int32_t n);
// Frees both lists of rows 1..n, the row array and the table; sets *handle
// to null. A handle holding no table is left alone.
void LTAB_Free(NodeListTable** handle);
// Reallocates the rows for 0..n, clears the rows beyond the old n and sets
// n. Callers only enlarge tables.
void LTAB_Resize(NodeListTable* table, std::int32_t n);
// Appends value to the row's primary list; a full list doubles its capacity
// (at least 4).
void LTAB_Append(NodeListTable* table, std::int32_t row, std::int32_t value);
// Copies list[1..k] into the row's primary list, reallocating it to exactly
// k when its capacity is below k; k <= 0 only sets the size.
void LTAB_SetPrimary(NodeListTable* table, const std::int32_t* list, std::int32_t row, std::int32_t k);
// The same for the secondary list.
void LTAB_SetSecondary(NodeListTable* table, const std::int32_t* list, std::int32_t row, std::int32_t k);
// Empties the primary lists of rows 1..n; capacities and lists are kept.
void LTAB_ClearPrimary(NodeListTable* table);
// A new table of the same n into *handle whose rows hold copies of both
// lists of the source's rows (capacity = size); a null source gives null.
void LTAB_Copy(const NodeListTable* source, NodeListTable** handle);
// Stores the set list[1..k] as the row's primary list and its signature as
// the secondary list: the running sums list[1], list[1] + list[2], ... (k
// entries) when `running` is set, else the single total.
void LTAB_StoreSet(NodeListTable* table, std::int32_t row, std::int32_t k, const std::int32_t* list, bool running);
// Whether one of rows 1..rows holds a set of k members whose first
// signature entry is `sum` and whose members m all have flags[m] == mark
// (with k <= 0 the size and sum alone decide). Scans in row order and stops
// at the first match; rows <= 0 finds nothing.
bool LTAB_HasSet(const NodeListTable* table, std::int32_t rows, const unsigned char* flags, unsigned char mark,
                 std::int32_t k, std::int32_t sum);

}  // namespace vorlan
