// fuzzseeds OUTDIR [DISC]: writes a starting corpus for the fuzz targets, one
// folder per target: OUTDIR/<target>/<n>. The framed inputs, chunk bodies and
// blocks of a world file are made by the engine's own writers, framed as each
// target splits its input. With DISC, a disc built by `datatool mkdisc
// data/disc.manifest DISC` (which also writes DISC-staging), the targets that
// read a whole file also get the disc's files of their kind.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "anim/skeleton_graph.h"
#include "core/codec.h"
#include "core/string_utils.h"
#include "cast/save_data.h"
#include "tools/ani_writer.h"
#include "tools/atb_writer.h"
#include "tools/codec_writer.h"
#include "tools/color_curve_writer.h"
#include "tools/font_file_writer.h"
#include "tools/gfx_movie_writer.h"
#include "tools/level_writer.h"
#include "tools/nav_mesh_writer.h"
#include "tools/package_writer.h"
#include "tools/packet_writer.h"
#include "tools/pyb_writer.h"
#include "tools/phys2b_writer.h"
#include "tools/qlz_writer.h"
#include "tools/rendpkt_writer.h"
#include "tools/skb_writer.h"
#include "tools/song_writer.h"
#include "tools/streaming_cinemat_writer.h"
#include "tools/skeletal_sim_writer.h"
#include "tools/sound_bank_writer.h"
#include "tools/tex_file_writer.h"
#include "tools/targa_writer.h"
#include "tools/tga_writer.h"
#include "tools/velmor_assembler.h"
#include "tools/video_writer.h"
#include "tools/wav_writer.h"
#include "tools/water_writer.h"
#include "tools/world_writer.h"
#include "tools/world_writer_scene.h"

