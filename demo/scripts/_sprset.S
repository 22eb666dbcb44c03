#RULE_SPR
;; Sprite sets of the demo title. The marker line is not stored and the reader skips the first
;; stored line, so the next line only names the file.
SPRSET_DEMO
PREFIX:D,ST_
{
BODY:1,DEMO
FACE:N,DEMO
FACE:S,DEMO,0,-8
}
{
BODY:2,DEMO,0,16
FACE:N,DEMO
PARTS:A,
PARTS:B,DEMO,40,0
}
;; A set written by hand.
#DEMO_PLAIN
ST_DEMO
#END
