#pragma once
// Rooms and the level container. A room's collision parts are its
// collision-level base's (collision/collision_room.h), which the triangle
// trees consult while they filter a leaf's faces. The level container owns
// the rooms; a room owns the tree over the triangles of all its collision
// parts.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "collision/collision_room.h"
#include "collision/portbvt.h"
#include "core/bounding_box.h"
#include "core/matrix.h"
#include "core/message_table.h"
#include "core/ql_string.h"
#include "core/vector.h"
#include "render/mesh.h"
#include "render/room_limits.h"   // kMaxRooms, kMaxRoomPvs
#include "world/portal_light.h"

class CActor;
class CActorBase;
class CCollisionInfo;
class CInStream;
class COutStream;
class CBreaker;
class CModelChunk;
class CPortalSet;
class CPortalVisibility;
struct SDamageInfo;
class CStrList;
class CMaterial;
class CDisplayList;
struct SDisplayListCallbackInfo;

inline constexpr float kFarSimDistance = 9000.0f;   // a room no simulation flood reached
inline constexpr int kMaxQueuedEnablePart = 128;    // part switches queued in one frame

// Versions of the world file and of the records inside it.
inline constexpr int32_t kBstVersion = 133;
inline constexpr int32_t kBstTextureVersion = 7;
inline constexpr int32_t kBstMaterialVersion = 0x0006001A;
inline constexpr int32_t kBstMeshVersion = 2;
inline constexpr int32_t kBstRenderPacketVersion = 9;
inline constexpr int32_t kBstBreakerVersion = 11;
inline constexpr int32_t kBstBreakerPropertiesVersion = 3;
inline constexpr int32_t kBstEventVersion = 1;
inline constexpr int32_t kBstLightPropertiesVersion = 43;

inline constexpr uint32_t kRoomPartOff = 0x1000;          // switched off
inline constexpr uint32_t kRoomPartSwitchable = 0x100000; // switchable by name

inline constexpr int kMaxGraphNeighbours = 30;
inline constexpr int kMaxGraphPoints = 11;
inline constexpr uint32_t kGraphDoorwayBit = 0x80000000u;

// The node that rooms and doorways share, through which visibility floods.
struct SGraphNode {
  int32_t neighbourCount = 0;
  int32_t neighbours[kMaxGraphNeighbours] = {};   // a room's: doorway | 0x80000000, or a room
  int32_t pointCount = 0;
  CVector points[kMaxGraphPoints] = {};            // a doorway's polygon; a room's box corners
  int32_t spare = 0;

  // Appends v unless it is listed; false when the list is full.
  bool addNeighbour(int32_t v);
};

// A portal between two rooms: 280 bytes in the world file, seventy words.
struct SDoorway : SGraphNode {
  static constexpr int kRecordSize = 280;
  int32_t roomA = -1;
  int32_t roomB = -1;
  int32_t blocking[2] = {0, 0};

  // One record; counts beyond the node's arrays and rooms outside 0 ..
  // roomCount - 1 refuse it (false with the reason in error).
  bool loadBinary(CInStream& stream, int roomCount, String& error);
  // The polygon's box; with `matrix` the best oriented box of the polygon,
  // which fills both.
  void getBoundingBox(CBoundingBox3D& box, CMatrix* matrix = nullptr) const;
  // Degenerate unless exactly one axis of the box is thinner than 0.5.
  static bool isDegenerate(const CBoundingBox3D& box);
  void renderDebug(uint32_t color) const;
};

static_assert(sizeof(SDoorway) == SDoorway::kRecordSize, "the doorway record is its memory image, no pointer");

class CLightingProbe;
class CXForm;

// A drawable piece of a room: a mesh of its own, or a placed copy of a
// hardware-brush mesh.
class CRenderPart : public CMesh {
public:
  static constexpr uint32_t kFlagDrawnInFront = 0x2;     // cleared on backdrop parts
  static constexpr uint32_t kFlagBrushInstance = 0x20000;
  static constexpr uint32_t kFlagBackdrop = 0x80000000u;

