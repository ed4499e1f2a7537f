// osmedec: a GStreamer element that plays SNDH tunes (plain or ICE-packed) through libosme.
//
// The sink pad collects the whole file (tunes are small; at most OSME_MAX_TUNE_BYTES); at its end
// the tune is opened at the rate and sample format downstream prefers, and a task on the source
// pad renders buffers until the library's length rule ends it.
//
// The tune handle is made, used and freed only under the source pad's stream lock: the task holds
// it while rendering, the sink's end of stream takes it to open the tune, seeks and property
// changes (from any thread) take it to move playback, and the state change takes it to close.
// Queries never touch the handle. An untagged sub-tune's length is found by playing it through,
// which is work: it is done only when a query asks for the duration, on a handle of its own made
// from a copy of the file's bytes. Seeks in time or frames are handed to the library (osme_seek
// renders forward, or starts the sub-tune again to go back). Sub-tunes are the "subtune"
// property, a table of contents with one track per sub-tune (a TOC select event plays one), and
// the "track" seek format.
#include "gstosmedec.h"

#include <gst/audio/audio.h>
#include <gst/base/gstadapter.h>

#include <osme/osme.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

GST_DEBUG_CATEGORY_STATIC(osmedec_debug);
#define GST_CAT_DEFAULT osmedec_debug

namespace {

constexpr gsize maxFileBytes = OSME_MAX_TUNE_BYTES;
constexpr guint64 unknownLength = G_MAXUINT64; // untagged, and not measured yet
constexpr int preferredRate = 44100;
constexpr guint bufferFrames = 4096; // about 93 ms at 44.1 kHz
constexpr int channels = 2;
constexpr int noSubtune = 0; // the tune's default

enum { propZero, propSubtune, propSubtuneCount };

} // namespace

struct GstOsmeDec {
    GstElement parent;
    GstPad* sinkpad;
    GstPad* srcpad;
    GstAdapter* adapter;
    osme_tune* tune;   // under the source pad's stream lock
    GBytes* bytes;     // the file, for measuring lengths off the handle (set with the handle)
    GMutex lengthLock; // orders `total` against `generation`
    guint generation;  // counts sub-tune starts, so that a late measurement is dropped
    int subtune;       // asked for by the property; 0: the default
    int rate;          // output frames per second
    gboolean f32;      // float samples instead of 16-bit
    // Kept for queries and properties from other threads (read and written atomically): the
    // handle itself belongs to whoever holds the source pad's stream lock.
    guint64 total;    // frames of the current sub-tune, or unknownLength
    guint64 position; // frames made of it
    gint current;     // the sub-tune playing
    gint count;       // sub-tunes of the tune
    gboolean newSegment;
    gboolean newSubtune; // tags and caps go out before the next buffer
    guint32 seqnum;
    GstToc* toc; // sent once, after the first segment
};

struct GstOsmeDecClass {
    GstElementClass parent_class;
};

G_DEFINE_TYPE(GstOsmeDec, gst_osme_dec, GST_TYPE_ELEMENT)

namespace {

GstStaticPadTemplate sinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(OSME_SNDH_CAPS));

// The library's rate range as caps text.
#define OSMEDEC_TEXT(x) #x
#define OSMEDEC_NUMBER_TEXT(x) OSMEDEC_TEXT(x)
#define OSMEDEC_RATES                                                                              \
    "[ " OSMEDEC_NUMBER_TEXT(OSME_MIN_RATE) ", " OSMEDEC_NUMBER_TEXT(OSME_MAX_RATE) " ]"

GstStaticPadTemplate srcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format = (string) { " GST_AUDIO_NE(S16) ", " GST_AUDIO_NE(
        F32) " }, rate = (int) " OSMEDEC_RATES ", channels = (int) 2, layout = (string) "
             "interleaved"));

GstOsmeDec* self(gpointer p) {
    return reinterpret_cast<GstOsmeDec*>(p);
}

