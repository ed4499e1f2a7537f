| Copies its tone routine to the 512-byte boundary at or below it unless the word there is
| already non-zero ("copied before"), and puts the copy's address in a table only when it
| copies, as one tracker's player does with routines it indexes by one byte. Play calls the
| routine through the table: it sounds voice A. Loaded with the routine on such a boundary, the
| test says "copied before", the table stays empty and play runs an illegal instruction.
	.include "head.inc"
	sndh_head "aligned", "TC50\0"
init:	lea	routine(pc),a0
	move.l	a0,d0
	andi.w	#0xfe00,d0		| the boundary at or below the routine
	movea.l	d0,a1
	tst.w	(a1)
	bne.s	1f
	lea	end(pc),a2
2:	move.w	(a0)+,(a1)+
	cmpa.l	a0,a2
	bne.s	2b
	lea	table(pc),a2
	move.l	d0,(a2)
1:	rts
exit:	rts
play:	move.l	table(pc),d0
	beq.s	empty
	movea.l	d0,a0
	jmp	(a0)
empty:	.word	0x4afc
table:	.long	0
	.space	512			| free memory the copy lands in
	.balign	512, 0			| on the boundary when the tune is
routine:
	lea	0xffff8800.w,a0
	move.l	#0x07003e00,(a0)	| voice A's tone only
	move.l	#0x00001c00,(a0)	| period 284: 441 Hz
	move.l	#0x01000100,(a0)
	move.l	#0x08000f00,(a0)
	rts
end:
