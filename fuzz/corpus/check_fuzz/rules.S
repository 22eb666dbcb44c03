#RULE_SPR
A	,b ;; c
;x

foo//bar
#RULE_DIC

x
