#include "host/trace/trace.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "host/os/host_allocator.h"
#include "host/vi/vi.h"

namespace {

// The lines are the host's memory, not the console's (host_allocator.h).
struct Entry {
  HostString line;    // "<frame> <kind> <text>"
  size_t body = 0;    // where "<kind> <text>" starts
  OSTime time = 0;
};

std::mutex gLock;
bool gOn = false;
std::FILE* gFile = nullptr;
HostVector<Entry> gLines;
HostUnorderedMap<HostString, HostString, HostStringHash> gLastByKey;

void appendOneLine(HostString& out, std::string_view text) {
  for (char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
}

void writeLocked(const char* kind, std::string_view text) {
  Entry e;
  char frame[24];
  std::snprintf(frame, sizeof frame, "%u ", unsigned(VIGetRetraceCount()));
  e.line.reserve(std::strlen(frame) + std::strlen(kind) + 1 + text.size());
  e.line = frame;
  e.body = e.line.size();
  e.line += kind;
  e.line += ' ';
  appendOneLine(e.line, text);
  e.time = OSGetTime();
  if (gFile) {
    std::fputs(e.line.c_str(), gFile);
    std::fputc('\n', gFile);
    std::fflush(gFile);  // what a run that dies leaves behind is still there
  }
  gLines.push_back(std::move(e));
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
  gLastByKey.clear();
  gOn = true;
  return true;
}

void hostTraceStop() {
  std::lock_guard<std::mutex> guard(gLock);
  if (gFile) std::fclose(gFile);
  gFile = nullptr;
  gLines.clear();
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

size_t hostTraceLineCount() {
  std::lock_guard<std::mutex> guard(gLock);
  return gLines.size();
}

std::string hostTraceLine(size_t index) {
  std::lock_guard<std::mutex> guard(gLock);
  return index < gLines.size() ? std::string(gLines[index].line) : std::string();
}

long hostTraceFind(std::string_view needle, size_t from, OSTime* when) {
  std::lock_guard<std::mutex> guard(gLock);
  for (size_t i = from; i < gLines.size(); ++i) {
    const Entry& e = gLines[i];
    if (std::string_view(e.line).find(needle, e.body) == std::string_view::npos) continue;
    if (when) *when = e.time;
    return long(i);
  }
  return -1;
}
