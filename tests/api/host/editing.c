/* Expression editing through the C interface: operands replaced and
 * appended under the operand, type, domain-size, bound and constant rules,
 * reserved room, the host's flags, names, the texts of expressions and of
 * the model, the model listener, the null optimizer and the states. Every
 * refused call must leave the model as it was. */
#include <math.h>
#include <stdint.h>

#include "HostSuite.h"

/* Drives the expression-editing calls from tables of rows and compares the model before and after
   a call. In the operand tests a row names its expressions by enumerator, buildFixture makes a new
   optimizer for it, at turns the names into indices, and two snapshots around the call show the
   expected growth or no change. The flag and name tests keep one optimizer across their rows, so
   there the order of rows matters. The state tests run one table of wrappers over a null, an open,
   a closed and a paused optimizer. Failures are counted, and main turns the count into the exit
   status. */
#define NO_ERROR (-1)
/* Stand-ins for expressions outside the model, resolved by `at`. */
#define PAST (-2)  /* the number of expressions: one past the last */
#define MINUS (-3) /* the index -1 */

static const char* const kNoSuchExpression =
    "The given expression does not exist in this instance of Vorlan Optimizer.";
static const char* const kModeling = "This method is only allowed in state Modeling (the model must not be closed).";
static const char* const kOptimizerNull = "Argument optimizer cannot be null.";
static const char* const kOperandsNull = "Argument operands cannot be null.";
static const char* const kNegativeCount = "count must be positive.";
static const char* const kNegativeSize = "bufferSize must be positive.";
/* The numbers come from the rows that use it: 10 is the lower bound, from C10, and 5 the upper
   one, from C5. Changing either constant in the fixture means changing this text. */
static const char* const kInconsistentInts = "Int boundaries are inconsistent (10 > 5).";
static const char* const kInconsistentFloats = "Float boundaries are inconsistent (2 > 1.5).";
/* The count provided is the total the call would lead to, not the number it passes: not(b) holds
   one operand, and one more makes 2. */
static const char* const kNotIsFull =
    "Number of operands is too large for not: at most 1 operands are expected but 2 provided.";
static const char* const kIntIsFull =
    "Number of operands is too large for int: at most 2 operands are expected but 3 provided.";
static const char* const kListSizeNotConstant = "List domain size must be constant.";
static const char* const kSetSizeOfZero = "Set domain size must be strictly positive.";

/* ---- The fixture: expressions in every situation the rules look at ---- */

enum {
  /* These are names, not model indices; the index behind a name is found in Fixture.e. They start
     at 0, so an operand slot that a row leaves out names C0, an expression that exists. */
  C0, C2, C3, C5, C10, D15, D4, /* int constants 0, 2, 3, 5, 10; double constants 1.5, 4.0 */
  X,                            /* int decision in [0, 10] */
  B,                            /* bool decision */
  LIST,                         /* list decision of size 3 */
  SUM,                          /* sum(x, 3) */
  NOT_FULL,                     /* not(b) */
  AND_EMPTY,                    /* and() */
  INT_EMPTY, INT_TEN, INT_HALF, /* int decisions with the operands (), (10), (1.5) */
  FLOAT_EMPTY, FLOAT_TWO,       /* float decisions with the operands (), (2) */
  LIST_EMPTY, SET_EMPTY,        /* list and set decisions with no domain size */
  FIXTURE_SIZE
};

typedef struct Fixture {
  VnOptimizer* o;
  int e[FIXTURE_SIZE];
} Fixture;

/* Operands have to exist before the expressions that take them, so the constants come first and x
   comes before sum(x, 3). The expressions with missing operands are built on purpose: an int with
   one bound lets a row supply just the second one and so reach the rule that compares the two. */
static Fixture buildFixture(void) {
  Fixture f;
  VnOptimizer* o = hostQuietOptimizer();
  int* e = f.e;
  f.o = o;
  e[C0] = vn_create_int_constant(o, 0);
  e[C2] = vn_create_int_constant(o, 2);
  e[C3] = vn_create_int_constant(o, 3);
  e[C5] = vn_create_int_constant(o, 5);
  e[C10] = vn_create_int_constant(o, 10);
  e[D15] = vn_create_double_constant(o, 1.5);
  e[D4] = vn_create_double_constant(o, 4.0);
  e[X] = vn_create_expression_2(o, VN_OPERATOR_INT, e[C0], e[C10]);
  e[B] = vn_create_expression(o, VN_OPERATOR_BOOL);
  e[LIST] = vn_create_expression_1(o, VN_OPERATOR_LIST, e[C3]);
  e[SUM] = vn_create_expression_2(o, VN_OPERATOR_SUM, e[X], e[C3]);
  e[NOT_FULL] = vn_create_expression_1(o, VN_OPERATOR_NOT, e[B]);
  e[AND_EMPTY] = vn_create_expression(o, VN_OPERATOR_AND);
  e[INT_EMPTY] = vn_create_expression(o, VN_OPERATOR_INT);
  e[INT_TEN] = vn_create_expression_1(o, VN_OPERATOR_INT, e[C10]);
  e[INT_HALF] = vn_create_expression_1(o, VN_OPERATOR_INT, e[D15]);
  e[FLOAT_EMPTY] = vn_create_expression(o, VN_OPERATOR_FLOAT);
  e[FLOAT_TWO] = vn_create_expression_1(o, VN_OPERATOR_FLOAT, e[C2]);
  e[LIST_EMPTY] = vn_create_expression(o, VN_OPERATOR_LIST);
  e[SET_EMPTY] = vn_create_expression(o, VN_OPERATOR_SET);
  HOST_EXPECT_NO_ERROR();
  return f;
}

/* The expression index a table names. */
static int at(const Fixture* f, int which) {
  /* Counted at the time of the call: the fresh fixture has 20 expressions, with indices 0 to 19,
     so PAST becomes 20. */
  if (which == PAST) return vn_nb_expressions(f->o);
  if (which == MINUS) return -1;
  return f->e[which];
}

/* What a refused call must leave unchanged: the model's counts and the
 * operands of the expression it named. */
typedef struct Snapshot {
  int expressions, operands, count;
  int list[8];
} Snapshot;

/* Can be taken for a target that does not exist: PAST and MINUS skip the operand calls and keep a
   count of -1, and the totals still show whether the model changed. */
