;; Rollback, for a player who switches it on (player.ini [story] rollback=on, or
;; --rollback): three pages that change the sprites and the music, and a choice. With
;; rollback on the wheel goes back over them and forward again; played on from a page
;; gone back to, what came after is dropped. A title needs nothing of its own for it.
:ROLLBACK
!S1 = 1
@BG bg_room,2
@SPR st_aoi,2
@MUSIC 1
>アオイ
ホイールを奥へ回すと、一つ前のページに戻れます。
@SPR st_aoi,st_mio,2
@MUSIC 2
>ミオ
絵も音楽も、そのページのときのままに戻ります。
どちらへ行きますか？
@SELECT
{
	<部屋に残る
	{
		!V23 = 1
	}
	<外へ出る
	{
		!V23 = 2
	}
}
>アオイ
戻って選び直すと、その先のページは新しくなります。
@CLS
@RETURN
