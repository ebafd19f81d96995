#pragma once

// Enumerators: the items of a container, the changes since a sync anchor,
// and the current sync anchor, each answered later to an observer.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/FileProvider/Error.hpp"
#include "Platform/FileProvider/Item.hpp"

namespace fp {

// Bytes chosen by the extension; the platform only keeps them and hands them back.
using SyncAnchor = std::string;
using Page = std::string;

inline const Page initialPageSortedByDate = "NSFileProviderInitialPageSortedByDate";
inline const Page initialPageSortedByName = "NSFileProviderInitialPageSortedByName";

class EnumerationObserver {
 public:
  virtual ~EnumerationObserver() = default;
  virtual void didEnumerateItems(std::vector<ItemPtr> items) = 0;
  // No next page: the enumeration is complete.
  virtual void finishEnumeratingUpToPage(std::optional<Page> nextPage) = 0;
  virtual void finishEnumeratingWithError(Error error) = 0;
};

class ChangeObserver {
 public:
  virtual ~ChangeObserver() = default;
  virtual void didUpdateItems(std::vector<ItemPtr> items) = 0;
  virtual void didDeleteItemsWithIdentifiers(std::vector<ItemIdentifier> identifiers) = 0;
  virtual void finishEnumeratingChanges(SyncAnchor anchor, bool moreComing) = 0;
  virtual void finishEnumeratingWithError(Error error) = 0;
};

class Enumerator {
 public:
  virtual ~Enumerator() = default;
  virtual void enumerateItems(std::shared_ptr<EnumerationObserver> observer, Page page) = 0;
  virtual void enumerateChanges(std::shared_ptr<ChangeObserver> observer, SyncAnchor anchor) = 0;
  // Called with none when the enumerator has no anchor to give.
  virtual void currentSyncAnchor(std::function<void(std::optional<SyncAnchor>)> completion) = 0;
  virtual void invalidate() = 0;
};

}  // namespace fp
