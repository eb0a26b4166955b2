/* Solving boolean and integer models as a C host does: build, close, solve
 * under a time limit, read the status and the values back. Seeded 50-item
 * knapsacks are checked against their optimum computed here by dynamic
 * programming, with one and with two search threads; small integer models
 * against their known optimum; and initial solutions set before the solve
 * (one over capacity, one already optimal) against what the solve makes of
 * them. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "HostSuite.h"

#define COUNT(table) ((int)(sizeof(table) / sizeof((table)[0])))

/* The search runs some twenty-five times slower in sanitizer builds: they
 * get thirty times the time. */
#ifdef VORLAN_SANITIZED
#define TIME_LIMIT 30
#else
#define TIME_LIMIT 1
#endif

#define NB_ITEMS 50
#define MAX_CAPACITY (NB_ITEMS * 100 / 2)

/* ---- instances ---- */

typedef struct Instance {
  int64_t weights[NB_ITEMS];
  int64_t values[NB_ITEMS];
  int64_t capacity; /* half the total weight, rounded down */
  int64_t optimum;
  bool optimalChoice[NB_ITEMS]; /* one choice of items reaching the optimum */
} Instance;

/* A 64-bit linear congruential generator; the high bits give the draws. */
static int64_t drawInRange(uint64_t* state, int64_t low, int64_t high) {
  *state = *state * 6364136223846793005ULL + 1442695040888963407ULL;
  return low + (int64_t)((*state >> 33) % (uint64_t)(high - low + 1));
}

/* The best value of every capacity over the first i items, in rows of
 * MAX_CAPACITY + 1, and whether item i - 1 is taken for it. */
static int64_t bestValue[NB_ITEMS + 1][MAX_CAPACITY + 1];

/* The optimum and one optimal choice, by dynamic programming over the
 * capacities. */
static void solveExactly(Instance* instance) {
  int i;
  int64_t c;
  for (c = 0; c <= instance->capacity; ++c) bestValue[0][c] = 0;
  for (i = 1; i <= NB_ITEMS; ++i) {
    for (c = 0; c <= instance->capacity; ++c) {
      int64_t best = bestValue[i - 1][c];
      int64_t w = instance->weights[i - 1];
      if (w <= c && bestValue[i - 1][c - w] + instance->values[i - 1] > best) {
        best = bestValue[i - 1][c - w] + instance->values[i - 1];
      }
      bestValue[i][c] = best;
    }
  }
  instance->optimum = bestValue[NB_ITEMS][instance->capacity];
  c = instance->capacity;
  for (i = NB_ITEMS; i >= 1; --i) {
    instance->optimalChoice[i - 1] = bestValue[i][c] != bestValue[i - 1][c];
    if (instance->optimalChoice[i - 1]) c -= instance->weights[i - 1];
  }
}

/* Weights and values drawn in [1, 100] from `seed`. */
static void makeInstance(Instance* instance, uint64_t seed) {
  uint64_t state = seed;
  int64_t total = 0;
  int i;
  for (i = 0; i < NB_ITEMS; ++i) {
    instance->weights[i] = drawInRange(&state, 1, 100);
    instance->values[i] = drawInRange(&state, 1, 100);
    total += instance->weights[i];
  }
  instance->capacity = total / 2;
  solveExactly(instance);
}

/* ---- models ---- */

typedef struct Knapsack {
  int items[NB_ITEMS]; /* the bool decisions */
  int weight;          /* sum of weights[i] * items[i], at most the capacity */
  int value;           /* sum of values[i] * items[i], maximised */
} Knapsack;

static int weightedSum(VnOptimizer* o, const int64_t* coefficients, const int* decisions) {
  int terms[NB_ITEMS];
  int i;
  for (i = 0; i < NB_ITEMS; ++i) {
    terms[i] = vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, coefficients[i]), decisions[i]);
  }
  return vn_create_expression_n(o, VN_OPERATOR_SUM, terms, NB_ITEMS);
}

static void buildKnapsack(VnOptimizer* o, const Instance* instance, Knapsack* k) {
  int i;
  for (i = 0; i < NB_ITEMS; ++i) k->items[i] = vn_create_expression(o, VN_OPERATOR_BOOL);
  k->weight = weightedSum(o, instance->weights, k->items);
  k->value = weightedSum(o, instance->values, k->items);
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, k->weight,
                                              vn_create_int_constant(o, instance->capacity)));
  vn_add_objective(o, k->value, VN_OBJECTIVE_MAXIMIZE);
}

