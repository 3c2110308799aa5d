// The simple cast object: entity class and level text, set-up, the material
// swap, the frame step, drawing, the click with shine-token collection, and
// the script natives.

#include "cast/cast_object_simple.h"

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "actors/emitter.h"
#include "actors/vol_lite.h"
#include "cast/cast_model_shared.h"
#include "cast/cast_object_shared.h"
#include "core/str_list.h"
#include "core/string_utils.h"
#include "framework/tagged_text.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "cast/save_data.h"
#include "cast/ombrel_globals.h"
#include "cast/tutorial_system.h"
#include "render/display_list.h"
#include "render/display_list_prim.h"
#include "render/material.h"
#include "render/model.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CCastObjectSimple::fileVersion = 2;
// Registered under its class name with CreateFunc as factory, this version counter, CActor as
// parent and the object's size; initClass hands the entry to the registry.
CEntityClassType CCastObjectSimple::registryEntry("CCastObjectSimple", &CCastObjectSimple::CreateFunc,
                                                  &CCastObjectSimple::fileVersion, 2, &CActor::registryEntry,
                                                  int(sizeof(CCastObjectSimple)), nullptr);

namespace cast_object {

// Hover handling passes null when the shell is of another class, so both swap steps do nothing for
// a null target.
void activateSwap(CCastObjectSimple* target) {
  if (target) target->vActivateMaterialSwap();
}

void deactivateSwap(CCastObjectSimple* target) {
  if (target) target->vDeactivateMaterialSwap();
}

}  // namespace cast_object

namespace {

using VM = VelmorVirtualMachine;
using S = CCastObjectSimple;
using cast_object::writeKey;

// The glow pair: when the swap is enabled but names neither material, a model material whose name
// contains kGlowMaterial is swapped with kShimmerMaterial.
constexpr const char* kGlowMaterial = "Objects\\object_glow";
constexpr const char* kShimmerMaterial = "Objects\\object_shimmer";

// Case-blind substring test that compares part's length at every start position of text. An empty
// part matches any non-empty text, and an empty text matches nothing.
bool containsNoCase(const char* text, const char* part) {
  const size_t length = std::strlen(part);
  for (; *text; ++text)
    if (__qel_strnicmp(text, part, int(length)) == 0) return true;
  return false;
}

// A working copy of a material name, cut at its first ".mtl".
void cutName(char (&out)[S::kMaterialNameBytes], const char* name) {
  // snprintf cuts a name longer than the buffer and always terminates it; a null name gives an
  // empty string. strstr cuts at the first ".mtl" anywhere, so "Objects\\crate.mtl" becomes
  // "Objects\\crate".
  std::snprintf(out, sizeof out, "%s", name ? name : "");
  if (char* extension = std::strstr(out, ".mtl")) *extension = '\0';
}

// ---- script natives -----------------------------------------------------------------------

S* self(uint8_t* f, int offset, const char* name) { return frameThis<S>(f, offset, name); }

// frameThis reads the object from frame offset 0 and raises the native exception when it is null,
// in which case the call is skipped.
void vActivateMaterialSwap_proxy(uint8_t* f) {
  if (S* o = self(f, 0, "vActivateMaterialSwap")) o->vActivateMaterialSwap();
}
void vDeactivateMaterialSwap_proxy(uint8_t* f) {
  if (S* o = self(f, 0, "vDeactivateMaterialSwap")) o->vDeactivateMaterialSwap();
}

}  // namespace

// ---- class --------------------------------------------------------------------------------

CEntity* CCastObjectSimple::CreateFunc() { return new (std::nothrow) CCastObjectSimple; }

// The default model name holds until level text sets modelName. The screen box stays empty until
// the first draw fills it, and the voice handle starts stopped and released.
CCastObjectSimple::CCastObjectSimple() {
  modelName = "50GallonDrumGreen.smf";
  m_oScreenBox.setEmpty();
  m_oVoice.stop();
  m_oVoice.release();
}

