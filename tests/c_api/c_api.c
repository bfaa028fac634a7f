/* The public header used from C: create a preview object, translate a run,
 * check it and delete the object. */
#include <stdio.h>
#include <string.h>

#include "kavrin32.h"

static int failures = 0;

static void check(int ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "c_api: %s\n", what);
        ++failures;
    }
}

int main(void) {
    ColorSettings settings;
    PreviewOptions options;
    PreviewObject *object = NULL;
    /* Two xRGB pixels; byte 0 of each is not a colour byte. */
    uint8_t run[8] = {0xEE, 64, 128, 255, 0xEE, 10, 10, 10};
    ResultCode rc;

    memset(&settings, 0, sizeof settings);
    memset(&options, 0, sizeof options);
    settings.brightness = 50; /* T[64] = 129, T[128] = 219, T[255] = 255 */
    settings.blueShift = -5;

    rc = PreviewNewThk(&settings, NULL, NULL, NULL, &options, NULL, 3, &object);
    check(rc == RC_OK && object != NULL, "PreviewNewThk");
    if (object == NULL) return 1;

    rc = PreviewTranslateColorsThk(object, 2, run, run, 0, NULL);
    check(rc == RC_OK, "PreviewTranslateColorsThk");
    check(run[0] == 0xEE && run[4] == 0xEE, "pad bytes kept");
    check(run[1] == 129 && run[2] == 219 && run[3] == 250, "first pixel");
    check(run[5] == 20 && run[6] == 20 && run[7] == 15, "second pixel");

    check(PreviewTranslateColorsThk(NULL, 2, run, run, 0, NULL) == RC_LOCK_FAILED, "no object");
    check(PreviewDeleteThk(object) == RC_OK, "PreviewDeleteThk");

    if (failures == 0) printf("c_api: ok\n");
    return failures == 0 ? 0 : 1;
}
