// The game's tweak variables and their registration order in the developer
// table (the developer menu lists them in that order).

#include "core/tweak_table.h"
#include "game/game.h"
#include "cast/game_tweaks.h"
#include "platform/render_device.h"
#include "render/baseview.h"
#include "render/material.h"
#include "world/portal.h"
#include "world/portal_render.h"
#include "world/post_process_fx.h"
#include "world/water.h"

// Registers the game's tweak variables with the developer table gGVars in three groups: Rendering,
// Profile and Game. Each entry binds a label to the address of a variable defined elsewhere, so
// the table works on that variable directly. Integer and float entries give a minimum, a maximum
// and a step, while booleans take none. CPostProcessFx::initDebugInfo adds its own entries between
// the Profile and Game groups. renderPerformanceMeterLevel is the only variable this file defines,
// and it starts at 1 within its 0 to 2 range.
int renderPerformanceMeterLevel = 1;

// Every entry's label is a string literal and its target is a variable with static storage, so
// every pointer passed here stays valid for the life of the program.
void CGame::initDebugInfo() {
  const char* r = "Rendering";
  gGVars.insertBool(r, "Limit FPS", &fixedFrameRateOn);
  gGVars.insertBool(r, "Render in parallel with simulation", &renderAndSimulateInParallel);
  // These three flags are registered as integers clamped to 0..1 with step 1, not as booleans, so
  // the menu offers exactly two states, 0 and 1.
  gGVars.insertInt(r, "Render diffuse maps", &gDiffuseMapFlag, 0, 1, 1);
  gGVars.insertInt(r, "Render specular maps", &gSpecMapFlag, 0, 1, 1);
  gGVars.insertInt(r, "Render bump maps", &gBumpMapFlag, 0, 1, 1);
  gGVars.insertBool(r, "Render set", &gRenderSet);
  gGVars.insertBool(r, "Render actors", &gRenderActors);
  gGVars.insertBool(r, "Render opaque set", &gRenderOpaqueSet);
  gGVars.insertBool(r, "Render late pass", &g_bLateDraw);
  gGVars.insertBool(r, "Render transparent set", &gRenderTransparentSet);
  gGVars.insertBool(r, "Render light mapped set", &gRenderLightMappedSetGeometry);
  gGVars.insertBool(r, "Render vertex lit set", &gRenderVertexLitSetGeometry);
  gGVars.insertBool(r, "Render dynamic lights on set", &gRenderDynamicLightsOnSetGeometry);
  gGVars.insertBool(r, "Render set shadows", &gRenderSetShadows);
  gGVars.insertBool(r, "Render actor shadows", &gRenderActorShadows);
  gGVars.insertBool(r, "Debug shadow maps", &gDebugShadowMapsEnable);
  gGVars.insertBool(r, "Render global water", &gRenderGlobalWater);
  gGVars.insertBool(r, "Render post process fx", &gRenderPostProcessFX);
  gGVars.insertBool(r, "Render motion blur", &gUseMotionBlur);

  const char* p = "Profile";
  gGVars.insertBool(p, "Frame rate spike mode", &gFrameRateSpikeMode);
  // Its range of 0..2 with step 1 gives three levels, and the variable starts at 1.
  gGVars.insertInt(p, "Render performance meters", &renderPerformanceMeterLevel, 0, 2, 1);
  // Called here so the post-process entries follow the Profile entries and come before the Game
  // group.
  CPostProcessFx::initDebugInfo();

  const char* g = "Game";
  gGVars.insertBool(g, "Debug video screen prints", &sGVarGameDebugVideoScreenPrints);
  gGVars.insertBool(g, "Debug screen prints", &sGVarGameDebugScreenPrints);
  gGVars.insertBool(g, "Debug material prints", &sGVarGameDebugMaterialPrints);
  gGVars.insertBool(g, "Debug anim screen prints", &sGVarGameDebugAnimScreenPrints);
  gGVars.insertBool(g, "Debug cursor screen prints", &sGVarGameDebugCursorScreenPrints);
  gGVars.insertBool(g, "Debug rhythm screen prints", &sGVarGameDebugRhythmScreenPrints);
  gGVars.insertBool(g, "Debug rhythm UI", &sGVarGameDebugRhythmUI);
  gGVars.insertBool(g, "Debug rhythm panel UI", &sGVarGameDebugRhythmPanelUI);
  // The range −2..4 with step 1 gives seven settings, and negative values are allowed.
  gGVars.insertInt(g, "Debug Score Override", &sGVarGameDebugScoreOverride, -2, 4, 1);
  gGVars.insertBool(g, "Debug green boxes", &sGVarGameDebugGreenBoxes);
  gGVars.insertBool(g, "Debug green NavPaths", &sGVarGameDebugGreenNavPaths);
  gGVars.insertBool(g, "Debug name NavPaths", &sGVarGameDebugNameNavPaths);

  // pf captures the Game group pointer and always passes eUnitNone, so every float registered
  // through it lands under "Game" with no unit. Only the label, target, range and step vary.
  const auto pf = [g](const char* label, float* v, float lo, float hi, float step) {
    gGVars.insertPersistentFloat(g, label, v, lo, hi, step, eUnitNone);
  };
  // pi is the integer counterpart of pf: a Game-group persistent int entry with its own minimum,
  // maximum and step.
  const auto pi = [g](const char* label, int* v, int lo, int hi, int step) {
    gGVars.insertPersistentInt(g, label, v, lo, hi, step);
  };
  pf("NavPath collision threshold", &sGVar_fNavPathCollisionThreshold, 0.0f, 4.0f, 0.05f);
  pf("NavPath coladj incr", &sGVar_fNavPathCollisionAdjustment, 0.1f, 5.0f, 0.1f);
  pi("NavPath coladj max iter", &sGVar_nNavPathCollisionAdjustmentMaxIteration, 1, 15, 1);
  pi("NavPath coladj dir count", &sGVar_nNavPathCollisionAdjustmentDirCount, 1, 10, 1);
  pf("NavPath coladj actor radius", &sGVar_fNavPathCollisionAdjustmentActorRadius, 0.05f, 2.0f, 0.05f);
  // There is no lambda for persistent booleans, so this entry calls insertPersistentBool directly
  // with the Game group.
  gGVars.insertPersistentBool(g, "NavPath Obstacle Avoid Enable", &sGVar_bNavPathObstacleAvoidEnable);
  pf("NavPath close enough", &sGVar_fNavPathCloseEnough, 0.05f, 3.0f, 0.05f);
  pf("NavPath turn rate", &sGVar_fNavPathTurnRate, 0.1f, 1.0f, 0.01f);
  pf("NavPath infront distance", &sGVar_fNavPathInFrontActorDistance, 0.0f, 5.0f, 0.05f);
  pf("NavPath far distance", &sGVar_fNavPathFarDistance, 1.0f, 50.0f, 1.0f);
  pf("NavPath far rate", &sGVar_fNavPathFarRate, 1.0f, 2.0f, 0.01f);
  pf("LipSync Speed", &sGVar_fLipSyncOpenCloseSpeed, 1.0f, 32.0f, 1.0f);
  pf("LipSync MaxRot Degrees", &sGVar_fLipSyncMaxRotationDegrees, 4.0f, 45.0f, 1.0f);
  // The range 128..4096 with step 128 gives 32 sizes. The values are multiples of 128, not only
  // powers of two; for example, 384 can be reached.
  pi("Shadow Map Size", &sGVar_nShadowMapSize, 128, 4096, 128);
  pf("Beat Time threshold Okay", &sGVar_fBeatTimeThresholdOkay, 0.01f, 1.0f, 0.01f);
  pf("Beat Time threshold Good", &sGVar_fBeatTimeThresholdGood, 0.01f, 1.0f, 0.01f);
  pf("Beat Time threshold Stvr", &sGVar_fBeatTimeThresholdStvr, 0.01f, 1.0f, 0.01f);
  pf("Beat Time threshold SHAKE Okay", &sGVar_fBeatTimeThresholdOkayShake, 0.01f, 1.0f, 0.01f);
  pf("Beat Time threshold SHAKE Good", &sGVar_fBeatTimeThresholdGoodShake, 0.01f, 1.0f, 0.01f);
  pf("Beat Time threshold SHAKE Stvr", &sGVar_fBeatTimeThresholdStvrShake, 0.01f, 1.0f, 0.01f);
  pf("Shake threshold", &sGVar_fShakeThreshold, 0.01f, 1.0f, 0.01f);
  pi("Shake frames filer", &sGVar_nShakeFramesFilter, 1, 5, 1);
  pf("Cursor Sticky Pixels", &sGVar_fAdventureCursorStickyPixels, 1.0f, 50.0f, 1.0f);
  pf("Score Okay", &sGVar_fScoreThresholdOkay, 0.01f, 1.0f, 0.01f);
  pf("Score Good", &sGVar_fScoreThresholdGood, 0.01f, 1.0f, 0.01f);
  pf("Score Stvr", &sGVar_fScoreThresholdStvr, 0.01f, 1.0f, 0.01f);
  pf("Bronze Star Threshold", &sGVar_fRhythmMedalThresholdBronze, 0.01f, 1.0f, 0.01f);
  pf("Silver Star Threshold", &sGVar_fRhythmMedalThresholdSilver, 0.01f, 1.0f, 0.01f);
  pf("Gold Star Threshold", &sGVar_fRhythmMedalThresholdGold, 0.01f, 1.0f, 0.01f);
  pi("Rhythm Meter Notches", &sGVar_nMeterNotches, 1, 50, 1);
  pi("Rhythm Meter Notches Start", &sGVar_nMeterNotchesStart, 1, 50, 1);
  // This and the next three notch entries share the range −10..10, which gives 21 settings each,
  // so a result can take notches away as well as add them.
  pi("Rhythm Meter Notch Starvane", &sGVar_nMeterNotchesStarvane, -10, 10, 1);
  pi("Rhythm Meter Notch Good", &sGVar_nMeterNotchesGood, -10, 10, 1);
  pi("Rhythm Meter Notch Okay", &sGVar_nMeterNotchesOkay, -10, 10, 1);
  pi("Rhythm Meter Notch Miss", &sGVar_nMeterNotchesMiss, -10, 10, 1);
  pi("Rhythm Score Multiplier", &sGVar_nRhythmScoreMultiplier, 10, 1000, 10);
  // Unlike its neighbours, Speed Control uses the plain insertFloat rather than the persistent
  // one. Its range of −1 to 1 at 0.01 per step gives 201 positions.
  gGVars.insertFloat(g, "Speed Control", &sGVar_fSlowMotion, -1.0f, 1.0f, 0.01f, eUnitNone);
  gGVars.insertBool(g, "Debug mood changes", &sGVarGameDebugMoodChanges);
  gGVars.insertBool(g, "Debug talking", &sGVarGameDebugTalking);
  gGVars.insertBool(g, "Debug set animation", &sGVarGameDebugSetAnimation);
  gGVars.insertBool(g, "Beat Sync Start Only", &sGVar_bBeatSyncStartOnly);
  // The Pos range (0.01..0.2) and the Neg range on the next line (0.8..0.99) never overlap. The
  // two Correct entries that follow share 0.5..0.95.
  pf("Beat Sync Threshold Pos", &sGVar_fBeatSyncThresholdPos, 0.01f, 0.2f, 0.01f);
  pf("Beat Sync Threshold Neg", &sGVar_fBeatSyncThresholdNeg, 0.8f, 0.99f, 0.01f);
  pf("Beat Sync Correct Pos", &sGVar_fBeatSyncCorrectPos, 0.5f, 0.95f, 0.01f);
  pf("Beat Sync Correct Neg", &sGVar_fBeatSyncCorrectNeg, 0.5f, 0.95f, 0.01f);
  pf("Tutorial Hover Time", &sGVar_fSimulateHoverTimer, 0.0f, 5.0f, 0.1f);
}
