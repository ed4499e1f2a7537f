| Six ways for a tune to go wrong, one per sub-tune: 1 init never returns, 2 init touches
| memory that is not there, 3 init runs an illegal instruction, 4 play never returns, 5 init
| writes a long word to an odd address, 6 timer A's handler takes longer than its period, so
| that once it runs nothing else does.
	.include "head.inc"
	sndh_head "bad", "##06\0TC50\0"
init:	lea	which(pc),a0
	move.b	d0,(a0)
	cmpi.w	#1,d0
	beq.s	forever
	cmpi.w	#2,d0
	beq.s	buserror
	cmpi.w	#3,d0
	beq.s	wild
	cmpi.w	#5,d0
	beq.s	odd
	cmpi.w	#6,d0
	beq.s	storm
exit:	rts
forever:
	bra.s	forever
buserror:
	move.l	0x500000,d0
	rts
wild:	.word	0x4afc
	rts
odd:	move.l	d0,0x30001		| a 68000 moves words and long words on even addresses only
	rts
| Timer A first runs slowly (prescaler 200, data 255: 48 Hz) so that init returns; its first
| interrupt switches it to prescaler 4, data 61 (10 kHz: 795 processor cycles) and to a handler
| of several thousand cycles.
storm:	lea	slow(pc),a0
	move.l	a0,0x134.w		| timer A's vector (vector base $40 + channel 13)
	clr.b	0xfffffa19.w
	move.b	#255,0xfffffa1f.w
	bset	#5,0xfffffa07.w
	bset	#5,0xfffffa13.w
	move.b	#7,0xfffffa19.w
	rts
slow:	move.l	a0,-(sp)
	lea	long(pc),a0
	move.l	a0,0x134.w
	move.l	(sp)+,a0
	clr.b	0xfffffa19.w
	move.b	#61,0xfffffa1f.w
	move.b	#1,0xfffffa19.w
	bclr	#5,0xfffffa0f.w		| end of interrupt
	rte
long:	move.w	d7,-(sp)
	move.w	#400,d7
1:	dbf	d7,1b
	move.w	(sp)+,d7
	bclr	#5,0xfffffa0f.w
	rte
play:	move.b	which(pc),d1
	cmpi.b	#4,d1
	beq.s	play
	rts
which:	.byte	0			| the sub-tune
	.even
