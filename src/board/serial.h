// Writing a machine to bytes and reading it back. Every chip has one `Serialize(S& s)` that
// names each of its fields once, in order; the same function sizes (Sizer), saves (Writer) and
// loads (Reader), so a field cannot be saved and then forgotten at load. Values are stored
// little-endian at their own width, bools as one byte 0 or 1, floats as their bit patterns.
//
// A Reader never reads past its bytes: once anything is wrong it only gives zeros and remembers
// the first section that went wrong. `s.Check(condition)` states a field's range; it refuses the
// bytes when loading and does nothing otherwise.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

namespace serial {

template <class T>
concept Scalar = std::is_arithmetic_v<T> || std::is_enum_v<T>;

template <class T, class S>
concept Serializable = requires(T& t, S& s) {
  t.Serialize(s);
};

template <class T>
struct isArray : std::false_type {};
template <class T, size_t N>
struct isArray<std::array<T, N>> : std::true_type {};

// A section: a four-character tag, a 32-bit length, then the chip's fields.
inline constexpr size_t kSectionHead = 8;

// Counts the bytes a Writer would write.
class Sizer {
 public:
  static constexpr bool kLoading = false;
  size_t Size = 0;

  template <class T>
  void operator()(T& v) {
    if constexpr (isArray<T>::value) {
      for (auto& e : v) (*this)(e);
    } else if constexpr (std::is_same_v<T, bool>) {
      Size += 1;
    } else if constexpr (Scalar<T>) {
      Size += sizeof(T);
    } else {
      v.Serialize(*this);
    }
  }
  template <class T>
  void Vector(std::vector<T>& v, size_t /*max*/) {
    Size += 4;
    for (auto& e : v) (*this)(e);
  }
  void Check(bool) {}
  template <class F>
  void Section(const char* /*tag*/, F&& body) {
    Size += kSectionHead;
    body();
  }
};

// Writes into bytes sized beforehand by a Sizer over the same machine. Each field is one store
// at its own width: a state is written every tick while rewind or run-ahead is on.
class Writer {
 public:
  static constexpr bool kLoading = false;
  explicit Writer(std::span<uint8_t> out) : out_(out) {}

  template <class T>
  void operator()(T& v) {
    if constexpr (isArray<T>::value) {
      if constexpr (std::is_same_v<typename T::value_type, uint8_t>) {
        if (room(v.size())) std::memcpy(out_.data() + pos_, v.data(), v.size());
        pos_ += v.size();
      } else {
        Writer entries(rest());
        for (auto& e : v) entries(e);
        pos_ += entries.pos_;
      }
    } else if constexpr (std::is_same_v<T, bool>) {
      put<1>(v ? 1 : 0);
    } else if constexpr (std::is_same_v<T, float>) {
      put<4>(std::bit_cast<uint32_t>(v));
    } else if constexpr (Scalar<T>) {
      put<sizeof(T)>(static_cast<uint64_t>(v));
    } else {
      v.Serialize(*this);
    }
  }
  template <class T>
  void Vector(std::vector<T>& v, size_t /*max*/) {
    put<4>(v.size());
    // Entries go through a writer of their own on the stack (as an array's do): its position
    // stays in a register, where this one's would be read back after every byte stored (the
    // bytes could alias it). The list being drawn is hundreds of entries, written every tick.
    Writer entries(rest());
    for (auto& e : v) entries(e);
    pos_ += entries.pos_;
  }
  void Check(bool) {}
  template <class F>
  void Section(const char* tag, F&& body) {
    if (room(4)) std::memcpy(out_.data() + pos_, tag, 4);
    pos_ += 4;
    const size_t at = pos_;
    put<4>(0);
    body();
    const uint64_t length = pos_ - at - 4;
    if (at + 4 <= out_.size()) {
      for (int i = 0; i < 4; i++) out_[at + i] = static_cast<uint8_t>(length >> (8 * i));
    }
  }
  // Bytes written; the bytes given were exactly the size when this equals their size.
  size_t Written() const { return pos_; }

