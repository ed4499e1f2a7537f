| Three named sub-tunes of a steady tone on voice A at full volume, each at its own pitch
| (periods 284, 190, 142). The first is tagged 100 play calls long (FRMS, 2 s at 50 Hz), the
| second 35 s (TIME), the third is untagged and falls silent after 50 play calls.
	.include "head.inc"
	.text
	bra.w	init
	bra.w	exit
	bra.w	play
	.ascii	"SNDH"
	.ascii	"TITLNamed Steps\0"
	.ascii	"COMMTest Composer\0"
	.ascii	"YEAR1991\0"
	.ascii	"TC50\0##03\0"
	.ascii	"FRMS\0\0\0\144\0\0\0\0\0\0\0\0"
	.ascii	"TIME\0\0\0\43\0\0"
names:	.ascii	"!#SN"
	.word	name1-names, name2-names, name3-names
name1:	.ascii	"First Step\0"
name2:	.ascii	"Second Step\0"
name3:	.ascii	"Third Step\0"
	.even
	.ascii	"HDNS"
init:	lea	subtune(pc),a1
	move.w	d0,(a1)
	clr.w	calls-subtune(a1)
	subq.w	#1,d0
	add.w	d0,d0
	lea	periods(pc),a2
	move.w	0(a2,d0.w),d1
	lea	0xffff8800.w,a0
	move.b	#0,(a0)
	move.b	d1,2(a0)		| fine period
	lsr.w	#8,d1
	move.b	#1,(a0)
	move.b	d1,2(a0)		| coarse period
	ym_write 7, 0x3e		| tone A only
	ym_write 8, 15
exit:	rts
play:	lea	subtune(pc),a1
	addq.w	#1,calls-subtune(a1)
	cmpi.w	#3,(a1)
	bne.s	1f
	cmpi.w	#50,calls-subtune(a1)
	bne.s	1f
	move.b	#8,0xffff8800.w
	move.b	#0,0xffff8802.w		| voice A silent from here on
1:	rts
	.even
periods: .word	284, 190, 142
subtune: .word	0
calls:	.word	0
