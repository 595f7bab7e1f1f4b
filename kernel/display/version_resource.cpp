// The display driver's version resource: its product version in a section
// of its own, which the version library reads from the image file.
namespace {
[[gnu::used, gnu::section(".qlversion")]] const char kVersionResource[] = "ProductVersion\0" QL_PRODUCT_VERSION;
}  // namespace
