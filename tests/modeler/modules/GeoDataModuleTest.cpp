/*
 * Runs geodata calls through a small script program and through the module's C++ methods, and
 * compares values, JSON bodies and failures as text. Matrix replies are produced with the binary
 * writer, so the reader under test works on real documents built in memory. The base fixture loads
 * a program that uses the module, and expressions are evaluated inside that program. The derived
 * fixture adds a loopback HTTP server: a test usually registers a reply, puts the server's URL
 * into a script global, evaluates a call, and then looks at the request the server recorded.
 */
#include "modeler/modules/GeoDataModule.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "core/Errors.h"
#include "io/BinaryReader.h"
#include "io/BinaryWriter.h"
#include "modeler/modules/ByteStreams.h"
#include "modeler/modules/IoModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VString.h"
#include "modeler/runtime/VmCustomization.h"
#include "modeler/support/HttpTestServer.h"
#include "remote/support/TestCertificates.h"

namespace vorlan {
namespace geodata_module_test {

// A value as text: "nil", "true", "3", "d:2.5", "'text'", a map as
// "{key: value, ...}" in iteration order, another object as "<type>".
std::string describe(const VModeler& modeler, const Value& v) {
  if (v.isNil()) return "nil";
  if (v.isBool()) return v.asBool() ? "true" : "false";
  if (v.isInt()) return std::to_string(v.asInt());
  // The prefix keeps a double apart from an int of the same value: a matrix element 2 shows as
  // "d:2", while the int 2 shows as "2".
  if (v.isDouble()) return "d:" + valueText(v);
  if (VMap::isMap(v)) {
    std::string out = "{";
    // The expected texts depend on the cursor's order, which is not the order of insertion:
    // 'distances' stands before 'durations' although matrixReply writes the durations first.
    VMap::Cursor cursor(*VMap::fromValue(v));
    Value key;
    Value element;
    while (cursor.next(key, element)) {
      // `out` starts as "{" with length 1, so a greater length means that an entry is already
      // there and a separator is due.
      if (out.size() > 1) out += ", ";
      // Keys and elements go through the same function, so a matrix nests as {0: {0: d:1.5}} and a
      // string key keeps its quotes.
      out += describe(modeler, key) + ": " + describe(modeler, element);
    }
    return out + "}";
  }
  // The class check is what makes the cast below valid. The quotes tell the string '3' from the
  // int 3.
  if (v.isInstanceOf(&modeler.stringClass())) {
    return "'" + std::string(static_cast<VString*>(v.asReference())->view()) + "'";
  }
  // Any remaining kind shows just its type name; a module function, for example, gives
  // "<BuiltinFunction>".
  return "<" + std::string(v.typeName()) + ">";
}

// One matrix as the service writes it into a blob: rows, columns, values.
struct MatrixBlob {
  // The counts are signed and nothing ties them to the size of `values`. Tests use that to
  // announce a negative count, or more values than the blob holds.
  std::int32_t rows;
  std::int32_t columns;
  std::vector<double> values;
};

// Writes the two counts and then the values in one flat run, row by row. {2, 3, {1.5, 2, 3, 4, 5,
// 6.25}} is read back with 1.5, 2, 3 as row 0 and 4, 5, 6.25 as row 1.
void writeMatrix(CVMWriter& writer, const MatrixBlob& matrix) {
  const std::unique_ptr<BlobWriter> blob = writer.openBlob();
  blob->writeInt32(matrix.rows);
  blob->writeInt32(matrix.columns);
  for (const double v : matrix.values) blob->writeDouble(v);
  // The blob is closed before the caller goes on to write its next property through the same
  // writer.
  blob->close();
}

// A matrix reply document: an "id" string, then the given matrices (an
// empty name skips it), then a nested map the reader must skip.
std::string matrixReply(std::int32_t version, const MatrixBlob* durations,
                        const MatrixBlob* distances) {
  std::ostringstream out;
  // The version selects the format of the document; the tests pass 2 and 3 and expect the same
  // maps from both.
  BinaryWriter writer(out, version);
  writer.beginMap();
  // A property that is no matrix comes first, so the reader has to pass over a plain string before
  // it meets anything it wants.
  writePropertyName(writer, "id");
  writer.writeString("reply-1");
  // A null pointer is what leaves a matrix out. With both pointers null the document still has
  // "id" and "units", and the result must be an empty map.
  if (durations != nullptr) {
    writePropertyName(writer, "durations");
    writeMatrix(writer, *durations);
  }
  // The map to skip sits between the two matrices. A reader that stopped short of its end, or ran
  // past it, would not find "distances" afterwards.
  writePropertyName(writer, "units");
  writer.beginMap();
  writePropertyName(writer, "extra");
  // A blob inside the skipped map: its value 9 must not turn up in a result, and its bytes must be
  // skipped along with the map.
  writeMatrix(writer, {1, 1, {9.0}});
  writer.endMap();
  if (distances != nullptr) {
    writePropertyName(writer, "distances");
    writeMatrix(writer, *distances);
  }
  writer.endMap();
  return out.str();
}

// GoogleTest builds a new fixture object for each test, so the modeler, the loaded program and the
// globals set in it do not carry over from one test to the next.
class GeoDataModuleTest : public ::testing::Test {
 protected:
  GeoDataModuleTest() : geo(getGeoDataModule(modeler)) {
    modeler.setUpMachine(nullptr);
    // The assignment stands in a function so that errorOf can set it off with the expression
    // clobber(). The program itself has to load without an error, since each test of the fixture
    // depends on it.
    constexpr std::string_view source =
        "use geodata;\n"
        "function clobber() { geodata.computeRoutes = nil; }\n";
    // The stream gets a begin and an end pointer into a string literal, which exists for the whole
    // run, so the range stays valid however long the stream is used.
    const RefPtr<VMemoryInputStream> stream(getIoModule(modeler).newMemoryInputStream(
        source.data(), source.data() + source.size()));
    program = &modeler.loadModule("main", *stream, "main.vnm");
  }

