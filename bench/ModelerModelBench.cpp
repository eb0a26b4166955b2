// Building a knapsack model from a program and through the C interface.
#include <benchmark/benchmark.h>
