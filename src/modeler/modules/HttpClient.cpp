#include "modeler/modules/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "modeler/modules/ByteStreams.h"
#include "modeler/modules/HttpModule.h"
#include "modeler/modules/IoModule.h"
#include "modeler/modules/JsonModule.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/Enumerations.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/StringOperations.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"
#include "remote/TrustedRoots.h"

namespace vorlan {

namespace http_client {

constexpr const char* kUserAgent = "Vorlan 15.0";
constexpr const char* kInitiateMessage = "Could not initiate HTTP Client.";

// ---- Character sets ----------------------------------------------------------

// Token characters: ! # $ % & ' * + - . 0-9 A-Z ^ _ ` a-z | ~
bool isTokenByte(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

// 0x21..0x7E except the double quote, the comma, the semicolon and the
// backslash.
bool isCookieValueByte(unsigned char c) {
  return c >= 0x21 && c <= 0x7E && c != '"' && c != ',' && c != ';' && c != '\\';
}

// Any byte but the control characters (horizontal tab allowed): a line
// break in a value would start a request line of its own.
bool isHeaderValueByte(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7F); }

template <class Accept>
bool allBytes(const VString& s, Accept accept) {
  return std::all_of(s.data(), s.end(),
                     [&](char c) { return accept(static_cast<unsigned char>(c)); });
}

[[noreturn]] void invalidCharacters(std::string_view what, const VString& text) {
  std::string message = "The ";
  message.append(what).append(" '").append(text.view()).append("' contains invalid characters.");
  throw ModelerError(message);
}

// ---- Options -----------------------------------------------------------------

// Reads the typed options of one map; messages name the option by its key.
class OptionReader {
 public:
  OptionReader(VModeler& modeler, const VMap& options) : modeler_(modeler), options_(options) {}

  Value value(std::string_view name) const {
    return options_.get(Value::fromReference(modeler_.intern(name)));
  }

  // A String or null when absent; anything else raises the string message.
  RefPtr<VString> string(std::string_view name, bool mandatory) const {
    const Value v = value(name);
    if (v.isNil()) {
      if (mandatory) fail("The mandatory option '", name, "' is missing.");
      return {};
    }
    if (!v.isInstanceOf(&modeler_.stringClass())) fail("The option '", name, "' must be a string.");
    return RefPtr<VString>(static_cast<VString*>(v.asReference()));
  }

  // A boolean or the integer 0 or 1; `given` tells whether it was there.
  bool boolean(std::string_view name, bool* given = nullptr) const {
    const Value v = value(name);
    if (given != nullptr) *given = !v.isNil();
    if (v.isNil()) return false;
    if (!v.isIntegerKind() || v.payload > 1) fail("The option '", name, "' must be a boolean.");
    return v.payload == 1;
  }

  // An integer (a boolean as 0 or 1), its low 32 bits as a signed value.
  std::int32_t integer(std::string_view name, bool* given = nullptr) const {
    const Value v = value(name);
    if (given != nullptr) *given = !v.isNil();
    if (v.isNil()) return 0;
    if (!v.isIntegerKind()) fail("The option '", name, "' must be an integer.");
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v.payload & 0xFFFFFFFFu));
  }

  // A Map, or null when absent.
  const VMap* map(std::string_view name) const {
    const Value v = value(name);
    if (v.isNil()) return nullptr;
    if (!v.isInstanceOf(&modeler_.mapClass())) fail("The option '", name, "' must be a map.");
    return static_cast<const VMap*>(v.asReference());
  }

 private:
  [[noreturn]] static void fail(std::string_view before, std::string_view name,
                                std::string_view after) {
    std::string message(before);
    message.append(name).append(after);
    throw ModelerError(message);
  }

  VModeler& modeler_;
  const VMap& options_;
};

// The canonical member of `e` matching `value` ignoring case, or null.
VString* canonicalMember(const Enum& e, const VString& value) {
  const std::int64_t i = e.indexOfIgnoringCase(value);
  if (i < 0) return nullptr;
  return e.members()[static_cast<std::size_t>(i)];
}

