// The memory the file presenter holds for large answers, beside the size of
// the answer itself:
//
//   WorkspaceList     a new Library fetching the workspace list (and keeping it)
//   RootListing       the root folder's items from a new Library: the list and every item
//   LsRoot            what `quorvane-files ls /` does: the root's items from a new
//                     Library through the extension, the host and the command's
//                     item tree, each item's name written to a sink
//   FolderListing     the items of a workspace of many documents, from a Library
//                     that holds the workspace list already
//   DocumentContents  one large document's contents read through the Library
//   Cat               what `quorvane-files cat` does: the contents through the
//                     extension and the host, written to a sink as they are read
//   LargeFolderListing  FolderListing for a folder of documents whose listing
//                     is just under the reply limit
//   Ls                what `quorvane-files ls` does with that folder: its items
//                     through the extension and the host
//   Contents          DocumentContents of documents of three sizes (MiB: an
//                     answer of 8, 32 or 79 MiB) on each road (road: 0 the
//                     local socket, 1 HTTPS with a Content-Length, 2 HTTPS
//                     chunked)
//
// Counters: answer_MiB (the server's reply), peak_MiB (the most memory held at
// once during the operation beyond what was held before it), kept_MiB (what is
// still held after it, the result and the caches), vs_answer (peak over
// answer; aim: at most 2, plus a fixed amount for small answers),
// beyond_2x_MiB (the peak beyond twice the answer: that fixed amount, which
// stays the same as the answer grows) and rss_peak_MiB (the resident set's
// growth; see Meter).
//
// Memory is counted by this program's own operator new and delete: the bytes
// asked for and not yet given back, the same in every build (a sanitizer's
// own bookkeeping is not counted). A block counts whole even where its pages
// were never touched, so this is the most the program can have resident.
// The server runs in a child process, so that none of its memory is; it
// answers from replies made once; the HTTPS servers are TLS peers there.
// Sizes: QUORVANE_BENCH_WORKSPACES (700,000), QUORVANE_BENCH_DOCUMENTS
// (200,000), QUORVANE_BENCH_LARGE_FOLDER (480,000 documents) and
// QUORVANE_BENCH_DOCUMENT_MB (75).

#include <benchmark/benchmark.h>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <optional>
#include <string_view>

#include "Extension/FileProviderExtension.hpp"
#include "Extension/Library.hpp"
#include "Host/ExtensionHost.hpp"
#include "Host/ItemTree.hpp"
#include "Platform/FileProvider/Manager.hpp"
#include "QuorvaneKit/Async/Task.hpp"
#include "QuorvaneKit/Transport/TLS/ClientIdentity.hpp"
#include "support/RawSocketClient.hpp"
#include "support/TestPeer.hpp"
#include "support/TlsPeer.hpp"

// ------------------------------------------------------------------ counting

