/*
 * Runs a small HTTP/1.1 server on the loopback interface, so that client code can be tested
 * against real sockets, with or without TLS. One thread accepts connections and starts a worker
 * thread for each; the worker reads requests, records them, and answers from the handler or the
 * route table until the connection ends. The mutex guards the routes, the recorded requests, the
 * TLS context, and the lists of connections and workers. stop() wakes the acceptor first and the
 * workers second, and joins them all before the descriptors of the listener and the pipe are
 * closed.
 */
#include "modeler/support/HttpTestServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace vorlan::test::http_server {

namespace http_test_server {

// Header names compare without regard to case. Lowering is done for ASCII letters by hand, so the
// process locale has no influence.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

// One accepted connection, plain or over TLS.
struct Connection {
  int fd;
  SSL* ssl = nullptr;

  // Loops because send() may take just part of the data. False means the peer is gone or the write
  // failed, and the caller gives up the connection.
  bool sendAll(std::string_view data) const {
    while (!data.empty()) {
      if (ssl != nullptr) {
        const int n = SSL_write(ssl, data.data(), static_cast<int>(data.size()));
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      // MSG_NOSIGNAL keeps a plain write to a closed socket from raising SIGPIPE. SSL_write()
      // offers no such flag, which is why serve() also blocks the signal.
      const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Reads more bytes into `pending`; false at the end of the connection.
  bool receiveMore(std::string& pending) const {
    char chunk[16384];
    for (;;) {
      if (ssl != nullptr) {
        const int n = SSL_read(ssl, chunk, sizeof chunk);
        if (n <= 0) return false;
        pending.append(chunk, static_cast<std::size_t>(n));
        return true;
      }
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      pending.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
  }
};

// Parses the head (request line and header lines, CR LF separated).
HttpTestRequest parseHead(std::string_view head) {
  HttpTestRequest request;
  std::size_t lineEnd = head.find("\r\n");
  request.requestLine = std::string(head.substr(0, lineEnd));
  const std::size_t space1 = request.requestLine.find(' ');
  const std::size_t space2 = request.requestLine.find(' ', space1 + 1);
  request.method = request.requestLine.substr(0, space1);
  request.target = request.requestLine.substr(space1 + 1, space2 - space1 - 1);
  while (lineEnd != std::string_view::npos) {
    const std::size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    const std::string_view line = head.substr(
        start, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - start);
    // The head ends with a CR LF, so the last pass sees an empty line. Lines without a colon are
    // skipped too.
    if (line.empty()) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    request.headers.emplace_back(std::string(line.substr(0, colon)),
                                 trimmed(line.substr(colon + 1)));
  }
  return request;
}

std::string responseText(const HttpTestResponse& response) {
  std::string text = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
  bool hasLength = false;
  for (const auto& [name, value] : response.headers) {
    text += name + ": " + value + "\r\n";
    if (sameName(name, "Content-Length")) hasLength = true;
  }
  // A Content-Length given by the test wins over the computed one, which lets a test announce a
  // length that differs from the body.
  if (!hasLength && !response.noContentLength) {
    text += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  }
  text += "\r\n";
  // The length above still counts the omitted body: with a body of "abc" the client is told 3
  // bytes and receives none.
  if (!response.omitBody) text += response.body;
  return text;
}

}  // namespace http_test_server

using http_test_server::Connection;
using http_test_server::parseHead;
using http_test_server::responseText;
using http_test_server::sameName;

// Returns the first match. A missing header and an empty one look the same, which serve() relies
// on to read a missing Content-Length as 0.
std::string HttpTestRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (sameName(n, name)) return v;
  }
  return "";
}

std::vector<std::string> HttpTestRequest::headerValues(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [n, v] : headers) {
    if (sameName(n, name)) values.push_back(v);
  }
  return values;
}

HttpTestServer::HttpTestServer(Handler handler) : handler_(std::move(handler)) {
  // libcurl sends a request without a proxy option through the proxy that
  // the environment names; a machine's own proxy must not stand between the
  // tests and this server.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    ::unsetenv(name);
  }
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("HttpTestServer: socket failed");
  const int yes = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, so several servers can run at once; getsockname()
  // below reads back which one it was.
  address.sin_port = 0;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 64) != 0) {
    ::close(listener_);
    throw std::runtime_error("HttpTestServer: bind or listen failed");
  }
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // The pipe exists to wake the acceptor out of its poll(), which waits without a timeout.
  if (::pipe2(wake_, O_CLOEXEC) != 0) {
    ::close(listener_);
    throw std::runtime_error("HttpTestServer: pipe failed");
  }
  // Started last, when the listener, port and pipe are ready, since the thread uses them at once.
  acceptor_ = std::thread([this] { acceptLoop(); });
}

