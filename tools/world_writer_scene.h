#pragma once
// A small text scene turned into a whole world file: materials by name, rooms
// as boxes, doorways between them, lights, ambient light, fog and moon.
//
//   # a comment
//   material <name> [<diffuse texture>]
//   ambient <r> <g> <b>                       (0..1 each)
//   moonambient <r> <g> <b>                   (0..1 each: the ambient of outdoor rooms)
//   bakelight                                 (faces drawn vertex-lit with their light baked in)
//   moon <r> <g> <b>                          (0..255 each; also switches the moon on)
//   fog <r> <g> <b> <begin> <end> <maximum>   (colour 0..255)
//   water <height> <r> <g> <b> <opacity>     (the set's sea at that height, colour 0..255,
//                                             opacity 0..1: its frames are "sets\<set>.wdf")
//   room <name> <min x y z> <max x y z> [outdoor] [floor=<material>] [wall=<material>]
//        [ceiling=<material>] [ground=<ground type>] [sky=<sky group>]
//   doorway <room> <room> <x y z> <x y z> ... (3 to 11 points, in one wall plane)
//   frame <material> [width=<f>] [depth=<f>]  (the doorway above's frame; width 0.5, depth 0.25 feet)
//   light <name> <omni|spot> <x y z> <r g b> <size> [<intensity>]   (colour 0..255)
//   breaker <name> <room> [hp=<n>] [threshold=<n>] [sound=<event>] [effect=<name>] [chunksound=<event>]
//           [material=<material>]
//   piece <intact|level=<n>|broken|chunk|chance|fixed> <min x y z> <max x y z>   (of the breaker above)
//   sky <dome|billboard|cloud|stars|model> [texture=<name>] [material=<name>] [model=<name>]
//       [opacity=<f>] [fog=<f>] [group=<n>] [count=<stars>] [at=<x,y,z>] [velocity=<x,y,z>]
//       [spin=<p,h,b>] [size=<w,h>] [radius=<f>] [fade=<f>]
//       (one sky layer, in the order given, at most 50; "at" is a dome's position,
//       a cloud's or model's start; "radius" a billboard's orbit or a cloud's wrap)
//   nav <part> <x y z> <x y z> ...            (3 to 12 points of a convex floor polygon)
//   navpart <part> [terrain=<n>] [cost=<f>]   (a part's terrain bits and cost; default land, 1)
//
// Each room becomes three render parts ("floor", "walls" and, indoors,
// "ceiling") whose packets are streamed in the room's block (with
// "bakelight": vertex-lit parts, kind 2, whose faces are cut into cells of at
// most 2 feet, each vertex keeping its light (the room's ambient, or the
// moon's ambient and the moon outdoors, and the lights inside the room by
// their linear fall-off and angle) at half strength as its colour; the
// breaker pieces alike; without it, light-mapped parts of positions alone), one collision
// part "shell" with the room's ground type over the inward faces (walls cut
// where a doorway lies in them), a PVS of the rooms reachable through
// doorways with those doorways, adjacency through doorways (and between
// outdoor rooms whose boxes touch), and the lights inside it; the BSP is
// built over the room boxes. Each breaker piece becomes a box-shaped render
// part ("<breaker>_<n>") and collision part of its breaker's room, both
// referenced by the piece. A framed doorway (in a wall across x or z) gets
// two jambs beside its opening and a lintel over it, `width` wide, standing
// `depth` out of the wall into both rooms: each room draws its own half (a
// render part "frame_<doorway>", cut to the room's box, lit with the room)
// and nothing collides with it, so the way through stays as wide as before.
//
// Navigation polygons become the world file's navigation block: corners
// closer than 0.01 feet are one vertex, polygons are wound the way the mesh
// wants whatever order they are given in, polygons sharing two corners are
// neighbours (so a doorway is crossed by giving the polygons on both sides
// the doorway's two floor corners), parts are made in the order first named.
// Every shared edge's clearances start at the most the mesh stores; the front
// ends replace them with the navigation code's own computation over the
// written mesh before the file is written.

#include <string>
#include <vector>

#include "tools/nav_mesh_writer.h"
#include "tools/world_writer.h"

struct SSceneRoom {
  std::string name;
  CBoundingBox3D box{};
  bool outdoor = false;
  std::string floorMaterial, wallMaterial, ceilingMaterial;
  int groundType = 0;
  int skyGroup = 0;   // the sky layers drawn behind the room
};

struct SSceneDoorway {
  int roomA = 0, roomB = 1;
  std::vector<CVector> polygon;
  std::string frameMaterial;   // empty: no frame
  float frameWidth = 0.5f, frameDepth = 0.25f;
};

struct SSceneLight {
  std::string name;
  int type = 1;   // 0 spot, 1 omni
  CVector position{0.0f, 0.0f, 0.0f};
  uint32_t color = 0xFFFFFF;
  float size = 32.0f;
  float intensity = 1.0f;
};

struct SScenePiece {
  int kind = 4;
  int level = -1;
  CBoundingBox3D box{};
};

struct SSceneBreaker {
  std::string name;
  int room = 0;
  float hitPoints = 100.0f, threshold = 0.0f;
  std::string sound, effect, chunkSound;
  std::string material;
  std::vector<SScenePiece> pieces;
};

struct SSceneDesc {
  std::vector<std::pair<std::string, std::string>> materials;   // name, diffuse texture
  std::vector<SSceneRoom> rooms;
  std::vector<SSceneDoorway> doorways;
  std::vector<SSceneLight> lights;
  std::vector<SSceneBreaker> breakers;
  float ambient[3] = {0.2f, 0.2f, 0.2f};
  float moonAmbient[3] = {0.0f, 0.0f, 0.0f};
  bool bakeLight = false;
  int moonColor[3] = {0, 0, 0};
  bool moon = false;
  bool fog = false;
  int fogColor[3] = {0, 0, 0};
  float fogBegin = 0.0f, fogEnd = 255.0f, fogMaximum = 1.0f;
  bool water = false;
  float waterHeight = 0.0f;
  int waterColor[3] = {2, 136, 130};
  float waterOpacity = 0.75f;
  std::vector<SSkyLayerDesc> skyLayers;
  std::vector<int> skyLayerGroups;   // one per layer
  SNavMeshDesc navMesh;              // topology complete after parseSceneText
};

// False with "<line>: <reason>" in error.
bool parseSceneText(const std::string& text, SSceneDesc& scene, std::string& error);
SWorldDesc buildSceneWorld(const SSceneDesc& scene);
