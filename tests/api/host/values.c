/* The collection, argument, array and interval functions as a C host calls
 * them. The handles come from the library itself: an external function
 * called during a solve receives its arguments (collections, intervals,
 * arrays of every element type, undefined values) and checks them in place,
 * while array external functions fill and check the growable result arrays
 * they are given. Every table walks one function: its main path and each of
 * its refusals with the exact message. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "HostSuite.h"

/* Takes a true array, not a pointer, because sizeof has to see the whole table. The cast keeps
   comparisons with the signed loop index free of signed and unsigned mixing. */
#define COUNT(table) ((int)(sizeof(table) / sizeof((table)[0])))

/* Messages shared by several tables. */
#define UNDEFINED_AT_1 "The element at position 1 has no valid value."
/* The 15 and 16 are NB_ARGS - 1 and NB_ARGS written out, so a new ARG_ enumerator means editing
   this text and the next one. */
#define OUT_OF_ARGUMENTS "Index out of bounds. Indices go from 0 to 15 but 16 provided."
#define NEGATIVE_ARGUMENT "Index out of bounds. Indices go from 0 to 15 but -1 provided."
#define NOT_INT "Cannot use this method. The value is not an integer or a boolean."
#define NOT_DOUBLE "Cannot use this method. The value is not a double."
#define NOT_ARRAY "Cannot use this method. The value is not an array."
#define NOT_COLLECTION "Cannot use this method. The value is not a collection."
/* The 3 is the element count of the collection { 6, 4, 1 }. The accepted range includes both ends,
   so copying 0 or 3 elements works and 4 is refused. */
#define SIZE_OF_3 "size must be an integer between 0 and 3."
/* These five texts name the element type the called function needs, not the one the array has:
   vn_array_add_double on an int array is refused with NOT_DOUBLE_ARRAY. */
#define NOT_INT_ARRAY "Cannot use this method. The value is not a bool or int array."
#define NOT_DOUBLE_ARRAY "Cannot use this method. The value is not a double array."
#define NOT_INTERVAL_ARRAY "Cannot use this method. The value is not an interval array."
#define NOT_COLLECTION_ARRAY "Cannot use this method. The value is not a collection array."
#define NOT_ARRAY_ARRAY "Cannot use this method. The value is not an array of arrays."

/* ---- intervals ---- */

static void testIntervalText(void) {
  /* Two special texts are pinned here. An end below the start prints "[)" with no bounds, and
     INT64_MIN in either bound prints "(undefined)" whatever the other bound holds. */
  static const struct {
    const char* label;
    int64_t start, end;
    const char* text;
  } rows[] = {
      {"bounded", 5, 9, "[5, 9)"},
      {"empty", 9, 5, "[)"},
      {"a single point", 4, 5, "[4, 5)"},
      {"negative bounds", -3, -1, "[-3, -1)"},
      {"undefined start", INT64_MIN, 9, "(undefined)"},
      {"undefined end", 5, INT64_MIN, "(undefined)"},
  };
  int r;
  for (r = 0; r < COUNT(rows); ++r) {
    VnInterval interval;
    char buffer[32];
    int length = (int)strlen(rows[r].text);
    hostCase = rows[r].label;
    interval.start = rows[r].start;
    interval.end = rows[r].end;
    /* A null buffer with size 0 asks for the length alone. The returned length does not count a
       terminator, so it equals strlen of the expected text. */
    HOST_CHECK_INT(vn_interval_to_string(interval, NULL, 0), length);
    /* The '#' fill leaves no NUL of its own in the buffer, so the text comparison below ends at
       the right place thanks to the NUL that the function writes after the text. */
    memset(buffer, '#', sizeof buffer);
    HOST_CHECK_INT(vn_interval_to_string(interval, buffer, (int)sizeof buffer), length);
    HOST_CHECK_TEXT(buffer, rows[r].text);
    HOST_EXPECT_NO_ERROR();
  }
}

/* The caller-buffer rule on one text function: `text` is the full text. */
typedef int (*TextFunction)(void* handle, char* buffer, int size);

/* Runs one text function through each buffer size that matters. The return value is the full text
   length whatever the size, min(size, length) bytes are copied, the rest up to size is filled with
   NUL, and nothing is written beyond size. The buffer has 64 bytes and one row asks for length +
   5, with a guard byte after it, so `text` may have at most 58 characters. */
static void checkTextRule(TextFunction function, void* handle, const char* text) {
  static const struct {
    const char* label;
    bool nullBuffer;
    /* Relative sizes let one table serve texts of different lengths. A text needs at least 3
       characters for the "prefix" row to copy something. */
    bool absolute; /* the size is `size`, else the text length plus `size` */
    int size;
  } rows[] = {
      {"null buffer", true, false, 0},
      {"size 0", false, true, 0},
      {"prefix", false, false, -2},
      {"exact size: no terminator", false, false, 0},
      {"room to spare", false, false, 5},
  };
  const int length = (int)strlen(text);
  /* The caller's label is kept because hostCase is about to point at `label`. Building the next
     label from hostCase would make snprintf read and write the same memory. */
  const char* const outerCase = hostCase;
  char label[128];
  int r;
  for (r = 0; r < COUNT(rows); ++r) {
    char buffer[64];
    /* For "{ 6, 4, 1 }", 11 characters long, the prefix row asks for 9 bytes, the exact row for 11
       and the roomy row for 16. The null buffer row also passes 11, so a positive size with a null
       buffer still has to return the length. */
    const int size = rows[r].absolute ? rows[r].size : length + rows[r].size;
    /* The number of text bytes expected in the buffer: with a length of 11, size 9 gives 9, size
       16 gives 11, and a null buffer or size 0 gives 0. */
    const int copied = rows[r].nullBuffer || size <= 0 ? 0 : (size < length ? size : length);
    int i;
    snprintf(label, sizeof label, "%s, %s", outerCase, rows[r].label);
    hostCase = label;
    memset(buffer, '#', sizeof buffer);
    HOST_CHECK_INT(function(handle, rows[r].nullBuffer ? NULL : buffer, size), length);
    HOST_EXPECT_NO_ERROR();
    /* memcmp over the copied bytes, not a string comparison, because the prefix and exact-size
       rows leave no terminator in the buffer. */
    HOST_CHECK(memcmp(buffer, text, (size_t)copied) == 0);
    if (!rows[r].nullBuffer) {
      /* With length 11 and size 16 this covers indices 11 to 15. In the prefix and exact rows
         copied equals size, so the loop does not run. */
      for (i = copied; i < size; ++i) HOST_CHECK_INT(buffer[i], 0); /* NUL padding */
    }
    /* The guard is the first byte after the area the call may touch: index 16 for size 16, index 9
       for the prefix of 9. In the null buffer row the local buffer was not passed at all, so it
       still holds '#'. */
    HOST_CHECK_INT(buffer[size > copied ? size : copied], '#'); /* nothing past size */
  }
  /* A negative size stands apart from the table because it is the one case with a different
     result: -1 and an error in place of the text length. */
  snprintf(label, sizeof label, "%s, negative size", outerCase);
  hostCase = label;
  {
    char buffer[8];
    memset(buffer, '#', sizeof buffer);
    HOST_CHECK_INT(function(handle, buffer, -4), -1);
    HOST_EXPECT_ERROR(VN_ERROR_API, "size must be positive.");
    HOST_CHECK(buffer[0] == '#'); /* untouched */
  }
  /* Needed before returning: hostCase points into the local `label`, which stops existing when
     this function ends. */
  hostCase = outerCase;
}

/* Adapters that give the three text functions the single signature checkTextRule expects. The
   interval one dereferences its handle because vn_interval_to_string takes the interval by value. */
static int intervalText(void* handle, char* buffer, int size) {
  return vn_interval_to_string(*(VnInterval*)handle, buffer, size);
}
static int collectionText(void* handle, char* buffer, int size) {
  return vn_collection_to_string((VnCollection*)handle, buffer, size);
}
static int arrayText(void* handle, char* buffer, int size) {
  return vn_array_to_string((VnArray*)handle, buffer, size);
}

/* ---- null handles: every function returns its failure value ---- */