// stop() joins the workers first; they may still hold the TLS context that is freed next.
HttpTestServer::~HttpTestServer() {
  stop();
  if (tls_ != nullptr) SSL_CTX_free(tls_);
}

// Everything is loaded into a new context, and tls_ is replaced only on success, so refused input
// leaves the earlier setting in force. Connections pick up the context when they are accepted;
// those already open keep what they had.
void HttpTestServer::useTls(const std::string& certificatePem, const std::string& keyPem) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (context == nullptr) throw std::runtime_error("HttpTestServer: no TLS context");
  BIO* certificates =
      BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size()));
  X509* certificate = PEM_read_bio_X509(certificates, nullptr, nullptr, nullptr);
  BIO_free(certificates);
  BIO* keyText = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(keyText, nullptr, nullptr, nullptr);
  BIO_free(keyText);
  const bool loaded = certificate != nullptr && key != nullptr &&
                      SSL_CTX_use_certificate(context, certificate) == 1 &&
                      SSL_CTX_use_PrivateKey(context, key) == 1;
  // The context took its own references, so these are dropped whether loading worked or not; both
  // calls accept null.
  X509_free(certificate);
  EVP_PKEY_free(key);
  if (!loaded) {
    SSL_CTX_free(context);
    throw std::runtime_error("HttpTestServer: the certificate or key is refused");
  }
  const std::lock_guard lock(mutex_);
  if (tls_ != nullptr) SSL_CTX_free(tls_);
  tls_ = context;
}

void HttpTestServer::route(const std::string& target, HttpTestResponse response) {
  const std::lock_guard lock(mutex_);
  routes_[target] = std::move(response);
}

std::string HttpTestServer::url(std::string_view target) const {
  // Locked because the scheme depends on tls_, which useTls() may change. A URL obtained before
  // useTls() therefore still says http.
  const std::lock_guard lock(mutex_);
  return std::string(tls_ != nullptr ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
         std::string(target);
}

// Returns a copy, because workers may append to the list as soon as the lock is released.
std::vector<HttpTestRequest> HttpTestServer::requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t HttpTestServer::requestCount() const {
  const std::lock_guard lock(mutex_);
  return requests_.size();
}

HttpTestRequest HttpTestServer::lastRequest() const {
  const std::lock_guard lock(mutex_);
  if (requests_.empty()) throw std::runtime_error("HttpTestServer: no request was received");
  return requests_.back();
}

void HttpTestServer::stop() {
  // The first call does the work; later ones, such as the destructor's after an explicit stop(),
  // return here, so nothing is joined or closed twice.
  if (stopping_.exchange(true)) return;
  const char byte = 0;
  (void)!::write(wake_[1], &byte, 1);
  // Joined before the lists are touched: afterwards no new connection or worker can appear.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    const std::lock_guard lock(mutex_);
    // Shutting a socket down makes a worker blocked in a read return. The descriptor is not closed
    // here, as the worker still uses it and closes it itself.
    for (const int fd : connections_) ::shutdown(fd, SHUT_RDWR);
    // The threads are moved out so that they can be joined without the lock. Each worker needs the
    // mutex to remove its connection, so joining under it would deadlock.
    workers.swap(workers_);
  }
  for (std::thread& worker : workers) worker.join();
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void HttpTestServer::acceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake-up is looked at before the listener, so a waiting client cannot delay stopping.
    if ((fds[1].revents & POLLIN) != 0 || stopping_) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    // The connection and its worker are registered under one lock, together with the read of tls_.
    // The worker gets the context as it is at this moment.
    const std::lock_guard lock(mutex_);
    connections_.push_back(connection);
    workers_.emplace_back([this, connection, tls = tls_] { serve(connection, tls); });
  }
}

