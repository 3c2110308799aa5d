-- RhythmSelectScreen.swf: one button per rhythm level with its price, state
-- and medal; a level not available takes the focus but is never chosen.
local call = ExternalInterface.call
local screen = this
local list
local locked = false
UI.screen(screen, {header = "",
  onActive = function() list:activate(tonumber(screen.m_nDefaultSelection) or 0) end,
  onLeave = function() list:deactivate() end})
local tokens = UI.text(screen, {name = "tokens", font = "$GameFont2", x = 600, y = 70, width = 190, height = 20,
  align = "right"})
local buttons = {}
list = UI.list(screen, {name = "list", x = 60, y = 100, width = 480, rowHeight = 36,
  onFocus = function(r) call("list_focus_gained", list, r.index) end,
  onSelect = function(r)
    if not locked then call("list_select_finished", list, r.index) end
  end})

-- A row: the name's tag alone in the list's label (the translator replaces
-- only a text that is one whole tag), and beside it, right-aligned, the price
-- or, once bought, the best medal.
local kMedals = {[0] = "bought", [1] = "bronze", [2] = "silver", [3] = "gold"}
-- A count with its noun: one token, but any other number of tokens.
local function counted(n, one, many) return tostring(n) .. " " .. (n == 1 and one or many) end
local function sideText(b)
  if b.purchased then return kMedals[b.medal] or kMedals[0] end
  return counted(b.price, "token", "tokens")
end
local function addSide(b)
  b.side = UI.text(b.row.clip, {name = "price", text = sideText(b), x = 330, y = 8, width = 140, height = 18,
    align = "right", color = b.available and 0xFFD860 or 0x808080})
end
function screen:vReset()
  list:clear()
  buttons = {}
end
-- Every entry comes, the cleared ones too: only named entries are shown.
function screen:vAddButton(name, price, available, purchased, short, medal)
  local i = #buttons
  local b = {name = UI.str(name), price = math.tointeger(tonumber(price) or 0) or 0, available = available and true,
    purchased = purchased and true, short = short, medal = math.tointeger(tonumber(medal) or 0) or 0}
  buttons[i + 1] = b
  if b.name ~= "" then
    b.row = list:add{text = b.name, enabled = b.available or false, index = i}
    addSide(b)
  end
end
function screen:vPurchaseGame(i)
  local b = buttons[(math.tointeger(tonumber(i) or -1) or -1) + 1]
  if b and b.row then
    b.purchased = true
    b.side.text = sideText(b)
  end
end
function screen:vSetNumberOfTokens(n)
  tokens.text = counted(math.tointeger(tonumber(n) or 0) or 0, "shine token", "shine tokens")
end
function screen:vDialogInputLock(on)
  locked = on and true or false
  list:enable(not locked)
end
function screen:vInitialize() end
UI.screenLoaded(screen)