static double failedInterval(VnInterval interval) { return interval.start == 1 && interval.end == 0; }

/* One line per function: its name, the handle name printed in the error, the result expected on a
   null handle, and the call itself. The results are brought to a common numeric form. A void
   function goes through a comma expression ending in 0, a returned pointer is compared with NULL,
   and an interval goes through failedInterval, which gives 1 for the failure value with start 1
   and end 0. The list is expanded twice, so a new line here adds both the wrapper function and its
   table row. */
#define NULL_CASES(X) \
  X(vn_collection_count, "collection", -1, vn_collection_count(NULL)) \
  X(vn_collection_get, "collection", -1, vn_collection_get(NULL, 0)) \
  X(vn_collection_contains, "collection", 0, vn_collection_contains(NULL, 1)) \
  X(vn_collection_copy, "collection", 0, (vn_collection_copy(NULL, NULL, 0), 0)) \
  X(vn_collection_to_string, "collection", -1, vn_collection_to_string(NULL, NULL, 0)) \
  X(vn_arguments_count, "arguments", -1, vn_arguments_count(NULL)) \
  X(vn_arguments_type, "arguments", 0, vn_arguments_type(NULL, 0)) \
  X(vn_arguments_is_undefined, "arguments", 0, vn_arguments_is_undefined(NULL, 0)) \
  X(vn_arguments_get_int, "arguments", -1, vn_arguments_get_int(NULL, 0)) \
  X(vn_arguments_get_double, "arguments", -1, vn_arguments_get_double(NULL, 0)) \
  X(vn_arguments_get_interval, "arguments", 1, failedInterval(vn_arguments_get_interval(NULL, 0))) \
  X(vn_arguments_get_array, "arguments", 0, vn_arguments_get_array(NULL, 0) != NULL) \
  X(vn_arguments_get_collection, "arguments", 0, vn_arguments_get_collection(NULL, 0) != NULL) \
  X(vn_array_count, "array", -1, vn_array_count(NULL)) \
  X(vn_array_type, "array", 0, vn_array_type(NULL)) \
  X(vn_array_is_undefined, "array", 0, vn_array_is_undefined(NULL, 0)) \
  X(vn_array_get_int, "array", -1, vn_array_get_int(NULL, 0)) \
  X(vn_array_get_double, "array", -1, vn_array_get_double(NULL, 0)) \
  X(vn_array_get_interval, "array", 1, failedInterval(vn_array_get_interval(NULL, 0))) \
  X(vn_array_get_collection, "array", 0, vn_array_get_collection(NULL, 0) != NULL) \
  X(vn_array_get_array, "array", 0, vn_array_get_array(NULL, 0) != NULL) \
  X(vn_array_copy_int, "array", 0, (vn_array_copy_int(NULL, NULL, 0), 0)) \
  X(vn_array_copy_double, "array", 0, (vn_array_copy_double(NULL, NULL, 0), 0)) \
  X(vn_array_add_int, "array", 0, (vn_array_add_int(NULL, 1), 0)) \
  X(vn_array_add_double, "array", 0, (vn_array_add_double(NULL, 1.0), 0)) \
  X(vn_array_add_interval, "array", 0, (vn_array_add_interval(NULL, someInterval), 0)) \
  X(vn_array_set_int, "array", 0, (vn_array_set_int(NULL, 0, 1), 0)) \
  X(vn_array_set_double, "array", 0, (vn_array_set_double(NULL, 0, 1.0), 0)) \
  X(vn_array_set_interval, "array", 0, (vn_array_set_interval(NULL, 0, someInterval), 0)) \
  X(vn_array_clear, "array", 0, (vn_array_clear(NULL), 0)) \
  X(vn_array_to_string, "array", -1, vn_array_to_string(NULL, NULL, 0))

/* Has to be defined before NULL_CASES is expanded below, since three of its calls name it. It is
   passed along with a null array, so its bounds do not affect the expected outcome. */
static const VnInterval someInterval = {1, 4};

/* Wraps each call in a function without parameters, such as null_vn_array_count, so that calls of
   different signatures fit one function pointer type in the table. The expected results are small
   integers, which a double holds exactly. */
#define DEFINE_NULL_CALL(function, handle, failure, call) \
  static double null_##function(void) { return (double)(call); }
/* First expansion of the list: it defines the wrappers, which must exist before the table in
   testNullHandles takes their addresses. */
NULL_CASES(DEFINE_NULL_CALL)

static void testNullHandles(void) {
/* Turns the same list into table rows. The stringized name serves as the case label and as the
   function name expected in the error, and ## rebuilds the name of the wrapper defined above. */
#define NULL_ROW(function, handle, failure, call) {#function, handle, failure, null_##function},
  static const struct {
    const char* function;
    const char* handle;
    double failure;
    double (*call)(void);
  } rows[] = {NULL_CASES(NULL_ROW)};
#undef NULL_ROW
  int r;
  for (r = 0; r < COUNT(rows); ++r) {
    char message[64];
    hostCase = rows[r].function;
    /* For the handle "array" this gives "Argument array cannot be null." The wording is the same
       for all the functions, and just the handle name varies. */
    snprintf(message, sizeof message, "Argument %s cannot be null.", rows[r].handle);
    /* Evaluating the row's wrapper here is what raises the error that the next line expects. */
    HOST_CHECK_DOUBLE(rows[r].call(), rows[r].failure);
    HOST_EXPECT_ERROR_IN(VN_ERROR_API, message, rows[r].function);
  }
}

/* ---- arguments: the external function `inspect` receives these ---- */

enum {
  /* The enumerators are zero-based argument positions, the ones the library prints in its
     messages. Inserting or moving one shifts the literal texts "position 7" (ARG_NAN) and
     "position 8" (ARG_UNDEFINED_INT) in the tables below, as well as the bounds in the
     out-of-range messages. */
  ARG_EMPTY_LIST,       /* a list decision: empty */
  ARG_COLLECTION,       /* distinct({6, 4, 6, 1}): { 6, 4, 1 } */
  ARG_INTERVAL,         /* range(2, 5): [2, 5) */
  ARG_EMPTY_INTERVAL,   /* range(9, 7) */
  ARG_INT_ARRAY,        /* { 4, 5, 6 } */
  ARG_DOUBLE_ARRAY,     /* { 1.5, -2 } */
  ARG_DOUBLE,           /* 2.5 */
  ARG_NAN,              /* sqrt(-1) */
  /* Taking floor of the NaN gives an undefined value whose type is int, which is how the tests get
     an undefined element that is not a double. */
  ARG_UNDEFINED_INT,    /* floor(sqrt(-1)) */
  ARG_BOOL,             /* 1 */
  ARG_INT,              /* 42 */
  ARG_COLLECTION_ARRAY, /* array(list, another list): { {  }, {  } } */
  /* The second range is the empty one, so the array holds an empty interval next to a normal one. */
  ARG_INTERVAL_ARRAY,   /* array(range(2, 5), range(9, 7)) */
  ARG_ARRAY_ARRAY,      /* array({ 4, 5, 6 }, { 7, 8 }) */
  ARG_NAN_ARRAY,        /* array(2.5, sqrt(-1)) */
  ARG_HOLED_INT_ARRAY,  /* array(42, floor(sqrt(-1))) */
  NB_ARGS
};

/* Each row is checked with two functions, the type and the undefined test. Being undefined does
   not hide the type: sqrt(-1) still reports double and its floor still reports int. A refused
   position gives type 0 and "not undefined", so the error is what tells a refusal from a normal
   answer. */
