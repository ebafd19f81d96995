/*
 * Turns the extension's completion callbacks into plain calls that block, return the result and
 * throw the error. Each request makes an Arrival shared by the waiting thread and the completion,
 * so whichever finishes last frees it, and a completion that comes after a timeout still has
 * somewhere to deliver. Listings and changes go through an enumerator and an observer that gathers
 * the answer. Contents given as a string are first written to an unlinked ContentsFile, which has
 * to stay alive until the wait is over because its path is only its open descriptor.
 */
#include "Host/ExtensionHost.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <future>

#include "Platform/FileProvider/Manager.hpp"
#include "Platform/PrivateFolder.hpp"

namespace quorvane::host {

namespace {

// One result that arrives from another thread, once.
template <class T>
class Arrival {
 public:
  void deliver(T value) {
    std::lock_guard lock(mutex_);
    // A promise throws when it is set twice, so a second completion is dropped and the first
    // answer stands.
    if (delivered_) return;
    delivered_ = true;
    promise_.set_value(std::move(value));
  }
  // Waits; on a timeout cancels `progress` (when given) and throws.
  T wait(std::optional<std::chrono::milliseconds> limit, const fp::ProgressPtr& progress = nullptr) {
    // The value stays in the promise if deliver ran first, as when the extension answers before
    // its call returns. A promise gives out its future once, so wait can be called only once for
    // each Arrival.
    auto future = promise_.get_future();
    // Without a limit this is skipped and get() blocks until the answer comes.
    if (limit && future.wait_for(*limit) != std::future_status::ready) {
      // Cancelling only asks the extension to stop. A late answer still goes into the promise, and
      // is destroyed with it once the completion lets go.
      if (progress) progress->cancel();
      throw fp::Error::timedOut("The request took too long.");
    }
    return future.get();
  }

 private:
  std::mutex mutex_;
  bool delivered_ = false;
  std::promise<T> promise_;
};

struct Listing {
  std::vector<fp::ItemPtr> items;
  std::optional<fp::Page> next;
  std::optional<fp::Error> error;
};

// Gathers the batches of one page and delivers them together when the page ends.
class ListObserver final : public fp::EnumerationObserver {
 public:
  explicit ListObserver(std::shared_ptr<Arrival<Listing>> arrival) : arrival_(std::move(arrival)) {}
  void didEnumerateItems(std::vector<fp::ItemPtr> items) override {
    // The first batch is kept as it came, with no copy of a long list.
    if (listing_.items.empty()) {
      listing_.items = std::move(items);
      return;
    }
    for (auto& i : items) listing_.items.push_back(std::move(i));
  }
  void finishEnumeratingUpToPage(std::optional<fp::Page> next) override {
    listing_.next = std::move(next);
    // The listing is moved out here, so an observer serves a single page; list() makes a new one
    // for the next.
    arrival_->deliver(std::move(listing_));
  }
  void finishEnumeratingWithError(fp::Error error) override {
    // Batches that came before the error stay in the listing, but list() looks at the error first
    // and throws it.
    listing_.error = std::move(error);
    arrival_->deliver(std::move(listing_));
  }

 private:
  std::shared_ptr<Arrival<Listing>> arrival_;
  Listing listing_;
};

struct ChangeAnswer {
  std::optional<fp::SyncAnchor> anchor;
  std::optional<fp::Error> error;
};

class ChangesObserver final : public fp::ChangeObserver {
 public:
  explicit ChangesObserver(std::shared_ptr<Arrival<ChangeAnswer>> arrival) : arrival_(std::move(arrival)) {}
  // Single changes are never reported by this extension; a host that got
  // them would re-list anyway.
  void didUpdateItems(std::vector<fp::ItemPtr>) override {}
  void didDeleteItemsWithIdentifiers(std::vector<fp::ItemIdentifier>) override {}
  void finishEnumeratingChanges(fp::SyncAnchor anchor, bool) override { arrival_->deliver(ChangeAnswer{std::move(anchor), std::nullopt}); }
  // The error travels as a value, so that it is thrown on the waiting thread and not inside the
  // extension's callback.
  void finishEnumeratingWithError(fp::Error error) override { arrival_->deliver(ChangeAnswer{std::nullopt, std::move(error)}); }

