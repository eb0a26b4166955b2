/*
 * Checks how a LogFile joins and leaves a ConsoleLogger, using real files in the test temp
 * directory. The tests open a LogFile on a logger, print through the logger, and then compare
 * targetCount() and the text found on disk.
 */
#include "solver/messaging/LogFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "core/ConsoleLogger.h"

namespace vorlan {
namespace log_file_test {

// A leftover of the same name is deleted first, so text found later comes from this run.
std::string tempPath(const std::string& name) {
  const std::string path = ::testing::TempDir() + "LogFileTest_" + name;
  std::remove(path.c_str());
  return path;
}

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void printLine(ConsoleLogger& logger, const char* text) {
  logger.print(text);
  logger.endLine();
}

TEST(LogFileTest, OpeningAnotherFileLeavesTheFirstOneOutOfTheLogger) {
  const std::string first = tempPath("first.log");
  const std::string second = tempPath("second.log");
  ConsoleLogger logger(1, 1);
  LogFile file(logger);
  ASSERT_TRUE(file.open(first));
  printLine(logger, "one");
  ASSERT_TRUE(file.open(second));
  EXPECT_EQ(logger.targetCount(), 1u);
  printLine(logger, "two");
  file.close();
  EXPECT_EQ(logger.targetCount(), 0u);
  EXPECT_EQ(readFile(first), "one\n");
  EXPECT_EQ(readFile(second), "two\n");
  std::remove(first.c_str());
  std::remove(second.c_str());
}

TEST(LogFileTest, AFailedOpenLeavesNoFileAndNoTarget) {
  const std::string good = tempPath("good.log");
  ConsoleLogger logger(1, 1);
  LogFile file(logger);
  ASSERT_TRUE(file.open(good));
  // The parent directories are missing, so this open fails; the file opened just before must leave
  // the logger too, hence zero targets rather than one.
  EXPECT_FALSE(file.open(::testing::TempDir() + "LogFileTest_missing_dir/sub/run.log"));
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(logger.targetCount(), 0u);
  ASSERT_TRUE(file.open(good));  // usable again after the failure
  EXPECT_EQ(logger.targetCount(), 1u);
  std::remove(good.c_str());
}

TEST(LogFileTest, DestructionLeavesTheLoggerAndWritesTheTail) {
  const std::string path = tempPath("tail.log");
  ConsoleLogger logger(1, 1);
  {
    // The inner scope destroys the LogFile before the logger and before the text is read back.
    LogFile file(logger);
    ASSERT_TRUE(file.open(path));
    logger.print("unflushed tail");
  }
  EXPECT_EQ(logger.targetCount(), 0u);
  EXPECT_EQ(readFile(path), "unflushed tail");
  std::remove(path.c_str());
}

}  // namespace
}  // namespace vorlan
