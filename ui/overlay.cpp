// The HUD overlay and its script natives.

#include "ui/overlay.h"

#include "core/fatal.h"
#include "core/ql_string.h"
#include "core/str_list.h"
#include "framework/game_base.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "cast/game_state.h"
#include "platform/controls.h"
#include "render/font.h"
#include "render/mini3d.h"
#include "render/model_instance.h"
#include "render/texture.h"

using VM = VelmorVirtualMachine;

// onGameLoopStart copies this into the HUD model's position each time the loop starts while the
// overlay is enabled.
const CVector kDefaultModelPosition(0.0f, 0.0f, 1000.0f);
// Each component goes into root.model.spin[0], [1] and [2] on every enabled loop start, so the
// spin is set back to these values each time.
const CVector kDefaultModelRotation(0.0f, 0.05f, 0.0f);

namespace {

// These are kept at file scope so the image records can point at them for the program's whole
// life. init gives the textures their names, and cache loads only the textures that have a name.
textureStruct cursorActiveTexture, cursorInactiveTexture, crossHairTexture;
SHudImageRecord cursorActive, cursorInactive, crossHairImage;

// Points the image at the texture, covering the full 0..1 UV range at a size of 15 by 15. Only the
// name is set here; COverlay::cache later passes each named texture to CMini3D::cacheTexture.
void fillImage(SHudImageRecord& image, textureStruct& texture, const char* name) {
  texture.setName(name);
  image.texture = &texture;
  image.u0 = 0.0f;
  image.u1 = 1.0f;
  image.v0 = 0.0f;
  image.v1 = 1.0f;
  image.width = 15.0f;
  image.height = 15.0f;
}

}  // namespace

// This is the single overlay. Natives and game code reach it through gOverlay.
COverlay theOverlay;
COverlay* gOverlay = &theOverlay;

// ---- the element tree's root ------------------------------------------------------

CHudRootElement::~CHudRootElement() {}

// After the base reset, each child is reset and then added back to this root, so a reset root
// holds the model and both images in that order.
void CHudRootElement::reset() {
  CHudElement::reset();
  model.reset();
  image0.reset();
  image1.reset();
  addChild(&model);
  addChild(&image0);
  addChild(&image1);
}

// ---- COverlay -----------------------------------------------------------------------

COverlay::COverlay() {
  // Each model instance is created and named here but not loaded. cache loads them, and kill
  // deletes them.
  for (int i = 0; i < kModelCount; ++i) {
    models[i] = new CModelInstance;
    models[i]->setModelName(modelNames[i]);
  }
  container = new OmbrelHudContainer;
}

// Destruction goes through kill. kill leaves every pointer null, so a later call deletes nothing
// more.
COverlay::~COverlay() { kill(); }

// The window is read as two opposite corners. Width and height are the differences, so a window of
// (0, 0, 1280, 720) gives 1280 by 720.
void COverlay::readWindow() {
  CMini3D::getWindow(&window[0], &window[1], &window[2], &window[3]);
  windowWidth = window[2] - window[0];
  windowHeight = window[3] - window[1];
}

// Activates the root, clears any pending inventory request and names the three cursor textures so
// that a later cache can load them. The container is initialized last.
void COverlay::init() {
  root.reset();
  root.activate(0.0f);
  readWindow();
  inventoryRequest = false;
  inventoryCloseDelay = 0.0f;
  spare0 = spare1 = 0.0f;
  fillImage(cursorActive, cursorActiveTexture, "ui\\cursorActive.tga");
  fillImage(cursorInactive, cursorInactiveTexture, "ui\\cursorInactive.tga");
  fillImage(crossHairImage, crossHairTexture, "ui\\crossHair.tga");
  initialised = true;
  if (container) container->vInitialize();
}

// On a front-end level, all HUD loading is skipped and true is returned. A model that fails to
// cache stops the load with false. Texture and container problems only fill error and warnings,
// and the result is still true.
bool COverlay::cache(String& error, CStrList& warnings) {
  if (gGameState && gGameState->m_bFrontEndLevel) return true;
  for (int i = 0; i < kModelCount; ++i)
    if (models[i] && !models[i]->cache(error, warnings)) return false;
  textureStruct* textures[] = {&cursorActiveTexture, &cursorInactiveTexture, &crossHairTexture};
  // A texture with an empty name is skipped, so a cache run before init loads no cursor images.
  for (textureStruct* t : textures)
    if (t->name[0]) CMini3D::cacheTexture(t, error, warnings);
  if (container) container->cache(error, warnings);
  return true;
}

