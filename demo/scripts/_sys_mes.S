#RULE_ETC
;; The system menu's and the yes/no panel's messages: a key, then the text ("\n" starts a
;; second line). Keys left out keep the engine's own texts.
CONFIRM_EXIT,つむぎデモを終了しますか？
CONFIRM_TITLE,タイトルへ戻りますか？\n（進み具合はセーブされません）
CONFIRM_QS,Ｑセーブしました
CONFIRM_CHANGE_NAME,あなたの名前を入力してください
