/*
 * Words what a write may have done on the server, and judges from an error whether that is in
 * doubt.
 */
#include "Host/WriteOutcome.hpp"

#include "QuorvaneKit/Errors/Errors.hpp"

namespace quorvane::host {

std::string mayHaveDone(Write write) {
  switch (write) {
    case Write::save: return "the text may have reached the server: it may have saved it";
    case Write::create: return "the text may have reached the server: it may have created it";
    case Write::makeFolder: return "the request may have reached the server: it may have made the folder";
    case Write::move: return "the request may have reached the server: it may have moved or renamed it";
    case Write::remove: return "the request may have reached the server: it may have deleted it";
    case Write::removeAll: return "the request may have reached the server: it may have deleted it, or some of what it holds";
  }
  // Reached only by a value outside the enum.
  return "the request may have reached the server";
}

bool outcomeUnknown(const fp::Error& error) {
  if (error.is(fp::CocoaErrorCode::userCancelled)) return true;
  // Beyond a cancellation, only an unreachable server with a cause attached is looked into;
  // without a cause the write counts as not made.
  if (!error.is(fp::FileProviderErrorCode::serverUnreachable) || !error.underlyingError()) return false;
  try {
    // Rethrowing shows the type of the stored exception; one that isn't a TransportError gives
    // false.
    std::rethrow_exception(error.underlyingError());
  } catch (const TransportError& e) {
    return e.outcome() == Outcome::mayHaveRun;
  } catch (...) {
  }
  return false;
}

}  // namespace quorvane::host
