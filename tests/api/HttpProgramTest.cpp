// The http module as a host sees it: a program loaded through the C
// interface sends requests to a loopback server and prints what came back
// on the standard output the host installed; its option and transfer
// errors come back as the last error.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "ApiTestSupport.h"
#include "ModelerDataSupport.h"
#include "ModelerProgramFixture.h"
#include "modeler/support/HttpTestServer.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace http_program_test {

using http_server::HttpTestRequest;
using http_server::HttpTestServer;
using modeler_data::refOf;

// Evaluates functions of one script module against a local HTTP server, then compares the request
// the server recorded and the text or value the script gave back. The fixture's tests share the
// loaded module, the `received` output and a server whose routes are set before the call that
// needs them. Successful calls check that no error is pending, while refused options are read back
// as error text. The last test leaves the fixture aside: its threads own their modelers and share
// just the server, the program's path and two atomic counters.
constexpr const char* kProgram =
    "use http;\n"
    "use io;\n"
    "function fetch(u) {\n"
    "  local r = http.send({method = \"get\", url = u, timeout = 2000,\n"
    "      headers = {{name = \"X-A\", value = \"1\"}, {name = \"X-B\", value = \"2\"},\n"
    "                 {name = \"X-C\", value = \"3\"}, {name = \"X-D\", value = \"4\"}},\n"
    "      cookies = {{name = \"sid\", value = \"abc\", path = \"/\"},\n"
    "                 {name = \"t\", value = \"1\", sameSite = \"strict\", secure = 1}}});\n"
    "  io.stdout.print(r.statusCode + \"|\" + r.findHeader(\"content-type\") + \"|\" + r.asText()\n"
    "      + \"|\" + r.findCookie(\"k\")[\"value\"] + \"|\" + r.findCookie(\"k\")[\"maxAge\"]\n"
    "      + \"|\" + r.headers.count() + \"|\" + r.cookies.count());\n"
    "}\n"
    "function typeOf(u) {\n"
    "  local r = http.send({method = \"get\", url = u, timeout = 2000});\n"
    "  io.stdout.print(r.findHeader(\"Content-Type\") == nil ? \"none\" : \"some\");\n"
    "  return r.asJson()[\"n\"];\n"
    "}\n"
    "function echo(u) {\n"
    "  return http.send({method = \"Post\", url = u, body = {\"n\": 1}, timeout = 2000}).asJson();\n"
    "}\n"
    "function head(u) { return http.send({method = \"HEAD\", url = u, timeout = 2000}).statusCode; }\n"
    "function fails(options) { return http.send(options); }\n"
    "function caught(u) {\n"
    "  try { http.send({method = \"fetch\", url = u}); }\n"
    "  catch (e) { io.stdout.print(\"caught \" + e); }\n"
    "}\n";

class HttpProgramTest : public modeler_program::ProgramTest {
protected:
  // GoogleTest builds a new fixture per test, so routes, recorded requests and the loaded module
  // never carry over from one test to the next.
  void SetUp() override {
    ProgramTest::SetUp();
    load("web", kProgram);
    collectOutput();
  }

  // A call of `function` with the server's url of `target`.
  std::string call(const char* function, const std::string& target = "/") {
    // The url is pasted into script source between quotes without escaping, so `target` must hold
    // no quote or backslash.
    return std::string(function) + "(\"" + server.url(target) + "\")";
  }

  HttpTestServer server;
};

