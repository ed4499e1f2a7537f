| Timer B in event mode counts displayed lines: every 100 lines (twice a frame, at the ends of
| lines 162 and 262) its interrupt switches voice A (tone off) between volume 15 and silence.
	.include "head.inc"
	sndh_head "timerb", "TC50\0"
init:	lea	0xffff8800.w,a0
	move.l	#0x07003f00,(a0)	| tone and noise off: the volume alone sounds
	move.l	#0x08000000,(a0)
	lea	handler(pc),a1
	move.l	a1,0x120.w		| timer B's vector (vector base $40 + channel 8)
	clr.b	0xfffffa1b.w
	move.b	#100,0xfffffa21.w
	bset	#0,0xfffffa07.w
	bset	#0,0xfffffa13.w
	move.b	#8,0xfffffa1b.w		| event mode
	rts
exit:	clr.b	0xfffffa1b.w
	bclr	#0,0xfffffa07.w
	rts
play:	rts
handler:
	move.l	a0,-(sp)
	flip_volume_a
	move.l	(sp)+,a0
	bclr	#0,0xfffffa0f.w		| end of interrupt
	rte
volume:	.byte	0
	.even
