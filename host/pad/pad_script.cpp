/*
 * Parses pad script text into Line records and plays them against the emulated Remote through the
 * host pad controls. parse checks every line into a local vector and installs it only at the end,
 * so a refused text leaves the script empty. advanceTo walks forward from m_next: timed lines
 * apply once origin plus their time has passed, and anchor lines search the trace from m_traceFrom
 * and move the origin to the matching trace line's time. hostPadRunScript copies a script into
 * gRunning and installs runningPump, which each KPADRead calls. hostPadFramesStalled ends the
 * program when a running script can no longer move on.
 */
#include "host/pad/pad_script.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "host/os/os_fatal.h"
#include "host/os/os_reset.h"
#include "host/os/os_time.h"
#include "host/trace/trace.h"
#include "host/vi/vi.h"
#include "host/window/window.h"

namespace {

bool parseFloat(const std::string& text, float& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // The whole text must be consumed, so "1.5x" fails; NaN, infinities and magnitudes above 1e6 are
  // refused as well.
  if (end != text.c_str() + text.size() || !std::isfinite(v) || std::fabs(v) > 1e6) return false;
  out = float(v);
  return true;
}

// "a,b" or "a,b,c" into `n` floats.
bool parseFloats(const std::string& text, float* out, int n) {
  size_t start = 0;
  for (int i = 0; i < n; ++i) {
    const size_t comma = text.find(',', start);
    const bool last = i == n - 1;
    // Every part but the last must end at a comma and the last must have none: with n=2, "1,2"
    // passes, while "1,2,3" and "1" fail.
    if (last != (comma == std::string::npos)) return false;
    const std::string part = text.substr(start, last ? std::string::npos : comma - start);
    if (!parseFloat(part, out[i])) return false;
    start = comma + 1;
  }
  return true;
}

struct ButtonName {
  const char* name;
  uint32_t bit;
};
constexpr ButtonName kButtons[] = {
    {"A", KPAD_BUTTON_A},       {"B", KPAD_BUTTON_B},         {"1", KPAD_BUTTON_1},
    {"2", KPAD_BUTTON_2},       {"PLUS", KPAD_BUTTON_PLUS},   {"MINUS", KPAD_BUTTON_MINUS},
    {"HOME", KPAD_BUTTON_HOME}, {"Z", KPAD_BUTTON_Z},         {"C", KPAD_BUTTON_C},
    {"LEFT", KPAD_BUTTON_LEFT}, {"RIGHT", KPAD_BUTTON_RIGHT}, {"UP", KPAD_BUTTON_UP},
    {"DOWN", KPAD_BUTTON_DOWN},
};

// Names are joined by '+' and matched case-sensitively, so "A+B" sets both bits; an empty name, as
// in "A+", matches nothing and fails. "none" is the only way to clear every button.
bool parseButtons(const std::string& text, uint32_t& bits) {
  bits = 0;
  if (text == "none") return true;
  size_t start = 0;
  while (true) {
    const size_t plus = text.find('+', start);
    const std::string name = text.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    bool found = false;
    for (const ButtonName& b : kButtons)
      if (name == b.name) {
        bits |= b.bit;
        found = true;
      }
    if (!found) return false;
    if (plus == std::string::npos) return true;
    start = plus + 1;
  }
}

bool captureName(const std::string& name) {
  // A leading '.' is refused, and the character check refuses '/', so a name cannot be "." or ".."
  // or name a path.
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') return false;
  return true;
}

// A field is a bare flag (disconnect, shake, power) or key=value for the rest; a flag with a
// value, or a key lacking one, lands in the unknown-field branch.
bool parseField(const std::string& field, HostPadScript::Line& line, std::string& why) {
  const size_t eq = field.find('=');
  const std::string key = field.substr(0, eq);
  const std::string value = eq == std::string::npos ? std::string() : field.substr(eq + 1);
  const bool hasValue = eq != std::string::npos;
  float f[3];
  if (key == "disconnect" && !hasValue) {
    line.disconnect = true;
  } else if (key == "shake" && !hasValue) {
    line.shake = true;
  } else if (key == "power" && !hasValue) {
    line.power = true;
  } else if (key == "capture" && hasValue) {
    // The comma expression stores the message in `why` and then returns false.
    if (!captureName(value)) return why = "capture needs a name of letters, digits, '_', '-' or '.'", false;
    line.capture = value;
  } else if (key == "ch" && hasValue) {
    if (value.size() != 1 || value[0] < '0' || value[0] > '3') return why = "channel must be 0-3", false;
    line.channel = value[0] - '0';
  } else if (key == "connect" && hasValue) {
    if (value == "remote") line.connect = WPAD_DEV_CORE;
    else if (value == "nunchuk") line.connect = WPAD_DEV_FREESTYLE;
    else if (value == "classic") line.connect = WPAD_DEV_CLASSIC;
    else return why = "unknown device '" + value + "'", false;
  } else if (key == "buttons" && hasValue) {
    if (!parseButtons(value, line.buttons)) return why = "unknown button in '" + value + "'", false;
    line.setButtons = true;
  } else if (key == "pointer" && hasValue) {
    if (value == "off") {
      line.pointer = 0;
    } else {
      if (!parseFloats(value, f, 2)) return why = "pointer needs x,y or off", false;
      line.pointer = 1;
      line.pointerPos = {f[0], f[1]};
    }
  } else if (key == "dist" && hasValue) {
    if (!parseFloat(value, line.dist)) return why = "dist needs a number", false;
    line.setDist = true;
  } else if (key == "acc" && hasValue) {
    if (!parseFloats(value, f, 3)) return why = "acc needs x,y,z", false;
    line.setAcc = true;
    line.acc = {f[0], f[1], f[2]};
  } else if (key == "nacc" && hasValue) {
    if (!parseFloats(value, f, 3)) return why = "nacc needs x,y,z", false;
    line.setNunchukAcc = true;
    line.nunchukAcc = {f[0], f[1], f[2]};
  } else if (key == "stick" && hasValue) {
    if (!parseFloats(value, f, 2)) return why = "stick needs x,y", false;
    line.setStick = true;
    line.stick = {f[0], f[1]};
  } else {
    return why = "unknown field '" + field + "'", false;
  }
  return true;
}

void applyLine(const HostPadScript::Line& line) {
  // Disconnect runs before connect, so one line holding both drops the device and brings it back,
  // firing both callbacks.
  if (line.disconnect) hostPadDisconnect(line.channel);
  if (line.connect >= 0) hostPadConnect(line.channel, line.connect);
  // With a window open, channel 0's buttons, pointer, shakes and power go in
  // as the window's mouse and key events, the way a hand at it makes them.
  const bool throughWindow = line.channel == 0 && hostWindowIsOpen();
  // On this path, buttons and pointer are not written into the sample; the window pump that
  // runningPump calls afterwards fills them in.
  if (throughWindow) {
    if (line.pointer >= 0) hostWindowPostPointer(line.pointerPos.x, line.pointerPos.y, line.pointer == 0);
    if (line.setButtons) hostWindowPostButtons(line.buttons);
    if (line.shake) hostWindowPostShake();
  }
  // Read-modify-write: the fields this line leaves alone carry over from the stored sample.
  KPADStatus s = hostPadGetSample(line.channel);
  if (line.setButtons && !throughWindow) s.hold = line.buttons;
  if (line.pointer == 0 && !throughWindow) {
    s.dpd_valid_fg = 0;
  } else if (line.pointer == 1 && !throughWindow) {
    s.dpd_valid_fg = 1;
    s.pos = line.pointerPos;
    // Turning the pointer on with no distance set yet gives 1.5 rather than 0.
    if (s.dist == 0.0f && !line.setDist) s.dist = 1.5f;
  }
  if (line.setDist) s.dist = line.dist;
  if (line.setAcc) s.acc = line.acc;
  if (line.setStick) s.ex_status.fs.stick = line.stick;
  if (line.setNunchukAcc) s.ex_status.fs.acc = line.nunchukAcc;
  hostPadSetSample(line.channel, s);
  if (line.shake && !throughWindow) hostPadShake(line.channel);
  // Taken after the sample is stored; a capture that fails only prints a warning and the script
  // goes on.
  if (!line.capture.empty() && !hostVICapture(line.capture.c_str()))
    std::fprintf(stderr, "pad script: capture '%s' not written (no capture directory?)\n", line.capture.c_str());
  // Power comes last, after the sample and the capture.
  if (line.power && throughWindow) hostWindowPostPower();
  else if (line.power) hostPressPowerButton();
}

}  // namespace

