#pragma once

// The one item record handed to the platform: an immutable picture of what
// the Library worked out for one node. Its only logic of its own is the
// content type, which follows from the node's kind.
//
// Most items are made with every part worked out (`made`). An item of a
// long listing may instead hold the listing it came from and give its parts
// from there when asked: hundreds of thousands of items then cost little
// more than a reference each, and give the same parts the listing would
// have given them when it was made.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Extension/Node.hpp"
#include "Platform/FileProvider/Item.hpp"

namespace quorvane {

class FileItem;
using FileItemPtr = std::shared_ptr<const FileItem>;

class FileItem : public fp::Item {
 public:
  // An item whose parts are all given here.
  static FileItemPtr made(Node node, Node parent, std::string filename, std::uint64_t capabilities,
                          fp::ItemVersion itemVersion, std::optional<std::int64_t> documentSize,
                          std::optional<fp::Date> contentModificationDate, std::optional<fp::Date> creationDate);

  const Node& node() const { return node_; }
  virtual const Node& parent() const = 0;

  fp::ItemIdentifier itemIdentifier() const final { return node_.identifier(); }
  fp::ItemIdentifier parentItemIdentifier() const final { return parent().identifier(); }
  // Looked up on every read: the platform's registry may change.
  std::optional<fp::ContentType> contentType() const final;

 protected:
  explicit FileItem(Node node) : node_(node) {}

 private:
  Node node_;
};

}  // namespace quorvane
