// The coders against glibc's iconv as an independent coder: seeded random
// texts (astral and unmappable characters included) go through our encoders
// and decoders in chunks of random sizes, and the bytes and characters must
// agree with iconv's, except where our coders differ by design: unmappable
// characters become '?', the UTF-16 and UTF-32 marks are written by the
// unspecified byte order and dropped when read back.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "modeler/modules/Charsets.h"

namespace vorlan {
namespace charset_oracle_test {

using Bytes = std::vector<uint8_t>;

constexpr int kTextsPerCharset = 10000;

// One iconv conversion of a whole input; false on an illegal or unmappable
// input. The converter is flushed so that no character stays buffered.
// Converters are opened once per pair of names and reset before each use.
// The converters opened so far, closed when the test program ends.
struct OpenConverters {
  std::map<std::pair<std::string, std::string>, iconv_t> byPair;
  ~OpenConverters() {
    for (auto& [pair, cd] : byPair) {
      if (cd != nullptr && cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
  }
};

iconv_t converter(const char* to, const char* from) {
  static OpenConverters open;
  iconv_t& cd = open.byPair[{to, from}];
  if (cd == nullptr) cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(std::string("iconv ") + to);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  return cd;
}

bool convert(const char* to, const char* from, const Bytes& input, Bytes& output) {
  iconv_t cd = converter(to, from);
  output.assign(input.size() * 4 + 16, 0);
  char* in = reinterpret_cast<char*>(const_cast<uint8_t*>(input.data()));
  size_t inLeft = input.size();
  char* out = reinterpret_cast<char*>(output.data());
  size_t outLeft = output.size();
  bool ok = iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1);
  ok = ok && iconv(cd, nullptr, nullptr, &out, &outLeft) != static_cast<size_t>(-1);
  output.resize(output.size() - outLeft);
  return ok;
}

void putUtf8(Bytes& text, uint32_t cp) {
  static std::map<uint32_t, Bytes> cache;
  Bytes& utf8 = cache[cp];
  if (utf8.empty()) {
    const Bytes utf32 = {static_cast<uint8_t>(cp >> 24), static_cast<uint8_t>(cp >> 16),
                         static_cast<uint8_t>(cp >> 8), static_cast<uint8_t>(cp)};
    if (!convert("UTF-8", "UTF-32BE", utf32, utf8)) throw std::runtime_error("bad code point");
  }
  text.insert(text.end(), utf8.begin(), utf8.end());
}

struct Oracle {
  const char* name;
  const char* iconvName;  // explicit byte order; the mark is added here
  Bytes mark;
  bool singleByte;
};

const Oracle kOracles[] = {
    {"ascii", "ASCII", {}, true},
    {"utf-8", "UTF-8", {}, false},
    {"utf-32", "UTF-32BE", {0, 0, 0xFE, 0xFF}, false},
    {"utf-32be", "UTF-32BE", {}, false},
    {"utf-32le", "UTF-32LE", {}, false},
    {"utf-16", "UTF-16BE", {0xFE, 0xFF}, false},
    {"utf-16be", "UTF-16BE", {}, false},
    {"utf-16le", "UTF-16LE", {}, false},
    {"iso-8859-1", "ISO-8859-1", {}, true},
    {"iso-8859-2", "ISO-8859-2", {}, true},
    {"iso-8859-3", "ISO-8859-3", {}, true},
    {"iso-8859-4", "ISO-8859-4", {}, true},
    {"iso-8859-5", "ISO-8859-5", {}, true},
    {"iso-8859-6", "ISO-8859-6", {}, true},
    {"iso-8859-7", "ISO-8859-7", {}, true},
    {"iso-8859-8", "ISO-8859-8", {}, true},
    {"iso-8859-9", "ISO-8859-9", {}, true},
    {"iso-8859-10", "ISO-8859-10", {}, true},
    {"iso-8859-11", "ISO-8859-11", {}, true},
    {"iso-8859-13", "ISO-8859-13", {}, true},
    {"iso-8859-14", "ISO-8859-14", {}, true},
    {"iso-8859-15", "ISO-8859-15", {}, true},
    {"iso-8859-16", "ISO-8859-16", {}, true},
    {"cp1250", "CP1250", {}, true},
    {"cp1251", "CP1251", {}, true},
    {"cp1252", "CP1252", {}, true},
    {"cp1253", "CP1253", {}, true},
    {"cp1254", "CP1254", {}, true},
    {"cp1255", "CP1255", {}, true},
    {"cp1256", "CP1256", {}, true},
    {"cp1257", "CP1257", {}, true},
    {"cp1258", "CP1258", {}, true},
    {"cp437", "IBM437", {}, true},
};

// iconv's answers for one charset, character by character, cached.
class CharsetModel {
public:
  explicit CharsetModel(const Oracle& oracle) : oracle_(oracle) {
    for (int byte = 0; byte < 256 && oracle.singleByte; ++byte) {
      Bytes text;
      if (convert("UTF-32BE", oracle.iconvName, Bytes{static_cast<uint8_t>(byte)}, text) &&
          text.size() == 4) {
        byteToCp_[byte] = (uint32_t{text[0]} << 24) | (text[1] << 16) | (text[2] << 8) | text[3];
      }
    }
    for (const auto& [byte, cp] : byteToCp_) repertoire_.push_back(cp);
    if (repertoire_.empty()) {
      for (uint32_t cp = 0; cp < 0x250; ++cp) repertoire_.push_back(cp);
    }
  }

