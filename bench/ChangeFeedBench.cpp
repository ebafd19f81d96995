// Decoding one change-feed page of 1,000 mixed records (spread over the
// fourteen record lists, with a change entry for each), beside the raw
// Boost.JSON parse of the same bytes in the same run: into a fresh page, as a
// call does, and (DecodeChangePageReused, for comparison) into one page read
// over every time, whose lists and strings keep their storage.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "DecodeLoops.hpp"
#include "QuorvaneKit/Core/ChangeFeed.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"

using namespace quorvane;

namespace {

// One record of each list; "#" stands for the record's id, "@" for its title.
struct Template {
  // The list's name inside the page's "records" object.
  const char* key;
  const char* record;
};
// Every "#" and "@" in a record is replaced, so neither character may appear in a template for any
// other purpose. The position in this array also picks the list a record goes to, and an added
// entry is counted by kinds without further change.
const Template templates[] = {
    {"workspaces", R"({"id":#,"revision":2,"title":"@","emoji":"🏠","color":"blue","about_document_id":3,"today_folder_id":4,"sort_order":5,"deleted":false})"},
    {"tasks", R"({"id":#,"revision":2,"workspace_id":1,"task_folder_id":4,"title":"@","description":"About the roof and the gutters","created_at":1700000000,"status":"incomplete","priority":"high","size":3,"assignee":{"kind":"agent","workspace_id":1},"due_date":"2026-01-03","deleted":false,"tag_ids":[7,8]})"},
    {"task_folders", R"({"id":#,"revision":1,"workspace_id":1,"title":"@","description":"Out and about","sort_order":1,"deleted":false,"pinned":true,"color":"green","symbol":"cart"})"},
    {"tags", R"({"id":#,"revision":1,"workspace_id":1,"name":"@","group_name":"Flags","group_symbol":"flag","sort_order":2,"created_at":1700000000})"},
    {"saved_task_views", R"({"id":#,"revision":1,"workspace_id":1,"name":"@","scope":"inbox","tags":{"with":[7],"without":[]},"priorities":["high","urgent"],"sizes":[1,3],"sort":"dueDate","descending":false,"sort_order":1})"},
    {"documents", R"({"id":#,"revision":3,"workspace_id":1,"deleted":false,"title":"@","opening":"The first line of the document, as a preview","size":1024,"modified":1700000000,"folder_id":30,"pinned":false,"locked":false})"},
    {"document_folders", R"({"id":#,"revision":1,"workspace_id":1,"parent_id":29,"title":"@","sort_order":1,"deleted":false,"representation":"table","pinned":false})"},
    {"automations", R"({"id":#,"revision":1,"workspace_id":1,"kind":"general","name":"@","description":"Tidies up","triggers":["manual","task:create"],"script":"export default async function run() { return 1; }","read_only":false,"accepts_arguments":true,"enabled":true,"created_at":1700000000,"modified":1700000100,"deleted":false})"},
    {"agents", R"({"id":#,"revision":1,"created_at":1700000000,"name":"@","color":"purple","directive":"Help out with the week","unread":true,"unread_count":2,"last_message_at":1700000100,"last_message_excerpt":"Done","pinned":false,"sort_order":1,"proactivity":"low","check_in":"Daily","following_count":0})"},
    {"agent_skills", R"({"id":#,"revision":1,"workspace_id":1,"name":"@","description":"Short summaries","prompt":"Summarise this in three lines.","agent_can_use":true,"created_at":1700000000})"},
    {"workflows", R"({"id":#,"revision":1,"workspace_id":1,"name":"@","description":"Reviews a folder","script":"run();","input":{"label":"Folder","kinds":["documentFolder"]},"pinned":true,"created_at":1700000000,"modified":1700000100,"deleted":false})"},
    {"agent_messages", R"({"id":#,"revision":1,"workspace_id":1,"run_id":9,"sent_at":1700000000,"sender":"agent","message_content":{"kind":"text","text":"@"},"attachment_count":0,"action_summary":"Made a task","actions":[{"verb":"created","noun":"task","workspace_id":1,"item_id":10,"count":1,"text":"Call back"}],"excerpt":"Hello","unread":false})"},
    {"feeds", R"({"id":#,"revision":1,"deleted":false,"url":"https://example.com/feed.xml","title":"@","sort_order":1,"full_page_policy":"whenExcerpt","status":{"state":"refreshed","at":1700000000,"added":3},"created_at":1700000000,"unread":3})"},
    {"articles", R"({"id":#,"revision":1,"deleted":false,"feed_id":90,"read":false,"saved":true,"url":"https://example.com/a","title":"@","author":"Reporter","published_at":1700000000,"published_precision":"day","snapshot":{"state":"captured","final_url":"https://example.com/a","fetched_at":1700000001,"truncated":false},"created_at":1700000002,"modified":1700000003})"},
};
constexpr std::size_t kinds = sizeof templates / sizeof templates[0];

// With id 15, {"id":#,"title":"@"} becomes {"id":15,"title":"Record number 15"}. Nothing is
// escaped, which works because the inserted text holds only letters, digits and spaces.
std::string fill(const char* pattern, std::size_t id) {
  std::string out;
  for (const char* p = pattern; *p; ++p) {
    if (*p == '#')
      out += std::to_string(id);
    else if (*p == '@')
      out += "Record number " + std::to_string(id);
    else
      out += *p;
  }
  return out;
}

// Builds the JSON by hand, with ids counting from 1 across all lists. Records are dealt out in
// turn: of 1000 over 14 lists, the first six lists get 72 each and the other eight get 71.
std::string makePage(std::size_t records) {
  std::vector<std::string> lists(kinds);
  for (std::size_t i = 0; i < records; ++i) {
    auto& list = lists[i % kinds];
    if (!list.empty()) list += ',';
    list += fill(templates[i % kinds].record, i + 1);
  }
  // One removal for every twenty records, so 1000 records give 50, with record ids 5000 to 5049
  // that do not overlap the ids 1 to 1000 of the records present. Fewer than twenty records leave
  // the array empty.
  std::string page = R"({"cursor":"c:123456","more":true,"reset":false,"removed":[)";
  for (std::size_t i = 0; i < records / 20; ++i) {
    if (i) page += ',';
    page += R"({"id":)" + std::to_string(i + 1) + R"(,"kind":"task","record_id":)" + std::to_string(5000 + i) +
            R"(,"workspace_id":1,"change_id":)" + std::to_string(i + 1) + "}";
  }
  page += R"(],"records":{)";
  // Each key is written even when its list stayed empty, so the page has the same shape for a
  // small number of records.
  for (std::size_t k = 0; k < kinds; ++k) {
    if (k) page += ',';
    page += '"' + std::string(templates[k].key) + "\":[" + lists[k] + ']';
  }
  page += R"(},"changes":[)";
  for (std::size_t i = 0; i < records; ++i) {
    if (i) page += ',';
    // Change i + 1 goes with the record of the same id. Every third one, starting with the first,
    // is caused by "agent": 334 of 1000, the other 666 by "user". The times rise by one from
    // change to change.
    page += R"({"id":)" + std::to_string(i + 1) + R"(,"cause":")" + (i % 3 ? "user" : "agent") + R"(","made_at":)" +
            std::to_string(1700000000 + i) + "}";
  }
  page += "]}";
  return page;
}

// Built once, at the first call, and kept until the program ends, so the benchmarks share the same
// bytes and may hold the reference.
const std::string& page() {
  static const std::string text = makePage(1000);
  return text;
}

// page() is evaluated as an argument, so the text is complete before the measuring helper is
// entered.
void RawParseChangePage(benchmark::State& state) { bench::rawParse(state, page()); }
void DecodeChangePage(benchmark::State& state) { bench::decodeDirect<ChangeList>(state, page()); }
void DecodeChangePageReused(benchmark::State& state) { bench::decodeDirectReused<ChangeList>(state, page()); }

void EncodeChangePage(benchmark::State& state) {
  // Decoded once, ahead of the loop, so that only the encoding is timed.
  const auto list = fromJSON<ChangeList>(page());
  for (auto _ : state) {
    // A new string in each iteration, so its allocation and release are part of the measured cost.
    std::string out = toJSON(list);
    // Makes the result count as used, so the compiler cannot drop the encoding.
    benchmark::DoNotOptimize(out);
  }
  // The rate is taken from the size of the source page, not from the length of the encoded string.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page().size()));
}

// Registration order is also the order of the report, which puts the raw parse ahead of the
// decoders it is compared with.
BENCHMARK(RawParseChangePage)->Unit(benchmark::kMicrosecond);
BENCHMARK(DecodeChangePage)->Unit(benchmark::kMicrosecond);
BENCHMARK(DecodeChangePageReused)->Unit(benchmark::kMicrosecond);
BENCHMARK(EncodeChangePage)->Unit(benchmark::kMicrosecond);

}  // namespace

// Supplies main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
