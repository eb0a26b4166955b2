// The collection view: how every collection-valued node shows its value.
//
// A node whose value is a collection (array, list, set, interval, range,
// the result of a set operator) holds one CollectionData<T> as the first
// member of its handler. Parents, moves and trackers read the value only
// through it, without knowing the owner's class. The view is a small
// tagged record: the element type, a representation tag and the fields of
// that representation, overlaid. The fields are numbers or pointers into
// state owned by someone else (the node itself, its result store, the Dag
// values or the kernel model); a view owns nothing, except the two pointer
// vectors of a PointerArray. Both the committed value and the tentative
// value of the current move are read through the same pointers, so a view
// follows its owner's changes without being rebuilt.
//
// The representation is chosen once, in the owner's Node::init, which
// builds a complete record (the ofX factories) and assigns it with
// copyFrom; the tag never changes afterwards. Before init a view is Empty.
//
// Integer value space: where a view reads a double as a 64-bit integer it
// uses toInt64Saturated (NaN to kIntUndefined, the infinities to the
// reserved codes, else truncation); where it hands an integer on as a
// number it uses int64ToDouble (the reserved codes back to NaN and the
// infinities).
//
// Every operation but copyFrom only reads, and none raises except where a
// node-identifier routine names its error. Tracked representations (Range,
// ListDecision, SetDecision, ConstArray, CompactArray, and the two store
// views when their owner tracks changes) can list exactly the elements a
// move added and removed, in time proportional to what the move touched.
#pragma once

#include <cassert>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include "localsearch/kernel/collections/CollectionStores.h"
#include "localsearch/kernel/arrays/IntValueDomain.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/evaluation/UndefinableVector.h"

namespace vorlan {

class BitsetCollectionCursor;
class SubDagEvaluationContext;

// Elements of node-identifier collections (arrays of arrays, interval
// arrays, collection families).
using NodeId = NodeIndex;
inline constexpr NodeId kNoNodeId = ~NodeId{0};

// The representation tag of a view.
enum class CollectionRepresentation : std::int32_t {
  Range = 0,                  // the integers of [start, end)
  ListDecision = 1,           // a list decision's values in list order
  SetDecision = 2,            // a set decision's members
  HashCountsStore = 3,        // a set operator's store counting values in hash maps
  DenseRangeStore = 4,        // a set operator's store as a bitset over [min, max]
  VectorPair = 5,             // a committed and a tentative vector
  PointerArray = 6,           // pointers to each element's tentative and committed value
  ConstArray = 7,             // a fixed array of elements
  CompactArray = 8,           // a run-length encoded array
  Vector = 9,                 // one vector for both states
  ChildrenArray = 10,         // a node's children's values inside a function body
  Alias = 11,                 // the value of another view
  UndefinableVectorPair = 12, // a tentative and a committed undefinable vector
  IndexedSubset = 13,         // a subset of a table of candidate values
  Empty = 14,                 // before the owner's init
};

// What the elements are: numbers, node identifiers or vectors of numbers.
enum class CollectionElementType : std::uint32_t { Numbers = 0, NodeIds = 1, Vectors = 2 };

template <class T>
inline constexpr CollectionElementType kCollectionElementType =
    std::is_same_v<T, double> ? CollectionElementType::Numbers
    : std::is_same_v<T, NodeId> ? CollectionElementType::NodeIds
                                : CollectionElementType::Vectors;

// Fields of each representation, in order. "tentative" and "committed"
// name the two states; every pointer is to state owned elsewhere.

struct RangeFields {
  const double* tentativeStart = nullptr;
  const double* committedStart = nullptr;
  const double* tentativeEnd = nullptr;
  const double* committedEnd = nullptr;
  // False exactly when both bounds are numbers and start > end; a NaN bound
  // keeps it true and makes the range undefined instead.
  const bool* tentativePresent = nullptr;
  const bool* committedPresent = nullptr;
};

// The tentative element at position j is entries[positionEntry[j]].value
// when j < positionEntry.size() and positionEntry[j] != -1, else
// committed[j]. A value v with valueEntry[v] != kNoListEntry has its
// tentative position in that entry (-1 when it left the list); a committed
// value without an entry keeps its committed position unless an entry
// overrides that position or the tentative length cuts it off. `touched`
// lists, once each, every value the move wrote or moved out of the list:
// the added and removed visits walk it.
struct ListDecisionFields {
  static constexpr std::uint32_t kNoListEntry = ~std::uint32_t{0};

