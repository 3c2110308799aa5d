#pragma once
// A temporary directory that stands in for the game disc in tests: files are
// written by code, the tree is mounted as the disc and removed afterwards.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/disc/dvd.h"

class DiscTestTree {
public:
  DiscTestTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "disc-XXXXXX").string();
    root_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~DiscTestTree() {
    std::error_code error;
    std::filesystem::remove_all(root_, error);
  }
  const std::string& root() const { return root_; }

  // Writes a file (directories made as needed); `path` uses '/'.
  void add(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::path full = std::filesystem::path(root_) / path;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  void addDirectory(const std::string& path) { std::filesystem::create_directories(std::filesystem::path(root_) / path); }
  bool mount() const { return hostDiscMount(root_.c_str()); }

  // Bytes whose value depends on their position, so misplaced data shows.
  static std::vector<uint8_t> pattern(size_t size, uint8_t seed = 0) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + 3 + seed + (i >> 8));
    return bytes;
  }

private:
  std::string root_;
};
