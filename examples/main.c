/*
 * A host program of the Vorlan library: a 0/1 knapsack.
 *
 * Reads the items and the capacity from a data file (a header line "<count>
 * <capacity>", then one line "<weight> <value>" per item), builds the model
 * through the C interface (one bool decision per item, the total weight as a
 * sum of products bounded by the capacity, the total value maximized),
 * closes it and solves it with a time limit. The library prints its own
 * report of the solve: the model, the parameters, the progress and, at the
 * end, the status and the objective of the best solution.
 *
 * Every failure of the library is read with vn_check_last_error and ends
 * the program with a message naming the failed step.
 *
 * Usage: vorlan_example [data file]
 */
#include <stdio.h>
#include <stdlib.h>

#include "vorlan/vorlan.h"

#ifndef VORLAN_EXAMPLE_DATA
#define VORLAN_EXAMPLE_DATA "examples/data/knapsack50.txt"
#endif

enum { kMaxItems = 1000, kTimeLimit = 5 };

typedef struct Knapsack {
  int count;
  int64_t capacity;
  int64_t weights[kMaxItems];
  int64_t values[kMaxItems];
} Knapsack;

/* Reads the data file; prints what is wrong and returns 0 on failure. */
static int readKnapsack(const char* path, Knapsack* k) {
  long long capacity;
  int i;
  FILE* in = fopen(path, "r");
  if (in == NULL) {
    fprintf(stderr, "error: cannot open the data file %s\n", path);
    return 0;
  }
  if (fscanf(in, "%d %lld", &k->count, &capacity) != 2 || k->count < 1 || k->count > kMaxItems) {
    fprintf(stderr, "error: %s: the first line must give the item count (1 to %d) and the capacity\n", path,
            kMaxItems);
    fclose(in);
    return 0;
  }
  k->capacity = capacity;
  for (i = 0; i < k->count; ++i) {
    long long weight;
    long long value;
    if (fscanf(in, "%lld %lld", &weight, &value) != 2) {
      fprintf(stderr, "error: %s: item %d must be given as a weight and a value\n", path, i + 1);
      fclose(in);
      return 0;
    }
    k->weights[i] = weight;
    k->values[i] = value;
  }
  fclose(in);
  return 1;
}

/* When the last call failed: prints the library's message and returns 1. */
static int failed(const char* step) {
  VnLastError error;
  if (!vn_check_last_error(&error)) return 0;
  fprintf(stderr, "error: %s failed: %s (%s, error code %d)\n", step, error.message, error.function, error.code);
  return 1;
}

/* sum(coefficients[i] * decisions[i]) as a new expression. */
static int weightedSum(VnOptimizer* o, const int64_t* coefficients, const int* decisions, int count, int* terms) {
  int i;
  for (i = 0; i < count; ++i) {
    terms[i] = vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, coefficients[i]), decisions[i]);
  }
  return vn_create_expression_n(o, VN_OPERATOR_SUM, terms, count);
}

/* The knapsack model; returns 0 when the library refused a step. */
static int buildModel(VnOptimizer* o, const Knapsack* k) {
  static int decisions[kMaxItems];
  static int terms[kMaxItems];
  int i;
  int weight;
  int value;
  for (i = 0; i < k->count; ++i) decisions[i] = vn_create_expression(o, VN_OPERATOR_BOOL);
  if (failed("creating the decisions")) return 0;
  weight = weightedSum(o, k->weights, decisions, k->count, terms);
  value = weightedSum(o, k->values, decisions, k->count, terms);
  if (failed("building the sums")) return 0;
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, weight, vn_create_int_constant(o, k->capacity)));
  if (failed("adding the capacity constraint")) return 0;
  vn_add_objective(o, value, VN_OBJECTIVE_MAXIMIZE);
  return !failed("adding the objective");
}

static int solve(VnOptimizer* o, const Knapsack* k) {
  if (!buildModel(o, k)) return 0;
  vn_attrs_set_int(vn_params(o), "timeLimit", kTimeLimit);
  if (failed("setting the time limit")) return 0;
  vn_close(o);
  if (failed("closing the model")) return 0;
  vn_solve(o);
  if (failed("solving")) return 0;
  printf("\nSolve ended after %lld iterations.\n", (long long)vn_attrs_get_llong(vn_stats(o), "nbIterations"));
  return !failed("reading the statistics");
}

int main(int argc, char** argv) {
  static Knapsack knapsack;
  const char* path = argc > 1 ? argv[1] : VORLAN_EXAMPLE_DATA;
  VnOptimizer* optimizer;
  int ok;

  if (!readKnapsack(path, &knapsack)) return 1;
  printf("Knapsack of %d items, capacity %lld (%s), time limit %d s\n", knapsack.count,
         (long long)knapsack.capacity, path, kTimeLimit);

  optimizer = vn_create_optimizer();
  if (failed("creating the optimizer")) return 1;
  ok = solve(optimizer, &knapsack);
  vn_delete_optimizer(optimizer);
  return ok ? 0 : 1;
}
