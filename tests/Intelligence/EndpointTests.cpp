/*
 * Checks how the intelligence endpoint, model, decision backend and web search records travel
 * between JSON and C++ values. Most tests pass checkAll a table of rows: a Rewrite row demands
 * exact text back, key order included, a Keep row an equal JSON value, and a Refusal row a
 * DecodingError of a given kind at a given path. Because reread reads its own output again and
 * compares value and hash, a passing row covers equality as well as text. Direct assertions handle
 * what the tables can't reach: values built in code, failures while writing, and printed text,
 * where expectHidden looks for masked keys. The tests share no state, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "support/RecordChecks.hpp"
#include "QuorvaneKit/Intelligence/DefaultsAndSearch.hpp"
#include "QuorvaneKit/Intelligence/EndpointModels.hpp"
#include "QuorvaneKit/Intelligence/Endpoints.hpp"

using namespace quorvane;
using namespace quorvane::testing;
using Kind = DecodingError::Kind;
using PresetCase = IntelligenceEndpointPreset::Case;

namespace {

// Every way a value reaches text outside the wire: describe, the stream
// operator and GoogleTest's printer.
template <class T>
std::vector<std::string> printedForms(const T& x) {
  std::ostringstream os;
  os << x;
  return {describe(x), os.str(), ::testing::PrintToString(x)};
}

// Both checks are needed. A missing secret alone would also pass for a printer that silently drops
// the field, and the marker alone would pass for text that masks one copy of the key and shows
// another. Pass a non-empty secret that occurs nowhere else in the value: searching for an empty
// string finds it at position 0, so the first check would fail.
template <class T>
void expectHidden(const T& x, std::string_view secret) {
  for (const auto& text : printedForms(x)) {
    EXPECT_EQ(text.find(secret), std::string::npos) << text;
    EXPECT_NE(text.find("<redacted>"), std::string::npos) << text;
  }
}

}  // namespace

// ---------------------------------------------------------------- endpoints

TEST(CreateEndpointRequest, OwnKeysThenThePreset) {
  // A row with two members must come back exactly as it went in; a third member gives the expected
  // text when it differs. The preset is not nested: its members, such as provider_identifier and
  // base_url, sit in the same object as the request's own, and the second row fixes the full order
  // of both groups.
  checkAll<Rewrite>({
      {reread<CreateIntelligenceEndpointRequest>, R"({"name":"n","api_key":"k","preset":"togetherAI"})"},
      {reread<CreateIntelligenceEndpointRequest>,
       R"({"name":"n","api_key":"k","usage_url":"u","cache_minutes":5,"long_cache":{"minutes":60,"write_multiple":1.5},)"
       R"("default_model":"m","preset":"custom","provider_identifier":"p","dialect":"responses","base_url":"b"})"},
      // members arrive in any order; the request writes its own first
      {reread<CreateIntelligenceEndpointRequest>, R"({"preset":"mistral","default_model":"m","name":"n"})",
       R"({"name":"n","default_model":"m","preset":"mistral"})"},
      // a provider word outside the list is still a provider, written back as it came
      {reread<CreateIntelligenceEndpointRequest>, R"({"preset":"togetherAi"})"},
      {reread<CreateIntelligenceEndpointRequest>,
       R"({"preset":"custom","provider_identifier":"p","dialect":"quantumWire","base_url":"b"})"},
  });
  // Once the preset says "custom", a missing member is an error, not a reason to keep the object
  // whole. An unknown dialect word is accepted above, but a number in its place is a type
  // mismatch. Since preset members share the request's object, their paths are bare, as in
  // "base_url", while a truly nested member gets a dotted path, as in "long_cache.write_multiple".
  checkAll<Refusal>({
      {read<CreateIntelligenceEndpointRequest>, R"({"preset":"custom","provider_identifier":"p","dialect":"messages"})",
       Kind::keyNotFound, "base_url"},
      {read<CreateIntelligenceEndpointRequest>,
       R"({"preset":"custom","provider_identifier":"p","dialect":7,"base_url":"b"})", Kind::typeMismatch, "dialect"},
      {read<CreateIntelligenceEndpointRequest>, R"({"name":"n","preset":3})", Kind::typeMismatch, "preset"},
      {read<CreateIntelligenceEndpointRequest>, R"({"cache_minutes":"5","preset":"xai"})", Kind::typeMismatch,
       "cache_minutes"},
      {read<CreateIntelligenceEndpointRequest>, R"({"long_cache":{"minutes":5},"preset":"xai"})", Kind::keyNotFound,
       "long_cache.write_multiple"},
  });

  // The enumerator is spelled togetherAi but its wire word is "togetherAI", so this input matches
  // the C++ name and not the wire. It must read as an unknown provider, which shows that words are
  // matched with case and against the wire spelling.
  auto lower = fromJSON<CreateIntelligenceEndpointRequest>(R"({"preset":"togetherAi"})");
  const auto* provider = lower.intelligenceEndpointPreset.as<IntelligenceEndpointPreset::Provider>();
  // Stops the test here if the preset took another case, since the next lines dereference the
  // pointer.
  ASSERT_NE(provider, nullptr);
  EXPECT_NE(provider->preset, IntelligenceProvider::togetherAi);
  EXPECT_FALSE(provider->preset.isKnown());

  // A bare provider converts to a preset, so callers need not name the Provider case. The text
  // below then shows the wire spelling, with a capital AI.
  CreateIntelligenceEndpointRequest made{
      .name = "n", .apiKey = "k", .intelligenceEndpointPreset = IntelligenceProvider::togetherAi};
  EXPECT_EQ(toJSON(made), R"({"name":"n","api_key":"k","preset":"togetherAI"})");
}

// A request whose preset was kept whole holds its own members twice: once in
// its fields and once inside the kept object. Writing it must give each key
// once, the fields' values winning.
TEST(CreateEndpointRequest, KeptPresetNeverRepeatsAKey) {
  // Three ways to have no usable preset: the key is absent beside other members, it is null, or
  // the object is empty. Each is kept as unrecognized, unlike a preset of the wrong type such as
  // 3, which is refused.
  for (std::string_view json : {
           R"({"name":"n","api_key":"k","usage_url":"u","cache_minutes":5,"default_model":"m","base_url":"b"})",
           R"({"preset":null,"name":"n","long_cache":{"minutes":1,"write_multiple":2.0},"extra":[1,2]})",
           R"({})",
       }) {
    auto req = fromJSON<CreateIntelligenceEndpointRequest>(json);
    EXPECT_EQ(req.intelligenceEndpointPreset.kind(), PresetCase::unrecognized) << json;
    std::string written = toJSON(req);
    // This looks at the raw text, where keysOf records a name each time it is written. It covers
    // the outermost object only, which is where the request's fields and the kept members meet.
    EXPECT_FALSE(hasDuplicateKeys(written)) << written;
    EXPECT_EQ(fromJSON<JSONValue>(written), fromJSON<JSONValue>(json)) << written;
    EXPECT_EQ(fromJSON<CreateIntelligenceEndpointRequest>(written), req) << written;
  }

  // changed or cleared fields are not brought back by the kept object
  auto req = fromJSON<CreateIntelligenceEndpointRequest>(R"({"name":"old","api_key":"k","cache_minutes":5,"extra":1})");
  // The kept object was filled while reading, so it still holds the old name, api_key and
  // cache_minutes. The writer has to leave out every key the request owns, even one whose field is
  // now empty; otherwise the cleared api_key would return to the wire. Of the four members read,
  // only the new name and "extra" may remain.
  req.name = "new";
  req.apiKey.reset();
  req.cacheMinutes.reset();
  std::string written = toJSON(req);
  EXPECT_EQ(fromJSON<JSONValue>(written), fromJSON<JSONValue>(R"({"name":"new","extra":1})")) << written;
  // Comparing JSON values says nothing about member order, so the rule that the request's own keys
  // come before the kept ones is checked separately.
  EXPECT_EQ(keysOf(written).front(), "name");
}

TEST(CreateEndpointRequest, KeyIsNeverPrinted) {
  // One request for each preset case, because the key can reach printed text by different routes.
  CreateIntelligenceEndpointRequest provider{.apiKey = "sk-live-provider", .intelligenceEndpointPreset = IntelligenceProvider::openAi};
  CreateIntelligenceEndpointRequest custom{
      .name = "mine",
      .apiKey = "sk-live-custom",
      .intelligenceEndpointPreset = IntelligenceEndpointPreset::Custom{"p", Dialect::messages, "b"}};
  // The hardest case: with no preset, the whole object is kept, so the key sits both in the apiKey
  // field and among the kept members. Masking the field alone would still print it. The assertion
  // below makes sure the input really took this route.
  auto kept = fromJSON<CreateIntelligenceEndpointRequest>(R"({"name":"n","api_key":"sk-live-kept","other":1})");
  ASSERT_EQ(kept.intelligenceEndpointPreset.kind(), PresetCase::unrecognized);

  expectHidden(provider, "sk-live-provider");
  expectHidden(custom, "sk-live-custom");
  expectHidden(kept, "sk-live-kept");
  // the wire itself carries the key
  EXPECT_NE(toJSON(custom).find("sk-live-custom"), std::string::npos);
  // Masking must not blank the whole description; the other fields stay readable.
  EXPECT_NE(describe(custom).find("mine"), std::string::npos);
}

// An empty optional leaves its key out altogether instead of writing null.
TEST(EndpointRequests, AbsentSettingsAreLeftOut) {
  EXPECT_EQ(toJSON(SetIntelligenceEndpointUsageUrlRequest{.id = 4}), R"({"id":4})");
  EXPECT_EQ(toJSON(SetIntelligenceEndpointUsageUrlRequest{.id = 4, .usageURL = "u"}), R"({"id":4,"usage_url":"u"})");
  EXPECT_EQ(toJSON(SetIntelligenceEndpointLongCacheRequest{.id = 4}), R"({"id":4})");
  EXPECT_EQ(toJSON(SetIntelligenceEndpointLongCacheRequest{.id = 4, .longCache = LongCache{30, 2.0}}),
            R"({"id":4,"long_cache":{"minutes":30,"write_multiple":2.0}})");
  // Zero is a value, not an absence, so it must be written.
  EXPECT_EQ(toJSON(SetIntelligenceEndpointCacheMinutesRequest{4, 0}), R"({"id":4,"cache_minutes":0})");
  EXPECT_EQ(toJSON(DeleteIntelligenceEndpointRequest{4}), R"({"id":4})");
}

TEST(RedactedEndpoint, Backends) {
  // Here the backend is a nested object whose "kind" picks the case, so error paths further down
  // start with "backend.".
  checkAll<Rewrite>({
      // an integrated backend may leave its dialect unstated
      {reread<RedactedIntelligenceEndpoint>,
       R"({"id":1,"name":"Main","backend":{"kind":"integrated","provider_identifier":"openai","base_url":"b","cache_minutes":5}})"},
      {reread<RedactedIntelligenceEndpoint>,
       R"({"id":1,"name":"Main","backend":{"kind":"integrated","provider_identifier":"openai","dialect":"generateContent",)"
       R"("base_url":"b","usage_url":"u","cache_minutes":5,"long_cache":{"minutes":60,"write_multiple":1.25}}})"},
      {reread<RedactedIntelligenceEndpoint>,
       R"({"id":2,"name":"Acct","backend":{"kind":"account","provider_identifier":"p","dialect":"brandNew","base_url":"b",)"
       R"("account_id":9,"cache_minutes":0}})"},
      // a factor sent as a whole number is still a factor
      {reread<LongCache>, R"({"minutes":1,"write_multiple":2})", R"({"minutes":1,"write_multiple":2.0})"},
  });
  // A backend whose kind is unknown or absent is kept whole and written back. These are Keep rows
  // because the order of kept members is not preserved.
  checkAll<Keep>({
      {reread<RedactedIntelligenceEndpoint>, R"({"id":3,"name":"x","backend":{"kind":"pool","members":[1,2]}})"},
      {reread<RedactedIntelligenceEndpoint>, R"({"id":3,"name":"x","backend":{"provider_identifier":"p"}})"},
  });
  // Keeping whole is meant for unknown kinds only: a known kind with a member missing is refused.
  // An account must state its dialect, which an integrated backend may omit. A kind that is not a
  // string, or a backend that is not an object, is refused too. In the last row the empty backend
  // of element 0 is accepted, so the error lands on the second element, at "[1].id".
  checkAll<Refusal>({
      {read<RedactedIntelligenceEndpoint>,
       R"({"id":2,"name":"A","backend":{"kind":"account","provider_identifier":"p","base_url":"b","account_id":9,"cache_minutes":0}})",
       Kind::keyNotFound, "backend.dialect"},
      {read<RedactedIntelligenceEndpoint>,
       R"({"id":1,"name":"M","backend":{"kind":"integrated","provider_identifier":"p","base_url":"b"}})", Kind::keyNotFound,
       "backend.cache_minutes"},
      {read<RedactedIntelligenceEndpoint>, R"({"id":1,"name":"M","backend":{"kind":1}})", Kind::typeMismatch,
       "backend.kind"},
      {read<RedactedIntelligenceEndpoint>, R"({"id":1,"name":"M","backend":"integrated"})", Kind::typeMismatch, "backend"},
      {read<RedactedIntelligenceEndpoint>, R"({"id":1,"backend":{"kind":"x"}})", Kind::keyNotFound, "name"},
      {read<std::vector<RedactedIntelligenceEndpoint>>, R"([{"id":1,"name":"M","backend":{}},{"id":"2"}])",
       Kind::typeMismatch, "[1].id"},
  });

  // The table rows would still pass if two fields were swapped the same way in reading and
  // writing, so this checks that the values land in the right members.
  auto e = fromJSON<RedactedIntelligenceEndpoint>(
      R"({"id":1,"name":"M","backend":{"kind":"account","provider_identifier":"p","dialect":"messages","base_url":"b","account_id":9,"cache_minutes":3}})");
  const auto* account = e.backend.as<RedactedEndpointBackend::Account>();
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(account->accountID, 9);
  EXPECT_EQ(account->dialect, Dialect::messages);
}

TEST(ProviderWordingAndRemoteChain, Records) {
  // The cursor 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. Passing
  // it through a double would give 9007199254740992 and fail the row, so it has to stay an integer
  // all the way.
  checkAll<Rewrite>({
      {reread<ProviderWording>,
       R"({"kind":"togetherAI","label":"Together","provider_identifier":"together","chat":true,"decisions":false})"},
      {reread<ProviderWording>,
       R"({"kind":"newcomer","label":"N","provider_identifier":"n","chat":false,"decisions":true,"default_model":"m"})"},
      {reread<RemoteChain>, R"({"remote_id":"resp_1","remote_cursor":9007199254740993})"},
  });
  // A fraction where an integer is wanted is dataCorrupted, not typeMismatch: 1.5 has the right
  // JSON type, but its value doesn't fit.
  checkAll<Refusal>({
      {read<ProviderWording>, R"({"kind":"xai","label":"X","provider_identifier":"x","decisions":true})", Kind::keyNotFound,
       "chat"},
      {read<RemoteChain>, R"({"remote_id":"r","remote_cursor":1.5})", Kind::dataCorrupted, "remote_cursor"},
  });
  // The rewrite row above would also pass if "togetherAI" were kept as an unknown word; this shows
  // it is recognised.
  EXPECT_EQ(fromJSON<ProviderWording>(
                R"({"kind":"togetherAI","label":"T","provider_identifier":"t","chat":true,"decisions":true})")
                .kind,
            IntelligenceProvider::togetherAi);
}

// ---------------------------------------------------------------- models and catalogue

TEST(EndpointModels, PricesKindsAndOptionals) {
  // For optional members null reads the same as absent, and neither is written back. Members the
  // record doesn't know, like "x" in the first catalogue row, are dropped, in contrast to an
  // unrecognized preset. The large-context members are independent of each other: the second
  // catalogue row has a threshold and an output price but no input price.
  checkAll<Rewrite>({
      {reread<ModelPrices>, R"({"input_token_cost":0.5,"output_token_cost":1.5})"},
      {reread<ModelPrices>, R"({"input_token_cost":0.5,"output_token_cost":1.5,"cache_read_token_cost":0.05,"cache_write_token_cost":0.625})"},
      // unknown kinds are kept in place
      {reread<EndpointModel>, R"({"id":1,"endpoint_id":2,"model_identifier":"m","kinds":["chat","hologram","rerank"]})"},
      {reread<EndpointModel>, R"({"id":1,"endpoint_id":2,"model_identifier":"m","kinds":[]})"},
      {reread<EndpointModel>,
       R"({"id":1,"endpoint_id":2,"model_identifier":"m","catalog_model_id":7,"kinds":["embedding"],"context_size":200000,)"
       R"("input_token_cost":3.0,"output_token_cost":15.0,"cache_read_token_cost":0.3,"cache_write_token_cost":3.75,)"
       R"("large_context_threshold":128000,"large_context_input_token_cost":6.0,"large_context_output_token_cost":22.5,)"
       R"("large_context_cache_read_token_cost":0.6,"large_context_cache_write_token_cost":7.5})"},
      // a catalogue model with nothing optional writes its seven required members
      {reread<CatalogModel>,
       R"({"id":1,"provider_identifier":"p","provider_name":"P","model_identifier":"m","kinds":["chat"],)"
       R"("input_modalities":["text","image"],"output_modalities":["text"],"context_size":null,"input_token_cost":null,"x":1})",
       R"({"id":1,"provider_identifier":"p","provider_name":"P","model_identifier":"m","kinds":["chat"],)"
       R"("input_modalities":["text","image"],"output_modalities":["text"]})"},
      {reread<CatalogModel>,
       R"({"id":1,"provider_identifier":"p","provider_name":"P","model_identifier":"m","kinds":["speech"],)"
       R"("input_modalities":[],"output_modalities":["audio"],"context_size":8000,"large_context_threshold":4000,)"
       R"("large_context_output_token_cost":2.0})"},
      {reread<AddEndpointModelRequest>,
       R"({"endpoint_id":1,"model_identifier":"m","context_size":4096,"prices":{"input_token_cost":1.0,"output_token_cost":2.0}})"},
      {reread<AddEndpointModelsRequest>, R"({"endpoint_id":1,"model_identifiers":[]})"},
  });
  // A required member that is absent gives keyNotFound, while one present as null gives
  // valueNotFound. An empty kinds list is accepted above, yet leaving the list out is an error.
  // Paths count elements from 0, so the number 3 after "chat" is reported at "kinds[1]".
  checkAll<Refusal>({
      {read<ModelPrices>, R"({"output_token_cost":1.5})", Kind::keyNotFound, "input_token_cost"},
      {read<ModelPrices>, R"({"input_token_cost":0.5,"output_token_cost":null})", Kind::valueNotFound, "output_token_cost"},
      {read<AddEndpointModelRequest>, R"({"endpoint_id":1,"model_identifier":"m","prices":{"input_token_cost":1}})",
       Kind::keyNotFound, "prices.output_token_cost"},
      {read<EndpointModel>, R"({"id":1,"endpoint_id":2,"model_identifier":"m"})", Kind::keyNotFound, "kinds"},
      {read<EndpointModel>, R"({"id":1,"endpoint_id":2,"model_identifier":"m","kinds":["chat",3]})", Kind::typeMismatch,
       "kinds[1]"},
      {read<CatalogModel>,
       R"({"id":1,"provider_identifier":"p","provider_name":"P","model_identifier":"m","input_modalities":[],"output_modalities":[]})",
       Kind::keyNotFound, "kinds"},
      {read<CatalogModel>,
       R"({"id":1,"provider_identifier":"p","provider_name":"P","model_identifier":"m","kinds":[],"input_modalities":[],)"
       R"("output_modalities":[],"input_token_cost":"1"})",
       Kind::typeMismatch, "input_token_cost"},
  });

  // Adding a model kind, or placing one after rerank, needs a matching change here.
  EXPECT_EQ(ModelKind::known().size(), 8u);
  EXPECT_EQ(ModelKind::known().back(), ModelKind::rerank);
}

TEST(EndpointModels, RequestsWriteOnlyWhatTheyHold) {
  EXPECT_EQ(toJSON(AddEndpointModelRequest{.endpointID = 1, .modelIdentifier = "m"}),
            R"({"endpoint_id":1,"model_identifier":"m"})");
  auto withPrices = toJSON(AddEndpointModelRequest{.endpointID = 1, .modelIdentifier = "m", .prices = ModelPrices{1.0, 2.0}});
  // Only outermost names are listed, so the members inside prices don't appear. The extra
  // parentheses keep the preprocessor from splitting the braced list at its commas.
  EXPECT_EQ(keysOf(withPrices), (std::vector<std::string>{"endpoint_id", "model_identifier", "prices"}));
  // A request with nothing set is still an object, not empty text.
  EXPECT_EQ(toJSON(ListEndpointModelsRequest{}), "{}");
  EXPECT_EQ(toJSON(ListCatalogModelsRequest{}), "{}");
  EXPECT_EQ(toJSON(ListCatalogModelsRequest{.query = "claude"}), R"({"query":"claude"})");
  EXPECT_EQ(toJSON(RemoveEndpointModelRequest{5}), R"({"id":5})");
}

TEST(EndpointModels, NonFinitePricesAreNotWritten) {
  // JSON has no way to write NaN or an infinity, so the encoder must throw instead of producing
  // text that no reader accepts.
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity()};
  for (double d : bad) {
    // The bad number is tried first in a required price and then in an optional one, since both
    // have to be checked when written.
    EXPECT_THROW(toJSON(ModelPrices{d, 1.0}), EncodingError);
    EXPECT_THROW(toJSON(DecisionBackend{.id = 1, .dialect = DecisionDialect::systemOne, .cacheWriteTokenCost = d}),
                 EncodingError);
    // printing still works, for messages about the bad value
    EXPECT_NO_THROW(describe(ModelPrices{1.0, d}));
  }
}

// ---------------------------------------------------------------- defaults, backends, web search

TEST(DefaultsAndBackends, WordsAndRecords) {
  struct Row {
    std::string_view word;
    bool known;
  };
  // The last three words differ from openRouterDecisions only in case or underscores. They must
  // read as unknown and still be written back unchanged, which rules out any loose matching.
  for (auto [word, known] : std::vector<Row>{{"openAiDecisions", true},
                                             {"systemOne", true},
                                             {"openRouterDecisions", true},
                                             {"geminiDecisions", true},
                                             {"openrouterdecisions", false},
                                             {"OpenRouterDecisions", false},
                                             {"open_router_decisions", false}}) {
    // The word is quoted without escaping, which works as long as the rows hold plain letters and
    // underscores.
    std::string json = "\"" + std::string(word) + "\"";
    auto d = fromJSON<DecisionDialect>(json);
    EXPECT_EQ(d.isKnown(), known) << word;
    EXPECT_EQ(toJSON(d), json);
  }
  EXPECT_EQ(fromJSON<DecisionDialect>(R"("openRouterDecisions")"), DecisionDialect::openRouterDecisions);
  // The 19 characters are open (4), Router (6) and Decisions (9), so a raw value cut short would
  // show up here.
  EXPECT_EQ(DecisionDialect(DecisionDialect::openRouterDecisions).rawValue().size(), 19u);
  EXPECT_EQ(WebSearchProvider::known().size(), 3u);
  // The position in known() matters here: a tier added after voice breaks this check.
  EXPECT_EQ(IntelligenceTier::known().back(), IntelligenceTier::voice);

  // in_use is written even when false, whereas an absent or null price is left out. An unknown
  // dialect such as "futureDecisions" doesn't stop the rest of the record from being read.
  checkAll<Rewrite>({
      {reread<IntelligenceDefault>, R"({"id":1,"tier":"agent","endpoint_model_id":4})"},
      {reread<IntelligenceDefault>, R"({"id":1,"tier":"batch","endpoint_model_id":4})"},
      // all four prices absent: the six required members only
      {reread<DecisionBackend>,
       R"({"id":1,"endpoint_id":2,"dialect":"systemOne","url":"u","model_identifier":"m","input_token_cost":null,"in_use":false})",
       R"({"id":1,"endpoint_id":2,"dialect":"systemOne","url":"u","model_identifier":"m","in_use":false})"},
      {reread<DecisionBackend>,
       R"({"id":1,"endpoint_id":2,"dialect":"futureDecisions","url":"u","model_identifier":"m","input_token_cost":0.1,)"
       R"("output_token_cost":0.2,"cache_read_token_cost":0.01,"cache_write_token_cost":0.02,"in_use":true})"},
      {reread<CreateDecisionBackendRequest>,
       R"({"endpoint_id":2,"model_identifier":"m","prices":{"input_token_cost":0.1,"output_token_cost":0.2}})"},
      // a reply never carries the key back; if one tried, it is not kept
      {reread<RedactedWebSearchSettings>, R"({})"},
      {reread<RedactedWebSearchSettings>, R"({"provider":"exa","api_key":"tvly-123"})", R"({"provider":"exa"})"},
      {reread<RedactedWebSearchSettings>, R"({"provider":"kagi"})"},
  });
  // in_use has no default: leaving it out is an error, not false, and the text "yes" is not taken
  // as a boolean.
  checkAll<Refusal>({
      {read<DecisionBackend>, R"({"id":1,"endpoint_id":2,"dialect":"systemOne","url":"u","model_identifier":"m"})",
       Kind::keyNotFound, "in_use"},
      {read<DecisionBackend>,
       R"({"id":1,"endpoint_id":2,"dialect":"systemOne","url":"u","model_identifier":"m","in_use":"yes"})",
       Kind::typeMismatch, "in_use"},
      {read<IntelligenceDefault>, R"({"id":1,"tier":2,"endpoint_model_id":4})", Kind::typeMismatch, "tier"},
  });

  EXPECT_EQ(toJSON(CreateDecisionBackendRequest{.endpointID = 2, .modelIdentifier = "m"}),
            R"({"endpoint_id":2,"model_identifier":"m"})");
  // Braces without names fill the members in declaration order, so reordering those members would
  // change what these lines build.
  EXPECT_EQ(toJSON(SetIntelligenceDefaultRequest{IntelligenceTier::voice, 3}), R"({"tier":"voice","endpoint_model_id":3})");
  EXPECT_EQ(toJSON(ClearIntelligenceDefaultRequest{IntelligenceTier::agent}), R"({"tier":"agent"})");
  EXPECT_EQ(toJSON(UseDecisionBackendRequest{3}), R"({"id":3})");
  EXPECT_EQ(toJSON(DeleteDecisionBackendRequest{3}), R"({"id":3})");
}

TEST(WebSearch, RequestAndItsKey) {
  EXPECT_EQ(toJSON(SetWebSearchProviderRequest{}), "{}");
  EXPECT_EQ(toJSON(SetWebSearchProviderRequest{.provider = WebSearchProvider::tavily}), R"({"provider":"tavily"})");
  // The same value is checked both ways: the wire text must carry the key in full, and the printed
  // forms must mask it.
  SetWebSearchProviderRequest withKey{.provider = WebSearchProvider::brave, .apiKey = "BSA-secret-key"};
  EXPECT_EQ(toJSON(withKey), R"({"provider":"brave","api_key":"BSA-secret-key"})");
  expectHidden(withKey, "BSA-secret-key");
  // A key may arrive without a provider. The equality also shows that the provider then stays
  // empty and isn't filled with a default.
  EXPECT_EQ(fromJSON<SetWebSearchProviderRequest>(R"({"api_key":"k"})"), (SetWebSearchProviderRequest{.apiKey = "k"}));
}
