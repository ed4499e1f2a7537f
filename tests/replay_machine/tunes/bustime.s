| Bus timing as an ST program measures it: timer A counts at 38400 Hz (prescaler 64) while a
| loop of 200 x (ten EXG and a DBF) runs with interrupts off; the counts it took become voice
| A's tone period, so the pitch tells how long the loop ran.
	.include "head.inc"
	sndh_head "bustime", "TC50\0"
init:	move.w	sr,-(sp)
	move.w	#0x2700,sr
	lea	0xfffffa01.w,a1
	stopwatch_reset
	move.w	#199,d7
	stopwatch_start
1:	.rept	10
	exg	d0,d1
	.endr
	dbf	d7,1b
	stopwatch_read
	move.w	(sp)+,sr
	lea	0xffff8800.w,a0
	move.b	#0,(a0)
	move.b	d0,2(a0)		| register 0: the counts
	ym_write	1, 0
	ym_write	7, 0x3e		| tone A only
	ym_write	8, 15
exit:
play:	rts
