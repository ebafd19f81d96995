#pragma once

// Every task a listing request selects, fetched page after page ("listTasks"
// with a running offset) as the consumer asks for them.

#include <concepts>
#include <memory>

#include "QuorvaneKit/Async/AsyncStream.hpp"
#include "QuorvaneKit/Tasks/TaskListing.hpp"
#include "QuorvaneKit/Tasks/Tasks.hpp"
#include "QuorvaneKit/Transport/CommandSender.hpp"

namespace quorvane {

// Sends nothing until the first pull. The request's `around` is dropped and
// its `offset` replaced by the running offset, from 0; every other member,
// `limit` included, goes as given. Ends after the last task of the page that
// held no task or reached the reply's total.
AsyncStream<QuorvaneTask> allTasks(std::shared_ptr<CommandSender> sender, ListTasksRequest request);

// Any sender value (a KeyedSender, say), kept in the sequence.
template <class Sender>
  requires std::derived_from<Sender, CommandSender> && std::move_constructible<Sender>
AsyncStream<QuorvaneTask> allTasks(Sender sender, ListTasksRequest request) {
  return allTasks(std::shared_ptr<CommandSender>(std::make_shared<Sender>(std::move(sender))), std::move(request));
}

}  // namespace quorvane
