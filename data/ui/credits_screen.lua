-- CreditsScreen.swf: the credits play as a video behind an empty screen.
local screen = this
UI.screen(screen, {header = "", backdrop = false})
UI.screenLoaded(screen)
