// Jobs already in the device format (1-bit CUPS raster made elsewhere) are
// copied to the device as they are.
#include <fcntl.h>
#include <unistd.h>

#include "document_filters.h"

namespace kavrin::app {

bool print_raw_file(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device) {
    const int fd = open(papplJobGetFilename(job), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Cannot open the job's file.");
        return false;
    }
    unsigned char buffer[65536];
    bool ok = true;
    for (ssize_t n; ok && (n = read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0) ok = false;
        else ok = papplDeviceWrite(device, buffer, static_cast<std::size_t>(n)) == n;
    }
    close(fd);
    if (!ok) papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Copying the job's file to the device failed.");
    return ok;
}

}  // namespace kavrin::app
