/*
 * Covers strings from creation to printing: storage form, character count, hash, copying,
 * comparison, concatenation, the operators of the string class, interning, identifiers and the
 * string builder. Short texts live inside the string object and longer ones outside it, so many
 * tables place rows on both sides of that limit. Lengths count characters while sizes count bytes,
 * and non-ASCII rows keep the two apart. Strings built in place go through allocate, then a write
 * to their bytes, then finish, which settles the length and the hash.
 */
#include "modeler/runtime/VString.h"

#include "modeler/runtime/StringOperations.h"
#include "modeler/runtime/VModeler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

namespace vorlan {
namespace v_string_test {

class VStringTest : public ::testing::Test {
protected:
  RefPtr<VString> make(std::string_view text) {
    return RefPtr<VString>(VString::fromText(&modeler_.stringClass(), text));
  }
  // Whether the bytes of s lie inside the object itself.
  static bool bytesAreInline(const VString& s) {
    const auto* object = reinterpret_cast<const char*>(&s);
    // The end is exclusive, so a pointer just past the object counts as outside.
    return s.data() >= object && s.data() < object + sizeof(VString);
  }

  VModeler modeler_;
};

TEST_F(VStringTest, FormCountsAndHash) {
  struct Row {
    std::string text;
    bool isShort;
    std::size_t bytes;
    std::int64_t characters;
    std::int64_t hash;
  };
  // The form depends on bytes, not characters: 20 bytes is the last short size and 21 the first
  // long one. Seven three-byte characters therefore make a long string of length 7. Bytes that
  // form no valid sequence still count, so thirty lone lead bytes have length 30.
  const Row rows[] = {
      {"", true, 0, 0, 0},
      {"abc", true, 3, 3, 193485963},
      {"\xC3\xA9", true, 2, 1, 5857809},
      {"h\xC3\xA9llo", true, 6, 5, 6953383875648},
      {"\xFF", true, 1, 1, 177572},  // bytes are signed in the hash
      {"abcdefghijklmnopqrst", true, 20, 20, 4613050421904217111},
      {"abcdefghijklmnopqrstu", false, 21, 21, 4656711333162751852},
      {std::string(30, '\xE2'), false, 30, 30, 0},  // hash checked below by equality only
      {"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC",
       false, 21, 7, 0},
  };
  for (const Row& row : rows) {
    RefPtr<VString> s = make(row.text);
    SCOPED_TRACE("text of " + std::to_string(row.text.size()) + " bytes");
    EXPECT_EQ(s->isShort(), row.isShort);
    EXPECT_EQ(bytesAreInline(*s), row.isShort);
    EXPECT_EQ(s->byteLength(), row.bytes);
    EXPECT_EQ(s->length(), row.characters);
    EXPECT_EQ(s->view(), row.text);
    // A zero byte follows the text in both forms and is not part of byteLength.
    EXPECT_EQ(s->data()[s->byteLength()], '\0');
    // A 0 in the table means that no literal hash is given, except for the empty text, whose hash
    // really is 0.
    if (row.hash != 0 || row.text.empty()) {
      EXPECT_EQ(s->hash(), row.hash);
    }
    EXPECT_EQ(s->hash(), stringHash(row.text));
  }
}

TEST_F(VStringTest, CopyIsDeepAndEqual) {
  for (std::string_view text : {"short", "a text well beyond twenty bytes"}) {
    RefPtr<VString> s = make(text);
    RefPtr<VString> c(VString::copy(*s));
    EXPECT_NE(c.get(), s.get());
    // The bytes must be duplicated too. The second text is too long to be stored inline, so a copy
    // that shared its buffer would fail here.
    EXPECT_NE(c->data(), s->data());
    EXPECT_EQ(c->view(), text);
    EXPECT_EQ(c->hash(), s->hash());
    EXPECT_EQ(c->length(), s->length());
    EXPECT_TRUE(VString::equals(*c, *s));
  }
}

TEST_F(VStringTest, AllocateThenFinish) {
  struct Row {
    std::string bytes;
    // With nullopt, finish has to find the number of characters from the bytes; otherwise the
    // caller supplies it. The six bytes of the first row give 5 either way.
    std::optional<std::int64_t> characters;
    std::int64_t expected;
  };
  for (const Row& row : {Row{"h\xC3\xA9llo", std::nullopt, 5}, Row{"h\xC3\xA9llo", 5, 5},
                         Row{std::string(40, 'x') + "\xC3\xA9", std::nullopt, 41}}) {
    RefPtr<VString> s(VString::allocate(&modeler_.stringClass(), row.bytes.size()));
    // The hash reads 0 between allocate and finish. It matches the bytes only once finish has run,
    // so a string is not ready for use before that.
    EXPECT_EQ(s->hash(), 0);
    char* out = std::copy(row.bytes.begin(), row.bytes.end(), s->mutableData());
    // std::copy returns the position after the last byte written, which tells finish where the
    // text ends.
    VString::finish(*s, out, row.characters);
    EXPECT_EQ(s->view(), row.bytes);
    EXPECT_EQ(s->length(), row.expected);
    EXPECT_EQ(s->hash(), stringHash(row.bytes));
  }
}

TEST_F(VStringTest, CompareIsBytewiseThenShorterFirst) {
  struct Row {
    std::string a;
    std::string b;
    int expected;
  };
  // Bytes compare as unsigned, so 0xFF sorts after "a", although the hash takes bytes as signed.
  // Case matters: "Z" sorts before "a". The last row differs only in its 25th byte, which a
  // comparison of prefixes would miss.
  const Row rows[] = {
      {"", "", 0},         {"a", "b", -1},          {"b", "a", 1},
      {"ab", "a", 1},      {"a", "ab", -1},         {"abc", "abd", -1},
      {"\xFF", "a", 1},    {"Z", "a", -1},          {std::string(25, 'q'), std::string(25, 'q'), 0},
      {"", "a", -1},       {std::string(25, 'q'), std::string(24, 'q') + "r", -1},
  };
  for (const Row& row : rows) {
    RefPtr<VString> a = make(row.a);
    RefPtr<VString> b = make(row.b);
    EXPECT_EQ(VString::compare(*a, *b), row.expected) << "'" << row.a << "' vs '" << row.b << "'";
    EXPECT_EQ(VString::equals(*a, *b), row.expected == 0);
  }
}

TEST_F(VStringTest, ConcatenationKeepsCountsAndForm) {
  struct Row {
    std::string a;
    std::string b;
  };
  // The joined size picks the form: 10 + 10 bytes stays short, while 10 + 11 becomes long. The
  // rows with an empty side check that the result is a new object even when nothing is added.
  for (const Row& row : {Row{"abc", ""}, Row{"", "abc"}, Row{"h\xC3\xA9", "llo"},
                         Row{"abcdefghij", "klmnopqrst"}, Row{"abcdefghij", "klmnopqrstu"}}) {
    RefPtr<VString> a = make(row.a);
    RefPtr<VString> b = make(row.b);
    RefPtr<VString> joined(VString::concat(*a, *b));
    RefPtr<VString> joinedText(VString::concatText(*a, row.b));
    for (const VString* s : {joined.get(), joinedText.get()}) {
      EXPECT_NE(s, a.get());
      EXPECT_EQ(s->view(), row.a + row.b);
      // The characters of the parts add up: 2 for the first half of the accented row plus 3 for
      // "llo" makes 5, although the bytes number 6.
      EXPECT_EQ(s->length(), a->length() + b->length());
      EXPECT_EQ(s->isShort(), row.a.size() + row.b.size() <= VString::kMaxShortBytes);
      EXPECT_EQ(s->hash(), stringHash(row.a + row.b));
    }
  }
}

TEST_F(VStringTest, OperatorsOfTheStringClass) {
  RefPtr<VString> a = make("a");
  RefPtr<VString> x = make("x");
  const Value av = Value::fromReference(a.get());
  const Value xv = Value::fromReference(x.get());
  RefPtr<VString> otherA = make("a");
  const ClassOperations& ops = modeler_.stringClass().ops();

  struct EqRow {
    Value other;
    bool equal;
  };
  for (const EqRow& row : {EqRow{Value::fromReference(otherA.get()), true}, EqRow{av, true},
                           EqRow{xv, false}, EqRow{Value::fromInt(1), false},
                           EqRow{Value::nil(), false}}) {
    Value out;
    // The return value says that the operator handled the operand; the answer itself arrives in
    // out. Integers and nil are handled as well and are simply unequal to a string.
    ASSERT_TRUE(ops.eq(a.get(), &row.other, &out));
    EXPECT_EQ(out, Value::fromBool(row.equal)) << valueText(row.other);
    ASSERT_TRUE(ops.ne(a.get(), &row.other, &out));
    EXPECT_EQ(out, Value::fromBool(!row.equal)) << valueText(row.other);
  }

  struct AddRow {
    Value other;
    std::string sum;       // "x" + other
    std::string sumRight;  // other + "x"
  };
  for (const AddRow& row : {AddRow{Value::fromInt(1), "x1", "1x"}, AddRow{av, "xa", "ax"},
                            AddRow{Value::fromDouble(0.5), "x0.5", "0.5x"},
                            AddRow{Value::fromBool(true), "xtrue", "truex"},
                            AddRow{Value::nil(), "xnil", "nilx"}}) {
    Value out;
    ASSERT_TRUE(ops.add(x.get(), &row.other, &out));
    // out holds no count, so the counted pointer takes the new string before out is reused and
    // releases it at the end of the pass.
    RefPtr<VString> sum(static_cast<VString*>(out.asReference()));
    EXPECT_EQ(sum->view(), row.sum);
    ASSERT_TRUE(ops.addRight(x.get(), &row.other, &out));
    RefPtr<VString> sumRight(static_cast<VString*>(out.asReference()));
    EXPECT_EQ(sumRight->view(), row.sumRight);
  }

  EXPECT_LT(ops.compare(a.get(), x.get()), 0);
  EXPECT_EQ(ops.compare(a.get(), otherA.get()), 0);
  EXPECT_EQ(valueText(xv), "x");
  RefPtr<VString> text(valueToString(xv, modeler_));
  // Converting a string to text gives a separate string with the same bytes, not the operand
  // itself.
  EXPECT_NE(text.get(), x.get());
  EXPECT_EQ(text->view(), "x");
}

TEST_F(VStringTest, PrintWritesTheBytes) {
  std::ostringstream out;
  // The explicit length 5 keeps the embedded zero byte; measured as a C string, the text would end
  // after "a".
  RefPtr<VString> s = make(std::string("a\0b\xC3\xA9", 5));
  printVString(out, *s);
  EXPECT_EQ(out.str(), std::string("a\0b\xC3\xA9", 5));
}

TEST_F(VStringTest, InternedTokensAreTheSymbolTableStrings) {
  const std::string source = "let total = 1";
  // Offsets 4 and 9 bound "total" in the source, with the end exclusive. The token must be the
  // same object that intern returns, so names can be compared by pointer.
  VString* token = internToken(modeler_, source.data() + 4, source.data() + 9);
  EXPECT_EQ(token->view(), "total");
  EXPECT_EQ(token, modeler_.intern("total"));
}

TEST_F(VStringTest, Identifiers) {
  struct Row {
    std::string text;
    bool identifier;
  };
  // Only ASCII letters, digits and underscores pass in these rows, with no digit in front. An
  // empty text and an accented letter are refused.
  for (const Row& row : {Row{"x", true}, Row{"_", true}, Row{"_x9", true}, Row{"Abc_1", true},
                         Row{"", false}, Row{"9x", false}, Row{"a-b", false}, Row{"a b", false},
                         Row{"\xC3\xA9", false}}) {
    EXPECT_EQ(isIdentifier(row.text.data(), row.text.data() + row.text.size()), row.identifier)
        << row.text;
  }
}

TEST_F(VStringTest, StringBuilderAppendsAndPads) {
  RefPtr<StringBuilder> builder(StringBuilder::create(&modeler_.coreClass(CoreClass::StringBuilder)));
  builder->appendCodePoint(U'h');
  builder->appendCodePoint(0xE9);
  RefPtr<VString> tail = make("llo");
  builder->appendString(*tail);
  builder->padTo(8);  // 5 characters, 6 bytes: three spaces
  builder->padTo(2);  // already wider
  // The end pointer is exclusive, so this appends just the first "l" of the tail.
  builder->appendBytes(tail->data(), tail->data() + 1);
  builder->appendCodePoint(0x1F600);
  // This value lies above the Unicode range but is still written, as a six-byte sequence that
  // counts as one character.
  builder->appendCodePoint(0x7FFFFFFF);
  const std::string expected = "h\xC3\xA9llo   l\xF0\x9F\x98\x80\xFD\xBF\xBF\xBF\xBF\xBF";
  EXPECT_EQ(builder->view(), expected);

  RefPtr<VString> direct(builder->toString(&modeler_.stringClass()));
  RefPtr<VString> viaClass(valueToString(Value::fromReference(builder.get()), modeler_));
  for (const VString* s : {direct.get(), viaClass.get()}) {
    EXPECT_EQ(s->view(), expected);
    // The characters are 5 from the word, 3 spaces, 1 letter and 2 code points, 11 in all, held in
    // 20 bytes.
    EXPECT_EQ(s->length(), 11);
    EXPECT_EQ(s->vclass(), &modeler_.stringClass());
  }
}

}  // namespace
}  // namespace vorlan
