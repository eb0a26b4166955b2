#include "modeler/modules/CsvModule.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "modeler/modules/CsvTestSupport.h"
#include "modeler/modules/ModuleTestSupport.h"

namespace vorlan {
namespace csv_module_test {

using csv_test::CsvFixture;

class CsvModuleTest : public CsvFixture {
 protected:
  // A file of the temporary directory holding `bytes`; its path is set as
  // the String global `name`.
  std::string file(std::string_view name, std::string_view bytes) {
    const std::string path = dir.path(std::string(name) + ".csv");
    module_test::writeFile(path, bytes);
    setText(name, path);
    return path;
  }

  module_test::TemporaryDirectory dir{"csv"};
};

TEST_F(CsvModuleTest, GlobalsAreTheTwoClassesThenTheFourFunctions) {
  CsvModule& csv = getCsvModule(modeler);
  const char* names[] = {"CsvContent", "CsvReader", "parse", "deserialize", "read", "readString"};
  ASSERT_EQ(csv.globalCount(), 6u);
  for (std::uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(csv.globalName(i)->view(), names[i]) << i;
    EXPECT_EQ(csv.globalFlags(i), kGlobalReadOnly) << i;
  }
  EXPECT_EQ(csv.contentClass().name(), "csv.CsvContent");
  EXPECT_EQ(csv.readerClass().name(), "csv.CsvReader");
  EXPECT_TRUE(csv.contentClass().isFinal());
  EXPECT_TRUE(csv.readerClass().isFinal());
  EXPECT_EQ(csv.contentClass().superClass(), nullptr);
  EXPECT_EQ(eval("typeof csv.deserialize(\"a\")"), "object type");
}

TEST_F(CsvModuleTest, ParseOfAFileGivesTheTableByRowsAndByColumns) {
  file("f", "a,b\n1,2\n");
  const std::string c = "csv.parse(f)";
  EXPECT_EQ(eval(c + ".colNames"), "{0: 'a', 1: 'b'}");
  EXPECT_EQ(eval(c + ".nbCols"), "2");
  EXPECT_EQ(eval(c + ".nbRows"), "1");
  EXPECT_EQ(eval(c + ".rows"), "{0: {0: 1, 1: 2}}");
  EXPECT_EQ(eval(c + ".cols"), "{0: {0: 1}, 1: {0: 2}}");
  EXPECT_EQ(eval(c + ".colsByName"), "{'a': {0: 1}, 'b': {0: 2}}");
  EXPECT_EQ(eval(c + ".rowsByColName"), "{0: {'a': 1, 'b': 2}}");
}

}  // namespace csv_module_test
}  // namespace vorlan
