// Drives the asynchronous load manager over an archive built by the engine's
// writer from the input: members of every codec (incompressible input bytes,
// runs, patterns, the archive's last member at whatever offset it lands),
// requested whole or in ranges, up to four at a time, into destinations at
// every alignment. Every request must complete byte-exact without touching a
// byte around its destination, within a bounded number of steps.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/async_load_manager.h"
#include "fuzz/fuzz_archive.h"
#include "core/disc_read.h"

using namespace fuzzsupport;

namespace {

const char kTarget[] = "load_manager_fuzz";
int gCompleted = 0;
void onDone(const SAsyncLoadRequest&) { ++gCompleted; }

struct SPending {
  size_t member;
  int offset, size, misalign;
  std::vector<uint8_t> buffer;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    initAsyncIO();
    return true;
  }();
  (void)once;
  Cursor in(data, size);
  SFuzzArchive archive;
  if (!buildArchive(in, archive)) return 0;
  if (!mountArchive(kTarget, archive)) __builtin_trap();

  std::vector<SPending> requests;
  const int count = 1 + int(in.take(6));
  for (int r = 0; r < count; ++r) {
    SPending p;
    p.member = in.take(uint32_t(archive.members.size()));
    const int length = int(archive.members[p.member].data.size());
    if (length == 0) continue;
    if (in.take(2)) {
      p.offset = 0;
      p.size = length;
    } else {
      p.offset = int(in.take(uint32_t(length)));
      p.size = 1 + int(in.take(uint32_t(length - p.offset)));
    }
    p.misalign = int(in.take(32));
    p.buffer.assign(size_t(p.size) + 64, 0xA5);
    requests.push_back(std::move(p));
  }

  gCompleted = 0;
  int queued = 0;
  for (SPending& p : requests) {
    SAsyncLoadRequest r;
    r.fileName = archive.members[p.member].name.c_str();
    r.destination = p.buffer.data() + p.misalign;
    r.offset = p.offset;
    r.size = p.size;
    r.priority = int(in.take(100));
    r.callback = &onDone;
    if (gAsyncLoadManager->request(r) == 0) __builtin_trap();
    ++queued;
  }
  for (int step = 0; gCompleted < queued; ++step) {
    if (step > 400000) __builtin_trap();  // a request that never completes
    gAsyncLoadManager->process();
    hostDiscWaitIdle();
  }
  for (const SPending& p : requests) {
    const std::vector<uint8_t>& member = archive.members[p.member].data;
    const uint8_t* dest = p.buffer.data() + p.misalign;
    if (std::memcmp(dest, member.data() + p.offset, size_t(p.size)) != 0) __builtin_trap();
    for (const uint8_t* q = p.buffer.data(); q < dest; ++q)
      if (*q != 0xA5) __builtin_trap();
    for (const uint8_t* q = dest + p.size; q < p.buffer.data() + p.buffer.size(); ++q)
      if (*q != 0xA5) __builtin_trap();
  }
  gAsyncLoadManager->kill();
  unmountArchive();
  return 0;
}
