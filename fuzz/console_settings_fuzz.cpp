// Arbitrary bytes as the console settings file: read over the defaults, then
// every setting asked for. Values out of range must never reach a caller.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "host/settings/sc_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  fuzzsupport::writeDiscFile("console_settings_fuzz", "settings.txt", data, size);
  hostSettingsReset();
  const std::string path = (fuzzsupport::discRoot("console_settings_fuzz") / "settings.txt").string();
  hostSettingsReadFile(path.c_str());
  if (SCGetLanguage() > SC_LANG_KOREAN || SCGetAspectRatio() > SC_ASPECT_RATIO_16x9 || SCGetProgressiveMode() > 1 ||
      SCGetSoundMode() > SC_SOUND_MODE_SURROUND)
    __builtin_trap();
  return 0;
}
