// The file presenter against the fake server, beside a local directory
// listing of a tree of the same shape in the same run.
//
//   DirectoryListing   readdir and stat over 500 folders of 20 files (the baseline)
//   EnumerateCold      every container of a workspace of 10,000 documents in
//                      500 folders, from a new Library (calls counted)
//   EnumerateWarm      the same again on warm caches (aim: at most 20 us per
//                      item, and no calls)
//   ActorHop           the bare actor hop: a handler posted from this thread
//                      onto a strand of the library's runtime (the actor is
//                      one), this thread waiting until it ran
//   ItemEntry          item(for:) through the extension's entry point, warm
//                      (one handler posted to the actor, answering there),
//                      this thread waiting for its completion the same way
//                      (aim: /64 within 3 times the batched bare hop)
//   ItemOwnStrand      the same request run as requests that touch a file
//                      run (and as every request ran before): the launcher's
//                      task on a strand of its own, hopping onto the actor
//                      for the operation and back
//   ItemWarm           one item(for:) operation handed to the actor with
//                      runTask (a task of its own, a future waited on)
//   The three Item* take turns with a bare hop in every iteration, so that
//   vs_hop (the median request over the median hop beside it, hop_us) is a
//   ratio of the same moments on a noisy machine. /1 is one request at a
//   time (the latency, wake-ups included); /64 sends 64 and waits for all
//   (the cost of the path, wake-ups spread).
//   ItemBuildWarm      item(for:) for 10,000 documents inside one actor operation
//   NameTitles         ordering and naming 10,000 Unicode titles, beside a plain
//                      byte sort and set of the same titles (NameTitlesBytes)
//
// Counters: calls (server calls per iteration), per_item_us, vs_dir (time
// per item over the directory listing's time per entry), hop_us and vs_hop.

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <set>

#include "Extension/FileProviderExtension.hpp"
#include "Extension/Library.hpp"
#include "QuorvaneKit/Async/Task.hpp"
#include "QuorvaneKit/Client/QuorvaneClient.hpp"
#include "support/FakeServer.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

constexpr int folderCount = 500;
constexpr int documentsPerFolder = 20;
constexpr int documentCount = folderCount * documentsPerFolder;

// Seconds per directory entry of the baseline, once measured.
double baselinePerEntry = 0;

// How the benchmark thread waits for answers from the runtime's thread:
// the same in the baseline and in the requests, so that the ratio measures
// what lies between. Only the awaited answer wakes it, so a batch costs one
// wake-up. (Spinning instead starves the runtime's thread when both land
// on one core.) The counts only grow, so no waiter ever reads a flag that
// is gone.
struct Answers {
  std::atomic<std::uint64_t> count{0};
  std::atomic<std::uint64_t> awaited{0};
  void arrived() {
    if (count.fetch_add(1, std::memory_order_acq_rel) + 1 >= awaited.load(std::memory_order_acquire)) count.notify_one();
  }
  void waitFor(std::uint64_t n) {
    awaited.store(n, std::memory_order_release);
    for (std::uint64_t seen = count.load(std::memory_order_acquire); seen < n; seen = count.load(std::memory_order_acquire))
      count.wait(seen, std::memory_order_acquire);
  }
};

// One hop onto a fresh strand of the runtime, as the actor is one, and back.
void hopOnce(const boost::asio::any_io_executor& strand, Answers& answers, std::uint64_t n) {
  boost::asio::post(strand, [&answers] { answers.arrived(); });
  answers.waitFor(n);
}

