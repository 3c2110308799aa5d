#include "host/disc/dvd.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "host/os/host_allocator.h"
#include "host/trace/trace.h"
#include <vector>

namespace fs = std::filesystem;

namespace {

enum : int32_t {
  kStateFatal = -1, kStateEnd = 0, kStateBusy = 1, kStateWaiting = 2,
  kStateWrongDisc = 6, kStateCanceled = 10,
};

// The disc's directory, the host's memory (host_allocator.h).
struct Entry {
  HostString name;
  HostString hostPath;
  int32_t parent = 0;
  bool isDir = false;
  uint64_t size = 0;
  HostVector<int32_t> children;
};

std::string foldCase(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

bool sameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

class Drive {
public:
  ~Drive() {
    {
      std::lock_guard<std::mutex> guard(m_);
      stop_ = true;
    }
    cv_.notify_all();
    if (worker_.joinable()) worker_.join();
  }

  void start() {
    std::lock_guard<std::mutex> guard(m_);
    if (!worker_.joinable()) worker_ = std::thread([this] { serve(); });
  }

  bool mount(const char* directory);
  int32_t resolve(const char* path);
  bool open(int32_t entryNum, DVDFileInfo* file);
  // Takes the request into `block` once it is known not to be in use.
  bool queue(DVDCommandBlock* block, const DVDCommandBlock& request, DVDFileInfo* file, DVDCallback callback);
  int32_t driveStatus();
  bool cancel(DVDCommandBlock* block);
  bool readDir(DVDDir* dir, DVDDirEntry* out);
  bool isDirectory(int32_t entryNum) {
    std::lock_guard<std::mutex> guard(m_);
    return entryNum >= 0 && size_t(entryNum) < entries_.size() && entries_[entryNum].isDir;
  }
  bool mounted() {
    std::lock_guard<std::mutex> guard(m_);
    return !entries_.empty();
  }

  // Test controls.
  void inject(int32_t status, int polls, int afterPolls) {
    std::lock_guard<std::mutex> guard(m_);
    injectedStatus_ = status;
    injectedPolls_ = polls > 0 ? polls : 0;
    delayPolls_ = afterPolls > 0 ? afterPolls : 0;
    cv_.notify_all();
  }
  void injectOnNextRead(int32_t status, int polls) {
    std::lock_guard<std::mutex> guard(m_);
    nextReadStatus_ = status;
    nextReadPolls_ = polls;
  }
  void failNextRead(int32_t status) {
    std::lock_guard<std::mutex> guard(m_);
    failNext_ = true;
    failStatus_ = status;
  }
  void hold(bool on) {
    std::lock_guard<std::mutex> guard(m_);
    hold_ = on;
    cv_.notify_all();
  }
  void wrongDisc(int polls) {
    std::lock_guard<std::mutex> guard(m_);
    for (DVDCommandBlock* block : queue_) {
      block->state = kStateWrongDisc;
      abandoned_.push_back(block);
    }
    queue_.clear();
    wrongDisc_ = true;
    injectedStatus_ = kStateWrongDisc;
    injectedPolls_ = polls > 0 ? polls : 1;
    delayPolls_ = 0;
  }
  int pollsLeft() {
    std::lock_guard<std::mutex> guard(m_);
    return injectedPolls_;
  }
  void waitIdle() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [this] { return !current_ && deliveries_.empty() && (queue_.empty() || !readyLocked()); });
  }
  void resetTroubles() {
    std::lock_guard<std::mutex> guard(m_);
    if (wrongDisc_) replaceDiscLocked();
    injectedPolls_ = delayPolls_ = 0;
    nextReadPolls_ = 0;
    failNext_ = false;
    hold_ = false;
    cv_.notify_all();
  }

private:
  bool readyLocked() const { return !hold_ && !(delayPolls_ == 0 && injectedPolls_ > 0); }
  void replaceDiscLocked() {
    wrongDisc_ = false;
    for (DVDCommandBlock* block : abandoned_) {
      block->state = kStateCanceled;
      deliveries_.push_back(block);
    }
    abandoned_.clear();
    cv_.notify_all();
  }
  void serve();
  void transfer(DVDCommandBlock* block);
  void scan(int32_t index, const fs::path& directory);

  std::mutex m_;
  std::condition_variable cv_;
  std::thread worker_;
  bool stop_ = false;

