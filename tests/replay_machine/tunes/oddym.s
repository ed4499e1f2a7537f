| The sound chip written only through its odd addresses, as some tunes do: a byte written to
| $FF8801 or $FF8803 reaches it as if written to $FF8800 or $FF8802. Voice A: tone period 284
| (about 441 Hz), volume 15. The coarse period is selected by a word write to $FF8800, whose
| lower byte (0) must not select a register of its own.
	.include "head.inc"
	sndh_head "oddym", "TC50\0"
init:	lea	0xffff8801.w,a0
	move.b	#7,(a0)
	move.b	#0x3e,2(a0)		| tone A alone
	move.b	#8,(a0)
	move.b	#15,2(a0)
	move.b	#0,(a0)
	move.b	#0x1c,2(a0)		| fine period
	move.w	#0x0100,0xffff8800.w	| selects register 1
	move.b	#1,2(a0)		| coarse period: 284 in all
	rts
exit:	move.b	#8,0xffff8801.w
	move.b	#0,0xffff8803.w
	rts
play:	rts
