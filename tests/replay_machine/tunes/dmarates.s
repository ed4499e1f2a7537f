| STE DMA at each of its four rates: a 100-byte square (+64/-64), mono, looping, for two
| seconds per rate from the fastest down (50066, 25033, 12517, 6258 Hz: a square at the rate
| / 100), then round again. The YM stays silent.
	.include "head.inc"
	sndh_head "dmarates", "TC50\0"
init:	move.l	#100,-(sp)
	move.w	#0x48,-(sp)		| Malloc
	trap	#1
	addq.l	#6,sp
	movea.l	d0,a0
	moveq	#49,d1
1:	move.b	#64,(a0)+
	dbf	d1,1b
	moveq	#49,d1
2:	move.b	#-64,(a0)+
	dbf	d1,2b
	move.l	d0,d1
	add.l	#100,d1
	lea	0xffff8900.w,a1
	movep.l	d0,1(a1)		| frame start ($8903, 05, 07; the first byte lands on $8901)
	movep.l	d1,13(a1)		| frame end ($890f, 11, 13)
	lea	calls(pc),a0
	clr.w	(a0)
	move.b	#0x83,0x21(a1)		| mono, 50066 Hz
	move.b	#3,1(a1)		| play, loop
	rts
exit:	clr.b	0xffff8901.w
	rts
play:	lea	calls(pc),a0
	addq.w	#1,(a0)
	move.w	(a0),d0
	divu	#100,d0			| two seconds per rate
	not.w	d0
	and.w	#3,d0			| 3, 2, 1, 0, 3, ...
	or.b	#0x80,d0
	move.b	d0,0xffff8921.w
	rts
calls:	.word	0
	.even