void HostPadScript::rewind() {
  m_next = 0;
  m_origin = m_lastApplied = 0.0;
  // The retrace count at the start is the baseline the lockstep anchor timeout is measured from.
  m_lastAppliedRetrace = VIGetRetraceCount();
  m_traceFrom = 0;
  m_failure.clear();
}

bool HostPadScript::parse(const std::string& text, std::string& error) {
  // Cleared before parsing, so any refused line leaves the script empty.
  m_lines.clear();
  rewind();
  std::vector<Line> lines;
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  double lastTime = 0.0;
  while (std::getline(in, raw)) {
    ++number;
    // Everything from '#' is dropped, anchor text included, so an anchor cannot hold '#'.
    if (const size_t hash = raw.find('#'); hash != std::string::npos) raw.resize(hash);
    std::istringstream words(raw);
    std::string word;
    if (!(words >> word)) continue;
    Line line;
    float t;
    std::string why;
    if (word[0] == '@') {
      // The text runs to the end of the line, inner spaces kept.
      const size_t at = raw.find('@');
      // From just after '@' to the last non-blank character: "  @level 2 loaded  " gives "level 2
      // loaded".
      const size_t last = raw.find_last_not_of(" \t\r");
      line.anchor = raw.substr(at + 1, last - at);
      if (line.anchor.empty()) {
        error = "line " + std::to_string(number) + ": an anchor needs its text";
        return false;
      }
      // Times after an anchor count from 0 again, so they may be lower than those before it.
      lastTime = 0.0;
      lines.push_back(line);
      continue;
    }
    if (!parseFloat(word, t) || t < 0.0f) {
      why = "a line starts with its time in seconds";
    } else if (t < lastTime) {
      why = "times must not go backwards";
    } else {
      line.time = lastTime = t;
      bool any = false;
      // Stops at the first bad field, so only that field's error is reported.
      while (why.empty() && words >> word) {
        any = true;
        parseField(word, line, why);
      }
      if (why.empty() && !any) why = "a sample needs at least one field";
    }
    if (!why.empty()) {
      error = "line " + std::to_string(number) + ": " + why;
      return false;
    }
    lines.push_back(line);
  }
  m_lines = std::move(lines);
  return true;
}

