/*
 * Scans property list text once from front to back and collects the string values of its root
 * dictionary. Reader keeps one cursor, pos_, which skipMarkup, readTag and read() all move
 * forward, so a Reader serves for a single read(). A stack of open element names tells the root
 * dictionary from nested ones, and a key waits in pendingKey until the element after it shows
 * whether its value is a string. Text goes through decodeText, and a failure there rejects the
 * whole document.
 */
#include "Quorvane_Helper/Linux/InfoPlist.hpp"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

namespace quorvane::helper {
namespace {

// Expects a code point that decodeText has already checked. The lead byte holds the top bits and
// each following byte six more: U+20AC becomes E2 82 AC.
void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Replaces the five named XML entities and numeric references; an unknown name or an ampersand
// without a semicolon gives nothing. Both "&#65;" and "&#x41;" become "A".
std::optional<std::string> decodeText(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    const auto end = text.find(';', i);
    if (end == std::string_view::npos) return std::nullopt;
    const auto entity = text.substr(i + 1, end - i - 1);
    if (entity == "lt") out += '<';
    else if (entity == "gt") out += '>';
    else if (entity == "amp") out += '&';
    else if (entity == "quot") out += '"';
    else if (entity == "apos") out += '\'';
    else if (entity.size() > 1 && entity[0] == '#') {
      const bool hex = entity[1] == 'x' || entity[1] == 'X';
      const auto digits = entity.substr(hex ? 2 : 1);
      // Eight digits fit in 32 bits in either base (at most FFFFFFFF), so the sum below cannot
      // wrap round to a valid code point.
      if (digits.empty() || digits.size() > 8) return std::nullopt;
      std::uint32_t cp = 0;
      for (char c : digits) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (hex && c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else return std::nullopt;
        cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
      }
      // Zero, surrogates and values beyond U+10FFFF are not characters XML allows, and surrogates
      // have no valid UTF-8 form.
      if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
      appendUtf8(out, cp);
    } else {
      return std::nullopt;
    }
    // Stops on the semicolon; the loop's own increment then steps past it.
    i = end;
  }
  return out;
}

struct Tag {
  enum class Kind { open, close, empty } kind;
  std::string name;
};

class Reader {
 public:
  explicit Reader(std::string_view xml) : xml_(xml) {}

  std::optional<std::map<std::string, std::string>> read() {
    std::vector<std::string> open;  // element names from the outside in
    std::optional<std::string> pendingKey;
    std::map<std::string, std::string> strings;
    bool sawRoot = false;

    while (true) {
      pos_ = xml_.find('<', pos_);
      if (pos_ == std::string_view::npos) break;
      if (!skipMarkup()) continue;  // comment, declaration or instruction
      auto tag = readTag();
      if (!tag) return std::nullopt;

      // The root dictionary is the outermost <dict>, directly or inside <plist>.
      const bool atRoot = !open.empty() && open.back() == "dict" &&
                          (open.size() == 1 || (open.size() == 2 && open.front() == "plist"));
      if (tag->kind == Tag::Kind::close) {
        if (open.empty() || open.back() != tag->name) return std::nullopt;
        open.pop_back();
        continue;
      }
      // Keys and strings of the root are consumed whole, closing tag included, so they are not
      // pushed on the open stack. An empty element such as <string/> keeps the empty value.
      if (atRoot && (tag->name == "key" || tag->name == "string")) {
        std::string value;
        if (tag->kind == Tag::Kind::open) {
          const std::string closing = "</" + tag->name + ">";
          const auto end = xml_.find(closing, pos_);
          if (end == std::string_view::npos) return std::nullopt;
          auto decoded = decodeText(xml_.substr(pos_, end - pos_));
          if (!decoded) return std::nullopt;
          value = std::move(*decoded);
          pos_ = end + closing.size();
        }
        if (tag->name == "key") {
          pendingKey = std::move(value);
        } else if (pendingKey) {
          // A repeated key overwrites the earlier value. A string with no key before it is
          // dropped.
          strings[*pendingKey] = std::move(value);
          pendingKey.reset();
        }
        continue;
      }
      // Without this, <key>A</key><true/><string>x</string> would store x under A.
      if (atRoot) pendingKey.reset();  // a key whose value is not a string
      if (tag->name == "dict" && (open.empty() || (open.size() == 1 && open.front() == "plist"))) sawRoot = true;
      if (tag->kind == Tag::Kind::open) open.push_back(tag->name);
    }
    // Elements still open at the end mean the text was cut short, so the strings found so far are
    // not returned.
    if (!sawRoot || !open.empty()) return std::nullopt;
    return strings;
  }

 private:
  // At a '<': skips a comment, an XML declaration, an instruction or a DOCTYPE
  // and returns false; returns true (not moving) at an element tag.
  bool skipMarkup() {
    // With no terminator the cursor goes to the end of the text, which ends the loop in read().
    auto skipTo = [this](std::string_view end) {
      const auto at = xml_.find(end, pos_);
      pos_ = at == std::string_view::npos ? xml_.size() : at + end.size();
      return false;
    };
    const auto rest = xml_.substr(pos_);
    if (rest.starts_with("<!--")) return skipTo("-->");
    if (rest.starts_with("<?")) return skipTo("?>");
    if (rest.starts_with("<!")) return skipTo(">");
    return true;
  }

  std::optional<Tag> readTag() {
    const auto end = xml_.find('>', pos_);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view inside = xml_.substr(pos_ + 1, end - pos_ - 1);
    pos_ = end + 1;
    Tag tag{Tag::Kind::open, {}};
    if (inside.starts_with('/')) {
      tag.kind = Tag::Kind::close;
      inside.remove_prefix(1);
    } else if (inside.ends_with('/')) {
      tag.kind = Tag::Kind::empty;
      inside.remove_suffix(1);
    }
    // Attributes are cut off here, so <plist version="1.0"> gives the name "plist"; without white
    // space nameEnd is npos and the whole text is the name.
    const auto nameEnd = inside.find_first_of(" \t\r\n");
    tag.name = std::string(inside.substr(0, nameEnd));
    if (tag.name.empty()) return std::nullopt;
    return tag;
  }

  std::string_view xml_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<std::map<std::string, std::string>> readInfoPlistStrings(std::string_view xml) {
  return Reader(xml).read();
}

std::optional<std::map<std::string, std::string>> readInfoPlistFile(const std::filesystem::path& file) {
  // An Info.plist is a few kilobytes; refuse anything absurd rather than read it whole.
  constexpr std::uintmax_t limit = 1 << 20;
  // The error_code overload reports a missing file as an error instead of throwing.
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec || size > limit) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return readInfoPlistStrings(text);
}

}  // namespace quorvane::helper
