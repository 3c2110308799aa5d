/*
 * Checks that a codec converts a file on the mounted test disc into a host file. A kind-1
 * compressor must write exactly what compressBytes gives for the same input, and one kind-0 codec
 * used twice must reproduce the input byte for byte. A missing source and a destination in a
 * nonexistent directory must both make the conversion return false.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/codec.h"
#include "core/temp_disc.h"
#include "tools/codec_writer.h"

namespace {

// Reads a host file whole as raw bytes; a file that cannot be opened yields an empty vector.
std::vector<uint8_t> hostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(CodecFileToFile, CompressesADiscFileIntoAHostFileAndBack) {
  resetFileSystemState();
  TempDisc disc;
  const std::string text = patternBytes(5000) + std::string(3000, 'z');
  disc.file("data/in.bin", text);
  disc.mount();
  const std::string packed = disc.hostPath("packed.lzw");

  CCodec* compressor = getCompressor(1, true);
  ASSERT_TRUE(compressor->convertFileToFile("data\\in.bin", packed.c_str()));
  releaseCodec(compressor);
  std::vector<uint8_t> stored = hostFile(packed);
  std::vector<uint8_t> expected;
  ASSERT_TRUE(compressBytes(1, text.data(), text.size(), expected));
  EXPECT_EQ(stored, expected);

  // A codec is started afresh for every conversion, so one may be reused.
  CCodec* copy = getCompressor(0, false);
  const std::string copied = disc.hostPath("copied.bin");
  ASSERT_TRUE(copy->convertFileToFile("data/in.bin", copied.c_str()));
  // Writing the same destination twice must still leave a single copy of the input, so the second
  // conversion replaces the file rather than adding to it.
  ASSERT_TRUE(copy->convertFileToFile("data/in.bin", copied.c_str()));
  EXPECT_EQ(hostFile(copied), std::vector<uint8_t>(text.begin(), text.end()));
  releaseCodec(copy);
}

TEST(CodecFileToFile, MissingSourceOrUnwritableDestinationFails) {
  resetFileSystemState();
  TempDisc disc;
  disc.file("in.bin", "abc");
  disc.mount();
  CCodec* copy = getCompressor(0, false);
  EXPECT_FALSE(copy->convertFileToFile("missing.bin", disc.hostPath("out.bin").c_str()));
  EXPECT_FALSE(copy->convertFileToFile("in.bin", disc.hostPath("no/such/dir/out.bin").c_str()));
  releaseCodec(copy);
}