static Snapshot snapshot(VnOptimizer* o, int expr) {
  Snapshot s;
  int i;
  /* When an append fails unexpectedly, the tests still read the slot it should have filled;
     zeroing makes that a defined 0. */
  memset(&s, 0, sizeof s);
  s.expressions = vn_nb_expressions(o);
  s.operands = vn_nb_operands(o);
  s.count = -1;
  if (expr >= 0 && expr < s.expressions) {
    s.count = vn_expr_nb_operands(o, expr);
    /* At most 8 operands are copied, enough here: the longest expression a snapshot meets is
       sum(x, 3) with three more, 5 operands. */
    for (i = 0; i < s.count && i < 8; ++i) s.list[i] = vn_expr_operand(o, expr, i);
  }
  return s;
}

static void expectUnchanged(const Snapshot* before, const Snapshot* after) {
  int i;
  HOST_CHECK_INT(after->expressions, before->expressions);
  HOST_CHECK_INT(after->operands, before->operands);
  HOST_CHECK_INT(after->count, before->count);
  for (i = 0; i < before->count && i < 8; ++i) HOST_CHECK_INT(after->list[i], before->list[i]);
}

/* ---- Operands ---- */

static void testAddOperand(void) {
  /* Rows do not depend on one another, since each gets a new fixture. The refusals show when a
     bound is judged: 1.5 alone is accepted as the first bound of an int, and the second operand
     brings the check that both are integers and in order. Operand numbers in messages count from
     0, so a third operand of sum(x, 3) is operand 2. */
  static const struct {
    const char* label;
    int target, operand;
    int code;
    const char* message;
  } cases[] = {
      {"a sum takes x", SUM, X, NO_ERROR, NULL},
      {"a first int bound alone", INT_EMPTY, C10, NO_ERROR, NULL},
      {"equal int bounds", INT_TEN, C10, NO_ERROR, NULL},
      {"a float bound after an integer one", FLOAT_TWO, D4, NO_ERROR, NULL},
      {"a list size", LIST_EMPTY, C3, NO_ERROR, NULL},
      {"a double first int bound", INT_EMPTY, D15, NO_ERROR, NULL},
      {"a third int operand", X, X, VN_ERROR_MODEL, kIntIsFull},
      {"inconsistent int bounds", INT_TEN, C5, VN_ERROR_MODEL, kInconsistentInts},
      {"an int bound that is no constant", INT_TEN, X, VN_ERROR_MODEL, "Int boundaries must be constant"},
      {"an integer after a double int bound", INT_HALF, C3, VN_ERROR_MODEL, "Int boundaries must be integers"},
      {"inconsistent float bounds", FLOAT_TWO, D15, VN_ERROR_MODEL, kInconsistentFloats},
      {"a float bound that is no constant", FLOAT_TWO, X, VN_ERROR_MODEL, "Float boundaries must be constant"},
      {"a list size that is no constant", LIST_EMPTY, X, VN_ERROR_MODEL, kListSizeNotConstant},
      {"a set size of 0", SET_EMPTY, C0, VN_ERROR_MODEL, kSetSizeOfZero},
      {"a double set size", SET_EMPTY, D4, VN_ERROR_MODEL, "Set domain size must be an integer."},
      {"a list where a number goes", SUM, LIST, VN_ERROR_MODEL,
       "Operand 2 of sum must be boolean, integer or double but list provided."},
      {"a second operand of not", NOT_FULL, B, VN_ERROR_MODEL, kNotIsFull},
      {"no such expression", PAST, X, VN_ERROR_API, kNoSuchExpression},
      {"a negative expression", MINUS, X, VN_ERROR_API, kNoSuchExpression},
      {"no such operand", SUM, PAST, VN_ERROR_API, kNoSuchExpression},
      {"the expression is checked first", PAST, LIST, VN_ERROR_API, kNoSuchExpression},
  };
  size_t i;
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    Fixture f = buildFixture();
    /* Resolved once, ahead of the call, so that both snapshots look at the same index even if the
       call adds an expression. */
    int target = at(&f, cases[i].target), operand = at(&f, cases[i].operand);
    Snapshot before = snapshot(f.o, target), after;
    hostCase = cases[i].label;
    vn_expr_add_operand(f.o, target, operand);
    /* Also clears the pending error, so the reads that follow start from none. In accepted rows
       the message is null and the code is not looked at. */
    HOST_EXPECT_OUTCOME(cases[i].code, cases[i].message, "vn_expr_add_operand");
    after = snapshot(f.o, target);
    if (cases[i].code == NO_ERROR) {
      HOST_CHECK_INT(after.count, before.count + 1);
      HOST_CHECK_INT(after.list[before.count], operand);
      HOST_CHECK_INT(after.operands, before.operands + 1);
      HOST_CHECK_INT(after.expressions, before.expressions);
    } else {
      expectUnchanged(&before, &after);
    }
    vn_delete_optimizer(f.o);
  }
}

/* The whole array is taken or nothing is: sum with x and a missing operand does not keep x. The
   refusals also fix an order of checks, a null array ahead of the expression and the operand count
   ahead of the operands, so not(b) with a missing operand is refused for its count. */
