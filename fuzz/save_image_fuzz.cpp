// Decodes arbitrary bytes as a save image (short and long ones refused, the
// right size read into the slots), checks every slot and reads its text
// fields and indexed values the way the game does; writes the image back and
// expects the same bytes; then chains levels through each slot, as a level's
// script does, which reads and records the slot's highest level.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ui/game_globals.h"
#include "cast/save_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  if (!readSaveImage(data, int(size))) return 0;
  int good = 0;
  for (int i = 0; i < kSaveSlots; ++i) {
    const SSlot& slot = gSaveFile[i];
    good += slot.isGood();
    good += int(std::strlen(slot.persistData.szGetCurrentWallpaperName()));
    for (int state = -1; state <= kTutorialStates; ++state) good += slot.persistData.bGetTutorialComplete(state);
  }
  uint8_t again[kSaveFileBytes];
  writeSaveImage(again);
  if (std::memcmp(again, data, kSaveFileBytes) != 0) std::abort();
  for (int i = 0; i < kSaveSlots; ++i) {
    CSaveGame::setActiveSlot(i);
    chainToLevel("E2A1.lvl");
    readSaveImage(data, int(size));   // the chain recorded its level: the file's fields again
    chainToRhythmLevel("rhythm_pim.lvl", "E3A1.lvl");
  }
  CSaveGame::setActiveSlot(0);
  return good < 0;
}