// The shell is unlinked in either direction first, so neither side keeps a pointer to this object.
// Then both effects are killed, the voice is freed and the references to the two swap materials
// taken by vCacheMemberMaterial are dropped.
CCastObjectSimple::~CCastObjectSimple() {
  cast_object::unlinkShell(*this);
  m_oMouseOverFx.kill();
  m_oPickupFx.kill();
  m_oVoice.stop();
  m_oVoice.release();
  if (m_poSwapMaterial1) CMaterialCache::removeReference(m_poSwapMaterial1);
  if (m_poSwapMaterial2) CMaterialCache::removeReference(m_poSwapMaterial2);
  m_poSwapMaterial1 = m_poSwapMaterial2 = nullptr;
}

// The parent's rows are inherited before this class adds its own. The script class and natives are
// exported only when the VM is initialized; without it the class and its properties are still
// registered.
void CCastObjectSimple::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  if (!VM::isInitialized()) return;
  VM::exportClass("CCastObjectSimple", "CActor", -1);
  initClass_IMPL();
}

void CCastObjectSimple::initProperties() {
  using R = CEntityProperty;
  // Row order: identity rows, then ShineTokenID, then the shared click, mouse-over, pick-up,
  // drawing and shell rows, then the material swap names and the model file.
  cast_object::addIdentityProperties<S>(registryEntry);
  registryEntry.add(R::eDataType_int, "ShineTokenID", "m_nShineTokenID", offsetof(S, m_nShineTokenID), true, 4);
  cast_object::addSharedProperties<S>(registryEntry);
  const cast_model::SPropertyRow tail[] = {
      {R::eDataType_String, "mouseOver Material to Replace", "m_szMaterial1_Stage1", offsetof(S, m_szMaterial1_Stage1),
       int(sizeof(String))},
      {R::eDataType_String, "mouseOver Material to Swap in", "m_szMaterial1_Stage2", offsetof(S, m_szMaterial1_Stage2),
       int(sizeof(String))},
      {R::eDataType_bool, "mouseOver Enable Material Swap", "mouseOverEnableMaterialSwap",
       offsetof(S, mouseOverEnableMaterialSwap), 1},
      {R::eDataType_String, "Model file", "modelName", offsetof(S, modelName), int(sizeof(String))},
  };
  cast_model::addProperties(registryEntry, tail);
}

// The natives are exported in three groups, with the light and emitter slot natives between the
// head and the tail.
void CCastObjectSimple::initClass_IMPL() {
  const cast_model::SNative head[] = {
      {"bool bPickMeup(@CActor poActorToGiveMeTo)", cast_object::bPickMeup_proxy<S>},
      {"float velmor_startTalking(string dbEntryTag)", cast_model::velmor_startTalking_proxy<S>},
      {"void vPlayerHover()", cast_object::vPlayerHover_proxy<S>},
      {"void vActivateMaterialSwap()", vActivateMaterialSwap_proxy},
      {"void vDeactivateMaterialSwap()", vDeactivateMaterialSwap_proxy},
  };
  cast_model::exportNatives("CCastObjectSimple", head);
  cast_model::exportSlotNatives<S>("CCastObjectSimple");
  const cast_model::SNative tail[] = {
      {"void vHide()", cast_model::vHide_proxy<S>},
      {"void vShow()", cast_model::vShow_proxy<S>},
  };
  cast_model::exportNatives("CCastObjectSimple", tail);
}

// ---- level text ---------------------------------------------------------------------------

bool CCastObjectSimple::readPropertyText(const char* key, CInStream& in, String& error) {
  // The two actor references are stored by name in level text; any other key goes to the base
  // class. An empty name or a missing game base gives null, which clears the mouse-over actor or
  // the shell.
  const bool mouseOver = __qel_stricmp(key, "mouseOver_Actor") == 0;
  const bool shell = __qel_stricmp(key, "Shell_Actor") == 0;
  if (!mouseOver && !shell) return CActorBase::readPropertyText(key, in, error);
  String actorName;
  if (!CRWBase::readText_String(in, &actorName, error)) return false;
  CActor* actor = gGameBase && actorName[0] ? gGameBase->findActorByName(actorName) : nullptr;
  if (mouseOver)
    m_poMouseOverActor = actor;
  else
    setShellActor(actor);
  return true;
}

