// Raw-memory helpers and the cut pool of the capacity-cut separation code.
//
// The separation routines are procedural code over 1-based raw arrays: an
// array for n items has n + 1 elements and element 0 is unused, customers
// are numbered 1..n and the depot n + 1. They allocate through the Mem*
// helpers below, which print two lines on standard output when an
// allocation fails and return null; nothing here clears memory.
//
// Separated inequalities travel in a `CutPool`, a growable array of
// `CutRecord`s. A caller keeps a long-lived pool of the cuts already in its
// LP, hands it back to the next separation call to seed its heuristics, and
// moves the records it keeps out of each call's transient pool into it.
//
// The pool operations never leave a half-built record behind: when one of
// their allocations fails (after the two printed lines) they throw
// std::bad_alloc, ending the separation call that asked for it.
#pragma once

#include <cstdint>

namespace vorlan {

struct NodeListTable;

// ---------------------------------------------------------------------------
// Memory helpers. Byte and element counts are 32-bit unsigned; a typed
// request whose byte count does not fit in 32 bits fails like a refused
// allocation instead of wrapping around to a smaller block.

// A block of `bytes` bytes, or null after the failure lines.
void* MemGet(std::uint32_t bytes);
// `block` resized to `bytes` (allocated when `block` is null), or null after
// the failure lines; on failure the old block is left allocated.
void* MemReGet(void* block, std::uint32_t bytes);
// Frees the block when it is not null.
void MemRelease(void* block);
// A block of n 32-bit integers.
std::int32_t* MemGetInts(std::uint32_t n);
// A block of n 8-byte elements (doubles, or pointers after a cast).
double* MemGetDoubles(std::uint32_t n);
// Row-pointer arrays of `rows` entries, each row a block of `columns`
// elements (or `rowBytes` bytes). Null when the row-pointer array fails; a
// row that fails is null and the other rows are still allocated.
std::int32_t** MemGetIntMatrix(std::uint32_t rows, std::uint32_t columns);
double** MemGetDoubleMatrix(std::uint32_t rows, std::uint32_t columns);
unsigned char** MemGetByteMatrix(std::uint32_t rows, std::uint32_t rowBytes);
// Frees every non-null row 0..rows - 1, then the row-pointer array when it
// is not null. Accepts any of the three matrix kinds.
void MemReleaseMatrix(void* matrix, std::uint32_t rows);

namespace cutpool_detail {
// MemReGet for a byte count computed in 64 bits: a count beyond the 32-bit
// range prints the failure lines with the full count and gives null.
void* reGetWide(void* block, std::uint64_t bytes);
}  // namespace cutpool_detail

// ---------------------------------------------------------------------------
// Cut records.

// Type codes of the records.
constexpr std::int32_t kCutBranchingSet = 0;    // a set-branching candidate
constexpr std::int32_t kCutRoundedCapacity = 103;
constexpr std::int32_t kCutBlossomComb = 105;   // comb with two-node teeth
constexpr std::int32_t kCutComb = 107;

// One separated inequality (or branching-set candidate). Lists are 1-based
// blocks of size + 1 elements, present only when their size is positive.
//
// - rounded capacity (103): nodeList holds the customers of S ascending;
//   rightHandSide = |S| - k(S) for x(E(S)) <= rightHandSide.
// - comb (107): key = number of teeth t; nodeList holds the handle;
//   extensionList[1..t] gives, for tooth j, the position inside the same
//   list where its nodes begin (the last tooth runs to the list's end); the
//   right-hand side is that of x(delta(H)) + sum x(delta(T)) >= rhs.
// - blossom comb (105): nodeList holds the handle; extensionList holds the
//   teeth as pairs {2j - 1, 2j}; x(E(H)) + sum x(E(T)) <= rhs.
// - branching set (0): nodeList holds the set; rightHandSide is x(delta(S)).
struct CutRecord {
  std::int32_t typeCode = 0;
  std::int32_t key = 0;
  std::int32_t nodeListSize = 0;
  std::int32_t* nodeList = nullptr;
  std::int32_t extensionListSize = 0;
  std::int32_t* extensionList = nullptr;
  std::int32_t thirdListSize = 0;
  std::int32_t* thirdList = nullptr;
  double* coefficientList = nullptr;
  double rightHandSide = 0.0;
  std::int32_t auxiliaryFirst = 0;
  std::int32_t auxiliarySecond = 0;
};

// A pool owns its records and their lists. Slots 0..dimension - 1 exist;
// slots 0..size - 1 are in use (a slot emptied by a move stays counted);
// an empty slot holds null.
struct CutPool {
  CutRecord** slots = nullptr;
  std::int32_t dimension = 0;
  std::int32_t size = 0;
};

// A pool of `dimension` empty slots and size 0 into *handle.
void CUTPOOL_Create(CutPool** handle, std::int32_t dimension);
// Appends a record of the given type, key and right-hand side holding a
// copy of list[1..listSize]; a full pool first grows to size + 100 slots.
void CUTPOOL_Add(CutPool* pool, std::int32_t type, std::int32_t key, std::int32_t listSize,
                 const std::int32_t* list, double rightHandSide);
// CUTPOOL_Add, then a copy of extension[1..extensionSize] as the new
// record's extension list when extensionSize is positive.
void CUTPOOL_AddWithExtension(CutPool* pool, std::int32_t type, std::int32_t key, std::int32_t listSize,
                              const std::int32_t* list, std::int32_t extensionSize,
                              const std::int32_t* extension, double rightHandSide);
// Raises the number of slots to `dimension` (new slots empty) when it
// exceeds the current one; does nothing otherwise.
void CUTPOOL_Grow(CutPool* pool, std::int32_t dimension);
// Moves the record of `sourceSlot` into `target`: appended when targetSlot
// is 0, otherwise written into that (empty) slot without changing the
// target's size. The source slot becomes empty and the source's size is
// unchanged; the record is not copied. Throws std::invalid_argument when
// the source slot holds no record or the target slot is out of range or
// occupied (either would lose a record).
void CUTPOOL_Move(CutPool* source, CutPool* target, std::int32_t sourceSlot, std::int32_t targetSlot);
// Frees every record of every slot with its lists, then the pool, and sets
// *handle to null. A handle holding no pool is left alone.
void CUTPOOL_Free(CutPool** handle);

// A pool that is freed however the scope that made it ends.
struct TransientCutPool {
  CutPool* pool = nullptr;
  explicit TransientCutPool(std::int32_t dimension) { CUTPOOL_Create(&pool, dimension); }
  ~TransientCutPool() { CUTPOOL_Free(&pool); }
  TransientCutPool(const TransientCutPool&) = delete;
  TransientCutPool& operator=(const TransientCutPool&) = delete;
};
// The node lists of the rounded-capacity records whose set needs exactly
// one vehicle (size - 1.01 <= rhs <= size - 0.99), in slot order, as the
// primary lists of rows 1..count of a new table of at least 50 rows (the
// row number doubles when it runs out). The caller frees the table.
void CUTPOOL_TightCapacitySets(const CutPool* pool, NodeListTable** table, std::int32_t* count);

}  // namespace vorlan
