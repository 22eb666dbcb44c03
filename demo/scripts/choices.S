;; Choices: a list of three options, one of them behind a condition, with a cancel the
;; right button takes; then a click map of the town whose forest fades slowly.
:TOUR
!V21 = 1
>ミオ
どの部屋を見ますか？
@SELECT
{
	<居間
	{
		!V20 = 1
		居間は静かです。
	}
	<(V21=1)台所
	{
		!V20 = 2
		台所から良い匂いがします。
	}
	<書斎
	{
		!V20 = 3
		書斎には本が並んでいます。
	}
	<CANCEL
	{
		!V20 = 9
		やめておきました。
	}
}
>ミオ
地図のどこへ行きますか？
@CLICKMAP TOWN
{
	<森
	{
		!V22 = 1
		>ミオ
		森へ向かいました。
	}
	<湖
	{
		!V22 = 2
		>ミオ
		湖へ向かいました。
	}
}
@CLS
@RETURN
