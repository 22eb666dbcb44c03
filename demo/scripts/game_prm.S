#RULE_ETC
;; The characters: picture, hit points, attack, speed and the name the messages use.
:CHARA_PARAM
AOI:BT_AOI,30,9,12,アオイ
KAI:BT_KAI,36,7,8,カイ
SLIME:BT_SLIME,16,5,10,スライム
BAT:BT_BAT,12,6,6,コウモリ
;; Each battle's targets and sounds: every enemy down wins, every party member down loses.
:FIELD
WIN:0
LOSE:0
TURNS:10
SE_HIT:SE_KNOCK
SE_GUARD:SE_CHIME
SE_WIN:SE_CHIME
SE_LOSE:SE_KNOCK