  HostVector<Entry> entries_;
  bool recordOpens_ = false;
  std::vector<std::string> opened_;

public:
  void recordOpens(bool on) {
    std::lock_guard<std::mutex> guard(m_);
    recordOpens_ = on;
    if (on) opened_.clear();
  }
  std::vector<std::string> openedNames() {
    std::lock_guard<std::mutex> guard(m_);
    return opened_;
  }

private:
  HostString discPathLocked(int32_t entryNum) const {
    HostString path;
    for (int32_t at = entryNum; at > 0; at = entries_[at].parent)
      path = entries_[at].name + (path.empty() ? "" : "/") + path;
    return path;
  }

  HostVector<DVDCommandBlock*> queue_;       // issued, not yet taken
  HostVector<DVDCommandBlock*> abandoned_;   // dropped by a wrong disc, waiting for the right one
  HostVector<DVDCommandBlock*> deliveries_;  // ended by the drive, routine still to call
  DVDCommandBlock* current_ = nullptr;        // being transferred or called back
  uint64_t sequence_ = 0;

  int32_t injectedStatus_ = 0;
  int injectedPolls_ = 0;
  int delayPolls_ = 0;
  int32_t nextReadStatus_ = 0;
  int nextReadPolls_ = 0;
  bool failNext_ = false;
  int32_t failStatus_ = 0;
  bool hold_ = false;
  bool wrongDisc_ = false;
};

Drive& drive() {
  static Drive instance;
  return instance;
}

void Drive::scan(int32_t index, const fs::path& directory) {
  std::error_code error;
  std::vector<std::pair<std::string, fs::directory_entry>> found;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    if (it->is_symlink(error)) continue;
    if (!it->is_directory(error) && !it->is_regular_file(error)) continue;
    found.emplace_back(foldCase(it->path().filename().string()), *it);
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [folded, item] : found) {
    Entry entry;
    entry.name = item.path().filename().string();
    entry.hostPath = item.path().string();
    entry.parent = index;
    entry.isDir = item.is_directory(error);
    entry.size = entry.isDir ? 0 : item.file_size(error);
    int32_t child = int32_t(entries_.size());
    entries_.push_back(std::move(entry));
    entries_[index].children.push_back(child);
    if (entries_[child].isDir) scan(child, item.path());
  }
}

bool Drive::mount(const char* directory) {
  std::error_code error;
  if (!directory || !fs::is_directory(directory, error)) return false;
  std::lock_guard<std::mutex> guard(m_);
  entries_.clear();
  Entry root;
  root.isDir = true;
  root.hostPath = directory;
  entries_.push_back(root);
  scan(0, fs::path(directory));
  return true;
}

int32_t Drive::resolve(const char* path) {
  std::lock_guard<std::mutex> guard(m_);
  if (!path || entries_.empty() || std::strchr(path, ':')) return -1;
  int32_t at = 0;
  const char* p = path;
  while (*p) {
    const char* end = p;
    while (*end && *end != '/' && *end != '\\') ++end;
    const std::string_view part(p, size_t(end - p));
    p = *end ? end + 1 : end;
    if (part.empty() || part == ".") continue;
    if (!entries_[at].isDir) return -1;
    if (part == "..") {
      if (at == 0) return -1;  // would leave the disc
      at = entries_[at].parent;
      continue;
    }
    int32_t match = -1;
    for (int32_t child : entries_[at].children)
      if (sameFolded(entries_[child].name, part)) match = child;
    if (match < 0) return -1;
    at = match;
  }
  return at;
}

bool Drive::open(int32_t entryNum, DVDFileInfo* file) {
  HostString hostPath, discPath;
  uint64_t size;
  const bool tracing = hostTraceOn();
  {
    std::lock_guard<std::mutex> guard(m_);
    if (entryNum < 0 || size_t(entryNum) >= entries_.size() || entries_[entryNum].isDir) return false;
    hostPath = entries_[entryNum].hostPath;
    size = entries_[entryNum].size;
    if (recordOpens_) opened_.push_back(std::string(discPathLocked(entryNum)));
    if (tracing) discPath = discPathLocked(entryNum);
  }
  if (size > 0xFFFFFFE0u) return false;
  int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  if (tracing) hostTrace("disc-open", discPath);
  file->hostFd = fd;
  file->length = uint32_t(size);
  file->startAddr = uint32_t(entryNum);
  file->entryNum = entryNum;
  file->callback = nullptr;
  file->cb.state = kStateEnd;
  file->cb.file = file;
  return true;
}

