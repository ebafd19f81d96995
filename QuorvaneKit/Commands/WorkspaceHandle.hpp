// Written by tools/catalogue from handles.table. Do not edit.
#pragma once

// The handle of a workspace. A handle is an immutable value that keeps the sender (or the handle
// that made it) and an id; each method makes one typed call with the identifiers it holds and
// returns that call's result, checking nothing and passing every failure on unchanged. A method's
// operation keeps the sender alive, so it may outlive the handle. The sender a handle is made from
// may be a temporary (`workspace(client->keyed("k"), id)`): the handle keeps its own copy.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "QuorvaneKit/Agents/Agents.hpp"
#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Automations/AutomationRuns.hpp"
#include "QuorvaneKit/Automations/AutomationTrigger.hpp"
#include "QuorvaneKit/Automations/Automations.hpp"
#include "QuorvaneKit/Automations/WorkflowBlocks.hpp"
#include "QuorvaneKit/Automations/Workflows.hpp"
#include "QuorvaneKit/Commands/TaskPaging.hpp"
#include "QuorvaneKit/Core/ChangeFeed.hpp"
#include "QuorvaneKit/Core/Palette.hpp"
#include "QuorvaneKit/Core/WorkspaceModules.hpp"
#include "QuorvaneKit/Core/WorkspaceSearch.hpp"
#include "QuorvaneKit/Core/Workspaces.hpp"
#include "QuorvaneKit/Documents/DocumentFiles.hpp"
#include "QuorvaneKit/Documents/DocumentFolders.hpp"
#include "QuorvaneKit/Documents/Documents.hpp"
#include "QuorvaneKit/Documents/Restore.hpp"
#include "QuorvaneKit/Documents/Versions.hpp"
#include "QuorvaneKit/Sessions/Sessions.hpp"
#include "QuorvaneKit/Tasks/DayFilter.hpp"
#include "QuorvaneKit/Tasks/SavedTaskViews.hpp"
#include "QuorvaneKit/Tasks/TaskFolderFilter.hpp"
#include "QuorvaneKit/Tasks/TaskFoldersAndTags.hpp"
#include "QuorvaneKit/Tasks/TaskListing.hpp"
#include "QuorvaneKit/Tasks/TaskSize.hpp"
#include "QuorvaneKit/Tasks/TaskViewScope.hpp"
#include "QuorvaneKit/Tasks/Tasks.hpp"
#include "QuorvaneKit/Transport/SenderRef.hpp"
#include "QuorvaneKit/Wire/JSONValue.hpp"
#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane {

class CommandSender;
class AutomationHandle;
class DocumentFolderHandle;
class DocumentHandle;
class SavedTaskViewHandle;
class TagHandle;
class TaskFolderHandle;
class TaskHandle;
class WorkflowHandle;
class WorkspaceHandle;

// A workspace of the server. Made by workspace(sender, id); holds `id`.
class WorkspaceHandle {
 public:
  // The sender every call goes through (shared with every handle made from this one).
  std::shared_ptr<CommandSender> client() const { return client_; }
  std::int64_t id() const { return id_; }

  // The handles of what it holds; making one sends nothing.
  TaskHandle task(std::int64_t id) const;
  TaskFolderHandle taskFolder(std::int64_t id) const;
  SavedTaskViewHandle savedTaskView(std::int64_t id) const;
  TagHandle tag(std::int64_t id) const;
  DocumentHandle document(std::int64_t id) const;
  DocumentFolderHandle documentFolder(std::int64_t id) const;
  AutomationHandle automation(std::int64_t id) const;
  WorkflowHandle workflow(std::int64_t id) const;

  // The workspace itself (the calls name it `id`).
  awaitable<Workspace> delete_() const;
  awaitable<Workspace> rename(qstring title) const;
  awaitable<Workspace> setEmoji(std::optional<qstring> emoji) const;
  awaitable<Workspace> setColor(PaletteColor color) const;
  awaitable<Workspace> setTodayFolder(std::optional<std::int64_t> folderID) const;

