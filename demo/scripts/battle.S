;; The battle minigame: the party meets a slime and a bat on the evening field. The MAP
;; command runs the battle (mapctrl, trim_pos and game_prm define it); the story goes on by
;; the outcome it leaves in S460 (1 victory, 2 defeat).
:BATTLE
>アオイ
道の先で何かが動きました……！　カイ、構えて！\
@CLS
@MAP FIELD
@IF S460 = 1
{
	>アオイ
	勝ちました！　この先へ進みましょう。\
}
@ELSE
{
	>アオイ
	負けてしまいました……。　今日は引き返しましょう。\
}
@CLS
@RETURN
