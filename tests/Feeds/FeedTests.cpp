/*
 * Checks how feeds, articles, feed rules and corpus search travel between JSON text and C++
 * values, mostly in tables of literal texts. Rewrite rows read a text and write it again, Keep
 * rows do so with content the type does not list and expect it back whole, and Refusal rows name
 * the error kind and the path to the member at fault. Requests are largely built in C++ and
 * compared with the text they write. The small builders and strings at the top supply the feeds
 * and articles that the tables vary, so a change to one of them reaches many rows.
 */
#include <gtest/gtest.h>

#include "support/RecordChecks.hpp"
#include "QuorvaneKit/Feeds/ArticleSnapshots.hpp"
#include "QuorvaneKit/Feeds/Articles.hpp"
#include "QuorvaneKit/Feeds/FeedRules.hpp"
#include "QuorvaneKit/Feeds/Feeds.hpp"

using namespace quorvane;
using namespace quorvane::testing;
using Kind = DecodingError::Kind;

namespace {

// The status is spliced in as raw JSON, which lets a row pass a broken or unknown one. The tail
// follows created_at directly, so it must bring its own leading comma.
std::string feedWith(std::string_view status, std::string_view tail = {}) {
  return R"({"id":1,"revision":2,"deleted":false,"url":"u","title":"T","sort_order":0,"full_page_policy":"always","status":)" +
         std::string(status) + R"(,"created_at":100)" + std::string(tail) + "}";
}

// The smallest complete status of a refreshed feed; rows that leave out one of its members expect
// a refusal.
const std::string refreshed = R"({"state":"refreshed","at":120,"added":0})";
// It has no page_title on purpose: a snapshot read with a null title must be written as exactly
// this text.
const std::string captured = R"({"state":"captured","final_url":"f","fetched_at":5,"truncated":false})";

// An article's members before and after its contents.
std::string articleHead(std::string_view snapshot = captured) {
  // The object is left open after the snapshot, so a test can put contents in before articleTail
  // closes it. The snapshot is raw JSON, and even "null" can be passed.
  return R"({"id":9,"revision":1,"deleted":false,"feed_id":1,"read":false,"saved":true,"url":"u","title":"T",)"
         R"("published_at":50,"published_precision":"day","snapshot":)" +
         std::string(snapshot);
}
// Starts with a comma and ends with the closing brace, so it fits straight after articleHead or
// after inserted contents.
const std::string articleTail = R"(,"created_at":60,"modified":70})";

}  // namespace

// ---------------------------------------------------------------- fetch failures and snapshots

TEST(FetchFailures, CasesAndWords) {
  using C = ArticleFetchFailure::Case;
  struct Row {
    std::string_view json;
    C kind;
  };
  // The slash in the content type is escaped because toJSON writes it that way and the loop
  // compares the whole text.
  for (auto [json, kind] : std::vector<Row>{
           {R"({"kind":"unreachable","message":"timed out"})", C::unreachable},
           {R"({"kind":"status","code":404})", C::status},
           {R"({"kind":"unsupportedContent","content_type":"application\/pdf"})", C::unsupportedContent},
           {R"({"kind":"tooLarge"})", C::tooLarge},
           {R"({"kind":"notAFeed"})", C::notAFeed},
       }) {
    auto f = fromJSON<ArticleFetchFailure>(json);
    EXPECT_EQ(f.kind(), kind) << json;
    EXPECT_EQ(toJSON(f), json);
  }
  // With two texts, a row says what the first becomes after being read and written; with one, the
  // text must come back as it is.
  checkAll<Rewrite>({
      // cases without payload write their word alone
      {reread<ArticleFetchFailure>, R"({"kind":"tooLarge","limit":100})", R"({"kind":"tooLarge"})"},
      {reread<ArticleFetchFailure>, R"({"kind":"notAFeed","message":"html"})", R"({"kind":"notAFeed"})"},
  });
  // words are the case names as they stand: other spellings are kept whole
  checkAll<Keep>({
      {reread<ArticleFetchFailure>, R"({"kind":"unsupported_content","content_type":"x"})"},
      {reread<ArticleFetchFailure>, R"({"kind":"TooLarge"})"},
      {reread<ArticleFetchFailure>, R"({"message":"no kind"})"},
  });
  // Once the kind is a listed word, its payload is required. A wrong type or a missing member is
  // then an error and no longer falls back to keeping the object whole, as it does for unlisted
  // words. The member is content_type on the wire, so contentType counts as missing.
  checkAll<Refusal>({
      {read<ArticleFetchFailure>, R"({"kind":"status","code":"404"})", Kind::typeMismatch, "code"},
      {read<ArticleFetchFailure>, R"({"kind":"unsupportedContent","contentType":"x"})", Kind::keyNotFound, "content_type"},
      {read<ArticleFetchFailure>, R"({"kind":"unreachable"})", Kind::keyNotFound, "message"},
  });
}

