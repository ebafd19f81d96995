/*
 * Checks and reads a domain's credential file, turns what a request throws into an error for the
 * platform, and runs requests as cancellable tasks. The constructor that takes only a domain and
 * credentialProblem both rely on readCredentialFile, so a host's explanation follows the same
 * rules that decide whether the library gets a client. A request goes from launch to runLaunched,
 * which reports failures through the given handler and completes the progress after the answer.
 * Success is answered by the operation itself.
 */
#include "Extension/FileProviderExtension.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Extension/FilesError.hpp"
#include "Platform/Container.hpp"
#include "Platform/Log.hpp"
#include "QuorvaneKit/Credentials/SavedCredentialFile.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane {

namespace {

// Made on first use, which the language does once even when several threads log at the same
// moment.
const platform::Logger& filesLog() {
  static const platform::Logger logger(std::string(platform::loggerSubsystem()), "files");
  return logger;
}

awaitable<void> runLaunched(FileProviderExtension::Operation operation, FileProviderExtension::Failure failure,
                            fp::ProgressPtr progress) {
  // Destroyed with the task still waiting (its runtime stopped): the
  // request must still be answered, once.
  struct Teardown {
    // Both pointers refer to the coroutine's own parameters, which outlive its local variables, so
    // they are still valid in the destructor. A null failure means that teardown has nothing to
    // answer.
    const FileProviderExtension::Failure* failure;
    const fp::ProgressPtr* progress;
    ~Teardown() {
      if (!failure) return;
      // An exception that left a destructor would end the process, so one thrown by the handler is
      // dropped and the progress still completes.
      try {
        (*failure)(fp::Error::cocoa(fp::CocoaErrorCode::userCancelled));
      } catch (...) {
      }
      (*progress)->setCompletedUnitCount(1);
    }
  } teardown{&failure, &progress};
  std::exception_ptr error;
  try {
    auto running = operation();
    co_await std::move(running);
  } catch (...) {
    // Kept for later because a catch block can't contain co_await, and finding the stop token
    // needs one.
    error = std::current_exception();
  }
  // Disarms the teardown now that the operation has ended. Otherwise its destructor would call
  // failure at the end of every task, even a successful one.
  teardown.failure = nullptr;
  if (error) {
    // Once a stop was requested, any error counts as the cancellation: a connection that breaks
    // because of it gives userCancelled, not serverUnreachable. An operation that succeeds despite
    // the stop remains a success.
    std::stop_token stop = stopTokenOf(co_await boost::asio::this_coro::executor);
    fp::Error reported = stop.stop_requested() ? fp::Error::cocoa(fp::CocoaErrorCode::userCancelled)
                                               : FileProviderExtension::providerError(error);
    failure(std::move(reported));
  }
  progress->setCompletedUnitCount(1);
}

}  // namespace

// The domain is copied, not moved: both arguments use it, and the order in which they are
// evaluated isn't fixed.
FileProviderExtension::FileProviderExtension(fp::Domain domain)
    : FileProviderExtension(domain, Library::init(readCredential(domain))) {}

FileProviderExtension::FileProviderExtension(fp::Domain domain, std::shared_ptr<Library> library)
    : domain_(std::move(domain)), library_(std::move(library)) {}

std::optional<std::filesystem::path> FileProviderExtension::credentialFile(const fp::Domain& domain) {
  // The identifier becomes part of a path: only a plain name may.
  if (!platform::isPlainFileName(domain.identifier)) return std::nullopt;
  auto container = platform::appGroupContainer();
  if (!container) return std::nullopt;
  return *container / "Files" / (domain.identifier + ".json");
}

