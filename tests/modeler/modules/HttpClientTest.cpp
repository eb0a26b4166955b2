// The HTTP client and the http module against a loopback server: option
// checks and their messages, the request as the server received it, the
// response as the program sees it, and the pieces (cookie lines, header
// list, capture buffers, Set-Cookie reading, certificate bundle).
#include "modeler/modules/HttpClient.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "modeler/modules/HttpModule.h"
#include "modeler/modules/IoModule.h"
#include "modeler/modules/LibraryModuleTestSupport.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"
#include "modeler/support/HttpTestServer.h"
#include "remote/TrustedRoots.h"
#include "remote/support/TestCertificates.h"

namespace vorlan {
namespace http_client_test {

using test::http_server::HttpTestRequest;
using test::http_server::HttpTestResponse;
using test::http_server::HttpTestServer;

// The last three functions exist because an assignment is a statement and cannot be evaluated as
// an expression. Each call fetches a response of its own into a local, so a change cannot show up
// in another call. The timeout ends a transfer that would otherwise hang.
constexpr std::string_view kProgram = R"(use http;
function get(u) { return http.send({method = "get", url = u, timeout = 2000}); }
function status(u) { return get(u).statusCode; }
function text(u) { return get(u).asText(); }
function renameHeader(u) { local r = get(u); r.headers[0]["name"] = "x"; }
function changeCookie(u) { local r = get(u); r.cookies[0]["value"] = "c"; }
function setStatus(u) { local r = get(u); r.statusCode = 3; }
)";

// A compact text of a value: Strings bare, maps as {k=v, ...} in iteration
// order.
std::string show(const Value& v) {
  // Strings stay bare, so the string 1 and the int 1 look alike here. A double has no branch of
  // its own and would come out as its type name in angle brackets.
  if (v.isNil()) return "nil";
  if (v.isBool()) return v.asBool() ? "true" : "false";
  if (v.isInt()) return std::to_string(v.asInt());
  if (v.typeName() == "String") return std::string(static_cast<VString*>(v.asReference())->view());
  if (VMap::isMap(v)) {
    std::string text = "{";
    VMap::Cursor cursor(*VMap::fromValue(v));
    Value key;
    Value value;
    // A flag marks the first entry, so that the separator is written before each later one.
    bool first = true;
    while (cursor.next(key, value)) {
      if (!first) text += ", ";
      first = false;
      text += show(key) + "=" + show(value);
    }
    return text + "}";
  }
  // Many tests use this as their sign of success: a call that returned a response shows as
  // "<http.HttpResponse>", and a failed one as "error: ...".
  return "<" + std::string(v.typeName()) + ">";
}

// The base class loads the program above. Each test has its own server, so request counts start at
// zero.
class HttpClientTest : public library_module_test::ProgramFixture {
 protected:
  HttpClientTest() : ProgramFixture(kProgram) {}

  // `expression` evaluated in the program, shown compactly, or "error: "
  // and the message.
  std::string run(const std::string& expression) {
    // Only the two error types of the modeler become text; an unrelated exception fails the test.
    try {
      return show(eval(expression).get());
    } catch (const ModelerError& e) {
      return std::string("error: ") + e.what();
    } catch (const UncaughtModelerError& e) {
      return std::string("error: ") + e.what();
    }
  }

  // A send call whose options are `options` followed by the server's url.
  std::string send(const std::string& options, const std::string& target = "/") {
    // A plain text search: options that bring a timeout must spell it "timeout =" with that
    // spacing, or a second one is added. For `method = "get"` the call becomes http.send({method =
    // "get", url = "...", timeout = 2000}).
    const bool timed = options.find("timeout =") != std::string::npos;
    // The comma after the options is written only if there are any, so that an empty text still
    // gives a valid map literal.
    return run("http.send({" + options + (options.empty() ? "" : ", ") + "url = \"" +
               server.url(target) + "\"" + (timed ? "" : ", timeout = 2000") + "})");
  }

