#include "host/trace/trace.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "host/os/host_allocator.h"
#include "host/vi/vi.h"

namespace {

// The lines kept in memory, for anchors and readers: the newest ones, in a
// ring of fixed size taken at the start, so that a long run's trace costs
// the same memory after an hour as after a minute (the file keeps them
// all). Each line is a header and its text, 8-byte aligned, never split by
// the ring's end: a line that does not fit before the end starts again at
// the front, with a wrap mark where it would have gone. About 6,000 lines
// of the game's, many times what a pad script passes between two looks.
constexpr size_t kKeptBytes = 512 * 1024;
constexpr uint32_t kWrapMark = 0xFFFFFFFFu;

struct Header {
  uint32_t length;   // of "<frame> <kind> <text>"; kWrapMark: the ring goes on at its front
  uint32_t body;     // where "<kind> <text>" starts
  OSTime time;
};

size_t recordBytes(size_t length) { return sizeof(Header) + ((length + 7) & ~size_t(7)); }

// The ring is the host's memory, not the console's (host_allocator.h).
struct Ring {
  HostBuffer<char> bytes;
  size_t head = 0;    // the oldest line kept
  size_t tail = 0;    // where the next line goes
  size_t first = 0;   // the number of the oldest line kept
  size_t count = 0;   // lines written since the start; those kept are [first, count)

  Header headerAt(size_t offset) const {
    Header h;
    std::memcpy(&h, bytes.get() + offset, sizeof h);
    return h;
  }
  // The offset of a line that starts at `offset` or, past a wrap, at the front.
  size_t lineAt(size_t offset) const {
    if (offset + sizeof(Header) > kKeptBytes || headerAt(offset).length == kWrapMark) return 0;
    return offset;
  }
  void clear() {
    head = tail = first = count = 0;
  }
  void dropOldest() {
    head = lineAt(head);
    head += recordBytes(headerAt(head).length);
    ++first;
    if (first == count) head = tail = 0;
    else head = lineAt(head);
  }
  // Where a record of `need` bytes goes, once the oldest lines have made room.
  size_t place(size_t need) {
    for (;;) {
      if (first == count) head = tail = 0;
      if (first == count || head < tail) {
        if (tail + need <= kKeptBytes) return tail;
        if (need <= head) {
          if (tail + sizeof(Header) <= kKeptBytes) {
            const Header wrap{kWrapMark, 0, 0};
            std::memcpy(bytes.get() + tail, &wrap, sizeof wrap);
          }
          tail = 0;
          return 0;
        }
      } else if (tail + need <= head) {
        return tail;
      }
      dropOldest();
    }
  }
  void add(std::string_view line, size_t body, OSTime time) {
    if (!bytes) return;
    // A line longer than the ring is kept in part (the file has it whole).
    line = line.substr(0, kKeptBytes - sizeof(Header) - 8);
    const size_t need = recordBytes(line.size());
    const size_t at = place(need);
    const Header h{uint32_t(line.size()), uint32_t(body), time};
    std::memcpy(bytes.get() + at, &h, sizeof h);
    std::memcpy(bytes.get() + at + sizeof h, line.data(), line.size());
    tail = at + need;
    ++count;
  }
  // Calls `visit(index, header, text)` for each kept line from `from` on until it returns true.
  template <class Visit>
  void forEachFrom(size_t from, Visit visit) const {
    size_t offset = head;
    for (size_t i = first; i < count; ++i) {
      offset = lineAt(offset);
      const Header h = headerAt(offset);
      if (i >= from && visit(i, h, std::string_view(bytes.get() + offset + sizeof h, h.length))) return;
      offset += recordBytes(h.length);
    }
  }
};

std::mutex gLock;
bool gOn = false;
std::FILE* gFile = nullptr;
Ring gLines;
HostUnorderedMap<HostString, HostString, HostStringHash> gLastByKey;

void appendOneLine(HostString& out, std::string_view text) {
  for (char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
}

void writeLocked(const char* kind, std::string_view text) {
  HostString line;
  char frame[24];
  std::snprintf(frame, sizeof frame, "%u ", unsigned(VIGetRetraceCount()));
  line.reserve(std::strlen(frame) + std::strlen(kind) + 1 + text.size());
  line = frame;
  const size_t body = line.size();
  line += kind;
  line += ' ';
  appendOneLine(line, text);
  if (gFile) {
    std::fputs(line.c_str(), gFile);
    std::fputc('\n', gFile);
    std::fflush(gFile);  // what a run that dies leaves behind is still there
  }
  gLines.add(line, body, OSGetTime());
}

}  // namespace

bool hostTraceStart(const char* path) {
  std::FILE* file = nullptr;
  if (path && *path) {
    file = std::fopen(path, "w");
    if (!file) return false;
  }
  std::lock_guard<std::mutex> guard(gLock);
  if (gFile) std::fclose(gFile);
  gFile = file;
  gLines.clear();
  if (!gLines.bytes) {
    gLines.bytes = hostAllocBuffer<char>(kKeptBytes);
    // Touched once, so the ring's pages are the process's from the start.
    std::memset(gLines.bytes.get(), 0, kKeptBytes);
  }
  gLastByKey.clear();
  gOn = true;
  return true;
}

void hostTraceStop() {
  std::lock_guard<std::mutex> guard(gLock);
  if (gFile) std::fclose(gFile);
  gFile = nullptr;
  gLines.clear();
  gLines.bytes.reset();
  gLastByKey.clear();
  gOn = false;
}

bool hostTraceOn() {
  std::lock_guard<std::mutex> guard(gLock);
  return gOn;
}

void hostTrace(const char* kind, std::string_view text) {
  std::lock_guard<std::mutex> guard(gLock);
  if (gOn) writeLocked(kind, text);
}

void hostTraceOnChange(const char* kind, std::string_view key, std::string_view text) {
  std::lock_guard<std::mutex> guard(gLock);
  if (!gOn) return;
  auto [it, added] = gLastByKey.try_emplace(HostString(key), text);
  if (!added) {
    if (std::string_view(it->second) == text) return;
    it->second.assign(text);
  }
  writeLocked(kind, text);
}

void hostTraceForgetKeys(std::string_view prefix) {
  std::lock_guard<std::mutex> guard(gLock);
  for (auto it = gLastByKey.begin(); it != gLastByKey.end();) {
    if (std::string_view(it->first).substr(0, prefix.size()) == prefix) it = gLastByKey.erase(it);
    else ++it;
  }
}

size_t hostTraceLineCount() {
  std::lock_guard<std::mutex> guard(gLock);
  return gLines.count;
}

std::string hostTraceLine(size_t index) {
  std::lock_guard<std::mutex> guard(gLock);
  std::string line;
  gLines.forEachFrom(index, [&](size_t i, const Header&, std::string_view text) {
    if (i == index) line = text;
    return true;
  });
  return line;
}

long hostTraceFind(std::string_view needle, size_t from, OSTime* when) {
  std::lock_guard<std::mutex> guard(gLock);
  // Starting at the oldest kept instead would pass over what was dropped and
  // may meet a later copy of the same text.
  if (from < gLines.first) return kHostTraceDropped;
  long found = kHostTraceNotFound;
  gLines.forEachFrom(from, [&](size_t i, const Header& h, std::string_view text) {
    if (text.find(needle, h.body) == std::string_view::npos) return false;
    if (when) *when = h.time;
    found = long(i);
    return true;
  });
  return found;
}
