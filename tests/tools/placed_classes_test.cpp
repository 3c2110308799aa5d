// Every class a level can place is placed on the sample disc: the game's
// creatable classes (those it registers with a create function), held here
// so that a class registered later shows up, against the classes the disc's
// levels place with their sections. And the level description's sections and
// actor blocks as the disc builder writes them.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "tools/disc_builder.h"

namespace fs = std::filesystem;

namespace {

std::string runTool(const std::string& command, int& status) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return status = -1, output;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  const int s = pclose(pipe);
  status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return output;
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The game's creatable classes, in registration order.
const char* const kCreatable[] = {
    "CFlyingCameraHero", "CAINode", "CBarrier", "CBoneSimActor", "CBoxTest", "CConbelt", "CCurtain", "CEmitter",
    "CFixedJointActor", "CGlass", "CGravityShift", "CHingeActor", "CLiteBulb", "CLiteBulbFast", "CMirror",
    "CMirrorGizmo", "CPathPoint", "CPhysicsObject", "CAiSplinePath", "CCameraPathActor", "CPlatform", "CProp",
    "CAnimatedModel", "CRTTGizmo", "CSign", "CSpinner", "CTornado", "CSoundEmitter", "CTrigger",
    "CUniversalJointActor", "CBoat", "CCar", "CPhysBallActor", "CVolFog", "CVolLite", "CCinematicSkeletonModel",
    "CCircleShadow", "CWaterActor", "CWayPoint", "CWindActor", "CConversationNodeBase", "CConversationNodeTalk",
    "CConversationNodeRandom", "CCastMember", "CCastObject", "CCastObjectSimple", "CSongMoveBlockActor",
    "CVideoToTexture", "CVideoToTextureGizmo", "CCastVideoToTextureGizmo", "CAttachableObjectSimple",
    "CAnimatedActor", "CLiteBulbGame", "CLiteBulbFastGame"};

// Creatable classes no level places, and why.
const std::map<std::string, std::string> kNotPlaced = {
    {"CCircleShadow", "the blob shadow is made by the actor it belongs to, never placed in a level"},
};

TEST(PlacedClasses, TheGameRegistersTheCreatableClassesHeldHere) {
  int status = 0;
  const std::string out = runTool(std::string(DATATOOL_PATH) + " classes", status);
  ASSERT_EQ(status, 0) << out;
  std::string expected;
  for (const char* c : kCreatable) expected += std::string(c) + "\n";
  // A class added to the game fails here until it is held above and placed.
  EXPECT_EQ(out, expected);
}

TEST(PlacedClasses, EveryCreatableClassIsPlacedOnTheDiscOrNamedWithItsReason) {
  const fs::path root = fs::temp_directory_path() / ("placed_classes_" + std::to_string(::getpid()));
  fs::remove_all(root);
  int status = 0;
  const std::string built =
      runTool(std::string(DATATOOL_PATH) + " mkdisc " + DISC_MANIFEST + " " + (root / "disc").string(), status);
  ASSERT_EQ(status, 0) << built;
  const std::string checked = runTool(std::string(DATATOOL_PATH) + " check " + (root / "disc").string(), status);
  fs::remove_all(root);
  EXPECT_EQ(status, 0) << checked;

  // "ok      world\<level>.lvl   level ... actors; classes: A B C" per level.
  std::set<std::string> placed;
  int levels = 0;
  std::istringstream lines(checked);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find("; classes:");
    if (line.rfind("ok", 0) != 0 || line.find(".lvl ") == std::string::npos || at == std::string::npos) continue;
    ++levels;
    std::istringstream names(line.substr(at + 10));
    for (std::string name; names >> name;) placed.insert(name);
  }
  EXPECT_GE(levels, 4) << checked;
  const std::set<std::string> creatable(std::begin(kCreatable), std::end(kCreatable));
  for (const std::string& c : creatable) {
    if (kNotPlaced.count(c)) continue;
    EXPECT_TRUE(placed.count(c)) << c << " is placed in no level of the disc";
  }
  for (const auto& [c, reason] : kNotPlaced) {
    EXPECT_TRUE(creatable.count(c)) << c;
    EXPECT_FALSE(placed.count(c)) << c << " is placed, though " << reason;
  }
  for (const std::string& c : placed) EXPECT_TRUE(creatable.count(c)) << c;
}

