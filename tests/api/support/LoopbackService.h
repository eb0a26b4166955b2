// A solving service on the loopback address for the end-to-end tests and the
// upload benchmark of remote solving.
//
// It accepts websocket connections on 127.0.0.1 (a port the system chose;
// optionally over TLS) and speaks the call protocol on the service side: each
// message is one binary token document {<kind>: <method name>, "content":
// <value>}. Per connection it keeps one local optimizer (the engines
// registered as the C interface registers them):
//   createSession        records the session map, answers nil
//   close                reads the model sections and the parameters into a
//                        new local optimizer, closes it, answers the solution
//                        document and the statistics as an attribute list
//   open                 reopens the local model
//   solve                reads the phases, the decision values, the
//                        parameters and the callback counts, solves locally
//                        and answers as close; meanwhile it calls the client
//                        back ("call" "callback") for every callback type the
//                        client registered, waiting for each answer, and
//                        forwards the log text as "notify" "log"
//   stop                 stops the local solve (also while a callback waits)
//   computeInconsistency answers the local core's expression indices
//   destroySession       answers nil
// A failure of a local operation is answered with an "error" message whose
// code and text are those the C interface records for the exception. When
// the client answers a callback with an error, the local solve is stopped
// and the solve is answered with that error.
//
// Threads: one I/O thread runs every socket of the service; each connection
// has a worker thread that runs the local operations, so that the socket
// keeps being read (pings, stop) while a close or a solve runs. The
// destructor stops the local solves, closes every connection and joins all
// threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vorlan::test::loopback_service {

struct ServiceOptions {
  // PEM files of the server's certificate chain and private key; both empty:
  // plain websocket connections, both set: TLS.
  std::string certificateChainFile;
  std::string privateKeyFile;
};

// What the service has seen, for the tests to check.
struct ServiceRecord {
  std::size_t connections = 0;
  // Method names of the calls received, over all connections, in order.
  std::vector<std::string> calls;
  // The last session map: property names in order, and each value as text.
  std::vector<std::pair<std::string, std::string>> session;
  // Types of the callbacks the service called, in order.
  std::vector<std::int32_t> callbacks;
  // Texts of the "log" notifications sent.
  std::vector<std::string> logs;
  // Messages that were not what the protocol allows at that point.
  std::vector<std::string> protocolErrors;
  // Size of the last "close" message and when it had been received whole.
  std::size_t lastCloseBytes = 0;
  std::chrono::steady_clock::time_point lastCloseReceived{};
};

class LoopbackService {
public:
  explicit LoopbackService(ServiceOptions options = {});
  ~LoopbackService();
  LoopbackService(const LoopbackService&) = delete;
  LoopbackService& operator=(const LoopbackService&) = delete;

  std::uint16_t port() const noexcept;
  // A copy taken under the service's lock.
  ServiceRecord record() const;

  class Impl;

private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorlan::test::loopback_service
