/*
 * Tests the host's console settings: the defaults, a settings file named by HOST_SETTINGS, a
 * language override from HOST_LANGUAGE, and that values are read once until hostSettingsReset.
 * Each test resets the settings and clears both variables first so no earlier read carries over.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/settings/sc_settings.h"

TEST(HostSettings, DefaultsAreEnglishFourThreeInterlacedStereo) {
  hostSettingsReset();
  unsetenv("HOST_SETTINGS");
  unsetenv("HOST_LANGUAGE");
  EXPECT_EQ(SCGetLanguage(), SC_LANG_ENGLISH);
  EXPECT_EQ(SCGetAspectRatio(), SC_ASPECT_RATIO_4x3);
  EXPECT_EQ(SCGetProgressiveMode(), 0);
  EXPECT_EQ(SCGetSoundMode(), SC_SOUND_MODE_STEREO);
}

TEST(HostSettings, FileThenEnvironmentAreReadOnce) {
  std::string path = ::testing::TempDir() + "host_settings.txt";
  std::FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  // The text mixes comment lines, stray spaces, a trailing '#' comment, an unknown key and a later
  // unknown sound value; the earlier "surround" must survive that value.
  std::fputs("# console settings\nlanguage = Dutch\n aspect=16:9 \nprogressive = on\nsound = surround # loud\n"
             "colour = blue\nsound = 7\n", file);
  std::fclose(file);
  hostSettingsReset();
  setenv("HOST_SETTINGS", path.c_str(), 1);
  setenv("HOST_LANGUAGE", "2", 1);
  EXPECT_EQ(SCGetLanguage(), SC_LANG_GERMAN);  // the environment wins
  EXPECT_EQ(SCGetAspectRatio(), SC_ASPECT_RATIO_16x9);
  EXPECT_EQ(SCGetProgressiveMode(), 1);
  EXPECT_EQ(SCGetSoundMode(), SC_SOUND_MODE_SURROUND);  // unknown values are ignored
  // A change to the environment after the first read is not seen until hostSettingsReset.
  setenv("HOST_LANGUAGE", "japanese", 1);
  EXPECT_EQ(SCGetLanguage(), SC_LANG_GERMAN);  // read once
  unsetenv("HOST_SETTINGS");
  unsetenv("HOST_LANGUAGE");
  hostSettingsReset();
  // Reading the file directly applies it without the environment; a missing file returns false.
  EXPECT_TRUE(hostSettingsReadFile(path.c_str()));
  EXPECT_EQ(SCGetLanguage(), SC_LANG_DUTCH);
  EXPECT_FALSE(hostSettingsReadFile((path + ".missing").c_str()));
  std::remove(path.c_str());
  hostSettingsReset();
}

TEST(HostSettings, ALongLineIsOneLine) {
  // A comment and a value longer than any line buffer: what follows the '#'
  // is never a setting, and a long value is read whole (and refused).
  std::string path = ::testing::TempDir() + "host_settings_long.txt";
  std::FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  // The 300 'x' push " language = korean" past a fixed line buffer; it must still count as
  // comment, so English stays.
  std::fputs(("# " + std::string(300, 'x') + " language = korean\n").c_str(), file);
  std::fputs(("aspect = 16:9" + std::string(300, ' ') + "\n").c_str(), file);
  // The oversized sound value is refused whole, keeping stereo, and the final line is read without
  // a newline.
  std::fputs(("sound = " + std::string(300, 'm') + "ono\nprogressive = on").c_str(), file);  // no last newline
  std::fclose(file);
  unsetenv("HOST_SETTINGS");
  unsetenv("HOST_LANGUAGE");
  hostSettingsReset();
  EXPECT_TRUE(hostSettingsReadFile(path.c_str()));
  EXPECT_EQ(SCGetLanguage(), SC_LANG_ENGLISH);
  EXPECT_EQ(SCGetAspectRatio(), SC_ASPECT_RATIO_16x9);
  EXPECT_EQ(SCGetSoundMode(), SC_SOUND_MODE_STEREO);
  EXPECT_EQ(SCGetProgressiveMode(), 1);
  std::remove(path.c_str());
  hostSettingsReset();
}
