// A square matrix of 64-bit integer constants, optionally seen through an
// index remapping, as found by the recognisers of transition-time and
// distance matrices. The cached hash lets equal matrices found in different
// places be shared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorlan {

class ConstantMatrix {
public:
  // n rows of n zeros, no remapping, hash not computed.
  explicit ConstantMatrix(std::size_t n = 0);

  // Entry (i, j) of the logical matrix: rows[i][j] without remapping,
  // rows[remap[i]][remap[j]] with it.
  std::int64_t at(std::size_t i, std::size_t j) const {
    return remap.empty() ? rows[i][j] : rows[remap[i]][remap[j]];
  }

  // Computes `hash` and sets `hashed`.
  void computeHash();
  // Same hash, remapping and entries. Both hashes must be computed.
  bool equals(const ConstantMatrix& other) const;
  // Negates every entry (maximisation turned into minimisation); the hash
  // becomes stale.
  void negate();
  // Short printable form for model dumps (at most 31 rows and 31 values
  // per row, the rest elided).
  std::string toText() const;

  // Square: every row has rows.size() entries.
  std::vector<std::vector<std::int64_t>> rows;
  // Empty, or the logical dimension's indices into `rows`.
  std::vector<std::uint32_t> remap;
  std::uint64_t hash = 0;  // valid only when `hashed`
  bool hashed = false;
};

}  // namespace vorlan
