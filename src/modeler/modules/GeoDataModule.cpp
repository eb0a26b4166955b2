#include "modeler/modules/GeoDataModule.h"

#include <cmath>
#include <cstdint>
#include <istream>
#include <locale>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>

#include "core/CVMReader.h"
#include "core/ReadOnlyBuffer.h"
#include "io/BinaryReader.h"
#include "modeler/modules/HttpModule.h"
#include "modeler/modules/JsonModule.h"
#include "modeler/modules/NativeBinding.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/TypeMessages.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

namespace vorlan {

namespace {

// Hands a new object held by `held` over as a native result: the same
// object with no reference of its own.
Value geoHandOver(HeldValue& held) {
  const Value v = held.get();
  retainValue(v);
  held.set(Value::nil());
  if (v.isReference()) v.asReference()->disown();
  return v;
}

// A new object (count 0) held while it is filled: take() gives it back in
// the state of a new object.
template <class T>
class GeoFresh {
 public:
  explicit GeoFresh(T* object) : object_(object) {}
  T* operator->() const noexcept { return object_.get(); }
  T& operator*() const noexcept { return *object_; }
  T* get() const noexcept { return object_.get(); }
  T* take() {
    T* object = object_.get();
    object->retain();
    object_.reset();
    object->disown();
    return object;
  }

 private:
  RefPtr<T> object_;
};

// The text the standard stream writes for `value` (six significant digits,
// fixed or exponent form).
std::string geoNumberText(double value) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << value;
  return out.str();
}

bool geoIsNumber(const Value& v) { return v.isIntegerKind() || v.isDouble(); }

double geoNumber(const Value& v) {
  return v.isDouble() ? v.asDouble() : static_cast<double>(v.asInt());
}

// A boolean, or the integer 0 or 1.
bool geoIsBooleanLike(const Value& v) { return v.isIntegerKind() && v.payload <= 1; }

bool geoIsMap(const Value& v, const VModeler& modeler) {
  return v.isInstanceOf(&modeler.mapClass());
}

// The coordinates of a point, as given.
struct GeoCoordinates {
  Value latitude;
  Value longitude;
};

// The coordinates of `point` in the named form when both are there, else in
// the positional form; false when neither is complete.
bool geoFindCoordinates(const VMap& point, GeoCoordinates& found) {
  VModeler& modeler = point.vclass()->modeler();
  const Value latitude = point.get(Value::fromReference(modeler.intern("latitude")));
  const Value longitude = point.get(Value::fromReference(modeler.intern("longitude")));
  if (!latitude.isNil() && !longitude.isNil()) {
    found = {latitude, longitude};
    return true;
  }
  const Value first = point.get(Value::fromInt(0));
  const Value second = point.get(Value::fromInt(1));
  if (!first.isNil() && !second.isNil()) {
    found = {first, second};
    return true;
  }
  return false;
}

void geoCheckCoordinate(const Value& value, std::string_view field, double bound,
                        std::string_view range) {
  if (!geoIsNumber(value)) {
    std::string message = "The field '";
    message.append(field).append("' must be of type number but a value of type ");
    message.append(value.typeName()).append(" was provided.");
    throw ModelerError(message);
  }
  const double number = geoNumber(value);
  if (!(number >= -bound && number <= bound)) {  // a NaN fails both
    std::string message(range);
    message.append(" values must be between -").append(geoNumberText(bound));
    message.append(" and ").append(geoNumberText(bound)).append(" but ");
    message.append(geoNumberText(number)).append(" was provided.");
    throw ModelerError(message);
  }
}

// The module function computeMatrix: (sources [, destinations [, options]]).
void geoComputeMatrixEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const auto& f = *static_cast<BuiltinFunction*>(function);
  auto& geo = static_cast<GeoDataModule&>(f.module());
  VModeler& modeler = geo.modeler();
  bool maps = count >= 1 && count <= 3;
  for (std::int64_t i = 0; maps && i < count; ++i) maps = geoIsMap(arguments[i], modeler);
  if (!maps) throwNoOverload(f.name()->view(), arguments, static_cast<std::size_t>(count));
  const VMap* destinations = count >= 2 ? VMap::fromValue(arguments[1]) : nullptr;
  const VMap* options = count >= 3 ? VMap::fromValue(arguments[2]) : nullptr;
  HeldValue result = geo.computeMatrix(*VMap::fromValue(arguments[0]), destinations, options);
  *out = geoHandOver(result);
}

