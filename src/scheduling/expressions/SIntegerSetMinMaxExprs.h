// Minimum and maximum over a vector of integer members: the optional-member
// forms (absent members do not count; incremental with supports) and the
// present-member forms (every member present; one watched support).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/expressions/SIntegerExpr.h"

namespace vorlan {

class SIntegerSetMinExpr : public SIntegerRangeExpr {
 public:
  SIntegerSetMinExpr(SModel& model, const std::vector<SIntegerVar*>& members);
  int exprKind() const override { return 15; }
  bool isDynamic() const override { return true; }
  std::string print(bool verbose) const override;
  void finishConstruction() override;
  void addPrecedenceArcs() override;
  void releaseListeners() override;

  std::vector<SIntegerVar*> members;
};

class SIntegerSetMaxExpr : public SIntegerRangeExpr {
 public:
  SIntegerSetMaxExpr(SModel& model, const std::vector<SIntegerVar*>& members);
  int exprKind() const override { return 16; }
  bool isDynamic() const override { return true; }
  std::string print(bool verbose) const override;
  void finishConstruction() override;
  void addPrecedenceArcs() override;
  void releaseListeners() override;

  std::vector<SIntegerVar*> members;
};

class SIntegerSetMinOptExpr final : public SIntegerSetMinExpr {
 public:
  SIntegerSetMinOptExpr(SModel& model, const std::vector<SIntegerVar*>& members);
  void save() override;
  void restore() override;
  void attach() override;
  void initialPropagation() override;
};

class SIntegerSetMaxOptExpr final : public SIntegerSetMaxExpr {
 public:
  SIntegerSetMaxOptExpr(SModel& model, const std::vector<SIntegerVar*>& members);
  void save() override;
  void restore() override;
  void attach() override;
  void initialPropagation() override;
};

class SIntegerSetMinPresExpr final : public SIntegerSetMinExpr {
 public:
  SIntegerSetMinPresExpr(SModel& model, const std::vector<SIntegerVar*>& members);
  void restore() override;
  void attach() override;
  void initialPropagation() override;
};

class SIntegerSetMaxPresExpr final : public SIntegerSetMaxExpr {
 public:
  SIntegerSetMaxPresExpr(SModel& model, const std::vector<SIntegerVar*>& members);
  void restore() override;
  void attach() override;
  void initialPropagation() override;
};

}  // namespace vorlan
