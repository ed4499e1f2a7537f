// The plug-in: the SNDH decoder and a type finder that knows SNDH files, plain or ICE-packed, by
// their bytes, so that decodebin and playbin choose the decoder by themselves.
#include "gstosmedec.h"

#include <osme/osme.h>

#include <cstring>

namespace {

constexpr guint64 magicOffset = 12; // "SNDH" follows the three entry points
constexpr guint magicBytes = 4;
constexpr guint iceHeaderBytes = 12; // "ICE!", packed length, unpacked length (big-endian)
constexpr guint32 maxPackedBytes = OSME_MAX_TUNE_BYTES;

guint32 be32(const guint8* p) {
    return static_cast<guint32>(p[0]) << 24 | static_cast<guint32>(p[1]) << 16 |
           static_cast<guint32>(p[2]) << 8 | p[3];
}

// The one packed format the library takes (the older "Ice!" files are refused everywhere).
bool isIce(const guint8* p) {
    return std::memcmp(p, "ICE!", magicBytes) == 0;
}

GstStaticCaps sndhCaps = GST_STATIC_CAPS(OSME_SNDH_CAPS);

void findSndh(GstTypeFind* find, gpointer) {
    const guint8* head = gst_type_find_peek(find, 0, magicOffset + magicBytes);
    if (head && std::memcmp(head + magicOffset, "SNDH", magicBytes) == 0) {
        gst_type_find_suggest(find, GST_TYPE_FIND_MAXIMUM, gst_static_caps_get(&sndhCaps));
        return;
    }
    const guint8* ice = gst_type_find_peek(find, 0, iceHeaderBytes);
    if (!ice || !isIce(ice)) return;
    // Packed data can hold anything: unpack it and read the header inside.
    const guint32 packed = be32(ice + 4);
    if (packed < iceHeaderBytes || packed > maxPackedBytes) return;
    const guint8* whole = gst_type_find_peek(find, 0, packed);
    if (whole && osme_probe(whole, packed) == OSME_OK)
        gst_type_find_suggest(find, GST_TYPE_FIND_MAXIMUM, gst_static_caps_get(&sndhCaps));
}

gboolean pluginInit(GstPlugin* plugin) {
    // Sub-tunes are tracks: the seek format that CD sources register, made here if none did.
    gst_format_register("track", "track number");
    return gst_type_find_register(plugin, "audio/x-sndh", GST_RANK_PRIMARY, findSndh, "sndh,snd",
                                  gst_static_caps_get(&sndhCaps), nullptr, nullptr) &&
           gst_element_register(plugin, "osmedec", GST_RANK_PRIMARY, gst_osme_dec_get_type());
}

} // namespace

#define PACKAGE "osme"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, osme,
                  "Atari ST chip music (SNDH) through libosme", pluginInit, OSME_PLUGIN_VERSION,
                  "unknown", "crackintro", "crackintro")