  const std::vector<std::int64_t>* committed = nullptr;
  const std::vector<std::int32_t>* positionEntry = nullptr;
  const std::vector<std::uint32_t>* valueEntry = nullptr;
  const std::vector<ListChangeEntry>* entries = nullptr;
  const std::vector<std::uint32_t>* touched = nullptr;
  const ListPositionMap* committedPosition = nullptr;
  const KernelBitset* committedMembers = nullptr;
  const std::uint32_t* tentativeLength = nullptr;
  const std::uint32_t* domainSize = nullptr;  // values are 0 .. n - 1
  // When the owner keeps one: the committed position of each committed
  // member again, indexed by value (n entries; those of other values mean
  // nothing), read instead of the map.
  const std::vector<std::uint32_t>* committedPositionByValue = nullptr;
};

// Tentative membership of v is committed bit XOR toggle bit. `touched`
// lists every toggled value once (its toggle bit may be clear again). The
// owner lowers the cursor's watermark to the lowest bit a commit changed.
struct SetDecisionFields {
  const KernelBitset* committed = nullptr;
  const KernelBitset* toggle = nullptr;
  BitsetCollectionCursor* cursor = nullptr;  // committed members, ascending
  const std::vector<std::uint64_t>* touched = nullptr;
  const std::uint32_t* domainSize = nullptr;
  const std::int64_t* committedCount = nullptr;
  const std::int64_t* tentativeCount = nullptr;
};

// Tentative reads use the tentative map while *dirty, else the committed
// map. The touched list holds full values (see TouchedValueList).
struct HashCountsFields {
  const HashValueCounts* committed = nullptr;
  const HashValueCounts* tentative = nullptr;
  TouchedValueList* touched = nullptr;
  bool trackChanges = false;  // copied when the view is built
  const std::uint32_t* committedUndefined = nullptr;
  const std::uint32_t* tentativeUndefined = nullptr;
  const bool* dirty = nullptr;
};

// Bit p of a bitset stands for min + p.
struct DenseRangeFields {
  const KernelBitset* committed = nullptr;
  const KernelBitset* tentative = nullptr;
  const std::vector<std::uint64_t>* touched = nullptr;  // positions
  bool trackChanges = false;                            // copied when the view is built
  const std::uint32_t* committedCount = nullptr;
  const std::uint32_t* tentativeCount = nullptr;
  const std::uint32_t* committedUndefined = nullptr;
  const std::uint32_t* tentativeUndefined = nullptr;
  std::int64_t min = 0;
  std::int64_t max = -1;
};

// Tentative reads use the tentative vector while *tentativeDiffers.
template <class T>
struct VectorPairFields {
  const std::vector<T>* committed = nullptr;
  const std::vector<T>* tentative = nullptr;
  const bool* committedUndefined = nullptr;
  const bool* tentativeUndefined = nullptr;
  const bool* tentativeDiffers = nullptr;
};

// The one representation that owns memory: the two arrays of `count`
// pointers are the view's (freed by its destructor, taken over by
// copyFrom).
struct PointerArrayFields {
  std::int64_t count = 0;
  const double** tentative = nullptr;
  const double** committed = nullptr;
  const ModifiedPositions* modified = nullptr;
};

// Committed and tentative are the same. The domain is null for arrays that
// are not of booleans or integers.
template <class T>
struct ConstArrayFields {
  const IntValueDomain* domain = nullptr;
  std::int64_t count = 0;
  const T* first = nullptr;
};

// Runs sorted by start, closed by an entry whose start is the length.
// Integer-valued arrays compare values exactly, float arrays within 1e-6.
struct CompactArrayFields {
  const std::vector<NodeCompactArrayStructure::Run>* runs = nullptr;
  bool integerValued = false;
};

template <class T>
struct VectorFields {
  const UndefinableVector<T>* vector = nullptr;
};

// Read inside function bodies only.
struct ChildrenArrayFields {
  const SubDagEvaluationContext* const* context = nullptr;
  std::uint32_t node = 0;
};

class CollectionDataBase;

// The cells hold the target views (null: undefined). The cost is the
// largest membership cost among the views the alias may designate.
struct AliasFields {
  const CollectionDataBase* const* tentativeTarget = nullptr;
  const CollectionDataBase* const* committedTarget = nullptr;
  std::int64_t containsCost = 0;
  bool hasContainsCost = false;
};

template <class T>
struct UndefinableVectorPairFields {
  const UndefinableVector<T>* tentative = nullptr;
  const UndefinableVector<T>* committed = nullptr;
};

// Elements are read in the integer value space and back.
struct IndexedSubsetFields {
  const HashedDoubleSet* table = nullptr;
  const KernelBitset* committed = nullptr;
  const KernelBitset* tentative = nullptr;
  const std::uint32_t* committedCount = nullptr;
  const std::uint32_t* tentativeCount = nullptr;
  const std::uint32_t* committedUndefined = nullptr;
  const std::uint32_t* tentativeUndefined = nullptr;
};

// The header common to the views of every element type: an alias target
// is reached as a CollectionDataBase and cast by its element type.
class CollectionDataBase {
public:
  virtual ~CollectionDataBase() = default;
  CollectionDataBase(const CollectionDataBase&) = delete;
  CollectionDataBase& operator=(const CollectionDataBase&) = delete;

