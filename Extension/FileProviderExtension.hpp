#pragma once

// The object the File Provider machinery makes for each domain of the
// product. It reads the domain's stored client credential, makes the one
// Library of the domain, and answers the platform's requests: each
// asynchronous one returns a progress object at once and does its work in a
// task that parses the identifier, awaits one Library operation and calls
// the completion handler exactly once. No thread waits for a request: a
// request that touches no file starts on the library's actor and answers
// from there; one that reads or writes a file runs on a strand of its own
// and visits the actor only for its Library operation, so that the actor
// never waits for the disk. An item request that the library can answer
// from what it holds fresh answers on the actor at once, with no task.

#include <atomic>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Extension/Library.hpp"
#include "Platform/FileProvider/Extension.hpp"

namespace quorvane {

class FileProviderExtension final : public fp::ReplicatedExtension {
 public:
  // Reads "Files/<domain identifier>.json" of the app-group container. A
  // missing container or file, an identifier that is not a plain file name,
  // or a file that does not decode all leave the library without a client,
  // silently.
  explicit FileProviderExtension(fp::Domain domain);
  // Tests: the extension of a library made elsewhere.
  FileProviderExtension(fp::Domain domain, std::shared_ptr<Library> library);

  const fp::Domain& domain() const { return domain_; }
  const std::shared_ptr<Library>& library() const { return library_; }

  // Tears nothing down.
  void invalidate() override {}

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
  std::shared_ptr<fp::Enumerator> enumerator(fp::ItemIdentifier container, std::optional<fp::Error>& error) override;

  // The File Provider error that the platform gets for anything thrown;
  // also writes the extension's log lines.
  static fp::Error providerError(const std::exception_ptr& error);
  static fp::Error providerError(fp::FileProviderErrorCode code, std::optional<std::string> message);

  // Starts `operation` as a task on `strand` (it calls the completion
  // itself when it succeeds); when it throws, `failure` gets the error: the
  // user's cancellation when the task was cancelled, else providerError of
  // it. A task torn down before it ends (its runtime stopped) also fails,
  // as cancelled. Cancelling the returned progress cancels the task. The
  // task starts after this returns, so no completion runs on the caller's
  // stack. Give it an operation and a failure that share one answeredOnce
  // completion.
  using Operation = std::function<awaitable<void>()>;
  using Failure = std::function<void(fp::Error)>;
  static fp::ProgressPtr launch(Operation operation, Failure failure, boost::asio::any_io_executor strand);
  // The same for a progress already handed out.
  static void launch(Operation operation, Failure failure, boost::asio::any_io_executor strand, fp::ProgressPtr progress);

  // The completion, called at most once whoever calls it first: the
  // operation, its failure or the task's teardown.
  template <class... Args>
  static std::function<void(Args...)> answeredOnce(std::function<void(Args...)> completion) {
    struct Once {
      std::atomic<bool> answered{false};
      std::function<void(Args...)> completion;
    };
    auto once = std::make_shared<Once>();
    once->completion = std::move(completion);
    return [once](Args... args) {
      if (once->answered.exchange(true)) return;
      // Let go of the platform's block once it has run.
      auto completion = std::move(once->completion);
      if (completion) completion(std::forward<Args>(args)...);
    };
  }

  // Where the domain's credential file is; none without a container or for
  // an identifier that cannot name a file.
  static std::optional<std::filesystem::path> credentialFile(const fp::Domain& domain);
  static std::optional<ClientCredential> readCredential(const fp::Domain& domain);

  // Why the domain's credential cannot be used, for a host that tells a
  // person (the extension itself stays silent): none when it reads. The
  // file must be a regular file of this user, not a symbolic link, that
  // group and others can neither read nor write, and the group folder and
  // its Files folder must be this user's, which group and others cannot
  // write to.
  struct CredentialProblem {
    std::optional<std::filesystem::path> file;  // none: no file could be named
    std::string reason;                         // a sentence
    std::string fix;                            // what to do, a sentence
  };
  static std::optional<CredentialProblem> credentialProblem(const fp::Domain& domain);

 private:
  fp::Domain domain_;
  std::shared_ptr<Library> library_;
};

// The pairing message of a missing or refused credential.
inline constexpr std::string_view notAuthenticatedMessage =
    "Quorvane doesn\u2019t trust this Mac any more. Pair with it again in the Quorvane app.";

}  // namespace quorvane
