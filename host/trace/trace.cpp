#include "host/trace/trace.h"

#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "host/vi/vi.h"

namespace {

struct Entry {
  std::string line;   // "<frame> <kind> <text>"
  size_t body = 0;    // where "<kind> <text>" starts
  OSTime time = 0;
};

std::mutex gLock;
bool gOn = false;
std::FILE* gFile = nullptr;
std::vector<Entry> gLines;
std::unordered_map<std::string, std::string> gLastByKey;

std::string oneLine(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

void writeLocked(const char* kind, const std::string& text) {
  Entry e;
  e.line = std::to_string(VIGetRetraceCount()) + " ";
  e.body = e.line.size();
  e.line += kind;
  e.line += ' ';
  e.line += oneLine(text);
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

void hostTrace(const char* kind, const std::string& text) {
  std::lock_guard<std::mutex> guard(gLock);
  if (gOn) writeLocked(kind, text);
}

void hostTraceOnChange(const char* kind, const std::string& key, const std::string& text) {
  std::lock_guard<std::mutex> guard(gLock);
  if (!gOn) return;
  auto [it, added] = gLastByKey.try_emplace(key, text);
  if (!added) {
    if (it->second == text) return;
    it->second = text;
  }
  writeLocked(kind, text);
}

size_t hostTraceLineCount() {
  std::lock_guard<std::mutex> guard(gLock);
  return gLines.size();
}

std::string hostTraceLine(size_t index) {
  std::lock_guard<std::mutex> guard(gLock);
  return index < gLines.size() ? gLines[index].line : std::string();
}

long hostTraceFind(const std::string& needle, size_t from, OSTime* when) {
  std::lock_guard<std::mutex> guard(gLock);
  for (size_t i = from; i < gLines.size(); ++i) {
    const Entry& e = gLines[i];
    if (e.line.find(needle, e.body) == std::string::npos) continue;
    if (when) *when = e.time;
    return long(i);
  }
  return -1;
}
