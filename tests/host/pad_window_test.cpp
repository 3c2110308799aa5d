// The window's headless rules: tests never open a window.

#include <gtest/gtest.h>

#include <cstdlib>

#include "host/window/window.h"

TEST(PadWindow, HeadlessWhenAskedOrWithoutADisplay) {
  struct Case {
    const char* headless;
    const char* display;
    const char* wayland;
    bool expected;
  } cases[] = {
      {nullptr, ":0", nullptr, false}, {nullptr, nullptr, "wayland-0", false}, {"0", ":0", nullptr, false},
      {"", ":0", nullptr, false},      {"1", ":0", nullptr, true},              {"yes", nullptr, "w", true},
      {nullptr, nullptr, nullptr, true}, {nullptr, "", "", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hostWindowHeadless(c.headless, c.display, c.wayland), c.expected)
        << (c.headless ? c.headless : "-") << " " << (c.display ? c.display : "-");
}

TEST(PadWindow, AHeadlessRunOpensNoWindowAndPumpingDoesNothing) {
  setenv("HOST_HEADLESS", "1", 1);
  EXPECT_FALSE(hostWindowAvailable());
  EXPECT_FALSE(hostWindowOpen("test", 1));
  EXPECT_FALSE(hostWindowIsOpen());
  hostWindowPump();
  unsetenv("HOST_HEADLESS");
}
