| Noise on voice B; sub-tune 2 also turns the STE's treble up to +12 dB through the microwire
| (mask first, then the command: LMC1992 address %10, function 2 = treble, value 12).
	.include "head.inc"
	sndh_head "treble", "##02\0TC50\0"
init:	lea	0xffff8800.w,a0
	move.b	#6,(a0)
	move.b	#1,2(a0)
	move.b	#7,(a0)
	move.b	#0x2f,2(a0)		| noise B only
	move.b	#9,(a0)
	move.b	#15,2(a0)
	cmp.w	#2,d0
	bne.s	exit
	move.w	#0x07ff,0xffff8924.w
	move.w	#0x048c,0xffff8922.w
exit:
play:	rts