  // Evaluates in the scope of the loaded program, which is why an expression can name `geodata`
  // and, in the derived fixture, the globals that setText made. Script failures pass through as
  // exceptions.
  HeldValue value(std::string_view expression) { return modeler.eval(*program, expression); }
  // The expression behind `held` must have given a map, as nothing checks it here. The reference
  // depends on the value that `held` keeps alive, so the tests store it in a named variable before
  // they take the map's address.
  const VMap& mapOf(const HeldValue& held) { return *VMap::fromValue(held.get()); }

  // The message of the failure of `expression`, or "(no error)".
  std::string errorOf(std::string_view expression) {
    // A failure can arrive as either of two types, and both are reduced to their text. An
    // exception of an unrelated type leaves the method and fails the test instead of passing for a
    // message.
    try {
      value(expression);
    } catch (const ModelerError& e) {
      return e.what();
    } catch (const UncaughtModelerError& e) {
      return e.what();
    }
    return "(no error)";
  }

  // The text of a new String and its release.
  std::string take(VString* text) {
    // The characters are copied into the returned string while `held` still owns the String,
    // because view() gives no storage of its own.
    const RefPtr<VString> held(text);
    return std::string(held->view());
  }

  // The matrix reply read from `bytes`, described.
  std::string readReply(const std::string& bytes) {
    // Failures of the reader are not caught here; BrokenMatrixRepliesFailClearly relies on seeing
    // their type.
    std::istringstream in(bytes);
    BinaryReader reader(in);
    // The result must stay held until describe has walked it, since the Value below is made from
    // the bare pointer.
    const RefPtr<VMap> result(geo.readMatrixReply(reader));
    return describe(modeler, Value::fromReference(result.get()));
  }

