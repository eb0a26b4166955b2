// The builtin module "http": HTTP and HTTPS requests sent by programs.
//
// Globals, read-only, in declaration order: the class HttpResponse, then the
// function send(options). send takes one Map describing the request (see
// CurlClient::readRequest for the options, their checks and messages) and
// returns a new HttpResponse. The module keeps two enumerations that check
// option values and are not globals: HttpMethods (GET, HEAD, POST, PUT,
// DELETE, CONNECT, OPTIONS, TRACE, PATCH, COPY, LOCK, MKCOL, MOVE, PROPFIND,
// PROPPATCH, UNLOCK) and HttpSameSiteCookies (None, Lax, Strict).
//
// HttpResponse (final, made only by send) has the read-only properties
// statusCode, headers and cookies and the methods asText(), asJson([Map]),
// findHeader(String) and findCookie(String).
//
// The client is made on the first send and lives as long as the module.
// libcurl's process-wide state is set up once for the process and never
// torn down while the library is loaded, so modelers made and destroyed on
// other threads never pull it from under a running transfer.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "modeler/modules/ByteStreams.h"
#include "modeler/runtime/Enumerations.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/Value.h"

namespace vorlan {

class Buffer;
class HttpClient;
class HttpResponse;
class VMap;
class VModeler;
class VString;

class HttpModule final : public VModule {
 public:
  // The module "http" with its class, function and enumerations. Count 0:
  // the module registry takes the first reference.
  explicit HttpModule(VModeler& modeler);
  // Destroys the client, then releases the enumerations and the class.
  ~HttpModule() override;

  // Performs the request described by `options` (the module function
  // send): a new HttpResponse, count 0.
  HttpResponse* send(const VMap& options);

  VClass* responseClass() const noexcept { return responseClass_.get(); }
  const Enum& methods() const noexcept { return *methods_; }
  const Enum& sameSiteCookies() const noexcept { return *sameSiteCookies_; }

 private:
  std::unique_ptr<HttpClient> client_;
  RefPtr<VClass> responseClass_;
  RefPtr<Enum> methods_;          // "HttpMethods"
  RefPtr<Enum> sameSiteCookies_;  // "HttpSameSiteCookies"
};

// The native object of an HttpResponse: what the transfer received. The
// header and body Buffers are in read mode over the captured bytes; the
// headers list holds one read-only Map {"name", "value"} per header line of
// every response received, the cookies list one read-only Map per
// Set-Cookie header; both lists are read-only.
class HttpResponse final : public Reference {
 public:
  // A response of `module`'s class, without lists yet. Count 0.
  HttpResponse(HttpModule& module, std::int32_t statusCode, VString& contentType,
               Buffer& headerBuffer, Buffer& bodyBuffer);
  ~HttpResponse();
  static void destroyObject(Reference* object);

  std::int32_t statusCode() const noexcept { return statusCode_; }
  // The response's content type, "application/octet-stream" when it had none.
  VString& contentType() const noexcept { return *contentType_; }
  Buffer& headerBuffer() const noexcept { return *headerBuffer_; }
  Buffer& bodyBuffer() const noexcept { return *bodyBuffer_; }
  VMap& headers() const noexcept { return *headers_; }
  VMap& cookies() const noexcept { return *cookies_; }
  // The captured body bytes.
  std::string_view body() const noexcept;

  // Fills the headers and cookies lists from the header bytes (read as
  // iso-8859-1 lines; lines without ':' are skipped), then makes both
  // lists read-only.
  void parseHeaders();
  // Appends the cookie Map of one Set-Cookie value (none when it holds no
  // '='). A Max-Age that is not an integer raises the conversion error.
  void parseSetCookie(const VString& value);

  // The body decoded with the charset named after the first '=' of the
  // content type ("utf-8" without one), as a new String (count 0).
  VString* asText() const;
  // The JSON value of the body decoded the same way, read with `options`
  // when given.
  HeldValue asJson(const VMap* options) const;
  // The "value" of the first header whose name matches ignoring case, or
  // null.
  VString* findHeader(const VString& name) const;
  // The first cookie Map whose "name" equals `name` byte for byte, or null.
  VMap* findCookie(const VString& name) const;

 private:
  RefPtr<HttpModule> module_;
  std::int32_t statusCode_;
  RefPtr<VString> contentType_;
  RefPtr<Buffer> headerBuffer_;
  RefPtr<Buffer> bodyBuffer_;
  RefPtr<VMap> headers_;
  RefPtr<VMap> cookies_;
};

// The modeler's module "http", made through the builtin-module registry on
// first use.
HttpModule& getHttpModule(VModeler& modeler);

}  // namespace vorlan
