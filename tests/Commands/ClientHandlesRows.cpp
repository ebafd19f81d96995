// Written by tools/catalogue from handles.table. Do not edit.

// Every method of the handles of ClientHandles, through the recording sender: the header it
// sends (held identifiers 2, 5 and 9, outermost first; its own arguments 101, "a2", ...
// by position) and the result it gives.

#include "HandleRows.hpp"
#include "QuorvaneKit/Commands/ClientHandles.hpp"

namespace quorvane::testing {

std::vector<CallRow> clientHandlesRows() {
  return {
      // PairedClientHandle.
      row<PairedClient>([](RecordingSender& s) { return pairedClient(s, 2).delete_(); },
                        R"({"type":"deleteClient","args":{"id":2}})"),
      row<PairedClient>([](RecordingSender& s) { return pairedClient(s, 2).remove(); },
                        R"({"type":"removeClient","args":{"id":2}})"),
      row<PairedClient>([](RecordingSender& s) { return pairedClient(s, 2).rename("a1"); },
                        R"({"type":"renameClient","args":{"id":2,"name":"a1"}})"),
      row<PairedClient>([](RecordingSender& s) { return pairedClient(s, 2).setIcon(sample<ClientIcon>()); },
                        std::string(R"({"type":"setClientIcon","args":{"id":2,"icon":)") + toJSON(sample<ClientIcon>()) + R"(}})"),
      // ApiKeyHandle.
      row<ApiKey>([](RecordingSender& s) { return apiKey(s, 2).rename("a1"); },
                  R"({"type":"renameApiKey","args":{"id":2,"name":"a1"}})"),
      row<ApiKey>([](RecordingSender& s) { return apiKey(s, 2).setAccess(sample<ApiKeyAccess>()); },
                  std::string(R"({"type":"setApiKeyAccess","args":{"id":2,"access":)") + toJSON(sample<ApiKeyAccess>()) + R"(}})"),
      row<ApiKey>([](RecordingSender& s) { return apiKey(s, 2).revoke(); },
                  R"({"type":"revokeApiKey","args":{"id":2}})"),
  };
}

}  // namespace quorvane::testing
