| Sub-tune 1 keeps its master volume in the first byte of the play entry's branch, as one
| tracker's tunes do: init writes 15 there, play sounds voice A (tone on) at that volume. Called
| through the entry after init, play would run the volume as an instruction. Sub-tune 2 points
| the play entry's branch at a second routine in init, which sounds voice A at volume 7.
	.include "head.inc"
top:	sndh_head "entry", "##02\0TC50\0"
init:	lea	0xffff8800.w,a0
	move.l	#0x07003e00,(a0)	| voice A's tone only
	move.l	#0x00001c00,(a0)	| period 284: 441 Hz
	move.l	#0x01000100,(a0)
	cmpi.w	#2,d0
	beq.s	1f
	lea	top+8(pc),a1		| the play entry's first byte
	move.b	#15,(a1)
	rts
1:	lea	top+10(pc),a1		| the play entry's displacement
	move.w	#(play7-top-10),(a1)
exit:	rts
play:	lea	0xffff8800.w,a0
	move.b	#8,(a0)
	move.b	top+8(pc),2(a0)
	rts
play7:	move.l	#0x08000700,0xffff8800.w
	rts
