// The game's full-screen video request over the video-kit stand-in: a ".bik"
// name opens the video the disc holds under it, whatever its extension, and a
// video the disc lacks leaves the player closed without a word.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cast/game_state.h"
#include "core/fatal.h"
#include "host/disc_test_tree.h"
#include "host/video/bink.h"
#include "platform/program_entry.h"
#include "platform/render_fixture.h"
#include "platform/video_player.h"
#include "tools/video_writer.h"

namespace {

std::vector<std::string> gLines;
void captureRedText(const char* channel, const char* text) { gLines.push_back(std::string(channel) + ": " + text); }

class GameStateVideo : public RenderDeviceTest {
protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    ASSERT_EQ(setupScreen(), 1);
    SVideoWriterOptions o;
    o.width = 32;
    o.height = 16;
    o.frames = 6;
    std::string error;
    const std::vector<uint8_t> video = writeTestVideo(o, &error);
    ASSERT_FALSE(video.empty()) << error;
    // The disc as the sample disc has it: only the stand-in's ".ogv" files.
    tree.add("video/RealCredits.ogv", video);
    tree.add("video/MenuBackground.ogv", video);
    ASSERT_TRUE(tree.mount());
    hostVideoSetManualClock(true);
    initPlatformVideoFileExtensions();
    gLines.clear();
    gRedTextEcho = captureRedText;
    savedLooping = gbVideoIsLooping;
    gbVideoIsLooping = true;
  }
  void TearDown() override {
    game.vStopVideo();
    gbVideoIsLooping = savedLooping;
    gRedTextEcho = nullptr;
    hostVideoSetManualClock(false);
    RenderDeviceTest::TearDown();
  }

  DiscTestTree tree;
  CGameState game;
  bool savedLooping = false;
};

TEST_F(GameStateVideo, ABikNameOpensTheDiscsOgvAndAMissingVideoIsQuiet) {
  ASSERT_NE(game.vidPlayer, nullptr);
  game.vPlayVideo("video\\RealCredits.bik", false);
  EXPECT_TRUE(game.vidPlayer->isOpen()) << "the credits play from the disc's .ogv";
  EXPECT_FALSE(game.vidPlayer->isLooping());
  EXPECT_FALSE(gbVideoIsLooping);

  // The menus' background replaces it, looping.
  game.vPlayVideo("video\\MenuBackground.bik", true);
  EXPECT_TRUE(game.vidPlayer->isOpen());
  EXPECT_TRUE(game.vidPlayer->isLooping());
  EXPECT_TRUE(gbVideoIsLooping);
  EXPECT_STREQ(game.m_szPlayingVideo, "video\\MenuBackground.bik");

  // A video the disc does not hold: the open one is closed, nothing opens,
  // nothing is said, and nothing is left for a reopen to try.
  game.vPlayVideo("video\\Missing.bik", false);
  EXPECT_FALSE(game.vidPlayer->isOpen());
  EXPECT_STREQ(game.vidPlayer->fileName, "");
  EXPECT_TRUE(gbVideoIsLooping) << "unchanged by a failed open";
  EXPECT_STREQ(game.m_szPlayingVideo, "video\\Missing.bik") << "the request is remembered";
  EXPECT_TRUE(game.vidPlayer->bReOpen());
  EXPECT_FALSE(game.vidPlayer->isOpen());
  EXPECT_EQ(gLines, std::vector<std::string>{});
}

}  // namespace
