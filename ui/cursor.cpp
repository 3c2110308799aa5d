// The adventure cursor: pointer smoothing, picking, clicks, icon and popups.
#include "ui/cursor.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "cast/cast_object.h"
#include "cast/cast_object_simple.h"
#include "cast/cast_member.h"
#include "cast/conversation_controller.h"
#include "cast/songmoveblockactor.h"
#include "cast/game_def_model_instance.h"
#include "core/engine_globals.h"
#include "core/fatal.h"
#include "core/ql_string.h"
#include "core/str_list.h"
#include "framework/actor.h"
#include "framework/actor_group.h"
#include "framework/game_base.h"
#include "framework/script_vm.h"
#include "ui/dialog_system.h"
#include "cast/game_state.h"
#include "characters/logical_control.h"
#include "cast/game_tweaks.h"
#include "cast/ombrel_globals.h"
#include "cast/tutorial_system.h"
#include "platform/remote_input.h"
#include "platform/scaleform_gfx.h"
#include "framework/sound_script.h"
#include "render/font.h"
#include "render/mini3d.h"
#include "render/render_records.h"
#include "ui/flash_utils.h"
#include "ui/inventory_control.h"
#include "ui/menu_wrapper.h"
#include "world/portal.h"

// The single cursor object; initClass registers it with the script machine.
CAdventureCursor gCursor;

