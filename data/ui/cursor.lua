-- MouseCursor.swf and FrontEndMouseCursor.swf: the pointer's icon, the
-- readied item, and the popup with a speaker's portrait or an item. The
-- program sends its state every frame: a setter given what the movie already
-- shows changes nothing.
local call = ExternalInterface.call
local root = this
root._DEBUG = false

local kIcons = {standard = 0xFFFFFF, hand = 0xFFD040, mouth = 0xFF8080, feet = 0x80FF80, eye = 0x80C0FF,
  item = 0xFFA040, inactive = 0x606060}

local cursor = root:addClip{name = "cursor", x = -1000, y = -1000}
local arrow = cursor:addRect{name = "arrow", width = 12, height = 18, color = kIcons.standard}
local itemHolder = cursor:addClip{name = "item", x = 14, y = 10, scale = 0.5, visible = false}
local popup = root:addClip{name = "popup", visible = false}
local frames = {popup:addClip{name = "corner0", x = 0, y = 0}, popup:addClip{name = "corner1", x = 70, y = 0}}
for _, f in ipairs(frames) do f:addRect{name = "frame", width = 64, height = 64, color = 0x202A48, alpha = 0.9} end
local popupItem = popup:addClip{name = "popupItem", x = 0, y = 0, visible = false}
local icon, item, popupKey, enabledWide = "standard", "", nil, false

function root:vEnableWideScreen(on) enabledWide = on and true or false end
function root:vInitialize()
  cursor.visible = true
  icon = ""
  root:vSetCursorIcon("standard")
end
function root:vSetCursorIcon(name)
  if name == icon or not kIcons[name] then return end
  icon = name
  arrow.color = kIcons[name]
  itemHolder.visible = name == "item" and item ~= ""
end
function root:vSetCursorItem(movie)
  if movie == item then return end
  item = UI.str(movie)
  if item ~= "" then loadMovie(item, itemHolder) end
  itemHolder.visible = icon == "item" and item ~= ""
end
function root:vMouseClick()
  cursor.scale = 0.8
  cursor:tween{scale = 1, seconds = 0.15}
end
function root:vSetPopupPos(x, y)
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
function root:bSetPortraitFrame(corner, name)
  corner = math.tointeger(tonumber(corner) or 0) or 0
  local f = frames[corner + 1]
  if not f then return false end
  local key = "portrait:" .. corner .. ":" .. tostring(name)
  if popupKey == key then return true end
  if not UI.showHeadshot(f, name, 64) then return false end
  popupItem.visible = false
  openPopup(key)
  return true
end
function root:vSetPopupInventoryItem(corner, movie)
  local key = "item:" .. tostring(corner) .. ":" .. tostring(movie)
  if popupKey == key then return end
  local f = frames[(math.tointeger(tonumber(corner) or 0) or 0) + 1] or frames[1]
  popupItem.x, popupItem.y, popupItem.visible = f.x, f.y, true
  loadMovie(movie, popupItem)
  openPopup(key)
end
function root:vClearPopup()
  if popupKey == nil then return end
  popupKey = nil
  popup.visible = false
  for _, f in ipairs(frames) do UI.showHeadshot(f, nil) end
end
function root:vSetCursorAlpha(a) cursor.alpha = tonumber(a) or 1 end

-- The pointer moves the arrow; the program owns everything else.
focusGroup{items = {}, onPointer = function(_, kind, x, y)
  if kind == 1 then cursor.x, cursor.y = x, y end
end}

call("cursor_loaded", cursor)
