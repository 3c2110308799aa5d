#pragma once
// The sound engine over a generated disc: the banks "Init", "Global" (the
// events Play_Line, Play_Accept, Pause_Audio, Unpause_Audio), "Global_VO",
// "Level0" to "Level39" and one streamed file, read with a manual clock.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/fatal.h"
#include "host/audio/ak_bank_format.h"
#include "host/disc_test_tree.h"
#include "platform/sound_engine.h"
#include "platform/sound_file_resolver.h"
#include "tools/sound_bank_writer.h"
#include "tools/wav_writer.h"

namespace {

// Loose disc files, resolved by path (the file lookup chain's stand-in for these tests).
bool lookUpLooseFile(SFileInfo* info) {
  int32_t entry = DVDConvertPathToEntrynum(info->name);
  DVDFileInfo file;
  if (entry < 0 || !DVDFastOpen(entry, &file)) return false;
  info->physical.entryNum = entry;
  info->offset = 0;
  info->size = info->uncompressedSize = int32_t(file.length);
  DVDClose(&file);
  return true;
}

std::vector<std::string> gRedLines;
void captureRedText(const char* channel, const char* text) { gRedLines.push_back(std::string(channel) + ": " + text); }

const std::string kPlatform = "sound/GeneratedSoundBanks/Wii/";
const std::string kLanguage = kPlatform + "English(US)/";

class SoundEngine : public ::testing::Test {
protected:
  void SetUp() override {
    CSoundBankWriter globals("Global");
    globals.playEvent("Play_Line", writeToneWav(440, 0.5, 0.5, 24000), kAkBusDialog);
    globals.playEvent("Play_Accept", writeToneWav(880, 0.05, 0.5, 24000));
    globals.actionEvent("Pause_Audio", kAkActionPauseAll).actionEvent("Unpause_Audio", kAkActionResumeAll);
    tree_.add(kLanguage + "Init.bnk", CSoundBankWriter("Init").bytes());
    tree_.add(kPlatform + "Global.bnk", globals.bytes());
    tree_.add(kPlatform + "Global_VO.bnk", CSoundBankWriter("Global_VO").bytes());
    for (int i = 0; i < 40; ++i) tree_.add(kPlatform + "Level" + std::to_string(i) + ".bnk", CSoundBankWriter("Level" + std::to_string(i)).bytes());
    tree_.add(kPlatform + "123.wem", writeToneWav(100, 1.5, 0.5, 32000));
    ASSERT_TRUE(tree_.mount());
    DVDInit();
    gSoundGetFileInfo = lookUpLooseFile;
    gRedTextEcho = captureRedText;
    gRedLines.clear();
    hostAudioSetManualClock(true);
    // Global events played by other code (the HOME menu, the disc-error
    // screens) move the pooled-object cursor; these tests count from its start.
    gSound->nextRoundRobinObject = kFirstRoundRobinObject;
    ASSERT_TRUE(gSound->init(nullptr, false));
  }
  void TearDown() override {
    gSound->kill();
    hostAudioSetManualClock(false);
    gSoundGetFileInfo = &getFileInfo;
    gRedTextEcho = nullptr;
  }
  int loadedBanks() {
    int n = 0;
    for (const SLoadedBank& bank : gSound->banks) n += bank.bankID != 0;
    return n;
  }
  bool redLineContains(const char* text) {
    for (const std::string& line : gRedLines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  DiscTestTree tree_;
};

}  // namespace
