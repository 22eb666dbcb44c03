;; The title screen. The demo's first script plays the tour at once; this screen is where
;; the system menu's "タイトルへ戻る" leads (outside the story, S1 = 0): the tour again
;; from its start, the load screen, or the end. No menu over it until a choice is made.
@SAVECTRL 3
@BG bg_night,2
@MUSIC 2
:MENU
@SELECT
{
	<はじめから
	{
		@GAMEINIT
		@SAVECTRL 0
		@JMP _start
	}
	<つづきから
	{
		@SAVECTRL 0
		@LOAD 0
		@GO MENU
	}
	<おわる
	{
		@EXITGAME
		@GO MENU
	}
}