namespace {

using VM = VelmorVirtualMachine;

// Zero until initClass registers gCursor, and registered again whenever the machine no longer maps
// it to gCursor.
uint32_t gCursorReference = 0;   // the script word of "@CAdventureCursor gCursor"

// One image per cursor state, in ECursorState order 0..6; the inactive slot repeats the standard
// image. They are only named at construction and loaded by cache.
const char* const kTextureNames[CAdventureCursor::kTextureCount] = {
    "ui\\cursor_standard.tga", "ui\\cursor_hand.tga", "ui\\cursor_mouth.tga", "ui\\cursor_feet.tga",
    "ui\\cursor_eye.tga",      "ui\\cursor_item.tga", "ui\\cursor_standard.tga"};

// Arrows the floor-arrow lessons let the player hover; names compared exactly.
const char* const kTutorialArrows[] = {"Arrow_Locker_Left_To_Right", "Arrow_Locker_Right_To_Left",
                                       "Arrow_LivingRoom_LtR"};

// Each helper reads a missing global (null pointer) as false, so the cursor works before these
// systems exist.
bool conversationActive() { return gConversationController && gConversationController->isConversationActive(); }
bool dialogBoxOpen() { return gpDialogSystem && gpDialogSystem->openCount() > 0; }
bool menuActive() { return gMenuController && gMenuController->isMenuActive(); }
bool playerControlsAllowed() { return gGameState && gGameState->playerControlsAllowed; }

// Used as type tests: callers branch on a null result to tell which cast class an actor belongs
// to.
CCastMember* asMember(CActor* actor) {
  return static_cast<CCastMember*>(CEntity::cast(actor, CCastMember::registryEntry.nameHash));
}
CCastObject* asObject(CActor* actor) {
  return static_cast<CCastObject*>(CEntity::cast(actor, CCastObject::registryEntry.nameHash));
}
CCastObjectSimple* asSimple(CActor* actor) {
  return static_cast<CCastObjectSimple*>(CEntity::cast(actor, CCastObjectSimple::registryEntry.nameHash));
}

// The first hero when it is a cast member; null otherwise.
CCastMember* heroMember() { return gHeroCount > 0 ? asMember(gHeroList[0]) : nullptr; }

// Item 0, any value outside 1..kMaxInventoryItems-1 and any entry without an icon all give an
// empty string, so the movie never gets a null name.
const char* itemIcon(int item) {
  if (item <= 0 || item >= kMaxInventoryItems || !gInventoryProps[item].szIconSwf) return "";
  return gInventoryProps[item].szIconSwf;
}

// Only x and y are compared, so depth plays no part in containment; the margin widens every side.
// With a box x of 100..200, x = 205 is inside with margin 8 and outside with margin 0.
bool inBox(const CVector& p, const CBoundingBox3D& box, float margin) {
  return p.x >= box.min.x - margin && p.x <= box.max.x + margin && p.y >= box.min.y - margin &&
         p.y <= box.max.y + margin;
}

// The room is looked up by the actor's room index; the result is false when there is no portal set
// or no such room.
bool roomVisible(const CActor* actor) {
  if (!gPortalSet) return false;
  const CRoom* room = gPortalSet->getRoom(actor->room);
  return room && room->isVisible();
}

// Picked at all: enabled, of a cast class, not fading between actors, in a
// seen room and drawn this frame.
bool pickable(CActor* actor) {
  if (!actor->isEnabled()) return false;
  const CCastMember* member = asMember(actor);
  if (!member && !asObject(actor) && !asSimple(actor)) return false;
  if (member && member->m_bFading) return false;   // on its way between places
  return actor->unnamedByte != 0 && roomVisible(actor);
}

// Tutorial steps that block picking: everything from LPhone through Sidequest1 (by enum order) and
// ShineToken. The floor-arrow steps allow only the named arrows, and the Zelka step allows only
// the cast member Zelka; every other step allows all actors.
bool allowedByTutorial(CActor* actor) {
  const int step = gTutorialSystem.eGetCurrentState();
  if ((step >= eTutorialState_LPhone && step <= eTutorialState_Sidequest1) || step == eTutorialState_ShineToken)
    return false;
  if (step == eTutorialState_FloorArrow0 || step == eTutorialState_FloorArrow1) {
    for (const char* name : kTutorialArrows)
      if (std::strcmp(actor->name, name) == 0) return true;
    return false;
  }
  if (step == eTutorialState_Zelka) {
    const CCastMember* member = asMember(actor);
    return member && member->m_eCastName == eConversationSpeaker_Zelka;
  }
  return true;
}

// Where the hovered actor's popup points: its "bubble" tag, else its head
// bone, else (no model) its own position.
CVector popupAnchorInWorld(CActor* actor) {
  auto* model = static_cast<CGameDefModelInstance*>(actor->poGetGameModelInstance());
  if (!model) return actor->pos;
  CVector out = actor->pos;
  if (model->bTag_GetWorldPos("bubble", out)) return out;
  // A negative bone index means the model has no head bone.
  if (model->nBone_GetIndex("d_Head") >= 0) return model->vecBone_GetPos("d_Head");
  return actor->pos;
}

// Moves the value 30% of the remaining way toward the target on each call and snaps once the gap
// is under kAlphaSnap. For example, from 0 toward 1 it goes 0.3, 0.51, 0.657 and so on. With snap
// set it jumps straight to the target. The snap flag is cleared after every call.
void adjustAlpha(float& alpha, float target, bool& snap) {
  if (snap || alpha != target) alpha += CAdventureCursor::kFollow * (target - alpha);
  if (snap || std::fabs(target - alpha) < CAdventureCursor::kAlphaSnap) alpha = target;
  snap = false;
}

}  // namespace

// The inactive state has no case and falls to "Not Found", as do values outside the enum.
const char* szGetCursorStateName(int state) {
  switch (state) {
    case eCursorState_Invalid: return "Invalid";
    case eCursorState_Standard: return "Standard";
    case eCursorState_Hand: return "Hand";
    case eCursorState_Mouth: return "Mouth";
    case eCursorState_Feet: return "Feet";
    case eCursorState_Eye: return "Eye";
    case eCursorState_Item: return "Item";
    case eCursorState_Total: return "Total";
    default: return "Not Found";
  }
}

// Indexed by state, so the table must keep ECursorState order.
const char* szGetCursorIconName(int state) {
  static const char* const kIcons[] = {"standard", "hand", "mouth", "feet", "eye", "item", "inactive"};
  return state >= 0 && state < eCursorState_Total ? kIcons[state] : "standard";
}

CAdventureCursor::CAdventureCursor() {
  for (int i = 0; i < kTextureCount; ++i) m_aTextures[i].setName(kTextureNames[i]);
}

CAdventureCursor::~CAdventureCursor() { releaseMovie(); }