namespace {

using Bytes = std::vector<uint8_t>;
std::filesystem::path gOut;

void put(const char* target, const Bytes& bytes) {
  const std::filesystem::path dir = gOut / target;
  std::filesystem::create_directories(dir);
  int n = 0;
  while (std::filesystem::exists(dir / ("seed" + std::to_string(n)))) ++n;
  std::ofstream(dir / ("seed" + std::to_string(n)), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Three bytes, most significant first: what the targets' input cursor takes.
Bytes cursorValue(uint32_t v) { return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

Bytes patterned(size_t n) {
  Bytes out(n);
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) out[i] = (i / 64) % 2 ? uint8_t(i / 7) : uint8_t((x = x * 1103515245u + 12345u) >> 16);
  return out;
}

SRenderPacketDesc trianglePacket() {
  std::vector<SPacketVertex> v(3);
  v[1].position[0] = 1;
  v[2].position[1] = 1;
  SRenderPacketDesc p;
  p.vertexType = 6;
  p.vertexCount = 3;
  p.faceCount = 1;
  p.gpuData = writeGCPacket(SPacketLayout(), v, {0, 1, 2});
  return p;
}

void codecSeeds() {
  const Bytes plain = patterned(3000);
  for (int32_t type = 0; type < kNumCompressionTypes; ++type) {
    Bytes packed;
    Bytes data = plain;
    if (type == kCompressRLE2 || type == kCompressRLE4) data.resize(data.size() / 4 * 4);
    if (!compressBytes(type, data.data(), data.size(), packed)) continue;
    put("codec", cat({{uint8_t(type), uint8_t(type * 7)}, packed}));
    Bytes qlz;
    if (writeQLZFile(type, data.data(), data.size(), qlz)) put("qlz", qlz);
  }
}

void rendpktSeeds() {
  const SRenderPacketDesc p = trianglePacket();
  Bytes mesh{1}, packet{0};
  const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 0};
  appendMeshHeader(mesh, p, lo, hi);
  appendRenderPacketData(mesh, p);
  appendRenderPacketHeader(packet, p);
  appendRenderPacketData(packet, p);
  put("rendpkt", mesh);
  put("rendpkt", packet);
}

void worldSeeds() {
  std::vector<STreeTriangle> tris;
  for (int i = 0; i < 12; ++i) {
    const float x = float(i);
    tris.push_back({CVector(x, 0, 0), CVector(x + 1, 0, 0), CVector(x, 1, 0), i % 3});
  }
  Bytes tree = writeTreeBlock(tris);
  put("world", cat({tree, tree}));
  std::vector<CBoundingBox3D> boxes(3);
  for (int i = 0; i < 3; ++i) {
    boxes[size_t(i)].min = CVector(float(i) * 10, 0, 0);
    boxes[size_t(i)].max = CVector(float(i) * 10 + 10, 10, 10);
  }
  int32_t root = 0;
  Bytes bsp;
  writeBspBlock(bsp, buildBoxBsp(boxes, &root), root);
  put("world", bsp);
  Bytes blocks;
  writeLightingDefaults(blocks, {});
  SSceneParametersRecord scene;
  scene.waterMaterialName = "water";
  writeSceneParameters(blocks, scene);
  put("world", blocks);

  // A whole set with every sky layer kind and two breakers, in both of the
  // target's framings: the file as it is, and its body after the header and
  // dependency list the target writes itself.
  const char* const sceneText = R"(room hall 0 0 0 20 10 16 ground=1
room yard 0 0 -20 20 8 0 outdoor sky=1
sky dome texture=white group=1
sky billboard at=0,50,400 size=40,40 group=1
sky cloud velocity=2,0,1 radius=500 fade=1000 group=1
sky stars count=64 opacity=0.5 group=1
sky model model=moon.smf spin=0,0.1,0 group=1
doorway hall yard 8 0 0 12 0 0 12 6 0 8 6 0
light lamp omni 10 8 8 255 240 220 20
breaker crates yard hp=30 threshold=2
piece intact 10 0 -12 12 2 -10
piece chunk 10 0 -12 11 1 -11
piece chance 11 0 -11 12 1 -10
piece broken 10 0 -12 12 0.5 -10
breaker window hall hp=5
piece intact 8 0 0 12 6 0.2
piece broken 8 0 0 12 0.5 0.2
)";
  SSceneDesc sceneDesc;
  std::string error;
  if (!parseSceneText(sceneText, sceneDesc, error)) {
    std::fprintf(stderr, "fuzzseeds: world scene: %s\n", error.c_str());
    std::exit(1);
  }
  const Bytes whole = writeWorldFile(buildSceneWorld(sceneDesc));
  Bytes prefix;
  writeWorldHeader(prefix);
  writeAssetBuildDependencyList(prefix, {});
  if (whole.size() > prefix.size() && std::equal(prefix.begin(), prefix.end(), whole.begin()))
    put("world", cat({{0}, Bytes(whole.begin() + std::ptrdiff_t(prefix.size()), whole.end())}));
  if (!whole.empty() && (whole[0] & 1)) put("world", whole);
}

// A transition table to follow the disc's skeleton (see discSeeds): the
// skeleton itself needs the engine's graph class table, which the disc's has.
Bytes transitionTable() {
  std::vector<SAtbRow> rows(2);
  rows[0].header.name = "idle";
  rows[1].header.name = "walk";
  for (SAtbRow& r : rows) r.cells.resize(2);
  return writeAtbFile(rows);
}

void navSeeds() {
  SNavMeshDesc d;
  addNavGridFloor(d, 4, 3, 4.0f, 0.0f, 0.0f, 0.0f, 0);
  d.parts.resize(1);
  d.parts[0].name = "floor";
  buildNavMeshTopology(d, 3.0f);
  const Bytes block = writeNavMeshBlock(d);
  put("nav", cat({{1}, Bytes(block.begin() + 4, block.end())}));
  put("nav", cat({{0}, cursorValue(40), patterned(16), patterned(64)}));
}

void packageSeeds() {
  Bytes pkg;
  writePackage({{"_ccf", "world\\curve", writeColorCurveChunk(identityColorCurve())},
                {"_cch", "world\\curvehdr", writeColorCurveHDRChunk(identityColorCurveHDR())}},
               pkg);
  put("colorcurves", pkg);
}

// Effect files: every variable kind, every frame kind, every shape and the
// shape and region modules, in a tree with forward references.
void pybSeeds() {
  const float o[3] = {0, 0, 0}, one[3] = {1, 1, 1}, up[3] = {0, 1, 0};
  SPybEffect e;
  e.duration = 2;
  e.variables = {pybFloatConstant(1), pybFloatRange(0, 2), pybFloatVariance(1, 0.5f), pybFloatGaussian(0, 1),
                 pybFloatDistribution({{1, 1}, {2, 3}}), pybFloatDistributionCurve({{0, 0}, {1, 2}, {2, 1}}),
                 pybFloatCodeInput("speed", 1, 0, 2), pybFloatConstantCurve(pybDynamicKeys(2, {{0, 1}, {2, 3}})),
                 pybFloatRangeCurve(pybDynamicWave(3, 0, 1, 1, 0), pybDynamicConstant(2, 1)),
                 pybFloatVarianceCurve(pybDynamicKeys(1, {{0, 0}, {1, 1}}), 0.5f), pybVectorConstant(0, 5, 0),
                 pybVectorRange(o, one), pybVectorBox(o, one, true), pybVectorPerturb(up, 0.5f),
                 pybVectorSphere(o, 2, false), pybVectorCodeInput("offset", one), pybVectorOrientAndLength(22, 0),
                 pybVectorLengthByTime(up, pybDynamicConstant(3)),
                 pybVectorByTime(pybDynamicConstant(1), pybDynamicConstant(2), pybDynamicConstant(3)),
                 pybOrientConstant(0, 1, 0), pybOrientRandom(true, true, true), pybOrientVariance(o, one),
                 pybOrientByTime(pybDynamicConstant(0), pybDynamicConstant(1, 1), pybDynamicConstant(0)),
                 pybOrientCodeInput("aim", o), pybOrientRandomDirection(up, 2), pybColorConstant(0xFF808080u),
                 pybColorConstantCurve(pybColorTrack(2, {{0.5f, 1, 1, 0, 0}, {1, 0, 0, 1, 1}})),
                 pybColorCodeInput("tint", 0xFFFFFFFFu), pybColorHSLVariance(0xFFFF0000u, 90, 10, 10),
                 pybColorRange(0xFF000000u, 0xFFFFFFFFu)};
  e.frames = {pybEffectFrame(), pybChildFrame(0, -2, 10, 19), pybOrientFrame(1, 20, true)};
  SPybModuleHeader sphere, withShape, system;
  sphere.frame = 0;
  withShape.frame = 2;
  withShape.shape = pybDiskShape(1, 2, true, true, true, 0.1f);
  system.frame = 1;
  system.shape = pybEllipsoidShape(1, 2, 3, true, 0.2f, true);
  system.link = 0;
  system.children = {6};
  e.modules = {pybRegion({1, 2, 3, 4}, -2), pybShapeModule(pybSphereShape(1, true, 0.5f), sphere),
               pybShapeModule(pybBoxShape(1, 2, 3, true, 0.1f), withShape),
               pybShapeModule(pybCylinderShape(1, 2, 3, true, false, 0.1f)), pybShapeModule(pybConeShape(0, 1, 2)),
               pybParticleSystem({}, system), pybEmitter({})};
  e.own.children = {0, 5};
  put("pyb", writePyb(e));
  // A system with every particle kind that runs without a renderer.
  SPybEffect particles;
  particles.variables = {pybFloatConstant(20), pybFloatConstant(0.5f), pybVectorConstant(0, 5, 1),
                         pybOrientConstant(0.1f, 0.2f, 0.3f), pybColorConstant(0xFF808080u)};
  SPybModuleHeader particleSystem;
  particleSystem.frame = -2;
  SPybEmitter continuousEmitter;
  continuousEmitter.rate = 0;
  continuousEmitter.scaleDistance = 10.0f;
  SPybEmitter burstEmitter;
  burstEmitter.burst = true;
  burstEmitter.burstInterval = 1;
  SPybCollision collide;
  collide.contactEffect = "spark";
  SPybModuleHeader emitterOnSphere;
  emitterOnSphere.shape = pybSphereShape(1);
  particles.modules = {pybParticleSystem({}, particleSystem), pybEmitter(continuousEmitter, emitterOnSphere),
                       pybEmitter(burstEmitter), pybInitialVelocity(2), pybInitialSize(true, 1, -3, -3, -2),
                       pybInitialOrientation(3, 2), pybInitialRotationRate(3), pybInitialColor(4), pybLifetime(1),
                       pybAcceleration(2), pybDrag(1, 1), pybAttraction(0, 2), pybSizeMultiplier(1, 1, -3),
                       pybColorModule(pybColorTrack(1, {{0, 1, 1, 1, 1}, {1, 0, 0, 0, 0}}), true),
                       pybAnimatedTexture(2, 4, 4, true, -2), pybOrientWithVelocity(), pybMetaEffect("spark", 1, true),
                       pybCollisionPlane(collide), pybCollision(collide), pybSkeletalEmitter({{true, 1, 10}}),
                       pybRotationalAcceleration(3), pybRotationalDrag(1)};
  for (int32_t i = 1; i < int32_t(particles.modules.size()); ++i) particles.modules[0].header.children.push_back(i);
  particles.own.children = {0};
  put("pyb", writePyb(particles));
  SPybEffect plain;
  plain.frames = {pybEffectFrame()};
  plain.own.shape = pybInfiniteVolume();
  put("pyb", writePyb(plain));
  SPybEffect played;
  played.startDelay = 0.1f;
  played.preWarmTime = 0.2f;
  played.modules = {pybSoundModule("Play_Start", "Play_End"), pybCameraShakeModule({0.0f, 1.0f, 2.0f, 0.1f, 0.2f, 3.0f}),
                    SPybModule{16, {}, {}}};
  played.own.children = {0, 1, 2};
  put("pyb", writePyb(played));
}

void waterSeeds() {
  SWaterFileDesc w;
  w.frameCount = 2;
  w.size = 8;
  for (int i = 0; i < 2 * 8 * 8; ++i) w.frames.push_back(int8_t(i * 5));
  put("water", writeWaterFile(w));
}

void phys2bSeeds() {
  put("phys2b", writePhys2bFile(makeSimplePhys2b("crate")));
  SPhys2bFile f = makeSimplePhys2b("A");
  SPhys2bDefinition b = f.definitions[0];
  b.name = "B";
  b.components.resize(2);
  b.components[0].tossName = "A";
  b.components[0].gibSetIndex = 0;
  b.components[1].neighbours = {0};
  b.renderParts.resize(1);
  b.collisionParts[0].info.type = 4;
  b.collisionParts.push_back(b.collisionParts[0]);
  b.collisionParts[1].info.type = 6;
  b.collisionParts[1].modelIndex = 0;
  f.definitions.push_back(b);
  f.models = {"barrel"};
  f.gibSets = {{SPhys2bGib{0, 0}}};
  f.dependencies = {"source.max"};
  f.properties[0].names[0] = "thud";
  f.properties[0].names[8] = "crack";
  f.properties[0].secondName = "second";
  put("phys2b", writePhys2bFile(f));
}

// A camera path's level entry: its keys block, one key with every field and
// one with none.
void splinePathSeeds() {
  put("spline_path", text("<Keys>\nKeyCount = 2\n<Key_0>\nkeyName = start\nPosition = 0, 1, 2\n"
                          "Orient = 10, 20, 30\ntanIn = 1, 0, 0\ntanOut = 0, 1, 0\neaseIn = 0.5\neaseOut = 0.25\n"
                          "duration = 2\ntangentMode = 1\norientationFollowPath = 1\nfocalLength = 35\n</Key_0>\n"
                          "<Key_1>\nPosition = 10, 0, -4\nduration = 1\n</Key_1>\n</Keys>\n"));
  put("spline_path", text("<Keys>\nKeyCount = 0\n</Keys>\n"));
}

// A save image is one fixed size; its slots are checked, not trusted, so an
// image of zeros reaches every field.
void saveImageSeeds() { put("save_image", Bytes(size_t(kSaveFileBytes), 0)); }

void textSeeds() {
  const std::string cinemat =
      "<intro>\n<properties>\nskipSubroutine = s\nduration = 2\nnumEvents = 2\n</properties>\n"
      "<CCinematEventFade>\nstartTime = 0.5\nduration = 1\nfadeType = 1\nfadeColor = 16711680\n"
      "</CCinematEventFade>\n<CCinematEventDOF>\nstartTime = 1\nfarEndDepthEnd = 7\n</CCinematEventDOF>\n"
      "</intro>\n";
  put("cinemat", text(cinemat));
  SLevelDesc level;
  level.setFilename = "school";
  level.actorVersions = {{"CFuzzActor", 1}};
  level.actors = {{"a1", "CFuzzActor", {{"position", "1 2 3"}}}, {"a2", "CFuzzActor", {}}};
  level.heroes = {{"hero_0", "a1"}};
  level.groups = {{"pair", {"a1", "a2"}}};
  level.sections = {{"s", "S1"}};
  SLevelDesc section;
  section.writeVersion = false;
  section.actorVersions = {{"CFuzzActor", 1}};
  section.actors = {{"b1", "CFuzzActor", {}}};
  const std::string levelText = writeLevelText(level);
  put("level", cat({text(levelText), {0}, text(writeLevelText(section))}));
  // An actors block that renames an actor before the next actor's block is read.
  SLevelDesc renamed = level;
  renamed.actors[0].properties.push_back({"name", "zz"});
  renamed.groups = {{"pair", {"zz", "a2"}}};
  put("level", text(writeLevelText(renamed)));
  for (uint8_t plan : {0x00, 0x55, 0xE4, 0x1B}) {
    put("tagged_text", cat({{plan}, text(levelText)}));
    put("tagged_text", cat({{plan}, text(cinemat)}));
  }
  put("tagged_text_markup", text("\x20\x05<color=ff00ff00>go<color=restore> on<nl>aaa-bbbb  cc< doubleNewLine >x"));
  put("tagged_text_markup", text("\x08\x41   aa bb cc dd ee ff gg hh<NewLine>ok"));
  const std::string font = writeFontFileV2({}, {{'a', 0, 0, 6, 9, 0}, {'b', 8, 0, 6, 9, 1}, {'c', 16, 0, 5, 9, 0}});
  const std::string kern = writeKerningFile({{"a", {{"b", -1.0f}, {"c", 0.5f}}}}, true);
  put("font", cat({text(font), {0}, text(kern)}));
  std::vector<SFontV3Glyph> glyphs;
  for (char c = 'a'; c <= 'f'; ++c) glyphs.push_back({std::string(1, c), 0, (c - 'a') * 8, 0, 6, 9, 0, 7, 0});
  glyphs.push_back({"\xC3\xA9", 0, 60, 0, 6, 9, 0, 7, 0});
  put("font", text(writeFontFileV3({1, 10, 3, 2, 1, 9, 7}, glyphs)));
}

// Automation command files: every command, quoted values with commas, a
// comment, a missing parenthesis and an unclosed quote.
void autorunSeeds() {
  put("autorun", text("// nightly\nloadLevel(levelname=\"E1A1, copy\")\nwait(time=2.5)\n"
                      "setGlobalVariable(category=Base AI, label=Show OA path, value=yes)\n"
                      "call(signature=void main())\ndumpMemoryReport(filename=mem.txt)\nskipFirstMIP(value=1)\n"
                      "unloadLevel\nexitGame()\n"));
  put("autorun", text("loadLevel levelname=E1A1\r\nwait(time=\"1)\n  f ( a , b = , =c )  // x\n"));
}

// Skeleton graphs: shared inputs, a layer whose layer input is its reference,
// a type-1 layer with two stored inputs, head and eye bones; then the same
// skeleton broken: a node taking itself as input (directly, through another,
// or through a layer slot the record left unset) and bones past the skeleton.
SSkbNode skbNode(const CEntityClassType& type, const char* name) {
  SSkbNode n;
  n.classHash = type.nameHash;
  n.classVersion = type.latestFileVersion;
  n.name = name;
  return n;
}

void skeletonSeeds() {
  initAnimationSystemClasses();
  SSkbFile f;
  for (int i = 0; i < gSkeletalBlendClassTypeRegistry->count; ++i)
    f.classes.push_back({gSkeletalBlendClassTypeRegistry->types[i]->nameHash,
                         gSkeletalBlendClassTypeRegistry->types[i]->latestFileVersion});
  const char* names[3] = {"root", "neck", "head"};
  for (int i = 0; i < 3; ++i) {
    SSkbBone b;
    b.name = names[i];
    b.hash = computeStringHashIgnoreCase(names[i], 0);
    b.parent = i - 1;
    b.lastDescendant = 2;
    f.bones.push_back(b);
  }
  f.variables = {{"speed", 0.5f, 0.0f, 1.0f}};
  f.headBone = 2;
  f.eyeBones[0] = 1;
  f.eyeBones[1] = 2;
  SSkbGraph g;
  g.record = skbNode(CSkeletalAnimationHierarchyOutput::registryEntry, "run");
  SSkbNode a = skbNode(CSkeletalAnimationRaw::registryEntry, "a"), b = skbNode(CSkeletalAnimationRaw::registryEntry, "b");
  SSkbNode mix = skbNode(CSkeletalAnimationCrossfade::registryEntry, "mix");
  mix.inputs = {0, 1};
  mix.variables = {0};
  SSkbNode same = skbNode(CSkeletalAnimationLayer::registryEntry, "same");
  same.inputs = {2, 0, 0};
  same.extra = {1};
  SSkbNode two = skbNode(CSkeletalAnimationLayer::registryEntry, "two");
  two.inputs = {3, 1};
  two.extra = {1};
  SSkbNode out = skbNode(CSkeletalAnimationOutput::registryEntry, "out");
  out.inputs = {4};
  g.nodes = {a, b, mix, same, two, out};
  g.root = 5;
  f.outputs = {g};
  const auto skb = [](const SSkbFile& file) {
    const Bytes bytes = writeSkbFile(file);
    put("skb", cat({cursorValue(uint32_t(bytes.size())), bytes}));
  };
  skb(f);
  SSkbFile broken = f;
  broken.outputs[0].nodes[2].inputs = {0, 2};
  skb(broken);
  broken = f;
  broken.outputs[0].nodes[2].inputs = {0, 3};   // mix takes "same", whose base is mix
  skb(broken);
  broken = f;
  SSkbNode first = two;   // a type-1 layer as node 0 with two stored inputs
  first.inputs = {1, 2};
  broken.outputs[0].nodes[0] = first;
  broken.outputs[0].nodes[2].inputs = {1, 1};   // no cycle unless the empty slot reads as node 0
  skb(broken);
  broken = f;
  broken.headBone = 3;
  skb(broken);
  broken = f;
  broken.eyeBones[1] = 74;
  skb(broken);
}

// Keyframe files whose 32-bit key frames lie far apart, on both sides of zero.
void keyframeSeeds() {
  SAniFile f;
  f.frameCount = 40;
  SAniKey lo, hi;
  lo.frame = -2000000000;
  hi.frame = 2000000000;
  hi.vec[0] = 40.0f;
  SAniKey top = hi;
  top.frame = 2147483647;
  f.tracks = {{"root", {0, {lo, hi}, -1}}, {"neck", {1, {lo, top}, -1}}};
  f.rootTranslation = {0, {lo, top}, -1};
  put("ani", writeAniFile(f));
}

void skeletalSimSeeds() {
  const std::string soft = writeSoftBodyText({{"hip"}, {"knee"}}, {{"hip", "knee"}});
  put("skeletal_sim", writeSkeletalSimChunkPayload(soft));
  put("skeletal_sim", text(soft));
}

void archiveSeeds() {
  // Member count, then per member compression, kind and length, then bytes.
  for (const char* target : {"archive_member", "load_manager"}) {
    Bytes in = cursorValue(3);
    for (int i = 0; i < 4; ++i) in = cat({in, cursorValue(uint32_t(i * 3 + 1)), cursorValue(uint32_t(i)),
                                          cursorValue(uint32_t(500 + i * 900)), patterned(600)});
    put(target, cat({in, patterned(200)}));
  }
}

void soundBankSeeds() {
  SoundBankEvent looped;
  looped.name = "Play_Loop";
  looped.mediaID = 9;
  looped.loop = true;
  looped.tempo = 120.0f;
  looped.markers = {{100, "beat"}, {400, "end"}};
  SoundBankMedium streamed{10, 1, {}, 77};
  put("sound_bank", CSoundBankWriter("Fuzz")
                        .playEvent("Play_Tone", writeToneWav(300, 0.01, 0.5, 8000))
                        .medium({9, 0, writeToneWav(200, 0.02, 0.5, 8000)})
                        .event(looped)
                        .medium(streamed)
                        .actionEvent("Stop_All", 2)
                        .bytes());
}

void textureSeeds() {
  const int w = 16, h = 8, mips = 2;
  Bytes rgba(size_t(w * h * 4));
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 37);
  std::vector<uint32_t> palette(256);
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = 0xFF000000u | uint32_t(i * 0x010203u);
  Bytes indices(size_t(w * h));
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint8_t(i * 5);
  STexFileHeader header;
  header.width = w;
  header.height = h;
  header.mipCount = mips;
  const struct {
    int type;
    Bytes payload;
  } kinds[] = {{3, texPayload32Bit(rgba, w, h, mips)},
               {8, texPayloadPaletted(8, palette, indices, w, h, mips)},
               {2, texPayloadPaletted(2, palette, indices, w, h, mips)},
               {17, texPayloadGC32Bit(rgba, w, h, mips)}};
  for (const auto& k : kinds) {
    header.type = k.type;
    for (const char* target : {"tex", "tex_upload"}) put(target, writeTexFile(header, k.payload));
  }
}

