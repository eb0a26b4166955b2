// Remote solving throughput: the upload of a model of about 50 MB to the
// loopback solving service, over plain TCP and over TLS, through the C
// interface (VORLAN_CONFIG names the service). The model is one array of
// random 62-bit constants (which the binary format's compression cannot
// shrink) indexed by one integer decision. The upload time runs from the
// call of vn_close to the moment the service has received the whole "close"
// message, so it counts the writing and compression of the model, the
// websocket frames and the transfer; the service's own close of the model
// follows and is shown apart. Then, when the HTTP client's benchmark is
// built in, its GET rate against the loopback HTTP server.
//
// Run by hand: build/bench/remote_bench
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "api/support/LoopbackService.h"
#include "remote/support/TestCertificates.h"
#include "vorlan/vorlan.h"

#if defined(VORLAN_HTTP_GET_BENCH)
#include "HttpGetBench.h"
#endif

namespace vorlan::bench::remote_bench {

using Clock = std::chrono::steady_clock;
using test::loopback_service::LoopbackService;
using test::loopback_service::ServiceOptions;
using test::loopback_service::ServiceRecord;

constexpr int kValues = 50'000'000 / 8;
constexpr int kRuns = 3;

struct Upload {
  double megabytes = 0;
  double uploadSeconds = 0;
  double closeSeconds = 0;  // until vn_close returned
};

// One vn_close of the big model on a new remote optimizer; false when the
// library refused something (its message is printed).
bool uploadOnce(LoopbackService& service, const std::vector<std::int64_t>& values, Upload& upload) {
  VnOptimizer* o = vn_create_optimizer();
  VnLastError error{};
  if (o == nullptr) {
    vn_check_last_error(&error);
    std::printf("remote optimizer refused: %s\n", error.message);
    return false;
  }
  vn_attrs_set_int(vn_params(o), "verbosity", 0);
  const int array = vn_create_int_const_array(o, values.data(), static_cast<int>(values.size()));
  const int index = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 0),
                                           vn_create_int_constant(o, static_cast<std::int64_t>(values.size()) - 1));
  vn_add_objective(o, vn_create_expression_2(o, VN_OPERATOR_AT, array, index), VN_OBJECTIVE_MAXIMIZE);
  const Clock::time_point start = Clock::now();
  vn_close(o);
  const Clock::time_point closed = Clock::now();
  const bool failed = vn_check_last_error(&error);
  if (failed) std::printf("vn_close failed: %s\n", error.message);
  const ServiceRecord record = service.record();
  vn_delete_optimizer(o);
  if (failed) return false;
  upload.megabytes = static_cast<double>(record.lastCloseBytes) / 1e6;
  upload.uploadSeconds = std::chrono::duration<double>(record.lastCloseReceived - start).count();
  upload.closeSeconds = std::chrono::duration<double>(closed - start).count();
  return true;
}

void benchUploads(const char* transport, LoopbackService& service, const std::string& configuration,
                  const std::filesystem::path& folder, const std::vector<std::int64_t>& values) {
  const std::filesystem::path path = folder / (std::string("remote-") + transport + ".cfg");
  std::ofstream(path) << configuration;
  setenv("VORLAN_CONFIG", path.c_str(), 1);
  std::vector<Upload> uploads;
  for (int run = 0; run < kRuns; ++run) {
    Upload upload;
    if (!uploadOnce(service, values, upload)) break;
    uploads.push_back(upload);
  }
  unsetenv("VORLAN_CONFIG");
  if (uploads.empty()) return;
  // The best of the runs: the others met more of the machine's other work.
  const Upload best = *std::min_element(uploads.begin(), uploads.end(), [](const Upload& a, const Upload& b) {
    return a.uploadSeconds < b.uploadSeconds;
  });
  std::printf("remote upload, %-5s: %.1f MB in %.3f s = %.1f MB/s (vn_close returned after %.3f s; best of %zu)\n",
              transport, best.megabytes, best.uploadSeconds, best.megabytes / best.uploadSeconds, best.closeSeconds,
              uploads.size());
}

int run() {
  std::mt19937_64 random(2026);
  std::uniform_int_distribution<std::int64_t> draw(0, std::int64_t{1} << 62);
  std::vector<std::int64_t> values(kValues);
  for (std::int64_t& v : values) v = draw(random);

  test_certificates::TestAuthority authority;  // also the folder of the configurations
  {
    LoopbackService service;
    benchUploads("plain", service,
                 "CLOUD_SERVER = 127.0.0.1\nPORT = " + std::to_string(service.port()) + "\nDISABLE_PROXY = true\n",
                 authority.folder(), values);
  }
  {
    const test_certificates::Identity server = authority.loopbackServer();
    LoopbackService service(ServiceOptions{server.certificateFile.string(), server.keyFile.string()});
    benchUploads("TLS", service,
                 "CLOUD_SERVER = 127.0.0.1\nPORT = " + std::to_string(service.port()) +
                     "\nTLS_ENABLED = true\nTLS_CERTIFICATE_PATH = " + authority.rootFile().string() +
                     "\nDISABLE_PROXY = true\n",
                 authority.folder(), values);
  }
#if defined(VORLAN_HTTP_GET_BENCH)
  runHttpGetBench();
#else
  // runHttpGetBench() (bench/HttpGetBench.h) runs here once it is built in.
  std::printf("HTTP GET benchmark: not built in\n");
#endif
  return 0;
}

}  // namespace vorlan::bench::remote_bench

int main() { return vorlan::bench::remote_bench::run(); }
