#pragma once
// Reed-Solomon coding of one stripe with ISA-L: k data shards and n parity shards, rows of a
// Cauchy generator matrix over GF(2^8), so that any k of the k + n shards give back the others.
//
// The matrix is that of the largest stripe n allows (255 - n data shards), of which a stripe of k
// takes the first k columns: a volume's coefficients depend on its place alone, never on how many
// volumes follow it.

#include <cstdint>
#include <optional>
#include <vector>

namespace kelvane {

class StripeCode {
 public:
  // 1 <= k, 1 <= n, k + n <= 255.
  StripeCode(int k, int n);

  int DataShards() const { return k_; }
  int ParityShards() const { return n_; }

  // parity[j][0, length) = shard k + j of data[0..k)[0, length).
  void Encode(std::int64_t length, const std::uint8_t* const* data,
              std::uint8_t* const* parity) const;
  // Adds data shard `column`'s part to parity[j][0, length): once every column has been added to
  // zeroed parity, it is that of Encode. The order of the columns does not matter.
  void Update(std::int64_t length, int column, const std::uint8_t* data,
              std::uint8_t* const* parity) const;

  // A way back from k surviving shards (indices 0 .. k + n - 1, data first) to the `wanted` data
  // shards; nothing when fewer than k survive.
  class Decoder {
   public:
    // out[w][0, length) = data shard wanted[w], from survivors[0..k)[0, length) in the order of
    // the `survivors` the decoder was made for.
    void Decode(std::int64_t length, const std::uint8_t* const* survivors,
                std::uint8_t* const* out) const;
    const std::vector<int>& Survivors() const { return survivors_; }

   private:
    friend class StripeCode;
    int k_ = 0;
    int wanted_ = 0;
    std::vector<int> survivors_;
    std::vector<std::uint8_t> tables_;
  };
  // `available`: for each of the k + n shards whether it is good. Survivors are taken data first.
  std::optional<Decoder> DecoderFor(const std::vector<bool>& available,
                                    const std::vector<int>& wanted) const;

 private:
  int k_;
  int n_;
  std::vector<std::uint8_t> matrix_;        // (k + n) x k, the first k rows the identity
  std::vector<std::uint8_t> parityTables_;  // ec_init_tables of the parity rows
};

}  // namespace kelvane
