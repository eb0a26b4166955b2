#include "modeler/compiler/PositionTable.h"

#include "modeler/compiler/CompileDriver.h"
#include "modeler/runtime/CodeSegment.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace vorlan {
namespace position_table_test {

using Bytes = std::vector<std::uint8_t>;

std::string text(const SourceLocation& s) {
  std::ostringstream out;
  out << '(' << s.firstLine << ',' << s.lastLine << ',' << s.firstColumn << ',' << s.lastColumn << ')';
  return out.str();
}

class PositionTableTest : public ::testing::Test {
protected:
  // A segment with the words of `spans`, each entry encoded as the emitter does.
  RefPtr<CodeSegment> segmentOf(const std::vector<SourceLocation>& spans) {
    RefPtr<CodeSegment> segment(CodeSegment::create(modeler_));
    for (const SourceLocation& s : spans) append(*segment, s);
    return segment;
  }
  static void append(CodeSegment& segment, const SourceLocation& span) {
    segment.words.push_back(0);
    encodeSourcePosition(segment, span);
    segment.lastSpan = span;
  }

  VModeler modeler_;
};

TEST_F(PositionTableTest, EachFormEncodesItsBytesAndDecodesBack) {
  struct Row {
    SourceLocation previous, span;
    Bytes bytes;
  };
  const Row rows[] = {
      {{3, 3, 5, 9}, {3, 3, 5, 9}, {0xFF}},
      {{3, 3, 1, 4}, {3, 3, 5, 9}, {0x85, 0x04}},
      {{1, 3, 1, 4}, {3, 3, 100, 163}, {0xA4, 0x7F}},  // column bit 6 in the second byte
      {{12, 12, 1, 2}, {10, 10, 70, 75}, {0xD2, 70, 75}},
      {{5, 5, 1, 2}, {5, 5, 10, 90}, {0xC0, 10, 90}},  // too wide for two bytes
      {{1, 1, 1, 1}, {16, 16, 1, 2}, {0xCF, 1, 2}},
      {{16, 16, 1, 1}, {1, 1, 1, 2}, {0xDF, 1, 2}},
      {{4, 4, 1, 1}, {6, 9, 3, 2}, {0xE2, 3, 3, 2}},
      {{20, 20, 1, 1}, {6, 8, 3, 2}, {0xFE, 2, 3, 2}},
      {{10, 10, 1, 2}, {10, 10, 100, 200}, {0xD0, 0x00, 0x00, 0x64, 0x01, 0x48, 0x03}},
      {{10, 10, 1, 1}, {30, 31, 2, 3}, {0xD0, 20, 1, 2, 3}},
      {{21, 21, 1, 1}, {6, 7, 1, 1}, {0xF0, 15, 1, 1, 1}},  // -15 over lines would be 0xFF
      {{5, 5, 1, 1}, {5, 5, 9, 3}, {0xC0, 9, 3}},           // a negative width is no two-byte form
  };
  for (const Row& r : rows) {
    RefPtr<CodeSegment> segment(CodeSegment::create(modeler_));
    segment->lastSpan = r.previous;
    encodeSourcePosition(*segment, r.span);
    EXPECT_EQ(segment->sourcePositions, r.bytes) << text(r.span) << " after " << text(r.previous);
    SourceLocation decoded;
    const std::uint8_t* next = decodeSourcePosition(r.previous, segment->sourcePositions.data(), decoded);
    EXPECT_EQ(decoded, r.span) << text(decoded);
    EXPECT_EQ(next, segment->sourcePositions.data() + r.bytes.size()) << text(r.span);
  }
}

TEST_F(PositionTableTest, NumbersAreWrittenInSixBitGroups) {
  struct Row {
    std::uint32_t value;
    Bytes bytes;
  };
  const Row rows[] = {
      {0, {0x00}},
      {63, {0x3F}},
      {64, {0x40, 0x01}},
      {4095, {0x7F, 0x3F}},
      {4096, {0x40, 0x40, 0x01}},
      {0xFFFFFFFFu, {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x03}},
  };
  for (const Row& r : rows) {
    RefPtr<CodeSegment> segment(CodeSegment::create(modeler_));
    writePositionNumber(*segment, r.value);
    EXPECT_EQ(segment->sourcePositions, r.bytes) << r.value;
  }
}

TEST_F(PositionTableTest, WordsOfOneSpanRepeatTheSameSpanByte) {
  const SourceLocation span{7, 7, 3, 12};
  RefPtr<CodeSegment> segment = segmentOf({span, span, span, span});
  EXPECT_EQ(segment->sourcePositions, (Bytes{0xC6, 3, 12, 0xFF, 0xFF, 0xFF}));
  for (std::size_t word = 0; word < 4; ++word) EXPECT_EQ(sourcePositionOf(*segment, word), span);
}

TEST_F(PositionTableTest, DroppingTheLastEntryRestoresThePreviousSpan) {
  const std::vector<SourceLocation> spans = {
      {2, 2, 1, 5}, {2, 2, 6, 9}, {10, 10, 100, 200}, {10, 10, 100, 200}, {1, 40, 2, 300}};
  RefPtr<CodeSegment> segment = segmentOf(spans);
  std::vector<Bytes> tables;  // the table after each word
  for (std::size_t n = 1; n <= spans.size(); ++n)
    tables.push_back(segmentOf({spans.begin(), spans.begin() + n})->sourcePositions);
  for (std::size_t n = spans.size(); n-- > 1;) {
    segment->words.pop_back();
    dropLastSourcePosition(*segment);
    EXPECT_EQ(segment->lastSpan, spans[n - 1]) << n;
    EXPECT_EQ(segment->sourcePositions, tables[n - 1]) << n;
  }
  segment->words.pop_back();
  dropLastSourcePosition(*segment);
  EXPECT_TRUE(segment->sourcePositions.empty());
  EXPECT_EQ(segment->lastSpan, SourceLocation{});
  // The table goes on from the restored span as if the word never was.
  append(*segment, spans[0]);
  EXPECT_EQ(segment->sourcePositions, tables[0]);
}

// Spans near the previous one most of the time (the short forms), far away
// or out of the usual ranges sometimes (the long form, negative values).
SourceLocation randomSpan(std::mt19937& random, const SourceLocation& previous) {
  auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  const int kind = pick(0, 9);
  if (kind == 0) return previous;
  if (kind == 1) {
    std::uniform_int_distribution<std::int32_t> any(std::numeric_limits<std::int32_t>::min(),
                                                    std::numeric_limits<std::int32_t>::max());
    return {any(random), any(random), any(random), any(random)};
  }
  // Lines wrap around as in the table's arithmetic.
  auto shifted = [](std::int32_t line, int by) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(line) + static_cast<std::uint32_t>(by));
  };
  SourceLocation s;
  s.firstLine = shifted(previous.lastLine, kind < 6 ? pick(-16, 16) : pick(-5000, 5000));
  s.lastLine = shifted(s.firstLine, pick(0, 3) == 0 ? pick(0, 300) : 0);
  s.firstColumn = pick(0, 3) == 0 ? pick(1, 5000) : pick(1, 130);
  s.lastColumn = pick(0, 3) == 0 ? pick(1, 5000) : s.firstColumn + pick(0, 70);
  return s;
}

