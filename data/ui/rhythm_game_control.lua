-- RhythmGameControl.swf: the rhythm HUD. Its clip and "m_mcGameContainer"
-- both take vPlayIntro, vPlayOutro and vUpdate; the song's numbers arrive
-- every frame and only a change moves the display.
local clip = this
local game = clip:addClip{name = "m_mcGameContainer", visible = false}
clip.m_mcGameContainer = game
local kLanes = 3

local bar = game:addRect{name = "bar", x = 40, y = 360, width = 774, height = 64, color = 0x101830, alpha = 0.8}
local lanes, windows = {}, {}
for i = 0, kLanes - 1 do
  lanes[i] = game:addRect{name = "lane" .. i, x = 327 + i * 70, y = 368, width = 60, height = 48, color = 0x303A60}
end
local meter = game:addRect{name = "meter", x = 60, y = 372, width = 0, height = 12, color = 0x60E060}
local scoreText = UI.text(game, {name = "score", font = "$GameFont2", size = 20, x = 620, y = 374, width = 180,
  height = 24, align = "right"})
local beatText = UI.text(game, {name = "beat", size = 12, x = 60, y = 396, width = 200, height = 16})
local feedback = UI.text(game, {name = "feedback", font = "$GameFont2", size = 24, x = 327, y = 320, width = 200,
  height = 28, align = "center"})
local kFeedback = {[0] = "OK", [1] = "GOOD", [2] = "PERFECT"}
local kFeedbackColor = {[0] = 0xFF8040, [1] = 0xFFE060, [2] = 0x60E0FF}
local sections = game:addClip{name = "sections", x = 60, y = 344}
local s = {frame = 0, bpm = 0, perMeasure = 0, beatDuration = 0, players = 0, player = 0, measure = 0, beat = 0,
  beatTimer = 0, songTimer = 0, scoring = false, score = 0, buttons = {}, sectionCount = 0}

local function shown(on)
  game.visible = true
  game.alpha = on and 0 or 1
  game:tween{alpha = on and 1 or 0, seconds = UI.kFade, onEnd = function(g) g.visible = on end}
end
local function paintBeat()
  beatText.text = string.format("%d:%d", s.measure, s.beat)
end

function clip:vInitialize() game.visible = false end
function clip:vPlayIntro() shown(true) end
function clip:vPlayOutro() shown(false) end
function clip:vUpdate() end
game.vPlayIntro = function() shown(true) end
game.vPlayOutro = function() shown(false) end
game.vUpdate = function() end

function game:vReset()
  s.buttons, s.score = {}, 0
  for i = 0, kLanes - 1 do windows[i] = false; lanes[i].color = 0x303A60 end
  sections:remove()
  sections = game:addClip{name = "sections", x = 60, y = 344}
  s.sectionCount = 0
  feedback.text = ""
  scoreText.text = "0"
end
function game:vSetGameFrame(n) s.frame = math.tointeger(tonumber(n) or 1) or 1; bar.color = 0x101830 + s.frame * 0x040404 end
function game:vSetNumberOfBeatsPerMinute(n) s.bpm = tonumber(n) or 0 end
function game:vSetNumberOfBeatsPerMeasures(n) s.perMeasure = tonumber(n) or 0 end
function game:vSetBeatDuration(d) s.beatDuration = tonumber(d) or 0 end
function game:vSetNumberOfActivePlayers(n) s.players = tonumber(n) or 0 end
function game:vSetCurrentPlayerIndex(n) s.player = tonumber(n) or 0 end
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
function game:bCreateButton(a, b, c, d)
  s.buttons[#s.buttons + 1] = {a, b, c, d}
  return true
end
local function lane(i) return lanes[math.tointeger(tonumber(i) or -1) or -1] end
function game:vBeatWindowOpen(i)
  local l = lane(i)
  if l then windows[math.tointeger(tonumber(i))] = true; l.color = 0x6080E0 end
end
local function close(i)
  local l = lane(i)
  if l then windows[math.tointeger(tonumber(i))] = false; l.color = 0x303A60 end
end
game.vBeatWindowClosed = function(_, i) close(i) end
game.vBeatTrailWindowClosed = function(_, i) close(i) end
game.vBeatTrailReleaseWindowOpen = function(_, i) local l = lane(i); if l then l.color = 0x80A0F0 end end
game.vBeatTrailReleaseWindowClosed = function(_, i) close(i) end
-- A press counts when its lane's window is open.
function game:bHandleButtonPress(i)
  local n = math.tointeger(tonumber(i) or -1)
  return n ~= nil and windows[n] == true
end
function game:vHandleButtonRelease(i) end
function game:vCreateBeatFeedbackEffect(i, quality)
  quality = math.tointeger(tonumber(quality) or 0) or 0
  feedback.text = kFeedback[quality] or ""
  feedback.color = kFeedbackColor[quality] or 0xFFFFFF
end
function game:vCreateMeasureFeedbackEffect(n) end
function game:vSetMeterSlidePercentage(p)
  p = math.max(0, math.min(100, tonumber(p) or 0))
  meter.width = 2 * p
end
function game:vAddScoreSection(a, b)
  s.sectionCount = s.sectionCount + 1
  sections:addRect{name = "section" .. s.sectionCount, x = (s.sectionCount - 1) * 20, y = 0, width = 16, height = 8,
    color = 0x808080}
end
function game:vSetScoreSectionSuccessful(ok)
  local r = sections["section" .. s.sectionCount]
  if r then r.color = ok and 0x60E060 or 0xE06060 end
end
