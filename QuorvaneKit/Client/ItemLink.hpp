#pragma once

// A "quorvane://" link to one item, read from text and written back.
//
// The identifier of an `item` link is whatever the link's author chose,
// decoded from its percent escapes: it may hold "/", "..", NUL or control
// characters. Never turn it into a path or a URL without encoding it again.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane {

class ItemLink {
 public:
  struct Task {
    std::optional<std::int64_t> workspaceID;
    std::int64_t id = 0;
    bool operator==(const Task&) const = default;
  };
  struct Document {
    std::optional<std::int64_t> workspaceID;
    std::int64_t id = 0;
    bool operator==(const Document&) const = default;
  };
  struct DocumentFolder {
    std::int64_t workspaceID = 0;
    std::int64_t id = 0;
    bool operator==(const DocumentFolder&) const = default;
  };
  struct Automation {
    std::int64_t workspaceID = 0;
    std::int64_t id = 0;
    bool operator==(const Automation&) const = default;
  };
  struct Workflow {
    std::int64_t workspaceID = 0;
    std::int64_t id = 0;
    bool operator==(const Workflow&) const = default;
  };
  struct Agent {
    std::int64_t id = 0;
    bool operator==(const Agent&) const = default;
  };
  struct Session {
    std::optional<std::int64_t> workspaceID;
    std::int64_t id = 0;
    bool operator==(const Session&) const = default;
  };
  struct Article {
    std::int64_t id = 0;
    bool operator==(const Article&) const = default;
  };
  // An item held by a connected account.
  struct Item {
    std::int64_t accountID = 0;
    qstring kind;
    qstring identifier;
    bool operator==(const Item&) const = default;
  };

  using Value = std::variant<Task, Document, DocumentFolder, Automation, Workflow, Agent, Session, Article, Item>;

  ItemLink(Value value) : value_(std::move(value)) {}
  ItemLink(Task v) : value_(std::move(v)) {}
  ItemLink(Document v) : value_(std::move(v)) {}
  ItemLink(DocumentFolder v) : value_(std::move(v)) {}
  ItemLink(Automation v) : value_(std::move(v)) {}
  ItemLink(Workflow v) : value_(std::move(v)) {}
  ItemLink(Agent v) : value_(std::move(v)) {}
  ItemLink(Session v) : value_(std::move(v)) {}
  ItemLink(Article v) : value_(std::move(v)) {}
  ItemLink(Item v) : value_(std::move(v)) {}

  static ItemLink task(std::optional<std::int64_t> workspaceID, std::int64_t id) { return Task{workspaceID, id}; }
  static ItemLink document(std::optional<std::int64_t> workspaceID, std::int64_t id) { return Document{workspaceID, id}; }
  static ItemLink documentFolder(std::int64_t workspaceID, std::int64_t id) { return DocumentFolder{workspaceID, id}; }
  static ItemLink automation(std::int64_t workspaceID, std::int64_t id) { return Automation{workspaceID, id}; }
  static ItemLink workflow(std::int64_t workspaceID, std::int64_t id) { return Workflow{workspaceID, id}; }
  static ItemLink agent(std::int64_t id) { return Agent{id}; }
  static ItemLink session(std::optional<std::int64_t> workspaceID, std::int64_t id) { return Session{workspaceID, id}; }
  static ItemLink article(std::int64_t id) { return Article{id}; }
  static ItemLink item(std::int64_t accountID, qstring kind, qstring identifier) {
    return Item{accountID, std::move(kind), std::move(identifier)};
  }

  // The link the text spells, or none: the exact "quorvane://" prefix, then
  // a kind word and its numbers (ASCII digits only, within 64 bits), or
  // "item/<account>/<kind>/<percent-encoded identifier>".
  static std::optional<ItemLink> init(std::string_view text);

  // The link as text; none for an item whose kind is not a valid kind or
  // whose identifier is empty or not UTF-8.
  std::optional<std::string> text() const;

  const Value& value() const { return value_; }
  template <class Case>
  const Case* as() const {
    return std::get_if<Case>(&value_);
  }

  bool operator==(const ItemLink&) const = default;

 private:
  Value value_;
};

// A kind of an item link: an ASCII letter, then up to 63 ASCII letters,
// digits, "_" or "-".
bool isItemKind(std::string_view kind);

// The text, or "ItemLink(none)" for an item that cannot be written.
std::ostream& operator<<(std::ostream& os, const ItemLink& link);

}  // namespace quorvane

template <>
struct std::hash<quorvane::ItemLink> {
  std::size_t operator()(const quorvane::ItemLink& link) const noexcept;
};