// Programs named "fuzz" (the target's), whose init runs arithmetic, memory,
// member and string instructions and a bounded loop.
void velmorSeeds() {
  const char* listings[] = {
      ".data 32\n__init:\nMOV fp[8], #7\nADDI fp[12], fp[8], #5\nMULI fp[16], fp[12], fp[8]\nDIVI fp[20], fp[16], #3\n"
      "MODI fp[24], fp[16], #5\nI2F fp[28], fp[24]\nADDF fp[32], fp[28], fp[28]\nF2I fp[36], fp[32]\n"
      "MOV [D\"__fuzz_data\"+4], fp[36]\nLEA fp[40], fp[48]\nMOV fp[40]->4, #5\n"
      "loop:\nADDI fp[8], fp[8], #-1\nJLTI #@loop, zero, fp[8]\nRET\n.export C __init \"void __fuzz_init()\"\n",
      ".data 16\n.string \"TRUE\"\n__init:\nB2S fp[8], one\nI2S fp[12], #9\nCONSTRUCTSTR fp[16]\nCONSTRUCTSTR fp[20]\n"
      "ADDS fp[16], fp[8], fp[8]\nADDS fp[20], fp[16], fp[12]\nJEQS #@eq, fp[20], [D\"__fuzz_data\"+0]\n"
      "MOV [D\"__fuzz_data\"+4], #1\neq:\nDESTRUCTSTR fp[20]\nDESTRUCTSTR fp[16]\nRET\n"
      ".export C __init \"void __fuzz_init()\"\n"};
  for (const char* listing : listings) {
    std::string object, error;
    if (velmorAssemble(listing, object, error)) put("velmor", text(object));
    else std::fprintf(stderr, "fuzzseeds: velmor listing: %s\n", error.c_str());
  }
}

