#pragma once

// The replicated extension: what the File Provider machinery asks of an
// extension made for one domain. Every asynchronous request returns its
// progress at once and calls its completion exactly once, later, from
// another thread: never inside the entry point's own call, so a completion
// may make the next request. The platform's request argument is left out:
// extensions ignore it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/FileProvider/Enumeration.hpp"
#include "Platform/FileProvider/Error.hpp"
#include "Platform/FileProvider/Item.hpp"
#include "Platform/FileProvider/Progress.hpp"

namespace fp {

struct Domain {
  std::string identifier;
  std::string displayName;
};

using ItemCompletion = std::function<void(ItemPtr, std::optional<Error>)>;
// The contents file opens until the completion returns: a host opens it
// there (openHandedOver), and it is gone afterwards.
using ContentsCompletion = std::function<void(std::optional<std::filesystem::path>, ItemPtr, std::optional<Error>)>;
// The item, the fields still to be synced, whether the platform should
// fetch the contents again, and the error.
using WriteCompletion = std::function<void(ItemPtr, std::uint64_t, bool, std::optional<Error>)>;
using DeleteCompletion = std::function<void(std::optional<Error>)>;

class ReplicatedExtension {
 public:
  virtual ~ReplicatedExtension() = default;

  virtual void invalidate() = 0;

  virtual ProgressPtr item(ItemIdentifier identifier, ItemCompletion completion) = 0;
  virtual ProgressPtr fetchContents(ItemIdentifier identifier, std::optional<ItemVersion> requestedVersion,
                                    ContentsCompletion completion) = 0;
  virtual ProgressPtr createItem(ItemPtr itemTemplate, std::uint64_t fields, std::optional<std::filesystem::path> contents,
                                 std::uint64_t options, WriteCompletion completion) = 0;
  virtual ProgressPtr modifyItem(ItemPtr item, ItemVersion baseVersion, std::uint64_t changedFields,
                                 std::optional<std::filesystem::path> contents, std::uint64_t options,
                                 WriteCompletion completion) = 0;
  virtual ProgressPtr deleteItem(ItemIdentifier identifier, ItemVersion baseVersion, std::uint64_t options,
                                 DeleteCompletion completion) = 0;
  // Synchronous: an enumerator, or none with `error` set.
  virtual std::shared_ptr<Enumerator> enumerator(ItemIdentifier container, std::optional<Error>& error) = 0;
};

}  // namespace fp
