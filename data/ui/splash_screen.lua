-- SplashScreen.swf: the title and its "press A" line.
local screen = this
local spanish = false
UI.screen(screen, {header = "", headerBar = false})   -- the title shows no header
local logo = UI.text(screen, {name = "logo", text = "STAGELIGHT", font = "$GameFont2", size = 48, x = 127, y = 140,
  width = 600, height = 60, align = "center"})
local instruction = UI.text(screen, {name = "instruction", x = 127, y = 300, width = 600, height = 20,
  align = "center"})
function screen:vSetIsSpanish(on) spanish = on and true or false end
function screen:vSetInstructionText(t) instruction.text = UI.str(t) end
function screen:vInitialize()
  instruction.alpha = 1
end
-- The line blinks while the title waits.
UI.every(instruction, 0.5, function() instruction.alpha = instruction.alpha > 0.5 and 0.3 or 1 end)
UI.screenLoaded(screen)
