// What holds across the whole catalogue: its names, which calls send no
// arguments, return nothing or carry bytes, and that failures pass unchanged.

#include <algorithm>
#include <map>
#include <set>

#include "CallRows.hpp"
#include "QuorvaneKit/Commands/CatalogueMethods.hpp"
#include "QuorvaneKit/Commands/DatabaseCalls.hpp"
#include "QuorvaneKit/Commands/DocumentCalls.hpp"
#include "QuorvaneKit/Commands/IntelligenceCalls.hpp"
#include "QuorvaneKit/Commands/WorkspaceCalls.hpp"
#include "QuorvaneKit/Transport/BulkMethods.hpp"
#include "QuorvaneKit/Transport/Framing.hpp"

namespace quorvane::testing {
namespace {

// The methods of the mock transport's reply table, in the order of its text,
// without its two special members.
const std::vector<std::string> mockReplyNames = {
      "about", "webBundle", "webBundleHash", "beginPairing", "getPairingAccess", "getMeshStatus", "signInToTailscale",
      "signOutOfTailscale", "runScript", "runAutomation", "listTools", "callTool", "renderMermaid", "listChanges",
      "listWorkspaces", "createWorkspace", "deleteWorkspace", "renameWorkspace", "setWorkspaceEmoji",
      "setWorkspaceColor", "setWorkspaceTodayFolder", "addAboutDocument", "reorderWorkspaces", "searchDocuments",
      "listDocuments", "getDocument", "editDocument", "getDocumentFile", "saveDocumentFile", "listDocumentFiles",
      "readFileName", "patchDocument", "createDocument", "ensureDayDocument", "renameDocument", "setDocumentPinned",
      "setDocumentLocked", "setDocumentDate", "deleteDocument", "moveDocument", "listDocumentFolders",
      "createDocumentFolder", "renameDocumentFolder", "moveDocumentFolder", "setDocumentFolderRepresentation",
      "setDocumentFolderPinned", "deleteDocumentFolder", "listDocumentFolderProperties",
      "createDocumentFolderProperty", "renameDocumentFolderProperty", "setDocumentFolderPropertyType",
      "setDocumentFolderPropertyFormula", "moveDocumentFolderProperty", "deleteDocumentFolderProperty",
      "createPropertyOption", "renamePropertyOption", "setPropertyOptionColor", "movePropertyOption",
      "deletePropertyOption", "listTableRows", "getTableRow", "setDocumentValue", "listVersions", "getVersion",
      "restoreVersion", "listDeletedItems", "listTaskFolders", "createTaskFolder", "deleteTaskFolder",
      "renameTaskFolder", "setTaskFolderDescription", "setTaskFolderPinned", "setTaskFolderColor",
      "setTaskFolderSymbol", "reorderTaskFolders", "listSavedTaskViews", "createSavedTaskView", "updateSavedTaskView",
      "renameSavedTaskView", "setSavedTaskViewSymbol", "reorderSavedTaskViews", "deleteSavedTaskView", "listTags",
      "createTag", "renameTag", "setTagGroup", "setTagGroupSymbol", "reorderTags", "deleteTag", "setTagged",
      "setTasksTagged", "listTasks", "listTaskDailyCounts", "createTask", "parseTaskInput", "createTaskFromText",
      "renameTask", "setTaskPriority", "setTaskSize", "setTaskAssignee", "editTaskDescription", "scheduleTask",
      "moveTask", "deleteTask", "setTasksPriority", "setTasksAssignee", "setTasksDay", "moveTasks", "deleteTasks",
      "searchWorkspace", "documentation", "moduleDocumentation", "extensionDocumentation", "updateModelCatalog",
      "listIntelligenceEndpoints", "createIntelligenceEndpoint", "deleteIntelligenceEndpoint",
      "setIntelligenceEndpointUsageUrl", "setIntelligenceEndpointCacheMinutes", "setIntelligenceEndpointLongCache",
      "addEndpointModel", "addEndpointModels", "removeEndpointModel", "listEndpointModels", "listDecisionBackends",
      "createDecisionBackend", "useDecisionBackend", "deleteDecisionBackend", "setIntelligenceDefault",
      "listIntelligenceDefaults", "clearIntelligenceDefault", "listIntelligenceSpend", "listIntelligenceDailyCosts",
      "setIntelligenceSpendLimit", "clearIntelligenceSpendLimit", "getWebSearchSettings", "setWebSearchProvider",
      "listCatalogModels", "getIntelligenceThread", "listIntelligenceCostEvents", "converse", "changeTasksStatus",
      "registerExtension", "sendNotification", "uninstallExtension", "listExtensions", "listExtensionPermissions",
      "setExtensionPermission", "listExtensionHooks", "listExtensionServiceFunctions", "setExtensionHook",
      "searchExtensionRegistries", "listExtensionUpdates", "checkExtensionUpdates", "previewExtension",
      "previewExtensionScript", "callExtension", "listClients", "registerChildClient", "deleteClient", "removeClient",
      "renameClient", "setClientIcon", "revokeOtherClients", "getSecuritySettings", "updateSecuritySettings",
      "listSecurityEvents", "listApiKeys", "createApiKey", "renameApiKey", "setApiKeyAccess", "revokeApiKey",
      "listApiKeyEvents", "getApiServer", "exportTelemetry", "getStorageSettings", "updateStorageSettings",
      "listExperiments", "setExperiment", "listWorkspaceModules", "setModuleEnabled", "listAutomations",
      "createAutomation", "updateAutomation", "moveAutomation", "deleteAutomation", "listAutomationRuns",
      "listAutomationRunSummaries", "listWorkflows", "createWorkflow", "updateWorkflow", "setWorkflowPinned",
      "deleteWorkflow", "runWorkflow", "askWorkflowBuilder", "getDatabaseSize", "getBackupDestination",
      "backupDatabase", "exportDatabase", "readDatabaseExport", "beginDatabaseImport", "writeDatabaseImport",
      "finishDatabaseImport", "getProfile", "setProfileName", "setProfileBio", "setProfilePhoto", "getImage",
      "uploadImage", "turnOnAgent", "listIntelligenceAgents", "reorderIntelligenceAgents", "setAgentPinned",
      "setAgentModel", "getIntelligenceAgent", "updateIntelligenceAgent", "turnOffAgent", "markAgentRead",
      "listAgentMessages", "getAgentMessage", "setAgentMessageReaction", "listAgentMessageAttachments",
      "sendAgentMessage", "stopAgentTurn", "respondToAgentChoice", "listAgentAgenda", "resetAgentAgenda",
      "listMemories", "forgetMemory", "listAgentSkills", "createAgentSkill", "updateAgentSkill", "deleteAgentSkill",
      "listAgentRuns", "listAgentCheckInRuns", "listCheckInReports", "listServiceDirectories", "listClientServices",
      "listServiceUsage", "listSessions", "getSession", "listSessionAncestors", "listSessionSubagents",
      "listSessionFamily", "listUnansweredSubagentRequests", "searchSessions", "markSessionRead",
      "listSessionMessages", "listSessionMessageAttachments", "startSession", "startTaskSession", "listTaskSessions",
      "listSessionTasks", "sendSessionMessage", "stopSession", "resolveSession", "setSessionNotifyAgent",
      "setSessionMode", "listAccountServices", "beginServiceAuthentication", "completeServiceAuthentication",
      "addSecretAccount", "listServiceAccounts", "deleteServiceAccount", "listArticles", "setArticleRead",
      "setArticleSaved", "markArticlesRead", "listFeeds", "addFeed", "refreshFeed", "refreshFeeds", "renameFeed",
      "reorderFeeds", "setFeedFullPagePolicy", "deleteFeed", "pruneFeeds", "searchFeedCorpus", "getFeedRules",
      "setFeedRules", "listFeedRulesRuns", "listSkippedArticles", "getArticle", "resnapshotArticle", "renameArticle",
      "clipArticle", "resolveLink", "resolveLinks", "resolveEmbeds", "backlinksOf",
};

std::set<std::string> setOf(const std::vector<std::string>& names) { return {names.begin(), names.end()}; }

TEST(Catalogue, HasOneUniqueNameForEveryMethodTheMockAnswers) {
  std::vector<std::string> names(catalogueMethodNames.begin(), catalogueMethodNames.end());
  EXPECT_EQ(names.size(), 290u);
  EXPECT_EQ(setOf(names).size(), names.size()) << "a name appears twice";
  EXPECT_EQ(setOf(names), setOf(mockReplyNames));
  EXPECT_EQ(mockReplyNames.size(), 290u);
}

TEST(Catalogue, EveryMethodIsCoveredByItsAreasTable) {
  std::map<std::string, std::string> areaOf;
  for (const CallTable& t : allCallTables()) {
    for (const std::string& m : methodsOf(t.rows)) {
      auto [at, fresh] = areaOf.emplace(m, t.area);
      EXPECT_EQ(at->second, t.area) << m << " is in two tables";
    }
  }
  std::set<std::string> covered;
  for (const auto& [m, area] : areaOf) covered.insert(m);
  std::vector<std::string> names(catalogueMethodNames.begin(), catalogueMethodNames.end());
  EXPECT_EQ(covered, setOf(names));
}

// Reads the rows' headers: which methods send "args", which return nothing,
// which carry bytes, checking that every row of a method agrees.
struct Shapes {
  std::set<std::string> withoutArgs, nothing, uploads, downloads;
};

Shapes shapesOf(const std::vector<CallTable>& tables) {
  Shapes s;
  std::map<std::string, std::tuple<bool, bool, bool, bool>> seen;
  for (const CallTable& t : tables) {
    std::vector<std::string> methods = methodsOf(t.rows);
    for (std::size_t i = 0; i < t.rows.size(); ++i) {
      const CallRow& r = t.rows[i];
      JSONValue header = fromJSON<JSONValue>(r.header);
      std::tuple shape{header.find("args") == nullptr, r.returnsNothing, r.sentBytes.has_value(), r.downloads};
      auto [at, fresh] = seen.emplace(methods[i], shape);
      EXPECT_EQ(at->second, shape) << methods[i] << ": its rows disagree";
      // Bytes travel exactly when the header announces them.
      EXPECT_EQ(header.find("binary") != nullptr, r.sentBytes.has_value()) << methods[i];
    }
  }
  for (const auto& [m, shape] : seen) {
    if (std::get<0>(shape)) s.withoutArgs.insert(m);
    if (std::get<1>(shape)) s.nothing.insert(m);
    if (std::get<2>(shape)) s.uploads.insert(m);
    if (std::get<3>(shape)) s.downloads.insert(m);
  }
  return s;
}

TEST(Catalogue, ShapesOfTheCalls) {
  Shapes s = shapesOf(allCallTables());
  EXPECT_EQ(s.withoutArgs.size(), 44u);
  EXPECT_TRUE(s.withoutArgs.count("listWorkspaces"));
  EXPECT_TRUE(s.withoutArgs.count("updateModelCatalog"));
  EXPECT_EQ(s.nothing, (std::set<std::string>{"updateModelCatalog", "setIntelligenceDefault", "clearIntelligenceDefault",
                                              "registerExtension", "sendNotification", "uninstallExtension",
                                              "setExtensionPermission", "setExtensionHook", "writeDatabaseImport",
                                              "finishDatabaseImport", "setAgentMessageReaction", "sendAgentMessage",
                                              "stopAgentTurn", "respondToAgentChoice", "resetAgentAgenda"}));
  EXPECT_EQ(s.uploads, (std::set<std::string>{"writeDatabaseImport", "uploadImage"}));
  EXPECT_EQ(s.downloads, (std::set<std::string>{"readDatabaseExport", "getImage"}));
  // The transfer lanes carry exactly the calls that carry bytes.
  std::set<std::string> bulk(bulkMethodNames.begin(), bulkMethodNames.end());
  std::set<std::string> transfers = s.uploads;
  transfers.insert(s.downloads.begin(), s.downloads.end());
  EXPECT_EQ(bulk, transfers);
}

// ------------------------------------------------------------ failures

// One call of each shape: without parameters, with a record, returning
// nothing, uploading and downloading.
std::vector<std::pair<std::string, std::function<awaitable<std::string>(RecordingSender&)>>> callsOfEveryShape() {
  return {
      {"listWorkspaces", [](RecordingSender& s) { return shown<list<Workspace>>(listWorkspaces(s)); }},
      {"renameDocument", [](RecordingSender& s) { return shown<QuorvaneDocument>(renameDocument(s, 2, 4, "Plan")); }},
      {"clearIntelligenceDefault",
       [](RecordingSender& s) { return shown<void>(clearIntelligenceDefault(s, IntelligenceTier::agent)); }},
      {"uploadImage", [](RecordingSender& s) { return shown<UploadedImage>(uploadImage(s, BinaryPayload{"image/png", "P"})); }},
      {"getImage", [](RecordingSender& s) { return shown<BinaryPayload>(getImage(s, 3)); }},
  };
}

template <class E, class Check>
void expectThrown(const std::exception_ptr& failure, Check check) {
  for (auto& [method, call] : callsOfEveryShape()) {
    SCOPED_TRACE(method);
    RecordingSender sender;
    sender.failure = failure;
    try {
      runTask(call(sender));
      ADD_FAILURE() << "the call succeeded";
    } catch (const E& e) {
      check(e);
    }
    // Sent once: a typed call never tries again by itself.
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(sender.sent[0].type, method);
  }
}

TEST(Catalogue, PassesTheSendersFailuresOnUnchanged) {
  auto transport = TransportError(Outcome::didNotRun, "The server closed the connection.");
  expectThrown<TransportError>(std::make_exception_ptr(transport), [](const TransportError& e) {
    EXPECT_EQ(e.outcome(), Outcome::didNotRun);
    EXPECT_EQ(e.message(), "The server closed the connection.");
  });
  auto server = ServerError("unauthorized", "Pair again.", std::string("key"));
  expectThrown<ServerError>(std::make_exception_ptr(server), [&](const ServerError& e) { EXPECT_EQ(e, server); });
  auto credential = CredentialError(CredentialError::Reason::unavailable, "No socket.");
  expectThrown<CredentialError>(std::make_exception_ptr(credential), [](const CredentialError& e) {
    EXPECT_EQ(e.reason(), CredentialError::Reason::unavailable);
    EXPECT_EQ(e.message(), "No socket.");
  });
}

// A sender's key rides in the header of every typed call, after the arguments.
TEST(Catalogue, KeepsTheSendersKey) {
  RecordingSender sender;
  sender.key = "k-1";
  sender.data = R"({"document_id":4,"revision":1,"contents":""})";
  runTask(shown<DocumentFile>(getDocumentFile(sender, 2, 4)));
  sender.data = "[]";
  runTask(shown<list<Workspace>>(listWorkspaces(sender)));
  ASSERT_EQ(sender.sent.size(), 2u);
  EXPECT_EQ(sender.sent[0].header, R"({"type":"getDocumentFile","args":{"workspace_id":2,"document_id":4},"key":"k-1"})");
  EXPECT_EQ(sender.sent[1].header, R"({"type":"listWorkspaces","key":"k-1"})");
  EXPECT_EQ(sender.sent[0].key, "k-1");
}

}  // namespace
}  // namespace quorvane::testing