TEST(Snapshots, CapturedFailedAndOthers) {
  // The snapshot's case is told by "state", while the failure inside it uses "kind". An optional
  // page_title given as null is read as absent and left out when written.
  checkAll<Rewrite>({
      {reread<ArticleSnapshot>, captured},
      {reread<ArticleSnapshot>, R"({"state":"captured","final_url":"f","page_title":"P","fetched_at":5,"truncated":true})"},
      {reread<ArticleSnapshot>, R"({"state":"captured","final_url":"f","page_title":null,"fetched_at":5,"truncated":false})",
       captured},
      // the failure is a nested object with its own word
      {reread<ArticleSnapshot>, R"({"state":"failed","failure":{"kind":"status","code":500},"attempted_at":7})"},
  });
  // Unlisted content is kept at the level where it occurs: the whole snapshot for a missing or
  // unlisted state, only the failure when the state itself is a listed one.
  checkAll<Keep>({
      {reread<ArticleSnapshot>, R"({"final_url":"f"})"},
      {reread<ArticleSnapshot>, R"({"state":"pending","since":3})"},
      // an unlisted failure stays whole inside a known snapshot
      {reread<ArticleSnapshot>, R"({"state":"failed","failure":{"kind":"paywalled","site":"s"},"attempted_at":7})"},
  });
  // Paths start at the outermost object, so the missing code is reported as "failure.code". A
  // state of the wrong type is refused, although a missing state is kept whole in the rows above.
  checkAll<Refusal>({
      {read<ArticleSnapshot>, R"({"state":"failed","failure":{"kind":"tooLarge"}})", Kind::keyNotFound, "attempted_at"},
      {read<ArticleSnapshot>, R"({"state":"failed","failure":{"kind":"status"},"attempted_at":7})", Kind::keyNotFound,
       "failure.code"},
      {read<ArticleSnapshot>, R"({"state":"failed","failure":"tooLarge","attempted_at":7})", Kind::typeMismatch, "failure"},
      {read<ArticleSnapshot>, R"({"state":"captured","final_url":"f","fetched_at":5})", Kind::keyNotFound, "truncated"},
      {read<ArticleSnapshot>, R"({"state":1})", Kind::typeMismatch, "state"},
  });

  // An unlisted failure must not turn the snapshot itself into an unlisted one: it still reads as
  // Failed, and only the inner kind is unrecognized.
  auto failed = fromJSON<ArticleSnapshot>(R"({"state":"failed","failure":{"kind":"paywalled"},"attempted_at":7})");
  const auto* f = failed.as<ArticleSnapshot::Failed>();
  // Ends the test here on a null pointer, which the next line would dereference.
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->failure.kind(), ArticleFetchFailure::Case::unrecognized);
}

// ---------------------------------------------------------------- feeds

