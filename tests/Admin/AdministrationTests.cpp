#include <gtest/gtest.h>

#include "support/RecordChecks.hpp"
#include "QuorvaneKit/Admin/Administration.hpp"
#include "QuorvaneKit/Admin/BorrowedAutomations.hpp"
#include "QuorvaneKit/Admin/BorrowedCore.hpp"
#include "QuorvaneKit/Admin/Security.hpp"
#include "QuorvaneKit/Admin/Storage.hpp"
#include "QuorvaneKit/Admin/Telemetry.hpp"
#include "QuorvaneKit/Admin/Tools.hpp"
#include "QuorvaneKit/Automations/AutomationRuns.hpp"

using namespace quorvane;
using namespace quorvane::testing;
using Kind = DecodingError::Kind;

namespace {

// The object with one member left out.
JSONValue without(const std::string& json, std::string_view key) {
  JSONValue v = fromJSON<JSONValue>(json);
  auto object = *v.ifObject();
  EXPECT_EQ(object.erase(qstring(key)), 1u) << key;
  return JSONValue(object);
}

TEST(Security, EventsAndSettings) {
  checkAll<Rewrite>({
      {reread<SecurityEvent>, R"({"id":1,"created_at":1700000000,"kind":"inactiveClientRevoked","client_id":4,"client_name":"Desk",)"
                              R"("address":"10.0.0.2"})"},
      {reread<SecurityEvent>, R"({"id":1,"created_at":1700000000,"kind":"settingsChanged"})"},
      {reread<SecurityEvent>, R"({"id":1,"created_at":1700000000,"kind":"keyRotated","client_id":null})",
       R"({"id":1,"created_at":1700000000,"kind":"keyRotated"})"},
      // the total is the whole log's, not this page's
      {reread<SecurityEventPage>, R"({"total":250,"events":[{"id":1,"created_at":2,"kind":"pairingOpened"}]})"},
      {reread<SecuritySettings>, R"({"id":1,"pairing_opened_by":"localClients","alert_new_client":true,"revoke_inactive_after_days":90})"},
      {reread<SecuritySettings>, R"({"id":1,"pairing_opened_by":"anyClient","alert_new_client":false,"revoke_inactive_after_days":null})",
       R"({"id":1,"pairing_opened_by":"anyClient","alert_new_client":false})"},
      {reread<SecuritySettings>, R"({"id":1,"pairing_opened_by":"nobody","alert_new_client":false})"},
      {reread<Labeled<SecurityEventKind>>, R"({"kind":"pairingRefused","label":"Pairing refused"})"},
  });
  auto event = fromJSON<SecurityEvent>(R"({"id":1,"created_at":2,"kind":"inactiveClientRevoked"})");
  EXPECT_EQ(event.kind, SecurityEventKind::inactiveClientRevoked);
  EXPECT_FALSE(fromJSON<SecurityEventKind>(R"("inactive_client_revoked")").isKnown());
  EXPECT_EQ(SecurityEventKind::known().size(), 7u);
  EXPECT_EQ(SecurityEventKind::known().back(), SecurityEventKind::pairingRefused);

  EXPECT_EQ(toJSON(ListSecurityEventsRequest{}), "{}");
  EXPECT_EQ(toJSON(ListSecurityEventsRequest{.offset = std::nullopt, .limit = 20}), R"({"limit":20})");
  EXPECT_EQ(toJSON(UpdateSecuritySettingsRequest{
                .pairingOpenedBy = PairingOpener::anyClient, .alertNewClient = true, .revokeInactiveAfterDays = std::nullopt}),
            R"({"pairing_opened_by":"anyClient","alert_new_client":true})");
  EXPECT_EQ(toJSON(UpdateSecuritySettingsRequest{
                .pairingOpenedBy = PairingOpener::localClients, .alertNewClient = false, .revokeInactiveAfterDays = 30}),
            R"({"pairing_opened_by":"localClients","alert_new_client":false,"revoke_inactive_after_days":30})");

  checkAll<Refusal>({
      {read<SecurityEvent>, R"({"id":1,"kind":"clientPaired"})", Kind::keyNotFound, "created_at"},
      {read<SecurityEventPage>, R"({"total":1,"events":[{"id":1,"created_at":2,"kind":3}]})", Kind::typeMismatch, "events[0].kind"},
      {read<SecuritySettings>, R"({"id":1,"pairing_opened_by":"anyClient"})", Kind::keyNotFound, "alert_new_client"},
      {read<SecuritySettings>, R"({"id":1,"pairing_opened_by":"anyClient","alert_new_client":true,"revoke_inactive_after_days":"90"})",
       Kind::typeMismatch, "revoke_inactive_after_days"},
  });
}

TEST(Tools, ListingsAndCalls) {
  checkAll<Rewrite>({
      {reread<ToolListing>, R"({"name":"search","description":"Find things","input_schema":{"type":"object"},"read_only":true,)"
                            R"("destructive":false,"open_world":false,"starts_session":false})"},
      // the schema may be null, and null is written back
      {reread<ToolListing>, R"({"name":"ping","description":"","input_schema":null,"read_only":true,"destructive":false,)"
                            R"("open_world":true,"starts_session":true})"},
      {reread<CallToolRequest>, R"({"mode":"yolo","name":"search","arguments":{"query":"x"}})"},
      {reread<CallToolRequest>, R"({"mode":"readOnly","name":"search","arguments":[1,"two",null]})"},
      {reread<CallToolRequest>, R"({"mode":"all","name":"search","arguments":2.5})"},
      {reread<CallToolRequest>, R"({"mode":"all","name":"search","arguments":null})"},
      {reread<CallToolRequest>, R"({"mode":"sandboxed","name":"search","arguments":{}})"},
      {reread<ListToolsRequest>, R"({"mode":"sandboxed"})"},
      {reread<ToolOutput>, R"({"text":"3 results"})"},
  });
  EXPECT_EQ(toJSON(CallToolRequest{.mode = ToolMode::all, .name = "ping", .arguments = JSONValue()}),
            R"({"mode":"all","name":"ping","arguments":null})");
  EXPECT_EQ(ToolMode::known(), (std::vector<ToolMode>{ToolMode::all, ToolMode::readOnly, ToolMode::yolo}));

  const std::string listing = R"({"name":"n","description":"d","input_schema":{},"read_only":true,"destructive":false,)"
                              R"("open_world":false,"starts_session":false})";
  for (const char* key : {"name", "description", "input_schema", "read_only", "destructive", "open_world", "starts_session"})
    EXPECT_THROW(fromJSONValue<ToolListing>(without(listing, key)), DecodingError) << key;
  checkAll<Refusal>({
      {read<CallToolRequest>, R"({"mode":"all","name":"search"})", Kind::keyNotFound, "arguments"},
      {read<ToolListing>, R"({"name":"n","description":"d","input_schema":{},"read_only":1,"destructive":false,)"
                          R"("open_world":false,"starts_session":false})",
       Kind::typeMismatch, "read_only"},
  });
}

TEST(Storage, SizesAndSettings) {
  checkAll<Rewrite>({
      {reread<DatabaseSize>, R"({"bytes":1048576,"free_bytes":5000000000,"limit_bytes":10000000000,)"
                             R"("areas":[{"area":"agentChats","bytes":4096},{"area":"rewindVersions","bytes":0}]})"},
      {reread<DatabaseSize>, R"({"bytes":0,"free_bytes":0,"areas":[]})"},
      // an area the client does not know keeps its word
      {reread<StorageAreaSize>, R"({"area":"attachments","bytes":12})"},
      {reread<StorageSettings>, R"({"id":1,"thread_retention_days":30,"session_retention_days":60,"rewind_retention_days":7,)"
                                R"("deleted_item_retention_days":14,"memory_limit":500})"},
      {reread<DatabaseBackup>, R"({"path":"/var/backups/q.db","bytes":9000000000})"},
      {reread<DatabaseExport>, R"({"id":"exp-1","bytes":9007199254740993})"},
      {reread<DatabaseImport>, R"({"id":"imp-1"})"},
  });
  EXPECT_EQ(fromJSON<DatabaseExport>(R"({"id":"e","bytes":9007199254740993})").bytes, 9007199254740993);

  struct Word {
    std::string_view word;
    bool known;
  };
  for (auto [word, known] : std::vector<Word>{{"agentChats", true}, {"documentsAndTasks", true}, {"feedsAndArticles", true},
                                              {"other", true}, {"agent_chats", false}, {"rewind_versions", false}})
    EXPECT_EQ(StorageArea::init(word).isKnown(), known) << word;
  EXPECT_EQ(StorageArea::known().size(), 7u);

  // every update carries all five settings
  EXPECT_EQ(keysOf(toJSON(UpdateStorageSettingsRequest{.threadRetentionDays = 30, .sessionRetentionDays = 0,
                                                       .rewindRetentionDays = 0, .deletedItemRetentionDays = 0,
                                                       .memoryLimit = 0})),
            (std::vector<std::string>{"thread_retention_days", "session_retention_days", "rewind_retention_days",
                                      "deleted_item_retention_days", "memory_limit"}));
  EXPECT_EQ(toJSON(ReadDatabaseExportRequest{.id = "exp-1", .offset = 0}), R"({"id":"exp-1","offset":0})");
  EXPECT_EQ(toJSON(WriteDatabaseImportRequest{.id = "imp-1", .offset = 65536}), R"({"id":"imp-1","offset":65536})");
  EXPECT_EQ(toJSON(FinishDatabaseImportRequest{.id = "imp-1"}), R"({"id":"imp-1"})");

  checkAll<Refusal>({
      {read<DatabaseSize>, R"({"bytes":0,"free_bytes":0})", Kind::keyNotFound, "areas"},
      {read<DatabaseSize>, R"({"bytes":0,"free_bytes":0,"areas":[{"area":"other"}]})", Kind::keyNotFound, "areas[0].bytes"},
      {read<DatabaseSize>, R"({"bytes":1.5,"free_bytes":0,"areas":[]})", Kind::dataCorrupted, "bytes"},
      {read<StorageSettings>, R"({"id":1,"thread_retention_days":30,"session_retention_days":60,"rewind_retention_days":7,)"
                              R"("memory_limit":500})",
       Kind::keyNotFound, "deleted_item_retention_days"},
      {read<DatabaseExport>, R"({"id":1,"bytes":2})", Kind::typeMismatch, "id"},
  });
}

TEST(Storage, BackupDestinations) {
  checkAll<Rewrite>({
      {reread<BackupDestination>, R"({"kind":"local","directory":"/Volumes/Backup"})"},
      {reread<BackupDestination>, R"({"kind":"s3","bucket":"q-backups"})"},
      {reread<BackupDestination>, R"({"kind":"custom","url":"sftp://nas/q"})"},
      {reread<BackupDestination>, R"({"kind":"custom"})"},
      {reread<BackupDestination>, R"({"kind":"custom","url":null,"bucket":"b"})", R"({"kind":"custom"})"},
  });
  EXPECT_EQ(toJSON(BackupDestination{BackupDestination::Custom{.url = std::nullopt}}), R"({"kind":"custom"})");
  checkAll<Keep>({
      {reread<BackupDestination>, R"({"kind":"gcs","bucket":"b","region":"eu"})"},
      {reread<BackupDestination>, R"({"directory":"/tmp"})"},
  });
  checkAll<Refusal>({
      {read<BackupDestination>, R"({"kind":"s3"})", Kind::keyNotFound, "bucket"},
      {read<BackupDestination>, R"({"kind":"local","bucket":"b"})", Kind::keyNotFound, "directory"},
      {read<BackupDestination>, R"({"kind":"custom","url":5})", Kind::typeMismatch, "url"},
      {read<BackupDestination>, R"({"kind":true})", Kind::typeMismatch, "kind"},
  });
}

TEST(Administration, WorkspacesDocumentationAndProfile) {
  EXPECT_EQ(toJSON(CreateWorkspaceRequest{.title = "Home", .emoji = std::nullopt, .color = std::nullopt}), R"({"title":"Home"})");
  EXPECT_EQ(toJSON(CreateWorkspaceRequest{.title = "Home", .emoji = "🏠", .color = PaletteColor::init("mauve")}),
            R"({"title":"Home","emoji":"🏠","color":"mauve"})");
  EXPECT_EQ(toJSON(DeleteWorkspaceRequest{.id = 3}), R"({"id":3})");

  EXPECT_EQ(toJSON(SetProfileNameRequest{}), "{}");
  EXPECT_EQ(toJSON(SetProfileBioRequest{}), "{}");
  EXPECT_EQ(toJSON(SetProfilePhotoRequest{}), "{}");
  EXPECT_EQ(toJSON(SetProfilePhotoRequest{.photoID = 8}), R"({"photo_id":8})");

  checkAll<Rewrite>({
      {reread<Profile>, R"({"id":1})"},
      {reread<Profile>, R"({"id":1,"name":"Ada","bio":"Writes","photo_id":8})"},
      {reread<DocumentationResponse>, R"({"documentation":"declare function run(): void;\n"})"},
      {reread<DocumentedModule>, R"({"name":"tasks","summary":"To-dos","declarations":"declare const x: number;"})"},
      {reread<CreateWorkspaceRequest>, R"({"title":"Home","emoji":null,"color":"teal"})", R"({"title":"Home","color":"teal"})"},
  });
  checkAll<Refusal>({
      {read<Profile>, R"({"name":"Ada"})", Kind::keyNotFound, "id"},
      {read<DocumentationResponse>, R"({"documentation":null})", Kind::valueNotFound, "documentation"},
      {read<DocumentedModule>, R"({"name":"tasks","summary":"s"})", Kind::keyNotFound, "declarations"},
  });
}

TEST(Administration, ImagesAndWebBundle) {
  EXPECT_EQ(toJSON(UploadImageRequest{}), "{}");
  // it has no members, so it reads from anything without looking
  for (const char* json : {"{}", R"({"bytes":"x"})", "[1]", "3", "null", R"("image")"})
    EXPECT_NO_THROW(fromJSON<UploadImageRequest>(json)) << json;

  checkAll<Rewrite>({
      {reread<UploadedImage>, R"({"image_id":42})"},
      {reread<GetImageRequest>, R"({"image_id":42})"},
      {reread<WebBundle>, R"({"hash":"b1","files":[]})"},
      {reread<WebBundle>, R"({"hash":"b1","files":[{"path":"index.html","data":"<!doctype html>"},{"path":"app.js","data":""}]})"},
      {reread<WebBundleHash>, R"({})"},
      {reread<WebBundleHash>, R"({"hash":null})", R"({})"},
      {reread<WebBundleHash>, R"({"hash":"b1"})"},
  });
  checkAll<Refusal>({
      {read<UploadedImage>, R"({})", Kind::keyNotFound, "image_id"},
      {read<WebBundle>, R"({"hash":"b1"})", Kind::keyNotFound, "files"},
      {read<WebBundle>, R"({"files":[]})", Kind::keyNotFound, "hash"},
      {read<WebBundle>, R"({"hash":"b1","files":[{"path":"a"}]})", Kind::keyNotFound, "files[0].data"},
  });
}

TEST(Experiments, Settings) {
  checkAll<Rewrite>({
      {reread<ExperimentSetting>, R"({"key":"fastSync","title":"Fast sync","description":"Sync sooner","enabled":true})"},
      {reread<std::vector<ExperimentSetting>>, R"([])"},
      {reread<SetExperimentRequest>, R"({"key":"fastSync","enabled":false})"},
  });
  checkAll<Refusal>({
      {read<ExperimentSetting>, R"({"key":"fastSync","title":"Fast sync","enabled":true})", Kind::keyNotFound, "description"},
      {read<ExperimentSetting>, R"({"key":"k","title":"t","description":"d","enabled":"on"})", Kind::typeMismatch, "enabled"},
  });
}

const std::string endpointDay =
    R"({"day":"2024-05-01","version":"1.4","endpoint":"listTasks","runs_other_work":false,"errors":2,"le_1":10,"le_5":9,)"
    R"("le_10":8,"le_25":7,"le_50":6,"le_100":5,"le_250":4,"le_500":3,"le_1000":2,"le_2500":1,"le_5000":0,"over_5000":1})";
const std::string modelDay =
    R"({"day":"2024-05-01","provider":"anthropic","model":"m1","calls":"12","input_tokens":"3400","output_tokens":"800","cache_hit":0.25})";

TEST(Telemetry, Requests) {
  EXPECT_EQ(toJSON(ExportTelemetryRequest{.range = TelemetryRange::week, .sections = {}, .slowOnly = false}),
            R"({"range":"week","sections":[],"slow_only":false})");
  EXPECT_EQ(toJSON(ExportTelemetryRequest{.range = TelemetryRange::threeHours,
                                          .sections = {TelemetrySection::system, TelemetrySection::init("disk")},
                                          .slowOnly = true}),
            R"({"range":"threeHours","sections":["system","disk"],"slow_only":true})");
  EXPECT_EQ(TelemetryRange::known().size(), 8u);
  EXPECT_EQ(TelemetryRange::known().back(), TelemetryRange::quarter);
  EXPECT_EQ(TelemetrySection::known(), (std::vector<TelemetrySection>{TelemetrySection::system, TelemetrySection::performance,
                                                                      TelemetrySection::counts, TelemetrySection::models}));
  checkAll<Rewrite>({
      {reread<ExportTelemetryRequest>, R"({"range":"year","sections":["system","traces"],"slow_only":false})"},
      {reread<Described<TelemetrySection>>, R"({"kind":"counts","title":"Counts","description":"How many"})"},
      {reread<Labeled<TelemetryRange>>, R"({"kind":"twoWeeks","label":"Two weeks"})"},
  });
}

TEST(Telemetry, Exports) {
  const std::string head = R"("format":2,"version":"1.4","range":"day","sections":["system","performance","counts","models"],"slow_only":false)";
  const std::string full = "{" + head + R"(,"system":{"os":"macOS 14.4","arch":"arm64","database_size":"1.2 GB"},"performance":[)" +
                           endpointDay + R"(],"counts":{"workspaces":"3","agents":"2","clients":"5"},"models":[)" + modelDay + "]}";
  checkAll<Rewrite>({
      {reread<TelemetryExport>, full},
      {reread<TelemetryExport>, "{" + head + "}"},
      {reread<TelemetryExport>, "{" + head + R"(,"system":null,"performance":null,"counts":null,"models":null})", "{" + head + "}"},
      {reread<TelemetryExport>, R"({"format":1,"version":"v","range":"year","sections":["traces"],"slow_only":true,"performance":[]})"},
      {reread<TelemetryEndpointDay>, endpointDay},
      {reread<TelemetryModelDay>, modelDay},
  });

  // the bucket keys put the bound in a word of its own
  EXPECT_EQ(keysOf(toJSON(fromJSON<TelemetryEndpointDay>(endpointDay))),
            (std::vector<std::string>{"day", "version", "endpoint", "runs_other_work", "errors", "le_1", "le_5", "le_10", "le_25",
                                      "le_50", "le_100", "le_250", "le_500", "le_1000", "le_2500", "le_5000", "over_5000"}));
  auto day = fromJSON<TelemetryEndpointDay>(endpointDay);
  EXPECT_EQ(day.le1, 10);
  EXPECT_EQ(day.le5000, 0);
  EXPECT_EQ(day.over5000, 1);

  // the cache figure takes any number, whole or not
  auto whole = fromJSON<TelemetryModelDay>(
      R"({"day":"d","provider":"p","model":"m","calls":"1","input_tokens":"2","output_tokens":"3","cache_hit":1})");
  EXPECT_EQ(whole.cacheHit, 1.0);
}

TEST(Telemetry, CountsAreTextAndEveryBucketIsRequired) {
  const std::string head = R"({"format":2,"version":"1.4","range":"day","sections":[],"slow_only":false,)";
  checkAll<Refusal>({
      {read<TelemetryExport>, head + R"("counts":{"workspaces":3,"agents":"2","clients":"5"}})", Kind::typeMismatch,
       "counts.workspaces"},
      {read<TelemetryExport>, head + R"("counts":{"workspaces":"3","agents":"2","clients":5}})", Kind::typeMismatch, "counts.clients"},
      {read<TelemetryModelDay>,
       R"({"day":"d","provider":"p","model":"m","calls":12,"input_tokens":"2","output_tokens":"3","cache_hit":0.5})",
       Kind::typeMismatch, "calls"},
      {read<TelemetryModelDay>,
       R"({"day":"d","provider":"p","model":"m","calls":"1","input_tokens":2,"output_tokens":"3","cache_hit":0.5})",
       Kind::typeMismatch, "input_tokens"},
      {read<TelemetryModelDay>,
       R"({"day":"d","provider":"p","model":"m","calls":"1","input_tokens":"2","output_tokens":"3","cache_hit":"0.5"})",
       Kind::typeMismatch, "cache_hit"},
      {read<TelemetryExport>, head + R"("system":{"os":"macOS","arch":"arm64"}})", Kind::keyNotFound, "system.database_size"},
      {read<TelemetryExport>, R"({"format":2,"version":"1.4","range":"day","slow_only":false})", Kind::keyNotFound, "sections"},
      {read<TelemetryExport>, head + R"("performance":[)" + endpointDay + R"(,{"day":"d"}]})", Kind::keyNotFound,
       "performance[1].version"},
  });

  // each of the seventeen keys is required, and a missing one fails the whole export
  JSONValue day = fromJSON<JSONValue>(endpointDay);
  for (const auto& [key, value] : *day.ifObject()) {
    auto partial = *day.ifObject();
    partial.erase(key);
    try {
      (void)fromJSON<TelemetryExport>(head + R"("performance":[)" + toJSON(JSONValue(partial)) + "]}");
      ADD_FAILURE() << "read a day without " << key.view();
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.kind(), Kind::keyNotFound) << key.view();
      EXPECT_EQ(e.path(), "performance[0]." + std::string(key.view()));
    }
  }
  // the keys are not derived from the member names
  checkAll<Refusal>({
      {read<TelemetryEndpointDay>, [] {
         std::string s = endpointDay;
         s.replace(s.find("\"le_1\""), 6, "\"le1\"");
         return s;
       }(),
       Kind::keyNotFound, "le_1"},
  });
}

}  // namespace
