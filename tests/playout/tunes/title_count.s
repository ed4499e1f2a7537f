| The title's text holds "##4", which is no sub-tune count: the tune has two sub-tunes ("##02"),
| tagged 2 s and 3 s long by TIME. The tone never stops.
	.include "head.inc"
	.include "window.inc"
	sndh_head "Best ##4 hits", "TC50\0##02\0TIME\0\2\0\3"
	tone_window 0, 0xffff