  // Change feed.
  // The workspace id goes third, after cursor and kinds; optional in the call, always sent here.
  awaitable<ChangeList> listChanges(std::optional<qstring> cursor, std::vector<ChangeKind> kinds,
                                    std::optional<std::int64_t> limit) const;

  // Documents and document folders.
  awaitable<QuorvaneDocument> addAboutDocument() const;
  awaitable<std::vector<DocumentSummary>> searchDocuments(qstring query) const;
  awaitable<std::vector<DocumentSummary>> listDocuments(std::optional<qstring> dateFrom, std::optional<qstring> dateTo,
                                                        std::optional<std::vector<std::int64_t>> ids) const;
  awaitable<DocumentFileSave> saveDocumentFile(DocumentFileTarget target, qstring contents) const;
  awaitable<DocumentFiles> listDocumentFiles() const;
  awaitable<QuorvaneDocument> createDocument(qstring title, qstring contents,
                                             std::optional<std::int64_t> folderID) const;
  awaitable<QuorvaneDocument> ensureDayDocument(qstring date) const;
  awaitable<std::vector<DocumentFolder>> listDocumentFolders() const;
  awaitable<DocumentFolder> createDocumentFolder(qstring title, std::optional<std::int64_t> parentID) const;

  // Versions and deleted items.
  awaitable<std::vector<VersionSummary>> listVersions(VersionTarget item) const;
  awaitable<Version> getVersion(std::int64_t versionID) const;
  awaitable<RestoredItem> restoreVersion(std::int64_t versionID) const;
  awaitable<std::vector<DeletedItem>> listDeletedItems() const;

  // Search and modules.
  awaitable<std::vector<SearchResult>> search(qstring query) const;
  awaitable<std::vector<ModuleSetting>> listModules() const;
  awaitable<std::vector<ModuleSetting>> setModuleEnabled(Module module, bool enabled) const;

  // Task folders, saved task views and tags.
  awaitable<std::vector<TaskFolder>> listTaskFolders() const;
  awaitable<TaskFolder> createTaskFolder(qstring title) const;
  awaitable<std::vector<TaskFolder>> reorderTaskFolders(std::vector<std::int64_t> folderIDs) const;
  awaitable<std::vector<SavedTaskView>> listSavedTaskViews() const;
  awaitable<SavedTaskView> createSavedTaskView(qstring name, TaskViewScope scope, TagFilter tags,
                                               std::vector<TaskPriority> priorities,
                                               std::optional<std::vector<TaskSize>> sizes, TaskSort sort,
                                               bool descending) const;
  awaitable<std::vector<SavedTaskView>> reorderSavedTaskViews(std::vector<std::int64_t> viewIDs) const;
  awaitable<std::vector<Tag>> listTags() const;
  awaitable<Tag> createTag(qstring name, std::optional<qstring> groupName) const;
  awaitable<std::vector<Tag>> setTagGroupSymbol(qstring groupName, std::optional<ListSymbol> symbol) const;
  awaitable<std::vector<Tag>> reorderTags(std::vector<std::int64_t> tagIDs) const;