template <class T> T load(const T& field) {
    return __atomic_load_n(&field, __ATOMIC_ACQUIRE);
}
template <class T> void store(T& field, T value) {
    __atomic_store_n(&field, value, __ATOMIC_RELEASE);
}

// After a start, a seek or a buffer: what the queries see.
void publish(GstOsmeDec* d) {
    guint64 at = 0;
    osme_position(d->tune, &at);
    store(d->position, at);
    store(d->current, osme_current_subtune(d->tune));
}

GstClockTime timeOf(const GstOsmeDec* d, guint64 frames) {
    return gst_util_uint64_scale_int(frames, GST_SECOND, d->rate);
}

// Rate and sample format: what downstream prefers, else 44.1 kHz 16-bit.
void chooseFormat(GstOsmeDec* d) {
    GstCaps* templ = gst_pad_get_pad_template_caps(d->srcpad);
    GstCaps* caps = gst_pad_peer_query_caps(d->srcpad, templ);
    gst_caps_unref(templ);
    d->rate = preferredRate;
    d->f32 = FALSE;
    if (caps && !gst_caps_is_empty(caps)) {
        caps = gst_caps_truncate(caps);
        caps = gst_caps_make_writable(caps);
        GstStructure* s = gst_caps_get_structure(caps, 0);
        gst_structure_fixate_field_nearest_int(s, "rate", preferredRate);
        gst_structure_fixate_field_string(s, "format", GST_AUDIO_NE(S16));
        gint rate = 0;
        if (gst_structure_get_int(s, "rate", &rate) && rate >= OSME_MIN_RATE &&
            rate <= OSME_MAX_RATE)
            d->rate = rate;
        const gchar* format = gst_structure_get_string(s, "format");
        d->f32 = format && std::strcmp(format, GST_AUDIO_NE(F32)) == 0;
    }
    if (caps) gst_caps_unref(caps);
}

GstTagList* subtuneTags(GstOsmeDec* d, int subtune) {
    GstTagList* tags = gst_tag_list_new_empty();
    const char* title = osme_tag(d->tune, OSME_TAG_TITLE);
    const char* composer = osme_tag(d->tune, OSME_TAG_COMPOSER);
    const char* name = osme_subtune_name(d->tune, subtune);
    // A named sub-tune is a track of an album that has the tune's title.
    if (name[0]) {
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_TITLE, name, nullptr);
        if (title[0]) gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_ALBUM, title, nullptr);
    } else if (title[0]) {
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_TITLE, title, nullptr);
    }
    if (composer[0])
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_ARTIST, composer, GST_TAG_COMPOSER,
                         composer, nullptr);
    const int year = std::atoi(osme_tag(d->tune, OSME_TAG_YEAR)); // "1991", "1991-92"...
    if (year > 0) {
        GstDateTime* date = gst_date_time_new_y(year);
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_DATE_TIME, date, nullptr);
        gst_date_time_unref(date);
    }
    gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_TRACK_NUMBER, static_cast<guint>(subtune),
                     GST_TAG_TRACK_COUNT, static_cast<guint>(d->count), GST_TAG_AUDIO_CODEC,
                     "SNDH (Atari ST)", nullptr);
    return tags;
}

// One track per sub-tune, with its name and, where tagged, its length.
GstToc* makeToc(GstOsmeDec* d) {
    GstToc* toc = gst_toc_new(GST_TOC_SCOPE_GLOBAL);
    for (int s = 1; s <= d->count; ++s) {
        gchar* uid = g_strdup_printf("subtune-%d", s);
        GstTocEntry* entry = gst_toc_entry_new(GST_TOC_ENTRY_TYPE_TRACK, uid);
        g_free(uid);
        double seconds = 0;
        if (osme_subtune_seconds(d->tune, s, &seconds) == OSME_OK && seconds > 0)
            gst_toc_entry_set_start_stop_times(
                entry, 0, static_cast<gint64>(seconds * static_cast<double>(GST_SECOND)));
        gst_toc_entry_set_tags(entry, subtuneTags(d, s));
        gst_toc_append_entry(toc, entry);
    }
    return toc;
}

