#pragma once
// How the audio kit finds and reads its files: the file location resolver
// turns a name or file ID into an entry of a 32-entry table of resolved files
// (under "sound\GeneratedSoundBanks\Wii", the language folder first), and the
// deferred I/O hook reads them from the disc in pieces of at most 0x8000
// bytes on the kit's I/O thread, recording drive trouble for the disc-error
// screens.
//
// The table is shared by the kit's bank and I/O threads and has its own lock.
// An entry counts its opens and is freed by its last close.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/file_info.h"
#include "host/audio/ak_sound_engine.h"
#include "host/disc/dvd.h"

inline constexpr int kMaxResolvedSoundFiles = 32;
inline constexpr int kMaxWwiseReadBufferSize = 0x8000;
extern const char* const kSoundDirectory;             // "sound\GeneratedSoundBanks"
extern const char* const kWwisePlatformNames[12];     // entry 10 "Wii"
extern const char* const kWwiseLanguageNames[16];     // all "English(US)"

class CFileLocationResolver final : public IAkFileLocationResolver {
public:
  struct SEntry {
    SFileInfo info;
    int openCount;
  };

  // 1 with the descriptor filled (size = the file's uncompressed size,
  // pCustomParam = the entry), 2 when the name resolves nowhere, leaves the
  // disc ("..", a drive or a leading separator) or all entries are in use.
  AKRESULT Open(const char* fileName, AkOpenMode mode, AkFileSystemFlags* flags, bool& syncOpen,
                AkFileDesc& desc) override;
  // Opens "<ID>.wem" (the ID printed as a signed decimal).
  AKRESULT Open(AkFileID fileID, AkOpenMode mode, AkFileSystemFlags* flags, bool& syncOpen,
                AkFileDesc& desc) override;
  // One close per open; the last frees the entry.
  void release(SEntry* entry);

  SEntry entries[kMaxResolvedSoundFiles] = {};
  std::mutex lock;
};

class CIOHookDeferred final : public IAkIOHookDeferred {
public:
  uint32_t GetBlockSize(AkFileDesc&) override { return 32; }
  void* GetDeviceData() override { return nullptr; }
  void GetDeviceDesc(AkDeviceDesc& desc) override;
  AKRESULT Close(AkFileDesc& desc) override;
  // Reads the transfer from the disc, calls its callback with the result and
  // answers it (1 success, 2 failure). A piece that brings no bytes fails.
  AKRESULT Read(AkFileDesc& desc, const AkIoHeuristics& heuristics, AkAsyncIOTransferInfo& transfer) override;
  AKRESULT Write(AkFileDesc&, const AkIoHeuristics&, AkAsyncIOTransferInfo&) override { return AK_Fail; }
  void Cancel(AkFileDesc&, AkAsyncIOTransferInfo&, bool&) override {}
};

class CIOHookBlocking final : public IAkIOHookBlocking {
public:
  uint32_t GetBlockSize(AkFileDesc&) override { return 32; }
  void* GetDeviceData() override { return nullptr; }
  void GetDeviceDesc(AkDeviceDesc& desc) override;
  AKRESULT Close(AkFileDesc& desc) override;
  AKRESULT Read(AkFileDesc& desc, const AkIoHeuristics& heuristics, void* buffer, AkIOTransferInfo& transfer) override;
  AKRESULT Write(AkFileDesc&, const AkIoHeuristics&, void*, AkIOTransferInfo&) override { return AK_Fail; }
};

extern CFileLocationResolver wwiseFileResolver;
extern CIOHookDeferred wwiseIOHookDeferred;
extern CIOHookBlocking wwiseIOHookBlocking;

// Disc trouble seen by the I/O thread; the game frame reads and clears it.
extern std::atomic<bool> gbWwiseDVDError;
extern std::atomic<int> gnWwiseDVDStatus;
extern std::atomic<const SFileInfo*> gpoWwiseDVDFileInfo;
extern std::atomic<bool> gbWwiseDVDReadCallback;
extern std::atomic<int> gnWwiseDVDReadResult;
void vWwiseDVDReadCallback(int32_t result, DVDFileInfo* file);

// The engine's file lookup and its disc-quiet flag: getFileInfo and
// gShouldNotHitTheDisk unless a test replaces them.
extern bool (*gSoundGetFileInfo)(SFileInfo* info);
extern bool (*gSoundShouldNotHitTheDisk)();
