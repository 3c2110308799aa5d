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
// Times are seconds from the start, finite and non-decreasing; the channel is
// 0 unless named. A malformed line is refused with its line number; nothing of
// a refused script is applied.

#include <string>
#include <vector>

#include "host/pad/wpad.h"

class HostPadScript {
public:
  // Replaces the script; false (and the script emptied) with `error` set when
  // the text is malformed.
  bool parse(const std::string& text, std::string& error);
  bool load(const char* path, std::string& error);   // the same from a file
  // Applies, in order, every line timed at or before `seconds` that has not
  // been applied yet, through the host controls of wpad.h.
  void advanceTo(double seconds);
  bool finished() const { return m_next >= m_lines.size(); }
  size_t size() const { return m_lines.size(); }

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
  };

private:
  std::vector<Line> m_lines;
  size_t m_next = 0;
};

// Makes `script` the source: it advances at every KPADRead by the OS time base
// elapsed since this call. Replaces any other pump (hostPadSetPump).
void hostPadRunScript(const HostPadScript& script);
void hostPadStopScript();