static void checkArgumentTypes(VnArguments* args) {
  static const struct {
    const char* label;
    int position;
    int type;
    bool undefined;
    const char* message; /* null: no error */
  } rows[] = {
      {"list", ARG_EMPTY_LIST, VN_TYPE_COLLECTION, false, NULL},
      {"interval", ARG_INTERVAL, VN_TYPE_INTERVAL, false, NULL},
      {"empty interval", ARG_EMPTY_INTERVAL, VN_TYPE_INTERVAL, false, NULL},
      {"int array", ARG_INT_ARRAY, VN_TYPE_ARRAY, false, NULL},
      {"double", ARG_DOUBLE, VN_TYPE_DOUBLE, false, NULL},
      {"NaN", ARG_NAN, VN_TYPE_DOUBLE, true, NULL},
      {"undefined int", ARG_UNDEFINED_INT, VN_TYPE_INT, true, NULL},
      {"bool", ARG_BOOL, VN_TYPE_BOOL, false, NULL},
      {"int", ARG_INT, VN_TYPE_INT, false, NULL},
      {"array of arrays", ARG_ARRAY_ARRAY, VN_TYPE_ARRAY, false, NULL},
      {"past the end", NB_ARGS, 0, false, OUT_OF_ARGUMENTS},
      {"negative", -1, 0, false, NEGATIVE_ARGUMENT},
  };
  int r;
  /* The count leaves out the called function: solveModel passes NB_ARGS + 1 operands, the first
     being the external function, and 16 arguments arrive here. */
  HOST_CHECK_INT(vn_arguments_count(args), NB_ARGS);
  for (r = 0; r < COUNT(rows); ++r) {
    hostCase = rows[r].label;
    HOST_CHECK_INT(vn_arguments_type(args, rows[r].position), rows[r].type);
    HOST_EXPECT_OUTCOME(VN_ERROR_MODEL, rows[r].message, "vn_arguments_type");
    HOST_CHECK_INT(vn_arguments_is_undefined(args, rows[r].position), rows[r].undefined);
    HOST_EXPECT_OUTCOME(VN_ERROR_MODEL, rows[r].message, "vn_arguments_is_undefined");
  }
}

/* Covers both scalar getters in the order of their tests: position, then undefined value, then
   type. A bad position is a VN_ERROR_MODEL, while an undefined value or a wrong type is a
   VN_ERROR_API. There is no conversion between int and double in either direction, but a boolean
   can be read as an int. */
static void checkArgumentScalars(VnArguments* args) {
  static const struct {
    const char* label;
    bool asDouble; /* vn_arguments_get_double, else vn_arguments_get_int */
    int position;
    /* One double column serves both getters. The int rows are cast back, which is exact for values
       as small as 42. */
    double value;
    /* 0 goes with a null message and stands for a call that succeeds. */
    int code;
    const char* message;
  } rows[] = {
      {"int", false, ARG_INT, 42, 0, NULL},
      {"bool", false, ARG_BOOL, 1, 0, NULL},
      {"undefined int", false, ARG_UNDEFINED_INT, -1, VN_ERROR_API,
       "The element at position 8 has no valid value."},
      /* the undefined test comes before the type test */
      {"NaN as int", false, ARG_NAN, -1, VN_ERROR_API, "The element at position 7 has no valid value."},
      {"double as int", false, ARG_DOUBLE, -1, VN_ERROR_API, NOT_INT},
      {"array as int", false, ARG_INT_ARRAY, -1, VN_ERROR_API, NOT_INT},
      {"int past the end", false, NB_ARGS, -1, VN_ERROR_MODEL, OUT_OF_ARGUMENTS},
      {"int at -1", false, -1, -1, VN_ERROR_MODEL, NEGATIVE_ARGUMENT},
      {"double", true, ARG_DOUBLE, 2.5, 0, NULL},
      {"NaN", true, ARG_NAN, -1, VN_ERROR_API, "The element at position 7 has no valid value."},
      {"int as double", true, ARG_INT, -1, VN_ERROR_API, NOT_DOUBLE},
      {"interval as double", true, ARG_INTERVAL, -1, VN_ERROR_API, NOT_DOUBLE},
      {"double past the end", true, NB_ARGS, -1, VN_ERROR_MODEL, OUT_OF_ARGUMENTS},
  };
  int r;
  for (r = 0; r < COUNT(rows); ++r) {
    hostCase = rows[r].label;
    if (rows[r].asDouble) {
      HOST_CHECK_DOUBLE(vn_arguments_get_double(args, rows[r].position), rows[r].value);
      HOST_EXPECT_OUTCOME(rows[r].code, rows[r].message, "vn_arguments_get_double");
    } else {
      /* The failure value -1 is also a possible integer, so the outcome check that follows is what
         separates a refusal from a real -1. */
      HOST_CHECK_INT(vn_arguments_get_int(args, rows[r].position), (int64_t)rows[r].value);
      HOST_EXPECT_OUTCOME(rows[r].code, rows[r].message, "vn_arguments_get_int");
    }
  }
}

/* An empty range given directly as an argument is read back in one fixed form, start 0 and end -1,
   and not as the 9 and 7 it was built from. The failure value, start 1 and end 0, also has its end
   below its start, so the error state and not the shape of the interval tells the two apart. */
static void checkArgumentIntervals(VnArguments* args) {
  static const struct {
    const char* label;
    int position;
    int64_t start, end;
    int code;
    const char* message;
  } rows[] = {
      {"interval", ARG_INTERVAL, 2, 5, 0, NULL},
      {"empty interval reads [0, -1]", ARG_EMPTY_INTERVAL, 0, -1, 0, NULL},
      {"int", ARG_INT, 1, 0, VN_ERROR_API, "Cannot use this method. The value is not an interval."},
      {"undefined int", ARG_UNDEFINED_INT, 1, 0, VN_ERROR_API, "The element at position 8 has no valid value."},
      {"negative", -1, 1, 0, VN_ERROR_MODEL, NEGATIVE_ARGUMENT},
  };
  int r;
  for (r = 0; r < COUNT(rows); ++r) {
    VnInterval interval = vn_arguments_get_interval(args, rows[r].position);
    hostCase = rows[r].label;
    HOST_CHECK_INT(interval.start, rows[r].start);
    HOST_CHECK_INT(interval.end, rows[r].end);
    HOST_EXPECT_OUTCOME(rows[r].code, rows[r].message, "vn_arguments_get_interval");
  }
}

/* Checks the getters that return handles. A refused call returns null, and a successful one
   returns a handle whose element count identifies the right argument. */
static void checkArgumentHandles(VnArguments* args) {
  static const struct {
    const char* label;
    bool asCollection; /* vn_arguments_get_collection, else vn_arguments_get_array */
    int position;
    int count; /* of the handle returned; -1: null expected */
    int code;
    const char* message;
  } rows[] = {
      {"int array", false, ARG_INT_ARRAY, 3, 0, NULL},
      {"array of arrays", false, ARG_ARRAY_ARRAY, 2, 0, NULL},
      {"collection as array", false, ARG_COLLECTION, -1, VN_ERROR_API, NOT_ARRAY},
      {"NaN as array", false, ARG_NAN, -1, VN_ERROR_API, "The element at position 7 has no valid value."},
      {"array past the end", false, NB_ARGS, -1, VN_ERROR_MODEL, OUT_OF_ARGUMENTS},
      {"collection", true, ARG_COLLECTION, 3, 0, NULL},
      {"empty list", true, ARG_EMPTY_LIST, 0, 0, NULL},
      {"array as collection", true, ARG_INT_ARRAY, -1, VN_ERROR_API, NOT_COLLECTION},
      {"collection at -1", true, -1, -1, VN_ERROR_MODEL, NEGATIVE_ARGUMENT},
  };
  int r;
  for (r = 0; r < COUNT(rows); ++r) {
    hostCase = rows[r].label;
    if (rows[r].asCollection) {
      VnCollection* collection = vn_arguments_get_collection(args, rows[r].position);
      HOST_EXPECT_OUTCOME(rows[r].code, rows[r].message, "vn_arguments_get_collection");
      /* Compares the two conditions for equality, so the check fails both for an unexpected null
         and for a handle returned where a refusal was due. */
      HOST_CHECK((collection == NULL) == (rows[r].count < 0));
      /* Skipped for null, because vn_collection_count(NULL) would raise an error of its own and
         blur the one being tested. */
      if (collection != NULL) HOST_CHECK_INT(vn_collection_count(collection), rows[r].count);
    } else {
      VnArray* array = vn_arguments_get_array(args, rows[r].position);
      HOST_EXPECT_OUTCOME(rows[r].code, rows[r].message, "vn_arguments_get_array");
      HOST_CHECK((array == NULL) == (rows[r].count < 0));
      if (array != NULL) HOST_CHECK_INT(vn_array_count(array), rows[r].count);
    }
  }
}

