// Appending to a String in place: the String itself against a new String of
// the same bytes, and programs whose other holders of a String must keep
// seeing its old text while a variable grows it.
#include "modeler/runtime/VString.h"

#include "modeler/compiler/SourceFixture.h"
#include "modeler/runtime/VModeler.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>

namespace vorlan {
namespace string_append_test {

// Pieces mixing ASCII, two- to four-byte sequences and stray continuation
// bytes, so that character and byte counts differ.
std::string randomPiece(std::mt19937& rng) {
  static const char* const kPieces[] = {"a", "xyz", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                        "\x80", "", "0123456789abcdef", "\xFF"};
  std::string piece;
  const int parts = static_cast<int>(rng() % 4);
  for (int i = 0; i < parts; ++i) piece += kPieces[rng() % std::size(kPieces)];
  return piece;
}

void expectSameAsNew(VModeler& modeler, const VString& grown, const std::string& text) {
  const RefPtr<VString> fresh(VString::fromText(&modeler.stringClass(), text));
  EXPECT_EQ(grown.view(), text);
  EXPECT_EQ(grown.length(), fresh->length());
  EXPECT_EQ(grown.hash(), fresh->hash());
  EXPECT_EQ(grown.isShort(), fresh->isShort());
  EXPECT_TRUE(VString::equals(grown, *fresh));
  EXPECT_EQ(grown.data()[grown.byteLength()], '\0');
}

TEST(StringAppendTest, AppendingInPlaceGivesWhatANewStringHolds) {
  VModeler modeler;
  std::mt19937 rng(2024);
  for (int round = 0; round < 200; ++round) {
    std::string text = randomPiece(rng);
    const RefPtr<VString> s(VString::fromText(&modeler.stringClass(), text));
    std::string trail = "start \"" + text + "\"";
    for (int step = 0; step < 40; ++step) {
      if (rng() % 5 == 0 && !text.empty()) {  // a range of the string itself
        const std::size_t from = rng() % text.size();
        const std::size_t to = from + rng() % (text.size() - from + 1);
        VString::appendInPlace(*s, s->data() + from, s->data() + to);
        text += text.substr(from, to - from);
        trail += ", own [" + std::to_string(from) + ", " + std::to_string(to) + ")";
      } else {
        const std::string piece = randomPiece(rng);
        VString::appendInPlace(*s, piece.data(), piece.data() + piece.size());
        text += piece;
        trail += ", \"" + piece + "\"";
      }
      SCOPED_TRACE("round " + std::to_string(round) + ": " + trail);
      expectSameAsNew(modeler, *s, text);
      if (testing::Test::HasFailure()) return;
    }
  }
}

TEST(StringAppendTest, DjbHashContinuesOverAppendedBytes) {
  const std::string a = "h\xC3\xA9llo, ";
  const std::string b = "w\xC3\xB6rld";
  EXPECT_EQ(djb2Continue(stringHash(a), b.data(), b.data() + b.size()), stringHash(a + b));
  EXPECT_EQ(djb2Continue(stringHash(a), b.data(), b.data()), stringHash(a));
}

struct ProgramCase {
  const char* label;
  const char* source;  // a module whose function main() gives the result
  const char* result;
};

void PrintTo(const ProgramCase& c, std::ostream* out) { *out << c.source; }

// Strings past the short form (20 bytes) are grown, so a wrongly shared
// buffer would show in the other holder's text. A literal is also held by
// the table of interned texts: the cases that need a String held by one
// variable only grow a literal first.
const ProgramCase kPrograms[] = {
    {"LocalGrowsPieceByPiece",
     "function main() { local s = \"\"; for [i in 0...30] s = s + i % 10; return s; }",
     "012345678901234567890123456789"},
    {"CompoundAssignmentOfAGlobal",
     "function main() { g = \"<\"; for [i in 0...25] g += \"ab\"; return other(); }"
     "function other() { return g.length() + \" \" + g.substring(45); }",
     "51 ababab"},
    {"CopiedLocalKeepsItsText",
     "function main() { local a = \"x\"; for [i in 0...25] a = a + \"y\"; local b = a;"
     " b = b + \"z\"; return a.length() + \" \" + b.length(); }",
     "26 27"},
    {"SumIntoAnotherLocal",
     "function main() { local a = \"abcdefghijklmnopqrstuvwxyz\"; a += 1; local b = a + \"!\"; return a + \" \" + b; }",
     "abcdefghijklmnopqrstuvwxyz1 abcdefghijklmnopqrstuvwxyz1!"},
    {"SumIntoAnotherGlobal",
     "function main() { g = \"abcdefghijklmnopqrstuvwxyz\"; g += 1; h = g + \"!\"; return g + \" \" + h; }",
     "abcdefghijklmnopqrstuvwxyz1 abcdefghijklmnopqrstuvwxyz1!"},
    {"ElementPlusPieceIntoALocal",
     "function main() { local m = {\"abcdefghijklmnopqrstuvwxyz\" + 1}; local t = m[0] + \"!\"; return m[0] + \" \" + t; }",
     "abcdefghijklmnopqrstuvwxyz1 abcdefghijklmnopqrstuvwxyz1!"},
    {"CopiedGlobalKeepsItsText",
     "function main() { g = \"abcdefghijklmnopqrstuvwxyz\"; h = g; g = g + \"!\"; return h + \" \" + g; }",
     "abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz!"},
    {"MapElementKeepsItsText",
     "function main() { local s = \"abcdefghijklmnopqrstuvwxyz\"; local m = {s}; s = s + \"!\";"
     " return m[0] + \" \" + s; }",
     "abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz!"},
    {"CapturedValueKeepsItsText",
     "function main() { local s = \"abcdefghijklmnopqrstuvwxyz\"; local f = () => s;"
     " s = s + \"!\"; return f() + \" \" + s; }",
     "abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz!"},
    {"LiteralIsNotGrown",
     "function f() { local s = \"literal text of some length\"; s = s + \"!\"; return s; }"
     "function main() { f(); return f(); }",
     "literal text of some length!"},
    {"ArgumentOfTheCallerKeepsItsText",
     "function grow(t) { t = t + \"!\"; return t; }"
     "function main() { local s = \"abcdefghijklmnopqrstuvwxyz\"; local r = grow(s); return s + \" \" + r; }",
     "abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz!"},
    {"AppendedToItself",
     "function main() { local s = \"abcdefghijklm\"; s = s + s; s += s; return s; }",
     "abcdefghijklmabcdefghijklmabcdefghijklmabcdefghijklm"},
    {"ChainOfScalars",
     "function main() { local a = \"piece\"; local b = a + 1 + 2.5 + true + nil + \"-\" + a;"
     " return a + \"|\" + b; }",
     "piece|piece12.5truenil-piece"},
    {"GrownKeyFindsTheLiteralsEntry",
     "function main() { local s = \"\"; for [c in {\"k\", \"e\", \"y\", \"s\"}] s = s + c;"
     " local m = {}; m[\"keys\"] = 7; m[s] = m[s] + 1; return m[\"keys\"] + \" \" + m.count(); }",
     "8 1"},
    {"KeyOfAMapKeepsItsText",
     "function main() { local s = \"abcdefghijklmnopqrstuvwxyz\"; local m = {}; m[s] = 1;"
     " s = s + \"!\"; for [k, v in m] return k + \" \" + m[\"abcdefghijklmnopqrstuvwxyz\"]; }",
     "abcdefghijklmnopqrstuvwxyz 1"},
};

class StringAppendProgramTest : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(StringAppendProgramTest, OtherHoldersKeepTheirText) {
  source_test::SourceFixture f;
  ASSERT_EQ(f.load(GetParam().source), "");
  EXPECT_EQ(f.result("main"), GetParam().result);
  f.expectAtRest();
}

INSTANTIATE_TEST_SUITE_P(StringAppendTest, StringAppendProgramTest, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace vorlan
