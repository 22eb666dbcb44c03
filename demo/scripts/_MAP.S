#RULE_MAP_OLD
;; Click maps of the demo title: each section is a map, its region lines belong to the
;; options of the CLICKMAP block in order. Kind 0: "*" (a slow fade) or "0", then the
;; region's left, top, right and bottom.
:TOWN
TYPE:0
GRA:MAP_TOWN,MAP_TOWN_ON,2
OBJ:V21=1,OBJ_STAR,600,90
*,160,220,560,600
0,720,220,1120,600
