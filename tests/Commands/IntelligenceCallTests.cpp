// Intelligence calls.

#include "CallTables.hpp"
#include "QuorvaneKit/Commands/IntelligenceCalls.hpp"

namespace quorvane::testing {

// Pins the JSON that the intelligence calls send and how their replies are read, from endpoints
// and their models through decision backends, tier defaults and spend limits to web search
// settings, the catalog and conversations. A row makes one call through the sender it is handed
// and states the expected request, with reply data and an error outcome where the row needs its
// own. Many calls appear twice, once with the optional arguments absent and once with them filled
// in, so that both shapes of the request are held in place. The closing test runs the rows through
// runRows.
std::vector<CallRow> intelligenceCallRows() {
  // Rows of type void succeed whatever data comes back, as "cleared" does for
  // clearIntelligenceDefault, but a refusal still reaches the caller: the badRequest reply to the
  // "vision" tier ends as a ServerError. That tier is built from text with init and has to go out
  // as the same text. Clearing and zeroing are different requests: setIntelligenceEndpointUsageUrl
  // with nullopt sends only the id, while setIntelligenceEndpointCacheMinutes with 0 sends
  // "cache_minutes":0. Amounts such as 0.5, 1.25, 1.5 and 12.5 are exact in binary, so no rounding
  // digits can creep into the expected JSON.
  return {
      row<void>([](auto& s) { return updateModelCatalog(s); }, R"({"type":"updateModelCatalog"})"),
      // Whatever data comes back is not read.
      row<void>([](auto& s) { return updateModelCatalog(s); }, R"({"type":"updateModelCatalog"})", R"({"models":[1,2]})"),
      row<list<RedactedIntelligenceEndpoint>>([](auto& s) { return listIntelligenceEndpoints(s); },
                                              R"({"type":"listIntelligenceEndpoints"})"),
      // The caller's record goes out as it is, its preset's members beside its own.
      row<RedactedIntelligenceEndpoint>(
          [](auto& s) {
            // The record itself becomes the args object and is not nested under a parameter name,
            // unlike long_cache or prices in the rows below. It is parsed from the same four
            // members the request must contain, so a member dropped either on reading or on
            // writing shows up as a difference; a change to one literal needs the same change in
            // the other. The parse sits inside the lambda, so it happens when the row's call is
            // made and not while the table is being built.
            return createIntelligenceEndpoint(
                s, fromJSON<CreateIntelligenceEndpointRequest>(R"({"name":"Local","api_key":"sk-1","cache_minutes":5,"preset":"mistral"})"));
          },
          R"({"type":"createIntelligenceEndpoint","args":{"name":"Local","api_key":"sk-1","cache_minutes":5,"preset":"mistral"}})"),
      row<RedactedIntelligenceEndpoint>([](auto& s) { return deleteIntelligenceEndpoint(s, 3); },
                                        R"({"type":"deleteIntelligenceEndpoint","args":{"id":3}})"),
      row<RedactedIntelligenceEndpoint>([](auto& s) { return setIntelligenceEndpointUsageUrl(s, 3, std::nullopt); },
                                        R"({"type":"setIntelligenceEndpointUsageUrl","args":{"id":3}})"),
      row<RedactedIntelligenceEndpoint>([](auto& s) { return setIntelligenceEndpointUsageUrl(s, 3, "https://example.org/usage"); },
                                        R"({"type":"setIntelligenceEndpointUsageUrl","args":{"id":3,"usage_url":"https:\/\/example.org\/usage"}})"),
      row<RedactedIntelligenceEndpoint>([](auto& s) { return setIntelligenceEndpointCacheMinutes(s, 3, 0); },
                                        R"({"type":"setIntelligenceEndpointCacheMinutes","args":{"id":3,"cache_minutes":0}})"),
      row<RedactedIntelligenceEndpoint>([](auto& s) { return setIntelligenceEndpointLongCache(s, 3, std::nullopt); },
                                        R"({"type":"setIntelligenceEndpointLongCache","args":{"id":3}})"),
      row<RedactedIntelligenceEndpoint>(
          [](auto& s) { return setIntelligenceEndpointLongCache(s, 3, LongCache{.minutes = 60, .writeMultiple = 1.5}); },
          R"({"type":"setIntelligenceEndpointLongCache","args":{"id":3,"long_cache":{"minutes":60,"write_multiple":1.5}}})"),
      row<EndpointModel>([](auto& s) { return addEndpointModel(s, 3, "small-1", std::nullopt, std::nullopt); },
                         R"({"type":"addEndpointModel","args":{"endpoint_id":3,"model_identifier":"small-1"}})"),
      row<EndpointModel>(
          [](auto& s) {
            // Both optional arguments are filled here, where the row above leaves them out and
            // expects only endpoint_id and model_identifier. The prices travel as a nested object
            // with snake case keys, so inputTokenCost 0.5 becomes "input_token_cost":0.5. The
            // expected JSON is two adjacent raw literals that the compiler joins with nothing
            // between them, which is why the first has to end with the comma after 128000.
            // Designated initializers must follow the order in which ModelPrices declares its
            // fields.
            return addEndpointModel(s, 3, "small-1", 128000, ModelPrices{.inputTokenCost = 0.5, .outputTokenCost = 1.25});
          },
          R"({"type":"addEndpointModel","args":{"endpoint_id":3,"model_identifier":"small-1","context_size":128000,)"
          R"("prices":{"input_token_cost":0.5,"output_token_cost":1.25}}})"),
      row<list<EndpointModel>>([](auto& s) { return addEndpointModels(s, 3, {}); },
                               R"({"type":"addEndpointModels","args":{"endpoint_id":3,"model_identifiers":[]}})", "[]"),
      row<list<EndpointModel>>([](auto& s) { return addEndpointModels(s, 3, {"a", "b"}); },
                               R"({"type":"addEndpointModels","args":{"endpoint_id":3,"model_identifiers":["a","b"]}})"),
      row<EndpointModel>([](auto& s) { return removeEndpointModel(s, 12); },
                         R"({"type":"removeEndpointModel","args":{"id":12}})"),
      row<list<EndpointModel>>([](auto& s) { return listEndpointModels(s, std::nullopt); },
                               R"({"type":"listEndpointModels","args":{}})"),
      row<list<EndpointModel>>([](auto& s) { return listEndpointModels(s, 3); },
                               R"({"type":"listEndpointModels","args":{"endpoint_id":3}})"),
      row<list<DecisionBackend>>([](auto& s) { return listDecisionBackends(s); }, R"({"type":"listDecisionBackends"})"),
      row<DecisionBackend>([](auto& s) { return createDecisionBackend(s, 3, "small-1", std::nullopt); },
                           R"({"type":"createDecisionBackend","args":{"endpoint_id":3,"model_identifier":"small-1"}})"),
      row<DecisionBackend>([](auto& s) { return useDecisionBackend(s, 4); },
                           R"({"type":"useDecisionBackend","args":{"id":4}})"),
      row<DecisionBackend>([](auto& s) { return deleteDecisionBackend(s, 4); },
                           R"({"type":"deleteDecisionBackend","args":{"id":4}})"),
      row<void>([](auto& s) { return setIntelligenceDefault(s, IntelligenceTier::agent, 12); },
                R"({"type":"setIntelligenceDefault","args":{"tier":"agent","endpoint_model_id":12}})"),
      row<void>([](auto& s) { return setIntelligenceDefault(s, IntelligenceTier::init("vision"), 12); },
                R"({"type":"setIntelligenceDefault","args":{"tier":"vision","endpoint_model_id":12}})",
                "error " R"({"code":"badRequest","message":"No such tier."})", "error ServerError badRequest: No such tier."),
      row<list<IntelligenceDefault>>([](auto& s) { return listIntelligenceDefaults(s); }, R"({"type":"listIntelligenceDefaults"})"),
      row<void>([](auto& s) { return clearIntelligenceDefault(s, IntelligenceTier::voice); },
                R"({"type":"clearIntelligenceDefault","args":{"tier":"voice"}})", R"("cleared")"),
      row<list<IntelligenceSpend>>([](auto& s) { return listIntelligenceSpend(s); }, R"({"type":"listIntelligenceSpend"})"),
      row<list<IntelligenceDailyCost>>([](auto& s) { return listIntelligenceDailyCosts(s, 30, std::nullopt); },
                                       R"({"type":"listIntelligenceDailyCosts","args":{"days":30}})"),
      row<list<IntelligenceDailyCost>>([](auto& s) { return listIntelligenceDailyCosts(s, 30, 2); },
                                       R"({"type":"listIntelligenceDailyCosts","args":{"days":30,"agent_workspace_id":2}})"),
      row<list<IntelligenceSpend>>([](auto& s) { return setIntelligenceSpendLimit(s, SpendPeriod::month, 12.5); },
                                   R"({"type":"setIntelligenceSpendLimit","args":{"period":"month","amount":12.5}})"),
      row<list<IntelligenceSpend>>([](auto& s) { return clearIntelligenceSpendLimit(s, SpendPeriod::hour); },
                                   R"({"type":"clearIntelligenceSpendLimit","args":{"period":"hour"}})"),
      row<RedactedWebSearchSettings>([](auto& s) { return getWebSearchSettings(s); }, R"({"type":"getWebSearchSettings"})"),
      row<RedactedWebSearchSettings>([](auto& s) { return setWebSearchProvider(s, std::nullopt, std::nullopt); },
                                     R"({"type":"setWebSearchProvider","args":{}})"),
      row<RedactedWebSearchSettings>([](auto& s) { return setWebSearchProvider(s, WebSearchProvider::brave, "bk-2"); },
                                     R"({"type":"setWebSearchProvider","args":{"provider":"brave","api_key":"bk-2"}})"),
      row<list<CatalogModel>>([](auto& s) { return listCatalogModels(s, std::nullopt, std::nullopt); },
                              R"({"type":"listCatalogModels","args":{}})"),
      row<list<CatalogModel>>([](auto& s) { return listCatalogModels(s, "mistral", "small"); },
                              R"({"type":"listCatalogModels","args":{"provider_identifier":"mistral","query":"small"}})"),
      row<IntelligenceThreadDetail>([](auto& s) { return getIntelligenceThread(s, 77); },
                                    R"({"type":"getIntelligenceThread","args":{"thread_id":77}})"),
      row<list<IntelligenceCostEvent>>([](auto& s) { return listIntelligenceCostEvents(s, 50); },
                                       R"({"type":"listIntelligenceCostEvents","args":{"limit":50}})"),
      row<ConverseReply>([](auto& s) { return converse(s, "c-1", std::nullopt, std::nullopt, std::nullopt, {}); },
                         R"({"type":"converse","args":{"conversation_id":"c-1","messages":[]}})", R"({"reply":"Hello."})"),
      row<ConverseReply>(
          [](auto& s) {
            // Fills in what the row above leaves absent: workspace 2, the instructions and the
            // voice preset each gain a key, while "messages" is there in both rows, as [] when the
            // list is empty. The one message becomes an object in that array, its role enum
            // written as the text "user". The request is again split over two literals, and the
            // comma closing the first one separates the preset from the messages.
            return converse(s, "c-1", 2, "Be brief.", ConversePreset::voice,
                            {ConversationMessage{.role = ConversationRole::user, .text = "Hi"}});
          },
          R"({"type":"converse","args":{"conversation_id":"c-1","workspace_id":2,"instructions":"Be brief.","preset":"voice",)"
          R"("messages":[{"role":"user","text":"Hi"}]}})"),
  };
}

// A single TEST covers the table, so the rows share one test result, and the request text in a row
// is the surest guide to which call it stands for. A new intelligence call needs only a row above,
// not a test of its own.
TEST(IntelligenceCalls, SendTheirRecordsAndReadTheirResults) { runRows(intelligenceCallRows()); }

}  // namespace quorvane::testing
