#RULE_ETC
;; Battle maps: one section per MAP name; the map picture and the foot points of the
;; positions units stand on (see docs/battle.md).
:FIELD
PICTURE:BT_FIELD
POS:1,330,450
POS:2,190,475
POS:5,900,450
POS:6,1060,380
