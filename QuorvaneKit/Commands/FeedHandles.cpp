// Written by tools/catalogue from handles.table. Do not edit.

#include "QuorvaneKit/Commands/FeedHandles.hpp"

#include "QuorvaneKit/Commands/FeedCalls.hpp"
#include "QuorvaneKit/Commands/HandleSupport.hpp"

namespace quorvane {

ArticleHandle article(SenderRef sender, std::int64_t id) {
  return ArticleHandle(sender->retained(), id);
}

awaitable<Article> ArticleHandle::setRead(bool read) const {
  auto sender = client();
  auto call = quorvane::setArticleRead(*sender, id_, read);
  return holding(std::move(sender), std::move(call));
}

awaitable<Article> ArticleHandle::setSaved(bool saved) const {
  auto sender = client();
  auto call = quorvane::setArticleSaved(*sender, id_, saved);
  return holding(std::move(sender), std::move(call));
}

awaitable<Article> ArticleHandle::get() const {
  auto sender = client();
  auto call = quorvane::getArticle(*sender, id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<RefetchedArticle> ArticleHandle::resnapshot() const {
  auto sender = client();
  auto call = quorvane::resnapshotArticle(*sender, id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<Article> ArticleHandle::rename(qstring title) const {
  auto sender = client();
  auto call = quorvane::renameArticle(*sender, id_, std::move(title));
  return holding(std::move(sender), std::move(call));
}

awaitable<QuorvaneDocument> ArticleHandle::clip(std::int64_t workspaceID, std::optional<qstring> quote,
                                                std::optional<std::int64_t> documentID) const {
  auto sender = client();
  auto call = quorvane::clipArticle(*sender, id_, workspaceID, std::move(quote), documentID);
  return holding(std::move(sender), std::move(call));
}

FeedHandle feed(SenderRef sender, std::int64_t id) {
  return FeedHandle(sender->retained(), id);
}

awaitable<Feed> FeedHandle::refresh() const {
  auto sender = client();
  auto call = quorvane::refreshFeed(*sender, id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<Feed> FeedHandle::rename(qstring title) const {
  auto sender = client();
  auto call = quorvane::renameFeed(*sender, id_, std::move(title));
  return holding(std::move(sender), std::move(call));
}

awaitable<Feed> FeedHandle::setFullPagePolicy(FeedFullPagePolicy fullPagePolicy) const {
  auto sender = client();
  auto call = quorvane::setFeedFullPagePolicy(*sender, id_, std::move(fullPagePolicy));
  return holding(std::move(sender), std::move(call));
}

awaitable<Feed> FeedHandle::delete_() const {
  auto sender = client();
  auto call = quorvane::deleteFeed(*sender, id_);
  return holding(std::move(sender), std::move(call));
}

}  // namespace quorvane