// The module function computeRoutes: (routes [, options]).
void geoComputeRoutesEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const auto& f = *static_cast<BuiltinFunction*>(function);
  auto& geo = static_cast<GeoDataModule&>(f.module());
  VModeler& modeler = geo.modeler();
  bool maps = count >= 1 && count <= 2;
  for (std::int64_t i = 0; maps && i < count; ++i) maps = geoIsMap(arguments[i], modeler);
  if (!maps) throwNoOverload(f.name()->view(), arguments, static_cast<std::size_t>(count));
  const VMap* options = count >= 2 ? VMap::fromValue(arguments[1]) : nullptr;
  HeldValue result = geo.computeRoutes(*VMap::fromValue(arguments[0]), options);
  *out = geoHandOver(result);
}

}  // namespace

GeoDataModule::GeoDataModule(VModeler& modeler)
    : VModule(modeler, "geodata"), core_(&modeler.coreModule()) {
  registerModuleFunction(*this, "computeMatrix", &geoComputeMatrixEntry);
  registerModuleFunction(*this, "computeRoutes", &geoComputeRoutesEntry);
}

GeoDataModule::~GeoDataModule() = default;

Value GeoDataModule::key(std::string_view text) {
  return Value::fromReference(modeler().intern(text));
}

// --- Checks ------------------------------------------------------------------

void GeoDataModule::checkConsecutiveKeys(const VMap& map, std::string_view name) {
  VMap::Cursor cursor(map);
  Value entryKey;
  Value entryValue;
  std::int64_t expected = 0;
  while (cursor.next(entryKey, entryValue)) {
    if (!entryKey.isIntegerKind() || entryKey.asInt() != expected) {
      std::string message = "The map '";
      message.append(name).append("' must have consecutive integer keys starting at 0.");
      message.append(" Expected key '").append(std::to_string(expected));
      message.append("' but received key '");
      appendValueText(message, entryKey);
      message.append("'");
      throw ModelerError(message);
    }
    ++expected;
  }
}

void GeoDataModule::checkPoints(const VMap& map, std::string_view name) {
  checkConsecutiveKeys(map, name);
  const VModeler& modeler = map.vclass()->modeler();
  for (std::int64_t i = 0; i < map.count(); ++i) {
    const Value element = map.get(Value::fromInt(i));
    if (!geoIsMap(element, modeler)) {
      std::string message = "The elements of the map '";
      message.append(name).append("' must be of type Map but a value of type ");
      message.append(element.typeName()).append(" was provided at index ");
      message.append(std::to_string(i)).append(".");
      throw ModelerError(message);
    }
    checkPoint(*VMap::fromValue(element));
  }
}

void GeoDataModule::checkPoint(const VMap& point) {
  GeoCoordinates coordinates;
  if (!geoFindCoordinates(point, coordinates)) {
    throw ModelerError(
        "A point must be of the form "
        "{\"latitude\": latValue, \"longitude\": lngValue, ...} or {latValue, lngValue}.");
  }
  checkCoordinates(coordinates.latitude, coordinates.longitude);
  VModeler& modeler = point.vclass()->modeler();
  const Value side = point.get(Value::fromReference(modeler.intern("keepSideOfStreet")));
  if (!side.isNil() && !geoIsBooleanLike(side)) {
    std::string message =
        "The field 'keepSideOfStreet' must be of type bool but a value of type ";
    message.append(side.typeName()).append(" was provided.");
    throw ModelerError(message);
  }
}

void GeoDataModule::checkCoordinates(const Value& latitude, const Value& longitude) {
  geoCheckCoordinate(latitude, "latitude", 90.0, "Latitude");
  geoCheckCoordinate(longitude, "longitude", 180.0, "Longitude");
}

void GeoDataModule::checkRoute(const VMap& route) {
  VModeler& modeler = route.vclass()->modeler();
  const Value source = route.get(Value::fromReference(modeler.intern("source")));
  const Value destination = route.get(Value::fromReference(modeler.intern("destination")));
  if (!geoIsMap(source, modeler) || !geoIsMap(destination, modeler)) {
    throw ModelerError(
        "A route must be of the form {\"source\": point, \"destination\": point, ... }.");
  }
  checkPoint(*VMap::fromValue(source));
  checkPoint(*VMap::fromValue(destination));
}

void GeoDataModule::checkOptions(const VMap& options) {
  VModeler& modeler = options.vclass()->modeler();
  const Value url = options.get(Value::fromReference(modeler.intern("url")));
  if (!url.isNil() && !url.isInstanceOf(&modeler.stringClass())) {
    std::string message = "The field 'url' must be of type string but a value of type ";
    message.append(url.typeName()).append(" was provided.");
    throw ModelerError(message);
  }
}

// --- Request bodies ------------------------------------------------------------

