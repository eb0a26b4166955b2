// A concrete solver for the tests of the solver base, and a log writer that
// records what reaches the host.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/ConfigFile.h"
#include "solver/BSolver.h"

namespace vorlan {

// The base with the five operations doing nothing: the tests drive the
// base's own services directly.
class TestSolver : public BSolver {
public:
  explicit TestSolver(std::unique_ptr<ConfigFile> configuration = nullptr, const BModel* model = nullptr)
      : BSolver(std::move(configuration), model) {}

  void close() override {}
  void open() override {}
  void solve() override {}
  void stop() override {}
  void computeInconsistency() override {}

  using BSolver::setStatistics;
};

// Records every block delivered to the host, checking its terminating NUL.
struct RecordingWriter {
  std::vector<std::string> blocks;

  static void write(BSolver*, const char* text, std::int32_t length, void* userData) {
    EXPECT_EQ(text[length], '\0');
    static_cast<RecordingWriter*>(userData)->blocks.emplace_back(text, static_cast<std::size_t>(length));
  }

  std::string joined() const {
    std::string all;
    for (const std::string& b : blocks) all += b;
    return all;
  }
};

inline std::unique_ptr<ConfigFile> configFromText(const std::string& text) {
  auto config = std::make_unique<ConfigFile>();
  config->loadString(text);
  return config;
}

}  // namespace vorlan
