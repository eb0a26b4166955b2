// A loopback HTTP/1.1 server for the tests of the http clients: it listens
// on 127.0.0.1 at a port of the system's choice, answers every request with
// the response a handler (or the route table) gives, and records each
// request it read (request line, header lines, body).
//
// Each connection is served on its own thread, request after request (keep
// alive), until the client closes it; stop() (and the destructor) wakes
// every thread and joins them. A response gets a Content-Length header of
// its body unless it names one itself or asks for none; a request with
// "Expect: 100-continue" is told to continue before its body is read.
//
// After useTls the server speaks HTTPS on the connections it accepts from
// then on, presenting the given certificate; a client that refuses it ends
// its connection during the handshake, before any request is recorded.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

struct ssl_ctx_st;

namespace vorlan::test::http_server {

using HeaderLines = std::vector<std::pair<std::string, std::string>>;

struct HttpTestRequest {
  std::string requestLine;  // "GET /a HTTP/1.1"
  std::string method;
  std::string target;
  HeaderLines headers;  // in arrival order, names as sent
  std::string body;

  // The value of the first header named `name` (ignoring case), or "".
  std::string header(std::string_view name) const;
  // Every value of the headers named `name` (ignoring case), in order.
  std::vector<std::string> headerValues(std::string_view name) const;
};

struct HttpTestResponse {
  int status = 200;
  std::string reason = "OK";
  HeaderLines headers;  // sent in order, after the status line
  std::string body;
  // No Content-Length added (the headers give the length, or none is due).
  bool noContentLength = false;
  // The body is not sent (a HEAD answer: the length announces what a GET
  // would have received).
  bool omitBody = false;
};

class HttpTestServer {
 public:
  using Handler = std::function<HttpTestResponse(const HttpTestRequest&)>;

  // Listens at once. Without a handler, requests are answered from the
  // route table (see route); a target with no route gets 404.
  explicit HttpTestServer(Handler handler = {});
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  // Answers requests whose target (path and query) is `target` with
  // `response`.
  void route(const std::string& target, HttpTestResponse response);

  // Serves later connections over TLS with the certificate (chain) and key
  // given in PEM form; throws when OpenSSL refuses them.
  void useTls(const std::string& certificatePem, const std::string& keyPem);

  std::uint16_t port() const noexcept { return port_; }
  // "http://127.0.0.1:<port>" (https after useTls) followed by `target`.
  std::string url(std::string_view target = "/") const;

  // The requests read so far, in arrival order.
  std::vector<HttpTestRequest> requests() const;
  std::size_t requestCount() const;
  // The last request read; throws when there was none.
  HttpTestRequest lastRequest() const;

  // Closes the listening socket and every connection; joins the threads.
  void stop();

 private:
  void acceptLoop();
  void serve(int connection, ssl_ctx_st* tls);
  HttpTestResponse answer(const HttpTestRequest& request);

  Handler handler_;
  ssl_ctx_st* tls_ = nullptr;  // set before the connections that use it
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;

  mutable std::mutex mutex_;
  std::map<std::string, HttpTestResponse> routes_;
  std::vector<HttpTestRequest> requests_;
  std::vector<int> connections_;
  std::vector<std::thread> workers_;
};

}  // namespace vorlan::test::http_server