TEST(Feeds, StatusOnState) {
  // A listed status keeps only its own members, so the stray "kind" is dropped on writing.
  // FeedSummary adds the unread count to a feed's members and writes it before icon_id.
  checkAll<Rewrite>({
      {reread<Feed>, feedWith(refreshed)},
      {reread<Feed>, feedWith(R"({"state":"failed","failure":{"kind":"unreachable","message":"m"},"at":130})", R"(,"icon_id":4)")},
      {reread<Feed>, feedWith(R"({"state":"refreshed","at":120,"added":3,"kind":"x"})"), feedWith(R"({"state":"refreshed","at":120,"added":3})")},
      {reread<FeedSummary>, feedWith(refreshed, R"(,"unread":12,"icon_id":4)")},
      // a feed read from a listed feed ignores the count
      {reread<Feed>, feedWith(refreshed, R"(,"unread":12)"), feedWith(refreshed)},
      {reread<Feed>, feedWith(refreshed, R"(,"icon_id":null)"), feedWith(refreshed)},
      {reread<Feed>, R"({"id":1,"revision":2,"deleted":true,"url":"u","title":"T","sort_order":3,"full_page_policy":"never",)"
                     R"("status":{"state":"refreshed","at":1,"added":1},"created_at":100})"},
  });
  // As with snapshots, a status whose state is unlisted or absent must survive being read and
  // written.
  checkAll<Keep>({
      {reread<FeedStatus>, R"({"state":"refreshing","since":5})"},
      {reread<FeedStatus>, R"({"at":5,"added":1})"},
  });
  // An error in the status has the same path in a feed and in a summary. Indexes in paths count
  // from zero: the first feed in the list has its unread count and the second lacks it, which
  // gives "[1].unread".
  checkAll<Refusal>({
      {read<Feed>, feedWith(R"({"state":"failed","at":130})"), Kind::keyNotFound, "status.failure"},
      {read<FeedSummary>, feedWith(R"({"state":"failed","at":130})", R"(,"unread":0)"), Kind::keyNotFound,
       "status.failure"},
      {read<Feed>, feedWith(R"({"state":"refreshed","at":120})"), Kind::keyNotFound, "status.added"},
      {read<Feed>, feedWith(R"({"state":"failed","failure":{"kind":"status","code":"x"},"at":1})"), Kind::typeMismatch,
       "status.failure.code"},
      {read<FeedSummary>, feedWith(refreshed), Kind::keyNotFound, "unread"},
      {read<std::vector<FeedSummary>>, std::string("[").append(feedWith(refreshed, R"(,"unread":0)")) + "," + feedWith(refreshed) + "]",
       Kind::keyNotFound, "[1].unread"},
  });

  // The word "always" comes from feedWith. The check on known() fixes whenExcerpt as the first
  // policy listed, so reordering that list fails here.
  auto policy = fromJSON<Feed>(feedWith(refreshed)).fullPagePolicy;
  EXPECT_EQ(policy, FeedFullPagePolicy::always);
  EXPECT_EQ(FeedFullPagePolicy::known().front(), FeedFullPagePolicy::whenExcerpt);
}

TEST(Feeds, Requests) {
  // Here written owns the text that toJSON returned, while want can be a view because its literals
  // last for the whole run.
  struct Row {
    std::string written;
    std::string_view want;
  };
  // Unset optionals are left out, as in the first row, but lists are written even when empty, and
  // a zero "before" is still a value. The policy "sometimes" shows that a word outside the known
  // ones is sent unchanged.
  const Row rows[] = {
      {toJSON(AddFeedRequest{.url = "u"}), R"({"url":"u"})"},
      {toJSON(AddFeedRequest{.url = "u", .fullPagePolicy = FeedFullPagePolicy::whenExcerpt}),
       R"({"url":"u","full_page_policy":"whenExcerpt"})"},
      {toJSON(ReorderFeedsRequest{}), R"({"feed_ids":[]})"},
      {toJSON(ReorderFeedsRequest{{3, 1, 2}}), R"({"feed_ids":[3,1,2]})"},
      {toJSON(PruneFeedsRequest{.before = 0}), R"({"feed_ids":[],"before":0})"},
      {toJSON(SetFeedFullPagePolicyRequest{1, FeedFullPagePolicy::init("sometimes")}),
       R"({"feed_id":1,"full_page_policy":"sometimes"})"},
      {toJSON(RenameFeedRequest{1, "News"}), R"({"feed_id":1,"title":"News"})"},
      {toJSON(RefreshFeedRequest{1}), R"({"feed_id":1})"},
      {toJSON(DeleteFeedRequest{1}), R"({"feed_id":1})"},
      {toJSON(FeedCleanup{4}), R"({"removed":4})"},
  };
  for (const auto& row : rows) EXPECT_EQ(row.written, row.want);
}

