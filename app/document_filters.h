// The MIME filters the system registers: PDF through Ghostscript, and PNG
// and JPEG decoded here so that the pixel aspect of 2:1 resolutions holds.
// Each feeds the driver's raster callbacks.
#pragma once

#include <pappl/pappl.h>

namespace kavrin::app {

// The MIME type the driver names as its own: what it writes to the device.
inline constexpr const char* kDeviceFormat = "application/vnd.cups-raster";

// data: the AppContext.
bool pdf_filter(pappl_job_t* job, pappl_device_t* device, void* data);
bool image_filter(pappl_job_t* job, pappl_device_t* device, void* data);
// PWG raster spooled by the application (PAPPL would stream it).
bool pwg_filter(pappl_job_t* job, pappl_device_t* device, void* data);

// Raw jobs in the device format, copied to the device unchanged.
bool print_raw_file(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);

}  // namespace kavrin::app
