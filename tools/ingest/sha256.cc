/*
 * Computes SHA-256 incrementally: update() cuts the input into 64-byte blocks, blocks() folds them
 * into the eight-word state, and hex() pads a copy of the object and prints that copy's state. Two
 * routines can do the folding, one in plain C++ and one with the x86-64 SHA instructions; the
 * constructor picks one for the object. Both take and leave the state as words a to h in order, so
 * the rest of the code does not depend on the choice.
 */
#include "tools/ingest/sha256.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace collector::ingest {

namespace {

constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be 1 to 31: at 0 the left shift would be by 32, which is undefined for a 32-bit value.
uint32_t rotate(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void portable_block(uint32_t* state, const unsigned char* data) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) {
    // Words are read big-endian whatever the processor's own byte order: bytes 61 62 63 80 give
    // 0x61626380.
    w[i] = uint32_t(data[4 * i]) << 24 | uint32_t(data[4 * i + 1]) << 16 |
           uint32_t(data[4 * i + 2]) << 8 | uint32_t(data[4 * i + 3]);
  }
  for (int i = 16; i < 64; ++i) {
    uint32_t s0 = rotate(w[i - 15], 7) ^ rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = rotate(w[i - 2], 17) ^ rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; ++i) {
    uint32_t t1 = h + (rotate(e, 6) ^ rotate(e, 11) ^ rotate(e, 25)) + ((e & f) ^ (~e & g)) +
                  kRound[i] + w[i];
    uint32_t t2 = (rotate(a, 2) ^ rotate(a, 13) ^ rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

#if defined(__x86_64__)
bool has_sha_instructions() {
  unsigned int eax, ebx, ecx, edx;
  // A processor without the requested cpuid leaf makes the call return 0, which counts as no
  // support. SSSE3 and SSE4.1 are required too, because the shuffles, alignr and blends around the
  // SHA instructions need them.
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  bool ssse3 = ecx & (1u << 9), sse41 = ecx & (1u << 19);
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  return ssse3 && sse41 && (ebx & (1u << 29));
}

// The same rounds with SHA-NI: the state is held as ABEF and CDGH, each instruction does two
// rounds, and the message schedule runs four words at a time in the window msg of 16 words.
__attribute__((target("sha,sse4.1"))) void sha_ni_blocks(uint32_t* state, const unsigned char* data,
                                                         size_t count) {
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i cdab = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
  __m128i efgh =
      _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
  // The names list lanes from highest to lowest, the layout sha256rnds2 expects; the state in
  // memory has a in the lowest lane, hence the shuffles on the way in and out.
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
  for (; count > 0; --count, data += 64) {
    __m128i abef_before = abef, cdgh_before = cdgh;
    __m128i msg[4];
    for (int i = 0; i < 4; ++i) {
      msg[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)),
                                byte_swap);
    }
    for (int i = 0; i < 16; ++i) {
      __m128i words = _mm_add_epi32(
          msg[i % 4], _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRound + 4 * i)));
      // Two rounds turn the old ABEF into the new CDGH, so the variables swap roles here and swap
      // back on the next line, which uses the upper two words. After each pass of four rounds the
      // names are right again.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, words);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(words, 0x0E));
      // The pass with i = 11 makes words 60 to 63, the last ones needed; later passes only consume
      // the window.
      if (i < 12) {
        // Words 4i+16 to 4i+19, from words 4i to 4i+15: they replace words 4i to 4i+3.
        __m128i next = _mm_sha256msg1_epu32(msg[i % 4], msg[(i + 1) % 4]);
        // The alignr picks words 4i+9 to 4i+12, the w[i - 7] term of the portable schedule.
        next = _mm_add_epi32(next, _mm_alignr_epi8(msg[(i + 3) % 4], msg[(i + 2) % 4], 4));
        msg[i % 4] = _mm_sha256msg2_epu32(next, msg[(i + 3) % 4]);
      }
    }
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }
  __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}
#else
bool has_sha_instructions() { return false; }
// Never reached: has_sha_instructions() is false here, so accelerated_ stays false.
void sha_ni_blocks(uint32_t*, const unsigned char*, size_t) {}
#endif

// Asked once: cpuid is slow where the processor is virtual, and a load makes hashes per file.
bool processor_has_sha_instructions() {
  static const bool has = has_sha_instructions();
  return has;
}

}  // namespace

Sha256::Sha256(Engine engine)
    : accelerated_(engine == Engine::kBest && processor_has_sha_instructions()),
      state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void Sha256::blocks(const unsigned char* data, size_t count) {
  if (count == 0) return;
  if (accelerated_) {
    sha_ni_blocks(state_, data, count);
    return;
  }
  for (; count > 0; --count, data += 64) portable_block(state_, data);
}

void Sha256::update(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t size = bytes.size();
  length_ += size;
  if (buffered_ > 0) {
    // With 10 bytes buffered and 150 arriving, 54 complete the first block, 64 are hashed straight
    // from the input and 32 are kept.
    size_t take = std::min(size, sizeof buffer_ - buffered_);
    memcpy(buffer_ + buffered_, data, take);
    buffered_ += take;
    data += take;
    size -= take;
    // Still short of a block means the input is used up. Going on would reset buffered_ and lose
    // the bytes.
    if (buffered_ < sizeof buffer_) return;
    blocks(buffer_, 1);
    buffered_ = 0;
  }
  blocks(data, size / 64);
  data += size / 64 * 64;
  size %= 64;
  memcpy(buffer_, data, size);
  buffered_ = size;
}

std::string Sha256::hex() const {
  Sha256 last = *this;
  uint64_t bits = length_ * 8;
  unsigned char tail[72] = {0x80};
  // Padding is 0x80, zeros, then the bit length in 8 bytes, ending on a block boundary. With 3
  // bytes buffered pad is 53 (3 + 53 + 8 = 64); with 56 the length no longer fits, so pad is 64,
  // two blocks are filled and all 72 bytes of tail are used.
  size_t pad = (buffered_ < 56 ? 56 : 120) - buffered_;
  for (int i = 0; i < 8; ++i) tail[pad + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
  last.update(std::string_view(reinterpret_cast<const char*>(tail), pad + 8));
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint32_t word : last.state_) {
    for (int shift = 28; shift >= 0; shift -= 4) text += kDigits[(word >> shift) & 0xf];
  }
  return text;
}

}  // namespace collector::ingest
