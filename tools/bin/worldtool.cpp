// worldtool scene.txt sets/<name>.bst: builds a world file from a text scene
// (tools/world_writer_scene.h describes it).
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/disc/nav_clearances.h"
#include "tools/world_writer_scene.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: worldtool scene.txt sets/<name>.bst\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "worldtool: can't open %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  SSceneDesc scene;
  std::string error;
  if (!parseSceneText(text.str(), scene, error)) {
    std::fprintf(stderr, "worldtool: %s:%s\n", argv[1], error.c_str());
    return 1;
  }
  // Clearances are computed after parsing and before building, and a failure stops the tool before
  // any output file is created.
  if (!computeNavClearances(scene.navMesh, error)) {
    std::fprintf(stderr, "worldtool: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  // The whole world is built and serialized in memory before the output is opened, so earlier
  // failures leave no partial file.
  const std::vector<uint8_t> bytes = writeWorldFile(buildSceneWorld(scene));
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // Checked after writing, so a failed open and a failed write both report here.
  if (!out) {
    std::fprintf(stderr, "worldtool: can't write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
