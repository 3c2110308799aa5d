// Which output device the audio kit mixes into. No sound card is assumed:
// SDL2's "dummy" driver stands for a device that opens, an unknown driver
// name for one that does not.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/audio/ak_sound_engine.h"

namespace {

// Sets or clears an environment variable for one test and restores it after.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, hadOld_ = true;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (hadOld_) setenv(name_.c_str(), old_.c_str(), 1);
    else unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  std::string name_, old_;
  bool hadOld_ = false;
};

class AudioDevice : public ::testing::Test {
protected:
  void SetUp() override { hostAudioSetManualClock(true); }
  void TearDown() override {
    AK::SoundEngine::Term();
    hostAudioRequestDevice(HostAudioDevice::Default);
    hostAudioSetManualClock(false);
  }
  // Starts the kit and reports the device it chose.
  HostAudioDevice start() {
    AkInitSettings init;
    AkPlatformInitSettings platform;
    AK::SoundEngine::GetDefaultInitSettings(init);
    AK::SoundEngine::GetDefaultPlatformInitSettings(platform);
    EXPECT_EQ(AK::SoundEngine::Init(&init, &platform), AK_Success);
    return hostAudioActiveDevice();
  }
  std::string note() {
    char text[256];
    hostAudioDeviceNote(text, sizeof text);
    return text;
  }
};

TEST_F(AudioDevice, ChoiceFollowsTheRequestThenTheEnvironment) {
  ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  struct SCase {
    HostAudioDevice request;
    const char* environment;  // HOST_AUDIO_DEVICE; null: unset
    HostAudioDevice expected;
  } cases[] = {
      {HostAudioDevice::Default, nullptr, HostAudioDevice::Null},
      {HostAudioDevice::Default, "null", HostAudioDevice::Null},
      {HostAudioDevice::Default, "speakers", HostAudioDevice::Null},
      {HostAudioDevice::Default, "sdl", HostAudioDevice::Sdl},
      {HostAudioDevice::Default, "SDL", HostAudioDevice::Sdl},
      {HostAudioDevice::Null, "sdl", HostAudioDevice::Null},
      {HostAudioDevice::Sdl, nullptr, HostAudioDevice::Sdl},
      {HostAudioDevice::Sdl, "null", HostAudioDevice::Sdl},
  };
  for (const SCase& c : cases) {
    ScopedEnv device("HOST_AUDIO_DEVICE", c.environment);
    hostAudioRequestDevice(c.request);
    EXPECT_EQ(start(), c.expected) << int(c.request) << " " << (c.environment ? c.environment : "(unset)");
    EXPECT_EQ(note(), "");
    AK::SoundEngine::Term();
    EXPECT_EQ(hostAudioActiveDevice(), HostAudioDevice::Null);
  }
}

TEST_F(AudioDevice, SdlDeviceTakesEveryRenderedQuantum) {
  ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  hostAudioRequestDevice(HostAudioDevice::Sdl);
  ASSERT_EQ(start(), HostAudioDevice::Sdl);
  EXPECT_EQ(hostAudioDeviceFramesSent(), 0);
  hostAudioAdvance(3 * kAkFramesPerQuantum);
  EXPECT_EQ(hostAudioDeviceFramesSent(), 3 * kAkFramesPerQuantum);
  // The capture goes on beside the device.
  std::vector<float> capture(size_t(kAkFramesPerQuantum) * 2);
  EXPECT_EQ(hostAudioReadCapture(capture.data(), kAkFramesPerQuantum), kAkFramesPerQuantum);
}

TEST_F(AudioDevice, SdlThatCannotOpenFallsBackToTheNullDevice) {
  ScopedEnv driver("SDL_AUDIODRIVER", "no_such_driver");
  hostAudioRequestDevice(HostAudioDevice::Sdl);
  EXPECT_EQ(start(), HostAudioDevice::Null);
  EXPECT_NE(note().find("SDL2 audio"), std::string::npos) << note();
  // The kit runs on: quanta are rendered and captured, none sent anywhere.
  hostAudioClearCapture();
  hostAudioAdvance(2 * kAkFramesPerQuantum);
  std::vector<float> capture(size_t(kAkFramesPerQuantum) * 4);
  EXPECT_EQ(hostAudioReadCapture(capture.data(), 2 * kAkFramesPerQuantum), 2 * kAkFramesPerQuantum);
  EXPECT_EQ(hostAudioDeviceFramesSent(), 0);
  // The next start tries again and clears the note.
  AK::SoundEngine::Term();
  hostAudioRequestDevice(HostAudioDevice::Null);
  EXPECT_EQ(start(), HostAudioDevice::Null);
  EXPECT_EQ(note(), "");
}

}  // namespace