HttpCookie readCookie(VModeler& modeler, const Value& entry, const Enum& sameSites) {
  if (!entry.isInstanceOf(&modeler.mapClass())) {
    throw ModelerError("The cookie specification is not a map.");
  }
  const OptionReader cookie(modeler, *static_cast<const VMap*>(entry.asReference()));
  HttpCookie result;
  result.name = cookie.string("name", true);
  if (!allBytes(*result.name, isTokenByte)) invalidCharacters("cookie name", *result.name);
  result.value = cookie.string("value", true);
  if (!allBytes(*result.value, isCookieValueByte)) invalidCharacters("cookie value", *result.value);
  result.secure = cookie.boolean("secure", &result.secureGiven);
  result.maxAge = cookie.integer("maxAge", &result.maxAgeGiven);
  result.domain = cookie.string("domain", false);
  if (result.domain && !allBytes(*result.domain, isCookieValueByte)) {
    invalidCharacters("cookie domain", *result.domain);
  }
  result.path = cookie.string("path", false);
  if (result.path && !allBytes(*result.path, isCookieValueByte)) {
    invalidCharacters("cookie path", *result.path);
  }
  if (RefPtr<VString> sameSite = cookie.string("sameSite", false)) {
    VString* canonical = canonicalMember(sameSites, *sameSite);
    if (canonical == nullptr) {
      std::string message = "The 'sameSite' option '";
      message.append(sameSite->view()).append("' is invalid.");
      throw ModelerError(message);
    }
    result.sameSite = RefPtr<VString>(canonical);
  }
  return result;
}

HttpHeader readHeader(VModeler& modeler, const Value& entry) {
  if (!entry.isInstanceOf(&modeler.mapClass())) {
    throw ModelerError("The header specification is not a map.");
  }
  const OptionReader header(modeler, *static_cast<const VMap*>(entry.asReference()));
  HttpHeader result;
  result.name = header.string("name", true);
  if (!allBytes(*result.name, isTokenByte)) invalidCharacters("header name", *result.name);
  result.value = header.string("value", true);
  if (!allBytes(*result.value, isHeaderValueByte)) invalidCharacters("header value", *result.value);
  return result;
}

// ---- The transfer ------------------------------------------------------------

struct EasyCleanup {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct ListCleanup {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
using HeaderList = std::unique_ptr<curl_slist, ListCleanup>;

// The transfer option `option` set to `value`; a failure raises the message
// naming the option as the program wrote it.
template <class T>
void setOption(CURL* handle, CURLoption option, T value, std::string_view name) {
  const CURLcode code = curl_easy_setopt(handle, option, value);
  if (code == CURLE_OK) return;
  std::string message = "Error while setting the option '";
  message.append(name).append("': ").append(curl_easy_strerror(code)).append(".");
  throw ModelerError(message);
}

// The transfer option `option` set before the request is read: any failure
// raises the initiation message.
template <class T>
void setBaseOption(CURL* handle, CURLoption option, T value) {
  if (curl_easy_setopt(handle, option, value) != CURLE_OK) throw ModelerError(kInitiateMessage);
}

const char* textOrNull(const RefPtr<VString>& s) { return s ? s->data() : nullptr; }

}  // namespace http_client

// ---- Process-wide setup ------------------------------------------------------

bool initializeCurl() {
  static std::once_flag once;
  static bool initialized = false;
  std::call_once(once, [] { initialized = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK; });
  return initialized;
}

// ---- The bundle --------------------------------------------------------------

std::vector<std::size_t> certificateBundlePieces(std::size_t count) {
  // Shares of the pieces among 150, as running totals.
  constexpr std::size_t kRunning[] = {33, 71, 112, 150};
  std::vector<std::size_t> sizes;
  std::size_t before = 0;
  for (const std::size_t running : kRunning) {
    const std::size_t end = (count * running * 2 + 150) / 300;  // rounded to the nearest
    sizes.push_back(end - before);
    before = end;
  }
  return sizes;
}

std::string makeCertificateBundle(std::span<const std::string_view> certificates) {
  std::string bundle;
  std::size_t next = 0;
  for (const std::size_t size : certificateBundlePieces(certificates.size())) {
    std::string piece;
    for (std::size_t i = 0; i < size; ++i, ++next) {
      piece += '\n';
      piece += certificates[next];
      if (piece.back() != '\n') piece += '\n';
    }
    if (!piece.empty() && piece.back() != '\n') piece += '\n';
    bundle += piece;
  }
  return bundle;
}

// ---- Cookies -----------------------------------------------------------------

std::string HttpCookie::serialize() const {
  std::string text(name->view());
  text += '=';
  text += value->view();
  if (domain) text.append("; Domain=").append(domain->view());
  if (path) text.append("; Path=").append(path->view());
  if (sameSite) text.append("; SameSite=").append(sameSite->view());
  if (maxAgeGiven) text.append("; Max-Age=").append(std::to_string(maxAge));
  if (secureGiven && secure) text.append("; Secure");
  return text;
}

// ---- The client --------------------------------------------------------------

CurlClient::CurlClient(VModeler& modeler) : modeler_(modeler) {
  StringBuilder* builder = modeler.coreModule().newStringBuilder();
  const RefPtr<StringBuilder> held(builder);
  builder->appendText(makeCertificateBundle(trustedRootCertificates()));
  caBundle_ = RefPtr<VString>(builder->toString(&modeler.stringClass()));
}

CurlClient::~CurlClient() { caBundle_.reset(); }

void CurlClient::readRequest(const VMap& options, HttpRequest& request) const {
  const HttpModule& module = getHttpModule(modeler_);
  const http_client::OptionReader read(modeler_, options);
  const RefPtr<VString> method = read.string("method", true);
  VString* canonical = http_client::canonicalMember(module.methods(), *method);
  if (canonical == nullptr) {
    std::string message = "The HTTP method '";
    message.append(method->view()).append("' is invalid.");
    throw ModelerError(message);
  }
  request.method = RefPtr<VString>(canonical);
  request.url = read.string("url", true);
  request.username = read.string("username", false);
  request.password = read.string("password", false);
  request.trustCertificate = read.boolean("trustCertificate");
  request.trustHost = read.boolean("trustHost");
  request.timeout = read.integer("timeout");
  if (const VMap* proxy = read.map("proxy")) {
    const http_client::OptionReader proxyRead(modeler_, *proxy);
    request.proxyUrl = proxyRead.string("url", false);
    request.proxyUsername = proxyRead.string("username", false);
    request.proxyPassword = proxyRead.string("password", false);
    request.proxyTrustCertificate = proxyRead.boolean("trustCertificate");
    request.proxyTrustHost = proxyRead.boolean("trustHost");
  }
  const Value body = read.value("body");
  if (body.isInstanceOf(&modeler_.mapClass())) {
    request.body = RefPtr<VString>(getJsonModule(modeler_).serialize(body));
  } else if (!body.isNil()) {
    body.checkClass(modeler_.stringClass());
    request.body = RefPtr<VString>(static_cast<VString*>(body.asReference()));
  }
  Value key;
  Value entry;
  if (const VMap* cookies = read.map("cookies")) {
    VMap::Cursor cursor(*cookies);
    while (cursor.next(key, entry)) {
      request.cookies.push_back(
          http_client::readCookie(modeler_, entry, module.sameSiteCookies()));
    }
  }
  if (const VMap* headers = read.map("headers")) {
    VMap::Cursor cursor(*headers);
    while (cursor.next(key, entry)) {
      request.headers.push_back(http_client::readHeader(modeler_, entry));
    }
  }
}

curl_slist* CurlClient::buildHeaderList(const HttpRequest& request) {
  http_client::HeaderList list;
  const auto append = [&list](const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) {
      throw ModelerError("An unknown error occured while constructing the headers.");
    }
    (void)list.release();
    list.reset(grown);
  };
  for (const HttpHeader& header : request.headers) {
    std::string line(header.name->view());
    line.append(": ").append(header.value->view());
    append(line);
  }
  for (const HttpCookie& cookie : request.cookies) append("Cookie: " + cookie.serialize());
  return list.release();
}

