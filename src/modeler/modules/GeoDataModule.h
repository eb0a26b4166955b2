// The builtin module "geodata": road travel data between geographic points,
// computed by the routing web service.
//
// Globals, read-only, in index order:
//   computeMatrix(Map sources [, Map destinations [, Map options]])
//       -> Map with "durations" and/or "distances", each a Map of row Maps
//          of doubles (keys 0 .. rows-1, then 0 .. columns-1)
//   computeRoutes(Map routes [, Map options])
//       -> the "routes" value of the service's reply (nil when absent)
// Any other count of arguments, or an argument that is not a Map, raises the
// no-overload error.
//
// A point is a Map {"latitude": lat, "longitude": lng, ...} or {lat, lng}
// (values under the keys 0 and 1); the named form wins when both are
// complete. Coordinates are numbers (integers, doubles, booleans as 0 or 1)
// within [-90, 90] and [-180, 180]; "keepSideOfStreet", when present, is a
// boolean or the integer 0 or 1. Point lists and route lists are Maps with
// the keys 0, 1, 2, ... in iteration order; a route is a Map with a "source"
// and a "destination" point.
//
// Options: "url" (a String) replaces the endpoint of the call, "proxy" is
// passed unchanged to the http module's send, every other key goes into the
// JSON request body; computeRoutes adds "geometryType": "geojson" unless the
// options give one.
//
// Every check runs before anything is sent. The request is a POST of the
// JSON body through the http module's send, with the headers Content-Type
// application/json and Accept application/vnd.corvane.cvb. A status other
// than 200 raises "Operation failed: <message>" with the "message" of a JSON
// error reply, else "Operation failed: wrong response code received <code>".
// The matrix reply is a binary token document read in place from the
// response body; the routes reply is JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "modeler/runtime/VModule.h"
#include "modeler/runtime/Value.h"

namespace vorlan {

class CVMReader;
class CoreModule;
class HttpResponse;
class VMap;
class VModeler;
class VString;

class GeoDataModule final : public VModule {
 public:
  // The routing service's endpoints used when the options give no "url".
  static constexpr std::string_view kMatrixEndpoint = "https://geodata.vorlan.io/matrix/v1";
  static constexpr std::string_view kRoutesEndpoint = "https://geodata.vorlan.io/routes/v1";

  // The module "geodata" with its two functions; counts the core module.
  // Count 0: the module registry takes the first reference.
  explicit GeoDataModule(VModeler& modeler);
  ~GeoDataModule() override;

  // The two module functions. `destinations` and `options` may be null.
  HeldValue computeMatrix(const VMap& sources, const VMap* destinations, const VMap* options);
  HeldValue computeRoutes(const VMap& routes, const VMap* options);

  // --- Checks (each throws ModelerError with its fixed sentence) ---
  // Consecutive keys from 0, then every value a Map holding a point.
  static void checkPoints(const VMap& map, std::string_view name);
  // The k-th key in iteration order is the integer k.
  static void checkConsecutiveKeys(const VMap& map, std::string_view name);
  static void checkPoint(const VMap& point);
  static void checkCoordinates(const Value& latitude, const Value& longitude);
  static void checkRoute(const VMap& route);
  static void checkOptions(const VMap& options);

  // --- Request bodies ---
  // The JSON texts sent to the service (count 0: the caller takes the first
  // reference). The arguments must have passed their checks.
  VString* matrixBody(const VMap& sources, const VMap* destinations, const VMap* options);
  VString* routesBody(const VMap& routes, const VMap* options);
  // A new Map (count 0) {"latitude", "longitude"[, "keepSideOfStreet"]}
  // of a checked point, whatever its form.
  VMap* normalizePoint(const VMap& point);
  // A new Map (count 0) {"source", "destination"} of normalized points.
  VMap* normalizeRoute(const VMap& route);

  // --- The exchange with the service ---
  // The option "url" when given and not nil, else `endpoint`.
  static std::string resolveUrl(const VMap* options, std::string_view endpoint);
  // Sends the POST through the http module's send; returns the response
  // (an HttpResponse object, held) when its status is 200, raises the
  // service's error otherwise.
  HeldValue sendRequest(const std::string& url, const VMap* options, const VString& body);
  // Raises the error of a response whose status is not 200.
  [[noreturn]] void raiseServiceError(const HttpResponse& response);

  // --- The matrix reply ---
  // The map of the reply document's "durations" and "distances" (the other
  // properties skipped); a new Map, count 0.
  VMap* readMatrixReply(CVMReader& reader);
  // One matrix read from the blob the reader stands on; a new Map, count 0.
  // Negative counts, or more than 2^20 rows without columns, raise "The
  // matrix of the reply has <rows> rows and <columns> columns.".
  VMap* readMatrix(CVMReader& reader);

 private:
  // The interned String `text` as a key Value.
  Value key(std::string_view text);
  // A new Map (count 0) holding a copy of `options` without "url" and
  // "proxy" (an empty Map without options).
  VMap* bodyBase(const VMap* options);
  // The JSON text of `body` (count 0).
  VString* toJson(const VMap& body);

  RefPtr<CoreModule> core_;
};

// The modeler's module "geodata", made through the builtin-module registry
// on first use.
GeoDataModule& getGeoDataModule(VModeler& modeler);

}  // namespace vorlan
