| Voice A at volume 15 in segments of ten frames that alternate between a sound and silence:
| first with the tone off (the voice's full level), then with tone periods 0, 1, 2, 4 and 8.
	.include "head.inc"
	sndh_head "fasttone", "TC50\0"
init:	lea	0xffff8800.w,a0
	move.l	#0x07003f00,(a0)	| tone and noise off
	move.l	#0x01000000,(a0)
	move.l	#0x08000000,(a0)
	lea	frame(pc),a2
	clr.w	(a2)
exit:
	rts
play:	lea	0xffff8800.w,a0
	lea	frame(pc),a2
	move.w	(a2),d0
	addq.w	#1,(a2)
	ext.l	d0
	divu	#10,d0
	swap	d0
	tst.w	d0			| a new segment every ten frames
	bne.s	9f
	swap	d0
	btst	#0,d0
	bne.s	quiet
	lsr.w	#1,d0
	cmpi.w	#6,d0
	bhs.s	quiet			| after the last sound: silence
	move.b	#0,(a0)
	move.b	periods(pc,d0.w),2(a0)
	tst.w	d0
	beq.s	1f			| the first sound keeps the tone off
	move.l	#0x07003e00,(a0)
1:	move.l	#0x08000f00,(a0)
9:	rts
quiet:	move.l	#0x08000000,(a0)
	rts
periods: .byte	0,0,1,2,4,8
frame:	.word	0
