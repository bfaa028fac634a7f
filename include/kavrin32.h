/*
 * kavrin32.h - public interface of the KAVRIN32 colour module.
 *
 * Three families of entry points:
 *   Preview   - adjust runs of RGB pixels for an on-screen preview;
 *   Cm        - build an RGB -> ink lookup table from resources and translate
 *               pixels through it by tetrahedral interpolation;
 *   Halftone  - turn raster bands into one-bit ink planes (engine A for kind 2,
 *               engine B for kinds 0, 1 and 3).
 *
 * Records are passed by pointer and copied at the entry point; callers build
 * them themselves, so their layout is part of the interface.  Where pointers
 * are 32 bits wide ColorSettings, PreviewOptions and HalftoneParams are 60, 8
 * and 44 bytes; on a 64-bit host they take the natural C layout.
 *
 * Every entry point except CmGetLutThk returns a ResultCode (0 = success).
 * The module writes no log and keeps no error state: the code is all there is.
 *
 * Missing arguments.  Where a required object, record or out-parameter is
 * null and the operation has no code of its own for it, the entry point
 * returns RC_FAILED (256) and touches nothing; CmGetLutThk(NULL) returns NULL.
 *
 * Resources.  The *SetResourceThk calls take resources as bare bytes and
 * trust them to be as long as their contents say.  Callers that load
 * resources from files should use the sized twins *SetResourceSizedThk,
 * which never read past the given length and refuse a resource that is too
 * short, or whose contents would make the module read or write out of bounds
 * or divide by zero, with the code of a bad resource of that kind
 * (RC_RESOURCE_NOT_FOUND where none fits better), leaving the object as it
 * was.  Both run the same parsers with the same checks on the contents.
 */
#ifndef KAVRIN32_H
#define KAVRIN32_H

#include <stdint.h>
#include <stddef.h>

#if defined(KAVRIN32_BUILDING)
#define KAVRIN_API __attribute__((visibility("default")))
#else
#define KAVRIN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Result codes ------------------------------------------------------ */

typedef uint32_t ResultCode;

enum {
    RC_OK = 0,
    /* memory and general failures */
    RC_FAILED = 256,
    RC_NO_MEMORY = 257,
    RC_LOCK_FAILED = 258,
    RC_UNLOCK_FAILED = 259,
    RC_FREE_FAILED = 260,
    /* arguments and parameters */
    RC_NOT_EXPECTED = 512,
    RC_BAD_PARAMETER = 513,
    RC_BAD_OPTION = 514,
    RC_BAD_FORMAT = 515,
    RC_BAND_OUT_OF_RANGE = 518,
    RC_BAD_FLAGS = 522,
    RC_UNEXPECTED_BUFFER = 523,
    /* resources */
    RC_RESOURCE_NOT_FOUND = 768
};

/* A block of module memory; the pointer Allocate returned for it. */
typedef void *MemoryBlock;

/* ---- Records passed by value ------------------------------------------- */

/* The user's colour settings (PreviewNewThk, CmNewThk). */
typedef struct ColorSettings {
    int32_t adjustMode;    /* PreviewNewThk accepts only 0 */
    int32_t brightness;    /* -50..50 */
    int32_t contrast;      /* -50..50 */
    int32_t saturation;    /* -50..50 */
    int32_t redShift;      /* -50..50, added to the red table */
    int32_t greenShift;    /* -50..50 */
    int32_t blueShift;     /* -50..50 */
    int32_t tableNumber;   /* index key: number column */
    int32_t tableVariant;  /* index key: position of the variant name */
    int32_t classOverride; /* 1 and 4 override the colour class */
    int32_t colorClass;    /* base colour class; 2 enables colour corrections */
    int32_t grayOption;    /* 50 suppresses the composite grey axis */
    void *linkPointer1;    /* not used by the module; replaced by p1 */
    void *linkPointer2;    /* replaced by p2 */
    void *linkPointer3;    /* replaced by p3 */
} ColorSettings;

/* Preview options (PreviewNewThk). */
typedef struct PreviewOptions {
    int32_t sharpenMode; /* 0 none, 1..3 luminance sharpening */
    void *optionPointer; /* not used by the module; replaced by p4 */
} PreviewOptions;

/* The print job's halftone parameters (CmNewThk, HalftoneNewThk).  Every
 * halftone object begins with a copy of this record. */
typedef struct HalftoneParams {
    int32_t kind;        /* 2 = engine A; 0, 1, 3 = engine B */
    int32_t variant;
    int32_t pixelFormat; /* 1 RGB, 2 BGR, 3 xRGB; engine A also 0 (grey) and 4 */
    int32_t colorMode;   /* 0 monochrome, non-zero colour */
    int32_t xResolution; /* dots per inch across */
    int32_t yResolution; /* dots per inch down */
    int32_t unused6;     /* read by no part of the module */
    int32_t inputRatio;  /* input pixels per dot */
    int32_t unused8;     /* read by no part of the module */
    uint32_t lineWidth;  /* dots per raster line */
    void *extraPointer;  /* not used by the module; replaced by p1/p4 */
} HalftoneParams;