static void testAddOperands(void) {
  static const struct {
    const char* label;
    int target;
    int operands[3];
    int count;
    /* A null array is refused even with a count of 0, while a count of 0 with an array is accepted
       and appends nothing. */
    int nullArray;
    int code;
    const char* message;
  } cases[] = {
      {"two operands in order", SUM, {B, C5}, 2, 0, NO_ERROR, NULL},
      {"both int bounds, equal", INT_EMPTY, {C3, C3}, 2, 0, NO_ERROR, NULL},
      {"a first int bound alone", INT_EMPTY, {C10}, 1, 0, NO_ERROR, NULL},
      {"float bounds with an integer lower", FLOAT_EMPTY, {C2, D4}, 2, 0, NO_ERROR, NULL},
      {"a set size", SET_EMPTY, {C5}, 1, 0, NO_ERROR, NULL},
      {"none", SUM, {0}, 0, 0, NO_ERROR, NULL},
      {"inconsistent int pair", INT_EMPTY, {C10, C5}, 2, 0, VN_ERROR_MODEL, kInconsistentInts},
      {"inconsistent float pair", FLOAT_EMPTY, {C2, D15}, 2, 0, VN_ERROR_MODEL, kInconsistentFloats},
      {"a second int bound alone", INT_TEN, {C5}, 1, 0, VN_ERROR_MODEL, kInconsistentInts},
      {"a set size of 0", SET_EMPTY, {C0}, 1, 0, VN_ERROR_MODEL, kSetSizeOfZero},
      {"a list size that is no constant", LIST_EMPTY, {B}, 1, 0, VN_ERROR_MODEL, kListSizeNotConstant},
      {"three operands for an int", INT_EMPTY, {C0, C3, C5}, 3, 0, VN_ERROR_MODEL, kIntIsFull},
      {"the type at its position", SUM, {X, LIST}, 2, 0, VN_ERROR_MODEL,
       "Operand 3 of sum must be boolean, integer or double but list provided."},
      {"a missing operand after a good one", SUM, {X, PAST}, 2, 0, VN_ERROR_API, kNoSuchExpression},
      {"the count before the operands", NOT_FULL, {PAST}, 1, 0, VN_ERROR_MODEL, kNotIsFull},
      {"no such expression", PAST, {X}, 1, 0, VN_ERROR_API, kNoSuchExpression},
      {"a null array", SUM, {0}, 0, 1, VN_ERROR_API, kOperandsNull},
      {"the array before the expression", PAST, {0}, 1, 1, VN_ERROR_API, kOperandsNull},
      {"a negative count", SUM, {X}, -1, 0, VN_ERROR_API, kNegativeCount},
  };
  size_t i;
  int j;
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    Fixture f = buildFixture();
    int target = at(&f, cases[i].target), operands[3];
    Snapshot before = snapshot(f.o, target), after;
    hostCase = cases[i].label;
    /* All three slots are resolved, used or not: one that a row leaves out is 0 and becomes the
       index of C0, and the count passed keeps it out of the call. */
    for (j = 0; j < 3; ++j) operands[j] = at(&f, cases[i].operands[j]);
    vn_expr_add_operands(f.o, target, cases[i].nullArray ? NULL : operands, cases[i].count);
    HOST_EXPECT_OUTCOME(cases[i].code, cases[i].message, "vn_expr_add_operands");
    after = snapshot(f.o, target);
    if (cases[i].code == NO_ERROR) {
      HOST_CHECK_INT(after.count, before.count + cases[i].count);
      for (j = 0; j < cases[i].count; ++j) HOST_CHECK_INT(after.list[before.count + j], operands[j]);
      HOST_CHECK_INT(after.operands, before.operands + cases[i].count);
    } else {
      expectUnchanged(&before, &after);
    }
    vn_delete_optimizer(f.o);
  }
}

/* Constants are appended without the type, domain-size and bound rules; the
 * constant of a value is shared, created on its first use only. A row
 * appends its `ints` or its `doubles`, as its table says. */
typedef struct ConstantCase {
  const char* label;
  int target;
  int64_t ints[3];
  double doubles[3];
  int count;
  int nullArray;
  /* Distinct values of the row that the model lacks, not values passed. For 7, 5, 5 it is 1: 5 is
     in the fixture and 7 is new. */
  int newConstants;
  int code;
  const char* message;
} ConstantCase;

typedef enum ConstantKind { INT_VALUES, DOUBLE_VALUES } ConstantKind;

/* The kind selects the export, its name in the expected error, the array to pass and the lookup
   used for the comparison; all four have to agree. The rows arrive as a pointer, so their number
   comes separately. */
static void runConstantCases(const ConstantCase* cases, size_t n, ConstantKind kind) {
  const char* function = kind == INT_VALUES ? "vn_expr_add_int_operands" : "vn_expr_add_double_operands";
  size_t i;
  int j;
  for (i = 0; i < n; ++i) {
    const ConstantCase* c = &cases[i];
    Fixture f = buildFixture();
    int target = at(&f, c->target);
    Snapshot before = snapshot(f.o, target), after;
    hostCase = c->label;
    if (kind == INT_VALUES) {
      vn_expr_add_int_operands(f.o, target, c->nullArray ? NULL : c->ints, c->count);
    } else {
      vn_expr_add_double_operands(f.o, target, c->nullArray ? NULL : c->doubles, c->count);
    }
    HOST_EXPECT_OUTCOME(c->code, c->message, function);
    after = snapshot(f.o, target);
    if (c->code == NO_ERROR) {
      HOST_CHECK_INT(after.expressions, before.expressions + c->newConstants);
      HOST_CHECK_INT(after.count, before.count + c->count);
      for (j = 0; j < c->count; ++j) {
        /* Creating a constant that exists returns its index, so this is a lookup: the operand
           appended must be that same shared constant. */
        int constant = kind == INT_VALUES ? vn_create_int_constant(f.o, c->ints[j])
                                          : vn_create_double_constant(f.o, c->doubles[j]);
        HOST_CHECK_INT(after.list[before.count + j], constant);
      }
      /* Shows that the lookups created nothing. If the append had not registered its constants,
         the creations above would have added to the count. */
      HOST_CHECK_INT(vn_nb_expressions(f.o), after.expressions);
    } else {
      /* A refusal must not leave constants behind either: in the row 101, 102, INT64_MIN the first
         two are acceptable and new to the model, yet the number of expressions has to stay the
         same. */
      expectUnchanged(&before, &after);
    }
    vn_delete_optimizer(f.o);
  }
}

/* Some rows are the opposite of those in testAddOperands: bounds 10 and 5 and a set size of 0 pass
   here. The integer range is symmetric: INT64_MAX is accepted, and INT64_MIN is refused because
   the lowest constant is one above it. */
static void testAddIntOperands(void) {
  static const ConstantCase cases[] = {
      {"values in order", SUM, {7, 5, 5}, {0}, 3, 0, 1, NO_ERROR, NULL},
      {"int bounds in any order", INT_EMPTY, {10, 5}, {0}, 2, 0, 0, NO_ERROR, NULL},
      {"a set size of 0", SET_EMPTY, {0}, {0}, 1, 0, 0, NO_ERROR, NULL},
      {"the largest value", SUM, {INT64_MAX}, {0}, 1, 0, 1, NO_ERROR, NULL},
      {"none", SUM, {0}, {0}, 0, 0, 0, NO_ERROR, NULL},
      {"the smallest value at position 2", SUM, {101, 102, INT64_MIN}, {0}, 3, 0, 0, VN_ERROR_MODEL,
       "Cannot use this number as an integer constant in array at position 2. Constants cannot be smaller than "
       "-9223372036854775807"},
      {"a second operand of not", NOT_FULL, {1}, {0}, 1, 0, 0, VN_ERROR_MODEL, kNotIsFull},
      {"no such expression", PAST, {1}, {0}, 1, 0, 0, VN_ERROR_API, kNoSuchExpression},
      {"a null array", SUM, {0}, {0}, 0, 1, 0, VN_ERROR_API, kOperandsNull},
      {"a negative count", SUM, {1}, {0}, -1, 0, 0, VN_ERROR_API, kNegativeCount},
  };
  runConstantCases(cases, sizeof cases / sizeof cases[0], INT_VALUES);
}

