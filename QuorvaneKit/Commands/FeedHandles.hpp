// Written by tools/catalogue from handles.table. Do not edit.
#pragma once

// Handles of an article and a feed of the feed reader. A handle is an immutable value that keeps
// the sender (or the handle that made it) and an id; each method makes one typed call with the
// identifiers it holds and returns that call's result, checking nothing and passing every failure
// on unchanged. A method's operation keeps the sender alive, so it may outlive the handle. The
// sender a handle is made from may be a temporary (`article(client->keyed("k"), id)`): the handle
// keeps its own copy.

#include <cstdint>
#include <memory>
#include <optional>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Documents/Documents.hpp"
#include "QuorvaneKit/Feeds/Articles.hpp"
#include "QuorvaneKit/Feeds/Feeds.hpp"
#include "QuorvaneKit/Transport/SenderRef.hpp"
#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane {

class CommandSender;
class ArticleHandle;
class FeedHandle;

// An article of the feed reader. Made by article(sender, id); holds `id`.
class ArticleHandle {
 public:
  // The sender every call goes through (shared with every handle made from this one).
  std::shared_ptr<CommandSender> client() const { return client_; }
  std::int64_t id() const { return id_; }

  awaitable<Article> setRead(bool read) const;
  awaitable<Article> setSaved(bool saved) const;
  awaitable<Article> get() const;
  awaitable<RefetchedArticle> resnapshot() const;
  awaitable<Article> rename(qstring title) const;
  // The workspace is the caller's argument, the destination of the clip; it is not held.
  awaitable<QuorvaneDocument> clip(std::int64_t workspaceID, std::optional<qstring> quote,
                                   std::optional<std::int64_t> documentID) const;

 private:
  friend ArticleHandle article(SenderRef sender, std::int64_t id);
  ArticleHandle(std::shared_ptr<CommandSender> client, std::int64_t id) : client_(std::move(client)), id_(id) {}

  std::shared_ptr<CommandSender> client_;
  std::int64_t id_;
};

// A handle of `id` that keeps its own copy of `sender`; sends nothing.
ArticleHandle article(SenderRef sender, std::int64_t id);

// A feed of the feed reader. Made by feed(sender, id); holds `id`.
class FeedHandle {
 public:
  // The sender every call goes through (shared with every handle made from this one).
  std::shared_ptr<CommandSender> client() const { return client_; }
  std::int64_t id() const { return id_; }

  awaitable<Feed> refresh() const;
  awaitable<Feed> rename(qstring title) const;
  awaitable<Feed> setFullPagePolicy(FeedFullPagePolicy fullPagePolicy) const;
  awaitable<Feed> delete_() const;

 private:
  friend FeedHandle feed(SenderRef sender, std::int64_t id);
  FeedHandle(std::shared_ptr<CommandSender> client, std::int64_t id) : client_(std::move(client)), id_(id) {}

  std::shared_ptr<CommandSender> client_;
  std::int64_t id_;
};

// A handle of `id` that keeps its own copy of `sender`; sends nothing.
FeedHandle feed(SenderRef sender, std::int64_t id);

}  // namespace quorvane
