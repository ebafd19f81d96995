#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <ostream>
#include <string_view>
#include <vector>

#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane {

namespace wire {
// Index of the word equal to `raw` (by canonical equivalence), or -1.
int matchWord(std::string_view raw, const std::string_view* words, std::size_t count);
}  // namespace wire

// A string-valued wire enumeration: a fixed list of known words plus
// `unrecognized`, which keeps any other word exactly as it was received.
// `Def` supplies `enum Case : std::uint16_t { ..., unrecognized }`,
// `words` (one per known case, in order) and `typeName`.
// Equality and hashing go by the raw word alone.
template <class Def>
class OpenEnum : public Def {
 public:
  using Case = typename Def::Case;
  static constexpr std::size_t count = std::size(Def::words);

  OpenEnum() : index_(0) {}
  OpenEnum(Case c) : index_(static_cast<std::uint16_t>(c)) {
    if (index_ >= count) index_ = static_cast<std::uint16_t>(count);
  }

  // Never fails: a word outside the known list is kept as `unrecognized`.
  static OpenEnum init(std::string_view rawValue) {
    OpenEnum e;
    int i = wire::matchWord(rawValue, Def::words, count);
    if (i < 0) {
      e.index_ = static_cast<std::uint16_t>(count);
      e.raw_ = qstring(rawValue);
    } else {
      e.index_ = static_cast<std::uint16_t>(i);
      // keep the bytes when the word matched only by canonical equivalence
      if (Def::words[i] != rawValue) e.raw_ = qstring(rawValue);
    }
    return e;
  }
  static OpenEnum unrecognized(std::string_view rawValue) {
    OpenEnum e;
    e.index_ = static_cast<std::uint16_t>(count);
    e.raw_ = qstring(rawValue);
    return e;
  }

  // The known cases in declaration order (`unrecognized` is not among them).
  static std::vector<OpenEnum> known() {
    std::vector<OpenEnum> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) out.push_back(OpenEnum(static_cast<Case>(i)));
    return out;
  }

  std::string_view rawValue() const {
    if (index_ < count && raw_.empty()) return Def::words[index_];
    return raw_.view();
  }
  Case kase() const { return static_cast<Case>(index_); }
  bool isKnown() const { return index_ < count; }

  friend bool operator==(const OpenEnum& a, const OpenEnum& b) {
    if (a.index_ < count && b.index_ < count) return a.index_ == b.index_;
    return qstring::canonicallyEqual(a.rawValue(), b.rawValue());
  }
  friend bool operator==(const OpenEnum& a, Case c) { return a == OpenEnum(c); }

  friend std::ostream& operator<<(std::ostream& os, const OpenEnum& e) {
    os << '"' << e.rawValue() << '"';
    if (!e.isKnown()) os << " (unrecognized " << Def::typeName << ')';
    return os;
  }

 private:
  std::uint16_t index_;
  qstring raw_;
};

template <class T>
struct IsOpenEnum : std::false_type {};
template <class D>
struct IsOpenEnum<OpenEnum<D>> : std::true_type {};

}  // namespace quorvane

template <class D>
struct std::hash<quorvane::OpenEnum<D>> {
  std::size_t operator()(const quorvane::OpenEnum<D>& e) const noexcept {
    return std::hash<std::string>()(quorvane::nfc(e.rawValue()));
  }
};