// Does nothing until the script machine is up; the global is exported again on every call, after
// the reference is brought up to date.
void CAdventureCursor::initClass() {
  if (!VM::isInitialized()) return;
  VM::exportClass("CAdventureCursor", nullptr, -1);
  // A reference from before the machine was restarted names nothing now.
  if (VM::objectFromReference(gCursorReference) != &gCursor) gCursorReference = VM::registerObject(&gCursor, 0);
  VM::exportGlobalVariable("@CAdventureCursor gCursor", VM::mapNativeWindow(&gCursorReference, 4));
}

// Leaves the movie pointers, textures and initialised flag alone; m_bAlphaSnap is set so the first
// opacity update after a reset jumps to its target.
void CAdventureCursor::reset() {
  for (float& v : m_afViewport) v = 0.0f;
  m_vSmoothed = m_vRaw = m_vCursor = CVector(0, 0, 0);
  m_bSnapNext = m_bRawXOffScreen = m_bRawYOffScreen = false;
  m_bPointerGivenBack = false;
  m_fAlpha = m_fAlphaTarget = 0.0f;
  m_bAlphaSnap = true;
  m_bMovieReady = false;
  m_bHidden = false;
  m_nCandidateCount = 0;
  m_bInGameMode = false;
  m_eState = eCursorState_Standard;
  m_hHovered = CEntityHandle<CActor>();
  m_hLastClicked = CEntityHandle<CActor>();
  m_eHoveredItem = 0;
  m_eHoveredCastName = eConversationSpeaker_None;
  m_bOkPressed = m_bOkReleased = m_bOkHeld = false;
  m_bCancelPressed = m_bCancelReleased = m_bCancelHeld = false;
  m_bOkIgnored = m_bCancelIgnored = false;
}

// The mode is decided before vLoadFlash because it picks the movie file. A second init while
// initialised keeps the first mode. Game mode needs a named level that is not the front end, with
// no song-move block.
void CAdventureCursor::init() {
  if (initialised) return;
  reset();
  m_bInGameMode = gGameState && !gGameState->m_bFrontEndLevel && gGameState->levelName[0] && !wg_poSongMoveBlock;
  initialised = true;
  m_bHidden = false;
  vLoadFlash();
}

// The flag is cleared before the movie is released, so process and render stop at once.
void CAdventureCursor::kill() {
  reset();
  initialised = false;
  releaseMovie();
}

// The handler's owner is cleared before it is released so it no longer refers to this cursor. The
// pointer is removed from Scaleform and the root value dropped before the view is released, all
// under the Scaleform mutex.
void CAdventureCursor::releaseMovie() {
  if (!m_pMovieView && !m_pMovieDef && !m_pInterfaceHandler) return;
  CScaleformGFx::lockMutex();
  if (m_pMovieView && gScaleform) gScaleform->removeWiiPointer(m_pMovieView);
  m_root.SetUndefined();
  if (m_pInterfaceHandler) {
    m_pInterfaceHandler->m_pOwner = nullptr;
    m_pInterfaceHandler->Release();
    m_pInterfaceHandler = nullptr;
  }
  if (m_pMovieView) m_pMovieView->Release();
  m_pMovieView = nullptr;
  if (m_pMovieDef) m_pMovieDef->Release();
  m_pMovieDef = nullptr;
  CScaleformGFx::unlockMutex();
}

// Texture errors and warnings go into the caller's lists; the result does not depend on them.
bool CAdventureCursor::cache(String& error, CStrList& warnings) {
  for (textureStruct& t : m_aTextures) CMini3D::cacheTexture(&t, error, warnings);
  return true;
}

// The order matters: input sets m_vCursor and the button edges that collision uses, collision sets
// the hovered actor that state reads, and state sets the icon that vUpdateFlash sends.
void CAdventureCursor::process(float seconds) {
  if (!initialised) return;
  vUpdateInput(seconds);
  vCheckCollision(seconds);
  vUpdateState(seconds);
  vUpdateFlash(seconds);
}