  uint32_t flags = 0;
  int32_t type = 1;              // 5 makes the room sky-visible
  int16_t materialIndex = -1;
  int16_t roomIndex = -1;        // written by the display passes
  uint32_t nameHash = 0;
  CBoundingBox3D worldBox{};
  int32_t brushInstance = -1;
  CXForm* transform = nullptr;   // set by the breakers while the part is broken off
  CRenderPart* next = nullptr;   // the display passes' per-material lists
  uint8_t* streamedData = nullptr;
  CLightingProbe* probe = nullptr;
  void* lightContext = nullptr;
  int32_t sortType = 0;
  float sortBias = 0.0f;

  CRenderPart() = default;
  ~CRenderPart() { CMesh::freeMemory(); }
  // The record; a mesh header with a bad version is a fatal report. False
  // when the record is cut short.
  bool loadBinaryBasic(CInStream& stream);
};

inline constexpr int kMaxRoomProbes = 64;
inline constexpr int kMaxRoomDoorways = 24;
inline constexpr int kMaxRoomAdjacent = 32;
inline constexpr int kMaxRoomLights = 128;

// A room's collision parts are the collision-level base's, which the
// triangle trees' walkers read.
class CRoom final : public SGraphNode, public CCollisionRoom {
public:
  int32_t index = -1;
  char name[64] = {};
  SStreamingTexture lightmap;
  std::vector<SStreamingTexture> streamedTextures;
  int32_t probeCount = 0;
  int32_t probes[kMaxRoomProbes] = {};
  std::vector<SLightingProbePosAndIndex> probePositions;   // one per probe index, built at load
  bool outdoor = false;
  bool reservedFlag = false;
  bool simpleVisibility = false;
  bool inOpenList = false;
  int32_t reservedWords[2] = {0, 0};
  int32_t skyLayerSelection = 0;
  std::unique_ptr<CRenderPart[]> renderParts;
  int32_t renderPartCount = 0;
  CBoundingVolumeTree collisionTree;
  CBoundingBox3D boundingBox{};
  CVector referencePoint{0.0f, 0.0f, 0.0f};
  float simulationDistance = 0.0f;
  CVector simulationPoint{0.0f, 0.0f, 0.0f};
  int32_t doorwayCount = 0;
  int32_t doorways[kMaxRoomDoorways] = {};
  int32_t adjacentCount = 0;
  int32_t adjacent[kMaxRoomAdjacent] = {};
  int32_t pvsCount = 0;
  int32_t pvs[kMaxRoomPvs] = {};
  int32_t lightListCount = 0;
  int32_t lightList[kMaxRoomLights] = {};
  int32_t streamOffset = -1;
  int32_t streamSize = 0;
  uint8_t* streamBlock = nullptr;
  int32_t streamHoldCount = 0;
  bool streamedIn = false;
  bool neededByCinematic = false;
  bool skyVisible = false;

  CRoom() { reset(); }
  ~CRoom() {
    freeMemory();
    releaseScriptReference();
  }
  CRoom(const CRoom&) = delete;
  CRoom& operator=(const CRoom&) = delete;

  // The level's breaker list (world/portbrek.cpp).
  bool isBreakerMasterEnabled(int breakerIndex) const override;

  int getRenderPartCount() const { return renderPartCount; }
  // The room as a script object (registered on first use, portal_script.cpp).
  uint32_t scriptReference();
  void releaseScriptReference();
  static void initClass();   // the script class "CRoom" and its two natives

  // What the room costs (portal_memory.cpp): eight words in this order.
  struct SStats {
    int32_t renderPolygons, renderBytes, collisionPolygons, collisionBytes;
    int32_t lightmapBytes, probeTextureBytes, streamedTextureBytes, overheadBytes;
  };
  void getMemoryUsage(SStats* stats, EPlatform platform) const;
  // The number of render and collision parts switchable by this name (any
  // case); when at least one and enable is 0 or 1, a switch is queued for
  // the next processQueuedEnableRoomParts (portal_switch.cpp).
  int enableParts(const char* partName, int enable);