// ---------------------------------------------------------------- articles

TEST(Articles, ArticleAndSummary) {
  const std::string summary = articleHead() + articleTail;
  // The contents belong between the snapshot and created_at, which is why the article is built
  // from two halves.
  const std::string article = articleHead() + R"(,"contents":"<p>hi<\/p>")" + articleTail;
  // An empty contents string is a value and stays, while a null failure is dropped. The total of a
  // page is independent of its list: 40 stands beside two articles.
  checkAll<Rewrite>({
      {reread<ArticleSummary>, summary},
      {reread<Article>, article},
      // a summary does not keep the contents
      {reread<ArticleSummary>, article, summary},
      {reread<Article>,
       R"({"id":9,"revision":1,"deleted":false,"feed_id":1,"read":true,"saved":false,"url":"u","title":"T","author":"A",)"
       R"("published_at":50,"published_precision":"minute","snapshot":{"state":"failed","failure":{"kind":"tooLarge"},)"
       R"("attempted_at":3},"contents":"","created_at":60,"modified":70})"},
      {reread<ArticlePage>, R"({"articles":[)" + summary + "," + summary + R"(],"total":40})"},
      {reread<ArticlePage>, R"({"articles":[],"total":0})"},
      {reread<RefetchedArticle>, R"({"article":)" + article + "}"},
      {reread<RefetchedArticle>, R"({"article":)" + article + R"(,"failure":{"kind":"status","code":403}})"},
      {reread<RefetchedArticle>, R"({"article":)" + article + R"(,"failure":null})", R"({"article":)" + article + "}"},
      {reread<ArticlesMarkedRead>, R"({"marked":3})"},
  });
  // The unlisted state has to survive inside an article as well as on its own.
  checkAll<Keep>({
      {reread<ArticleSummary>, articleHead(R"({"state":"queued","at":1})") + articleTail},
  });
  // A null snapshot gives valueNotFound, whereas a missing member gives keyNotFound. The object
  // {"id":1} lacks many members, and the one reported is revision, the next in order after id.
  checkAll<Refusal>({
      {read<Article>, summary, Kind::keyNotFound, "contents"},
      {read<ArticleSummary>, articleHead(R"({"state":"captured","final_url":"f","fetched_at":5})") + articleTail,
       Kind::keyNotFound, "snapshot.truncated"},
      {read<ArticleSummary>, articleHead("null") + articleTail, Kind::valueNotFound, "snapshot"},
      {read<ArticlePage>, R"({"articles":[)" + summary + R"(,{"id":1}],"total":2})", Kind::keyNotFound,
       "articles[1].revision"},
      {read<RefetchedArticle>, R"({"failure":{"kind":"tooLarge"}})", Kind::keyNotFound, "article"},
  });
}

