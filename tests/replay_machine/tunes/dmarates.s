| STE DMA at each of its four rates: a 100-byte square (+64/-64), mono, looping, for two
| seconds per rate from the fastest down (50066, 25033, 12517, 6258 Hz: a square at the rate
| / 100), then round again. The YM stays silent.
	.include "head.inc"
	sndh_head "dmarates", "TC50\0"
init:	dma_square	100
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
