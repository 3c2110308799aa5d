#pragma once
// The asynchronous load manager: byte ranges of files loaded in the
// background while frames go on. Up to 196 requests wait in a priority queue
// (larger priority first); four work slots take them, one slot served per
// process() step, through the asynchronous disc reads. Compressed files are
// decompressed on the way, in place at the end of the destination where
// possible, with a 128-byte staging buffer per slot for short pieces, and at
// most 16,384 output bytes per step.
//
// A compressed request whose decompressor finds no room in the codec heap
// waits at the top of the queue until another slot releases its codec. The
// room it waits for is all its decoding takes: once started, no decoding
// step allocates from the codec heap. A compression type outside 0-10 is
// fatal when its request comes to start ("Invalid compression type specified
// for getCompressor"): nothing would ever let it start.
//
// Reads are 32-byte aligned in position and length: a destination must have
// room for `size` bytes; a request never writes outside them.
//
// Thread use: request, cancelPending, increasePriority, process and kill may
// be called from any thread; one lock guards the manager, and the completion
// callback runs after it is released (still inside process, whose busy flag
// makes a nested process return at once). A read that fails is retried ahead
// of every queued request; no request is ever dropped.

#include <cstdint>

#include "core/ql_string.h"

class CCodec;
struct OSMutex;

inline constexpr int kAsyncLoadQueueSize = 196;
inline constexpr int kAsyncLoadSlots = 4;
inline constexpr int kAsyncLoadStagingSize = 128;
inline constexpr int kAsyncLoadOutputBudget = 16384;
inline constexpr int kAsyncLoadPriorityMax = 0x7ffffffe;

struct SAsyncLoadRequest {
  int priority = 0;                 // larger loads sooner; capped at kAsyncLoadPriorityMax
  void* destination = nullptr;      // must not be null
  FastString fileName;              // resolved with getFileInfo; must not be empty
  int offset = 0;                   // within the file's (uncompressed) contents
  int size = 0;                     // bytes wanted, above 0
  void (*callback)(const SAsyncLoadRequest&) = nullptr;  // once the bytes are in place
  void* userData = nullptr;
  int id = 0;                       // assigned by request
};

struct SActiveLoadRequest : SAsyncLoadRequest {
  int readHandle = 0;        // read in flight, 0 none
  int chunk = 0;             // bytes of that read, then the unconsumed input window
  CCodec* codec = nullptr;   // decompressor of a compressed file
  int readPosition = 0;      // plain: file position read up to; compressed: input consumed
  int produced = 0;          // compressed: output bytes produced or skipped
  int storedSize = 0;
  uint8_t* readTarget = nullptr;  // where the read in flight writes
  uint8_t* window = nullptr;      // compressed: first unconsumed input byte
};

class CAsyncLoadManager {
public:
  CAsyncLoadManager();

  // The id (positive), or 0 when the queue is full, the name is empty, the
  // destination null or the size 0 or less.
  int request(const SAsyncLoadRequest& request);
  // True when a queued request was removed (its callback is never called);
  // false for an unknown id or one already started.
  bool cancelPending(int id);
  // Sets a queued request's priority to amount (absolute) or adds amount to
  // it, capped at kAsyncLoadPriorityMax (and at no less than INT_MIN).
  void increasePriority(int id, int amount, bool absolute);
  void process();  // one step of one slot
  void kill();     // abandons every active and queued request

  int queuedCount();
  int retryCount();

private:
  int siftUp(int index);  // the record's final position
  void siftDown(int index);
  void removeAt(int index);
  bool processActiveRequest(int slot, SAsyncLoadRequest& done, bool& complete);
  void beginActiveRequest(int slot);
  bool placePlainData(int slot, SAsyncLoadRequest& done, bool& complete);
  bool decompressStep(int slot, SAsyncLoadRequest& done, bool& complete);
  void startRead(int slot, int position, int length, uint8_t* target);
  void finish(int slot, SAsyncLoadRequest& done, bool& complete);
  void lock();
  void unlock();

  int m_nQueued = 0;
  SAsyncLoadRequest m_aQueue[kAsyncLoadQueueSize];
  // Requests whose read failed, served before the queue (one per slot at most).
  int m_nRetries = 0;
  SAsyncLoadRequest m_aRetries[kAsyncLoadSlots];
  SActiveLoadRequest m_aActive[kAsyncLoadSlots];
  int m_nNextId = 1;
  bool m_bBusy = false;
  int m_nSlot = 0;
  OSMutex* m_pMutex = nullptr;
};

extern CAsyncLoadManager* gAsyncLoadManager;
