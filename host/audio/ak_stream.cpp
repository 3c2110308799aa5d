// Stream manager and the streaming device: one I/O thread per device serving
// whole-file reads through the program's resolver and deferred hook.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "host/audio/ak_internal.h"

namespace {

class StreamMgr final : public AK::IAkStreamMgr {
public:
  void Destroy() override;
};

struct Device {
  AkDeviceID id = AK_INVALID_DEVICE_ID;
  IAkIOHookDeferred* hook = nullptr;
  uint32_t granularity = 0x8000;
  std::thread thread;
  std::mutex lock;
  std::condition_variable wake;
  std::condition_variable idle;  // the queue is empty and nothing is being served
  HostDeque<AkFileRead> queue;
  bool serving = false;
  bool quit = false;
};

std::mutex gLock;  // guards the globals below (not the device's queue)
StreamMgr* gStreamMgr = nullptr;
IAkFileLocationResolver* gResolver = nullptr;
// Shared so that a test waiting for the device to fall idle keeps it alive
// while DestroyDevice joins its thread.
std::shared_ptr<Device> gDevice;
AkDeviceID gNextDeviceID = 0;

// One transfer's completion, which a deferred hook may signal from any thread.
struct TransferWait {
  std::mutex lock;
  std::condition_variable done;
  bool called = false;
  AKRESULT result = AK_Fail;
};
void transferDone(AkAsyncIOTransferInfo* transfer, AKRESULT result) {
  auto* wait = static_cast<TransferWait*>(transfer->pCookie);
  std::lock_guard<std::mutex> lock(wait->lock);
  wait->called = true;
  wait->result = result;
  wait->done.notify_all();
}

void serve(Device& device, AkFileRead& request) {
  IAkFileLocationResolver* resolver;
  {
    std::lock_guard<std::mutex> lock(gLock);
    resolver = gResolver;
  }
  AkFileDesc desc{};
  bool syncOpen = true;
  AkFileSystemFlags flags{0, 0, false};
  AKRESULT opened = AK_Fail;
  if (resolver) {
    opened = request.name.empty() ? resolver->Open(request.fileID, AK_OpenModeRead, &flags, syncOpen, desc)
                                  : resolver->Open(request.name.c_str(), AK_OpenModeRead, &flags, syncOpen, desc);
  }
  if (opened != AK_Success) {
    request.done(nullptr, 0);
    return;
  }
  void* data = nullptr;
  uint32_t size = 0;
  if (desc.iFileSize > 0 && desc.iFileSize <= kAkMaxFileSize) {
    size = uint32_t(desc.iFileSize);
    data = request.allocate(size);
  }
  bool ok = data != nullptr;
  AkIoHeuristics heuristics{0.0f, 50};
  for (uint32_t position = 0; ok && position < size;) {
    uint32_t piece = std::min(device.granularity, size - position);
    TransferWait wait;
    AkAsyncIOTransferInfo transfer{};
    transfer.pBuffer = static_cast<uint8_t*>(data) + position;
    transfer.uFilePosition = position;
    transfer.uBufferSize = piece;
    transfer.uRequestedSize = piece;
    transfer.pCallback = transferDone;
    transfer.pCookie = &wait;
    AKRESULT started = device.hook->Read(desc, heuristics, transfer);
    if (started != AK_Success) {
      // A refused transfer may or may not have called back; wait only when it did not refuse.
      ok = false;
      break;
    }
    std::unique_lock<std::mutex> lock(wait.lock);
    wait.done.wait(lock, [&] { return wait.called; });
    if (wait.result != AK_Success) ok = false;
    position += piece;
  }
  device.hook->Close(desc);
  if (!ok && data) {
    request.release(data);
    data = nullptr;
  }
  request.done(data, ok ? size : 0);
}

void ioThread(Device* device) {
  for (;;) {
    AkFileRead request;
    {
      std::unique_lock<std::mutex> lock(device->lock);
      device->wake.wait(lock, [&] { return device->quit || !device->queue.empty(); });
      if (device->queue.empty()) return;  // quit with nothing left to serve
      request = std::move(device->queue.front());
      device->queue.pop_front();
      device->serving = true;
    }
    serve(*device, request);
    // The request (and what its callbacks hold) is released before the
    // device says it is idle.
    request = AkFileRead();
    std::lock_guard<std::mutex> lock(device->lock);
    device->serving = false;
    if (device->queue.empty()) device->idle.notify_all();
  }
}

void StreamMgr::Destroy() {
  std::lock_guard<std::mutex> lock(gLock);
  if (gStreamMgr == this) gStreamMgr = nullptr;
  hostDelete(this);
}

}  // namespace

