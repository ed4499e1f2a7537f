| STE DMA: the rate changed in the middle of a long frame. The frame is 20000 bytes of a
| 100-byte square (+64/-64), mono, looping: 1.6 s at 12517 Hz. Play call 25 (0.5 s) switches
| to 25033 Hz and call 75 (1.5 s) to 6258 Hz, each while the frame runs; call 150 (3 s) stops
| the sound. The square's pitch is the rate / 100: whether it follows a switch at once or only
| when the frame ends shows in the render.
	.include "head.inc"
	sndh_head "dmaswitch", "TC50\0"
frame	=	20000
period	=	100
init:	move.l	#frame,-(sp)
	move.w	#0x48,-(sp)		| Malloc
	trap	#1
	addq.l	#6,sp
	movea.l	d0,a0
	move.w	#(frame / period - 1),d2
1:	moveq	#(period / 2 - 1),d1
2:	move.b	#64,(a0)+
	dbf	d1,2b
	moveq	#(period / 2 - 1),d1
3:	move.b	#-64,(a0)+
	dbf	d1,3b
	dbf	d2,1b
	move.l	d0,d1
	add.l	#frame,d1
	lea	0xffff8900.w,a1
	movep.l	d0,1(a1)		| frame start ($8903, 05, 07; the first byte lands on $8901)
	movep.l	d1,13(a1)		| frame end ($890f, 11, 13)
	lea	calls(pc),a0
	clr.w	(a0)
	move.b	#0x81,0x21(a1)		| mono, 12517 Hz
	move.b	#3,1(a1)		| play, loop
	rts
exit:	clr.b	0xffff8901.w
	rts
play:	lea	calls(pc),a0
	addq.w	#1,(a0)
	move.w	(a0),d0
	cmpi.w	#25,d0
	bne.s	1f
	move.b	#0x82,0xffff8921.w	| mono, 25033 Hz
1:	cmpi.w	#75,d0
	bne.s	2f
	move.b	#0x80,0xffff8921.w	| mono, 6258 Hz
2:	cmpi.w	#150,d0
	bne.s	3f
	clr.b	0xffff8901.w		| stop
3:	rts
calls:	.word	0
	.even
