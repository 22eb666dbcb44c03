;; The demo story: a greeting, a choice, a counted loop and a call.
#TIMES 3
@BG demo_room,2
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
!GOOD_END = V3 * 10 + 5 % 4
\
@CLS
@END
:RIGHT_SIDE
右側の景色です。
@RETURN
