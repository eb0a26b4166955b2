// Python's json module as the independent JSON implementation: values our
// writer serializes are parsed by Python, and documents Python dumps are
// parsed by our reader; both sides reduce each value to the same canonical
// text and the texts must agree.
//
// Canonical text: nil "N", booleans "T" and "F", numbers "n" and the
// integer's decimal form or the double's "%.15g" form, Strings "s" and the
// hexadecimal of their UTF-8 bytes, maps (JSON objects and arrays, arrays
// as maps with keys from 0) "{key=value,...}" with String keys as Strings
// and integer keys as "#<decimal>", sorted by the key's canonical bytes,
// null members and elements left out.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "modeler/modules/JsonTestSupport.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VString.h"

namespace vorlan {
namespace json_python_oracle_test {

using module_test::readFile;
using module_test::writeFile;

constexpr int kValues = 5000;

// The canonical form and the Python script share these definitions.
constexpr std::string_view kCanonicalPython = R"PY(
import json, random, sys

def canon(v):
    if v is None:
        return 'N'
    if v is True:
        return 'T'
    if v is False:
        return 'F'
    if isinstance(v, int):
        return 'n%d' % v
    if isinstance(v, float):
        return 'n' + ('%.15g' % v)
    if isinstance(v, str):
        return 's' + v.encode('utf-8').hex()
    if isinstance(v, list):
        items = [('#%d' % i, canon(x)) for i, x in enumerate(v) if x is not None]
    else:
        items = [('s' + k.encode('utf-8').hex(), canon(x)) for k, x in v.items() if x is not None]
    items.sort(key=lambda kv: kv[0].encode('utf-8'))
    return '{' + ','.join(k + '=' + c for k, c in items) + '}'
)PY";

// Reads the NUL-separated documents of argv[1], writes the canonical form
// of each as one line of argv[2].
constexpr std::string_view kParseScript = R"PY(
with open(sys.argv[1], 'rb') as f:
    texts = f.read().decode('utf-8').split('\0')
with open(sys.argv[2], 'w', encoding='utf-8') as out:
    for t in texts[:-1]:
        out.write(canon(json.loads(t)) + '\n')
)PY";

// Generates argv[3] values from the seed argv[1]: their dumps, NUL-separated,
// in argv[2], their canonical forms, one a line, in argv[4].
constexpr std::string_view kDumpScript = R"PY(
rnd = random.Random(int(sys.argv[1]))
BASE = [chr(c) for c in range(0x20, 0x7f)] + ['"', '\\', '/', '\b', '\f', '\n', '\r', '\t',
        '\x00', '\x01', '\x1f', '\x7f', '\u00e9', '\u4e2d', '\u2028', '\ufeff', '\uffff']
WIDE = ['\U0001F600', '\U0001D11E']

def rstr(ascii):
    pool = BASE if ascii else BASE + WIDE
    return ''.join(rnd.choice(pool) for _ in range(rnd.randint(0, 12)))

def rnum():
    k = rnd.randint(0, 5)
    if k == 0:
        return rnd.randint(-1000, 1000)
    if k == 1:
        return rnd.randint(-2**63, 2**63 - 1)
    if k == 2:
        return rnd.choice([2**63 - 1, -2**63, -(2**63 - 1), 0, -1])
    if k == 3:
        return float('%.15g' % (rnd.uniform(-1, 1) * 10.0 ** rnd.randint(-290, 290)))
    if k == 4:
        return float('%.15g' % rnd.uniform(-1e6, 1e6))
    return rnd.choice([0.0, -0.0, 1.0, 0.5, 1e15, 123456789012345.0, 1e-5, 2.5e300])

def rval(depth, ascii):
    r = rnd.randint(0, 9)
    if depth < 4 and r < 3:
        if rnd.random() < 0.5:
            return [rval(depth + 1, ascii) for _ in range(rnd.randint(0, 5))]
        return {rstr(ascii): rval(depth + 1, ascii) for _ in range(rnd.randint(0, 5))}
    if r < 5:
        return rnum()
    if r < 7:
        return rstr(ascii)
    if r < 8:
        return None
    return rnd.random() < 0.5

