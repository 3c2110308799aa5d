-- MouseCursor.swf and FrontEndMouseCursor.swf: the pointer's icon, the
-- readied item, and the popup with a speaker's portrait or an item. The
-- program sends its state every frame: a setter given what the movie already
-- shows changes nothing. The program drives the clip the movie hands over
-- with "cursor_loaded" (and the root until then): both answer every call.
local call = ExternalInterface.call
local root = this
root._DEBUG = false

local cursor = root:addClip{name = "cursor", x = -1000, y = -1000}

-- One small drawing per icon, its tip at the pointer's spot.
local kIcons = {
  standard = {0xFFFFFF, {{0, 0, 4, 18}, {4, 4, 4, 10}, {8, 8, 4, 4}}},
  hand = {0xFFD040, {{0, 6, 14, 12}, {0, 0, 3, 8}, {4, -2, 3, 9}, {8, -1, 3, 8}, {12, 1, 3, 6}}},
  mouth = {0xFF8080, {{0, 2, 18, 12}, {3, 7, 12, 2, 0x601010}}},
  feet = {0x80FF80, {{0, 0, 6, 12}, {9, 4, 6, 12}}},
  eye = {0x80C0FF, {{0, 3, 20, 10}, {7, 4, 6, 8, 0x102040}}},
  item = {0xFFA040, {{0, 0, 4, 14}, {4, 3, 4, 8}}},
  inactive = {0x606060, {{0, 0, 4, 18}, {4, 4, 4, 10}}},
}
local kIconOrder = {"standard", "hand", "mouth", "feet", "eye", "item", "inactive"}
local icons = {}
for _, name in ipairs(kIconOrder) do
  local icon = kIcons[name]   -- its colour, then its rectangles
  local c = cursor:addClip{name = "icon_" .. name, visible = false}
  for i, r in ipairs(icon[2]) do
    c:addRect{name = "part" .. i, x = r[1], y = r[2], width = r[3], height = r[4], color = r[5] or icon[1]}
  end
  icons[name] = c
end
local itemHolder = cursor:addClip{name = "item", x = 14, y = 10, scale = 0.5, visible = false}

-- The popup sits beside its anchor, on the side the program's corner names:
-- 0 above and to the left, 1 above and to the right, 2 below and to the left.
local kFrame, kGap = 64, 10
local popup = root:addClip{name = "popup", visible = false}
local frames = {}
for corner, at in ipairs({{-kFrame - kGap, -kFrame - kGap}, {kGap, -kFrame - kGap}, {-kFrame - kGap, kGap}}) do
  local f = popup:addClip{name = "corner" .. (corner - 1), x = at[1], y = at[2], visible = false}
  f:addRect{name = "frame", width = kFrame, height = kFrame, color = 0x202A48, alpha = 0.9}
  frames[corner] = f
end
local popupItem = popup:addClip{name = "popupItem", visible = false}
local icon, item, popupKey = "", "", nil

local function showCorner(f)
  for _, other in ipairs(frames) do other.visible = other == f end
end

local M = {}
function M.vEnableWideScreen(_, on) M.wide = on and true or false end
function M.vInitialize()
  cursor.visible = true
  icon = ""
  M.vSetCursorIcon(nil, "standard")
end
function M.vSetCursorIcon(_, name)
  if name == icon or not icons[name] then return end
  if icons[icon] then icons[icon].visible = false end
  icon = name
  icons[name].visible = true
  itemHolder.visible = name == "item" and item ~= ""
end
function M.vSetCursorItem(_, movie)
  movie = UI.str(movie)
  if movie == item then return end
  item = movie
  if item ~= "" then loadMovie(item, itemHolder) end
  itemHolder.visible = icon == "item" and item ~= ""
end
function M.vMouseClick()
  cursor.scale = 0.8
  cursor:tween{scale = 1, seconds = 0.15}
end
function M.vSetPopupPos(_, x, y)
  popup.x, popup.y = tonumber(x) or 0, tonumber(y) or 0
end
local function openPopup(key)
  if popupKey == nil then
    popup.visible, popup.alpha = true, 0
    popup:tween{alpha = 1, seconds = 0.15}
    UI.later("popup_started")
  end
  popupKey = key
end
function M.bSetPortraitFrame(_, corner, name)
  local f = frames[(math.tointeger(tonumber(corner) or -1) or -1) + 1]
  if not f then return false end
  local key = "portrait:" .. tostring(corner) .. ":" .. tostring(name)
  if popupKey == key then return true end
  if not UI.showHeadshot(f, name, kFrame) then return false end
  popupItem.visible = false
  showCorner(f)
  openPopup(key)
  return true
end
function M.vSetPopupInventoryItem(_, corner, movie)
  local key = "item:" .. tostring(corner) .. ":" .. tostring(movie)
  if popupKey == key then return end
  local f = frames[(math.tointeger(tonumber(corner) or 0) or 0) + 1] or frames[1]
  UI.showHeadshot(f, nil)
  showCorner(f)
  popupItem.x, popupItem.y, popupItem.visible = f.x + 8, f.y + 8, true
  if type(movie) == "string" and movie ~= "" then loadMovie(movie, popupItem) end
  openPopup(key)
end
function M.vClearPopup()
  if popupKey == nil then return end
  popupKey = nil
  popup.visible = false
  popupItem.visible = false
  for _, f in ipairs(frames) do UI.showHeadshot(f, nil) end
  showCorner(nil)
end
function M.vSetCursorAlpha(_, a) cursor.alpha = tonumber(a) or 1 end

for name, fn in pairs(M) do
  if type(fn) == "function" then
    root[name] = function(_, ...) return fn(nil, ...) end
    cursor[name] = root[name]
  end
end

-- The pointer moves the icon, or puts it where it was given back (7); the
-- program owns everything else.
focusGroup{items = {}, onPointer = function(_, kind, x, y)
  if kind == 1 or kind == 7 then cursor.x, cursor.y = x, y end
end}

call("cursor_loaded", cursor)
