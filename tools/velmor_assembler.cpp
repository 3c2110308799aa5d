/*
 * Assembles a text listing into the text form of a `.velmor` object in two passes over the same
 * lines. Each pass feeds every line through assembleLine, which appends code words, their listing
 * text, fixups and section text to one Assembler. The first pass only gathers label addresses,
 * reading unknown labels as 0; the second, given those labels, fails on any still unknown. No
 * operand's size depends on a label's value, so both passes emit the same number of words per line
 * and the addresses the first pass records hold for the second.
 */
#include "tools/velmor_assembler.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <vector>

#include "framework/script_opcodes.h"

namespace {

// One place in the code to be patched with a symbol's value: the kind letter, the symbol, and the
// word index of the first of the operand's two words.
struct Fixup {
  char kind;
  std::string symbol;
  int address;
};

// State of one pass; labels map a name to the word index in `code` of the next emitted word.
struct Assembler {
  std::map<std::string, int> labels;
  std::vector<uint16_t> code;
  // One text line per instruction or .raw line: its address, then its words in hexadecimal.
  std::vector<std::string> codeLines;
  std::vector<Fixup> fixups;
  // Section bodies, built line by line and written out only when non-empty.
  std::string strings, assumptions, exports;
  int stringCount = 0;
  int dataSize = 0;
  int lineNumber = 0;
  bool finalPass = false;
  std::string error;

  // Keeps only the first message, so the error names the line where assembly first went wrong; it
  // returns false so callers can return its result directly.
  bool fail(const std::string& what) {
    if (error.empty()) error = "line " + std::to_string(lineNumber) + ": " + what;
    return false;
  }
};

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

bool parseNumber(const std::string& text, long long& out) {
  std::string t = trim(text);
  if (t.empty()) return false;
  char* end = nullptr;
  // Base 0 lets strtoll read both decimal and 0x hexadecimal; the whole trimmed text must be
  // consumed, so "12x" or "1 2" fail.
  out = std::strtoll(t.c_str(), &end, 0);
  return *end == 0;
}

// `"text"` at the start of s: the raw text between the quotes (escapes kept) and the rest.
bool takeQuoted(const std::string& s, std::string& text, std::string& rest) {
  std::string t = trim(s);
  if (t.empty() || t[0] != '"') return false;
  size_t i = 1;
  for (; i < t.size() && t[i] != '"'; ++i)
    if (t[i] == '\\') ++i;
  if (i >= t.size()) return false;
  text = t.substr(1, i - 1);
  rest = trim(t.substr(i + 1));
  return true;
}

std::string hex(unsigned v) {
  char b[16];
  std::snprintf(b, sizeof b, "%X", v);
  return b;
}

// One encoded operand: its 3-bit mode for the instruction word and the words that follow the
// instruction word.
struct Operand {
  int mode = 0;
  std::vector<uint16_t> words;
  char fixupKind = 0;   // a 32-bit fixup on the two words
  std::string fixupSymbol;
};

bool encodeOperand(Assembler& a, const std::string& text, int instructionAddress, Operand& o) {
  std::string t = trim(text);
  long long n = 0;
  // Splits a value into a high and a low 16-bit word, high first: 70000 (0x11170) gives 0x0001,
  // 0x1170.
  auto wide = [&](long long v) { o.words = {uint16_t(uint32_t(v) >> 16), uint16_t(v)}; };
  if (t.empty() || t == "zero") { o.mode = 0; return true; }
  if (t == "one") { o.mode = 1; return true; }
  if (t[0] == '#') {
    std::string v = t.substr(1);
    if (!v.empty() && v[0] == '@') {
      auto it = a.labels.find(trim(v.substr(1)));
      // In the first pass a label not yet seen leaves n at 0, still one word, so the instruction
      // keeps its size for the final pass.
      if (it == a.labels.end()) {
        if (a.finalPass) return a.fail("unknown label " + v.substr(1));
      } else {
        // The offset runs from the instruction word's own address: a label at 10 from an
        // instruction at 4 gives 6, and one at 4 from 10 gives -6, stored as 0xFFFA.
        n = it->second - instructionAddress;
      }
      if (n < -32768 || n > 32767) return a.fail("branch too far");
      o.mode = 2;
      o.words = {uint16_t(int16_t(n))};
      return true;
    }
    // The letter-then-quoted-symbol form: its two words stay zero to be patched through the fixup,
    // and nothing may follow the closing quote.
    if (v.size() > 1 && std::isalpha(uint8_t(v[0])) && v[1] == '"') {
      std::string rest;
      if (!takeQuoted(v.substr(1), o.fixupSymbol, rest) || !rest.empty()) return a.fail("bad symbol operand " + t);
      o.fixupKind = char(std::toupper(uint8_t(v[0])));
      o.mode = 4;
      wide(0);
      return true;
    }
    if (!parseNumber(v, n)) return a.fail("bad immediate " + t);
    // #-1 becomes mode 2 with the word 0xFFFF; #70000 does not fit and becomes mode 4 with two
    // words.
    if (n >= -32768 && n <= 32767) { o.mode = 2; o.words = {uint16_t(int16_t(n))}; }
    else { o.mode = 4; wide(n); }
    return true;
  }
  if (t.rfind("fp[", 0) == 0) {
    size_t close = t.find(']');
    if (close == std::string::npos || !parseNumber(t.substr(3, close - 3), n)) return a.fail("bad stack operand " + t);
    std::string rest = trim(t.substr(close + 1));
    if (rest.empty()) {
      if (n >= -32768 && n <= 32767) { o.mode = 3; o.words = {uint16_t(int16_t(n))}; }
      else { o.mode = 6; wide(n); }
      return true;
    }
    long long member = 0;
    // After the `]` only `->` followed by a number is accepted.
    if (rest.rfind("->", 0) != 0 || !parseNumber(rest.substr(2), member)) return a.fail("bad member operand " + t);
    o.mode = 7;
    o.words = {uint16_t(int16_t(n)), uint16_t(int16_t(member))};
    return true;
  }
  // Memory addresses always take two words, however small.
  if (t[0] == '[' && t.back() == ']') {
    std::string inner = trim(t.substr(1, t.size() - 2));
    o.mode = 5;
    if (inner.size() > 1 && std::isalpha(uint8_t(inner[0])) && inner[1] == '"') {
      std::string rest;
      if (!takeQuoted(inner.substr(1), o.fixupSymbol, rest)) return a.fail("bad symbol operand " + t);
      o.fixupKind = char(std::toupper(uint8_t(inner[0])));
      long long addend = 0;
      // An empty rest means an addend of 0; the addend fills the two words that the fixup later
      // patches.
      if (!rest.empty() && !parseNumber(rest[0] == '+' ? rest.substr(1) : rest, addend)) return a.fail("bad addend " + t);
      wide(addend);
      return true;
    }
    if (!parseNumber(inner, n)) return a.fail("bad address " + t);
    wide(n);
    return true;
  }
  return a.fail("bad operand " + t);
}

// Splits at commas outside quotes; empty text gives no entries, while "a," gives "a" and an empty
// entry, which encodes as mode 0.
std::vector<std::string> splitOperands(const std::string& s) {
  std::vector<std::string> out;
  std::string current;
  bool quoted = false;
  for (char c : s) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) { out.push_back(current); current.clear(); }
    else current += c;
  }
  if (!trim(current).empty() || !out.empty()) out.push_back(current);
  return out;
}

