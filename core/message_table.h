#pragma once
// The message table (translations of the fixed texts the player may see, keyed
// by the English text itself), the language state with its two-letter codes,
// and the platform codes and names used in file and archive names.

class CInStream;

enum ELanguage : int {
  eLanguageEnglish = 0,
  eLanguageFrench = 1,
  eLanguageItalian = 2,
  eLanguageSpanish = 3,
  eLanguageGerman = 4,
  eLanguageJapanese = 5,
  eLanguagePortuguese = 6,
  eLanguageDutch = 7,
  eLanguageKorean = 8,
  eLanguageCzech = 9,
  eLanguageHungarian = 10,
  eLanguagePolish = 11,
  eLanguageRussian = 12,
  eLanguageDanish = 13,
  eLanguageNorwegian = 14,
  eLanguageSwedish = 15,
  eLanguageCount = 16,
};

enum EPlatform : int {
  ePlatformW32 = 1,
  ePlatformMAC = 2,
  ePlatformPS2 = 3,
  ePlatformXBX = 4,
  ePlatformGCB = 5,
  ePlatformXB2 = 6,
  ePlatformPSP = 7,
  ePlatformEDT = 8,
  ePlatformPS3 = 9,
  ePlatformWII = 10,
  ePlatformUNX = 11,
};

// Both take the console's language during static initialisation.
extern ELanguage currentLanguage;
extern ELanguage currentAudioLanguage;

inline constexpr int kMaxMessages = 1024;
inline constexpr int kMaxMessageKeyLength = 1023;
inline constexpr int kMaxMessageTextLength = 2047;

// The table: keys sorted by strcmp, each message at the same index; every text
// lives in memBlock (a key directly followed by its message, each terminated).
extern const char* tagList[kMaxMessages];
extern const char* textList[kMaxMessages];
extern int messageCount;
extern char* memBlock;
extern int doubleByteFlag;        // header fields of the message list, kept
extern char doubleByteFont[256];

// Loads the message list at `path` (the game passes "world\<code>\msglist.txt").
// False, and no table, when the file is missing, empty or cannot be opened.
// A malformed list stops the program (see initMessageFromStream).
bool initMessage(const char* path);

// Loads the table from `length` bytes of `stream` (a text-mode stream over the
// message list; `path` names it in reports). Layout, line by line: any text;
// the version, which must be 0; any text; doubleByteFlag; any text; the font
// name in double quotes; then one entry per line: "key", "message". Fatal:
// "Unknown message file version", "Error reading message file on line %d",
// "Unknown character excape sequence \%c in message file on line %d",
// "Message too long on line %d" (keys over 1,023, messages over 2,047
// characters), "Too many messages in %s" (over 1,024 entries), "Out of memory".
// Entry lines count from 7. False, and no table, for a length below 1.
bool initMessageFromStream(CInStream& stream, int length, const char* path);

// Frees the table; every lookup then returns its key.
void killMessageTable();

// The message of `key`, or `key` itself when the table has none (also before
// any table is loaded). Keys compare by bytes: case matters.
const char* messageLookup(const char* key);

// One quoted text: white space, '"', characters up to the closing '"' with the
// escapes \t \n \' \\ \". At most maxLength - 1 characters fit in `buffer`.
void readString(CInStream& stream, char* buffer, int maxLength, int line);

const char* getLanguageCode(ELanguage language);  // "en" .. "sv"; "??" for others
ELanguage getCurrentLanguage();
// Fatal "Unknown platform" for numbers outside 1..11.
const char* getPlatformCode(EPlatform platform);  // "W32" .. "UNX"
const char* getPlatformName(EPlatform platform);
