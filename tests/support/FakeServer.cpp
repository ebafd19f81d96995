/*
 * Keeps an in-memory model of workspaces, folders, documents, table properties with their cells,
 * and automations, and answers a TestPeer's calls from it. A test changes the model through the
 * public methods, while a client's request goes through answer(), which applies the faults a test
 * has queued, and then answerLocked(), which picks a handler from a table. Both sides append to
 * one change feed, whose last id is the cursor a client polls with. One mutex guards the model,
 * the feed and the record of calls: the public methods take it themselves, while the handlers and
 * the JSON builders run with it already held. Deleting a record just sets a flag, so a deleted
 * record keeps its id and can still be listed.
 */
#include "support/FakeServer.hpp"

#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <thread>
#include <type_traits>

namespace quorvane::testing {

namespace json = boost::json;

namespace {

// Reads an integer member. A missing key, a null, a text and a number parsed as a double, such as
// 3.0, all give nullopt, so a caller can't tell a missing member from one of the wrong type.
std::optional<std::int64_t> integer(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  if (!v) return std::nullopt;
  if (v->is_int64()) return v->get_int64();
  if (v->is_uint64()) return std::int64_t(v->get_uint64());
  return std::nullopt;
}

// The first bytes of a text, never ending inside a character.
std::string opening(const std::string& text) {
  // Takes 40 bytes at most, then steps back while the first byte left out is a continuation byte.
  // With a two-byte character at bytes 39 and 40 of a longer text, text[40] is a continuation
  // byte, so n drops to 39 and the character is left out whole. A text of 40 bytes or fewer is
  // returned as it is, and the n < size test also keeps text[n] in range.
  std::size_t n = std::min<std::size_t>(text.size(), 40);
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

// The record of `workspace`, not deleted, whose `field` is `name`.
template <class Record>
std::optional<std::int64_t> liveNamed(const std::map<std::int64_t, Record>& records, std::int64_t workspace,
                                      std::string_view name, std::string Record::*field) {
  // The map is ordered by id, so of several live records with the same name the one with the
  // lowest id is found.
  for (const auto& [id, r] : records)
    if (!r.deleted && r.workspace == workspace && r.*field == name) return id;
  return std::nullopt;
}

// The handlers give this same refusal for an id that is missing, unknown, deleted or in another
// workspace, so a client can't tell these cases apart.
PeerReply notFound() { return PeerReply::refusal("notFound", "That doesn’t exist."); }
PeerReply badRequest(std::string_view message) { return PeerReply::refusal("badRequest", message); }

}  // namespace

// Members are initialised in the order the class declares them, so peer_ has to be declared before
// path_, which is read from it. The callback captures `this`, so the server must stay at one
// address while the peer can call it.
FakeServer::FakeServer() : peer_(std::make_unique<TestPeer>()), path_(peer_->path()) {
  peer_->onCall([this](const PeerRequest& r) { return answer(r); });
}

// Here too peer_ must come first: TestPeer::at() reads `path` before path_ moves it away.
FakeServer::FakeServer(std::string path) : peer_(TestPeer::at(path)), path_(std::move(path)) {
  peer_->onCall([this](const PeerRequest& r) { return answer(r); });
}

void FakeServer::stopListening() { peer_->stop(); }

// Comes back on the same path with a new peer. The new peer knows neither callback, so both are
// registered again, and the model, the feed and the recorded calls carry over. handshake_ is kept
// as a member for this step and is empty until requireKey() has been called.
void FakeServer::listenAgain() {
  peer_->stop();
  peer_ = TestPeer::at(path_);
  peer_->onCall([this](const PeerRequest& r) { return answer(r); });
  if (handshake_) peer_->onHandshake(handshake_);
}

FakeServer::~FakeServer() {
  {
    // Set under the mutex because the wait in answer() tests it under the same mutex. Without
    // that, the notification could fall between the test and the sleep and be missed, and the
    // answer would wait out its whole latency.
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  // Answers waiting out their latency give up at once.
  stopping_.notify_all();
  // Stopped in the body, while the mutex and the model that the peer's callback uses still exist.
  peer_->stop();
}

// From now on a handshake is accepted only when its `key` member is a string equal to `key`. The
// key is also stored as the default for writeCredential().
void FakeServer::requireKey(std::string key, std::optional<std::string> reason) {
  {
    std::lock_guard lock(mutex_);
    key_ = key;
  }
  // Holds its own copies of the key and the reason, so it needs neither the mutex nor the caller's
  // strings, and listenAgain() can hand the same function to a new peer.
  handshake_ = [key, reason](const json::object& fields) {
    const json::value* given = fields.if_contains("key");
    if (given && given->is_string() && given->get_string() == key) return PeerReply::accepted();
    return PeerReply::refused(reason ? std::optional<std::string_view>(*reason) : std::nullopt);
  };
  peer_->onHandshake(handshake_);
}

// Writes the JSON a client reads to find and enter this server, at Files/<domain>.json under
// `group`. Without a `key` it uses the one from requireKey(). A key that is given is not compared
// with that one, so a test can write a credential that the handshake refuses.
void FakeServer::writeCredential(const std::filesystem::path& group, const std::string& domain,
                                 std::optional<std::string> key) const {
  std::filesystem::path folder = group / "Files";
  // Folders it makes are this user's alone, whatever the umask: a reader
  // refuses a credential in a folder that others may change.
  bool makesGroup = !std::filesystem::exists(group);
  // This also creates `group` when it is missing, so whether it existed has to be asked
  // beforehand. A group folder that was already there keeps its permissions, while the Files
  // folder is set to 0700 either way.
  std::filesystem::create_directories(folder);
  if (makesGroup) ::chmod(group.c_str(), 0700);
  ::chmod(folder.c_str(), 0700);
  json::object c;
  c["type"] = "local";
  c["socket"] = socketPath();
  {
    std::lock_guard lock(mutex_);
    c["key"] = key ? *key : key_;
  }
  c["name"] = "quorvane-files";
  std::filesystem::path file = folder / (domain + ".json");
  // Made 0600 before the key is in it, never readable by others for a moment.
  std::filesystem::remove(file);
  // O_EXCL makes the open fail when anything already stands at the path, which is why the old file
  // is removed just before. Writing a credential again thus makes a new file instead of changing
  // the old one in place.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot write " + file.string());
  std::string text = json::serialize(c) + "\n";
  // A short write counts as a failure too. The result is held until the descriptor is closed, so
  // that the throw below doesn't leak it.
  bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
  ::fchmod(fd, 0600);
  ::close(fd);
  if (!written) throw std::runtime_error("cannot write " + file.string());
}

// ------------------------------------------------------------------ model

std::int64_t FakeServer::tick() { return ++clock_; }

// Appends one entry with the next id, so ids run 1, 2, 3 without gaps and the last one is the head
// of the feed. The entry takes clock_ as it stands, so a caller must tick() before logging. The
// caller also holds the mutex.
void FakeServer::logChange(std::string kind, std::int64_t record, std::optional<std::int64_t> workspace, bool removed) {
  std::int64_t id = feed_.empty() ? 1 : feed_.back().id + 1;
  feed_.push_back(ChangeEntry{id, std::move(kind), record, workspace, removed, clock_});
}

// The common end of a change: a new revision, a clock tick and a feed entry. `modified` moves only
// for Stamp::modified, and the `requires` test lets record types without that member use the same
// code. Call it after the record's fields are set and with the mutex held, and don't raise the
// revision yourself as well.
template <class Record>
void FakeServer::changed(Record& record, std::string kind, std::optional<std::int64_t> workspace, Stamp stamp,
                         bool removed) {
  ++record.revision;
  std::int64_t now = tick();
  if constexpr (requires { record.modified; })
    if (stamp == Stamp::modified) record.modified = now;
  logChange(std::move(kind), record.id, workspace, removed);
}

// Runs `apply` on one record under the mutex, then records the change through changed(). An
// unknown id throws std::out_of_range from at() before anything is altered. A deleted record can
// still be edited, since the flag isn't checked. `apply` must not call a public method of the
// server, because those lock the mutex again.
template <class Record, class Apply>
void FakeServer::edit(std::map<std::int64_t, Record>& records, std::int64_t id, const char* kind, Stamp stamp, Apply apply,
                      bool removed) {
  std::lock_guard lock(mutex_);
  auto& r = records.at(id);
  // Runs before the workspace is read for the feed entry, so a document moved from workspace 1 to
  // 2 is logged under 2.
  apply(r);
  // A workspace is in itself.
  if constexpr (std::is_same_v<Record, Workspace>)
    changed(r, kind, r.id, stamp, removed);
  else
    changed(r, kind, r.workspace, stamp, removed);
}

// Marks the record deleted and logs the change as a removal. The record stays in its map, so its
// text and revision can still be read and listings still carry it with `deleted` set. `modified`
// is left alone, unlike in deleteDocumentCall().
template <class Record>
void FakeServer::remove(std::map<std::int64_t, Record>& records, std::int64_t id, const char* kind) {
  edit(records, id, kind, Stamp::clockOnly, [](Record& r) { r.deleted = true; }, true);
}

std::int64_t FakeServer::addWorkspace(std::string title) {
  std::lock_guard lock(mutex_);
  std::int64_t id = nextID_++;
  // The right side of an assignment is evaluated before the left, so size() is read before
  // operator[] inserts the new entry: the first workspace gets sort order 0, the second 1. Ids
  // come from one counter shared by all kinds of record, so a folder and a document never have the
  // same id.
  workspaces_[id] = Workspace{id, 1, std::move(title), std::int64_t(workspaces_.size())};
  tick();
  logChange("workspace", id, id);
  return id;
}

// Neither the workspace nor the parent is checked here, unlike in createDocumentFolderCall(), and
// the sort order is taken as given instead of being placed after the siblings.
std::int64_t FakeServer::addFolder(std::int64_t workspace, std::string title, std::optional<std::int64_t> parent,
                                   std::int64_t sortOrder, bool table) {
  std::lock_guard lock(mutex_);
  std::int64_t id = nextID_++;
  folders_[id] = Folder{id, 1, workspace, parent, std::move(title), sortOrder, table};
  tick();
  logChange("documentFolder", id, workspace);
  return id;
}

std::int64_t FakeServer::addDocument(std::int64_t workspace, std::string title, std::string text,
                                     std::optional<std::int64_t> folder) {
  std::lock_guard lock(mutex_);
  std::int64_t id = nextID_++;
  // The tick inside the braces gives `modified`, and the entry logged next reads the same clock
  // value, so the document and its change carry one time.
  documents_[id] = Document{id, 1, workspace, folder, std::move(title), std::move(text), tick()};
  logChange("document", id, workspace);
  return id;
}

// A property has no feed kind of its own: a client learns of it because the folder gets a new
// revision and a "documentFolder" entry. A folder made at revision 1 that is given three
// properties ends at revision 4. If the folder is unknown, the property is stored and nothing is
// logged.
std::int64_t FakeServer::addProperty(std::int64_t folder, std::string name, std::int64_t sortOrder, bool formula) {
  std::lock_guard lock(mutex_);
  std::int64_t id = nextID_++;
  properties_[id] = Property{id, folder, std::move(name), sortOrder, formula};
  tick();
  if (auto f = folders_.find(folder); f != folders_.end()) {
    ++f->second.revision;
    logChange("documentFolder", folder, f->second.workspace);
  }
  return id;
}

// A cell is an edit of its row's document: the document gets a new revision, a new `modified` and
// one feed entry, even when the text is the same as before.
void FakeServer::setCell(std::int64_t document, std::int64_t property, std::string text) {
  std::lock_guard lock(mutex_);
  cells_[document][property] = std::move(text);
  auto& d = documents_.at(document);
  changed(d, "document", d.workspace, Stamp::modified);
}

std::int64_t FakeServer::addAutomation(std::int64_t workspace, std::string name, std::string script) {
  std::lock_guard lock(mutex_);
  std::int64_t id = nextID_++;
  std::int64_t now = tick();
  Automation made;
  made.id = id;
  made.revision = 1;
  made.workspace = workspace;
  made.name = std::move(name);
  made.script = std::move(script);
  // Both times come from one tick. Later edits move `modified` and leave `createdAt` as it is.
  made.createdAt = made.modified = now;
  automations_[id] = std::move(made);
  logChange("automation", id, workspace);
  return id;
}

// Neither ticks the clock nor logs a change, so the cursor doesn't move and a client has to ask
// for the documentation again to see it.
void FakeServer::setDocumentation(std::string text) {
  std::lock_guard lock(mutex_);
  documentation_ = std::move(text);
}

void FakeServer::renameWorkspace(std::int64_t id, std::string title) {
  edit(workspaces_, id, "workspace", Stamp::clockOnly, [&](Workspace& w) { w.title = std::move(title); });
}

void FakeServer::deleteWorkspace(std::int64_t id) { remove(workspaces_, id, "workspace"); }

void FakeServer::renameFolder(std::int64_t id, std::string title) {
  edit(folders_, id, "documentFolder", Stamp::clockOnly, [&](Folder& f) { f.title = std::move(title); });
}

void FakeServer::setFolderOrder(std::int64_t id, std::int64_t sortOrder) {
  edit(folders_, id, "documentFolder", Stamp::clockOnly, [&](Folder& f) { f.sortOrder = sortOrder; });
}

void FakeServer::deleteFolder(std::int64_t id) { remove(folders_, id, "documentFolder"); }

void FakeServer::setText(std::int64_t document, std::string text) {
  edit(documents_, document, "document", Stamp::modified, [&](Document& d) { d.text = std::move(text); });
}

void FakeServer::renameDocument(std::int64_t document, std::string title) {
  edit(documents_, document, "document", Stamp::modified, [&](Document& d) { d.title = std::move(title); });
}

// Raises the revision and logs the change, but leaves `modified` as it was: locking doesn't count
// as an edit of the contents.
void FakeServer::setLocked(std::int64_t document, bool locked) {
  edit(documents_, document, "document", Stamp::clockOnly, [&](Document& d) { d.locked = locked; });
}

// A missing `folder` puts the document at the top of the workspace, while a missing `workspace`
// keeps the present one. Nothing checks that the folder exists or belongs to that workspace;
// moveDocumentCall() does.
void FakeServer::moveDocument(std::int64_t document, std::optional<std::int64_t> folder, std::optional<std::int64_t> workspace) {
  edit(documents_, document, "document", Stamp::modified, [&](Document& d) {
    d.folder = folder;
    if (workspace) d.workspace = *workspace;
  });
}

void FakeServer::deleteDocument(std::int64_t document) { remove(documents_, document, "document"); }

void FakeServer::setScript(std::int64_t automation, std::string script) {
  edit(automations_, automation, "automation", Stamp::modified, [&](Automation& a) { a.script = std::move(script); });
}

void FakeServer::deleteAutomation(std::int64_t automation) { remove(automations_, automation, "automation"); }

// Replaces all four details at once. A missing colour or symbol clears the old one, and
// automationJSON() then leaves the member out.
void FakeServer::setAutomationDetails(std::int64_t automation, std::string description, bool enabled,
                                      std::optional<std::string> color, std::optional<std::string> symbol) {
  edit(automations_, automation, "automation", Stamp::modified, [&](Automation& a) {
    a.description = std::move(description);
    a.enabled = enabled;
    a.color = std::move(color);
    a.symbol = std::move(symbol);
  });
}

std::string FakeServer::script(std::int64_t automation) const {
  std::lock_guard lock(mutex_);
  return automations_.at(automation).script;
}

// Builds the record under the mutex and returns a copy, so it doesn't follow later changes.
// Deleted documents are given too, and an unknown id throws std::out_of_range.
json::object FakeServer::documentRecord(std::int64_t document) const {
  std::lock_guard lock(mutex_);
  return documentRecordJSON(documents_.at(document)).as_object();
}

json::object FakeServer::folderRecord(std::int64_t folder) const {
  std::lock_guard lock(mutex_);
  return folderJSON(folders_.at(folder)).as_object();
}

json::object FakeServer::automationRecord(std::int64_t automation) const {
  std::lock_guard lock(mutex_);
  return automationJSON(automations_.at(automation)).as_object();
}

std::optional<std::int64_t> FakeServer::findDocument(std::int64_t workspace, std::string_view title) const {
  std::lock_guard lock(mutex_);
  return liveNamed(documents_, workspace, title, &Document::title);
}

std::optional<std::int64_t> FakeServer::findFolder(std::int64_t workspace, std::string_view title) const {
  std::lock_guard lock(mutex_);
  return liveNamed(folders_, workspace, title, &Folder::title);
}

std::optional<std::int64_t> FakeServer::findAutomation(std::int64_t workspace, std::string_view name) const {
  std::lock_guard lock(mutex_);
  return liveNamed(automations_, workspace, name, &Automation::name);
}

// Stays in force until it is set again, unlike the counted failures of failNext().
void FakeServer::setSaveAnswer(SaveAnswer answer) {
  std::lock_guard lock(mutex_);
  saveAnswer_ = answer;
}

std::string FakeServer::text(std::int64_t document) const {
  std::lock_guard lock(mutex_);
  return documents_.at(document).text;
}

std::int64_t FakeServer::revision(std::int64_t document) const {
  std::lock_guard lock(mutex_);
  return documents_.at(document).revision;
}

void FakeServer::setAutomationsSupported(bool supported) {
  std::lock_guard lock(mutex_);
  automationsSupported_ = supported;
}

// The rewrite applies to saves of existing and of new documents, and the reply carries the
// rewritten text. It runs with the mutex held, so it must not call back into the server. An empty
// function turns it off.
void FakeServer::setSaveRewrite(std::function<std::string(const std::string&)> rewrite) {
  std::lock_guard lock(mutex_);
  saveRewrite_ = std::move(rewrite);
}

// Refuses the next `times` calls of the method without touching the model. With times = 2, two
// calls are refused and the third is answered normally. Setting it again for the same method
// replaces what was left of the count.
void FakeServer::failNext(std::string method, std::string code, std::string message, int times) {
  std::lock_guard lock(mutex_);
  failures_[std::move(method)] = Failure{std::move(code), std::move(message), times};
}

// A stalled call gets no reply and never reaches the model. The entry shares its slot with
// loseAnswerNext(), so for one method the later of the two replaces the earlier.
void FakeServer::stallNext(std::string method, int times) {
  std::lock_guard lock(mutex_);
  faults_[std::move(method)] = Faults{Fault::stall, times};
}

// The call is carried out and its changes stay, but the connection closes instead of giving the
// reply. This is the case of a client that can't know whether its write was made.
void FakeServer::loseAnswerNext(std::string method, int times) {
  std::lock_guard lock(mutex_);
  faults_[std::move(method)] = Faults{Fault::loseAnswer, times};
}

void FakeServer::setLatency(std::chrono::microseconds latency) {
  std::lock_guard lock(mutex_);
  latency_ = latency;
}

// There is one hook, and a new one replaces it. It is called without the mutex, for refused and
// lost answers too, but not for a stalled call.
void FakeServer::afterAnswer(std::function<void(std::string_view method)> hook) {
  std::lock_guard lock(mutex_);
  afterAnswer_ = std::move(hook);
}

void FakeServer::holdListings(bool hold) {
  std::lock_guard lock(mutex_);
  // Copies the whole document map, and only listDocumentsCall() reads the copy. Fetching a
  // document, its writes and listChanges go on using the live records, so a listing can be made to
  // lag behind the feed.
  if (hold)
    heldDocuments_ = documents_;
  else
    heldDocuments_.reset();
}

int FakeServer::calls(std::string_view method) const {
  std::lock_guard lock(mutex_);
  auto it = calls_.find(method);
  return it == calls_.end() ? 0 : it->second;
}

int FakeServer::totalCalls() const {
  std::lock_guard lock(mutex_);
  int n = 0;
  for (const auto& [m, c] : calls_) n += c;
  return n;
}

// Clears the three records of calls together so that they keep agreeing with one another. The
// model, the cursor and any queued faults stay as they are.
void FakeServer::resetCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
  arguments_.clear();
  order_.clear();
}

std::vector<std::string> FakeServer::callOrder() const {
  std::lock_guard lock(mutex_);
  return order_;
}

// One entry per call, in order of arrival. A call without an argument object is kept as an empty
// object, so the number of entries equals calls(method).
std::vector<json::object> FakeServer::argumentsOf(std::string_view method) const {
  std::lock_guard lock(mutex_);
  auto it = arguments_.find(method);
  return it == arguments_.end() ? std::vector<json::object>{} : it->second;
}

// Gives the same text that listChanges returns as its newest cursor. An empty feed gives "0", and
// since ids begin at 1, polling from it yields every change.
std::string FakeServer::cursor() const {
  std::lock_guard lock(mutex_);
  return std::to_string(feed_.empty() ? 0 : feed_.back().id);
}

// ------------------------------------------------------------------ records

json::value FakeServer::workspaceJSON(const Workspace& w) const {
  return json::object{{"id", w.id},       {"revision", w.revision},    {"title", w.title},
                      {"color", "blue"},  {"sort_order", w.sortOrder}, {"deleted", w.deleted}};
}

json::value FakeServer::folderJSON(const Folder& f) const {
  json::object o{{"id", f.id},
                 {"revision", f.revision},
                 {"workspace_id", f.workspace},
                 {"title", f.title},
                 {"sort_order", f.sortOrder},
                 {"deleted", f.deleted},
                 {"representation", f.table ? "table" : "list"},
                 {"pinned", false}};
  // A folder at the top has no `parent_id` member at all, rather than a null one. Documents leave
  // out `folder_id` in the same way.
  if (f.parent) o["parent_id"] = *f.parent;
  return o;
}

json::value FakeServer::documentJSON(const Document& d) const {
  // The form used by listings and the change feed: the start of the text and its size instead of
  // the contents. The size counts bytes, so a two-byte character counts as 2.
  json::object o{{"id", d.id},
                 {"revision", d.revision},
                 {"workspace_id", d.workspace},
                 {"deleted", d.deleted},
                 {"title", d.title},
                 {"opening", opening(d.text)},
                 {"size", std::int64_t(d.text.size())},
                 {"modified", d.modified},
                 {"pinned", false},
                 {"locked", d.locked}};
  if (d.folder) o["folder_id"] = *d.folder;
  return o;
}

json::value FakeServer::automationJSON(const Automation& a) const {
  json::object o{{"id", a.id},
                 {"revision", a.revision},
                 {"workspace_id", a.workspace},
                 {"kind", "general"},
                 {"name", a.name},
                 {"description", a.description},
                 {"triggers", a.triggers},
                 {"script", a.script},
                 {"read_only", a.readOnly},
                 {"accepts_arguments", a.acceptsArguments},
                 {"enabled", a.enabled},
                 {"created_at", a.createdAt},
                 {"modified", a.modified},
                 {"deleted", a.deleted}};
  if (a.color) o["color"] = *a.color;
  if (a.symbol) o["symbol"] = *a.symbol;
  return o;
}

json::value FakeServer::documentRecordJSON(const Document& d) const {
  // The form that a rename, move or deletion answers with: it carries the full contents and has
  // neither `opening` nor `size`.
  json::object o{{"id", d.id},       {"revision", d.revision}, {"workspace_id", d.workspace}, {"deleted", d.deleted},
                 {"title", d.title}, {"contents", d.text},     {"modified", d.modified},       {"pinned", false},
                 {"locked", d.locked}};
  if (d.folder) o["folder_id"] = *d.folder;
  return o;
}

json::value FakeServer::propertyJSON(const Property& p) const {
  json::object o{{"id", p.id}, {"folder_id", p.folder}, {"name", p.name}, {"sort_order", p.sortOrder}, {"data_type", "text"}};
  // A formula property also has the data type "text"; the presence of `formula` is what sets it
  // apart.
  if (p.formula) o["formula"] = json::object{{"source", "prop(\"Name\")"}, {"update_mode", "whenChanged"}};
  return o;
}

// ------------------------------------------------------------------ calls

PeerReply FakeServer::answer(const PeerRequest& request) {
  std::string method = request.type();
  json::object args;
  // Arguments that are missing or not an object are treated as an empty object, and the call is
  // then refused for whatever member it lacks.
  if (const json::value* a = request.header.if_contains("args"); a && a->is_object()) args = a->get_object();
  std::chrono::microseconds latency;
  std::function<void(std::string_view)> hook;
  PeerReply reply;
  {
    std::lock_guard lock(mutex_);
    // Recorded before any fault is looked up, so stalled, refused and unknown calls are counted as
    // well.
    ++calls_[method];
    arguments_[method].push_back(args);
    order_.push_back(method);
    // Latency and hook are copied under the lock and used after it is released, so changing either
    // during a call takes effect from the next one.
    latency = latency_;
    hook = afterAnswer_;
    std::optional<Fault> fault;
    if (auto f = faults_.find(method); f != faults_.end() && f->second.times > 0) {
      // Copied out first, because the entry may be erased on the next line. With times = 2, the
      // first call leaves 1, the second reaches 0 and erases the entry, and the third finds none.
      fault = f->second.fault;
      if (--f->second.times == 0) faults_.erase(f);
    }
    // Returns before the queued failures are looked at, so a stall uses up none of their count,
    // and neither the hook nor the latency applies.
    if (fault == Fault::stall) return PeerReply::never();
    if (auto f = failures_.find(method); f != failures_.end() && f->second.times > 0) {
      reply = PeerReply::refusal(f->second.code, f->second.message);
      if (--f->second.times == 0) failures_.erase(f);
    } else {
      reply = answerLocked(method, args);
    }
    // Replaces the reply only after the call has been carried out, so a write stays in the model
    // although the client never hears of it.
    if (fault == Fault::loseAnswer) reply = PeerReply::close();
  }
  // Outside the lock: the hook may change the model.
  if (hook) hook(method);
  // The hook has already run, so its changes are in the model before the client gets this reply,
  // which was built without them.
  if (latency.count() > 0) {
    std::unique_lock lock(mutex_);
    // The wait releases the mutex while it sleeps, so other calls go on being answered. The
    // destructor sets stopped_ and wakes it, which ends the delay early.
    stopping_.wait_for(lock, latency, [this] { return stopped_; });
  }
  return reply;
}

// A call's arguments and the workspace it names (checked to exist, for the
// calls that need one).
struct FakeServer::Call {
  // References to the strings and arguments held by answer(), so a Call is valid only while that
  // call is being answered.
  const std::string& method;
  const json::object& args;
  std::int64_t workspace = 0;

