#pragma once

// The server methods whose requests or replies carry bytes beside their JSON.
// Carriers send them over their transfer connections, the raw JSON call
// refuses them, and the mock transport checks their payloads.

#include <array>
#include <string_view>

namespace quorvane {

// The bulk-transfer methods, in their fixed order.
inline constexpr std::array<std::string_view, 4> bulkMethodNameList = {
    "readDatabaseExport",
    "writeDatabaseImport",
    "getImage",
    "uploadImage",
};

// Membership by exact, case-sensitive equality of the method name. The set
// is a constant, so first use from several threads needs no initialisation.
struct BulkMethodNames {
  constexpr bool contains(std::string_view method) const {
    for (std::string_view name : bulkMethodNameList)
      if (name == method) return true;
    return false;
  }
  constexpr std::size_t size() const { return bulkMethodNameList.size(); }
  constexpr auto begin() const { return bulkMethodNameList.begin(); }
  constexpr auto end() const { return bulkMethodNameList.end(); }
};

inline constexpr BulkMethodNames bulkMethodNames{};

}  // namespace quorvane