with open(sys.argv[2], 'w', encoding='utf-8') as docs, \
     open(sys.argv[4], 'w', encoding='utf-8') as canons:
    for _ in range(int(sys.argv[3])):
        ascii = rnd.random() < 0.5
        v = rval(0, ascii)
        indent = rnd.choice([None, None, 2, '\t'])
        docs.write(json.dumps(v, ensure_ascii=ascii, indent=indent) + '\0')
        canons.write(canon(v) + '\n')
)PY";

std::string hexOf(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    text += kHex[b >> 4];
    text += kHex[b & 0xF];
  }
  return text;
}

std::string canonical(const Value& v) {
  if (v.isNil()) return "N";
  if (v.isBool()) return v.asBool() ? "T" : "F";
  if (v.isInt()) return "n" + std::to_string(v.asInt());
  if (v.isDouble()) {
    char text[64];
    const auto r =
        std::to_chars(text, text + sizeof text, v.asDouble(), std::chars_format::general, 15);
    return "n" + std::string(text, r.ptr);
  }
  if (VMap::isMap(v)) {
    std::vector<std::pair<std::string, std::string>> items;
    VMap::Cursor cursor(*VMap::fromValue(v));
    Value key;
    Value value;
    while (cursor.next(key, value)) {
      items.emplace_back(key.isIntegerKind() ? "#" + std::to_string(key.asInt()) : canonical(key),
                         canonical(value));
    }
    std::sort(items.begin(), items.end());
    std::string text = "{";
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) text += ',';
      text += items[i].first + '=' + items[i].second;
    }
    return text + "}";
  }
  return "s" + hexOf(static_cast<VString*>(v.asReference())->view());
}

// Runs python3 on `script` with `arguments`; true when it succeeded.
bool runPython(const std::string& script, const std::vector<std::string>& arguments) {
  std::string command = "timeout 300 python3 '" + script + "'";
  for (const std::string& a : arguments) command += " '" + a + "'";
  const int status = std::system(command.c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1) {
    parts.push_back(text.substr(start, at - start));
  }
  return parts;
}

class JsonPythonOracleTest : public json_test::JsonFixture {
 protected:
  void SetUp() override {
    if (std::system("python3 -c 'import json' >/dev/null 2>&1") != 0) {
      FAIL() << "python3 with its json module is needed as the oracle";
    }
    ASSERT_TRUE(dir_.made());
  }

  std::string path(std::string_view name) { return dir_.path(name); }

  // A random String of valid UTF-8 with escapes, controls and wide characters.
  Value randomString() {
    static const std::vector<std::string> pool = [] {
      std::vector<std::string> p;
      for (char c = 0x20; c < 0x7F; ++c) p.emplace_back(1, c);
      for (const char* s : {"\"", "\\", "/", "\b", "\f", "\n", "\r", "\t", "\x01", "\x1F", "\x7F",
                            "\xC3\xA9", "\xE4\xB8\xAD", "\xE2\x80\xA8", "\xEF\xBB\xBF",
                            "\xF0\x9F\x98\x80"}) {
        p.emplace_back(s);
      }
      p.emplace_back(std::string(1, '\0'));
      return p;
    }();
    std::string text;
    const auto length = random() % 13;
    for (std::uint64_t i = 0; i < length; ++i) text += pool[random() % pool.size()];
    return str(text);
  }

  Value randomNumber() {
    switch (random() % 6) {
      case 0:
        return Value::fromInt(static_cast<std::int64_t>(random() % 2001) - 1000);
      case 1:
        return Value::fromInt(static_cast<std::int64_t>(random()));
      case 2: {
        const std::int64_t edges[] = {std::numeric_limits<std::int64_t>::max(),
                                      -std::numeric_limits<std::int64_t>::max(),
                                      std::numeric_limits<std::int64_t>::min(), 0, -1};
        return Value::fromInt(edges[random() % 5]);
      }
      case 3: {
        // Any finite double but negative zero, which is written -0 and read
        // back by any JSON reader as the integer 0.
        double d;
        do {
          d = std::bit_cast<double>(random());
        } while (!std::isfinite(d) || (d == 0 && std::signbit(d)));
        return Value::fromDouble(d);
      }
      case 4:
        return Value::fromDouble(std::uniform_real_distribution<double>(-1e6, 1e6)(random));
      default: {
        const double nice[] = {0.0, 1.0, 0.1, 1e20, 123456789.123456789, 1e15, 1e-5, 5e-324};
        return Value::fromDouble(nice[random() % 8]);
      }
    }
  }

