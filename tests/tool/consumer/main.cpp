// Calls the installed library through the C++ header: a preview object
// with neutral settings leaves pixels alone, and a colour object refuses an
// index without a fitting entry with RC_RESOURCE_NOT_FOUND.
#include <kavrin.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main() {
    ColorSettings settings{};
    PreviewOptions options{};
    auto preview = kavrin::Preview::create(settings, options, 1);
    if (!preview) {
        std::printf("PreviewNewThk: %s\n", preview.error().name());
        return 1;
    }
    std::vector<std::uint8_t> px{10, 20, 30, 200, 100, 50};
    const std::vector<std::uint8_t> before = px;
    if (!preview->translate(px, px, 2) || px != before) {
        std::printf("neutral preview changed pixels\n");
        return 1;
    }

    HalftoneParams params{};
    params.kind = 1;
    params.pixelFormat = 1;
    params.colorMode = 1;
    params.xResolution = params.yResolution = 720;
    params.lineWidth = 8;
    auto cm = kavrin::ColorMatch::create(settings, params);
    if (!cm || cm->first_resource() != 0) return 1;
    const std::string index = "x\r\n/\r\nheader\r\n5 0 a b 360 360 c 0\r\n/\r\na b\r\nb\r\nc\r\n";
    auto next = cm->set_resource({reinterpret_cast<const std::uint8_t*>(index.data()), index.size()});
    if (next || next.code() != RC_RESOURCE_NOT_FOUND ||
        std::strcmp(next.error().name(), "RC_RESOURCE_NOT_FOUND") != 0) {
        std::printf("expected RC_RESOURCE_NOT_FOUND\n");
        return 1;
    }
    std::printf("consumer ok\n");
    return 0;
}
