// HTTP GET requests per second through the http module of the modeling
// language, against a loopback server started by the benchmark.
#pragma once

namespace vorlan::bench {

// Runs the measure and prints one line per response size on the standard
// output.
void runHttpGetBench();

}  // namespace vorlan::bench