  void reset();
  void freeMemory();
  void allocGeometryMemory(int renderPartCount, int collisionPartCount);
  // The room record. Counts beyond the room's lists, adjacent or PVS rooms
  // outside 0 .. roomCount - 1 and a record cut short fail with the reason in
  // error. Probe and doorway indices are checked once those blocks are read.
  bool loadBinaryBasic(CInStream& stream, String& error, int roomCount);
  // Each brush instance's world box from the set's instances.
  void computeBoundingBox(const CPortalSet& set);
  void resetState();
  bool cache(CStrList& errors, CStrList& warnings);
  bool isVisible() const;
  // Without streaming every room's geometry counts as resident.
  bool isStreamingGeometryLoaded() const { return streamSize <= 0 || streamedIn; }
  void freeStreamingGeometry();

private:
  uint32_t m_scriptReference = 0;
};

// One node of the world BSP over the rooms; indices are 16-bit in the file.
struct SBspNode {
  struct SActorPosRad {
    CActor* actor;
    CVector centre;
    float radius;
  };
  CVector normal{0.0f, 0.0f, 0.0f};   // normal.p >= distance is the front side
  float distance = 0.0f;
  int16_t room = 0;                   // negative: no room
  int16_t front = 0;                  // negative in a leaf
  int16_t back = 0;
  uint8_t padding[2] = {0, 0};        // kept as read
  CBoundingBox3D box{};
  std::vector<SActorPosRad> actors;
};

// The level container.
inline constexpr int kMaxWorldMaterials = 768;
inline constexpr int kMaxBackdropParts = 16;
inline constexpr int kNavigationVersion = 62;
inline constexpr const char* kSetDirectory = "sets";

class CPortalSet {
public:
  CPortalSet();
  ~CPortalSet();
  CPortalSet(const CPortalSet&) = delete;
  CPortalSet& operator=(const CPortalSet&) = delete;

  // ---- life of the set ----
  void init() {}
  void kill() { unload(); }
  // Loads the set whose world file the path names ("Error loading set %s. %s"
  // on failure, the container left Empty).
  bool load(const char* path, String& error, CStrList& warnings);
  // Reads the world file "sets/<base name>.bst" into the container.
  bool loadBst(const char* path, String& error);
  void unload();
  // The loaded set's run-time state as it was right after loading.
  void resetState();
  bool initScene(String& error);
  bool setupEvents(CStrList& errors);
  bool cache(CStrList& errors, CStrList& warnings);
  // One simulated frame with the game's frame time.
  void process();
  void finishedLoading(bool unused = false);
  bool getWaterEnable() const;
  bool shouldRenderGlobalWater() const;
  int findBreakerByName(const char* name) const;
  // Block 14: the navigation version (anything but 62 is fatal), then the mesh.
  bool loadNavBinary(CInStream& stream, String& error);

  // ---- rooms and the scene graph ----
  // Rebuilds the doorway and room neighbour lists; false (the list left
  // short) when a room would need more than 30 neighbours.
  bool computeSceneGraph();
  void findBackdropParts();
  void pointRoomPartsToBreakerParts();
  bool areRoomsAdjacent(int a, int b) const;
  bool canPossiblySeeRoomFromOtherRoom(int a, int b) const;

  // ---- breakers and debris ----
  // Breaks logical part `part` of the breaker off as a debris chunk thrown by
  // the damage: `thrown` is the damage's throw (its collision notice's second
  // vector), to which the chunk adds a random sideways and an upward speed.
  void createChunkFromBreaker(CBreaker* breaker, int part, const CVector& thrown);
  // A flying model part: the record, position, orientation, velocity, size.
  void createChunkFromModel(CModelChunk* chunk, const CVector& position, const CEulerAngles& orientation,
                            const CVector& velocity, const CVector& size);
  void processChunks(float dt);
  void resetChunks();
  // Hurts every actor and breaker the query reaches (the query set up with
  // its primitive); a filter that returns false spares that one. Returns how
  // many were hurt.
  using DamageFilter = bool (*)(const CCollisionInfo& query, SDamageInfo* damage, void* context);
  int damageWorld(CCollisionInfo& query, const SDamageInfo& damage, DamageFilter filter, void* context);