bool Drive::queue(DVDCommandBlock* block, const DVDCommandBlock& request, DVDFileInfo* file, DVDCallback callback) {
  start();
  std::lock_guard<std::mutex> guard(m_);
  int32_t state = block->state.load();
  if (state == kStateBusy || state == kStateWaiting || current_ == block) return false;
  for (auto* list : {&abandoned_, &deliveries_})
    if (std::find(list->begin(), list->end(), block) != list->end()) return false;
  block->file = request.file;
  block->kind = request.kind;
  block->address = request.address;
  block->length = request.length;
  block->offset = request.offset;
  block->priority = request.priority;
  block->checkCallback = request.checkCallback;
  if (file) file->callback = callback;
  block->sequence = ++sequence_;
  block->state = kStateWaiting;
  queue_.push_back(block);
  cv_.notify_all();
  return true;
}

int32_t Drive::driveStatus() {
  std::lock_guard<std::mutex> guard(m_);
  if (delayPolls_ > 0) {
    if (--delayPolls_ == 0) cv_.notify_all();
  } else if (injectedPolls_ > 0) {
    int32_t status = injectedStatus_;
    if (--injectedPolls_ == 0) {
      if (wrongDisc_) replaceDiscLocked();
      cv_.notify_all();
    }
    return status;
  }
  return current_ || !queue_.empty() ? kStateBusy : kStateEnd;
}

bool Drive::cancel(DVDCommandBlock* block) {
  std::unique_lock<std::mutex> lock(m_);
  auto drop = [block](HostVector<DVDCommandBlock*>& list) {
    auto it = std::find(list.begin(), list.end(), block);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
  };
  bool stopped = drop(queue_) || drop(abandoned_);
  if (stopped) block->state = kStateCanceled;
  drop(deliveries_);
  cv_.wait(lock, [this, block] { return current_ != block; });
  cv_.notify_all();
  return stopped;
}

bool Drive::readDir(DVDDir* dir, DVDDirEntry* out) {
  std::lock_guard<std::mutex> guard(m_);
  if (dir->entryNum < 0 || size_t(dir->entryNum) >= entries_.size()) return false;
  const Entry& directory = entries_[dir->entryNum];
  if (!directory.isDir || dir->next < 0 || size_t(dir->next) >= directory.children.size()) return false;
  int32_t child = directory.children[size_t(dir->next++)];
  out->entryNum = child;
  out->isDir = entries_[child].isDir;
  out->name = entries_[child].name.c_str();
  return true;
}

void Drive::transfer(DVDCommandBlock* block) {
  DVDFileInfo* file = block->file;
  // The disc image pads every file with zeros: a read that starts inside the
  // file gets the file's bytes and zeros after them, however far its 32-byte
  // rounding (and the caller's own) runs past the end; one that starts at or
  // beyond the end reads nothing.
  const int64_t length = int64_t(file->length);
  int64_t want = block->offset < length ? int64_t(block->length) : 0;
  int64_t present = std::min<int64_t>(want, std::max<int64_t>(0, length - block->offset));
  uint8_t* out = static_cast<uint8_t*>(block->address);
  int64_t done = 0;
  while (done < present) {
    ssize_t n = ::pread(file->hostFd, out + done, size_t(present - done), off_t(block->offset + done));
    if (n <= 0) break;
    done += n;
  }
  if (done == present && want > present) {
    std::memset(out + done, 0, size_t(want - present));
    done = want;
  }
  int32_t result = int32_t(done);
  if (file->callback) file->callback(result, file);
}

void Drive::serve() {
  std::unique_lock<std::mutex> lock(m_);
  for (;;) {
    cv_.wait(lock, [this] { return stop_ || !deliveries_.empty() || (!queue_.empty() && readyLocked()); });
    if (stop_) return;

    if (!deliveries_.empty()) {
      DVDCommandBlock* block = deliveries_.front();
      deliveries_.erase(deliveries_.begin());
      current_ = block;
      lock.unlock();
      if (block->kind == 0 && block->file && block->file->callback) block->file->callback(kDVDResultCanceled, block->file);
      if (block->kind == 1 && block->checkCallback) block->checkCallback(kDVDResultCanceled, block);
      lock.lock();
      current_ = nullptr;
      cv_.notify_all();
      continue;
    }

    auto best = std::min_element(queue_.begin(), queue_.end(), [](DVDCommandBlock* a, DVDCommandBlock* b) {
      return a->priority != b->priority ? a->priority < b->priority : a->sequence < b->sequence;
    });
    DVDCommandBlock* block = *best;
    if (block->kind == 0 && nextReadPolls_ > 0) {
      injectedStatus_ = nextReadStatus_;
      injectedPolls_ = nextReadPolls_;
      delayPolls_ = 0;
      nextReadPolls_ = 0;
      cv_.notify_all();
      continue;  // the read waits for the drive
    }
    queue_.erase(best);
    current_ = block;
    bool fail = block->kind == 0 && failNext_;
    int32_t failStatus = failStatus_;
    if (fail) failNext_ = false;
    block->state = fail ? failStatus : kStateBusy;
    lock.unlock();
    if (block->kind == 1) {
      if (block->checkCallback) block->checkCallback(1, block);
    } else if (fail) {
      if (block->file->callback) block->file->callback(-1, block->file);
    } else {
      transfer(block);
    }
    lock.lock();
    if (!fail) block->state = kStateEnd;
    current_ = nullptr;
    cv_.notify_all();
  }
}

}  // namespace

