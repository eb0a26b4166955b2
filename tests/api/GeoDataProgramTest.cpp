// The geodata module as a host sees it: a program loaded through the C
// interface asks a loopback routing service for matrices and routes and
// prints them; the module's checks and the service's errors come back as the
// last error.
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ApiTestSupport.h"
#include "ModelerDataSupport.h"
#include "ModelerProgramFixture.h"
#include "io/BinaryWriter.h"
#include "modeler/support/HttpTestServer.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace geodata_program_test {

using http_server::HttpTestRequest;
using http_server::HttpTestResponse;
using http_server::HttpTestServer;
using modeler_data::refOf;

// Four kinds of calls go through one small program: matrices, routes, argument errors and service
// errors. The fixture starts a test server for each test, registers canned replies by path, loads
// the program and then sets its module variable "service" to the server's base address, which the
// functions read when they are called. A test evaluates one function by name and checks both ends:
// the text printed into "received" and the last request the server recorded. The replies are
// fixed, so the printed numbers depend on the path asked and not on the coordinates sent.
constexpr const char* kProgram =
    "use geodata;\n"
    "use io;\n"
    "function printMatrix(m, name) {\n"
    "  io.stdout.print(name + \":\");\n"
    "  if (m[name] == nil) { io.stdout.print(\" none\\n\"); return; }\n"
    "  for [i, row in m[name]] for [j, v in row] io.stdout.print(\" \" + i + \",\" + j + \"=\" + v);\n"
    "  io.stdout.print(\"\\n\");\n"
    "}\n"
    "function matrix() {\n"
    "  local m = geodata.computeMatrix({{52.52, 13.405}, {latitude = 48.85, longitude = 2.35}},\n"
    "      {{45.76, 4.83, keepSideOfStreet = true}}, {url = service + \"/matrix/v1\"});\n"
    "  printMatrix(m, \"durations\");\n"
    "  printMatrix(m, \"distances\");\n"
    "}\n"
    "function durationsOnly() {\n"
    "  local m = geodata.computeMatrix({{1, 2}, {3, 4}}, {{5, 6}},\n"
    "      {url = service + \"/durations\"});\n"
    "  printMatrix(m, \"durations\");\n"
    "  printMatrix(m, \"distances\");\n"
    "}\n"
    "function routes() {\n"
    "  local r = geodata.computeRoutes({{source = {52.52, 13.405}, destination = {45.76, 4.83}}},\n"
    "      {url = service + \"/routes/v1\"});\n"
    "  for [i, route in r] io.stdout.print(i + \": \" + route[\"summary\"] + \" \" + route[\"length\"] + \"\\n\");\n"
    "}\n"
    "function badLatitude() { return geodata.computeMatrix({{latitude = 90.5, longitude = 0}}); }\n"
    "function latitudeOnly() { return geodata.computeMatrix({{latitude = 1}}); }\n"
    "function gap() { return geodata.computeMatrix({1: {1, 2}, 2: {3, 4}}); }\n"
    "function badUrl() { return geodata.computeRoutes({}, {url = 12}); }\n"
    "function badSide() { return geodata.computeMatrix({{1, 2, keepSideOfStreet = 3}}); }\n"
    "function failing(path) { return geodata.computeMatrix({{1, 2}}, {{3, 4}}, {url = service + path}); }\n"
    "function caught() {\n"
    "  try { failing(\"/json\"); } catch (e) { io.stdout.print(\"caught: \" + e); }\n"
    "}\n";

// A matrix reply document as the routing service writes it.
std::string matrixReply(bool withDistances) {
  std::ostringstream out;
  BinaryWriter writer(out, 3);
  writer.beginMap();
  // A matrix is a blob of two int32 dimensions followed by its doubles: 2 sources by 1 destination
  // here, so 3600 is printed as entry 0,0 and 1800.5 as entry 1,0. The inner block destroys the
  // blob writer before the next property name is written.
  writePropertyName(writer, "durations");
  {
    const std::unique_ptr<BlobWriter> blob = writer.openBlob();
    blob->writeInt32(2);
    blob->writeInt32(1);
    blob->writeDouble(3600);
    blob->writeDouble(1800.5);
    blob->close();
  }
  // A key the program never prints, placed between the two matrices: "distances" must still be
  // found after it.
  writePropertyName(writer, "version");
  writer.writeInt(7);
  if (withDistances) {
    writePropertyName(writer, "distances");
    const std::unique_ptr<BlobWriter> blob = writer.openBlob();
    blob->writeInt32(2);
    blob->writeInt32(1);
    blob->writeDouble(760000);
    blob->writeDouble(390000);
    blob->close();
  }
  writer.endMap();
  return out.str();
}

// Any status but 200 gets the reason "Not Found", which fits the only other status used here, 404.
HttpTestResponse reply(int status, std::string contentType, std::string body) {
  HttpTestResponse r;
  r.status = status;
  r.reason = status == 200 ? "OK" : "Not Found";
  r.headers = {{"Content-Type", std::move(contentType)}};
  r.body = std::move(body);
  return r;
}