  CollectionElementType elementType() const noexcept { return elementType_; }
  CollectionRepresentation representation() const noexcept { return tag_; }

protected:
  CollectionDataBase(CollectionElementType type, CollectionRepresentation tag) noexcept
      : elementType_(type), tag_(tag) {}

  CollectionElementType elementType_;
  CollectionRepresentation tag_;
};

template <class T>
class CollectionData final : public CollectionDataBase {
  static constexpr bool kNumbers = std::is_same_v<T, double>;

public:
  // An Empty view.
  CollectionData() noexcept : CollectionDataBase(kCollectionElementType<T>, CollectionRepresentation::Empty) {}
  // The view of a set operator's result store: DenseRangeStore or
  // HashCountsStore by the store's kind (the change-tracking flag copied
  // now, the rest pointers), Empty for a child-view store.
  explicit CollectionData(TrackedValueSet& store) noexcept
    requires(std::is_same_v<T, double>);
  // Takes the source's record over, as copyFrom does.
  CollectionData(CollectionData&& source) noexcept;
  ~CollectionData() override;

  // Complete records of each representation, for Node::init to assign.
  static CollectionData ofRange(const RangeFields& fields) noexcept;
  static CollectionData ofListDecision(const ListDecisionFields& fields) noexcept;
  static CollectionData ofSetDecision(const SetDecisionFields& fields) noexcept;
  static CollectionData ofHashCounts(const HashCountsFields& fields) noexcept;
  static CollectionData ofDenseRange(const DenseRangeFields& fields) noexcept;
  static CollectionData ofVectorPair(const VectorPairFields<T>& fields) noexcept;
  // The arrays of pointers to each element's tentative and committed value
  // (equal lengths).
  static CollectionData ofPointerArray(const std::vector<const double*>& tentative,
                                       const std::vector<const double*>& committed,
                                       const ModifiedPositions* modified)
    requires(std::is_same_v<T, double>);
  static CollectionData ofConstArray(const ConstArrayFields<T>& fields) noexcept;
  static CollectionData ofCompactArray(const CompactArrayFields& fields) noexcept;
  static CollectionData ofVector(const VectorFields<T>& fields) noexcept;
  static CollectionData ofChildrenArray(const ChildrenArrayFields& fields) noexcept;
  static CollectionData ofAlias(const AliasFields& fields) noexcept;
  static CollectionData ofUndefinableVectorPair(const UndefinableVectorPairFields<T>& fields) noexcept;
  static CollectionData ofIndexedSubset(const IndexedSubsetFields& fields) noexcept;