  // ---- lights and probes ----
  void allocLightMemory(int count);
  void allocLightingProbeMemory(int count);
  void allocDoorwayMemory(int count);
  void allocBreakerMemory(int count);
  void allocHardwareBrushMemory(int meshCount, int instanceCount);
  // The nearest probe to p in the room given (or, with a negative room, the
  // room holding p), then its adjacent rooms, then any resident room.
  CLightingProbe* findLightingProbeForPoint(const CVector& p, int room) const;

  // Frees the rooms, then makes `count` empty ones, each seeing the global
  // water until the file says otherwise. More than kMaxRooms is fatal.
  void allocRoomMemory(int count);
  void freeRoomMemory();
  // The hardware brushes block: mesh count, instance count, the 52-byte
  // instances, then each mesh's header and data. An instance naming a mesh
  // that is not in the block, or a block cut short, refuses it.
  bool loadHardwareBrushesBinary(CInStream& stream, String& error);
  void freeHardwareBrushMemory();
  // One byte per room, in room order, taken as stored.
  bool loadGlobalWaterVisibilityBinary(CInStream& stream, String& error);

  // Replaces the BSP with the block in the stream. A node record cut short is
  // a fatal report; indices that leave the node array or the level's rooms,
  // and a node reachable from itself, refuse the block (false, the BSP
  // discarded, the reason in error).
  bool loadBspBinary(CInStream& stream, String* error = nullptr);
  void resetBsp();
  int findRoomForPoint(const CVector& p) const;
  int findRoomsForBoundingBox(const CBoundingBox3D& box, int* rooms, int maxCount) const;

  int getRoomCount() const { return roomCount; }
  CRoom* getRoom(int index) const { return index >= 0 && index < roomCount ? rooms[index] : nullptr; }

  // ---- world collision and actors in the BSP (framework/portal_collide.cpp, portal_actors.cpp) ----
  // Runs a world query through the BSP: each room the primitive can reach is
  // tested once through its tree, and the actors registered in the nodes the
  // walk passes through their collideWithMe. True when anything was hit.
  // A world query started while one runs (from collideWithMe, say) is fatal.
  bool collisionDetection(CCollisionInfo& query);
  // Files the actor in the deepest node whose plane does not cut it and
  // gives it its rooms (at most 8, the nearest by simulation distance).
  void putActorIntoBsp(CActorBase* actor);
  void removeActorFromBsp(CActorBase* actor);   // the actor base clears its node and rooms
  // Actors whose registered spheres overlap the sphere (touching does not
  // count), sharing a bit with flagMask (0xFFFFFFFF: any), of the class (a
  // plain name by hash, subclasses included; a name with any of "(|&!* " as
  // an expression) or passing the predicate; at most maxCount written.
  int findActorsInVicinity(const CVector& centre, float radius, CActor** out, int maxCount, const char* className,
                           unsigned int flagMask);
  int findActorsInVicinity(const CVector& centre, float radius, CActor** out, int maxCount, unsigned int flagMask,
                           bool (*predicate)(CActor*));
  // Tells every actor whose sphere lies wholly within radius + 50 feet of the
  // centre that the world geometry there changed.
  void notifyActorsGeometryChanged(const CVector& centre, float radius);

  // ---- simulation distances (portal_switch.cpp) ----
  // Every room back to kFarSimDistance.
  void resetSimDistances();
  // Floods walking distances from a point through the rooms' adjacency: a
  // room's distance only ever falls. A point outside every room, or in a room
  // already at 0, changes nothing.
  void updateSimDistancesFromPoint(const CVector& point);
  int32_t roomsVisited1 = 0, roomsVisited2 = 0, roomsVisited3 = 0, roomsVisited4 = 0;   // flood statistics

