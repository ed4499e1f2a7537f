| Two sub-tunes: the first a steady tone on voice A at full volume, tagged 10 s long; the second's
| init runs an illegal instruction, for which the tune installs no handler, and so crashes.
	.include "head.inc"
	sndh_head "Init Fault", "TC50\0##02\0TIME\0\12\0\0"
init:	cmpi.w	#2,d0
	bne.s	1f
	illegal
1:	lea	0xffff8800.w,a0
	ym_write 0, 200			| period 200
	ym_write 1, 0
	ym_write 7, 0x3e		| tone A only
	ym_write 8, 15
exit:	rts
play:	rts