// Nothing is drawn unless the game enables the cursor or a menu or dialog box is open; when drawn,
// the movie also needs initialisation, sysAlloc, a view and not hidden. The debug text ignores the
// hidden flag.
void CAdventureCursor::render() {
  if (!(gGameState && gGameState->cursorEnabled) && !menuActive() && !dialogBoxOpen()) return;
  if (initialised && sysAlloc && m_pMovieView && !m_bHidden) {
    CScaleformGFx::beginRendering();
    m_pMovieView->Display();
    CScaleformGFx::endRendering();
  }
  debugRender();
}

// Lines are stacked 16 pixels apart, starting just right of and above the cursor; the candidate
// list appears only when two or more actors overlap.
void CAdventureCursor::debugRender() {
  if (!initialised || !sGVarGameDebugCursorScreenPrints || !gDebugFont) return;
  const float x = m_vCursor.x + 17.0f;
  float y = m_vCursor.y - 12.0f;
  char line[128];
  auto print = [&](const char* text) {
    gDebugFont->drawText(text, x, y, 0xFFFFFFFFu, 0xFF000000u);
    y += 16.0f;
  };
  std::snprintf(line, sizeof line, "State: %s", szGetCursorStateName(m_eState));
  print(line);
  const CCastMember* hero = heroMember();
  const int ready = hero ? hero->eGetCurrentReadyItem() : 0;
  std::snprintf(line, sizeof line, "Item: %s", ready > 0 && ready < kMaxInventoryItems && gInventoryProps[ready].szNameTag
                                                   ? gInventoryProps[ready].szNameTag
                                                   : "");
  print(line);
  std::snprintf(line, sizeof line, "X: %i", int(m_vCursor.x));
  print(line);
  std::snprintf(line, sizeof line, "Y: %i", int(m_vCursor.y));
  print(line);
  std::snprintf(line, sizeof line, "H: %i", int(m_nCandidateCount));
  print(line);
  if (m_nCandidateCount < 2) return;
  for (int i = 0; i < m_nCandidateCount && i < kDebugCandidates; ++i) {
    std::snprintf(line, sizeof line, "%s %5.2f", m_aszCandidateNames[i], double(m_afCandidateDepths[i]));
    print(line);
  }
}

// Any root the movie passes replaces the one read at load. Setting m_bMovieReady starts opacity
// updates, and the zero-time vUpdateFlash sends icon, viewport and opacity before the next frame.
void CAdventureCursor::vFlashCallback(GFxMovieView*, const char* command, const GFxValue* args, unsigned argCount) {
  if (!command) return;
  if (std::strcmp(command, "cursor_loaded") == 0) {
    m_root = args && argCount > 0 ? args[0] : GFxValue();
    m_bMovieReady = true;
    bInvokeMethod(m_root, "vEnableWideScreen", nullptr, "%b", 1);
    bInvokeMethod(m_root, "vInitialize", nullptr, "");
    vUpdateFlash(0.0f);
  } else if (std::strcmp(command, "popup_started") == 0) {
    soundEventGlobal("Play_HeadBubbleUI");
  }
}

// ---- the movie ------------------------------------------------------------------------------

void CAdventureCursor::vLoadFlash() {
  // Loads only once. Both mutexes are taken while the movie opens; Mini3D is released right after,
  // and Scaleform is held through handler setup and the viewport.
  if (m_pMovieDef || m_pMovieView) return;
  CMini3D::lockMutex();
  CScaleformGFx::lockMutex();
  openOverlayMovie(m_bInGameMode ? "MouseCursor.swf" : "FrontEndMouseCursor.swf", m_pMovieDef, m_pMovieView);
  CMini3D::unlockMutex();
  if (m_pMovieView) {
    // Owned here and released in releaseMovie, which also clears its owner.
    m_pInterfaceHandler = new InterfaceHandler(this);
    m_pMovieView->SetExternalInterface(m_pInterfaceHandler);
    m_pMovieView->GetVariable(&m_root, "_root");
    if (gScaleform) gScaleform->addWiiPointer(m_pMovieView);
  }
  // The viewport is fitted even when the movie failed to open.
  vUpdateViewport();
  CScaleformGFx::unlockMutex();
}

void CAdventureCursor::vUpdateViewport() { fitOverlayViewport(m_afViewport, m_pMovieView); }

// ---- one frame --------------------------------------------------------------------------------