std::size_t CurlClient::captureCallback(char* data, std::size_t size, std::size_t count,
                                        void* target) {
  auto& capture = *static_cast<HttpCapture*>(target);
  const std::size_t n = size * count;
  Buffer* buffer = capture.buffer.get();
  if (buffer->remaining() < n) {
    const auto written = static_cast<std::size_t>(buffer->position() - buffer->start());
    const auto capacity = static_cast<std::size_t>(buffer->capacityEnd() - buffer->start());
    const std::size_t grown = std::max(capacity * 2, written + n);
    try {
      RefPtr<Buffer> larger(new Buffer(capture.bufferClass, grown));
      std::memcpy(larger->start(), buffer->start(), written);
      larger->advance(written);
      capture.buffer = std::move(larger);
    } catch (const std::bad_alloc&) {
      return 0;  // no memory left for the response: libcurl ends the transfer
    }
    buffer = capture.buffer.get();
  }
  if (n != 0) std::memcpy(buffer->position(), data, n);
  buffer->advance(n);
  return n;
}

HttpResponse* CurlClient::send(const VMap& options) {
  if (!initializeCurl()) throw ModelerError(http_client::kInitiateMessage);
  const http_client::EasyHandle easy(curl_easy_init());
  if (!easy) throw ModelerError(http_client::kInitiateMessage);
  CURL* handle = easy.get();

  HttpRequest request;
  readRequest(options, request);

  curl_blob bundle{};
  bundle.data = const_cast<char*>(caBundle_->data());
  bundle.len = caBundle_->byteLength();
  bundle.flags = CURL_BLOB_NOCOPY;
  http_client::setBaseOption(handle, CURLOPT_CAINFO_BLOB, &bundle);
  http_client::setBaseOption(handle, CURLOPT_PROXY_CAINFO_BLOB, &bundle);
  // The bundle is the whole trust store: no directory of the system is
  // searched besides it.
  http_client::setBaseOption(handle, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  http_client::setBaseOption(handle, CURLOPT_PROXY_CAPATH, static_cast<const char*>(nullptr));
  http_client::setBaseOption(handle, CURLOPT_USERAGENT, http_client::kUserAgent);
  http_client::setBaseOption(handle, CURLOPT_WRITEFUNCTION, &CurlClient::captureCallback);
  http_client::setBaseOption(handle, CURLOPT_HEADERFUNCTION, &CurlClient::captureCallback);
  http_client::setBaseOption(handle, CURLOPT_FOLLOWLOCATION, 1L);

  const std::string_view method = request.method->view();
  const bool sendsBody = method == "POST" || method == "PUT";
  if (sendsBody) {
    http_client::setOption(handle, CURLOPT_POST, 1L, "method");
  } else if (method == "GET" || method == "HEAD") {
    http_client::setOption(handle, CURLOPT_HTTPGET, 1L, "method");
  }
  // A HEAD response announces a body that never comes: the transfer ends
  // with the headers.
  if (method == "HEAD") http_client::setOption(handle, CURLOPT_NOBODY, 1L, "method");
  if (request.body) {
    http_client::setOption(handle, CURLOPT_POSTFIELDS, request.body->data(), "body");
    http_client::setOption(handle, CURLOPT_POSTFIELDSIZE,
                           static_cast<long>(request.body->byteLength()), "body");
  } else if (sendsBody) {
    // Without a body the request sends an empty one rather than reading
    // one from the process's standard input.
    http_client::setOption(handle, CURLOPT_POSTFIELDS, "", "body");
    http_client::setOption(handle, CURLOPT_POSTFIELDSIZE, 0L, "body");
  }
  http_client::setOption(handle, CURLOPT_CUSTOMREQUEST, request.method->data(), "method");
  const http_client::HeaderList headers(buildHeaderList(request));
  http_client::setOption(handle, CURLOPT_HTTPHEADER, headers.get(), "headers");
  http_client::setOption(handle, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(std::max<std::int32_t>(request.timeout, 0)), "timeout");
  http_client::setOption(handle, CURLOPT_URL, request.url->data(), "url");
  http_client::setOption(handle, CURLOPT_USERNAME, http_client::textOrNull(request.username),
                         "username");
  http_client::setOption(handle, CURLOPT_PASSWORD, http_client::textOrNull(request.password),
                         "password");
  http_client::setOption(handle, CURLOPT_SSL_VERIFYPEER, request.trustCertificate ? 0L : 1L,
                         "trustCertificate");
  http_client::setOption(handle, CURLOPT_SSL_VERIFYHOST, request.trustHost ? 0L : 2L, "trustHost");
  http_client::setOption(handle, CURLOPT_PROXY, http_client::textOrNull(request.proxyUrl),
                         "proxy.url");
  http_client::setOption(handle, CURLOPT_PROXYUSERNAME,
                         http_client::textOrNull(request.proxyUsername), "proxy.username");
  http_client::setOption(handle, CURLOPT_PROXYPASSWORD,
                         http_client::textOrNull(request.proxyPassword), "proxy.password");
  http_client::setOption(handle, CURLOPT_PROXY_SSL_VERIFYPEER,
                         request.proxyTrustCertificate ? 0L : 1L, "proxy.trustCertificate");
  http_client::setOption(handle, CURLOPT_PROXY_SSL_VERIFYHOST, request.proxyTrustHost ? 0L : 1L,
                         "proxy.trustHost");

  IOModule& io = getIoModule(modeler_);
  VClass* bufferClass = io.ioClass(IoClass::Buffer);
  HttpCapture body{RefPtr<Buffer>(io.newBuffer()), bufferClass};
  HttpCapture header{RefPtr<Buffer>(io.newBuffer()), bufferClass};
  http_client::setOption(handle, CURLOPT_WRITEDATA, static_cast<void*>(&body), "response");
  http_client::setOption(handle, CURLOPT_HEADERDATA, static_cast<void*>(&header), "response");

  const CURLcode performed = curl_easy_perform(handle);
  if (performed != CURLE_OK) {
    throw ModelerError(std::string("HTTP request failed: ") + curl_easy_strerror(performed));
  }
  long status = 0;
  (void)curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  const char* type = nullptr;
  const CURLcode typed = curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &type);
  if (typed != CURLE_OK) {
    throw ModelerError(std::string("Cannot get Content-Type: ") + curl_easy_strerror(typed));
  }
  CoreModule& core = modeler_.coreModule();
  const RefPtr<VString> contentType(
      core.newString(type != nullptr ? type : "application/octet-stream"));

  body.buffer->flip();
  header.buffer->flip();
  RefPtr<HttpResponse> response(new HttpResponse(getHttpModule(modeler_),
                                                 static_cast<std::int32_t>(status), *contentType,
                                                 *header.buffer, *body.buffer));
  response->parseHeaders();
  HttpResponse* raw = response.get();
  raw->retain();
  response.reset();
  raw->disown();
  return raw;
}

}  // namespace vorlan
