#pragma once
// A temporary directory that the disc stand-in mounts as the disc. Files are
// written first (names with '/'), then mount() reads the tree.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/file_info.h"
#include "host/disc/dvd.h"

class TempDisc {
public:
  TempDisc() {
    static std::atomic<int> counter{0};
    root_ = std::filesystem::temp_directory_path() /
            ("h7_disc_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  ~TempDisc() {
    std::error_code error;
    std::filesystem::remove_all(root_, error);
  }

  void file(const std::string& path, const std::string& bytes) { file(path, bytes.data(), bytes.size()); }
  void file(const std::string& path, const std::vector<uint8_t>& bytes) { file(path, bytes.data(), bytes.size()); }
  void file(const std::string& path, const void* data, size_t size) {
    std::filesystem::path full = root_ / path;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary);
    out.write(static_cast<const char*>(data), std::streamsize(size));
  }
  void directory(const std::string& path) { std::filesystem::create_directories(root_ / path); }
  void mount() { ASSERT_TRUE(hostDiscMount(root_.string().c_str())); }
  std::string hostPath(const std::string& path) const { return (root_ / path).string(); }

private:
  std::filesystem::path root_;
};

// Bytes 0, 1, ... 255, 0, 1 ... of the given length.
inline std::string patternBytes(size_t size) {
  std::string bytes(size, 0);
  for (size_t i = 0; i < size; ++i) bytes[i] = char(i * 7 + i / 251);
  return bytes;
}

// Leaves the lookup chain as the process started: no hooks, default switches.
inline void resetFileSystemState() {
  resetGetFileInfoHooks();
  gUsePods = true;
  gUseStagingArea = false;
  gShouldNotHitTheDisk = false;
  gCompressedStagingArea = false;
}