/* The first value that fails decides the message: with NaN at position 0, the infinity behind it
   is not reported. 1.5 and 4.0 are in the fixture and 2.5 comes twice, so the first row makes one
   constant and the second none. */
static void testAddDoubleOperands(void) {
  static const ConstantCase cases[] = {
      {"values in order", SUM, {0}, {2.5, 1.5, 2.5}, 3, 0, 1, NO_ERROR, NULL},
      {"a double set size", SET_EMPTY, {0}, {4.0}, 1, 0, 0, NO_ERROR, NULL},
      {"NaN before an infinity", SUM, {0}, {NAN, INFINITY}, 2, 0, 0, VN_ERROR_MODEL,
       "Cannot use NaN (Not a Number) as a double constant in array at position 0."},
      {"minus infinity at position 1", SUM, {0}, {7.5, -INFINITY}, 2, 0, 0, VN_ERROR_MODEL,
       "Cannot use infinity as a double constant in array at position 1."},
      {"a second operand of not", NOT_FULL, {0}, {1.0}, 1, 0, 0, VN_ERROR_MODEL, kNotIsFull},
      {"a negative expression", MINUS, {0}, {1.0}, 1, 0, 0, VN_ERROR_API, kNoSuchExpression},
      {"a null array", SUM, {0}, {0}, 1, 1, 0, VN_ERROR_API, kOperandsNull},
      {"a negative count", SUM, {0}, {1.0}, -1, 0, 0, VN_ERROR_API, kNegativeCount},
  };
  runConstantCases(cases, sizeof cases / sizeof cases[0], DOUBLE_VALUES);
}

/* Replacing runs no count, domain-size or bound rule. */
static void testSetOperand(void) {
  /* Type and existence are still checked. An operand that does not exist is reported ahead of a
     position out of range, as the row with position 5 and PAST shows. */
  static const struct {
    const char* label;
    int target, position, operand;
    int code;
    const char* message;
  } cases[] = {
      {"the second operand of a sum", SUM, 1, B, NO_ERROR, NULL},
      {"an int bound that is no constant", INT_TEN, 0, X, NO_ERROR, NULL},
      {"a list size of 0", LIST, 0, C0, NO_ERROR, NULL},
      {"a position past the end", SUM, 2, X, VN_ERROR_API,
       "Operands with index 2 does not exist. Only indices from 0 to 1 are currently allowed."},
      {"a negative position", SUM, -1, X, VN_ERROR_API,
       "Operands with index -1 does not exist. Only indices from 0 to 1 are currently allowed."},
      {"an expression without operands", AND_EMPTY, 0, B, VN_ERROR_API,
       "Operands with index 0 does not exist. The collection is empty."},
      {"a list where a boolean goes", NOT_FULL, 0, LIST, VN_ERROR_MODEL,
       "Operand 0 of not must be boolean but list provided."},
      {"no such operand, before the position", SUM, 5, PAST, VN_ERROR_API, kNoSuchExpression},
      {"no such expression", MINUS, 0, X, VN_ERROR_API, kNoSuchExpression},
  };
  size_t i;
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    Fixture f = buildFixture();
    int target = at(&f, cases[i].target), operand = at(&f, cases[i].operand);
    Snapshot before = snapshot(f.o, target), after;
    hostCase = cases[i].label;
    vn_expr_set_operand(f.o, target, cases[i].position, operand);
    HOST_EXPECT_OUTCOME(cases[i].code, cases[i].message, "vn_expr_set_operand");
    after = snapshot(f.o, target);
    if (cases[i].code == NO_ERROR) {
      /* The expected state is made from the old one: with this slot replaced, the comparison below
         covers the new operand, the untouched neighbours and the totals, since replacing adds
         neither an operand nor an expression. */
      before.list[cases[i].position] = operand;
    }
    expectUnchanged(&before, &after);
    vn_delete_optimizer(f.o);
  }
}

/* Reserving never changes the operands; those appended after it land as
 * usual. */
static void testReserveOperands(void) {
  static const struct {
    const char* label;
    int target, count;
    int code;
    const char* message;
  } cases[] = {
      {"no more than two", SUM, 2, NO_ERROR, NULL},
      {"fewer than held", SUM, 1, NO_ERROR, NULL},
      {"room for ten", SUM, 10, NO_ERROR, NULL},
      {"room on an empty expression", AND_EMPTY, 4, NO_ERROR, NULL},
      {"a negative count", SUM, -1, VN_ERROR_API, kNegativeCount},
      {"no such expression", PAST, 3, VN_ERROR_API, kNoSuchExpression},
  };
  static const int64_t eight[] = {1, 2, 3, 4, 5, 6, 7, 8};
  size_t i;
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    Fixture f = buildFixture();
    int target = at(&f, cases[i].target);
    Snapshot before = snapshot(f.o, target), after;
    hostCase = cases[i].label;
    vn_expr_reserve_operands(f.o, target, cases[i].count);
    HOST_EXPECT_OUTCOME(cases[i].code, cases[i].message, "vn_expr_reserve_operands");
    after = snapshot(f.o, target);
    expectUnchanged(&before, &after);
    if (cases[i].code == NO_ERROR) {
      /* Integers go into and() too, as constants skip the type rule. Eight of them after a
         reservation of 4 show that the reserved number is no upper limit. */
      vn_expr_add_int_operands(f.o, target, eight, 8);
      HOST_EXPECT_NO_ERROR();
      HOST_CHECK_INT(vn_expr_nb_operands(f.o, target), before.count + 8);
      HOST_CHECK_INT(vn_expr_operand(f.o, target, before.count + 7), vn_create_int_constant(f.o, 8));
    }
    vn_delete_optimizer(f.o);
  }
}

/* ---- Flags, names and texts ---- */

