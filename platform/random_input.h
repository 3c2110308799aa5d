#pragma once
// The random-input generator, a soak-test tool: while "00: Active" is on in
// the tweak table (category "CControllerMonkey"), every controller read gets
// random button presses (each row's button pressed in `percent` reads out of
// 100) and, for axis rows, random axis pairs every `interval` seconds.
// Holding + and - together switches it off. Also the user-info service, whose
// every answer on this console is fixed.

#include "core/time_factor.h"

struct SController;

struct SControllerMonkeyInfo {
  const char* name;        // the tweak-variable name
  int type;                // 0 a button, 1 a pair of axes
  int index;               // button, or first axis
  int secondIndex;         // second axis
  int defaultPercent;
  int percent;             // 0-100
  float defaultInterval;   // seconds
  float interval;          // -0.1 or less: the pair is left alone
  float timer;
};

inline constexpr int kControllerMonkeyRows = 13;
extern SControllerMonkeyInfo controlInfo[kControllerMonkeyRows];
extern const int deactivateButtons[2];   // + and -: held together, switch the generator off

class CControllerMonkey {
public:
  void init();   // registers the tweak variables; time factor of object type 5
  void kill() {}
  void process(SController& controller);   // at the end of every controller read

  CLocalTimeFactor m_timeFactor;
  bool active = false;
  bool defaultAll = false;
  bool zeroAll = false;

private:
  void registerVariables();
};

extern CControllerMonkey theControllerMonkey;
extern CControllerMonkey* gControllerMonkey;

class CActorBase;

// User profiles and storage devices: none on this console.
class CUserInfo {
public:
  virtual ~CUserInfo() {}
  virtual bool isUserStateChanging() { return false; }
  virtual bool hasAnyUserChanged() { return false; }
  virtual int getSignedInUserCount() { return 0; }
  virtual int getUserCount() { return 0; }
  virtual bool isUserSignedIn(int) { return false; }
  virtual bool hasUserChanged(int) { return false; }
  virtual int getPlatformUserID(int) { return -1; }
  virtual const char* getUserName(int) { return nullptr; }
  virtual int getUserStorageDeviceID(int) { return -1; }
  virtual void setUserStorageDeviceID(int, int) {}
  virtual void setUserStorageFull(int, bool) {}
  virtual bool getUserStorageFull(int) { return false; }
  virtual void setUserStorageChanged(int, bool) {}
  virtual bool getUserStorageDeviceRemoved(int) { return false; }
  virtual void setUserSavedDataLoaded(int, bool) {}
  virtual bool getUserSavedDataLoaded() { return false; }
  virtual void setFileExistsOnStorageDevice(int, bool) {}
  virtual bool getFileExistsOnStorageDevice(int) { return false; }
  virtual bool getUserStorageCorrupt(int) { return false; }
  virtual void setUserStorageCorrupt(int, bool) {}
  virtual int getPrimaryUser() { return -1; }
  virtual bool hasPrimaryUserChanged() { return false; }
  virtual bool switchPrimaryUser(int) { return false; }
  virtual bool anyUsersStorageFull() { return false; }
  virtual bool hasAnyRequiredStorageDeviceRemoved() { return false; }
  virtual bool hasAnyRequiredProfileBeenRemoved() { return false; }
  virtual bool getProfileDeviceExist(int) { return false; }
  virtual int getUserForPlayer(int) { return -1; }
  virtual int getUserForHero(int) { return -1; }
  virtual int getHeroIndexForUser(int) { return -1; }
  virtual CActorBase* getHeroForUser(int) { return nullptr; }
  virtual int getControllerPortForUser(int) { return -1; }
  virtual int determinePrimaryUser() { return -1; }
  virtual void resetPrimaryUser() {}
  virtual void updateUserState() {}
};

extern CUserInfo theUserInfo;