  // Frees this record's pointer arrays when it is a PointerArray, then
  // copies the source's element type, tag and fields; a PointerArray
  // source hands its arrays over and is left with none. Returns *this.
  CollectionData& copyFrom(CollectionData& source) noexcept;
  CollectionData& copyFrom(CollectionData&& source) noexcept { return copyFrom(source); }

  // The fields of the view's representation (asserted).
  const RangeFields& rangeFields() const noexcept;
  const ListDecisionFields& listFields() const noexcept;
  const SetDecisionFields& setFields() const noexcept;
  const HashCountsFields& hashCountsFields() const noexcept;
  const DenseRangeFields& denseRangeFields() const noexcept;
  const VectorPairFields<T>& vectorPairFields() const noexcept;
  const PointerArrayFields& pointerArrayFields() const noexcept;
  const ConstArrayFields<T>& constArrayFields() const noexcept;
  const CompactArrayFields& compactArrayFields() const noexcept;
  const VectorFields<T>& vectorFields() const noexcept;
  const ChildrenArrayFields& childrenArrayFields() const noexcept;
  const AliasFields& aliasFields() const noexcept;
  const UndefinableVectorPairFields<T>& undefinableVectorPairFields() const noexcept;
  const IndexedSubsetFields& indexedSubsetFields() const noexcept;

  // --- Undefined tests, change tracking (every element type).

  // The tentative (committed) value is undefined.
  bool isUndefined() const noexcept;
  bool hasUndefined() const noexcept;
  // The representation can list the elements a move added and removed.
  bool isTrackable() const noexcept;

  // --- Membership of a number (numbers only).

  // x is in the tentative (committed) value. Float constant and compact
  // arrays compare within 1e-6; everything else exactly, after the integer
  // conversion where the representation holds integers.
  bool contains(double x) const noexcept
    requires(std::is_same_v<T, double>);
  bool containsCommitted(double x) const noexcept
    requires(std::is_same_v<T, double>);
  // An estimate of the work of one membership test; absent when the
  // representation has no membership.
  std::optional<std::int64_t> containsCost() const noexcept
    requires(std::is_same_v<T, double>);

  // --- Membership and positions of an integer value (numbers only).

  // v is in the tentative value.
  bool containsValue(std::int64_t v) const noexcept
    requires(std::is_same_v<T, double>);
  bool containsIndex(std::uint32_t v) const noexcept
    requires(std::is_same_v<T, double>);
  // v is in the committed value (an alias answers false).
  bool hasMemberValue(std::int64_t v) const noexcept
    requires(std::is_same_v<T, double>);
  bool hasMemberIndex(std::uint32_t v) const noexcept
    requires(std::is_same_v<T, double>);
  // The position of v in the tentative value; -1 when absent; kIntUndefined
  // when v is undefined or the representation has no positions.
  std::int64_t positionOf(std::int64_t v) const noexcept
    requires(std::is_same_v<T, double>);
  // ListDecision only: the tentative position of v, -1 when v is not in the
  // tentative list.
  std::int64_t listPositionOf(std::int64_t v) const noexcept
    requires(std::is_same_v<T, double>);

  // --- Size and positional access.