// The length of the sub-tune just started when its tags give it (no work); else unknownLength.
void noteLength(GstOsmeDec* d) {
    double seconds = 0;
    guint64 total = unknownLength;
    if (osme_subtune_seconds(d->tune, osme_current_subtune(d->tune), &seconds) == OSME_OK &&
        seconds > 0)
        osme_length(d->tune, &total);
    g_mutex_lock(&d->lengthLock);
    ++d->generation;
    store(d->total, total);
    g_mutex_unlock(&d->lengthLock);
}

// The current sub-tune's length, played through on a handle of its own when not known yet.
guint64 findLength(GstOsmeDec* d) {
    const guint64 known = load(d->total);
    if (known != unknownLength) return known;
    g_mutex_lock(&d->lengthLock);
    const guint generation = d->generation;
    GBytes* bytes = d->bytes ? g_bytes_ref(d->bytes) : nullptr;
    const int subtune = load(d->current);
    g_mutex_unlock(&d->lengthLock);
    if (!bytes) return unknownLength;
    gsize size = 0;
    const void* data = g_bytes_get_data(bytes, &size);
    guint64 total = unknownLength;
    if (osme_tune* scratch = osme_open(data, size, subtune, d->rate, nullptr)) {
        if (osme_length(scratch, &total) != OSME_OK) total = unknownLength;
        osme_close(scratch);
    }
    g_bytes_unref(bytes);
    g_mutex_lock(&d->lengthLock);
    if (d->generation == generation && total != unknownLength) store(d->total, total);
    g_mutex_unlock(&d->lengthLock);
    return total;
}

GstClockTime lengthTime(const GstOsmeDec* d, guint64 total) {
    return total == unknownLength ? GST_CLOCK_TIME_NONE : timeOf(d, total);
}

// Starts `subtune` (0: the default); the next buffer goes out with new tags.
gboolean selectSubtune(GstOsmeDec* d, int subtune) {
    if (osme_select(d->tune, subtune) != OSME_OK) return FALSE;
    publish(d);
    noteLength(d);
    d->newSegment = d->newSubtune = TRUE;
    return TRUE;
}

void pushStart(GstOsmeDec* d) {
    if (d->newSubtune) {
        GstAudioInfo info;
        gst_audio_info_set_format(&info, d->f32 ? GST_AUDIO_FORMAT_F32 : GST_AUDIO_FORMAT_S16,
                                  d->rate, channels, nullptr);
        GstCaps* caps = gst_audio_info_to_caps(&info);
        gst_pad_push_event(d->srcpad, gst_event_new_caps(caps));
        gst_caps_unref(caps);
    }
    if (d->newSegment) {
        guint64 at = 0;
        osme_position(d->tune, &at);
        GstSegment segment;
        gst_segment_init(&segment, GST_FORMAT_TIME);
        segment.start = segment.time = segment.position = timeOf(d, at);
        segment.duration = lengthTime(d, load(d->total));
        GstEvent* event = gst_event_new_segment(&segment);
        if (d->seqnum) gst_event_set_seqnum(event, d->seqnum);
        gst_pad_push_event(d->srcpad, event);
        d->newSegment = FALSE;
    }
    if (d->newSubtune) {
        GstTagList* tags = subtuneTags(d, load(d->current));
        if (const guint64 total = load(d->total); total != unknownLength)
            gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_DURATION, timeOf(d, total),
                             nullptr);
        gst_pad_push_event(d->srcpad, gst_event_new_tag(tags));
        d->newSubtune = FALSE;
    }
    if (d->toc) {
        gst_pad_push_event(d->srcpad, gst_event_new_toc(d->toc, FALSE));
        gst_element_post_message(GST_ELEMENT(d), gst_message_new_toc(GST_OBJECT(d), d->toc, FALSE));
        gst_toc_unref(d->toc);
        d->toc = nullptr;
    }
}

