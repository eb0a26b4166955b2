// A solver for the document tests: close() closes the model and gives the
// solver a fresh solution, as a real close does, without preprocessing or
// engines; the other operations do nothing.
#pragma once

#include <memory>
#include <string>

#include "core/ConfigFile.h"  // complete for the base constructor
#include "core/Errors.h"
#include "model/BModel.h"
#include "model/BSolution.h"
#include "solver/BSolver.h"

namespace vorlan {

class DocumentTestSolver : public BSolver {
public:
  DocumentTestSolver() : BSolver(nullptr, nullptr) {}

  void close() override {
    model().close();
    setSolution(std::make_unique<BSolution>(model()));
  }
  void open() override {}
  void solve() override {}
  void stop() override {}
  void computeInconsistency() override {}
};

// "FileError: <message>" or "BuilderError: <message>" for what `f` throws,
// else a text saying what happened instead.
template <typename F>
std::string failureOf(F f) {
  try {
    f();
  } catch (const FileError& error) {
    return std::string("FileError: ") + error.what();
  } catch (const BuilderError& error) {
    return std::string("BuilderError: ") + error.what();
  } catch (const std::exception& error) {
    return std::string("other exception: ") + error.what();
  }
  return "no exception";
}

}  // namespace vorlan