void saveBannerSeeds() {
  put("save_banner", buildTaggedTexture({{"nw4r_tfl", patterned(40)}, {"nw4r_txd", patterned(24576)}}));
  put("save_banner", buildTaggedTexture({{"nw4r_txd", patterned(4608)}}, 100));
  put("save_banner", buildRawImage(48, 48, [](int x, int y) { return uint32_t(x * 5 + y * 1000) | 0xFFu; }));
}

// Short Theora videos, one with a sound track (the disc's own follow, see
// discSeeds).
void videoSeeds() {
  SVideoWriterOptions o;
  o.width = 32;
  o.height = 24;
  o.frames = 6;
  o.keyFrameInterval = 3;
  std::string error;
  const Bytes plain = writeTestVideo(o, &error);
  o.sound = true;
  o.frames = 3;
  const Bytes sounding = writeTestVideo(o, &error);
  if (plain.empty() || sounding.empty()) {
    std::fprintf(stderr, "fuzzseeds: video: %s\n", error.c_str());
    std::exit(1);
  }
  put("video", plain);
  put("video", sounding);
}

// World files cut after their initialisation block, which is all its reader
// takes, in both of the target's framings.
void worldInitSeeds() {
  SWorldDesc w;
  w.dependencies = {"school.scene", "white.tex"};
  w.heapSizeOneView = 1 << 16;
  w.heapSizeTwoViews = 1 << 17;
  w.wantsOutdoorShadowMaps = 1;
  SWorldLayout layout;
  Bytes whole = writeWorldFile(w, &layout);
  whole.resize(layout.blockStart[1]);
  if (!whole.empty() && (whole[0] & 1)) put("world_init", whole);
  Bytes sizes{0};
  for (int32_t v : {w.heapSizeOneView, w.heapSizeTwoViews, w.wantsOutdoorShadowMaps})
    for (int k = 0; k < 4; ++k) sizes.push_back(uint8_t(uint32_t(v) >> (8 * k)));
  put("world_init", sizes);
}