 private:
  std::shared_ptr<Arrival<ChangeAnswer>> arrival_;
};

struct ItemAnswer {
  fp::ItemPtr item;
  std::optional<fp::Error> error;
};

struct ContentsAnswer {
  platform::Fd file;  // opened in the completion, the only time it opens
  int openError = 0;
  fp::ItemPtr item;
  std::optional<fp::Error> error;
};

struct WriteAnswer {
  fp::ItemPtr item;
  bool fetchContent = false;
  std::optional<fp::Error> error;
};

}  // namespace

bool isFolder(const fp::Item& item) {
  auto type = item.contentType();
  // An item without a content type counts as no folder.
  return type && type->conforms(fp::ContentType::folder());
}

fp::ItemPtr ExtensionHost::item(const fp::ItemIdentifier& identifier) {
  auto arrival = std::make_shared<Arrival<ItemAnswer>>();
  auto progress = extension_->item(identifier, [arrival](fp::ItemPtr item, std::optional<fp::Error> error) {
    arrival->deliver(ItemAnswer{std::move(item), std::move(error)});
  });
  ItemAnswer answer = arrival->wait(limit_, progress);
  // Only an error throws: a null item that comes without one is returned as null.
  if (answer.error) throw *answer.error;
  return answer.item;
}

std::shared_ptr<fp::Enumerator> ExtensionHost::enumerator(const fp::ItemIdentifier& container) {
  std::optional<fp::Error> error;
  auto e = extension_->enumerator(container, error);
  // A null enumerator that comes without an error is reported as noSuchItem, so callers can use
  // the result without a test.
  if (!e) throw error.value_or(fp::Error::fileProvider(fp::FileProviderErrorCode::noSuchItem));
  return e;
}

std::vector<fp::ItemPtr> ExtensionHost::list(const fp::ItemIdentifier& container) {
  auto e = enumerator(container);
  std::vector<fp::ItemPtr> all;
  fp::Page page = fp::initialPageSortedByName;
  for (;;) {
    // Each page has its own arrival, so the limit holds for a page and not for the whole listing:
    // with 30 seconds, three pages may take up to 90.
    auto arrival = std::make_shared<Arrival<Listing>>();
    e->enumerateItems(std::make_shared<ListObserver>(arrival), page);
    Listing listing;
    try {
      listing = arrival->wait(limit_);
    } catch (...) {
      // The enumerator is invalidated on a timeout, on a reported error and at the normal end, so
      // none of these leaves it open.
      e->invalidate();
      throw;
    }
    if (listing.error) {
      e->invalidate();
      // The pages gathered so far are dropped: a caller gets the whole listing or an error, never
      // a part.
      throw *listing.error;
    }
    if (all.empty()) {
      all = std::move(listing.items);
    } else {
      for (auto& i : listing.items) all.push_back(std::move(i));
    }
    // A page without a successor is the last one.
    if (!listing.next) break;
    page = *listing.next;
  }
  e->invalidate();
  return all;
}

std::string ExtensionHost::contents(const fp::ItemIdentifier& identifier, fp::ItemPtr* item) {
  std::string bytes;
  // If reading fails midway the exception leaves this function, so the partial bytes are not
  // returned.
  contents(identifier, [&bytes](std::string_view piece) { bytes += piece; }, item);
  return bytes;
}

void ExtensionHost::contents(const fp::ItemIdentifier& identifier, const std::function<void(std::string_view)>& sink,
                             fp::ItemPtr* item) {
  auto arrival = std::make_shared<Arrival<ContentsAnswer>>();
  auto progress = extension_->fetchContents(identifier, std::nullopt,
                                            [arrival](std::optional<std::filesystem::path> file, fp::ItemPtr item,
                                                      std::optional<fp::Error> error) {
                                              ContentsAnswer answer{platform::Fd(), 0, std::move(item), std::move(error)};
                                              if (file) {
                                                // The open happens on the completing thread, and
                                                // errno belongs to a thread, so a failure's number
                                                // is kept in the answer for the waiting thread to
                                                // report.
                                                answer.file = fp::openHandedOver(*file);
                                                if (!answer.file) answer.openError = errno;
                                              }
                                              // One that arrives too late is closed with the arrival.
                                              arrival->deliver(std::move(answer));
                                            });
  ContentsAnswer answer = arrival->wait(limit_, progress);
  if (answer.error) throw *answer.error;
  // Reached both when the open failed and when the extension gave neither a file nor an error.
  // Only the first has a POSIX reason to put beneath; in the second openError is still 0.
  if (!answer.file) {
    fp::Error unreadable = fp::Error::cocoa(fp::CocoaErrorCode::fileReadUnknown);
    if (answer.openError) unreadable.withUnderlying(std::make_exception_ptr(fp::Error::posix(answer.openError)));
    throw unreadable;
  }
  const int fd = answer.file.get();
  std::vector<char> buffer(1u << 16);
  // The time limit covers the wait for the file, not this loop or the sink.
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw fp::Error::cocoa(fp::CocoaErrorCode::fileReadUnknown).withUnderlying(std::make_exception_ptr(fp::Error::posix(errno)));
    if (n == 0) break;
    // The view is good only during the call, since the next read overwrites the buffer. Pieces are
    // cut by size, possibly inside a UTF-8 character: 150000 bytes arrive as 65536, 65536 and
    // 18928 when each read fills the buffer. A later read can still fail, so the sink may have
    // received only a beginning.
    sink(std::string_view(buffer.data(), std::size_t(n)));
  }
  // Set only after the last byte, so a caller's item is untouched when anything above throws.
  if (item) *item = std::move(answer.item);
}

