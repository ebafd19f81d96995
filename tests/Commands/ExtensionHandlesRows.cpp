// Written by tools/catalogue from handles.table. Do not edit.

// Every method of the handles of ExtensionHandles, through the recording sender: the header it
// sends (held identifiers 2, 5 and 9, outermost first; its own arguments 101, "a2", ...
// by position) and the result it gives.

#include "HandleRows.hpp"
#include "QuorvaneKit/Commands/ExtensionHandles.hpp"

namespace quorvane::testing {

std::vector<CallRow> extensionHandlesRows() {
  return {
      // ExtensionHandle.
      // ExtensionHandle.uninstall returns nothing.
      row<void>([](RecordingSender& s) { return extension(s, 2).uninstall(); },
                R"({"type":"uninstallExtension","args":{"extension_id":2}})"),
      // ExtensionHandle.setPermission returns nothing.
      row<void>([](RecordingSender& s) { return extension(s, 2).setPermission(sample<ExtensionPermissionKind>(), false); },
                std::string(R"({"type":"setExtensionPermission","args":{"extension_id":2,"permission":)") + toJSON(sample<ExtensionPermissionKind>()) + R"(,"enabled":false}})"),
      // ExtensionHandle.setHook returns nothing.
      row<void>([](RecordingSender& s) { return extension(s, 2).setHook(sample<HookKind>(), false); },
                std::string(R"({"type":"setExtensionHook","args":{"extension_id":2,"hook":)") + toJSON(sample<HookKind>()) + R"(,"enabled":false}})"),
      row<ServiceAuthentication>([](RecordingSender& s) { return extension(s, 2).beginServiceAuthentication(); },
                                 R"({"type":"beginServiceAuthentication","args":{"extension_id":2}})"),
      row<RedactedServiceAccount>([](RecordingSender& s) { return extension(s, 2).completeServiceAuthentication("a1"); },
                                  R"({"type":"completeServiceAuthentication","args":{"extension_id":2,"code":"a1"}})"),
      row<RedactedServiceAccount>([](RecordingSender& s) { return extension(s, 2).addSecretAccount("a1"); },
                                  R"({"type":"addSecretAccount","args":{"extension_id":2,"secret":"a1"}})"),
      // IntelligenceEndpointHandle.
      row<RedactedIntelligenceEndpoint>([](RecordingSender& s) { return intelligenceEndpoint(s, 2).delete_(); },
                                        R"({"type":"deleteIntelligenceEndpoint","args":{"id":2}})"),
      row<RedactedIntelligenceEndpoint>([](RecordingSender& s) { return intelligenceEndpoint(s, 2).setUsageUrl("a1"); },
                                        R"({"type":"setIntelligenceEndpointUsageUrl","args":{"id":2,"usage_url":"a1"}})"),
      row<RedactedIntelligenceEndpoint>([](RecordingSender& s) { return intelligenceEndpoint(s, 2).setCacheMinutes(101); },
                                        R"({"type":"setIntelligenceEndpointCacheMinutes","args":{"id":2,"cache_minutes":101}})"),
      row<RedactedIntelligenceEndpoint>([](RecordingSender& s) { return intelligenceEndpoint(s, 2).setLongCache(sample<LongCache>()); },
                                        std::string(R"({"type":"setIntelligenceEndpointLongCache","args":{"id":2,"long_cache":)") + toJSON(sample<LongCache>()) + R"(}})"),
      row<EndpointModel>([](RecordingSender& s) { return intelligenceEndpoint(s, 2).addModel("a1", 102, sample<ModelPrices>()); },
                         std::string(R"({"type":"addEndpointModel","args":{"endpoint_id":2,"model_identifier":"a1","context_size":102,"prices":)") + toJSON(sample<ModelPrices>()) + R"(}})"),
      row<std::vector<EndpointModel>>([](RecordingSender& s) { return intelligenceEndpoint(s, 2).addModels(list<qstring>{"a1"}); },
                                      R"({"type":"addEndpointModels","args":{"endpoint_id":2,"model_identifiers":["a1"]}})"),
      // IntelligenceEndpointHandle.listModels: Optional in the call, the endpoint id is always sent here.
      row<std::vector<EndpointModel>>([](RecordingSender& s) { return intelligenceEndpoint(s, 2).listModels(); },
                                      R"({"type":"listEndpointModels","args":{"endpoint_id":2}})"),
      row<DecisionBackend>([](RecordingSender& s) { return intelligenceEndpoint(s, 2).createDecisionBackend("a1", sample<ModelPrices>()); },
                           std::string(R"({"type":"createDecisionBackend","args":{"endpoint_id":2,"model_identifier":"a1","prices":)") + toJSON(sample<ModelPrices>()) + R"(}})"),
  };
}

}  // namespace quorvane::testing
