// What holds across the whole catalogue: its names, which calls send no
// arguments, return nothing or carry bytes (as calls.table says, through the
// lists the generator writes from it), and that failures pass unchanged.

#include <algorithm>
#include <map>
#include <set>

#include "CallShapes.hpp"
#include "CallTables.hpp"
#include "QuorvaneKit/Commands/CatalogueMethods.hpp"
#include "QuorvaneKit/Commands/DatabaseCalls.hpp"
#include "QuorvaneKit/Commands/DocumentCalls.hpp"
#include "QuorvaneKit/Commands/IntelligenceCalls.hpp"
#include "QuorvaneKit/Commands/WorkspaceCalls.hpp"
#include "QuorvaneKit/Transport/BulkMethods.hpp"
#include "QuorvaneKit/Transport/Framing.hpp"
#include "QuorvaneKit/Transport/Mock/MockReplyTable.hpp"

namespace quorvane::testing {
namespace {

std::set<std::string> setOf(const std::vector<std::string>& names) { return {names.begin(), names.end()}; }

// The methods of the mock transport's reply table, without its two samples of its own.
std::set<std::string> mockReplyMethods() {
  std::set<std::string> names;
  for (const auto& [name, sample] : mockReplyTable())
    if (!name.view().starts_with("$")) names.insert(name.str());
  return names;
}

TEST(Catalogue, HasOneUniqueNameForEveryMethodTheMockAnswers) {
  std::vector<std::string> names(catalogueMethodNames.begin(), catalogueMethodNames.end());
  EXPECT_EQ(setOf(names).size(), names.size()) << "a name appears twice";
  EXPECT_EQ(setOf(names), mockReplyMethods());
}

// Each method's rows sit in the table of its own area of calls.table, and
// every method has rows.
TEST(Catalogue, EveryMethodIsCoveredByItsAreasTable) {
  std::map<std::string, std::string> areaOf;
  for (const CallShape& c : callShapes) areaOf.emplace(c.method, c.area);
  std::set<std::string> covered;
  for (const CallTable& t : allCallTables()) {
    for (const std::string& m : methodsOf(t.rows)) {
      auto at = areaOf.find(m);
      if (at == areaOf.end()) {
        ADD_FAILURE() << m << " in the table of " << t.area << " is no method of calls.table";
        continue;
      }
      EXPECT_EQ(at->second, t.area) << m << " is in the table of " << t.area;
      covered.insert(m);
    }
  }
  for (std::string_view m : catalogueMethodNames) {
    std::string method(m);
    EXPECT_TRUE(covered.count(method)) << method << " has no rows: the table of " << areaOf[method]
                                       << " needs some (CallTables.hpp names its file)";
  }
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
  // What the calls send and return is what calls.table says of them.
  Shapes table;
  for (const CallShape& c : callShapes) {
    std::string method(c.method);
    if (!c.sendsArguments) table.withoutArgs.insert(method);
    if (c.reply == "nothing") table.nothing.insert(method);
    if (c.uploads) table.uploads.insert(method);
    if (c.reply == "bytes") table.downloads.insert(method);
  }
  EXPECT_EQ(s.withoutArgs, table.withoutArgs);
  EXPECT_EQ(s.nothing, table.nothing);
  EXPECT_EQ(s.uploads, table.uploads);
  EXPECT_EQ(s.downloads, table.downloads);
  EXPECT_TRUE(s.withoutArgs.count("listWorkspaces"));
  EXPECT_TRUE(s.withoutArgs.count("updateModelCatalog"));
  EXPECT_TRUE(s.nothing.count("updateModelCatalog"));
  EXPECT_FALSE(s.withoutArgs.count("uploadImage")) << "an upload sends its (empty) record too";
  EXPECT_TRUE(s.uploads.count("uploadImage"));
  EXPECT_TRUE(s.downloads.count("getImage"));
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
