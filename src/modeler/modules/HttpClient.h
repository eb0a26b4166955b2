// The HTTP client of the "http" module: one blocking transfer per call over
// libcurl, on the calling (modeler) thread, with a fresh easy handle each
// time.
//
// The client reads `send`'s option map into an HttpRequest (every check
// happens there, before any transfer option is set), hands the request to
// libcurl, captures the header and body bytes of every response of the
// redirect chain into two io Buffers, and builds an HttpResponse of them.
// The only trust store is the client's certificate bundle: the public roots
// the library carries (remote/TrustedRoots.h), kept as one String for the
// client's lifetime and given to libcurl without a copy, for servers and
// HTTPS proxies alike.
//
// Every failure is a ModelerError; the easy handle, the header list, the
// request record and the capture buffers are released on every path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "modeler/runtime/Value.h"

struct curl_slist;

namespace vorlan {

class Buffer;
class HttpResponse;
class VClass;
class VMap;
class VModeler;
class VString;

// A cookie to send. maxAgeGiven and secureGiven tell whether the
// program's cookie map named them.
struct HttpCookie {
  RefPtr<VString> name;
  RefPtr<VString> value;
  RefPtr<VString> domain;    // null: none
  RefPtr<VString> path;      // null: none
  RefPtr<VString> sameSite;  // null: none; else "None", "Lax" or "Strict"
  std::int32_t maxAge = 0;
  bool secure = false;
  bool maxAgeGiven = false;
  bool secureGiven = false;

  // name=value, then "; Domain=", "; Path=", "; SameSite=" and
  // "; Max-Age=" for what is present or given, and "; Secure" when secure
  // was given true.
  std::string serialize() const;
};

// An extra request header.
struct HttpHeader {
  RefPtr<VString> name;
  RefPtr<VString> value;
};

// One request, read from the option map of `send`. The Strings are held by
// the record for the whole transfer (libcurl reads the body in place).
struct HttpRequest {
  RefPtr<VString> method;  // canonical name of HttpMethods
  RefPtr<VString> url;
  RefPtr<VString> body;      // null: none
  RefPtr<VString> username;  // null: none
  RefPtr<VString> password;  // null: none
  bool trustCertificate = false;
  bool trustHost = false;
  RefPtr<VString> proxyUrl;       // null: none
  RefPtr<VString> proxyUsername;  // null: none
  RefPtr<VString> proxyPassword;  // null: none
  bool proxyTrustCertificate = false;
  bool proxyTrustHost = false;
  std::vector<HttpCookie> cookies;
  std::vector<HttpHeader> headers;
  std::int32_t timeout = 0;  // milliseconds; 0 or less: none
};

// Where the capture callback puts the bytes of one stream (headers or
// body): a Buffer in write mode, replaced by a larger one of `bufferClass`
// when the bytes do not fit.
struct HttpCapture {
  RefPtr<Buffer> buffer;
  VClass* bufferClass;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Performs the request described by `options` and returns a new
  // HttpResponse (count 0).
  virtual HttpResponse* send(const VMap& options) = 0;
};

class CurlClient final : public HttpClient {
 public:
  // Builds the certificate bundle from the library's roots.
  explicit CurlClient(VModeler& modeler);
  ~CurlClient() override;

  HttpResponse* send(const VMap& options) override;

  // Fills `request` from `options` (the checks and messages of the http
  // module).
  void readRequest(const VMap& options, HttpRequest& request) const;

  // The header lines of `request`: "name: value" per header in order,
  // then one "Cookie: " line per cookie in order; null when there is none.
  // The caller frees the list (curl_slist_free_all).
  static curl_slist* buildHeaderList(const HttpRequest& request);

  // The libcurl write and header callback: appends count * size bytes of
  // `data` to the HttpCapture behind `capture`, growing its buffer to the larger
  // of twice its capacity and what it needs; returns the byte count.
  static std::size_t captureCallback(char* data, std::size_t size, std::size_t count,
                                     void* capture);

  const VString& caBundle() const noexcept { return *caBundle_; }

 private:
  VModeler& modeler_;
  RefPtr<VString> caBundle_;
};

// The certificate bundle text of `certificates` (PEM blocks): four pieces
// whose sizes are the shares 33, 38, 41 and 38 of 150 of the count, each
// block preceded by an empty line, each piece ending with a line break.
std::string makeCertificateBundle(std::span<const std::string_view> certificates);

// The sizes of the four pieces of a bundle of `count` certificates.
std::vector<std::size_t> certificateBundlePieces(std::size_t count);

// True when libcurl was initialised for the process (once, on first use;
// it is never torn down while the library is loaded).
bool initializeCurl();

}  // namespace vorlan
