// Written by tools/catalogue from calls.table. Do not edit.

#include "QuorvaneKit/Commands/SearchCalls.hpp"

#include "QuorvaneKit/Commands/detail/CallSupport.hpp"
#include "QuorvaneKit/Core/WorkspaceModules.hpp"
#include "QuorvaneKit/Core/WorkspaceSearch.hpp"

namespace quorvane {

awaitable<std::vector<SearchResult>> searchWorkspace(SenderRef sender, std::int64_t workspaceID, qstring query) {
  SearchWorkspaceRequest request{.workspaceID = workspaceID, .query = std::move(query)};
  return sender->call<std::vector<SearchResult>>("searchWorkspace", request);
}

awaitable<DocumentationResponse> documentation(SenderRef sender) {
  return sender->call<DocumentationResponse>("documentation");
}

awaitable<ModuleDocumentationResponse> moduleDocumentation(SenderRef sender) {
  return sender->call<ModuleDocumentationResponse>("moduleDocumentation");
}

awaitable<DocumentationResponse> extensionDocumentation(SenderRef sender) {
  return sender->call<DocumentationResponse>("extensionDocumentation");
}

awaitable<std::vector<ModuleSetting>> listWorkspaceModules(SenderRef sender, std::int64_t workspaceID) {
  ListWorkspaceModulesRequest request{.workspaceID = workspaceID};
  return sender->call<std::vector<ModuleSetting>>("listWorkspaceModules", request);
}

awaitable<std::vector<ModuleSetting>> setModuleEnabled(SenderRef sender, std::int64_t workspaceID, Module module,
                                                       bool enabled) {
  SetModuleEnabledRequest request{.workspaceID = workspaceID, .module = std::move(module), .enabled = enabled};
  return sender->call<std::vector<ModuleSetting>>("setModuleEnabled", request);
}

}  // namespace quorvane
