-- An inventory icon movie: one template, the item's colour and letter set by
-- the line in front of this one.
local icon = this:addClip{name = "icon"}
icon:addRect{name = "back", width = 48, height = 48, color = ICON_COLOR or 0x808080}
UI.text(icon, {name = "letter", text = ICON_LETTER or "?", font = "$GameFont2", size = 24, x = 16, y = 12,
  width = 16, height = 24})
