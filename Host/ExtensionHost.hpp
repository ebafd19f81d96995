#pragma once

// Drives a replicated extension the way the platform's machinery does, one
// request at a time: it calls an entry point, waits for its completion or
// observer, and hands back the result or throws the fp::Error it got.
// A contents file the extension hands over is opened in its completion
// (the only time it opens), then read. The hosts and the end-to-end tests
// all work through it.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Host/ContentsFile.hpp"
#include "Platform/FileProvider/Extension.hpp"

namespace quorvane::host {

class ExtensionHost {
 public:
  // Each wait gives up after `limit`, with the progress cancelled and a
  // Cocoa userCancelled error; none waits as long as it takes.
  explicit ExtensionHost(std::shared_ptr<fp::ReplicatedExtension> extension,
                         std::optional<std::chrono::milliseconds> limit = std::nullopt)
      : extension_(std::move(extension)), limit_(limit) {}

  fp::ReplicatedExtension& extension() { return *extension_; }

  fp::ItemPtr item(const fp::ItemIdentifier& identifier);
  // The items of a container (or of the working set), all pages.
  std::vector<fp::ItemPtr> list(const fp::ItemIdentifier& container);
  // The file's bytes; the item comes with them.
  std::string contents(const fp::ItemIdentifier& identifier, fp::ItemPtr* item = nullptr);
  // The same bytes handed to `sink` a piece at a time as they are read, so
  // that a large file is never held whole; what the sink throws ends the
  // read (the file is removed all the same).
  void contents(const fp::ItemIdentifier& identifier, const std::function<void(std::string_view)>& sink,
                fp::ItemPtr* item = nullptr);
  fp::SyncAnchor currentSyncAnchor(const fp::ItemIdentifier& container);
  // The next anchor, or none when the anchor expired.
  std::optional<fp::SyncAnchor> changes(const fp::ItemIdentifier& container, const fp::SyncAnchor& anchor);

  // Writes, as the platform makes them after a change in the file system.
  // Contents given as text go to the extension in a new private file that
  // is unlinked as soon as it is open (ContentsFile::Form::unlinked).
  struct Written {
    fp::ItemPtr item;
    bool fetchContent = false;  // the platform must read the contents again
  };
  Written create(const fp::Item& itemTemplate, std::optional<std::string> contents, std::uint64_t options = 0);
  Written modify(fp::ItemPtr item, std::uint64_t changedFields, std::optional<std::string> contents = std::nullopt);

  Written create(const fp::Item& itemTemplate, const ContentsFile& contents, std::uint64_t options = 0);
  Written modify(fp::ItemPtr item, std::uint64_t changedFields, const ContentsFile& contents);

  void remove(const fp::ItemIdentifier& identifier, bool recursive);

 private:
  std::shared_ptr<fp::Enumerator> enumerator(const fp::ItemIdentifier& container);
  Written createWith(const fp::Item& itemTemplate, std::optional<std::filesystem::path> contents, std::uint64_t options);
  Written modifyWith(fp::ItemPtr item, std::uint64_t changedFields, std::optional<std::filesystem::path> contents);

  std::shared_ptr<fp::ReplicatedExtension> extension_;
  std::optional<std::chrono::milliseconds> limit_;
};

// Whether the item is a folder by its content type.
bool isFolder(const fp::Item& item);

}  // namespace quorvane::host
