/*
 * Wraps malloc and realloc so that a refused request prints two lines and returns null, and builds
 * the pool of separated cuts on top of that. The pool functions turn such a null into
 * std::bad_alloc, after releasing what they had allocated up to that point. A record enters
 * through CUTPOOL_Add, can change owner through CUTPOOL_Move, and is released with its lists by
 * CUTPOOL_Free. Since the blocks come back uncleared, slots and records are given their null
 * values before other code reads them.
 */
#include "routing/capcuts/CutPool.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "routing/capcuts/NodeListTable.h"

namespace vorlan {

static_assert(sizeof(void*) == 8, "the matrix helpers size row-pointer arrays as 8 bytes per row");

namespace cutpool_detail {

// The separation routines report allocation failures on standard output,
// flushed at once because the process may not live much longer.
void reportFailure(const char* helper, std::uint64_t bytes) {
  std::printf("*** %s(%lu bytes)\n", helper, static_cast<unsigned long>(bytes));
  std::printf("*** Error in memory allocation\n");
  std::fflush(stdout);
}

void* reGetWide(void* block, std::uint64_t bytes) {
  // The test is made in 64 bits, before the narrowing cast below. Asking MemGetInts for 1073741824
  // elements gives 4294967296 bytes, one more than UINT32_MAX; cast to 32 bits that would become 0
  // and yield a tiny block.
  if (bytes > UINT32_MAX) {
    reportFailure(block == nullptr ? "MemGet" : "MemReGet", bytes);
    return nullptr;
  }
  return MemReGet(block, static_cast<std::uint32_t>(bytes));
}

// A block for each of `rows` rows of `rowBytes` bytes behind a row-pointer
// array; a failed row stays null.
void** getMatrix(std::uint32_t rows, std::uint64_t rowBytes) {
  auto** matrix = static_cast<void**>(reGetWide(nullptr, static_cast<std::uint64_t>(rows) * sizeof(void*)));
  if (matrix == nullptr) return nullptr;
  // The loop goes on after a failed row, so a non-null matrix can still hold null rows. A caller
  // has to check each row before using it, as GRAPH_SupportGraph does.
  for (std::uint32_t row = 0; row < rows; ++row) matrix[row] = reGetWide(nullptr, rowBytes);
  return matrix;
}

// A 1-based copy of list[1..size] (size + 1 elements).
std::int32_t* copyList(const std::int32_t* list, std::int32_t size) {
  // Element 0 exists but carries no data, so a list of 3 nodes takes 4 integers. The size is
  // expected to be non-negative; the callers here copy only lists of positive size.
  std::int32_t* copy = MemGetInts(static_cast<std::uint32_t>(size) + 1);
  if (copy == nullptr) throw std::bad_alloc();
  copy[0] = 0;
  for (std::int32_t i = 1; i <= size; ++i) copy[i] = list[i];
  return copy;
}

void freeRecord(CutRecord* record) {
  MemRelease(record->nodeList);
  MemRelease(record->extensionList);
  MemRelease(record->thirdList);
  MemRelease(record->coefficientList);
  MemRelease(record);
}

// Appends a record to the pool, first growing it by 100 slots when full.
void appendRecord(CutPool* pool, CutRecord* record) {
  // Growing comes before the write and may throw, in which case neither the slots nor the size
  // have changed and the caller still owns the record. A full pool of 100 slots grows to 200, and
  // one created with 0 slots grows to 100.
  if (pool->size >= pool->dimension) CUTPOOL_Grow(pool, pool->size + 100);
  pool->slots[pool->size] = record;
  ++pool->size;
}

}  // namespace cutpool_detail

void* MemGet(std::uint32_t bytes) {
  // malloc(0) may legally return null, which would read as a failure.
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block == nullptr) cutpool_detail::reportFailure("MemGet", bytes);
  return block;
}

void* MemReGet(void* block, std::uint32_t bytes) {
  if (block == nullptr) return MemGet(bytes);
  // realloc(block, 0) may free the block; keep one byte instead.
  void* resized = std::realloc(block, bytes == 0 ? 1 : bytes);
  // The old block is still allocated at this point, so a caller must keep its old pointer until it
  // has seen a non-null result.
  if (resized == nullptr) cutpool_detail::reportFailure("MemReGet", bytes);
  return resized;
}

