// The exported C functions over collections, argument lists, arrays and
// intervals.
//
// Each export is one line: its checked operation run under the exception
// guard (api/ErrorGuard.h). The handles are the addresses of the model's
// value objects: a VnCollection is a BCollection, a VnArguments a
// BArguments, a VnArray a BArray. Intervals cross by value.
#include "vorlan/vorlan.h"

#include "solver/checked/CheckedValues.h"
#include "api/ErrorGuard.h"
#include "model/BArguments.h"
#include "model/BArray.h"
#include "model/BCollection.h"

namespace {

using vorlan::BArguments;
using vorlan::BArray;
using vorlan::BCollection;
using vorlan::BInterval;

const BCollection* collectionOf(VnCollection* collection) { return reinterpret_cast<BCollection*>(collection); }
const BArguments* argumentsOf(VnArguments* arguments) { return reinterpret_cast<BArguments*>(arguments); }
BArray* arrayOf(VnArray* array) { return reinterpret_cast<BArray*>(array); }

// Values handed to the host stay owned by the library; the host may still
// give them back to the functions that change growable arrays, which refuse
// every array that is not modifiable.
VnCollection* collectionHandle(const BCollection* collection) {
  return reinterpret_cast<VnCollection*>(const_cast<BCollection*>(collection));
}
VnArray* arrayHandle(const BArray* array) { return reinterpret_cast<VnArray*>(const_cast<BArray*>(array)); }

BInterval intervalOf(VnInterval interval) { return BInterval{interval.start, interval.end}; }
VnInterval publicInterval(const BInterval& interval) { return VnInterval{interval.start, interval.end}; }

// The failure value of the interval readers: an empty interval.
constexpr VnInterval kNoInterval{1, 0};

}  // namespace

using vorlan::apiCheckedArgumentsCount;
using vorlan::apiCheckedArgumentsGetArray;
using vorlan::apiCheckedArgumentsGetCollection;
using vorlan::apiCheckedArgumentsGetDouble;
using vorlan::apiCheckedArgumentsGetInt;
using vorlan::apiCheckedArgumentsGetInterval;
using vorlan::apiCheckedArgumentsIsUndefined;
using vorlan::apiCheckedArgumentsType;
using vorlan::apiCheckedArrayAddDouble;
using vorlan::apiCheckedArrayAddInt;
using vorlan::apiCheckedArrayAddInterval;
using vorlan::apiCheckedArrayClear;
using vorlan::apiCheckedArrayCopyDouble;
using vorlan::apiCheckedArrayCopyInt;
using vorlan::apiCheckedArrayCount;
using vorlan::apiCheckedArrayGetArray;
using vorlan::apiCheckedArrayGetCollection;
using vorlan::apiCheckedArrayGetDouble;
using vorlan::apiCheckedArrayGetInt;
using vorlan::apiCheckedArrayGetInterval;
using vorlan::apiCheckedArrayIsUndefined;
using vorlan::apiCheckedArraySetDouble;
using vorlan::apiCheckedArraySetInt;
using vorlan::apiCheckedArraySetInterval;
using vorlan::apiCheckedArrayToString;
using vorlan::apiCheckedArrayType;
using vorlan::apiCheckedCollectionContains;
using vorlan::apiCheckedCollectionCopy;
using vorlan::apiCheckedCollectionCount;
using vorlan::apiCheckedCollectionGet;
using vorlan::apiCheckedCollectionToString;
using vorlan::apiCheckedIntervalToString;

extern "C" VN_API int vn_interval_to_string(VnInterval interval, char* buffer, int size) {
  return VN_GUARDED(-1, apiCheckedIntervalToString(intervalOf(interval), buffer, size));
}

// --- collections ---

extern "C" VN_API int vn_collection_count(VnCollection* collection) {
  return VN_GUARDED(-1, apiCheckedCollectionCount(collectionOf(collection)));
}
extern "C" VN_API int64_t vn_collection_get(VnCollection* collection, int position) {
  return VN_GUARDED(int64_t{-1}, apiCheckedCollectionGet(collectionOf(collection), position));
}
extern "C" VN_API bool vn_collection_contains(VnCollection* collection, int64_t value) {
  return VN_GUARDED(false, apiCheckedCollectionContains(collectionOf(collection), value));
}
extern "C" VN_API void vn_collection_copy(VnCollection* collection, int64_t* output, int size) {
  VN_GUARDED_VOID(apiCheckedCollectionCopy(collectionOf(collection), output, size));
}
extern "C" VN_API int vn_collection_to_string(VnCollection* collection, char* buffer, int size) {
  return VN_GUARDED(-1, apiCheckedCollectionToString(collectionOf(collection), buffer, size));
}

// --- arguments of an external function ---