  // ---- part switching (portal_switch.cpp) ----
  // A full queue is fatal.
  void queueEnableRoomPart(CRoom* room, uint32_t nameHash, bool enable);
  // Applies the queue in order and empties it: each room's run of requests
  // makes one notice to the game; a changed collision part also tells the
  // actors around it and retires the triangle cache.
  void processQueuedEnableRoomParts();
  struct SQueuedEnablePart {
    CRoom* room;
    uint32_t nameHash;
    bool enable;
  };
  SQueuedEnablePart queuedEnableParts[kMaxQueuedEnablePart] = {};   // the first queuedPartSwitchCount
  // Whether an oriented box (centre, rotation, half extents, bounding radius)
  // cannot be seen through the view's portal visibility.
  bool cullOrientedBoxWithPortalVisibility(const CVector& centre, const CMatrix& rotation, const CVector& halfSize,
                                           float radius, const CPortalVisibility& visibility) const;

  // The nine version words at the head of a world file, checked in order;
  // the first that differs fails with its message. The platform does not
  // change the required values.
  static bool loadVersionHeaderBinary(CInStream& stream, String& error, EPlatform platform);
  // Block 1 of a world file (after its header and dependency list), without
  // touching the container.
  static bool loadInitializationData(const char* path, int* heapSizeOneView, int* heapSizeTwoViews,
                                     bool* wantsOutdoorShadowMaps, String& error);
  // The world file of a set: "sets/<base name>.bst". Folders and the
  // extension of the name given are dropped, so a level's set name cannot
  // lead out of "sets".
  static void worldFilePath(const char* setName, String& path);

  // The world file's lighting defaults (32 bytes) and scene parameters (38
  // fields with the padded water material name), as the set loader reads
  // them after the sky box. The ambient colour and the fog are applied with
  // no ramp. A block cut short, or a water material name longer than the
  // block allows, fails with the block named in error.
  bool loadLightingDefaultsBinary(CInStream& stream, String& error);
  bool loadSceneParametersBinary(CInStream& stream, String& error);

  // ---- ambient light, fog, moon and volumetric fog ----
  // A negative component (or begin, end, maximum) keeps its target; a ramp
  // time of 0 or less applies the targets at once.
  void setAmbientLight(float r, float g, float b, float rampTime);
  void setFog(int r, int g, int b, float begin, float end, float maximum, float rampTime);
  void getFog(int* r, int* g, int* b, float* begin, float* end, float* maximum) const;
  void applyFog() const;
  // One frame of the fog and ambient ramps, then the clamps.
  void processFogAndAmbient(float dt);
  void setMoonAmbient(float r, float g, float b);
  void setMoonColor(int r, int g, int b);
  void setMoonDir(const CVector& direction);
  void getAmbientForRoom(int room, float* r, float* g, float* b) const;
  // The moon light's colour word 0xRRGGBB and intensity |colour| / 255.
  void getMoonColor(uint32_t* colorWord, float* intensity) const;
  void initVolFog();
  void processVolFog(float dt);
  void killVolFog();
  // Copies the frame so far into render texture 2 for the water's refraction
  // material (between an end and a new begin of the scene); only with water.
  void saveBackBufferForWaterRender();

  CBoundingBox3D setBounds{};
  float ambientCurrent[3] = {0, 0, 0}, ambientTarget[3] = {0, 0, 0};
  float ambientRampTime = 0.0f;
  CVector moonDirection = CVector(-0.57735026f, -0.57735026f, -0.57735026f);
  int32_t moonColor[3] = {0, 0, 0};
  int32_t moonEnabled = 0;
  float moonAmbient[3] = {0, 0, 0};
  int32_t fogEnabled = 1;
  int32_t fogMasterSwitch = 1;
  int32_t fogColor[3] = {0, 0, 0}, fogColorTarget[3] = {0, 0, 0};
  float fogBegin = 0.0f, fogEnd = 255.0f, fogMaximum = 1.0f;
  float fogBeginTarget = 0.0f, fogEndTarget = 255.0f, fogMaximumTarget = 1.0f;
  float fogRampTime = 0.0f;
  int32_t volFogEnabled = 0;
  int32_t volFogParticleCount = 1000;
  float volFogHalfSize = 40.0f;
  float volFogOpacityScale = 32.0f;
  CVector volFogVelocity = CVector(0.0f, 0.0f, 0.0f);
  std::vector<CVector> fogPos;
  bool moonOptionFlag = true;
  int32_t levelOptionWord = 1;
  int32_t fogStyleWord = 0;
  float sceneReservedFloats[3] = {2000.0f, 10000.0f, 0.0f};     // kept for the file format
  uint32_t sceneReservedWords[4] = {64, 255, 255, 255};
  int32_t sceneReservedLast = 0;
  int32_t waterEnabled = 0;
  float waterHeight = 0.0f;
  int32_t waterColor[3] = {2, 136, 130};
  float waterOpacity = 0.75f;
  int32_t waterCustomMaterial = 0;
  std::string waterMaterialName;
  float waterParameters[3] = {8.0f, 8.0f, 0.3f};
  int32_t waterParameterWords[2] = {1, 0};
  int32_t largeAllOutdoorSetFlag = 0;