TEST(Articles, FilterInsideRequests) {
  // A filter is either a word or an object with a feed id, and both share the "filter" member.
  // Offset and limit are optional and are not added when absent.
  checkAll<Rewrite>({
      {reread<ListArticlesRequest>, R"({"filter":"feeds"})"},
      {reread<ListArticlesRequest>, R"({"filter":"saved","offset":50,"limit":25})"},
      {reread<ListArticlesRequest>, R"({"filter":{"feed":3},"limit":25})"},
      // an object filter keeps only its feed
      {reread<MarkArticlesReadRequest>, R"({"filter":{"feed":3,"since":10}})", R"({"filter":{"feed":3}})"},
      // shapes the filter does not know travel back unchanged
      {reread<MarkArticlesReadRequest>, R"({"filter":"Saved"})"},
      {reread<MarkArticlesReadRequest>, R"({"filter":{}})"},
      {reread<MarkArticlesReadRequest>, R"({"filter":{"feed":null}})"},
      {reread<MarkArticlesReadRequest>, R"({"filter":7})"},
  });
  // A feed id given as a string is refused, although {"feed":null} is kept as an unknown shape. A
  // null filter is refused too, unlike the number 7.
  checkAll<Refusal>({
      {read<ListArticlesRequest>, R"({"filter":{"feed":"3"}})", Kind::typeMismatch, "filter.feed"},
      {read<ListArticlesRequest>, R"({"filter":null})", Kind::valueNotFound, "filter"},
      {read<ListArticlesRequest>, R"({"offset":0})", Kind::keyNotFound, "filter"},
  });

  // The factories must write the same two shapes that the rows above read: a bare word for feeds()
  // and an object for feed(12).
  EXPECT_EQ(toJSON(ListArticlesRequest{.filter = ArticleFilter::feeds()}), R"({"filter":"feeds"})");
  EXPECT_EQ(toJSON(MarkArticlesReadRequest{ArticleFilter::feed(12)}), R"({"filter":{"feed":12}})");
  // Equality goes by value, so a filter read from text matches one built in code.
  EXPECT_EQ(fromJSON<ListArticlesRequest>(R"({"filter":{"feed":12}})").filter, ArticleFilter::feed(12));
}

TEST(Articles, Requests) {
  struct Row {
    std::string written;
    std::string_view want;
  };
  // A false flag is written out, since leaving it off would lose the request to mark an article
  // unread. The quote and document id appear only when set.
  const Row rows[] = {
      {toJSON(GetArticleRequest{9}), R"({"article_id":9})"},
      {toJSON(SetArticleReadRequest{9, false}), R"({"article_id":9,"read":false})"},
      {toJSON(SetArticleSavedRequest{9, true}), R"({"article_id":9,"saved":true})"},
      {toJSON(RenameArticleRequest{9, "New"}), R"({"article_id":9,"title":"New"})"},
      {toJSON(ResnapshotArticleRequest{9}), R"({"article_id":9})"},
      {toJSON(ClipArticleRequest{.articleID = 9, .workspaceID = 2}), R"({"article_id":9,"workspace_id":2})"},
      {toJSON(ClipArticleRequest{.articleID = 9, .workspaceID = 2, .quote = "q", .documentID = 5}),
       R"({"article_id":9,"workspace_id":2,"quote":"q","document_id":5})"},
  };
  for (const auto& row : rows) EXPECT_EQ(row.written, row.want);
  // Two words are listed here, yet the texts in these tests use day, minute, time and week, so at
  // least two of them are unlisted and must still be written back.
  EXPECT_EQ(PublishedPrecision::known().size(), 2u);
  // Words are compared with their case: "Day" is read without an error but counts as unknown.
  EXPECT_FALSE(fromJSON<PublishedPrecision>(R"("Day")").isKnown());
}

// ---------------------------------------------------------------- feed rules and corpus search

