/*
 * Runs a cinematic step that gives the main view to a camera path actor and takes it back when the
 * step ends. setup checks that the configured actor is a camera path and stores it in cameraPath,
 * or stores an empty handle. execute starts the path with the transition-in time. process keeps
 * the event running until its duration is used up, then releases the view with the transition-out
 * time unless cinematKeepsCamera is set. processPreview only counts time, and onSkip releases the
 * view once the event has started.
 */
#include "actors/cinemat_camera_path_event.h"

#include <cstddef>

#include "actors/camera_path_actor.h"
#include "framework/actor.h"
#include "framework/script_vm.h"
#include "render/baseview.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

using R = CEntityProperty;

int CCinematEventCameraPath::fileVersion = 1;
CEntityClassType CCinematEventCameraPath::registryEntry("CCinematEventCameraPath", &CCinematEventCameraPath::create,
                                                        &CCinematEventCameraPath::fileVersion, 1,
                                                        &CCinematEventBase::registryEntry,
                                                        int(sizeof(CCinematEventCameraPath)), nullptr);

void CCinematEventCameraPath::initClass(CEntityClassTypeRegistry* registry) {
  registerCinematEventClass(registry, registryEntry, "CCinematEventCameraPath");
  using E = CCinematEventCameraPath;
  // Each field is stored at its member offset and size, so these entries must match the members
  // declared in the header.
  registryEntry.add(R::eDataType_HActor, "Camera Path", "actor", offsetof(E, actor), true, int(sizeof(HActor)));
  registryEntry.add(R::eDataType_bool, "Cinemat Keeps Camera", "cinematKeepsCamera", offsetof(E, cinematKeepsCamera),
                    true, 1);
  registryEntry.add(R::eDataType_float, "Transition In", "transitionIn", offsetof(E, transitionIn), true, 4);
  registryEntry.add(R::eDataType_float, "Transition Out", "transitionOut", offsetof(E, transitionOut), true, 4);
}

CCameraPathActor* CCinematEventCameraPath::path() const {
  CActor* a = cameraPath.ptr();
  // The type is checked again each time it is used, so a handle that no longer resolves to a
  // camera path gives null.
  return a && a->isOfTypeHash(CCameraPathActor::registryEntry.nameHash) ? static_cast<CCameraPathActor*>(a) : nullptr;
}

bool CCinematEventCameraPath::setup(CCinemat*, int) {
  CActor* a = actor.ptr();
  // A missing actor or one of another type leaves cameraPath empty, so execute returns Done at
  // once and never touches the view.
  cameraPath = (a && a->isOfTypeHash(CCameraPathActor::registryEntry.nameHash)) ? actor : HActor();
  return true;
}

int CCinematEventCameraPath::execute() {
  CCameraPathActor* p = path();
  if (!p) return eCinematEvent_Done;
  if (gMainView) gMainView->setCinematCamPathActor(p, transitionIn, 0.0f, 1.0f, false);
  return eCinematEvent_Running;
}

int CCinematEventCameraPath::process(float dt) {
  // The step that reaches the duration ends the event: with duration 5, elapsed 4.9 and dt 0.2,
  // 5.1 >= 5, so the view is released and Done is returned.
  if (elapsed + dt < duration) return eCinematEvent_Running;
  if (!cinematKeepsCamera && gMainView) gMainView->setCinematCamNone(-1.0f, transitionOut);
  return eCinematEvent_Done;
}

int CCinematEventCameraPath::processPreview(float dt) {
  return elapsed + dt >= duration ? eCinematEvent_Done : eCinematEvent_Running;
}

void CCinematEventCameraPath::onSkip() {
  // The view is released only when some time has elapsed, so a skip before the event ran leaves
  // the camera alone.
  if (elapsed > 0.0f && gMainView) gMainView->setCinematCamNone(-1.0f, transitionOut);
}