bool akQueueFileRead(AkFileRead request) {
  std::lock_guard<std::mutex> lock(gLock);
  if (!gDevice || !gResolver) return false;
  std::lock_guard<std::mutex> queueLock(gDevice->lock);
  gDevice->queue.push_back(std::move(request));
  gDevice->wake.notify_one();
  return true;
}

namespace AK::StreamMgr {

void GetDefaultSettings(AkStreamMgrSettings& settings) { settings.uMemorySize = 0x10000; }

void GetDefaultDeviceSettings(AkDeviceSettings& settings) {
  settings.pIOMemory = nullptr;
  settings.uIOMemorySize = 0x200000;
  settings.uIOMemoryAlignment = 32;
  settings.uGranularity = 0x8000;
  settings.uSchedulerTypeFlags = AK_SCHEDULER_DEFERRED_LINED_UP;
  settings.threadProperties_uStackSize = 0x8000;
  settings.fTargetAutoStmBufferLength = 380.0f;
  settings.uMaxConcurrentIO = 8;
}

IAkStreamMgr* Create(const AkStreamMgrSettings& settings) {
  std::lock_guard<std::mutex> lock(gLock);
  if (gStreamMgr) return nullptr;
  gStreamMgr = hostNew<::StreamMgr>();
  return gStreamMgr;
}

void SetFileLocationResolver(IAkFileLocationResolver* resolver) {
  std::lock_guard<std::mutex> lock(gLock);
  gResolver = resolver;
}

AkDeviceID CreateDevice(const AkDeviceSettings& settings, IAkIOHookDeferred* hook) {
  std::lock_guard<std::mutex> lock(gLock);
  if (!gStreamMgr || !hook || gDevice || settings.uGranularity == 0 ||
      settings.uSchedulerTypeFlags != AK_SCHEDULER_DEFERRED_LINED_UP)
    return AK_INVALID_DEVICE_ID;
  gDevice = std::allocate_shared<Device>(HostAllocator<Device>());
  gDevice->id = gNextDeviceID++;
  gDevice->hook = hook;
  gDevice->granularity = settings.uGranularity;
  gDevice->thread = std::thread(ioThread, gDevice.get());
  return gDevice->id;
}

AKRESULT DestroyDevice(AkDeviceID id) {
  std::shared_ptr<Device> device;
  {
    std::lock_guard<std::mutex> lock(gLock);
    if (!gDevice || gDevice->id != id) return AK_InvalidParameter;
    device = std::move(gDevice);
  }
  {
    std::lock_guard<std::mutex> lock(device->lock);
    device->quit = true;
    device->wake.notify_all();
  }
  device->thread.join();  // reads already queued are served first
  return AK_Success;
}

}  // namespace AK::StreamMgr

void hostAudioWaitStreamIdle() {
  std::shared_ptr<Device> device;
  {
    std::lock_guard<std::mutex> lock(gLock);
    device = gDevice;
  }
  if (!device) return;
  std::unique_lock<std::mutex> lock(device->lock);
  device->idle.wait(lock, [&] { return device->queue.empty() && !device->serving; });
}