// Each reference is written after the base rows only when it is set, under the referenced actor's
// name, so readPropertyText can look it up again.
bool CCastObjectSimple::writeText(CWriter& writer, String& error) {
  if (!CActorBase::writeText(writer, error)) return false;
  if (m_poMouseOverActor && !writeKey(writer, "mouseOver_Actor", m_poMouseOverActor->getName(), error)) return false;
  if (CActor* shell = getShellActor())
    if (!writeKey(writer, "Shell_Actor", shell->getName(), error)) return false;
  return true;
}

// ---- set-up and the material swap -----------------------------------------------------------

void CCastObjectSimple::setMyBoundingBox() {
  // With a model name, the bounds come from the loaded model and stay unchanged while no model is
  // loaded. Only a model-less object uses the click box corners.
  if (modelName[0]) {
    if (m_oModel.modelPtr) setBoundingBox(m_oModel.getBoundingBox());
    return;
  }
  CBoundingBox3D box;
  box.min = boxmin_xyz;
  box.max = boxmax_xyz;
  setBoundingBox(box);
}

bool CCastObjectSimple::setup(String& error, CStrList& warnings) {
  // The mouse-over actor shows only while the object is hovered.
  if (m_poMouseOverActor && m_poMouseOverActor->isEnabled()) m_poMouseOverActor->enable(false);
  // The shell is moved onto the object when relocation is on and linked both ways. m_bOwnsShell
  // lets unlinkShell clear the shell's owner on destruction.
  if (CActor* shell = getShellActor()) {
    if (m_bShouldShellRelocate) shell->setPos(&pos, &rotation);
    shell->m_bIsShell = 1;
    shell->setShellOwner(this);
    m_bOwnsShell = true;
  }
  // Walks plan their paths through shine tokens.
  if (m_nShineTokenID != 0) m_bNavPathIgnore = true;
  // The names are handed over before CActorBase::setup and the caches below, so those load the
  // configured model and effect files.
  m_oModel.setModelName(modelName);
  m_oMouseOverFx.setEffectName(mouseOverFxName);
  m_oPickupFx.setEffectName(pickupFxName);
  if (!CActorBase::setup(error, warnings)) return false;
  if (modelName[0] && !m_oModel.cache(error, warnings, true)) return false;
  if (!cast_object::cacheEffects(*this, error, warnings)) return false;
  setMyBoundingBox();
  // m_bClickEventReady is set only after the click event sets up; a failing arrival event still
  // fails the whole setup.
  if (!onClickEvent.setup(error)) return false;
  m_bClickEventReady = true;
  if (!onArrivalEvent.setup(error)) return false;
  m_fTalkTime = 0.0f;
  m_bTalkPending = false;
  m_bHovered = false;
  m_oScreenBox.setEmpty();
  // The swap is resolved last, after the model is cached, because it reads the model's material
  // palette.
  resolveMaterialSwap(warnings);
  return true;
}

