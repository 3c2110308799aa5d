#pragma once
// The render back end over the software GPU (its own thread) and a virtual
// video clock, so retraces happen only when the back end waits for them.
// Each test starts from a fresh device and leaves none behind.

#include <gtest/gtest.h>

#include "host/gx/gx_host.h"
#include "host/settings/sc_settings.h"
#include "host/vi/vi.h"
#include "platform/render_device.h"
#include "render_api_setup.h"

class RenderDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostRenderDeviceReset();
    hostSettingsSet(HostSettings{SC_LANG_ENGLISH, SC_ASPECT_RATIO_4x3, 0, SC_SOUND_MODE_STEREO});
    hostVISetTvFormat(VI_NTSC);
    hostVISetDTVStatus(0);
    hostGXSetGpuMode(kGXGpuThread);
    hostVISetClock(kVIClockVirtual);
    VIInit();
    resetRenderApiForBackEnd();
  }
  void TearDown() override {
    hostRenderDeviceReset();
    hostSettingsReset();
    hostGXRecord(false);
    hostGXClearRecord();
    killRenderApiForBackEnd();
  }
};
