// A user's records written with designated initialisers, as the README's
// examples write them: every member left out (a number, a text, an
// enumeration, an optional, a list, a record) has a default, so a build with
// -Wextra -Werror (missing-field-initializers) stays quiet, and the records
// stay plain aggregates.
#include <type_traits>
#include <vector>

#include "QuorvaneKit/Core/Palette.hpp"
#include "QuorvaneKit/Core/Workspaces.hpp"
#include "QuorvaneKit/Documents/DocumentRequests.hpp"
#include "QuorvaneKit/Documents/Documents.hpp"

using namespace quorvane;

static_assert(std::is_aggregate_v<Workspace>);
static_assert(std::is_aggregate_v<ListDocumentsRequest>);
static_assert(std::is_aggregate_v<QuorvaneDocument>);

int main() {
  Workspace work{.id = 7, .title = "Work", .color = PaletteColor::Case::blue};
  // The colour left out too: an enumeration starts at its first word.
  Workspace plain{.id = 1, .title = "x"};
  ListDocumentsRequest request{.workspaceID = work.id};
  QuorvaneDocument plan{.id = 2, .workspaceID = work.id, .title = "Plan", .contents = "# Plan"};
  std::vector<Workspace> listing{work, plain};
  // Left out, an optional is empty and a list holds nothing.
  bool empty = !work.emoji && !request.ids && !plan.folderID;
  return empty && listing.size() == 2 ? 0 : 1;
}