// Pad scripts: every field, every device, channels, an anchor the target's
// trace line meets and one it never does.
void padScriptSeeds() {
  put("pad_script", text("# every field\n0 connect=remote\n0.1 buttons=A+B+1+2+PLUS+MINUS+HOME pointer=0.1,-0.2 dist=1.5\n"
                         "0.1 acc=0,1,0 shake\n0.2 ch=1 connect=nunchuk stick=0.5,-0.5 nacc=0,0,1 buttons=Z+C\n"
                         "0.3 ch=2 connect=classic buttons=LEFT+RIGHT+UP+DOWN\n@fuzz ready\n"
                         "0.1 buttons=none pointer=off\n0.2 ch=1 disconnect\n0.5 capture=shot_1.png\n1 power\n"));
  put("pad_script", text("0 connect=remote\n@never seen\n1 buttons=A\n"));
}

// Console settings files: every key by name and by number, a comment, an
// unknown key and value.
void consoleSettingsSeeds() {
  put("console_settings", text("# settings\nlanguage = french\naspect = 16:9\nprogressive = on\nsound = surround\n"));
  put("console_settings", text("language=9\naspect=0\nprogressive=1\nsound=0\ncolour = blue\nsound = loud\n"));
}

Bytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Seeds are cut to what keeps a run fast: the start of a package (its first
// chunks whole), the start of a video (its headers and first pictures), a
// world file's first blocks.
constexpr size_t kPackageSeedBytes = 64 * 1024;
constexpr uintmax_t kArchiveSeedBytes = 256 * 1024;

Bytes cut(Bytes bytes, size_t size) {
  if (bytes.size() > size) bytes.resize(size);
  return bytes;
}

// A level with the section files it lists, as the level_actors target splits
// its input: the level, NUL, the section named "S1", NUL, "S2" ... (the
// target writes the sections under those names).
Bytes levelWithSections(const std::filesystem::path& path) {
  std::string level;
  {
    const Bytes bytes = readFile(path);
    level.assign(bytes.begin(), bytes.end());
  }
  std::vector<Bytes> sections;
  const size_t list = level.find("<section-list>"), end = level.find("</section-list>");
  if (list != std::string::npos && end != std::string::npos && end > list) {
    std::string block = level.substr(list, end - list), renamed;
    size_t at = 0;
    while (at < block.size()) {
      size_t eol = block.find('\n', at);
      if (eol == std::string::npos) eol = block.size();
      std::string line = block.substr(at, eol - at);
      const size_t eq = line.find(" = ");
      if (eq != std::string::npos) {
        const std::string name = line.substr(eq + 3);
        sections.push_back(readFile(path.parent_path() / (name + ".sec")));
        line = line.substr(0, eq + 3) + "S" + std::to_string(sections.size());
      }
      renamed += line + (eol < block.size() ? "\n" : "");
      at = eol + 1;
    }
    level = level.substr(0, list) + renamed + level.substr(end);
  }
  Bytes out = text(level);
  for (const Bytes& section : sections) out = cat({out, {0}, section});
  return out;
}

// The disc's files by extension; the skeleton behind its length and before a
// transition table, as the skeleton target splits its input.
void discSeeds(const std::filesystem::path& disc) {
  // The larger archives would slow every run down for little more reach.
  for (const auto& entry : std::filesystem::directory_iterator(disc))
    if (entry.path().extension() == ".POD" && entry.file_size() <= kArchiveSeedBytes) put("pod", readFile(entry.path()));
  const std::filesystem::path staging = disc.string() + "-staging";
  static const struct {
    const char* extension;
    const char* target;
  } kinds[] = {{".ani", "ani"},   {".bfm", "bfm"},     {".cib", "cib"},     {".fnt", "font"},   {".lvl", "level"},
               {".mtb", "material"}, {".smb", "model"}, {".pkg", "package"}, {".pkg", "colorcurves"},
               {".subb", "subb"}, {".tex", "tex"}, {".tex", "tex_upload"},     {".velmor", "velmor"}, {".bst", "world"}, {".bnk", "sound_bank"},
               {".tga", "save_banner"}, {".raw", "save_banner"}};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(staging)) {
    if (!entry.is_regular_file()) continue;
    const std::filesystem::path& path = entry.path();
    const std::string extension = path.extension().string(), name = path.filename().string();
    for (const auto& k : kinds)
      if (extension == k.extension) put(k.target, extension == ".pkg" ? cut(readFile(path), kPackageSeedBytes) : readFile(path));
    if (extension == ".skb") {
      const Bytes skb = readFile(path);
      put("skb", cat({cursorValue(uint32_t(skb.size())), skb}));
      put("skb", cat({cursorValue(uint32_t(skb.size())), skb, transitionTable()}));
    }
    if (extension == ".lvl") put("level_actors", levelWithSections(path));
    if (extension == ".sec") put("level_actors", readFile(path));
    if (extension == ".ogv") put("video", cut(readFile(path), 48 * 1024));
    if (extension == ".bst") put("world_init", cut(readFile(path), 4096));
    if (name == "msglist.txt") put("message_list", readFile(path));
    if (name == "tweak.txt") put("tweak", readFile(path));
    if (extension == ".txt" && path.parent_path().filename() == "en") put("dialog_database", readFile(path));
  }
}