void loop(gpointer data) {
    GstOsmeDec* d = self(data);
    pushStart(d);
    const gsize frameBytes = channels * (d->f32 ? sizeof(float) : sizeof(int16_t));
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bufferFrames * frameBytes, nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    guint64 at = 0;
    osme_position(d->tune, &at);
    size_t made = 0;
    if (d->f32)
        osme_render_f32(d->tune, reinterpret_cast<float*>(map.data), bufferFrames, &made);
    else
        osme_render_s16(d->tune, reinterpret_cast<int16_t*>(map.data), bufferFrames, &made);
    gst_buffer_unmap(buffer, &map);
    GstFlowReturn flow = GST_FLOW_OK;
    if (made > 0) {
        gst_buffer_set_size(buffer, made * frameBytes);
        GST_BUFFER_PTS(buffer) = timeOf(d, at);
        GST_BUFFER_DURATION(buffer) = timeOf(d, at + made) - timeOf(d, at);
        GST_BUFFER_OFFSET(buffer) = at;
        GST_BUFFER_OFFSET_END(buffer) = at + made;
        store(d->position, at + made);
        flow = gst_pad_push(d->srcpad, buffer);
    } else {
        gst_buffer_unref(buffer);
    }
    if (flow == GST_FLOW_OK && made == bufferFrames) return;
    gst_pad_pause_task(d->srcpad);
    if (flow == GST_FLOW_OK) {
        // Played to its end: an untagged sub-tune's length is known now without measuring.
        g_mutex_lock(&d->lengthLock);
        if (load(d->total) == unknownLength) store(d->total, at + made);
        g_mutex_unlock(&d->lengthLock);
        GstEvent* eos = gst_event_new_eos();
        if (d->seqnum) gst_event_set_seqnum(eos, d->seqnum);
        gst_pad_push_event(d->srcpad, eos);
    } else if (flow == GST_FLOW_NOT_LINKED || flow < GST_FLOW_EOS) {
        GST_ELEMENT_FLOW_ERROR(d, flow);
        gst_pad_push_event(d->srcpad, gst_event_new_eos());
    }
}

// The whole file is in: open the tune, or tell the application why not. Called with the source
// pad's stream lock held.
gboolean openTuneLocked(GstOsmeDec* d) {
    const gsize size = gst_adapter_available(d->adapter);
    GBytes* bytes = size ? g_bytes_new_take(gst_adapter_take(d->adapter, size), size) : nullptr;
    gsize held = 0;
    // The library copies the bytes; the copy kept here measures lengths.
    const void* data = bytes ? g_bytes_get_data(bytes, &held) : nullptr;
    chooseFormat(d);
    int status = OSME_OK;
    GST_OBJECT_LOCK(d);
    const int subtune = d->subtune;
    GST_OBJECT_UNLOCK(d);
    d->tune = osme_open(data, held, subtune, d->rate, &status);
    gst_adapter_clear(d->adapter);
    if (!d->tune) {
        if (bytes) g_bytes_unref(bytes);
        if (status == OSME_NOT_SNDH || status == OSME_NO_DATA)
            GST_ELEMENT_ERROR(d, STREAM, WRONG_TYPE,
                              ("Not an SNDH tune: %s", osme_status_text(status)), (nullptr));
        else
            GST_ELEMENT_ERROR(d, STREAM, DECODE,
                              ("The SNDH tune cannot be played: %s", osme_status_text(status)),
                              (nullptr));
        return FALSE;
    }
    g_mutex_lock(&d->lengthLock);
    d->bytes = bytes;
    g_mutex_unlock(&d->lengthLock);
    publish(d);
    noteLength(d);
    store(d->count, osme_subtune_count(d->tune));
    d->newSegment = d->newSubtune = TRUE;
    d->toc = makeToc(d);
    return gst_pad_start_task(d->srcpad, loop, d, nullptr);
}

