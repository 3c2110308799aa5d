// The player's runtime written in Lua: timers, frame labels, tweens, focus
// groups, deferred movie loads and the external-interface queue of the first
// frame. It runs inside each view's sandbox before the movie, under the same
// budgets, and hands its entry points back to the player; movies cannot reach
// them (they live only in the registry).
//
// Everything ordered lives in arrays: `pairs` order differs between runs.
#include "host/flashkit/gfx_player.h"

// Lua source run as one chunk: it receives the host table and the clip method table, installs
// movie-facing globals and clip methods, and returns the internals table (key, mouse, play,
// advance) the player calls. All state sits in upvalues that these functions share. Its first
// advance sends the ExternalInterface calls queued before it. Each advance then adds dt, runs
// loads asked on earlier advances, and steps tweens, label plays and timers, dropping finished
// entries before their callbacks run. key and mouse go to the newest enabled group whose owner, if
// any, is alive; a choice happens only on release, in the group that saw the press.
const char* const kGfxPlayerPrelude = R"LUA(
local host, methods = ...
local time, advances, started = 0, 0, false
local timers, labels, playing, tweens, groups, loads, early = {}, {}, {}, {}, {}, {}, {}
local alive = host.alive

-- ExternalInterface: calls made while the first frame is built wait for the
-- first Advance.
ExternalInterface = {}
function ExternalInterface.call(name, ...)
  if type(name) ~= "string" then error("ExternalInterface.call: the command is not a string", 2) end
  if started then return host.call(name, ...) end
  early[#early + 1] = table.pack(name, ...)
end

-- after(seconds, fn): runs fn once the movie's clock has moved that far.
function after(seconds, fn)
  local t = { due = time + (tonumber(seconds) or 0), fn = fn }
  function t.cancel() t.fn = nil end
  timers[#timers + 1] = t
  return t
end

-- clip:label(name, seconds, onEnd, onStart): a frame label the program may
-- play; onStart(clip) runs when it is played, onEnd(clip) when it has run.
function methods.label(clip, name, seconds, onEnd, onStart)
  local l = labels[clip]
  if not l then l = {}; labels[clip] = l end
  l[name] = { seconds = tonumber(seconds) or 0, onEnd = onEnd, onStart = onStart }
end

local function play(clip, name, run)
  local l = labels[clip] and labels[clip][name]
  for i = #playing, 1, -1 do if playing[i].clip == clip then table.remove(playing, i) end end
  if not l then return false end
  if run then
    playing[#playing + 1] = { clip = clip, left = l.seconds, onEnd = l.onEnd }
    if l.onStart then l.onStart(clip) end
  end
  return true
end
function methods.play(clip, name) return play(clip, name, true) end
function methods.stop(clip, name) return play(clip, name, false) end

-- clip:tween{x=, y=, scale=, alpha=, seconds=, onEnd=}: linear, on the
-- movie's clock; a new tween of a clip replaces its running one.
local tweened = { "x", "y", "scale", "alpha" }
function methods.tween(clip, fields)
  for i = #tweens, 1, -1 do if tweens[i].clip == clip then table.remove(tweens, i) end end
  local t = { clip = clip, from = {}, to = {}, t = 0, seconds = tonumber(fields.seconds) or 0, onEnd = fields.onEnd }
  for _, k in ipairs(tweened) do
    if fields[k] ~= nil then t.from[k] = clip[k]; t.to[k] = fields[k] end
  end
  tweens[#tweens + 1] = t
end

-- loadMovie(file, target, onLoaded): target is a clip or a level number; the
-- load finishes on a later Advance. onLoaded(clip) or onLoaded(nil, error).
function loadMovie(file, target, onLoaded)
  loads[#loads + 1] = { file = file, target = target, onLoaded = onLoaded, asked = advances }
end

-- Focus groups: the newest group takes keys and the pointer.
-- focusGroup{items = {clip, ...}, index = 1, axis = "vertical" | "horizontal",
--   wrap = false, onFocus = fn(group, i), onSelect = fn(group, i),
--   onCancel = fn(group), onKey = fn(group, code, i), onPointer = fn(group, kind, x, y),
--   owner = clip}
local Group = {}
Group.__index = Group
function focusGroup(fields)
  local g = setmetatable({ items = fields.items or {}, index = fields.index or 1, axis = fields.axis or "vertical",
    wrap = fields.wrap, onFocus = fields.onFocus, onSelect = fields.onSelect, onCancel = fields.onCancel,
    onKey = fields.onKey, onPointer = fields.onPointer, owner = fields.owner }, Group)
  groups[#groups + 1] = g
  return g
end
function Group:remove()
  for i = #groups, 1, -1 do if groups[i] == self then table.remove(groups, i) end end
end
function Group:focus(i)
  local n = #self.items
  if n == 0 then return end
  if i < 1 then i = self.wrap and n or 1 end
  if i > n then i = self.wrap and 1 or n end
  if i ~= self.index then
    self.index = i
    if self.onFocus then self.onFocus(self, i) end
  end
end
-- A group whose owner clip is gone (a screen unloaded under it) goes too.
local function top()
  for i = #groups, 1, -1 do
    local g = groups[i]
    if g.owner ~= nil and not alive(g.owner) then table.remove(groups, i)
    elseif g.enabled ~= false then return g end
  end
end

local internals = {}

local function under(g, x, y)
  for i = #g.items, 1, -1 do
    local c = g.items[i]
    if alive(c) and c.visible and host.hitTest(c, x, y) then return i end
  end
end

-- One press does one thing, and the last of the pointer and the pad's
-- directions to move says which, group by group: each group is a screen, or a
-- question over one, and keeps its own account. After the pointer moved, A
-- chooses the item under it, or nothing when it is over none; after the
-- directions moved the focus, or with no pointer on the stage (a faded
-- pointer is reported far off), A chooses the focused item wherever the
-- pointer rests. A group starts with the pointer's place as the last move:
-- a screen just shown is decided by where the pointer is, never by keys
-- pressed on an earlier one. The directions count for the group they move;
-- the pointer moving counts for every group. The pointer is reported every
-- frame whether it moved or not, so only a new position counts as a move;
-- the first seen on the stage is one (the pointer came onto it). The stage's
-- edge counts as off it, as the cursor counts the screen's: its position
-- before it has read the pointer is the corner.
--
-- A pointer placed (given back where the HOME menu's choice was) has not
-- moved: each group open then goes on from the pointer's place before, its
-- focus not following and its onPointer told of nothing at rest, until the
-- pointer moves from where it was placed. A group shown since counts the
-- place it was given, and so does every group of a view that had not seen
-- the pointer before: there is no place before to go on from.
local px, py = nil, nil
local stageWidth, stageHeight = host.stageWidth, host.stageHeight
local kMove, kDown, kUp, kPlace = 1, 2, 3, 7
local function onStage(x, y)
  return x ~= nil and x > 0 and x < stageWidth and y > 0 and y < stageHeight
end
-- Where the group counts the pointer.
local function pointerOf(g)
  if g.held then return g.held.x, g.held.y end
  return px, py
end
local function pointerLeads(g)
  return not g.keys and onStage(pointerOf(g))
end
local function pointerAt(kind, x, y)
  if kind == kPlace then
    if px ~= nil and (x ~= px or y ~= py) then
      for _, g in ipairs(groups) do
        if not g.held then g.held = { x = px, y = py } end
      end
    end
  elseif x ~= px or y ~= py then
    for _, g in ipairs(groups) do g.keys, g.held = false, nil end
  end
  px, py = x, y
end

-- A chooses when it comes up, in the group that saw it go down: the button
-- that chose is released before whatever the choice opens or resumes reads
-- the controller, and a press still held from an earlier screen chooses
-- nothing in the group that has appeared since. By the pointer, it chooses
-- the item it went down on and came up on.
--
-- One press of the Remote's A arrives twice, as Enter from the controller's
-- key mapping and as the pointer's button from the cursor, in either order.
-- Whichever release comes first decides and disarms the other, so a press
-- chooses once, or not at all.
local armed, pressed
local function press(g)
  armed = g
  pressed = nil
  if not g then return end
  local x, y = pointerOf(g)
  local i = x and under(g, x, y)
  pressed = i and g.items[i]
end
local function release(g)
  local was = pressed
  if g == nil or g ~= armed then
    armed = nil
    return
  end
  armed, pressed = nil, nil
  if not pointerLeads(g) then
    if g.onSelect then g.onSelect(g, g.index) end
    return
  end
  local i = under(g, pointerOf(g))
  if i and g.items[i] == was then
    g:focus(i)
    if g.onSelect then g.onSelect(g, i) end
  end
end

function internals.key(code, down)
  local g = top()
  if code == 13 then
    if down then press(g) else release(g) end
    return
  end
  if not g or not down then return end
  if code >= 37 and code <= 40 then g.keys = true end
  local back, fwd = 38, 40
  if g.axis == "horizontal" then back, fwd = 37, 39 end
  if code == back then g:focus(g.index - 1)
  elseif code == fwd then g:focus(g.index + 1)
  elseif code == 27 then if g.onCancel then g.onCancel(g) end
  elseif g.onKey then g.onKey(g, code, g.index) end
end

-- While the pointer leads, the focus follows it, also into a group that
-- appears under a pointer at rest.
function internals.mouse(kind, x, y)
  pointerAt(kind, x, y)
  local g = top()
  if not g then return end
  local ox, oy = x, y
  if g.held then
    -- Told of the placing itself (a cursor shows the pointer there), and of
    -- the button at the place the group counts; nothing at rest.
    if kind == kMove then return end
    if kind ~= kPlace then ox, oy = pointerOf(g) end
  end
  if g.onPointer and ox ~= nil then g.onPointer(g, kind, ox, oy) end
  if kind == kMove then
    local i = pointerLeads(g) and under(g, x, y)
    if i then g:focus(i) end
  elseif kind == kDown then
    press(g)
  elseif kind == kUp then
    release(g)
  end
end

function internals.play(clip, name, run) return play(clip, name, run) end

function internals.advance(dt)
  advances = advances + 1
  if not started then
    started = true
    local queued = early
    early = {}
    for _, c in ipairs(queued) do host.call(table.unpack(c, 1, c.n)) end
  end
  time = time + dt
  -- Loads asked before this Advance.
  local due = {}
  for i = #loads, 1, -1 do
    if loads[i].asked < advances then table.insert(due, 1, table.remove(loads, i)) end
  end
  for _, l in ipairs(due) do
    -- A name that is not a string fails its own load, not the movie.
    local clip, err, chunk
    if type(l.file) ~= "string" then err = "the movie name is not a string"
    else clip, err = host.target(l.target) end
    if clip then chunk, err = host.compile(l.file, clip) end
    if chunk then chunk() end
    if l.onLoaded then
      if chunk then l.onLoaded(clip) else l.onLoaded(nil, err) end
    end
  end
  -- Tweens, then labels, then timers, each in the order they were made.
  local list = tweens
  for _, t in ipairs(list) do
    if alive(t.clip) then
      t.t = t.t + dt
      local f = t.seconds > 0 and math.min(t.t / t.seconds, 1) or 1
      for k, to in pairs(t.to) do t.clip[k] = t.from[k] + (to - t.from[k]) * f end
      t.done = f >= 1
    else
      t.done = true
    end
  end
  for i = #tweens, 1, -1 do
    local t = tweens[i]
    if t.done then
      table.remove(tweens, i)
      if t.onEnd and alive(t.clip) then t.onEnd(t.clip) end
    end
  end
  local ended = {}
  for i = #playing, 1, -1 do
    local p = playing[i]
    p.left = p.left - dt
    if not alive(p.clip) then table.remove(playing, i)
    elseif p.left <= 0 then table.insert(ended, 1, table.remove(playing, i)) end
  end
  for _, p in ipairs(ended) do if p.onEnd then p.onEnd(p.clip) end end
  local run = {}
  for i = #timers, 1, -1 do
    local t = timers[i]
    if not t.fn then table.remove(timers, i)
    elseif t.due <= time then table.insert(run, 1, table.remove(timers, i)) end
  end
  for _, t in ipairs(run) do if t.fn then t.fn() end end
end

return internals
)LUA";
