| STE DMA: a 200-byte square (+64/-64) in a block from Malloc, mono, 50066 Hz, looping: a
| 250 Hz wave; the YM stays silent.
	.include "head.inc"
	sndh_head "dma", "TC50\0"
init:	dma_square	200
	move.b	#0x83,0x21(a1)		| mono, 50066 Hz
	move.b	#3,1(a1)		| play, loop
	rts
exit:	clr.b	0xffff8901.w
	rts
play:	rts
