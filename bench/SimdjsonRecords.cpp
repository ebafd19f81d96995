// One build of WireBench's simdjson baseline (see SimdjsonRecords.hpp). The
// build system compiles this file once for each of simdjson's
// implementations, with that implementation's instruction sets (-mavx2 ...,
// the sets of simdjson's SIMDJSON_TARGET_* regions) and
//
//   QUORVANE_SIMDJSON_BUILD   the implementation ("haswell"), made simdjson's
//                             builtin one, the one On-Demand runs
//   QUORVANE_SIMDJSON_RANK    its place in the order of preference
//
// Without them it is simdjson's default builtin implementation.
//
// Nothing here may run before the program knows the processor supports the
// build: the build is one constant (no initialisation code), and the
// decoder is only made once the benchmark has checked.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench/BenchModel.hpp"
#include "bench/SimdjsonRecords.hpp"

#if defined(QUORVANE_SIMDJSON_BUILD)
#define SIMDJSON_BUILTIN_IMPLEMENTATION QUORVANE_SIMDJSON_BUILD
#else
#define QUORVANE_SIMDJSON_BUILD builtin
#endif
#if !defined(QUORVANE_SIMDJSON_RANK)
#define QUORVANE_SIMDJSON_RANK 0
#endif
#include <simdjson.h>

namespace quorvane::bench {
namespace {

#define QUORVANE_NAME_OF(x) #x
#define QUORVANE_NAME(x) QUORVANE_NAME_OF(x)
constexpr const char* buildName = QUORVANE_NAME(SIMDJSON_BUILTIN_IMPLEMENTATION);

// An on-demand decode of the records: members in any order, as ours.
void fromSimdjson(simdjson::ondemand::object o, Entry& e) {
  e.note.reset();
  e.owner.reset();
  for (auto field : o) {
    std::string_view key = field.unescaped_key();
    auto v = field.value();
    if (key == "id") e.id = v.get_int64();
    else if (key == "workspace_id") e.workspaceID = v.get_int64();
    else if (key == "title") e.title = qstring(std::string(std::string_view(v.get_string())));
    else if (key == "note") {
      if (!v.is_null()) e.note = qstring(std::string(std::string_view(v.get_string())));
    } else if (key == "mood") e.mood = Mood::init(std::string_view(v.get_string()));
    else if (key == "done") e.done = v.get_bool();
    else if (key == "score") e.score = v.get_double();
    else if (key == "tags") {
      e.tags.clear();
      for (auto t : v.get_array()) e.tags.emplace_back(std::string(std::string_view(t.get_string())));
    } else if (key == "owner") {
      if (!v.is_null()) {
        auto w = v.get_object();
        Owner owner;
        owner.id = w["id"].get_int64();
        owner.name = qstring(std::string(std::string_view(w["name"].get_string())));
        e.owner = std::move(owner);
      }
    } else if (key == "created_at") e.createdAt = v.get_int64();
    else if (key == "shape") {
      auto s = v.get_object();
      std::string_view kind = s["kind"].get_string();
      if (kind == "dot")
        e.shape = Shape::Dot{s["size"].get_int64()};
      else if (kind == "line")
        e.shape = Shape::Line{s["from"].get_int64(), s["to"].get_int64()};
      else
        e.shape = Shape::Empty{};
    }
  }
}

class Decoder final : public SimdjsonDecoder {
 public:
  explicit Decoder(const std::string& text) : padded_(text) {
    // The parser takes its indexing pass from the active implementation
    // when it first allocates: this build's, not simdjson's choice.
    auto& active = simdjson::get_active_implementation();
    const simdjson::implementation* chosen = active;
    active = simdjson::get_available_implementations()[buildName];
    auto error = parser_.allocate(padded_.size());
    active = chosen;
    if (error) throw std::runtime_error(simdjson::error_message(error));
  }

  void decode(std::vector<Entry>& out) override {
    try {
      auto doc = parser_.iterate(padded_);
      out.clear();
      for (auto item : doc.get_array()) fromSimdjson(item.get_object(), out.emplace_back());
    } catch (const simdjson::simdjson_error& e) {
      throw std::runtime_error(e.what());
    }
  }

 private:
  simdjson::padded_string padded_;
  simdjson::ondemand::parser parser_;
};

std::unique_ptr<SimdjsonDecoder> make(const std::string& text) { return std::make_unique<Decoder>(text); }

}  // namespace

#define QUORVANE_BUILD_OF(x) QUORVANE_BUILD_OF_(x)
#define QUORVANE_BUILD_OF_(x) simdjson_##x
extern constinit const SimdjsonBuild QUORVANE_BUILD_OF(QUORVANE_SIMDJSON_BUILD) = {buildName, QUORVANE_SIMDJSON_RANK, make};

}  // namespace quorvane::bench