bool HostPadScript::load(const char* path, std::string& error) {
  // A null path opens "" and therefore fails; the message then says "(null)".
  std::ifstream file(path ? path : "", std::ios::binary);
  if (!file) {
    m_lines.clear();
    rewind();
    error = std::string("cannot read ") + (path ? path : "(null)");
    return false;
  }
  std::ostringstream text;
  text << file.rdbuf();
  return parse(text.str(), error);
}

const std::string& HostPadScript::waitingFor() const {
  // Static, so the returned reference stays valid when the next line is not an anchor.
  static const std::string none;
  return m_next < m_lines.size() ? m_lines[m_next].anchor : none;
}

bool HostPadScript::advanceTo(double seconds) {
  while (m_failure.empty() && m_next < m_lines.size()) {
    const Line& line = m_lines[m_next];
    if (!line.anchor.empty()) {
      OSTime when = 0;
      // Counted before the search, so lines arriving during it are looked at again on the next
      // call.
      const size_t seen = hostTraceLineCount();
      const long found = hostTraceFind(line.anchor, m_traceFrom, &when);
      if (found == kHostTraceDropped) {
        // What the anchor waits for may have been among the lines dropped,
        // and a later copy of its text is not its moment: going on would
        // play the rest out of step with the program.
        m_failure = "pad script: anchor '" + line.anchor +
                    "' lost: more trace lines came since the line before it than the trace keeps";
        break;
      }
      if (found < 0) {
        // Lines looked at stay looked at: a long wait must not let its own
        // start be dropped.
        m_traceFrom = std::max(m_traceFrom, seen);
        // In lockstep every thread's sleeps move the time base, so a screen
        // thread spinning through a load runs it far ahead: there the wait
        // counts presents.
        const bool late = hostVILockstep()
                              ? double(VIGetRetraceCount() - m_lastAppliedRetrace) > kPadAnchorTimeout * 60.0
                              : seconds - m_lastApplied > kPadAnchorTimeout;
        if (late) m_failure = "pad script: anchor '" + line.anchor + "' not reached";
        break;
      }
      // The next anchor searches after this match, so two anchors with the same text need two
      // trace lines.
      m_traceFrom = size_t(found) + 1;
      // Trace times are ticks counted from m_start: 118,000,000 ticks is 2.0 s, so a following
      // line at 0.5 falls due at 2.5 s.
      m_origin = m_lastApplied = double(when - m_start) / double(kOSTimerClock);
      m_lastAppliedRetrace = VIGetRetraceCount();
      ++m_next;
      continue;
    }
    // Every line already due is applied within one call; the first line not yet due stops the
    // loop.
    if (m_origin + line.time > seconds) break;
    m_lastApplied = m_origin + line.time;
    m_lastAppliedRetrace = VIGetRetraceCount();
    ++m_next;
    applyLine(line);  // may press power: the line is done before anything reenters
  }
  return m_failure.empty();
}