  // Must be declared before `geo`: members are initialized in this order, and the constructor
  // obtains the module from the modeler.
  VModeler modeler;
  GeoDataModule& geo;
  // Points to the module that loadModule returned and is not released here. It is set as the
  // constructor's last step, so value() can be used only after that.
  VModule* program = nullptr;
};

TEST_F(GeoDataModuleTest, ModuleDeclaresItsTwoFunctions) {
  // An ASSERT, so that the test stops here if the count differs and the indexes 0 and 1 below are
  // not used on a shorter list.
  ASSERT_EQ(geo.globalCount(), 2u);
  EXPECT_EQ(geo.globalName(0)->view(), "computeMatrix");
  EXPECT_EQ(geo.globalName(1)->view(), "computeRoutes");
  // Compared for equality, so a further flag beside the read-only one would fail as well.
  for (std::uint32_t i = 0; i < 2; ++i) EXPECT_EQ(geo.globalFlags(i), kGlobalReadOnly);
  EXPECT_EQ(describe(modeler, value("geodata.computeMatrix").get()), "<BuiltinFunction>");
  // Reading the function as a value worked in the check before; assigning to it must fail, and the
  // message must name both the function and the module.
  EXPECT_EQ(errorOf("clobber()"),
            "The class, function or global variable 'computeRoutes' for the module 'geodata' is "
            "readonly and cannot be modified.");
}

// One call that must fail. The message shows a number with six significant digits while the check
// uses the full value: -90.000001 is refused but shown as -90, and -1234567.0 as -1.23457e+06.
struct CheckCase {
  // In a script literal {91, 0} has the keys 0 and 1, taken as latitude and longitude. {latitude =
  // 1, 0: 2} starts both forms and completes neither, so it is refused.
  const char* expression;
  // The whole text is compared, including the index or key it names.
  const char* message;
};

// Every check raises before anything is sent.
const CheckCase kCheckCases[] = {
    {"geodata.computeMatrix({{latitude = 90.5, longitude = 0}})",
     "Latitude values must be between -90 and 90 but 90.5 was provided."},
    {"geodata.computeMatrix({{latitude = -90.000001, longitude = 0}})",
     "Latitude values must be between -90 and 90 but -90 was provided."},
    {"geodata.computeMatrix({{91, 0}})",
     "Latitude values must be between -90 and 90 but 91 was provided."},
    {"geodata.computeMatrix({{0, 180.5}})",
     "Longitude values must be between -180 and 180 but 180.5 was provided."},
    {"geodata.computeMatrix({{0, -1234567.0}})",
     "Longitude values must be between -180 and 180 but -1.23457e+06 was provided."},
    {"geodata.computeMatrix({{0, nan}})",
     "Longitude values must be between -180 and 180 but nan was provided."},
    {"geodata.computeMatrix({{latitude = 1}})",
     "A point must be of the form {\"latitude\": latValue, \"longitude\": lngValue, ...} or "
     "{latValue, lngValue}."},
    {"geodata.computeMatrix({{latitude = 1, 0: 2}})",
     "A point must be of the form {\"latitude\": latValue, \"longitude\": lngValue, ...} or "
     "{latValue, lngValue}."},
    {"geodata.computeMatrix({{latitude = \"52\", longitude = 13}})",
     "The field 'latitude' must be of type number but a value of type String was provided."},
    {"geodata.computeMatrix({{1, {}}})",
     "The field 'longitude' must be of type number but a value of type Map was provided."},
    {"geodata.computeMatrix({{1, 2, keepSideOfStreet = 2}})",
     "The field 'keepSideOfStreet' must be of type bool but a value of type int was provided."},
    {"geodata.computeMatrix({{1, 2, keepSideOfStreet = \"yes\"}})",
     "The field 'keepSideOfStreet' must be of type bool but a value of type String was "
     "provided."},
    {"geodata.computeMatrix({1: {1, 2}, 2: {3, 4}})",
     "The map 'sources' must have consecutive integer keys starting at 0. Expected key '0' but "
     "received key '1'"},
    {"geodata.computeMatrix({{1, 2}, a = {3, 4}})",
     "The map 'sources' must have consecutive integer keys starting at 0. Expected key '1' but "
     "received key 'a'"},
    {"geodata.computeMatrix({{1, 2}}, {0: {1, 2}, -1: {3, 4}})",
     "The map 'destinations' must have consecutive integer keys starting at 0. Expected key '0' "
     "but received key '-1'"},
    {"geodata.computeMatrix({{1, 2}, 3})",
     "The elements of the map 'sources' must be of type Map but a value of type int was provided "
     "at index 1."},
    {"geodata.computeMatrix({{1, 2}}, {\"x\"})",
     "The elements of the map 'destinations' must be of type Map but a value of type String was "
     "provided at index 0."},
    // The sources are checked before the destinations, both before the options.
    {"geodata.computeMatrix({{100, 0}}, {{200, 0}}, {url = 3})",
     "Latitude values must be between -90 and 90 but 100 was provided."},
    {"geodata.computeMatrix({{1, 2}}, {{200, 0}}, {url = 3})",
     "Latitude values must be between -90 and 90 but 200 was provided."},
    {"geodata.computeMatrix({{1, 2}}, {{1, 2}}, {url = 3})",
     "The field 'url' must be of type string but a value of type int was provided."},
    {"geodata.computeRoutes({{source = {1, 2}, destination = {3, 4}}}, {url = true})",
     "The field 'url' must be of type string but a value of type bool was provided."},
    {"geodata.computeRoutes({2: {source = {1, 2}, destination = {3, 4}}})",
     "The map 'routes' must have consecutive integer keys starting at 0. Expected key '0' but "
     "received key '2'"},
    {"geodata.computeRoutes({{source = {1, 2}, destination = {3, 4}}, \"r\"})",
     "The routes must be of type Map but a value of type String was provided at index 1."},
    {"geodata.computeRoutes({{source = {1, 2}}})",
     "A route must be of the form {\"source\": point, \"destination\": point, ... }."},
    {"geodata.computeRoutes({{source = 1, destination = {3, 4}}})",
     "A route must be of the form {\"source\": point, \"destination\": point, ... }."},
    {"geodata.computeRoutes({{source = {1, 2}, destination = {3, 400}}})",
     "Longitude values must be between -180 and 180 but 400 was provided."},
    {"geodata.computeRoutes({{source = {latitude = 1}, destination = {3, 400}}})",
     "A point must be of the form {\"latitude\": latValue, \"longitude\": lngValue, ...} or "
     "{latValue, lngValue}."},
    // Arguments that fit no form.
    {"geodata.computeMatrix()",
     "Cannot find an overloaded function for 'geodata.computeMatrix' with 0 arguments of types: "},
    {"geodata.computeMatrix({}, {}, {}, {})",
     "Cannot find an overloaded function for 'geodata.computeMatrix' with 4 arguments of types: "
     "Map, Map, Map, Map"},
    {"geodata.computeMatrix({}, nil)",
     "Cannot find an overloaded function for 'geodata.computeMatrix' with 2 arguments of types: "
     "Map, nil"},
    {"geodata.computeRoutes(\"r\")",
     "Cannot find an overloaded function for 'geodata.computeRoutes' with 1 arguments of types: "
     "String"},
    {"geodata.computeRoutes({}, {}, {})",
     "Cannot find an overloaded function for 'geodata.computeRoutes' with 3 arguments of types: "
     "Map, Map, Map"},
};

// List keys are met in the map's order, not as written: for {0: {1, 2}, -1: {3, 4}} the key -1
// comes first, so the message expects '0' and reports '-1'. Rows with several faults fix which
// check comes first.
TEST_F(GeoDataModuleTest, ChecksRaiseTheirMessages) {
  for (const CheckCase& c : kCheckCases) {
    // The expression is added to the output because the loop goes on after a mismatch, and the
    // message alone would not tell which row it belongs to.
    EXPECT_EQ(errorOf(c.expression), c.message) << c.expression;
  }
}

TEST_F(GeoDataModuleTest, ValidPointsPassTheChecks) {
  // The limits 90 and 180 belong to the valid range on both sides. Booleans pass as coordinates,
  // and keepSideOfStreet takes a bool, 0 or nil, whereas the failing table refuses 2. A nil
  // latitude does no harm when the keys 0 and 1 are present.
  const char* const points[] = {
      "{latitude = 90, longitude = -180}",
      "{latitude = -90, longitude = 180}",
      "{0, 0}",
      "{true, false}",
      "{52.5, 13.4, keepSideOfStreet = true}",
      "{52.5, 13.4, keepSideOfStreet = 0}",
      "{52.5, 13.4, keepSideOfStreet = nil}",
      "{latitude = 1, longitude = 2, 0: \"ignored\", 1: \"ignored\"}",
      "{latitude = nil, longitude = 2, 0: 1, 1: 2}",
      "{1, 2, name = \"depot\"}",
  };
  for (const char* point : points) {
    // The value is held over the whole round, because checkPoint works on the map inside it.
    const HeldValue p = value(point);
    EXPECT_EQ(errorOf(point), "(no error)");
    // The exception is caught here so that the failure names the point and the remaining points
    // are still checked.
    try {
      GeoDataModule::checkPoint(mapOf(p));
    } catch (const ModelerError& e) {
      ADD_FAILURE() << point << ": " << e.what();
    }
  }
  // An empty list is valid: there is no key that could break the sequence from 0 and no point to
  // check.
  const HeldValue empty = value("{}");
  EXPECT_NO_THROW(GeoDataModule::checkPoints(mapOf(empty), "sources"));
}

TEST_F(GeoDataModuleTest, BothPointFormsNormalizeAlike) {
  // The same place in both forms. The extra "name" must vanish, so that the two results have the
  // same text.
  const HeldValue positional = value("{52.5, 13.4}");
  const HeldValue named = value("{latitude = 52.5, longitude = 13.4, name = \"x\"}");
  const RefPtr<VMap> a(geo.normalizePoint(mapOf(positional)));
  const RefPtr<VMap> b(geo.normalizePoint(mapOf(named)));
  const std::string expected = "{'latitude': d:52.5, 'longitude': d:13.4}";
  EXPECT_EQ(describe(modeler, Value::fromReference(a.get())), expected);
  EXPECT_EQ(describe(modeler, Value::fromReference(b.get())), expected);

  // Normalizing does not convert values: the accepted 1 stays an int and does not become true, and
  // whole coordinates stay ints instead of doubles.
  const HeldValue side = value("{1, 2, keepSideOfStreet = 1}");
  const RefPtr<VMap> c(geo.normalizePoint(mapOf(side)));
  EXPECT_EQ(describe(modeler, Value::fromReference(c.get())),
            "{'keepSideOfStreet': 1, 'latitude': 1, 'longitude': 2}");
}

TEST_F(GeoDataModuleTest, MatrixBodyCarriesNormalizedPointsAndOptions) {
  // The two sources use different forms; in the body both must appear as objects with named
  // coordinates.
  const HeldValue sources = value("{{52.5, 13.4}, {latitude = 48.8, longitude = 2.3, "
                                  "keepSideOfStreet = true}}");
  const HeldValue destinations = value("{{40, -3.7}}");
  const HeldValue options =
      value("{url = \"http://127.0.0.1:1/m\", proxy = {url = \"http://p:1\"}, "
            "profile = \"truck\", departure = 3}");
  // One argument: no "destinations".
  EXPECT_EQ(take(geo.matrixBody(mapOf(sources), nullptr, nullptr)),
            "{\"sources\":[{\"latitude\":52.5,\"longitude\":13.4},"
            "{\"keepSideOfStreet\":true,\"latitude\":48.8,\"longitude\":2.3}]}");
  // "url" and "proxy" stay out of the body, the other options go in.
  EXPECT_EQ(take(geo.matrixBody(mapOf(sources), &mapOf(destinations), &mapOf(options))),
            "{\"departure\":3,\"destinations\":[{\"latitude\":40,\"longitude\":-3.7}],"
            "\"profile\":\"truck\",\"sources\":[{\"latitude\":52.5,\"longitude\":13.4},"
            "{\"keepSideOfStreet\":true,\"latitude\":48.8,\"longitude\":2.3}]}");
  // The caller's option map is left as it was.
  EXPECT_EQ(mapOf(options).count(), 4);
}

TEST_F(GeoDataModuleTest, RoutesBodyAddsTheGeometryTypeUnlessGiven) {
  // The route has an extra "label", which must not reach the body: only the two normalized points
  // are expected in it.
  const HeldValue routes =
      value("{{source = {1, 2}, destination = {latitude = 3, longitude = 4}, label = \"a\"}}");
  EXPECT_EQ(take(geo.routesBody(mapOf(routes), nullptr)),
            "{\"geometryType\":\"geojson\",\"routes\":[{\"destination\":{\"latitude\":3,"
            "\"longitude\":4},\"source\":{\"latitude\":1,\"longitude\":2}}]}");
  // A geometryType among the options replaces the default "geojson" instead of being sent beside
  // it, and "url" again stays out.
  const HeldValue own = value("{geometryType = \"polyline\", url = \"http://x/\"}");
  EXPECT_EQ(take(geo.routesBody(mapOf(routes), &mapOf(own))),
            "{\"geometryType\":\"polyline\",\"routes\":[{\"destination\":{\"latitude\":3,"
            "\"longitude\":4},\"source\":{\"latitude\":1,\"longitude\":2}}]}");
  // No routes must still give a JSON list, [], and not an empty object, although the script has a
  // single map type for both.
  const HeldValue empty = value("{}");
  EXPECT_EQ(take(geo.routesBody(mapOf(empty), nullptr)),
            "{\"geometryType\":\"geojson\",\"routes\":[]}");
}

TEST_F(GeoDataModuleTest, UrlComesFromTheOptionsOrTheEndpoint) {
  const HeldValue given = value("{url = \"http://127.0.0.1:9/m\"}");
  // A nil url counts as none given, so the endpoint passed as second argument is used even though
  // an option map is there.
  const HeldValue none = value("{url = nil, profile = 1}");
  EXPECT_EQ(GeoDataModule::resolveUrl(&mapOf(given), GeoDataModule::kMatrixEndpoint),
            "http://127.0.0.1:9/m");
  EXPECT_EQ(GeoDataModule::resolveUrl(&mapOf(none), GeoDataModule::kRoutesEndpoint),
            GeoDataModule::kRoutesEndpoint);
  EXPECT_EQ(GeoDataModule::resolveUrl(nullptr, GeoDataModule::kMatrixEndpoint),
            GeoDataModule::kMatrixEndpoint);
  // These checks fix the scheme and the end of the path and leave the host open.
  EXPECT_TRUE(GeoDataModule::kMatrixEndpoint.starts_with("https://"));
  EXPECT_TRUE(GeoDataModule::kMatrixEndpoint.ends_with("/matrix/v1"));
  EXPECT_TRUE(GeoDataModule::kRoutesEndpoint.starts_with("https://"));
  EXPECT_TRUE(GeoDataModule::kRoutesEndpoint.ends_with("/routes/v1"));
}

TEST_F(GeoDataModuleTest, MatrixReplyIsReadFromBlobs) {
  // Six values for 2 rows of 3 columns. The value 4 is at flat position 3, that is 1 * 3 + 0, and
  // so must appear in row 1, column 0.
  const MatrixBlob durations{2, 3, {1.5, 2, 3, 4, 5, 6.25}};
  const MatrixBlob distances{1, 2, {100, -0.5}};
  // The same matrices go through both document versions, and the result must not depend on the
  // version.
  for (const std::int32_t version : {2, 3}) {
    EXPECT_EQ(readReply(matrixReply(version, &durations, &distances)),
              "{'distances': {0: {0: d:100, 1: d:-0.5}}, "
              "'durations': {0: {0: d:1.5, 1: d:2, 2: d:3}, 1: {0: d:4, 1: d:5, 2: d:6.25}}}")
        << version;
  }
  // A property missing from the reply is missing from the result.
  EXPECT_EQ(readReply(matrixReply(3, &durations, nullptr)),
            "{'durations': {0: {0: d:1.5, 1: d:2, 2: d:3}, 1: {0: d:4, 1: d:5, 2: d:6.25}}}");
  EXPECT_EQ(readReply(matrixReply(3, nullptr, nullptr)), "{}");
  // Zero rows give an empty map under the property name, which differs from the missing property
  // of the reply before.
  const MatrixBlob empty{0, 0, {}};
  EXPECT_EQ(readReply(matrixReply(2, &empty, nullptr)), "{'durations': {}}");
  // Rows without columns still count: two rows of no values give two empty maps.
  const MatrixBlob noColumns{2, 0, {}};
  EXPECT_EQ(readReply(matrixReply(2, &noColumns, nullptr)), "{'durations': {0: {}, 1: {}}}");
}

TEST_F(GeoDataModuleTest, BrokenMatrixRepliesFailClearly) {
  // Returns the failure with its type in front, because the cases below tell damage to the
  // document (FileError) from counts that make no sense (ModelerError).
  const auto failure = [&](const std::string& bytes) -> std::string {
    try {
      readReply(bytes);
    } catch (const FileError& e) {
      return std::string("FileError: ") + e.what();
    } catch (const ModelerError& e) {
      return std::string("ModelerError: ") + e.what();
    }
    return "(no error)";
  };
  EXPECT_EQ(failure("<html>not found</html>"),
            "FileError: The provided file is not recognized (wrong magic number)");
  // Fewer values than the counts announce.
  const MatrixBlob shortOne{2, 2, {1, 2, 3}};
  EXPECT_EQ(failure(matrixReply(3, &shortOne, nullptr)),
            "FileError: Error while reading the BLOB object: end of blob reached");
  // Passed as the distances, with no durations, so the check on the counts is shown to cover the
  // second matrix too.
  const MatrixBlob negative{-1, 2, {}};
  EXPECT_EQ(failure(matrixReply(3, nullptr, &negative)),
            "ModelerError: The matrix of the reply has -1 rows and 2 columns.");
  // With 0 columns no values are needed, so the blob's length cannot expose the huge row count.
  // The count itself must be refused before that many empty rows are built.
  const MatrixBlob endlessRows{std::numeric_limits<std::int32_t>::max(), 0, {}};
  EXPECT_EQ(failure(matrixReply(2, &endlessRows, nullptr)),
            "ModelerError: The matrix of the reply has 2147483647 rows and 0 columns.");
  // 1 << 20 is 1048576 rows, which must still be accepted. Together with the case before, this
  // puts the limit somewhere between the two counts.
  const MatrixBlob manyRows{1 << 20, 0, {}};
  EXPECT_EQ(failure(matrixReply(2, &manyRows, nullptr)), "(no error)");
  // A matrix property that holds no blob.
  std::ostringstream out;
  {
    // The inner scope ends the writer before its bytes are taken from `out`.
    BinaryWriter writer(out, 3);
    writer.beginMap();
    writePropertyName(writer, "durations");
    writer.writeInt(4);
    writer.endMap();
  }
  EXPECT_TRUE(failure(out.str()).starts_with("FileError: ")) << failure(out.str());
  // The document cut short inside the blob.
  const MatrixBlob whole{2, 2, {1, 2, 3, 4}};
  const std::string bytes = matrixReply(2, &whole, nullptr);
  // Just the type of the failure is fixed here, as the text depends on the place where the cut
  // falls.
  EXPECT_TRUE(failure(bytes.substr(0, bytes.size() / 2)).starts_with("FileError: "));
}

// --- Requests to a loopback routing service ------------------------------------

using test::http_server::HttpTestRequest;
using test::http_server::HttpTestResponse;
using test::http_server::HttpTestServer;

// Status and reason keep the defaults of HttpTestResponse; the tests that use this reply expect
// the call to succeed.
HttpTestResponse cvbResponse(std::string body) {
  HttpTestResponse r;
  r.headers = {{"Content-Type", "application/vnd.corvane.cvb"}};
  r.body = std::move(body);
  return r;
}

HttpTestResponse textResponse(int status, std::string contentType, std::string body) {
  HttpTestResponse r;
  r.status = status;
  // Only 200 gets the reason "OK". The 201 case is therefore sent as "Failed", which does not
  // matter to the expected messages, since they quote the number.
  r.reason = status == 200 ? "OK" : "Failed";
  r.headers = {{"Content-Type", std::move(contentType)}};
  r.body = std::move(body);
  return r;
}

class GeoDataServiceTest : public GeoDataModuleTest {
 protected:
  // Sets the program's global `name` to the String `text`.
  void setText(std::string_view name, const std::string& text) {
    // Passing text as a global spares the tests from quoting it inside an expression. `value`
    // holds its own reference until the method ends.
    const RefPtr<VString> value(modeler.coreModule().newStringFromBytes(
        text.data(), text.data() + text.size()));
    VString* interned = modeler.intern(name);
    std::uint32_t index = 0;
    // A name can be set repeatedly within one test, as the loop over the error cases does with
    // "url". The second time the global exists and gets a new value instead of a second entry.
    if (program->findGlobal(interned, index)) {
      program->defineGlobal(index, Value::fromReference(value.get()));
    } else {
      program->addGlobal(interned, kGlobalAssigned, Value::fromReference(value.get()));
    }
  }
  // The value of `expression`, described, or "error: " and its message.
  std::string evaluate(std::string_view expression) {
    // Catches std::exception, more than errorOf does, so that an error of the binary reader during
    // a call is also turned into text.
    try {
      const HeldValue v = value(expression);
      return describe(modeler, v.get());
    } catch (const std::exception& e) {
      return std::string("error: ") + e.what();
    }
  }

