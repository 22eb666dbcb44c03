#RULE_ETC
;; Manga symbols: one section a symbol. TYPE anchors it (TOP: the top of the sprite in the
;; slot of the same number; ABS: the screen) and may hold the script (DEVOTE, slot 0);
;; GRA_C, GRA_S and GRA give its frames; the other lines are its program.
:ASE
TYPE:TOP
GRA_C:mp_ase,3
;; Beside Mio's head: the drop runs down three times, stays a moment and goes.
X70,Y100,T4
[3,1,2,3,Y+6,]
W40,E
:IKARI
TYPE:TOP
GRA_S:mp_anger,4,1
;; An anger mark that throbs over Aoi's head while the room's picture trembles.
X-70,Y70,Q1
[4,1,2,3,4,]
Q0,E
:KIRA
TYPE:ABS,DEVOTE
GRA:mp_kira1,mp_kira2,mp_kira3
;; A star in the sky that twinkles, turns and grows; the reading waits for it.
X900,Y160,T3
[4,1,2,3,2,]
{8,R+16,M+40,W1,}
E
