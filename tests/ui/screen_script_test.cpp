// Screens calling into the level's scripts: camera transitions and named
// functions start as script threads; vCallVelmor runs a function once with a
// text; a restart starts "void FadeForReStart()".
#include <string>

#include "../framework/vm_test_util.h"
#include "core/fatal.h"
#include "framework/script_frame.h"
#include "ui/flash_screen.h"

using VM = VelmorVirtualMachine;

namespace {

// Holds the last string the native "record" received; the script function "told" passes its
// argument on to record, so the test can read back what a screen sent.
std::string gRecorded;
std::vector<std::string> gRedLines;
// Takes the string from the start of the native's frame and keeps it, replacing any earlier value.
void record_proxy(uint8_t* f) { gRecorded = frameString(f, 0); }
// Collects each red-text report as "channel: text"; the restart check expects this list to stay
// empty.
void captureRedText(const char* channel, const char* text) { gRedLines.push_back(std::string(channel) + ": " + text); }

class ScreenScripts : public VmTest {
protected:
  void SetUp() override {
    VmTest::SetUp();
    gRecorded.clear();
    gRedLines.clear();
    // Sends red text into gRedLines for this test only; TearDown sets the hook back to null.
    gRedTextEcho = captureRedText;
    // Exported before the listing loads, so the CALL in "told" has a native of that declaration to
    // name.
    VM::exportNativeFunction(nullptr, "void record(String text)", record_proxy);
    // Two exported functions only return, so threadsOn can count their starts; "told" copies its
    // string argument into an outgoing frame at offset 16 and calls record with it.
    const std::string listing =
        ".data 16\n"
        ".export C cam \"void CameraSwapMainToSongSelection()\"\ncam:\nRET\n"
        ".export C fade \"void FadeForReStart()\"\nfade:\nRET\n"
        ".export C told \"void told(String)\"\ntold:\nMOV fp[16], fp[-4]\n"
        "CALL #N\"void record(String)\", zero, #16\nRET\n";
    ASSERT_EQ(loadListing("t", listing), "");
  }
  void TearDown() override {
    gRedTextEcho = nullptr;
    VmTest::TearDown();
  }
  // Threads started on the function `declaration` exports.
  static int threadsOn(const char* declaration) {
    // An unknown declaration gives a null export, and the loop then counts nothing, so the result
    // is 0.
    const VelmorExport* e = VM::findExport(declaration);
    int n = 0;
    for (int i = 0; i < VM::kMaxThreads; ++i)
      if (e && VM::thread(i).isActive() && VM::thread(i).startFunction == e->value) ++n;
    return n;
  }

  FlashScreenContainerBase container;
};

}  // namespace

TEST_F(ScreenScripts, TransitionsAndFunctionsStartWhenExported) {
  // The restart at the end destroys every screen, so this one is not deleted here.
  FlashScreenBase& screen = *new FlashScreenBase(3, "screen.swf", &container);   // the container's
  screen.vMoveCamera(eCamera_MainToSongSelection);
  EXPECT_EQ(threadsOn("void CameraSwapMainToSongSelection()"), 1);
  screen.vMoveCamera(eCamera_GoToMain);   // not exported: skipped
  // Ids with no matching function start nothing either: after one bCallVelmor the count is 2, not
  // more.
  screen.vMoveCamera(7);
  screen.vMoveCamera(-1);
  EXPECT_TRUE(screen.bCallVelmor("void CameraSwapMainToSongSelection()"));
  EXPECT_EQ(threadsOn("void CameraSwapMainToSongSelection()"), 2);
  // bCallVelmor returns false and starts no thread for an unknown declaration or a null one.
  EXPECT_FALSE(screen.bCallVelmor("void nothing()"));
  EXPECT_FALSE(screen.bCallVelmor(nullptr));

  screen.vCallVelmor("void told(String)", "Nelka");
  EXPECT_EQ(gRecorded, "Nelka") << "the argument is a string the script can read";
  // A function that is not exported is skipped quietly, so gRecorded keeps "Nelka".
  screen.vCallVelmor("void untold(String)", "nobody");
  EXPECT_EQ(gRecorded, "Nelka");

  FlashEvent restart;
  restart.m_eType = eFlashEvent_ScreenRestart;
  restart.m_nParam1 = 4;
  // The restart starts "void FadeForReStart()" once, reports no red text and empties the screen
  // slots, including id 3.
  container.vHandleEvent(restart);
  EXPECT_EQ(threadsOn("void FadeForReStart()"), 1);
  EXPECT_TRUE(gRedLines.empty());
  EXPECT_EQ(container.m_apScreensById[3], nullptr) << "the restart destroyed every screen";
}
