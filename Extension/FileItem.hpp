#pragma once

// The one item record handed to the platform: an immutable picture of what
// the Library worked out for one node. Its only logic of its own is the
// content type, which follows from the node's kind.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Extension/Node.hpp"
#include "Platform/FileProvider/Item.hpp"

namespace quorvane {

class FileItem final : public fp::Item {
 public:
  FileItem(Node node, Node parent, std::string filename, std::uint64_t capabilities, fp::ItemVersion itemVersion,
           std::optional<std::int64_t> documentSize, std::optional<fp::Date> contentModificationDate,
           std::optional<fp::Date> creationDate)
      : node_(node),
        parent_(parent),
        filename_(std::move(filename)),
        capabilities_(capabilities),
        itemVersion_(std::move(itemVersion)),
        documentSize_(documentSize),
        contentModificationDate_(contentModificationDate),
        creationDate_(creationDate) {}

  const Node& node() const { return node_; }
  const Node& parent() const { return parent_; }

  fp::ItemIdentifier itemIdentifier() const override { return node_.identifier(); }
  fp::ItemIdentifier parentItemIdentifier() const override { return parent_.identifier(); }
  std::string filename() const override { return filename_; }
  std::uint64_t capabilities() const override { return capabilities_; }
  fp::ItemVersion itemVersion() const override { return itemVersion_; }
  std::optional<std::int64_t> documentSize() const override { return documentSize_; }
  std::optional<fp::Date> contentModificationDate() const override { return contentModificationDate_; }
  std::optional<fp::Date> creationDate() const override { return creationDate_; }
  // Looked up on every read: the platform's registry may change.
  std::optional<fp::ContentType> contentType() const override;

 private:
  Node node_;
  Node parent_;
  std::string filename_;
  std::uint64_t capabilities_;
  fp::ItemVersion itemVersion_;
  std::optional<std::int64_t> documentSize_;
  std::optional<fp::Date> contentModificationDate_;
  std::optional<fp::Date> creationDate_;
};

using FileItemPtr = std::shared_ptr<const FileItem>;

}  // namespace quorvane