/* The solution's status is feasible or optimal, its chosen items fit and
 * the weight and value expressions agree with them. Returns the value. */
static int64_t checkKnapsackSolution(VnOptimizer* o, const Instance* instance, const Knapsack* k) {
  VnSolution* solution = vn_best_solution(o);
  VnSolutionStatus status = vn_solution_status(solution);
  int64_t weight = 0, value = 0;
  int i;
  HOST_CHECK(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL);
  for (i = 0; i < NB_ITEMS; ++i) {
    int64_t taken = vn_solution_int_value(solution, k->items[i]);
    HOST_CHECK(taken == 0 || taken == 1);
    weight += taken * instance->weights[i];
    value += taken * instance->values[i];
  }
  HOST_CHECK(weight <= instance->capacity);
  HOST_CHECK_INT(vn_solution_int_value(solution, k->weight), weight);
  HOST_CHECK_INT(vn_solution_int_value(solution, k->value), value);
  HOST_EXPECT_NO_ERROR();
  return value;
}

/* ---- seeded knapsacks ---- */

static void testSeededKnapsacksReachTheOptimum(void) {
  /* Instances the search solves in a fraction of the limit on every task
   * seed tried; some instances of this generator leave it one unit short
   * of the optimum after a second. */
  static const uint64_t seeds[] = {15, 16, 21, 23, 26};
  static const struct {
    const char* label;
    int nbThreads;
  } rows[] = {
      {"one thread", 1},
      {"two threads", 2},
  };
  static Instance instance;
  char label[64];
  int r, s;
  for (s = 0; s < COUNT(seeds); ++s) {
    makeInstance(&instance, seeds[s]);
    for (r = 0; r < COUNT(rows); ++r) {
      VnOptimizer* o = hostQuietOptimizer();
      Knapsack k;
      snprintf(label, sizeof label, "knapsack seed %d, %s", (int)seeds[s], rows[r].label);
      hostCase = label;
      buildKnapsack(o, &instance, &k);
      vn_attrs_set_int(vn_params(o), "timeLimit", TIME_LIMIT);
      vn_attrs_set_int(vn_params(o), "nbThreads", rows[r].nbThreads);
      vn_close(o);
      vn_solve(o);
      HOST_EXPECT_NO_ERROR();
      HOST_CHECK_INT(vn_state(o), VN_STATE_STOPPED);
      HOST_CHECK_INT(checkKnapsackSolution(o, &instance, &k), instance.optimum);
      vn_delete_optimizer(o);
    }
  }
}

/* ---- small models and initial solutions ---- */

/* The instance behind the knapsack rows of the table below. */
static Instance sharedInstance;
static Knapsack sharedKnapsack;

static int op2(VnOptimizer* o, int op, int a, int b) { return vn_create_expression_2(o, op, a, b); }
static int intConstant(VnOptimizer* o, int64_t value) { return vn_create_int_constant(o, value); }
static int intDecision(VnOptimizer* o, int64_t low, int64_t high) {
  return op2(o, VN_OPERATOR_INT, intConstant(o, low), intConstant(o, high));
}

/* Each builder makes its model and returns its (only) objective. */

/* maximize 3x + 2y; x + y <= 4; x + 3y <= 6; x, y in [0, 10]. */
static int buildLinear(VnOptimizer* o) {
  int x = intDecision(o, 0, 10), y = intDecision(o, 0, 10);
  int objective = op2(o, VN_OPERATOR_SUM, op2(o, VN_OPERATOR_PROD, intConstant(o, 3), x),
                      op2(o, VN_OPERATOR_PROD, intConstant(o, 2), y));
  int x3y = op2(o, VN_OPERATOR_SUM, x, op2(o, VN_OPERATOR_PROD, intConstant(o, 3), y));
  vn_add_constraint(o, op2(o, VN_OPERATOR_LEQ, op2(o, VN_OPERATOR_SUM, x, y), intConstant(o, 4)));
  vn_add_constraint(o, op2(o, VN_OPERATOR_LEQ, x3y, intConstant(o, 6)));
  vn_add_objective(o, objective, VN_OBJECTIVE_MAXIMIZE);
  return objective;
}

