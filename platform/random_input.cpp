/*
 * Drives a soak-test input generator from tweak-table settings. registerVariables exposes three
 * switches and one value per row of controlInfo. readController hands every fresh controller
 * sample to process, which first applies any pending bulk reset. It then overwrites buttons with
 * random presses, and axis pairs with random points on their own timers. Bulk resets and the
 * plus-and-minus chord all switch the generator off, and the generator's own time factor supplies
 * the seconds for the axis timers.
 */
#include "platform/random_input.h"

#include "core/random.h"
#include "core/tweak_table.h"
#include "platform/controls.h"
#include "platform/remote_input.h"

// Every row here is a button row (type 0), and index is the SController button it drives. The
// names continue the numbering after the three switches, and Home starts at 0 percent.
SControllerMonkeyInfo controlInfo[kControllerMonkeyRows] = {
    {"03: A", 0, 0, 0, 10, 10, 0.0f, 0.0f, 0.0f},
    {"04: B", 0, 1, 0, 10, 10, 0.0f, 0.0f, 0.0f},
    {"05: 1", 0, 2, 0, 10, 10, 0.0f, 0.0f, 0.0f},
    {"06: 2", 0, 3, 0, 10, 10, 0.0f, 0.0f, 0.0f},
    {"07: +", 0, 4, 0, 10, 10, 0.0f, 0.0f, 0.0f},
    {"08: -", 0, 5, 0, 10, 10, 0.0f, 0.0f, 0.0f},
    {"09: Home", 0, 6, 0, 0, 0, 0.0f, 0.0f, 0.0f},
    {"10: C", 0, 8, 0, 10, 10, 0.0f, 0.0f, 0.0f},
    {"11: Z", 0, 7, 0, 10, 10, 0.0f, 0.0f, 0.0f},
    {"12: DPAD Left", 0, 9, 0, 10, 10, 0.0f, 0.0f, 0.0f},
    {"13: DPAD Right", 0, 10, 0, 10, 10, 0.0f, 0.0f, 0.0f},
    {"14: DPAD Up", 0, 11, 0, 10, 10, 0.0f, 0.0f, 0.0f},
    {"15: DPAD Down", 0, 12, 0, 10, 10, 0.0f, 0.0f, 0.0f},
};
const int deactivateButtons[2] = {4, 5};

CControllerMonkey theControllerMonkey;
CControllerMonkey* gControllerMonkey = &theControllerMonkey;
CUserInfo theUserInfo;

namespace {
constexpr const char* kCategory = "CControllerMonkey";

bool validAxis(int a) { return a >= 0 && a < kControllerAxes; }
}  // namespace

void CControllerMonkey::registerVariables() {
  gGVars.insertBool(kCategory, "00: Active", &active);
  gGVars.insertBool(kCategory, "01: Default All", &defaultAll);
  gGVars.insertBool(kCategory, "02: Zero All", &zeroAll);
  for (SControllerMonkeyInfo& row : controlInfo) {
    // Button rows expose percent as a persistent int from 0 to 100 in steps of 1. Axis rows expose
    // interval from -0.1, which means off, up to 2 seconds in steps of 0.1.
    if (row.type == 0) gGVars.insertPersistentInt(kCategory, row.name, &row.percent, 0, 100, 1);
    else gGVars.insertPersistentFloat(kCategory, row.name, &row.interval, -0.1f, 2.0f, 0.1f, eUnitNone);
  }
}

void CControllerMonkey::init() {
  registerVariables();
  m_timeFactor.reset();
  m_timeFactor.setObjType(kTimeFactorGeneralType);
}

void CControllerMonkey::process(SController& controller) {
  // Both resets turn active, defaultAll and zeroAll off. When both are set, only the defaults
  // apply, because the zeroAll test below then sees false. Either way process returns at the
  // active test.
  if (defaultAll) {
    active = defaultAll = zeroAll = false;
    for (SControllerMonkeyInfo& row : controlInfo) {
      row.percent = row.defaultPercent;
      row.interval = row.defaultInterval;
      row.timer = 0.0f;
    }
    registerVariables();
  }
  if (zeroAll) {
    active = defaultAll = zeroAll = false;
    for (SControllerMonkeyInfo& row : controlInfo) {
      row.percent = 0;
      row.interval = -0.1f;
      row.timer = 0.0f;
    }
    registerVariables();
  }
  if (!active) return;
  // The chord is tested on the held buttons of this read, before any random press is applied.
  if (controller.buttons[deactivateButtons[0]] && controller.buttons[deactivateButtons[1]]) {
    active = false;
    registerVariables();
    return;
  }
  // A row presses its button when iRand(0, 100) falls below percent, so percent 0 never presses;
  // every read draws anew.
  for (SControllerMonkeyInfo& row : controlInfo)
    if (row.type == 0) controller.setButtonState(row.index, iRand(0, 100) < row.percent ? 1 : 0);
  for (SControllerMonkeyInfo& row : controlInfo) {
    if (row.type != 1) continue;
    // An interval at or below -0.1 keeps the pair idle and holds its timer at 0.
    if (row.interval <= -0.1f) {
      row.timer = 0.0f;
      continue;
    }
    row.timer += m_timeFactor.getDt();
    // A pair fires once its timer reaches the interval. A row with an axis index outside the
    // controller's axes keeps its timer running but writes nothing.
    if (row.timer < row.interval || !validAxis(row.index) || !validAxis(row.secondIndex)) continue;
    // The expression 2n/2^31 - 1 spreads nextRandomNumber's n over the range from -1 upward: n of
    // 0 gives -1, and n of 2^30 gives 0.
    float x = -1.0f + 2.0f * float(nextRandomNumber()) / 2147483648.0f;
    float y = -1.0f + 2.0f * float(nextRandomNumber()) / 2147483648.0f;
    circleToSquare(x, y);
    controller.axes[row.index] = x;
    controller.axes[row.secondIndex] = y;
    row.timer = 0.0f;
  }
  // The dpad is rebuilt from the latches of buttons 9-12, which setButtonState has just updated,
  // so random dpad presses move dpadX, dpadY and their latches as real ones would.
  const int* latch = controller.buttonLatch;
  controller.dpadX = latch[9] == 1 ? -1 : latch[10] == 1 ? 1 : 0;
  controller.dpadY = latch[11] == 1 ? -1 : latch[12] == 1 ? 1 : 0;
  if (controller.dpadX != controller.previousDpadX) controller.dpadXLatch = controller.dpadX;
  if (controller.dpadY != controller.previousDpadY) controller.dpadYLatch = controller.dpadY;
}
