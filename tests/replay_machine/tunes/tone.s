| A steady tone on voice A: period 284, full volume.
	.include "head.inc"
	sndh_head "tone", "TC50\0"
init:	lea	0xffff8800.w,a0
	move.l	#0x00001c00,(a0)	| register 0 = $1c (low byte of 284)
	move.l	#0x01000100,(a0)	| register 1 = 1
	ym_write	7, 0x3e		| tone A only
	ym_write	8, 15
exit:
play:	rts
