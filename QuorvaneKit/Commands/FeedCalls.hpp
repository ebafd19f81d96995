// Written by tools/catalogue from calls.table. Do not edit.
#pragma once

// Article, feed and feed rule calls of the feed reader. Each call sends the server method of its
// own name and returns the reply's data decoded as its result; it checks nothing and passes every
// failure on unchanged. The sender is needed only while the call is made: its operation holds what
// it uses from then on (the client, and a keyed sender's key), so a temporary sender
// (`listArticles(client->keyed("k"), …)`), or one dropped before the operation is awaited, is safe.

#include <cstdint>
#include <optional>
#include <vector>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Documents/Documents.hpp"
#include "QuorvaneKit/Feeds/ArticleFilter.hpp"
#include "QuorvaneKit/Feeds/Articles.hpp"
#include "QuorvaneKit/Feeds/FeedRules.hpp"
#include "QuorvaneKit/Feeds/Feeds.hpp"
#include "QuorvaneKit/Transport/SenderRef.hpp"
#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane {

// Articles.
awaitable<ArticlePage> listArticles(SenderRef sender, ArticleFilter filter, std::optional<std::int64_t> offset,
                                    std::optional<std::int64_t> limit);
awaitable<Article> getArticle(SenderRef sender, std::int64_t articleID);
awaitable<Article> setArticleRead(SenderRef sender, std::int64_t articleID, bool read);
awaitable<Article> setArticleSaved(SenderRef sender, std::int64_t articleID, bool saved);
awaitable<ArticlesMarkedRead> markArticlesRead(SenderRef sender, ArticleFilter filter);
awaitable<Article> renameArticle(SenderRef sender, std::int64_t articleID, qstring title);
awaitable<RefetchedArticle> resnapshotArticle(SenderRef sender, std::int64_t articleID);
awaitable<QuorvaneDocument> clipArticle(SenderRef sender, std::int64_t articleID, std::int64_t workspaceID,
                                        std::optional<qstring> quote, std::optional<std::int64_t> documentID);
awaitable<std::vector<SkippedArticle>> listSkippedArticles(SenderRef sender, std::optional<std::int64_t> limit);

// Feeds.
awaitable<std::vector<FeedSummary>> listFeeds(SenderRef sender);
awaitable<Feed> addFeed(SenderRef sender, qstring url, std::optional<FeedFullPagePolicy> fullPagePolicy);
awaitable<Feed> refreshFeed(SenderRef sender, std::int64_t feedID);
awaitable<std::vector<Feed>> refreshFeeds(SenderRef sender);
awaitable<Feed> renameFeed(SenderRef sender, std::int64_t feedID, qstring title);
awaitable<std::vector<FeedSummary>> reorderFeeds(SenderRef sender, std::vector<std::int64_t> feedIDs);
awaitable<Feed> setFeedFullPagePolicy(SenderRef sender, std::int64_t feedID, FeedFullPagePolicy fullPagePolicy);
awaitable<Feed> deleteFeed(SenderRef sender, std::int64_t feedID);
awaitable<FeedCleanup> pruneFeeds(SenderRef sender, std::vector<std::int64_t> feedIDs, std::int64_t before);
awaitable<FeedCorpusPage> searchFeedCorpus(SenderRef sender, qstring query,
                                           std::optional<std::vector<std::int64_t>> feedIDs,
                                           std::optional<std::int64_t> offset, std::optional<std::int64_t> limit);

// Feed rules.
awaitable<FeedRules> getFeedRules(SenderRef sender);
awaitable<FeedRules> setFeedRules(SenderRef sender, qstring script);
awaitable<std::vector<FeedRulesRun>> listFeedRulesRuns(SenderRef sender, std::optional<std::int64_t> limit,
                                                       std::optional<bool> failedOnly);

}  // namespace quorvane
