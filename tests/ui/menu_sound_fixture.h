#pragma once
// The menus' sound banks on a disc tree (the four UI events and the menu
// music in Global, empty Init, Global_VO and level banks) over the sound
// engine with a manual audio clock.
#include <gtest/gtest.h>

#include <string>

#include "host/disc_test_tree.h"
#include "platform/sound_engine.h"
#include "platform/sound_file_resolver.h"
#include "tools/sound_bank_writer.h"
#include "tools/wav_writer.h"

class MenuSoundTest : public ::testing::Test {
protected:
  // The banks are loose files on the disc tree, not archive members.
  static bool looseFile(SFileInfo* info) {
    const int32_t entry = DVDConvertPathToEntrynum(info->name);
    DVDFileInfo file;
    if (entry < 0 || !DVDFastOpen(entry, &file)) return false;
    info->physical.entryNum = entry;
    info->offset = 0;
    info->size = info->uncompressedSize = int32_t(file.length);
    DVDClose(&file);
    return true;
  }

  void SetUp() override {
    const std::string platform = "sound/GeneratedSoundBanks/Wii/";
    CSoundBankWriter global("Global");
    for (const char* name : {"Play_Select", "Play_Cancel", "Play_Change"})
      global.playEvent(name, writeToneWav(880, 0.05, 0.5, 24000));
    global.playEvent("Play_MenuMusic", writeToneWav(220, 1.0, 0.5, 24000));
    tree.add(platform + "English(US)/Init.bnk", CSoundBankWriter("Init").bytes());
    tree.add(platform + "Global.bnk", global.bytes());
    tree.add(platform + "Global_VO.bnk", CSoundBankWriter("Global_VO").bytes());
    for (int i = 0; i < 40; ++i)
      tree.add(platform + "Level" + std::to_string(i) + ".bnk", CSoundBankWriter("Level" + std::to_string(i)).bytes());
    ASSERT_TRUE(tree.mount());
    DVDInit();
    gSoundGetFileInfo = looseFile;
    hostAudioSetManualClock(true);
    ASSERT_TRUE(gSound->init(nullptr, false));
    hostAudioTakePostedEvents();
  }
  void TearDown() override {
    gSound->kill();
    hostAudioSetManualClock(false);
    gSoundGetFileInfo = &getFileInfo;
  }

  DiscTestTree tree;
};