bool assembleLine(Assembler& a, std::string line) {
  size_t semicolon = std::string::npos;
  bool quoted = false;
  // The comment starts at the first ';' outside quotes; a quote after a backslash does not toggle,
  // so `.string "a\";b"` keeps its ';'.
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"' && (i == 0 || line[i - 1] != '\\')) quoted = !quoted;
    if (line[i] == ';' && !quoted) { semicolon = i; break; }
  }
  line = trim(line.substr(0, semicolon));
  if (line.empty()) return true;
  // A label is a single word ending in ':'; it names the current word count, the address of the
  // next emitted word.
  if (line.back() == ':' && line.find(' ') == std::string::npos) {
    a.labels[line.substr(0, line.size() - 1)] = int(a.code.size());
    return true;
  }
  std::istringstream in(line);
  std::string head;
  in >> head;
  std::string rest = trim(line.substr(head.size()));
  if (head == ".data") {
    long long n;
    if (!parseNumber(rest, n) || n < 0) return a.fail("bad .data");
    a.dataSize = int(n);
    return true;
  }
  if (head == ".string") {
    std::string text, after;
    if (!takeQuoted(rest, text, after)) return a.fail("bad .string");
    // Each string is keyed by its index times 4 in hexadecimal: the third .string is written as 8.
    a.strings += hex(unsigned(a.stringCount++ * 4)) + " \"" + text + "\"\n";
    return true;
  }
  if (head == ".assume" || head == ".export") {
    if (rest.size() < 3) return a.fail("bad " + head);
    // The kind is the first operand character, upper-cased; the symbol is the first quoted text
    // after it. For .export the value is the text before the quote, for .assume the text after it.
    char kind = char(std::toupper(uint8_t(rest[0])));
    std::string body = trim(rest.substr(1));
    size_t quote = body.find('"');
    std::string symbol, after;
    if (quote == std::string::npos || !takeQuoted(body.substr(quote), symbol, after)) return a.fail("bad " + head);
    std::string valueText = trim(body.substr(0, quote));
    long long value = 0;
    if (head == ".assume") {
      if (!parseNumber(after, value)) return a.fail("bad .assume value");
      a.assumptions += std::string(1, kind) + " \"" + symbol + "\" " + std::to_string(value) + "\n";
      return true;
    }
    // A C export takes a label's address, 0 in the first pass when the label comes later.
    if (kind == 'C') {
      auto it = a.labels.find(valueText);
      if (it == a.labels.end()) {
        if (a.finalPass) return a.fail("unknown label " + valueText);
      } else {
        value = it->second;
      }
    } else if (!parseNumber(valueText, value)) {
      return a.fail("bad .export value");
    }
    a.exports += std::string(1, kind) + " " + hex(unsigned(value)) + " \"" + symbol + "\"\n";
    return true;
  }
  if (head == ".raw") {
    std::istringstream words(rest);
    std::string w;
    std::string text = hex(unsigned(a.code.size())) + " :";
    while (words >> w) {
      // Every word is read as hexadecimal, so "1F" gives 0x001F; all words of the line share one
      // listing line.
      a.code.push_back(uint16_t(std::strtoul(w.c_str(), nullptr, 16)));
      text += " " + w;
    }
    a.codeLines.push_back(text);
    return true;
  }
  // Matches case-insensitively against the names' characters, skipping empty names; a later match
  // overrides an earlier one.
  int op = -1;
  for (int i = 0; i < VOP_COUNT; ++i)
    if (kVelmorOpcodeNames[i][0] && head.size() == std::string(kVelmorOpcodeNames[i]).size()) {
      bool same = true;
      for (size_t c = 0; c < head.size(); ++c)
        if (std::toupper(uint8_t(head[c])) != kVelmorOpcodeNames[i][c]) same = false;
      if (same) op = i;
    }
  if (op < 0) return a.fail("unknown instruction " + head);
  std::vector<std::string> texts = splitOperands(rest);
  if (texts.size() > 3) return a.fail("too many operands");
  // Missing operands become empty text, which encodes as mode 0 with no words.
  texts.resize(3);
  int address = int(a.code.size());
  Operand operands[3];
  uint16_t word = uint16_t(op);
  for (int k = 0; k < 3; ++k) {
    if (!encodeOperand(a, texts[k], address, operands[k])) return false;
    // The opcode fills the low bits and each mode sits 3 bits apart from bit 7: opcode 5 with
    // modes 3, 2, 0 gives 5 | 3<<7 | 2<<10 = 0x985.
    word |= uint16_t(operands[k].mode << (7 + 3 * k));
  }
  std::string text = hex(unsigned(address)) + " : " + hex(word);
  a.code.push_back(word);
  for (Operand& o : operands) {
    // Recorded after the instruction word and earlier operands' words are pushed, so the address
    // is that of this operand's first word.
    if (o.fixupKind) a.fixups.push_back({o.fixupKind, o.fixupSymbol, int(a.code.size())});
    for (uint16_t w : o.words) {
      a.code.push_back(w);
      text += ' ';
      text += hex(w);
    }
  }
  a.codeLines.push_back(text);
  return true;
}

