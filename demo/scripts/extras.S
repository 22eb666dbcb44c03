;; The extras room: a picture seen in the story and one entered by GRA_ENTRY fill the
;; gallery; the viewer shows the gallery and its browser, a scene to replay (which comes
;; back to the viewer), the music player and the character page; then the selection tree
;; of the story's choice, whose scene replays and comes back to the tree.
:EXTRAS
@BG ex_cg01,2
>ミオ
丘の上の景色を、アルバムに残しておきましょう。
@GRA_ENTRY EX_CG04
;; The replay list's first scene, the tree's chapter and routes, and the scene of the
;; branch the story took.
!E31 = 1
!E40 = 1
!E41 = 1
!E43 = 1
@IF V3 = 1
{
	!E42 = 1
}
@ELSE
{
	!E44 = 1
}
@VIEWER 1
@BG S000,2
>ミオ
次は、選択肢の木です。
@SELTREE
@BG S000,2
@RETURN

:MEMORY
@BG ex_cg02,2
>アオイ
夜の丘で、星を数えた日のことです。
@RETURN

:LEFT_SCENE
@BG ex_cg03,2
>ミオ
左の道を選んだ日の夕暮れです。
@RETURN

:RIGHT_SCENE
@BG ex_cg02,2
>ミオ
右の道を選んだ夜のことです。
@RETURN
