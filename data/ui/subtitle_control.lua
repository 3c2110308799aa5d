-- SubtitleControl.swf: the spoken line at the bottom (or the top). Every
-- intro ends with "subtitle_text_intro_over", a skipped one too; every outro
-- with "subtitle_text_outro_over".
local call = ExternalInterface.call
local clip = this
local panel = clip:addClip{name = "panel", x = 77, y = 380, visible = false}
panel:addRect{name = "back", width = 700, height = 48, color = 0x000000, alpha = 0.5}
local line = UI.text(panel, {name = "text", x = 10, y = 6, width = 680, height = 36, wrap = true, align = "center"})
local shows, pending = 0, false

-- An intro cut short by the next line or the outro still reports its end.
local function finishPending()
  if pending then
    pending = false
    UI.later("subtitle_text_intro_over")
  end
end

function clip:vInitialize() panel.visible = false end
function clip:vSetText(t) line.text = UI.str(t) end
function clip:vPlayTextIntro(skip)
  finishPending()
  shows = shows + 1
  local mine = shows
  panel.visible = true
  if skip then
    panel.alpha = 1
    UI.later("subtitle_text_intro_over")
    return
  end
  pending = true
  panel.alpha = 0
  panel:tween{alpha = 1, seconds = 0.2}
  -- Timers keep the order they were made in: a cut-short intro's end goes
  -- out before anything that follows it.
  after(0.2, function()
    if mine == shows and pending then
      pending = false
      call("subtitle_text_intro_over")
    end
  end)
end
function clip:vPlayTextOutro()
  finishPending()
  shows = shows + 1
  local mine = shows
  panel:tween{alpha = 0, seconds = 0.2}
  after(0.2, function()
    if mine == shows then panel.visible = false end
    call("subtitle_text_outro_over")
  end)
end
function clip:vAlignToTop() panel.y = 20 end
function clip:vAlignToBottom() panel.y = 380 end
