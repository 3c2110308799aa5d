#include "host/nand/nand.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/os/host_allocator.h"
#include "host/trace/trace.h"

namespace {

constexpr int kMaxOpen = 16;
constexpr const char* kTempPrefix = ".~";
constexpr uint32_t kDefaultQuotaBlocks = 8192;
constexpr uint32_t kDefaultQuotaFiles = 64;

struct OpenFile {
  bool used = false;
  uint8_t access = 0;
  int fd = -1;
  bool dirty = false;          // fd is the temporary file
  bool failed = false;         // a write failed: the close drops what was written
  int32_t failedCode = 0;      // and returns this
  int64_t position = 0;
  std::string name;            // in the home directory
};

struct AsyncRead {
  NANDFileInfo* info;
  void* buffer;
  uint32_t length;
  NANDCallback callback;
  NANDCommandBlock* block;
};

struct Nand {
  std::recursive_mutex lock;
  bool mounted = false;
  bool rootChosen = false;     // root is the one the library answers from, mounted or not
  int mountRefusal = 0;        // a test's errno for every mount of the root; 0 none
  std::string root;
  std::string title = "stagelight";
  std::string home;            // virtual "/title/<title>/data"
  std::string homeHost;        // host path of the home directory
  std::string current = "/";
  uint32_t quotaBlocks = kDefaultQuotaBlocks;
  uint32_t quotaFiles = kDefaultQuotaFiles;
  uint32_t systemShortage = 0;
  bool diskFiguresSet = false;  // a test's figures in place of the host's statvfs
  uint64_t diskTotal = 0;
  uint64_t diskAvailable = 0;
  OpenFile files[kMaxOpen];
  struct Injection {
    bool armed = false;
    int skip = 0;
    int32_t code = 0;
  } injections[eNANDHostOpCount];
  struct Refusal {
    bool armed = false;
    int skip = 0;
    int error = 0;
    int times = 0;  // calls still to refuse; negative: until cleared
  } refusals[eNANDHostOpCount];
  bool crashBeforeRename = false;
  bool recording = false;
  std::vector<ENANDHostOp> recorded;

  // The asynchronous reader.
  std::mutex asyncLock;
  std::condition_variable asyncWake;
  std::condition_variable asyncIdle;
  HostDeque<AsyncRead> queue;
  bool held = false;
  bool running = false;
  bool stopping = false;
  std::thread worker;