bool runPass(Assembler& a, const std::string& listing) {
  std::istringstream in(listing);
  std::string line;
  // Restarted so both passes report the same line numbers.
  a.lineNumber = 0;
  while (std::getline(in, line)) {
    ++a.lineNumber;
    if (!assembleLine(a, line)) return false;
  }
  return true;
}

}  // namespace

bool velmorAssemble(const std::string& listing, std::string& objectText, std::string& error) {
  Assembler first;
  if (!runPass(first, listing)) {
    error = first.error;
    return false;
  }
  Assembler a;
  a.labels = first.labels;
  a.finalPass = true;
  if (!runPass(a, listing)) {
    error = a.error;
    return false;
  }
  // Header lines: format version 1, data size, then the code length in words.
  std::string out = "1\n" + std::to_string(a.dataSize) + "\n" + std::to_string(a.code.size()) + "\n";
  if (!a.strings.empty()) out += "BEGIN STRINGS\n" + a.strings + "END STRINGS\n";
  if (!a.assumptions.empty()) out += "BEGIN ASSUMPTIONS\n" + a.assumptions + "END ASSUMPTIONS\n";
  if (!a.exports.empty()) out += "BEGIN EXPORTS\n" + a.exports + "END EXPORTS\n";
  out += "BEGIN CODE\n";
  for (const std::string& l : a.codeLines) out += l + "\n";
  out += "END CODE\n";
  if (!a.fixups.empty()) {
    out += "BEGIN FIXUPS\n";
    // Fixups are grouped by kind and symbol in map order, each group listing its addresses in the
    // order they were emitted.
    std::map<std::pair<char, std::string>, std::vector<int>> bySymbol;
    for (const Fixup& f : a.fixups) bySymbol[{f.kind, f.symbol}].push_back(f.address);
    for (auto& [key, addresses] : bySymbol) {
      out += std::string(1, key.first) + " \"" + key.second + "\"\n";
      for (int at : addresses) {
        out += '@';
        out += hex(unsigned(at));
        out += '\n';
      }
    }
    out += "END FIXUPS\n";
  }
  out += "END PROGRAM\n";
  objectText = out;
  return true;
}
