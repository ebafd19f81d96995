// Sync anchors: "c" and the server's change-feed cursor, or "t" and the
// time it was made when no cursor could be had.

#include <charconv>
#include <cmath>

#include "Extension/Library.hpp"
#include "QuorvaneKit/Client/QuorvaneClient.hpp"
#include "QuorvaneKit/Commands/WorkspaceCalls.hpp"

namespace quorvane {

std::string timeAnchor(double seconds) {
  char buffer[64];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
  std::string text = "t";
  text.append(buffer, r.ptr);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string cursorAnchor(std::string_view cursor) { return std::string("c").append(cursor); }

namespace {

// The text of the bytes, each ill-formed sequence read as U+FFFD.
std::string readAsUTF8(std::string_view bytes) {
  if (isValidUTF8(bytes)) return std::string(bytes);
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Take the longest well-formed character starting here, if any.
    std::size_t taken = 0;
    for (std::size_t n = 1; n <= 4 && i + n <= bytes.size(); ++n)
      if (isValidUTF8(bytes.substr(i, n))) taken = n;
    if (taken) {
      out.append(bytes.substr(i, taken));
      i += taken;
    } else {
      out += "\uFFFD";
      ++i;
    }
  }
  return out;
}

}  // namespace

awaitable<std::string> Library::currentSyncAnchor() {
  if (client_) {
    auto client = client_;
    try {
      auto calling = listChanges(*client, std::nullopt, {}, std::nullopt, std::nullopt);
      ChangeList page = co_await std::move(calling);
      co_return cursorAnchor(page.cursor.view());
    } catch (...) {
      // Any failure falls back to a time anchor.
    }
  }
  co_return timeAnchor(clocks_.wall());
}

awaitable<std::optional<std::string>> Library::changes(std::string anchor) {
  std::string text = readAsUTF8(anchor);
  if (text.empty()) co_return std::nullopt;
  if (text.front() == 't') {
    std::string_view rest = std::string_view(text).substr(1);
    double made = 0;
    auto r = std::from_chars(rest.data(), rest.data() + rest.size(), made, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != rest.data() + rest.size()) made = 0;
    const std::chrono::duration<double> age(clocks_.wall() - made);
    // Also expired: an anchor from a clock that is far ahead (it would
    // otherwise hide changes until the clock catches up) or that is not a
    // finite number.
    if (!std::isfinite(made) || !(age < timeAnchorLifetime) || age < -timeAnchorLifetime) co_return std::nullopt;
    co_return anchor;
  }
  if (text.front() == 'c') {
    if (!client_) co_return std::nullopt;
    auto client = client_;
    std::optional<ChangeList> page;
    try {
      std::vector<ChangeKind> kinds{ChangeKind::workspace, ChangeKind::document, ChangeKind::documentFolder,
                                    ChangeKind::automation};
      auto calling = listChanges(*client, qstring(text.substr(1)), std::move(kinds), std::nullopt, std::int64_t(1));
      page = co_await std::move(calling);
    } catch (...) {
      co_return std::nullopt;
    }
    if (page->reset || page->more || !page->changes.empty() || !page->removed.empty()) co_return std::nullopt;
    co_return cursorAnchor(page->cursor.view());
  }
  co_return std::nullopt;
}

}  // namespace quorvane