TEST(FeedRules, RulesRunsAndSkips) {
  // Optional times and errors given as null are read as absent. A duration of 0 is a value and
  // stays.
  checkAll<Rewrite>({
      {reread<FeedRules>, R"({"id":1,"script":"return true","modified":5})"},
      {reread<FeedRules>, R"({"id":1,"script":"s","modified":5,"last_run_at":6,"last_failed_at":7,"last_error":"boom"})"},
      {reread<FeedRules>, R"({"id":1,"script":"s","modified":5,"last_run_at":null,"last_error":null})",
       R"({"id":1,"script":"s","modified":5})"},
      // an error and a result can both be there
      {reread<FeedRulesRun>,
       R"({"id":1,"article_title":"T","skipped":true,"started_at":5,"duration_ms":12,"error":"e","result":"r"})"},
      {reread<FeedRulesRun>, R"({"id":1,"article_title":"T","skipped":false,"started_at":5,"duration_ms":0})"},
      {reread<SkippedArticle>, R"({"id":1,"feed_id":2,"url":"u","title":"T","skipped_at":9})"},
  });
  // A flag must be a JSON boolean, so the string "no" is refused and not converted.
  checkAll<Refusal>({
      {read<FeedRules>, R"({"id":1,"modified":5})", Kind::keyNotFound, "script"},
      {read<FeedRulesRun>, R"({"id":1,"article_title":"T","skipped":"no","started_at":5,"duration_ms":0})",
       Kind::typeMismatch, "skipped"},
      {read<std::vector<SkippedArticle>>, R"([{"id":1,"feed_id":2,"url":"u","title":"T"}])", Kind::keyNotFound,
       "[0].skipped_at"},
  });

  // With nothing set, a request is still an object, written as "{}".
  EXPECT_EQ(toJSON(ListFeedRulesRunsRequest{}), "{}");
  // Unset and false are different requests: failedOnly is written as soon as it has a value, even
  // false.
  EXPECT_EQ(toJSON(ListFeedRulesRunsRequest{.failedOnly = false}), R"({"failed_only":false})");
  EXPECT_EQ(toJSON(ListFeedRulesRunsRequest{.limit = 20, .failedOnly = true}), R"({"limit":20,"failed_only":true})");
  EXPECT_EQ(toJSON(ListSkippedArticlesRequest{}), "{}");
  EXPECT_EQ(toJSON(SetFeedRulesRequest{"x"}), R"({"script":"x"})");
}

TEST(CorpusSearch, HitsAndRequest) {
  // The ellipsis stands unescaped because text beyond ASCII is written as it is.
  const std::string hit =
      R"({"id":1,"feed_id":2,"read":false,"url":"u","title":"T","published_at":5,"published_precision":"time","excerpt":"…"})";
  checkAll<Rewrite>({
      {reread<FeedCorpusHit>, hit},
      {reread<FeedCorpusHit>,
       R"({"id":1,"feed_id":2,"read":true,"url":"u","title":"T","author":"A","published_at":5,"published_precision":"week","excerpt":""})"},
      {reread<FeedCorpusPage>, R"({"hits":[)" + hit + R"(],"total":1})"},
      {reread<SearchFeedCorpusRequest>, R"({"query":"q","feed_ids":[1,2],"offset":0,"limit":10})"},
  });
  // The precision may be an unlisted word, but it may not be missing.
  checkAll<Refusal>({
      {read<FeedCorpusHit>, R"({"id":1,"feed_id":2,"read":false,"url":"u","title":"T","published_at":5,"excerpt":"e"})",
       Kind::keyNotFound, "published_precision"},
      {read<FeedCorpusPage>, R"({"hits":[]})", Kind::keyNotFound, "total"},
  });

  // an empty list of feeds is not the same request as no list
  EXPECT_EQ(toJSON(SearchFeedCorpusRequest{.query = "q"}), R"({"query":"q"})");
  // The vector type is spelled out because a bare {} would leave the optional unset and write no
  // feed_ids.
  EXPECT_EQ(toJSON(SearchFeedCorpusRequest{.query = "q", .feedIDs = std::vector<std::int64_t>{}}),
            R"({"query":"q","feed_ids":[]})");
  // Reading has to keep the difference as well, so the two requests must not compare equal.
  EXPECT_NE(fromJSON<SearchFeedCorpusRequest>(R"({"query":"q","feed_ids":[]})"),
            fromJSON<SearchFeedCorpusRequest>(R"({"query":"q"})"));
}