// Every model material is compared and the index of the last match is kept. In glow mode, any name
// containing the glow material resets the pair to glow and shimmer. Otherwise the first name must
// be the model's own material. Example: Stage1 "lamp_on", Stage2 "lamp_off", model material 3
// named "lamp_off" gives first "lamp_off", second "lamp_on", index 3.
CCastObjectSimple::SSwapNames CCastObjectSimple::resolveSwapNames(bool glow, const char* first, const char* second,
                                                                  const char* const* modelNames, int count) {
  SSwapNames out;
  cutName(out.first, first);
  cutName(out.second, second);
  for (int i = 0; i < count; ++i) {
    const char* name = modelNames[i] ? modelNames[i] : "";
    if (glow) {
      if (containsNoCase(name, kGlowMaterial)) {
        std::snprintf(out.first, sizeof out.first, "%s", kGlowMaterial);
        std::snprintf(out.second, sizeof out.second, "%s", kShimmerMaterial);
        out.index = i;
      }
    } else if (__qel_stricmp(name, out.first) == 0) {
      out.index = i;
    } else if (__qel_stricmp(name, out.second) == 0) {
      // Named the other way round: the model's own material comes first.
      char swapped[kMaterialNameBytes];
      std::memcpy(swapped, out.first, sizeof swapped);
      std::memcpy(out.first, out.second, sizeof out.first);
      std::memcpy(out.second, swapped, sizeof out.second);
      out.index = i;
    }
  }
  return out;
}

void CCastObjectSimple::resolveMaterialSwap(CStrList& warnings) {
  // Glow mode is an enabled swap with both names empty. The swap is skipped when it is disabled,
  // when only the second name is set outside glow mode, or when there is no model.
  const bool glow = mouseOverEnableMaterialSwap && !m_szMaterial1_Stage1[0] && !m_szMaterial1_Stage2[0];
  const CModel* model = m_oModel.modelPtr;
  if (!mouseOverEnableMaterialSwap || (!m_szMaterial1_Stage1[0] && !glow) || !model) return;
  m_nMaterialCount = model->materialCount;
  // The override array mirrors the model's palette, one entry per material, with at least one
  // entry. Entries past the palette's end stay null and take an empty name.
  m_apoMaterials.reset(new CMaterial*[size_t(m_nMaterialCount > 0 ? m_nMaterialCount : 1)]());
  std::vector<const char*> names(size_t(m_nMaterialCount > 0 ? m_nMaterialCount : 0));
  for (int i = 0; i < m_nMaterialCount; ++i) {
    CMaterial* material = i < int(model->materialPal.size()) ? model->materialPal[size_t(i)] : nullptr;
    m_apoMaterials[i] = material;
    names[size_t(i)] = material ? material->name : "";
  }
  const SSwapNames resolved =
      resolveSwapNames(glow, m_szMaterial1_Stage1, m_szMaterial1_Stage2, names.data(), int(names.size()));
  std::memcpy(m_szSwapName1, resolved.first, sizeof m_szSwapName1);
  std::memcpy(m_szSwapName2, resolved.second, sizeof m_szSwapName2);
  m_nSwapMaterialIndex = resolved.index;
  // A swap material that does not load leaves its state unreachable, not the object broken.
  String ignored;
  if (m_szSwapName1[0]) vCacheMemberMaterial(m_szSwapName1, m_poSwapMaterial1, false, ignored, warnings);
  if (m_szSwapName2[0]) vCacheMemberMaterial(m_szSwapName2, m_poSwapMaterial2, false, ignored, warnings);
  // Only a found glow material turns on glow mode. m_bGlowSwapStart makes process activate the
  // swap on the first frame.
  if (m_nSwapMaterialIndex >= 0 && containsNoCase(m_szSwapName1, kGlowMaterial)) m_bGlowSwap = m_bGlowSwapStart = true;
}

// A filled slot or an empty name is left alone, so each material loads once. The loaded material
// is cached; with copy, an anonymous copy replaces it and the named reference is dropped. A failed
// load leaves the slot null.
void CCastObjectSimple::vCacheMemberMaterial(const char* name, CMaterial*& slot, bool copy, String& error,
                                             CStrList& warnings) {
  if (slot || !name || !name[0]) return;
  char cut[kMaterialNameBytes];
  cutName(cut, name);
  const CModel* model = m_oModel.modelPtr;
  CMaterial* material = CMaterialCache::loadByName(cut, model ? model->materialGeometryTypes : 1, error);
  if (!material) return;
  material->cache(error, warnings);
  if (copy) {
    CMaterial* anonymous = CMaterialCache::copyToAnonymous(material);
    CMaterialCache::removeReference(material);
    material = anonymous;
  }
  slot = material;
}

