// Automation mode: unattended runs driven by "autorun.txt", one command each
// time the game object asks, every step written to "autorun.log". The resume
// point in "auto_recovery.log" moves one line further on every start, so a
// run that keeps crashing skips one more line each time until it gives up.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>

#include "core/file_stream.h"
#include "core/heap.h"
#include "core/str_list.h"
#include "core/string_utils.h"
#include "core/tweak_table.h"
#include "framework/game_base.h"
#include "framework/script_thread.h"
#include "framework/script_vm.h"
#include "render/texture.h"

namespace {

constexpr const char kAutorunFile[] = "autorun.txt";
constexpr const char kAutorunLog[] = "autorun.log";
constexpr const char kRecoveryLog[] = "auto_recovery.log";
constexpr int kLineSize = 1024;   // 1,023 characters and the terminator
// 'call' refuses script functions at higher addresses.
constexpr int kMaxScriptCodeAddress = 65536;

using VM = VelmorVirtualMachine;

// The six characters that C's isspace accepts in the default locale, tested directly.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

const char* skipSpace(const char* p) {
  while (*p && isSpace(*p)) ++p;
  return p;
}

// Copies [begin, end) trimmed into a fresh string of the list.
void addTrimmed(CStrList& list, const char* begin, const char* end) {
  while (begin < end && isSpace(*begin)) ++begin;
  while (end > begin && isSpace(end[-1])) --end;
  char text[kLineSize];
  size_t n = size_t(end - begin);
  // Longer text is cut to 1,023 characters, like a line from readLine.
  if (n >= sizeof text) n = sizeof text - 1;   // a line never holds more
  std::memcpy(text, begin, n);
  text[n] = '\0';
  list.add(text);
}

// One line as the engine's line reader gives it: '\r' dropped, at most 1,023
// characters kept (the rest of the line read and dropped). -1 at the end
// with nothing read, -2 on a read error.
int readLine(std::FILE* file, char* buffer) {
  int stored = 0;
  bool any = false;
  for (;;) {
    const int c = std::fgetc(file);
    if (c == EOF) {
      if (std::ferror(file)) return -2;
      break;
    }
    // any separates an empty line (returns 0) from the end of the file (returns -1); a last line
    // without '\n' is still returned.
    any = true;
    if (c == '\n') break;
    if (c == '\r') continue;
    if (stored < kLineSize - 1) buffer[stored++] = char(c);
  }
  buffer[stored] = '\0';
  return any ? stored : -1;
}

// Callers treat a line that is empty after this as blank and skip it, while still counting it.
void cleanLine(char* line) {
  removeCPlusPlusComments(line);
  trimSpace(line);
}

// Paths a command file names stay inside the data and automation folders:
// no absolute path, no drive, no "..".
bool isContainedPath(const char* path) {
  // Examples: "levels/a.lvl" passes; "/a", "\\a", "c:a", "" and "a/../b" fail. "a..b" passes,
  // since only a whole ".." part is refused.
  if (!*path || path[0] == '/' || path[0] == '\\' || std::strchr(path, ':')) return false;
  const char* part = path;
  for (const char* p = path;; ++p) {
    if (*p == '/' || *p == '\\' || *p == '\0') {
      if (p - part == 2 && part[0] == '.' && part[1] == '.') return false;
      if (*p == '\0') break;
      part = p + 1;
    }
  }
  return true;
}

const char* localTime() {
  const std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);
  // asctime's text ends in a newline, and the fallback keeps that, so log lines built on it stay
  // terminated.
  return local ? std::asctime(local) : "\n";
}

// "void <name>()": a script function without parameters.
bool isParameterlessVoidFunction(const char* signature) {
  // Examples: "void main()" and "void main( )" pass; "voidmain()", "void ()" and "void main(int)"
  // fail.
  if (std::strncmp(signature, "void", 4) != 0 || !isSpace(signature[4])) return false;
  const char* name = skipSpace(signature + 4);
  const char* open = std::strchr(name, '(');
  if (!open || open == name) return false;
  const char* close = skipSpace(open + 1);
  // Nothing may follow ')'.
  return close[0] == ')' && close[1] == '\0';
}

}  // namespace