void CAdventureCursor::vIgnoreHeldButtons() {
  SControlInstance* instance = gGameState ? gGameState->controlInstance(0) : nullptr;
  const bool ok = instance && instance->isPressed(eControlOk);
  const bool cancel = instance && instance->isPressed(eControlCancel);
  // Marking a held button as ignored suppresses only its next release edge; vUpdateInput clears
  // the mark once the button is up.
  m_bOkHeld = m_bOkIgnored = ok;
  m_bCancelHeld = m_bCancelIgnored = cancel;
  m_bOkPressed = m_bOkReleased = m_bCancelPressed = m_bCancelReleased = false;
}

void CAdventureCursor::vPointerGivenBack() {
  // No glide from the place before: the player did not move it there.
  m_bSnapNext = true;
  m_bPointerGivenBack = true;
}

void CAdventureCursor::vUpdateInput(float) {
  const float width = float(PIXX), height = float(PIXY);
  SControlInstance* instance = gGameState ? gGameState->controlInstance(0) : nullptr;
  // A frame without a valid reading counts as off the screen.
  float x = kOffScreen, y = kOffScreen;
  // With no control instance or a port outside 0..kMaxControllers-1 there is no reading, and x and
  // y stay at kOffScreen.
  if (instance && instance->port >= 0 && instance->port < kMaxControllers &&
      !gController[instance->port].getPointerXY(x, y)) {
    x = y = kOffScreen;
  }
  m_vRaw = CVector(x, y, 0.0f);

  const bool ok = instance && instance->isPressed(eControlOk);
  const bool cancel = instance && instance->isPressed(eControlCancel);
  // Pressed means down now but not last frame; released means up now, down last frame and not
  // ignored. For example, OK held through vIgnoreHeldButtons and then let go gives no release, and
  // the ignore mark clears on that frame.
  m_bOkPressed = ok && !m_bOkHeld;
  m_bOkReleased = !ok && m_bOkHeld && !m_bOkIgnored;
  m_bOkHeld = ok;
  m_bOkIgnored = m_bOkIgnored && ok;
  m_bCancelPressed = cancel && !m_bCancelHeld;
  m_bCancelReleased = !cancel && m_bCancelHeld && !m_bCancelIgnored;
  m_bCancelHeld = cancel;
  m_bCancelIgnored = m_bCancelIgnored && cancel;

  // Zero and the screen edges count as off the screen, so the kOffScreen default always does.
  m_bRawXOffScreen = x >= width || x <= 0.0f;
  m_bRawYOffScreen = y >= height || y <= 0.0f;
  const bool onScreen = !m_bRawXOffScreen && !m_bRawYOffScreen;
  // A smoothed point outside the screen, such as kOffScreen after fading out, must not be glided
  // from: the next on-screen reading jumps there.
  const bool outside =
      m_vSmoothed.x < 0.0f || m_vSmoothed.x > width || m_vSmoothed.y < 0.0f || m_vSmoothed.y > height;
  if (onScreen) {
    if (outside || m_bSnapNext) {
      m_vSmoothed = m_vRaw;
    } else {
      const CVector d = m_vRaw - m_vSmoothed;
      // Moves 30% of the way once the gap exceeds kStillDistance. With raw x 100 and smoothed x 0,
      // it goes 30, then 51; z is always 0 here.
      if (std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) > kStillDistance) {
        m_vSmoothed.x += kFollow * (m_vRaw.x - m_vSmoothed.x);
        m_vSmoothed.y += kFollow * (m_vRaw.y - m_vSmoothed.y);
      }
    }
  }
  // Taken from this frame's outside test, so a snap request covers just one reading.
  m_bSnapNext = outside;
  // Once fully faded out, the smoothed point is parked off the screen, so the next on-screen
  // reading counts as outside and snaps.
  if (m_fAlpha == m_fAlphaTarget && m_fAlpha == 0.0f) m_vSmoothed.x = m_vSmoothed.y = kOffScreen;
  if (onScreen) {
    m_vCursor = m_vSmoothed;
    m_fAlphaTarget = 1.0f;
  } else {
    m_vCursor.x = m_vCursor.y = kOffScreen;
    m_fAlphaTarget = 0.0f;
  }
}