  HttpTestServer server;
};

// ---- Option checks -----------------------------------------------------------

struct MessageCase {
  // Map entries without the braces, as send() expects them. The literals are raw, so \r\n reaches
  // the script as an escape sequence and becomes a line break only there.
  const char* options;
  // An ordinary literal, in which \r\n is the real line break that the message repeats.
  const char* message;
};

// send() adds a URL that works, so the faulty option is the one reason for the failure. Line
// breaks in header values and in cookie domains and paths have to be refused: headers are sent
// line by line, and a break would start a further one.
TEST_F(HttpClientTest, OptionsAreCheckedBeforeAnyTransfer) {
  const MessageCase cases[] = {
      {R"(method = "fetch")", "The HTTP method 'fetch' is invalid."},
      {R"(method = "FETCH")", "The HTTP method 'FETCH' is invalid."},
      {R"(method = 3)", "The option 'method' must be a string."},
      {R"(method = "get", username = 1)", "The option 'username' must be a string."},
      {R"(method = "get", password = {})", "The option 'password' must be a string."},
      {R"(method = "get", trustHost = 2)", "The option 'trustHost' must be a boolean."},
      {R"(method = "get", trustCertificate = "yes")",
       "The option 'trustCertificate' must be a boolean."},
      {R"(method = "get", timeout = 1.5)", "The option 'timeout' must be an integer."},
      {R"(method = "get", proxy = "p")", "The option 'proxy' must be a map."},
      {R"(method = "get", proxy = {url = 3})", "The option 'url' must be a string."},
      {R"(method = "get", proxy = {trustHost = 5})", "The option 'trustHost' must be a boolean."},
      {R"(method = "post", body = 3)", "Cannot cast 'int' to 'String'."},
      {R"(method = "get", cookies = 1)", "The option 'cookies' must be a map."},
      {R"(method = "get", cookies = {"a"})", "The cookie specification is not a map."},
      {R"(method = "get", cookies = {{value = "b"}})", "The mandatory option 'name' is missing."},
      {R"(method = "get", cookies = {{name = "a"}})", "The mandatory option 'value' is missing."},
      {R"(method = "get", cookies = {{name = "a b", value = "v"}})",
       "The cookie name 'a b' contains invalid characters."},
      {R"(method = "get", cookies = {{name = "a", value = "a;b"}})",
       "The cookie value 'a;b' contains invalid characters."},
      {R"(method = "get", cookies = {{name = "a", value = "b", secure = 3}})",
       "The option 'secure' must be a boolean."},
      {R"(method = "get", cookies = {{name = "a", value = "b", maxAge = "x"}})",
       "The option 'maxAge' must be an integer."},
      {R"(method = "get", cookies = {{name = "a", value = "b", domain = "x\r\nEvil: 1"}})",
       "The cookie domain 'x\r\nEvil: 1' contains invalid characters."},
      {R"(method = "get", cookies = {{name = "a", value = "b", path = "/\n"}})",
       "The cookie path '/\n' contains invalid characters."},
      {R"(method = "get", cookies = {{name = "a", value = "b", domain = "a;b"}})",
       "The cookie domain 'a;b' contains invalid characters."},
      {R"(method = "get", cookies = {{name = "a", value = "b", sameSite = "loose"}})",
       "The 'sameSite' option 'loose' is invalid."},
      {R"(method = "get", headers = {"x"})", "The header specification is not a map."},
      {R"(method = "get", headers = {{name = "a:b", value = "v"}})",
       "The header name 'a:b' contains invalid characters."},
      {R"(method = "get", headers = {{name = "a", value = 1}})",
       "The option 'value' must be a string."},
      {R"(method = "get", headers = {{name = "X", value = "1\r\nInjected: yes"}})",
       "The header value '1\r\nInjected: yes' contains invalid characters."},
  };
  for (const MessageCase& c : cases) {
    EXPECT_EQ(send(c.options), std::string("error: ") + c.message) << c.options;
  }
  // Proves that each check came before the transfer and that no request went out with the bad
  // option left aside.
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(HttpClientTest, MandatoryOptionsAndArguments) {
  // Uses run(), because send() would always add the missing url.
  EXPECT_EQ(run(R"(http.send({method = "get"}))"), "error: The mandatory option 'url' is missing.");
  EXPECT_EQ(run(R"(http.send({url = "http://127.0.0.1:1/"}))"),
            "error: The mandatory option 'method' is missing.");
  // The number of arguments and their type are separate checks with separate messages; the map
  // passed in the next-to-last check has the wrong type and not the wrong count.
  EXPECT_EQ(run("http.send()"), "error: 1 argument(s) were expected but 0 were provided.");
  EXPECT_EQ(run("http.send(1)"), "error: 'Map' is expected for agument #0 but 'int' was provided.");
  EXPECT_EQ(run("http.send({}, {})"), "error: 1 argument(s) were expected but 2 were provided.");
}

// ---- Transfers ---------------------------------------------------------------

TEST_F(HttpClientTest, LowerCaseGetIsSentAsGetWithTheUserAgent) {
  // The route is registered with its query string, and the request line must carry it unchanged.
  server.route("/a?b=1", {200, "OK", {{"Content-Type", "text/plain"}}, "hello", false, false});
  EXPECT_EQ(run("text(\"" + server.url("/a?b=1") + "\")"), "hello");
  const HttpTestRequest request = server.lastRequest();
  EXPECT_EQ(request.requestLine, "GET /a?b=1 HTTP/1.1");
  EXPECT_EQ(request.header("User-Agent"), "Vorlan 15.0");
  // header() gives an empty text for a header that was not sent, so this checks that no cookie
  // line exists.
  EXPECT_EQ(request.header("Cookie"), "");
  EXPECT_EQ(request.body, "");
}

TEST_F(HttpClientTest, EveryMethodNameIsSentInItsCanonicalForm) {
  server.route("/", {200, "OK", {}, "", false, false});
  // Lower, mixed and upper case, to show that the spelling in the script does not matter.
  const char* methods[] = {"delete", "Options", "patch", "PROPFIND", "unlock"};
  for (const char* method : methods) {
    ASSERT_EQ(send(std::string("method = \"") + method + "\""), "<http.HttpResponse>") << method;
    std::string upper = method;
    // std::toupper is defined only for values of unsigned char and EOF, hence the inner cast.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(server.lastRequest().method, upper);
  }
}

TEST_F(HttpClientTest, FourHeadersAndTwoCookiesGiveSixLinesInOrder) {
  server.route("/", {200, "OK", {}, "", false, false});
  // \t becomes a real tab in the script. It is allowed in a header value, unlike the line breaks
  // refused above.
  ASSERT_EQ(send(R"(method = "get",
      headers = {{name = "X-A", value = "1"}, {name = "X-B", value = "two words"},
                 {name = "X-C", value = "tab\there"}, {name = "X-D", value = ""}},
      cookies = {{name = "id", value = "42", path = "/", maxAge = 60, secure = true},
                 {name = "s", value = "v", domain = "example.org", sameSite = "lax",
                  maxAge = -5, secure = false}})"),
            "<http.HttpResponse>");
  const HttpTestRequest request = server.lastRequest();
  EXPECT_EQ(request.header("X-A"), "1");
  EXPECT_EQ(request.header("X-B"), "two words");
  EXPECT_EQ(request.header("X-C"), "tab\there");
  // Each cookie has a line of its own, in the order given. "lax" is written as "Lax", a negative
  // maxAge is sent as it is, and secure = false writes nothing.
  EXPECT_EQ(request.headerValues("Cookie"),
            (std::vector<std::string>{"id=42; Path=/; Max-Age=60; Secure",
                                      "s=v; Domain=example.org; SameSite=Lax; Max-Age=-5"}));
}

TEST_F(HttpClientTest, BodiesOfPostAndPut) {
  server.route("/", {201, "Created", {}, "", false, false});
  // A body that is a map is sent as its JSON text, while the string body further down is sent as
  // it stands. The status 201 is returned like any other and is no error.
  EXPECT_EQ(run("http.send({method = \"post\", body = {\"a\": 1}, url = \"" + server.url() +
                "\", timeout = 2000}).statusCode"),
            "201");
  HttpTestRequest request = server.lastRequest();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.body, "{\"a\":1}");

  ASSERT_EQ(send(R"(method = "put", body = "raw text")"), "<http.HttpResponse>");
  request = server.lastRequest();
  EXPECT_EQ(request.method, "PUT");
  EXPECT_EQ(request.body, "raw text");

  // Without a body an empty one is sent at once.
  for (const char* method : {"post", "put"}) {
    ASSERT_EQ(send(std::string("method = \"") + method + "\""), "<http.HttpResponse>");
    request = server.lastRequest();
    // The explicit length 0 tells the server that the request is complete, so it does not wait for
    // a body.
    EXPECT_EQ(request.header("Content-Length"), "0") << method;
    EXPECT_EQ(request.body, "");
  }
}

TEST_F(HttpClientTest, HeadEndsWithTheHeaders) {
  // The reply announces 1000 bytes and sends none. The client must know that a HEAD reply ends
  // with its headers; otherwise it would wait until the timeout.
  HttpTestResponse head{200, "OK", {{"Content-Length", "1000"}}, "", true, true};
  server.route("/", head);
  EXPECT_EQ(run("http.send({method = \"head\", url = \"" + server.url() +
                "\", timeout = 2000}).statusCode"),
            "200");
  EXPECT_EQ(server.lastRequest().method, "HEAD");
}

TEST_F(HttpClientTest, ResponseStatusTypeHeadersAndBody) {
  server.route("/missing", {404, "Not Found", {{"X-Why", " gone "}}, "nothing", false, false});
  // An error status is an ordinary response for the http module, and the program reads it from
  // statusCode.
  EXPECT_EQ(run("status(\"" + server.url("/missing") + "\")"), "404");
  // The spaces around "gone" are removed. Content-Length is not in the route; the server adds it,
  // with 7 for the body "nothing".
  EXPECT_EQ(run("get(\"" + server.url("/missing") + "\").headers"),
            "{0={name=X-Why, value=gone}, 1={name=Content-Length, value=7}}");
  // No content type: application/octet-stream, and the text decodes as utf-8.
  server.route("/bytes", {200, "OK", {}, "caf\xC3\xA9", false, false});
  EXPECT_EQ(run("text(\"" + server.url("/bytes") + "\")"), "caf\xC3\xA9");
  HttpResponse* response = nullptr;
  {
    const HeldValue held = eval("get(\"" + server.url("/bytes") + "\")");
    // Borrowed from `held`, so the pointer may be used only inside this block.
    response = static_cast<HttpResponse*>(held.get().asReference());
    EXPECT_EQ(response->contentType().view(), "application/octet-stream");
    // The body is kept as the bytes that arrived; decoding is left to asText.
    EXPECT_EQ(response->body(), "caf\xC3\xA9");
    EXPECT_EQ(response->statusCode(), 200);
  }
}

TEST_F(HttpClientTest, ResponseListsAreReadOnly) {
  server.route("/", {200, "OK", {{"Set-Cookie", "a=b"}}, "", false, false});
  // This is the text of an expression, not a response: each use below sends a new request.
  const std::string response = "get(\"" + server.url() + "\")";
  const std::string readOnly =
      "error: This map is read-only. This error usually appears when you try to modify a map "
      "used in the optimization model.";
  ASSERT_EQ(run(response + ".headers[0].name"), "Set-Cookie");
  EXPECT_EQ(run(response + ".headers.add(1)"), readOnly);
  // The maps inside the lists must be locked too, not just the lists themselves.
  EXPECT_EQ(run("renameHeader(\"" + server.url() + "\")"), readOnly);
  EXPECT_EQ(run(response + ".cookies.add(1)"), readOnly);
  EXPECT_EQ(run("changeCookie(\"" + server.url() + "\")"), readOnly);
  // The status is a member and not a map entry, which is why this message differs.
  EXPECT_EQ(run("setStatus(\"" + server.url() + "\")"),
            "error: Cannot assign a value to the readonly member 'statusCode'.");
}

TEST_F(HttpClientTest, TextDecodesWithTheCharsetOfTheContentType) {
  // The single byte E9 is the accented e in ISO-8859-1 and must become the two bytes C3 A9. If the
  // charset were ignored, the result would not be valid UTF-8.
  server.route(
      "/latin",
      {200, "OK", {{"Content-Type", "text/plain; charset=ISO-8859-1"}}, "caf\xE9", false, false});
  EXPECT_EQ(run("text(\"" + server.url("/latin") + "\")"), "caf\xC3\xA9");
  server.route("/utf8", {200, "OK", {{"Content-Type", "text/plain"}}, "caf\xC3\xA9", false, false});
  EXPECT_EQ(run("text(\"" + server.url("/utf8") + "\")"), "caf\xC3\xA9");
  server.route("/unknown",
               {200, "OK", {{"Content-Type", "text/plain; charset=klingon"}}, "x", false, false});
  // An unknown charset is an error and does not fall back to utf-8.
  EXPECT_EQ(run("text(\"" + server.url("/unknown") + "\")"),
            "error: Cannot find charset with name 'klingon'");
  // A body larger than the first capture buffer comes through whole.
  const std::string large(200000, 'z');
  server.route("/large", {200, "OK", {}, large, false, false});
  EXPECT_EQ(run("text(\"" + server.url("/large") + "\").length()"), "200000");
}

TEST_F(HttpClientTest, JsonBodies) {
  server.route("/json", {200,
                         "OK",
                         {{"Content-Type", "application/json"}},
                         R"({"a": [1, 2], "b": "x"})",
                         false,
                         false});
  EXPECT_EQ(run("get(\"" + server.url("/json") + "\").asJson()"), "{a={0=1, 1=2}, b=x}");
  // No content type is set here, and asJson reads the body all the same. The option map lets the
  // comment pass.
  server.route("/comment", {200, "OK", {}, "/* c */ 3", false, false});
  EXPECT_EQ(run("get(\"" + server.url("/comment") + "\").asJson({allowComments = true})"), "3");
  // asJson has several forms and reports that none fits, while asText has one and reports the
  // wrong number of arguments.
  EXPECT_EQ(
      run("get(\"" + server.url("/json") + "\").asJson(1)"),
      "error: Cannot find an overloaded function for 'http.asJson' with 1 arguments of types: int");
  EXPECT_EQ(run("get(\"" + server.url("/json") + "\").asText(1)"),
            "error: 0 argument(s) were expected but 1 were provided.");
}

TEST_F(HttpClientTest, FindHeaderIgnoresCaseFindCookieDoesNot) {
  server.route(
      "/",
      {200,
       "OK",
       {{"Content-Type", "text/plain"}, {"Set-Cookie", "id=1; Path=/"}, {"set-cookie", "id=2"}},
       "",
       false,
       false});
  const std::string response = "get(\"" + server.url() + "\")";
  EXPECT_EQ(run(response + ".findHeader(\"content-type\")"), "text/plain");
  EXPECT_EQ(run(response + ".findHeader(\"X-None\")"), "nil");
  // Two cookies have this name and the first one is returned. The second comes from a header
  // spelled "set-cookie", so header names are matched without regard to case there as well.
  EXPECT_EQ(run(response + ".findCookie(\"id\")"), "{name=id, path=/, value=1}");
  EXPECT_EQ(run(response + ".findCookie(\"ID\")"), "nil");
  EXPECT_EQ(run(response + ".cookies"), "{0={name=id, path=/, value=1}, 1={name=id, value=2}}");
  EXPECT_EQ(run(response + ".findHeader(1)"),
            "error: 'String' is expected for agument #0 but 'int' was provided.");
}

TEST_F(HttpClientTest, RedirectsAreFollowedAndEveryHeaderBlockKept) {
  // The redirect sets a cookie of its own, which would be lost if only the last reply were kept.
  server.route("/from",
               {302, "Found", {{"Location", "/to"}, {"Set-Cookie", "step=1"}}, "", false, false});
  server.route("/to", {200,
                       "OK",
                       {{"Content-Type", "text/plain"}, {"Set-Cookie", "step=2"}},
                       "arrived",
                       false,
                       false});
  const std::string response = "get(\"" + server.url("/from") + "\")";
  EXPECT_EQ(run(response + ".statusCode"), "200");
  EXPECT_EQ(run(response + ".asText()"), "arrived");
  // Three from each reply: Location, Set-Cookie and Content-Length from the first; Content-Type,
  // Set-Cookie and Content-Length from the second.
  EXPECT_EQ(run(response + ".headers.count()"), "6");
  // Cookies of the same name are not merged; they stay in the order of arrival.
  EXPECT_EQ(run(response + ".cookies"), "{0={name=step, value=1}, 1={name=step, value=2}}");
  EXPECT_EQ(server.lastRequest().target, "/to");
}

TEST_F(HttpClientTest, ABadMaxAgeFailsTheWholeCall) {
  // Other odd attributes are left out, as "Secure=yes" is in HttpSetCookieTest, but a Max-Age that
  // is no number raises an error although the transfer itself succeeded.
  server.route("/", {200, "OK", {{"Set-Cookie", "a=b; Max-Age=soon"}}, "", false, false});
  EXPECT_EQ(send(R"(method = "get")"), "error: Cannot convert string 'soon' to int");
}

TEST_F(HttpClientTest, TransferFailuresCarryLibcurlsText) {
  // A label of a host name may have at most 63 characters, so a name with 70 cannot be resolved,
  // whatever network the test runs on.
  const std::string host(70, 'a');
  EXPECT_EQ(
      run("http.send({method = \"get\", url = \"http://" + host + ".invalid/\", timeout = 2000})"),
      std::string("error: HTTP request failed: ") + curl_easy_strerror(CURLE_COULDNT_RESOLVE_HOST));
  // A port nobody listens on.
  HttpTestServer closed;
  // The URL is read while the server still runs; after stop() its port refuses connections.
  const std::string url = closed.url();
  closed.stop();
  EXPECT_EQ(
      run("http.send({method = \"get\", url = \"" + url + "\", timeout = 2000})"),
      std::string("error: HTTP request failed: ") + curl_easy_strerror(CURLE_COULDNT_CONNECT));
}

TEST_F(HttpClientTest, ANegativeTimeoutMeansNone) {
  server.route("/", {200, "OK", {}, "late", false, false});
  // send() finds "timeout =" in the options and adds none, so the negative value really reaches
  // the call.
  EXPECT_EQ(send(R"(method = "get", timeout = -5)"), "<http.HttpResponse>");
  EXPECT_EQ(send(R"(method = "get", timeout = 0)"), "<http.HttpResponse>");
  EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(HttpClientTest, ResponsesComeOnlyFromSend) {
  // The type can be named, as the next check shows, but a program cannot make a response by
  // itself.
  EXPECT_EQ(run("new http.HttpResponse()"),
            "error: Type 'http.HttpResponse' has no valid constructor.");
  EXPECT_EQ(run("http.HttpResponse"), "<type>");
}

TEST_F(HttpClientTest, CredentialsGoInTheAuthorizationHeader) {
  server.route("/", {200, "OK", {}, "", false, false});
  ASSERT_EQ(send(R"(method = "get", username = "user", password = "pass")"), "<http.HttpResponse>");
  // The two options alone bring up the header; the test passes no header of its own.
  EXPECT_EQ(server.lastRequest().header("Authorization"), "Basic dXNlcjpwYXNz");
}

TEST_F(HttpClientTest, AProxyMapWithoutUrlIsAccepted) {
  server.route("/", {200, "OK", {}, "", false, false});
  // Trust flags without a url mean that no proxy is used, so the request reaches the server
  // directly. trustHost = 1 is taken as a boolean, while 2 is refused in the table of option
  // checks.
  EXPECT_EQ(send(R"(method = "get", proxy = {trustHost = 1, trustCertificate = true})"),
            "<http.HttpResponse>");
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(HttpClientTest, ARequestThroughAProxyUrl) {
  // The server plays the proxy: an absolute target arrives.
  server.route("http://example.invalid/p", {200, "OK", {}, "via proxy", false, false});
  EXPECT_EQ(
      run("http.send({method = \"get\", url = \"http://example.invalid/p\", proxy = {url = \"" +
          server.url("") + "\"}, timeout = 2000}).asText()"),
      "via proxy");
  // A client sends the absolute address in the request line to a proxy, and just the path to the
  // server itself.
  EXPECT_EQ(server.lastRequest().requestLine, "GET http://example.invalid/p HTTP/1.1");
  // The first request had no proxy credentials, so the header must be missing.
  EXPECT_EQ(server.lastRequest().header("Proxy-Authorization"), "");
  // The proxy's credentials go to the proxy, not to the server.
  EXPECT_EQ(
      run("http.send({method = \"get\", url = \"http://example.invalid/p\", proxy = {url = \"" +
          server.url("") + "\", username = \"u\", password = \"p\"}, timeout = 2000}).statusCode"),
      "200");
  EXPECT_EQ(server.lastRequest().header("Proxy-Authorization"), "Basic dTpw");
  // The proxy's username and password must not be taken for those of the request.
  EXPECT_EQ(server.lastRequest().header("Authorization"), "");
}

// One HTTPS case: the server's certificate, the trust options, the outcome.
struct TlsCase {
  const char* certificate;  // "loopback", "otherHost" or "selfSigned"
  // May be empty; otherwise entries for the script map without a trailing comma.
  const char* options;
  // Decides both the expected text and whether the server sees a request at all.
  bool accepted;
};

// Two separate checks are at work. trustCertificate lifts the check of the chain and trustHost the
// check of the host, so a certificate for another host needs both: with either one alone the
// connection is refused.
TEST_F(HttpClientTest, HttpsVerifiesAgainstTheBundleUnlessTrusted) {
  test_certificates::TestAuthority authority;
  // A wrong host and an unknown issuer give the same libcurl error, so one text serves for the
  // refused cases.
  const std::string refused = std::string("error: HTTP request failed: ") +
                              curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION);
  const TlsCase cases[] = {
      {"loopback", "", false},  // the test root is not among the library's roots
      {"loopback", "trustCertificate = true", true},
      {"otherHost", "trustCertificate = true", false},
      {"otherHost", "trustCertificate = true, trustHost = 1", true},
      {"otherHost", "trustHost = true", false},
      {"selfSigned", "trustCertificate = true", true},
      {"selfSigned", "", false},
  };
  for (const TlsCase& c : cases) {
    test_certificates::CertificateRequest selfSigned;
    // The certificate names the loopback address, so the host check passes and trustCertificate
    // alone is enough for the self-signed case.
    selfSigned.ipAddresses = {"127.0.0.1"};
    const std::string_view kind = c.certificate;
    const test_certificates::Identity identity = kind == "loopback" ? authority.loopbackServer()
                                                 : kind == "otherHost"
                                                     ? authority.otherHostServer()
                                                     : authority.selfSigned(selfSigned);
    // A new server for each case, since the identity belongs to the server and the request count
    // below must start at zero.
    HttpTestServer tls;
    tls.useTls(identity.certificatePem, identity.keyPem);
    tls.route("/", {200, "OK", {}, "secret", false, false});
    const std::string options = std::string(c.options) + (*c.options != '\0' ? ", " : "");
    const std::string result = run("http.send({" + options + "method = \"get\", url = \"" +
                                   tls.url() + "\", timeout = 2000}).asText()");
    EXPECT_EQ(result, c.accepted ? "secret" : refused) << c.certificate << " " << c.options;
    // A refused certificate ends the connection during the handshake, before a request is sent.
    EXPECT_EQ(tls.requestCount(), c.accepted ? 1u : 0u);
  }
}

// ---- Pieces ------------------------------------------------------------------

TEST(HttpCookieTest, Serialize) {
  // Declared first and so destroyed last, after the cookies that hold strings made by its core
  // module.
  VModeler modeler;
  CoreModule& core = modeler.coreModule();
  const auto s = [&](const char* text) { return RefPtr<VString>(core.newString(text)); };
  HttpCookie plain;
  plain.name = s("a");
  plain.value = s("");
  // The equals sign is written even if the value is empty, and none of the unset attributes leaves
  // a trace.
  EXPECT_EQ(plain.serialize(), "a=");
  // A copy, so the changes below do not touch `plain`.
  HttpCookie full = plain;
  full.name = s("id");
  full.value = s("42");
  full.path = s("/");
  full.maxAge = 60;
  // The separate flag is needed because a number cannot show whether it was given: -1 is a valid
  // age and is written further down.
  full.maxAgeGiven = true;
  full.secure = true;
  full.secureGiven = true;
  EXPECT_EQ(full.serialize(), "id=42; Path=/; Max-Age=60; Secure");
  full.domain = s("d.org");
  full.sameSite = s("Strict");
  full.maxAge = -1;
  full.secure = false;
  // The attributes come in a fixed order, whatever the order of assignment. A secure that was
  // given as false writes nothing.
  EXPECT_EQ(full.serialize(), "id=42; Domain=d.org; Path=/; SameSite=Strict; Max-Age=-1");
  // maxAge is still -1 and secure is true, yet both must be absent from the text, because their
  // flags say that they were not given.
  full.maxAgeGiven = false;
  full.secure = true;
  full.secureGiven = false;
  EXPECT_EQ(full.serialize(), "id=42; Domain=d.org; Path=/; SameSite=Strict");
}

TEST(HttpHeaderListTest, HeadersThenCookiesOneLineEach) {
  VModeler modeler;
  CoreModule& core = modeler.coreModule();
  const auto s = [&](const char* text) { return RefPtr<VString>(core.newString(text)); };
  HttpRequest request;
  // A request with neither headers nor cookies gives a null pointer, which is libcurl's form of an
  // empty list.
  EXPECT_EQ(CurlClient::buildHeaderList(request), nullptr);
  for (const char* name : {"A", "B", "C", "D"}) request.headers.push_back({s(name), s("v")});
  for (const char* name : {"x", "y"}) {
    HttpCookie cookie;
    cookie.name = s(name);
    cookie.value = s("1");
    request.cookies.push_back(cookie);
  }
  // The list belongs to the caller, who has to free it. The lines are copied into strings first,
  // so they can still be compared after that.
  curl_slist* list = CurlClient::buildHeaderList(request);
  std::vector<std::string> lines;
  for (curl_slist* l = list; l != nullptr; l = l->next) lines.emplace_back(l->data);
  curl_slist_free_all(list);
  EXPECT_EQ(lines, (std::vector<std::string>{"A: v", "B: v", "C: v", "D: v", "Cookie: x=1",
                                             "Cookie: y=1"}));
}

TEST(HttpCaptureTest, BuffersGrowToTwiceTheirCapacityOrWhatIsNeeded) {
  VModeler modeler;
  IOModule& io = getIoModule(modeler);
  HttpCapture capture{RefPtr<Buffer>(io.newBuffer()), io.ioClass(IoClass::Buffer)};
  std::string sent(70000, 'a');
  // A repeating alphabet instead of one letter, so that bytes lost or swapped while the buffer
  // grows would show in the final comparison.
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>('a' + i % 26);
  // The result must be size times count, because libcurl takes a different number as a failed
  // write and ends the transfer.
  EXPECT_EQ(CurlClient::captureCallback(sent.data(), 1, 1000, &capture), 1000u);
  EXPECT_EQ(capture.buffer->capacityEnd() - capture.buffer->start(), 65536);
  // 100 * 690 = 69000 bytes on top of 1000 make 70000, more than 65536. Twice the capacity,
  // 131072, is enough and is therefore chosen.
  EXPECT_EQ(CurlClient::captureCallback(sent.data() + 1000, 100, 690, &capture), 69000u);
  EXPECT_EQ(capture.buffer->capacityEnd() - capture.buffer->start(), 131072);
  const std::string more(400000, '!');
  // 70000 + 400000 = 470000 is more than twice 131072, which is 262144, so the buffer grows to
  // exactly what is needed. The cast only serves the char* parameter of the callback.
  EXPECT_EQ(CurlClient::captureCallback(const_cast<char*>(more.data()), 1, more.size(), &capture),
            more.size());
  EXPECT_EQ(capture.buffer->capacityEnd() - capture.buffer->start(), 470000);
  // Turns the buffer from filling to reading, so that position and remaining() cover the bytes
  // written so far.
  capture.buffer->flip();
  EXPECT_EQ(std::string_view(capture.buffer->position(), capture.buffer->remaining()), sent + more);
}

// One Set-Cookie value and the cookie it gives ("none": no cookie).
struct SetCookieCase {
  const char* value;
  // In the form of show(), with the attributes in the map's key order and not in the order of the
  // header.
  const char* cookie;
};

// The rows fix these rules: the first equals sign ends the name, so a=b=c has the value b=c; of
// two domains the last one wins; Secure counts only without a value; a sameSite is kept as
// received, without the check made for requests; unknown attributes are dropped.
TEST(HttpSetCookieTest, Table) {
  const SetCookieCase cases[] = {
      {"a=b; Secure; Domain=None; Max-Age=10", "{maxAge=10, name=a, secure=true, value=b}"},
      {"a=b; Secure=yes", "{name=a, value=b}"},
      {"a=", "{name=a, value=}"},
      {"novalue", "none"},
      {" n = v ; path=/x; SAMESITE=whatever; expires=Wed, 21 Oct 2015 07:28:00 GMT",
       "{expires=Wed, 21 Oct 2015 07:28:00 GMT, name=n, path=/x, sameSite=whatever, value=v}"},
      {"a=b; Domain=one.org; Domain=two.org; secure; Other=1; =x",
       "{domain=two.org, name=a, secure=true, value=b}"},
      {"a=b=c; Max-Age=-3", "{maxAge=-3, name=a, value=b=c}"},
  };
  VModeler modeler;
  HttpModule& http = getHttpModule(modeler);
  IOModule& io = getIoModule(modeler);
  for (const SetCookieCase& c : cases) {
    // The smallest complete header block: a status line, the one header and the empty line that
    // ends it.
    const std::string head = std::string("HTTP/1.1 200 OK\r\nSet-Cookie: ") + c.value + "\r\n\r\n";
    const RefPtr<VString> type(modeler.coreModule().newString("text/plain"));
    // The buffer is a view of `head`, which therefore has to stay alive and unchanged until the
    // response is no longer used.
    const RefPtr<Buffer> headerBuffer(io.newBufferView(head.data(), head.data() + head.size()));
    // Begin and end are the same pointer, so the body is empty.
    const RefPtr<Buffer> bodyBuffer(io.newBufferView(head.data(), head.data()));
    const RefPtr<HttpResponse> response(
        new HttpResponse(http, 200, *type, *headerBuffer, *bodyBuffer));
    // The response is made by hand here, so the step that fills the two lists has to be called
    // before they are read.
    response->parseHeaders();
    // The status line must not count as a header, and the header stays listed even if its value
    // gives no cookie.
    EXPECT_EQ(response->headers().count(), 1) << c.value;
    EXPECT_TRUE(response->headers().readOnly());
    EXPECT_TRUE(response->cookies().readOnly());
    if (std::string_view(c.cookie) == "none") {
      EXPECT_EQ(response->cookies().count(), 0) << c.value;
      // With no cookie there is no element 0 to look at.
      continue;
    }
    ASSERT_EQ(response->cookies().count(), 1) << c.value;
    const Value cookie = response->cookies().get(Value::fromInt(0));
    EXPECT_EQ(show(cookie), c.cookie) << c.value;
    EXPECT_TRUE(VMap::fromValue(cookie)->readOnly());
  }
}

TEST(HttpBundleTest, PiecesFollowTheSharesOfOneHundredFifty) {
  // The four pieces add up to the number of certificates: 33 + 38 + 41 + 38 = 150. For 142 each
  // share is scaled and rounded: 142 * 33 / 150 = 31.24 gives 31, and 31 + 36 + 39 + 36 = 142
  // again.
  EXPECT_EQ(certificateBundlePieces(150), (std::vector<std::size_t>{33, 38, 41, 38}));
  EXPECT_EQ(certificateBundlePieces(142), (std::vector<std::size_t>{31, 36, 39, 36}));
  const std::string_view blocks[] = {"B1\n", "B2\n", "B3\n", "B4\n", "B5\n"};
  // Each block gets an empty line in front and keeps its order; the division into pieces leaves no
  // mark in the text.
  EXPECT_EQ(makeCertificateBundle(blocks), "\nB1\n\nB2\n\nB3\n\nB4\n\nB5\n");
}

TEST(HttpBundleTest, TheClientHoldsEveryTrustedRoot) {
  VModeler modeler;
  const CurlClient client(modeler);
  // Only a view, so `client` has to live as long as `bundle` is used.
  const std::string_view bundle = client.caBundle().view();
  EXPECT_EQ(bundle, makeCertificateBundle(trustedRootCertificates()));
  std::size_t blocks = 0;
  constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  // The search goes on one character after the last match, so each marker is counted once.
  for (std::size_t at = bundle.find(kBegin); at != std::string_view::npos;
       at = bundle.find(kBegin, at + 1)) {
    ++blocks;
    // An empty line before each block: the bundle's start or the end of the
    // previous block, then a line of its own.
    ASSERT_GE(at, 1u);
    EXPECT_EQ(bundle[at - 1], '\n');
    // The first block starts at position 1, with a single newline before it, so only later blocks
    // have two characters to compare.
    if (at > 1) {
      EXPECT_EQ(bundle.substr(at - 2, 2), "\n\n");
    }
  }
  EXPECT_EQ(blocks, trustedRootCertificates().size());
  // Without this the count above would also agree if the list of roots and the bundle were both
  // empty.
  EXPECT_GT(blocks, 100u);
}

TEST(HttpModuleTest, ModulesOfSeveralModelersShareOneLibcurl) {
  // Each modeler makes and destroys its own module; the transfers of the
  // others keep working.
  HttpTestServer server;
  server.route("/", {200, "OK", {}, "ok", false, false});
  // Made once outside the loop, so the pointers handed to each stream stay valid in every round.
  const std::string program = std::string(kProgram);
  for (int round = 0; round < 3; ++round) {
    VModeler first;
    first.setUpMachine(nullptr);
    {
      // Lives only inside this block: its module is made and destroyed while `first` exists and
      // before `first` sends anything. Clearing up libcurl's global state at that point would
      // break the transfer below.
      VModeler second;
      second.setUpMachine(nullptr);
      (void)getHttpModule(second);
    }
    const RefPtr<VMemoryInputStream> stream(
        getIoModule(first).newMemoryInputStream(program.data(), program.data() + program.size()));
    VModule& module = first.loadModule("program", *stream, "program.vnm");
    const HeldValue text = first.eval(module, "text(\"" + server.url() + "\")");
    EXPECT_EQ(show(text.get()), "ok");
  }
  // Even after the modelers of all rounds are gone, libcurl must still report itself as ready.
  EXPECT_TRUE(initializeCurl());
  // One request for each round, so none of the three texts came from an earlier transfer.
  EXPECT_EQ(server.requestCount(), 3u);
}

}  // namespace http_client_test
}  // namespace vorlan