// Splits "name(tag=value, ...)" into a name and parallel tag and value lists; name needs room for
// 64 bytes. Example: loadLevel(levelname="a b") gives name loadLevel, tag levelname and value "a
// b"; wait(time=2, x) gives tags time and x with values "2" and "". A bare name or empty
// parentheses give no tags.
bool parseBatchCommandLine(const char* line, char* name, CStrList& tags, CStrList& values) {
  name[0] = '\0';
  const char* open = std::strchr(line, '(');
  const size_t nameLength = open ? size_t(open - line) : std::strlen(line);
  if (nameLength < 1 || nameLength > 63) return false;
  std::memcpy(name, line, nameLength);
  name[nameLength] = '\0';
  trimSpace(name);
  // A command is one word: "loadLevel levelname=x" lacks its parentheses.
  for (const char* c = name; *c; ++c)
    if (isSpace(*c)) return false;

  const char* p = skipSpace(line + nameLength);
  if (!*p) return true;
  if (*p != '(') return false;
  p = skipSpace(p + 1);
  const char* end = p + std::strlen(p);
  while (end > p && isSpace(end[-1])) --end;
  // After trailing spaces are dropped, the argument text must end in ')'.
  if (end == p || end[-1] != ')') return false;
  --end;   // the closing parenthesis

  for (;;) {
    while (p < end && (isSpace(*p) || *p == ',')) ++p;
    if (p >= end) break;
    const char* tag = p;
    while (p < end && *p != ',' && *p != '=') ++p;
    if (p == tag) return false;   // an item that starts with '='
    addTrimmed(tags, tag, p);
    p = skipSpace(p);
    if (p < end && *p == '=') {
      p = skipSpace(p + 1);
      // A quoted value keeps commas and '=' and loses only surrounding spaces; any text after the
      // closing quote is parsed as the next item.
      if (p < end && *p == '"') {
        const char* value = p + 1;
        const char* quote = value;
        while (quote < end && *quote != '"') ++quote;
        if (quote >= end) return false;   // no closing quote
        addTrimmed(values, value, quote);
        p = quote + 1;
      } else {
        const char* value = p;
        while (p < end && *p != ',') ++p;
        addTrimmed(values, value, p);
      }
    } else {
      // A tag without '=' gets an empty value, so both lists stay the same length.
      values.add("");
    }
  }
  return true;
}

// Formats into 4,096 bytes, cutting longer text. The log is opened, appended to and closed on each
// call, so each entry is on disk even if the run later crashes.
void CGameBase::updateAutorunLog(const char* format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  COutStreamFile log;
  if (!log.open(kAutorunLog, "at")) return;
  log.write(text, int(std::strlen(text)));
  log.close();
}

void CGameBase::endAutorun() {
  automationLine = -1;
  automationState = 0;
  updateAutorunLog("Autorun log closed %s\n", localTime());
  COutStreamFile recovery;
  if (recovery.open(kRecoveryLog, "wt")) recovery.close();
  automationRecoveryLog = false;
}

void CGameBase::exitAutorunMode() {
  if (isInAutorunMode()) endAutorun();
}

// Checks the whole file before anything runs. Every line is counted, blank ones too, so lineCount
// and the logged line numbers match the file; the first bad line stops the check with a log entry.
// Returns true at the end of the file and false on a read error.
bool CGameBase::checkAutorunFile(std::FILE* file, int& lineCount) {
  lineCount = 0;
  char line[kLineSize];
  for (;;) {
    const int read = readLine(file, line);
    if (read == -1) return true;
    if (read < 0) return false;
    ++lineCount;
    cleanLine(line);
    if (!line[0]) continue;
    char name[64];
    CStrList tags, values;
    if (!parseBatchCommandLine(line, name, tags, values)) {
      updateAutorunLog("%s(%d) : Syntax error.\n", kAutorunFile, lineCount);
      return false;
    }
    if (tags.count != values.count) {
      updateAutorunLog("%s(%d) : Tag-value count mismatch.\n", kAutorunFile, lineCount);
      return false;
    }
  }
}

