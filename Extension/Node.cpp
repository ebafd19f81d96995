/*
 * Turns item identities into the platform's identifier strings and back, and server titles into
 * file names that are distinct within a directory. A title passes through safeName, is shortened
 * by fittedName to the byte limit, and is then checked by uniqueName against the caller's NameSet,
 * which grows with each name given. Names therefore depend on the order in which titles arrive.
 * Identifier words must agree between Node::init and Node::identifier, or an item could not be
 * found again from its own string. Name comparison rests on NFC forms, with a shortcut for ASCII.
 */
#include "Extension/Node.hpp"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/utext.h>

#include <charconv>
#include <limits>
#include <memory>

#include "QuorvaneKit/Wire/Text.hpp"
#include "QuorvaneKit/Wire/detail/TextTrim.hpp"

namespace quorvane {

std::string decimal(std::int64_t v) {
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run out
  // of room. No terminator is written; r.ptr marks the end.
  char buffer[24];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, r.ptr);
}

std::string_view rawValue(Node::Support s) { return s == Node::Support::declarations ? "declarations" : "tsconfig"; }

namespace {

// An optional single sign, then one or more ASCII digits, fitting 64 bits.
std::optional<std::int64_t> parseInteger(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Catches the empty text and a sign standing alone.
  if (s.empty()) return std::nullopt;
  // Magnitudes are gathered as negatives so that the smallest value fits.
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    int digit = c - '0';
    // Tests v * 10 - digit before computing it, since signed overflow is undefined. With v at
    // -922337203685477580 the digit 8 passes and gives exactly the smallest value, while for 9 the
    // bound is -922337203685477579 and the text is refused.
    if (v < (std::numeric_limits<std::int64_t>::min() + digit) / 10) return std::nullopt;
    v = v * 10 - digit;
  }
  if (!negative) {
    // "9223372036854775808" was gathered without overflow, but has no positive counterpart in 64
    // bits, so negating it must be avoided.
    if (v == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    v = -v;
  }
  return v;
}

}  // namespace

std::optional<Node> Node::init(std::string_view identifier) {
  if (identifier == fp::rootContainerItemIdentifier) return Node::root();
  std::string_view pieces[2];
  int count = 0;
  std::size_t i = 0;
  while (i <= identifier.size()) {
    std::size_t slash = identifier.find('/', i);
    if (slash == std::string_view::npos) slash = identifier.size();
    // Empty pieces are skipped, so "/document//42/" reads like "document/42". A third piece, as in
    // "document/42/7", makes the identifier invalid.
    if (slash > i) {
      if (count == 2) return std::nullopt;
      pieces[count++] = identifier.substr(i, slash - i);
    }
    i = slash + 1;
  }
  if (count != 2) return std::nullopt;
  auto id = parseInteger(pieces[1]);
  if (!id) return std::nullopt;
  std::string_view word = pieces[0];
  if (word == "workspace") return Node::workspace(*id);
  if (word == "folder") return Node::folder(*id);
  if (word == "document") return Node::document(*id);
  if (word == "automations") return Node::automations(*id);
  if (word == "automation") return Node::automation(*id);
  if (word == "declarations") return Node::supportFile(*id, Support::declarations);
  if (word == "tsconfig") return Node::supportFile(*id, Support::tsconfig);
  return std::nullopt;
}

fp::ItemIdentifier Node::identifier() const {
  switch (kind) {
    case Kind::root: return std::string(fp::rootContainerItemIdentifier);
    case Kind::workspace: return "workspace/" + decimal(id);
    case Kind::folder: return "folder/" + decimal(id);
    case Kind::document: return "document/" + decimal(id);
    case Kind::automations: return "automations/" + decimal(id);
    case Kind::automation: return "automation/" + decimal(id);
    case Kind::support: return std::string(rawValue(support)) + "/" + decimal(id);
  }
  return {};
}

bool NameSet::contains(std::string_view name) const {
  // ASCII text is its own NFC form, so both branches use the same kind of key and the shortcut
  // just saves the normalization. insert() has to follow the same rule.
  if (isASCII(name)) return keys_.count(std::string(name)) != 0;
  return keys_.count(nfc(name)) != 0;
}

bool NameSet::insert(std::string_view name) {
  if (isASCII(name)) return keys_.insert(std::string(name)).second;
  return keys_.insert(nfc(name)).second;
}