// Each game-loop hook returns at once when the overlay is disabled. Start also restores the
// model's default placement and spin, then shows the HUD.
void COverlay::onGameLoopStart() {
  if (!enabled) return;
  root.model.modelPosition = kDefaultModelPosition;
  root.model.spin[0] = kDefaultModelRotation.x;
  root.model.spin[1] = kDefaultModelRotation.y;
  root.model.spin[2] = kDefaultModelRotation.z;
  if (container) container->vOnGameLoopStart();
  hudShown = true;
}

void COverlay::onGameLoopPause() {
  if (!enabled) return;
  hudShown = false;
  if (container) container->vOnGameLoopPause();
}

// Stopping frees the model assets and stops the container through releaseAssets. The model
// instances themselves stay until kill.
void COverlay::onGameLoopStop() {
  if (!enabled) return;
  releaseAssets();
}

void COverlay::releaseAssets() {
  for (int i = 0; i < kModelCount; ++i)
    if (models[i]) models[i]->releaseAssets();
  if (container) container->vOnGameLoopStop();
  hudShown = false;
}

// The window is re-read every frame so a resize is picked up. The toggle key flips hudShown, and
// the container updates only while the HUD is shown.
void COverlay::process(float seconds) {
  readWindow();
  if (gKey.debounce(kToggleKey)) hudShown = !hudShown;
  if (hudShown && container) container->vUpdate(seconds);
}

// Draws nothing unless the overlay is enabled and the game loop is running. It saves the blend,
// polygon, fog, multi-texture, opacity and HUD font-scale state, draws opaque with a font scale of
// 1, then restores each saved value. This way the scene's settings survive the HUD pass.
void COverlay::render() {
  if (!enabled || !gGameBase || !gGameBase->gameLoopRunning) return;
  CMini3D::clear(2);
  CMini3D::setDefaultMaterialStates();
  // Queued text is flushed before the states change and again before they are restored, so each
  // batch is drawn under the settings it was queued with.
  flushAllFonts();
  float a, r, g, b;
  CMini3D::getARGB(&a, &r, &g, &b);
  const int32_t srcBlend = CMini3D::srcBlend, destBlend = CMini3D::destBlendFlag, blend = CMini3D::blendFlag;
  const int32_t polygon = CMini3D::polyFlag, fog = CMini3D::fogFlag;
  const int multiTextureBlend = CMini3D::getMultiTextureBlend();
  CMini3D::setOpacity(1.0f);
  CMini3D::setSrcBlend(ESourceBlend(0));
  CMini3D::setDestBlend(0);
  CMini3D::blendFlag = 1;
  CMini3D::polyFlag = 0;
  CMini3D::fogFlag = 0;
  CMini3D::setupFlags();
  CMini3D::setMultiTextureBlend(0);
  const float fontScale = gHudFont ? gHudFont->scale : 1.0f;
  if (gHudFont) gHudFont->setScale(1.0f);

  if (hudShown) {
    root.render();
    if (container) container->vDraw();
  }

  flushAllFonts();
  if (gHudFont) gHudFont->setScale(fontScale);
  CMini3D::setMultiTextureBlend(multiTextureBlend);
  CMini3D::setSrcBlend(ESourceBlend(srcBlend));
  CMini3D::setDestBlend(destBlend);
  CMini3D::blendFlag = blend;
  CMini3D::polyFlag = polygon;
  CMini3D::fogFlag = fog;
  CMini3D::setupFlags();
  CMini3D::setOpacity(a);
}

// The root model's pointer is cleared when it points at a model about to be deleted, so the
// element tree keeps no pointer to freed memory.
void COverlay::kill() {
  for (int i = 0; i < kModelCount; ++i) {
    if (root.model.model == models[i]) root.model.model = nullptr;
    delete models[i];
    models[i] = nullptr;
  }
  delete container;
  container = nullptr;
  hudShown = false;
}

