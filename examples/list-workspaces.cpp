// Lists the workspaces of a Quorvane server: a credential read from a file,
// a client, one typed call, the library's errors, and cancellation.
//
//   quorvane-list-workspaces <credential.json>
//
// The file holds a client credential as JSON, e.g.
//   {"type":"local","key":"…","name":"My tool","socket":"/path/to/quorvaned.sock"}
// and only its owner may read it.

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <vector>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Client/QuorvaneClient.hpp"
#include "QuorvaneKit/Commands/WorkspaceCalls.hpp"
#include "QuorvaneKit/Core/Workspaces.hpp"
#include "QuorvaneKit/Credentials/SavedCredentialFile.hpp"
#include "QuorvaneKit/Errors/Errors.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"

using namespace std::chrono_literals;

namespace {

// Name the operation before awaiting it.
quorvane::awaitable<std::vector<quorvane::Workspace>> workspacesOf(std::shared_ptr<quorvane::QuorvaneClient> client) {
  auto listing = quorvane::listWorkspaces(*client);
  co_return co_await std::move(listing);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " <credential.json>\n";
    return 2;
  }
  try {
    // Refuses a file that others could read or change.
    auto credential = quorvane::fromJSON<quorvane::ClientCredential>(quorvane::readSecretFile(argv[1]));
    // Each attempt of a call has 30 s; on a local socket, two connections
    // carry calls and one the bulk transfers.
    constexpr auto callTimeout = 30s;
    constexpr int callConnections = 2;
    constexpr int transferConnections = 1;
    auto client = quorvane::QuorvaneClient::make(credential, callTimeout, callConnections, transferConnections);

    // A task cancelled before it runs sends nothing and ends with CancellationError.
    boost::asio::io_context idle;
    auto cancelled = quorvane::spawnTask(workspacesOf(client), idle.get_executor());
    cancelled.cancel();
    idle.run();
    try {
      cancelled.get();
    } catch (const quorvane::CancellationError& e) {
      std::cout << "cancelled: " << e.what() << "\n";
    }

    // One typed call, run as a task on the library's threads: get() waits
    // for its result or throws its error (the client's timeout bounds the
    // call).
    auto listing = quorvane::spawnTask(workspacesOf(client));
    for (const auto& workspace : listing.get()) std::cout << workspace.id << "\t" << workspace.title << "\n";
    return 0;
  } catch (const quorvane::ServerError& e) {
    std::cerr << "the server refused (" << e.code() << "): " << e.what() << "\n";
  } catch (const quorvane::TransportError& e) {
    std::cerr << "not carried" << (e.outcome() == quorvane::Outcome::mayHaveRun ? " (it may have run)" : "") << ": " << e.what()
              << "\n";
  } catch (const quorvane::CredentialError& e) {
    std::cerr << "credential: " << e.what() << "\n";
  } catch (const quorvane::Error& e) {
    // Any other error of the library.
    std::cerr << "error: " << e.what() << "\n";
  }
  return 1;
}