bool CGameBase::enterAutorunMode() {
  // With no command file there is no autorun, and nothing is logged.
  std::FILE* file = std::fopen(kAutorunFile, "rb");
  if (!file) return false;
  automationLine = -1;
  updateAutorunLog("Autorun log opened %s\n", localTime());
  updateAutorunLog("This is an unofficial build. %s compiled %s %s\n", "game_base", __DATE__, __TIME__);

  int lineCount = 0;
  const bool checked = checkAutorunFile(file, lineCount);
  std::fclose(file);
  if (!checked) {
    endAutorun();
    return false;
  }
  automationLine = 0;
  automationState = 0;

  if (std::FILE* recovery = std::fopen(kRecoveryLog, "rb")) {
    char line[kLineSize];
    if (readLine(recovery, line) >= 0 && readLine(recovery, line) >= 0) {
      char* end = nullptr;
      const long resume = std::strtol(line, &end, 10);
      if (end != line && resume >= 0 && resume <= 0x7FFFFFFF) automationLine = int(resume);
    }
    std::fclose(recovery);
  }
  if (automationLine > lineCount) {
    updateAutorunLog("%s(%d) : Failed to recover. Skipping autorun.\n", kAutorunFile, automationLine);
    endAutorun();
    return false;
  }
  if (automationLine == lineCount) {
    updateAutorunLog("%s(%d) : Failed to execute autorun file.\n", kAutorunFile, automationLine);
    endAutorun();
    return false;
  }
  COutStreamFile recovery;
  if (recovery.open(kRecoveryLog, "wt")) {
    // The next start resumes one line further on. endAutorun empties this file when a run ends
    // without crashing, so only an unfinished run moves the resume point.
    recovery.printf("Please do not delete this file\n%d", automationLine + 1);
    recovery.close();
  }
  automationRecoveryLog = true;
  return true;
}

// Called repeatedly by the game. Each call reopens the file, skips the automationLine lines
// already consumed and runs commands until one needs the caller. Returns 1 to keep waiting, 2 to
// load gLevelToLoad, 3 to unload, 8 to exit, 0 when the file is done and -1 after an error ends
// autorun.
int CGameBase::processAutorunFile() {
  // Outside autorun mode this only reports the stored state, such as the 8 left by exitGame.
  if (!isInAutorunMode()) return automationState;
  switch (automationState) {
    case 0:   // the last command finished: the next line
      break;
    case 1:
      // The wait counts down by frame time only while the game loop runs; outside it, the wait
      // ends at once.
      if (gameLoopRunning) {
        automationWait -= m_fFrameTime;
        if (automationWait > 0.0f) return 1;
      }
      break;
    case 4: {
      // Script threads run only in the game loop's frames: once the level
      // has ended, a thread still alive would never finish, and waiting on
      // it would spin the caller with no frame shown.
      const int index = VM::isInitialized() ? VM::findThreadByHandle(automationThread) : -1;
      const bool alive = index >= 0 && VM::thread(index).isActive();
      if (alive && gameLoopRunning) return 1;
      if (alive)
        updateAutorunLog("%s(%d) : The level ended before the called function did; its thread is stopped.\n",
                         kAutorunFile, automationLine);
      // A thread that is found but no longer active is killed as well, and the handle is cleared
      // either way.
      if (index >= 0) VM::killThread(index);
      automationThread = 0;
      break;
    }
    case 8:
      return 8;
    default:
      updateAutorunLog("Unexpected order of operations. Internal error.");
      endAutorun();
      return -1;
  }

  // Cleared so that only a loadLevel in this call leaves a level name for the caller.
  gLevelToLoad[0] = '\0';
  std::FILE* file = std::fopen(kAutorunFile, "rb");
  if (!file) {
    updateAutorunLog("%s(%d) : Failed to open file", kAutorunFile, -1);
    endAutorun();
    return -1;
  }
  char line[kLineSize];
  // Example: after loadLevel on the file's third line, automationLine is 3, so the next call skips
  // three lines and reads the fourth.
  for (int skipped = 0; skipped < automationLine; ++skipped) {
    if (readLine(file, line) < 0) {
      std::fclose(file);
      updateAutorunLog("%s(%d) : Failed to read from file", kAutorunFile, automationLine);
      endAutorun();
      return -1;
    }
  }
  for (;;) {
    const int read = readLine(file, line);
    if (read == -1) {
      std::fclose(file);
      endAutorun();
      return 0;
    }
    // Counted before the read result is checked, so logs name the failing line; blank lines are
    // counted too.
    ++automationLine;
    if (read < 0) {
      std::fclose(file);
      updateAutorunLog("%s(%d) : Failed to read next command.\n", kAutorunFile, automationLine);
      endAutorun();
      return -1;
    }
    cleanLine(line);
    if (!line[0]) continue;
    char name[64];
    CStrList tags, values;
    if (!parseBatchCommandLine(line, name, tags, values) || tags.count != values.count) {
      // The file changed since it was checked.
      std::fclose(file);
      updateAutorunLog("%s(%d) : Syntax error.\n", kAutorunFile, automationLine);
      endAutorun();
      return -1;
    }
    updateAutorunLog("%s(%d) : Processing command '%s'\n", kAutorunFile, automationLine, name);
    const int code = executeAutorunCommand(name, tags, values);
    // Stored before the switch so that the next call resumes in the matching state.
    automationState = code;
    switch (code) {
      case 0:
        continue;
      case 1:
        // A zero or negative wait, or any wait outside the game loop, does not stop the run; the
        // next line runs in the same call.
        if (gameLoopRunning && automationWait > 0.0f) {
          std::fclose(file);
          return 1;
        }
        continue;
      case 2:
      case 3:
        std::fclose(file);
        // The caller carries out the level change, so the next call starts straight at the next
        // line.
        automationState = 0;
        return code;
      case 4:
        // The state stays 4, so later calls poll the thread until it ends.
        std::fclose(file);
        return 1;
      case 8:
        std::fclose(file);
        // endAutorun resets the state to 0, so 8 is stored again afterwards.
        endAutorun();
        automationState = 8;
        return 8;
      default:
        std::fclose(file);
        endAutorun();
        return -1;
    }
  }
}

