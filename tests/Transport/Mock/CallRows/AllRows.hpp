// Written by tools/mockgen from calls.table. Do not edit.
#pragma once

#include "Transport/Mock/MockCallRows.hpp"

namespace quorvane::testing {

std::vector<MockCallRow> mockServerCallsRows();
std::vector<MockCallRow> mockWorkspaceCallsRows();
std::vector<MockCallRow> mockDocumentCallsRows();
std::vector<MockCallRow> mockDocumentFolderCallsRows();
std::vector<MockCallRow> mockTaskFolderCallsRows();
std::vector<MockCallRow> mockTaskCallsRows();
std::vector<MockCallRow> mockSearchCallsRows();
std::vector<MockCallRow> mockIntelligenceCallsRows();
std::vector<MockCallRow> mockExtensionCallsRows();
std::vector<MockCallRow> mockAdministrationCallsRows();
std::vector<MockCallRow> mockAutomationCallsRows();
std::vector<MockCallRow> mockDatabaseCallsRows();
std::vector<MockCallRow> mockAgentCallsRows();
std::vector<MockCallRow> mockSessionCallsRows();
std::vector<MockCallRow> mockServiceAccountCallsRows();
std::vector<MockCallRow> mockLinkCallsRows();
std::vector<MockCallRow> mockFeedCallsRows();

// Every typed call, area by area.
inline std::vector<MockCallRow> allMockCallRows() {
  std::vector<MockCallRow> all;
  for (auto& r : mockServerCallsRows()) all.push_back(std::move(r));
  for (auto& r : mockWorkspaceCallsRows()) all.push_back(std::move(r));
  for (auto& r : mockDocumentCallsRows()) all.push_back(std::move(r));
  for (auto& r : mockDocumentFolderCallsRows()) all.push_back(std::move(r));
  for (auto& r : mockTaskFolderCallsRows()) all.push_back(std::move(r));
  for (auto& r : mockTaskCallsRows()) all.push_back(std::move(r));
  for (auto& r : mockSearchCallsRows()) all.push_back(std::move(r));
  for (auto& r : mockIntelligenceCallsRows()) all.push_back(std::move(r));
  for (auto& r : mockExtensionCallsRows()) all.push_back(std::move(r));
  for (auto& r : mockAdministrationCallsRows()) all.push_back(std::move(r));
  for (auto& r : mockAutomationCallsRows()) all.push_back(std::move(r));
  for (auto& r : mockDatabaseCallsRows()) all.push_back(std::move(r));
  for (auto& r : mockAgentCallsRows()) all.push_back(std::move(r));
  for (auto& r : mockSessionCallsRows()) all.push_back(std::move(r));
  for (auto& r : mockServiceAccountCallsRows()) all.push_back(std::move(r));
  for (auto& r : mockLinkCallsRows()) all.push_back(std::move(r));
  for (auto& r : mockFeedCallsRows()) all.push_back(std::move(r));
  return all;
}

}  // namespace quorvane::testing
