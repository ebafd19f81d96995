#include "Extension/FileProviderExtension.hpp"

#include <fstream>
#include <sstream>

#include "Extension/FilesError.hpp"
#include "Platform/Container.hpp"
#include "Platform/Log.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane {

namespace {

const platform::Logger& filesLog() {
  static const platform::Logger logger(std::string(platform::loggerSubsystem()), "files");
  return logger;
}

awaitable<void> runLaunched(FileProviderExtension::Operation operation, FileProviderExtension::Failure failure,
                            fp::ProgressPtr progress) {
  std::exception_ptr error;
  try {
    auto running = operation();
    co_await std::move(running);
  } catch (...) {
    error = std::current_exception();
  }
  if (error) {
    std::stop_token stop = stopTokenOf(co_await boost::asio::this_coro::executor);
    fp::Error reported = stop.stop_requested() ? fp::Error::cocoa(fp::CocoaErrorCode::userCancelled)
                                               : FileProviderExtension::providerError(error);
    failure(std::move(reported));
  }
  progress->setCompletedUnitCount(1);
}

}  // namespace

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

std::optional<ClientCredential> FileProviderExtension::readCredential(const fp::Domain& domain) {
  auto file = credentialFile(domain);
  if (!file) return std::nullopt;
  std::ifstream in(*file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  try {
    return fromJSON<ClientCredential>(text.str());
  } catch (...) {
    return std::nullopt;
  }
}

fp::Error FileProviderExtension::providerError(fp::FileProviderErrorCode code, std::optional<std::string> message) {
  return fp::Error::fileProvider(code, std::move(message));
}

fp::Error FileProviderExtension::providerError(const std::exception_ptr& error) {
  using Code = fp::FileProviderErrorCode;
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
    const std::string& code = e.code();
    if (code == "notFound") return providerError(Code::noSuchItem, std::nullopt);
    if (code == "unauthorized" || code == "http401" || code == "http403")
      return providerError(Code::notAuthenticated, std::string(notAuthenticatedMessage));
    if (code == "badRequest" || code == "validationFailed") return providerError(Code::cannotSynchronize, e.message());
    filesLog().error("Quorvane refused (" + code + "): " + e.message());
    return providerError(Code::serverUnreachable, e.message());
  } catch (const TransportError& e) {
    return providerError(Code::serverUnreachable, "Couldn\u2019t reach Quorvane: " + e.message());
  } catch (const CredentialError&) {
    return providerError(Code::notAuthenticated, std::string(notAuthenticatedMessage));
  } catch (const fp::Error& e) {
    if (e.domain() == fp::cocoaErrorDomain || e.domain() == fp::fileProviderErrorDomain) return e;
  } catch (...) {
  }
  fp::Error wrapped = fp::Error::cocoa(fp::CocoaErrorCode::xpcConnectionReplyInvalid).withUnderlying(error);
  filesLog().error("Files failed: " + fp::describeError(error));
  return wrapped;
}

fp::ProgressPtr FileProviderExtension::launch(Operation operation, Failure failure) {
  auto progress = std::make_shared<fp::Progress>(1);
  auto body = runLaunched(std::move(operation), std::move(failure), progress);
  auto task = std::make_shared<SpawnedTask<void>>(spawnTask(std::move(body)));
  progress->setCancellationHandler([task] { task->cancel(); });
  return progress;
}

}  // namespace quorvane
