#include "core/async_load_manager.h"

#include <climits>
#include <cstring>
#include <utility>

#include "core/codec.h"
#include "core/codec_dbc.h"
#include "core/codec_heap.h"
#include "core/fatal.h"
#include "core/file_info.h"
#include "core/memory_stream.h"
#include "core/disc_read.h"
#include "core/thread.h"

namespace {

CAsyncLoadManager theAsyncLoadManager;

alignas(32) uint8_t bigTmpBuf[kAsyncLoadSlots * kAsyncLoadStagingSize];
uint8_t* const tmpBuf[kAsyncLoadSlots] = {bigTmpBuf, bigTmpBuf + 128, bigTmpBuf + 256, bigTmpBuf + 384};

constexpr int kCancelPriority = 0x7fffffff;

int roundDown32(int v) { return v & ~31; }
int roundUp32(int v) { return (v + 31) & ~31; }

bool resolve(const FastString& name, SFileInfo& info) {
  std::memset(&info, 0, sizeof info);
  info.setName(nullptr, name);
  return getFileInfo(&info);
}

}  // namespace

CAsyncLoadManager* gAsyncLoadManager = &theAsyncLoadManager;

CAsyncLoadManager::CAsyncLoadManager() {}

void CAsyncLoadManager::lock() {
  if (!m_pMutex) m_pMutex = createMutex();  // first use is on the main thread, before any other
  lockMutex(m_pMutex);
}
void CAsyncLoadManager::unlock() { unlockMutex(m_pMutex); }

int CAsyncLoadManager::queuedCount() {
  lock();
  int n = m_nQueued;
  unlock();
  return n;
}

int CAsyncLoadManager::retryCount() {
  lock();
  int n = m_nRetries;
  unlock();
  return n;
}

// ---------------------------------------------------------------------------
// The queue: a binary max-heap on priority.

int CAsyncLoadManager::siftUp(int i) {
  while (i > 0) {
    int parent = (i - 1) / 2;
    if (!(m_aQueue[i].priority > m_aQueue[parent].priority)) break;
    std::swap(m_aQueue[i], m_aQueue[parent]);
    i = parent;
  }
  return i;
}

void CAsyncLoadManager::siftDown(int i) {
  for (;;) {
    int left = 2 * i + 1;
    if (left >= m_nQueued) break;
    int child = left;
    if (left + 1 < m_nQueued && m_aQueue[left + 1].priority > m_aQueue[left].priority) child = left + 1;
    if (m_aQueue[i].priority >= m_aQueue[child].priority) break;
    std::swap(m_aQueue[i], m_aQueue[child]);
    i = child;
  }
}

void CAsyncLoadManager::removeAt(int index) {
  --m_nQueued;
  if (index != m_nQueued) {
    m_aQueue[index] = m_aQueue[m_nQueued];
    siftDown(index);
  }
  m_aQueue[m_nQueued] = SAsyncLoadRequest();
}

int CAsyncLoadManager::request(const SAsyncLoadRequest& r) {
  lock();
  if (m_nQueued >= kAsyncLoadQueueSize || r.fileName.isEmpty() || !r.destination || r.size <= 0) {
    unlock();
    return 0;
  }
  int index = m_nQueued++;
  m_aQueue[index] = r;
  const int id = m_nNextId;
  m_nNextId = m_nNextId == INT_MAX ? 1 : m_nNextId + 1;
  m_aQueue[index].id = id;
  index = siftUp(index);
  if (m_aQueue[index].priority > kAsyncLoadPriorityMax) m_aQueue[index].priority = kAsyncLoadPriorityMax;
  unlock();
  return id;
}

bool CAsyncLoadManager::cancelPending(int id) {
  lock();
  for (int i = 0; i < m_nQueued; ++i) {
    if (m_aQueue[i].id != id) continue;
    m_aQueue[i].priority = kCancelPriority;
    siftUp(i);
    if (m_aQueue[0].id != id) GTFO("Apparently 0x7fffffff isn't the largest signed integer around.");
    removeAt(0);
    unlock();
    return true;
  }
  unlock();
  return false;
}

void CAsyncLoadManager::increasePriority(int id, int amount, bool absolute) {
  lock();
  for (int i = 0; i < m_nQueued; ++i) {
    if (m_aQueue[i].id != id) continue;
    const int old = m_aQueue[i].priority;
    // In 64 bits, so that a large raise caps instead of wrapping.
    int64_t wanted = absolute ? int64_t(amount) : int64_t(old) + amount;
    if (wanted > kAsyncLoadPriorityMax) wanted = kAsyncLoadPriorityMax;
    if (wanted < INT_MIN) wanted = INT_MIN;
    m_aQueue[i].priority = int(wanted);
    if (wanted > old) siftUp(i);
    else if (wanted < old) siftDown(i);
    break;
  }
  unlock();
}

