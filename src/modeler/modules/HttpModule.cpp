#include "modeler/modules/HttpModule.h"

#include <string>
#include <utility>

#include "modeler/modules/CharsetModule.h"
#include "modeler/modules/HttpClient.h"
#include "modeler/modules/IoModule.h"
#include "modeler/modules/JsonModule.h"
#include "modeler/modules/NativeBinding.h"
#include "modeler/modules/TextReaders.h"
#include "modeler/runtime/BuiltinChecks.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/TypeMessages.h"
#include "modeler/runtime/UnicodeClasses.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

namespace vorlan {

namespace http_module {

constexpr std::string_view kMethodNames[] = {
    "GET",   "HEAD", "POST", "PUT",   "DELETE", "CONNECT",  "OPTIONS",   "TRACE",
    "PATCH", "COPY", "LOCK", "MKCOL", "MOVE",   "PROPFIND", "PROPPATCH", "UNLOCK"};
constexpr std::string_view kSameSiteNames[] = {"None", "Lax", "Strict"};

bool equalIgnoringCase(const VString& a, std::string_view b) {
  return compareIgnoreCase(a.data(), a.end(), b.data(), b.data() + b.size()) == 0;
}

bool equalIgnoringCase(const VString& a, const VString& b) {
  return compareIgnoreCase(a.data(), a.end(), b.data(), b.end()) == 0;
}

const BuiltinFunction& functionOf(Reference* function) {
  return *static_cast<BuiltinFunction*>(function);
}

HttpModule& moduleOf(Reference* function) {
  return static_cast<HttpModule&>(functionOf(function).module());
}

const HttpResponse& responseSelf(Reference* function, const Value* arguments) {
  return *static_cast<HttpResponse*>(
      checkSelfClass(functionOf(function), arguments, moduleOf(function).responseClass()));
}

// Hands a new object over as a native result (count 0 again).
template <class T>
Value handOver(T* object) {
  RefPtr<T> held(object);
  T* raw = held.get();
  raw->retain();
  held.reset();
  raw->disown();
  return Value::fromReference(raw);
}

Value handOver(HeldValue& held) {
  const Value v = held.get();
  retainValue(v);
  held.set(Value::nil());
  if (v.isReference()) v.asReference()->disown();
  return v;
}

// A reader over `bytes` decoding with the charset named `charsetName`.
RefPtr<VStreamReader> readerOver(VModeler& modeler, std::string_view bytes,
                                 std::string_view charsetName, RefPtr<VMemoryInputStream>& stream) {
  const Charset& charset = getCharsetModule(modeler).lookup(charsetName);
  IOModule& io = getIoModule(modeler);
  stream = RefPtr<VMemoryInputStream>(
      io.newMemoryInputStream(bytes.data(), bytes.data() + bytes.size()));
  return RefPtr<VStreamReader>(io.newStreamReader(*stream, charset));
}

// The charset named by a content type: the text after its first '=', or
// "utf-8".
std::string_view responseCharset(const VString& contentType) {
  const std::string_view type = contentType.view();
  const std::size_t equals = type.find('=');
  if (equals == std::string_view::npos) return "utf-8";
  return type.substr(equals + 1);
}

Value mapValue(VModeler& modeler, const VMap& map, std::string_view key) {
  return map.get(Value::fromReference(modeler.intern(key)));
}

void setEntry(VModeler& modeler, VMap& map, std::string_view key, const Value& value) {
  map.set(Value::fromReference(modeler.intern(key)), value);
}

// ---- Natives -----------------------------------------------------------------

void sendEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  const VMap& options = *argAsMap(functionOf(function), arguments, 0);
  *out = handOver(moduleOf(function).send(options));
}

bool statusCodeGetter(Value* out, Reference* object) {
  *out = Value::fromInt(static_cast<HttpResponse*>(object)->statusCode());
  return true;
}

bool headersGetter(Value* out, Reference* object) {
  *out = Value::fromReference(&static_cast<HttpResponse*>(object)->headers());
  return true;
}

bool cookiesGetter(Value* out, Reference* object) {
  *out = Value::fromReference(&static_cast<HttpResponse*>(object)->cookies());
  return true;
}

void asTextEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(0, count);
  *out = handOver(responseSelf(function, arguments).asText());
}

void asJsonEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  VModeler& modeler = moduleOf(function).modeler();
  const VMap* options = nullptr;
  if (count == 1 && arguments[0].isInstanceOf(&modeler.mapClass())) {
    options = static_cast<const VMap*>(arguments[0].asReference());
  } else if (count != 0) {
    throwNoOverload(functionOf(function).name()->view(), arguments,
                    static_cast<std::size_t>(count));
  }
  HeldValue result = responseSelf(function, arguments).asJson(options);
  *out = handOver(result);
}

void findHeaderEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  const VString& name = *argAsString(functionOf(function), arguments, 0);
  VString* value = responseSelf(function, arguments).findHeader(name);
  *out = value != nullptr ? Value::fromReference(value) : Value::nil();
}

void findCookieEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  const VString& name = *argAsString(functionOf(function), arguments, 0);
  VMap* cookie = responseSelf(function, arguments).findCookie(name);
  *out = cookie != nullptr ? Value::fromReference(cookie) : Value::nil();
}

}  // namespace http_module

// ---- The module --------------------------------------------------------------

HttpModule::HttpModule(VModeler& modeler) : VModule(modeler, "http") {
  // libcurl's process-wide state: set up once, kept until the process ends.
  (void)initializeCurl();
  RefPtr<VClass> cls =
      createBuiltinClass(*this, "HttpResponse", &HttpResponse::destroyObject, true);
  CoreModule& core = modeler.coreModule();
  core.registerBuiltinProperty(*cls, "statusCode", &http_module::statusCodeGetter);
  core.registerBuiltinProperty(*cls, "headers", &http_module::headersGetter);
  core.registerBuiltinProperty(*cls, "cookies", &http_module::cookiesGetter);
  core.registerBuiltinMethod(*cls, "asText", &http_module::asTextEntry);
  core.registerBuiltinMethod(*cls, "asJson", &http_module::asJsonEntry);
  core.registerBuiltinMethod(*cls, "findHeader", &http_module::findHeaderEntry);
  core.registerBuiltinMethod(*cls, "findCookie", &http_module::findCookieEntry);
  responseClass_ = std::move(cls);
  registerModuleFunction(*this, "send", &http_module::sendEntry);

  RefPtr<Enum> methods(Enum::create(modeler, "HttpMethods"));
  for (std::size_t i = 0; i < std::size(http_module::kMethodNames); ++i) {
    methods->setMember(http_module::kMethodNames[i], static_cast<std::int64_t>(i));
  }
  methods_ = std::move(methods);
  RefPtr<Enum> sameSites(Enum::create(modeler, "HttpSameSiteCookies"));
  for (std::size_t i = 0; i < std::size(http_module::kSameSiteNames); ++i) {
    sameSites->setMember(http_module::kSameSiteNames[i], static_cast<std::int64_t>(i));
  }
  sameSiteCookies_ = std::move(sameSites);
}

HttpModule::~HttpModule() {
  client_.reset();
  sameSiteCookies_.reset();
  methods_.reset();
  responseClass_.reset();
}

HttpResponse* HttpModule::send(const VMap& options) {
  if (!client_) client_ = std::make_unique<CurlClient>(modeler());
  return client_->send(options);
}

HttpModule& getHttpModule(VModeler& modeler) {
  return static_cast<HttpModule&>(modeler.getBuiltinModule("http"));
}

// ---- Responses ---------------------------------------------------------------

HttpResponse::HttpResponse(HttpModule& module, std::int32_t statusCode, VString& contentType,
                           Buffer& headerBuffer, Buffer& bodyBuffer)
    : Reference(module.responseClass()),
      module_(&module),
      statusCode_(statusCode),
      contentType_(&contentType),
      headerBuffer_(&headerBuffer),
      bodyBuffer_(&bodyBuffer),
      headers_(module.modeler().coreModule().newMap()),
      cookies_(module.modeler().coreModule().newMap()) {
  vclass()->retain();
}

HttpResponse::~HttpResponse() {
  VClass* cls = vclass();
  cookies_.reset();
  headers_.reset();
  bodyBuffer_.reset();
  headerBuffer_.reset();
  contentType_.reset();
  module_.reset();
  cls->release();
}

void HttpResponse::destroyObject(Reference* object) { delete static_cast<HttpResponse*>(object); }

std::string_view HttpResponse::body() const noexcept {
  return {bodyBuffer_->position(), bodyBuffer_->remaining()};
}

void HttpResponse::parseHeaders() {
  VModeler& modeler = module_->modeler();
  CoreModule& core = modeler.coreModule();
  RefPtr<VMemoryInputStream> stream;
  const RefPtr<VStreamReader> reader = http_module::readerOver(
      modeler, {headerBuffer_->position(), headerBuffer_->remaining()}, "iso-8859-1", stream);
  while (!reader->eof()) {
    const RefPtr<VString> line(reader->readln());
    const std::int64_t colon = VString::indexOfText(*line, ":");
    if (colon < 0) continue;
    const RefPtr<VString> before(VString::substring(*line, 0, colon));
    const RefPtr<VString> after(VString::substring(*line, colon + 1));
    const RefPtr<VString> name(VString::trim(*before));
    const RefPtr<VString> value(VString::trim(*after));
    if (http_module::equalIgnoringCase(*name, "Set-Cookie")) parseSetCookie(*value);
    const RefPtr<VMap> entry(core.newMap());
    http_module::setEntry(modeler, *entry, "name", Value::fromReference(name.get()));
    http_module::setEntry(modeler, *entry, "value", Value::fromReference(value.get()));
    entry->setReadOnly(true);
    headers_->add(Value::fromReference(entry.get()));
  }
  reader->close();
  headers_->setReadOnly(true);
  cookies_->setReadOnly(true);
}