  ~Nand() {
    {
      std::lock_guard<std::mutex> guard(asyncLock);
      stopping = true;
      held = false;
    }
    asyncWake.notify_all();
    if (worker.joinable()) worker.join();
    for (OpenFile& file : files)
      if (file.used && file.fd >= 0) ::close(file.fd);
  }
};

Nand& nand() {
  static Nand state;
  return state;
}

using Guard = std::lock_guard<std::recursive_mutex>;

bool makeDirectories(const std::string& path) {
  std::string partial;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    partial = path.substr(0, slash);
    if (!partial.empty() && ::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return false;
    start = slash + 1;
  }
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string defaultRoot() {
  if (const char* dir = std::getenv("HOST_NAND_DIR"); dir && *dir) return dir;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return std::string(data) + "/stagelight/nand";
  if (const char* homeDir = std::getenv("HOME"); homeDir && *homeDir)
    return std::string(homeDir) + "/.local/share/stagelight/nand";
  return "nand";
}

// Makes the chosen root's home directory and tidies it. A retry after a
// failed mount goes through here alone: the root, the current directory and
// the tests' injections stay as they are.
bool attachLocked(Nand& n) {
  n.mounted = n.mountRefusal == 0 && makeDirectories(n.homeHost);
  if (!n.mounted) return false;
  // A power cut before a rename leaves a temporary file: the file it was to
  // replace is whole, so the temporary one is dropped.
  if (DIR* dir = ::opendir(n.homeHost.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      if (std::strncmp(entry->d_name, kTempPrefix, std::strlen(kTempPrefix)) == 0)
        ::unlink((n.homeHost + "/" + entry->d_name).c_str());
    }
    ::closedir(dir);
  }
  return true;
}

bool mountLocked(Nand& n, const std::string& root) {
  for (OpenFile& file : n.files) {
    if (file.used && file.fd >= 0) ::close(file.fd);
    file = OpenFile();
  }
  for (auto& injection : n.injections) injection = Nand::Injection();
  for (auto& refusal : n.refusals) refusal = Nand::Refusal();
  n.crashBeforeRename = false;
  n.diskFiguresSet = false;
  n.rootChosen = true;
  n.root = root;
  while (n.root.size() > 1 && n.root.back() == '/') n.root.pop_back();
  n.home = "/title/" + n.title + "/data";
  n.homeHost = n.root + n.home;
  n.current.assign(1, '/');
  return attachLocked(n);
}

// Whether the library can answer, under its lock. A root that could not be
// mounted is tried again, and only that root: falling back to another would
// answer from another set of saves, and every call answers
// kNANDResultAccess meanwhile, so that no file is taken for missing because
// its folder could not be reached.
bool ready(Nand& n) {
  if (n.mounted) return true;
  if (!n.rootChosen) return mountLocked(n, defaultRoot());
  return attachLocked(n);
}

// Notes a call of the library for a test that records them; false while the
// root cannot be mounted.
bool enter(Nand& n, ENANDHostOp op) {
  if (n.recording) n.recorded.push_back(op);
  return ready(n);
}

// Takes an armed injection of `op` when it is due.
bool injected(Nand& n, ENANDHostOp op, int32_t* code) {
  Nand::Injection& injection = n.injections[op];
  if (!injection.armed) return false;
  if (injection.skip > 0) {
    --injection.skip;
    return false;
  }
  injection.armed = false;
  *code = injection.code;
  return true;
}

// Whether the host file call that `op` is about to make is refused by a
// test; errno then holds the refusal.
bool refused(Nand& n, ENANDHostOp op) {
  if (op < 0 || op >= eNANDHostOpCount) return false;
  Nand::Refusal& refusal = n.refusals[op];
  if (!refusal.armed) return false;
  if (refusal.skip > 0) {
    --refusal.skip;
    return false;
  }
  if (refusal.times > 0 && --refusal.times == 0) refusal.armed = false;
  errno = refusal.error;
  return true;
}

// The code of a failed host file call. A full disk is the memory running out
// of blocks, which the game answers with its not-enough-space question.
int32_t codeOfErrno(int error) {
  return error == ENOSPC || error == EDQUOT ? kNANDResultMaxBlocks : kNANDResultAccess;
}

// The code of a failed look-up. Only the host's word that the file, or a
// folder on its path, is not there makes it missing: a file that cannot be
// looked up (permissions, a lost mount, an I/O error) may hold a save, and
// taking it for none would start a new one over it.
int32_t codeOfLookup(int error) {
  return error == ENOENT || error == ENOTDIR ? kNANDResultNoExists : kNANDResultAccess;
}

bool validComponent(const char* text, size_t length) {
  if (length < 1 || length > size_t(kNANDMaxName - 1) || text[0] == '.') return false;
  for (size_t i = 0; i < length; ++i) {
    uint8_t c = uint8_t(text[i]);
    if (c < 0x20 || c > 0x7E || c == '/' || c == '\\') return false;
  }
  return true;
}

// The virtual absolute path of `path`, every component checked; empty when
// the path is invalid.
std::string resolve(const Nand& n, const char* path) {
  if (!path || !*path) return {};
  size_t length = strnlen(path, kNANDMaxPath);
  if (length >= size_t(kNANDMaxPath)) return {};
  std::vector<std::string> parts;
  std::string base = path[0] == '/' ? std::string() : n.current;
  std::string whole = base + "/" + std::string(path, length);
  size_t start = 0;
  while (start < whole.size()) {
    size_t slash = whole.find('/', start);
    if (slash == std::string::npos) slash = whole.size();
    size_t count = slash - start;
    if (count > 0) {
      std::string part = whole.substr(start, count);
      if (part != ".") {
        if (!validComponent(part.data(), part.size())) return {};
        parts.push_back(part);
      }
    }
    start = slash + 1;
  }
  std::string result;
  for (const std::string& part : parts) result += "/" + part;
  return result.empty() ? "/" : result;
}

bool isDirectory(const Nand& n, const std::string& path) {
  if (path == "/") return true;
  // The home directory and the directories above it.
  return n.home == path || (n.home.size() > path.size() && n.home.compare(0, path.size(), path) == 0 &&
                            n.home[path.size()] == '/');
}

// The file name in the home directory that a virtual path names, or empty
// when the path does not lie directly in the home directory.
std::string homeFileName(const Nand& n, const std::string& path) {
  if (path.size() <= n.home.size() + 1 || path.compare(0, n.home.size(), n.home) != 0 || path[n.home.size()] != '/')
    return {};
  std::string name = path.substr(n.home.size() + 1);
  return name.find('/') == std::string::npos ? name : std::string();
}

std::string hostPath(const Nand& n, const std::string& name) { return n.homeHost + "/" + name; }

// Regular files of the home directory with their sizes.
struct Usage {
  uint32_t blocks = 0;
  uint32_t files = 0;
};

uint32_t blocksOf(int64_t size) { return uint32_t((size + kNANDFSBlockSize - 1) / kNANDFSBlockSize); }

using HomeEntries = std::vector<std::pair<std::string, int64_t>>;

// The home directory's files into `entries`: 0, or the code of the look-up
// that failed (an entry gone between the listing and its look-up is skipped).
// A folder that cannot be read is never an empty one. `op`'s test refusal,
// when one is given, reaches the opening of the folder.
int32_t listHome(Nand& n, HomeEntries& entries, ENANDHostOp op = eNANDHostOpCount) {
  entries.clear();
  DIR* dir = refused(n, op) ? nullptr : ::opendir(n.homeHost.c_str());
  if (!dir) return codeOfLookup(errno);
  int32_t result = kNANDResultOk;
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno != 0) result = kNANDResultAccess;
      break;
    }
    if (!validComponent(entry->d_name, std::strlen(entry->d_name))) continue;
    struct stat info;
    if (::stat(hostPath(n, entry->d_name).c_str(), &info) != 0) {
      if (errno == ENOENT) continue;
      result = kNANDResultAccess;
      break;
    }
    if (S_ISREG(info.st_mode)) entries.emplace_back(entry->d_name, int64_t(info.st_size));
  }
  ::closedir(dir);
  if (result != kNANDResultOk) {
    entries.clear();
    return result;
  }
  std::sort(entries.begin(), entries.end());
  return kNANDResultOk;
}

