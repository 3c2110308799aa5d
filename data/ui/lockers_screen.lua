-- LockersScreen.swf: the locker skins with price and state, the equipped one
-- shown large; a locked skin takes the focus but is never chosen.
local call = ExternalInterface.call
local screen = this
local list
UI.screen(screen, {header = "",
  onActive = function() list:activate(tonumber(screen.m_nDefaultSelection) or 0) end,
  onLeave = function() list:deactivate() end})
local tokens = UI.text(screen, {name = "tokens", font = "$GameFont2", x = 600, y = 70, width = 190, height = 20,
  align = "right"})
local preview = UI.panel(screen, {name = "preview", x = 470, y = 100, width = 320, height = 240})
local equipped = UI.text(preview, {name = "equipped", x = 12, y = 210, width = 296, height = 20})
local skins = {}
local function arrow()
  call("arrow_focus_gain")
  call("arrow_selected")
end
list = UI.list(screen, {name = "list", x = 60, y = 100, width = 380, rowHeight = 26,
  onFocus = function(r) call("list_focus_gained", list, r.index) end,
  onSelect = function(r) call("list_select_finished", list, r.index) end,
  onKey = function(code) if code == 37 or code == 39 then arrow() end end})

local function rowText(s)
  if not s.unlocked then return s.name .. "  (locked)" end
  if s.bought then return s.name end
  return s.name .. "  " .. tostring(s.price)
end
function screen:vReset()
  list:clear()
  skins = {}
end
function screen:vAddSkin(name, price, unlocked, bought)
  local s = {name = UI.str(name), price = math.tointeger(tonumber(price) or 0) or 0, unlocked = unlocked and true,
    bought = bought and true}
  skins[#skins + 1] = s
  s.row = list:add{text = rowText(s), enabled = s.unlocked or false}
end
function screen:vEquipLocker(name, atOnce)
  equipped.text = UI.str(name)
  local back = preview.back
  back.alpha = atOnce and 0.85 or 0.4
  if not atOnce then back:tween{alpha = 0.85, seconds = UI.kFade} end
end
function screen:vPurchaseSkin(i)
  local s = skins[(math.tointeger(tonumber(i) or -1) or -1) + 1]
  if s then
    s.bought = true
    s.row.clip.label.text = rowText(s)
  end
end
function screen:vSetNumberOfTokens(n) tokens.text = tostring(math.tointeger(tonumber(n) or 0) or 0) end
function screen:vLockInput(on) list:enable(not on) end
function screen:vInitialize() end
UI.screenLoaded(screen)