void CAdventureCursor::setHovered(CActor* actor) {
  m_hHovered = CEntityHandle<CActor>(actor);
}

// Any open conversation, dialog, menu, inventory area or the inactive state drops the hover and
// its hover-off call before anything is picked.
void CAdventureCursor::vCheckCollision(float) {
  CActor* hovered = m_hHovered.ptr();
  if (conversationActive() || dialogBoxOpen() || menuActive() || g_bMouseInInventorySpace ||
      m_eState == eCursorState_Inactive) {
    if (hovered) hovered->vOnCursorHoverOff();
    setHovered(nullptr);
    m_eHoveredItem = 0;
    return;
  }

  // The sticky margin applies only to the actor already hovered, so it stays under the cursor
  // while the pointer drifts just past its box.
  const float margin = sGVar_fAdventureCursorStickyPixels;
  CActorGroup candidates;
  bool hoveredByMarginOnly = false;
  int skipped = 0;
  for (CActor* actor = gGameBase ? gGameBase->firstActor : nullptr; actor; actor = actor->nextActor) {
    if (!pickable(actor)) continue;
    const CBoundingBox3D box = actor->oGetScreenSpaceBoundingBox();
    bool byMargin = false;
    if (!inBox(m_vCursor, box, 0.0f)) {
      if (actor != hovered || !inBox(m_vCursor, box, margin)) continue;
      byMargin = true;
    }
    // A full group would stop the program: later candidates sit this frame out.
    if (candidates.n() >= CActorGroup::kMaxActors) {
      ++skipped;
      continue;
    }
    if (candidates.add(actor) < 0) continue;
    if (byMargin) hoveredByMarginOnly = true;
  }
  if (skipped)
    redText("GENERAL", "CAdventureCursor: more than %d actors under the cursor, %d skipped", CActorGroup::kMaxActors,
            skipped);

  m_nCandidateCount = candidates.n();
  // One candidate is taken as it is. With two or more, the smallest near depth wins, and an actor
  // kept only by the margin does not compete. For example, hovered A by margin at depth 5 and B
  // inside at depth 10 gives B. If no depth is below kFarDepth, the first candidate stays.
  CActor* pick = m_nCandidateCount > 0 ? candidates.get(0) : nullptr;
  if (m_nCandidateCount >= 2) {
    for (int i = 0; i < m_nCandidateCount && i < kDebugCandidates; ++i) {
      const CActor* a = candidates.get(i);
      std::snprintf(m_aszCandidateNames[i], kDebugNameSize, "%s", a ? a->name : "");
      m_afCandidateDepths[i] = a ? const_cast<CActor*>(a)->oGetScreenSpaceBoundingBox().min.z : 0.0f;
    }
    float best = kFarDepth;
    for (int i = 0; i < m_nCandidateCount; ++i) {
      CActor* a = candidates.get(i);
      if (!a || (a == hovered && hoveredByMarginOnly)) continue;
      const float depth = a->oGetScreenSpaceBoundingBox().min.z;
      if (depth < best) {
        best = depth;
        pick = a;
      }
    }
  }
  // The tutorial check comes after the choice, so a blocked nearest actor leaves nothing hovered
  // rather than passing to the next one.
  if (pick && !allowedByTutorial(pick)) pick = nullptr;

  // Hover-off reaches the old actor before hover-on reaches the new one.
  if (pick != hovered) {
    if (hovered) hovered->vOnCursorHoverOff();
    setHovered(pick);
    if (pick) pick->vOnCursorHoverOn();
    hovered = m_hHovered.ptr();   // the hover handlers may have destroyed it
  }

  // A click fires on OK's release edge, and only if controls are allowed, the hero may click, no
  // item is readied or the actor accepts clicks with one, and no click is already in progress on
  // it.
  if (hovered && playerControlsAllowed() && m_bOkReleased) {
    CCastMember* hero = heroMember();
    const bool heroReady = hero && hero->bAllowedToClick();
    const bool itemOk = hero && (hero->eGetCurrentReadyItem() == eInventoryNothing || hovered->m_bAllowClickWithItem);
    if (heroReady && itemOk && !hovered->m_bClickInProgress) {
      CActor* last = m_hLastClicked.ptr();
      // A different actor clicked before gets its in-progress flag cleared.
      if (last && last != hovered) {
        last->m_bClickInProgress = 0;
        m_hLastClicked = CEntityHandle<CActor>();
      }
      m_hLastClicked = CEntityHandle<CActor>(hovered);
      hovered->vOnCursorClick();
    }
  }

  m_eHoveredItem = 0;
  m_eHoveredCastName = eConversationSpeaker_None;
  // Read again from the handle, since the click handler may have destroyed the actor. The item and
  // speaker come from the first class that matches, checked as member, then simple object, then
  // object.
  hovered = m_hHovered.ptr();
  if (CCastMember* member = asMember(hovered)) {
    m_eHoveredItem = member->m_eInventoryItemType;
    m_eHoveredCastName = member->m_eCastName;
  } else if (CCastObjectSimple* simple = asSimple(hovered)) {
    m_eHoveredItem = simple->m_eInventoryItemType;
    m_eHoveredCastName = simple->m_eCastName;
  } else if (CCastObject* object = asObject(hovered)) {
    m_eHoveredItem = object->m_eInventoryItemType;
    m_eHoveredCastName = object->m_eCastName;
  }
}