namespace {

std::atomic<std::int64_t> liveBytes{0};
std::atomic<std::int64_t> peakBytes{0};

void counted(std::int64_t change) {
  std::int64_t now = liveBytes.fetch_add(change, std::memory_order_relaxed) + change;
  std::int64_t peak = peakBytes.load(std::memory_order_relaxed);
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

// Each block carries its size just before the bytes handed out, in a header
// that keeps the alignment of the bytes after it.
constexpr std::size_t headerSize = alignof(std::max_align_t);

void* allocate(std::size_t n, std::size_t alignment = headerSize) {
  alignment = std::max(alignment, headerSize);
  std::size_t total = (n + alignment + alignment - 1) / alignment * alignment;
  void* base = alignment == headerSize ? std::malloc(total) : std::aligned_alloc(alignment, total);
  if (!base) throw std::bad_alloc();
  char* bytes = static_cast<char*>(base) + alignment;
  reinterpret_cast<std::size_t*>(bytes)[-1] = n;
  counted(std::int64_t(n));
  return bytes;
}

void release(void* p, std::size_t alignment = headerSize) noexcept {
  if (!p) return;
  alignment = std::max(alignment, headerSize);
  char* bytes = static_cast<char*>(p);
  counted(-std::int64_t(reinterpret_cast<std::size_t*>(bytes)[-1]));
  std::free(bytes - alignment);
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void* operator new(std::size_t n, std::align_val_t a) { return allocate(n, std::size_t(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate(n, std::size_t(a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  try {
    return allocate(n, std::size_t(a));
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t& t) noexcept { return operator new(n, a, t); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t a) noexcept { release(p, std::size_t(a)); }
void operator delete[](void* p, std::align_val_t a) noexcept { release(p, std::size_t(a)); }
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept { release(p, std::size_t(a)); }
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept { release(p, std::size_t(a)); }
void operator delete(void* p, std::align_val_t a, const std::nothrow_t&) noexcept { release(p, std::size_t(a)); }
void operator delete[](void* p, std::align_val_t a, const std::nothrow_t&) noexcept { release(p, std::size_t(a)); }

namespace quorvane {
namespace {

using namespace std::chrono_literals;

constexpr double mebibyte = 1024.0 * 1024.0;

std::int64_t sizeFromEnvironment(const char* name, std::int64_t fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  return std::max<std::int64_t>(1, std::atoll(text));
}

// The answers of the Contents rows, in MiB, and their documents (the
// largest is the big document).
constexpr int contentSizes[] = {8, 32, 79};
constexpr std::int64_t sizedDocuments[] = {4, 5, 3};

// What the server child made, for the benchmarks to ask for.
struct World {
  std::int64_t manyWorkspace = 0;
  std::int64_t bigWorkspace = 0;
  std::int64_t bigDocument = 0;
  std::int64_t largeWorkspace = 0;
  // The HTTPS servers: answers with a Content-Length, answers chunked.
  std::uint16_t lengthPort = 0;
  std::uint16_t chunkedPort = 0;
  char fingerprint[65] = {};
};

std::filesystem::path folder;
std::string socketPath;
World world;
pid_t serverProcess = -1;

// A Markdown text of about `bytes`, with the quotes and line feeds that a
// JSON string escapes.
std::string largeText(std::size_t bytes) {
  std::string text;
  text.reserve(bytes + 64);
  for (int line = 0; text.size() < bytes; ++line)
    text += "Line " + std::to_string(line) + " of the \"plan\": words, words and more words.\n";
  return text;
}

// The envelope of a result, as the server writes it.
std::string okLine(std::string_view type, const boost::json::value& data) {
  return boost::json::serialize(boost::json::object{{"ok", boost::json::object{{"type", type}, {"data", data}}}});
}

boost::json::object documentRecord(std::int64_t id, std::int64_t workspace, std::string title, const std::string& text) {
  return boost::json::object{{"id", id},         {"revision", 1},   {"workspace_id", workspace},
                             {"deleted", false}, {"title", title},  {"opening", text.substr(0, 40)},
                             {"size", std::int64_t(text.size())},   {"modified", 1750000000},
                             {"pinned", false},  {"locked", false}};
}

// The server, in a child process until this process ends: a test peer that
// answers the calls the benchmarks make with replies made once, so that a
// long list costs the server nothing per call. False when it did not start.
bool startServer() {
  char pattern[] = "/tmp/quorvane-memory-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return false;
  folder = pattern;
  socketPath = (folder / "quorvaned.sock").string();
  int ready[2], alive[2];
  if (::pipe(ready) != 0 || ::pipe(alive) != 0) return false;
  serverProcess = ::fork();
  if (serverProcess < 0) return false;
  if (serverProcess == 0) {
    ::close(ready[0]);
    ::close(alive[1]);
    const std::int64_t workspaces = sizeFromEnvironment("QUORVANE_BENCH_WORKSPACES", 700'000);
    const std::int64_t documents = sizeFromEnvironment("QUORVANE_BENCH_DOCUMENTS", 200'000);
    const std::int64_t largeFolder = sizeFromEnvironment("QUORVANE_BENCH_LARGE_FOLDER", 480'000);
    const std::int64_t megabytes = sizeFromEnvironment("QUORVANE_BENCH_DOCUMENT_MB", 75);
    World made{2, 1, 3, 4};
    const std::string text = largeText(std::size_t(megabytes) << 20);
    std::string workspaceList, manyDocuments, largeDocuments, bigDocuments, bigFile;
    {
      boost::json::array list;
      list.reserve(std::size_t(workspaces));
      for (std::int64_t w = 1; w <= workspaces; ++w) {
        std::string title = w == made.bigWorkspace ? "Big" : w == made.manyWorkspace ? "Many" : "Workspace " + std::to_string(w);
        list.push_back(boost::json::object{{"id", w},           {"revision", 1},   {"title", title},
                                           {"color", "blue"},   {"sort_order", w}, {"deleted", false}});
      }
      workspaceList = okLine("listWorkspaces", list);
    }
    {
      boost::json::array list;
      list.reserve(std::size_t(documents));
      for (std::int64_t d = 0; d < documents; ++d)
        list.push_back(documentRecord(1'000'000'000 + d, made.manyWorkspace, "Document " + std::to_string(d), "text"));
      manyDocuments = okLine("listDocuments", list);
    }
    {
      boost::json::array list;
      list.reserve(std::size_t(largeFolder));
      for (std::int64_t d = 0; d < largeFolder; ++d)
        list.push_back(documentRecord(2'000'000'000 + d, made.largeWorkspace, "Document " + std::to_string(d), "text"));
      largeDocuments = okLine("listDocuments", list);
    }
    // The documents of the Contents rows: texts whose answers are of their
    // sizes (a JSON string of the text is about 79/75 of it), the largest the
    // big document.
    std::map<std::int64_t, std::string> files;
    {
      boost::json::array list;
      for (std::size_t i = 0; i < std::size(contentSizes); ++i) {
        const std::int64_t id = sizedDocuments[i];
        std::string sized = id == made.bigDocument ? text : largeText(std::size_t(double(contentSizes[i]) * 75 / 79 * (1 << 20)));
        list.push_back(documentRecord(id, made.bigWorkspace, "Plan " + std::to_string(id), sized));
        files[id] = okLine("getDocumentFile", boost::json::object{{"document_id", id}, {"revision", 1}, {"contents", sized}});
      }
      bigDocuments = okLine("listDocuments", list);
    }
    bigFile = files[made.bigDocument];
    // The answer line (without its line feed) to a request header.
    const std::string empty = okLine("", boost::json::array{});
    const std::string smallWorkspaces = okLine(
        "listWorkspaces", boost::json::array{boost::json::object{{"id", made.bigWorkspace}, {"revision", 1}, {"title", "Big"},
                                                                 {"color", "blue"}, {"sort_order", 1}, {"deleted", false}}});
    auto answer = [&](const boost::json::object& header, bool overHTTPS) -> const std::string* {
      const auto* typed = header.if_contains("type");
      const std::string type = typed && typed->is_string() ? std::string(typed->get_string()) : std::string();
      std::int64_t workspace = 0, document = 0;
      if (const auto* args = header.if_contains("args"); args && args->is_object()) {
        if (const auto* w = args->get_object().if_contains("workspace_id"); w && w->is_int64()) workspace = w->get_int64();
        if (const auto* d = args->get_object().if_contains("document_id"); d && d->is_int64()) document = d->get_int64();
      }
      if (type == "listWorkspaces") return overHTTPS ? &smallWorkspaces : &workspaceList;
      if (type == "listDocuments" && workspace == made.manyWorkspace) return &manyDocuments;
      if (type == "listDocuments" && workspace == made.largeWorkspace) return &largeDocuments;
      if (type == "listDocuments" && workspace == made.bigWorkspace) return &bigDocuments;
      if (type == "getDocumentFile" && files.count(document)) return &files[document];
      return nullptr;
    };
    auto peer = testing::TestPeer::at(socketPath);
    peer->onCall([&](const testing::PeerRequest& request) {
      const std::string type = request.type();
      if (const std::string* line = answer(request.header, false)) return testing::PeerReply::line(*line);
      if (type == "documentation") return testing::PeerReply::ok(type, boost::json::object{{"documentation", "declare const q: unknown;\n"}});
      return testing::PeerReply::ok(type, boost::json::array{});
    });
    // The HTTPS servers answer from the same lines.
    std::optional<testing::TlsPeer> https[2];
    testing::TlsPeerOptions options;
    options.key = testing::TestKey::p256();
    for (int chunked = 0; chunked < 2; ++chunked) {
      auto& server = https[chunked].emplace(options);
      server.route("request", [&, chunked](const testing::TlsRequest& request) {
        boost::system::error_code ec;
        auto parsed = boost::json::parse(std::string_view(request.body).substr(0, request.body.find('\n')), ec);
        const std::string* line = !ec && parsed.is_object() ? answer(parsed.get_object(), true) : nullptr;
        testing::TlsReply reply = testing::TlsReply::ok((line ? *line : empty) + "\n");
        if (chunked) reply.chunked = 16u << 10;
        return reply;
      });
    }
    made.lengthPort = https[0]->port();
    made.chunkedPort = https[1]->port();
    const std::string fingerprint = https[0]->fingerprint();
    std::snprintf(made.fingerprint, sizeof made.fingerprint, "%s", fingerprint.c_str());
    (void)!::write(ready[1], &made, sizeof made);
    char byte;
    while (::read(alive[0], &byte, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(alive[0]);
  // The write end stays open, unused, until this process ends.
  return ::read(ready[0], &world, sizeof world) == ssize_t(sizeof world);
}

void stopServer() {
  if (serverProcess <= 0) return;
  ::kill(serverProcess, SIGTERM);
  ::waitpid(serverProcess, nullptr, 0);
  std::filesystem::remove_all(folder);
}

// The length of the server's reply line to `frame`, read by a plain client.
std::int64_t answerSize(const std::string& frame) {
  testing::RawSocketClient raw(socketPath);
  std::string line;
  if (!raw.connected() || !raw.exchangeLine("{\"use\":\"request\"}\n", line) || !raw.exchangeLine(frame, line)) return 0;
  return std::int64_t(line.size()) + 1;
}

// The roads of the Contents rows.
enum Road { socketRoad, lengthRoad, chunkedRoad };

ClientCredential credentialFor(Road road) {
  if (road == socketRoad) return ClientCredential::local("Bench", std::string_view("Bench"), socketPath);
  static const ClientIdentity identity = ClientIdentity::named("Bench");
  return ClientCredential("127.0.0.1", road == lengthRoad ? world.lengthPort : world.chunkedPort, world.fingerprint,
                          identity.certificate, identity.privateKey);
}

std::shared_ptr<Library> newLibrary(Road road = socketRoad) {
  auto credential = credentialFor(road);
  auto clocks = Library::systemClocks();
  // Nothing expires while a benchmark runs.
  clocks.monotonic = [] { return Library::Instant(1); };
  return std::make_shared<Library>(std::optional<ClientCredential>(std::move(credential)), std::move(clocks));
}

// A line "Name:  <n> kB" of /proc/self/status, in bytes; -1 without it.
std::int64_t statusBytes(std::string_view name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, name.size(), name) == 0 && line.size() > name.size() && line[name.size()] == ':')
      return std::atoll(line.c_str() + name.size() + 1) * 1024;
  return -1;
}

// The memory held beyond what was held when it began: at most (peak) and at
// the end (kept); and beside the count, the resident set's high-water mark,
// reset here, which leaves out the pages of a block never touched (under
// AddressSanitizer run with ASAN_OPTIONS=quarantine_size_mb=0, so that freed
// blocks leave at once, and expect an eighth more for its shadow).
class Meter {
 public:
  Meter() : base_(liveBytes.load()) {
    peakBytes.store(base_);
    std::ofstream("/proc/self/clear_refs") << "5";
    residentBase_ = statusBytes("VmRSS");
  }
  void report(benchmark::State& state, std::int64_t answer) {
    const double peak = double(peakBytes.load() - base_);
    const double kept = double(liveBytes.load() - base_);
    state.counters["answer_MiB"] = double(answer) / mebibyte;
    state.counters["peak_MiB"] = peak / mebibyte;
    state.counters["kept_MiB"] = kept / mebibyte;
    if (answer > 0) state.counters["vs_answer"] = peak / double(answer);
    // What the peak holds beyond twice the answer: the aim's fixed amount.
    if (answer > 0) state.counters["beyond_2x_MiB"] = (peak - 2.0 * double(answer)) / mebibyte;
    if (std::int64_t high = statusBytes("VmHWM"); high >= 0 && residentBase_ >= 0)
      state.counters["rss_peak_MiB"] = double(high - residentBase_) / mebibyte;
    state.SetLabel("aim: vs_answer <= 2, plus a fixed amount (beyond_2x_MiB)");
  }

 private:
  std::int64_t base_;
  std::int64_t residentBase_ = -1;
};

template <class T>
T onLibrary(const std::shared_ptr<Library>& library, awaitable<T> operation) {
  return runTask(library->perform(std::move(operation)), 600s);
}

void WorkspaceList(benchmark::State& state) {
  const std::int64_t answer = answerSize("{\"type\":\"listWorkspaces\"}\n");
  for (auto _ : state) {
    auto library = newLibrary();
    Meter meter;
    auto list = onLibrary(library, library->workspaces());
    meter.report(state, answer);
    state.counters["items"] = double(list->order.size());
  }
}

void RootListing(benchmark::State& state) {
  const std::int64_t answer = answerSize("{\"type\":\"listWorkspaces\"}\n");
  for (auto _ : state) {
    auto library = newLibrary();
    Meter meter;
    auto items = onLibrary(library, library->childItems(Node::root()));
    meter.report(state, answer);
    state.counters["items"] = double(items.size());
  }
}

void LsRoot(benchmark::State& state) {
  const std::int64_t answer = answerSize("{\"type\":\"listWorkspaces\"}\n");
  fp::Manager::setTemporaryRoot(folder / "fp");
  for (auto _ : state) {
    auto library = newLibrary();
    host::ExtensionHost host(std::make_shared<FileProviderExtension>(fp::Domain{"bench", "Bench"}, library));
    std::size_t written = 0, items = 0;
    Meter meter;
    {
      host::ItemTree tree(host, cacheLifetime);
      auto root = tree.resolve("/");
      for (const auto& item : tree.children(root->itemIdentifier())) {
        written += item->filename().size() + 2;
        ++items;
      }
    }
    meter.report(state, answer);
    state.counters["items"] = double(items);
    benchmark::DoNotOptimize(written);
  }
  fp::Manager::setTemporaryRoot(std::nullopt);
}

// The items of a workspace's folder, from a Library that holds the
// workspace list already.
void listFolder(benchmark::State& state, std::int64_t workspace) {
  const std::int64_t answer =
      answerSize("{\"type\":\"listDocuments\",\"args\":{\"workspace_id\":" + std::to_string(workspace) + "}}\n");
  for (auto _ : state) {
    auto library = newLibrary();
    onLibrary(library, library->workspaces());
    Meter meter;
    auto items = onLibrary(library, library->childItems(Node::workspace(workspace)));
    meter.report(state, answer);
    state.counters["items"] = double(items.size());
  }
}

void FolderListing(benchmark::State& state) { listFolder(state, world.manyWorkspace); }

void LargeFolderListing(benchmark::State& state) { listFolder(state, world.largeWorkspace); }

// What `quorvane-files ls` does with that folder: its items through the
// extension's enumerator and the host, each item's name written to a sink.
void Ls(benchmark::State& state) {
  const std::int64_t workspace = world.largeWorkspace;
  const std::int64_t answer =
      answerSize("{\"type\":\"listDocuments\",\"args\":{\"workspace_id\":" + std::to_string(workspace) + "}}\n");
  fp::Manager::setTemporaryRoot(folder / "fp");
  for (auto _ : state) {
    auto library = newLibrary();
    onLibrary(library, library->workspaces());
    host::ExtensionHost host(std::make_shared<FileProviderExtension>(fp::Domain{"bench", "Bench"}, library));
    std::size_t written = 0;
    Meter meter;
    auto items = host.list(Node::workspace(workspace).identifier());
    for (const auto& item : items) written += item->filename().size() + 1;
    meter.report(state, answer);
    state.counters["items"] = double(items.size());
    benchmark::DoNotOptimize(written);
  }
  fp::Manager::setTemporaryRoot(std::nullopt);
}

std::string contentsFrame(std::int64_t document) {
  return "{\"type\":\"getDocumentFile\",\"args\":{\"workspace_id\":" + std::to_string(world.bigWorkspace) +
         ",\"document_id\":" + std::to_string(document) + "}}\n";
}

std::string contentsFrame() { return contentsFrame(world.bigDocument); }

void DocumentContents(benchmark::State& state) {
  const std::int64_t answer = answerSize(contentsFrame());
  for (auto _ : state) {
    auto library = newLibrary();
    onLibrary(library, library->item(Node::document(world.bigDocument)));
    Meter meter;
    auto contents = onLibrary(library, library->contents(Node::document(world.bigDocument)));
    meter.report(state, answer);
    benchmark::DoNotOptimize(contents.bytes.data());
  }
}

void Contents(benchmark::State& state) {
  const auto road = static_cast<Road>(state.range(0));
  std::int64_t document = 0;
  for (std::size_t i = 0; i < std::size(contentSizes); ++i)
    if (contentSizes[i] == state.range(1)) document = sizedDocuments[i];
  // The same reply on each road: its line on the socket, the body over HTTPS.
  const std::int64_t answer = answerSize(contentsFrame(document));
  for (auto _ : state) {
    auto library = newLibrary(road);
    onLibrary(library, library->item(Node::document(document)));
    Meter meter;
    auto contents = onLibrary(library, library->contents(Node::document(document)));
    meter.report(state, answer);
    benchmark::DoNotOptimize(contents.bytes.data());
  }
}

void Cat(benchmark::State& state) {
  const std::int64_t answer = answerSize(contentsFrame());
  fp::Manager::setTemporaryRoot(folder / "fp");
  for (auto _ : state) {
    auto library = newLibrary();
    onLibrary(library, library->item(Node::document(world.bigDocument)));
    host::ExtensionHost host(std::make_shared<FileProviderExtension>(fp::Domain{"bench", "Bench"}, library));
    std::size_t written = 0;
    Meter meter;
    host.contents(Node::document(world.bigDocument).identifier(), [&](std::string_view bytes) { written += bytes.size(); });
    meter.report(state, answer);
    benchmark::DoNotOptimize(written);
  }
  fp::Manager::setTemporaryRoot(std::nullopt);
}

BENCHMARK(WorkspaceList)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RootListing)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(LsRoot)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(FolderListing)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(DocumentContents)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Cat)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(LargeFolderListing)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Ls)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Contents)
    ->ArgsProduct({{socketRoad, lengthRoad, chunkedRoad}, {8, 32, 79}})
    ->ArgNames({"road", "MiB"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) {
  // Before anything starts a thread, so that the child is a plain copy.
  if (!quorvane::startServer()) {
    std::fprintf(stderr, "FilesMemoryBench: the fake server did not start\n");
    quorvane::stopServer();
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  quorvane::stopServer();
  return 0;
}
