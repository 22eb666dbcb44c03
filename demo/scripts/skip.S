;; Skipping: a long passage of three hundred pages that Ctrl, held down, runs through.
;; For this part the skip passes unread text as well (G65 = 2, the configuration screen's
;; "skip all text"); the player's setting comes back after it, and STOP ends the skip
;; before the closing page.
:SKIP
@CLS
@BG bg_sky,2
>ハル
ここから長い旅の記録が三百頁続きます。Ctrl キーを押している間、読み飛ばします。
!V61 = G65
!G65 = 2
!V60 = 0
@LOOP V60 < 100
{
	!V60 = V60 + 1
	旅の記録。朝、港を出て北へ向かった。
	旅の記録。昼、丘の上で風を待った。
	旅の記録。夜、宿の窓から星を数えた。
}
!G65 = V61
@STOP
>ハル
三百頁の記録を読み飛ばしました。
@RETURN