  // A member of the wrong type reads as absent, here and in string() and boolean(). Where
  // `folder_id` or `parent_id` is optional, absent means the top of the workspace, so a null there
  // puts the record at the top.
  std::optional<std::int64_t> number(std::string_view key) const { return integer(args, key); }
  std::optional<std::string> string(std::string_view key) const {
    const json::value* v = args.if_contains(key);
    if (!v || !v->is_string()) return std::nullopt;
    return std::string(v->get_string());
  }
  std::optional<bool> boolean(std::string_view key) const {
    const json::value* v = args.if_contains(key);
    if (!v || !v->is_bool()) return std::nullopt;
    return v->get_bool();
  }
  // A rename's new title, given to `record`; false when the call has none.
  template <class Record>
  bool retitle(Record& record) const {
    // Without a title the record is untouched, so the handler can refuse the call before any
    // revision or feed entry is made. An empty string counts as a title.
    auto title = string("title");
    if (title) record.title = std::move(*title);
    return title.has_value();
  }
  PeerReply ok(json::value result) const { return PeerReply::ok(method, std::move(result)); }
};

namespace {

// The record of `id` when it is in `workspace` and not deleted.
template <class Records>
auto live(Records& records, std::optional<std::int64_t> id, std::int64_t workspace) -> decltype(&records.begin()->second) {
  // Null stands for a missing id, an unknown id, a deleted record and one in another workspace
  // alike. The pointer leads into the map, so what a handler writes through it changes the model
  // directly.
  auto it = id ? records.find(*id) : records.end();
  if (it == records.end() || it->second.deleted || it->second.workspace != workspace) return nullptr;
  return &it->second;
}

}  // namespace

// Finds the method's route, checks what the route needs and runs its handler. The mutex is held
// throughout, so a handler must not call a public method that locks. A new call needs a row in the
// table and a handler; the order of the rows has no meaning.
PeerReply FakeServer::answerLocked(const std::string& method, const json::object& args) {
  // What a call needs before its answer: a workspace that exists, and for
  // automations, a server that has them (one without refuses them as unknown).
  enum class Needs { nothing, workspace, automations };
  struct Route {
    std::string_view method;
    Needs needs;
    PeerReply (FakeServer::*answer)(const Call&);
  };
  static constexpr Route routes[] = {
      {"listWorkspaces", Needs::nothing, &FakeServer::listWorkspacesCall},
      {"documentation", Needs::nothing, &FakeServer::documentationCall},
      {"listChanges", Needs::nothing, &FakeServer::changesSince},
      {"listDocumentFolders", Needs::workspace, &FakeServer::listDocumentFoldersCall},
      {"listDocuments", Needs::workspace, &FakeServer::listDocumentsCall},
      {"getDocumentFile", Needs::workspace, &FakeServer::getDocumentFileCall},
      {"listDocumentFolderProperties", Needs::workspace, &FakeServer::listDocumentFolderPropertiesCall},
      {"listTableRows", Needs::workspace, &FakeServer::listTableRowsCall},
      {"listAutomations", Needs::automations, &FakeServer::listAutomationsCall},
      {"saveDocumentFile", Needs::workspace, &FakeServer::saveDocumentFileCall},
      {"renameDocument", Needs::workspace, &FakeServer::renameDocumentCall},
      {"moveDocument", Needs::workspace, &FakeServer::moveDocumentCall},
      {"deleteDocument", Needs::workspace, &FakeServer::deleteDocumentCall},
      {"createDocumentFolder", Needs::workspace, &FakeServer::createDocumentFolderCall},
      {"renameDocumentFolder", Needs::workspace, &FakeServer::renameDocumentFolderCall},
      {"moveDocumentFolder", Needs::workspace, &FakeServer::moveDocumentFolderCall},
      {"deleteDocumentFolder", Needs::workspace, &FakeServer::deleteDocumentFolderCall},
      {"createAutomation", Needs::automations, &FakeServer::createAutomationCall},
      {"updateAutomation", Needs::automations, &FakeServer::updateAutomationCall},
      {"moveAutomation", Needs::automations, &FakeServer::moveAutomationCall},
      {"deleteAutomation", Needs::automations, &FakeServer::deleteAutomationCall},
  };
  const Route* route = std::find_if(std::begin(routes), std::end(routes), [&](const Route& r) { return r.method == method; });
  if (route == std::end(routes)) return badRequest("unknown command: " + method);
  Call call{method, args};
  // The checks go from the request to the model: a missing workspace_id is a bad request, an
  // unknown or deleted workspace is not found, and only then does a server without automations
  // refuse the method. Routes that need nothing leave call.workspace at 0, and their handlers
  // don't use it.
  if (route->needs != Needs::nothing) {
    auto workspace = call.number("workspace_id");
    if (!workspace) return badRequest("workspace_id is required.");
    if (!workspaces_.count(*workspace) || workspaces_.at(*workspace).deleted) return notFound();
    if (route->needs == Needs::automations && !automationsSupported_) return badRequest("unknown command: " + method);
    call.workspace = *workspace;
  }
  return (this->*route->answer)(call);
}

// No folder means the top of the workspace, which always counts as live. Only the folder itself is
// checked, not the folders above it.
bool FakeServer::folderIsLive(std::int64_t workspace, std::optional<std::int64_t> folder) const {
  if (!folder) return true;
  auto it = folders_.find(*folder);
  return it != folders_.end() && !it->second.deleted && it->second.workspace == workspace;
}

// ------------------------------------------------------------------ reads

PeerReply FakeServer::listWorkspacesCall(const Call& call) {
  // Deleted workspaces are listed too, with `deleted` set, and the order is by id, not by sort
  // order. The folder, document and automation listings work the same way.
  json::array out;
  for (const auto& [id, w] : workspaces_) out.push_back(workspaceJSON(w));
  return call.ok(out);
}

PeerReply FakeServer::documentationCall(const Call& call) { return call.ok(json::object{{"documentation", documentation_}}); }

PeerReply FakeServer::listDocumentFoldersCall(const Call& call) {
  json::array out;
  for (const auto& [id, f] : folders_)
    if (f.workspace == call.workspace) out.push_back(folderJSON(f));
  return call.ok(out);
}

PeerReply FakeServer::listDocumentsCall(const Call& call) {
  json::array out;
  const auto& documents = heldDocuments_ ? *heldDocuments_ : documents_;
  for (const auto& [id, d] : documents)
    if (d.workspace == call.workspace) out.push_back(documentJSON(d));
  return call.ok(out);
}

PeerReply FakeServer::getDocumentFileCall(const Call& call) {
  auto document = call.number("document_id");
  auto it = document ? documents_.find(*document) : documents_.end();
  if (it == documents_.end() || it->second.deleted || it->second.workspace != call.workspace) return notFound();
  const Document& d = it->second;
  return call.ok(json::object{{"document_id", d.id}, {"revision", d.revision}, {"contents", d.text}});
}

// The folder of a table call, in the call's workspace (deleted or not).
const FakeServer::Folder* FakeServer::tableFolder(const Call& call) const {
  // Whether the folder is a table isn't checked: a plain list folder in the right workspace is
  // accepted as well.
  auto folder = call.number("folder_id");
  auto it = folder ? folders_.find(*folder) : folders_.end();
  if (it == folders_.end() || it->second.workspace != call.workspace) return nullptr;
  return &it->second;
}

PeerReply FakeServer::listDocumentFolderPropertiesCall(const Call& call) {
  const Folder* folder = tableFolder(call);
  if (!folder) return notFound();
  json::array out;
  for (const auto& [id, p] : properties_)
    if (p.folder == folder->id) out.push_back(propertyJSON(p));
  return call.ok(out);
}

PeerReply FakeServer::listTableRowsCall(const Call& call) {
  const Folder* folder = tableFolder(call);
  if (!folder) return notFound();
  // The filters must be present as an array, but what they say isn't looked at: each live document
  // in the folder becomes a row.
  if (!call.args.if_contains("filters") || !call.args.at("filters").is_array()) return badRequest("filters are required.");
  json::array out;
  for (const auto& [id, d] : documents_) {
    // Compares an optional with a number. A document at the top has no folder, so it is unequal to
    // any id and is skipped.
    if (d.deleted || d.folder != folder->id) continue;
    json::array cells;
    // A document that never had a cell set still gets a row, with an empty `cells` array.
    if (auto c = cells_.find(id); c != cells_.end())
      for (const auto& [property, text] : c->second)
        cells.push_back(json::object{{"property_id", property}, {"value", json::object{{"type", "text"}, {"value", text}}}});
    out.push_back(json::object{{"document_id", id}, {"folder_id", folder->id}, {"title", d.title}, {"cells", cells}});
  }
  return call.ok(out);
}

PeerReply FakeServer::listAutomationsCall(const Call& call) {
  json::array out;
  for (const auto& [id, a] : automations_)
    if (a.workspace == call.workspace) out.push_back(automationJSON(a));
  return call.ok(out);
}

// ------------------------------------------------------------------ writes

PeerReply FakeServer::saveDocumentFileCall(const Call& call) {
  const json::value* target = call.args.if_contains("target");
  auto contents = call.string("contents");
  // The shape of the request is checked before the answer a test has forced, so a malformed save
  // is refused whatever setSaveAnswer() says. Both forced answers below return before the model is
  // touched.
  if (!target || !target->is_object() || !contents) return badRequest("target and contents are required.");
  if (saveAnswer_ == SaveAnswer::ineligible)
    return call.ok(json::object{{"outcome", "ineligible"}, {"reason", "This file can’t be saved."}});
  if (saveAnswer_ == SaveAnswer::unknown) return call.ok(json::object{{"outcome", "merged"}, {"merged", true}});
  std::string text = saveRewrite_ ? saveRewrite_(*contents) : *contents;
  const json::object& t = target->get_object();
  const json::value* kind = t.if_contains("kind");
  // Set by each of the two branches that go on. Every other path returns, so it is never null
  // where the change is logged.
  Document* d = nullptr;
  if (kind && kind->is_string() && kind->get_string() == "document") {
    d = live(documents_, integer(t, "document_id"), call.workspace);
    if (!d) return notFound();
    d->text = std::move(text);
    ++d->revision;
    d->modified = tick();
  } else if (kind && kind->is_string() && kind->get_string() == "new") {
    const json::value* name = t.if_contains("name");
    if (!name || !name->is_string()) return badRequest("name is required.");
    std::string title(name->get_string());
    // Requires a name before the extension: ".md" has 3 bytes and is turned down, while "a.md" has
    // 4 and becomes the title "a". The comparison is case-sensitive, so "a.MD" is turned down too.
    if (title.size() < 4 || !title.ends_with(".md"))
      return call.ok(json::object{{"outcome", "ineligible"}, {"reason", "Only Markdown files become documents."}});
    auto folder = integer(t, "folder_id");
    if (!folderIsLive(call.workspace, folder)) return notFound();
    title.resize(title.size() - 3);
    std::int64_t id = nextID_++;
    documents_[id] = Document{id, 1, call.workspace, folder, std::move(title), std::move(text), tick()};
    // Taken after the insertion, so that the change and the reply below use the stored document.
    // Its title and text were moved from, so the local strings no longer hold them.
    d = &documents_[id];
  } else {
    return badRequest("unknown target.");
  }
  // Both branches log here instead of through changed(), because a new document must stay at
  // revision 1 and the existing one has already had its revision and time set.
  logChange("document", d->id, call.workspace);
  // Built from the stored document, so after a rewrite the client receives the text that was kept,
  // not the text it sent.
  json::object file{{"document_id", d->id}, {"revision", d->revision}, {"contents", d->text}};
  return call.ok(json::object{{"outcome", "saved"}, {"file", file}});
}

// A document's rename, move or deletion, once made: its record as it is now.
PeerReply FakeServer::documentChanged(const Call& call, Document& d) {
  // Passing d.deleted makes a deletion show up as a removal in the feed, while a rename or move is
  // logged as an ordinary change. It runs before the record is built, so that the reply carries
  // the new revision.
  changed(d, "document", call.workspace, Stamp::modified, d.deleted);
  return call.ok(documentRecordJSON(d));
}

PeerReply FakeServer::renameDocumentCall(const Call& call) {
  Document* d = live(documents_, call.number("document_id"), call.workspace);
  if (!d) return notFound();
  if (!call.retitle(*d)) return badRequest("title is required.");
  return documentChanged(call, *d);
}

PeerReply FakeServer::moveDocumentCall(const Call& call) {
  Document* d = live(documents_, call.number("document_id"), call.workspace);
  if (!d) return notFound();
  auto folder = call.number("folder_id");
  // Checked before the document is altered, so a refused move leaves no trace.
  if (!folderIsLive(call.workspace, folder)) return notFound();
  d->folder = folder;
  return documentChanged(call, *d);
}

PeerReply FakeServer::deleteDocumentCall(const Call& call) {
  Document* d = live(documents_, call.number("document_id"), call.workspace);
  if (!d) return notFound();
  d->deleted = true;
  return documentChanged(call, *d);
}

PeerReply FakeServer::createDocumentFolderCall(const Call& call) {
  auto title = call.string("title");
  if (!title) return badRequest("title is required.");
  auto parent = call.number("parent_id");
  if (!folderIsLive(call.workspace, parent)) return notFound();
  std::int64_t id = nextID_++;
  // Puts the new folder after its siblings: with orders 0 and 5 it gets 6, and without siblings 0.
  // Deleted siblings count as well. Two missing parents compare equal, so folders at the top are
  // one another's siblings.
  std::int64_t order = 0;
  for (const auto& [other, f] : folders_)
    if (f.workspace == call.workspace && f.parent == parent) order = std::max(order, f.sortOrder + 1);
  folders_[id] = Folder{id, 1, call.workspace, parent, std::move(*title), order, false};
  tick();
  logChange("documentFolder", id, call.workspace);
  return call.ok(folderJSON(folders_[id]));
}

PeerReply FakeServer::renameDocumentFolderCall(const Call& call) {
  Folder* f = live(folders_, call.number("folder_id"), call.workspace);
  if (!f) return notFound();
  if (!call.retitle(*f)) return badRequest("title is required.");
  changed(*f, "documentFolder", call.workspace, Stamp::clockOnly);
  return call.ok(folderJSON(*f));
}

// Answered with every folder of the workspace, the moved one among them.
PeerReply FakeServer::moveDocumentFolderCall(const Call& call) {
  Folder* f = live(folders_, call.number("folder_id"), call.workspace);
  if (!f) return notFound();
  // The walk below climbs from the new parent to the top. If 3 is in 2 and 2 is in 1, moving 1
  // into 3 visits 3, 2 and then 1, and is refused. Refusing such moves is also what keeps the walk
  // finite, since a loop of parents would never reach the top.
  auto parent = call.number("parent_id");
  if (!folderIsLive(call.workspace, parent)) return notFound();
  // Never into itself or below itself.
  for (auto p = parent; p; p = folders_.at(*p).parent)
    if (*p == f->id) return PeerReply::refusal("validationFailed", "A folder can’t move into itself.");
  f->parent = parent;
  changed(*f, "documentFolder", call.workspace, Stamp::clockOnly);
  json::array out;
  for (const auto& [other, g] : folders_)
    if (g.workspace == call.workspace) out.push_back(folderJSON(g));
  return call.ok(out);
}

PeerReply FakeServer::deleteDocumentFolderCall(const Call& call) {
  Folder* f = live(folders_, call.number("folder_id"), call.workspace);
  if (!f) return notFound();
  // Only live contents block the deletion, so a folder whose documents and subfolders are all
  // deleted counts as empty.
  for (const auto& [other, g] : folders_)
    if (!g.deleted && g.parent == f->id) return PeerReply::refusal("validationFailed", "The folder isn’t empty.");
  for (const auto& [other, d] : documents_)
    if (!d.deleted && d.folder == f->id) return PeerReply::refusal("validationFailed", "The folder isn’t empty.");
  f->deleted = true;
  changed(*f, "documentFolder", call.workspace, Stamp::clockOnly, true);
  return call.ok(folderJSON(*f));
}

// Whether the call carries every member an automation's write needs.
bool FakeServer::hasAutomationMembers(const Call& call) {
  // Must succeed before automationWritten() is called, which reads these members without checking
  // them again. `color` and `symbol` aren't asked for, because an automation can do without them.
  const json::value* triggers = call.args.if_contains("triggers");
  return call.string("name") && call.string("description") && call.string("script") && call.boolean("read_only") &&
         call.boolean("accepts_arguments") && triggers && triggers->is_array();
}

// An automation's create or update, once its own members are set: the
// members the call carries, its answer and its change.
PeerReply FakeServer::automationWritten(const Call& call, Automation& a) {
  a.name = *call.string("name");
  a.description = *call.string("description");
  a.script = *call.string("script");
  a.readOnly = *call.boolean("read_only");
  a.acceptsArguments = *call.boolean("accepts_arguments");
  a.triggers = call.args.at("triggers").get_array();
  // A write replaces the whole automation, so a call without a colour or symbol clears the one
  // stored.
  a.color = call.string("color");
  a.symbol = call.string("symbol");
  // Logged directly, because both callers have already set the revision and `modified` and ticked
  // the clock. Using changed() here would raise a new automation to revision 2.
  logChange("automation", a.id, call.workspace);
  return call.ok(automationJSON(a));
}

PeerReply FakeServer::createAutomationCall(const Call& call) {
  if (!hasAutomationMembers(call)) return badRequest("an automation needs all its members.");
  std::int64_t id = nextID_++;
  std::int64_t now = tick();
  Automation made;
  made.id = id;
  made.revision = 1;
  made.workspace = call.workspace;
  made.createdAt = made.modified = now;
  automations_[id] = std::move(made);
  return automationWritten(call, automations_[id]);
}

PeerReply FakeServer::updateAutomationCall(const Call& call) {
  if (!hasAutomationMembers(call)) return badRequest("an automation needs all its members.");
  Automation* a = live(automations_, call.number("automation_id"), call.workspace);
  if (!a) return notFound();
  // Needed for an update only, since a create doesn't read it. Like the checks above it, this
  // comes before the first assignment, so a refused update changes nothing.
  auto enabled = call.boolean("enabled");
  if (!enabled) return badRequest("enabled is required.");
  a->enabled = *enabled;
  ++a->revision;
  a->modified = tick();
  return automationWritten(call, *a);
}

PeerReply FakeServer::moveAutomationCall(const Call& call) {
  Automation* a = live(automations_, call.number("automation_id"), call.workspace);
  if (!a) return notFound();
  auto to = call.number("to_workspace_id");
  if (!to || !workspaces_.count(*to) || workspaces_.at(*to).deleted) return notFound();
  // call.workspace is the workspace the automation leaves. The new one is set first, so the feed
  // entry and the reply both name the destination.
  a->workspace = *to;
  changed(*a, "automation", a->workspace, Stamp::modified);
  return call.ok(automationJSON(*a));
}

PeerReply FakeServer::deleteAutomationCall(const Call& call) {
  Automation* a = live(automations_, call.number("automation_id"), call.workspace);
  if (!a) return notFound();
  a->deleted = true;
  changed(*a, "automation", a->workspace, Stamp::modified, true);
  return call.ok(automationJSON(*a));
}

// Answers a poll with the changes after the given cursor, which is the id of the last change the
// client has seen. Changes and removals go into separate lists, and the current records travel
// with the changes.
PeerReply FakeServer::changesSince(const Call& call) {
  const json::object& args = call.args;
  std::int64_t head = feed_.empty() ? 0 : feed_.back().id;
  json::object page{{"more", false}, {"reset", false}};
  json::array changes, removed;
  // Every list is present in the reply even when empty, though only workspaces, documents, folders
  // and automations are ever filled.
  json::object records;
  for (const char* list : {"workspaces", "tasks", "task_folders", "tags", "saved_task_views", "documents", "document_folders",
                           "automations", "agents", "agent_skills", "workflows", "agent_messages", "feeds", "articles"})
    records[list] = json::array();
  std::string next = std::to_string(head);

  // A call without a cursor gets no changes, just the head of the feed, which gives a client a
  // point to start polling from.
  const json::value* from = args.if_contains("cursor");
  if (from && from->is_string()) {
    std::string text(from->get_string());
    // -1 marks a cursor that can't be read. stoll() throws on "" or "abc" and leaves it at -1,
    // while "12x" parses as 12 with 2 of 3 characters used and is set back to -1.
    std::int64_t after = -1;
    try {
      std::size_t used = 0;
      after = std::stoll(text, &used);
      if (used != text.size()) after = -1;
    } catch (...) {
    }
    // A cursor past the head can't have come from this feed. The client is told to reset and gets
    // the present head as its new cursor, without any changes.
    if (after < 0 || after > head) {
      page["reset"] = true;
    } else {
      std::vector<std::string> kinds;
      if (const json::value* k = args.if_contains("kinds"); k && k->is_array())
        for (const auto& v : k->get_array())
          if (v.is_string()) kinds.emplace_back(v.get_string());
      auto workspace = integer(args, "workspace_id");
      auto limit = integer(args, "limit");
      std::vector<const ChangeEntry*> matching;
      for (const auto& c : feed_) {
        if (c.id <= after) continue;
        // With no kinds given, everything passes. Entries that aren't text were dropped above, so
        // a list made only of those also passes everything.
        if (!kinds.empty() && std::find(kinds.begin(), kinds.end(), c.kind) == kinds.end()) continue;
        if (workspace && c.workspace != workspace) continue;
        matching.push_back(&c);
      }
      // A missing or negative limit means no limit.
      std::size_t count = limit && *limit >= 0 ? std::min<std::size_t>(matching.size(), std::size_t(*limit)) : matching.size();
      if (count < matching.size()) {
        page["more"] = true;
        // The cursor stops at the last change handed out: if 4, 7 and 9 match and the limit is 2,
        // it becomes "7" and the next poll begins with 9. With a limit of 0 it stays where it was.
        // A complete page keeps the head, so changes that were filtered out aren't scanned again.
        next = std::to_string(count > 0 ? matching[count - 1]->id : after);
      }
      for (std::size_t i = 0; i < count; ++i) {
        const ChangeEntry& c = *matching[i];
        if (c.removed) {
          // Here `id` and `change_id` are both the number of the feed entry; the deleted record's
          // own id is `record_id`.
          json::object r{{"id", c.id}, {"kind", c.kind}, {"record_id", c.record}, {"change_id", c.id}};
          if (c.workspace) r["workspace_id"] = *c.workspace;
          removed.push_back(r);
          continue;
        }
        // The record sent along is the present one, not the one at the time of the change. Two
        // edits of a document in one page send it twice with the same latest revision, and a
        // document deleted since then appears with `deleted` set.
        changes.push_back(json::object{{"id", c.id}, {"cause", "user"}, {"made_at", c.madeAt}});
        if (c.kind == "workspace" && workspaces_.count(c.record))
          records["workspaces"].as_array().push_back(workspaceJSON(workspaces_.at(c.record)));
        else if (c.kind == "document" && documents_.count(c.record))
          records["documents"].as_array().push_back(documentJSON(documents_.at(c.record)));
        else if (c.kind == "documentFolder" && folders_.count(c.record))
          records["document_folders"].as_array().push_back(folderJSON(folders_.at(c.record)));
        else if (c.kind == "automation" && automations_.count(c.record))
          records["automations"].as_array().push_back(automationJSON(automations_.at(c.record)));
      }
    }
  }
  page["cursor"] = next;
  page["removed"] = removed;
  page["records"] = records;
  page["changes"] = changes;
  return PeerReply::ok("listChanges", page);
}

// ------------------------------------------------------------------ sample

void FakeServer::seedSample() {
  // Built with the public methods, each of which takes the mutex, so it must not be called with
  // the mutex held. Ids follow the order of these calls, so adding a record in the middle shifts
  // the ids of all that come after it.
  std::int64_t work = addWorkspace("Work");
  std::int64_t notes = addFolder(work, "Notes", std::nullopt, 0);
  std::int64_t projects = addFolder(work, "Projects", std::nullopt, 1, true);
  std::int64_t archive = addFolder(work, "Archive", notes, 0);
  addDocument(work, "Plan", "# Plan\n\n- Ship the file presenter.\n- Write the README.\n", notes);
  // The slashes make this a title that can't serve as a file name unchanged.
  addDocument(work, "Meeting 2026/12/01", "# Meeting\n\nDecisions were made.\n", notes);
  addDocument(work, "Old ideas", "Nothing here yet.\n", archive);
  std::int64_t status = addProperty(projects, "Status", 0);
  std::int64_t owner = addProperty(projects, "Owner", 1);
  // The one formula property of the sample. No row is given a cell for it.
  addProperty(projects, "Summary", 2, true);
  std::int64_t atlas = addDocument(work, "Atlas", "# Atlas\n\nThe map of everything.\n", projects);
  setCell(atlas, status, "Active");
  setCell(atlas, owner, "Robin");
  std::int64_t beacon = addDocument(work, "Beacon", "# Beacon\n\nA signal.\n", projects);
  setCell(beacon, status, "Planned");
  addDocument(work, "Welcome", "# Welcome\n\nThis is a sample workspace of the fake server.\n");
  addAutomation(work, "Daily digest", "export default async function run() {\n  return \"digest\";\n}\n");
  addAutomation(work, "Tidy up", "export default async function run() {}\n");

  std::int64_t home = addWorkspace("Home");
  std::int64_t recipes = addFolder(home, "Recipes");
  addDocument(home, "Bread", "Flour, water, salt, time.\n", recipes);
  addDocument(home, "Shopping list", "- Milk\n- Eggs\n");
  setDocumentation(
      "// The Quorvane scripting interface.\n"
      "declare namespace quorvane {\n"
      "  function log(message: string): void;\n"
      "}\n");
}

}  // namespace quorvane::testing