  char setName[64] = {};
  char setFileName[64] = {};
  bool streamingHeapPinned = false;
  int32_t queuedPartSwitchCount = 0;
  CRoom* rooms[kMaxRooms] = {};
  int32_t roomCount = 0;
  std::vector<SDoorway> doorwayList;
  std::vector<CPortalLight> lights;
  CMaterial* materials[kMaxWorldMaterials] = {};
  uint16_t materialStreamedMasks[kMaxWorldMaterials] = {};
  int32_t materialCount = 0;
  std::vector<std::unique_ptr<CBreaker>> breakers;
  CRenderPart* backdropParts[kMaxBackdropParts] = {};
  int32_t backdropPartCount = 0;
  std::vector<CLightingProbe> probeList;
  int32_t lightContextsHandedOut = 0;
  bool cinematicPlaying = false;
  bool streamingRefreshRequest = true;
  int32_t heapSizeOneView = 0, heapSizeTwoViews = 0;
  bool wantsOutdoorShadowMaps = false;
  static textureStruct fogTex;         // "VOLFOG.tga"
  std::vector<uint8_t> globalWaterVis;   // one per room
  struct SHardwareBrushInstance {
    CVector position;
    CMatrix orientation;
    int32_t meshIndex = 0;
  };
  std::vector<std::unique_ptr<CMesh>> hardwareBrushMeshes;
  std::vector<SHardwareBrushInstance> hardwareBrushInstances;
  int32_t viewerRoom = -1;
  int32_t visibleRoomCount = 0;
  int32_t visibleRooms[kMaxRooms] = {};

  SBspNode* bspNodeList = nullptr;
  int32_t bspNodeCount = 0;
  int32_t bspRoot = -1;
  int32_t actorsInNodesCount = 0;
  uint8_t visitedRoomList[kMaxRooms] = {};

  // The world's memory, room by room (with perRoom) and as a summary
  // (portal_memory.cpp).
  void getMemoryUsageReport(COutStream& out, bool perRoom) const;

  // ---- room geometry streaming ----
  // The stream sizes of the rooms given and of every room of their PVSs,
  // each room once; a sum beyond INT_MAX answers INT_MAX.
  int getStreamedPVSSizeFromRooms(const int* roomList, int count) const;
  int calculateStreamingHeapSize(bool pairs) const;
  int getStreamingHeapSize() const;   // bytes of the heap in use, 0 when none
  // Makes the heap of size + 128 KB (bytes); a heap whose allocation (with 64
  // bytes of alignment margin) would pass INT_MAX fails with the message.
  bool initStreamingHeap(int size, String& error);
  void checkStreamingHeap();
  void resetStreamingGeometry(bool enable);
  // One streaming pass; with safe it may wait for the graphics processor,
  // drop holds and compact the heap.
  void processStreamingGeometry(bool safe);
  // The read of the room's block completed: attach its packets and textures.
  void finishedStreamingRoom(int room);
  // A resident room of priority below `limit` to free, or -1.
  int findRoomToFree(int limit) const;
  // The room block at oldAddress moved to newAddress.
  static void garbageMan(uintptr_t newAddress, uintptr_t oldAddress);
  bool streamingGeometryIsEnabled = false;

