/*
 * Prints an error and its causes by mutual recursion, rethrowing a stored exception to learn its
 * type.
 */
#include "QuorvaneKit/Wire/Errors.hpp"

#include <ostream>

namespace quorvane {

void Error::print(std::ostream& os) const {
  os << what();
  printUnderlying(os, underlying());
}

std::ostream& operator<<(std::ostream& os, const Error& e) {
  e.print(os);
  return os;
}

void printUnderlying(std::ostream& os, const std::exception_ptr& p) {
  if (!p) return;
  os << ", underlying: ";
  try {
    // Error is caught before its base std::exception, so nested causes print too.
    std::rethrow_exception(p);
  } catch (const Error& e) {
    e.print(os);
  } catch (const std::exception& e) {
    os << e.what();
  } catch (...) {
    os << "(unknown)";
  }
}

}  // namespace quorvane
