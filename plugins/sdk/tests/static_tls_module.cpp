// A module with 1 KiB of thread-local bytes in the initial-exec model, as a host may load one
// after its plug-ins: the loader must find that much room left in the static TLS block.
namespace {

thread_local char bytes[1024] __attribute__((tls_model("initial-exec")));

}  // namespace

extern "C" __attribute__((visibility("default"))) char* static_tls_module_bytes() {
    return bytes;
}
