| FRMS and TIME disagree: FRMS says 150 play calls (3 s at 50 Hz), TIME says 6 s. The tone
| never stops.
	.include "head.inc"
	.include "window.inc"
	sndh_head "FRMS and TIME", "TC50\0TIME\0\6FRMS\0\0\0\226"
	tone_window 0, 0xffff