  // Numbers: the number of elements of the tentative value, from a stored
  // count or two bounds (kIntUndefined for an undefined range and for
  // Empty). Node identifiers and vectors: the element count of a vector,
  // counted or aliased view; KernelError "This collection implementation
  // does not support this cvtype." for the others.
  std::int64_t size() const;
  // The tentative element at position i; NaN when there is none.
  double valueAt(std::int64_t i) const noexcept
    requires(std::is_same_v<T, double>);
  double valueAtB(std::int32_t i) const noexcept
    requires(std::is_same_v<T, double>);
  // The position as a double: NaN gives NaN, else truncated toward zero.
  double valueAtDouble(double p) const noexcept
    requires(std::is_same_v<T, double>);
  // The stored integer of a ListDecision at i (committed list), a Vector
  // element truncated (kIntUndefined when it does not fit); 0 for the rest.
  std::int64_t intValueAt(std::int64_t i) const noexcept
    requires(std::is_same_v<T, double>);
  // The tentative element at position i as a 64-bit integer: a list's
  // value (kIntUndefined outside the list), a constant array's double
  // truncated toward zero (kIntUndefined outside the array or for NaN,
  // saturated at the infinity codes); 0 for every other representation.
  std::int64_t elementAt(std::int64_t i) const noexcept
    requires(std::is_same_v<T, double>);
  // Node identifiers: the node at position p (a double, truncated);
  // kNoNodeId outside; KernelError for representations without node ids.
  NodeId nodeAtDouble(double p) const
    requires(std::is_same_v<T, NodeId>);

  // --- Visits (numbers only). F is called with one double per element.

  // The tentative value, the committed value, the tentative elements not
  // in the committed value, the committed elements not in the tentative
  // value. Added and removed visit nothing for untracked representations.
  template <class F>
  void forEachTentative(F&& f) const
    requires(std::is_same_v<T, double>);
  template <class F>
  void forEachCommitted(F&& f) const
    requires(std::is_same_v<T, double>);
  template <class F>
  void forEachAdded(F&& f) const
    requires(std::is_same_v<T, double>);
  template <class F>
  void forEachRemoved(F&& f) const
    requires(std::is_same_v<T, double>);

  // The walks of the element-access protocol: every tentative element (a
  // double), and the removed and added values as 64-bit integers.
  template <class F>
  void forEachElement(F&& f) const
    requires(std::is_same_v<T, double>);
  template <class F>
  void forEachRemovedValue(F&& f) const
    requires(std::is_same_v<T, double>);
  template <class F>
  void forEachAddedValue(F&& f) const
    requires(std::is_same_v<T, double>);

private:
  template <class U>
  friend class CollectionData;  // aliases read their targets' fields

  CollectionData(CollectionRepresentation tag) noexcept : CollectionDataBase(kCollectionElementType<T>, tag) {}
  void releaseOwned() noexcept;

  union Payload {
    Payload() noexcept : empty{} {}
    struct {
    } empty;
    RangeFields range;
    ListDecisionFields list;
    SetDecisionFields set;
    HashCountsFields hashCounts;
    DenseRangeFields denseRange;
    VectorPairFields<T> vectorPair;
    PointerArrayFields pointerArray;
    ConstArrayFields<T> constArray;
    CompactArrayFields compactArray;
    VectorFields<T> vector;
    ChildrenArrayFields childrenArray;
    AliasFields alias;
    UndefinableVectorPairFields<T> undefinableVectorPair;
    IndexedSubsetFields indexedSubset;
  };
  Payload u_;
};

extern template class CollectionData<double>;

// The view behind an alias cell as a view of numbers; null when the cell is
// empty or the target holds other elements.
inline const CollectionData<double>* asNumberView(const CollectionDataBase* view) noexcept {
  return view != nullptr && view->elementType() == CollectionElementType::Numbers
             ? static_cast<const CollectionData<double>*>(view)
             : nullptr;
}

}  // namespace vorlan

#include "localsearch/kernel/collections/CollectionDataVisits.h"
