/*
 * Tests the path-string helpers: splitting into drive, directory, name and extension, merging them
 * back, and changing or removing extensions. It also covers stripping a leading folder, splitting
 * relative to a world folder, appending relative paths, walking wildcard lists, and checking that
 * data-supplied names stay inside their folder. Every helper writes into caller buffers. These are
 * 256 bytes here unless a test passes a smaller size.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/file_name.h"

namespace {

// One row of expected splitFilename output; an empty string means that part is absent.
struct SplitCase {
  const char* path;
  const char* drive;
  const char* directory;
  const char* name;
  const char* extension;
};

}  // namespace

TEST(FileName, SplitTakesDriveDirectoryNameAndLastExtension) {
  // Both slash kinds end the directory. The extension runs from the last dot, so ".hidden" is all
  // extension, and a dot inside a directory ("c.d/") does not count.
  const SplitCase cases[] = {
      {"X:data\\world\\level.lvl", "X:", "data\\world\\", "level", ".lvl"},
      {"a.b.c", "", "", "a.b", ".c"},
      {".hidden", "", "", "", ".hidden"},
      {"dir\\sub\\", "", "dir\\sub\\", "", ""},
      {"x:", "x:", "", "", ""},
      {"a/b\\c.d/e", "", "a/b\\c.d/", "e", ""},
      {"", "", "", "", ""},
  };
  for (const SplitCase& c : cases) {
    char drive[256], directory[256], name[256], extension[256];
    splitFilename(c.path, drive, directory, name, extension);
    EXPECT_STREQ(drive, c.drive) << c.path;
    EXPECT_STREQ(directory, c.directory) << c.path;
    EXPECT_STREQ(name, c.name) << c.path;
    EXPECT_STREQ(extension, c.extension) << c.path;
  }
  char name[256];
  // Null output pointers are skipped, so a caller can ask for just the name.
  splitFilename("only\\name.txt", nullptr, nullptr, name, nullptr);
  EXPECT_STREQ(name, "name");
}

TEST(FileName, OverLongComponentsAreCutToTheirBuffers) {
  // The 400-character name is cut to 255 characters plus the terminator, while the directory and
  // the ".e" extension after it are still found.
  std::string path = "d\\" + std::string(400, 'n') + ".e";
  char directory[256], name[256], extension[256];
  splitFilename(path.c_str(), nullptr, directory, name, extension);
  EXPECT_EQ(std::strlen(name), 255u);
  EXPECT_STREQ(directory, "d\\");
  EXPECT_STREQ(extension, ".e");

  char small[8];
  // With a size of 8, the merged text "directory\\name.txt" is cut to 7 characters plus the
  // terminator.
  mergeFilename(small, "", "directory", "name", "txt", sizeof small);
  EXPECT_STREQ(small, "directo");
}

TEST(FileName, MergeAddsOnlyMissingSeparators) {
  char out[256];
  // A colon, backslash and dot are added only where the part lacks them. So "X" and "X:", "data"
  // and "data\\", "txt" and ".txt" give the same result.
  mergeFilename(out, "X", "data", "f", "txt");
  EXPECT_STREQ(out, "X:data\\f.txt");
  mergeFilename(out, "X:", "data\\", "f", ".txt");
  EXPECT_STREQ(out, "X:data\\f.txt");
  // Only a trailing backslash counts as a separator, so "dir/" still gets a backslash after it.
  mergeFilename(out, nullptr, "dir/", "x", nullptr);
  EXPECT_STREQ(out, "dir/\\x");
  mergeFilename(out, "", "", "x", "txt");
  EXPECT_STREQ(out, "x.txt");
}

TEST(FileName, ExtensionsChangeAndGo) {
  char path[256] = "X:dir\\file.old";
  changeExtension(path, "new");
  EXPECT_STREQ(path, "X:dir\\file.new");
  changeExtension(path, ".lvl");
  EXPECT_STREQ(path, "X:dir\\file.lvl");
  removeExtension(path);
  EXPECT_STREQ(path, "X:dir\\file");
  // An empty extension adds no dot, and the path is left unchanged.
  changeExtension(path, "");
  EXPECT_STREQ(path, "X:dir\\file");
}

TEST(FileName, RemoveLeadingDirectory) {
  char path[256];
  std::strcpy(path, "Data\\Level1\\x.lvl");
  // The prefix matches regardless of case and of slash kind, and the separator after it is removed
  // too.
  EXPECT_TRUE(removeLeadingDirectory(path, "data/"));
  EXPECT_STREQ(path, "Level1\\x.lvl");

  std::strcpy(path, "database\\x");
  // The match must end at a component boundary, so "data" does not strip the front of "database".
  EXPECT_FALSE(removeLeadingDirectory(path, "data"));
  EXPECT_STREQ(path, "database\\x");

  // A path equal to the prefix becomes empty and still counts as removed.
  std::strcpy(path, "data");
  EXPECT_TRUE(removeLeadingDirectory(path, "data"));
  EXPECT_STREQ(path, "");

  std::strcpy(path, "da");
  EXPECT_FALSE(removeLeadingDirectory(path, "data"));
  // A prefix longer than the path, a bare separator or an empty prefix removes nothing.
  EXPECT_FALSE(removeLeadingDirectory(path, "\\"));
  EXPECT_FALSE(removeLeadingDirectory(path, ""));
  EXPECT_STREQ(path, "da");
}

TEST(FileName, SplitRelativeToWorld) {
  char directory[256], name[256], extension[256];
  // The directory runs through the first component equal to the world name, and everything after
  // it, subfolders included, goes into name without the extension.
  splitRelFilename("world\\ep1\\level2.lvl", "world", nullptr, directory, name, extension);
  EXPECT_STREQ(directory, "world\\");
  EXPECT_STREQ(name, "ep1\\level2");
  EXPECT_STREQ(extension, ".lvl");

  splitRelFilename("data\\world\\a\\b.txt", "world\\", nullptr, directory, name, nullptr);
  EXPECT_STREQ(directory, "data\\world\\");
  EXPECT_STREQ(name, "a\\b");

  // Without a matching component, the directory is empty and the whole path minus its extension
  // becomes the name.
  splitRelFilename("other\\ep1\\x.lvl", "world", nullptr, directory, name, nullptr);
  EXPECT_STREQ(directory, "");
  EXPECT_STREQ(name, "other\\ep1\\x");

  splitRelFilename("World\\x.lvl", "world", nullptr, directory, name, nullptr);  // case matters
  EXPECT_STREQ(directory, "");
  EXPECT_STREQ(name, "World\\x");

  splitRelFilename("a\\x.lvl", nullptr, nullptr, directory, name, nullptr);
  EXPECT_STREQ(directory, "");
  EXPECT_STREQ(name, "a\\x");
}

TEST(FileName, AppendPath) {
  const struct {
    const char* base;
    const char* relative;
    const char* expected;
  } cases[] = {
      {"X:data\\sub", "x\\y.txt", "X:data\\sub\\x\\y.txt"},
      {"X:data\\sub", "\\x\\y.txt", "X:\\x\\y.txt"},
      {"X:data\\sub", "D:y.txt", "D:y.txt"},
      {"X:data\\sub", "\\\\server\\y.txt", "\\\\server\\y.txt"},
      {"data/", "a.txt", "data/\\a.txt"},  // merging adds its own separator
      {"", "dir\\a.txt", "dir\\a.txt"},
      {"base", "..\\a", "base\\..\\a"},
  };
  for (const auto& c : cases) {
    char out[256];
    appendPath(c.base, c.relative, out);
    EXPECT_STREQ(out, c.expected) << c.base << " + " << c.relative;
  }
}

TEST(FileName, ParseNextWildcard) {
  // Entries are trimmed of spaces, and the delimiter that ended each one is reported through the
  // third argument.
  const char* list = " a.txt , b ;c;  ";
  char entry[256], delimiter = 0;
  const char* p = parseNextWildcard(list, entry, &delimiter);
  EXPECT_STREQ(entry, "a.txt");
  EXPECT_EQ(delimiter, ',');
  p = parseNextWildcard(p, entry, &delimiter);
  EXPECT_STREQ(entry, "b");
  EXPECT_EQ(delimiter, ';');
  // After "c", the trailing spaces are still left, so a pointer comes back. The next call yields
  // an empty entry and null.
  p = parseNextWildcard(p, entry, &delimiter);
  EXPECT_STREQ(entry, "c");
  ASSERT_NE(p, nullptr);
  p = parseNextWildcard(p, entry, &delimiter);
  EXPECT_STREQ(entry, "");
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(parseNextWildcard(nullptr, entry, nullptr), nullptr);

  // An entry that reaches the end of the string returns null at once while still filling the
  // entry.
  p = parseNextWildcard("last", entry, nullptr);
  EXPECT_EQ(p, nullptr);
  EXPECT_STREQ(entry, "last");
}

TEST(FileName, WildcardListResolvesAgainstTheGroupsFirstEntry) {
  const char* list = "data\\*.pod, *.txt; other\\*.bin";
  const char* expected[] = {"data\\*.pod", "data\\*.txt", "other\\*.bin"};
  char out[256];
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(getFileWildcardList(list, i, out)) << i;
    EXPECT_STREQ(out, expected[i]);
  }
  std::strcpy(out, "junk");
  // An index past the last entry returns false and empties the output.
  EXPECT_FALSE(getFileWildcardList(list, 3, out));
  EXPECT_STREQ(out, "");

  // A ';' group starts again from no directory.
  EXPECT_TRUE(getFileWildcardList("a\\*.x; *.y", 1, out));
  EXPECT_STREQ(out, "*.y");
  // Empty entries do not count.
  EXPECT_TRUE(getFileWildcardList("a\\*.x,, *.y", 1, out));
  EXPECT_STREQ(out, "a\\*.y");
}

// isNameInsideFolder rejects null, empty, rooted and drive names, plus any name with a component
// that is exactly "..", even where folding would stay inside. "..x" and "..b" pass because they
// are ordinary names.
TEST(FileName, NamesFromDataStayInsideTheirFolder) {
  struct Case {
    const char* name;
    bool inside;
  } cases[] = {
      {"level.lvl", true},      {"ep1\\level.lvl", true}, {"a/..b/c", true},       {"..x", true},
      {nullptr, false},         {"", false},              {"\\abs", false},        {"/abs", false},
      {"C:level", false},       {"..", false},            {"a\\..\\b", false},     {"a/..", false},
      {"a/b/../../../c", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isNameInsideFolder(c.name), c.inside) << (c.name ? c.name : "(null)");
}
