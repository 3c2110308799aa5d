// The disc builder's physics kinds: physics definition files and the sea's
// water table made from their text, then loaded by the disc checker through
// the engine's own loaders (the physics file cache with its models, the
// water reader); and the text's mistakes refused with their line.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/disc_physics_builders.h"
#include "tools/world_writer_scene.h"

namespace fs = std::filesystem;

namespace {

struct ToolRun {
  int status = -1;
  std::string output;
};

ToolRun run(const std::string& command) {
  ToolRun r;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.output.append(buffer, n);
  const int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The checker's report line of one file ("ok" or "FAILED", the name, what it holds).
std::string lineOf(const std::string& output, const std::string& name) {
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find(' ');
    if (at == std::string::npos) continue;
    const size_t nameAt = line.find_first_not_of(' ', at);
    if (nameAt != std::string::npos && line.compare(nameAt, name.size() + 1, name + " ") == 0) return line;
  }
  return "";
}

// A breakable box of two halves (each its own chunk), and the joined drum.
const char* const kBox = R"(model box.smf
gibs 0:0 0:1
properties first=1 threshold=60 chance=0.5
definition half_a properties=0 gibs=0
component kind=2 hp=10 properties=0 gibset=0
part kind=2 component=0 mass=0.02
render 0 0 0
box 0 -0.5 0.5 0 1 1 1
definition whole properties=0 threshold=20
component kind=2 toss=half_a hp=10 neighbours=1
component kind=2 hp=10 neighbours=0
part kind=2 component=0 mass=0.02
part kind=2 component=1 mass=0.02
render 0 0 0
render 1 0 1
box 0 -0.5 0.5 0 1 1 1
sphere 1 0.5 0.5 0 1 1 1 ground=3
)";

const char* const kModel = "material 808080\npart a 0 -1 0 -0.5 0 1 0.5\npart b 0 0 0 -0.5 1 1 0.5\n";

const char* const kWater = "size 8\nframes 4\nmultiplier 0.05\nwave 40 1 0 1\nwave 10 0 2 1\n";

class PhysicsText : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("physics_text_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "data");
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(const std::string& name, const std::string& text) {
    std::ofstream(root_ / "data" / name, std::ios::trunc) << text;
  }
  // Builds the manifest's disc; the build's run.
  ToolRun mkdisc(const std::string& manifest) {
    write("disc.manifest", manifest);
    return run(std::string(DATATOOL_PATH) + " mkdisc " + (root_ / "data" / "disc.manifest").string() + " " +
               (root_ / "disc").string());
  }

  fs::path root_;
};

}  // namespace

TEST_F(PhysicsText, BuiltFilesLoadThroughTheEnginesLoaders) {
  write("box.model", kModel);
  write("box.phys", kBox);
  write("sea.water", kWater);
  const ToolRun built = mkdisc(
      "models\\box.smb WIIMODEL model box.model\n"
      "physics\\box.phys2b WIIMODEL phys2b box.phys\n"
      "physics\\loose.phys2b loose phys2b box.phys\n"
      "sets\\sea.wdf WIIART wdf sea.water\n"
      "a.txt WIISET copy sea.water\nb.txt WIILANGUAGE copy sea.water\nc.txt WIICOMMON copy sea.water\n"
      "d.txt WIIENSND copy sea.water\n");
  ASSERT_EQ(built.status, 0) << built.output;
  const ToolRun checked = run(std::string(DATATOOL_PATH) + " check " + (root_ / "disc").string());
  // Both definitions (the chunk first in the file), both components of the
  // whole, its gib set; the models came from the model cache.
  for (const char* name : {"physics\\box.phys2b", "physics\\loose.phys2b"})
    EXPECT_EQ(lineOf(checked.output, name).rfind("ok", 0), 0u) << checked.output;
  EXPECT_NE(lineOf(checked.output, "physics\\box.phys2b").find("2 definitions, 3 components, 1 gib sets"),
            std::string::npos)
      << checked.output;
  EXPECT_NE(lineOf(checked.output, "sets\\sea.wdf").find("water loaded, 4 frames of 8 x 8"), std::string::npos)
      << checked.output;
}

TEST_F(PhysicsText, AFileWhoseModelIsMissingFailsTheCheck) {
  write("box.phys", kBox);
  write("sea.water", kWater);
  ASSERT_EQ(mkdisc("physics\\box.phys2b WIIMODEL phys2b box.phys\n"
                   "a.txt WIISET copy sea.water\nb.txt WIILANGUAGE copy sea.water\nc.txt WIICOMMON copy sea.water\n"
                   "d.txt WIIENSND copy sea.water\ne.txt WIIART copy sea.water\n")
                .status,
            0);
  const ToolRun checked = run(std::string(DATATOOL_PATH) + " check " + (root_ / "disc").string());
  EXPECT_EQ(lineOf(checked.output, "physics\\box.phys2b").rfind("FAILED", 0), 0u) << checked.output;
}