  // Tasks.
  // The workspace id goes second, after ids; optional in the call, always sent here.
  awaitable<TaskPage> listTasks(std::optional<std::vector<std::int64_t>> ids, std::optional<TaskFolderFilter> folder,
                                std::optional<std::vector<TaskStatus>> statuses,
                                std::optional<std::vector<TaskPriority>> priorities,
                                std::optional<std::vector<TaskSize>> sizes, std::optional<DayFilter> startDate,
                                std::optional<DayFilter> dueDate, std::optional<TaskAssignee> assignee,
                                std::optional<TagFilter> tags, std::optional<qstring> query,
                                std::optional<TaskSort> sort, std::optional<bool> descending,
                                std::optional<std::int64_t> offset, std::optional<std::int64_t> limit,
                                std::optional<std::int64_t> around) const;
  awaitable<std::vector<TaskDailyCount>> listTaskDailyCounts(std::int64_t days) const;
  awaitable<QuorvaneTask> createTask(qstring title, std::optional<std::int64_t> folderID,
                                     std::optional<TaskPriority> priority, std::optional<TaskSize> size,
                                     std::optional<TaskAssignee> assignee, std::optional<qstring> description,
                                     std::optional<qstring> startDate, std::optional<qstring> startTime,
                                     std::optional<qstring> dueDate, std::optional<qstring> dueTime,
                                     std::optional<std::vector<std::int64_t>> tagIDs) const;
  awaitable<ParsedTaskInput> parseTaskInput(qstring text) const;
  awaitable<QuorvaneTask> createTaskFromText(qstring text, std::optional<std::int64_t> folderID,
                                             std::optional<TaskPriority> priority, std::optional<TaskSize> size,
                                             std::optional<std::vector<std::int64_t>> tagIDs) const;
  awaitable<std::vector<QuorvaneTask>> setTasksPriority(std::vector<std::int64_t> taskIDs, TaskPriority priority) const;
  awaitable<std::vector<QuorvaneTask>> setTasksAssignee(std::vector<std::int64_t> taskIDs,
                                                        std::optional<TaskAssignee> assignee) const;
  awaitable<std::vector<QuorvaneTask>> setTasksDay(std::vector<std::int64_t> taskIDs, TaskDay which,
                                                   std::optional<qstring> day) const;
  awaitable<std::vector<QuorvaneTask>> moveTasks(std::vector<std::int64_t> taskIDs,
                                                 std::optional<std::int64_t> folderID) const;
  awaitable<std::vector<QuorvaneTask>> deleteTasks(std::vector<std::int64_t> taskIDs) const;
  awaitable<std::vector<QuorvaneTask>> changeTasksStatus(std::vector<std::int64_t> taskIDs, TaskStatus status) const;

  // Automations and workflows.
  awaitable<qstring> runAutomation(AutomationReference automation, std::optional<JSONValue> args) const;
  awaitable<std::vector<Automation>> listAutomations() const;
  awaitable<Automation> createAutomation(qstring name, qstring description, std::vector<AutomationTrigger> triggers,
                                         qstring script, bool readOnly, bool acceptsArguments,
                                         std::optional<PaletteColor> color, std::optional<ListSymbol> symbol) const;
  awaitable<std::vector<Workflow>> listWorkflows() const;
  awaitable<Workflow> createWorkflow(qstring name, qstring description, qstring script,
                                     std::optional<WorkflowItemInput> input, std::optional<PaletteColor> color,
                                     std::optional<ListSymbol> symbol) const;
  awaitable<WorkflowBuilderReply> askWorkflowBuilder(std::optional<std::int64_t> workflowID,
                                                     std::vector<WorkflowBuilderMessage> messages,
                                                     std::optional<WorkflowProgress> progress) const;

  // Agent and sessions.
  // The workspace id goes second, after directive.
  awaitable<IntelligenceAgent> turnOnAgent(std::optional<qstring> directive) const;
  // The workspace id goes second, after directoryID.
  awaitable<Session> startSession(std::int64_t directoryID, qstring prompt, std::optional<qstring> title,
                                  std::optional<qstring> mode, std::optional<qstring> model,
                                  std::optional<qstring> effort,
                                  std::optional<std::vector<std::int64_t>> imageIDs) const;
  // The workspace id goes second, after directoryID.
  awaitable<Session> startTaskSession(std::int64_t directoryID, std::vector<std::int64_t> taskIDs, qstring instructions,
                                      std::optional<qstring> mode, std::optional<qstring> model,
                                      std::optional<qstring> effort) const;

  // Every task the request selects in this workspace (its workspaceID is replaced), fetched
  // page by page as the consumer pulls; sends nothing until the first pull.
  AsyncStream<QuorvaneTask> allTasks(ListTasksRequest request) const;

 private:
  friend WorkspaceHandle workspace(SenderRef sender, std::int64_t id);
  WorkspaceHandle(std::shared_ptr<CommandSender> client, std::int64_t id) : client_(std::move(client)), id_(id) {}

  std::shared_ptr<CommandSender> client_;
  std::int64_t id_;
};

// A handle of `id` that keeps its own copy of `sender`; sends nothing.
WorkspaceHandle workspace(SenderRef sender, std::int64_t id);

}  // namespace quorvane
