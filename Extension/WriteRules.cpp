/*
 * Decides whether a name or a text may be written, and turns file names and file texts into what
 * is stored. Names are matched by bytes first, then forEachBoundary confirms that the match is
 * made of whole characters, so the prefix, suffix and counting functions share one idea of a
 * character. The refusal functions return nothing when a write may go on and a reason otherwise,
 * while decodedText throws. The size checks share one sum, the text's length as a JSON string plus
 * a fixed envelope, held against the reply limit.
 */
#include "Extension/WriteRules.hpp"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <cerrno>
#include <memory>

#include "Extension/FilesError.hpp"
#include "Extension/Library.hpp"
#include "Extension/Node.hpp"
#include "QuorvaneKit/Transport/Framing.hpp"
#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane {

namespace {

// Calls `visit` with each boundary of user-perceived characters inside
// `text` (byte offsets, 0 and the end included), until it returns false.
template <class Visit>
void forEachBoundary(std::string_view text, Visit visit) {
  if (isASCII(text)) {
    // In ASCII only CR LF joins two bytes into one character.
    for (std::size_t i = 0; i <= text.size(); ++i) {
      // For "a\r\nb" this visits 0, 1, 3 and 4 and passes over 2. The test against the size keeps
      // the visit at the end from reading past the last byte.
      if (i > 0 && i < text.size() && text[i - 1] == '\r' && text[i] == '\n') continue;
      if (!visit(i)) return;
    }
    return;
  }
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), std::int64_t(text.size()), &status);
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_SUCCESS(status) && it) it->setText(ut, status);
  // ICU calls do nothing once the status holds a failure, so one test here covers all the steps
  // above.
  if (U_FAILURE(status) || !it) {
    utext_close(ut);
    // Without ICU: code point boundaries.
    for (std::size_t i = 0; i <= text.size(); ++i)
      if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
        if (!visit(i)) return;
    return;
  }
  // Boundaries of a UTF-8 UText are byte offsets.
  for (std::int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next())
    if (!visit(std::size_t(b))) break;
  utext_close(ut);
}

bool isBoundary(std::string_view text, std::size_t offset) {
  if (offset == 0 || offset == text.size()) return true;
  bool found = false;
  // Boundaries come in rising order, so the walk stops at the first one at or past the offset. For
  // "." followed by U+0301 and offset 1 it sees 0, then 3, and finds nothing.
  forEachBoundary(text, [&](std::size_t b) {
    if (b == offset) found = true;
    return b < offset;
  });
  return found;
}

std::string withSlashes(std::string_view name) {
  static constexpr std::string_view divisionSlash = "\u2215";
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    // U+2215 takes three bytes in UTF-8, and in valid text those bytes can't begin inside another
    // character, so a byte comparison is enough. Near the end substr gives a shorter piece, which
    // doesn't match.
    if (name.substr(i, divisionSlash.size()) == divisionSlash) {
      out += '/';
      i += divisionSlash.size();
    } else {
      out += name[i++];
    }
  }
  return out;
}

std::string withoutEnding(std::string_view name, std::string_view ending) {
  if (textHasSuffix(name, ending)) name.remove_suffix(ending.size());
  return withSlashes(name);
}

// The longest reply the client reads, the same on the local socket and over
// HTTPS.
constexpr std::uint64_t replyLimit = maxReplyHeader;

// What a reply holds beside the text: identifiers, a revision, an
// automation's other members.
constexpr std::uint64_t replyEnvelope = 64u << 10;

