| The MFP's wait state as an ST program measures it: timer A counts at 38400 Hz (prescaler 64)
| while a loop of 50 x (ten byte reads of an MFP register and a DBF) runs with interrupts off;
| then the same with ten byte writes. 16 times the counts each loop took become the tone
| periods of voices A (reads) and B (writes), so their pitches tell how long the loops ran.
	.include "head.inc"
	sndh_head "mfpbus", "TC50\0"

	.macro	timed access
	stopwatch_reset
	moveq	#49,d7
	stopwatch_start
1:	.rept	10
	\access
	.endr
	dbf	d7,1b
	stopwatch_read
	.endm

init:	move.w	sr,-(sp)
	move.w	#0x2700,sr
	lea	0xfffffa01.w,a1
	lea	0xfffffa29.w,a3		| the USART control register: nothing listens in this machine
	timed	"move.b (a1),d1"	| GPIP
	move.w	d0,d5
	timed	"move.b d1,(a3)"
	move.w	d0,d6
	move.w	(sp)+,sr
	lsl.w	#4,d5
	lsl.w	#4,d6
	lea	0xffff8800.w,a0
	ym_period	0, d5		| voice A: the reads
	ym_period	1, d6		| voice B: the writes
	ym_write	7, 0x3c		| tones A and B
	ym_write	8, 15
	ym_write	9, 15
exit:
play:	rts
