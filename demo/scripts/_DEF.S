;; global definitions of the demo title (this first line is not read)
#GOOD_END	V10
#HERO	【湊】