VMap* GeoDataModule::normalizePoint(const VMap& point) {
  GeoCoordinates coordinates;
  if (!geoFindCoordinates(point, coordinates)) checkPoint(point);  // raises the form message
  GeoFresh<VMap> normalized(core_->newMap());
  normalized->set(key("latitude"), coordinates.latitude);
  normalized->set(key("longitude"), coordinates.longitude);
  const Value side = point.get(key("keepSideOfStreet"));
  if (!side.isNil()) normalized->set(key("keepSideOfStreet"), side);
  return normalized.take();
}

VMap* GeoDataModule::normalizeRoute(const VMap& route) {
  GeoFresh<VMap> normalized(core_->newMap());
  GeoFresh<VMap> source(normalizePoint(*VMap::fromValue(route.get(key("source")))));
  normalized->set(key("source"), Value::fromReference(source.get()));
  GeoFresh<VMap> destination(normalizePoint(*VMap::fromValue(route.get(key("destination")))));
  normalized->set(key("destination"), Value::fromReference(destination.get()));
  return normalized.take();
}

VMap* GeoDataModule::bodyBase(const VMap* options) {
  GeoFresh<VMap> body(options != nullptr ? options->copy() : core_->newMap());
  body->remove(key("url"));
  body->remove(key("proxy"));
  return body.take();
}

VString* GeoDataModule::toJson(const VMap& body) {
  return getJsonModule(modeler()).serialize(Value::fromReference(const_cast<VMap*>(&body)));
}

VString* GeoDataModule::matrixBody(const VMap& sources, const VMap* destinations,
                                   const VMap* options) {
  GeoFresh<VMap> body(bodyBase(options));
  const auto addPoints = [&](const VMap& points, std::string_view name) {
    GeoFresh<VMap> list(core_->newMap());
    for (std::int64_t i = 0; i < points.count(); ++i) {
      GeoFresh<VMap> point(normalizePoint(*VMap::fromValue(points.get(Value::fromInt(i)))));
      list->add(Value::fromReference(point.get()));
    }
    body->set(key(name), Value::fromReference(list.get()));
  };
  addPoints(sources, "sources");
  if (destinations != nullptr) addPoints(*destinations, "destinations");
  return toJson(*body);
}

VString* GeoDataModule::routesBody(const VMap& routes, const VMap* options) {
  GeoFresh<VMap> body(bodyBase(options));
  if (options == nullptr || !options->contains(key("geometryType"))) {
    body->set(key("geometryType"), Value::fromReference(modeler().intern("geojson")));
  }
  GeoFresh<VMap> list(core_->newMap());
  for (std::int64_t i = 0; i < routes.count(); ++i) {
    GeoFresh<VMap> route(normalizeRoute(*VMap::fromValue(routes.get(Value::fromInt(i)))));
    list->add(Value::fromReference(route.get()));
  }
  body->set(key("routes"), Value::fromReference(list.get()));
  return toJson(*body);
}

// --- The exchange with the service ---------------------------------------------

std::string GeoDataModule::resolveUrl(const VMap* options, std::string_view endpoint) {
  if (options != nullptr) {
    VModeler& modeler = options->vclass()->modeler();
    const Value url = options->get(Value::fromReference(modeler.intern("url")));
    if (!url.isNil()) {
      url.checkClass(modeler.stringClass());
      return std::string(static_cast<const VString*>(url.asReference())->view());
    }
  }
  return std::string(endpoint);
}

HeldValue GeoDataModule::sendRequest(const std::string& url, const VMap* options,
                                     const VString& body) {
  HttpModule& http = getHttpModule(modeler());
  GeoFresh<VMap> request(core_->newMap());
  GeoFresh<VString> urlText(core_->newStringFromBytes(url.data(), url.data() + url.size()));
  request->set(key("url"), Value::fromReference(urlText.get()));
  request->set(key("method"), key("POST"));
  request->set(key("body"), Value::fromReference(const_cast<VString*>(&body)));
  GeoFresh<VMap> headers(core_->newMap());
  const std::string_view headerLines[][2] = {{"Content-Type", "application/json"},
                                             {"Accept", "application/vnd.corvane.cvb"}};
  for (const auto& [name, value] : headerLines) {
    GeoFresh<VMap> header(core_->newMap());
    header->set(key("name"), key(name));
    header->set(key("value"), key(value));
    headers->add(Value::fromReference(header.get()));
  }
  request->set(key("headers"), Value::fromReference(headers.get()));
  if (options != nullptr) {
    const Value proxy = options->get(key("proxy"));
    if (!proxy.isNil()) request->set(key("proxy"), proxy);
  }
  const HeldValue response(Value::fromReference(http.send(*request)));
  const auto& received = *static_cast<const HttpResponse*>(response.get().asReference());
  if (received.statusCode() != 200) raiseServiceError(received);
  return response;
}

