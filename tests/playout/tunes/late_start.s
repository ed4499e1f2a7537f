| No length tag: 250 play calls (5 s at 50 Hz) of silence, then the tone for 50 calls (1 s),
| then silence to the end. The silence before the tone is part of the tune.
	.include "head.inc"
	.include "window.inc"
	sndh_head "late start", "TC50\0"
	tone_window 250, 300