// ---------------------------------------------------------------------------
// Stepping

void CAsyncLoadManager::process() {
  const bool staging = gUseStagingArea;
  const bool guard = gShouldNotHitTheDisk.load();
  if (staging) gShouldNotHitTheDisk = false;
  lock();
  if (m_bBusy) {
    unlock();
    if (staging) gShouldNotHitTheDisk = guard;
    return;
  }
  m_bBusy = true;
  SAsyncLoadRequest done;
  bool complete = false;
  const int slot = m_nSlot;
  if (processActiveRequest(slot, done, complete)) beginActiveRequest(slot);
  m_nSlot = (m_nSlot + 1) % kAsyncLoadSlots;
  unlock();
  if (complete && done.callback) done.callback(done);
  lock();
  m_bBusy = false;
  unlock();
  if (staging) gShouldNotHitTheDisk = guard;
}

void CAsyncLoadManager::startRead(int slot, int position, int length, uint8_t* target) {
  SActiveLoadRequest& a = m_aActive[slot];
  SFileInfo info;
  if (!resolve(a.fileName, info)) GTFO("Couldn't get file info for %s", static_cast<const char*>(a.fileName));
  a.readTarget = target;
  a.chunk = length;
  a.readHandle = asyncLoadBegin(info, position, length, target);
  if (!a.readHandle) GTFO("Failed to start asynchronous load!");
}

void CAsyncLoadManager::finish(int slot, SAsyncLoadRequest& done, bool& complete) {
  SActiveLoadRequest& a = m_aActive[slot];
  releaseCodec(a.codec);
  a.codec = nullptr;
  done = a;
  complete = true;
  a.fileName = "";
}

void CAsyncLoadManager::beginActiveRequest(int slot) {
  const bool retry = m_nRetries > 0;
  if (!retry && m_nQueued == 0) return;
  SActiveLoadRequest& a = m_aActive[slot];
  static_cast<SAsyncLoadRequest&>(a) = retry ? m_aRetries[0] : m_aQueue[0];
  SFileInfo info;
  if (!resolve(a.fileName, info)) GTFO("Couldn't get file info for %s", static_cast<const char*>(a.fileName));
  a.storedSize = info.size;
  a.codec = nullptr;
  a.readHandle = 0;
  uint8_t* dest = static_cast<uint8_t*>(a.destination);
  if (info.compression == 0) {
    a.readPosition = roundDown32(a.offset);
    uint8_t* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(dest) + 31) & ~uintptr_t(31));
    const int direct = roundDown32(a.size - int(aligned - dest));
    if (direct > kAsyncLoadStagingSize) {
      a.readTarget = aligned;
      a.chunk = direct;
    } else {
      const int span = roundUp32(a.offset + a.size) - a.readPosition;
      a.readTarget = tmpBuf[slot];
      a.chunk = span <= kAsyncLoadStagingSize ? span : direct;
    }
    a.readHandle = asyncLoadBegin(info, a.readPosition, a.chunk, a.readTarget);
  } else {
    {
      // With the codec heap full (other slots, open compressed files) the
      // request waits for its turn rather than stopping the program. It waits
      // for all its decoding will take: the block codec, which would make a
      // decoder and buffers for each block later, takes them now. A type no
      // codec exists for (an archive's directory gives any number) would never
      // start and would hold every request behind it: getCompressor stops
      // the program with its report, as it does for any other caller.
      CCodecHeapProbe probe;
      a.codec = getCompressor(info.compression, false);
      a.codec->start();
      if (info.compression == kCompressDBC) static_cast<CDBCDecompress*>(a.codec)->takeWorkingMemory();
      if (probe.failed()) {
        releaseCodec(a.codec);
        a.codec = nullptr;
      }
    }
    if (a.codec) {
      a.readPosition = 0;
      a.produced = 0;
      int chunk = a.size < a.storedSize ? a.size : a.storedSize;
      const bool staged = chunk <= kAsyncLoadStagingSize;
      if (staged) chunk = a.storedSize < kAsyncLoadStagingSize ? a.storedSize : kAsyncLoadStagingSize;
      chunk = roundUp32(chunk);
      const int limit = staged ? kAsyncLoadStagingSize : a.size;
      while (chunk > limit) chunk -= 32;
      if (chunk <= 0) chunk = 32;  // a destination under 32 bytes: the staging buffer takes it
      uint8_t* target = staged || chunk > a.size ? tmpBuf[slot] : dest + a.size - chunk;
      a.readTarget = target;
      a.chunk = chunk;
      a.readHandle = asyncLoadBegin(info, 0, chunk, target);
    }
  }
  if (!a.readHandle) {
    // No decompressor or no read slot: the request waits where it is.
    releaseCodec(a.codec);
    a.codec = nullptr;
    a.fileName = "";
    return;
  }
  if (retry) {
    for (int i = 1; i < m_nRetries; ++i) m_aRetries[i - 1] = m_aRetries[i];
    m_aRetries[--m_nRetries] = SAsyncLoadRequest();
  } else {
    removeAt(0);
  }
}