/* Each row works on the flags the previous one left. */
static void testFlags(void) {
  /* The bits of clear are taken out first, then those of set are put in, and just the low four
     bits take part. From 5, clearing 4 leaves 1 and setting 8 gives 9. A set of 16 lies above
     those bits, and -16 has its low four bits at 0, so both leave 5. */
  static const struct {
    const char* label;
    int clear, set, expected;
  } cases[] = {
      {"set 6", 0, 6, 6},
      {"set 1 more", 0, 1, 7},
      {"clear all, set 5", 15, 5, 5},
      {"only four bits count", 0, 16, 5},
      {"high bits of clear ignored", -16, 0, 5},
      {"clear 4, set 8", 4, 8, 9},
      {"clear all", 15, 0, 0},
  };
  Fixture f = buildFixture();
  int x = f.e[X];
  size_t i;
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    hostCase = cases[i].label;
    vn_expr_set_flags(f.o, x, cases[i].clear, cases[i].set);
    HOST_CHECK_INT(vn_expr_flags(f.o, x), cases[i].expected);
    HOST_EXPECT_NO_ERROR();
  }
  hostCase = "flags are per expression";
  vn_expr_set_flags(f.o, f.e[SUM], 0, 3);
  HOST_CHECK_INT(vn_expr_flags(f.o, f.e[SUM]), 3);
  HOST_CHECK_INT(vn_expr_flags(f.o, x), 0);
  hostCase = "a constraint has no flag of the host's";
  vn_add_constraint(f.o, f.e[NOT_FULL]);
  HOST_CHECK_INT(vn_expr_flags(f.o, f.e[NOT_FULL]), 0);

  hostCase = "no such expression";
  HOST_CHECK_INT(vn_expr_flags(f.o, vn_nb_expressions(f.o)), -1);
  HOST_EXPECT_ERROR_IN(VN_ERROR_API, kNoSuchExpression, "vn_expr_flags");
  vn_expr_set_flags(f.o, -1, 0, 1);
  HOST_EXPECT_ERROR_IN(VN_ERROR_API, kNoSuchExpression, "vn_expr_set_flags");
  vn_delete_optimizer(f.o);
}

/* Each row works on the names the previous ones left. */
static void testNames(void) {
  /* Two expressions are followed because a name belongs to one at a time. A name that another
     expression holds is refused, and x is then left without any name, its old one included; an
     empty or null name is refused with the old name kept. Giving x its own name again is no
     conflict. */
  static const struct {
    const char* label;
    int target;
    const char* name;
    int code;
    const char* message;
    const char* nameOfX;
    const char* nameOfB;
  } cases[] = {
      {"name x", X, "a", NO_ERROR, NULL, "a", ""},
      {"name b", B, "b", NO_ERROR, NULL, "a", "b"},
      {"the same name again", X, "a", NO_ERROR, NULL, "a", "b"},
      {"a name taken", X, "b", VN_ERROR_MODEL, "An expression with name \"b\" already exists.", "", "b"},
      {"a rename frees the old name", B, "c", NO_ERROR, NULL, "", "c"},
      {"the freed name", X, "b", NO_ERROR, NULL, "b", "c"},
      {"an empty name", X, "", VN_ERROR_API, "Argument name cannot be an empty string.", "b", "c"},
      {"a null name", X, NULL, VN_ERROR_API, "Argument name cannot be an empty string.", "b", "c"},
      {"no such expression", PAST, "z", VN_ERROR_API, kNoSuchExpression, "b", "c"},
  };
  Fixture f = buildFixture();
  char buffer[16];
  size_t i;
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    hostCase = cases[i].label;
    vn_expr_set_name(f.o, at(&f, cases[i].target), cases[i].name);
    HOST_EXPECT_OUTCOME(cases[i].code, cases[i].message, "vn_expr_set_name");
    HOST_CHECK_INT(vn_expr_name(f.o, f.e[X], buffer, sizeof buffer), strlen(cases[i].nameOfX));
    HOST_CHECK_TEXT(buffer, cases[i].nameOfX);
    HOST_CHECK_INT(vn_expr_name(f.o, f.e[B], buffer, sizeof buffer), strlen(cases[i].nameOfB));
    HOST_CHECK_TEXT(buffer, cases[i].nameOfB);
  }
  hostCase = "names are found";
  /* The name "b" was freed by the bool decision and now belongs to x, so the lookup must follow
     the renames and not the first owner. */
  HOST_CHECK_INT(vn_expression_with_name(f.o, "b"), f.e[X]);
  HOST_CHECK_INT(vn_expression_with_name(f.o, "c"), f.e[B]);
  HOST_EXPECT_NO_ERROR();
  vn_delete_optimizer(f.o);
}

/* The caller-buffer rule on a name of 5 bytes and on no name. */
static void testNameBuffers(void) {
  /* At most size bytes are written, the text first and then zeros up to size, and the full length
     is returned whatever fitted. Size 7 gives five letters and two zeros; size 3 gives "abc"
     without a terminator and still returns 5. */
  static const struct {
    const char* label;
    int named;
    int withBuffer;
    int size;
    int expected;
    const char* bytes; /* the buffer's 8 bytes afterwards, '.' where untouched */
  } cases[] = {
      {"room for the terminator", 1, 1, 7, 5, "abcde\0\0."},
      {"no room for the terminator", 1, 1, 5, 5, "abcde..."},
      {"a short buffer", 1, 1, 3, 5, "abc....."},
      {"size 0", 1, 1, 0, 5, "........"},
      {"a null buffer", 1, 0, 8, 5, "........"},
      {"no name", 0, 1, 4, 0, "\0\0\0\0...."},
      {"a negative size", 1, 1, -1, -1, "........"},
  };
  Fixture f = buildFixture();
  char buffer[8];
  size_t i;
  vn_expr_set_name(f.o, f.e[SUM], "abcde");
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    int expr = cases[i].named ? f.e[SUM] : f.e[X];
    hostCase = cases[i].label;
    memset(buffer, '.', sizeof buffer);
    HOST_CHECK_INT(vn_expr_name(f.o, expr, cases[i].withBuffer ? buffer : NULL, cases[i].size), cases[i].expected);
    /* A byte comparison, since the buffer may have no terminator and the bytes after one matter
       too. */
    HOST_CHECK(memcmp(buffer, cases[i].bytes, sizeof buffer) == 0);
    /* A negative expected length marks the refused row; for the others the message is null, which
       expects no error. */
    HOST_EXPECT_OUTCOME(VN_ERROR_API, cases[i].expected < 0 ? kNegativeSize : NULL, "vn_expr_name");
  }
  hostCase = "no such expression";
  HOST_CHECK_INT(vn_expr_name(f.o, -1, buffer, 8), -1);
  HOST_EXPECT_ERROR_IN(VN_ERROR_API, kNoSuchExpression, "vn_expr_name");
  vn_delete_optimizer(f.o);
}

/* int x in [0, 9] named "x", the constraint x <= 3, the objective x + 3
 * (twice, so that removing one entry keeps it an objective), an unnamed
 * bool decision and a deep product. */
typedef struct TextModel {
  VnOptimizer* o;
  int x, below, total, flag, product, three;
} TextModel;

