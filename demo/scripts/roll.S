;; The credits: lines rise from the bottom over two pictures that cross-fade, one line
;; height apart (a step every 40 frames at 60 Hz), a blank line leaving a gap; ROLLMODE 0
;; fades everything out and the story goes on in the game.
:ROLL
@CLS
;; The night sky clears the sprites: the game behind the roll is bare when it comes back.
@BG bg_night,2
@ROLLMODE 1,640,650,40
@BG roll_evening,0
つむぎ デモ

企画・シナリオ
糸川 紬

プログラム
Tsumugi Engine
@BG roll_moon,0

原画・背景
点と線の絵描き

音楽・効果音
波形の音楽家

Thank you for playing.



@ROLLMODE 0
@RETURN
