// Filled in as the engine grows.
#include <benchmark/benchmark.h>
