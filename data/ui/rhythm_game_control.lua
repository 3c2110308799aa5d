-- RhythmGameControl.swf: the rhythm HUD. Its clip and "m_mcGameContainer"
-- both take vPlayIntro, vPlayOutro and vUpdate; the song's numbers arrive
-- every frame and only a change moves the display.
local clip = this
local game = clip:addClip{name = "m_mcGameContainer", visible = false}
clip.m_mcGameContainer = game
local kButtons = 3   -- A, B, shake

-- The prompts run along one row per button toward the "now" line; a prompt
-- comes in four measures ahead. Its x is where the song will be at its beat.
-- Each row starts with its button's name, the shake's written out.
local kNowX, kBeatWidth, kTrackStart, kTrackEnd, kRowY, kRowHeight = 110, 30, 98, 600, 364, 18
local kButtonNames, kButtonColors = {[0] = "A", [1] = "B", [2] = "SHAKE"}, {[0] = 0x60A0FF, [1] = 0xFF6060, [2] = 0x60E060}
local bar = game:addRect{name = "bar", x = 40, y = 360, width = 774, height = 64, color = 0x101830, alpha = 0.8}
local rows = {}
for i = 0, kButtons - 1 do
  rows[i] = game:addRect{name = "row" .. i, x = kTrackStart, y = kRowY + i * (kRowHeight + 2),
    width = kTrackEnd - kTrackStart, height = kRowHeight, color = 0x202A48}
  UI.text(game, {name = "rowLabel" .. i, font = "$GameFont2", size = i == 2 and 11 or 14, x = 44,
    y = kRowY + i * (kRowHeight + 2), width = kTrackStart - 48, height = kRowHeight, align = "center",
    text = kButtonNames[i], color = kButtonColors[i]})
end
local nowLine = game:addRect{name = "now", x = kNowX - 2, y = 362, width = 4, height = 60, color = 0x8090C0}
local notes = game:addClip{name = "notes"}
-- prompts[i] = {button, first, last, taps, clip}; windows[beat] = true while
-- that global beat's window is open.
local prompts, windows, promptCount = {}, {}, 0
local meterBack = game:addRect{name = "meterBack", x = 620, y = 392, width = 180, height = 10, color = 0x303A60}
local meter = game:addRect{name = "meter", x = 620, y = 392, width = 0, height = 10, color = 0x60E060}
local scoreText = UI.text(game, {name = "score", font = "$GameFont2", size = 20, x = 620, y = 364, width = 180,
  height = 24, align = "right"})
local beatText = UI.text(game, {name = "beat", size = 12, x = 620, y = 404, width = 180, height = 16, align = "right"})
local feedback = UI.text(game, {name = "feedback", font = "$GameFont2", size = 24, x = kNowX - 100, y = 326,
  width = 200, height = 28, align = "center"})
-- In a two-player game the players take the song in turns: whose turn it is
-- shows over the track's right end, by the disc's names for the players.
local kPlayerNames = {[0] = "$ui_multiplayer_1", [1] = "$ui_multiplayer_2"}
local playerText = UI.text(game, {name = "player", font = "$GameFont2", size = 16, x = 400, y = 338, width = 200,
  height = 20, align = "right", color = 0xFFF0B0})
local kFeedback = {[0] = "OK", [1] = "GOOD", [2] = "PERFECT"}
local kFeedbackColor = {[0] = 0xFF8040, [1] = 0xFFE060, [2] = 0x60E0FF}
local sections = game:addClip{name = "sections", x = 620, y = 346}
local s = {frame = 0, bpm = 0, perMeasure = 0, beatDuration = 0, players = 0, player = 0, measure = 0, beat = 0,
  beatTimer = 0, songTimer = 0, scoring = false, score = 0, sectionCount = 0}

local function shown(on)
  game.visible = true
  game.alpha = on and 0 or 1
  game:tween{alpha = on and 1 or 0, seconds = UI.kFade, onEnd = function(g) g.visible = on end}
end
local function paintBeat()
  beatText.text = string.format("%d:%d", s.measure, s.beat)
end
local function int(v) return math.tointeger(tonumber(v) or -1) or -1 end

-- The song's position in beats, counted as the judge counts them.
local function position()
  local into = 0
  if s.beatDuration > 0 then into = math.max(0, math.min(1, s.beatTimer / s.beatDuration)) end
  return s.measure * 4 + s.beat + into
end
local function lastBeat(p) return p.last >= p.first and p.last or p.first end
local function inWindow(p)
  if p.taps > 0 or p.last >= p.first then
    -- A hold is pressed at its first beat; a tap run is tapped all along it.
    if p.taps == 0 then return windows[p.first] == true end
    for b = p.first, lastBeat(p) do if windows[b] then return true end end
    return false
  end
  return windows[p.first] == true
end
local function paintPrompt(p)
  p.clip.note.color = inWindow(p) and 0xFFFFFF or kButtonColors[p.button]
end
local function placePrompts()
  local now = position()
  for i = #prompts, 1, -1 do
    local p = prompts[i]
    if lastBeat(p) < now - 1 then
      p.clip:remove()
      table.remove(prompts, i)
    else
      local x = kNowX + (p.first - now) * kBeatWidth
      p.clip.x = x
      p.clip.visible = x < kTrackEnd and x + p.clip.note.width > kTrackStart
    end
  end
end

function clip:vInitialize() game.visible = false end
function clip:vPlayIntro() shown(true) end
function clip:vPlayOutro() shown(false) end
function clip:vUpdate() placePrompts() end
game.vPlayIntro = function() shown(true) end
game.vPlayOutro = function() shown(false) end
game.vUpdate = function() placePrompts() end