// The checks run in order of precedence: a conversation, menu, dialog or examination gives
// Standard; disabled controls or cursor give Inactive; a readied item gives Item; otherwise the
// hovered interactive type.
void CAdventureCursor::vUpdateState(float) {
  if (conversationActive() || menuActive() || dialogBoxOpen() || gIsExaminationModeOn) {
    m_eState = eCursorState_Standard;
    return;
  }
  if (!playerControlsAllowed() || !(gGameState && gGameState->cursorEnabled)) {
    m_eState = eCursorState_Inactive;
    return;
  }
  const CCastMember* hero = heroMember();
  if (hero && hero->eGetCurrentReadyItem() != eInventoryNothing) {
    m_eState = eCursorState_Item;
    return;
  }
  m_eState = eCursorState_Standard;
  const CActor* hovered = m_hHovered.ptr();
  if (hovered && !g_bMouseInInventorySpace) {
    const int type = hovered->eGetInteractiveType();
    // The type's value is stored as the state itself, so the Hand..Eye interactive values must
    // equal the cursor state values.
    if (type >= eInteractiveType_Hand && type <= eInteractiveType_Eye) m_eState = type;
  }
}

void CAdventureCursor::vUpdateFlash(float seconds) {
  const float width = float(PIXX), height = float(PIXY);
  // Pixels are scaled to the viewport's size, for example smoothed x 320 on a 640-pixel screen
  // with viewport 0..854 gives 427.
  const float mx = width > 0.0f ? m_vSmoothed.x / width * (m_afViewport[1] - m_afViewport[0]) : 0.0f;
  const float my = height > 0.0f ? m_vSmoothed.y / height * (m_afViewport[3] - m_afViewport[2]) : 0.0f;
  if (gScaleform) {
    // A placing is sent once and then cleared.
    if (m_bPointerGivenBack) gScaleform->placeWiiPointer(mx, my);
    m_bPointerGivenBack = false;
    // Each frame sends exactly one of press, release or plain move.
    if (playerControlsAllowed() && m_bOkPressed)
      gScaleform->handleMousePress(mx, my, true);
    else if (playerControlsAllowed() && m_bOkReleased)
      gScaleform->handleMousePress(mx, my, false);
    else
      gScaleform->updateWiiPointerPosition(mx, my);
  }
  // The same release edge that clicks an actor also tells the movie.
  if (playerControlsAllowed() && m_bOkReleased) bInvokeMethod(m_root, "vMouseClick", nullptr, "");

  // The Scaleform pointer updates above run even without a movie view.
  if (!m_pMovieView) return;
  const int left = int(m_afViewport[0]), top = int(m_afViewport[2]);
  const int w = int(m_afViewport[1] - m_afViewport[0]), h = int(m_afViewport[3] - m_afViewport[2]);
  m_pMovieView->SetViewport(GViewport(w, h, left, top, w, h, 1.0f));
  bInvokeMethod(m_root, "vSetCursorIcon", nullptr, "%s", szGetCursorIconName(m_eState));

  if (m_bInGameMode) updatePopup();

  // Opacity waits for "cursor_loaded", so the snap flag is still set then and the first value sent
  // is the target itself.
  if (m_bMovieReady) {
    adjustAlpha(m_fAlpha, m_fAlphaTarget, m_bAlphaSnap);
    bInvokeMethod(m_root, "vSetCursorAlpha", nullptr, "%f", double(m_fAlpha));
  }
  CScaleformGFx::lockMutex();
  m_pMovieView->Advance(seconds, 2);
  CScaleformGFx::unlockMutex();
}