  // The bytes of one character: iconv's, or '?' where the charset has no
  // single byte for it.
  const Bytes& encoded(uint32_t cp) {
    auto found = encoded_.find(cp);
    if (found != encoded_.end()) return found->second;
    Bytes utf8, bytes;
    putUtf8(utf8, cp);
    if (!convert(oracle_.iconvName, "UTF-8", utf8, bytes) ||
        (oracle_.singleByte && bytes.size() != 1)) {
      bytes = {'?'};
    }
    return encoded_[cp] = bytes;
  }

  // The internal text of a byte string: per byte for the code pages (iconv's
  // composing converters would merge a letter and its accent), whole otherwise.
  Bytes decoded(const Bytes& bytes) const {
    Bytes text;
    if (oracle_.singleByte) {
      for (uint8_t byte : bytes) putUtf8(text, byteToCp_.at(byte));
      return text;
    }
    const size_t skip = std::min(bytes.size(), oracle_.mark.size());
    Bytes body(bytes.begin() + static_cast<long>(skip), bytes.end());
    if (!convert("UTF-8", oracle_.iconvName, body, text)) throw std::runtime_error("iconv decode");
    return text;
  }

  const std::vector<uint32_t>& repertoire() const { return repertoire_; }

private:
  const Oracle& oracle_;
  std::map<int, uint32_t> byteToCp_;
  std::vector<uint32_t> repertoire_;
  std::map<uint32_t, Bytes> encoded_;
};

uint32_t randomCodePoint(std::mt19937& rng, const std::vector<uint32_t>& repertoire) {
  switch (rng() % 5) {
    case 0: return rng() % 0x80;
    case 1: {  // BMP without surrogates and the byte-order mark
      uint32_t cp;
      do cp = rng() % 0x10000; while ((cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFEFF);
      return cp;
    }
    case 2: return 0x10000 + rng() % 0x100000;
    default: return repertoire[rng() % repertoire.size()];
  }
}

// Runs a coder over `input` fed in random chunks, carrying the unconsumed
// tail over, with random output windows; `step` is one encode or decode call.
template <typename Step>
Bytes runChunked(std::mt19937& rng, const Bytes& input, Step step) {
  Bytes result, pending, window(32);
  size_t fed = 0;
  do {
    const size_t take = std::min<size_t>(input.size() - fed, rng() % 17);
    pending.insert(pending.end(), input.begin() + static_cast<long>(fed),
                   input.begin() + static_cast<long>(fed + take));
    fed += take;
    const bool last = fed == input.size();
    ByteInput in{pending.data(), pending.data() + pending.size()};
    for (;;) {
      ByteOutput out{window.data(), window.data() + 4 + rng() % 28};
      const int status = step(in, out, last);
      result.insert(result.end(), window.data(), out.position);
      if (status == 1) break;
    }
    pending.erase(pending.begin(), pending.begin() + (in.position - pending.data()));
  } while (fed < input.size());
  EXPECT_TRUE(pending.empty());
  return result;
}

std::string hex(const Bytes& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (uint8_t b : bytes) s += std::string{digits[b >> 4], digits[b & 15], ' '};
  return s;
}

class CharsetOracleTest : public ::testing::TestWithParam<int> {};

TEST_P(CharsetOracleTest, AgreesWithIconv) {
  const Oracle& oracle = kOracles[GetParam()];
  const std::vector<CharsetInfo> all = makeStandardCharsets();
  const CharsetInfo& info = all[static_cast<size_t>(GetParam())];
  ASSERT_EQ(info.name, oracle.name);
  CharsetModel model(oracle);
  std::mt19937 rng(20261217u + static_cast<unsigned>(GetParam()));
  for (int t = 0; t < kTextsPerCharset; ++t) {
    Bytes text, expected = oracle.mark;
    const int length = static_cast<int>(rng() % 24);
    for (int i = 0; i < length; ++i) {
      const uint32_t cp = randomCodePoint(rng, model.repertoire());
      putUtf8(text, cp);
      const Bytes& bytes = model.encoded(cp);
      expected.insert(expected.end(), bytes.begin(), bytes.end());
    }
    if (length == 0) expected.clear();  // the mark precedes the first character only
    auto encoder = info.encoder->clone();
    const Bytes encoded = runChunked(rng, text, [&](ByteInput& in, ByteOutput& out, bool) {
      return encoder->encode(in, out);
    });
    ASSERT_EQ(hex(encoded), hex(expected)) << oracle.name << " text #" << t << ": " << hex(text);
    auto decoder = info.decoder->clone();
    const Bytes decoded = runChunked(rng, encoded, [&](ByteInput& in, ByteOutput& out, bool last) {
      return decoder->decode(in, out, last);
    });
    ASSERT_EQ(hex(decoded), hex(model.decoded(encoded)))
        << oracle.name << " bytes of text #" << t << ": " << hex(encoded);
  }
}

INSTANTIATE_TEST_SUITE_P(AllCharsets, CharsetOracleTest, ::testing::Range(0, 33),
                         [](const ::testing::TestParamInfo<int>& info) {
                           std::string name = kOracles[info.param].name;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace vorlan