void ActorHop(benchmark::State& state) {
  // The actor's own kind of strand (of the io_context, held in place), so
  // that the hop costs what the actor's hop costs.
  boost::asio::any_io_executor actor = newStrand();
  Answers answers;
  std::uint64_t n = 0;
  for (auto _ : state) hopOnce(actor, answers, ++n);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Times, in every iteration, a batch of bare hops and then a batch of
// requests (`request(n, answers)` sends the n-th, whose completion calls
// answers.arrived()); the benchmark's time is the requests' alone.
template <class Request>
void pairedWithHops(benchmark::State& state, Request request) {
  const auto batch = std::uint64_t(state.range(0));
  boost::asio::any_io_executor actor = newStrand();
  Answers hopped, answers;
  std::uint64_t hops = 0, requests = 0;
  std::vector<double> hopTimes, requestTimes;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (std::uint64_t i = 0; i < batch; ++i) boost::asio::post(actor, [&hopped] { hopped.arrived(); });
    hopped.waitFor(hops += batch);
    auto t1 = Clock::now();
    for (std::uint64_t i = 0; i < batch; ++i) request(requests++, answers);
    answers.waitFor(requests);
    auto t2 = Clock::now();
    double hop = std::chrono::duration<double>(t1 - t0).count() / double(batch);
    double one = std::chrono::duration<double>(t2 - t1).count() / double(batch);
    hopTimes.push_back(hop);
    requestTimes.push_back(one);
    state.SetIterationTime(one);
  }
  double hop = median(hopTimes);
  state.counters["hop_us"] = hop * 1e6;
  if (hop > 0) state.counters["vs_hop"] = median(requestTimes) / hop;
}

struct World {
  testing::FakeServer server;
  std::int64_t workspace = 0;
  std::vector<std::int64_t> folders, documents;
  World() {
    workspace = server.addWorkspace("Bench");
    for (int f = 0; f < folderCount; ++f) {
      std::int64_t id = server.addFolder(workspace, "Folder " + std::to_string(f), std::nullopt, f);
      folders.push_back(id);
      for (int d = 0; d < documentsPerFolder; ++d)
        documents.push_back(server.addDocument(workspace, "Document " + std::to_string(f * documentsPerFolder + d), "text", id));
    }
    server.addAutomation(workspace, "Job", "run()");
  }
  static World& shared() {
    static World world;
    return world;
  }
};

std::shared_ptr<Library> libraryFor(World& world, bool frozenClock) {
  auto credential = ClientCredential::local("Bench", std::string_view("Bench"), world.server.socketPath());
  auto clocks = Library::systemClocks();
  if (frozenClock) clocks.monotonic = [] { return Library::Instant(1); };
  return std::make_shared<Library>(std::optional<ClientCredential>(std::move(credential)), std::move(clocks));
}

// Lists every container below the workspace, as the system does when it
// enumerates them one by one; returns the number of items.
std::size_t enumerate(const std::shared_ptr<Library>& library, std::int64_t workspace) {
  std::size_t items = 0;
  std::vector<Node> pending{Node::workspace(workspace)};
  while (!pending.empty()) {
    Node n = pending.back();
    pending.pop_back();
    auto listed = runTask(library->perform(library->childItems(n)), 120s);
    items += listed.size();
    for (const auto& i : listed)
      if (i->node().isContainer()) pending.push_back(i->node());
  }
  return items;
}

std::filesystem::path makeTree() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-files-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  std::filesystem::path root = pattern;
  for (int f = 0; f < folderCount; ++f) {
    auto folder = root / ("Folder " + std::to_string(f));
    std::filesystem::create_directory(folder);
    for (int d = 0; d < documentsPerFolder; ++d) std::ofstream(folder / ("Document " + std::to_string(d) + ".md")) << "text";
  }
  return root;
}

std::size_t listTree(const std::filesystem::path& dir) {
  std::size_t n = 0;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::filesystem::path p = dir / e->d_name;
    struct stat st {};
    ::lstat(p.c_str(), &st);
    ++n;
    if (S_ISDIR(st.st_mode)) n += listTree(p);
  }
  ::closedir(d);
  return n;
}

void DirectoryListing(benchmark::State& state) {
  std::filesystem::path root = makeTree();
  std::size_t entries = 0;
  for (auto _ : state) entries = listTree(root);
  state.SetItemsProcessed(std::int64_t(state.iterations() * entries));
  std::filesystem::remove_all(root);
  benchmark::DoNotOptimize(entries);
}

void reportPerItem(benchmark::State& state, std::size_t items, double seconds) {
  double perItem = seconds / double(state.iterations()) / double(items);
  state.counters["per_item_us"] = perItem * 1e6;
  if (baselinePerEntry > 0) state.counters["vs_dir"] = perItem / baselinePerEntry;
  state.SetItemsProcessed(std::int64_t(state.iterations() * items));
}

