#pragma once

// The ways a server loses a call's reply, as the peers of both roads play
// them, and the kinds of call they are tried on: whether a call ran, ran
// twice or was reported done, counted on the server's side.

#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "QuorvaneKit/Client/QuorvaneClient.hpp"

namespace quorvane::testing {

// What the server does with the first request of the call under test.
enum class Loss {
  none,             // answers
  runThenClose,     // reads it whole, runs it, closes
  runThenReset,     // reads it whole, runs it, resets (SO_LINGER 0)
  neverRead,        // resets the connection as the request comes, reading none of it
  runOnHeader,      // runs it on its header alone, closes with the payload unread
  runThenHalfReset  // runs it, writes half an answer, resets
};

inline const char* nameOf(Loss loss) {
  switch (loss) {
    case Loss::none: return "answered";
    case Loss::runThenClose: return "read whole, run, closed";
    case Loss::runThenReset: return "read whole, run, reset";
    case Loss::neverRead: return "never read, reset";
    case Loss::runOnHeader: return "run on its header, closed with the payload unread";
    case Loss::runThenHalfReset: return "run, half an answer, reset";
  }
  return "";
}

struct CallKind {
  const char* name;
  const char* method;
  bool keyed;
  bool payload;
};

// A creation, an upload, a read, and the first two keyed.
inline constexpr CallKind callKinds[] = {
    {"a creation", "createDocumentFolder", false, false},
    {"an upload", "uploadImage", false, true},
    {"a read", "listDocuments", false, false},
    {"a keyed creation", "createDocumentFolder", true, false},
    {"a keyed upload", "uploadImage", true, true},
};

// One call of `kind` whose "args" is `tag` (the key, when keyed, is made
// from the tag too). An upload carries 1 MiB, more than a socket buffer.
inline awaitable<JSONValue> callOfKind(std::shared_ptr<QuorvaneClient> client, CallKind kind, std::string tag) {
  JSONValue args(tag);
  if (kind.keyed) {
    KeyedSender sender = client->keyed("key of " + tag);
    if (kind.payload) {
      auto uploading = sender.upload<JSONValue>(kind.method, args, BinaryPayload{"image/png", std::string(1u << 20, 'p')});
      co_return co_await std::move(uploading);
    }
    auto calling = sender.call<JSONValue>(kind.method, args);
    co_return co_await std::move(calling);
  }
  if (kind.payload) {
    auto uploading = client->upload<JSONValue>(kind.method, args, BinaryPayload{"image/png", std::string(1u << 20, 'p')});
    co_return co_await std::move(uploading);
  }
  auto calling = client->call<JSONValue>(kind.method, args);
  co_return co_await std::move(calling);
}

// The server's record: how often it ran each call (by its "args"); a keyed
// call runs once whatever the number of sends, as the server keeps keys.
class Runs {
 public:
  // Runs the call of this header (a JSON text) unless its key ran already.
  void run(std::string_view headerText) {
    boost::json::error_code ec;
    boost::json::value v = boost::json::parse(headerText, ec);
    if (ec || !v.is_object()) return;
    run(v.get_object());
  }
  void run(const boost::json::object& header) {
    std::lock_guard lock(mutex_);
    if (const auto* key = header.if_contains("key"); key && key->is_string())
      if (!keys_.insert(std::string(key->get_string())).second) return;
    ++runs_[tagOf(header)];
  }
  int of(const std::string& tag) const {
    std::lock_guard lock(mutex_);
    auto it = runs_.find(tag);
    return it == runs_.end() ? 0 : it->second;
  }
  // The first arrival of a request with this tag (so that a loss is played once).
  bool firstArrival(const boost::json::object& header, const std::string& tag) {
    std::lock_guard lock(mutex_);
    return tagOf(header) == tag && played_.insert(tag).second;
  }
  static std::string tagOf(const boost::json::object& header) {
    const auto* args = header.if_contains("args");
    return args && args->is_string() ? std::string(args->get_string()) : std::string();
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, int> runs_;
  std::set<std::string> keys_;
  std::set<std::string> played_;
};

// What the caller should see: done, or a failure that may have run; and
// how often the server ran it. An empty `says` leaves the row out.
struct Then {
  std::string_view says;  // "done", "mayHaveRun", or empty
  int runs = 0;
};

// What each kind of call comes to after one way of losing its reply, in
// the order of callKinds.
struct LossRow {
  Loss loss;
  Then creation, upload, read, keyed, keyedUpload;
  Then of(std::size_t kind) const {
    const Then thens[] = {creation, upload, read, keyed, keyedUpload};
    return thens[kind];
  }
};

// Calls `cell(kind, then, loss, name)` for every row and kind of call the
// row has an outcome for.
template <std::size_t N, class Cell>
void forEachCell(const LossRow (&rows)[N], Cell cell) {
  for (const LossRow& row : rows) {
    for (std::size_t k = 0; k < std::size(callKinds); ++k) {
      const Then then = row.of(k);
      if (then.says.empty()) continue;
      cell(callKinds[k], then, row.loss, std::string(callKinds[k].name) + ", " + nameOf(row.loss));
    }
  }
}

// Checks one row, once the call ended: the caller's view against the
// server's count of runs of the call tagged "test".
template <class Task>
void expectRow(Task& task, const Then& then, const Runs& record, const std::string& row) {
  std::string saw;
  try {
    task.get();
    saw = "done";
  } catch (const TransportError& e) {
    saw = e.outcome() == Outcome::mayHaveRun ? "mayHaveRun" : "didNotRun";
    if (then.says == "done") ADD_FAILURE() << row << ": " << e.message();
  } catch (const std::exception& e) {
    saw = e.what();
  }
  const int runs = record.of("test");
  EXPECT_EQ(saw, then.says) << row;
  EXPECT_EQ(runs, then.runs) << row;
  // Never done without a run.
  if (saw == "done") { EXPECT_GE(runs, 1) << row; }
}

}  // namespace quorvane::testing