/* ---- collections ---- */

static void checkCollections(VnCollection* empty, VnCollection* collection) {
  /* Valid positions go from 0 to count - 1, that is 0 to 2 for { 6, 4, 1 }. The empty collection
     refuses even position 0, and its row pins the exact text printed in that case. */
  static const struct {
    const char* label;
    bool empty;
    int position;
    int64_t value;
    const char* message; /* a position refusal */
  } gets[] = {
      {"first", false, 0, 6, NULL},
      {"last", false, 2, 1, NULL},
      {"past the end", false, 3, -1, "Index out of bounds. Indices go from 0 to 2 but 3 provided."},
      {"negative", false, -1, -1, "Index out of bounds. Indices go from 0 to 2 but -1 provided."},
      {"empty", true, 0, -1, "Index out of bounds. Indices go from 0 to 4294967295 but 0 provided."},
  };
  /* The lookup is by value, not by position: 4 is found because it is an element. A negative
     value, or a search in an empty collection, is a plain "no" and not an error. */
  static const struct {
    const char* label;
    bool empty;
    int64_t value;
    bool contained;
  } members[] = {
      {"element", false, 4, true},
      {"other", false, 5, false},
      {"negative", false, -6, false},
      {"empty", true, 0, false},
  };
  int r;
  HOST_CHECK_INT(vn_collection_count(empty), 0);
  HOST_CHECK_INT(vn_collection_count(collection), 3);
  for (r = 0; r < COUNT(gets); ++r) {
    hostCase = gets[r].label;
    HOST_CHECK_INT(vn_collection_get(gets[r].empty ? empty : collection, gets[r].position), gets[r].value);
    /* A position refusal is a VN_ERROR_MODEL in each of these rows, so the table needs no code
       column. The size and null refusals of vn_collection_copy are VN_ERROR_API instead. */
    HOST_EXPECT_OUTCOME(VN_ERROR_MODEL, gets[r].message, "vn_collection_get");
  }
  for (r = 0; r < COUNT(members); ++r) {
    hostCase = members[r].label;
    HOST_CHECK_INT(vn_collection_contains(members[r].empty ? empty : collection, members[r].value),
                   members[r].contained);
  }
  /* One check after the loop is enough here, since no row of the table expects an error. */
  HOST_EXPECT_NO_ERROR();
  /* Set before the call because checkTextRule puts this label in front of its own case names. */
  hostCase = "collection text";
  checkTextRule(collectionText, collection, "{ 6, 4, 1 }");
  hostCase = "empty collection text";
  /* The text of an empty collection is "{  }", with two spaces between the braces, hence 4
     characters. */
  HOST_CHECK_INT(vn_collection_to_string(empty, NULL, 0), 4);
}

/* The copy takes the first `size` elements, with size between 0 and the count inclusive. A refused
   call writes nothing at all, not even the elements that would have fitted. A null output is
   refused even when the size is 0. */
static void checkCollectionCopy(VnCollection* empty, VnCollection* collection) {
  static const struct {
    const char* label;
    bool empty;
    bool nullOutput;
    int size;
    int64_t expected[4]; /* the buffer afterwards; 99 where untouched */
    const char* message;
  } rows[] = {
      {"everything", false, false, 3, {6, 4, 1, 99}, NULL},
      {"a prefix", false, false, 2, {6, 4, 99, 99}, NULL},
      {"nothing", false, false, 0, {99, 99, 99, 99}, NULL},
      {"empty collection", true, false, 0, {99, 99, 99, 99}, NULL},
      {"one too many", false, false, 4, {99, 99, 99, 99}, SIZE_OF_3},
      {"negative size", false, false, -1, {99, 99, 99, 99}, SIZE_OF_3},
      {"empty collection, size 1", true, false, 1, {99, 99, 99, 99}, "size must be an integer between 0 and 0."},
      {"null output", false, true, 0, {99, 99, 99, 99}, "Argument output cannot be null."},
  };
  int r;
  for (r = 0; r < COUNT(rows); ++r) {
    /* Refilled for each row with 99, a value found in neither collection. The buffer has one slot
       more than the collection has elements, so a write at index 3 would show after a copy of all
       3, and the size of 4 that must be refused still fits the buffer. */
    int64_t buffer[4] = {99, 99, 99, 99};
    int i;
    hostCase = rows[r].label;
    vn_collection_copy(rows[r].empty ? empty : collection, rows[r].nullOutput ? NULL : buffer, rows[r].size);
    HOST_EXPECT_OUTCOME(VN_ERROR_API, rows[r].message, "vn_collection_copy");
    for (i = 0; i < 4; ++i) HOST_CHECK_INT(buffer[i], rows[r].expected[i]);
  }
}

/* ---- arrays received as arguments: read-only ---- */

typedef struct Arrays {
  /* Handles that inspect reads from its arguments: one array for each element type, then two
     arrays whose second element is undefined. The struct just groups them for the check functions,
     and nothing here frees them. */
  VnArray* ints;
  VnArray* doubles;
  VnArray* collections;
  VnArray* intervals;
  VnArray* arrays;
  VnArray* nans;
  VnArray* holed;
} Arrays;

/* The static tables cannot hold the handles, which exist only while the library is calling
   inspect, so rows name an array by one of these codes and arrayAt looks it up. */
enum { INTS, DOUBLES, COLLECTIONS, INTERVALS, ARRAYS, NANS, HOLED };

/* Maps a code to its handle. A new kind of array needs an enumerator, a field in Arrays, an
   assignment here and a larger `all`. `which` is not range-checked, so it must be one of the codes
   above. */
static VnArray* arrayAt(const Arrays* a, int which) {
  VnArray* all[7];
  all[INTS] = a->ints;
  all[DOUBLES] = a->doubles;
  all[COLLECTIONS] = a->collections;
  all[INTERVALS] = a->intervals;
  all[ARRAYS] = a->arrays;
  all[NANS] = a->nans;
  all[HOLED] = a->holed;
  return all[which];
}

/* Checks count, element type, undefined elements and text of each array. In the text an undefined
   double prints as "nan", an undefined int prints as its raw INT64_MIN value, and an empty
   interval prints as "[)". */
static void checkArrayShapes(const Arrays* a) {
  static const struct {
    const char* label;
    int which;
    int count;
    int type;
    /* Positions 0 and 1 are read in each row without a bounds check, so an array added to this
       table needs at least two elements. */
    bool undefined[2];
    const char* text;
  } rows[] = {
      {"ints", INTS, 3, VN_TYPE_INT, {false, false}, "{ 4, 5, 6 }"},
      {"doubles", DOUBLES, 2, VN_TYPE_DOUBLE, {false, false}, "{ 1.5, -2 }"},
      {"collections", COLLECTIONS, 2, VN_TYPE_COLLECTION, {false, false}, "{ {  }, {  } }"},
      {"intervals", INTERVALS, 2, VN_TYPE_INTERVAL, {false, false}, "{ [2, 5), [) }"},
      {"arrays", ARRAYS, 2, VN_TYPE_ARRAY, {false, false}, "{ { 4, 5, 6 }, { 7, 8 } }"},
      {"NaN element", NANS, 2, VN_TYPE_DOUBLE, {false, true}, "{ 2.5, nan }"},
      {"undefined element", HOLED, 2, VN_TYPE_INT, {false, true}, "{ 42, -9223372036854775808 }"},
  };
  int r;
  for (r = 0; r < COUNT(rows); ++r) {
    VnArray* array = arrayAt(a, rows[r].which);
    char message[96];
    hostCase = rows[r].label;
    HOST_CHECK_INT(vn_array_count(array), rows[r].count);
    HOST_CHECK_INT(vn_array_type(array), rows[r].type);
    HOST_CHECK_INT(vn_array_is_undefined(array, 0), rows[r].undefined[0]);
    HOST_CHECK_INT(vn_array_is_undefined(array, 1), rows[r].undefined[1]);
    HOST_EXPECT_NO_ERROR();
    /* The count itself is the first invalid position. The answer is then false, which a defined
       element also gives, so the error checked below is what marks the refusal. */
    HOST_CHECK_INT(vn_array_is_undefined(array, rows[r].count), false);
    /* Built from the row's count: the int array of 3 elements gives "Indices go from 0 to 2 but 3
       provided." */
    snprintf(message, sizeof message, "Index out of bounds. Indices go from 0 to %d but %d provided.",
             rows[r].count - 1, rows[r].count);
    HOST_EXPECT_ERROR_IN(VN_ERROR_MODEL, message, "vn_array_is_undefined");
    checkTextRule(arrayText, array, rows[r].text);
  }
}