class GeoDataProgramTest : public modeler_program::ProgramTest {
protected:
  // The program must be loaded before "service" can be set, since the variable is set on the
  // loaded module.
  void SetUp() override {
    ProgramTest::SetUp();
    load("geo", kProgram);
    collectOutput();
    server.route("/matrix/v1", reply(200, "application/vnd.corvane.cvb", matrixReply(true)));
    server.route("/durations", reply(200, "application/vnd.corvane.cvb", matrixReply(false)));
    server.route("/routes/v1",
                 reply(200, "application/json",
                       "{\"routes\": [{\"summary\": \"A6\", \"length\": 465.5}], \"took\": 3}"));
    // Two 404 replies that differ in their body: the JSON one carries a "message" that ends up in
    // the error text, while the HTML one leaves only the status code to report.
    server.route("/json", reply(404, "application/json", "{\"message\": \"m\"}"));
    server.route("/html", reply(404, "text/html", "<p>m</p>"));
    const std::string url = server.url("");
    vnm_module_set(refOf(module), "service", vnm_create_string(modeler, url.c_str()));
    expectNoError();
  }

  // A fixture object is built for each test, so the request count starts at zero every time.
  HttpTestServer server;
};

TEST_F(GeoDataProgramTest, ProgramPrintsTheMatricesOfTheService) {
  vnm_eval(refOf(module), "matrix()");
  expectNoError();
  EXPECT_EQ(received,
            "durations: 0,0=3600 1,0=1800.5\n"
            "distances: 0,0=760000 1,0=390000\n");
  // Both matrices come from a single request. The assertion stops the test here if none was sent,
  // as the checks below read the last one.
  ASSERT_EQ(server.requestCount(), 1u);
  const HttpTestRequest request = server.lastRequest();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/matrix/v1");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.header("Accept"), "application/vnd.corvane.cvb");
  // The pair {52.52, 13.405} and the map with named fields come out in the same form, and
  // keepSideOfStreet is sent only for the point that sets it. Keys are in alphabetical order, so
  // destinations precede sources although they are the second argument.
  EXPECT_EQ(request.body,
            "{\"destinations\":[{\"keepSideOfStreet\":true,\"latitude\":45.76,\"longitude\":4.83}],"
            "\"sources\":[{\"latitude\":52.52,\"longitude\":13.405},"
            "{\"latitude\":48.85,\"longitude\":2.35}]}");
}

TEST_F(GeoDataProgramTest, DurationsOnlyReplyHasNoDistances) {
  vnm_eval(refOf(module), "durationsOnly()");
  expectNoError();
  // The reply has no "distances" key, so m["distances"] is nil and printMatrix takes its early
  // return, printing "none".
  EXPECT_EQ(received, "durations: 0,0=3600 1,0=1800.5\ndistances: none\n");
  EXPECT_EQ(server.lastRequest().body,
            "{\"destinations\":[{\"latitude\":5,\"longitude\":6}],\"sources\":[{\"latitude\":1,"
            "\"longitude\":2},{\"latitude\":3,\"longitude\":4}]}");
}

TEST_F(GeoDataProgramTest, ProgramPrintsTheRoutesOfTheService) {
  vnm_eval(refOf(module), "routes()");
  expectNoError();
  EXPECT_EQ(received, "0: A6 465.5\n");
  // The geometryType entry is added by the module: the program passes only the source, the
  // destination and the url.
  EXPECT_EQ(server.lastRequest().body,
            "{\"geometryType\":\"geojson\",\"routes\":[{\"destination\":{\"latitude\":45.76,"
            "\"longitude\":4.83},\"source\":{\"latitude\":52.52,\"longitude\":13.405}}]}");
}

TEST_F(GeoDataProgramTest, ErrorsReachTheHost) {
  struct Row {
    const char* expression;
    const char* message;
  };
  // The first five rows fail on their arguments. In gap() the keys are 1 and 2, so the first key
  // met is 1 where 0 is expected; in badUrl() the url is the integer 12.
  const Row rows[] = {
      {"badLatitude()", "Latitude values must be between -90 and 90 but 90.5 was provided."},
      {"latitudeOnly()",
       "A point must be of the form {\"latitude\": latValue, \"longitude\": lngValue, ...} or "
       "{latValue, lngValue}."},
      {"gap()",
       "The map 'sources' must have consecutive integer keys starting at 0. Expected key '0' but "
       "received key '1'"},
      {"badUrl()", "The field 'url' must be of type string but a value of type int was provided."},
      {"badSide()",
       "The field 'keepSideOfStreet' must be of type bool but a value of type int was provided."},
      {"failing(\"/json\")", "Operation failed: m"},
      {"failing(\"/html\")", "Operation failed: wrong response code received 404"},
  };
  for (const Row& row : rows) {
    const std::string message = errorOf(row.expression);
    // Only the first line of the error is compared. Without a newline, find gives npos and substr
    // keeps the whole message.
    EXPECT_EQ(message.substr(0, message.find('\n')), row.message) << row.expression;
  }
  // Only the two failing calls reached the service.
  EXPECT_EQ(server.requestCount(), 2u);
  // Nothing is printed when a call fails: the error reaches the host through the last error alone.
  EXPECT_EQ(received, "");
}

TEST_F(GeoDataProgramTest, ProgramsCatchTheServiceError) {
  vnm_eval(refOf(module), "caught()");
  // An error handled inside the program must not remain as the host's last error.
  expectNoError();
  // A prefix test: rfind from position 0 matches only at the start, so whatever follows the
  // message's first line is left unchecked.
  EXPECT_EQ(received.rfind("caught: Operation failed: m\n", 0), 0u) << received;
}

}  // namespace geodata_program_test
}  // namespace vorlan::test