std::string sizeText(std::uint64_t bytes) {
  // Only whole MiB are shortened: 2097152 gives "2 MiB", 983040 gives "983040 bytes".
  if (bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

bool textHasSuffix(std::string_view text, std::string_view suffix) {
  if (suffix.empty()) return true;
  if (!text.ends_with(suffix)) return false;
  // The ending must be characters of its own, not the tail of one.
  return isBoundary(text, text.size() - suffix.size());
}

bool textHasPrefix(std::string_view text, std::string_view prefix) {
  if (prefix.empty()) return true;
  if (!text.starts_with(prefix)) return false;
  return isBoundary(text, prefix.size());
}

std::size_t characterCount(std::string_view text) {
  std::size_t n = 0;
  forEachBoundary(text, [&](std::size_t) {
    ++n;
    return true;
  });
  // Both ends are boundaries, so there is one more of them than of characters: 0, 1, 3 and 4 make
  // three.
  return n == 0 ? 0 : n - 1;
}

bool sameText(std::string_view a, std::string_view b) { return a == b || qstring::canonicallyEqual(a, b); }

namespace {
constexpr std::string_view leadingDot = "a name beginning with \u201c.\u201d isn\u2019t synchronized";
}  // namespace

std::optional<std::string> whyNotSynced(std::string_view name, bool inAutomationsFolder) {
  // Tested first, so ".md" and ".d.ts" get the reason about the dot in either kind of folder.
  if (textHasPrefix(name, ".")) return std::string(leadingDot);
  std::string_view ending = inAutomationsFolder ? ".ts" : ".md";
  bool declarations = inAutomationsFolder && textHasSuffix(name, ".d.ts");
  if (characterCount(name) > characterCount(ending) && textHasSuffix(name, ending) && !declarations) return std::nullopt;
  if (inAutomationsFolder) {
    if (declarations) return "a .d.ts file isn\u2019t synchronized: automations are the other .ts files";
    return "only .ts automations can be made in an Automations folder";
  }
  if (textHasSuffix(name, ".ts")) return "a .ts automation can be made only in an Automations folder";
  return "only .md documents and .ts automations can be made here";
}

std::optional<std::string> whyFolderNotSynced(std::string_view name) {
  if (textHasPrefix(name, ".")) return std::string(leadingDot);
  return std::nullopt;
}

std::string documentTitle(std::string_view fileName) { return withoutEnding(fileName, ".md"); }
std::string automationName(std::string_view fileName) { return withoutEnding(fileName, ".ts"); }
std::string folderTitle(std::string_view fileName) { return withSlashes(fileName); }

std::string decodedText(const std::optional<std::string>& contents) {
  if (!contents) return {};
  if (!isValidUTF8(*contents)) throw FilesError::refused(std::string(notUTF8Message));
  return *contents;
}

void SavedTextLength::add(std::string_view piece) {
  for (char byte : piece) {
    // Where char is signed, bytes from 0x80 up would be negative and count as control characters,
    // six each instead of one.
    auto c = static_cast<unsigned char>(byte);
    length_ += c == '"' || c == '\\' || c == '\n' || c == '\r' || c == '\t' || c == '\b' || c == '\f' ? 2 : c < 0x20 ? 6 : 1;
  }
}

std::optional<fp::Error> whyTooLargeToSave(const SavedTextLength& length) {
  if (length.value() + replyEnvelope <= replyLimit) return std::nullopt;
  return fp::Error::posix(EFBIG).withMessage(
      "the text is too large: the server answers a save with the text, and its answer can be at most " + sizeText(replyLimit) +
      " here, which leaves room for about " + sizeText(replyLimit - replyEnvelope) + " of text");
}

// An empty SavedTextLength holds 2 for the quotes. A plain text of exactly this many bytes brings
// the sum in whyTooLargeToSave to the limit, which still passes; one more byte is refused.
std::uint64_t largestSavedText() { return replyLimit - replyEnvelope - SavedTextLength().value(); }

std::optional<fp::Error> whyTooLargeToSave(std::string_view text) {
  SavedTextLength length;
  length.add(text);
  return whyTooLargeToSave(length);
}

std::string scriptOfFile(std::string text) {
  std::string_view line = referenceLine;  // ends with LF
  std::string_view body = line.substr(0, line.size() - 1);
  std::string_view t = text;
  if (t.starts_with(line)) {
    // `t` views `text`, so it must not be used after the erase. Only one line goes: a second copy
    // is kept as part of the script.
    text.erase(0, line.size());
  } else if (t.starts_with(body) && t.substr(body.size()).starts_with("\r\n")) {
    text.erase(0, body.size() + 2);
  }
  return text;
}

}  // namespace quorvane
