#pragma once

// Items as the File Provider machinery sees them: identifiers, capabilities,
// versions, sizes, dates and content types.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/FileProvider/ContentType.hpp"

namespace fp {

using ItemIdentifier = std::string;

// The identifiers of the platform's own containers. None holds a "/".
inline constexpr std::string_view rootContainerItemIdentifier = "NSFileProviderRootContainerItemIdentifier";
inline constexpr std::string_view workingSetContainerItemIdentifier = "NSFileProviderWorkingSetContainerItemIdentifier";
inline constexpr std::string_view trashContainerItemIdentifier = "NSFileProviderTrashContainerItemIdentifier";

// Item capabilities, by the platform's bit values.
namespace capability {
inline constexpr std::uint64_t allowsReading = 1;
inline constexpr std::uint64_t allowsContentEnumerating = 1;
inline constexpr std::uint64_t allowsWriting = 2;
inline constexpr std::uint64_t allowsAddingSubItems = 2;
inline constexpr std::uint64_t allowsReparenting = 4;
inline constexpr std::uint64_t allowsRenaming = 8;
inline constexpr std::uint64_t allowsTrashing = 16;
inline constexpr std::uint64_t allowsDeleting = 32;
inline constexpr std::uint64_t allowsEvicting = 64;
inline constexpr std::uint64_t allowsExcludingFromSync = 128;
}  // namespace capability

// The fields of an item that a modification reports as changed.
namespace itemField {
inline constexpr std::uint64_t contents = 1;
inline constexpr std::uint64_t filename = 2;
inline constexpr std::uint64_t parentItemIdentifier = 4;
inline constexpr std::uint64_t lastUsedDate = 8;
inline constexpr std::uint64_t tagData = 16;
inline constexpr std::uint64_t favoriteRank = 32;
inline constexpr std::uint64_t creationDate = 64;
inline constexpr std::uint64_t contentModificationDate = 128;
inline constexpr std::uint64_t fileSystemFlags = 256;
inline constexpr std::uint64_t extendedAttributes = 512;
}  // namespace itemField

namespace createOption {
inline constexpr std::uint64_t mayAlreadyExist = 1;
}
namespace deleteOption {
inline constexpr std::uint64_t recursive = 1;
}

// Two byte strings the platform compares to see whether an item changed.
struct ItemVersion {
  std::string contentVersion;
  std::string metadataVersion;
  bool operator==(const ItemVersion&) const = default;
};

// Seconds since 1970.
using Date = double;

class Item {
 public:
  virtual ~Item() = default;
  virtual ItemIdentifier itemIdentifier() const = 0;
  virtual ItemIdentifier parentItemIdentifier() const = 0;
  virtual std::string filename() const = 0;
  virtual std::uint64_t capabilities() const { return capability::allowsReading | capability::allowsWriting; }
  virtual ItemVersion itemVersion() const { return {}; }
  virtual std::optional<std::int64_t> documentSize() const { return std::nullopt; }
  virtual std::optional<Date> contentModificationDate() const { return std::nullopt; }
  virtual std::optional<Date> creationDate() const { return std::nullopt; }
  // None when the item does not answer the content-type property.
  virtual std::optional<ContentType> contentType() const { return std::nullopt; }
};

using ItemPtr = std::shared_ptr<const Item>;

// An item made of plain values: what a host hands in as the template of a
// new item, or the item of a modification.
class PlainItem final : public Item {
 public:
  ItemIdentifier identifier;
  ItemIdentifier parent;
  std::string name;
  std::optional<ContentType> type;

  PlainItem(ItemIdentifier itemIdentifier, ItemIdentifier parentIdentifier, std::string filename,
            std::optional<ContentType> contentType = std::nullopt)
      : identifier(std::move(itemIdentifier)),
        parent(std::move(parentIdentifier)),
        name(std::move(filename)),
        type(std::move(contentType)) {}

  ItemIdentifier itemIdentifier() const override { return identifier; }
  ItemIdentifier parentItemIdentifier() const override { return parent; }
  std::string filename() const override { return name; }
  std::optional<ContentType> contentType() const override { return type; }
};

}  // namespace fp