  // Belongs to the derived class and is therefore destroyed before the modeler in the base class.
  HttpTestServer server;
};

TEST_F(GeoDataServiceTest, MatrixIsPostedAsJsonAndReadFromTheBinaryReply) {
  const MatrixBlob durations{1, 2, {60, 120.5}};
  const MatrixBlob distances{1, 2, {1000, 2500}};
  // The route must be in place before the call is evaluated, since the request is made during the
  // evaluation.
  server.route("/matrix/v1", cvbResponse(matrixReply(3, &durations, &distances)));
  setText("url", server.url("/matrix/v1"));
  EXPECT_EQ(evaluate("geodata.computeMatrix({{52.5, 13.4}}, {{48.8, 2.3}, {latitude = 40, "
                     "longitude = -3.7, keepSideOfStreet = false}}, {url = url, mode = \"car\"})"),
            "{'distances': {0: {0: d:1000, 1: d:2500}}, 'durations': {0: {0: d:60, 1: d:120.5}}}");
  // lastRequest below has something to return only if a request arrived, so the test stops here
  // otherwise. The exact count also rules out a repeated request.
  ASSERT_EQ(server.requestCount(), 1u);
  const HttpTestRequest request = server.lastRequest();
  EXPECT_EQ(request.requestLine, "POST /matrix/v1 HTTP/1.1");
  // "mode" has been merged into the body while "url" has not, and a keepSideOfStreet of false is
  // sent and not dropped as if it were absent.
  EXPECT_EQ(request.body,
            "{\"destinations\":[{\"latitude\":48.8,\"longitude\":2.3},{\"keepSideOfStreet\":"
            "false,\"latitude\":40,\"longitude\":-3.7}],\"mode\":\"car\",\"sources\":[{"
            "\"latitude\":52.5,\"longitude\":13.4}]}");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.header("Accept"), "application/vnd.corvane.cvb");
  // Content-Type comes before Accept.
  std::size_t contentType = request.headers.size();
  std::size_t accept = request.headers.size();
  for (std::size_t i = 0; i < request.headers.size(); ++i) {
    if (request.headers[i].first == "Content-Type") contentType = i;
    if (request.headers[i].first == "Accept") accept = i;
  }
  // Taken with the next check this also proves that both headers exist: a missing one would keep
  // the value size() and break one of the two comparisons.
  EXPECT_LT(contentType, accept);
  EXPECT_LT(accept, request.headers.size());
}

TEST_F(GeoDataServiceTest, DurationsOnlyReplyAndNoDestinations) {
  const MatrixBlob durations{2, 2, {0, 5, 6, 0}};
  server.route("/m", cvbResponse(matrixReply(2, &durations, nullptr)));
  setText("url", server.url("/m"));
  // Programs give options only after destinations; the module itself also
  // takes sources and options alone.
  const HeldValue sources = value("{{1, 2}, {3, 4}}");
  const HeldValue options = value("{url = url}");
  // Called directly on the module with a null pointer for the destinations; the option map still
  // supplies the URL.
  const HeldValue result = geo.computeMatrix(mapOf(sources), nullptr, &mapOf(options));
  EXPECT_EQ(describe(modeler, result.get()),
            "{'durations': {0: {0: d:0, 1: d:5}, 1: {0: d:6, 1: d:0}}}");
  EXPECT_EQ(server.lastRequest().body,
            "{\"sources\":[{\"latitude\":1,\"longitude\":2},{\"latitude\":3,\"longitude\":4}]}");
  // Empty destinations are sent as an empty list.
  EXPECT_EQ(evaluate("geodata.computeMatrix({{1, 2}}, {}, {url = url})"),
            "{'durations': {0: {0: d:0, 1: d:5}, 1: {0: d:6, 1: d:0}}}");
  // The key is present with an empty list here, while the direct call above left it out.
  EXPECT_EQ(server.lastRequest().body,
            "{\"destinations\":[],\"sources\":[{\"latitude\":1,\"longitude\":2}]}");
}

TEST_F(GeoDataServiceTest, RoutesArePostedWithTheirGeometryTypeAndTheReplyIsJson) {
  // The content type carries a charset parameter and the name holds a two-byte UTF-8 character;
  // neither may disturb the reading of the JSON.
  server.route("/r", textResponse(200, "application/json; charset=utf-8",
                                  "{\"routes\": [{\"duration\": 12.5, \"name\": \"caf\xC3\xA9\"}],"
                                  " \"status\": \"ok\"}"));
  server.route("/none", textResponse(200, "application/json", "{\"status\": \"ok\"}"));
  // Valid JSON, but its top level is the string "routes" and not an object.
  server.route("/list", textResponse(200, "application/json", "\"routes\""));
  setText("url", server.url("/r"));
  setText("none", server.url("/none"));
  setText("list", server.url("/list"));
  // The call gives just the value of "routes"; "status" is dropped. The JSON list becomes a map
  // with the key 0.
  EXPECT_EQ(evaluate("geodata.computeRoutes({{source = {1, 2}, destination = {3, 4}}}, "
                     "{url = url})"),
            "{0: {'duration': d:12.5, 'name': 'caf\xC3\xA9'}}");
  EXPECT_EQ(server.lastRequest().body,
            "{\"geometryType\":\"geojson\",\"routes\":[{\"destination\":{\"latitude\":3,"
            "\"longitude\":4},\"source\":{\"latitude\":1,\"longitude\":2}}]}");
  EXPECT_EQ(evaluate("geodata.computeRoutes({{source = {1, 2, keepSideOfStreet = 1}, "
                     "destination = {3, 4}}}, {url = url, geometryType = \"polyline\"})"),
            "{0: {'duration': d:12.5, 'name': 'caf\xC3\xA9'}}");
  EXPECT_EQ(server.lastRequest().body,
            "{\"geometryType\":\"polyline\",\"routes\":[{\"destination\":{\"latitude\":3,"
            "\"longitude\":4},\"source\":{\"keepSideOfStreet\":1,\"latitude\":1,"
            "\"longitude\":2}}]}");
  EXPECT_EQ(server.lastRequest().requestLine, "POST /r HTTP/1.1");
  // A reply without "routes" gives nil; a reply that is no map is refused.
  EXPECT_EQ(evaluate("geodata.computeRoutes({}, {url = none})"), "nil");
  EXPECT_EQ(evaluate("geodata.computeRoutes({}, {url = list})"),
            "error: Cannot cast 'String' to 'Map'.");
}

TEST_F(GeoDataServiceTest, ServiceErrorsRaiseTheirMessage) {
  // A reply of the service and the message that both functions must raise for it.
  struct ErrorCase {
    const char* target;
    HttpTestResponse response;
    const char* message;
  };
  // The service's own text is used when the reply is JSON and "message" is a string. HTML, an
  // empty body or a message that is the number 3 fall back to the status code. A JSON body that is
  // no map fails in the cast, and 201 counts as a failure like the error codes.
  const ErrorCase cases[] = {
      {"/json-message", textResponse(404, "application/json", "{\"message\": \"m\"}"),
       "Operation failed: m"},
      {"/json-charset", textResponse(400, "application/json; charset=utf-8",
                                     "{\"message\": \"No route between the points\", \"code\": 7}"),
       "Operation failed: No route between the points"},
      {"/html", textResponse(404, "text/html", "<html>m</html>"),
       "Operation failed: wrong response code received 404"},
      {"/json-number-message", textResponse(500, "application/json", "{\"message\": 3}"),
       "Operation failed: wrong response code received 500"},
      {"/json-empty", textResponse(503, "application/json", ""),
       "Operation failed: wrong response code received 503"},
      {"/json-string", textResponse(404, "application/json", "\"m\""),
       "Cannot cast 'String' to 'Map'."},
      {"/created", textResponse(201, "application/vnd.corvane.cvb", ""),
       "Operation failed: wrong response code received 201"},
  };
  for (const ErrorCase& c : cases) server.route(c.target, c.response);
  for (const ErrorCase& c : cases) {
    setText("url", server.url(c.target));
    EXPECT_EQ(evaluate("geodata.computeMatrix({{1, 2}}, {{3, 4}}, {url = url})"),
              std::string("error: ") + c.message)
        << c.target;
    // The same reply is used for the routes: the treatment of errors must not depend on which
    // function was called or which reply format it expects.
    EXPECT_EQ(evaluate("geodata.computeRoutes({{source = {1, 2}, destination = {3, 4}}}, "
                       "{url = url})"),
              std::string("error: ") + c.message)
        << c.target;
  }
}

TEST_F(GeoDataServiceTest, ReplyThatIsNoBinaryDocumentFailsInTheReader) {
  // The status is 200 and the content type is wrong, yet the expected error comes from the reader.
  // So the status decides whether the body is read, not the type.
  server.route("/m", textResponse(200, "text/html", "<html></html>"));
  setText("url", server.url("/m"));
  EXPECT_EQ(evaluate("geodata.computeMatrix({{1, 2}}, {{3, 4}}, {url = url})"),
            "error: The provided file is not recognized (wrong magic number)");
}

TEST_F(GeoDataServiceTest, ChecksFailBeforeAnyRequest) {
  // The address is valid but has no route, as no request may get as far as the server.
  setText("url", server.url("/m"));
  EXPECT_EQ(evaluate("geodata.computeMatrix({{1, 2}}, {{1, 2}}, {url = 7})"),
            "error: The field 'url' must be of type string but a value of type int was provided.");
  EXPECT_EQ(evaluate("geodata.computeMatrix({{95, 2}}, {}, {url = url})"),
            "error: Latitude values must be between -90 and 90 but 95 was provided.");
  EXPECT_EQ(evaluate("geodata.computeRoutes({{source = {1, 2}}}, {url = url})"),
            "error: A route must be of the form {\"source\": point, \"destination\": point, ... }.");
  // The messages alone would not show that nothing was sent; the count does.
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(GeoDataServiceTest, ProxyOptionIsPassedToTheRequest) {
  // The server acts as the proxy: it receives the absolute target.
  const MatrixBlob durations{1, 1, {42}};
  // Kept in a variable declared before the proxy, because the handler captures it by reference and
  // must find it alive as long as the proxy runs.
  const std::string reply = matrixReply(3, &durations, nullptr);
  HttpTestServer proxy([&](const HttpTestRequest&) { return cvbResponse(reply); });
  setText("proxyUrl", proxy.url(""));
  // Names under .invalid are reserved and do not resolve, so an answer can have come only through
  // the proxy.
  EXPECT_EQ(evaluate("geodata.computeMatrix({{1, 2}}, {}, {url = \"http://geodata.invalid/matrix/v1\", "
                     "proxy = {url = proxyUrl}})"),
            "{'durations': {0: {0: d:42}}}");
  ASSERT_EQ(proxy.requestCount(), 1u);
  EXPECT_EQ(proxy.lastRequest().requestLine, "POST http://geodata.invalid/matrix/v1 HTTP/1.1");
  EXPECT_EQ(proxy.lastRequest().body,
            "{\"destinations\":[],\"sources\":[{\"latitude\":1,\"longitude\":2}]}");
  // The proxy option is checked by the http module.
  setText("url", server.url("/m"));
  // The URL is reachable here, so the error is due to the proxy option alone.
  EXPECT_EQ(evaluate("geodata.computeMatrix({{1, 2}}, {}, {url = url, proxy = 3})"),
            "error: The option 'proxy' must be a map.");
}

TEST_F(GeoDataServiceTest, RequestsGoThroughTheBuiltinHttpModuleWhateverIsLoadedUnderItsName) {
  // A program module named "http" does not stand in for the builtin one.
  modeler.createModule("http");
  const MatrixBlob durations{1, 1, {7}};
  server.route("/m", cvbResponse(matrixReply(3, &durations, nullptr)));
  setText("url", server.url("/m"));
  EXPECT_EQ(evaluate("geodata.computeMatrix({{1, 2}}, {{3, 4}}, {url = url})"),
            "{'durations': {0: {0: d:7}}}");
  // Shows that the reply really came from a request to the server.
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(GeoDataServiceTest, HttpsEndpointsAreVerified) {
  // The request carries no trust option: a server whose certificate does not
  // chain to the library's roots is refused before any request is read.
  test_certificates::TestAuthority authority;
  const test_certificates::Identity identity = authority.loopbackServer();
  HttpTestServer tls;
  // TLS must be on before the URL is taken, as the scheme of url() follows from it; the ASSERT
  // below confirms this.
  tls.useTls(identity.certificatePem, identity.keyPem);
  const MatrixBlob durations{1, 1, {7}};
  tls.route("/matrix/v1", cvbResponse(matrixReply(3, &durations, nullptr)));
  setText("url", tls.url("/matrix/v1"));
  ASSERT_TRUE(tls.url("").starts_with("https://127.0.0.1:"));
  // The text is taken from libcurl itself, so the test does not depend on the wording of the
  // installed library.
  EXPECT_EQ(evaluate("geodata.computeMatrix({{1, 2}}, {{3, 4}}, {url = url})"),
            std::string("error: HTTP request failed: ") +
                curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION));
  // The handshake fails first, so neither the points nor the headers have left the client.
  EXPECT_EQ(tls.requestCount(), 0u);
}

}  // namespace geodata_module_test
}  // namespace vorlan
