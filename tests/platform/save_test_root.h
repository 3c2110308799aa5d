/*
 * Gives each save test its own flash root from mkdtemp and resets quotas, shortage and the save
 * layer's globals in SetUp. TearDown releases and waits for async work, clears injections and
 * restores defaults. It also checks that no host files are left open before removing the root. The
 * static helpers read, overwrite and decode files under the home path directly.
 */
#pragma once
// A fresh flash-memory root per test (removed afterwards), the save layer's
// state reset, and helpers to reach the files behind the stand-in.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/nand/nand.h"
#include "platform/save_banner.h"
#include "platform/save_storage.h"

class SaveRoot : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/save_test_XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so pattern then holds the new directory's path.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    hostNANDSetQuota(8192, 64);
    hostNANDSetSystemShortage(0);
    ASSERT_TRUE(hostNANDMount(root_.c_str()));
    // nand and the two async globals outlive a test, so each SetUp resets them.
    nand = CNAND();
    nandReadWriteInProgress = 0;
    callBackError = 0;
  }
  void TearDown() override {
    // The pending read must finish before injections are cleared and the root is deleted.
    hostNANDHoldAsync(false);
    hostNANDWaitAsync();
    hostNANDClearInjections();
    hostNANDSetQuota(8192, 64);
    hostNANDSetSystemShortage(0);
    unloadWiiSaveImages();
    EXPECT_EQ(hostNANDOpenFileCount(), 0);
    std::filesystem::remove_all(root_);
  }

  static std::string path(const char* name) { return std::string(hostNANDHomePath()) + "/" + name; }
  static bool exists(const char* name) { return std::filesystem::exists(path(name)); }
  static std::vector<uint8_t> bytes(const char* name) {
    std::ifstream in(path(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  // trunc makes a shorter content cut the file, which is how tests make short files.
  static void store(const char* name, const std::vector<uint8_t>& content) {
    std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
  }
  static uint32_t big32(const std::vector<uint8_t>& b, size_t at) {
    // Big-endian: bytes 00 00 0F A0 give 4000.
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
  }

  std::string root_;
};