TEST(PhysicsTextErrors, MistakesAreRefusedWithTheirLine) {
  struct Row {
    const char* text;
    const char* error;
  } rows[] = {
      // A toss definition must be read before the record naming it.
      {"properties\ndefinition a\ncomponent toss=b\npart component=0\nbox 0 0 0 0 1 1 1\ndefinition b\n",
       "toss definition b is not a definition above this one"},
      {"properties\ncomponent kind=1\n", "components and parts belong to a definition above them"},
      {"model m.smf\ngibs 1:0\n", "a gib is <model>:<part> of a model named above"},
      {"properties\ndefinition a\ncomponent\npart component=1\n",
       "a part names a component of its definition (or is of kind 5)"},
      {"properties\ndefinition a\ncomponent\npart component=0\nbox 0 0 0 0 1 0 1\n",
       "a shape needs a centre and a size above 0"},
      {"properties\ndefinition a\ncomponent\npart component=0\nbox 1 0 0 0 1 1 1\n", "a shape names a part above"},
      {"properties\ndefinition a\ncomponent\npart component=0 mass=1\npart component=0\nbox 1 0 0 0 1 1 1\n",
       "part 0 of a has a mass and no shape"},
      {"properties\ndefinition a\ncomponent\npart component=0\n", "definition a has no collision shape"},
      {"properties\ndefinition a properties=1\ncomponent\npart component=0\nbox 0 0 0 0 1 1 1\n",
       "definition a names a property record past the list"},
      {"properties\ndefinition a\ncomponent neighbours=0,1\npart component=0\nbox 0 0 0 0 1 1 1\n",
       "a component of a names a neighbour past its components"},
      {"properties chance=2\n", "a chance is 0 to 1"},
      {"properties colour=red\n", "bad line 'properties colour=red'"},
      {"definition a\ndefinition a\n", "definition a is listed twice"},
      {"definition a\n", "the file has no property record"},
      {"properties\n", "the file has no definition"},
  };
  for (const Row& row : rows) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_FALSE(buildPhysicsDefinitionFile(row.text, out, error)) << row.text;
    EXPECT_NE(error.find(row.error), std::string::npos) << row.text << "\n" << error;
  }
  struct WaterRow {
    const char* text;
    const char* error;
  } water[] = {
      {"size 129\nframes 1\n", "bad line 'size 129'"},   // the reader's limit
      {"size 0\nframes 1\n", "bad line 'size 0'"},
      {"size 8\n", "size and frames are needed"},
      {"size 8\nframes 2\nwave 1 2 3\n", "bad line 'wave 1 2 3'"},
  };
  for (const WaterRow& row : water) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_FALSE(buildWaterTable(row.text, out, error)) << row.text;
    EXPECT_NE(error.find(row.error), std::string::npos) << row.text << "\n" << error;
  }
}

// Whole cycles make the sea's table tile: the sample past the last row and
// column is the first one again, in every frame, and the frame after the
// last is the first; loud waves are clamped to the signed byte.
TEST(PhysicsTextWater, WholeCyclesTileInSpaceAndTime) {
  std::vector<uint8_t> out;
  std::string error;
  ASSERT_TRUE(buildWaterTable("size 16\nframes 8\nmultiplier 0.1\nwave 200 1 2 1\n", out, error)) << error;
  ASSERT_EQ(out.size(), 24u + 8u * 16u * 16u);
  EXPECT_EQ(std::memcmp(out.data(), "WDF2", 4), 0);
  auto at = [&](int frame, int u, int v) {
    return int8_t(out[24 + size_t((frame % 8) * 256 + (v % 16) * 16 + (u % 16))]);
  };
  int clamped = 0;
  for (int f = 0; f < 8; ++f)
    for (int v = 0; v < 16; ++v)
      for (int u = 0; u < 16; ++u) clamped += at(f, u, v) == 127 || at(f, u, v) == -127;
  EXPECT_GT(clamped, 0);
  // One cycle across x over 16 samples and one over 8 frames: the wave
  // travels 4 samples along x in 2 frames, and the table wraps on both.
  for (int f = 0; f < 8; ++f)
    for (int v = 0; v < 16; ++v)
      for (int u = 0; u < 16; ++u) EXPECT_EQ(at(f + 2, u + 4, v), at(f, u, v)) << f << ": " << u << "," << v;
}

// The scene text's sea: the world file's water flag, height, colour and
// opacity; a bad line is refused.
TEST(PhysicsTextWater, TheSceneTextTurnsTheSetsSeaOn) {
  SSceneDesc scene;
  std::string error;
  ASSERT_TRUE(parseSceneText("water -1 30 110 140 0.75\nroom r 0 0 0 10 8 10 outdoor\n", scene, error)) << error;
  const SWorldDesc world = buildSceneWorld(scene);
  EXPECT_EQ(world.scene.waterEnabled, 1);
  EXPECT_EQ(world.scene.waterHeight, -1.0f);
  EXPECT_EQ(world.scene.waterColor[1], 110);
  EXPECT_EQ(world.scene.waterOpacity, 0.75f);
  SSceneDesc dry;
  ASSERT_TRUE(parseSceneText("room r 0 0 0 10 8 10 outdoor\n", dry, error)) << error;
  EXPECT_EQ(buildSceneWorld(dry).scene.waterEnabled, 0);
  for (const char* bad : {"water -1 30 110 140 2\n", "water -1 30 300 140 0.5\n", "water -1\n"}) {
    SSceneDesc refused;
    EXPECT_FALSE(parseSceneText(bad, refused, error)) << bad;
    EXPECT_NE(error.find("water needs a height, r g b and an opacity of 0 to 1"), std::string::npos) << error;
  }
}