TEST_F(PositionTableTest, RandomSpanSequencesDecodeBack) {
  std::mt19937 random(20261217);
  for (int sequence = 0; sequence < 100000; ++sequence) {
    const int length = std::uniform_int_distribution<int>(1, 12)(random);
    RefPtr<CodeSegment> segment(CodeSegment::create(modeler_));
    std::vector<SourceLocation> spans;
    for (int i = 0; i < length; ++i) {
      spans.push_back(randomSpan(random, segment->lastSpan));
      append(*segment, spans.back());
    }
    const Bytes& table = segment->sourcePositions;
    std::string shown;
    for (const SourceLocation& s : spans) shown += text(s);
    const std::uint8_t* at = table.data();
    SourceLocation span;
    for (const SourceLocation& expected : spans) {
      ASSERT_GE(*at, 0x80) << "sequence " << sequence << ": " << shown;
      const std::uint8_t* next = decodeSourcePosition(span, at, span);
      for (const std::uint8_t* b = at + 1; b != next; ++b)
        ASSERT_LT(*b, 0x80) << "sequence " << sequence << ": " << shown;
      at = next;
      ASSERT_EQ(span, expected) << "sequence " << sequence << ": " << shown;
    }
    ASSERT_EQ(at, table.data() + table.size()) << "sequence " << sequence << ": " << shown;
    // Taking back words: the first from the kept span, the next by decoding.
    for (std::size_t n = spans.size(); n-- > 1 && n + 3 > spans.size();) {
      segment->words.pop_back();
      dropLastSourcePosition(*segment);
      ASSERT_EQ(segment->lastSpan, spans[n - 1]) << "sequence " << sequence << ": " << shown;
    }
  }
}