void HttpResponse::parseSetCookie(const VString& value) {
  const std::int64_t equals = VString::indexOfText(value, "=");
  if (equals < 0) return;
  VModeler& modeler = module_->modeler();
  CoreModule& core = modeler.coreModule();
  const RefPtr<VString> head(VString::substring(value, 0, equals));
  const RefPtr<VString> name(VString::trim(*head));
  const RefPtr<VString> rest(VString::substring(value, equals + 1));
  const RefPtr<VMap> pieces(VString::split(&modeler.mapClass(), *rest, ";"));
  const RefPtr<VMap> cookie(core.newMap());
  RefPtr<VString> cookieValue;
  VMap::Cursor cursor(*pieces);
  Value key;
  Value piece;
  bool first = true;
  while (cursor.next(key, piece)) {
    const auto& text = *static_cast<const VString*>(piece.asReference());
    if (first) {
      cookieValue = RefPtr<VString>(VString::trim(text));
      first = false;
      continue;
    }
    const std::int64_t a = VString::indexOfText(text, "=");
    if (a < 0) {
      const RefPtr<VString> attribute(VString::trim(text));
      if (http_module::equalIgnoringCase(*attribute, "Secure")) {
        http_module::setEntry(modeler, *cookie, "secure", Value::fromBool(true));
      }
      continue;
    }
    const RefPtr<VString> left(VString::substring(text, 0, a));
    const RefPtr<VString> right(VString::substring(text, a + 1));
    const RefPtr<VString> attribute(VString::trim(*left));
    const RefPtr<VString> attributeValue(VString::trim(*right));
    const Value v = Value::fromReference(attributeValue.get());
    if (http_module::equalIgnoringCase(*attribute, "Domain")) {
      if (!http_module::equalIgnoringCase(*attributeValue, "None"))
        http_module::setEntry(modeler, *cookie, "domain", v);
    } else if (http_module::equalIgnoringCase(*attribute, "Path")) {
      http_module::setEntry(modeler, *cookie, "path", v);
    } else if (http_module::equalIgnoringCase(*attribute, "SameSite")) {
      http_module::setEntry(modeler, *cookie, "sameSite", v);
    } else if (http_module::equalIgnoringCase(*attribute, "Expires")) {
      http_module::setEntry(modeler, *cookie, "expires", v);
    } else if (http_module::equalIgnoringCase(*attribute, "Max-Age")) {
      http_module::setEntry(modeler, *cookie, "maxAge",
                            Value::fromInt(VString::toInt(*attributeValue)));
    }
  }
  if (!cookieValue) cookieValue = RefPtr<VString>(core.newString(""));
  http_module::setEntry(modeler, *cookie, "name", Value::fromReference(name.get()));
  http_module::setEntry(modeler, *cookie, "value", Value::fromReference(cookieValue.get()));
  cookie->setReadOnly(true);
  cookies_->add(Value::fromReference(cookie.get()));
}

VString* HttpResponse::asText() const {
  VModeler& modeler = module_->modeler();
  RefPtr<VMemoryInputStream> stream;
  const RefPtr<VStreamReader> reader =
      http_module::readerOver(modeler, body(), http_module::responseCharset(*contentType_), stream);
  std::string text;
  const RefPtr<Buffer> chunk(
      new Buffer(getIoModule(modeler).ioClass(IoClass::Buffer), Buffer::kStandardCapacity));
  while (!reader->eof()) {
    chunk->clear();
    reader->readInto(*chunk);
    text.append(chunk->start(), chunk->position());
  }
  reader->close();
  return modeler.coreModule().newStringFromBytes(text.data(), text.data() + text.size());
}

HeldValue HttpResponse::asJson(const VMap* options) const {
  VModeler& modeler = module_->modeler();
  RefPtr<VMemoryInputStream> stream;
  const RefPtr<VStreamReader> reader =
      http_module::readerOver(modeler, body(), http_module::responseCharset(*contentType_), stream);
  HeldValue result = JsonModule::parse(*reader, options);
  reader->close();
  return result;
}

VString* HttpResponse::findHeader(const VString& name) const {
  VModeler& modeler = module_->modeler();
  VMap::Cursor cursor(*headers_);
  Value key;
  Value entry;
  while (cursor.next(key, entry)) {
    const auto& header = *static_cast<const VMap*>(entry.asReference());
    const Value headerName = http_module::mapValue(modeler, header, "name");
    if (http_module::equalIgnoringCase(*static_cast<const VString*>(headerName.asReference()),
                                       name)) {
      return static_cast<VString*>(http_module::mapValue(modeler, header, "value").asReference());
    }
  }
  return nullptr;
}

VMap* HttpResponse::findCookie(const VString& name) const {
  VModeler& modeler = module_->modeler();
  VMap::Cursor cursor(*cookies_);
  Value key;
  Value entry;
  while (cursor.next(key, entry)) {
    auto* cookie = static_cast<VMap*>(entry.asReference());
    const Value cookieName = http_module::mapValue(modeler, *cookie, "name");
    if (VString::equals(*static_cast<const VString*>(cookieName.asReference()), name)) {
      return cookie;
    }
  }
  return nullptr;
}

}  // namespace vorlan
