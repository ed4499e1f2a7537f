| A tune that plays and says nothing: every voice is cut off in the mixer at zero volume, and
| each play call writes voice A's volume 0 again, so the chip never moves its output.
	.include "head.inc"
	sndh_head "silent", "TC50\0"
init:	lea	0xffff8800.w,a0
	ym_write 7, 0x3f
	ym_write 8, 0
	ym_write 9, 0
	ym_write 10, 0
exit:	rts
play:	lea	0xffff8800.w,a0
	ym_write 8, 0
	rts
