| No length tag: the tone for the first 50 play calls (1 s at 50 Hz), then silence to the end.
	.include "head.inc"
	.include "window.inc"
	sndh_head "quiet tail", "TC50\0"
	tone_window 0, 50
