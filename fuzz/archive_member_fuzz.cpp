// Reads archive members through the file stream, which puts the decompressing
// stream (CInStreamPipe) in front of every compressed member: an archive built
// by the engine's writer with members of every codec, some of whose stored
// bytes are then replaced by input bytes. Intact members must read back
// byte-exact, twice (the second time after a seek back to the start), and at
// an offset; damaged ones may end early or in the pipe's fatal report, but
// never crash, overrun or hang.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/file_info.h"
#include "core/file_stream.h"
#include "fuzz/fuzz_archive.h"

using namespace fuzzsupport;

namespace {

const char kTarget[] = "archive_member_fuzz";

// Reads up to `limit` bytes in pieces of `piece` (0: byte by byte).
std::vector<uint8_t> readAll(CInStreamFile& in, int piece, size_t limit) {
  std::vector<uint8_t> out;
  while (out.size() < limit) {
    if (piece == 0) {
      int c = in.getChar();
      if (c < 0) break;
      out.push_back(uint8_t(c));
    } else {
      uint8_t buffer[4096];
      int n = in.read(buffer, piece);
      if (n <= 0) break;
      out.insert(out.end(), buffer, buffer + n);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Cursor in(data, size);
  SFuzzArchive archive;
  if (!buildArchive(in, archive)) return 0;
  if (!mountArchive(kTarget, archive)) __builtin_trap();  // the writer's archive must mount

  // Damage some members: their stored bytes from the input, same length.
  std::vector<bool> damaged(archive.members.size(), false);
  for (size_t i = 0; i < archive.members.size(); ++i) {
    SFileInfo info;
    std::memset(&info, 0, sizeof info);
    info.setName(nullptr, archive.members[i].name.c_str());
    if (!getFileInfo(&info)) __builtin_trap();
    if (in.take(3) != 0 || info.size <= 0) continue;
    std::vector<uint8_t> noise = in.bytes(size_t(info.size));
    if (noise.empty()) continue;
    std::memcpy(archive.bytes.data() + info.offset, noise.data(), noise.size());
    damaged[i] = true;
  }
  writeDiscFile(kTarget, "fuzz.pod", archive.bytes.data(), archive.bytes.size());

  for (size_t i = 0; i < archive.members.size(); ++i) {
    const std::vector<uint8_t>& expected = archive.members[i].data;
    const int piece = int(in.take(4097));
    const int offset = expected.empty() ? 0 : int(in.take(uint32_t(expected.size())));
    const size_t limit = expected.size() + 4096;
    std::vector<uint8_t> first, again, tail;
    const bool fatal = endsInFatal([&] {
      CInStreamFile file;
      if (!file.open(archive.members[i].name.c_str(), eFileModeBinary)) __builtin_trap();
      first = readAll(file, piece, limit);
      if (file.seek(0, 0)) again = readAll(file, 0, limit);
      if (file.seek(offset, 0)) tail = readAll(file, 4096, limit);
    });
    if (damaged[i]) continue;
    if (fatal || first != expected || again != expected) __builtin_trap();
    if (tail.size() != expected.size() - size_t(offset) ||
        !std::equal(tail.begin(), tail.end(), expected.begin() + offset))
      __builtin_trap();
  }
  unmountArchive();
  return 0;
}