gboolean openTune(GstOsmeDec* d) {
    GST_PAD_STREAM_LOCK(d->srcpad);
    const gboolean opened = openTuneLocked(d);
    GST_PAD_STREAM_UNLOCK(d->srcpad);
    if (opened) g_object_notify(G_OBJECT(d), "subtune-count");
    return opened;
}

GstFlowReturn sinkChain(GstPad*, GstObject* parent, GstBuffer* buffer) {
    GstOsmeDec* d = self(parent);
    if (load(d->count) > 0) {
        gst_buffer_unref(buffer);
        return GST_FLOW_EOS;
    }
    gst_adapter_push(d->adapter, buffer);
    if (gst_adapter_available(d->adapter) > maxFileBytes) {
        GST_ELEMENT_ERROR(d, STREAM, DECODE, ("The file is too large for an SNDH tune"), (nullptr));
        return GST_FLOW_ERROR;
    }
    return GST_FLOW_OK;
}

gboolean sinkEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
    GstOsmeDec* d = self(parent);
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_EOS:
        gst_event_unref(event);
        return load(d->count) > 0 ? TRUE : openTune(d);
    case GST_EVENT_SEGMENT:
    case GST_EVENT_CAPS:
        // Byte segments and the file's caps stay here; the source pad sends its own.
        gst_event_unref(event);
        return TRUE;
    default:
        return gst_pad_event_default(pad, parent, event);
    }
}

// Moves playback under the source pad's stream lock, flushing downstream first if asked.
gboolean moveTo(GstOsmeDec* d, GstEvent* event, int subtune, guint64 frame, gboolean flush) {
    const guint32 seqnum = gst_event_get_seqnum(event);
    if (flush) {
        GstEvent* start = gst_event_new_flush_start();
        gst_event_set_seqnum(start, seqnum);
        gst_pad_push_event(d->srcpad, start);
    } else {
        gst_pad_pause_task(d->srcpad);
    }
    GST_PAD_STREAM_LOCK(d->srcpad);
    if (flush) {
        GstEvent* stop = gst_event_new_flush_stop(TRUE);
        gst_event_set_seqnum(stop, seqnum);
        gst_pad_push_event(d->srcpad, stop);
    }
    if (!d->tune) { // closed meanwhile
        GST_PAD_STREAM_UNLOCK(d->srcpad);
        return FALSE;
    }
    gboolean ok = TRUE;
    if (subtune != noSubtune) ok = selectSubtune(d, subtune);
    if (ok) ok = osme_seek(d->tune, frame) == OSME_OK;
    publish(d);
    d->seqnum = seqnum;
    d->newSegment = TRUE;
    gst_pad_start_task(d->srcpad, loop, d, nullptr);
    GST_PAD_STREAM_UNLOCK(d->srcpad);
    return ok;
}

gboolean handleSeek(GstOsmeDec* d, GstEvent* event) {
    gdouble rate = 1;
    GstFormat format = GST_FORMAT_UNDEFINED;
    GstSeekFlags flags = GST_SEEK_FLAG_NONE;
    GstSeekType startType = GST_SEEK_TYPE_NONE, stopType = GST_SEEK_TYPE_NONE;
    gint64 start = 0, stop = 0;
    gst_event_parse_seek(event, &rate, &format, &flags, &startType, &start, &stopType, &stop);
    if (load(d->count) == 0 || rate <= 0 || startType != GST_SEEK_TYPE_SET || start < 0)
        return FALSE;
    const gboolean flush = (flags & GST_SEEK_FLAG_FLUSH) != 0;
    const GstFormat track = gst_format_get_by_nick("track");
    if (format == GST_FORMAT_TIME)
        return moveTo(d, event, noSubtune,
                      gst_util_uint64_scale_int(static_cast<guint64>(start), d->rate, GST_SECOND),
                      flush);
    if (format == GST_FORMAT_DEFAULT)
        return moveTo(d, event, noSubtune, static_cast<guint64>(start), flush);
    if (track != GST_FORMAT_UNDEFINED && format == track && start < load(d->count))
        return moveTo(d, event, static_cast<int>(start) + 1, 0, flush);
    return FALSE;
}

