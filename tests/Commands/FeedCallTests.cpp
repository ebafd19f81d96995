// Article, feed and feed rule calls.

#include "CallTables.hpp"
#include "QuorvaneKit/Commands/FeedCalls.hpp"

namespace quorvane::testing {

// Checks the feed and article calls against a table, where a row pairs a lambda making one call
// with the request JSON that call has to send. The template argument is the type the reply is read
// into. A third argument to row replaces the reply data, as {"marked":17} does for
// markArticlesRead, and a fourth gives the outcome when it is an error. The lambdas take the
// sender as auto&, so the table names no sender type, and the test at the end hands the whole
// table to runRows.
std::vector<CallRow> feedCallRows() {
  // Optional arguments given as none leave their key out, while zeros and empty lists are still
  // sent: pruneFeeds with {} sends "feed_ids":[], and the second searchFeedCorpus row sends
  // "offset":0. A call that has parameters keeps its args object even when it ends up empty, as in
  // listSkippedArticles with none, whereas listFeeds, which takes nothing, sends no args at all. A
  // filter is plain text for saved and feeds but an object for one feed, {"feed":12}. List order
  // is part of the request, so reorderFeeds with {13, 12} must send [13,12].
  return {
      row<ArticlePage>([](auto& s) { return listArticles(s, ArticleFilter::saved(), none, none); },
                       R"({"type":"listArticles","args":{"filter":"saved"}})"),
      row<ArticlePage>([](auto& s) { return listArticles(s, ArticleFilter::feed(12), 50, 25); },
                       R"({"type":"listArticles","args":{"filter":{"feed":12},"offset":50,"limit":25}})"),
      // A page record, not the bare list of its articles.
      row<ArticlePage>([](auto& s) { return listArticles(s, ArticleFilter::feeds(), none, none); },
                       R"({"type":"listArticles","args":{"filter":"feeds"}})", "[]",
                       "error TransportError mayHaveRun: The answer couldn’t be read."),
      row<Article>([](auto& s) { return getArticle(s, 300); }, R"({"type":"getArticle","args":{"article_id":300}})"),
      row<Article>([](auto& s) { return setArticleRead(s, 300, true); },
                   R"({"type":"setArticleRead","args":{"article_id":300,"read":true}})"),
      row<Article>([](auto& s) { return setArticleSaved(s, 300, false); },
                   R"({"type":"setArticleSaved","args":{"article_id":300,"saved":false}})"),
      row<ArticlesMarkedRead>([](auto& s) { return markArticlesRead(s, ArticleFilter::feed(12)); },
                              R"({"type":"markArticlesRead","args":{"filter":{"feed":12}}})", R"({"marked":17})"),
      row<Article>([](auto& s) { return renameArticle(s, 300, "Better title"); },
                   R"({"type":"renameArticle","args":{"article_id":300,"title":"Better title"}})"),
      row<RefetchedArticle>([](auto& s) { return resnapshotArticle(s, 300); },
                            R"({"type":"resnapshotArticle","args":{"article_id":300}})"),
      row<QuorvaneDocument>([](auto& s) { return clipArticle(s, 300, 2, none, none); },
                            R"({"type":"clipArticle","args":{"article_id":300,"workspace_id":2}})"),
      row<QuorvaneDocument>([](auto& s) { return clipArticle(s, 300, 2, "A line.", 4); },
                            R"({"type":"clipArticle","args":{"article_id":300,"workspace_id":2,"quote":"A line.","document_id":4}})"),
      row<list<SkippedArticle>>([](auto& s) { return listSkippedArticles(s, none); },
                                R"({"type":"listSkippedArticles","args":{}})"),
      row<list<SkippedArticle>>([](auto& s) { return listSkippedArticles(s, 5); },
                                R"({"type":"listSkippedArticles","args":{"limit":5}})"),

      row<list<FeedSummary>>([](auto& s) { return listFeeds(s); }, R"({"type":"listFeeds"})"),
      row<Feed>([](auto& s) { return addFeed(s, "https://example.org/feed.xml", none); },
                R"({"type":"addFeed","args":{"url":"https:\/\/example.org\/feed.xml"}})"),
      row<Feed>([](auto& s) { return addFeed(s, "https://example.org/feed.xml", FeedFullPagePolicy::always); },
                R"({"type":"addFeed","args":{"url":"https:\/\/example.org\/feed.xml","full_page_policy":"always"}})"),
      row<Feed>([](auto& s) { return refreshFeed(s, 12); }, R"({"type":"refreshFeed","args":{"feed_id":12}})"),
      row<list<Feed>>([](auto& s) { return refreshFeeds(s); }, R"({"type":"refreshFeeds"})"),
      row<Feed>([](auto& s) { return renameFeed(s, 12, "News"); }, R"({"type":"renameFeed","args":{"feed_id":12,"title":"News"}})"),
      row<list<FeedSummary>>([](auto& s) { return reorderFeeds(s, {13, 12}); },
                             R"({"type":"reorderFeeds","args":{"feed_ids":[13,12]}})"),
      row<Feed>([](auto& s) { return setFeedFullPagePolicy(s, 12, FeedFullPagePolicy::init("never")); },
                R"({"type":"setFeedFullPagePolicy","args":{"feed_id":12,"full_page_policy":"never"}})"),
      row<Feed>([](auto& s) { return deleteFeed(s, 12); }, R"({"type":"deleteFeed","args":{"feed_id":12}})"),
      row<FeedCleanup>([](auto& s) { return pruneFeeds(s, {}, 1700000000); },
                       R"({"type":"pruneFeeds","args":{"feed_ids":[],"before":1700000000}})", R"({"removed":0})"),
      row<FeedCorpusPage>([](auto& s) { return searchFeedCorpus(s, "rust", none, none, none); },
                          R"({"type":"searchFeedCorpus","args":{"query":"rust"}})"),
      row<FeedCorpusPage>([](auto& s) { return searchFeedCorpus(s, "rust", list<std::int64_t>{12}, 0, 10); },
                          R"({"type":"searchFeedCorpus","args":{"query":"rust","feed_ids":[12],"offset":0,"limit":10}})"),

      row<FeedRules>([](auto& s) { return getFeedRules(s); }, R"({"type":"getFeedRules"})"),
      row<FeedRules>([](auto& s) { return setFeedRules(s, "skip short articles"); },
                     R"({"type":"setFeedRules","args":{"script":"skip short articles"}})"),
      row<list<FeedRulesRun>>([](auto& s) { return listFeedRulesRuns(s, none, none); },
                              R"({"type":"listFeedRulesRuns","args":{}})"),
      row<list<FeedRulesRun>>([](auto& s) { return listFeedRulesRuns(s, 5, true); },
                              R"({"type":"listFeedRulesRuns","args":{"limit":5,"failed_only":true}})"),
  };
}

// The table is built inside the test body, so its rows come into being when the test runs and not
// at program start. A row added to feedCallRows is picked up here without another TEST, and the
// suite name tells a failure here from one in the other call tables.
TEST(FeedCalls, SendTheirRecordsAndReadTheirResults) { runRows(feedCallRows()); }

}  // namespace quorvane::testing