namespace {

// Exactly one of the two is set: readCredentialFile returns either a credential or the problem
// that prevented it.
struct CredentialRead {
  std::optional<ClientCredential> credential;
  std::optional<FileProviderExtension::CredentialProblem> problem;
};

// The file holds the socket key: it is read only when nobody else could
// have read or replaced it, and a link in its place is not followed.
CredentialRead readCredentialFile(const fp::Domain& domain) {
  using Problem = FileProviderExtension::CredentialProblem;
  const std::string make = "The Quorvane app writes it (mode 0600) when it pairs this computer.";
  // credentialFile returns none for a bad name and for a missing container alike, so the name is
  // tested here first to tell the two apart.
  if (!platform::isPlainFileName(domain.identifier))
    return {std::nullopt, Problem{std::nullopt, "The domain \u201c" + domain.identifier + "\u201d can\u2019t name a credential file.",
                                  "Use a domain of letters, digits, \u201c.\u201d, \u201c_\u201d and \u201c-\u201d."}};
  auto file = FileProviderExtension::credentialFile(domain);
  if (!file)
    return {std::nullopt, Problem{std::nullopt, "There is no app-group folder to find the credential in.",
                                  "Give the folder with --group DIR (or QUORVANE_APP_GROUP_CONTAINER)."}};
  const std::string name = file->string();
  // Every folder from the group folder down holds the file: one that another
  // user may change lets them remove it, or move another file of this
  // user's into its place. A missing folder is told as the missing file.
  const std::filesystem::path group = file->parent_path().parent_path();
  for (const auto& folder : {group, file->parent_path()}) {
    const std::string shown = folder.string();
    struct stat about {};
    // The group folder may be a link to where the app keeps it; the folder
    // below is read only as itself.
    int looked = folder == group ? ::stat(folder.c_str(), &about) : ::lstat(folder.c_str(), &about);
    if (looked != 0) break;
    if (S_ISLNK(about.st_mode) || !S_ISDIR(about.st_mode))
      return {std::nullopt, Problem{file, "The folder " + shown + " isn\u2019t a folder (a symbolic link isn\u2019t followed), so the credential file in it isn\u2019t used.",
                                    "Put the folder itself there, mode 0700."}};
    if (about.st_uid != ::geteuid())
      return {std::nullopt, Problem{file, "The folder " + shown + " belongs to another user, so the credential file in it isn\u2019t used.",
                                    "Keep the credential in a folder of this user\u2019s own, mode 0700."}};
    // Only write access matters for a folder: 0755 passes, while 0775 is refused for the group's
    // write bit, 0020.
    if ((about.st_mode & (S_IWGRP | S_IWOTH)) != 0)
      return {std::nullopt, Problem{file, "The folder " + shown + " can be changed by others, so the credential file in it isn\u2019t used.",
                                    "Run: chmod 700 " + shown}};
  }
  struct stat info {};
  if (::lstat(file->c_str(), &info) != 0) {
    // Saved at once, since building the messages below may change errno.
    int error = errno;
    if (error == ENOENT) return {std::nullopt, Problem{file, "There is no credential file " + name + ".", make}};
    return {std::nullopt, Problem{file, "The credential file " + name + " can\u2019t be read: " + std::strerror(error) + ".", make}};
  }
  // lstat describes the link itself, so the next test would refuse it too; testing here gives the
  // more exact reason.
  if (S_ISLNK(info.st_mode))
    return {std::nullopt, Problem{file, "The credential file " + name + " is a symbolic link, so it isn\u2019t used.",
                                  "Put the file itself there (mode 0600)."}};
  if (!S_ISREG(info.st_mode))
    return {std::nullopt, Problem{file, "The credential file " + name + " isn\u2019t a regular file, so it isn\u2019t used.", make}};
  if (info.st_uid != ::geteuid())
    return {std::nullopt, Problem{file, "The credential file " + name + " belongs to another user, so it isn\u2019t used.",
                                  "Write it as this user, mode 0600."}};
  // The file must give group and others no access at all: 0600 & 077 is 0 and passes, while 0640 &
  // 077 is 040 and is refused.
  if ((info.st_mode & 077) != 0)
    return {std::nullopt, Problem{file, "The credential file " + name + " can be read or changed by others, so it isn\u2019t used.",
                                  "Run: chmod 600 " + name}};
  std::string text;
  try {
    // Checks the file it opened again, so a swap after the look above is refused too.
    text = readSecretFile(*file, group);
  } catch (const CredentialError& e) {
    return {std::nullopt, Problem{file, "The credential file " + name + " isn\u2019t used: " + e.message(), make}};
  }
  try {
    return {fromJSON<ClientCredential>(text), std::nullopt};
  } catch (const std::exception& e) {
    return {std::nullopt, Problem{file, "The credential file " + name + " doesn\u2019t hold a client credential: " + e.what(), make}};
  }
}

}  // namespace

std::optional<ClientCredential> FileProviderExtension::readCredential(const fp::Domain& domain) {
  return readCredentialFile(domain).credential;
}