/* The array getters test the element type before looking for an undefined value, the reverse of
   vn_arguments_get_int: reading NaN as an int complains about the type here but about the missing
   value there. The type belongs to the whole array, so position 0 of a double array is refused as
   an int as well. */
static void checkArrayNumbers(const Arrays* a) {
  static const struct {
    const char* label;
    bool asDouble; /* vn_array_get_double, else vn_array_get_int */
    int which;
    int position;
    double value;
    int code;
    const char* message;
  } rows[] = {
      {"int", false, INTS, 2, 6, 0, NULL},
      {"int past the end", false, INTS, 3, -1, VN_ERROR_MODEL,
       "Index out of bounds. Indices go from 0 to 2 but 3 provided."},
      {"undefined int", false, HOLED, 1, -1, VN_ERROR_API, UNDEFINED_AT_1},
      /* the element type comes before the undefined test */
      {"NaN of a double array as int", false, NANS, 1, -1, VN_ERROR_API, NOT_INT_ARRAY},
      {"double array as int", false, DOUBLES, 0, -1, VN_ERROR_API, NOT_INT_ARRAY},
      {"intervals as int", false, INTERVALS, 0, -1, VN_ERROR_API, NOT_INT_ARRAY},
      {"double", true, DOUBLES, 1, -2.0, 0, NULL},
      {"NaN", true, NANS, 1, -1, VN_ERROR_API, UNDEFINED_AT_1},
      {"int array as double", true, INTS, 0, -1, VN_ERROR_API, NOT_DOUBLE_ARRAY},
      {"double at -1", true, DOUBLES, -1, -1, VN_ERROR_MODEL,
       "Index out of bounds. Indices go from 0 to 1 but -1 provided."},
  };
  int r;
  for (r = 0; r < COUNT(rows); ++r) {
    VnArray* array = arrayAt(a, rows[r].which);
    hostCase = rows[r].label;
    if (rows[r].asDouble) {
      HOST_CHECK_DOUBLE(vn_array_get_double(array, rows[r].position), rows[r].value);
      HOST_EXPECT_OUTCOME(rows[r].code, rows[r].message, "vn_array_get_double");
    } else {
      HOST_CHECK_INT(vn_array_get_int(array, rows[r].position), (int64_t)rows[r].value);
      HOST_EXPECT_OUTCOME(rows[r].code, rows[r].message, "vn_array_get_int");
    }
  }
}

/* The three tables share one struct type because they are declared in a single declaration.
   Columns that a table does not use are set to 0. */
static void checkArrayValues(const Arrays* a) {
  static const struct {
    const char* label;
    int which;
    int position;
    /* An empty interval inside an array keeps its bounds, 9 and 7, while the same range passed
       directly as an argument reads as 0 and -1. A refusal gives start 1 and end 0. */
    int64_t start, end; /* vn_array_get_interval */
    int subCount;       /* of vn_array_get_collection or vn_array_get_array; -1: null */
    int code;
    const char* message;
  } intervals[] = {
      {"interval", INTERVALS, 0, 2, 5, 0, 0, NULL},
      {"empty interval as stored", INTERVALS, 1, 9, 7, 0, 0, NULL},
      {"collections as intervals", COLLECTIONS, 0, 1, 0, 0, VN_ERROR_API, NOT_INTERVAL_ARRAY},
      {"interval past the end", INTERVALS, 2, 1, 0, 0, VN_ERROR_MODEL,
       "Index out of bounds. Indices go from 0 to 1 but 2 provided."},
  },
    collections[] = {
        {"empty collection", COLLECTIONS, 0, 0, 0, 0, 0, NULL},
        {"last collection", COLLECTIONS, 1, 0, 0, 0, 0, NULL},
        {"arrays as collections", ARRAYS, 0, 0, 0, -1, VN_ERROR_API, NOT_COLLECTION_ARRAY},
    },
    arrays[] = {
        {"array", ARRAYS, 1, 0, 0, 2, 0, NULL},
        {"ints as arrays", INTS, 0, 0, 0, -1, VN_ERROR_API, NOT_ARRAY_ARRAY},
        {"collections as arrays", COLLECTIONS, 0, 0, 0, -1, VN_ERROR_API, NOT_ARRAY_ARRAY},
    };
  int r;
  for (r = 0; r < COUNT(intervals); ++r) {
    VnInterval interval = vn_array_get_interval(arrayAt(a, intervals[r].which), intervals[r].position);
    hostCase = intervals[r].label;
    HOST_EXPECT_OUTCOME(intervals[r].code, intervals[r].message, "vn_array_get_interval");
    HOST_CHECK_INT(interval.start, intervals[r].start);
    HOST_CHECK_INT(interval.end, intervals[r].end);
  }
  for (r = 0; r < COUNT(collections); ++r) {
    VnCollection* c = vn_array_get_collection(arrayAt(a, collections[r].which), collections[r].position);
    hostCase = collections[r].label;
    HOST_EXPECT_OUTCOME(collections[r].code, collections[r].message, "vn_array_get_collection");
    /* subCount -1 stands for a null result. An empty collection is a valid handle with count 0, so
       it must not be confused with a refusal. */
    HOST_CHECK((c == NULL) == (collections[r].subCount < 0));
    if (c != NULL) HOST_CHECK_INT(vn_collection_count(c), collections[r].subCount);
  }
  for (r = 0; r < COUNT(arrays); ++r) {
    VnArray* sub = vn_array_get_array(arrayAt(a, arrays[r].which), arrays[r].position);
    hostCase = arrays[r].label;
    HOST_EXPECT_OUTCOME(arrays[r].code, arrays[r].message, "vn_array_get_array");
    HOST_CHECK((sub == NULL) == (arrays[r].subCount < 0));
    /* The one row that succeeds reads the second inner array, { 7, 8 }, whose element 1 is 8. That
       value shows the right inner array came back. A further successful row on another array would
       need its own expected value. */
    if (sub != NULL) HOST_CHECK_INT(vn_array_get_int(sub, 1), 8);
  }
}

/* Tests the bulk copies, which check the size before the element type: 3 doubles asked as ints
   from an array of 2 fail on the size, and 2 fail on the type. The type is checked even when the
   size is 0. Unlike vn_array_get_double, the copy passes a NaN through without an error. */
