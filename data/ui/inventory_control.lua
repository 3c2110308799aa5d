-- InventoryControl.swf: the bag and its list of up to seven items, and the
-- examine panel. The program asks for a state with vGotoFrameLabel; the
-- movie reports "inventory_init_state" when it starts entering it and
-- "inventory_arrived_at_state" when it is there. The pointer over the bag
-- and the slots is reported as focus; clicks are the program's.
local call = ExternalInterface.call
local clip = this
local kSlots = 7
clip.bMouseInInventorySpace = false
clip.bMouseInFocusFrame = false

local area = clip:addClip{name = "area", x = 20, y = 330}
local bag = area:addClip{name = "bag", visible = false}
bag:addRect{name = "icon", width = 64, height = 64, color = 0x8A5A30}
local callout = bag:addRect{name = "callout", x = 48, y = -8, width = 16, height = 16, color = 0xFFE060,
  visible = false}
local listFrame = area:addClip{name = "list", x = 80, y = 0, visible = false}
listFrame:addRect{name = "frame", width = kSlots * 60 + 8, height = 72, color = 0x1C2440, alpha = 0.85}
local slots = {}
for i = 1, kSlots do
  local s = listFrame:addClip{name = "slot" .. (i - 1), x = 4 + (i - 1) * 60, y = 4, visible = false}
  s:addRect{name = "back", width = 56, height = 56, color = 0x303A60}
  s:addRect{name = "selected", width = 56, height = 4, color = 0xFFFFFF, visible = false}
  s:addRect{name = "sparkle", x = 44, y = 0, width = 12, height = 12, color = 0xFFE060, visible = false}
  s:addClip{name = "icon", x = 4, y = 4}
  UI.text(s, {name = "count", x = 40, y = 40, width = 16, height = 16, size = 12})
  slots[i] = s
end
local examine = UI.panel(clip, {name = "examine", x = 177, y = 80, width = 500, height = 260, visible = false})
local exHeader = UI.text(examine, {name = "header", font = "$GameFont2", size = 20, x = 20, y = 14, width = 460,
  height = 24})
local exBody = UI.text(examine, {name = "body", x = 150, y = 50, width = 330, height = 190, wrap = true})
local exIcon = examine:addClip{name = "icon", x = 20, y = 50}

local state, used, bagFocused, focusedSlot, changes = "hidden", 0, false, nil, 0
local kShown = {hidden = {}, inactive = {bag}, active = {bag, listFrame}, examine = {examine}}

local function gotoState(name)
  if not kShown[name] then return end
  changes = changes + 1
  local mine = changes
  UI.later("inventory_init_state", name)
  for _, c in ipairs({bag, listFrame, examine}) do c.visible = false end
  for _, c in ipairs(kShown[name]) do c.visible, c.alpha = true, 0; c:tween{alpha = 1, seconds = UI.kFade} end
  after(UI.kFade, function()
    if mine ~= changes then return end
    state = name
    call("inventory_arrived_at_state", name)
  end)
end

function clip:vInitialize()
  clip:vResetInventoryList()
  gotoState("hidden")
end
function clip:vGotoFrameLabel(name) gotoState(name) end
function clip:vSelectInventoryItem(slot)
  local s = slots[(math.tointeger(tonumber(slot) or -1) or -1) + 1]
  if s then s.selected.visible = not s.selected.visible end
end
function clip:vPlayCallout(on) callout.visible = on and true or false end
function clip:vResetInventoryList()
  used = 0
  for _, s in ipairs(slots) do
    s.visible, s.selected.visible, s.sparkle.visible = false, false, false
    s.icon:remove()
    s:addClip{name = "icon", x = 4, y = 4}
  end
end
function clip:vAddInventoryItem(count, movie, sparkle)
  if used >= kSlots then return end
  used = used + 1
  local s = slots[used]
  s.visible = true
  s.count.text = (tonumber(count) or 1) > 1 and tostring(math.tointeger(tonumber(count)) or count) or ""
  s.sparkle.visible = sparkle and true or false
  if type(movie) == "string" and movie ~= "" then loadMovie(movie, s.icon) end
end
function clip:vDisplayCallout(slot, on)
  local s = slots[(math.tointeger(tonumber(slot) or -1) or -1) + 1]
  if s then s.sparkle.visible = on and true or false end
end
function clip:vSetExamineHeaderText(t) exHeader.text = UI.str(t) end
function clip:vSetExamineBodyText(t) exBody.text = UI.str(t) end
function clip:vSetExamineIcon(movie)
  exIcon:remove()
  exIcon = examine:addClip{name = "icon", x = 20, y = 50, scale = 2}
  if type(movie) == "string" and movie ~= "" then loadMovie(movie, exIcon) end
end

-- Focus from the pointer: the bag, and the slot under it while the list shows.
focusGroup{items = {}, onPointer = function(_, kind, x, y)
  if kind ~= 1 then return end
  local overBag = bag.visible and bag:hitTest(x, y)
  clip.bMouseInInventorySpace = (bag.visible and bag:hitTest(x, y)) or (listFrame.visible and listFrame:hitTest(x, y))
    or false
  clip.bMouseInFocusFrame = listFrame.visible and listFrame:hitTest(x, y) or false
  if overBag ~= bagFocused then
    bagFocused = overBag
    call(overBag and "bag_focus_gained" or "bag_focus_lost")
  end
  local over
  if listFrame.visible then
    for i = 1, used do if slots[i]:hitTest(x, y) then over = i - 1 end end
  end
  if over ~= focusedSlot then
    if focusedSlot then call("inventory_list_focus_lost", listFrame, focusedSlot) end
    focusedSlot = over
    if over then call("inventory_list_focus_gained", listFrame, over) end
  end
end}