void MemRelease(void* block) {
  if (block != nullptr) std::free(block);
}

std::int32_t* MemGetInts(std::uint32_t n) {
  return static_cast<std::int32_t*>(cutpool_detail::reGetWide(nullptr, static_cast<std::uint64_t>(n) * 4));
}

double* MemGetDoubles(std::uint32_t n) {
  return static_cast<double*>(cutpool_detail::reGetWide(nullptr, static_cast<std::uint64_t>(n) * 8));
}

std::int32_t** MemGetIntMatrix(std::uint32_t rows, std::uint32_t columns) {
  return reinterpret_cast<std::int32_t**>(cutpool_detail::getMatrix(rows, static_cast<std::uint64_t>(columns) * 4));
}

double** MemGetDoubleMatrix(std::uint32_t rows, std::uint32_t columns) {
  return reinterpret_cast<double**>(cutpool_detail::getMatrix(rows, static_cast<std::uint64_t>(columns) * 8));
}

unsigned char** MemGetByteMatrix(std::uint32_t rows, std::uint32_t rowBytes) {
  return reinterpret_cast<unsigned char**>(cutpool_detail::getMatrix(rows, rowBytes));
}

// The row count must be the one the matrix was allocated with: a smaller one leaks rows, a larger
// one reads past the pointer array. Null rows from a partly failed allocation are accepted.
void MemReleaseMatrix(void* matrix, std::uint32_t rows) {
  if (matrix == nullptr) return;
  auto** rowPointers = static_cast<void**>(matrix);
  for (std::uint32_t row = 0; row < rows; ++row) MemRelease(rowPointers[row]);
  MemRelease(rowPointers);
}

void CUTPOOL_Create(CutPool** handle, std::int32_t dimension) {
  // A negative dimension counts as 0. The slot array is still a real block then, because MemGet
  // turns a request for 0 bytes into 1 byte, so the null test below means failure and nothing
  // else.
  if (dimension < 0) dimension = 0;
  auto* pool = static_cast<CutPool*>(MemGet(sizeof(CutPool)));
  if (pool == nullptr) throw std::bad_alloc();
  auto** slots = static_cast<CutRecord**>(
      cutpool_detail::reGetWide(nullptr, static_cast<std::uint64_t>(dimension) * sizeof(CutRecord*)));
  if (slots == nullptr) {
    MemRelease(pool);
    throw std::bad_alloc();
  }
  // Every slot up to the dimension must be null or a valid record, because CUTPOOL_Free and
  // CUTPOOL_Move look at slots beyond the size too.
  for (std::int32_t slot = 0; slot < dimension; ++slot) slots[slot] = nullptr;
  pool->slots = slots;
  pool->dimension = dimension;
  pool->size = 0;
  *handle = pool;
}

void CUTPOOL_Add(CutPool* pool, std::int32_t type, std::int32_t key, std::int32_t listSize,
                 const std::int32_t* list, double rightHandSide) {
  auto* record = static_cast<CutRecord*>(MemGet(sizeof(CutRecord)));
  // The assignment that follows nulls all list pointers in the raw block. Without it freeRecord,
  // called when a later step throws, would free garbage addresses.
  if (record == nullptr) throw std::bad_alloc();
  *record = CutRecord{};
  record->typeCode = type;
  record->key = key;
  record->nodeListSize = listSize;
  record->rightHandSide = rightHandSide;
  try {
    if (listSize > 0) record->nodeList = cutpool_detail::copyList(list, listSize);
    cutpool_detail::appendRecord(pool, record);
  } catch (...) {
    // Reached when the list copy or the growth of the pool fails. The record is not in a slot yet,
    // so this function is still its owner and must free it.
    cutpool_detail::freeRecord(record);
    throw;
  }
}

