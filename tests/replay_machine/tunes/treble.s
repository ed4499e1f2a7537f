| Noise on voice B; sub-tune 2 also turns the STE's treble up to +12 dB through the microwire
| (mask first, then the command: LMC1992 address %10, function 2 = treble, value 12).
	.include "head.inc"
	sndh_head "treble", "##02\0TC50\0"
init:	lea	0xffff8800.w,a0
	ym_write	6, 1
	ym_write	7, 0x2f		| noise B only
	ym_write	9, 15
	cmp.w	#2,d0
	bne.s	exit
	move.w	#0x07ff,0xffff8924.w
	move.w	#0x048c,0xffff8922.w
exit:
play:	rts
