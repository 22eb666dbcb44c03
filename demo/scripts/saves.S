;; Saved games: a chapter title for the save screen, a page to quick-save and quick-load
;; on (the S and L keys, or the window's quick buttons), and a choice, before which the
;; automatic save of the auto-save page is made.
:SAVES
;; A story in progress: saves are allowed only then.
!S1 = 1
;; A pause that holds even while skipping, so that a skip ends before the page below.
@STOP
!S3 = 1
@SLEEP 1500
!S3 = 0
!V20 = V20 + 1
@TITLE 第二章　セーブの試験場
@BG bg_room,2
>ハル
セーブとロードを試せます。Ｓキーでクイックセーブ、Ｌキーでクイックロードです。
ロードすると、セーブしたこのページに戻ってきます。
:SAVES_CHOICE
どちらにしますか？
@SELECT V21
{
	<先へ進む
	{
		!V22 = 1
	}
	<もう一度
	{
		@GO SAVES
	}
}
セーブの試験はここまでです。
@CLS
@RETURN
