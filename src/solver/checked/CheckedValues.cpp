// The checked operations over collections, argument lists, arrays and
// intervals.
//
// The typed array operations share one body per operation kind: an element
// type T picks, through ElementKind<T>, the typed view of the array, the
// message of a wrong element type and the growable class that can be
// written. Only growable arrays whose read-only flag is clear report
// isModifiable, so once that check and the element type have passed the
// growable class is known.
#include "solver/checked/CheckedValues.h"

#include <cmath>
#include <sstream>
#include <string>

#include "solver/checked/ApiChecks.h"
#include "core/Errors.h"
#include "core/NumericHelpers.h"
#include "model/BArguments.h"
#include "model/BArray.h"
#include "model/BCollection.h"
#include "model/BDynamicArray.h"
#include "model/BModel.h"

namespace vorlan {
namespace {

constexpr const char* kDetachedCollection =
    "This collection is no longer valid: the solution it belongs to has changed.";
constexpr const char* kDetachedArray = "This array is no longer valid: the solution it belongs to has changed.";

template <typename Collection>
Collection& checkedCollection(Collection* collection) {
  checkArgument(collection, "collection");
  if (collection->isDetached()) throw ApiError(kDetachedCollection);
  return *collection;
}

// Array deduces to BArray or const BArray, so the readers get a const reference and the editing
// operations a mutable one from the same checks. The null test has to come first, because
// isDetached reads the object behind the handle.
template <typename Array>
Array& checkedArray(Array* array) {
  checkArgument(array, "array");
  if (array->isDetached()) throw ApiError(kDetachedArray);
  return *array;
}

// Arguments are never detached: they live for one call of the function.
const BArguments& checkedArgument(const BArguments* arguments, std::int32_t position) {
  checkArgument(arguments, "arguments");
  checkPosition(position, arguments->count());
  return *arguments;
}

// The caller works out the flag before this call, so the position must already have passed its own
// check by then. The position is passed along just for the message.
void checkDefined(bool undefined, std::int32_t position) {
  if (undefined) throw ApiError("The element at position " + std::to_string(position) + " has no valid value.");
}

// The size is a length, not a position, so it may equal the count: with 3 elements, 0 to 3 pass
// while 4 and -1 are refused. The sign is tested before the cast, because a negative size would
// turn into a large unsigned number.
void checkCopySize(std::int32_t size, std::uint32_t count) {
  if (size < 0 || static_cast<std::uint32_t>(size) > count) {
    throw ApiError("size must be an integer between 0 and " + std::to_string(static_cast<std::int32_t>(count)) +
                   ".");
  }
}

// A stream is used because std::to_string has no form for pointers. Since the function does not
// return, callers can go on after their test as if it had passed.
[[noreturn]] void throwReadOnly(const BArray& array) {
  std::ostringstream message;
  message << "The array '" << static_cast<const void*>(&array) << "' is read-only and can't be modified.";
  throw ApiError(message.str());
}

void checkModifiable(const BArray& array) {
  if (!array.isModifiable()) throwReadOnly(array);
}

void checkArgumentType(bool accepted, const char* what) {
  if (!accepted) throw ApiError(std::string("Cannot use this method. The value is not ") + what + ".");
}

// Each value is read with the getter that matches the type the argument holds, so the type is
// looked up before any getter is called. Booleans share the integer getter and its undefined
// marker.
bool argumentIsUndefined(const BArguments& arguments, std::uint32_t i) {
  switch (arguments.type(i)) {
    case PublicType::Bool:
    case PublicType::Int: return arguments.getInt(i) == kIntUndefined;
    case PublicType::Double: return std::isnan(arguments.getDouble(i));
    case PublicType::Interval: return arguments.getInterval(i).isUndefined();
    case PublicType::Array: return arguments.getArray(i) == nullptr;
    case PublicType::Collection: return arguments.getCollection(i) == nullptr;
    case PublicType::Function:
    // With no value to read for these types, the typed getters refuse such an argument as having
    // no valid value before they compare types.
    case PublicType::None: return true;
  }
  return true;
}

// The checks of a typed argument getter, in order: the argument at
// `position` exists, has a value, and is of `type` (the int getter reads
// booleans too), else "Cannot use this method. The value is not <what>.".
// Returns the position.
std::uint32_t typedArgument(const BArguments* arguments, std::int32_t position, PublicType type, const char* what) {
  const BArguments& args = checkedArgument(arguments, position);
  const auto i = static_cast<std::uint32_t>(position);
  // Definedness follows the type the argument holds, not the one requested. Through the integer
  // getter, a double holding NaN fails here, while a double holding 2.5 passes and then fails the
  // type test below.
  checkDefined(argumentIsUndefined(args, i), position);
  const PublicType held = args.type(i);
  // The exception works in one direction and for integers alone: a boolean passes the integer
  // getter, but an integer 3 is refused by the double getter instead of being converted.
  checkArgumentType(held == type || (type == PublicType::Int && held == PublicType::Bool), what);
  return i;
}

// What an element type T selects among arrays.
template <typename T>
struct ElementKind;

// Stands in for the growable class of element types that have no add or set operation here. It has
// no members, so using addElement or setElement with collections or sub-arrays would not compile.
struct NotGrowable {};

template <>
struct ElementKind<std::int64_t> {
  static constexpr const char* kWrongType = "Cannot use this method. The value is not a bool or int array.";
  using Growable = BIntDynamicArray;
  // In each of these specializations a null view means that the array holds another element type;
  // typedElements turns that into kWrongType.
  static const BIntArray* view(const BArray& array) { return array.asIntArray(); }
};
template <>
struct ElementKind<double> {
  static constexpr const char* kWrongType = "Cannot use this method. The value is not a double array.";
  using Growable = BDoubleDynamicArray;
  static const BDoubleArray* view(const BArray& array) { return array.asDoubleArray(); }
};
template <>
struct ElementKind<BInterval> {
  static constexpr const char* kWrongType = "Cannot use this method. The value is not an interval array.";
  using Growable = BIntervalDynamicArray;
  static const BIntervalArray* view(const BArray& array) { return array.asIntervalArray(); }
};
// The element type here is the pointer itself, so getElement hands out the stored sub-value
// without copying it. The same holds for arrays of arrays below.
template <>
struct ElementKind<const BCollection*> {
  static constexpr const char* kWrongType = "Cannot use this method. The value is not a collection array.";
  using Growable = NotGrowable;
  static const BCollectionArray* view(const BArray& array) { return array.asCollectionArray(); }
};
template <>
struct ElementKind<const BArray*> {
  static constexpr const char* kWrongType = "Cannot use this method. The value is not an array of arrays.";
  using Growable = NotGrowable;
  static const BArrayArray* view(const BArray& array) { return array.asArrayArray(); }
};

template <typename T>
const ArrayClassOf<T>& typedElements(const BArray& array) {
  const ArrayClassOf<T>* typed = ElementKind<T>::view(array);
  if (typed == nullptr) throw ApiError(ElementKind<T>::kWrongType);
  return *typed;
}

// Element type checked after the modifiable test: the growable array itself.
template <typename T>
typename ElementKind<T>::Growable& growableElements(BArray& array) {
  // Called for its exception alone, the result being dropped. It makes an integer added to a
  // growable double array fail with the wrong-type message; without it the cast below would give
  // null and the array would be reported as read-only.
  typedElements<T>(array);
  auto* growable = dynamic_cast<typename ElementKind<T>::Growable*>(&array);
  if (growable == nullptr) throwReadOnly(array);  // a modifiable array is always growable
  return *growable;
}

template <typename T>
T getElement(const BArray* handle, std::int32_t position) {
  const BArray& array = checkedArray(handle);
  checkPosition(position, array.count());
  const ArrayClassOf<T>& typed = typedElements<T>(array);
  const auto i = static_cast<std::uint32_t>(position);
  // The index is used here and in the read below, so both must stay after checkPosition. An
  // undefined element raises an error instead of being returned; a host that wants to find out
  // beforehand can call apiCheckedArrayIsUndefined.
  checkDefined(array.isUndefined(i), position);
  return typed.get(i);
}

// T is deduced from the output pointer, so the caller's buffer type decides which arrays are
// accepted. A size of 0 still needs a non-null output and the right element type. Unlike
// getElement, this makes no definedness check on the elements.
template <typename T>
void copyElements(const BArray* handle, T* output, std::int32_t size) {
  const BArray& array = checkedArray(handle);
  checkArgument(output, "output");
  checkCopySize(size, array.count());
  typedElements<T>(array).copy(output, 0, static_cast<std::uint32_t>(size));
}

template <typename T>
void addElement(BArray* handle, const T& value) {
  BArray& array = checkedArray(handle);
  // Comes before the element type, so adding an integer to a read-only double array is reported as
  // read-only, not as a wrong type.
  checkModifiable(array);
  growableElements<T>(array).add(value);
}

// Replaces an element that is already there; the position is checked against the current count,
// and lengthening the array is left to addElement.
template <typename T>
void setElement(BArray* handle, std::int32_t position, const T& value) {
  BArray& array = checkedArray(handle);
  checkModifiable(array);
  checkPosition(position, array.count());
  growableElements<T>(array).set(static_cast<std::uint32_t>(position), value);
}

// Clears `array` when it is of the growable class G; false otherwise.
template <typename G>
bool clearAs(BArray& array) {
  // The result tells whether the class matched, not whether anything was removed: an empty array
  // of class G still gives true.
  auto* growable = dynamic_cast<G*>(&array);
  if (growable != nullptr) growable->clear();
  return growable != nullptr;
}

}  // namespace

std::int32_t apiCheckedIntervalToString(const BInterval& interval, char* buffer, std::int32_t size) {
  checkTextBuffer(size, "size");
  return copyTextOut(buffer, interval.toString(), size);
}

// --- collections ---

std::int32_t apiCheckedCollectionCount(const BCollection* collection) {
  return static_cast<std::int32_t>(checkedCollection(collection).count());
}

std::int64_t apiCheckedCollectionGet(const BCollection* collection, std::int32_t position) {
  const BCollection& c = checkedCollection(collection);
  checkPosition(position, c.count());
  return c.get(static_cast<std::uint32_t>(position));
}

bool apiCheckedCollectionContains(const BCollection* collection, std::int64_t value) {
  return checkedCollection(collection).contains(value);
}

void apiCheckedCollectionCopy(const BCollection* collection, std::int64_t* output, std::int32_t size) {
  const BCollection& c = checkedCollection(collection);
  // Tested before the size, so a null output is refused even when 0 elements are requested.
  checkArgument(output, "output");
  checkCopySize(size, c.count());
  c.copy(output, 0, static_cast<std::uint32_t>(size));
}

std::int32_t apiCheckedCollectionToString(const BCollection* collection, char* buffer, std::int32_t size) {
  const BCollection& c = checkedCollection(collection);
  checkTextBuffer(size, "size");
  return copyTextOut(buffer, c.toString(), size);
}

// --- arguments ---

std::int32_t apiCheckedArgumentsCount(const BArguments* arguments) {
  checkArgument(arguments, "arguments");
  return static_cast<std::int32_t>(arguments->count());
}

std::int32_t apiCheckedArgumentsType(const BArguments* arguments, std::int32_t position) {
  // No definedness check is made, so the type of an undefined argument can still be read, for
  // instance to choose the getter to call.
  return static_cast<std::int32_t>(checkedArgument(arguments, position).type(static_cast<std::uint32_t>(position)));
}

bool apiCheckedArgumentsIsUndefined(const BArguments* arguments, std::int32_t position) {
  // The cast may be evaluated before the check, which does no harm: the converted index is used
  // inside argumentIsUndefined, after checkedArgument has returned.
  return argumentIsUndefined(checkedArgument(arguments, position), static_cast<std::uint32_t>(position));
}

std::int64_t apiCheckedArgumentsGetInt(const BArguments* arguments, std::int32_t position) {
  const std::uint32_t i = typedArgument(arguments, position, PublicType::Int, "an integer or a boolean");
  // The handle can be dereferenced directly because typedArgument has already refused a null one;
  // the getters below rely on the same thing.
  return arguments->getInt(i);
}

double apiCheckedArgumentsGetDouble(const BArguments* arguments, std::int32_t position) {
  const std::uint32_t i = typedArgument(arguments, position, PublicType::Double, "a double");
  return arguments->getDouble(i);
}

BInterval apiCheckedArgumentsGetInterval(const BArguments* arguments, std::int32_t position) {
  const std::uint32_t i = typedArgument(arguments, position, PublicType::Interval, "an interval");
  const BInterval interval = arguments->getInterval(i);
  // Undefined intervals were refused above, so the comparison sees real bounds. It is strict:
  // start 7 and end 3 come back as 0 and -1, while start 4 and end 4 are returned unchanged.
  if (interval.end < interval.start) return BInterval{0, -1};  // every empty interval reads alike
  return interval;
}

const BArray* apiCheckedArgumentsGetArray(const BArguments* arguments, std::int32_t position) {
  const std::uint32_t i = typedArgument(arguments, position, PublicType::Array, "an array");
  // The result is not null, because a null array counts as undefined and typedArgument has refused
  // it. The collection getter below gives the same guarantee.
  return arguments->getArray(i);
}

const BCollection* apiCheckedArgumentsGetCollection(const BArguments* arguments, std::int32_t position) {
  const std::uint32_t i = typedArgument(arguments, position, PublicType::Collection, "a collection");
  return arguments->getCollection(i);
}

// --- arrays ---

std::int32_t apiCheckedArrayCount(const BArray* array) {
  return static_cast<std::int32_t>(checkedArray(array).count());
}

std::int32_t apiCheckedArrayType(const BArray* array) {
  return static_cast<std::int32_t>(checkedArray(array).elementType());
}

bool apiCheckedArrayIsUndefined(const BArray* array, std::int32_t position) {
  const BArray& a = checkedArray(array);
  checkPosition(position, a.count());
  return a.isUndefined(static_cast<std::uint32_t>(position));
}

std::int64_t apiCheckedArrayGetInt(const BArray* array, std::int32_t position) {
  // T must be named here, as it appears in the return type and not in the parameters. The copy,
  // add and set operations deduce it from the output or the value.
  return getElement<std::int64_t>(array, position);
}

double apiCheckedArrayGetDouble(const BArray* array, std::int32_t position) {
  return getElement<double>(array, position);
}

BInterval apiCheckedArrayGetInterval(const BArray* array, std::int32_t position) {
  return getElement<BInterval>(array, position);
}

const BCollection* apiCheckedArrayGetCollection(const BArray* array, std::int32_t position) {
  return getElement<const BCollection*>(array, position);
}

const BArray* apiCheckedArrayGetArray(const BArray* array, std::int32_t position) {
  return getElement<const BArray*>(array, position);
}

void apiCheckedArrayCopyInt(const BArray* array, std::int64_t* output, std::int32_t size) {
  copyElements(array, output, size);
}

void apiCheckedArrayCopyDouble(const BArray* array, double* output, std::int32_t size) {
  copyElements(array, output, size);
}

void apiCheckedArrayAddInt(BArray* array, std::int64_t value) { addElement(array, value); }

void apiCheckedArrayAddDouble(BArray* array, double value) { addElement(array, value); }

void apiCheckedArrayAddInterval(BArray* array, const BInterval& value) { addElement(array, value); }

void apiCheckedArraySetInt(BArray* array, std::int32_t position, std::int64_t value) {
  setElement(array, position, value);
}

void apiCheckedArraySetDouble(BArray* array, std::int32_t position, double value) {
  setElement(array, position, value);
}

void apiCheckedArraySetInterval(BArray* array, std::int32_t position, const BInterval& value) {
  setElement(array, position, value);
}

void apiCheckedArrayClear(BArray* array) {
  BArray& a = checkedArray(array);
  checkModifiable(a);
  // The chain stops at the first class that matches. Arrays of collections and arrays of arrays
  // are included, so they can be emptied even though no operation here adds to them.
  const bool cleared = clearAs<BIntDynamicArray>(a) || clearAs<BDoubleDynamicArray>(a) ||
                       clearAs<BIntervalDynamicArray>(a) || clearAs<BCollectionDynamicArray>(a) ||
                       clearAs<BArrayDynamicArray>(a);
  if (!cleared) throwReadOnly(a);  // a modifiable array is always growable
}

std::int32_t apiCheckedArrayToString(const BArray* array, char* buffer, std::int32_t size) {
  const BArray& a = checkedArray(array);
  checkTextBuffer(size, "size");
  return copyTextOut(buffer, a.toString(), size);
}

}  // namespace vorlan