bool CAsyncLoadManager::processActiveRequest(int slot, SAsyncLoadRequest& done, bool& complete) {
  SActiveLoadRequest& a = m_aActive[slot];
  if (!a.readHandle) {
    if (!a.codec) return true;
    if (!a.callback) {
      releaseCodec(a.codec);
      a.codec = nullptr;
      a.fileName = "";
      return true;
    }
    return decompressStep(slot, done, complete);
  }
  const int status = asyncLoadGetStatus(a.readHandle);
  if (status == 2) return false;
  if (status == -1) {
    asyncLoadClose(a.readHandle);
    a.readHandle = 0;
    releaseCodec(a.codec);
    a.codec = nullptr;
    // Served again before anything queued; the retry list has room for every
    // slot, so the request is never lost and the heap keeps its order.
    m_aRetries[m_nRetries++] = a;
    a.fileName = "";
    return true;
  }
  if (status == 0) GTFO("Why is the async load we requested inactive? That makes no sense.");
  if (status != 3) GTFO("Invalid async IO status %d", status);
  asyncLoadClose(a.readHandle);
  a.readHandle = 0;
  if (!a.callback) {
    releaseCodec(a.codec);
    a.codec = nullptr;
    a.fileName = "";
    return true;
  }
  if (a.codec) {
    const int lead = a.readPosition % 32;
    a.window = a.readTarget + lead;
    a.chunk -= lead;
    // Bytes past the stored data are not part of the compressed stream.
    if (a.chunk > a.storedSize - a.readPosition) a.chunk = a.storedSize - a.readPosition;
    if (a.chunk < 0) a.chunk = 0;
    return false;
  }
  return placePlainData(slot, done, complete);
}

bool CAsyncLoadManager::placePlainData(int slot, SAsyncLoadRequest& done, bool& complete) {
  SActiveLoadRequest& a = m_aActive[slot];
  uint8_t* dest = static_cast<uint8_t*>(a.destination);
  const uint8_t* data = a.readTarget;
  uint8_t* target;
  int remaining;
  if (a.readPosition >= a.offset) {
    target = dest + (a.readPosition - a.offset);
    remaining = a.size - (a.readPosition - a.offset);
  } else {
    const int skip = a.offset - a.readPosition;
    if (skip >= a.chunk) GTFO("Tried to skip our entire buffer for alignment issues? Should be impossible.");
    data += skip;
    a.chunk -= skip;
    a.readPosition += skip;
    target = dest;
    remaining = a.size;
  }
  const int copy = remaining < a.chunk ? remaining : a.chunk;
  std::memmove(target, data, size_t(copy));
  a.readPosition += a.chunk;
  remaining -= copy;
  if (remaining > 0) {
    const int chunk = roundUp32(remaining);
    if (chunk > kAsyncLoadStagingSize) GTFO("That's unpossible!");
    startRead(slot, a.readPosition, chunk, tmpBuf[slot]);
    return false;
  }
  finish(slot, done, complete);
  return true;
}