TEST_F(HttpProgramTest, AProgramSendsHeadersAndCookiesAndReadsTheResponse) {
  // The body literal is split after \xB6 because a hex escape swallows all hex digits that follow,
  // and the d of "dy" is one.
  server.route("/page", {200, "OK",
                         {{"Content-Type", "text/plain; charset=utf-8"},
                          {"Set-Cookie", "k=v1; Max-Age=30; HttpOnly"},
                          {"Set-Cookie", "noequals"}},
                         "b\xC3\xB6" "dy", false, false});
  vnm_eval(refOf(module), call("fetch", "/page").c_str());
  expectNoError();
  // In print order: status, content type (found by a lowercase name), body, value and Max-Age of
  // cookie k, header count, cookie count. The Set-Cookie line without "=" is not counted as a
  // cookie, hence 1.
  EXPECT_EQ(received, "200|text/plain; charset=utf-8|b\xC3\xB6" "dy|v1|30|4|1");
  const HttpTestRequest request = server.lastRequest();
  EXPECT_EQ(request.requestLine, "GET /page HTTP/1.1");
  // The script sets no such header, so this is the module's default.
  EXPECT_EQ(request.header("User-Agent"), "Vorlan 15.0");
  // Four headers and two cookies: six lines, in order.
  std::vector<std::string> extra;
  // Keeps the lines the script asked for and drops those added on its behalf, such as User-Agent.
  for (const auto& [name, value] : request.headers) {
    if (name.rfind("X-", 0) == 0 || name == "Cookie") extra.push_back(name + ": " + value);
  }
  EXPECT_EQ(extra, (std::vector<std::string>{"X-A: 1", "X-B: 2", "X-C: 3", "X-D: 4",
                                             "Cookie: sid=abc; Path=/",
                                             "Cookie: t=1; SameSite=Strict; Secure"}));
}

TEST_F(HttpProgramTest, BodiesTypesAndHead) {
  // With no headers on the route, findHeader gives nil and the script prints "none"; asJson still
  // parses the body, so it does not depend on a content type.
  server.route("/json", {200, "OK", {}, "{\"n\": 7}", false, false});
  const VnmData n = vnm_eval(refOf(module), call("typeOf", "/json").c_str());
  expectNoError();
  EXPECT_EQ(vnm_type(n.type), VNM_TYPE_INT);
  EXPECT_EQ(n.value, 7u);
  EXPECT_EQ(received, "none");

  server.route("/echo", {200, "OK", {{"Content-Type", "application/json"}}, "{\"echo\": true}",
                         false, false});
  const VnmData echoed = vnm_eval(refOf(module), call("echo", "/echo").c_str());
  expectNoError();
  ASSERT_EQ(vnm_type(echoed.type), VNM_TYPE_MAP);
  // The floating result goes with the host's reference.
  vnm_inc_ref(refOf(echoed));
  vnm_dec_ref(refOf(echoed));
  // The script wrote the method as "Post" and the body as a map: the method goes out in upper
  // case, the map as JSON without spaces.
  HttpTestRequest request = server.lastRequest();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.body, "{\"n\":1}");

  // A HEAD response may announce a length but carries no body. A client that waited for the 512
  // bytes would run into the 2000 timeout instead of returning 200.
  server.route("/head", {200, "OK", {{"Content-Length", "512"}}, "", true, true});
  const VnmData status = vnm_eval(refOf(module), call("head", "/head").c_str());
  expectNoError();
  EXPECT_EQ(status.value, 200u);
  EXPECT_EQ(server.lastRequest().method, "HEAD");
}

TEST_F(HttpProgramTest, ErrorsReachTheHost) {
  const std::string url = server.url();
  // A DNS label holds at most 63 characters, so a 70-character one cannot resolve, whatever
  // network the test runs on.
  const std::string longHost(70, 'h');
  struct Row {
    std::string options;
    std::string message;
  };
  // The doubled backslashes leave \r\n as escapes for the script to decode; the expected messages
  // hold the real CR and LF characters.
  const Row rows[] = {
      {"{method = \"FETCH\", url = \"" + url + "\"}", "The HTTP method 'FETCH' is invalid."},
      {"{method = \"get\"}", "The mandatory option 'url' is missing."},
      {"{method = \"get\", url = \"" + url + "\", trustHost = 2}",
       "The option 'trustHost' must be a boolean."},
      {"{method = \"get\", url = \"" + url + "\", cookies = {{name = \"c\", value = \"a;b\"}}}",
       "The cookie value 'a;b' contains invalid characters."},
      {"{method = \"get\", url = \"" + url + "\", headers = {{name = \"a:b\", value = \"v\"}}}",
       "The header name 'a:b' contains invalid characters."},
      {"{method = \"get\", url = \"" + url + "\", headers = {{name = \"X\", value = \"v\\r\\nY: z\"}}}",
       "The header value 'v\r\nY: z' contains invalid characters."},
      {"{method = \"get\", url = \"" + url +
           "\", cookies = {{name = \"c\", value = \"v\", domain = \"d\\r\\nY: z\"}}}",
       "The cookie domain 'd\r\nY: z' contains invalid characters."},
      {"{method = \"get\", url = \"http://" + longHost + ".invalid/\", timeout = 2000}",
       std::string("HTTP request failed: ") + curl_easy_strerror(CURLE_COULDNT_RESOLVE_HOST)},
  };
  for (const Row& row : rows) {
    const std::string message = errorOf(("fails(" + row.options + ")").c_str());
    // Cuts the stack trace off at its first "at" line. Cutting at the first newline would be too
    // early, since two of the messages contain one themselves; without a trace, find gives npos
    // and the whole message is compared.
    EXPECT_EQ(message.substr(0, message.find("\n    at ")), row.message) << row.options;
  }
  // Option errors are raised before anything is sent, and the unresolvable name never leads to
  // this server.
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_EQ(received, "");
}

