| Its play entry is a BRA.W with the displacement $8000, meant as 32 KiB ahead (where a copy of
| the play routine would go); the 68000 takes the displacement as signed and lands 32 KiB below
| the tune, where nothing was loaded.
	.include "head.inc"
	.text
	bra.w	init
	bra.w	exit
	.word	0x6000, 0x8000
	.ascii	"SNDH"
	.ascii	"TITLfarentry\0"
	.ascii	"TC50\0"
	.even
	.ascii	"HDNS"
init:	rts
exit:	rts