// The files and blocks the home directory holds; kNANDResultAccess when it
// cannot be counted.
int32_t usage(Nand& n, Usage* total, ENANDHostOp op = eNANDHostOpCount) {
  HomeEntries entries;
  *total = Usage();
  if (listHome(n, entries, op) != kNANDResultOk) return kNANDResultAccess;
  for (const auto& entry : entries) {
    total->blocks += blocksOf(entry.second);
    ++total->files;
  }
  return kNANDResultOk;
}

// Looks a home file up: 0 with its size in *size, kNANDResultNoExists where
// there is no regular file, else kNANDResultAccess. `op`'s test refusal, when
// one is given, reaches the host call.
int32_t lookUpFile(Nand& n, const std::string& path, int64_t* size, ENANDHostOp op = eNANDHostOpCount) {
  struct stat info;
  if (refused(n, op) || ::stat(path.c_str(), &info) != 0) return codeOfLookup(errno);
  if (!S_ISREG(info.st_mode)) return kNANDResultNoExists;
  *size = info.st_size;
  return kNANDResultOk;
}

int64_t fdSize(int fd) {
  struct stat info;
  return ::fstat(fd, &info) == 0 ? int64_t(info.st_size) : -1;
}

OpenFile* fileOf(Nand& n, const NANDFileInfo* info) {
  if (!info || info->handle < 1 || info->handle > kMaxOpen) return nullptr;
  OpenFile& file = n.files[info->handle - 1];
  return file.used ? &file : nullptr;
}

bool aligned(const void* buffer) { return (reinterpret_cast<uintptr_t>(buffer) & 31) == 0; }

int32_t readLocked(Nand& n, OpenFile& file, void* buffer, uint32_t length) {
  if (!(file.access & kNANDAccessRead)) return kNANDResultInvalid;
  if (length > 0x7FFFFFFFu) return kNANDResultInvalid;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < length) {
    ssize_t got = ::pread(file.fd, out + done, length - done, file.position + done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return kNANDResultAccess;
    }
    if (got == 0) break;
    done += uint32_t(got);
  }
  file.position += done;
  return int32_t(done);
}

