#RULE_BG
;; Background sets of the demo title; as in the sprite sets the first stored line is skipped.
BGSET_DEMO
PREFIX:ROOM,BG_
{
BODY:1,ROOM
PARTS:SKY,SKY,640,0
}
;; A set written by hand: the sky with the room laid over part of it.
#SKYROOM
BG_SKY
BG_ROOM,320,180
#END