/* The order of creation is part of the expected texts, which contain indices: constants 0, 9 and 3
   take 0 to 2, x takes 3, then come leq#4, sum#5, bool#6, the two inner sums with 7 and 8, and
   prod#9. A new expression in between shifts the numbers behind it. */
static TextModel buildTextModel(void) {
  TextModel m;
  VnOptimizer* o = hostQuietOptimizer();
  int zero = vn_create_int_constant(o, 0), nine = vn_create_int_constant(o, 9), parts[3];
  m.o = o;
  m.three = vn_create_int_constant(o, 3);
  m.x = vn_create_expression_2(o, VN_OPERATOR_INT, zero, nine);
  vn_expr_set_name(o, m.x, "x");
  m.below = vn_create_expression_2(o, VN_OPERATOR_LEQ, m.x, m.three);
  m.total = vn_create_expression_2(o, VN_OPERATOR_SUM, m.x, m.three);
  m.flag = vn_create_expression(o, VN_OPERATOR_BOOL);
  parts[0] = zero;
  parts[1] = m.three;
  parts[2] = nine;
  /* The call reads the array before its result replaces the first entry, so the slot then holds
     sum(0, 3, 9) for the product. */
  parts[0] = vn_create_expression_n(o, VN_OPERATOR_SUM, parts, 3);
  m.product = vn_create_expression_2(o, VN_OPERATOR_PROD, parts[0],
                                     vn_create_expression_2(o, VN_OPERATOR_SUM, parts[0], m.below));
  vn_add_constraint(o, m.below);
  vn_add_objective(o, m.total, VN_OBJECTIVE_MINIMIZE);
  vn_add_objective(o, m.total, VN_OBJECTIVE_MAXIMIZE);
  vn_add_constraint(o, m.flag);
  vn_add_objective(o, m.flag, VN_OBJECTIVE_MAXIMIZE);
  HOST_EXPECT_NO_ERROR();
  return m;
}

/* A text starts with the roles, objective ahead of constraint, then the operator with its index,
   or the name alone for a named expression, and ends with the formula. Inside a formula x appears
   by name, while unnamed sums and comparisons are written out, as often as they occur. */
static void testExpressionTexts(void) {
  TextModel m = buildTextModel();
  /* Not static like the other tables, because the rows take their indices from the model built
     above. */
  const struct {
    const char* label;
    int expr;
    const char* text;
  } cases[] = {
      {"a named decision", m.x, "x: x"},
      {"a constraint", m.below, "constraint leq#4: x <= 3"},
      {"an objective", m.total, "objective sum#5: sum(x, 3)"},
      {"both", m.flag, "objective constraint bool#6: bool#6()"},
      {"a constant", m.three, "const#2: 3"},
      {"a deep expression", m.product, "prod#9: prod(sum(0, 3, 9), sum(sum(0, 3, 9), x <= 3))"},
  };
  char buffer[96];
  size_t i;
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    hostCase = cases[i].label;
    HOST_CHECK_INT(vn_expr_to_string(m.o, cases[i].expr, NULL, 0), strlen(cases[i].text));
    HOST_CHECK_INT(vn_expr_to_string(m.o, cases[i].expr, buffer, sizeof buffer), strlen(cases[i].text));
    HOST_CHECK_TEXT(buffer, cases[i].text);
    HOST_EXPECT_NO_ERROR();
  }
  hostCase = "roles follow the lists";
  /* Entry 0 is the first of the two entries of the sum; the second moves up to index 0, and while
     it is there the text still says objective. */
  vn_remove_objective(m.o, 0);
  vn_expr_to_string(m.o, m.total, buffer, sizeof buffer);
  HOST_CHECK_TEXT(buffer, "objective sum#5: sum(x, 3)");
  vn_remove_objective(m.o, 0);
  vn_remove_constraint_with_expr(m.o, m.below);
  vn_expr_to_string(m.o, m.below, buffer, sizeof buffer);
  HOST_CHECK_TEXT(buffer, "leq#4: x <= 3");
  vn_expr_to_string(m.o, m.total, buffer, sizeof buffer);
  HOST_CHECK_TEXT(buffer, "sum#5: sum(x, 3)");

  hostCase = "text refusals";
  HOST_CHECK_INT(vn_expr_to_string(m.o, vn_nb_expressions(m.o), buffer, sizeof buffer), -1);
  HOST_EXPECT_ERROR_IN(VN_ERROR_API, kNoSuchExpression, "vn_expr_to_string");
  HOST_CHECK_INT(vn_expr_to_string(m.o, m.x, buffer, -1), -1);
  HOST_EXPECT_ERROR_IN(VN_ERROR_API, kNegativeSize, "vn_expr_to_string");
  vn_delete_optimizer(m.o);
}

/* Repeated objectives are counted: the sum twice and the bool decision once make 3. The decisions
   are x and the bool, the constraints x <= 3 and the bool, and the ten expressions include the
   three constants. */
static void testModelText(void) {
  static const char* const summary = "Model:  expressions = 10, decisions = 2, constraints = 2, objectives = 3";
  static const struct {
    const char* label;
    int size;
    const char* bytes; /* the first 4 bytes afterwards, '.' where untouched */
  } cases[] = {
      {"size 0", 0, "...."},
      {"a short buffer", 4, "Mode"},
      {"the whole text", 96, "Mode"},
  };
  TextModel m = buildTextModel();
  char buffer[96];
  size_t i;
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    hostCase = cases[i].label;
    memset(buffer, '.', sizeof buffer);
    HOST_CHECK_INT(vn_model_to_string(m.o, buffer, cases[i].size), strlen(summary));
    HOST_CHECK(memcmp(buffer, cases[i].bytes, 4) == 0);
    HOST_EXPECT_NO_ERROR();
  }
  /* Uses what the last row left in the buffer, so the row with room for the whole text must stay
     the last one. */
  HOST_CHECK_TEXT(buffer, summary);
  hostCase = "a negative size";
  HOST_CHECK_INT(vn_model_to_string(m.o, buffer, -2), -1);
  HOST_EXPECT_ERROR_IN(VN_ERROR_API, kNegativeSize, "vn_model_to_string");
  vn_delete_optimizer(m.o);
}

/* ---- The model listener ---- */

typedef struct Events {
  /* A line of 24 bytes is enough: the longest word and its space take 12 characters, a 32-bit
     index at most 11 and the terminator 1. */
  char lines[32][24];
  int count;
} Events;

/* Turns an event into text such as "created 3". After 32 events the rest are dropped and the count
   stays at 32, so a list of expected events has to be shorter than that. */