 private:
  bool room(size_t n) const { return pos_ <= out_.size() && n <= out_.size() - pos_; }
  std::span<uint8_t> rest() const { return out_.subspan(std::min(pos_, out_.size())); }
  template <size_t N>
  void put(uint64_t v) {
    if (room(N)) {
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out_.data() + pos_, &v, N);
      } else {
        for (size_t i = 0; i < N; i++) out_[pos_ + i] = static_cast<uint8_t>(v >> (8 * i));
      }
    }
    pos_ += N;
  }
  std::span<uint8_t> out_;
  size_t pos_ = 0;
};

// Reads from a span, refusing anything out of place.
class Reader {
 public:
  static constexpr bool kLoading = true;
  // version: the format the bytes were written in, for fields that later formats added.
  Reader(std::span<const uint8_t> bytes, uint32_t version)
      : Version(version), data_(bytes.data()), limit_(bytes.size()), size_(bytes.size()) {}
  const uint32_t Version;

  template <class T>
  void operator()(T& v) {
    if constexpr (isArray<T>::value) {
      if constexpr (std::is_same_v<typename T::value_type, uint8_t>) {
        if (take(v.size())) {
          std::memcpy(v.data(), data_ + pos_ - v.size(), v.size());
        } else {
          v.fill(0);
        }
      } else {
        for (auto& e : v) (*this)(e);
      }
    } else if constexpr (std::is_same_v<T, bool>) {
      const uint64_t b = get(1);
      Check(b <= 1);
      v = b == 1;
    } else if constexpr (std::is_same_v<T, float>) {
      v = std::bit_cast<float>(static_cast<uint32_t>(get(4)));
    } else if constexpr (std::is_enum_v<T>) {
      v = static_cast<T>(get(sizeof(T)));
    } else if constexpr (Scalar<T>) {
      using U = std::make_unsigned_t<T>;
      v = static_cast<T>(static_cast<U>(get(sizeof(T))));
    } else {
      v.Serialize(*this);
    }
  }
  // A vector of at most `max` entries; its storage is reused, so a vector that has held as
  // many before allocates nothing.
  template <class T>
  void Vector(std::vector<T>& v, size_t max) {
    const uint64_t n = get(4);
    Check(n <= max);
    // Every entry takes at least one byte: a count beyond the bytes left is refused before any
    // storage is asked for.
    Check(n <= limit_ - pos_);
    if (failed_) {
      v.clear();
      return;
    }
    v.resize(static_cast<size_t>(n));
    for (auto& e : v) (*this)(e);
  }
  void Check(bool ok) {
    if (!ok && !failed_) {
      failed_ = true;
      failedIn_ = section_;
    }
  }
  template <class F>
  void Section(const char* tag, F&& body) {
    const char* outer = section_;
    section_ = tag;
    const size_t outerLimit = limit_;
    uint8_t seen[4] = {};
    if (take(4)) std::memcpy(seen, data_ + pos_ - 4, 4);
    Check(std::memcmp(seen, tag, 4) == 0);
    const uint64_t length = get(4);
    Check(length <= limit_ - pos_);
    if (!failed_) limit_ = pos_ + static_cast<size_t>(length);
    body();
    Check(pos_ == limit_);  // the section holds exactly its fields
    limit_ = outerLimit;
    section_ = outer;
  }

  bool Failed() const { return failed_; }
  // The tag of the section that was refused ("" outside any).
  const char* FailedIn() const { return failedIn_; }
  bool AtEnd() const { return pos_ == size_; }

 private:
  bool take(size_t n) {
    if (failed_ || n > limit_ - pos_) {
      Check(false);
      return false;
    }
    pos_ += n;
    return true;
  }
  uint64_t get(size_t n) {
    if (!take(n)) return 0;
    uint64_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&v, data_ + pos_ - n, n);
    } else {
      for (size_t i = 0; i < n; i++) v |= uint64_t{data_[pos_ - n + i]} << (8 * i);
    }
    return v;
  }

  const uint8_t* data_;
  size_t pos_ = 0;
  size_t limit_;
  size_t size_;
  bool failed_ = false;
  const char* section_ = "";
  const char* failedIn_ = "";
};

}  // namespace serial
