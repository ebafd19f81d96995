// Written by tools/catalogue from handles.table. Do not edit.

#include "QuorvaneKit/Commands/WorkspaceHandle.hpp"

#include "QuorvaneKit/Commands/AgentCalls.hpp"
#include "QuorvaneKit/Commands/AutomationCalls.hpp"
#include "QuorvaneKit/Commands/AutomationHandles.hpp"
#include "QuorvaneKit/Commands/DocumentCalls.hpp"
#include "QuorvaneKit/Commands/DocumentFolderCalls.hpp"
#include "QuorvaneKit/Commands/DocumentHandles.hpp"
#include "QuorvaneKit/Commands/HandleSupport.hpp"
#include "QuorvaneKit/Commands/SearchCalls.hpp"
#include "QuorvaneKit/Commands/ServerCalls.hpp"
#include "QuorvaneKit/Commands/SessionCalls.hpp"
#include "QuorvaneKit/Commands/TaskCalls.hpp"
#include "QuorvaneKit/Commands/TaskFolderCalls.hpp"
#include "QuorvaneKit/Commands/TaskHandles.hpp"
#include "QuorvaneKit/Commands/WorkspaceCalls.hpp"

namespace quorvane {

WorkspaceHandle workspace(SenderRef sender, std::int64_t id) {
  return WorkspaceHandle(sender->retained(), id);
}

TaskHandle WorkspaceHandle::task(std::int64_t id) const {
  return TaskHandle(*this, id);
}

TaskFolderHandle WorkspaceHandle::taskFolder(std::int64_t id) const {
  return TaskFolderHandle(*this, id);
}

SavedTaskViewHandle WorkspaceHandle::savedTaskView(std::int64_t id) const {
  return SavedTaskViewHandle(*this, id);
}

TagHandle WorkspaceHandle::tag(std::int64_t id) const {
  return TagHandle(*this, id);
}

DocumentHandle WorkspaceHandle::document(std::int64_t id) const {
  return DocumentHandle(*this, id);
}

DocumentFolderHandle WorkspaceHandle::documentFolder(std::int64_t id) const {
  return DocumentFolderHandle(*this, id);
}

AutomationHandle WorkspaceHandle::automation(std::int64_t id) const {
  return AutomationHandle(*this, id);
}

WorkflowHandle WorkspaceHandle::workflow(std::int64_t id) const {
  return WorkflowHandle(*this, id);
}

awaitable<Workspace> WorkspaceHandle::delete_() const {
  auto sender = client();
  auto call = quorvane::deleteWorkspace(*sender, id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<Workspace> WorkspaceHandle::rename(qstring title) const {
  auto sender = client();
  auto call = quorvane::renameWorkspace(*sender, id_, std::move(title));
  return holding(std::move(sender), std::move(call));
}

awaitable<Workspace> WorkspaceHandle::setEmoji(std::optional<qstring> emoji) const {
  auto sender = client();
  auto call = quorvane::setWorkspaceEmoji(*sender, id_, std::move(emoji));
  return holding(std::move(sender), std::move(call));
}

awaitable<Workspace> WorkspaceHandle::setColor(PaletteColor color) const {
  auto sender = client();
  auto call = quorvane::setWorkspaceColor(*sender, id_, std::move(color));
  return holding(std::move(sender), std::move(call));
}

awaitable<Workspace> WorkspaceHandle::setTodayFolder(std::optional<std::int64_t> folderID) const {
  auto sender = client();
  auto call = quorvane::setWorkspaceTodayFolder(*sender, id_, folderID);
  return holding(std::move(sender), std::move(call));
}

awaitable<ChangeList> WorkspaceHandle::listChanges(std::optional<qstring> cursor, std::vector<ChangeKind> kinds,
                                                   std::optional<std::int64_t> limit) const {
  auto sender = client();
  auto call = quorvane::listChanges(*sender, std::move(cursor), std::move(kinds), id_, limit);
  return holding(std::move(sender), std::move(call));
}

awaitable<QuorvaneDocument> WorkspaceHandle::addAboutDocument() const {
  auto sender = client();
  auto call = quorvane::addAboutDocument(*sender, id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<DocumentSummary>> WorkspaceHandle::searchDocuments(qstring query) const {
  auto sender = client();
  auto call = quorvane::searchDocuments(*sender, id_, std::move(query));
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<DocumentSummary>> WorkspaceHandle::listDocuments(std::optional<qstring> dateFrom,
                                                                       std::optional<qstring> dateTo,
                                                                       std::optional<std::vector<std::int64_t>> ids) const {
  auto sender = client();
  auto call = quorvane::listDocuments(*sender, id_, std::move(dateFrom), std::move(dateTo), std::move(ids));
  return holding(std::move(sender), std::move(call));
}

awaitable<DocumentFileSave> WorkspaceHandle::saveDocumentFile(DocumentFileTarget target, qstring contents) const {
  auto sender = client();
  auto call = quorvane::saveDocumentFile(*sender, id_, std::move(target), std::move(contents));
  return holding(std::move(sender), std::move(call));
}

awaitable<DocumentFiles> WorkspaceHandle::listDocumentFiles() const {
  auto sender = client();
  auto call = quorvane::listDocumentFiles(*sender, id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<QuorvaneDocument> WorkspaceHandle::createDocument(qstring title, qstring contents,
                                                            std::optional<std::int64_t> folderID) const {
  auto sender = client();
  auto call = quorvane::createDocument(*sender, id_, std::move(title), std::move(contents), folderID);
  return holding(std::move(sender), std::move(call));
}

awaitable<QuorvaneDocument> WorkspaceHandle::ensureDayDocument(qstring date) const {
  auto sender = client();
  auto call = quorvane::ensureDayDocument(*sender, id_, std::move(date));
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<DocumentFolder>> WorkspaceHandle::listDocumentFolders() const {
  auto sender = client();
  auto call = quorvane::listDocumentFolders(*sender, id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<DocumentFolder> WorkspaceHandle::createDocumentFolder(qstring title,
                                                                std::optional<std::int64_t> parentID) const {
  auto sender = client();
  auto call = quorvane::createDocumentFolder(*sender, id_, std::move(title), parentID);
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<VersionSummary>> WorkspaceHandle::listVersions(VersionTarget item) const {
  auto sender = client();
  auto call = quorvane::listVersions(*sender, id_, std::move(item));
  return holding(std::move(sender), std::move(call));
}

awaitable<Version> WorkspaceHandle::getVersion(std::int64_t versionID) const {
  auto sender = client();
  auto call = quorvane::getVersion(*sender, id_, versionID);
  return holding(std::move(sender), std::move(call));
}

awaitable<RestoredItem> WorkspaceHandle::restoreVersion(std::int64_t versionID) const {
  auto sender = client();
  auto call = quorvane::restoreVersion(*sender, id_, versionID);
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<DeletedItem>> WorkspaceHandle::listDeletedItems() const {
  auto sender = client();
  auto call = quorvane::listDeletedItems(*sender, id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<SearchResult>> WorkspaceHandle::search(qstring query) const {
  auto sender = client();
  auto call = quorvane::searchWorkspace(*sender, id_, std::move(query));
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<ModuleSetting>> WorkspaceHandle::listModules() const {
  auto sender = client();
  auto call = quorvane::listWorkspaceModules(*sender, id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<ModuleSetting>> WorkspaceHandle::setModuleEnabled(Module module, bool enabled) const {
  auto sender = client();
  auto call = quorvane::setModuleEnabled(*sender, id_, std::move(module), enabled);
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<TaskFolder>> WorkspaceHandle::listTaskFolders() const {
  auto sender = client();
  auto call = quorvane::listTaskFolders(*sender, id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<TaskFolder> WorkspaceHandle::createTaskFolder(qstring title) const {
  auto sender = client();
  auto call = quorvane::createTaskFolder(*sender, id_, std::move(title));
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<TaskFolder>> WorkspaceHandle::reorderTaskFolders(std::vector<std::int64_t> folderIDs) const {
  auto sender = client();
  auto call = quorvane::reorderTaskFolders(*sender, id_, std::move(folderIDs));
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<SavedTaskView>> WorkspaceHandle::listSavedTaskViews() const {
  auto sender = client();
  auto call = quorvane::listSavedTaskViews(*sender, id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<SavedTaskView> WorkspaceHandle::createSavedTaskView(qstring name, TaskViewScope scope, TagFilter tags,
                                                              std::vector<TaskPriority> priorities,
                                                              std::optional<std::vector<TaskSize>> sizes, TaskSort sort,
                                                              bool descending) const {
  auto sender = client();
  auto call = quorvane::createSavedTaskView(*sender, id_, std::move(name), std::move(scope), std::move(tags),
                                            std::move(priorities), std::move(sizes), std::move(sort), descending);
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<SavedTaskView>> WorkspaceHandle::reorderSavedTaskViews(std::vector<std::int64_t> viewIDs) const {
  auto sender = client();
  auto call = quorvane::reorderSavedTaskViews(*sender, id_, std::move(viewIDs));
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<Tag>> WorkspaceHandle::listTags() const {
  auto sender = client();
  auto call = quorvane::listTags(*sender, id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<Tag> WorkspaceHandle::createTag(qstring name, std::optional<qstring> groupName) const {
  auto sender = client();
  auto call = quorvane::createTag(*sender, id_, std::move(name), std::move(groupName));
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<Tag>> WorkspaceHandle::setTagGroupSymbol(qstring groupName,
                                                               std::optional<ListSymbol> symbol) const {
  auto sender = client();
  auto call = quorvane::setTagGroupSymbol(*sender, id_, std::move(groupName), std::move(symbol));
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<Tag>> WorkspaceHandle::reorderTags(std::vector<std::int64_t> tagIDs) const {
  auto sender = client();
  auto call = quorvane::reorderTags(*sender, id_, std::move(tagIDs));
  return holding(std::move(sender), std::move(call));
}

awaitable<TaskPage> WorkspaceHandle::listTasks(std::optional<std::vector<std::int64_t>> ids,
                                               std::optional<TaskFolderFilter> folder,
                                               std::optional<std::vector<TaskStatus>> statuses,
                                               std::optional<std::vector<TaskPriority>> priorities,
                                               std::optional<std::vector<TaskSize>> sizes,
                                               std::optional<DayFilter> startDate, std::optional<DayFilter> dueDate,
                                               std::optional<TaskAssignee> assignee, std::optional<TagFilter> tags,
                                               std::optional<qstring> query, std::optional<TaskSort> sort,
                                               std::optional<bool> descending, std::optional<std::int64_t> offset,
                                               std::optional<std::int64_t> limit,
                                               std::optional<std::int64_t> around) const {
  auto sender = client();
  auto call = quorvane::listTasks(*sender, std::move(ids), id_, std::move(folder), std::move(statuses),
                                  std::move(priorities), std::move(sizes), std::move(startDate), std::move(dueDate),
                                  std::move(assignee), std::move(tags), std::move(query), std::move(sort), descending,
                                  offset, limit, around);
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<TaskDailyCount>> WorkspaceHandle::listTaskDailyCounts(std::int64_t days) const {
  auto sender = client();
  auto call = quorvane::listTaskDailyCounts(*sender, id_, days);
  return holding(std::move(sender), std::move(call));
}

awaitable<QuorvaneTask> WorkspaceHandle::createTask(qstring title, std::optional<std::int64_t> folderID,
                                                    std::optional<TaskPriority> priority, std::optional<TaskSize> size,
                                                    std::optional<TaskAssignee> assignee,
                                                    std::optional<qstring> description,
                                                    std::optional<qstring> startDate, std::optional<qstring> startTime,
                                                    std::optional<qstring> dueDate, std::optional<qstring> dueTime,
                                                    std::optional<std::vector<std::int64_t>> tagIDs) const {
  auto sender = client();
  auto call = quorvane::createTask(*sender, id_, std::move(title), folderID, std::move(priority), std::move(size),
                                   std::move(assignee), std::move(description), std::move(startDate),
                                   std::move(startTime), std::move(dueDate), std::move(dueTime), std::move(tagIDs));
  return holding(std::move(sender), std::move(call));
}

awaitable<ParsedTaskInput> WorkspaceHandle::parseTaskInput(qstring text) const {
  auto sender = client();
  auto call = quorvane::parseTaskInput(*sender, id_, std::move(text));
  return holding(std::move(sender), std::move(call));
}

awaitable<QuorvaneTask> WorkspaceHandle::createTaskFromText(qstring text, std::optional<std::int64_t> folderID,
                                                            std::optional<TaskPriority> priority,
                                                            std::optional<TaskSize> size,
                                                            std::optional<std::vector<std::int64_t>> tagIDs) const {
  auto sender = client();
  auto call = quorvane::createTaskFromText(*sender, id_, std::move(text), folderID, std::move(priority),
                                           std::move(size), std::move(tagIDs));
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<QuorvaneTask>> WorkspaceHandle::setTasksPriority(std::vector<std::int64_t> taskIDs,
                                                                       TaskPriority priority) const {
  auto sender = client();
  auto call = quorvane::setTasksPriority(*sender, id_, std::move(taskIDs), std::move(priority));
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<QuorvaneTask>> WorkspaceHandle::setTasksAssignee(std::vector<std::int64_t> taskIDs,
                                                                       std::optional<TaskAssignee> assignee) const {
  auto sender = client();
  auto call = quorvane::setTasksAssignee(*sender, id_, std::move(taskIDs), std::move(assignee));
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<QuorvaneTask>> WorkspaceHandle::setTasksDay(std::vector<std::int64_t> taskIDs, TaskDay which,
                                                                  std::optional<qstring> day) const {
  auto sender = client();
  auto call = quorvane::setTasksDay(*sender, id_, std::move(taskIDs), std::move(which), std::move(day));
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<QuorvaneTask>> WorkspaceHandle::moveTasks(std::vector<std::int64_t> taskIDs,
                                                                std::optional<std::int64_t> folderID) const {
  auto sender = client();
  auto call = quorvane::moveTasks(*sender, id_, std::move(taskIDs), folderID);
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<QuorvaneTask>> WorkspaceHandle::deleteTasks(std::vector<std::int64_t> taskIDs) const {
  auto sender = client();
  auto call = quorvane::deleteTasks(*sender, id_, std::move(taskIDs));
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<QuorvaneTask>> WorkspaceHandle::changeTasksStatus(std::vector<std::int64_t> taskIDs,
                                                                        TaskStatus status) const {
  auto sender = client();
  auto call = quorvane::changeTasksStatus(*sender, id_, std::move(taskIDs), std::move(status));
  return holding(std::move(sender), std::move(call));
}

awaitable<qstring> WorkspaceHandle::runAutomation(AutomationReference automation, std::optional<JSONValue> args) const {
  auto sender = client();
  auto call = quorvane::runAutomation(*sender, id_, std::move(automation), std::move(args));
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<Automation>> WorkspaceHandle::listAutomations() const {
  auto sender = client();
  auto call = quorvane::listAutomations(*sender, id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<Automation> WorkspaceHandle::createAutomation(qstring name, qstring description,
                                                        std::vector<AutomationTrigger> triggers, qstring script,
                                                        bool readOnly, bool acceptsArguments,
                                                        std::optional<PaletteColor> color,
                                                        std::optional<ListSymbol> symbol) const {
  auto sender = client();
  auto call = quorvane::createAutomation(*sender, id_, std::move(name), std::move(description), std::move(triggers),
                                         std::move(script), readOnly, acceptsArguments, std::move(color),
                                         std::move(symbol));
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<Workflow>> WorkspaceHandle::listWorkflows() const {
  auto sender = client();
  auto call = quorvane::listWorkflows(*sender, id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<Workflow> WorkspaceHandle::createWorkflow(qstring name, qstring description, qstring script,
                                                    std::optional<WorkflowItemInput> input,
                                                    std::optional<PaletteColor> color,
                                                    std::optional<ListSymbol> symbol) const {
  auto sender = client();
  auto call = quorvane::createWorkflow(*sender, id_, std::move(name), std::move(description), std::move(script),
                                       std::move(input), std::move(color), std::move(symbol));
  return holding(std::move(sender), std::move(call));
}

awaitable<WorkflowBuilderReply> WorkspaceHandle::askWorkflowBuilder(std::optional<std::int64_t> workflowID,
                                                                    std::vector<WorkflowBuilderMessage> messages,
                                                                    std::optional<WorkflowProgress> progress) const {
  auto sender = client();
  auto call = quorvane::askWorkflowBuilder(*sender, id_, workflowID, std::move(messages), std::move(progress));
  return holding(std::move(sender), std::move(call));
}

awaitable<IntelligenceAgent> WorkspaceHandle::turnOnAgent(std::optional<qstring> directive) const {
  auto sender = client();
  auto call = quorvane::turnOnAgent(*sender, std::move(directive), id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<Session> WorkspaceHandle::startSession(std::int64_t directoryID, qstring prompt, std::optional<qstring> title,
                                                 std::optional<qstring> mode, std::optional<qstring> model,
                                                 std::optional<qstring> effort,
                                                 std::optional<std::vector<std::int64_t>> imageIDs) const {
  auto sender = client();
  auto call = quorvane::startSession(*sender, directoryID, id_, std::move(prompt), std::move(title), std::move(mode),
                                     std::move(model), std::move(effort), std::move(imageIDs));
  return holding(std::move(sender), std::move(call));
}

awaitable<Session> WorkspaceHandle::startTaskSession(std::int64_t directoryID, std::vector<std::int64_t> taskIDs,
                                                     qstring instructions, std::optional<qstring> mode,
                                                     std::optional<qstring> model,
                                                     std::optional<qstring> effort) const {
  auto sender = client();
  auto call = quorvane::startTaskSession(*sender, directoryID, id_, std::move(taskIDs), std::move(instructions),
                                         std::move(mode), std::move(model), std::move(effort));
  return holding(std::move(sender), std::move(call));
}

AsyncStream<QuorvaneTask> WorkspaceHandle::allTasks(ListTasksRequest request) const {
  request.workspaceID = id_;
  return quorvane::allTasks(client(), std::move(request));
}

}  // namespace quorvane
