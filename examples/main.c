/*
 * A host program of the Vorlan library: a 0/1 knapsack.
 *
 * Reads the items and the capacity from a data file (a header line "<count>
 * <capacity>", then one line "<weight> <value>" per item), builds the model
 * through the C interface (one bool decision per item, the total weight as a
 * sum of products bounded by the capacity, the total value maximized),
 * closes it and solves it with a time limit. The library prints its own
 * report of the solve (the model, the parameters, the progress); the
 * program then reads the best solution back and prints its status, its
 * total value and the chosen items.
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

/* The expressions of the model that the program reads back. */
typedef struct KnapsackModel {
  int decisions[kMaxItems]; /* 1 when the item is taken */
  int value;                /* the total value, maximized */
} KnapsackModel;

/* The knapsack model; returns 0 when the library refused a step. */
static int buildModel(VnOptimizer* o, const Knapsack* k, KnapsackModel* m) {
  static int terms[kMaxItems];
  int* decisions = m->decisions;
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
  m->value = value;
  return !failed("adding the objective");
}

static const char* statusText(VnSolutionStatus status) {
  switch (status) {
    case VN_SOLUTION_STATUS_INCONSISTENT: return "INCONSISTENT";
    case VN_SOLUTION_STATUS_INFEASIBLE: return "INFEASIBLE";
    case VN_SOLUTION_STATUS_FEASIBLE: return "FEASIBLE";
    case VN_SOLUTION_STATUS_OPTIMAL: return "OPTIMAL";
  }
  return "UNKNOWN";
}

/* Reads the best solution back: status, total value, chosen items. */
static int report(VnOptimizer* o, const Knapsack* k, const KnapsackModel* m) {
  VnSolution* solution = vn_best_solution(o);
  VnSolutionStatus status = vn_solution_status(solution);
  long long iterations = (long long)vn_attrs_get_llong(vn_stats(o), "nbIterations");
  int64_t weight = 0;
  int chosen = 0;
  int i;
  if (failed("reading the solution status")) return 0;
  printf("\nStatus: %s after %lld iterations\n", statusText(status), iterations);
  if (status == VN_SOLUTION_STATUS_INCONSISTENT || status == VN_SOLUTION_STATUS_INFEASIBLE) {
    printf("No feasible solution was found.\n");
    return 1;
  }
  printf("Total value: %lld (gap %.2f%%)\n", (long long)vn_solution_int_value(solution, m->value),
         100.0 * vn_solution_objective_gap(solution, 0));
  printf("Chosen items:");
  for (i = 0; i < k->count; ++i) {
    if (vn_solution_int_value(solution, m->decisions[i]) == 1) {
      printf(" %d", i + 1);
      weight += k->weights[i];
      ++chosen;
    }
  }
  printf(chosen == 0 ? " none\n" : "\n");
  printf("%d of %d items, weight %lld of %lld\n", chosen, k->count, (long long)weight, (long long)k->capacity);
  if (failed("reading the solution")) return 0;
  if (iterations == 0) {
    printf("No search ran: no engine applies to this model yet, so this is the starting assignment,\n"
           "not a solution found by the solver.\n");
  }
  return 1;
}

static int solve(VnOptimizer* o, const Knapsack* k) {
  static KnapsackModel model;
  if (!buildModel(o, k, &model)) return 0;
  vn_attrs_set_int(vn_params(o), "timeLimit", kTimeLimit);
  if (failed("setting the time limit")) return 0;
  vn_close(o);
  if (failed("closing the model")) return 0;
  vn_solve(o);
  if (failed("solving")) return 0;
  return report(o, k, &model);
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
