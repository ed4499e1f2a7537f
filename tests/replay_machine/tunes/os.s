| Asks the operating system what tunes ask it. When every answer is right, a Dosound script
| starts a tone on voice A; the first wrong answer sounds voice B instead. A routine in the VBL
| queue counts frames and sounds voice C once it has run 25 times, as tunes that play from
| the queue do.
	.include "head.inc"
	sndh_head "os", "TC50\0"
init:	movea.l	0x5a0.w,a0		| cookie jar: _SND must say PSG + DMA
1:	move.l	(a0),d0
	beq	fail
	cmpi.l	#0x5f534e44,d0
	beq.s	2f
	addq.l	#8,a0
	bra.s	1b
2:	cmpi.l	#3,4(a0)
	bne	fail
	btst	#1,0xffff820a.w		| 50 Hz
	beq	fail
	move.l	#1,-(sp)		| Super(1): supervisor already
	move.w	#0x20,-(sp)
	trap	#1
	addq.l	#6,sp
	cmpi.l	#-1,d0
	bne	fail
	move.w	#0x30,-(sp)		| Sversion
	trap	#1
	addq.l	#2,sp
	tst.w	d0
	beq	fail
	pea	marker(pc)		| Setexc: install, then read back
	move.w	#0x45,-(sp)
	move.w	#5,-(sp)
	trap	#13
	addq.l	#8,sp
	move.l	#-1,-(sp)
	move.w	#0x45,-(sp)
	move.w	#5,-(sp)
	trap	#13
	addq.l	#8,sp
	lea	marker(pc),a0
	cmpa.l	d0,a0
	bne	fail
	moveq	#0,d7			| Supexec runs the routine and comes back
	pea	setd7(pc)
	move.w	#38,-(sp)
	trap	#14
	addq.l	#6,sp
	cmpi.w	#0x1234,d7
	bne	fail
	move.w	#0,-(sp)		| Giaccess: write register 9, read it back
	move.w	#0x89,-(sp)
	move.w	#28,-(sp)
	trap	#14
	addq.l	#6,sp
	move.w	#0,-(sp)
	move.w	#9,-(sp)
	move.w	#28,-(sp)
	trap	#14
	addq.l	#6,sp
	tst.b	d0
	bne	fail
	move.w	#99,-(sp)		| an unknown call returns
	trap	#14
	addq.l	#2,sp
	move.w	#2,-(sp)		| Physbase: the screen the OS set up
	trap	#14
	addq.l	#2,sp
	cmp.l	0x44e.w,d0
	bne	fail
	tst.l	d0
	beq	fail
	move.w	#0x0b,-(sp)		| Cconis: no key waiting
	trap	#1
	addq.l	#2,sp
	tst.l	d0
	bne	fail
	move.w	#34,-(sp)		| Kbdvbase: a table of routines that can be called
	trap	#14
	addq.l	#2,sp
	tst.l	d0
	beq	fail
	movea.l	d0,a0
	movea.l	32(a0),a0		| the keyboard system routine
	jsr	(a0)
	move.w	#17,-(sp)		| Random: two calls, two numbers of 24 bits
	trap	#14
	addq.l	#2,sp
	move.l	d0,d6
	move.w	#17,-(sp)
	trap	#14
	addq.l	#2,sp
	cmp.l	d0,d6
	beq	fail
	cmpi.l	#0xffffff,d0
	bhi	fail
	move.l	0x466.w,d6		| Vsync: returns in the next frame
	move.w	#37,-(sp)
	trap	#14
	addq.l	#2,sp
	cmp.l	0x466.w,d6
	beq	fail
	.short	0xa000			| Line-A init: variables, font headers, routines
	cmpa.l	d0,a0
	bne	fail
	tst.l	d0
	beq	fail
	tst.l	(a1)			| the first system font
	beq	fail
	move.l	8(a2),d0		| routine 2 exists
	beq	fail
	.short	0xa00a			| hide the mouse
	move.w	0x454.w,d0		| VBL queue: the first free entry of nvbls
	movea.l	0x456.w,a0
	subq.w	#1,d0
	bmi	fail
3:	tst.l	(a0)+
	dbeq	d0,3b
	bne	fail
	lea	inqueue(pc),a1
	move.l	a1,-(a0)
	pea	script(pc)		| Dosound
	move.w	#32,-(sp)
	trap	#14
	addq.l	#6,sp
exit:	rts
fail:	lea	0xffff8800.w,a0
	ym_write	7, 0x3d
	ym_write	9, 15
	rts
play:	rts
setd7:	move.w	#0x1234,d7
	rts
marker:	rte
inqueue:
	lea	frames(pc),a0
	addq.w	#1,(a0)
	cmpi.w	#25,(a0)
	bne.s	1f
	lea	0xffff8800.w,a0
	move.l	#0x04001000,(a0)	| voice C period $10
	ym_write	7, 0x3a		| tones A and C
	ym_write	10, 15
1:	rts
frames:	.word	0
script:	.byte	0,0x1c, 1,1, 7,0x3e, 8,15, 0x82,0
	.even