static void checkArrayCopies(const Arrays* a) {
  static const struct {
    const char* label;
    bool asDouble; /* vn_array_copy_double, else vn_array_copy_int */
    int which;
    bool nullOutput;
    int size;
    /* Doubles serve both copies, and the int rows are cast back. The NAN entry relies on
       HOST_CHECK_DOUBLE taking two NaN values as equal. */
    double expected[4]; /* the buffer afterwards; 99 where untouched */
    const char* message;
  } rows[] = {
      {"ints", false, INTS, false, 3, {4, 5, 6, 99}, NULL},
      {"a prefix", false, INTS, false, 1, {4, 99, 99, 99}, NULL},
      {"nothing", false, INTS, false, 0, {99, 99, 99, 99}, NULL},
      {"one too many", false, INTS, false, 4, {99, 99, 99, 99}, "size must be an integer between 0 and 3."},
      {"negative size", false, INTS, false, -1, {99, 99, 99, 99}, "size must be an integer between 0 and 3."},
      {"null output", false, INTS, true, 0, {99, 99, 99, 99}, "Argument output cannot be null."},
      /* the size comes before the element type */
      {"doubles as ints, size too large", false, DOUBLES, false, 3, {99, 99, 99, 99},
       "size must be an integer between 0 and 2."},
      {"doubles as ints", false, DOUBLES, false, 2, {99, 99, 99, 99}, NOT_INT_ARRAY},
      {"doubles", true, DOUBLES, false, 2, {1.5, -2.0, 99, 99}, NULL},
      {"NaN copied", true, NANS, false, 2, {2.5, NAN, 99, 99}, NULL},
      {"ints as doubles", true, INTS, false, 1, {99, 99, 99, 99}, NOT_DOUBLE_ARRAY},
      {"collections as doubles", true, COLLECTIONS, false, 0, {99, 99, 99, 99}, NOT_DOUBLE_ARRAY},
      {"null double output", true, DOUBLES, true, 1, {99, 99, 99, 99}, "Argument output cannot be null."},
  };
  int r;
  for (r = 0; r < COUNT(rows); ++r) {
    VnArray* array = arrayAt(a, rows[r].which);
    int i;
    hostCase = rows[r].label;
    if (rows[r].asDouble) {
      /* Each branch has its own typed buffer, refilled for each row, with 99 marking the slots
         that the copy must leave alone. */
      double buffer[4] = {99, 99, 99, 99};
      vn_array_copy_double(array, rows[r].nullOutput ? NULL : buffer, rows[r].size);
      HOST_EXPECT_OUTCOME(VN_ERROR_API, rows[r].message, "vn_array_copy_double");
      for (i = 0; i < 4; ++i) HOST_CHECK_DOUBLE(buffer[i], rows[r].expected[i]);
    } else {
      int64_t buffer[4] = {99, 99, 99, 99};
      vn_array_copy_int(array, rows[r].nullOutput ? NULL : buffer, rows[r].size);
      HOST_EXPECT_OUTCOME(VN_ERROR_API, rows[r].message, "vn_array_copy_int");
      for (i = 0; i < 4; ++i) HOST_CHECK_INT(buffer[i], (int64_t)rows[r].expected[i]);
    }
  }
}

/* A change of any kind to an array the host only reads. */
static void changeArray(VnArray* array, int change, int position) {
  static const VnInterval interval = {1, 2};
  /* Codes 0 to 2 add, 3 to 5 set and anything else clears. `position` matters to the three set
     calls alone. The written values are fixed, so a caller that needs a particular value has to
     call the library itself, as fillInts does for ints. */
  switch (change) {
    case 0: vn_array_add_int(array, 1); break;
    case 1: vn_array_add_double(array, 1.0); break;
    case 2: vn_array_add_interval(array, interval); break;
    case 3: vn_array_set_int(array, position, 1); break;
    case 4: vn_array_set_double(array, position, 1.0); break;
    case 5: vn_array_set_interval(array, position, interval); break;
    default: vn_array_clear(array); break;
  }
}

/* Arrays received as arguments refuse each of the seven changes with the same message. That test
   comes first: position 7 of a 2-element array and an int added to a double array both report the
   read-only state, not the position or the type. */
static void checkReadOnlyArrays(const Arrays* a) {
  static const struct {
    const char* label;
    const char* function;
    int change; /* changeArray's code */
    int which;
    int position;
  } rows[] = {
      {"add int", "vn_array_add_int", 0, INTS, 0},
      {"add double", "vn_array_add_double", 1, DOUBLES, 0},
      {"add interval", "vn_array_add_interval", 2, INTERVALS, 0},
      {"set int", "vn_array_set_int", 3, INTS, 1},
      /* the modifiable test comes before the position */
      {"set double out of range", "vn_array_set_double", 4, DOUBLES, 7},
      {"set interval", "vn_array_set_interval", 5, INTERVALS, 0},
      {"clear", "vn_array_clear", 6, COLLECTIONS, 0},
      {"add int to an array of another type", "vn_array_add_int", 0, DOUBLES, 0},
  };
  int r;
  for (r = 0; r < COUNT(rows); ++r) {
    VnArray* array = arrayAt(a, rows[r].which);
    /* Read before the attempted change, so that a refused add or clear can be shown to have left
       the length alone. */
    const int count = vn_array_count(array);
    char message[128];
    hostCase = rows[r].label;
    /* The message contains the handle's address, so it is formatted at run time from the same
       pointer that is passed to the call. %p requires the cast to void*. */
    snprintf(message, sizeof message, "The array '%p' is read-only and can't be modified.", (void*)array);
    changeArray(array, rows[r].change, rows[r].position);
    HOST_EXPECT_ERROR_IN(VN_ERROR_API, message, rows[r].function);
    HOST_CHECK_INT(vn_array_count(array), count);
  }
  /* The "set int" row tried to write 1 at position 1, and an unchanged 5 shows that the refusal
     came before the write. */
  HOST_CHECK_INT(vn_array_get_int(a->ints, 1), 5);
}

/* Counted because the checks in inspect run only if the library calls it. Without the test in
   solveModel, a solve that skipped the function would pass unnoticed. */
static int inspectCalls = 0;

/* External function that receives the prepared arguments and runs the read-only checks while the
   library is calling it. The handles stay in local variables and are not kept after the return. */
static int64_t inspect(VnOptimizer* optimizer, VnArguments* args, void* userData) {
  VnCollection* empty;
  VnCollection* collection;
  Arrays arrays;
  (void)optimizer;
  (void)userData;
  ++inspectCalls;
  /* No error may be pending on entry, since the checks below compare the error state after each
     call. */
  HOST_EXPECT_NO_ERROR();
  checkArgumentTypes(args);
  checkArgumentScalars(args);
  checkArgumentIntervals(args);
  checkArgumentHandles(args);
  /* These handles are fetched again after checkArgumentHandles has tested the getters, so the
     collection and array checks start from calls already known to be covered. */
  empty = vn_arguments_get_collection(args, ARG_EMPTY_LIST);
  collection = vn_arguments_get_collection(args, ARG_COLLECTION);
  checkCollections(empty, collection);
  checkCollectionCopy(empty, collection);
  arrays.ints = vn_arguments_get_array(args, ARG_INT_ARRAY);
  arrays.doubles = vn_arguments_get_array(args, ARG_DOUBLE_ARRAY);
  arrays.collections = vn_arguments_get_array(args, ARG_COLLECTION_ARRAY);
  arrays.intervals = vn_arguments_get_array(args, ARG_INTERVAL_ARRAY);
  arrays.arrays = vn_arguments_get_array(args, ARG_ARRAY_ARRAY);
  arrays.nans = vn_arguments_get_array(args, ARG_NAN_ARRAY);
  arrays.holed = vn_arguments_get_array(args, ARG_HOLED_INT_ARRAY);
  /* Covers the nine getter calls above at once, before their handles are passed to the checks. */
  HOST_EXPECT_NO_ERROR();
  checkArrayShapes(&arrays);
  checkArrayNumbers(&arrays);
  checkArrayValues(&arrays);
  checkArrayCopies(&arrays);
  checkReadOnlyArrays(&arrays);
  /* A constant result keeps the first objective at 0 however often the library calls this
     function. */
  return 0;
}

/* ---- growable arrays: the results of array external functions ---- */

static int fillCalls = 0;

