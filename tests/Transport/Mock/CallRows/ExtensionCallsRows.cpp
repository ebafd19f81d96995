// Written by tools/mockgen from calls.table. Do not edit.

#include "Transport/Mock/MockCallRows.hpp"

#include "QuorvaneKit/Commands/ExtensionCalls.hpp"

namespace quorvane::testing {

std::vector<MockCallRow> mockExtensionCallsRows() {
  return {
      {"registerExtension", [](CommandSender& s) { return shown(quorvane::registerExtension(s, {}, {})); }},
      {"sendNotification", [](CommandSender& s) { return shown(quorvane::sendNotification(s, {}, {})); }},
      {"uninstallExtension", [](CommandSender& s) { return shown(quorvane::uninstallExtension(s, {})); }},
      {"listExtensions", [](CommandSender& s) { return shown(quorvane::listExtensions(s)); }},
      {"listExtensionPermissions", [](CommandSender& s) { return shown(quorvane::listExtensionPermissions(s, {})); }},
      {"setExtensionPermission", [](CommandSender& s) { return shown(quorvane::setExtensionPermission(s, {}, {}, {})); }},
      {"listExtensionHooks", [](CommandSender& s) { return shown(quorvane::listExtensionHooks(s, {})); }},
      {"listExtensionServiceFunctions", [](CommandSender& s) { return shown(quorvane::listExtensionServiceFunctions(s, {})); }},
      {"setExtensionHook", [](CommandSender& s) { return shown(quorvane::setExtensionHook(s, {}, {}, {})); }},
      {"searchExtensionRegistries", [](CommandSender& s) { return shown(quorvane::searchExtensionRegistries(s, {})); }},
      {"listExtensionUpdates", [](CommandSender& s) { return shown(quorvane::listExtensionUpdates(s)); }},
      {"checkExtensionUpdates", [](CommandSender& s) { return shown(quorvane::checkExtensionUpdates(s)); }},
      {"previewExtension", [](CommandSender& s) { return shown(quorvane::previewExtension(s, {})); }},
      {"previewExtensionScript", [](CommandSender& s) { return shown(quorvane::previewExtensionScript(s, {})); }},
      {"callExtension", [](CommandSender& s) { return shown(quorvane::callExtension(s, {}, {}, {})); }},
  };
}

}  // namespace quorvane::testing