void GeoDataModule::raiseServiceError(const HttpResponse& response) {
  if (response.contentType().view().find("application/json") != std::string_view::npos &&
      !response.body().empty()) {
    const HeldValue reply = response.asJson(nullptr);
    reply.get().checkClass(modeler().mapClass());
    const Value message = VMap::fromValue(reply.get())->get(key("message"));
    if (message.isInstanceOf(&modeler().stringClass())) {
      std::string text = "Operation failed: ";
      text.append(static_cast<const VString*>(message.asReference())->view());
      throw ModelerError(text);
    }
  }
  throw ModelerError("Operation failed: wrong response code received " +
                     std::to_string(static_cast<std::uint32_t>(response.statusCode())));
}

// --- The two functions -------------------------------------------------------------

HeldValue GeoDataModule::computeMatrix(const VMap& sources, const VMap* destinations,
                                       const VMap* options) {
  checkPoints(sources, "sources");
  if (destinations != nullptr) checkPoints(*destinations, "destinations");
  if (options != nullptr) checkOptions(*options);
  const GeoFresh<VString> body(matrixBody(sources, destinations, options));
  const std::string url = resolveUrl(options, kMatrixEndpoint);
  const HeldValue response = sendRequest(url, options, *body);
  // The reply is read where the response keeps it.
  const std::string_view bytes =
      static_cast<const HttpResponse*>(response.get().asReference())->body();
  ReadOnlyBuffer buffer(bytes.data(), bytes.size());
  std::istream in(&buffer);
  BinaryReader reader(in);
  GeoFresh<VMap> result(readMatrixReply(reader));
  return HeldValue(Value::fromReference(result.get()));
}

HeldValue GeoDataModule::computeRoutes(const VMap& routes, const VMap* options) {
  checkConsecutiveKeys(routes, "routes");
  for (std::int64_t i = 0; i < routes.count(); ++i) {
    const Value route = routes.get(Value::fromInt(i));
    if (!geoIsMap(route, modeler())) {
      std::string message = "The routes must be of type Map but a value of type ";
      message.append(route.typeName()).append(" was provided at index ");
      message.append(std::to_string(i)).append(".");
      throw ModelerError(message);
    }
    checkRoute(*VMap::fromValue(route));
  }
  if (options != nullptr) checkOptions(*options);
  const GeoFresh<VString> body(routesBody(routes, options));
  const std::string url = resolveUrl(options, kRoutesEndpoint);
  const HeldValue response = sendRequest(url, options, *body);
  const HeldValue reply =
      static_cast<const HttpResponse*>(response.get().asReference())->asJson(nullptr);
  reply.get().checkClass(modeler().mapClass());
  return HeldValue(VMap::fromValue(reply.get())->get(key("routes")));
}

// --- The matrix reply ----------------------------------------------------------

VMap* GeoDataModule::readMatrixReply(CVMReader& reader) {
  GeoFresh<VMap> result(core_->newMap());
  reader.readMapBegin();
  while (!reader.isMapEnd()) {
    if (reader.isProperty("durations") || reader.isProperty("distances")) {
      const std::string name = reader.readProperty();
      GeoFresh<VMap> matrix(readMatrix(reader));
      result->set(key(name), Value::fromReference(matrix.get()));
    } else {
      reader.skip();
    }
  }
  reader.readMapEnd();
  return result.take();
}

VMap* GeoDataModule::readMatrix(CVMReader& reader) {
  const std::unique_ptr<BlobReader> blob = reader.openBlob();
  const std::int32_t rows = blob->readInt32();
  const std::int32_t columns = blob->readInt32();
  // Rows without columns take no bytes of the reply: their count is
  // bounded so that a hostile reply cannot make millions of empty maps.
  constexpr std::int32_t kMaxEmptyRows = 1 << 20;
  if (rows < 0 || columns < 0 || (columns == 0 && rows > kMaxEmptyRows)) {
    throw ModelerError("The matrix of the reply has " + std::to_string(rows) + " rows and " +
                       std::to_string(columns) + " columns.");
  }
  GeoFresh<VMap> matrix(core_->newMap());
  for (std::int32_t r = 0; r < rows; ++r) {
    GeoFresh<VMap> row(core_->newMap());
    for (std::int32_t c = 0; c < columns; ++c) row->add(Value::fromDouble(blob->readDouble()));
    matrix->add(Value::fromReference(row.get()));
  }
  blob->close();
  return matrix.take();
}

GeoDataModule& getGeoDataModule(VModeler& modeler) {
  return static_cast<GeoDataModule&>(modeler.getBuiltinModule("geodata"));
}

}  // namespace vorlan