void COverlay::displayMessage(EHudMessage, const char* text, float duration) {
  if (gGameState) gGameState->displayHudMessage(text, duration);
}

// An id outside 0..kModelCount-1 sets no model but still activates the element. A negative
// duration becomes 10, so displayHudModel(5, -1) activates an empty model for 10.
void COverlay::displayHudModel(int itemId, float duration) {
  root.model.model = (itemId >= 0 && itemId < kModelCount) ? models[itemId] : nullptr;
  root.model.activate(0.2f, 0.0f, duration < 0.0f ? 10.0f : duration);
}

// Only stores the request flag and the delay on the overlay; nothing here opens anything.
void vOpenInventory(float autoCloseDelay) {
  gOverlay->inventoryRequest = true;
  gOverlay->inventoryCloseDelay = autoCloseDelay;
}

// The call is ignored unless 0 <= x1 < x2 <= 1 and 0 <= y1 < y2 <= 1. For example, (0.2, 0.1, 0.8,
// 0.1) is dropped because y1 equals y2.
void setHudModelWindowPosition(float x1, float y1, float x2, float y2) {
  if (!(0.0f <= x1 && x1 < x2 && x2 <= 1.0f && 0.0f <= y1 && y1 < y2 && y2 <= 1.0f)) return;
  CHudModel& m = gOverlay->root.model;
  m.x1 = x1;
  m.y1 = y1;
  m.x2 = x2;
  m.y2 = y2;
}

// ---- natives ---------------------------------------------------------------------

namespace {

// Each proxy reads its arguments from the frame in declaration order, at 4-byte steps. The light's
// vector takes 12 bytes, so r, g, b and index sit at offsets 12, 16, 20 and 24.
void displayHudModel_proxy(uint8_t* f) { gOverlay->displayHudModel(frameInt(f, 0), frameFloat(f, 4)); }
void setHudModelLight_proxy(uint8_t* f) {
  gOverlay->root.model.setupLight(frameVector(f, 0), frameFloat(f, 12), frameFloat(f, 16), frameFloat(f, 20),
                                  frameInt(f, 24));
}
void setHudModelAmbient_proxy(uint8_t* f) {
  CHudModel& m = gOverlay->root.model;
  m.ambient[0] = frameFloat(f, 0);
  m.ambient[1] = frameFloat(f, 4);
  m.ambient[2] = frameFloat(f, 8);
}
void setHudModelWindowPosition_proxy(uint8_t* f) {
  setHudModelWindowPosition(frameFloat(f, 0), frameFloat(f, 4), frameFloat(f, 8), frameFloat(f, 12));
}
void vOpenInventory_proxy(uint8_t* f) { vOpenInventory(frameFloat(f, 0)); }

}  // namespace

// The signatures' argument order must match the frame offsets the proxies read.
void OverlayGlobals::initClass() {
  VM::forwardDeclareClass("CDialogDatabaseEntry");
  VM::exportEnum("EHudModel");
  VM::exportEnumValue("EHudModel", "eHudModelItem_Test1", eHudModelItem_Test1);
  VM::exportEnumValue("EHudModel", "eHudModelItem_Test2", eHudModelItem_Test2);
  VM::exportEnumValue("EHudModel", "eHudModelItem_Max", eHudModelItem_Max);
  VM::exportNativeFunction(nullptr, "void displayHudModel(EHudModel itemId, float duration)", displayHudModel_proxy);
  VM::exportNativeFunction(nullptr, "void setHudModelLight(vector dir, float r, float g, float b, int index)",
                           setHudModelLight_proxy);
  VM::exportNativeFunction(nullptr, "void setHudModelAmbient(float r, float g, float b)", setHudModelAmbient_proxy);
  VM::exportNativeFunction(nullptr, "void setHudModelWindowPosition(float x1, float y1, float x2, float y2)",
                           setHudModelWindowPosition_proxy);
  VM::exportNativeFunction(nullptr, "void vOpenInventory(float fAutoCloseDelayTime)", vOpenInventory_proxy);
}