// State 1 draws m_poSwapMaterial1 and state 2 the second, and each step needs its target name.
// Normally, activating moves 1 to 2 and deactivating moves 2 to 1. For a glow pair starting at 1,
// the first frame moves it to 2 (shimmer); after that, hovering moves it to 1 (glow) and
// unhovering back to 2. Repeated calls while hovered change nothing.
void CCastObjectSimple::vActivateMaterialSwap() {
  if (!mouseOverEnableMaterialSwap || m_nSwapMaterialIndex < 0) return;
  if (!m_bGlowSwap || m_bGlowSwapStart) {
    if (m_nSwapState == 1 && m_szSwapName2[0]) m_nSwapState = 2;
  } else if (m_nSwapState == 2 && m_szSwapName1[0]) {
    m_nSwapState = 1;
  }
}

void CCastObjectSimple::vDeactivateMaterialSwap() {
  if (!mouseOverEnableMaterialSwap || m_nSwapMaterialIndex < 0) return;
  if (!m_bGlowSwap) {
    if (m_nSwapState == 2 && m_szSwapName1[0]) m_nSwapState = 1;
  } else if (m_nSwapState == 1 && m_szSwapName2[0]) {
    m_nSwapState = 2;
  }
}

// ---- the frame ----------------------------------------------------------------------------

void CCastObjectSimple::process(float dt) {
  // A scripted hover only counts down here; its start and end switch the swap at the next draw.
  cast_object::hoverCountdown(*this, dt);
  // The glow pair shimmers from the first frame on.
  if (mouseOverEnableMaterialSwap && m_bGlowSwap && m_bGlowSwapStart) {
    vActivateMaterialSwap();
    m_bGlowSwapStart = false;
  }
  cast_object::followMouseOverFx(*this, dt);
  cast_object::applyHoverPending(*this);
  // m_bShineTokenTaken is set only when collectShineToken starts the pick-up effect, so a plain
  // pick-up never disables the object here.
  if (cast_object::followPickupFx(*this, dt) && m_nShineTokenID != 0 && m_bShineTokenTaken) {
    // The token's effect has ended: it leaves the level.
    enable(false);
    m_bShineTokenTaken = false;
    cast_object::releaseMouseOverActor(*this);
  }
  cast_object::fadeAfterPickup(*this, dt);
  // The shell link is asserted every frame, so the shell keeps following the object when
  // relocation is on.
  if (CActor* shell = getShellActor()) {
    if (m_bShouldShellRelocate) shell->setPos(&pos, &rotation);
    shell->m_bIsShell = 1;
    shell->setShellOwner(this);
  }
  // A shell hands its clicks and collisions to its owner.
  if (m_bIsShell) {
    boxmin_xyz = CVector(0, 0, 0);
    boxmax_xyz = CVector(0, 0, 0);
    flags &= ~uint32_t(eFlag_Collision);
  }
  // The slots keep their names, but a rigid model gives no tags here.
  for (int i = 0; i < kAttachSlots; ++i)
    if (CVolLite* light = m_ahVolLites[i].ptr()) light->setPosEulerAngles(&pos, &orient);
  for (int i = 0; i < kAttachSlots; ++i)
    if (CEmitter* emitter = m_ahEmitters[i].ptr()) emitter->setPosEulerAngles(&pos, &orient);
  // Under cinematic control, the bounds and attached actors are left alone; onCinematApplied
  // refreshes the bounds instead.
  if (flags & eFlag_CinematControl) return;
  setMyBoundingBox();
  positionAttachedActors();
}

void CCastObjectSimple::onCinematApplied(bool applied) {
  CActorBase::onCinematApplied(applied);
  setMyBoundingBox();
}

