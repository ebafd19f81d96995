// Written by tools/mockgen from calls.table. Do not edit.

#include "Transport/Mock/MockCallRows.hpp"

#include "QuorvaneKit/Commands/FeedCalls.hpp"

namespace quorvane::testing {

std::vector<MockCallRow> mockFeedCallsRows() {
  return {
      {"listArticles", [](CommandSender& s) { return shown(quorvane::listArticles(s, {}, {}, {})); }},
      {"getArticle", [](CommandSender& s) { return shown(quorvane::getArticle(s, {})); }},
      {"setArticleRead", [](CommandSender& s) { return shown(quorvane::setArticleRead(s, {}, {})); }},
      {"setArticleSaved", [](CommandSender& s) { return shown(quorvane::setArticleSaved(s, {}, {})); }},
      {"markArticlesRead", [](CommandSender& s) { return shown(quorvane::markArticlesRead(s, {})); }},
      {"renameArticle", [](CommandSender& s) { return shown(quorvane::renameArticle(s, {}, {})); }},
      {"resnapshotArticle", [](CommandSender& s) { return shown(quorvane::resnapshotArticle(s, {})); }},
      {"clipArticle", [](CommandSender& s) { return shown(quorvane::clipArticle(s, {}, {}, {}, {})); }},
      {"listSkippedArticles", [](CommandSender& s) { return shown(quorvane::listSkippedArticles(s, {})); }},
      {"listFeeds", [](CommandSender& s) { return shown(quorvane::listFeeds(s)); }},
      {"addFeed", [](CommandSender& s) { return shown(quorvane::addFeed(s, {}, {})); }},
      {"refreshFeed", [](CommandSender& s) { return shown(quorvane::refreshFeed(s, {})); }},
      {"refreshFeeds", [](CommandSender& s) { return shown(quorvane::refreshFeeds(s)); }},
      {"renameFeed", [](CommandSender& s) { return shown(quorvane::renameFeed(s, {}, {})); }},
      {"reorderFeeds", [](CommandSender& s) { return shown(quorvane::reorderFeeds(s, {})); }},
      {"setFeedFullPagePolicy", [](CommandSender& s) { return shown(quorvane::setFeedFullPagePolicy(s, {}, {})); }},
      {"deleteFeed", [](CommandSender& s) { return shown(quorvane::deleteFeed(s, {})); }},
      {"pruneFeeds", [](CommandSender& s) { return shown(quorvane::pruneFeeds(s, {}, {})); }},
      {"searchFeedCorpus", [](CommandSender& s) { return shown(quorvane::searchFeedCorpus(s, {}, {}, {}, {})); }},
      {"getFeedRules", [](CommandSender& s) { return shown(quorvane::getFeedRules(s)); }},
      {"setFeedRules", [](CommandSender& s) { return shown(quorvane::setFeedRules(s, {})); }},
      {"listFeedRulesRuns", [](CommandSender& s) { return shown(quorvane::listFeedRulesRuns(s, {}, {})); }},
  };
}

}  // namespace quorvane::testing