/* The colour lookup table of a Cm object (CmGetLutThk). */
typedef struct CmLut {
    int32_t lutType;       /* 0, 1 or 3 */
    int32_t channelCount;  /* output bytes per grid point */
    int32_t compositeGray; /* 1: grey axis keeps composite values */
    int32_t engineParams[4];
    int32_t toneParams[5]; /* [0] percentage at level 0, [1] at level 255 */
    int32_t gridSize0;     /* red axis */
    int32_t gridSize1;     /* green axis */
    int32_t gridSize2;     /* blue axis */
    uint8_t axis0[32];
    uint8_t axis1[32];
    uint8_t axis2[32];
    uint8_t grayTable[256]; /* last output channel of each grey level */
    uint8_t *data;          /* grid data, axis 0 slowest */
    MemoryBlock dataBlock;  /* block holding data */
    int32_t lutResource;
    int32_t halftoneResource; /* first halftone resource, -1 for none */
    MemoryBlock ownBlock;     /* block holding this record */
} CmLut;

/* Opaque objects. */
typedef struct PreviewObject PreviewObject;
typedef struct CmObject CmObject;
typedef struct HalftoneObject HalftoneObject;

/* ---- Preview ------------------------------------------------------------ */

/* Creates a preview object.  Validation: 513 (adjustMode or a setting out of
 * -50..50), 514 (sharpenMode out of 0..3), 515 (pixelType not 1, 2 or 3),
 * then 257/258 for memory.  The cubic terms of the tone curves are computed
 * in 64-bit arithmetic, so strong brightness combined with strong contrast
 * gives the exact curve rather than a 32-bit wrap. */
KAVRIN_API ResultCode PreviewNewThk(const ColorSettings *settings, void *p1, void *p2, void *p3,
                                    const PreviewOptions *options, void *p4, int32_t pixelType,
                                    PreviewObject **object);

/* Translates count pixels from src to dst (which may be the same run).
 * No object: 258. */
KAVRIN_API ResultCode PreviewTranslateColorsThk(PreviewObject *object, uint32_t count,
                                                const uint8_t *src, uint8_t *dst,
                                                uint32_t reserved, void *reservedPointer);

KAVRIN_API ResultCode PreviewDeleteThk(PreviewObject *object);

/* ---- Colour matching ------------------------------------------------------ */

/* Creates a colour-matching object and sets *firstResource to 0, the resource
 * index.  Memory: 257/258, with every block taken released.  Missing
 * settings, params or out-parameters: 256. */
KAVRIN_API ResultCode CmNewThk(const ColorSettings *settings, void *p1, void *p2, void *p3,
                               const HalftoneParams *params, void *p4, void *reserved,
                               int32_t *firstResource, CmObject **object);

/* Takes the resource asked for by the previous call.
 * First call, the index text: 0 and the table's number in *nextResource;
 * 768 with *nextResource 0 when no entry fits or the text breaks the format
 * (no "/" marker, a line over 255 characters, a name over 11, more than 12
 * names in a list or more than 100 entries); 257/258 with *nextResource 0
 * for memory.  The object awaits the table after any of these.
 * Second call, the lookup-table resource: 0 and *nextResource -1 when the
 * table is complete; 257/258 (*nextResource unchanged) when its grid cannot
 * be stored.  A resource with unequal grid sizes or sizes outside 2..32, no
 * channels, a row of more than 192 bytes, axis tables not rising strictly
 * from 0 to 255, fewer bytes than will be read, or a density correction
 * that would divide by a value <= 0 is refused with 768 before anything in
 * the object or its CmLut changes (*nextResource unchanged).  Density
 * corrections above 255 are held at 255.  A failing adjustment build is not
 * reported: the table stays as loaded.
 * After completion: 512 with *nextResource -1, nothing changes.
 * Missing object, resource or nextResource: 256, nothing changes. */
KAVRIN_API ResultCode CmSetResourceThk(CmObject *object, const uint8_t *resource,
                                       int32_t *nextResource);

/* Sized twin of CmSetResourceThk: reads at most size bytes of resource. */
KAVRIN_API ResultCode CmSetResourceSizedThk(CmObject *object, const uint8_t *resource,
                                            size_t size, int32_t *nextResource);

/* Translates count pixels through the completed table into packed
 * channelCount-byte results.  Before completion: 512.  A negative count, or a
 * run needing more than 65,535 source or target bytes: 513.  count 0: 0,
 * nothing written.  Missing object, or src/dst with count > 0: 256. */
KAVRIN_API ResultCode CmTranslateColorsThk(CmObject *object, int32_t count, const uint8_t *src,
                                           uint8_t *dst, uint32_t reserved, void *reservedPointer);