  Value randomValue(int depth) {
    const auto r = random() % 10;
    if (depth < 4 && r < 3) {
      const Value m = keep(Value::fromReference(core.newMap()));
      VMap& map = *VMap::fromValue(m);
      const auto n = random() % 6;
      switch (random() % 3) {
        case 0:  // a list
          for (std::uint64_t i = 0; i < n; ++i) map.add(randomValue(depth + 1));
          break;
        case 1:  // integer keys with holes, not always from 0
          for (std::uint64_t i = 0; i < n; ++i) {
            map.set(Value::fromInt(static_cast<std::int64_t>(random() % 21)), randomValue(depth + 1));
          }
          break;
        default:  // an object
          for (std::uint64_t i = 0; i < n; ++i) map.set(randomString(), randomValue(depth + 1));
      }
      return m;
    }
    if (r < 6) return randomNumber();
    if (r < 8) return randomString();
    return Value::fromBool(random() % 2 == 0);
  }

  std::mt19937_64 random{8611};

 private:
  module_test::TemporaryDirectory dir_{"json-oracle"};
};

// 5,000 values written by our writer (compact and indented) read by Python.
TEST_F(JsonPythonOracleTest, PythonReadsWhatWeWrite) {
  const std::string script = path("parse.py");
  const std::string documents = path("ours.json");
  const std::string canonicals = path("python.txt");
  writeFile(script, std::string(kCanonicalPython) + std::string(kParseScript));
  std::string text;
  std::vector<std::string> expected;
  std::vector<std::string> written;
  const char* indents[] = {"", "", "  ", "\t"};
  for (int k = 0; k < kValues; ++k) {
    const Value v = k == 0 ? Value::nil() : randomValue(0);
    const std::string json = write(v, false, false, false, indents[random() % 4]);
    ASSERT_EQ(json.rfind("error", 0), std::string::npos) << json;
    text += json;
    text += '\0';
    written.push_back(json);
    expected.push_back(canonical(v));
  }
  writeFile(documents, text);
  ASSERT_TRUE(runPython(script, {documents, canonicals})) << "python3 failed on " << documents;
  const std::vector<std::string> lines = split(readFile(canonicals), '\n');
  ASSERT_EQ(lines.size(), expected.size());
  int failures = 0;
  for (std::size_t k = 0; k < lines.size() && failures < 10; ++k) {
    if (lines[k] != expected[k]) {
      ++failures;
      ADD_FAILURE() << "value " << k << " written as " << written[k] << "\n ours:   " << expected[k]
                    << "\n python: " << lines[k];
    }
  }
}

// 5,000 documents dumped by Python (ASCII-only or not, compact or
// indented) read by our reader.
TEST_F(JsonPythonOracleTest, WeReadWhatPythonWrites) {
  const std::string script = path("dump.py");
  const std::string documents = path("python.json");
  const std::string canonicals = path("python.txt");
  writeFile(script, std::string(kCanonicalPython) + std::string(kDumpScript));
  ASSERT_TRUE(runPython(script, {"86112", documents, std::to_string(kValues), canonicals}));
  const std::vector<std::string> texts = split(readFile(documents), '\0');
  const std::vector<std::string> lines = split(readFile(canonicals), '\n');
  ASSERT_EQ(texts.size(), static_cast<std::size_t>(kValues));
  ASSERT_EQ(lines.size(), texts.size());
  int failures = 0;
  for (std::size_t k = 0; k < texts.size() && failures < 10; ++k) {
    const RefPtr<VString> source(VString::fromText(&modeler.stringClass(), texts[k]));
    const RefPtr<VAbstractReader> reader(io.newStringReader(*source));
    std::string ours;
    try {
      JsonReader json(*reader);
      ours = canonical(json.read().get());
    } catch (const ModelerError& e) {
      ours = std::string("error: ") + e.what();
    }
    if (ours != lines[k]) {
      ++failures;
      ADD_FAILURE() << "document " << k << ": " << texts[k] << "\n ours:   " << ours
                    << "\n python: " << lines[k];
    }
  }
}

}  // namespace json_python_oracle_test
}  // namespace vorlan