/* maximize x * y; x + y <= 10; x, y in [0, 10]. */
static int buildProduct(VnOptimizer* o) {
  int x = intDecision(o, 0, 10), y = intDecision(o, 0, 10);
  int objective = op2(o, VN_OPERATOR_PROD, x, y);
  vn_add_constraint(o, op2(o, VN_OPERATOR_LEQ, op2(o, VN_OPERATOR_SUM, x, y), intConstant(o, 10)));
  vn_add_objective(o, objective, VN_OBJECTIVE_MAXIMIZE);
  return objective;
}

static int buildSharedKnapsack(VnOptimizer* o) {
  buildKnapsack(o, &sharedInstance, &sharedKnapsack);
  return sharedKnapsack.value;
}

/* Initial solutions, set on the closed model before the solve. */

/* Every item taken: twice the capacity. */
static void takeEveryItem(VnSolution* solution) {
  int i;
  for (i = 0; i < NB_ITEMS; ++i) vn_solution_set_int_value(solution, sharedKnapsack.items[i], 1);
}

/* The optimal choice, every decision set. */
static void takeOptimalChoice(VnSolution* solution) {
  int i;
  for (i = 0; i < NB_ITEMS; ++i) {
    vn_solution_set_int_value(solution, sharedKnapsack.items[i], sharedInstance.optimalChoice[i] ? 1 : 0);
  }
}

static void testSmallModelsAndInitialSolutions(void) {
  static const struct {
    const char* label;
    int (*build)(VnOptimizer*);
    void (*setInitial)(VnSolution*); /* null: none */
    int64_t iterationLimit;          /* 0: none */
    bool knapsack;                   /* checked as the shared knapsack */
    bool initialFits;                /* the knapsack's initial solution respects the capacity */
    int64_t expected;                /* -1: the shared instance's optimum; -2: any feasible value */
  } rows[] = {
      {"linear", buildLinear, NULL, 0, false, false, 12},
      {"product", buildProduct, NULL, 0, false, false, 25},
      {"initial solution over capacity", buildSharedKnapsack, takeEveryItem, 0, true, false, -2},
      /* One iteration cannot reach the optimum from anywhere else. */
      {"optimal initial solution", buildSharedKnapsack, takeOptimalChoice, 1, true, true, -1},
  };
  int r;
  makeInstance(&sharedInstance, 97);
  for (r = 0; r < COUNT(rows); ++r) {
    VnOptimizer* o = hostQuietOptimizer();
    VnSolution* solution;
    int objective;
    hostCase = rows[r].label;
    objective = rows[r].build(o);
    vn_attrs_set_int(vn_params(o), "timeLimit", TIME_LIMIT);
    if (rows[r].iterationLimit > 0) vn_attrs_set_llong(vn_params(o), "iterationLimit", rows[r].iterationLimit);
    vn_close(o);
    if (rows[r].setInitial != NULL) {
      rows[r].setInitial(vn_best_solution(o));
      HOST_CHECK((vn_solution_int_value(vn_best_solution(o), sharedKnapsack.weight) <= sharedInstance.capacity) ==
                 rows[r].initialFits);
    }
    HOST_EXPECT_NO_ERROR();
    vn_solve(o);
    HOST_EXPECT_NO_ERROR();
    HOST_CHECK_INT(vn_state(o), VN_STATE_STOPPED);
    solution = vn_best_solution(o);
    if (rows[r].knapsack) {
      int64_t value = checkKnapsackSolution(o, &sharedInstance, &sharedKnapsack);
      if (rows[r].expected == -1) HOST_CHECK_INT(value, sharedInstance.optimum);
    } else {
      VnSolutionStatus status = vn_solution_status(solution);
      HOST_CHECK(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL);
      HOST_CHECK_INT(vn_solution_int_value(solution, objective), rows[r].expected);
    }
    HOST_EXPECT_NO_ERROR();
    vn_delete_optimizer(o);
  }
}

int main(void) {
  testSeededKnapsacksReachTheOptimum();
  testSmallModelsAndInitialSolutions();
  return hostFinish();
}
