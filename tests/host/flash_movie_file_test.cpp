// The player's movie file: the writer's output read back, each broken header
// refused with its own message, and CreateMovie choosing player, recording
// or nothing by what the file holds.
#include <random>

#include "flash_player_fixture.h"
#include "host/flashkit/gfx_movie_file.h"

namespace {

// Returns the decoded text, or the marker "<refused>" when gfxReadMovieFile fails; the reader's
// message is copied out on every call, so tests can compare it after a refusal.
std::string readBack(const std::vector<uint8_t>& file, std::string* error = nullptr) {
  std::string text, why;
  const bool ok = gfxReadMovieFile(file.data(), file.size(), text, why);
  if (error) *error = why;
  return ok ? text : "<refused>";
}

}  // namespace

// Each text is round-tripped both plain and compressed: a short script, 70000 bytes that barely
// compress, 200000 identical bytes that compress heavily, and the empty string.
TEST(FlashMovieFile, PlainAndCompressedBodiesReadBack) {
  // A fixed seed keeps the noise identical on every run, so a failure can be reproduced.
  std::mt19937 random(7);
  std::string noise;   // incompressible: zlib's stored blocks
  // Each character falls between ' ' and ' ' + 89.
  for (int i = 0; i < 70000; ++i) noise += char(' ' + random() % 90);
  const std::string patterned(200000, 'a');
  for (const std::string& text : {std::string("this.x = 1"), noise, patterned, std::string()}) {
    for (bool compress : {false, true}) {
      SGfxMovieWriteOptions o;
      o.compress = compress;
      EXPECT_EQ(readBack(buildGfxMovie(text, o)), text) << text.size() << (compress ? " compressed" : " plain");
    }
  }
  const std::vector<uint8_t> file = buildGfxMovie("x");
  // The 16-byte header plus the single body byte of "x" gives 17.
  EXPECT_EQ(file.size(), 17u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "LMOV");
}

TEST(FlashMovieFile, EachBrokenHeaderHasItsOwnMessage) {
  const std::string source = "this.value = 42";
  // Builds the 15-byte source with the options altered by edit, so each case breaks exactly one
  // header field while the rest stay as the writer would set them.
  auto with = [&](auto edit, bool compress = false) {
    SGfxMovieWriteOptions o;
    o.compress = compress;
    edit(o);
    return buildGfxMovie(source, o);
  };
  std::vector<uint8_t> badMagic = buildGfxMovie(source);
  badMagic[0] = 'X';
  std::vector<uint8_t> truncated = buildGfxMovie(source);
  truncated.resize(10);
  // Bytes 20 and 30 lie past the 16-byte header, inside the deflated body of 500 'q's, so the
  // header stays valid and only inflation can fail.
  std::vector<uint8_t> corrupt = buildGfxMovie(std::string(500, 'q'), {true});
  corrupt[20] ^= 0x5A;
  corrupt[30] ^= 0xA5;
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    const char* message;
  } cases[] = {
      {"magic", badMagic, "bad magic"},
      {"header", truncated, "truncated header: 10 of 16 bytes"},
      {"version", with([](auto& o) { o.version = 2; }), "unsupported version 2"},
      {"flags", with([](auto& o) { o.flags = 6; }), "unknown flags 0x6"},
      {"text cap", with([](auto& o) { o.textSize = (1 << 20) + 1; }), "text size 1048577 over the cap of 1048576 bytes"},
      {"stored cap", with([](auto& o) { o.storedSize = 0x7FFFFFFF; }),
       "stored size 2147483647 over the cap of 1048576 bytes"},
      {"stored long", with([](auto& o) { o.storedSize = 16; }), "stored size 16 but 15 bytes follow the header"},
      {"stored short", with([](auto& o) { o.storedSize = 14; }), "stored size 14 but 15 bytes follow the header"},
      {"plain sizes", with([](auto& o) { o.textSize = 10; }), "text size 10 differs from the stored size 15 of a plain body"},
      {"inflate", corrupt, "compressed body does not inflate to its text size 500"},
      {"inflate size", with([](auto& o) { o.textSize = 99; }, true), "compressed body does not inflate to its text size 99"},
      {"bytecode", buildGfxMovie("\x1bLuaT\x00\x19\x93"), "precompiled chunk refused: source text only"},
  };
  // Every case must be refused and must report its own exact message, so two cases sharing one
  // check would fail here.
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(readBack(c.file, &error), "<refused>") << c.what;
    EXPECT_EQ(error, c.message) << c.what;
  }
}

// Plain and packed movies get the played definition, a file without the movie magic falls back to
// the recording definition, and a syntax error, a precompiled chunk or a missing file yields null.
TEST_F(PlayerTest, CreateMovieChoosesThePlayerByTheHeader) {
  addMovie("played.gfx", "this.answer = 42");
  addMovie("packed.gfx", "this.answer = 43", true);
  addFile("marker.gfx", {'G', 'F', 'X', 1, 2, 3});
  addMovie("syntax.gfx", "this.answer = = 1");
  addFile("bytecode.gfx", buildGfxMovie("\x1bLua\x54"));

  GFxMovieDef* played = load("played.gfx");
  ASSERT_NE(played, nullptr);
  EXPECT_TRUE(played->IsPlayed());
  GFxMovieDef* packed = load("packed.gfx");
  ASSERT_NE(packed, nullptr);
  GFxMovieDef* marker = load("marker.gfx");
  ASSERT_NE(marker, nullptr);
  EXPECT_FALSE(marker->IsPlayed()) << "other files keep the recording definition";
  EXPECT_EQ(marker->GetFileSize(), 6u);
  EXPECT_EQ(load("syntax.gfx"), nullptr) << "a syntax error nulls the load";
  EXPECT_EQ(load("bytecode.gfx"), nullptr);
  EXPECT_EQ(load("absent.gfx"), nullptr);

  // Both played definitions run their script on instantiation, so _root.answer holds the value
  // each source assigned: 42 plain, 43 compressed.
  for (GFxMovieDef* def : {played, packed}) {
    GFxMovieView* view = def->CreateInstance(GFxMovieDef::MemoryParams(), true);
    ASSERT_NE(view, nullptr);
    // Each view is handed to the fixture's views list.
    views.push_back(view);
    EXPECT_TRUE(view->IsPlayed());
    GFxValue answer;
    EXPECT_TRUE(view->GetVariable(&answer, "_root.answer"));
    EXPECT_EQ(answer.GetNumber(), def == played ? 42.0 : 43.0);
  }
  // The recording instance logs calls instead of running them, so invoking _root.vShow leaves only
  // its log entry.
  GFxMovieView* recording = marker->CreateInstance(GFxMovieDef::MemoryParams(), true);
  views.push_back(recording);
  EXPECT_FALSE(recording->IsPlayed());
  recording->Invoke("_root.vShow");
  EXPECT_EQ(recording->log("invoke"), std::vector<std::string>{"invoke _root.vShow()"});
}
