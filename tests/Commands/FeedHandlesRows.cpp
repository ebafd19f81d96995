// Written by tools/catalogue from handles.table. Do not edit.

// Every method of the handles of FeedHandles, through the recording sender: the header it
// sends (held identifiers 2, 5 and 9, outermost first; its own arguments 101, "a2", ...
// by position) and the result it gives.

#include "HandleRows.hpp"
#include "QuorvaneKit/Commands/FeedHandles.hpp"

namespace quorvane::testing {

std::vector<CallRow> feedHandlesRows() {
  return {
      // ArticleHandle.
      row<Article>([](RecordingSender& s) { return article(s, 2).setRead(true); },
                   R"({"type":"setArticleRead","args":{"article_id":2,"read":true}})"),
      row<Article>([](RecordingSender& s) { return article(s, 2).setSaved(true); },
                   R"({"type":"setArticleSaved","args":{"article_id":2,"saved":true}})"),
      row<Article>([](RecordingSender& s) { return article(s, 2).get(); },
                   R"({"type":"getArticle","args":{"article_id":2}})"),
      row<RefetchedArticle>([](RecordingSender& s) { return article(s, 2).resnapshot(); },
                            R"({"type":"resnapshotArticle","args":{"article_id":2}})"),
      row<Article>([](RecordingSender& s) { return article(s, 2).rename("a1"); },
                   R"({"type":"renameArticle","args":{"article_id":2,"title":"a1"}})"),
      // ArticleHandle.clip: The workspace is the caller's argument, the destination of the clip; it is not held.
      row<QuorvaneDocument>([](RecordingSender& s) { return article(s, 2).clip(101, "a2", 103); },
                            R"({"type":"clipArticle","args":{"article_id":2,"workspace_id":101,"quote":"a2","document_id":103}})"),
      // FeedHandle.
      row<Feed>([](RecordingSender& s) { return feed(s, 2).refresh(); },
                R"({"type":"refreshFeed","args":{"feed_id":2}})"),
      row<Feed>([](RecordingSender& s) { return feed(s, 2).rename("a1"); },
                R"({"type":"renameFeed","args":{"feed_id":2,"title":"a1"}})"),
      row<Feed>([](RecordingSender& s) { return feed(s, 2).setFullPagePolicy(sample<FeedFullPagePolicy>()); },
                std::string(R"({"type":"setFeedFullPagePolicy","args":{"feed_id":2,"full_page_policy":)") + toJSON(sample<FeedFullPagePolicy>()) + R"(}})"),
      row<Feed>([](RecordingSender& s) { return feed(s, 2).delete_(); },
                R"({"type":"deleteFeed","args":{"feed_id":2}})"),
  };
}

}  // namespace quorvane::testing
