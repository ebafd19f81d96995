// Written by tools/catalogue from calls.table. Do not edit.
#pragma once

// Article, feed and feed rule calls of the feed reader. Each call sends the server method of its
// own name and returns the reply's data decoded as its result; it checks nothing and passes every
// failure on unchanged. The sender is needed only while the call is made: its operation holds what
// it uses from then on (the client, and a keyed sender's key), so a temporary sender, or one
// dropped before the operation is awaited, is safe.

#include <cstdint>
#include <optional>
#include <vector>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Documents/Documents.hpp"
#include "QuorvaneKit/Feeds/ArticleFilter.hpp"
#include "QuorvaneKit/Feeds/Articles.hpp"
#include "QuorvaneKit/Feeds/FeedRules.hpp"
#include "QuorvaneKit/Feeds/Feeds.hpp"
#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane {

class CommandSender;

// Articles.
awaitable<ArticlePage> listArticles(CommandSender& sender, ArticleFilter filter, std::optional<std::int64_t> offset,
                                    std::optional<std::int64_t> limit);
awaitable<Article> getArticle(CommandSender& sender, std::int64_t articleID);
awaitable<Article> setArticleRead(CommandSender& sender, std::int64_t articleID, bool read);
awaitable<Article> setArticleSaved(CommandSender& sender, std::int64_t articleID, bool saved);
awaitable<ArticlesMarkedRead> markArticlesRead(CommandSender& sender, ArticleFilter filter);
awaitable<Article> renameArticle(CommandSender& sender, std::int64_t articleID, qstring title);
awaitable<RefetchedArticle> resnapshotArticle(CommandSender& sender, std::int64_t articleID);
awaitable<QuorvaneDocument> clipArticle(CommandSender& sender, std::int64_t articleID, std::int64_t workspaceID,
                                        std::optional<qstring> quote, std::optional<std::int64_t> documentID);
awaitable<std::vector<SkippedArticle>> listSkippedArticles(CommandSender& sender, std::optional<std::int64_t> limit);

// Feeds.
awaitable<std::vector<FeedSummary>> listFeeds(CommandSender& sender);
awaitable<Feed> addFeed(CommandSender& sender, qstring url, std::optional<FeedFullPagePolicy> fullPagePolicy);
awaitable<Feed> refreshFeed(CommandSender& sender, std::int64_t feedID);
awaitable<std::vector<Feed>> refreshFeeds(CommandSender& sender);
awaitable<Feed> renameFeed(CommandSender& sender, std::int64_t feedID, qstring title);
awaitable<std::vector<FeedSummary>> reorderFeeds(CommandSender& sender, std::vector<std::int64_t> feedIDs);
awaitable<Feed> setFeedFullPagePolicy(CommandSender& sender, std::int64_t feedID, FeedFullPagePolicy fullPagePolicy);
awaitable<Feed> deleteFeed(CommandSender& sender, std::int64_t feedID);
awaitable<FeedCleanup> pruneFeeds(CommandSender& sender, std::vector<std::int64_t> feedIDs, std::int64_t before);
awaitable<FeedCorpusPage> searchFeedCorpus(CommandSender& sender, qstring query,
                                           std::optional<std::vector<std::int64_t>> feedIDs,
                                           std::optional<std::int64_t> offset, std::optional<std::int64_t> limit);

// Feed rules.
awaitable<FeedRules> getFeedRules(CommandSender& sender);
awaitable<FeedRules> setFeedRules(CommandSender& sender, qstring script);
awaitable<std::vector<FeedRulesRun>> listFeedRulesRuns(CommandSender& sender, std::optional<std::int64_t> limit,
                                                       std::optional<bool> failedOnly);

}  // namespace quorvane
