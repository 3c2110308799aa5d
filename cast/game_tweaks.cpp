// The game's tweak variables at their initial values; the game registers them
// in the developer table (game/debug_info.cpp), the rhythm judge, the cast,
// the cursor and the tutorial read them.

#include "cast/game_tweaks.h"

// These switches and every debug display switch below start false.
bool sGVarGameDebugScreenPrints = false;
bool renderAndSimulateInParallel = false;
bool gFrameRateSpikeMode = false;

bool sGVarGameDebugVideoScreenPrints = false;
bool sGVarGameDebugMaterialPrints = false;
bool sGVarGameDebugAnimScreenPrints = false;
bool sGVarGameDebugCursorScreenPrints = false;
bool sGVarGameDebugRhythmScreenPrints = false;
bool sGVarGameDebugRhythmUI = false;
bool sGVarGameDebugRhythmPanelUI = false;
int sGVarGameDebugScoreOverride = -2;
bool sGVarGameDebugGreenBoxes = false;
bool sGVarGameDebugGreenNavPaths = false;
bool sGVarGameDebugNameNavPaths = false;
bool sGVarGameDebugMoodChanges = false;
bool sGVarGameDebugTalking = false;
bool sGVarGameDebugSetAnimation = false;
bool sGVar_bBeatSyncStartOnly = false;

float sGVar_fNavPathCollisionThreshold = 2.0f;
float sGVar_fNavPathCollisionAdjustment = 0.5f;
int sGVar_nNavPathCollisionAdjustmentMaxIteration = 15;
int sGVar_nNavPathCollisionAdjustmentDirCount = 2;
float sGVar_fNavPathCollisionAdjustmentActorRadius = 0.5f;
bool sGVar_bNavPathObstacleAvoidEnable = true;
float sGVar_fNavPathCloseEnough = 0.75f;
float sGVar_fNavPathTurnRate = 0.7f;
float sGVar_fNavPathInFrontActorDistance = 1.5f;
float sGVar_fNavPathFarDistance = 20.0f;
float sGVar_fNavPathFarRate = 1.2f;
float sGVar_fLipSyncOpenCloseSpeed = 16.0f;
float sGVar_fLipSyncMaxRotationDegrees = 22.5f;
int sGVar_nShadowMapSize = 1024;
// The judging windows halve from Okay to Good to Stvr: 0.128, 0.064 and 0.032. The shake set below
// uses the same three values.
float sGVar_fBeatTimeThresholdOkay = 0.128f;
float sGVar_fBeatTimeThresholdGood = 0.064f;
float sGVar_fBeatTimeThresholdStvr = 0.032f;
float sGVar_fBeatTimeThresholdOkayShake = 0.128f;
float sGVar_fBeatTimeThresholdGoodShake = 0.064f;
float sGVar_fBeatTimeThresholdStvrShake = 0.032f;
// Read by CGameState::bGetShake: a frame counts as shaking when the absolute motion reading
// reaches this value.
float sGVar_fShakeThreshold = 0.4f;
// bGetShake judges this many of the newest frames, limited to the frames recorded so far and to
// the five-frame ring. With 2, the last two frames must both reach the threshold; a value of 0 or
// less makes every call answer true.
int sGVar_nShakeFramesFilter = 2;
float sGVar_fAdventureCursorStickyPixels = 20.0f;
// The score thresholds ascend from Okay to Good to Stvr: 0.4, 0.7 and 0.9.
float sGVar_fScoreThresholdOkay = 0.4f;
float sGVar_fScoreThresholdGood = 0.7f;
float sGVar_fScoreThresholdStvr = 0.9f;
// The medal thresholds ascend from bronze to silver to gold: 0.5, 0.66 and 0.82.
float sGVar_fRhythmMedalThresholdBronze = 0.5f;
float sGVar_fRhythmMedalThresholdSilver = 0.66f;
float sGVar_fRhythmMedalThresholdGold = 0.82f;
int sGVar_nMeterNotches = 24;
// The meter starts at 12 of its 24 notches, halfway.
int sGVar_nMeterNotchesStart = 12;
int sGVar_nMeterNotchesStarvane = 2;
// Good and Starvane judgments add notches, while Okay and Miss remove them.
int sGVar_nMeterNotchesGood = 1;
int sGVar_nMeterNotchesOkay = -1;
int sGVar_nMeterNotchesMiss = -2;
int sGVar_nRhythmScoreMultiplier = 100;
float sGVar_fSlowMotion = 1.0f;
float sGVar_fBeatSyncThresholdPos = 0.1f;
float sGVar_fBeatSyncThresholdNeg = 0.9f;
float sGVar_fBeatSyncCorrectPos = 0.9f;
float sGVar_fBeatSyncCorrectNeg = 0.9f;
float sGVar_fSimulateHoverTimer = 2.0f;