  // ---- the world in the display list (portal_display.cpp) ----
  // The actors of the rooms the first scene may see, one node for all opaque
  // level geometry, one per translucent part of the rooms a non-light scene
  // sees, the visible rooms' collision trees and the doorway debug boxes.
  void addToDisplayList(CDisplayList& list);
  // The game's actors in the rooms roomFilter marks (or in any room, by their
  // flag), each told whether it may be seen and, unless culled, added
  // (framework/portal_actors.cpp: the world holds the actors but they are the
  // framework's).
  void addActorsToDisplayList(CDisplayList& list, const uint8_t* roomFilter, const CVector& eye);
  // Clears the scene's target and, when asked, draws the first sky-visible
  // room's sky (and the water over it); without a sky the fog colour or black.
  void clearDisplayList(SDisplayListCallbackInfo* info, bool drawSky);
  // Fills the list's moon light; fixed areas keep the moon's shadow areas
  // constant instead of fitting them to the visible rooms.
  void getMoon(CDisplayList& list, bool fixedAreas) const;
  static void renderDoorwayCallback(SDisplayListCallbackInfo* info);

  // ---- the level geometry in the render passes (portal_render.cpp) ----
  // The opaque set node: saves the render state, runs the pass of the
  // info's render mode on gPortalSet, restores the state.
  static void opaqueDisplayListCallback(SDisplayListCallbackInfo* info);
  // A translucent part's node; its user data is the CRenderPart.
  static void transparentDisplayListCallback(SDisplayListCallbackInfo* info);
  void opaqueGen2DisplayListCallback(SDisplayListCallbackInfo* info);              // modes 0, 3
  void opaqueShadowMapDisplayListCallback(SDisplayListCallbackInfo* info);         // 8
  void opaqueAccumulateLightDisplayListCallback(SDisplayListCallbackInfo* info);   // 4, 9
  void opaqueAccumulateFastLightDisplayListCallback(SDisplayListCallbackInfo* info);  // 19
  void opaqueCheapShadowDisplayListCallback(SDisplayListCallbackInfo* info);       // 14, 15
  void opaqueAmbientOcclusionDisplayListCallback(SDisplayListCallbackInfo* info);  // 16
  void opaqueNormalDepthDisplayListCallback(SDisplayListCallbackInfo* info);       // 17
  void opaqueMotionBlurDisplayListCallback(SDisplayListCallbackInfo* info);        // 18
  void rawDisplayListCallback(SDisplayListCallbackInfo* info);                     // 11
  void zPrepareDisplayListCallback(SDisplayListCallbackInfo* info);                // 12
  // Draws the opaque (textured: also alpha-tested, at most 256, by material)
  // level parts overlapping the box, of rooms an opaque lit pass has held.
  void renderSetWithinBox(CBoundingBox3D box, bool textured);
  int32_t wireFrameDebug = 0;    // 1 draws the lit scene in wire frame, 2 wire frame over it
  bool cheapShadowSwitch = false;
  bool loading = false;   // set by the game base while its level load streams the set in

private:
  void unregister(CActorBase* actor);   // entry removed, the actor's node and rooms cleared
  void releaseRooms();
  void releaseStreamingHeap();
  int damageWorldRecursive(int node, CCollisionInfo& query, const SDamageInfo& damage, DamageFilter filter,
                           void* context);
  void roomsForBoxRecursive(int node, const CBoundingBox3D& box, int* rooms, int maxCount, int& count) const;
};

extern CPortalSet thePortalSet;
extern CPortalSet* gPortalSet;

inline constexpr int kMaxVolFogParticles = 4000;
extern float moonShadowMapArea;         // read by the views' shadow set-up
extern float moonDetailShadowMapArea;

// The display list's switches for the level geometry (debug menus flip them).
extern bool gRenderSet, gRenderOpaqueSet, gRenderTransparentSet;
struct CDisplayListNode;
extern CDisplayListNode* gSetNode;   // this frame's opaque set node, or null
extern int32_t materialMipDemandList[kMaxWorldMaterials];   // 2: used within 50 feet
