/*
 * Checks how CUrl turns text into fields and fields back into text, starting from a full URL, a
 * bare host and port, or separate parts. Tables hold the input next to the expected fields and
 * text form; both are compared, so an error in parsing is not hidden by an opposite one in
 * writing. Input that makes no URL has to raise an exception whose message starts with "Invalid
 * URL: ", and its type tells a wrong text from a percent escape cut short by the end of the host.
 */
#include "remote/CUrl.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace vorlan {
namespace curl_test {

struct ParseCase {
  const char* text;
  const char* defaultScheme;
  CUrl expected;  // scheme, userInfo, host, port, path, query, fragment
  // Not always the input: the port is left out when it is the scheme's default, brackets and an
  // empty fragment are dropped, and percent escapes stay decoded.
  const char* textForm;
};

// Fills the fields one by one without parsing, so the expected value does not depend on the code
// under test.
CUrl fields(const char* scheme, const char* userInfo, const char* host, const char* port, const char* path,
            const char* query, const char* fragment) {
  CUrl url;
  url.scheme = scheme;
  url.userInfo = userInfo;
  url.host = host;
  url.port = port;
  url.path = path;
  url.query = query;
  url.fragment = fragment;
  return url;
}

// Joins all fields into one line, so a failed comparison shows which field differs: "h:1" gives
// {http||h|1|||}.
std::string describe(const CUrl& url) {
  return "{" + url.scheme + "|" + url.userInfo + "|" + url.host + "|" + url.port + "|" + url.path + "|" + url.query +
         "|" + url.fragment + "}";
}

TEST(CUrlTest, ParsesEveryFieldAndWritesTheTextForm) {
  const ParseCase cases[] = {
      {"HTTPS://Example:8443/a?b#c", "http", fields("https", "", "Example", "8443", "/a", "b", "c"),
       "https://Example:8443/a?b#c"},
      {"proxy:3128", "http", fields("http", "", "proxy", "3128", "", "", ""), "http://proxy:3128"},
      {"https://solver.example", "http", fields("https", "", "solver.example", "443", "", "", ""),
       "https://solver.example"},
      {"http://solver.example/", "http", fields("http", "", "solver.example", "80", "/", "", ""),
       "http://solver.example/"},
      {"http://solver.example:443", "http", fields("http", "", "solver.example", "443", "", "", ""),
       "http://solver.example:443"},
      {"[::1]:80", "http", fields("http", "", "::1", "80", "", "", ""), "http://::1"},
      {"[::1]", "https", fields("https", "", "::1", "443", "", "", ""), "https://::1"},
      {"user:pw@proxy:8080", "http", fields("http", "user:pw", "proxy", "8080", "", "", ""),
       "http://user:pw@proxy:8080"},
      {"my host", "http", fields("http", "", "my host", "80", "", "", ""), "http://my host"},
      {"my%20host", "http", fields("http", "", "my host", "80", "", "", ""), "http://my host"},
      {"x%4a%4B", "http", fields("http", "", "xJK", "80", "", "", ""), "http://xJK"},
      {"  h:1  ", "http", fields("http", "", "h", "1", "", "", ""), "http://h:1"},
      // Only http and https are schemes: "ftp" is a host with an empty port
      // and "//h" its path.
      {"ftp://h", "http", fields("http", "", "ftp", "80", "//h", "", ""), "http://ftp//h"},
      {"solver.example", "HTTPS", fields("https", "", "solver.example", "443", "", "", ""),
       "https://solver.example"},
      {"solver.example", "ws", fields("ws", "", "solver.example", "", "", "", ""), "ws://solver.example"},
      {"h:/p", "http", fields("http", "", "h", "80", "/p", "", ""), "http://h/p"},
      {"h?q=1#", "http", fields("http", "", "h", "80", "", "q=1", ""), "http://h?q=1"},
      {"h#frag?x", "http", fields("http", "", "h", "80", "", "", "frag?x"), "http://h#frag?x"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    // The default scheme counts only when the text has no http or https of its own, and it also
    // picks the default port: "solver.example" gets 443 with HTTPS, which is lowercased, and an
    // empty port with ws, which has no default here. Port 443 under http is written out, as http's
    // default is 80.
    const CUrl url = CUrl::parse(c.text, c.defaultScheme);
    EXPECT_EQ(describe(url), describe(c.expected));
    EXPECT_EQ(url.toString(), c.textForm);
  }
}

TEST(CUrlTest, TheTextConstructorParsesWithTheHttpScheme) {
  EXPECT_EQ(CUrl("proxy:3128"), CUrl::parse("proxy:3128", "http"));
  EXPECT_EQ(CUrl("proxy:3128").scheme, "http");
  EXPECT_EQ(CUrl("https://p").scheme, "https");
}

TEST(CUrlTest, TextsThatAreNoUrlRaiseInvalidUrl) {
  const char* const texts[] = {
      "",           // no host
      "proxy:abc",  // a port that is not a number
      "a@b@c",      // two at signs
      "[::1",       // an unclosed bracket
      "[]:80",      // an empty bracketed host
      "h:1:2",      // two ports
      "h:1x",       // a port followed by neither "/", "?" nor "#"
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    try {
      (void)CUrl::parse(text, "http");
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Invalid URL: ") + text);
    }
  }
}

TEST(CUrlTest, APercentNotFollowedByTwoHexDigitsIsAnInvalidUrl) {
  // Two characters do follow each percent sign, but at least one is no hex digit; that is
  // std::invalid_argument, unlike the cut-off escapes of the next test.
  const char* const texts[] = {"my%zzhost", "a%2g", "%g0"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    try {
      (void)CUrl::parse(text, "http");
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Invalid URL: ") + text);
    }
  }
}

// std::out_of_range and std::invalid_argument are siblings, so neither catch would take the
// other's exception and the two cases stay apart. In "h%4:80" the host is "h%4", with one
// character after the percent sign where two are needed.
TEST(CUrlTest, APercentNearTheEndOfTheHostStopsWithoutReadingPastIt) {
  // The host ends before the port, so the bytes after "%" are not read.
  const char* const texts[] = {"h%", "h%4", "h%4:80", "http://h%/a"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    try {
      (void)CUrl::parse(text, "http");
      ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Invalid URL: ") + text);
    }
  }
}

struct PartsCase {
  const char* scheme;
  const char* host;
  std::int32_t port;
  CUrl expected;
  const char* textForm;
};

// Two or more colons mark an IPv6 host: "::1" with 58080 is read like "[::1]:58080", while the
// stored host has no brackets and the text form has none either. A default port, such as 443 for
// https, is again left out of the text.
TEST(CUrlTest, FromPartsBracketsHostsWithSeveralColons) {
  const PartsCase cases[] = {
      {"http", "solver.example", 58080, fields("http", "", "solver.example", "58080", "", "", ""),
       "http://solver.example:58080"},
      {"https", "10.0.0.1", 58443, fields("https", "", "10.0.0.1", "58443", "", "", ""), "https://10.0.0.1:58443"},
      {"https", "h", 443, fields("https", "", "h", "443", "", "", ""), "https://h"},
      {"http", "::1", 58080, fields("http", "", "::1", "58080", "", "", ""), "http://::1:58080"},
      {"http", "fe80::1:2", 80, fields("http", "", "fe80::1:2", "80", "", "", ""), "http://fe80::1:2"},
  };
  for (const PartsCase& c : cases) {
    SCOPED_TRACE(c.host);
    const CUrl url = CUrl::fromParts(c.scheme, c.host, c.port);
    EXPECT_EQ(describe(url), describe(c.expected));
    EXPECT_EQ(url.toString(), c.textForm);
  }
}

// Characters that would shift part of the host into another field are refused, although parse
// accepts a path, user info, a query or a fragment in a complete URL. The message shows the host
// and port as passed, with no brackets added.
TEST(CUrlTest, FromPartsRefusesWhatMakesNoUrl) {
  struct Case {
    const char* host;
    std::int32_t port;
    const char* message;
  };
  const Case cases[] = {
      {"", 58080, "Invalid URL: http://:58080"},
      {"h", -1, "Invalid URL: http://h:-1"},
      {"a:b", 1, "Invalid URL: http://a:b:1"},  // one colon: no brackets
      {"a/b", 1, "Invalid URL: http://a/b:1"},
      {"u@h", 1, "Invalid URL: http://u@h:1"},
      {"h?q", 1, "Invalid URL: http://h?q:1"},
      {"h#f", 1, "Invalid URL: http://h#f:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    try {
      (void)CUrl::fromParts("http", c.host, c.port);
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace curl_test
}  // namespace vorlan
