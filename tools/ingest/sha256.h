// SHA-256 of a stream of bytes, fed in pieces: the content hash that tells a file loaded before
// from another, and a longer copy of it from a changed one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace collector::ingest {

class Sha256 {
 public:
  // kBest uses the processor's SHA instructions where it has them (x86-64 with SHA-NI): hashing
  // is then some ten times faster, and a large share of loading small files no longer.
  // kPortable is the plain C++ every processor runs; both give the same digests.
  enum class Engine { kBest, kPortable };

  explicit Sha256(Engine engine = Engine::kBest);
  void update(std::string_view bytes);
  // Lowercase hex of the hash of everything fed so far; the object can go on being fed.
  std::string hex() const;

 private:
  // Hashes count whole blocks of 64 bytes.
  void blocks(const unsigned char* data, size_t count);
  bool accelerated_;
  uint32_t state_[8];
  unsigned char buffer_[64];
  size_t buffered_ = 0;
  uint64_t length_ = 0;
};

}  // namespace collector::ingest
