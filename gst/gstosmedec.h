// osmedec: the SNDH decoder element, and the caps its type finder gives SNDH files.
#pragma once

#include <gst/gst.h>

// Plain and ICE-packed tunes alike; the decoder unpacks.
#define OSME_SNDH_CAPS "audio/x-sndh"

G_BEGIN_DECLS
GType gst_osme_dec_get_type(void);
G_END_DECLS
