;; The save and load screen: the player opens the save screen (the window's save button),
;; saves this page into a slot and closes the screen; then the script opens the load screen
;; (LOAD 0), the player loads the slot and is back on the saved page. E100 is a global flag,
;; which a load leaves as it is, so the second time through the load is not offered again.
:SAVEUI
!S1 = 1
!E100 = 0
@TITLE 第三章\N夜のセーブ画面
@BG bg_night,2
>ミオ
セーブ画面でこのページをセーブしてみましょう。
@IF E100 = 1 @GO SAVEUI_DONE
!E100 = 1
次はロード画面から、いまのセーブを読み込みます。
@LOAD 0
:SAVEUI_DONE
セーブしたページに戻ってきました。
@CLS
@RETURN
