// Written by tools/catalogue from calls.table. Do not edit.

#include "QuorvaneKit/Commands/FeedCalls.hpp"

#include "QuorvaneKit/Commands/detail/CallSupport.hpp"
#include "QuorvaneKit/Feeds/Articles.hpp"
#include "QuorvaneKit/Feeds/FeedRules.hpp"
#include "QuorvaneKit/Feeds/Feeds.hpp"

namespace quorvane {

awaitable<ArticlePage> listArticles(SenderRef sender, ArticleFilter filter, std::optional<std::int64_t> offset,
                                    std::optional<std::int64_t> limit) {
  ListArticlesRequest request{.filter = std::move(filter), .offset = offset, .limit = limit};
  return sender->call<ArticlePage>("listArticles", request);
}

awaitable<Article> getArticle(SenderRef sender, std::int64_t articleID) {
  return sender->call<Article>("getArticle", GetArticleRequest{.articleID = articleID});
}

awaitable<Article> setArticleRead(SenderRef sender, std::int64_t articleID, bool read) {
  return sender->call<Article>("setArticleRead", SetArticleReadRequest{.articleID = articleID, .read = read});
}

awaitable<Article> setArticleSaved(SenderRef sender, std::int64_t articleID, bool saved) {
  return sender->call<Article>("setArticleSaved", SetArticleSavedRequest{.articleID = articleID, .saved = saved});
}

awaitable<ArticlesMarkedRead> markArticlesRead(SenderRef sender, ArticleFilter filter) {
  return sender->call<ArticlesMarkedRead>("markArticlesRead", MarkArticlesReadRequest{.filter = std::move(filter)});
}

awaitable<Article> renameArticle(SenderRef sender, std::int64_t articleID, qstring title) {
  RenameArticleRequest request{.articleID = articleID, .title = std::move(title)};
  return sender->call<Article>("renameArticle", request);
}

awaitable<RefetchedArticle> resnapshotArticle(SenderRef sender, std::int64_t articleID) {
  return sender->call<RefetchedArticle>("resnapshotArticle", ResnapshotArticleRequest{.articleID = articleID});
}

awaitable<QuorvaneDocument> clipArticle(SenderRef sender, std::int64_t articleID, std::int64_t workspaceID,
                                        std::optional<qstring> quote, std::optional<std::int64_t> documentID) {
  ClipArticleRequest request{.articleID = articleID, .workspaceID = workspaceID, .quote = std::move(quote),
                             .documentID = documentID};
  return sender->call<QuorvaneDocument>("clipArticle", request);
}

awaitable<std::vector<SkippedArticle>> listSkippedArticles(SenderRef sender, std::optional<std::int64_t> limit) {
  return sender->call<std::vector<SkippedArticle>>("listSkippedArticles", ListSkippedArticlesRequest{.limit = limit});
}

awaitable<std::vector<FeedSummary>> listFeeds(SenderRef sender) {
  return sender->call<std::vector<FeedSummary>>("listFeeds");
}

awaitable<Feed> addFeed(SenderRef sender, qstring url, std::optional<FeedFullPagePolicy> fullPagePolicy) {
  AddFeedRequest request{.url = std::move(url), .fullPagePolicy = std::move(fullPagePolicy)};
  return sender->call<Feed>("addFeed", request);
}

awaitable<Feed> refreshFeed(SenderRef sender, std::int64_t feedID) {
  return sender->call<Feed>("refreshFeed", RefreshFeedRequest{.feedID = feedID});
}

awaitable<std::vector<Feed>> refreshFeeds(SenderRef sender) {
  return sender->call<std::vector<Feed>>("refreshFeeds");
}

awaitable<Feed> renameFeed(SenderRef sender, std::int64_t feedID, qstring title) {
  return sender->call<Feed>("renameFeed", RenameFeedRequest{.feedID = feedID, .title = std::move(title)});
}

awaitable<std::vector<FeedSummary>> reorderFeeds(SenderRef sender, std::vector<std::int64_t> feedIDs) {
  return sender->call<std::vector<FeedSummary>>("reorderFeeds", ReorderFeedsRequest{.feedIDs = std::move(feedIDs)});
}

awaitable<Feed> setFeedFullPagePolicy(SenderRef sender, std::int64_t feedID, FeedFullPagePolicy fullPagePolicy) {
  SetFeedFullPagePolicyRequest request{.feedID = feedID, .fullPagePolicy = std::move(fullPagePolicy)};
  return sender->call<Feed>("setFeedFullPagePolicy", request);
}

awaitable<Feed> deleteFeed(SenderRef sender, std::int64_t feedID) {
  return sender->call<Feed>("deleteFeed", DeleteFeedRequest{.feedID = feedID});
}

awaitable<FeedCleanup> pruneFeeds(SenderRef sender, std::vector<std::int64_t> feedIDs, std::int64_t before) {
  return sender->call<FeedCleanup>("pruneFeeds", PruneFeedsRequest{.feedIDs = std::move(feedIDs), .before = before});
}

awaitable<FeedCorpusPage> searchFeedCorpus(SenderRef sender, qstring query,
                                           std::optional<std::vector<std::int64_t>> feedIDs,
                                           std::optional<std::int64_t> offset, std::optional<std::int64_t> limit) {
  SearchFeedCorpusRequest request{.query = std::move(query), .feedIDs = std::move(feedIDs), .offset = offset,
                                  .limit = limit};
  return sender->call<FeedCorpusPage>("searchFeedCorpus", request);
}

awaitable<FeedRules> getFeedRules(SenderRef sender) {
  return sender->call<FeedRules>("getFeedRules");
}

awaitable<FeedRules> setFeedRules(SenderRef sender, qstring script) {
  return sender->call<FeedRules>("setFeedRules", SetFeedRulesRequest{.script = std::move(script)});
}

awaitable<std::vector<FeedRulesRun>> listFeedRulesRuns(SenderRef sender, std::optional<std::int64_t> limit,
                                                       std::optional<bool> failedOnly) {
  ListFeedRulesRunsRequest request{.limit = limit, .failedOnly = failedOnly};
  return sender->call<std::vector<FeedRulesRun>>("listFeedRulesRuns", request);
}

}  // namespace quorvane