TEST_F(PositionTableTest, OpcodeOverrideIsFoundByTheWordIndex) {
  RefPtr<CodeSegment> segment(CodeSegment::create(modeler_));
  segment->words.assign(12, 0);
  segment->patches = {{4, 17}, {9, 3}, {4, 5}};
  const std::uint32_t* first = segment->words.data();
  struct Row {
    std::uint32_t index;
    int opcode;  // -1: none
  };
  const Row rows[] = {{4, 17}, {9, 3}, {0, -1}, {11, -1}};
  for (const Row& r : rows) {
    const PatchRecord* found = segment->findOpcodeOverride(first + r.index);
    if (r.opcode < 0) {
      EXPECT_EQ(found, nullptr) << r.index;
    } else {
      ASSERT_NE(found, nullptr) << r.index;
      EXPECT_EQ(found->position, r.index);
      EXPECT_EQ(found->replacedOpcode, r.opcode);
    }
  }
}

TEST_F(PositionTableTest, TeardownMovesTheLastSegmentIntoTheHole) {
  std::vector<CodeSegment*>& table = modeler_.codeSegments();
  const std::size_t base = table.size();
  RefPtr<CodeSegment> a(CodeSegment::create(modeler_));
  RefPtr<CodeSegment> b(CodeSegment::create(modeler_));
  RefPtr<CodeSegment> c(CodeSegment::create(modeler_));
  ASSERT_EQ(table.size(), base + 3);
  EXPECT_EQ(table[base], a.get());
  EXPECT_EQ(b->index, base + 1);
  a.reset();
  ASSERT_EQ(table.size(), base + 2);
  EXPECT_EQ(table[base], c.get());
  EXPECT_EQ(c->index, base);
  EXPECT_EQ(table[base + 1], b.get());
  b.reset();  // the last one leaves without moving another
  ASSERT_EQ(table.size(), base + 1);
  EXPECT_EQ(c->index, base);
  c.reset();
  EXPECT_EQ(table.size(), base);
}

TEST_F(PositionTableTest, TeardownReleasesNamesAndNestedSegments) {
  VString* file = modeler_.intern("model.vn");
  VString* local = modeler_.intern("a");
  VString* captured = modeler_.intern("u");
  const std::uint32_t fileCount = file->refCount();
  const std::uint32_t localCount = local->refCount();
  const std::uint32_t capturedCount = captured->refCount();
  RefPtr<CodeSegment> inner(CodeSegment::create(modeler_));
  {
    RefPtr<CodeSegment> outer(CodeSegment::create(modeler_));
    file->retain();
    outer->fileName = file;
    local->retain();
    outer->localVariables.push_back({local, 1, 0, 3});
    captured->retain();
    outer->upvalueNames.push_back({captured, 0});
    outer->addNested(inner.get());
    append(*outer, {1, 1, 1, 2});
    outer->patches = {{0, 5}};
    EXPECT_EQ(inner->refCount(), 2u);
  }
  EXPECT_EQ(inner->refCount(), 1u);
  EXPECT_EQ(file->refCount(), fileCount);
  EXPECT_EQ(local->refCount(), localCount);
  EXPECT_EQ(captured->refCount(), capturedCount);
  EXPECT_EQ(modeler_.codeSegments().back(), inner.get());
}

class EmittedPositionsTest : public compile_test::CompileFixture {};

TEST_F(EmittedPositionsTest, EveryWordCarriesTheSpanCurrentAtItsEmission) {
  const SourceLocation call{2, 2, 3, 9}, constant{2, 2, 5, 8}, negation{2, 2, 4, 8}, end{3, 3, 1, 2};
  beginFunction("f");
  at(2, 2, 5, 8);
  emitter().emit(Opcode::OP_PUSH_INT, 0);
  emitter().emitOperandWord(1);
  emitter().emitOperandWord(0);
  at(2, 2, 4, 8);
  emitter().emit(Opcode::OP_NEG);
  at(2, 2, 3, 9);
  emitter().emit(Opcode::OP_LOCAL_PUSH, 0);
  emitter().dropLastInstruction();
  EXPECT_EQ(emitter().segment().lastSpan, negation);
  emitter().emit(Opcode::OP_POP);
  at(3, 3, 1, 2);
  RefPtr<CodeSegment> segment = endSegment();
  const SourceLocation expected[] = {constant, constant, constant, negation, call, end, end};
  ASSERT_EQ(segment->words.size(), std::size(expected));
  for (std::size_t word = 0; word < std::size(expected); ++word)
    EXPECT_EQ(sourcePositionOf(*segment, word), expected[word]) << word;
  EXPECT_EQ(segment->sourcePositions,
            (Bytes{0xC1, 5, 8, 0xFF, 0xFF, 0x84, 0x04, 0x83, 0x06, 0xC1, 1, 2, 0xFF}));
}

}  // namespace
}  // namespace vorlan
