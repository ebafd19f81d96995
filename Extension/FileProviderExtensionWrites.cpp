// The write requests. Creating, changing and deleting items on the server
// is not built yet; each request answers so at once, through the same
// launcher as every other request.

#include "Extension/FileProviderExtension.hpp"

namespace quorvane {

namespace {

fp::Error notYet() { return fp::Error::cocoa(fp::CocoaErrorCode::featureUnsupported, "Changing files here isn\u2019t supported yet."); }

awaitable<void> refuse() {
  throw notYet();
  co_return;
}

}  // namespace

fp::ProgressPtr FileProviderExtension::createItem(fp::ItemPtr, std::uint64_t, std::optional<std::filesystem::path>,
                                                  std::uint64_t, fp::WriteCompletion completion) {
  Failure failure = [completion](fp::Error error) { completion(nullptr, 0, false, std::move(error)); };
  return launch(refuse, std::move(failure));
}

fp::ProgressPtr FileProviderExtension::modifyItem(fp::ItemPtr, fp::ItemVersion, std::uint64_t,
                                                  std::optional<std::filesystem::path>, std::uint64_t,
                                                  fp::WriteCompletion completion) {
  Failure failure = [completion](fp::Error error) { completion(nullptr, 0, false, std::move(error)); };
  return launch(refuse, std::move(failure));
}

fp::ProgressPtr FileProviderExtension::deleteItem(fp::ItemIdentifier, fp::ItemVersion, std::uint64_t,
                                                  fp::DeleteCompletion completion) {
  Failure failure = [completion](fp::Error error) { completion(std::move(error)); };
  return launch(refuse, std::move(failure));
}

}  // namespace quorvane
