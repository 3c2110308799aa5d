#pragma once
// The scripted source of Remote samples: a text of timed samples, for tests,
// automation and soak runs. One sample per line:
//
//   # a comment; blank lines are skipped too
//   <seconds> [ch=<0-3>] <field> ...
//
// Fields (each sets that part of the channel's state; the rest carries over
// from the lines before):
//   connect=remote|nunchuk|classic    the device appears (or changes type)
//   disconnect                        it goes
//   buttons=A+B+1+2+PLUS+MINUS+HOME+Z+C+LEFT+RIGHT+UP+DOWN, or buttons=none
//   pointer=<x>,<y> (-1..1, y down), or pointer=off;  dist=<metres>
//   acc=<x>,<y>,<z> (g);  stick=<x>,<y> (-1..1);  nacc=<x>,<y>,<z> (Nunchuk, g)
//   shake                             the next read spikes the acceleration
//   capture=<name>                    the picture on screen saved as <name>.png
//                                     (host/vi/vi.h hostVICapture; letters,
//                                     digits, '_', '-', '.')
//   power                             the console's power button is pressed
// and anchors, lines of their own:
//   @<text>                           wait for a trace line (host/trace) holding
//                                     the text; the times after it count from
//                                     that line
// Times are seconds from the start or from the last anchor, finite and
// non-decreasing between anchors; the channel is 0 unless named. An anchor
// looks at the trace lines after the one the anchor before it met (all of them
// for the first); one not met within kPadAnchorTimeout seconds of the line
// before it fails the script (in lockstep: within that many seconds of
// retraces at 60 per second, since sleeps there move the time base at the
// pace of whatever thread spins). So does one whose first line to look at the
// trace has dropped already (more lines came since the anchor before it than
// the trace keeps in memory), at once: the line it waits for may have been
// among them. A malformed line is refused with its line number; nothing of a
// refused script is applied.
//
// With the window open (host/window/window.h), channel 0's buttons, pointer,
// shakes and power go in as the window's mouse and key events, which its
// thread handles as a hand's; each read then takes what they made.

#include <string>
#include <vector>

#include "host/os/os_time.h"
#include "host/pad/wpad.h"

inline constexpr double kPadAnchorTimeout = 120.0;

class HostPadScript {
public:
  // Replaces the script; false (and the script emptied) with `error` set when
  // the text is malformed.
  bool parse(const std::string& text, std::string& error);
  bool load(const char* path, std::string& error);   // the same from a file
  // Applies, in order, every line timed at or before `seconds` (from the
  // start) that has not been applied yet, through the host controls of
  // wpad.h, stopping at an anchor not met yet. False once an anchor has
  // waited too long or its lines were dropped: `failure()` then says which,
  // and nothing more is applied.
  bool advanceTo(double seconds);
  // The time base at the start: trace lines' times are counted from it.
  void setStart(OSTime ticks) { m_start = ticks; }
  bool finished() const { return m_next >= m_lines.size(); }
  // The text of the anchor the script waits on; "" when its next line is not one.
  const std::string& waitingFor() const;
  size_t size() const { return m_lines.size(); }
  const std::string& failure() const { return m_failure; }
  bool namesCaptures() const {
    for (const Line& line : m_lines)
      if (!line.capture.empty()) return true;
    return false;
  }

  struct Line {
    double time = 0.0;
    int channel = 0;
    int connect = -1;        // device type, -1 unchanged
    bool disconnect = false;
    bool setButtons = false;
    uint32_t buttons = 0;
    int pointer = -1;        // -1 unchanged, 0 off, 1 on at pointerPos
    Vec2 pointerPos{0.0f, 0.0f};
    bool setDist = false;
    float dist = 0.0f;
    bool setAcc = false;
    Vec acc{0.0f, 0.0f, 0.0f};
    bool setStick = false;
    Vec2 stick{0.0f, 0.0f};
    bool setNunchukAcc = false;
    Vec nunchukAcc{0.0f, 0.0f, 0.0f};
    bool shake = false;
    std::string capture;     // "" none
    bool power = false;
    std::string anchor;      // not "": an anchor line, the rest unused
  };

private:
  void rewind();

  std::vector<Line> m_lines;
  size_t m_next = 0;
  OSTime m_start = 0;
  double m_origin = 0.0;     // seconds from the start that line times count from
  double m_lastApplied = 0.0;   // when the line before the next was due
  uint32_t m_lastAppliedRetrace = 0;   // the retrace count then (lockstep)
  size_t m_traceFrom = 0;    // trace lines an anchor looks at start here
  std::string m_failure;
};

// Makes `script` the source: it advances at every KPADRead by the OS time base
// elapsed since this call. Replaces any other pump (hostPadSetPump). An anchor
// not reached or lost ends the program (hostExit, kHostExitScriptFailed) with
// the script's failure.
void hostPadRunScript(const HostPadScript& script);
void hostPadStopScript();
// The lockstep clock's word that no frame has been presented for a long
// while: nothing the running script waits for can come any more, so an
// unfinished script ends the program (hostExit, kHostExitScriptFailed) with
// its anchor's failure. No effect without a script or once it has finished.
void hostPadFramesStalled();