// The Flash kit's file: the first half is the file (and the level list), the
// rest the operations as cursor values (kind, then its argument).
void uiKitFileSeeds() {
  Bytes file = text("present.lvl\r\nabsent.lvl\n\nPresent.lvl\n");
  const Bytes tail = patterned(90 - file.size());
  file.insert(file.end(), tail.begin(), tail.end());
  Bytes ops;
  const uint32_t script[][2] = {{0, 40}, {1, (1u << 23) + 10}, {4, 0}, {2, (1u << 23) + 5}, {0, 512},
                                {2, (1u << 23) + 1000}, {3, (1u << 20) + 3}, {1, 0}, {0, 90}, {5, 3},
                                {1, (1u << 23) - 4}, {6, 0}, {0, 1}, {4, 0}, {2, 1u << 23}};
  for (const auto& step : script) {
    ops = cat({ops, cursorValue(step[0])});
    if (step[0] != 4 && step[0] != 6) ops = cat({ops, cursorValue(step[1])});   // these two take none
  }
  ops.resize(file.size(), 0);
  put("ui_kit_file", cat({file, ops}));
  put("ui_kit_file", cat({patterned(200), patterned(200)}));
}

// Songs: a full measure of every kind of element, paired and unpaired tap
// runs, and a header alone.
void songSeeds() {
  SSongXml song = songWithHeader(118.0f, 3);
  song.info.push_back({"NumberFailMeasures", "2"});
  song.info.push_back({"BackgroundMovie", "club"});
  song.info.push_back({"CameraZoom", "1 2 3 4"});
  song.measures.push_back({{"Animation", "dance_a"}, {"AnimationBlendTime", "0.2"}, {"BaseAnimSpeed", "120"},
                           {"FailAnimation", "fall"}, {"MaleFacialAnimation", "grin"}, {"CameraAnimation", "cam"},
                           {"BPM", "118"}, {"CheckOnOff", "On"}, {"APress", "1"}, {"A1On2", "2"}, {"A1Off2", "3"},
                           {"A2On", "3"}, {"B2On", "1"}, {"B2Off", "4"}, {"B2Cnt", "3"}, {"XPress4", "4"}});
  song.measures.push_back({{"A2Off", "2"}, {"A2Cnt", "4"}, {"CheckOnOff", "Off3"}, {"BPress1", "2"}});
  song.measures.push_back({{"A2Off3", "1"}, {"B2On4", "2"}, {"CheckOnOff", "Final"}});
  put("song", text(writeSongXml(song)));
  put("song", text(writeSongXml(songWithHeader(118.0f, 0))));
}

