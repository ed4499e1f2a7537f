/* The program's embedded data. One blob, back to back with no gaps, in this order: launcher tune,
   the six pictures, main tune, colour records. Each tune's size is the distance to the item that
   follows it. The sizes are worked out here by the assembler. */

/* C names carry the target's label prefix (an underscore on 32-bit Windows). */
#define GLUE2(a, b) a##b
#define GLUE(a, b) GLUE2(a, b)
#define SYM(name) GLUE(__USER_LABEL_PREFIX__, name)

#if defined(__wasm__)
#define DATA_SECTION .section .rodata.embedded, "", @
#define OBJECT(name) .globl SYM(name); .type SYM(name), @object; SYM(name):
#elif defined(__ELF__)
#define DATA_SECTION .section .rodata
#define OBJECT(name) .globl SYM(name); .type SYM(name), @object; SYM(name):
#else
#define DATA_SECTION .section .rdata, "dr"
#define OBJECT(name) .globl SYM(name); SYM(name):
#endif

/* A size_t. */
#if __SIZEOF_SIZE_T__ == 8
#define SIZE(value) .quad value
#define SIZE_ALIGN 8
#else
#define SIZE(value) .long value
#define SIZE_ALIGN 4
#endif

#define RECORD(r, g, b) .long r, g, b

        DATA_SECTION
        .balign 16
OBJECT(embeddedBlob)
OBJECT(launcherTune)
        .incbin "tunes/launcher_tune.sndh"
OBJECT(launcherFontImage)
        .incbin "images/launcher_font.bmp"
OBJECT(bandImage)
        .incbin "images/band.bmp"
OBJECT(logoImage)
        .incbin "images/logo.bmp"
OBJECT(scrollFontImage)
        .incbin "images/scroll_font.bmp"
OBJECT(bannerImage)
        .incbin "images/banner.bmp"
OBJECT(splashImage)
        .incbin "images/splash.bmp"
OBJECT(mainTune)
        .incbin "tunes/main_tune.sndh"
OBJECT(colourRecordBytes)
#include "colour_records.inc"
embeddedBlobEnd:

/* The colour records again, aligned, for reading as 32-bit integers. */
        .balign 4
OBJECT(colourRecords)
#include "colour_records.inc"

OBJECT(appIconFile)
        .incbin "icon/app.ico"
appIconFileEnd:

        .balign SIZE_ALIGN
OBJECT(launcherTuneSize)
        SIZE(SYM(launcherFontImage) - SYM(launcherTune))
OBJECT(launcherFontImageSize)
        SIZE(SYM(bandImage) - SYM(launcherFontImage))
OBJECT(bandImageSize)
        SIZE(SYM(logoImage) - SYM(bandImage))
OBJECT(logoImageSize)
        SIZE(SYM(scrollFontImage) - SYM(logoImage))
OBJECT(scrollFontImageSize)
        SIZE(SYM(bannerImage) - SYM(scrollFontImage))
OBJECT(bannerImageSize)
        SIZE(SYM(splashImage) - SYM(bannerImage))
OBJECT(splashImageSize)
        SIZE(SYM(mainTune) - SYM(splashImage))
OBJECT(mainTuneSize)
        SIZE(SYM(colourRecordBytes) - SYM(mainTune))
OBJECT(embeddedBlobSize)
        SIZE(embeddedBlobEnd - SYM(embeddedBlob))
OBJECT(appIconFileSize)
        SIZE(appIconFileEnd - SYM(appIconFile))

#if defined(__wasm__)
/* WebAssembly's data symbols must say how long they are. */
        .size SYM(embeddedBlob), embeddedBlobEnd - SYM(embeddedBlob)
        .size SYM(launcherTune), SYM(launcherFontImage) - SYM(launcherTune)
        .size SYM(launcherFontImage), SYM(bandImage) - SYM(launcherFontImage)
        .size SYM(bandImage), SYM(logoImage) - SYM(bandImage)
        .size SYM(logoImage), SYM(scrollFontImage) - SYM(logoImage)
        .size SYM(scrollFontImage), SYM(bannerImage) - SYM(scrollFontImage)
        .size SYM(bannerImage), SYM(splashImage) - SYM(bannerImage)
        .size SYM(splashImage), SYM(mainTune) - SYM(splashImage)
        .size SYM(mainTune), SYM(colourRecordBytes) - SYM(mainTune)
        .size SYM(colourRecordBytes), embeddedBlobEnd - SYM(colourRecordBytes)
        .size embeddedBlobEnd, 0
        .size SYM(colourRecords), SYM(appIconFile) - SYM(colourRecords)
        .size SYM(appIconFile), appIconFileEnd - SYM(appIconFile)
        .size appIconFileEnd, 0
        .size SYM(launcherTuneSize), SIZE_ALIGN
        .size SYM(launcherFontImageSize), SIZE_ALIGN
        .size SYM(bandImageSize), SIZE_ALIGN
        .size SYM(logoImageSize), SIZE_ALIGN
        .size SYM(scrollFontImageSize), SIZE_ALIGN
        .size SYM(bannerImageSize), SIZE_ALIGN
        .size SYM(splashImageSize), SIZE_ALIGN
        .size SYM(mainTuneSize), SIZE_ALIGN
        .size SYM(embeddedBlobSize), SIZE_ALIGN
        .size SYM(appIconFileSize), SIZE_ALIGN
#endif

#if defined(__ELF__)
        .section .note.GNU-stack, "", @progbits
#endif
