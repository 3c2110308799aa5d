#pragma once
// Host stand-in for the console's system settings: language, aspect ratio,
// progressive scan and sound mode.
//
// Read once, on first use, from the file named by HOST_SETTINGS (if set) and
// then from the environment, which wins: HOST_LANGUAGE, HOST_ASPECT_RATIO,
// HOST_PROGRESSIVE, HOST_SOUND_MODE. The file holds "key = value" lines
// (keys language, aspect, progressive, sound; '#' starts a comment). Values:
//   language     a number 0-9 or japanese, english, german, french, spanish,
//                italian, dutch, chinese-simplified, chinese-traditional, korean
//   aspect       4:3 or 16:9 (or 0 / 1)
//   progressive  0 / 1, off / on
//   sound        mono, stereo, surround (or 0 / 1 / 2)
// Unknown keys and values are ignored. Defaults: English, 4:3, interlaced,
// stereo.

#include <cstdint>

enum : uint8_t {
  SC_LANG_JAPANESE = 0,
  SC_LANG_ENGLISH = 1,
  SC_LANG_GERMAN = 2,
  SC_LANG_FRENCH = 3,
  SC_LANG_SPANISH = 4,
  SC_LANG_ITALIAN = 5,
  SC_LANG_DUTCH = 6,
  SC_LANG_SIMP_CHINESE = 7,
  SC_LANG_TRAD_CHINESE = 8,
  SC_LANG_KOREAN = 9,
};
enum : uint8_t { SC_ASPECT_RATIO_4x3 = 0, SC_ASPECT_RATIO_16x9 = 1 };
enum : uint8_t { SC_SOUND_MODE_MONO = 0, SC_SOUND_MODE_STEREO = 1, SC_SOUND_MODE_SURROUND = 2 };

uint8_t SCGetLanguage();
uint8_t SCGetAspectRatio();
uint8_t SCGetProgressiveMode();  // 1 progressive scan, 0 interlaced
uint8_t SCGetSoundMode();

// Test controls. hostSettingsReadFile applies a settings file over the current
// values (false if it cannot be read); hostSettingsReset goes back to the
// defaults and reads the environment again on next use.
struct HostSettings {
  uint8_t language;
  uint8_t aspectRatio;
  uint8_t progressive;
  uint8_t soundMode;
};
void hostSettingsSet(const HostSettings& settings);
HostSettings hostSettingsGet();
bool hostSettingsReadFile(const char* path);
void hostSettingsReset();