fp::SyncAnchor ExtensionHost::currentSyncAnchor(const fp::ItemIdentifier& container) {
  auto e = enumerator(container);
  auto arrival = std::make_shared<Arrival<std::optional<fp::SyncAnchor>>>();
  e->currentSyncAnchor([arrival](std::optional<fp::SyncAnchor> a) { arrival->deliver(std::move(a)); });
  auto anchor = arrival->wait(limit_);
  e->invalidate();
  // No anchor is an error here, under the same code that changes() turns into an empty result.
  if (!anchor) throw fp::Error::fileProvider(fp::FileProviderErrorCode::syncAnchorExpired);
  return *anchor;
}

std::optional<fp::SyncAnchor> ExtensionHost::changes(const fp::ItemIdentifier& container, const fp::SyncAnchor& anchor) {
  auto e = enumerator(container);
  auto arrival = std::make_shared<Arrival<ChangeAnswer>>();
  e->enumerateChanges(std::make_shared<ChangesObserver>(arrival), anchor);
  ChangeAnswer answer = arrival->wait(limit_);
  e->invalidate();
  if (answer.error) {
    // An expired anchor is an expected answer, not a failure: the empty result tells the caller
    // that changes can't be followed from this anchor. Other errors are thrown.
    if (answer.error->is(fp::FileProviderErrorCode::syncAnchorExpired)) return std::nullopt;
    throw *answer.error;
  }
  return answer.anchor;
}

ExtensionHost::Written ExtensionHost::create(const fp::Item& itemTemplate, std::optional<std::string> contents,
                                             std::uint64_t options) {
  // Absent contents hand over no file at all, while an empty string hands over an empty file.
  if (!contents) return createWith(itemTemplate, std::optional<std::filesystem::path>(), options);
  ContentsFile file(ContentsFile::Form::unlinked);
  file.append(*contents);
  file.finish();
  // `file` is destroyed only after this call has waited for the answer; closed sooner, its
  // /proc/self/fd path would no longer lead to it.
  return create(itemTemplate, file, options);
}

