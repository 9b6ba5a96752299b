#pragma once
// A scratch directory tree for the file tests, removed afterwards.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/errors.h"

namespace vox::test {

class TempTree {
 public:
  TempTree() {
    char tmpl[] = "/tmp/vox-files-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    if (!made) throw std::runtime_error("mkdtemp failed");
    root_ = made;
  }
  ~TempTree() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& rel) const { return root_ + "/" + rel; }

  void mkdir(const std::string& rel) const { std::filesystem::create_directories(path(rel)); }
  void write(const std::string& rel, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(path(rel)).parent_path());
    std::ofstream(path(rel), std::ios::binary) << bytes;
  }
  std::string read(const std::string& rel) const {
    std::ifstream in(path(rel), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool exists(const std::string& rel) const {
    return std::filesystem::exists(std::filesystem::symlink_status(path(rel)));
  }
  // Names in a directory, dot files included (to catch leftovers).
  std::vector<std::string> names(const std::string& rel) const {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(path(rel))) {
      out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::string root_;
};

// Makes every file write beyond `bytes` fail as on a full disk (EFBIG, with SIGXFSZ
// ignored), for the scope of the object. Works for root, unlike permission bits.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = old_;
    lim.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

// A process id that belonged to a program that has ended.
inline pid_t ended_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// The code of the DeviceError that f throws, or -1 when it throws none.
template <typename F>
int error_code_of(F&& f) {
  try {
    f();
  } catch (const DeviceError& e) {
    return e.code();
  }
  return -1;
}

}  // namespace vox::test