void EnumerateCold(benchmark::State& state) {
  World& world = World::shared();
  std::size_t items = 0;
  int calls = 0;
  double seconds = 0;
  for (auto _ : state) {
    auto library = libraryFor(world, false);
    world.server.resetCalls();
    auto start = std::chrono::steady_clock::now();
    items = enumerate(library, world.workspace);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    calls = world.server.totalCalls();
  }
  state.counters["calls"] = calls;
  state.counters["items"] = double(items);
  reportPerItem(state, items, seconds);
}

void EnumerateWarm(benchmark::State& state) {
  World& world = World::shared();
  auto library = libraryFor(world, true);
  enumerate(library, world.workspace);
  world.server.resetCalls();
  std::size_t items = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) items = enumerate(library, world.workspace);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["calls"] = double(world.server.totalCalls()) / double(state.iterations());
  reportPerItem(state, items, seconds);
  state.SetLabel("aim: per_item_us <= 20, calls = 0");
}

void ItemEntry(benchmark::State& state) {
  World& world = World::shared();
  auto library = libraryFor(world, true);
  enumerate(library, world.workspace);
  FileProviderExtension extension(fp::Domain{"bench", "Bench"}, library);
  std::vector<fp::ItemIdentifier> identifiers;
  for (std::int64_t d : world.documents) identifiers.push_back(Node::document(d).identifier());
  std::atomic<std::size_t> failures{0};
  pairedWithHops(state, [&](std::uint64_t n, Answers& answers) {
    fp::ItemCompletion completion = [&](fp::ItemPtr item, std::optional<fp::Error> error) {
      if (error || !item) ++failures;
      answers.arrived();
    };
    benchmark::DoNotOptimize(extension.item(identifiers[n % identifiers.size()], std::move(completion)));
  });
  if (failures) state.SkipWithError("an item request failed");
  if (state.range(0) > 1) state.SetLabel("aim: vs_hop <= 3");
}

awaitable<void> lookUpThroughPerform(std::shared_ptr<Library> library, Node node, fp::ItemCompletion completion) {
  auto building = library->item(node);
  auto performing = library->perform(std::move(building));
  FileItemPtr item = co_await std::move(performing);
  completion(std::move(item), std::nullopt);
}

void ItemOwnStrand(benchmark::State& state) {
  World& world = World::shared();
  auto library = libraryFor(world, true);
  enumerate(library, world.workspace);
  std::atomic<std::size_t> failures{0};
  pairedWithHops(state, [&](std::uint64_t n, Answers& answers) {
    Node node = Node::document(world.documents[n % world.documents.size()]);
    fp::ItemCompletion answer = FileProviderExtension::answeredOnce(fp::ItemCompletion([&](fp::ItemPtr item, std::optional<fp::Error> error) {
      if (error || !item) ++failures;
      answers.arrived();
    }));
    FileProviderExtension::Operation operation = [library, node, answer] { return lookUpThroughPerform(library, node, answer); };
    FileProviderExtension::Failure failure = [answer](fp::Error error) { answer(nullptr, std::move(error)); };
    benchmark::DoNotOptimize(
        FileProviderExtension::launch(std::move(operation), std::move(failure), boost::asio::make_strand(Runtime::shared().executor())));
  });
  if (failures) state.SkipWithError("an item request failed");
}

void ItemWarm(benchmark::State& state) {
  World& world = World::shared();
  auto library = libraryFor(world, true);
  enumerate(library, world.workspace);
  pairedWithHops(state, [&](std::uint64_t n, Answers& answers) {
    Node node = Node::document(world.documents[n % world.documents.size()]);
    benchmark::DoNotOptimize(runTask(library->perform(library->item(node))));
    answers.arrived();
  });
}

awaitable<std::size_t> buildAll(std::shared_ptr<Library> library, std::vector<std::int64_t> documents) {
  std::size_t n = 0;
  for (std::int64_t d : documents) {
    auto building = library->item(Node::document(d));
    FileItemPtr built = co_await std::move(building);
    n += built->filename().size() ? 1 : 0;
  }
  co_return n;
}

