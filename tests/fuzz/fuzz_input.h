// Shared pieces of the fuzz targets: a reader that turns the fuzzer's bytes into values (reading
// zeros once the input is used up, so every input is valid), and the failure check.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

namespace fuzz {

// Reports a broken property and aborts, which the fuzzer records as a crash with its input.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

inline void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return pos_ >= size_; }
  size_t remaining() const { return empty() ? 0 : size_ - pos_; }

  uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t u16() {
    const uint16_t hi = u8();
    return static_cast<uint16_t>(hi << 8 | u8());
  }
  uint32_t u32() {
    const uint32_t hi = u16();
    return hi << 16 | u16();
  }
  bool flag() { return u8() & 1; }

  // Up to n bytes (fewer when the input runs out).
  std::span<const uint8_t> bytes(size_t n) {
    const size_t k = n < remaining() ? n : remaining();
    std::span<const uint8_t> out(data_ + pos_, k);
    pos_ += k;
    return out;
  }
  // Everything not read yet.
  std::span<const uint8_t> rest() { return bytes(remaining()); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Fills dst by repeating src (zeros when src is empty): a short input still covers a whole
// memory, vectors included.
inline void tile(std::span<uint8_t> dst, std::span<const uint8_t> src) {
  if (dst.empty()) return;
  if (src.empty()) {
    std::memset(dst.data(), 0, dst.size());
    return;
  }
  // Whole copies at a time: a per-byte loop would be slow under the fuzzer's comparison tracing.
  for (size_t at = 0; at < dst.size(); at += src.size()) {
    std::memcpy(dst.data() + at, src.data(), std::min(src.size(), dst.size() - at));
  }
}

}  // namespace fuzz