namespace {

// The optional "filename" argument of the report commands: false (after the
// log lines) when the arguments are wrong.
bool reportFileArgument(CGameBase& game, const char* command, const CStrList& tags, const CStrList& values,
                        const char*& fileName) {
  // Accepts either no arguments or one 'filename' tag, compared case-insensitively.
  fileName = nullptr;
  if (tags.count > 1) {
    game.updateAutorunLog("Expecting no more than 1 parameter for command '%s'.\n", command);
  } else if (tags.count == 1 && strcasecmp(tags[0], "filename") != 0) {
    game.updateAutorunLog("Invalid token '%s' in command '%s'.\n", tags[0], command);
  } else {
    if (tags.count == 1) fileName = values[0];
    return true;
  }
  game.updateAutorunLog("Syntax is %s([filename=<filename>]).\n", command);
  return false;
}

}  // namespace

// Names are compared case-insensitively. Returns 0 to go on at once, 1 for a wait, 2 to load a
// level, 3 to unload, 4 after starting a script thread, 8 to exit and -1 for an error that ends
// autorun. Unknown names return -1, while bad arguments to setGlobalVariable and the report
// commands are only logged and return 0.
int CGameBase::executeAutorunCommand(const char* name, const CStrList& tags, const CStrList& values) {
  const int count = tags.count;
  if (strcasecmp(name, "loadLevel") == 0) {
    if (count != 1) {
      updateAutorunLog("Expecting 1 parameter for command 'loadLevel'.\n");
      return -1;
    }
    if (strcasecmp(tags[0], "levelname") != 0) {
      updateAutorunLog("Invalid tag. Syntax is 'loadLevel(levelname=<filename>'.\n");
      return -1;
    }
    // The name must also fit gLevelToLoad with its terminator, so it is never cut.
    if (!isContainedPath(values[0]) || std::strlen(values[0]) >= sizeof gLevelToLoad) {
      updateAutorunLog("\tRefused level '%s': the name must be a relative path inside the data folder.\n", values[0]);
      return -1;
    }
    std::snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", values[0]);
    updateAutorunLog("\tLoading level->%s\n", gLevelToLoad);
    return 2;
  }
  if (strcasecmp(name, "unloadLevel") == 0) {
    if (count != 0) {
      updateAutorunLog("Expecting no parameter for command 'unloadLevel'.\n");
      return -1;
    }
    updateAutorunLog("\tLevel Unloaded\n\n");
    return 3;
  }
  if (strcasecmp(name, "wait") == 0) {
    if (count != 1) {
      updateAutorunLog("Expecting 1 parameter for command 'wait'.\n");
      return -1;
    }
    if (strcasecmp(tags[0], "time") != 0) {
      updateAutorunLog("Invalid tag. Syntax is 'wait(time=<seconds>'.\n");
      return -1;
    }
    float seconds = 0.0f;
    // sscanf accepts a leading number, so "2.5s" waits 2.5 seconds.
    if (std::sscanf(values[0], "%f", &seconds) != 1) {
      updateAutorunLog("Invalid value parameter. Syntax is 'wait(time=<seconds>'.\n");
      return -1;
    }
    automationWait = seconds;
    return 1;
  }
  if (strcasecmp(name, "skipFirstMIP") == 0) {
    if (count != 1) {
      updateAutorunLog("Expecting 1 parameter for command 'skipFirstMIP'.\n");
      return -1;
    }
    if (strcasecmp(tags[0], "value") != 0) {
      updateAutorunLog("Invalid tag. Syntax is 'skipFirstMIP(value=<0|1>)'.\n");
      return -1;
    }
    int value = 0;
    if (std::sscanf(values[0], "%d", &value) != 1) {
      updateAutorunLog("Invalid value parameter. Syntax is 'skipFirstMIP(value=<0|1>)'.\n");
      return -1;
    }
    // Any nonzero integer turns skipping on.
    gForceSkipFirstMIP = value != 0;
    return 0;
  }
  if (strcasecmp(name, "call") == 0) {
    if (count != 1 || strcasecmp(tags[0], "signature") != 0) {
      if (count != 1) updateAutorunLog("Expecting 1 parameter for command 'call'.\n");
      else updateAutorunLog("Invalid token '%s' in command 'call'.\n", tags[0]);
      updateAutorunLog("Syntax is call(signature=void *()).\n");
      return -1;
    }
    const char* signature = values[0];
    if (!isParameterlessVoidFunction(signature)) {
      updateAutorunLog("Function prototype needs to match 'void *(@* *)'.\n");
      return -1;
    }
    const VelmorExport* function = VM::isInitialized() ? VM::findExport(signature) : nullptr;
    // 'C' marks a script function and 'N' a native one; any other kind fails.
    if (!function || (function->kind != 'C' && function->kind != 'N')) {
      updateAutorunLog("Failed to function '%s' in script.\n", signature);
      return -1;
    }
    if (function->kind == 'N' || function->value > kMaxScriptCodeAddress) {
      updateAutorunLog("Failed call to Native Velmor function %s. 'call' may only be used with script functions.\n",
                       signature);
      return -1;
    }
    if (!gameLoopRunning) {
      // No frame would ever run the thread (a level failed to load or to
      // prepare, or none was loaded yet).
      updateAutorunLog("Failed to start a thread to execute function '%s' in script.\n", signature);
      updateAutorunLog("\tNo level is running: 'call' needs a level's game loop.\n");
      return -1;
    }
    // A program index outside programList passes null to createThread.
    VelmorProgram* program =
        function->program >= 0 && function->program < VM::programCount ? VM::programList[function->program] : nullptr;
    String error;
    const int index = VM::createThread(function->value, 0, program, error);
    if (index < 0) {
      updateAutorunLog("Failed to start a thread to execute function '%s' in script.\n", signature);
      return -1;
    }
    // The handle is kept rather than the slot index, and processAutorunFile finds the slot again
    // by it on each call.
    automationThread = VM::thread(index).handle;
    return 4;
  }
  if (strcasecmp(name, "dumpProfile") == 0) {
    // Logs and returns 0, so the run continues.
    updateAutorunLog("dumpProfile requested, but ENABLE_PROFILE is not defined!\n");
    return 0;
  }
  if (strcasecmp(name, "setGlobalVariable") == 0) {
    static const char kSyntax[] =
        "Syntax is setGlobalVariable(category=<category>, label=<label>, value=<value>).\n";
    // Argument errors here are logged and return 0, so the run goes on.
    if (count != 3) {
      updateAutorunLog("Expecting 3 parameters for command 'setGlobalVariable'.\n");
      updateAutorunLog("%s", kSyntax);
      return 0;
    }
    if (strcasecmp(tags[0], "category") != 0 || strcasecmp(tags[1], "label") != 0 ||
        strcasecmp(tags[2], "value") != 0) {
      updateAutorunLog("Parse error. Possibly a spelling mistake.\n");
      updateAutorunLog("%s", kSyntax);
      return 0;
    }
    // Looked up by category (the first value) and label (the second).
    CGlobalVariable* variable = gGVars.findMember(values[0], values[1]);
    if (!variable || !variable->pointer) {
      updateAutorunLog("Failed to find global variable by name '%s'.\n", values[1]);
      return 0;
    }
    const char* text = values[2];
    switch (variable->type) {
      case eGlobalVarInt: {
        int value = 0;
        if (std::sscanf(text, "%d", &value) != 1)
          updateAutorunLog("Failed to parse value parameter %s='%s'. Required to be a int.\n", tags[2], text);
        else *static_cast<int*>(variable->pointer) = value;
        break;
      }
      case eGlobalVarFloat: {
        float value = 0.0f;
        if (std::sscanf(text, "%f", &value) != 1)
          updateAutorunLog("Failed to parse value parameter %s='%s'. Required to be a float.\n", tags[2], text);
        else *static_cast<float*>(variable->pointer) = value;
        break;
      }
      case eGlobalVarBool:
        // Only "yes" and "no", in any case, are accepted.
        if (strcasecmp(text, "yes") == 0) *static_cast<bool*>(variable->pointer) = true;
        else if (strcasecmp(text, "no") == 0) *static_cast<bool*>(variable->pointer) = false;
        else
          updateAutorunLog("Failed to parse value parameter %s='%s'. Required to be either 'yes' or 'no'.\n", tags[2],
                           text);
        break;
      default: {
        char type[16];
        std::snprintf(type, sizeof type, "%d", int(variable->type));
        updateAutorunLog("Undefined global variable type '%s'.\n", type);
        break;
      }
    }
    return 0;
  }
  if (strcasecmp(name, "exitGame") == 0) {
    if (count != 0) {
      updateAutorunLog("Expecting no parameters for command 'exitGame'.\n");
      updateAutorunLog("Syntax is exitGame().\n");
    }
    // Exits even with stray arguments, which are only logged.
    return 8;
  }
  if (strcasecmp(name, "dumpMemoryReport") == 0) {
    const char* given = nullptr;
    if (!reportFileArgument(*this, "dumpMemoryReport", tags, values, given)) return 0;
    char fileName[256];
    // Without a filename, the report goes to automation\mem_<levelName>.txt.
    if (given) std::snprintf(fileName, sizeof fileName, "%s", given);
    else std::snprintf(fileName, sizeof fileName, "automation\\mem_%s.txt", levelName);
    // Only a given name is checked; the default name is built here.
    if (given && (!isContainedPath(given) || std::strlen(given) >= sizeof fileName)) {
      updateAutorunLog("\tRefused report file '%s': the name must be a relative path inside the automation folder.\n",
                       given);
      return 0;
    }
    COutStreamFile out;
    if (!out.open(fileName, "wt")) {
      updateAutorunLog("\tFailed to open file '%s' for writing.\n", fileName);
      return 0;
    }
    // The report is called with false, then heap statistics follow, then the report runs again
    // with true, all into one file.
    getMemoryUsageReport(out, false);
    dumpHeapStats(&gOurHeap, 0, &out);
    getMemoryUsageReport(out, true);
    out.close();
    return 0;
  }
  if (strcasecmp(name, "dumpMemoryUsageSummary") == 0 || strcasecmp(name, "dumpMemoryUsageDetail") == 0) {
    const bool summary = strcasecmp(name, "dumpMemoryUsageSummary") == 0;
    const char* command = summary ? "dumpMemoryUsageSummary" : "dumpMemoryUsageDetail";
    const char* given = nullptr;
    if (!reportFileArgument(*this, command, tags, values, given)) return 0;
    char fileName[256];
    if (given) std::snprintf(fileName, sizeof fileName, "%s", given);
    else std::snprintf(fileName, sizeof fileName, summary ? "mem_usage_summary_%s.txt" : "mem_usage_detail_%s.txt",
                       levelName);
    (void)fileName;   // no memory-debugging build writes it
    // The arguments are still validated, but nothing is written.
    updateAutorunLog("%s command is only supported when __MEMDBG__ is defined. Command ignored.\n", command);
    return 0;
  }
  if (strcasecmp(name, "setReportTime") == 0) {
    updateAutorunLog(
        "setReportTime command is only supported on XBOX2 or W32 platforms.  Please implement elsewhere if desired.  "
        "Command ignored.\n");
    // Ignored with a log entry; the run continues.
    return 0;
  }
  return -1;
}
