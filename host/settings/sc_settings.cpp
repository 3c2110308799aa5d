/*
 * Settings load lazily under one lock: the first getter calls loaded(), which applies the
 * HOST_SETTINGS file and then four environment variables over kDefaults, each key and value going
 * through applySetting. hostSettingsSet marks the settings loaded, so the file and environment are
 * never applied over it, while hostSettingsReset clears that mark so the next read loads
 * everything again.
 */
#include "host/settings/sc_settings.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

constexpr HostSettings kDefaults{SC_LANG_ENGLISH, SC_ASPECT_RATIO_4x3, 0, SC_SOUND_MODE_STEREO};

std::mutex gLock;
bool gLoaded = false;
HostSettings gSettings = kDefaults;

// Spaces are stripped and letters lowered, so "  Stereo " matches "stereo".
std::string lowerTrimmed(const char* text, size_t length) {
  while (length > 0 && std::isspace(uint8_t(*text))) ++text, --length;
  while (length > 0 && std::isspace(uint8_t(text[length - 1]))) --length;
  std::string out(text, length);
  for (char& c : out) c = char(std::tolower(uint8_t(c)));
  return out;
}

// Index of `value` in `names`, or its number when it is one below `count`; -1 otherwise.
int parseChoice(const std::string& value, const char* const* names, int count) {
  for (int i = 0; i < count; ++i)
    if (names[i] && value == names[i]) return i;
  // Only one digit is read: with count 10, "9" gives 9 but "10" gives -1; with count 2, "2" gives
  // -1.
  if (value.size() == 1 && value[0] >= '0' && value[0] < '0' + count) return value[0] - '0';
  return -1;
}

void applySetting(HostSettings& settings, const std::string& key, const std::string& value) {
  static const char* const kLanguages[] = {"japanese", "english", "german", "french", "spanish",
                                           "italian", "dutch", "chinese-simplified",
                                           "chinese-traditional", "korean"};
  static const char* const kAspects[] = {"4:3", "16:9"};
  static const char* const kProgressive[] = {"off", "on"};
  static const char* const kSound[] = {"mono", "stereo", "surround"};
  int choice;
  if (key == "language") {
    if ((choice = parseChoice(value, kLanguages, 10)) >= 0) settings.language = uint8_t(choice);
  } else if (key == "aspect") {
    if ((choice = parseChoice(value, kAspects, 2)) >= 0) settings.aspectRatio = uint8_t(choice);
  } else if (key == "progressive") {
    if ((choice = parseChoice(value, kProgressive, 2)) >= 0) settings.progressive = uint8_t(choice);
  } else if (key == "sound") {
    if ((choice = parseChoice(value, kSound, 3)) >= 0) settings.soundMode = uint8_t(choice);
  }
}

bool readFileLocked(const char* path) {
  std::FILE* file = std::fopen(path, "r");
  if (!file) return false;
  // Whole lines, however long: a line read in pieces would take the rest of
  // a long comment as a setting of its own.
  std::string line;
  // c starts at 0 so the loop runs at least once, and a last line with no newline is still applied
  // before EOF ends the loop.
  for (int c = 0; c != EOF;) {
    line.clear();
    while ((c = std::fgetc(file)) != EOF && c != '\n') line.push_back(char(c));
    // The line is cut at its first NUL byte.
    line.resize(std::strlen(line.c_str()));
    // find returns npos when there is no '#', and substr then keeps the whole line.
    line = line.substr(0, line.find('#'));
    const size_t equals = line.find('=');
    // The key is the text before the first '=': "aspect = 16:9" gives key "aspect" and value
    // "16:9".
    if (equals == std::string::npos) continue;
    applySetting(gSettings, lowerTrimmed(line.data(), equals),
                 lowerTrimmed(line.data() + equals + 1, line.size() - equals - 1));
  }
  std::fclose(file);
  return true;
}

void applyEnvironment(const char* variable, const char* key) {
  if (const char* value = std::getenv(variable)) applySetting(gSettings, key, lowerTrimmed(value, std::strlen(value)));
}

const HostSettings& loaded() {
  if (!gLoaded) {
    gLoaded = true;
    // A missing or unreadable file is ignored here; the environment is still applied.
    if (const char* path = std::getenv("HOST_SETTINGS")) readFileLocked(path);
    applyEnvironment("HOST_LANGUAGE", "language");
    applyEnvironment("HOST_ASPECT_RATIO", "aspect");
    applyEnvironment("HOST_PROGRESSIVE", "progressive");
    applyEnvironment("HOST_SOUND_MODE", "sound");
  }
  return gSettings;
}

}  // namespace

uint8_t SCGetLanguage() { std::lock_guard<std::mutex> guard(gLock); return loaded().language; }
uint8_t SCGetAspectRatio() { std::lock_guard<std::mutex> guard(gLock); return loaded().aspectRatio; }
uint8_t SCGetProgressiveMode() { std::lock_guard<std::mutex> guard(gLock); return loaded().progressive; }
uint8_t SCGetSoundMode() { std::lock_guard<std::mutex> guard(gLock); return loaded().soundMode; }

void hostSettingsSet(const HostSettings& settings) {
  std::lock_guard<std::mutex> guard(gLock);
  // Setting the flag stops the next getter from loading the file and environment over these
  // values.
  gLoaded = true;
  gSettings = settings;
}

HostSettings hostSettingsGet() {
  std::lock_guard<std::mutex> guard(gLock);
  return loaded();
}

bool hostSettingsReadFile(const char* path) {
  std::lock_guard<std::mutex> guard(gLock);
  // Loading first means the file goes over the file and environment values; without it, the next
  // getter would apply the environment over this file.
  loaded();
  return readFileLocked(path);
}

void hostSettingsReset() {
  std::lock_guard<std::mutex> guard(gLock);
  gLoaded = false;
  gSettings = kDefaults;
}