function game:vReset()
  s.score = 0
  for _, p in ipairs(prompts) do p.clip:remove() end
  prompts, windows = {}, {}
  nowLine.color = 0x8090C0
  sections:remove()
  sections = game:addClip{name = "sections", x = 620, y = 346}
  s.sectionCount = 0
  feedback.text = ""
  scoreText.text = "0"
end
function game:vSetGameFrame(n) s.frame = math.tointeger(tonumber(n) or 1) or 1; bar.color = 0x101830 + s.frame * 0x040404 end
function game:vSetNumberOfBeatsPerMinute(n) s.bpm = tonumber(n) or 0 end
function game:vSetNumberOfBeatsPerMeasures(n) s.perMeasure = tonumber(n) or 0 end
function game:vSetBeatDuration(d) s.beatDuration = tonumber(d) or 0 end
local function paintPlayer() playerText.text = s.players == 2 and (kPlayerNames[s.player] or "") or "" end
function game:vSetNumberOfActivePlayers(n) s.players = tonumber(n) or 0; paintPlayer() end
function game:vSetCurrentPlayerIndex(n) s.player = tonumber(n) or 0; paintPlayer() end
function game:vSetScore(v)
  v = tonumber(v) or 0
  if v == s.score and scoreText.text ~= "" then return end
  s.score = v
  scoreText.text = string.format("%d", math.floor(v))
end
function game:vSetCurrentMeasure(n)
  n = tonumber(n) or 0
  if n ~= s.measure then s.measure = n; paintBeat() end
end
function game:vSetCurrentBeat(n)
  n = tonumber(n) or 0
  if n ~= s.beat then s.beat = n; paintBeat() end
end
function game:vSetCurrentBeatTimer(t) s.beatTimer = tonumber(t) or 0 end
function game:vSetCurrentSongTimer(t) s.songTimer = tonumber(t) or 0 end
function game:vSetScoringEnabled(on)
  on = on and true or false
  if on ~= s.scoring then s.scoring = on; scoreText.alpha = on and 1 or 0.5 end
end
-- A prompt: button (0 A, 1 B, 2 shake), first beat, last beat (-1 for a
-- press) and taps, the beats global (measure x 4 + beat).
function game:bCreateButton(button, first, last, taps)
  button, first, last, taps = int(button), int(first), int(last), math.max(0, int(taps))
  if button < 0 or button >= kButtons or first < 0 then return false end
  promptCount = promptCount + 1
  local p = {button = button, first = first, last = last, taps = taps}
  local length = last > first and (last - first) * kBeatWidth or 0
  p.clip = notes:addClip{name = "prompt" .. promptCount, x = kTrackEnd, y = kRowY + button * (kRowHeight + 2),
    visible = false}
  if length > 0 then
    p.clip:addRect{name = "trail", x = 0, y = 5, width = length, height = kRowHeight - 10, color = kButtonColors[button],
      alpha = 0.6}
  end
  p.clip:addRect{name = "note", x = -7, y = 1, width = 14, height = kRowHeight - 2, color = kButtonColors[button]}
  if length > 0 then
    p.clip:addRect{name = "end", x = length - 3, y = 1, width = 6, height = kRowHeight - 2, color = kButtonColors[button]}
  end
  if taps > 0 then
    UI.text(p.clip, {name = "taps", size = 12, x = 10, y = 1, width = 40, height = kRowHeight - 2,
      text = "x" .. taps})
  end
  prompts[#prompts + 1] = p
  placePrompts()
  return true
end
local function paintWindows()
  local open = false
  for _, p in ipairs(prompts) do
    paintPrompt(p)
    if inWindow(p) then open = true end
  end
  nowLine.color = open and 0xFFFFFF or 0x8090C0
end
function game:vBeatWindowOpen(beat)
  beat = int(beat)
  if beat < 0 or windows[beat] then return end
  windows[beat] = true
  paintWindows()
end
local function close(beat)
  beat = int(beat)
  if not windows[beat] then return end
  windows[beat] = nil
  paintWindows()
end
game.vBeatWindowClosed = function(_, beat) close(beat) end
game.vBeatTrailWindowClosed = function(_, beat) close(beat) end
game.vBeatTrailReleaseWindowOpen = function(_, beat) game:vBeatWindowOpen(beat) end
game.vBeatTrailReleaseWindowClosed = function(_, beat) close(beat) end
-- A press counts when a prompt of its button is in an open window.
function game:bHandleButtonPress(button)
  button = int(button)
  for _, p in ipairs(prompts) do
    if p.button == button and inWindow(p) then return true end
  end
  return false
end
function game:vHandleButtonRelease(button) end
function game:vCreateBeatFeedbackEffect(button, quality)
  quality = math.tointeger(tonumber(quality) or 0) or 0
  feedback.text = kFeedback[quality] or ""
  feedback.color = kFeedbackColor[quality] or 0xFFFFFF
end
function game:vCreateMeasureFeedbackEffect(n) end
-- The judge sends the meter as a share of its notches, 0 to 1.
function game:vSetMeterSlidePercentage(p)
  p = math.max(0, math.min(1, tonumber(p) or 0))
  meter.width = meterBack.width * p
end
function game:vAddScoreSection(a, b)
  s.sectionCount = s.sectionCount + 1
  -- Every measure ahead that names a failure animation is a section: small
  -- enough that a whole song's fit on the bar.
  sections:addRect{name = "section" .. s.sectionCount, x = (s.sectionCount - 1) * 11, y = 0, width = 9, height = 8,
    color = 0x808080}
end
function game:vSetScoreSectionSuccessful(ok)
  local r = sections["section" .. s.sectionCount]
  if r then r.color = ok and 0x60E060 or 0xE06060 end
end