// Streamed cinematics of each version with the fuzz target's elements (the
// camera and an actor "door"); one with a source list, one with bone parts.
void streamingCinematSeeds() {
  for (int version : {8, 9, 10}) {
    SStreamingCinematFile f;
    f.version = uint16_t(version);
    if (version == 9) {
      f.sourceFlag = 1;
      f.sources = {"scene.mb"};
    }
    f.roomMask[0] = 0x03;
    f.elements = {{"camera", {}, {}}, {"door", version == 10 ? std::vector<uint32_t>{1, 2} : std::vector<uint32_t>{}, {}}};
    for (int k = 0; k < 6; ++k) {
      SCinematFrameDesc frame = blankCinematFrame(f);
      frame.focal = uint16_t(3000 + 100 * k);
      frame.roomMask[0] = uint8_t(1 << (k % 8));
      frame.samples[0][0].position[0] = 0.2f * float(k);
      frame.samples[0][0].angles[1] = cinematAngle(0.05f * float(k));
      frame.samples[1][0].position[1] = 0.3f * float(k);
      f.frames.push_back(frame);
    }
    put("streaming_cinemat", writeStreamingCinematFile(f));
  }
}

}  // namespace

// Flash movies the player runs: what movies do (clips, text, timers, loads,
// focus groups, the external interface), plain and compressed; and Targa
// images of each kind the player reads.
void flashPlayerSeeds() {
  const char* const movies[] = {
      R"(local menu = this:addClip{name = "menu", x = 10}
for i = 1, 3 do menu:addText{name = "row" .. i, text = "$row" .. i, y = 20 * i, autoSize = "left"} end
menu:label("intro", 0.5, function(c) ExternalInterface.call("set_screen_state", 1) end)
function this:vInitialize(a, b) ExternalInterface.call("screen_loaded", menu, a, b) end
function this:vAnswer(...) return select("#", ...) end
focusGroup{items = {menu.row1, menu.row2, menu.row3}, onSelect = function(g, i) ExternalInterface.call("list_select_finished", 0, i - 1) end})",
      R"(this:addRect{width = 854, height = 448, color = 0x102030, alpha = 0.5}
after(0.3, function() this:tween{x = 100, seconds = 0.5} end)
loadMovie("self.swf", 1, function(c, err) ExternalInterface.call("control_loaded", 1, c) end)
local t = this:addText{text = "<WII_A> Select", wrap = true, width = 50}
t:setImageSubstitutions{{subString = "<WII_A>", image = "icon.tga", width = 16, height = 16}})",
      "while true do end",
      "local s = 'x' while true do s = s .. s end",
  };
  // First byte: 1, the rest is source; 0, the rest is the whole file.
  for (const char* m : movies) {
    put("gfx_movie", cat({{1}, text(m)}));
    put("gfx_movie", cat({{0}, buildGfxMovie(m)}));
    SGfxMovieWriteOptions packed;
    packed.compress = true;
    put("gfx_movie", cat({{0}, buildGfxMovie(m, packed)}));
  }
  std::vector<uint8_t> rgba(5 * 3 * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 37 / 3);
  for (int bits : {8, 24, 32})
    for (bool rle : {false, true}) {
      STargaWriteOptions o;
      o.bitsPerPixel = bits;
      o.rle = rle;
      o.topFirst = bits == 24;
      put("gfx_targa", buildTarga(5, 3, rgba, o));
    }
}

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: fuzzseeds OUTDIR [DISC]\n");
    return 2;
  }
  if (argc == 3 && !std::filesystem::is_directory(std::string(argv[2]) + "-staging")) {
    std::fprintf(stderr, "fuzzseeds: %s-staging is no folder (build the disc with datatool mkdisc)\n", argv[2]);
    return 1;
  }
  gOut = argv[1];
  codecSeeds();
  rendpktSeeds();
  worldSeeds();
  navSeeds();
  packageSeeds();
  waterSeeds();
  pybSeeds();
  phys2bSeeds();
  textSeeds();
  skeletalSimSeeds();
  skeletonSeeds();
  keyframeSeeds();
  archiveSeeds();
  soundBankSeeds();
  saveBannerSeeds();
  uiKitFileSeeds();
  textureSeeds();
  velmorSeeds();
  songSeeds();
  streamingCinematSeeds();
  splinePathSeeds();
  videoSeeds();
  worldInitSeeds();
  padScriptSeeds();
  consoleSettingsSeeds();
  saveImageSeeds();
  autorunSeeds();
  flashPlayerSeeds();
  if (argc == 3) discSeeds(argv[2]);
  std::printf("seeds written to %s\n", argv[1]);
  return 0;
}
