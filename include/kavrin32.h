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
 * Every entry point except CmGetLutThk returns a ResultCode (RC_OK on
 * success).  The module writes no log and keeps no error state: the code is
 * all there is.  docs/errors.md lists every refusal: call, condition, code.
 * Where a required object, record or out-parameter is null and the call has
 * no code of its own for it, the call returns RC_FAILED and touches nothing.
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

/* Exported from the shared library; KAVRIN32_STATIC for a static build. */
#if defined(KAVRIN32_STATIC)
#define KAVRIN_API
#elif defined(_WIN32)
#if defined(KAVRIN32_BUILDING)
#define KAVRIN_API __declspec(dllexport)
#else
#define KAVRIN_API __declspec(dllimport)
#endif
#elif defined(KAVRIN32_BUILDING)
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

/* Creates a preview object.  Validation: RC_BAD_PARAMETER (adjustMode or a
 * setting out of -50..50), RC_BAD_OPTION (sharpenMode out of 0..3),
 * RC_BAD_FORMAT (pixelType not 1, 2 or 3), then RC_NO_MEMORY or
 * RC_LOCK_FAILED for memory.  The cubic terms of the tone curves are computed
 * in 64-bit arithmetic, so strong brightness combined with strong contrast
 * gives the exact curve rather than a 32-bit wrap. */
KAVRIN_API ResultCode PreviewNewThk(const ColorSettings *settings, void *p1, void *p2, void *p3,
                                    const PreviewOptions *options, void *p4, int32_t pixelType,
                                    PreviewObject **object);

/* Translates count pixels from src to dst (which may be the same run).
 * No object: RC_LOCK_FAILED. */
KAVRIN_API ResultCode PreviewTranslateColorsThk(PreviewObject *object, uint32_t count,
                                                const uint8_t *src, uint8_t *dst,
                                                uint32_t reserved, void *reservedPointer);

KAVRIN_API ResultCode PreviewDeleteThk(PreviewObject *object);

/* ---- Colour matching ------------------------------------------------------ */

/* Creates a colour-matching object and sets *firstResource to 0, the
 * resource index.  Its table is built through the preview adjustment of the
 * settings (brightness, contrast, saturation, colour shifts). */
KAVRIN_API ResultCode CmNewThk(const ColorSettings *settings, void *p1, void *p2, void *p3,
                               const HalftoneParams *params, void *p4, void *reserved,
                               int32_t *firstResource, CmObject **object);

/* Takes the resource asked for by the previous call: first the index text
 * (RC_OK and the table's number in *nextResource), then the lookup-table
 * resource (RC_OK and *nextResource -1 when the table is complete).  After a
 * refused index the object still awaits the table; a refused table changes
 * nothing in the object or its CmLut.  After completion: RC_NOT_EXPECTED
 * with *nextResource -1. */
KAVRIN_API ResultCode CmSetResourceThk(CmObject *object, const uint8_t *resource,
                                       int32_t *nextResource);

/* Sized twin of CmSetResourceThk: reads at most size bytes of resource. */
KAVRIN_API ResultCode CmSetResourceSizedThk(CmObject *object, const uint8_t *resource,
                                            size_t size, int32_t *nextResource);

/* Translates count pixels through the completed table into packed
 * channelCount-byte results; count 0 writes nothing.  Before completion:
 * RC_NOT_EXPECTED; a negative count or a run of more than 65,535 source or
 * target bytes: RC_BAD_PARAMETER. */
KAVRIN_API ResultCode CmTranslateColorsThk(CmObject *object, int32_t count, const uint8_t *src,
                                           uint8_t *dst, uint32_t reserved, void *reservedPointer);

/* The object's table record (all zero until the table is complete);
 * NULL for a missing object. */
KAVRIN_API CmLut *CmGetLutThk(CmObject *object);

/* Releases the grid, the record and the object; always RC_OK for an object.
 * Delete halftone objects made from its CmLut first. */
KAVRIN_API ResultCode CmDeleteThk(CmObject *object);

/* ---- Halftoning ------------------------------------------------------------ */

/* Kind 2 is served by engine A, every other kind by engine B.
 * HalftoneNewThk reads the kind from the caller's record (a null params gives
 * RC_BAD_PARAMETER: there is no kind to choose by); every later call reads it
 * from the copy at the start of the object.  Engine A's general failure code
 * is RC_FAILED; engine B names each failure.  A refused resource leaves the
 * object either as it was, still waiting for it, or fit only for delete. */
KAVRIN_API ResultCode HalftoneNewThk(const HalftoneParams *params, void *p1, CmLut *lut,
                                     void *reserved, int32_t *firstResource,
                                     HalftoneObject **object);

KAVRIN_API ResultCode HalftoneSetResourceThk(HalftoneObject *object, const uint8_t *resource,
                                             int32_t *nextResource);

/* Sized twin of HalftoneSetResourceThk: reads at most size bytes of resource. */
KAVRIN_API ResultCode HalftoneSetResourceSizedThk(HalftoneObject *object, const uint8_t *resource,
                                                  size_t size, int32_t *nextResource);

/* Halftones the band of count columns from start of raster line `line` into
 * the planes, planeStride bytes apart, from bit bitOffset of their first
 * byte.  bandFlags must be 0 and extraBuffer null: engine B
 * refuses other values with RC_BAD_FLAGS and, in monochrome,
 * RC_UNEXPECTED_BUFFER. */
KAVRIN_API ResultCode HalftoneThk(HalftoneObject *object, const uint8_t *src, uint8_t *planes,
                                  uint32_t planeStride, int32_t bitOffset, uint32_t count,
                                  uint32_t start, uint32_t argument8, uint32_t line,
                                  int32_t bandFlags, void *extraBuffer);

KAVRIN_API ResultCode HalftoneDeleteThk(HalftoneObject *object);

#ifdef __cplusplus
}
#endif

#endif /* KAVRIN32_H */