void ItemBuildWarm(benchmark::State& state) {
  World& world = World::shared();
  auto library = libraryFor(world, true);
  enumerate(library, world.workspace);
  std::size_t items = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) items = runTask(library->perform(buildAll(library, world.documents)), 120s);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  reportPerItem(state, items, seconds);
}

std::vector<std::string> unicodeTitles() {
  const char* stems[] = {"Caf\u00e9 notes", "Cafe\u0301 notes", "\u00c9t\u00e9 2026", "\u65e5\u8a18", "Stra\u00dfe",
                         "\u0130stanbul trip", "Plan/Budget", "\U0001F680 Launch", "\u0391\u03b8\u03ae\u03bd\u03b1", "notes"};
  std::vector<std::string> titles;
  titles.reserve(documentCount);
  for (int i = 0; i < documentCount; ++i) {
    std::string title = stems[i % 10];
    if (i % 3) title.append(" ").append(std::to_string(i / 30));
    titles.push_back(std::move(title));
  }
  return titles;
}

void NameTitles(benchmark::State& state) {
  auto titles = unicodeTitles();
  for (auto _ : state) {
    std::vector<std::pair<std::string, std::int64_t>> keyed;
    keyed.reserve(titles.size());
    for (std::size_t i = 0; i < titles.size(); ++i) keyed.emplace_back(titleOrderKey(titles[i]), std::int64_t(i));
    std::stable_sort(keyed.begin(), keyed.end());
    std::vector<std::pair<std::int64_t, std::string_view>> ordered;
    ordered.reserve(keyed.size());
    for (const auto& [key, i] : keyed) ordered.emplace_back(i, titles[std::size_t(i)]);
    NameSet used;
    benchmark::DoNotOptimize(uniqueNames(ordered, ".md", used));
  }
  state.SetItemsProcessed(std::int64_t(state.iterations() * titles.size()));
}

void NameTitlesBytes(benchmark::State& state) {
  auto titles = unicodeTitles();
  for (auto _ : state) {
    std::vector<std::string> sorted = titles;
    std::stable_sort(sorted.begin(), sorted.end());
    std::set<std::string> used(sorted.begin(), sorted.end());
    benchmark::DoNotOptimize(used);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations() * titles.size()));
}

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) {
  {
    // Measured once here, so that the ratios need no particular order.
    std::filesystem::path root = quorvane::makeTree();
    std::size_t entries = quorvane::listTree(root);
    auto start = std::chrono::steady_clock::now();
    int rounds = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500)) {
      quorvane::listTree(root);
      ++rounds;
    }
    quorvane::baselinePerEntry =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds / double(entries);
    std::filesystem::remove_all(root);
  }
  benchmark::RegisterBenchmark("DirectoryListing", quorvane::DirectoryListing)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("EnumerateCold", quorvane::EnumerateCold)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
  benchmark::RegisterBenchmark("EnumerateWarm", quorvane::EnumerateWarm)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("ActorHop", quorvane::ActorHop)->Unit(benchmark::kMicrosecond)->UseRealTime();
  // Counted iterations: timed by hand, a batch of 64 would otherwise run
  // for minutes to fill the minimum time.
  for (auto [name, function] : {std::pair{"ItemEntry", &quorvane::ItemEntry}, std::pair{"ItemOwnStrand", &quorvane::ItemOwnStrand}}) {
    benchmark::RegisterBenchmark(name, function)->Arg(1)->Iterations(5000)->Unit(benchmark::kMicrosecond)->UseManualTime();
    benchmark::RegisterBenchmark(name, function)->Arg(64)->Iterations(200)->Unit(benchmark::kMicrosecond)->UseManualTime();
  }
  benchmark::RegisterBenchmark("ItemWarm", quorvane::ItemWarm)->Arg(1)->Iterations(5000)->Unit(benchmark::kMicrosecond)->UseManualTime();
  benchmark::RegisterBenchmark("ItemBuildWarm", quorvane::ItemBuildWarm)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("NameTitles", quorvane::NameTitles)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("NameTitlesBytes", quorvane::NameTitlesBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