// The mouse-over actor is moved onto the object only while this object owns it and it is enabled.
// After that, the voiced line's timer steps.
void CCastObjectSimple::processPresentationPostPose(float dt) {
  CActor* actor = m_poMouseOverActor;
  if (actor && actor->isEnabled() && actor->getMouseOverOwner() == this) actor->setPosEulerAngles(&pos, &orient);
  cast_model::stepLineTimer(cast_object::lineTimer(*this), dt);
}

// ---- drawing ------------------------------------------------------------------------------

bool CCastObjectSimple::addToDisplayList(CDisplayList& list) {
  // Drawing goes on while the object is hidden behind its mouse-over actor, so hover handling and
  // the screen box keep running. With zero visibility the model is skipped, and a NaN visibility
  // counts as hidden.
  if (!(m_fVisibility > 0.0f) && !m_mouseOverAttachedActorHideMe) return false;
  cast_object::repairClickBox(*this);
  // Hover switches the shell's swap when the shell is a simple object, the
  // object's own without a shell, and nobody's with a shell of another class.
  CActor* shell = getShellActor();
  CCastObjectSimple* swap =
      shell ? static_cast<CCastObjectSimple*>(CEntity::cast(shell, registryEntry.nameHash)) : this;
  // hoverHandling also advances scripted hovers; the colour it returns reflects the hover state
  // only when no scripted hover runs.
  const uint32_t colour = cast_object::hoverHandling(*this, swap, cast_object::kDebugColourIdle);
  if (sGVarGameDebugGreenBoxes) cast_model::addClickBox(list, *this, boxmin_xyz, boxmax_xyz, colour);
  CDisplayListNode* first = nullptr;
  if (m_fVisibility > 0.0f) {
    instance(list);
    // Bit 0x4 is shadow casting, cleared without castShadows. Unless bRenderAlways is set, the
    // list's box test trims the flags for localBox. Of the 0x807 mask, bits 0x1 and 0x2 pick the
    // opaque and transparent passes below.
    int nodeFlags = modelName[0] && m_oModel.modelPtr ? m_oModel.getDisplayListFlags() : 0;
    if (!castShadows) nodeFlags &= ~0x4;
    if (!bRenderAlways) nodeFlags = list.checkBox(localBox, nodeFlags);
    if (nodeFlags & 0x807) {
      SModelRenderOptions options;
      // The current swap material goes into the palette copy at the resolved index only when it
      // has loaded. The bounds check keeps the index inside the copied palette.
      if (mouseOverEnableMaterialSwap && m_nSwapMaterialIndex >= 0 && m_apoMaterials &&
          m_nSwapMaterialIndex < m_nMaterialCount) {
        if (CMaterial* shown = m_nSwapState == 1 ? m_poSwapMaterial1 : m_poSwapMaterial2)
          m_apoMaterials[m_nSwapMaterialIndex] = shown;
        options.materialOverride = m_apoMaterials.get();
      }
      CDisplayListNode* second = nullptr;
      // Each pass gets the flags without the other pass's bit, so the opaque and transparent nodes
      // are added separately and chained opaque first. The result is true only when an opaque node
      // was added.
      if (nodeFlags & 0x1) {
        SModelRenderOptions opaque = options;
        opaque.renderOpaque = true;
        opaque.renderTransparent = false;
        first = m_oModel.addToDisplayListNoTrivialReject(list, nodeFlags & ~0x2, this, opaque);
      }
      if (nodeFlags & 0x2) {
        SModelRenderOptions transparent = options;
        transparent.renderOpaque = false;
        transparent.renderTransparent = true;
        second = m_oModel.addToDisplayListNoTrivialReject(list, nodeFlags & ~0x1, this, transparent);
      }
      lastVisibleFrame = gFrameNumber;
      if (first) first->chainedNode = second;
    }
    list.instanceRestore();
  }
  // The screen box is refreshed on every draw that gets this far, even when the model itself was
  // not drawn.
  vUpdateScreenSpaceBoundingBox();
  return first != nullptr;
}

