#pragma once

// The extension as the mount's write side uses it: every request past the
// mount's limit is cancelled in the extension, as the mount's reads are, so
// that what it holds there (a connection to the server) is let go at once
// rather than at the library's own call timeout; its completion then gets
// the timed-out error (ETIMEDOUT) in place of the cancellation's. Nothing
// is sent again: a cancelled request stays failed. Each request's end is
// told to `heard` (the mount learns from it whether the server answers).

#include <chrono>
#include <functional>
#include <memory>

#include "Host/Mount/Timer.hpp"
#include "Platform/FileProvider/Extension.hpp"

namespace quorvane::host::mount {

class LimitedExtension final : public fp::ReplicatedExtension {
 public:
  // `timer` must outlive every request made through this.
  using Heard = std::function<void(const std::optional<fp::Error>&)>;
  LimitedExtension(std::shared_ptr<fp::ReplicatedExtension> extension, Timer& timer, std::chrono::milliseconds limit,
                   Heard heard = nullptr)
      : extension_(std::move(extension)), timer_(timer), limit_(limit), heard_(std::move(heard)) {}

  void invalidate() override { extension_->invalidate(); }
  fp::ProgressPtr item(fp::ItemIdentifier identifier, fp::ItemCompletion completion) override;
  fp::ProgressPtr fetchContents(fp::ItemIdentifier identifier, std::optional<fp::ItemVersion> requestedVersion,
                                fp::ContentsCompletion completion) override;
  fp::ProgressPtr createItem(fp::ItemPtr itemTemplate, std::uint64_t fields, std::optional<std::filesystem::path> contents,
                             std::uint64_t options, fp::WriteCompletion completion) override;
  fp::ProgressPtr modifyItem(fp::ItemPtr item, fp::ItemVersion baseVersion, std::uint64_t changedFields,
                             std::optional<std::filesystem::path> contents, std::uint64_t options,
                             fp::WriteCompletion completion) override;
  fp::ProgressPtr deleteItem(fp::ItemIdentifier identifier, fp::ItemVersion baseVersion, std::uint64_t options,
                             fp::DeleteCompletion completion) override;
  // Enumerations have their limits where they are used.
  std::shared_ptr<fp::Enumerator> enumerator(fp::ItemIdentifier container, std::optional<fp::Error>& error) override {
    return extension_->enumerator(std::move(container), error);
  }

  struct Limit;

 private:
  template <class Completion, class Request>
  fp::ProgressPtr limited(Completion completion, Request request);

  std::shared_ptr<fp::ReplicatedExtension> extension_;
  Timer& timer_;
  std::chrono::milliseconds limit_;
  Heard heard_;
};

}  // namespace quorvane::host::mount
