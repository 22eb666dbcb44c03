#RULE_ETC
;; The selection tree of the demo's branches: a chapter, its two routes (the left and
;; the right answer of the story's choice) and a scene for each; a second chapter stays
;; locked. Each entry: its E flag, position, text, then the pictures of the level it
;; opens or the scene to replay with its thumbnail.
EXIT:1100,650,1260,700
DESC1:24,18,28,0,0,0,0,0,0,0,0,0,0,0,0
DESC2:24,18,28,0,0,0,0,0,0,0,0,0,0,0,0
DESC3:24,18,28,0,0,0,0,0,0,0,0,0,0,0,0
●,40,100,130,第一章　ふたつの道,EX_TREE1
○,41,100,130,左の道,EX_TREE2
・,42,100,130,左を選んだ夕暮れ,EXTRAS.LEFT_SCENE,EX_THM01,700,130
○,43,100,230,右の道,EX_TREE2
・,44,100,130,右を選んだ夜,EXTRAS.RIGHT_SCENE,EX_THM02,700,130
●,45,100,230,第二章　まだ先の話,EX_TREE1