/* Fills an int result array step by step; each step's outcome is checked. */
static void fillInts(VnOptimizer* optimizer, VnArguments* args, VnArray* result, void* userData) {
  /* The steps build on each other: each text is the state after all the steps so far, so rows
     cannot be reordered or dropped on their own. A refused step repeats the text of the row before
     it, which shows that it changed nothing. INT64_MIN, the undefined int, is accepted as an
     ordinary value. */
  static const struct {
    const char* label;
    const char* function;
    int change; /* changeArray's code, with the value below for ints */
    int position;
    int64_t value;
    int code;
    const char* message;
    const char* text; /* afterwards */
  } steps[] = {
      {"add", "vn_array_add_int", 0, 0, 3, 0, NULL, "{ 3 }"},
      {"add undefined: unchecked", "vn_array_add_int", 0, 0, INT64_MIN, 0, NULL, "{ 3, -9223372036854775808 }"},
      {"set", "vn_array_set_int", 3, 0, 9, 0, NULL, "{ 9, -9223372036854775808 }"},
      {"set past the end", "vn_array_set_int", 3, 2, 9, VN_ERROR_MODEL,
       "Index out of bounds. Indices go from 0 to 1 but 2 provided.", "{ 9, -9223372036854775808 }"},
      {"add double", "vn_array_add_double", 1, 0, 0, VN_ERROR_API, NOT_DOUBLE_ARRAY, "{ 9, -9223372036854775808 }"},
      {"add interval", "vn_array_add_interval", 2, 0, 0, VN_ERROR_API, NOT_INTERVAL_ARRAY,
       "{ 9, -9223372036854775808 }"},
      {"set double", "vn_array_set_double", 4, 0, 0, VN_ERROR_API, NOT_DOUBLE_ARRAY, "{ 9, -9223372036854775808 }"},
      {"set interval", "vn_array_set_interval", 5, 1, 0, VN_ERROR_API, NOT_INTERVAL_ARRAY,
       "{ 9, -9223372036854775808 }"},
      {"clear", "vn_array_clear", 6, 0, 0, 0, NULL, "{  }"},
      {"set in an empty array", "vn_array_set_int", 3, 0, 1, VN_ERROR_MODEL,
       "Index out of bounds. Indices go from 0 to 4294967295 but 0 provided.", "{  }"},
      {"add after clear", "vn_array_add_int", 0, 0, 5, 0, NULL, "{ 5 }"},
  };
  char text[64];
  int s;
  (void)optimizer;
  (void)args;
  (void)userData;
  ++fillCalls;
  /* The element type comes from the kind of external function created in solveModel, so it is
     known before anything is added. */
  HOST_CHECK_INT(vn_array_type(result), VN_TYPE_INT);
  /* The array must arrive empty on each call, or the first step could not give "{ 3 }" when the
     library calls this function more than once. */
  HOST_CHECK_INT(vn_array_count(result), 0);
  for (s = 0; s < COUNT(steps); ++s) {
    hostCase = steps[s].label;
    /* Adding and setting ints go straight to the library because changeArray would write its fixed
       1 in place of the row's value. */
    if (steps[s].change == 0) {
      vn_array_add_int(result, steps[s].value);
    } else if (steps[s].change == 3) {
      vn_array_set_int(result, steps[s].position, steps[s].value);
    } else {
      changeArray(result, steps[s].change, steps[s].position);
    }
    HOST_EXPECT_OUTCOME(steps[s].code, steps[s].message, steps[s].function);
    /* The text is exact-size safe only with a spare byte: the buffer is zeroed and one byte less
       is offered, so the last byte stays 0 and ends the string even if the text fills the rest. */
    memset(text, 0, sizeof text);
    vn_array_to_string(result, text, (int)sizeof text - 1);
    HOST_CHECK_TEXT(text, steps[s].text);
  }
  /* The steps must end with at least one element, because the model reads element 0 of this result
     as an objective. */
  HOST_CHECK_INT(vn_array_get_int(result, 0), 5);
}

/* Fills a double result with -0.25 and NaN, then checks that the int functions refuse it. Element
   0 stays a proper number, as the model uses it as an objective. */
static void fillDoubles(VnOptimizer* optimizer, VnArguments* args, VnArray* result, void* userData) {
  /* The third slot is a guard: a copy of 2 elements has to leave its 99 in place. */
  double copy[3] = {99, 99, 99};
  (void)optimizer;
  (void)args;
  (void)userData;
  ++fillCalls;
  hostCase = "double result";
  HOST_CHECK_INT(vn_array_type(result), VN_TYPE_DOUBLE);
  vn_array_add_double(result, 1.5);
  /* Adding NaN raises no error, yet the element then counts as undefined, as the check below
     confirms. */
  vn_array_add_double(result, NAN); /* unchecked */
  vn_array_set_double(result, 0, -0.25);
  HOST_EXPECT_NO_ERROR();
  HOST_CHECK(vn_array_is_undefined(result, 1));
  vn_array_copy_double(result, copy, 2);
  HOST_CHECK_DOUBLE(copy[0], -0.25);
  HOST_CHECK_DOUBLE(copy[1], NAN);
  HOST_CHECK_DOUBLE(copy[2], 99);
  vn_array_add_int(result, 1);
  HOST_EXPECT_ERROR_IN(VN_ERROR_API, NOT_INT_ARRAY, "vn_array_add_int");
  vn_array_set_int(result, 0, 1);
  HOST_EXPECT_ERROR_IN(VN_ERROR_API, NOT_INT_ARRAY, "vn_array_set_int");
  /* Still 2 elements with -0.25 in front, so neither refused int call added or overwrote anything. */
  HOST_CHECK_INT(vn_array_count(result), 2);
  HOST_CHECK_DOUBLE(vn_array_get_double(result, 0), -0.25);
}

/* ---- the model that makes the library call the functions above ---- */

static void solveModel(void) {
  /* Builds one model with three objectives, each depending on a call to an external function, so
     that solving it makes the library run inspect, fillInts and fillDoubles. */
  static const int64_t ints[] = {4, 5, 6};
  static const int64_t sevenEight[] = {7, 8};
  static const int64_t repeated[] = {6, 4, 6, 1};
  static const double doubles[] = {1.5, -2.0};
  VnOptimizer* o = hostQuietOptimizer();
  const int zero = vn_create_int_constant(o, 0);
  const int five = vn_create_int_constant(o, 5);
  /* Shared by two arguments: the list itself and the first element of the array of lists. The
     checks expect it to be empty whenever inspect runs. */
  const int list = vn_create_expression_1(o, VN_OPERATOR_LIST, five);
  /* distinct keeps the first occurrence of each value in order, so { 6, 4, 6, 1 } becomes { 6, 4,
     1 }, the content that checkCollections expects. */
  const int distinct = vn_create_expression_1(o, VN_OPERATOR_DISTINCT, vn_create_int_const_array(o, repeated, 4));
  const int range = vn_create_expression_2(o, VN_OPERATOR_RANGE, vn_create_int_constant(o, 2), five);
  const int emptyRange =
      vn_create_expression_2(o, VN_OPERATOR_RANGE, vn_create_int_constant(o, 9), vn_create_int_constant(o, 7));
  const int intArray = vn_create_int_const_array(o, ints, 3);
  const int doubleValue = vn_create_double_constant(o, 2.5);
  /* The square root of -1 is the source of the undefined values: it is used directly as a NaN,
     inside an array, and through floor as an undefined int. */
  const int nan = vn_create_expression_1(o, VN_OPERATOR_SQRT, vn_create_int_constant(o, -1));
  const int undefinedInt = vn_create_expression_1(o, VN_OPERATOR_FLOOR, nan);
  const int fortyTwo = vn_create_int_constant(o, 42);
  /* Slot 0 holds the function to call, so argument p goes to slot 1 + p and the array needs
     NB_ARGS + 1 entries. Each slot has to be filled before the call expression is created. */
  int operands[NB_ARGS + 1];
  int call;
  operands[0] = vn_create_int_external_function(o, inspect, NULL);
  operands[1 + ARG_EMPTY_LIST] = list;
  operands[1 + ARG_COLLECTION] = distinct;
  operands[1 + ARG_INTERVAL] = range;
  operands[1 + ARG_EMPTY_INTERVAL] = emptyRange;
  operands[1 + ARG_INT_ARRAY] = intArray;
  operands[1 + ARG_DOUBLE_ARRAY] = vn_create_double_const_array(o, doubles, 2);
  operands[1 + ARG_DOUBLE] = doubleValue;
  operands[1 + ARG_NAN] = nan;
  operands[1 + ARG_UNDEFINED_INT] = undefinedInt;
  operands[1 + ARG_BOOL] = vn_create_int_constant(o, 1);
  operands[1 + ARG_INT] = fortyTwo;
  operands[1 + ARG_COLLECTION_ARRAY] =
      vn_create_expression_2(o, VN_OPERATOR_ARRAY, list, vn_create_expression_1(o, VN_OPERATOR_LIST, five));
  operands[1 + ARG_INTERVAL_ARRAY] = vn_create_expression_2(o, VN_OPERATOR_ARRAY, range, emptyRange);
  operands[1 + ARG_ARRAY_ARRAY] =
      vn_create_expression_2(o, VN_OPERATOR_ARRAY, intArray, vn_create_int_const_array(o, sevenEight, 2));
  operands[1 + ARG_NAN_ARRAY] = vn_create_expression_2(o, VN_OPERATOR_ARRAY, doubleValue, nan);
  operands[1 + ARG_HOLED_INT_ARRAY] = vn_create_expression_2(o, VN_OPERATOR_ARRAY, fortyTwo, undefinedInt);
  call = vn_create_expression_n(o, VN_OPERATOR_CALL, operands, NB_ARGS + 1);
  vn_add_objective(o, call, VN_OBJECTIVE_MINIMIZE);
  call = vn_create_expression_1(o, VN_OPERATOR_CALL, vn_create_int_array_external_function(o, fillInts, NULL));
  /* The call yields an array, so the objective is its element 0, taken with the AT operator. */
  vn_add_objective(o, vn_create_expression_2(o, VN_OPERATOR_AT, call, zero), VN_OBJECTIVE_MINIMIZE);
  call = vn_create_expression_1(o, VN_OPERATOR_CALL, vn_create_double_array_external_function(o, fillDoubles, NULL));
  vn_add_objective(o, vn_create_expression_2(o, VN_OPERATOR_AT, call, zero), VN_OBJECTIVE_MINIMIZE);
  hostCase = "model";
  /* One check covers all the building calls since the optimizer was created. It comes before
     vn_close so that a building error is not blamed on closing. */
  HOST_EXPECT_NO_ERROR();
  vn_close(o);
  hostCase = "close";
  HOST_EXPECT_NO_ERROR();
  vn_solve(o);
  /* Set after vn_solve, because the external functions change hostCase while the solve is running. */
  hostCase = "solve";
  HOST_EXPECT_NO_ERROR();
  HOST_CHECK(inspectCalls >= 1);
  /* The counter is shared by fillInts and fillDoubles, so one call of each gives 2. */
  HOST_CHECK(fillCalls >= 2);
  vn_delete_optimizer(o);
}

