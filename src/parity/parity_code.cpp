/*
 * Builds an erasure code over GF(2^8) for stripes of k data and n parity shards with ISA-L. It
 * encodes all parity at once, folds one data shard into parity, and rebuilds data shards from any
 * k survivors. The (k+n) x k matrix puts the identity over the data rows, with parity rows taken
 * from a Cauchy matrix. Decoding inverts the survivors' rows and turns the wanted rows into
 * tables. Long shards reach ISA-L in slices of 2^30 bytes, since it takes lengths as int.
 */
#include "parity/parity_code.h"

#include <isa-l/erasure_code.h>

#include <algorithm>
#include <cstddef>

namespace kelvane {
namespace {

// ISA-L takes lengths as int: long shards go through in slices.
constexpr std::int64_t kSlice = std::int64_t{1} << 30;
// Data and parity shards of the largest stripe together.
constexpr int kLargestStripe = 255;

// Row-major index of (row, column) in a matrix k columns wide.
std::size_t At(int row, int column, int k) {
  return static_cast<std::size_t>(row) * static_cast<std::size_t>(k) +
         static_cast<std::size_t>(column);
}

// ISA-L wants pointers to non-const bytes even for what it only reads.
std::vector<unsigned char*> Sliced(const std::uint8_t* const* shards, int count,
                                   std::int64_t offset) {
  std::vector<unsigned char*> sliced(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    sliced[static_cast<std::size_t>(i)] = const_cast<unsigned char*>(shards[i]) + offset;
  }
  return sliced;
}

void Apply(std::int64_t length, int k, int rows, const std::vector<std::uint8_t>& tables,
           const std::uint8_t* const* in, std::uint8_t* const* out) {
  // Each slice moves every input and output pointer by the same offset: 2.5 GiB go through as 1
  // GiB, 1 GiB and 0.5 GiB.
  for (std::int64_t offset = 0; offset < length; offset += kSlice) {
    const int slice = static_cast<int>(std::min(kSlice, length - offset));
    std::vector<unsigned char*> sources = Sliced(in, k, offset);
    std::vector<unsigned char*> targets = Sliced(out, rows, offset);
    ec_encode_data(slice, k, rows, const_cast<unsigned char*>(tables.data()), sources.data(),
                   targets.data());
  }
}

}  // namespace

StripeCode::StripeCode(int k, int n)
    : k_(k),
      n_(n),
      matrix_(static_cast<std::size_t>((k + n) * k)),
      parityTables_(static_cast<std::size_t>(32 * k * n)) {
  // The Cauchy matrix is sized by n alone, so a parity row's coefficient for data column c depends
  // on n, r and c but not on k. The copy below needs k no larger than 255 - n.
  const int widest = kLargestStripe - n;
  std::vector<std::uint8_t> full(static_cast<std::size_t>((widest + n) * widest));
  gf_gen_cauchy1_matrix(full.data(), widest + n, widest);
  // The identity for the data rows, the parity rows' first k columns.
  for (int r = 0; r < k; ++r) matrix_[At(r, r, k)] = 1;
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < k; ++c) matrix_[At(k + r, c, k)] = full[At(widest + r, c, widest)];
  }
  // Tables are built from the n parity rows only, 32 bytes per coefficient, giving the 32 * k * n
  // bytes allocated above.
  ec_init_tables(k, n, matrix_.data() + At(k, 0, k), parityTables_.data());
}

void StripeCode::Encode(std::int64_t length, const std::uint8_t* const* data,
                        std::uint8_t* const* parity) const {
  Apply(length, k_, n_, parityTables_, data, parity);
}

void StripeCode::Update(std::int64_t length, int column, const std::uint8_t* data,
                        std::uint8_t* const* parity) const {
  for (std::int64_t offset = 0; offset < length; offset += kSlice) {
    const int slice = static_cast<int>(std::min(kSlice, length - offset));
    std::vector<unsigned char*> targets = Sliced(parity, n_, offset);
    // Adds data shard `column`'s share to all n parity shards, one slice at a time.
    ec_encode_data_update(slice, k_, n_, column, const_cast<unsigned char*>(parityTables_.data()),
                          const_cast<unsigned char*>(data) + offset, targets.data());
  }
}

std::optional<StripeCode::Decoder> StripeCode::DecoderFor(const std::vector<bool>& available,
                                                          const std::vector<int>& wanted) const {
  Decoder decoder;
  decoder.k_ = k_;
  decoder.wanted_ = static_cast<int>(wanted.size());
  // The first k available shards in index order become the survivors, data shards before parity;
  // fewer than k give no decoder. `available` needs k + n entries.
  for (int shard = 0; shard < k_ + n_ && static_cast<int>(decoder.survivors_.size()) < k_;
       ++shard) {
    if (available[static_cast<std::size_t>(shard)]) decoder.survivors_.push_back(shard);
  }
  if (static_cast<int>(decoder.survivors_.size()) < k_) return std::nullopt;

  // The rows of the survivors form a k x k matrix; its inverse maps them back to the data.
  std::vector<std::uint8_t> survivorRows(static_cast<std::size_t>(k_ * k_));
  for (int r = 0; r < k_; ++r) {
    for (int c = 0; c < k_; ++c) {
      survivorRows[At(r, c, k_)] =
          matrix_[At(decoder.survivors_[static_cast<std::size_t>(r)], c, k_)];
    }
  }
  std::vector<std::uint8_t> inverse(survivorRows.size());
  // A survivor matrix that cannot be inverted gives no decoder.
  if (gf_invert_matrix(survivorRows.data(), inverse.data(), k_) != 0) return std::nullopt;
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(k_) * wanted.size());
  // Row w of the tables rebuilds data shard wanted[w] from the survivors, so each wanted index
  // must be below k.
  for (std::size_t w = 0; w < wanted.size(); ++w) {
    for (int c = 0; c < k_; ++c) {
      rows[At(static_cast<int>(w), c, k_)] = inverse[At(wanted[w], c, k_)];
    }
  }
  decoder.tables_.resize(static_cast<std::size_t>(32 * k_) * wanted.size());
  ec_init_tables(k_, static_cast<int>(wanted.size()), rows.data(), decoder.tables_.data());
  return decoder;
}

void StripeCode::Decoder::Decode(std::int64_t length, const std::uint8_t* const* survivors,
                                 std::uint8_t* const* out) const {
  // `survivors` must hold the shards in the order survivors_ picked them.
  Apply(length, k_, wanted_, tables_, survivors, out);
}

}  // namespace kelvane