extern "C" VN_API int vn_arguments_count(VnArguments* arguments) {
  return VN_GUARDED(-1, apiCheckedArgumentsCount(argumentsOf(arguments)));
}
extern "C" VN_API int vn_arguments_type(VnArguments* arguments, int position) {
  return VN_GUARDED(0, apiCheckedArgumentsType(argumentsOf(arguments), position));
}
extern "C" VN_API bool vn_arguments_is_undefined(VnArguments* arguments, int position) {
  return VN_GUARDED(false, apiCheckedArgumentsIsUndefined(argumentsOf(arguments), position));
}
extern "C" VN_API int64_t vn_arguments_get_int(VnArguments* arguments, int position) {
  return VN_GUARDED(int64_t{-1}, apiCheckedArgumentsGetInt(argumentsOf(arguments), position));
}
extern "C" VN_API double vn_arguments_get_double(VnArguments* arguments, int position) {
  return VN_GUARDED(-1.0, apiCheckedArgumentsGetDouble(argumentsOf(arguments), position));
}
extern "C" VN_API VnInterval vn_arguments_get_interval(VnArguments* arguments, int position) {
  return VN_GUARDED(kNoInterval, publicInterval(apiCheckedArgumentsGetInterval(argumentsOf(arguments), position)));
}
extern "C" VN_API VnArray* vn_arguments_get_array(VnArguments* arguments, int position) {
  return VN_GUARDED(nullptr, arrayHandle(apiCheckedArgumentsGetArray(argumentsOf(arguments), position)));
}
extern "C" VN_API VnCollection* vn_arguments_get_collection(VnArguments* arguments, int position) {
  return VN_GUARDED(nullptr, collectionHandle(apiCheckedArgumentsGetCollection(argumentsOf(arguments), position)));
}

// --- arrays ---

extern "C" VN_API int vn_array_count(VnArray* array) { return VN_GUARDED(-1, apiCheckedArrayCount(arrayOf(array))); }
extern "C" VN_API int vn_array_type(VnArray* array) { return VN_GUARDED(0, apiCheckedArrayType(arrayOf(array))); }
extern "C" VN_API bool vn_array_is_undefined(VnArray* array, int position) {
  return VN_GUARDED(false, apiCheckedArrayIsUndefined(arrayOf(array), position));
}
extern "C" VN_API int64_t vn_array_get_int(VnArray* array, int position) {
  return VN_GUARDED(int64_t{-1}, apiCheckedArrayGetInt(arrayOf(array), position));
}
extern "C" VN_API double vn_array_get_double(VnArray* array, int position) {
  return VN_GUARDED(-1.0, apiCheckedArrayGetDouble(arrayOf(array), position));
}
extern "C" VN_API VnInterval vn_array_get_interval(VnArray* array, int position) {
  return VN_GUARDED(kNoInterval, publicInterval(apiCheckedArrayGetInterval(arrayOf(array), position)));
}
extern "C" VN_API VnCollection* vn_array_get_collection(VnArray* array, int position) {
  return VN_GUARDED(nullptr, collectionHandle(apiCheckedArrayGetCollection(arrayOf(array), position)));
}
extern "C" VN_API VnArray* vn_array_get_array(VnArray* array, int position) {
  return VN_GUARDED(nullptr, arrayHandle(apiCheckedArrayGetArray(arrayOf(array), position)));
}
extern "C" VN_API void vn_array_copy_int(VnArray* array, int64_t* output, int size) {
  VN_GUARDED_VOID(apiCheckedArrayCopyInt(arrayOf(array), output, size));
}
extern "C" VN_API void vn_array_copy_double(VnArray* array, double* output, int size) {
  VN_GUARDED_VOID(apiCheckedArrayCopyDouble(arrayOf(array), output, size));
}
extern "C" VN_API void vn_array_add_int(VnArray* array, int64_t value) {
  VN_GUARDED_VOID(apiCheckedArrayAddInt(arrayOf(array), value));
}
extern "C" VN_API void vn_array_add_double(VnArray* array, double value) {
  VN_GUARDED_VOID(apiCheckedArrayAddDouble(arrayOf(array), value));
}
extern "C" VN_API void vn_array_add_interval(VnArray* array, VnInterval value) {
  VN_GUARDED_VOID(apiCheckedArrayAddInterval(arrayOf(array), intervalOf(value)));
}
extern "C" VN_API void vn_array_set_int(VnArray* array, int position, int64_t value) {
  VN_GUARDED_VOID(apiCheckedArraySetInt(arrayOf(array), position, value));
}
extern "C" VN_API void vn_array_set_double(VnArray* array, int position, double value) {
  VN_GUARDED_VOID(apiCheckedArraySetDouble(arrayOf(array), position, value));
}
extern "C" VN_API void vn_array_set_interval(VnArray* array, int position, VnInterval value) {
  VN_GUARDED_VOID(apiCheckedArraySetInterval(arrayOf(array), position, intervalOf(value)));
}
extern "C" VN_API void vn_array_clear(VnArray* array) { VN_GUARDED_VOID(apiCheckedArrayClear(arrayOf(array))); }
extern "C" VN_API int vn_array_to_string(VnArray* array, char* buffer, int size) {
  return VN_GUARDED(-1, apiCheckedArrayToString(arrayOf(array), buffer, size));
}