// ---- cursor, click, pick-up and talking ------------------------------------------------------

void CCastObjectSimple::vUpdateScreenSpaceBoundingBox() { cast_object::updateScreenBox(*this); }

void CCastObjectSimple::vOnCursorHoverOn() { cast_object::hoverOn(*this); }

void CCastObjectSimple::vOnCursorHoverOff() { cast_object::hoverOff(*this); }

// The invalid sound and early return happen only when the hero holds an item. An uncollected shine
// token is taken before the shared click, so that click raises no click event and starts no walk.
void CCastObjectSimple::vOnCursorClick() {
  // Hands and feet take no item.
  if (cast_object::heroHasItemReady(gHeroList[0]) &&
      (m_eInteractiveType == eInteractiveType_Hand || m_eInteractiveType == eInteractiveType_Feet)) {
    soundEventGlobal("Play_InvalidOperation");
    return;
  }
  if (m_nShineTokenID != 0 && !m_bShineTokenCollected) {
    collectShineToken();
    return;
  }
  cast_object::click(*this);
}

// m_bShineTokenCollected keeps later clicks from collecting again. IDs in the saved range set
// their persistent flag at ID minus kFirstSavedTokenID and request a progress write; other IDs are
// collected without saving.
void CCastObjectSimple::collectShineToken() {
  m_bShineTokenCollected = true;
  if (m_nShineTokenID >= kFirstSavedTokenID && m_nShineTokenID <= kLastSavedTokenID) {
    if (gPersistentData) gPersistentData->m_bShineTokenClicked[m_nShineTokenID - kFirstSavedTokenID] = 1;
    if (gSessionData) gSessionData->m_nProgressWrite = 1;
  }
  gainToken(eTokenTier_1);
  m_fVisibility = 0.0f;
  if (!m_bPickupFxReady || !pickupEnable) {
    // Nothing to watch: the token leaves at once.
    enable(false);
    cast_object::releaseMouseOverActor(*this);
    return;
  }
  m_oPickupFx.setPosOrient(pos + pickupOffset, orient);
  m_oPickupFx.start();
  m_bShineTokenTaken = true;
  // The shine-token tutorial starts only when it is not marked complete (or there is no persistent
  // data) and no other tutorial state is current.
  if ((!gPersistentData || !gPersistentData->bGetTutorialComplete(eTutorialState_ShineToken)) &&
      gTutorialSystem.eGetCurrentState() == eTutorialState_None)
    gTutorialSystem.vSetCurrentState(eTutorialState_ShineToken);
}

bool CCastObjectSimple::bPickMeUpToActor(CActor* receiver) { return cast_object::pickUp(*this, receiver); }

// Talking runs on the shared line timer over m_oVoice, m_fTalkTime and m_bTalkPending, which
// processPresentationPostPose steps.
float CCastObjectSimple::startTalking(const char* tag) {
  return cast_model::startTalking(*this, cast_object::lineTimer(*this), tag);
}

// ---- attachments --------------------------------------------------------------------------

void CCastObjectSimple::vSetMyVollite(int slot, CVolLite* light, const char* tag) {
  // The tag is kept in the slot's fixed 64-byte buffer, but process moves every live light and
  // emitter to the object's own position, not to the tag.
  cast_model::setSlot(m_ahVolLites, m_aszVolLiteTags, slot, light, tag);
}

void CCastObjectSimple::vSetMyEmitter(int slot, CEmitter* emitter, const char* tag) {
  cast_model::setSlot(m_ahEmitters, m_aszEmitterTags, slot, emitter, tag);
}

// The slot index is not range-checked here, so callers must pass 0 to 3. A destroyed attachment
// reads as null through its handle.
CVolLite* CCastObjectSimple::getVollite(int slot) const { return m_ahVolLites[slot].ptr(); }

CEmitter* CCastObjectSimple::getEmitter(int slot) const { return m_ahEmitters[slot].ptr(); }