HttpTestResponse HttpTestServer::answer(const HttpTestRequest& request) {
  // The handler runs without the lock, so it may call requests() or route() itself. Connections
  // are served in parallel, so it must cope with being called from several threads.
  if (handler_) return handler_(request);
  const std::lock_guard lock(mutex_);
  // Matches the whole target: a route for "/a" does not answer "/a?x=1".
  const auto found = routes_.find(request.target);
  if (found != routes_.end()) return found->second;
  HttpTestResponse missing;
  missing.status = 404;
  missing.reason = "Not Found";
  return missing;
}

void HttpTestServer::serve(int fd, ssl_ctx_st* tls) {
  // A write to a client that left (one that refused the certificate hangs
  // up during the handshake) fails with EPIPE instead of ending the process:
  // the signal stays blocked, and pending, on this thread only.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  Connection connection{fd};
  bool open = true;
  if (tls != nullptr) {
    connection.ssl = SSL_new(tls);
    // A failed handshake, for example when the client rejects the certificate, just ends the
    // connection without recording a request.
    open = connection.ssl != nullptr && SSL_set_fd(connection.ssl, fd) == 1 &&
           SSL_accept(connection.ssl) == 1;
  }
  // Holds bytes received but not yet used, across requests: a client may send the next request
  // along with the current one.
  std::string pending;
  for (; open && !stopping_;) {
    std::size_t headEnd;
    while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
      if (!connection.receiveMore(pending)) {
        open = false;
        break;
      }
    }
    if (!open) break;
    // The + 2 keeps the CR LF of the last header line in the head; the erase below takes all 4
    // bytes of the blank-line separator.
    HttpTestRequest request = parseHead(std::string_view(pending).substr(0, headEnd + 2));
    pending.erase(0, headEnd + 4);
    const std::string length = request.header("Content-Length");
    const std::size_t bodyLength = length.empty() ? 0 : std::stoul(length);
    // A client that sends this header may hold back the body until it is told to go on, so the
    // interim answer must precede the body loop.
    if (sameName(request.header("Expect"), "100-continue") &&
        !connection.sendAll("HTTP/1.1 100 Continue\r\n\r\n")) {
      break;
    }
    while (pending.size() < bodyLength) {
      if (!connection.receiveMore(pending)) {
        open = false;
        break;
      }
    }
    if (!open) break;
    request.body = pending.substr(0, bodyLength);
    pending.erase(0, bodyLength);
    {
      // Recorded before the answer is sent, so a test that has its response is certain to find the
      // request in requests().
      const std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    const HttpTestResponse response = answer(request);
    if (!connection.sendAll(responseText(response))) break;
    // Otherwise the connection stays open and the loop waits for the next request on it.
    if (sameName(request.header("Connection"), "close")) break;
  }
  // SSL_free() leaves the socket open, because SSL_set_fd() does not pass ownership; the
  // descriptor is closed below.
  if (connection.ssl != nullptr) SSL_free(connection.ssl);
  // The entry is removed and the descriptor closed under the same lock. Otherwise the number could
  // be reused in between, and stop() would shut down an unrelated socket.
  const std::lock_guard lock(mutex_);
  connections_.erase(std::remove(connections_.begin(), connections_.end(), fd), connections_.end());
  ::close(fd);
}

}  // namespace vorlan::test::http_server
