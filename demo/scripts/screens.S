;; The system screens: a name typed into the yes/no panel, the right-click menu, the
;; configuration screen (a volume and the text speed changed), and the backlog paged back
;; with a voice played again.
:SCREENS
@BG bg_room,2
@SPR st_aoi,2
>ハル
[cv aoi_001]次はシステム画面です。まず、あなたの名前を教えてください。
@SETNAME ,0
>ハル
[cv aoi_001]よろしくお願いします、＄０さん。右クリックでメニューが開きます。
>ミオ
[cv mio_001]設定画面では音量や文字の速さを変えられます。
@CONFIG
>ハル
文字の速さが変わりました。ホイールを手前に回すと、これまでの台詞を読み返せます。
>ミオ
システム画面の試験はここまでです。
@RETURN