TEST_F(HttpProgramTest, ProgramsCatchTheErrors) {
  // No route is set for "/": the method is refused before a request goes out.
  vnm_eval(refOf(module), call("caught").c_str());
  expectNoError();
  // Only the start is compared, because further trace lines may follow the native frame.
  EXPECT_EQ(received.rfind("caught The HTTP method 'fetch' is invalid.\n"
                           "    at function http.send (native function)\n",
                           0),
            0u)
      << received;
}

// Modelers on several threads send requests while others make and destroy
// their own http module: libcurl stays set up for all of them.
TEST(HttpProgramThreadsTest, TransfersGoOnWhileOtherModulesComeAndGo) {
  HttpTestServer server;
  server.route("/", {200, "OK", {}, "ok", false, false});
  const std::filesystem::path path =
      std::filesystem::path(::testing::TempDir()) / "HttpProgramThreadsTest.vnm";
  // The temporary stream closes at the end of this statement, so the file is complete before a
  // thread loads it.
  std::ofstream(path) << kProgram;
  constexpr int kRequests = 15;
  std::atomic<int> answered{0};
  std::atomic<int> failures{0};
  // Threads report through the atomic counters, and the expectations run once all have been
  // joined.
  const auto sender = [&] {
    VnmModeler* modeler = vnm_create_modeler();
    const VnmData program = vnm_load_module_from_file(modeler, "web", path.string().c_str());
    const std::string expression = "http.send({method = \"get\", url = \"" + server.url() +
                                   "\", timeout = 2000}).asText() == \"ok\"";
    for (int i = 0; i < kRequests; ++i) {
      const VnmData same = vnm_eval(refOf(program), expression.c_str());
      // The script's == yields the int 1 when true; the type is tested first so that a failed
      // evaluation counts as a failure.
      if (vnm_type(same.type) == VNM_TYPE_INT && same.value == 1) {
        ++answered;
      } else {
        ++failures;
      }
    }
    vnm_delete_modeler(modeler);
  };
  // Loads and drops the module 20 times without sending, so it adds nothing to the server's
  // request count.
  const auto churn = [&] {
    for (int i = 0; i < 20; ++i) {
      VnmModeler* modeler = vnm_create_modeler();
      const VnmData program = vnm_load_module_from_file(modeler, "web", path.string().c_str());
      if (vnm_type(program.type) != VNM_TYPE_MODULE) ++failures;
      vnm_delete_modeler(modeler);
    }
  };
  std::thread first(sender);
  std::thread second(sender);
  std::thread third(churn);
  first.join();
  second.join();
  third.join();
  // Removed only after the joins, since the churn thread reopens the file in each round.
  std::filesystem::remove(path);
  EXPECT_EQ(answered.load(), 2 * kRequests);
  EXPECT_EQ(failures.load(), 0);
  // Two senders with 15 requests make exactly 30, so a repeated or lost request would show here.
  EXPECT_EQ(server.requestCount(), 2u * kRequests);
}

}  // namespace http_program_test
}  // namespace vorlan::test