// Reads the file anew on each call, so the answer may differ from what the constructor found if
// the file has changed since.
std::optional<FileProviderExtension::CredentialProblem> FileProviderExtension::credentialProblem(const fp::Domain& domain) {
  return readCredentialFile(domain).problem;
}

fp::Error FileProviderExtension::providerError(fp::FileProviderErrorCode code, std::optional<std::string> message) {
  return fp::Error::fileProvider(code, std::move(message));
}

fp::Error FileProviderExtension::providerError(const std::exception_ptr& error) {
  using Code = fp::FileProviderErrorCode;
  // Rethrowing lets the handlers sort the error by type. The pointer must not be null, for which
  // rethrow_exception has no defined behaviour.
  try {
    std::rethrow_exception(error);
  } catch (const FilesError& e) {
    switch (e.kind()) {
      case FilesError::Kind::notPermitted:
      case FilesError::Kind::refused: return providerError(Code::cannotSynchronize, e.text());
      case FilesError::Kind::unreachable: return providerError(Code::serverUnreachable, e.text());
      case FilesError::Kind::noSuchItem: return providerError(Code::noSuchItem, std::nullopt);
      case FilesError::Kind::collision: return providerError(Code::filenameCollision, std::nullopt);
      case FilesError::Kind::notEmpty: return providerError(Code::directoryNotEmpty, std::nullopt);
      case FilesError::Kind::excluded: return providerError(Code::excludedFromSync, std::nullopt);
      case FilesError::Kind::notAuthenticated: return providerError(Code::notAuthenticated, std::string(notAuthenticatedMessage));
    }
  } catch (const ServerError& e) {
    // Codes are compared as text. One not listed here, such as "http500", is logged and reported
    // as serverUnreachable with the server's message.
    const std::string& code = e.code();
    if (code == "notFound") return providerError(Code::noSuchItem, std::nullopt);
    if (code == "unauthorized" || code == "http401" || code == "http403")
      return providerError(Code::notAuthenticated, std::string(notAuthenticatedMessage));
    if (code == "badRequest" || code == "validationFailed") return providerError(Code::cannotSynchronize, e.message());
    filesLog().error("Quorvane refused (" + code + "): " + e.message());
    return providerError(Code::serverUnreachable, e.message());
  } catch (const TransportError& e) {
    // Kept underneath: whether the server may have had the request is
    // the host's to tell.
    return providerError(Code::serverUnreachable, "Couldn\u2019t reach Quorvane: " + e.message()).withUnderlying(error);
  } catch (const CredentialError&) {
    // The library's own reason (a socket of another user, a refused key)
    // stays underneath for a host that shows it.
    return providerError(Code::notAuthenticated, std::string(notAuthenticatedMessage)).withUnderlying(error);
  } catch (const fp::Error& e) {
    // An error already in one of these two domains passes through unchanged. One from another
    // domain falls out of the handler and is wrapped below, like an exception of unknown type.
    if (e.domain() == fp::cocoaErrorDomain || e.domain() == fp::fileProviderErrorDomain) return e;
  } catch (...) {
  }
  fp::Error wrapped = fp::Error::cocoa(fp::CocoaErrorCode::xpcConnectionReplyInvalid).withUnderlying(error);
  filesLog().error("Files failed: " + fp::describeError(error));
  return wrapped;
}

fp::ProgressPtr FileProviderExtension::launch(Operation operation, Failure failure, boost::asio::any_io_executor strand) {
  // One unit stands for the whole request, so setting the completed count to 1 marks it finished.
  auto progress = std::make_shared<fp::Progress>(1);
  launch(std::move(operation), std::move(failure), std::move(strand), progress);
  return progress;
}

void FileProviderExtension::launch(Operation operation, Failure failure, boost::asio::any_io_executor strand,
                                   fp::ProgressPtr progress) {
  // Calling the coroutine only creates it; its body, and so the operation, doesn't run before
  // startTask has it.
  auto body = runLaunched(std::move(operation), std::move(failure), progress);
  std::shared_ptr<TaskContext> task = startTask(std::move(body), std::move(strand));
  // The captured pointer keeps the task's context valid even if the cancel comes after the task
  // has ended. Cancelling only requests a stop: the operation must notice it and throw before
  // runLaunched can report the cancellation.
  progress->setCancellationHandler([task] { task->stop.request_stop(); });
}

}  // namespace quorvane
