#include "Extension/FileItem.hpp"

namespace quorvane {

std::optional<fp::ContentType> FileItem::contentType() const {
  using fp::ContentType;
  switch (node_.kind) {
    case Node::Kind::root:
    case Node::Kind::workspace:
    case Node::Kind::folder:
    case Node::Kind::automations:
      return ContentType::folder();
    case Node::Kind::document:
      if (auto markdown = ContentType::withFilenameExtension("md", ContentType::plainText())) return markdown;
      return ContentType::plainText();
    case Node::Kind::automation:
      break;
    case Node::Kind::support:
      if (node_.support == Node::Support::tsconfig) return ContentType::json();
      break;
  }
  if (auto typescript = ContentType::withIdentifier("com.microsoft.typescript")) return typescript;
  return ContentType::sourceCode();
}

}  // namespace quorvane
