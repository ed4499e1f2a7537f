| How long an MFP interrupt takes to reach its handler: timer A (prescaler 4, data 8, so a
| timeout every 32 MFP clocks) interrupts a slide of 4-cycle instructions that counts in d7,
| twice; the handler only notes d7 and returns (automatic end of interrupt: it touches no
| device). 13 runs, each started at another moment against the MFP's clock. Voice A's tone
| period: the sum over the runs of the slide instructions done before the first interrupt (when
| it is taken after the timer's start); voice B's: the sum of those done between the two
| interrupts (the timer's period less the exception and the handler: the longer the
| acknowledge, the fewer).
	.include "head.inc"
	sndh_head "irqtime", "TC50\0"

	.macro	run j
	clr.b	(a1)			| TACR: stopped
	move.b	#8,(a2)			| TADR: loads at once
	move.b	#0xdf,0xfffffa0b.w	| IPRA: the last run's timeout no longer pending
	lea	marks(pc),a3
	moveq	#0,d7
	.rept	\j
	nop
	.endr
	move.w	#0x2500,sr
	move.b	d1,(a1)			| prescaler 4
	.rept	70
	addq.w	#1,d7
	.endr
	move.w	#0x2700,sr
	move.w	marks(pc),d0
	add.w	d0,d2
	move.w	marks+2(pc),d0
	sub.w	marks(pc),d0
	add.w	d0,d3
	.endm

init:	move.w	sr,-(sp)
	move.w	#0x2700,sr
	lea	0xfffffa01.w,a0
	move.b	0x06(a0),-(sp)		| IERA
	move.b	0x08(a0),-(sp)		| IERB
	move.b	0x12(a0),-(sp)		| IMRA
	move.b	0x16(a0),-(sp)		| VR
	move.l	0x134.w,-(sp)
	lea	handler(pc),a1
	move.l	a1,0x134.w
	move.b	#0x20,0x06(a0)		| timer A only
	clr.b	0x08(a0)
	move.b	#0x20,0x12(a0)
	move.b	#0x40,0x16(a0)		| vectors at $100, automatic end of interrupt
	lea	0xfffffa19.w,a1
	lea	0xfffffa1f.w,a2
	moveq	#1,d1
	moveq	#0,d2
	moveq	#0,d3
	.irp	j,0,1,2,3,4,5,6,7,8,9,10,11,12
	run	\j
	.endr
	clr.b	(a1)
	lea	0xfffffa01.w,a0
	move.l	(sp)+,0x134.w
	move.b	(sp)+,0x16(a0)
	move.b	(sp)+,0x12(a0)
	move.b	(sp)+,0x08(a0)
	move.b	(sp)+,0x06(a0)
	move.w	(sp)+,sr
	lea	0xffff8800.w,a0
	ym_period	0, d2		| voice A: before the first interrupt
	ym_period	1, d3		| voice B: between the two
	ym_write	7, 0x3c		| tones A and B
	ym_write	8, 15
	ym_write	9, 15
exit:
play:	rts

handler:
	move.w	d7,(a3)+
	rte

marks:	.space	2 * 80			| the slide is interrupted up to 10 times
