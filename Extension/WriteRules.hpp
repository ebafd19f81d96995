#pragma once

// The rules every write applies to names and texts before it calls the
// server: which new file names are synced, how a file name becomes the
// title or name the server stores, that texts are UTF-8 and small enough
// for their save's answer to be read, and the reference line an
// automation's file shows before its script. Names compare as
// Unicode text: case-sensitively, canonically equivalent sequences equal,
// endings and lengths counted in user-perceived characters.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/FileProvider/Error.hpp"

namespace quorvane {

// Whether `text` ends with `suffix` as a whole number of user-perceived
// characters ("a.md" does, "a.md" followed by a combining mark does not).
bool textHasSuffix(std::string_view text, std::string_view suffix);
// Whether `text` begins with `prefix` as a whole number of characters.
bool textHasPrefix(std::string_view text, std::string_view prefix);
// The number of user-perceived characters.
std::size_t characterCount(std::string_view text);
// Equal as text: canonically equivalent sequences are the same.
bool sameText(std::string_view a, std::string_view b);

// Whether a new file of this name is synced: in an "Automations" folder a
// ".ts" file that is not a ".d.ts" one, elsewhere a ".md" file; never a
// name beginning with "." or one that is only its ending. One rule: none
// when it is synced, else why not, for a person ("a name beginning with
// “.” isn’t synchronized"), as a host shows it beside the refusal.
std::optional<std::string> whyNotSynced(std::string_view name, bool inAutomationsFolder);
inline bool acceptsNewFileName(std::string_view name, bool inAutomationsFolder) {
  return !whyNotSynced(name, inAutomationsFolder);
}
// Whether a new folder of this name is synced: any but one whose name
// begins with "." (".git", ".vscode"), whose files are a program's own.
// None when it is, else why not, as whyNotSynced says it.
std::optional<std::string> whyFolderNotSynced(std::string_view name);

// What the server stores for a file name: the ending dropped (documents
// ".md", automations ".ts", folders nothing) and every "∕" (U+2215) of the
// presented names turned back into "/".
std::string documentTitle(std::string_view fileName);
std::string automationName(std::string_view fileName);
std::string folderTitle(std::string_view fileName);

// The new contents as text: absent contents are the empty text; bytes that
// are not UTF-8 throw FilesError::refused.
std::string decodedText(const std::optional<std::string>& contents);

// The length a text has as a JSON string in the server's answer to its
// save, counted a piece at a time as the text is read.
class SavedTextLength {
 public:
  void add(std::string_view piece);
  std::uint64_t value() const { return length_; }

 private:
  std::uint64_t length_ = 2;  // the quotes
};

// A save is answered with the stored text, so a text whose answer would
// pass what the client reads is refused before it is sent: stored, it
// could never be read back, and every retry would store it again and fail
// again. The refusal is a POSIX EFBIG error that says so; none when the
// answer fits.
std::optional<fp::Error> whyTooLargeToSave(const SavedTextLength& length);
std::optional<fp::Error> whyTooLargeToSave(std::string_view text);
// The most bytes a text can have and still be saved (when none of them
// needs escaping): a host that takes a text a piece at a time refuses one
// that grows past it at once, before anything is sent.
std::uint64_t largestSavedText();

// The script of an automation's file: its text without the one reference
// line (LF or CRLF) that reading puts in front, so that a round trip never
// adds a line to what the server stores.
std::string scriptOfFile(std::string text);

inline constexpr std::string_view notUTF8Message = "Documents and automations must be UTF-8 text.";

}  // namespace quorvane