gboolean srcEvent(GstPad*, GstObject* parent, GstEvent* event) {
    GstOsmeDec* d = self(parent);
    gboolean handled = FALSE;
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_SEEK:
        handled = handleSeek(d, event);
        break;
    case GST_EVENT_TOC_SELECT: {
        gchar* uid = nullptr;
        gst_event_parse_toc_select(event, &uid);
        int subtune = 0;
        if (load(d->count) > 0 && uid && std::sscanf(uid, "subtune-%d", &subtune) == 1 &&
            subtune >= 1 && subtune <= load(d->count))
            handled = moveTo(d, event, subtune, 0, TRUE);
        g_free(uid);
        break;
    }
    default:
        break; // upstream is the file, which has nothing to do with it
    }
    gst_event_unref(event);
    return handled;
}

gboolean srcQuery(GstPad* pad, GstObject* parent, GstQuery* query) {
    GstOsmeDec* d = self(parent);
    GstFormat format = GST_FORMAT_UNDEFINED;
    const gboolean loaded = load(d->count) > 0;
    switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_DURATION: {
        gst_query_parse_duration(query, &format, nullptr);
        if (!loaded || (format != GST_FORMAT_TIME && format != GST_FORMAT_DEFAULT)) break;
        const guint64 total = findLength(d);
        if (total == unknownLength) break;
        gst_query_set_duration(
            query, format,
            static_cast<gint64>(format == GST_FORMAT_TIME ? timeOf(d, total) : total));
        return TRUE;
    }
    case GST_QUERY_POSITION: {
        gst_query_parse_position(query, &format, nullptr);
        if (!loaded || (format != GST_FORMAT_TIME && format != GST_FORMAT_DEFAULT)) break;
        const guint64 at = load(d->position);
        gst_query_set_position(query, format,
                               static_cast<gint64>(format == GST_FORMAT_TIME ? timeOf(d, at) : at));
        return TRUE;
    }
    case GST_QUERY_SEEKING: {
        gst_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
        if (format != GST_FORMAT_TIME) break;
        const guint64 total = load(d->total);
        gst_query_set_seeking(
            query, format, loaded, 0,
            loaded && total != unknownLength ? static_cast<gint64>(timeOf(d, total)) : -1);
        return TRUE;
    }
    default:
        break;
    }
    return gst_pad_query_default(pad, parent, query);
}

// Frees the handle and what goes with it; the caller holds the stream lock or is the last user.
void releaseTune(GstOsmeDec* d) {
    store(d->count, 0);
    osme_close(d->tune);
    d->tune = nullptr;
    gst_adapter_clear(d->adapter);
    d->seqnum = 0;
    if (d->toc) gst_toc_unref(d->toc);
    d->toc = nullptr;
    g_mutex_lock(&d->lengthLock);
    if (d->bytes) g_bytes_unref(d->bytes);
    d->bytes = nullptr;
    ++d->generation;
    store(d->total, guint64{0});
    g_mutex_unlock(&d->lengthLock);
}

void closeTune(GstOsmeDec* d) {
    GST_PAD_STREAM_LOCK(d->srcpad);
    releaseTune(d);
    GST_PAD_STREAM_UNLOCK(d->srcpad);
}