// Standard clears the popup and stops; Item sends the readied item's icon and goes on to place the
// popup; the other states go straight to placing.
void CAdventureCursor::updatePopup() {
  if (m_eState == eCursorState_Item) {
    if (const CCastMember* hero = heroMember())
      bInvokeMethod(m_root, "vSetCursorItem", nullptr, "%s", itemIcon(hero->eGetCurrentReadyItem()));
  } else if (m_eState == eCursorState_Standard) {
    bInvokeMethod(m_root, "vClearPopup", nullptr, "");
    return;
  }

  // Without a hovered actor the popup anchors at the cursor point.
  float ax = m_vCursor.x, ay = m_vCursor.y;
  if (CActor* hovered = m_hHovered.ptr()) {
    const CVector world = popupAnchorInWorld(hovered);
    const float p[3] = {world.x, world.y, world.z};
    STVertex screen{};
    CMini3D::rotatePoint(p, screen);
    // The projected point is taken relative to the viewport's corner, divided by 640 and 480, and
    // scaled to the stage. For example, sx 320 with left 0 gives 427.
    ax = kMovieWidth * (screen.sx - m_afViewport[0]) / 640.0f;
    ay = kMovieHeight * (screen.sy - m_afViewport[2]) / 480.0f;
  }
  bInvokeMethod(m_root, "vSetPopupPos", nullptr, "%f%f", double(ax), double(ay));

  // Truncation of a point far off the screen is defined: it is clamped first.
  auto truncate = [](float v) { return v > 1e9f ? 1000000000 : v < -1e9f ? -1000000000 : int(v); };
  const int ix = truncate(ax), iy = truncate(ay);
  // The first match wins: 0 needs more than kPopupMargin from left and top, 1 room on the right
  // with the top clear, 2 the left clear with room below, else 0. For example, (100, 300) gives 1,
  // (300, 100) gives 2 and (100, 100) gives 0.
  int corner = 0;
  if (ix - kPopupMargin > 0 && iy - kPopupMargin > 0)
    corner = 0;
  else if (ix + kPopupMargin < PIXX && iy - kPopupMargin > 0)
    corner = 1;
  else if (ix - kPopupMargin > 0 && iy + kPopupMargin < PIXY)
    corner = 2;

  // Speaker 0 counts as none too. Two headshot variants are tried, with the result value reset in
  // between; the popup clears only when the movie reports that neither was shown.
  if (m_eHoveredCastName != eConversationSpeaker_None && m_eHoveredCastName != 0) {
    char headshot[kHeadshotIconBytes];
    vGetHeadshotIcon(headshot, sizeof headshot, m_eHoveredCastName, false, true, false);
    GFxValue shown;
    if (bInvokeMethod(m_root, "bSetPortraitFrame", &shown, "%i%s", corner, headshot) && shown.GetBool()) return;
    vGetHeadshotIcon(headshot, sizeof headshot, m_eHoveredCastName, true, true, true);
    shown = GFxValue();
    if (bInvokeMethod(m_root, "bSetPortraitFrame", &shown, "%i%s", corner, headshot) && shown.GetBool()) return;
    bInvokeMethod(m_root, "vClearPopup", nullptr, "");
  } else if (m_eHoveredItem != 0) {
    bInvokeMethod(m_root, "vSetPopupInventoryItem", nullptr, "%i%s", corner, itemIcon(m_eHoveredItem));
  } else {
    bInvokeMethod(m_root, "vClearPopup", nullptr, "");
  }
}
