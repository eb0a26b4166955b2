// A program sends GET requests in a loop to a loopback server through the
// C interface (vnm_*), as a host program would; each request is one whole
// transfer with a fresh connection. Printed: requests, seconds, requests
// per second, for an empty body and for a body of 64 KB.
#include "HttpGetBench.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "modeler/support/HttpTestServer.h"
#include "vorlan/vorlan.h"

namespace vorlan::bench {

namespace http_get_bench {

constexpr const char* kProgram =
    "use http;\n"
    "function run(u, n) {\n"
    "  local bytes = 0;\n"
    "  for [i in 1..n] {\n"
    "    local r = http.send({method = \"get\", url = u, timeout = 5000});\n"
    "    if (r.statusCode != 200) throw \"unexpected status \" + r.statusCode;\n"
    "    bytes = bytes + r.asText().length();\n"
    "  }\n"
    "  return bytes;\n"
    "}\n";

VnmReference* referenceOf(const VnmData& d) {
  return reinterpret_cast<VnmReference*>(static_cast<std::uintptr_t>(d.value));
}

// The last error's message, or "" when none is pending.
std::string lastError() {
  VnLastError error{};
  if (!vn_check_last_error(&error)) return "";
  return error.message != nullptr ? error.message : "(no message)";
}

void measure(VnmReference* module, test::http_server::HttpTestServer& server,
             const std::string& target, int requests) {
  const std::string expression =
      "run(\"" + server.url(target) + "\", " + std::to_string(requests) + ")";
  const auto start = std::chrono::steady_clock::now();
  const VnmData bytes = vnm_eval(module, expression.c_str());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::string error = lastError();
  if (!error.empty()) {
    std::printf("http GET %s: failed: %s\n", target.c_str(), error.c_str());
    return;
  }
  std::printf("http GET %-7s %6d requests in %7.3f s: %9.1f requests/s (%lld body bytes)\n",
              target.c_str(), requests, seconds, requests / seconds,
              static_cast<long long>(bytes.value));
}

}  // namespace http_get_bench

void runHttpGetBench() {
  using namespace http_get_bench;
  test::http_server::HttpTestServer server;
  server.route("/empty", {200, "OK", {{"Content-Type", "text/plain"}}, "", false, false});
  server.route("/64k", {200, "OK", {{"Content-Type", "text/plain"}}, std::string(65536, 'x'),
                        false, false});
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / "vorlan-http-get-bench.vnm";
  std::ofstream(path) << kProgram;
  VnmModeler* modeler = vnm_create_modeler();
  const VnmData module = vnm_load_module_from_file(modeler, "httpbench", path.string().c_str());
  std::filesystem::remove(path);
  const std::string error = lastError();
  if (!error.empty()) {
    std::printf("http GET: the program does not load: %s\n", error.c_str());
  } else {
    measure(referenceOf(module), server, "/empty", 2000);
    measure(referenceOf(module), server, "/64k", 2000);
  }
  vnm_delete_modeler(modeler);
}

}  // namespace vorlan::bench

#ifdef VORLAN_HTTP_GET_BENCH_MAIN
int main() {
  vorlan::bench::runHttpGetBench();
  return 0;
}
#endif
