// SHA-256 of a stream of bytes, fed in pieces: the content hash that tells a file loaded before
// from another, and a longer copy of it from a changed one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace collector::ingest {

class Sha256 {
 public:
  Sha256();
  void update(std::string_view bytes);
  // Lowercase hex of the hash of everything fed so far; the object can go on being fed.
  std::string hex() const;

 private:
  void block(const unsigned char* data);
  uint32_t state_[8];
  unsigned char buffer_[64];
  size_t buffered_ = 0;
  uint64_t length_ = 0;
};

}  // namespace collector::ingest
