| A driver that only ever switches noise in the mixer: it turns noise off for every voice by a
| read-modify-write of register 7 and relies on the OS having left tone on. It then writes
| voice B's period and volume.
	.include "head.inc"
	sndh_head "mixer", "TC50\0"
init:	lea	0xffff8800.w,a0
	move.b	#7,(a0)
	move.b	(a0),d0
	ori.b	#0x38,d0		| noise off for A, B and C; tone bits as they were
	move.b	d0,2(a0)
	move.l	#0x02001c00,(a0)	| register 2 = $1c
	move.l	#0x03000100,(a0)	| register 3 = 1: period 284
	ym_write	9, 15
exit:
play:	rts
