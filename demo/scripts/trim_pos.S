#RULE_ETC
;; Who stands where in each battle: party members and enemies, each a character of
;; game_prm and a position of mapctrl.
:FIELD
PARTY:AOI,1
PARTY:KAI,2
ENEMY:SLIME,5
ENEMY:BAT,6