namespace {
// Recursive: a line's power press runs the program's callback, which may read
// the Remote again.
std::recursive_mutex gRunningLock;
// A copy of the script handed to hostPadRunScript, so the caller's object is never advanced.
HostPadScript gRunning;
bool gRunningOn = false;
OSTime gRunningStart = 0;

// KPADRead calls this before taking the pad lock, so the host controls that applyLine calls can
// take that lock themselves.
void runningPump() {
  std::lock_guard<std::recursive_mutex> guard(gRunningLock);
  // A failed anchor ends the program with the script's own message.
  if (!gRunning.advanceTo(double(OSGetTime() - gRunningStart) / double(kOSTimerClock)))
    hostExit(kHostExitScriptFailed, gRunning.failure().c_str());
  // The window's input (what the lines above posted, and a person's) into the sample.
  hostWindowPump();
}
}  // namespace

void hostPadRunScript(const HostPadScript& script) {
  {
    std::lock_guard<std::recursive_mutex> guard(gRunningLock);
    // The copy and its start time are in place under the lock before the pump is installed, so the
    // first pump sees a complete script.
    gRunning = script;
    gRunningOn = true;
    gRunningStart = OSGetTime();
    // Anchor times and the seconds passed to advanceTo are measured from this same time base.
    gRunning.setStart(gRunningStart);
  }
  hostPadSetPump(&runningPump);
}

void hostPadStopScript() {
  // The pump is removed first; taking the lock then waits for any pump already running to finish.
  hostPadSetPump(nullptr);
  std::lock_guard<std::recursive_mutex> guard(gRunningLock);
  gRunningOn = false;
}

void hostPadFramesStalled() {
  // A read advancing the script right now holds the lock: it is not stalled.
  std::unique_lock<std::recursive_mutex> guard(gRunningLock, std::try_to_lock);
  // Nothing is done when a read holds the lock, when no script is running, or when the script has
  // finished.
  if (!guard.owns_lock() || !gRunningOn || gRunning.finished()) return;
  const std::string& anchor = gRunning.waitingFor();
  const std::string failure =
      anchor.empty() ? std::string("pad script: no frame presented, the rest not reached") : "pad script: anchor '" + anchor + "' not reached";
  hostExit(kHostExitScriptFailed, failure.c_str());
}