static void record(void* userData, const char* what, int expr) {
  Events* events = (Events*)userData;
  if (events->count < 32) snprintf(events->lines[events->count++], 24, "%s %d", what, expr);
}
static void onCreated(int expr, void* userData) { record(userData, "created", expr); }
static void onConstraintAdded(int expr, void* userData) { record(userData, "constraint+", expr); }
static void onConstraintRemoved(int expr, void* userData) { record(userData, "constraint-", expr); }
static void onObjectiveAdded(int expr, void* userData) { record(userData, "objective+", expr); }
static void onObjectiveRemoved(int expr, void* userData) { record(userData, "objective-", expr); }

static void expectEvents(const Events* events, const char* const* expected, int count) {
  int i;
  HOST_CHECK_INT(events->count, count);
  for (i = 0; i < count && i < events->count; ++i) HOST_CHECK_TEXT(events->lines[i], expected[i]);
}

/* Creation and role changes are reported; changed operand lists are not, so adding and setting the
   operand two leaves no line. Of 7, 2, 7 and 1.5, 0.5, just 7 and 0.5 are new and become 3 and 4.
   An objective is reported for each entry, a constraint for its first addition. */
static void testListener(void) {
  /* Expressions 0 to 2 exist before the listener. */
  static const char* const expected[] = {
      "created 3",     /* a new constant */
      "created 4",     /* a new double constant; the one of 1.5 exists */
      "created 5",     /* bool decision */
      "constraint+ 5", /* added twice, reported once */
      "objective+ 2",  "objective+ 2", "objective- 2", "constraint- 5",
  };
  static const int64_t ints[] = {7, 2, 7};
  static const double doubles[] = {1.5, 0.5};
  VnOptimizer* o = hostQuietOptimizer();
  VnModelListener listener = {onCreated, onConstraintAdded, onConstraintRemoved, onObjectiveAdded,
                              onObjectiveRemoved};
  Events events, later;
  int two = vn_create_int_constant(o, 2), sum, flag;
  vn_create_double_constant(o, 1.5);
  sum = vn_create_expression_1(o, VN_OPERATOR_SUM, two);
  memset(&events, 0, sizeof events);
  memset(&later, 0, sizeof later);

  hostCase = "every kind of change";
  vn_set_model_listener(o, &listener, &events);
  /* The changed struct serves again further down, as the listener without a created callback. */
  listener.expression_created = NULL; /* the model keeps its own copy */
  vn_expr_add_int_operands(o, sum, ints, 3);
  vn_expr_add_double_operands(o, sum, doubles, 2);
  vn_expr_add_operand(o, sum, two);
  vn_expr_set_operand(o, sum, 0, two);
  flag = vn_create_expression(o, VN_OPERATOR_BOOL);
  vn_add_constraint(o, flag);
  vn_add_constraint(o, flag);
  vn_add_objective(o, sum, VN_OBJECTIVE_MINIMIZE);
  vn_add_objective(o, sum, VN_OBJECTIVE_MAXIMIZE);
  vn_remove_objective(o, 1);
  vn_remove_constraint(o, 0);
  HOST_EXPECT_NO_ERROR();
  expectEvents(&events, expected, (int)(sizeof expected / sizeof expected[0]));

  hostCase = "a replaced listener with null members";
  vn_set_model_listener(o, &listener, &later);
  vn_create_int_constant(o, 99);
  vn_add_constraint(o, flag);
  {
    static const char* const laterExpected[] = {"constraint+ 5"};
    expectEvents(&later, laterExpected, 1);
  }
  hostCase = "no listener";
  vn_set_model_listener(o, NULL, &later);
  vn_remove_constraint_with_expr(o, flag);
  vn_create_int_constant(o, 98);
  HOST_EXPECT_NO_ERROR();
  /* The replaced and the removed listener must both have stopped: later keeps its single event,
     and events the 8 from the first part. */
  HOST_CHECK_INT(later.count, 1);
  HOST_CHECK_INT(events.count, (int)(sizeof expected / sizeof expected[0]));

  hostCase = "in any state";
  vn_add_objective(o, sum, VN_OBJECTIVE_MINIMIZE);
  vn_close(o);
  vn_set_model_listener(o, &listener, &events);
  HOST_EXPECT_NO_ERROR();
  vn_delete_optimizer(o);
}

/* ---- Null optimizer and states ---- */

/* The model the state cases edit: x in [0, 9], s = x + 3, minimised. */
static struct {
  /* Filled by buildStateModel and read by the wrappers below, which take an optimizer alone. It
     has room for one model at a time. */
  int x, sum, three;
} stateModel;

/* One signature for the exports in the table. Functions without a result are wrapped to return 0,
   so a loop can check the value without knowing the export. */
typedef int (*Call)(VnOptimizer* o);
static char stateBuffer[128];
static const int64_t stateInts[] = {4};
static const double stateDoubles[] = {4.5};
static const VnModelListener noListener = {NULL, NULL, NULL, NULL, NULL};

static int callSetOperand(VnOptimizer* o) {
  vn_expr_set_operand(o, stateModel.sum, 1, stateModel.x);
  return 0;
}
static int callAddOperand(VnOptimizer* o) {
  vn_expr_add_operand(o, stateModel.sum, stateModel.three);
  return 0;
}
static int callAddOperands(VnOptimizer* o) {
  vn_expr_add_operands(o, stateModel.sum, &stateModel.three, 1);
  return 0;
}
static int callAddIntOperands(VnOptimizer* o) {
  vn_expr_add_int_operands(o, stateModel.sum, stateInts, 1);
  return 0;
}
static int callAddDoubleOperands(VnOptimizer* o) {
  vn_expr_add_double_operands(o, stateModel.sum, stateDoubles, 1);
  return 0;
}
static int callReserveOperands(VnOptimizer* o) {
  vn_expr_reserve_operands(o, stateModel.sum, 8);
  return 0;
}
static int callFlags(VnOptimizer* o) { return vn_expr_flags(o, stateModel.sum); }
static int callSetFlags(VnOptimizer* o) {
  /* Clears nothing and sets 2, so running it again leaves the flags at 2. The tests rely on this,
     since the table is run in several states. */
  vn_expr_set_flags(o, stateModel.sum, 0, 2);
  return 0;
}
static int callName(VnOptimizer* o) { return vn_expr_name(o, stateModel.x, stateBuffer, sizeof stateBuffer); }
static int callSetName(VnOptimizer* o) {
  vn_expr_set_name(o, stateModel.sum, "total");
  return 0;
}
static int callToString(VnOptimizer* o) {
  return vn_expr_to_string(o, stateModel.sum, stateBuffer, sizeof stateBuffer);
}
static int callModelToString(VnOptimizer* o) { return vn_model_to_string(o, stateBuffer, sizeof stateBuffer); }
static int callSetListener(VnOptimizer* o) {
  vn_set_model_listener(o, &noListener, NULL);
  return 0;
}

