#pragma once

#include <compare>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace quorvane {

// The text type of the wire model. It keeps the bytes it was given exactly
// (a word read is written back unchanged), but compares and hashes by
// canonical equivalence: two canonically equivalent Unicode sequences are
// equal. Comparison is case-sensitive and nothing is trimmed.
class qstring {
 public:
  qstring() = default;
  qstring(std::string bytes) : bytes_(std::move(bytes)) {}
  qstring(std::string_view bytes) : bytes_(bytes) {}
  qstring(const char* bytes) : bytes_(bytes) {}

  // Replaces the bytes, keeping the storage.
  void assign(std::string_view bytes) { bytes_.assign(bytes.data(), bytes.size()); }

  const std::string& str() const& { return bytes_; }
  std::string&& str() && { return std::move(bytes_); }
  std::string_view view() const { return bytes_; }
  operator std::string_view() const { return bytes_; }
  const char* c_str() const { return bytes_.c_str(); }
  bool empty() const { return bytes_.empty(); }
  std::size_t size() const { return bytes_.size(); }

  // The canonical (NFC) form; the bytes themselves when they are ASCII.
  std::string normalized() const;

  friend bool operator==(const qstring& a, const qstring& b) {
    return a.bytes_ == b.bytes_ || canonicallyEqual(a.bytes_, b.bytes_);
  }
  friend bool operator==(const qstring& a, std::string_view b) {
    return a.view() == b || canonicallyEqual(a.bytes_, b);
  }
  friend bool operator==(const qstring& a, const char* b) { return a == std::string_view(b); }
  friend bool operator==(const qstring& a, const std::string& b) { return a == std::string_view(b); }
  // An order consistent with canonical equality, for ordered maps.
  friend std::weak_ordering operator<=>(const qstring& a, const qstring& b) {
    return canonicalCompare(a.bytes_, b.bytes_);
  }

  static bool canonicallyEqual(std::string_view a, std::string_view b);
  static std::weak_ordering canonicalCompare(std::string_view a, std::string_view b);

 private:
  std::string bytes_;
};

// Prints the text itself, as a std::string would be printed (the model's
// printers, describe and toJSON, quote it).
std::ostream& operator<<(std::ostream& os, const qstring& s);

bool isASCII(std::string_view s);

// Whether the bytes are well-formed UTF-8.
bool isValidUTF8(std::string_view s);

// The NFC form of UTF-8 text (invalid sequences are kept as they are).
std::string nfc(std::string_view s);

}  // namespace quorvane
