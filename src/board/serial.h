// Writing a machine to bytes and reading it back. Every chip has one `Serialize(S& s)` that
// names each of its fields once, in order; the same function sizes (Sizer), saves (Writer) and
// loads (Reader), so a field cannot be saved and then forgotten at load. Values are stored
// little-endian at their own width, bools as one byte 0 or 1, floats as their bit patterns.
//
// A Reader never reads past its bytes: once anything is wrong it only gives zeros and remembers
// the first section that went wrong. `s.Check(condition)` states a field's range; it refuses the
// bytes when loading and does nothing otherwise.
#pragma once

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

// Appends to a byte vector.
class Writer {
 public:
  static constexpr bool kLoading = false;
  explicit Writer(std::vector<uint8_t>& out) : out_(out) {}

  template <class T>
  void operator()(T& v) {
    if constexpr (isArray<T>::value) {
      if constexpr (std::is_same_v<typename T::value_type, uint8_t>) {
        out_.insert(out_.end(), v.begin(), v.end());
      } else {
        for (auto& e : v) (*this)(e);
      }
    } else if constexpr (std::is_same_v<T, bool>) {
      out_.push_back(v ? 1 : 0);
    } else if constexpr (std::is_same_v<T, float>) {
      put(std::bit_cast<uint32_t>(v), 4);
    } else if constexpr (Scalar<T>) {
      put(static_cast<uint64_t>(v), sizeof(T));
    } else {
      v.Serialize(*this);
    }
  }
  template <class T>
  void Vector(std::vector<T>& v, size_t /*max*/) {
    put(v.size(), 4);
    for (auto& e : v) (*this)(e);
  }
  void Check(bool) {}
  template <class F>
  void Section(const char* tag, F&& body) {
    out_.insert(out_.end(), tag, tag + 4);
    const size_t at = out_.size();
    put(0, 4);
    body();
    const uint64_t length = out_.size() - at - 4;
    for (int i = 0; i < 4; i++) out_[at + i] = static_cast<uint8_t>(length >> (8 * i));
  }

 private:
  void put(uint64_t v, size_t n) {
    for (size_t i = 0; i < n; i++) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  std::vector<uint8_t>& out_;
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
    for (size_t i = 0; i < n; i++) v |= uint64_t{data_[pos_ - n + i]} << (8 * i);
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