/* The object's table record (all zero until the table is complete);
 * NULL for a missing object. */
KAVRIN_API CmLut *CmGetLutThk(CmObject *object);

/* Releases the grid, the record and the object; always 0 (256 for a missing
 * object).  Delete halftone objects made from its CmLut first. */
KAVRIN_API ResultCode CmDeleteThk(CmObject *object);

/* ---- Halftoning ------------------------------------------------------------ */

/* HalftoneNewThk reads the kind from the caller's record; every later call
 * reads it from the copy at the start of the object.  A null params gives
 * 513 (engine B's code: without a record there is no kind to choose by); a
 * null object passed to the other three gives 256.
 *
 * Engine A (kind 2).  Its general failure code is 256.  Besides the codes of
 * the result table:
 *   HalftoneNewThk: 256 for a CmLut without 4-byte grid data (the table is
 *     then left as it was) or one whose grid is no cube of at most 32 points
 *     once re-gridding has had its go; a grid that cannot be sampled safely
 *     (no data, 9 or more channels, axes not rising strictly from 0 to 255)
 *     is not re-gridded.
 *   HalftoneSetResourceThk: a header text that ends before its entry is read
 *     or has a field over 255 characters gives 768, and a matrix with a zero
 *     size or fewer cells than width x height gives 256, both without
 *     touching the object, which still waits for that resource.  Every other
 *     failure releases all tables; the object then refuses everything but
 *     delete with 256.
 *   HalftoneThk: 256 for an incomplete or failed object, a bitOffset outside
 *     0..7, no src or planes, a missing matrix the band needs (screen always,
 *     thinning for types 3 and 5, conversion when the input is converted),
 *     or more converted pixels than the line buffer holds.  Thresholds of 0
 *     and tone-table sums outside 0..767 are clamped; tone-table divisions
 *     by zero give 0.
 *   HalftoneDeleteThk: 256 when a table block refuses to unlock or release
 *     (the object is kept and may be deleted again), 259/260 for the
 *     object's own block.
 *
 * Engine B (kinds 0, 1 and 3).  Besides the codes of the result table, its
 * calls refuse input that would make it read or write out of bounds or
 * divide by zero:
 *   HalftoneNewThk: a null firstResource or object gives 256.
 *   HalftoneSetResourceThk, list resource: no -1 within the given bytes, 768.
 *   Grid resource (colour, kinds 1 and 3): shorter than 34 bytes, 514 (object
 *     unchanged); levels that do not rise strictly from 0 to 255, 514 (buffers
 *     released, as for a point count other than 32).
 *   The CmLut copy, colour work: channelCount other than 4, or an axis0 table
 *     whose first gridSize0 entries (2..32) do not rise strictly from 0 to 255,
 *     513 (buffers released); monochrome work: such an axis0, 513 at the
 *     matrix resource.
 *   Matrix resource: shorter than 4 bytes or than its cells, a width that is
 *     0 or not a power of two, a height of 0, or a cell size other than 2:
 *     514, nothing built.  toneParams[1] below 1 (or so large that a dot value
 *     leaves 16 bits): 513, after the spread-limit checks.
 *   Any resource call after a failed one (other than the checks that give
 *     768 for a fourth call or a missing matrix number): 512.
 *   HalftoneThk: 518 and 522 first (start + count is summed without 32-bit
 *     wrap-around); then 512 until all three resources were accepted or after
 *     any failed resource call; 513 for a bitOffset outside 0..7; 256 for a
 *     null src with count > 0, or null planes when count > 0 or bitOffset > 0.
 * Colour error diffusion with pixelFormat 4: the pairs read bytes 1..3 of
 * each pixel as red, green and blue as for the other formats; only the odd
 * last dot of a band takes its four levels from bytes 0..3. */

KAVRIN_API ResultCode HalftoneNewThk(const HalftoneParams *params, void *p1, CmLut *lut,
                                     void *reserved, int32_t *firstResource,
                                     HalftoneObject **object);

KAVRIN_API ResultCode HalftoneSetResourceThk(HalftoneObject *object, const uint8_t *resource,
                                             int32_t *nextResource);

/* Sized twin of HalftoneSetResourceThk: reads at most size bytes of resource. */
KAVRIN_API ResultCode HalftoneSetResourceSizedThk(HalftoneObject *object, const uint8_t *resource,
                                                  size_t size, int32_t *nextResource);

KAVRIN_API ResultCode HalftoneThk(HalftoneObject *object, const uint8_t *src, uint8_t *planes,
                                  uint32_t planeStride, int32_t bitOffset, uint32_t count,
                                  uint32_t start, uint32_t argument8, uint32_t line,
                                  int32_t argument10, void *argument11);

KAVRIN_API ResultCode HalftoneDeleteThk(HalftoneObject *object);

#ifdef __cplusplus
}
#endif

#endif /* KAVRIN32_H */