/* ---- values handed out by a solution ---- */

#define DETACHED_COLLECTION "This collection is no longer valid: the solution it belongs to has changed."
/* The text follows the kind of handle being used, not where it came from: a collection taken out
   of an array reports the collection message. */
#define DETACHED_ARRAY "This array is no longer valid: the solution it belongs to has changed."

/* A list decision set to { 3, 0, 2 }, an array of it and an empty list, and
 * a set computed from constants: read while the solution holds them, then
 * refused once vn_solution_clear has replaced them. */
static void testSolutionValues(void) {
  static const int64_t listValues[] = {3, 0, 2};
  static const int64_t repeated[] = {6, 4, 6, 1};
  VnOptimizer* o = hostQuietOptimizer();
  const int five = vn_create_int_constant(o, 5);
  const int list = vn_create_expression_1(o, VN_OPERATOR_LIST, five);
  const int lists =
      vn_create_expression_2(o, VN_OPERATOR_ARRAY, list, vn_create_expression_1(o, VN_OPERATOR_LIST, five));
  const int distinct = vn_create_expression_1(o, VN_OPERATOR_DISTINCT, vn_create_int_const_array(o, repeated, 4));
  VnSolution* solution;
  VnCollection* collection;
  VnCollection* computed;
  VnCollection* element;
  VnArray* array;
  char text[64] = {0};
  int r;
  /* An objective on the list's count makes the list part of what is solved. The values under test
     are written into the solution afterwards. */
  vn_add_objective(o, vn_create_expression_1(o, VN_OPERATOR_COUNT, list), VN_OBJECTIVE_MAXIMIZE);
  /* The lists stay lists (the presolve would make them sets) and the
   * local search, which searches lists, is off: no engine searches, and
   * the solve ends at once. */
  vn_attrs_set_int(vn_params(o), "listSetifierEnabled", 0);
  vn_attrs_set_int(vn_params(o), "ls", 0);
  vn_close(o);
  /* The solve has to come first, as vn_best_solution is asked for its result next and the list is
     filled in that solution. */
  vn_solve(o);
  solution = vn_best_solution(o);
  /* Adds to what the list already holds. The count of 3 checked below therefore also shows that it
     was empty before. */
  vn_solution_collection_add_all(solution, list, listValues, 3);
  hostCase = "solution values";
  HOST_EXPECT_NO_ERROR();
  /* The three handles are taken after the list has been filled. `list` is a decision, while
     `distinct` and `lists` are computed from other expressions, so both origins are covered. */
  collection = vn_solution_collection_value(solution, list);
  computed = vn_solution_collection_value(solution, distinct);
  array = vn_solution_array_value(solution, lists);
  HOST_EXPECT_NO_ERROR();
  HOST_CHECK_INT(vn_collection_count(collection), 3);
  HOST_CHECK_INT(vn_collection_get(collection, 2), 2);
  HOST_CHECK(vn_collection_contains(computed, 6));
  HOST_CHECK_INT(vn_array_type(array), VN_TYPE_COLLECTION);
  /* A handle obtained through another handle. It shows the list's new content here, and after the
     clear it must be refused like the others. */
  element = vn_array_get_collection(array, 0);
  HOST_CHECK_INT(vn_collection_count(element), 3);
  /* `text` starts zeroed and one byte is held back, so the string stays terminated whatever the
     length of the result. */
  vn_array_to_string(array, text, (int)sizeof text - 1);
  HOST_CHECK_TEXT(text, "{ { 3, 0, 2 }, {  } }");
  HOST_EXPECT_NO_ERROR();

  /* From here on the handles above must not give values any more. The calls below still pass them
     to the library, which has to recognise them as outdated and answer with an error. */
  vn_solution_clear(solution);
  HOST_EXPECT_NO_ERROR();
  {
    static const struct {
      const char* label;
      const char* function;
      /* A static table cannot refer to the local handles, so each row carries a code that picks
         the call. */
      int call; /* the case of the switch below */
      const char* message;
    } rows[] = {
        {"decision's collection", "vn_collection_count", 0, DETACHED_COLLECTION},
        {"computed collection", "vn_collection_get", 1, DETACHED_COLLECTION},
        {"element of an array", "vn_collection_to_string", 2, DETACHED_COLLECTION},
        {"array count", "vn_array_count", 3, DETACHED_ARRAY},
        {"array element", "vn_array_get_collection", 4, DETACHED_ARRAY},
    };
    for (r = 0; r < COUNT(rows); ++r) {
      double result;
      hostCase = rows[r].label;
      switch (rows[r].call) {
        case 0: result = vn_collection_count(collection); break;
        case 1: result = (double)vn_collection_get(computed, 0); break;
        /* A null buffer with size 0 would normally return the text length. Here it has to return
           -1, so the validity of the handle matters even when no text is requested. */
        case 2: result = vn_collection_to_string(element, NULL, 0); break;
        case 3: result = vn_array_count(array); break;
        /* Maps the null handle to -1, so that one comparison after the switch suits the counts,
           the element value and the pointer alike. */
        default: result = vn_array_get_collection(array, 0) == NULL ? -1 : 0; break;
      }
      HOST_CHECK_DOUBLE(result, -1);
      HOST_EXPECT_ERROR_IN(VN_ERROR_API, rows[r].message, rows[r].function);
    }
  }
  /* Comes after the last use of the handles, since the solution and the values taken from it
     belong to this optimizer. */
  vn_delete_optimizer(o);
}

/* Runs the tests that need no optimizer first, then the two that each create and delete their own.
   The exit status is whatever hostFinish returns. */
int main(void) {
  VnInterval interval;
  testIntervalText();
  interval.start = 5;
  interval.end = 9;
  hostCase = "interval text";
  /* Applies the shared buffer rule to intervals: "[5, 9)" has 6 characters, so the sizes tried are
     6, 0, 4, 6 and 11, then -4. */
  checkTextRule(intervalText, &interval, "[5, 9)");
  testNullHandles();
  solveModel();
  testSolutionValues();
  return hostFinish();
}
