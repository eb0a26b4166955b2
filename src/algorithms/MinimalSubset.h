#pragma once
// Inclusion-minimal subsets of numbered elements under a monotone property.
//
// A property is monotone when, once it holds on a set, it holds on every
// superset. An extractor starts from the full set (on which the property must
// hold for anything to be found) and returns a subset on which it still holds
// and from which no element can be removed without losing it.

#include <cstdint>
#include <vector>

namespace vorlan {

class MinimalSubsetExtractor {
 public:
  // The caller's monotone property over elements 0 .. elementCount - 1.
  class Property {
   public:
    explicit Property(int64_t elementCount) : elementCount(elementCount) {}
    virtual ~Property() = default;

    // Elements of a negative group are forced into every result; the others
    // are searched group by group, smaller groups first.
    virtual int64_t group(int64_t element) const;

    // Whether the property holds on `subset` (distinct elements, any order).
    virtual bool holds(const std::vector<int64_t>& subset) = 0;

    int64_t elementCount;
  };

  // `property` is not owned and must outlive the extractor.
  explicit MinimalSubsetExtractor(Property* property) : property(property) {}
  virtual ~MinimalSubsetExtractor() = default;
  MinimalSubsetExtractor(const MinimalSubsetExtractor&) = delete;
  MinimalSubsetExtractor& operator=(const MinimalSubsetExtractor&) = delete;

  virtual std::vector<int64_t> extract() = 0;

  Property* property;
};

// Deletion search that finds the necessary elements one at a time, each by
// galloping and then binary search over the suffixes of a randomly ordered
// candidate list. With verbosity above 0 every property test is written as one
// untagged line to the handler of the calling thread's builder trace channel
// (dropped when no trace context is installed).
class MinimalSubsetExtractorADEL : public MinimalSubsetExtractor {
 public:
  MinimalSubsetExtractorADEL(Property* property, int64_t verbosity, uint32_t randomState)
      : MinimalSubsetExtractor(property), verbosity_(verbosity), randomState_(randomState) {}

  // The sorted minimal subset; when the property fails on the whole set, the
  // forced elements alone (in the order they were collected).
  std::vector<int64_t> extract() override;

  // Tests the property on `subset`, counting and printing the test. The
  // first coreSize() entries of `subset` are taken to be the core's.
  bool test(const std::vector<int64_t>& subset);

  // Whether the property holds on the core plus candidates[k ..]. Past the
  // end only the core is tested, and only when it has more than threshold
  // non-forced elements (smaller cores were tested as they grew).
  bool testSuffix(int64_t k);

  int64_t testCount() const { return testCount_; }
  std::size_t coreSize() const { return core_.size(); }

 private:
  void shuffle();
  // Largest position g >= d + 1 at which testSuffix(g) holds; count when the
  // core alone holds.
  int64_t nextNecessary(int64_t d, int64_t& step);

  int64_t testCount_ = 0;
  int64_t verbosity_;
  uint32_t randomState_;
  std::vector<int64_t> candidates_;  // undecided elements, in search order
  std::vector<int64_t> core_;        // forced elements first, then the necessary ones found
  int64_t threshold_ = 0;            // floor(log2(candidate count)), 0 without candidates
  int64_t forcedCount_ = 0;
};

}  // namespace vorlan
