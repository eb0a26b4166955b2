// The checked operations over the values the host reads and fills through
// handles: collections, the argument lists of external functions, arrays,
// and the text of an interval.
//
// None of them checks the solver state: the host may call them at any time,
// from inside an external function during a solve included. Each runs its
// export's checks in the export's order and throws at the first failure
// (ApiError, except the position check's BuilderError); every check runs
// before the first write, so a refused call changes nothing and leaves the
// caller's buffer untouched.
//
// Common pieces of the checks:
//   handle     "Argument collection|arguments|array cannot be null.", then,
//              for collections and arrays, a value that its solution has
//              replaced or released since handing it out: "This collection
//              (array) is no longer valid: the solution it belongs to has
//              changed."
//   position   checkPosition (solver/checked/ApiChecks.h) against the handle's count.
//   defined    "The element at position <p> has no valid value."
//   size       "size must be an integer between 0 and <count>."
//   modifiable "The array '<address in hexadecimal>' is read-only and can't
//              be modified." unless the array is a growable array whose
//              read-only flag is clear.
// An argument is checked for definedness before its type, an array element
// after its element type; a copy checks its size before the element type.
#pragma once

#include <cstdint>

#include "model/BInterval.h"

namespace vorlan {

class BArguments;
class BArray;
class BCollection;

// --- intervals: no checks ---
// Caller-buffer rule on "(undefined)", "[)" (end below start) or
// "[start, end)".
std::int32_t apiCheckedIntervalToString(const BInterval& interval, char* buffer, std::int32_t size);

// --- collections: handle first ---
std::int32_t apiCheckedCollectionCount(const BCollection* collection);
// Then the position.
std::int64_t apiCheckedCollectionGet(const BCollection* collection, std::int32_t position);
bool apiCheckedCollectionContains(const BCollection* collection, std::int64_t value);
// Then "output" not null and the size; copies elements 0 .. size - 1.
void apiCheckedCollectionCopy(const BCollection* collection, std::int64_t* output, std::int32_t size);
// Caller-buffer rule on "{ 1, 2 }"; no other check (a negative size copies
// nothing).
std::int32_t apiCheckedCollectionToString(const BCollection* collection, char* buffer, std::int32_t size);

// --- arguments of an external function: handle, position, then defined
// and the type ---
std::int32_t apiCheckedArgumentsCount(const BArguments* arguments);
// The public type code (1 bool, 2 int, 4 double, 8 array, 16 collection,
// 32 function, 64 interval, 0 none).
std::int32_t apiCheckedArgumentsType(const BArguments* arguments, std::int32_t position);
// By the argument's type: bool and int the undefined integer, double NaN,
// interval an undefined bound, array and collection null, any other type
// always undefined.
bool apiCheckedArgumentsIsUndefined(const BArguments* arguments, std::int32_t position);
// Bool or int: "Cannot use this method. The value is not an integer or a
// boolean."
std::int64_t apiCheckedArgumentsGetInt(const BArguments* arguments, std::int32_t position);
// "Cannot use this method. The value is not a double."
double apiCheckedArgumentsGetDouble(const BArguments* arguments, std::int32_t position);
// "... not an interval."; an empty interval (end below start) comes back as
// [0, -1] whatever its bounds.
BInterval apiCheckedArgumentsGetInterval(const BArguments* arguments, std::int32_t position);
// "... not an array."; owned by the argument list.
const BArray* apiCheckedArgumentsGetArray(const BArguments* arguments, std::int32_t position);
// "... not a collection."; owned by the argument list.
const BCollection* apiCheckedArgumentsGetCollection(const BArguments* arguments, std::int32_t position);

// --- arrays: handle first ---
std::int32_t apiCheckedArrayCount(const BArray* array);
// The element type code: 2 (bool and int arrays), 4, 64, 16 or 8.
std::int32_t apiCheckedArrayType(const BArray* array);
// Then the position.
bool apiCheckedArrayIsUndefined(const BArray* array, std::int32_t position);
// Then the position, the element type ("Cannot use this method. The value is
// not a bool or int array.", "... a double array.", "... an interval
// array.", "... a collection array.", "... an array of arrays.") and
// defined. Sub-values stay owned by the array.
std::int64_t apiCheckedArrayGetInt(const BArray* array, std::int32_t position);
double apiCheckedArrayGetDouble(const BArray* array, std::int32_t position);
// The bounds as stored.
BInterval apiCheckedArrayGetInterval(const BArray* array, std::int32_t position);
const BCollection* apiCheckedArrayGetCollection(const BArray* array, std::int32_t position);
const BArray* apiCheckedArrayGetArray(const BArray* array, std::int32_t position);
// Then "output" not null, the size, the element type; copies elements
// 0 .. size - 1.
void apiCheckedArrayCopyInt(const BArray* array, std::int64_t* output, std::int32_t size);
void apiCheckedArrayCopyDouble(const BArray* array, double* output, std::int32_t size);
// Then modifiable and the element type; appends the value unchecked.
void apiCheckedArrayAddInt(BArray* array, std::int64_t value);
void apiCheckedArrayAddDouble(BArray* array, double value);
void apiCheckedArrayAddInterval(BArray* array, const BInterval& value);
// Then modifiable, the position and the element type; replaces the element.
void apiCheckedArraySetInt(BArray* array, std::int32_t position, std::int64_t value);
void apiCheckedArraySetDouble(BArray* array, std::int32_t position, double value);
void apiCheckedArraySetInterval(BArray* array, std::int32_t position, const BInterval& value);
// Then modifiable; removes every element, destroying sub-values.
void apiCheckedArrayClear(BArray* array);
// Caller-buffer rule on the array's text; no other check.
std::int32_t apiCheckedArrayToString(const BArray* array, char* buffer, std::int32_t size);

}  // namespace vorlan
