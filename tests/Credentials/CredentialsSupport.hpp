#pragma once

// Helpers shared by the credential tests.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "QuorvaneKit/Transport/Errors.hpp"

namespace quorvane::testing {

// A fresh folder under the temporary folder, removed with all it holds.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// `f` throws a CredentialError of the reason and message, wrapping nothing.
template <class F>
void expectCredentialError(F f, std::string_view message, CredentialError::Reason reason = CredentialError::Reason::invalid) {
  try {
    f();
    ADD_FAILURE() << "no error; expected " << message;
  } catch (const CredentialError& e) {
    EXPECT_EQ(e.reason(), reason) << message;
    EXPECT_EQ(e.message(), message);
    EXPECT_FALSE(e.underlying());
  }
}

}  // namespace quorvane::testing
