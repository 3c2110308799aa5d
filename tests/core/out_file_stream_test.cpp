/*
 * Tests COutStreamFile on real files inside a temporary folder that the fixture creates for each
 * process and removes afterwards. The cases cover text mode writing CR LF for each line feed,
 * buffered writes beside large direct ones, seeks that overwrite in place, and append mode. They
 * also cover a limit of four streams open at once, each holding one of the shared buffers flagged
 * in outStreamFileBufferUsed, and open failures that either return false or go through the fatal
 * report.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <unistd.h>

#include "core/file_stream.h"
#include "fatal_trap.h"

namespace {

namespace fs = std::filesystem;

class OutStreamFile : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id in the folder name keeps test processes running at the same time from sharing
    // files.
    dir_ = fs::temp_directory_path() / ("out_stream_file_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const char* name) const { return (dir_ / name).string(); }
  static std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
};

}  // namespace

TEST_F(OutStreamFile, TextModeWritesCarriageReturnBeforeEachLineFeed) {
  {
    COutStreamFile out(path("t.txt").c_str(), "wt");
    // printf returns the 3 bytes it was given, not the 4 written after the carriage return is
    // added.
    EXPECT_EQ(out.printf("a\nb"), 3);
    EXPECT_EQ(out.write("\nc\n", 3), 3);
    // "a\r\nb" is 4 bytes and "\r\nc\r\n" is 5, which gives 9.
    EXPECT_EQ(out.tell(), 9);  // positions count the carriage returns
  }
  EXPECT_EQ(contents(path("t.txt")), "a\r\nb\r\nc\r\n");
  {
    // Without t, line feeds are written unchanged.
    COutStreamFile out(path("b.bin").c_str(), "w");
    out.printf("a\nb");
  }
  EXPECT_EQ(contents(path("b.bin")), "a\nb");
}

TEST_F(OutStreamFile, SeeksBufferedAndDirectWritesLandInPlace) {
  std::string big(1000, 'x');
  {
    COutStreamFile out;
    ASSERT_TRUE(out.open(path("s.bin").c_str(), "wb"));
    EXPECT_EQ(out.write("0123456789", 10), 10);
    // The first 10 bytes are still buffered; the 1000-byte block does not fit the buffer and goes
    // straight to the file after them.
    EXPECT_EQ(out.write(big.data(), int(big.size())), 1000);  // too large for the buffer: direct
    EXPECT_EQ(out.seek(2, 0), 1);
    EXPECT_EQ(out.putChar('A'), 0);
    // Origin 1 is relative: after the putChar at 2 the position is 3, plus 3 gives 6, so "BC"
    // overwrites bytes 6 and 7.
    EXPECT_EQ(out.seek(3, 1), 1);
    EXPECT_EQ(out.write("BC", 2), 2);
    EXPECT_EQ(out.seek(0, 2), 0);  // from the end: not supported
    EXPECT_EQ(out.tell(), 8);
    EXPECT_EQ(out.close(), 1);
    // After close, tell gives -1 and writes give -2.
    EXPECT_EQ(out.tell(), -1);
    EXPECT_EQ(out.putChar('x'), -2);
    EXPECT_EQ(out.write("x", 1), -2);
  }
  EXPECT_EQ(contents(path("s.bin")), "01A345BC89" + big);
  {
    // Mode "a" adds to the end of the existing contents.
    COutStreamFile out(path("s.bin").c_str(), "a");
    out.printf("++");
  }
  EXPECT_EQ(contents(path("s.bin")), "01A345BC89" + big + "++");
}

TEST_F(OutStreamFile, FifthOpenIsRefusedAndLeavesItsFileAlone) {
  {
    std::ofstream keep(path("keep.txt"), std::ios::binary);
    keep << "precious";
  }
  std::unique_ptr<COutStreamFile> four[4];
  for (int i = 0; i < 4; ++i) {
    four[i] = std::make_unique<COutStreamFile>();
    ASSERT_TRUE(four[i]->open(path(("f" + std::to_string(i)).c_str()).c_str(), "w"));
  }
  COutStreamFile fifth;
  // The fifth open is refused before the file is touched, so a "w" open that would otherwise empty
  // keep.txt leaves it intact.
  EXPECT_FALSE(fifth.open(path("keep.txt").c_str(), "w"));
  EXPECT_FALSE(fifth.isOpen());
  EXPECT_EQ(contents(path("keep.txt")), "precious");

  four[2]->close();
  // Closing one stream frees a slot; the three-argument open joins folder and name with a
  // backslash, as name() shows.
  EXPECT_TRUE(fifth.open(dir_.string().c_str(), "keep.txt", "w"));
  EXPECT_STREQ(fifth.name(), (dir_.string() + "\\keep.txt").c_str());
}

TEST_F(OutStreamFile, FailuresToOpen) {
  COutStreamFile out;
  // A missing folder makes open return false, but the constructor turns the same failure into a
  // fatal report, and a '+' in the mode is fatal.
  EXPECT_FALSE(out.open(path("missing/dir/x.txt").c_str(), "w"));
  EXPECT_EQ(fatalMessageOf([&] { out.open(path("p.txt").c_str(), "w+"); }),
            "COutStreamFile::open: Sorry, '+' mode specifier not supported");
  std::string missing = path("missing/x.txt");
  EXPECT_EQ(fatalMessageOf([&] { COutStreamFile bad(missing.c_str(), "w"); }),
            "Can't open '" + missing + "' for writing");
  // Nothing was left holding a shared buffer.
  for (bool used : outStreamFileBufferUsed) EXPECT_FALSE(used);
}
