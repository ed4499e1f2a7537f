| Timer A's first interrupt arrives while the MFP is in its software end-of-interrupt mode and
| its handler never clears the in-service bit; init then switches the MFP to the automatic
| mode, which holds every in-service bit low. From then on each interrupt (prescaler 50, data
| 96: 512 Hz) flips voice A (tone off) between volume 15 and silence: a 256 Hz square. A
| machine that kept timer A in service plays one flip and then silence.
	.include "head.inc"
	sndh_head "eoi", "TC50\0"
init:	lea	0xffff8800.w,a0
	move.l	#0x07003f00,(a0)	| tone and noise off: the volume alone sounds
	move.l	#0x08000000,(a0)
	move.w	sr,-(sp)
	move.w	#0x2700,sr
	move.b	#0x48,0xfffffa17.w	| vector base $40, software end of interrupt
	lea	handler(pc),a1
	move.l	a1,0x134.w		| timer A's vector (vector base $40 + channel 13)
	clr.b	0xfffffa19.w
	move.b	#96,0xfffffa1f.w
	bset	#5,0xfffffa07.w
	bset	#5,0xfffffa13.w
	move.b	#4,0xfffffa19.w		| delay mode, prescaler 50
	lea	flips(pc),a1
	move.w	#0x2300,sr
	move.w	#30000,d1		| wait for the first interrupt (some 700 loops)
1:	tst.b	(a1)
	dbne	d1,1b
	bclr	#3,0xfffffa17.w		| automatic end of interrupt from here on
	move.w	(sp)+,sr
	rts
exit:	clr.b	0xfffffa19.w
	bclr	#5,0xfffffa07.w
	rts
play:	rts
handler:
	move.l	a0,-(sp)
	flip_volume_a
	lea	flips(pc),a0
	addq.b	#1,(a0)
	move.l	(sp)+,a0
	rte				| no end of interrupt: the mode switch must release it
volume:	.byte	0
flips:	.byte	0
	.even
