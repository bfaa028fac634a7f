/*
 * Publishes the soft-proof profiles twice over: as files the system serves, and as a printer
 * attribute whose URLs lead to those files. Both functions use the same resource path, so they
 * must be given the same profiles.
 */
#include "printer_icc_profiles.h"

namespace kavrin::app {

void serve_soft_proof_profiles(pappl_system_t* system, const std::vector<SoftProofProfile>& profiles) {
    for (const SoftProofProfile& p : profiles)
        papplSystemAddResourceFile(system, p.resource.c_str(), "application/vnd.iccprofile", p.file.c_str());
}

void add_printer_icc_profiles(ipp_t* attrs, pappl_system_t* system, const std::vector<SoftProofProfile>& profiles) {
    if (profiles.empty()) return;
    char host[256] = "localhost";
    // On failure the host is emptied, and the URL below falls back to localhost.
    if (!papplSystemGetHostName(system, host, sizeof host)) host[0] = '\0';
    const int port = papplSystemGetHostPort(system);
    ipp_attribute_t* list = nullptr;
    for (const SoftProofProfile& p : profiles) {
        char url[1024];
        httpAssembleURI(HTTP_URI_CODING_ALL, url, sizeof url, "http", nullptr, host[0] ? host : "localhost", port,
                        p.resource.c_str());
        ipp_t* col = ippNew();
        ippAddString(col, IPP_TAG_ZERO, IPP_TAG_NAME, "profile-name", nullptr, p.label.c_str());
        ippAddString(col, IPP_TAG_ZERO, IPP_TAG_URI, "profile-url", nullptr, url);
        // The first profile creates the attribute; later ones are appended at index ippGetCount,
        // one past the last. The call takes &list because growing may move the attribute.
        if (!list)
            list = ippAddCollection(attrs, IPP_TAG_PRINTER, "printer-icc-profiles", col);
        else
            ippSetCollection(attrs, &list, ippGetCount(list), col);
        // The attribute holds its own reference to the collection; this drops ours.
        ippDelete(col);
    }
}

}  // namespace kavrin::app