// A disc of one level and its section, beside one small member per archive.
class SectionDisc : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("section_disc_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "data");
    std::ofstream(root_ / "data" / "member.txt") << "x\n";
  }
  void TearDown() override { fs::remove_all(root_); }

  bool build(const std::string& level, const std::string& section, std::string& error) {
    std::ofstream(root_ / "data" / "level.level") << level;
    std::ofstream(root_ / "data" / "section.level") << section;
    std::ofstream manifest(root_ / "data" / "disc.manifest");
    for (const char* archive : {"WIISET", "WIIART", "WIIMODEL", "WIILANGUAGE", "WIICOMMON", "WIIENSND"})
      manifest << archive << ".txt " << archive << " copy member.txt\n";
    manifest << "world\\L.lvl loose level level.level\n"
             << "world\\S.sec loose section section.level\n";
    manifest.close();
    return buildDisc((root_ / "data" / "disc.manifest").string(), (root_ / "disc").string(), error);
  }

  fs::path root_;
};

TEST_F(SectionDisc, ASectionIsWrittenWithoutVersionAndActorsKeepTheirBlocks) {
  std::string error;
  ASSERT_TRUE(build("version 19\nset yard\nactor A CWayPoint\nsection s S\n",
                    "actor Track CCameraPathActor\nproperty Track loopType 1\n"
                    "block Track Keys KeyCount 2\nblock Track Keys/Key_0 position 0, 0, 0\n"
                    "block Track Keys/Key_1 position 6, 0, 0\nblock Track Keys/Key_1 duration 1.5\n",
                    error))
      << error;
  EXPECT_EQ(slurp(root_ / "disc" / "world" / "L.lvl"),
            "version = 19\nset-filename = yard\n<actor-list>\n\tA = CWayPoint\n</actor-list>\n<actors>\n</actors>\n"
            "<section-list>\n\ts = S\n</section-list>\n");
  // The level's version and set hold for the section: it has neither, and
  // the key count comes before the keys.
  EXPECT_EQ(slurp(root_ / "disc" / "world" / "S.sec"),
            "<actor-list>\n\tTrack = CCameraPathActor\n</actor-list>\n<actors>\n\t<Track>\n\t\tloopType = 1\n"
            "\t\t<Keys>\n\t\t\tKeyCount = 2\n\t\t\t<Key_0>\n\t\t\t\tposition = 0, 0, 0\n\t\t\t</Key_0>\n"
            "\t\t\t<Key_1>\n\t\t\t\tposition = 6, 0, 0\n\t\t\t\tduration = 1.5\n\t\t\t</Key_1>\n\t\t</Keys>\n"
            "\t</Track>\n</actors>\n");
}

TEST_F(SectionDisc, ASectionGivingAVersionOrWorldSetIsRefused) {
  // Read within its level, either would overwrite the level's own.
  for (const char* line : {"version 19\n", "set school\n"}) {
    std::string error;
    EXPECT_FALSE(build("version 19\nset yard\n", std::string("actor A CWayPoint\n") + line, error)) << line;
    EXPECT_NE(error.find("world\\S.sec"), std::string::npos) << error;
    EXPECT_NE(error.find("a section takes its level's"), std::string::npos) << error;
  }
  std::string error;
  EXPECT_FALSE(build("version 19\n", "block Nobody Keys KeyCount 1\n", error));
  EXPECT_NE(error.find("block of an unknown actor 'Nobody'"), std::string::npos) << error;
}

}  // namespace
