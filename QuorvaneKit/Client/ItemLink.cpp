/*
 * Turns link text into a typed value and back, and hashes that value. Reading strips the scheme,
 * splits the rest at slashes and lets the first piece choose the route: "item" goes to its own
 * reader, while other kinds are read as one or two numbers. Writing mirrors this, with a visitor
 * for the numbered cases and a separate path for items, the only case whose text can fail to be
 * written. Both directions share the scheme constant and the item kind check, so the accepted and
 * the written forms must change together.
 */
#include "QuorvaneKit/Client/ItemLink.hpp"

#include <charconv>
#include <ostream>
#include <vector>

#include "QuorvaneKit/Wire/Coding.hpp"
#include "QuorvaneKit/Wire/detail/PercentEncoding.hpp"

namespace quorvane {

namespace {

constexpr std::string_view scheme = "quorvane://";

bool isASCIILetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isASCIIDigit(char c) { return c >= '0' && c <= '9'; }

// One or more ASCII digits whose value fits in 64 signed bits; leading
// zeros are fine.
std::optional<std::int64_t> number(std::string_view s) {
  // Checked by hand because from_chars would accept a leading minus sign: "-5" is refused here,
  // while "007" reads as 7.
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (!isASCIIDigit(c)) return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Catches overflow: 9223372036854775808, one above the largest value, makes from_chars report an
  // error.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The text with its percent escapes decoded; none for a "%" not followed by
// two hexadecimal digits, or bytes that are not UTF-8 once decoded.
std::optional<std::string> percentDecoded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Both digits must lie inside the text: for "%4" the size is 2 and i is 0, so 0 + 2 >= 2
    // refuses it before s[i + 2] is read.
    if (i + 2 >= s.size()) return std::nullopt;
    int high = hexValue(s[i + 1]);
    int low = hexValue(s[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // For "%2F" this is 2 * 16 + 15 = 47, the character "/".
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  // Checked only on the whole result, since one character may span several escapes, as in
  // "%C3%A9".
  if (!isValidUTF8(out)) return std::nullopt;
  return out;
}

// Empty pieces are kept, so "task//12" gives "task", "" and "12", and number() then refuses the
// empty one. The result has at least one piece even for empty text, which lets init() call front()
// unchecked. The views point into the caller's text.
std::vector<std::string_view> pieces(std::string_view s) {
  std::vector<std::string_view> out;
  for (;;) {
    std::size_t slash = s.find('/');
    out.push_back(s.substr(0, slash));
    if (slash == std::string_view::npos) return out;
    s.remove_prefix(slash + 1);
  }
}

std::optional<ItemLink> readItem(const std::vector<std::string_view>& p) {
  // The pieces are "item", account, kind and identifier. Splitting comes before decoding, so "%2F"
  // stays inside the identifier, while a bare "/" there makes a fifth piece and the link is
  // refused.
  if (p.size() != 4) return std::nullopt;
  auto account = number(p[1]);
  if (!account || !isItemKind(p[2])) return std::nullopt;
  auto identifier = percentDecoded(p[3]);
  if (!identifier || identifier->empty()) return std::nullopt;
  return ItemLink::item(*account, qstring(p[2]), qstring(std::move(*identifier)));
}

// The kind words of the cases that are written as numbers.
struct NumberedText {
  std::string operator()(const ItemLink::Task& v) const { return write("task", v.workspaceID, v.id); }
  std::string operator()(const ItemLink::Document& v) const { return write("document", v.workspaceID, v.id); }
  std::string operator()(const ItemLink::DocumentFolder& v) const { return write("document-folder", v.workspaceID, v.id); }
  std::string operator()(const ItemLink::Automation& v) const { return write("automation", v.workspaceID, v.id); }
  std::string operator()(const ItemLink::Workflow& v) const { return write("workflow", v.workspaceID, v.id); }
  std::string operator()(const ItemLink::Agent& v) const { return write("agent", std::nullopt, v.id); }
  std::string operator()(const ItemLink::Session& v) const { return write("session", v.workspaceID, v.id); }
  std::string operator()(const ItemLink::Article& v) const { return write("article", std::nullopt, v.id); }
  // Present so that std::visit compiles for every alternative; text() handles items before it
  // visits.
  std::string operator()(const ItemLink::Item&) const { return {}; }

  static std::string write(std::string_view kind, std::optional<std::int64_t> workspaceID, std::int64_t id) {
    std::string out(scheme);
    out += kind;
    out += '/';
    if (workspaceID) {
      out += std::to_string(*workspaceID);
      out += '/';
    }
    out += std::to_string(id);
    return out;
  }
};

}  // namespace

bool isItemKind(std::string_view kind) {
  if (kind.empty() || kind.size() > 64 || !isASCIILetter(kind.front())) return false;
  for (char c : kind)
    if (!isASCIILetter(c) && !isASCIIDigit(c) && c != '_' && c != '-') return false;
  return true;
}

std::optional<ItemLink> ItemLink::init(std::string_view text) {
  if (!text.starts_with(scheme)) return std::nullopt;
  text.remove_prefix(scheme.size());
  const std::vector<std::string_view> p = pieces(text);
  const std::string_view kind = p.front();
  if (kind == "item") return readItem(p);

  std::int64_t numbers[2];
  const std::size_t count = p.size() - 1;
  // This bound also keeps the loop below within the two-element array.
  if (count < 1 || count > 2) return std::nullopt;
  for (std::size_t i = 0; i < count; ++i) {
    auto n = number(p[i + 1]);
    if (!n) return std::nullopt;
    numbers[i] = *n;
  }
  // The id comes last and the workspace, if given, before it: "task/7/12" is task 12 in workspace
  // 7, and "task/12" is task 12 with no workspace.
  const std::int64_t id = numbers[count - 1];
  const std::optional<std::int64_t> workspace = count == 2 ? std::optional<std::int64_t>(numbers[0]) : std::nullopt;

  if (kind == "task") return task(workspace, id);
  if (kind == "document") return document(workspace, id);
  // Both words read as a session, but writing gives only "session", so an "actor-session" link
  // does not come back as the same text.
  if (kind == "session" || kind == "actor-session") return session(workspace, id);
  // These kinds fix how many numbers they take: "workflow/5" and "agent/3/5" both fall through to
  // none.
  if (count == 2) {
    if (kind == "document-folder") return documentFolder(*workspace, id);
    if (kind == "automation") return automation(*workspace, id);
    if (kind == "workflow") return workflow(*workspace, id);
  } else {
    if (kind == "agent") return agent(id);
    if (kind == "article") return article(id);
  }
  return std::nullopt;
}

std::optional<std::string> ItemLink::text() const {
  const Item* item = as<Item>();
  if (!item) return std::visit(NumberedText{}, value_);
  // Items can be built directly without passing through init(), so its rules are checked again
  // before writing.
  if (!isItemKind(item->kind.view()) || item->identifier.empty() || !isValidUTF8(item->identifier.view())) return std::nullopt;
  std::string out(scheme);
  out += "item/";
  out += std::to_string(item->accountID);
  out += '/';
  out += item->kind.view();
  out += '/';
  out += text::percentEncodeUnreserved(item->identifier.view());
  return out;
}

std::ostream& operator<<(std::ostream& os, const ItemLink& link) {
  if (auto text = link.text()) return os << *text;
  const auto& item = std::get<ItemLink::Item>(link.value());
  return os << "item(accountID: " << item.accountID << ", kind: \"" << item.kind.view() << "\", identifier: \""
            << item.identifier.view() << "\")";
}

}  // namespace quorvane

std::size_t std::hash<quorvane::ItemLink>::operator()(const quorvane::ItemLink& link) const noexcept {
  using namespace quorvane;
  wire::Hasher h;
  // The case index goes in first, so a task and a document with equal numbers feed the hasher
  // different input.
  h.combine(link.value().index());
  auto workspace = [&h](const auto& v) {
    if constexpr (requires { v.workspaceID; }) {
      const std::optional<std::int64_t> w = v.workspaceID;
      // The flag separates a missing workspace from workspace 0. Cases whose workspace is a plain
      // integer convert to a filled optional and take the same path.
      h.combine(w ? 1 : 0);
      if (w) h.combine(static_cast<std::uint64_t>(*w));
    }
  };
  std::visit(
      [&](const auto& v) {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, ItemLink::Item>) {
          h.combine(static_cast<std::uint64_t>(v.accountID));
          hashInto(h, v.kind);
          hashInto(h, v.identifier);
        } else {
          workspace(v);
          h.combine(static_cast<std::uint64_t>(v.id));
        }
      },
      link.value());
  return static_cast<std::size_t>(h.finish());
}