bool CAsyncLoadManager::decompressStep(int slot, SAsyncLoadRequest& done, bool& complete) {
  SActiveLoadRequest& a = m_aActive[slot];
  uint8_t* dest = static_cast<uint8_t*>(a.destination);
  uint8_t* staging = tmpBuf[slot];
  auto inStaging = [&] { return a.window >= staging && a.window < staging + kAsyncLoadStagingSize + 1; };
  auto consume = [&](int used) {
    a.window += used;
    a.chunk -= used;
    a.readPosition += used;
  };
  int budget = kAsyncLoadOutputBudget;
  if (a.produced < a.offset && a.chunk > 0) {
    // With the window holding the rest of the stream the codec is ended too,
    // so that output it only gives at its end can be skipped.
    const bool last = a.readPosition + a.chunk >= a.storedSize;
    CInStreamMemory in(a.window, a.chunk);
    const int skipped = a.codec->skipData(&in, a.offset - a.produced, last);
    if (skipped < 0) GTFO("Decompression error in asynchronous load manager");
    consume(in.tell());
    a.produced += skipped;
  }
  while (a.produced >= a.offset && a.chunk > 0 && a.readPosition < a.storedSize && a.produced < a.offset + a.size) {
    const int out = a.produced - a.offset;
    int space = a.size - out;
    if (!inStaging()) {
      space = int(a.window - (dest + out));  // the output may not reach the input
      if (a.chunk <= kAsyncLoadStagingSize) {
        std::memmove(staging, a.window, size_t(a.chunk));
        a.window = staging;
        space = a.size - out;
      }
    }
    if (budget <= 0) {
      if (inStaging()) {
        std::memmove(staging, a.window, size_t(a.chunk));
        a.window = staging;
      }
      return false;
    }
    if (space > budget) space = budget;
    if (space <= 0) {
      if (inStaging()) GTFO("No output space, even when using the temp buffer!");
      int keep = 3 * a.chunk / 4;
      if (keep >= a.chunk) keep = 0;
      if (keep <= kAsyncLoadStagingSize) {
        const int n = a.chunk < kAsyncLoadStagingSize ? a.chunk : kAsyncLoadStagingSize;
        std::memmove(staging, a.window, size_t(n));
        a.window = staging;
        a.chunk = n;
        space = a.size - out;
      } else {
        uint8_t* to = dest + a.size - keep;
        std::memmove(to, a.window, size_t(keep));
        a.window = to;
        a.chunk = keep;
        space = int(to - (dest + out));
      }
      if (space > budget) space = budget;
    }
    CInStreamMemory in(a.window, a.chunk);
    COutStreamMemory output(dest + out, space);
    if (a.codec->convertData(&in, &output) == 0) GTFO("Decompression error in asynchronous load manager");
    const int used = in.tell();
    const int written = output.tell();
    if (used == 0 && written == 0) GTFO("Decompression error in asynchronous load manager");
    consume(used);
    a.produced += written;
    budget -= written;
  }
  if (a.readPosition >= a.storedSize && a.produced < a.offset + a.size) {
    const int space = a.size - (a.produced - a.offset);
    if (space <= 0 || a.produced < a.offset) GTFO("Don't have enough output space, even with all input gone!");
    COutStreamMemory output(dest + (a.produced - a.offset), space);
    // A codec may still hold output of input it has consumed (a unit it could
    // not write when the output was full): an empty input lets it go first.
    CInStreamMemory none(a.window, 0);
    int result = a.codec->convertData(&none, &output);
    if (result == 1) result = a.codec->end(&output);
    a.produced += output.tell();
    // 2 says the output is full: fine once every requested byte is in place.
    if (result == 0 || a.produced < a.offset + a.size)
      GTFO("Out of physical file input without reaching desired output length.");
  }
  if (a.produced >= a.offset + a.size) {
    finish(slot, done, complete);
    return true;
  }
  // More input: into the end of the destination, or the staging buffer for
  // the last short stretch.
  int want = a.size - (a.produced > a.offset ? a.produced - a.offset : 0);
  want = roundDown32(want);
  const bool staged = want <= kAsyncLoadStagingSize;
  int chunk = staged ? kAsyncLoadStagingSize : want;
  if (chunk > a.storedSize - a.readPosition) chunk = a.storedSize - a.readPosition;
  // The chunk itself is rounded, not chunk plus the lead: the read starts
  // (read position mod 32) bytes early, and an in-place target lower than
  // destination + size - want would overwrite decoded output.
  chunk = roundUp32(chunk);
  const int limit = staged ? kAsyncLoadStagingSize : a.size;
  while (chunk > limit) chunk -= 32;
  uint8_t* target = staged || chunk > a.size ? staging : dest + a.size - chunk;
  startRead(slot, roundDown32(a.readPosition), chunk, target);
  return false;
}

void CAsyncLoadManager::kill() {
  lock();
  for (SActiveLoadRequest& a : m_aActive) {
    a.fileName = "";
    if (a.readHandle) asyncLoadClose(a.readHandle);
    a.readHandle = 0;
    releaseCodec(a.codec);
    a.codec = nullptr;
  }
  while (m_nQueued > 0) m_aQueue[--m_nQueued] = SAsyncLoadRequest();
  while (m_nRetries > 0) m_aRetries[--m_nRetries] = SAsyncLoadRequest();
  unlock();
}