GstStateChangeReturn changeState(GstElement* element, GstStateChange transition) {
    GstOsmeDec* d = self(element);
    const GstStateChangeReturn result =
        GST_ELEMENT_CLASS(gst_osme_dec_parent_class)->change_state(element, transition);
    // The pads are deactivated (and the task stopped) by the parent class first.
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) closeTune(d);
    return result;
}

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* param) {
    GstOsmeDec* d = self(object);
    if (id != propSubtune) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
        return;
    }
    const int subtune = g_value_get_int(value);
    GST_OBJECT_LOCK(d);
    d->subtune = subtune;
    const gboolean playing = load(d->count) > 0;
    GST_OBJECT_UNLOCK(d);
    if (playing && subtune >= 1 && subtune <= load(d->count)) {
        GstEvent* select = gst_event_new_toc_select("");
        moveTo(d, select, subtune, 0, TRUE);
        gst_event_unref(select);
    }
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* param) {
    GstOsmeDec* d = self(object);
    GST_OBJECT_LOCK(d);
    if (id == propSubtune)
        g_value_set_int(value, load(d->count) > 0 ? load(d->current) : d->subtune);
    else if (id == propSubtuneCount)
        g_value_set_int(value, load(d->count));
    else
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
    GST_OBJECT_UNLOCK(d);
}

void finalize(GObject* object) {
    GstOsmeDec* d = self(object);
    releaseTune(d); // the pads are gone by now, and no thread is left to race
    g_object_unref(d->adapter);
    g_mutex_clear(&d->lengthLock);
    G_OBJECT_CLASS(gst_osme_dec_parent_class)->finalize(object);
}

} // namespace

static void gst_osme_dec_class_init(GstOsmeDecClass* klass) {
    GObjectClass* object = G_OBJECT_CLASS(klass);
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    object->set_property = setProperty;
    object->get_property = getProperty;
    object->finalize = finalize;
    g_object_class_install_property(
        object, propSubtune,
        g_param_spec_int("subtune", "Sub-tune",
                         "Sub-tune to play (1-based; 0 plays the tune's default)", 0,
                         OSME_MAX_SUBTUNES, noSubtune,
                         static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    g_object_class_install_property(
        object, propSubtuneCount,
        g_param_spec_int("subtune-count", "Sub-tune count",
                         "Sub-tunes of the loaded tune (0 before one is loaded)", 0,
                         OSME_MAX_SUBTUNES, 0,
                         static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
    element->change_state = changeState;
    gst_element_class_add_static_pad_template(element, &sinkTemplate);
    gst_element_class_add_static_pad_template(element, &srcTemplate);
    gst_element_class_set_static_metadata(
        element, "SNDH decoder", "Codec/Decoder/Audio",
        "Plays Atari ST chip music in the SNDH format (plain or ICE-packed) on an emulated STE",
        "crackintro");
    GST_DEBUG_CATEGORY_INIT(osmedec_debug, "osmedec", 0, "SNDH decoder");
}

static void gst_osme_dec_init(GstOsmeDec* d) {
    d->sinkpad = gst_pad_new_from_static_template(&sinkTemplate, "sink");
    gst_pad_set_chain_function(d->sinkpad, sinkChain);
    gst_pad_set_event_function(d->sinkpad, sinkEvent);
    gst_element_add_pad(GST_ELEMENT(d), d->sinkpad);
    d->srcpad = gst_pad_new_from_static_template(&srcTemplate, "src");
    gst_pad_set_event_function(d->srcpad, srcEvent);
    gst_pad_set_query_function(d->srcpad, srcQuery);
    gst_pad_use_fixed_caps(d->srcpad);
    gst_element_add_pad(GST_ELEMENT(d), d->srcpad);
    d->adapter = gst_adapter_new();
    d->tune = nullptr;
    d->bytes = nullptr;
    g_mutex_init(&d->lengthLock);
    d->generation = 0;
    d->subtune = noSubtune;
    d->rate = preferredRate;
    d->f32 = FALSE;
    d->total = d->position = 0;
    d->current = d->count = 0;
    d->newSegment = d->newSubtune = FALSE;
    d->seqnum = 0;
    d->toc = nullptr;
}
