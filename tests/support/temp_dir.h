/*
 * Creates a uniquely named directory under the system's temporary path and deletes the whole tree
 * when the object is destroyed.
 */
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace vellacorde::testing {

// A directory of the test's own, removed with everything in it afterwards.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "vellacorde") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the six X characters in place, so path_ can be taken from pattern only
    // after this call.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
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

}  // namespace vellacorde::testing
