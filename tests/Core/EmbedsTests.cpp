#include <gtest/gtest.h>

#include "support/RecordChecks.hpp"
#include "QuorvaneKit/Core/Embeds.hpp"

using namespace quorvane;
using namespace quorvane::testing;
using Kind = DecodingError::Kind;

namespace {

// Records of other areas, in their own written form. (The writer escapes
// "/", so the fixtures below that hold one are written that way.)
template <class T>
std::string sample() {
  return toJSON(T{});
}

const std::string document =
    R"({"id":2,"revision":5,"workspace_id":1,"deleted":false,"title":"Plan","contents":"x","modified":1,"pinned":false,"locked":false})";
const std::string folder =
    R"({"id":1,"revision":1,"workspace_id":1,"title":"mock","sort_order":1,"deleted":false,"representation":"table","pinned":false})";

std::string embed(const std::string& kind, const std::string& item) {
  return R"({"link":"quorvane:\/\/)" + kind + R"(\/1","kind":")" + kind + R"(","workspace_id":1,"title":"T","excerpt":"E","item":)" +
         item + "}";
}

TEST(Embeds, ItemsOfEveryKind) {
  const std::pair<std::string, EmbedItem::Case> items[] = {
      {R"({"kind":"task","task":)" + sample<QuorvaneTask>() + "}", EmbedItem::Case::task},
      {R"({"kind":"document","document":)" + document + "}", EmbedItem::Case::document},
      {R"({"kind":"documentFolder","folder":)" + folder + R"(,"properties":[],"rows":[],"row_count":12})",
       EmbedItem::Case::documentFolder},
      {R"({"kind":"automation","automation":)" + sample<Automation>() + "}", EmbedItem::Case::automation},
      {R"({"kind":"workflow","workflow":)" + sample<Workflow>() + "}", EmbedItem::Case::workflow},
      {R"({"kind":"agent","agent":)" + sample<IntelligenceAgent>() + "}", EmbedItem::Case::agent},
      {R"({"kind":"session","session":)" + sample<Session>() + R"(,"directory_title":"~\/src"})", EmbedItem::Case::session},
      {R"({"kind":"session","session":)" + sample<Session>() + "}", EmbedItem::Case::session},
      {R"({"kind":"article","article":)" + sample<ArticleSummary>() + R"(,"feed_title":"News"})", EmbedItem::Case::article},
      {R"({"kind":"item","account_id":3,"service_title":"Mail","preview":{"title":"Hi","url":"https:\/\/x\/1"},"previewed_at":9})",
       EmbedItem::Case::item},
  };
  for (const auto& [json, kase] : items) {
    auto e = golden<Embed>(embed("document", json));
    EXPECT_EQ(e.item.kind(), kase) << json;
  }
  auto folderEmbed = fromJSON<EmbedItem>(std::get<0>(items[2]));
  EXPECT_EQ(folderEmbed.as<EmbedItem::DocumentFolderValue>()->rowCount, 12);
  auto item = fromJSON<EmbedItem>(std::get<0>(items[9]));
  EXPECT_FALSE(item.as<EmbedItem::Item>()->preview.subtitle.has_value());
  golden<ItemPreview>(R"({"title":"Hi","subtitle":"there","image":"data:x","url":"https:\/\/x\/1"})");
}

TEST(Embeds, KindsAreKeptAsSent) {
  // the embed's kind and its item's word are separate; unknown words are kept
  auto e = golden<Embed>(embed("article", R"({"kind":"document","document":)" + document + "}"));
  EXPECT_EQ(e.kind, EmbedKind::article);
  EXPECT_EQ(e.item.kind(), EmbedItem::Case::document);
  auto note = golden<Embed>(embed("note", R"({"kind":"document","document":)" + document + "}"));
  EXPECT_FALSE(note.kind.isKnown());
  EXPECT_EQ(fromJSON<EmbedKind>(R"("item")"), EmbedKind::item);

  for (const char* j : {R"({"kind":"poll","options":[1,2]})", R"({"task":{}})", R"({"kind":null,"document":{}})",
                        R"({"kind":"Task","task":{}})"}) {
    EXPECT_EQ(keeps<EmbedItem>(j).kind(), EmbedItem::Case::unrecognized) << j;
  }
  // an item that came without "kind" goes out without it
  EXPECT_EQ(countKey(toJSON(fromJSON<EmbedItem>(R"({"task":{}})")), "kind"), 0);

  // no workspace, or a null one, reads as none and is left out
  const std::string bare =
      R"({"link":"l","kind":"task","title":"T","excerpt":"E","item":{"kind":"poll"}})";
  golden<Embed>(bare);
  writesAs<Embed>(R"({"link":"l","kind":"task","workspace_id":null,"title":"T","excerpt":"E","item":{"kind":"poll"}})", bare);
}

TEST(Embeds, CopiesShareTheirItem) {
  auto e = fromJSON<Embed>(embed("document", R"({"kind":"document","document":)" + document + "}"));
  Embed copy = e;
  EXPECT_EQ(&e.item.get(), &copy.item.get());
  EXPECT_EQ(copy, e);
  EXPECT_TRUE(hashesAlike(copy, e));
  auto other = fromJSON<Embed>(embed("document", R"({"kind":"automation","automation":)" + sample<Automation>() + "}"));
  EXPECT_NE(other, e);
}

TEST(Embeds, Failures) {
  expectFailures<EmbedItem>({
      {R"({"kind":3})", Kind::typeMismatch, "kind"},
      {R"({"kind":"task"})", Kind::keyNotFound, "task"},
      {R"({"kind":"article","article":)" + sample<ArticleSummary>() + "}", Kind::keyNotFound, "feed_title"},
      {R"({"kind":"item","account_id":3,"service_title":"Mail","preview":{"title":"Hi"},"previewed_at":9})", Kind::keyNotFound,
       "preview.url"},
      {R"({"kind":"documentFolder","folder":)" + folder + R"(,"properties":[],"rows":[]})", Kind::keyNotFound, "row_count"},
  });
  expectFailures<Embed>({
      {R"({"link":"l","kind":"task","title":"T","excerpt":"E","item":"task"})", Kind::typeMismatch, "item"},
      {R"({"link":"l","kind":"task","title":"T","excerpt":"E","item":{"kind":"task"}})", Kind::keyNotFound, "item.task"},
      {R"({"link":"l","kind":"task","title":"T","item":{"kind":"poll"}})", Kind::keyNotFound, "excerpt"},
  });
  golden<ResolveEmbedsRequest>(R"({"text":"see [[x]]"})");
}

}  // namespace