void CUTPOOL_AddWithExtension(CutPool* pool, std::int32_t type, std::int32_t key, std::int32_t listSize,
                              const std::int32_t* list, std::int32_t extensionSize,
                              const std::int32_t* extension, double rightHandSide) {
  CUTPOOL_Add(pool, type, key, listSize, list, rightHandSide);
  if (extensionSize <= 0) return;
  // CUTPOOL_Add has just appended, so the new record sits in the last counted slot.
  CutRecord* record = pool->slots[pool->size - 1];
  record->extensionList = cutpool_detail::copyList(extension, extensionSize);
  // The size is set after the copy has succeeded, so it never announces a list that is not there.
  record->extensionListSize = extensionSize;
}

void CUTPOOL_Grow(CutPool* pool, std::int32_t dimension) {
  if (dimension <= pool->dimension) return;
  auto** slots = static_cast<CutRecord**>(
      cutpool_detail::reGetWide(pool->slots, static_cast<std::uint64_t>(dimension) * sizeof(CutRecord*)));
  // The pool still holds its old array and dimension here, so a failed growth leaves it usable.
  if (slots == nullptr) throw std::bad_alloc();
  for (std::int32_t slot = pool->dimension; slot < dimension; ++slot) slots[slot] = nullptr;
  pool->slots = slots;
  pool->dimension = dimension;
}

void CUTPOOL_Move(CutPool* source, CutPool* target, std::int32_t sourceSlot, std::int32_t targetSlot) {
  // Both checks come before the first change, so a rejected move leaves the two pools as they
  // were.
  if (sourceSlot < 0 || sourceSlot >= source->dimension || source->slots[sourceSlot] == nullptr)
    throw std::invalid_argument("The source slot of a cut move holds no record.");
  if (targetSlot != 0 && (targetSlot < 0 || targetSlot >= target->dimension || target->slots[targetSlot] != nullptr))
    throw std::invalid_argument("The target slot of a cut move is not an empty slot of the target pool.");
  CutRecord* record = source->slots[sourceSlot];
  if (targetSlot == 0)
    cutpool_detail::appendRecord(target, record);
  else
    target->slots[targetSlot] = record;
  // The source slot is cleared last because the append may throw while growing; until then the
  // source still owns the record. Clearing it is also required afterwards, since two pools holding
  // the same pointer would free it twice.
  source->slots[sourceSlot] = nullptr;
}

void CUTPOOL_Free(CutPool** handle) {
  CutPool* pool = *handle;
  if (pool == nullptr) return;
  // The loop runs to the dimension and not to the size, because a move into a chosen slot can
  // place a record beyond the counted ones.
  for (std::int32_t slot = 0; slot < pool->dimension; ++slot)
    if (pool->slots[slot] != nullptr) cutpool_detail::freeRecord(pool->slots[slot]);
  MemRelease(pool->slots);
  MemRelease(pool);
  *handle = nullptr;
}

void CUTPOOL_TightCapacitySets(const CutPool* pool, NodeListTable** table, std::int32_t* count) {
  constexpr std::int32_t kInitialRows = 50;
  // The table is made before the pool is looked at, so a null pool still gives the caller a table,
  // with a count of 0.
  LTAB_Create(table, kInitialRows);
  std::int32_t filled = 0;
  for (std::int32_t slot = 0; pool != nullptr && slot < pool->size; ++slot) {
    const CutRecord* record = pool->slots[slot];
    if (record == nullptr || record->typeCode != kCutRoundedCapacity) continue;
    const double size = record->nodeListSize;
    const double rhs = record->rightHandSide;
    // With rhs = |S| - k(S), one vehicle means rhs = |S| - 1, compared with a tolerance of 0.01.
    // For 5 customers a rhs of 4 lies within 3.99..4.01 and is kept, while 3 (two vehicles) is
    // skipped.
    if (rhs < size - 1.01 || rhs > size - 0.99) continue;
    ++filled;
    // The 51st matching set finds 50 rows and doubles the table to 100 before its list is stored.
    if (filled > (*table)->n) LTAB_Resize(*table, 2 * (*table)->n);
    LTAB_SetPrimary(*table, record->nodeList, filled, record->nodeListSize);
  }
  *count = filled;
}

}  // namespace vorlan
