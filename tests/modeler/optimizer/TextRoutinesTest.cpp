// The texts of the solver and of its model written into a caller's buffer,
// as the C interface and the modeler's text forms read them: no escape
// sequence colours them and the caller-buffer rule decides what reaches the
// buffer. The solver's text ends its last line; the model's summary is one
// line without a break.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "modeler/optimizer/OptimizerTestSupport.h"
#include "solver/checked/CheckedModelEditing.h"
#include "solver/checked/CheckedOperations.h"

namespace vorlan::optimizer_test {
namespace text_routines_test {

using TextRoutine = std::int32_t (*)(const BSolver*, char*, std::int32_t);

class TextRoutinesTest : public OptimizerFixture {
protected:
  void build() {
    VModule& m = load("m", "function build() { x <- bool(); y <- bool(); constraint x + y <= 1; maximize x; }");
    ASSERT_EQ(evaluate(m, "build()"), "nil");
  }
};

TEST_F(TextRoutinesTest, TextsFollowTheBufferRuleAndTheSolversTextEndsItsLine) {
  build();
  const struct {
    const char* name;
    TextRoutine routine;
    bool endsLine;  // else the text is one line without a break
  } routines[] = {{"solver", &apiCheckedOptimizerToString, true}, {"model", &apiCheckedModelToString, false}};
  for (const auto& r : routines) {
    const std::int32_t length = r.routine(&solver(), nullptr, 0);
    ASSERT_GT(length, 1) << r.name;
    const auto size = static_cast<std::size_t>(length);

    // A buffer of exactly the text's length: every character, no zero.
    std::string exact(size + 1, '#');
    EXPECT_EQ(r.routine(&solver(), exact.data(), length), length) << r.name;
    EXPECT_EQ(exact[size], '#') << r.name;
    if (r.endsLine) {
      EXPECT_EQ(exact[size - 1], '\n') << r.name;
    } else {
      EXPECT_EQ(exact.substr(0, size).find('\n'), std::string::npos) << r.name;
    }
    EXPECT_EQ(exact.substr(0, size).find('\0'), std::string::npos) << r.name;
    EXPECT_EQ(exact.find('\x1b'), std::string::npos) << r.name;

    // A larger buffer: the same text, then zeros up to the given size.
    std::string larger(size + 8, '#');
    EXPECT_EQ(r.routine(&solver(), larger.data(), length + 5), length) << r.name;
    EXPECT_EQ(larger.substr(0, size), exact.substr(0, size)) << r.name;
    EXPECT_EQ(larger.substr(size), std::string(5, '\0') + "###") << r.name;

    // A shorter one: cut, nothing written past the size.
    std::string shorter(size, '#');
    EXPECT_EQ(r.routine(&solver(), shorter.data(), length - 1), length) << r.name;
    EXPECT_EQ(shorter.substr(0, size - 1), exact.substr(0, size - 1)) << r.name;
    EXPECT_EQ(shorter[size - 1], '#') << r.name;
  }
}

}  // namespace text_routines_test
}  // namespace vorlan::optimizer_test