std::string safeName(std::string_view title) {
  // UTF-8 never uses the bytes of NUL or "/" inside another character, so
  // going byte by byte treats them as the code points they are, also when
  // a combining mark follows.
  std::string cleaned;
  cleaned.reserve(title.size());
  for (char c : title) {
    if (c == '\0') continue;
    if (c == '/')
      cleaned += "\u2215";
    else
      cleaned += c;
  }
  // The trimmed text serves the test alone. " . " becomes "Untitled", but " a " is returned with
  // its spaces.
  std::string_view trimmed = text::trimWhitespaceAndNewlines(cleaned);
  if (trimmed.empty() || trimmed == "." || trimmed == "..") return "Untitled";
  return cleaned;
}

namespace {

// The longest prefix of `s` of at most `limit` bytes that ends at a
// boundary of user-perceived characters.
std::string_view prefixAtCharacterBoundary(std::string_view s, std::size_t limit) {
  if (s.size() <= limit) return s;
  UErrorCode status = U_ZERO_ERROR;
  UText* text = utext_openUTF8(nullptr, s.data(), std::int64_t(s.size()), &status);
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  std::size_t cut = 0;
  if (U_SUCCESS(status) && it) {
    it->setText(text, status);
    if (U_SUCCESS(status)) {
      // Boundaries of a UTF-8 UText are byte offsets.
      std::int32_t b = it->preceding(std::int32_t(limit) + 1);
      // preceding() looks strictly before its argument, so limit + 1 lets a boundary at limit
      // itself count.
      if (b != icu::BreakIterator::DONE) cut = std::size_t(b);
    }
  }
  utext_close(text);
  // A cut of 0 without an error means that the first character alone exceeds the limit, and the
  // result stays empty. The fallback is for ICU errors.
  if (cut == 0 && !U_SUCCESS(status)) {
    // Without ICU's help: at least never split a code point.
    cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  }
  return s.substr(0, cut);
}

}  // namespace

std::string fittedName(std::string_view base, std::string_view extension) {
  if (base.size() + extension.size() <= maxFileNameBytes) return std::string(base) + std::string(extension);
  // With ".md" the base gets 252 bytes. The comparison keeps the unsigned subtraction from
  // wrapping when the extension is longer than the limit.
  std::size_t room = extension.size() < maxFileNameBytes ? maxFileNameBytes - extension.size() : 0;
  return std::string(prefixAtCharacterBoundary(base, room)) + std::string(extension);
}

std::string titleOrderKey(std::string_view title) {
  if (isASCII(title)) {
    std::string out(title);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
  }
  std::string lowered;
  icu::StringByteSink<std::string> sink(&lowered);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(title.data(), std::int32_t(title.size())), sink, nullptr, status);
  // If the mapping fails, the title goes on with its case unchanged, so a key is still produced.
  if (U_FAILURE(status)) lowered.assign(title);
  // Normalizing comes after lower-casing, whose result need not be in NFC form.
  return nfc(lowered);
}

std::string fileName(std::string_view title, std::string_view extension) { return fittedName(safeName(title), extension); }

std::string uniqueName(std::int64_t id, std::string_view title, std::string_view extension, NameSet& used) {
  std::string base = safeName(title);
  std::string name = fittedName(base, extension);
  if (used.contains(name)) {
    std::string withID = " (" + decimal(id) + ")";
    // The bracketed id is passed as part of the extension, so shortening cuts the title and leaves
    // the id whole. A second "Notes" with id 9 and ".md" becomes "Notes (9).md", and if that is
    // taken, "Notes (9) (2).md".
    name = fittedName(base, withID + std::string(extension));
    // The bracketed name may itself be taken (a title "Notes (9)" before
    // two "Notes"); further numbers keep every name of a folder distinct.
    for (std::int64_t n = 2; used.contains(name); ++n)
      name = fittedName(base, withID + " (" + decimal(n) + ")" + std::string(extension));
  }
  used.insert(name);
  return name;
}

std::unordered_map<std::int64_t, std::string> uniqueNames(const std::vector<std::pair<std::int64_t, std::string_view>>& titles,
                                                          std::string_view extension, NameSet& used) {
  std::unordered_map<std::int64_t, std::string> names;
  names.reserve(titles.size());
  // The first of several equal titles gets the plain name, so a different order of titles gives
  // different names.
  for (const auto& [id, title] : titles) names.insert_or_assign(id, uniqueName(id, title, extension, used));
  return names;
}

}  // namespace quorvane