void DVDInit() {
  Drive& d = drive();
  d.start();
  if (!d.mounted())
    if (const char* directory = std::getenv("HOST_DISC_DIR")) d.mount(directory);
}

int32_t DVDConvertPathToEntrynum(const char* path) { return drive().resolve(path); }

bool DVDFastOpen(int32_t entryNum, DVDFileInfo* file) { return file && drive().open(entryNum, file); }

bool DVDOpen(const char* path, DVDFileInfo* file) { return DVDFastOpen(DVDConvertPathToEntrynum(path), file); }

bool DVDClose(DVDFileInfo* file) {
  if (!file) return false;
  drive().cancel(&file->cb);
  if (file->hostFd >= 0) ::close(file->hostFd);
  file->hostFd = -1;
  return true;
}

bool DVDReadAsyncPrio(DVDFileInfo* file, void* address, int32_t length, int32_t offset, DVDCallback callback,
                      int32_t priority) {
  if (!file || file->hostFd < 0 || !address || length < 0 || offset < 0) return false;
  if (reinterpret_cast<uintptr_t>(address) % 32 != 0 || length % 32 != 0 || offset % 4 != 0) return false;
  DVDCommandBlock request;
  request.file = file;
  request.kind = 0;
  request.address = address;
  request.length = length;
  request.offset = offset;
  request.priority = priority;
  return drive().queue(&file->cb, request, file, callback);
}

int32_t DVDGetCommandBlockStatus(const DVDCommandBlock* block) {
  int32_t state = block->state.load();
  // Callers poll this in tight loops; let the drive's worker run.
  if (state == kStateBusy || state == kStateWaiting) std::this_thread::yield();
  return state;
}

int32_t DVDGetDriveStatus() { return drive().driveStatus(); }

bool DVDCancel(DVDCommandBlock* block) { return block && drive().cancel(block); }

bool DVDCheckDiskAsync(DVDCommandBlock* block, DVDCBCallback callback) {
  if (!block) return false;
  DVDCommandBlock request;
  request.kind = 1;
  request.checkCallback = callback;
  return drive().queue(block, request, nullptr, nullptr);
}

bool DVDOpenDir(const char* path, DVDDir* dir) {
  int32_t entryNum = DVDConvertPathToEntrynum(path);
  if (!dir || !drive().isDirectory(entryNum)) return false;
  dir->entryNum = entryNum;
  dir->next = 0;
  return true;
}

bool DVDReadDir(DVDDir* dir, DVDDirEntry* entry) { return dir && entry && drive().readDir(dir, entry); }

bool DVDCloseDir(DVDDir* dir) {
  if (!dir) return false;
  dir->entryNum = -1;
  return true;
}

bool hostDiscMount(const char* directory) {
  drive().start();
  return drive().mount(directory);
}
void hostDiscInjectDriveStatus(int32_t status, int polls, int afterPolls) { drive().inject(status, polls, afterPolls); }
void hostDiscInjectDriveStatusOnNextRead(int32_t status, int polls) { drive().injectOnNextRead(status, polls); }
void hostDiscFailNextRead(int32_t status) { drive().failNextRead(status); }
void hostDiscHoldReads(bool hold) { drive().hold(hold); }
void hostDiscSimulateWrongDisc(int polls) { drive().wrongDisc(polls); }
int hostDiscInjectedPollsLeft() { return drive().pollsLeft(); }
void hostDiscWaitIdle() { drive().waitIdle(); }
void hostDiscResetTroubles() { drive().resetTroubles(); }
void hostDiscRecordOpens(bool on) { drive().recordOpens(on); }
std::vector<std::string> hostDiscOpenedNames() { return drive().openedNames(); }
