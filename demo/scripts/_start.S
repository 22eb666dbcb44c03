;; The demo story: a tour of the screen's layers and transitions, then a greeting, a
;; choice, a counted loop and a call.
#TIMES 3
;; Music from the title's own stream format, looping for the whole tour.
@MUSIC 1
;; Colour backgrounds: black at once, then a slate blue by a crossfade.
@BG S000,0
@BG S468,2
@SLEEP 300
;; A picture from the JPEG archive, then a set of two pictures through a rule picture.
@BG bg_sky,1
@SLEEP 300
@MASK rule_swirl
@BG #SKYROOM,6
@SLEEP 300
;; Sprite layouts of one to five, the fifth drawn from a sprite set.
@SPR st_aoi,2
@SLEEP 300
@SPR st_aoi,st_ren,2
@SLEEP 300
@SPR st_aoi,st_ren,st_mio,3
@SLEEP 300
@SPR st_aoi,st_ren,-,st_kai,2
@SLEEP 300
@SPR st_aoi,st_ren,st_mio,st_kai,#D1N,2
@SLEEP 500
;; Slides: one leaves, one moves.
@OUT_SPR 4,320,0,40
@MOV_SPR 0,320,-60,0
@SLEEP 300
;; A picture-archive background by stripes; the sprites go with it. Rain fades in.
@LPSEFI amb_rain,1500,1
@BG bg_night,11
@SLEEP 300
;; Chars placed freely, objects, a face and an overlay.
@CHAR 0,st_mio,320,40
@CHAR 1,st_aoi,960,40
@UPDATE 2
@OBJ_SET 0,obj_star,140,90,0
@OBJ_SET 1,obj_leaf,1080,560,0
@OBJ_IN 1,480,1080,760
@FACE face_aoi,2
@OVR ovr_vignette,2
@SLEEP 500
@DEL_CHAR -1
@OBJ_DEL -1
@FACE ,0
@OVR ,0
;; A zoom into the room; the rain fades away, a knock at the door.
@LPSEFO 1000,1
@BG bg_room,3
@SE se_knock
@BGZOOM 200,800,640,360
@SLEEP 600
;; One transition of each family: an iris, a generated mask, a mask fade, a timed crossfade.
@BG bg_sky,17
@SLEEP 200
@BG bg_room,21
@SLEEP 200
@BG bg_night,0
@MFADE 800,rule_swirl
@SLEEP 200
@BG bg_sky,0
@UPDATE 130
@SLEEP 200
;; A movie as the background, looping, with its own sound over a quieter tune.
@MUSIC -20
@BG_ANIM OP,2
@SLEEP 2500
@BG bg_room,2
@SPR #D1N,2
@MUSIC 2
;; A hum behind the voices, which lowers it while they speak.
@BGCV bgv_mio
;; The message window: a fade in, a speaker, ruby, colours, speeds, waits, pages inside a
;; message, glyph sizes and the appearance styles, one line after another.
@WIN_OPEN 400
@CV aoi_001
>ハル
ようこそ、[~つむぎ]紡ぎの[C F80]試験場[C FFF]へ。\
[S 120]ゆっくり話すことも、[S 0][W 500]少し待つこともできます。
>ミオ
[cv mio_001][U CV][F 1]小さな字、[F 2]大きな字、[F 3]もっと大きな字[F 0]。\
[=]ここで一息。[P]新しいページが始まりました。
>ハル
[SE se_chime][E 1]ふわりと。[E 2]すっと。[E 3]さらりと。\
[E 4]くるりと。[E 5]ぱっと。[E 6]じわりと。[E 0]
;; A page over the whole screen, then the window again; the hum stops.
@BGCV OFF
@TW_MODE 1
>
全画面の文章です。窓の絵は消え、文字だけが画面に広がります。\
一行、また一行と、物語が続いていきます。
@TW_MODE 0
>ミオ
窓が戻りました。ここからは読み飛ばしと自動送りを試します。
一つ目の台詞です。
二つ目の台詞です。
三つ目の台詞です。
@CLS
#HERO
こんにちは。ここは紡ぎの試験場です。
!V1 = 0
@LOOP V1 < #TIMES
{
	!V1 = V1 + 1
	数えています。\
	@SLEEP 200
}
どちらへ進みますか？
@SELECT V2
{
	<左の道
	{
		!V3 = 1
		@GO LEFT
	}
	<(V1=3)右の道
	{
		!V3 = 2
	}
}
@IF V3 = 2 @CALL _start:RIGHT_SIDE
=
:LEFT
@IF V3 = 1
{
	左を選びました。
}
@ELSE
{
	右を選びました。
}
!#GOOD_END = V3 * 10 + 5 % 4
\
@CLS
;; A choice list and a click map of their own.
@CALL choices:TOUR
;; A chapter saved automatically, then a quick save and a quick load (keys S and L).
@CALL saves:SAVES
;; Pages to go back over with rollback on (a player setting).
@CALL rollback:ROLLBACK
;; The system screens: the name, the menu, the configuration and the backlog.
@CALL screens:SCREENS
;; Screen effects: a shaking scene, a scroll over a tall sky, manga symbols.
@CALL effects:EFFECTS
;; The save and load screens: a save into a slot and its load.
@CALL saveui:SAVEUI
;; The extras room: the viewer's pages and the selection tree of the choice above.
@CALL extras:EXTRAS
;; The battle minigame on the evening field.
@CALL battle:BATTLE
;; A long passage skipped with Ctrl held.
@CALL skip:SKIP
;; The credits roll over two pictures.
@CALL roll:ROLL
;; The end: the last screen stays; the music fades out.
>ハル
デモはここまでです。ありがとうございました。
@MUSIC -10
:FIN
@VSYNC
@GO FIN
:RIGHT_SIDE
右側の景色です。
@RETURN
