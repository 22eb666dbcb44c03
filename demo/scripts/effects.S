;; Screen effects: the room shakes, manga symbols appear on the two characters (one of
;; them trembling the room's picture), a night sky twice the screen's height scrolls up to
;; the town, and a message waits for a twinkling star. Timed pages: the part plays by
;; itself whether auto mode is on or not.
:EFFECTS
@BG bg_room,2
@SPR st_aoi,st_mio,2
>ミオ
わっ、揺れてる！\
@SHAKE 0,24,600
@SLEEP 800
@CLS
@MANPU ASE,1
>ミオ
……びっくりして、汗が出ちゃった。\
@SLEEP 2000
@CLS
@MANPU IKARI,0
>アオイ
もう、驚かせないでよ！\
@SLEEP 1500
@CLS
@CLRB 2
;; The sky from the top down to the town, four pixels a frame; a click ends it early.
@SCROLL ef_sky,2,2
>ハル
夜空を見上げると[MANP KIRA,0]……流れ星！\
@SLEEP 1500
@CLS
@BG bg_room,2
@RETURN