static const struct {
  const char* function;
  Call call;
  int failure;  /* returned after a refusal; 0 for functions without result */
  /* Setting flags does not count as editing, whereas setting a name does. */
  int editing;  /* needs state Modeling, else any state but Running */
  int anyState; /* no state check at all */
} exportsTable[] = {
    {"vn_expr_set_operand", callSetOperand, 0, 1, 0},
    {"vn_expr_add_operand", callAddOperand, 0, 1, 0},
    {"vn_expr_add_operands", callAddOperands, 0, 1, 0},
    {"vn_expr_add_int_operands", callAddIntOperands, 0, 1, 0},
    {"vn_expr_add_double_operands", callAddDoubleOperands, 0, 1, 0},
    {"vn_expr_reserve_operands", callReserveOperands, 0, 1, 0},
    {"vn_expr_flags", callFlags, -1, 0, 0},
    {"vn_expr_set_flags", callSetFlags, 0, 0, 0},
    {"vn_expr_name", callName, -1, 0, 0},
    {"vn_expr_set_name", callSetName, 0, 1, 0},
    {"vn_expr_to_string", callToString, -1, 0, 0},
    {"vn_model_to_string", callModelToString, -1, 0, 0},
    {"vn_set_model_listener", callSetListener, 0, 0, 1},
};
#define NB_EXPORTS (sizeof exportsTable / sizeof exportsTable[0])

static VnOptimizer* buildStateModel(void) {
  VnOptimizer* o = hostQuietOptimizer();
  stateModel.three = vn_create_int_constant(o, 3);
  /* C does not fix which of the two constants is created first. That does not matter here, because
     indices are taken from return values and no text with an index is compared. */
  stateModel.x = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 0),
                                        vn_create_int_constant(o, 9));
  vn_expr_set_name(o, stateModel.x, "x");
  stateModel.sum = vn_create_expression_2(o, VN_OPERATOR_SUM, stateModel.x, stateModel.three);
  vn_add_objective(o, stateModel.sum, VN_OBJECTIVE_MINIMIZE);
  HOST_EXPECT_NO_ERROR();
  return o;
}

/* Needs no model: the wrappers pass whatever stateModel holds, zeros at this point, and the null
   optimizer has to be refused ahead of the other arguments. The function name in the error must be
   that of the export called. */
static void testNullOptimizer(void) {
  size_t i;
  for (i = 0; i < NB_EXPORTS; ++i) {
    hostCase = exportsTable[i].function;
    HOST_CHECK_INT(exportsTable[i].call(NULL), exportsTable[i].failure);
    HOST_EXPECT_ERROR_IN(VN_ERROR_API, kOptimizerNull, exportsTable[i].function);
  }
}

/* Runs every export on an optimizer that is not in Modeling: the editing
 * ones are refused and change nothing, the others work. */
static void expectClosedModelRules(VnOptimizer* o) {
  size_t i;
  int expressions = vn_nb_expressions(o), operands = vn_nb_operands(o);
  for (i = 0; i < NB_EXPORTS; ++i) {
    hostCase = exportsTable[i].function;
    if (exportsTable[i].editing) {
      HOST_CHECK_INT(exportsTable[i].call(o), exportsTable[i].failure);
      HOST_EXPECT_ERROR_IN(VN_ERROR_API, kModeling, exportsTable[i].function);
    } else {
      HOST_CHECK(exportsTable[i].call(o) >= 0);
      HOST_EXPECT_NO_ERROR();
    }
  }
  HOST_CHECK_INT(vn_nb_expressions(o), expressions);
  HOST_CHECK_INT(vn_nb_operands(o), operands);
  HOST_CHECK_INT(vn_expr_flags(o, stateModel.sum), 2);
  HOST_CHECK_INT(vn_expression_with_name(o, "x"), stateModel.x);
  HOST_EXPECT_NO_ERROR();
}

static int pausedRuns = 0;
/* Runs inside vn_solve when the search starts; the state is Paused for that time, and the same
   rules as for a closed model apply. */
static void whilePaused(VnOptimizer* o, VnCallbackType type, void* userData) {
  (void)type;
  (void)userData;
  ++pausedRuns;
  HOST_CHECK_INT(vn_state(o), VN_STATE_PAUSED);
  expectClosedModelRules(o);
}

static void testStates(void) {
  /* One optimizer goes through Modeling, Stopped, Paused and back to Modeling. In the first round
     every export in the table has to work; the edits made there form the model that the later
     rounds must leave unchanged. */
  VnOptimizer* o = buildStateModel();
  size_t i;
  for (i = 0; i < NB_EXPORTS; ++i) {
    hostCase = exportsTable[i].function;
    HOST_CHECK(exportsTable[i].call(o) >= 0);
    HOST_EXPECT_NO_ERROR();
  }
  /* The sum is now x + x + 3 + 3 + 4 + 4.5, named "total", with flag 2. */
  vn_close(o);
  hostCase = "closed";
  HOST_CHECK_INT(vn_state(o), VN_STATE_STOPPED);
  HOST_EXPECT_NO_ERROR();
  expectClosedModelRules(o);

  /* The search would run until stopped. */
  vn_attrs_set_llong(vn_params(o), "iterationLimit", 1000);
  vn_add_callback(o, VN_CALLBACK_SOLVE_STARTED, whilePaused, NULL);
  vn_solve(o);
  /* Set after the solve, because the checks in the callback have left the name of an export in
     hostCase. */
  hostCase = "paused";
  HOST_EXPECT_NO_ERROR();
  /* Without this count, a solve that did not call whilePaused would pass unnoticed, with none of
     the paused checks made. */
  HOST_CHECK_INT(pausedRuns, 1);

  hostCase = "reopened";
  vn_open(o);
  vn_expr_add_operand(o, stateModel.sum, stateModel.x);
  HOST_EXPECT_NO_ERROR();
  vn_delete_optimizer(o);
}

int main(void) {
  testAddOperand();
  testAddOperands();
  testAddIntOperands();
  testAddDoubleOperands();
  testSetOperand();
  testReserveOperands();
  testFlags();
  testNames();
  testNameBuffers();
  testExpressionTexts();
  testModelText();
  testListener();
  testNullOptimizer();
  testStates();
  return hostFinish();
}