// Moves an open file onto its temporary copy before the first write; 0, or
// the code of the host's refusal.
int32_t startWrite(Nand& n, OpenFile& file) {
  if (file.dirty) return kNANDResultOk;
  std::string temp = hostPath(n, kTempPrefix + file.name);
  int out = ::open(temp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) return codeOfErrno(errno);
  auto fail = [&](int error) {
    ::close(out);
    ::unlink(temp.c_str());
    return codeOfErrno(error);
  };
  char chunk[8192];
  int64_t offset = 0;
  for (;;) {
    ssize_t got = ::pread(file.fd, chunk, sizeof chunk, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(errno);
    if (got == 0) break;
    ssize_t put = 0;
    while (put < got) {
      ssize_t now = ::pwrite(out, chunk + put, size_t(got - put), offset + put);
      if (now < 0 && errno == EINTR) continue;
      if (now <= 0) return fail(now < 0 ? errno : EIO);
      put += now;
    }
    offset += got;
  }
  ::close(file.fd);
  file.fd = out;
  file.dirty = true;
  return kNANDResultOk;
}

void fsyncDirectory(const std::string& path) {
  int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

void asyncWorker() {
  Nand& n = nand();
  std::unique_lock<std::mutex> guard(n.asyncLock);
  for (;;) {
    n.asyncWake.wait(guard, [&] { return n.stopping || (!n.held && !n.queue.empty()); });
    if (n.stopping) return;
    AsyncRead read = n.queue.front();
    n.queue.pop_front();
    n.running = true;
    guard.unlock();
    int32_t result;
    {
      Guard fileGuard(n.lock);
      OpenFile* file = fileOf(n, read.info);
      if (!file)
        result = kNANDResultInvalid;
      else if (!injected(n, eNANDHostOpRead, &result))
        result = readLocked(n, *file, read.buffer, read.length);
    }
    // Without the library's lock: the callback may call back in.
    read.callback(result, read.block);
    guard.lock();
    n.running = false;
    n.asyncIdle.notify_all();
  }
}

}  // namespace

int32_t NANDGetHomeDir(char* path) {
  Nand& n = nand();
  Guard guard(n.lock);
  if (!enter(n, eNANDHostOpGetHomeDir)) return kNANDResultAccess;
  if (!path) return kNANDResultInvalid;
  int32_t code;
  if (injected(n, eNANDHostOpGetHomeDir, &code)) return code;
  std::snprintf(path, kNANDMaxPath, "%s", n.home.c_str());
  return kNANDResultOk;
}

int32_t NANDGetCurrentDir(char* path) {
  Nand& n = nand();
  Guard guard(n.lock);
  if (!enter(n, eNANDHostOpGetCurrentDir)) return kNANDResultAccess;
  if (!path) return kNANDResultInvalid;
  int32_t code;
  if (injected(n, eNANDHostOpGetCurrentDir, &code)) return code;
  std::snprintf(path, kNANDMaxPath, "%s", n.current.c_str());
  return kNANDResultOk;
}

int32_t NANDChangeDir(const char* path) {
  Nand& n = nand();
  Guard guard(n.lock);
  if (!enter(n, eNANDHostOpChangeDir)) return kNANDResultAccess;
  int32_t code;
  if (injected(n, eNANDHostOpChangeDir, &code)) return code;
  std::string target = resolve(n, path);
  if (target.empty()) return kNANDResultInvalid;
  if (!isDirectory(n, target)) return kNANDResultNoExists;
  n.current = target;
  return kNANDResultOk;
}

int32_t NANDOpen(const char* path, NANDFileInfo* info, uint8_t access) {
  Nand& n = nand();
  Guard guard(n.lock);
  if (!enter(n, eNANDHostOpOpen)) return kNANDResultAccess;
  if (!info || access < kNANDAccessRead || access > kNANDAccessReadWrite) return kNANDResultInvalid;
  int32_t code;
  if (injected(n, eNANDHostOpOpen, &code)) return code;
  std::string target = resolve(n, path);
  if (target.empty()) return kNANDResultInvalid;
  std::string name = homeFileName(n, target);
  if (name.empty()) return isDirectory(n, target) ? kNANDResultInvalid : kNANDResultNoExists;
  int64_t size = 0;
  if (int32_t found = lookUpFile(n, hostPath(n, name), &size, eNANDHostOpOpen); found != kNANDResultOk) return found;
  int slot = 0;
  while (slot < kMaxOpen && n.files[slot].used) ++slot;
  if (slot == kMaxOpen) return kNANDResultBusy;
  int fd = refused(n, eNANDHostOpOpen) ? -1 : ::open(hostPath(n, name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return codeOfLookup(errno);
  OpenFile& file = n.files[slot];
  file = OpenFile();
  file.used = true;
  file.access = access;
  file.fd = fd;
  file.name = name;
  info->handle = slot + 1;
  info->access = access;
  return kNANDResultOk;
}

int32_t NANDClose(NANDFileInfo* info) {
  Nand& n = nand();
  Guard guard(n.lock);
  if (!enter(n, eNANDHostOpClose)) return kNANDResultAccess;
  OpenFile* file = fileOf(n, info);
  if (!file) return kNANDResultInvalid;
  int32_t code;
  if (injected(n, eNANDHostOpClose, &code)) return code;
  int32_t result = kNANDResultOk;
  if (file->dirty) {
    std::string temp = hostPath(n, kTempPrefix + file->name);
    // A failed write leaves a file that is neither the old one nor the new.
    if (file->failed)
      result = file->failedCode;
    else if (refused(n, eNANDHostOpClose) || ::fsync(file->fd) != 0)
      result = codeOfErrno(errno);
    ::close(file->fd);
    if (result == kNANDResultOk && n.crashBeforeRename) {
      n.crashBeforeRename = false;
      result = kNANDResultAccess;  // the temporary file stays, as after a power cut
    } else if (result == kNANDResultOk && ::rename(temp.c_str(), hostPath(n, file->name).c_str()) == 0) {
      fsyncDirectory(n.homeHost);
      hostTrace("nand-commit", file->name);
    } else {
      if (result == kNANDResultOk) result = codeOfErrno(errno);
      ::unlink(temp.c_str());
    }
  } else {
    ::close(file->fd);
    // A write refused before it reached the disk still failed.
    if (file->failed) result = file->failedCode;
  }
  *file = OpenFile();
  info->handle = 0;
  return result;
}

int32_t NANDRead(NANDFileInfo* info, void* buffer, uint32_t length) {
  Nand& n = nand();
  Guard guard(n.lock);
  if (!enter(n, eNANDHostOpRead)) return kNANDResultAccess;
  OpenFile* file = fileOf(n, info);
  if (!file || !buffer || !aligned(buffer)) return kNANDResultInvalid;
  int32_t code;
  if (injected(n, eNANDHostOpRead, &code)) return code;
  return readLocked(n, *file, buffer, length);
}

int32_t NANDWrite(NANDFileInfo* info, const void* buffer, uint32_t length) {
  Nand& n = nand();
  Guard guard(n.lock);
  if (!enter(n, eNANDHostOpWrite)) return kNANDResultAccess;
  OpenFile* file = fileOf(n, info);
  // A file opened for reading has had nothing written through it to drop.
  if (!file || !(file->access & kNANDAccessWrite)) return kNANDResultInvalid;
  // Every refusal fails the open file, the caller's bad arguments too: its
  // close then drops what was written before, and the file stays as it was.
  auto fail = [&](int32_t code) {
    file->failed = true;
    file->failedCode = code == kNANDResultMaxBlocks ? code : kNANDResultAccess;
    return code;
  };
  if (!buffer || !aligned(buffer) || length > 0x7FFFFFFFu) return fail(kNANDResultInvalid);
  int32_t code;
  if (injected(n, eNANDHostOpWrite, &code)) return fail(code);
  int64_t before = fdSize(file->fd);
  if (before < 0) return fail(kNANDResultAccess);
  int64_t after = std::max(before, file->position + int64_t(length));
  // The home directory's count holds the file as it stands on the disk (none
  // when it has gone since the open); a count that cannot be made is no
  // count of zero.
  int64_t stored = 0;
  int32_t found = lookUpFile(n, hostPath(n, file->name), &stored);
  if (found == kNANDResultNoExists)
    stored = 0;
  else if (found != kNANDResultOk)
    return fail(found);
  Usage used;
  if (usage(n, &used) != kNANDResultOk) return fail(kNANDResultAccess);
  uint64_t blocks = uint64_t(used.blocks) - blocksOf(stored) + blocksOf(after);
  if (blocks > n.quotaBlocks) return fail(kNANDResultMaxBlocks);
  if (int32_t started = startWrite(n, *file); started != kNANDResultOk) return fail(started);
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < length) {
    ssize_t put = refused(n, eNANDHostOpWrite) ? -1 : ::pwrite(file->fd, in + done, length - done, file->position + done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return fail(put < 0 ? codeOfErrno(errno) : kNANDResultAccess);
    done += uint32_t(put);
  }
  file->position += done;
  return int32_t(done);
}

int32_t NANDSeek(NANDFileInfo* info, int32_t offset, int32_t whence) {
  Nand& n = nand();
  Guard guard(n.lock);
  if (!enter(n, eNANDHostOpSeek)) return kNANDResultAccess;
  OpenFile* file = fileOf(n, info);
  if (!file) return kNANDResultInvalid;
  int32_t code;
  if (injected(n, eNANDHostOpSeek, &code)) return code;
  int64_t size = fdSize(file->fd);
  if (size < 0) return kNANDResultAccess;
  int64_t base = whence == 0 ? 0 : whence == 1 ? file->position : whence == 2 ? size : -1;
  if (base < 0) return kNANDResultInvalid;
  int64_t position = base + offset;
  if (position < 0 || position > size || position > 0x7FFFFFFF) return kNANDResultInvalid;
  file->position = position;
  return int32_t(position);
}

int32_t NANDReadAsync(NANDFileInfo* info, void* buffer, uint32_t length, NANDCallback callback,
                      NANDCommandBlock* block) {
  Nand& n = nand();
  {
    Guard guard(n.lock);
    if (!enter(n, eNANDHostOpReadAsync)) return kNANDResultAccess;
    OpenFile* file = fileOf(n, info);
    if (!file || !buffer || !aligned(buffer) || !callback || !(file->access & kNANDAccessRead))
      return kNANDResultInvalid;
    int32_t code;
    if (injected(n, eNANDHostOpReadAsync, &code)) return code;
  }
  if (block) block->info = info;
  std::lock_guard<std::mutex> guard(n.asyncLock);
  if (!n.worker.joinable()) n.worker = std::thread(asyncWorker);
  n.queue.push_back(AsyncRead{info, buffer, length, callback, block});
  n.asyncWake.notify_all();
  return kNANDResultOk;
}

int32_t NANDCreate(const char* path, uint8_t permission, uint8_t attribute) {
  Nand& n = nand();
  Guard guard(n.lock);
  if (!enter(n, eNANDHostOpCreate)) return kNANDResultAccess;
  int32_t code;
  if (injected(n, eNANDHostOpCreate, &code)) return code;
  std::string target = resolve(n, path);
  if (target.empty()) return kNANDResultInvalid;
  std::string name = homeFileName(n, target);
  if (name.empty()) return isDirectory(n, target) ? kNANDResultExists : kNANDResultAccess;
  int64_t size = 0;
  int32_t found = lookUpFile(n, hostPath(n, name), &size);
  if (found == kNANDResultOk) return kNANDResultExists;
  if (found != kNANDResultNoExists) return found;
  Usage used;
  if (usage(n, &used) != kNANDResultOk) return kNANDResultAccess;
  if (used.files + 1 > n.quotaFiles) return kNANDResultMaxFiles;
  int fd = refused(n, eNANDHostOpCreate) ? -1
                                         : ::open(hostPath(n, name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? kNANDResultExists : codeOfErrno(errno);
  ::close(fd);
  fsyncDirectory(n.homeHost);
  return kNANDResultOk;
}

int32_t NANDDelete(const char* path) {
  Nand& n = nand();
  Guard guard(n.lock);
  if (!enter(n, eNANDHostOpDelete)) return kNANDResultAccess;
  int32_t code;
  if (injected(n, eNANDHostOpDelete, &code)) return code;
  std::string target = resolve(n, path);
  if (target.empty()) return kNANDResultInvalid;
  std::string name = homeFileName(n, target);
  if (name.empty()) return isDirectory(n, target) ? kNANDResultAccess : kNANDResultNoExists;
  if (refused(n, eNANDHostOpDelete) || ::unlink(hostPath(n, name).c_str()) != 0) return codeOfLookup(errno);
  fsyncDirectory(n.homeHost);
  return kNANDResultOk;
}

int32_t NANDReadDir(const char* path, char* nameList, uint32_t* count) {
  Nand& n = nand();
  Guard guard(n.lock);
  if (!enter(n, eNANDHostOpReadDir)) return kNANDResultAccess;
  if (!count) return kNANDResultInvalid;
  int32_t code;
  if (injected(n, eNANDHostOpReadDir, &code)) return code;
  std::string target = resolve(n, path);
  if (target.empty()) return kNANDResultInvalid;
  if (!isDirectory(n, target)) return kNANDResultNoExists;
  std::vector<std::string> names;
  if (target == n.home) {
    HomeEntries entries;
    if (int32_t listed = listHome(n, entries, eNANDHostOpReadDir); listed != kNANDResultOk) return listed;
    for (const auto& entry : entries) names.push_back(entry.first);
  } else {
    // The one directory on the way to the home directory.
    size_t start = target == "/" ? 1 : target.size() + 1;
    names.push_back(n.home.substr(start, n.home.find('/', start) - start));
  }
  if (!nameList) {
    *count = uint32_t(names.size());
    return kNANDResultOk;
  }
  uint32_t written = 0;
  char* out = nameList;
  for (const std::string& name : names) {
    if (written == *count) break;
    std::memcpy(out, name.c_str(), name.size() + 1);
    out += name.size() + 1;
    ++written;
  }
  *count = written;
  return kNANDResultOk;
}

int32_t NANDCheck(uint32_t fsBlocks, uint32_t files, uint32_t* answer) {
  Nand& n = nand();
  Guard guard(n.lock);
  if (!enter(n, eNANDHostOpCheck)) return kNANDResultAccess;
  if (!answer) return kNANDResultInvalid;
  int32_t code;
  if (injected(n, eNANDHostOpCheck, &code)) return code;
  // A folder that cannot be counted is no room: the check did not run.
  Usage used;
  if (usage(n, &used, eNANDHostOpCheck) != kNANDResultOk) return kNANDResultAccess;
  uint32_t bits = n.systemShortage;
  if (uint64_t(used.blocks) + fsBlocks > n.quotaBlocks) bits |= kNANDCheckHomeBlocks;
  if (uint64_t(used.files) + files > n.quotaFiles) bits |= kNANDCheckHomeFiles;
  // The host's disk may fill up long before the quota does. A file system
  // that gives no figures (0 blocks in all: a tmpfs without a size, many FUSE
  // ones) says nothing of its room; the quota alone answers, and a disk that
  // really fills up still refuses the write.
  uint64_t total = n.diskTotal;
  uint64_t available = n.diskAvailable;
  struct statvfs disk;
  bool known = n.diskFiguresSet;
  if (!known && fsBlocks > 0 && ::statvfs(n.homeHost.c_str(), &disk) == 0) {
    known = true;
    total = uint64_t(disk.f_blocks) * disk.f_frsize;
    available = uint64_t(disk.f_bavail) * disk.f_frsize;
  }
  if (fsBlocks > 0 && known && total > 0 && uint64_t(fsBlocks) * kNANDFSBlockSize > available)
    bits |= kNANDCheckSysBlocks;
  *answer = bits;
  return kNANDResultOk;
}

void NANDInitBanner(NANDBanner* banner, uint32_t flags, const uint16_t* title, const uint16_t* comment) {
  if (!banner) return;
  uint8_t* bytes = banner->bytes;
  std::memset(bytes, 0, kNANDBannerSize);
  auto put32 = [&](int offset, uint32_t value) {
    bytes[offset] = uint8_t(value >> 24);
    bytes[offset + 1] = uint8_t(value >> 16);
    bytes[offset + 2] = uint8_t(value >> 8);
    bytes[offset + 3] = uint8_t(value);
  };
  put32(0, kNANDBannerSignature);
  put32(4, flags);
  auto putText = [&](int offset, const uint16_t* text) {
    int units = 0;
    if (text)
      for (; units < kNANDBannerTitleUnits && text[units]; ++units) {
        bytes[offset + 2 * units] = uint8_t(text[units] >> 8);
        bytes[offset + 2 * units + 1] = uint8_t(text[units]);
      }
    if (units == 0) bytes[offset + 1] = ' ';
  };
  putText(32, title);
  putText(96, comment);
}

bool hostNANDMount(const char* root) {
  Nand& n = nand();
  hostNANDWaitAsync();
  Guard guard(n.lock);
  return root && *root && mountLocked(n, root);
}

void hostNANDSetTitle(const char* title) {
  Nand& n = nand();
  Guard guard(n.lock);
  if (title && validComponent(title, std::strlen(title))) n.title = title;
}

const char* hostNANDHomePath() {
  Nand& n = nand();
  Guard guard(n.lock);
  ready(n);  // the path is the root's whether or not it could be mounted
  return n.homeHost.c_str();
}

void hostNANDSetQuota(uint32_t fsBlocks, uint32_t files) {
  Nand& n = nand();
  Guard guard(n.lock);
  n.quotaBlocks = fsBlocks;
  n.quotaFiles = files;
}

void hostNANDSetSystemShortage(uint32_t answerBits) {
  Nand& n = nand();
  Guard guard(n.lock);
  n.systemShortage = answerBits & (kNANDCheckSysBlocks | kNANDCheckSysFiles);
}

void hostNANDInjectFailure(ENANDHostOp op, int32_t code, int skip) {
  Nand& n = nand();
  Guard guard(n.lock);
  if (op < 0 || op >= eNANDHostOpCount) return;
  n.injections[op].armed = true;
  n.injections[op].skip = std::max(skip, 0);
  n.injections[op].code = code;
}

void hostNANDInjectCrashBeforeRename() {
  Nand& n = nand();
  Guard guard(n.lock);
  n.crashBeforeRename = true;
}

void hostNANDInjectErrno(ENANDHostOp op, int error, int skip, int times) {
  Nand& n = nand();
  Guard guard(n.lock);
  if (op < 0 || op >= eNANDHostOpCount || times == 0) return;
  n.refusals[op].armed = true;
  n.refusals[op].skip = std::max(skip, 0);
  n.refusals[op].error = error;
  n.refusals[op].times = times;
}

void hostNANDSetDiskFigures(int64_t totalBytes, int64_t availableBytes) {
  Nand& n = nand();
  Guard guard(n.lock);
  n.diskFiguresSet = totalBytes >= 0;
  n.diskTotal = uint64_t(std::max<int64_t>(totalBytes, 0));
  n.diskAvailable = uint64_t(std::max<int64_t>(availableBytes, 0));
}

void hostNANDRecordCalls(bool on) {
  Nand& n = nand();
  Guard guard(n.lock);
  n.recording = on;
  if (on) n.recorded.clear();
}

std::vector<ENANDHostOp> hostNANDRecordedCalls() {
  Nand& n = nand();
  Guard guard(n.lock);
  return n.recorded;
}

void hostNANDRefuseMount(int error) {
  Nand& n = nand();
  Guard guard(n.lock);
  n.mountRefusal = error;
}

void hostNANDClearInjections() {
  Nand& n = nand();
  Guard guard(n.lock);
  n.mountRefusal = 0;
  for (auto& injection : n.injections) injection = Nand::Injection();
  for (auto& refusal : n.refusals) refusal = Nand::Refusal();
  n.crashBeforeRename = false;
  n.diskFiguresSet = false;
}

void hostNANDHoldAsync(bool hold) {
  Nand& n = nand();
  {
    std::lock_guard<std::mutex> guard(n.asyncLock);
    n.held = hold;
  }
  n.asyncWake.notify_all();
}

void hostNANDWaitAsync() {
  Nand& n = nand();
  std::unique_lock<std::mutex> guard(n.asyncLock);
  n.asyncIdle.wait(guard, [&] { return !n.running && (n.queue.empty() || n.held || !n.worker.joinable()); });
}

int hostNANDOpenFileCount() {
  Nand& n = nand();
  Guard guard(n.lock);
  int count = 0;
  for (const OpenFile& file : n.files) count += file.used ? 1 : 0;
  return count;
}
