| When timer A starts and when it reloads, as a program sees it in its data register: timer A
| (prescaler 4, data 4) is started 13 times at different moments against the MFP's clock, and
| each time its data register is read once, 12 + 4k cycles after the start's write, for k = 0..15
| (a restart for every read). Voice A's tone period: the sum over the 13 starts of the first k
| at which the reload (4 again) is seen; voice B's: 64 + how many reads returned 0; voice C's:
| 64 + the sum of the first k at which the count is below 4.
	.include "head.inc"
	sndh_head "timerstart", "TC50\0"

	.macro	probe j, k
	clr.b	(a1)			| TACR: stopped
	move.b	#4,(a2)			| TADR: a stopped timer loads its counter at once
	.rept	\j
	nop
	.endr
	move.b	d1,(a1)			| prescaler 4
	.rept	\k
	nop
	.endr
	moveq	#0,d0
	move.b	(a2),d0			| read 12 + 4k cycles after the write
	move.b	d0,(a3)+
	.endm

init:	move.w	sr,-(sp)
	move.w	#0x2700,sr
	lea	0xfffffa19.w,a1
	lea	0xfffffa1f.w,a2
	lea	reads(pc),a3
	moveq	#1,d1
	.irp	j,0,1,2,3,4,5,6,7,8,9,10,11,12
	.irp	k,0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15
	probe	\j,\k
	.endr
	.endr
	clr.b	(a1)
	move.w	(sp)+,sr
| Each start's 16 reads: d2 sums the first k at which the reload shows, d3 counts the zeros,
| d4 sums the first k below 4.
	lea	reads(pc),a3
	moveq	#0,d2
	moveq	#0,d3
	moveq	#0,d4
	moveq	#12,d7
start:	moveq	#0,d5			| k
	moveq	#0,d6			| bit 0: seen below 4; bit 1: reload seen
read:	move.b	(a3)+,d0
	bne.s	1f
	addq.w	#1,d3
1:	cmp.b	#4,d0
	beq.s	2f
	bset	#0,d6
	bne.s	next
	add.w	d5,d4			| the first count
	bra.s	next
2:	btst	#0,d6
	beq.s	next
	bset	#1,d6
	bne.s	next
	add.w	d5,d2			| the reload
next:	addq.w	#1,d5
	cmp.w	#16,d5
	bne.s	read
	dbf	d7,start
	lea	0xffff8800.w,a0
	move.b	#0,(a0)
	move.b	d2,2(a0)		| voice A: the reload
	ym_write	1, 0
	addi.w	#64,d3
	move.b	#2,(a0)
	move.b	d3,2(a0)		| voice B: the zeros
	ym_write	3, 0
	addi.w	#64,d4
	move.b	#4,(a0)
	move.b	d4,2(a0)		| voice C: the first count
	ym_write	5, 0
	ym_write	7, 0x38		| tones A, B and C
	ym_write	8, 15
	ym_write	9, 15
	ym_write	10, 15
exit:
play:	rts

reads:	.space	13 * 16