ExtensionHost::Written ExtensionHost::modify(fp::ItemPtr item, std::uint64_t changedFields, std::optional<std::string> contents) {
  if (!contents) return modifyWith(std::move(item), changedFields, std::optional<std::filesystem::path>());
  ContentsFile file(ContentsFile::Form::unlinked);
  file.append(*contents);
  // For an unlinked file finish() leaves the descriptor open, which the path handed over depends
  // on.
  file.finish();
  return modify(std::move(item), changedFields, file);
}

ExtensionHost::Written ExtensionHost::create(const fp::Item& itemTemplate, const ContentsFile& contents, std::uint64_t options) {
  // Only the path goes on, so the caller must keep `contents` alive until this returns.
  return createWith(itemTemplate, std::optional<std::filesystem::path>(contents.path()), options);
}

ExtensionHost::Written ExtensionHost::modify(fp::ItemPtr item, std::uint64_t changedFields, const ContentsFile& contents) {
  return modifyWith(std::move(item), changedFields, std::optional<std::filesystem::path>(contents.path()));
}

ExtensionHost::Written ExtensionHost::createWith(const fp::Item& itemTemplate, std::optional<std::filesystem::path> contents,
                                             std::uint64_t options) {
  auto arrival = std::make_shared<Arrival<WriteAnswer>>();
  // The extension takes a shared item and may hold it past a timeout, when the caller's template
  // could be gone. The copy carries the identifier, parent, file name and content type, and
  // nothing else of the template.
  auto copy = std::make_shared<fp::PlainItem>(itemTemplate.itemIdentifier(), itemTemplate.parentItemIdentifier(),
                                              itemTemplate.filename(), itemTemplate.contentType());
  auto progress = extension_->createItem(copy, 0, std::move(contents), options,
                                         [arrival](fp::ItemPtr item, std::uint64_t, bool fetch, std::optional<fp::Error> error) {
                                           arrival->deliver(WriteAnswer{std::move(item), fetch, std::move(error)});
                                         });
  WriteAnswer answer = arrival->wait(limit_, progress);
  if (answer.error) throw *answer.error;
  return Written{std::move(answer.item), answer.fetchContent};
}

ExtensionHost::Written ExtensionHost::modifyWith(fp::ItemPtr item, std::uint64_t changedFields,
                                                 std::optional<std::filesystem::path> contents) {
  auto arrival = std::make_shared<Arrival<WriteAnswer>>();
  // Taken before the call because `item` is moved in the same argument list, whose order of
  // evaluation isn't fixed. The version is the one the passed item holds, so the change is based
  // on the state the caller last saw. `item` must not be null.
  fp::ItemVersion base = item->itemVersion();
  auto progress = extension_->modifyItem(std::move(item), std::move(base), changedFields, std::move(contents), 0,
                                         [arrival](fp::ItemPtr item, std::uint64_t, bool fetch, std::optional<fp::Error> error) {
                                           arrival->deliver(WriteAnswer{std::move(item), fetch, std::move(error)});
                                         });
  WriteAnswer answer = arrival->wait(limit_, progress);
  if (answer.error) throw *answer.error;
  return Written{std::move(answer.item), answer.fetchContent};
}

void ExtensionHost::remove(const fp::ItemIdentifier& identifier, bool recursive) {
  auto arrival = std::make_shared<Arrival<std::optional<fp::Error>>>();
  auto progress = extension_->deleteItem(identifier, {}, recursive ? fp::deleteOption::recursive : 0,
                                         [arrival](std::optional<fp::Error> error) { arrival->deliver(std::move(error)); });
  // An empty optional is success. After a timeout the outcome is unknown, since the deletion may
  // already have been carried out.
  std::optional<fp::Error> error = arrival->wait(limit_, progress);
  if (error) throw *error;
}

}  // namespace quorvane::host
