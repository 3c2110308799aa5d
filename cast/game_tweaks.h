#pragma once
// The game's tweak variables: registered by CGame::initDebugInfo in the
// developer table gGVars (persistent ones take the tweak file's values) and
// read by the rhythm judge, the cursor, the tutorial, navigation and shake
// detection. Each holds its initial value until registration changes it.

// Group "Rendering" and "Profile" switches owned by the game.
extern bool sGVarGameDebugScreenPrints;   // every developer screen print; off
extern bool renderAndSimulateInParallel;   // off
extern bool gFrameRateSpikeMode;           // off

// Group "Game", debugging switches (all off; the score override -2..4).
extern bool sGVarGameDebugVideoScreenPrints;
extern bool sGVarGameDebugMaterialPrints;
extern bool sGVarGameDebugAnimScreenPrints;
extern bool sGVarGameDebugCursorScreenPrints;
extern bool sGVarGameDebugRhythmScreenPrints;
extern bool sGVarGameDebugRhythmUI;
extern bool sGVarGameDebugRhythmPanelUI;
extern int sGVarGameDebugScoreOverride;    // -2
extern bool sGVarGameDebugGreenBoxes;
extern bool sGVarGameDebugGreenNavPaths;
extern bool sGVarGameDebugNameNavPaths;
extern bool sGVarGameDebugMoodChanges;
extern bool sGVarGameDebugTalking;
extern bool sGVarGameDebugSetAnimation;
extern bool sGVar_bBeatSyncStartOnly;

// Group "Game", tuning values (seconds, feet, fractions as the labels say).
extern float sGVar_fNavPathCollisionThreshold;
extern float sGVar_fNavPathCollisionAdjustment;
extern int sGVar_nNavPathCollisionAdjustmentMaxIteration;
extern int sGVar_nNavPathCollisionAdjustmentDirCount;
extern float sGVar_fNavPathCollisionAdjustmentActorRadius;
extern bool sGVar_bNavPathObstacleAvoidEnable;
extern float sGVar_fNavPathCloseEnough;
extern float sGVar_fNavPathTurnRate;
extern float sGVar_fNavPathInFrontActorDistance;
extern float sGVar_fNavPathFarDistance;
extern float sGVar_fNavPathFarRate;
extern float sGVar_fLipSyncOpenCloseSpeed;
extern float sGVar_fLipSyncMaxRotationDegrees;
extern int sGVar_nShadowMapSize;
extern float sGVar_fBeatTimeThresholdOkay;
extern float sGVar_fBeatTimeThresholdGood;
extern float sGVar_fBeatTimeThresholdStvr;
extern float sGVar_fBeatTimeThresholdOkayShake;
extern float sGVar_fBeatTimeThresholdGoodShake;
extern float sGVar_fBeatTimeThresholdStvrShake;
extern float sGVar_fShakeThreshold;        // 0.4: a sample at or above it counts
extern int sGVar_nShakeFramesFilter;       // 2: newest samples that must all count
extern float sGVar_fAdventureCursorStickyPixels;
extern float sGVar_fScoreThresholdOkay;
extern float sGVar_fScoreThresholdGood;
extern float sGVar_fScoreThresholdStvr;
extern float sGVar_fRhythmMedalThresholdBronze;
extern float sGVar_fRhythmMedalThresholdSilver;
extern float sGVar_fRhythmMedalThresholdGold;
extern int sGVar_nMeterNotches;
extern int sGVar_nMeterNotchesStart;
extern int sGVar_nMeterNotchesStarvane;
extern int sGVar_nMeterNotchesGood;
extern int sGVar_nMeterNotchesOkay;
extern int sGVar_nMeterNotchesMiss;
extern int sGVar_nRhythmScoreMultiplier;
extern float sGVar_fSlowMotion;
extern float sGVar_fBeatSyncThresholdPos;
extern float sGVar_fBeatSyncThresholdNeg;
extern float sGVar_fBeatSyncCorrectPos;
extern float sGVar_fBeatSyncCorrectNeg;
extern float sGVar_fSimulateHoverTimer;
