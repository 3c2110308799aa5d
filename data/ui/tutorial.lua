-- TutorialOverlay.swf: a pointer and a help text over the thing to use. The
-- program sends the lesson every frame ("vSetTutorialState" target, help,
-- extra); only a change of lesson moves anything: "intro_start" when a
-- lesson appears, "outro_start" when it goes ("hidden").
local call = ExternalInterface.call
local root = this
root._DEBUG = false

-- Where the pointer goes, by target name (stage coordinates).
local kTargets = {
  zelka = {560, 180}, lphone = {760, 60}, inventory_bag = {60, 380}, center = {427, 224}, dovan = {300, 180},
  arrow_0 = {120, 300}, arrow_1 = {734, 300},
}
local function placeOf(target)
  local slot = type(target) == "string" and target:match("^inventory_item_(%d)$")
  if slot then return 110 + 60 * tonumber(slot), 380 end
  local p = kTargets[target]
  if p then return p[1], p[2] end
end

local lesson = root:addClip{name = "lesson", visible = false}
local pointer = lesson:addClip{name = "pointer"}
pointer:addRect{name = "arrow", width = 16, height = 24, color = 0xFFE060}
-- The lesson's box stands above the item tray (the bag and its open list
-- from y 330), so a lesson about the bag never covers what it points at.
local panel = UI.panel(lesson, {name = "panel", x = 227, y = 250, width = 400, height = 70})
local kHelpX, kHelpWidth = 12, 376
local helpText = UI.text(panel, {name = "helpText", x = kHelpX, y = 8, width = kHelpWidth, height = 36, wrap = true,
  align = "center"})
-- A help text that wraps is narrowed to the least width that keeps its count
-- of lines, so its lines come out about even rather than a full line with a
-- word or two left under it; the narrowed field stays centred in the box.
local function fitHelp()
  helpText.x, helpText.width = kHelpX, kHelpWidth
  local height = helpText.textHeight or 0
  local lo, hi = kHelpWidth / 2, kHelpWidth
  while hi - lo > 1 do
    local mid = (lo + hi) / 2
    helpText.width = mid
    if (helpText.textHeight or 0) > height then lo = mid else hi = mid end
  end
  helpText.width = hi
  helpText.x = kHelpX + (kHelpWidth - hi) / 2
end
local extraText = UI.helpLine(panel, {name = "extraText", x = 12, y = 48})
local shown = {target = "hidden", help = "", extra = ""}

function root:vSetTutorialState(target, help, extra)
  target = type(target) == "string" and target or "hidden"
  help, extra = UI.str(help), UI.str(extra)
  if target == shown.target and help == shown.help and extra == shown.extra then return end
  local wasHidden = shown.target == "hidden"
  shown = {target = target, help = help, extra = extra}
  if target == "hidden" then
    if not wasHidden then
      UI.later("outro_start")
      lesson:tween{alpha = 0, seconds = UI.kFade, onEnd = function(c) c.visible = shown.target ~= "hidden" end}
    end
    return
  end
  local x, y = placeOf(target)
  pointer.visible = x ~= nil
  if x then pointer.x, pointer.y = x - 8, y - 30 end
  helpText.text = help
  fitHelp()
  extraText.text = extra
  if wasHidden then
    lesson.visible, lesson.alpha = true, 0
    lesson:tween{alpha = 1, seconds = UI.kFade}
    UI.later("intro_start")
  end
end
function root:vLoadDependencyIntoObject(movie, objectName, index)
  UI.loadInto(root, movie, objectName, function(lib)
    call("dependency_loaded", lib)
    -- Both lines show the buttons they name as the Remote's icons.
    call("help_text_entry_added", helpText)
    call("help_text_entry_added", extraText)
  end)
end

call("tutorial_overlay_loaded")
