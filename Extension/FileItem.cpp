/*
 * Builds items whose parts are worked out beforehand, and derives the content type of an item from
 * its node's kind. FileItem::made returns a MadeItem behind a shared pointer to const, and the
 * class itself can't be named outside this file. Nothing in it changes after construction, so
 * holders may share one item.
 */
#include "Extension/FileItem.hpp"

#include <utility>

namespace quorvane {

namespace {

class MadeItem final : public FileItem {
 public:
  MadeItem(Node node, Node parent, std::string filename, std::uint64_t capabilities, fp::ItemVersion itemVersion,
           std::optional<std::int64_t> documentSize, std::optional<fp::Date> contentModificationDate,
           std::optional<fp::Date> creationDate)
      : FileItem(node),
        parent_(parent),
        filename_(std::move(filename)),
        capabilities_(capabilities),
        itemVersion_(std::move(itemVersion)),
        documentSize_(documentSize),
        contentModificationDate_(contentModificationDate),
        creationDate_(creationDate) {}

  // The reference points into the item and is good only while the item lives; the other getters
  // here return copies.
  const Node& parent() const override { return parent_; }
  std::string filename() const override { return filename_; }
  std::uint64_t capabilities() const override { return capabilities_; }
  fp::ItemVersion itemVersion() const override { return itemVersion_; }
  std::optional<std::int64_t> documentSize() const override { return documentSize_; }
  std::optional<fp::Date> contentModificationDate() const override { return contentModificationDate_; }
  std::optional<fp::Date> creationDate() const override { return creationDate_; }

 private:
  Node parent_;
  std::string filename_;
  std::uint64_t capabilities_;
  fp::ItemVersion itemVersion_;
  std::optional<std::int64_t> documentSize_;
  std::optional<fp::Date> contentModificationDate_;
  std::optional<fp::Date> creationDate_;
};

}  // namespace

FileItemPtr FileItem::made(Node node, Node parent, std::string filename, std::uint64_t capabilities,
                           fp::ItemVersion itemVersion, std::optional<std::int64_t> documentSize,
                           std::optional<fp::Date> contentModificationDate, std::optional<fp::Date> creationDate) {
  return std::make_shared<const MadeItem>(node, parent, std::move(filename), capabilities, std::move(itemVersion),
                                          documentSize, contentModificationDate, creationDate);
}

std::optional<fp::ContentType> FileItem::contentType() const {
  using fp::ContentType;
  // The cases that break are an automation and any support file but tsconfig; both go on to the
  // TypeScript lookup after the switch. The container kinds all count as folders.
  switch (node().kind) {
    case Node::Kind::root:
    case Node::Kind::workspace:
    case Node::Kind::folder:
    case Node::Kind::automations:
      return ContentType::folder();
    case Node::Kind::document:
      // The registry may have no type for "md"; the document is then plain text, so it still gets
      // a type.
      if (auto markdown = ContentType::withFilenameExtension("md", ContentType::plainText())) return markdown;
      return ContentType::plainText();
    case Node::Kind::automation:
      break;
    case Node::Kind::support:
      if (node().support == Node::Support::tsconfig) return ContentType::json();
      break;
  }
  // This identifier may be unknown to the registry too, and general source code then takes its
  // place.
  if (auto typescript = ContentType::withIdentifier("com.microsoft.typescript")) return typescript;
  return ContentType::sourceCode();
}

}  // namespace quorvane
